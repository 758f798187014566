// The renderer: every loaded form of this thread as a top-level window and
// each of its controls as the matching widget at the form's place and size
// for it, kept in step with the model; a person's clicks and keys become the
// model's user actions (UserClick, UserKey, UserType, UserChoose, the
// trackbar's drag and steps). The platform's message loop does its waiting
// inside the toolkit's event loop, so both run as one on this thread.
#pragma once

#include <QWidget>

#include "platform/win32/types.h"

namespace vb {
class Control;
class Form;
}  // namespace vb

namespace bx::screen {

// Starts the toolkit (once) and attaches the renderer to this thread's
// forms, message loop and user; false when no display can be opened.
bool Attach();
bool Attached();
// Brings the windows of every changed form and the layered windows up to
// date now (the message loop does it for the forms before it waits).
void Flush();

// What is on the screen: the window of a loaded form, the widget of a
// control, of a trackbar window and of a layered window (nullptr when none
// is shown for it).
QWidget* WindowOf(const vb::Form& form);
QWidget* WidgetOf(const vb::Control& control);
QWidget* WidgetOfWindow(HWND hwnd);

}  // namespace bx::screen
