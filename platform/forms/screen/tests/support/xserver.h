// What the X server itself says of a window, and input sent through the X
// server (XTest) as a person's mouse and keyboard would reach the program.
// The tests then pump the platform's loop until the model has the effect.
#pragma once

#include <QPoint>
#include <QSlider>
#include <QWidget>
#include <string>

struct _XDisplay;

namespace screentest::x {

// The test's own connection to the X server (beside the toolkit's).
_XDisplay* Connection();

// The window of this top-level widget is mapped and viewable in X's own
// view (not the toolkit's idea of it).
bool Viewable(const QWidget* topLevel);
// Pumps the platform's loop until the window is viewable (true) or the time
// is up (false).
bool WaitViewable(const QWidget* topLevel, int ms = 5000);

// The pointer to a point of the widget (in its own coordinates), then a
// button press and release there. Buttons: 1 left, 2 middle, 3 right.
void MoveTo(const QWidget* w, QPoint at);
void Click(const QWidget* w, QPoint at, int button = 1);
void DoubleClick(const QWidget* w, QPoint at, int button = 1);
void Press(int button);
void Release(int button);
// The pointer to a point of the widget, then the wheel turned there: a
// notch is a click of button 4 (up, notches > 0) or 5 (down).
void Wheel(const QWidget* w, QPoint at, int notches);
// Presses at `from`, moves to `to` in steps, releases there.
void Drag(const QWidget* w, QPoint from, QPoint to, int button = 1);
// The middle of a horizontal slider's thumb when it shows that value, in the
// slider's coordinates: where a person grabs it.
QPoint ThumbAt(const QSlider* slider, int value);

// A key by its X keysym name ("Home", "BackSpace", "a", "KP_Add", "F5"),
// with modifiers held: any of "Shift", "Control", "Alt" joined by '+', e.g.
// Key("a", "Control").
void Key(const std::string& keysym, const std::string& modifiers = {});
// Types printable ASCII text, shifting where the character needs it.
void Type(const std::string& text);

// Asks the X server to size the top-level window's inner area, as a window
// manager does when the user drags its border; and the size X says it has.
void Resize(const QWidget* topLevel, int width, int height);
QSize SizeOf(const QWidget* topLevel);

// Lets the events reach the program: the X server's queue is flushed and
// the platform's loop pumped for a moment.
void Settle(int ms = 100);

}  // namespace screentest::x
