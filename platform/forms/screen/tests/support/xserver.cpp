/*
 * Plays the person at the screen: pointer, button and key events are faked through the XTest
 * extension on a separate X connection, so they reach the toolkit's widgets by way of the server.
 * Widget positions are turned into screen coordinates first, and clicks, drags and typed text are
 * built from single moves, presses and key taps. Sending an event only gets it to the server; the
 * toolkit handles it when the message loop is pumped, as Settle and WaitViewable do.
 */
#include "platform/forms/screen/tests/support/xserver.h"

#include <QApplication>
#include <QStyle>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/forms/screen/renderer.h"
#include "platform/win32/message.h"

// Xlib's macros (None, Bool, KeyPress...) clash with the toolkit's names:
// its headers come after every other.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace screentest::x {

namespace {

// A connection of the test's own, beside the toolkit's: what it asks and
// sends goes through the server like another client's.
::Display* Conn() {
    // Opened on first use, so DISPLAY must be set by then. If the lambda throws, the static stays
    // uninitialised and the next call tries again.
    static ::Display* d = [] {
        ::Display* c = XOpenDisplay(nullptr);
        if (!c) throw std::runtime_error("the test cannot open the X display");
        int ev, er, maj, min;
        if (!XTestQueryExtension(c, &ev, &er, &maj, &min))
            throw std::runtime_error("the X server has no XTest extension");
        return c;
    }();
    return d;
}

void Sync() {
    // Flushes the requests and waits until the server has processed them; False keeps events
    // already queued on this connection.
    XSync(Conn(), False);
}

QPoint Global(const QWidget* w, QPoint at) {
    return w->mapToGlobal(at);
}

KeyCode CodeOf(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(Conn(), sym);
    if (code == 0) throw std::runtime_error("no key on the keyboard for keysym " + std::to_string(sym));
    return code;
}

// Whether the key's first level gives this keysym; otherwise Shift is needed.
bool NeedsShift(KeySym sym) {
    const KeyCode code = CodeOf(sym);
    // For 'A' the first level gives 'a' and the second 'A', so Shift is needed; a keysym on
    // neither level gives false.
    return XkbKeycodeToKeysym(Conn(), code, 0, 0) != sym && XkbKeycodeToKeysym(Conn(), code, 0, 1) == sym;
}

void Tap(KeySym sym, const std::vector<KeySym>& held) {
    for (KeySym m : held) XTestFakeKeyEvent(Conn(), CodeOf(m), True, CurrentTime);
    XTestFakeKeyEvent(Conn(), CodeOf(sym), True, CurrentTime);
    XTestFakeKeyEvent(Conn(), CodeOf(sym), False, CurrentTime);
    // Modifiers come up in the reverse of the order they went down, after the key itself.
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(Conn(), CodeOf(*it), False, CurrentTime);
    Sync();
}

}  // namespace

::Display* Connection() { return Conn(); }

bool Viewable(const QWidget* topLevel) {
    if (!topLevel || !topLevel->isWindow()) return false;
    // The native window's own id: the toolkit may make the X window anew
    // (a changed stacking hint) without telling the widget.
    const WId id = topLevel->windowHandle() ? topLevel->windowHandle()->winId() : 0;
    if (!id) return false;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(Conn(), static_cast<Window>(id), &a)) return false;
    // IsViewable also requires every ancestor to be mapped, which a mapped state alone does not
    // tell.
    return a.map_state == IsViewable;
}

bool WaitViewable(const QWidget* topLevel, int ms) {
    bx::screen::Flush();
    return bx::PumpUntil([topLevel] { return Viewable(topLevel); }, ms);
}

void MoveTo(const QWidget* w, QPoint at) {
    const QPoint g = Global(w, at);
    // Screen -1 means the one the pointer is already on.
    XTestFakeMotionEvent(Conn(), -1, g.x(), g.y(), CurrentTime);
    Sync();
}

void Press(int button) {
    XTestFakeButtonEvent(Conn(), static_cast<unsigned>(button), True, CurrentTime);
    Sync();
}

