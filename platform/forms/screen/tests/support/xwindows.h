// More of what the X server itself says of top-level windows: where they
// are, how they stack, what they ask of a window manager; and a window
// moved as a window manager moves it for the person.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <vector>

namespace screentest::x {

// The window's inner area on the screen, in root coordinates.
QRect Geometry(const QWidget* topLevel);
// The 32-bit items of a property of the window ("_MOTIF_WM_HINTS",
// "_NET_WM_STATE" as atoms...), empty when it has none.
std::vector<unsigned long> Property(const QWidget* topLevel, const char* name);
// The atom of that name (0 when the server knows none).
unsigned long Atom(const char* name);
// `upper` lies above `lower` in the screen's stacking order.
bool Higher(const QWidget* upper, const QWidget* lower);
// Moves the window's top-left corner to `at` through the X server, as a
// window manager does when the person drags the title bar.
void MoveWindow(const QWidget* topLevel, QPoint at);
// Closes the window from its frame as a window manager does for the close
// box or Alt+F4: a WM_DELETE_WINDOW message sent to it through the X server.
// False (nothing sent) when the window does not take that message.
bool CloseFromFrame(const QWidget* topLevel);

}  // namespace screentest::x
