/*
 * Asks the X server about top-level windows, and moves or closes them, over the test's own
 * connection. Calls that take a widget first turn it into its X id, which throws when the widget
 * has no native window yet, so it must have been shown or created before. Stacking and moving then
 * climb from that id to the root's direct child, while geometry, properties and the close message
 * use the window itself.
 */
#include "platform/forms/screen/tests/support/xwindows.h"

#include "platform/forms/screen/tests/support/xserver.h"

#include <QWindow>
#include <stdexcept>

// Xlib's macros clash with the toolkit's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace screentest::x {

namespace {

::Display* Conn() { return Connection(); }

Window IdOf(const QWidget* topLevel) {
    // The native window's own id (see Viewable).
    if (!topLevel || !topLevel->isWindow() || !topLevel->windowHandle())
        throw std::runtime_error("no X window for this widget");
    return static_cast<Window>(topLevel->windowHandle()->winId());
}

// The child of the root that holds the window (its frame, under a window
// manager).
Window TopOf(Window w) {
    // Each pass goes one parent up, so a window inside a frame inside the root yields the frame; 0
    // means a query failed.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(Conn(), w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

}  // namespace

QRect Geometry(const QWidget* topLevel) {
    const Window w = IdOf(topLevel);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(Conn(), w, &a)) return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which may be a frame, so the origin
    // is translated to root coordinates.
    XTranslateCoordinates(Conn(), w, DefaultRootWindow(Conn()), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

unsigned long Atom(const char* name) { return XInternAtom(Conn(), name, True); }

std::vector<unsigned long> Property(const QWidget* topLevel, const char* name) {
    const ::Atom atom = XInternAtom(Conn(), name, True);
    if (atom == 0) return {};
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The length counts 32-bit units, so at most the first 64 items come back.
    if (XGetWindowProperty(Conn(), IdOf(topLevel), atom, 0, 64, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
        items.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return items;
}

bool Higher(const QWidget* upper, const QWidget* lower) {
    const Window a = TopOf(IdOf(upper)), b = TopOf(IdOf(lower));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(Conn(), DefaultRootWindow(Conn()), &root, &parent, &children, &n)) return false;
    // Only siblings have a stacking order, hence the climb to the root's children: indexes 5 and 2
    // give true, and a window not found stays -1 and gives false.
    int ia = -1, ib = -1;  // bottom-most first
    for (unsigned i = 0; i < n; ++i) {
        if (children[i] == a) ia = static_cast<int>(i);
        if (children[i] == b) ib = static_cast<int>(i);
    }
    if (children) XFree(children);
    return ia >= 0 && ib >= 0 && ia > ib;
}

void MoveWindow(const QWidget* topLevel, QPoint at) {
    XMoveWindow(Conn(), TopOf(IdOf(topLevel)), at.x(), at.y());
    XSync(Conn(), False);
}

bool CloseFromFrame(const QWidget* topLevel) {
    const Window w = IdOf(topLevel);
    const ::Atom protocols = XInternAtom(Conn(), "WM_PROTOCOLS", False);
    const ::Atom close = XInternAtom(Conn(), "WM_DELETE_WINDOW", False);
    bool takes = false;
    for (unsigned long a : Property(topLevel, "WM_PROTOCOLS")) takes = takes || a == close;
    if (!takes) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(close);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    XSendEvent(Conn(), w, False, NoEventMask, &e);
    XSync(Conn(), False);
    return true;
}

}  // namespace screentest::x