void Release(int button) {
    XTestFakeButtonEvent(Conn(), static_cast<unsigned>(button), False, CurrentTime);
    Sync();
}

void Click(const QWidget* w, QPoint at, int button) {
    MoveTo(w, at);
    // Lets the toolkit handle the motion before the button goes down.
    Settle(30);
    Press(button);
    Release(button);
}

void DoubleClick(const QWidget* w, QPoint at, int button) {
    MoveTo(w, at);
    Settle(30);
    Press(button);
    Release(button);
    // No pause between the two clicks, so that they fall within the toolkit's double-click
    // interval.
    Press(button);
    Release(button);
}

void Wheel(const QWidget* w, QPoint at, int notches) {
    MoveTo(w, at);
    Settle(30);
    // X reports the wheel as buttons, 4 for up and 5 for down: -3 notches become three clicks of
    // button 5, and 0 only moves the pointer.
    const int button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        Press(button);
        Release(button);
    }
}

void Drag(const QWidget* w, QPoint from, QPoint to, int button) {
    MoveTo(w, from);
    Settle(30);
    Press(button);
    Settle(30);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing puts the last step exactly on the target: a drag of 80
        // pixels goes 10, 20 and so on to 80.
        MoveTo(w, from + (to - from) * i / kSteps);
        Settle(15);
    }
    Release(button);
}

void Key(const std::string& keysym, const std::string& modifiers) {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    if (sym == NoSymbol) throw std::runtime_error("unknown keysym " + keysym);
    std::vector<KeySym> held;
    size_t start = 0;
    // "Control+Shift" holds Control, then Shift; an empty string holds nothing, and an empty name
    // before a '+' throws.
    while (start < modifiers.size()) {
        size_t end = modifiers.find('+', start);
        if (end == std::string::npos) end = modifiers.size();
        const std::string m = modifiers.substr(start, end - start);
        if (m == "Shift") held.push_back(XK_Shift_L);
        else if (m == "Control") held.push_back(XK_Control_L);
        else if (m == "Alt") held.push_back(XK_Alt_L);
        else throw std::runtime_error("unknown modifier " + m);
        start = end + 1;
    }
    Tap(sym, held);
}

void Type(const std::string& text) {
    // Each byte is one Latin-1 character, so a multi-byte UTF-8 sequence would be typed as
    // several. Unsigned keeps bytes above 0x7F from turning negative.
    for (unsigned char c : text) {
        KeySym sym;
        if (c == ' ') sym = XK_space;
        else if (c == '\n') sym = XK_Return;
        else if (c == '\t') sym = XK_Tab;
        else sym = static_cast<KeySym>(c);  // Latin-1 keysyms are the characters
        std::vector<KeySym> held;
        if (NeedsShift(sym)) held.push_back(XK_Shift_L);
        Tap(sym, held);
    }
}

void Resize(const QWidget* topLevel, int width, int height) {
    XResizeWindow(Conn(), static_cast<Window>(topLevel->internalWinId()), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    Sync();
}

QSize SizeOf(const QWidget* topLevel) {
    XWindowAttributes a{};
    // The size is the server's, which may be ahead of the widget's until the toolkit handles the
    // resize; the empty result is an invalid QSize.
    if (!topLevel || !XGetWindowAttributes(Conn(), static_cast<Window>(topLevel->internalWinId()), &a)) return {};
    return QSize(a.width, a.height);
}

void Settle(int ms) {
    Sync();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition ends the wait; the extra second only keeps the pump's own limit from coming
    // first.
    bx::PumpUntil([until] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

QPoint ThumbAt(const QSlider* slider, int value) {
    const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    // The handle's left edge travels the width less the handle. With width 210, handle 10, range 0
    // to 100 and value 50, that edge is at 100 and the returned centre at x 105. This holds for a
    // horizontal slider with its minimum at the left.
    const int span = slider->width() - handle;
    return QPoint(QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span) + handle / 2,
                  slider->height() / 2);
}

}  // namespace screentest::x
