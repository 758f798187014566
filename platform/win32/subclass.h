// Subclassing by message: a client attaches to (window, message) and its
// WindowProc runs for that message of that window, ahead of or after the
// window's own procedure as its MsgResponse says. One procedure per window
// sits in the window-procedure chain (GWL_WNDPROC) while any client is
// attached and passes every other message on unchanged; when the last client
// detaches it leaves the chain again (or, when a later subclasser sits on
// top of it, stays as a pass-through).
//
// A client must detach before it goes; a window that is destroyed drops its
// clients by itself.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace bx {

// What happens to the window's own procedure around the client's WindowProc.
enum EMsgResponse : int32_t {
    emrConsume = 0,      // the client's result only; the window's procedure never sees the message
    emrPostProcess = 1,  // the client first, then the window's procedure, whose result is returned
    emrPreprocess = 2,   // the window's procedure first, then the client, whose result is returned
};

class ISubclass {
public:
    virtual ~ISubclass() = default;
    // Read before each message the client handles.
    virtual int32_t MsgResponse() = 0;
    virtual void SetMsgResponse(int32_t value) = 0;
    virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Attaching twice is harmless; false when the window is not one of this
// process or the client is null.
bool AttachMessage(ISubclass* client, HWND hwnd, UINT msg);
void DetachMessage(ISubclass* client, HWND hwnd, UINT msg);
// The message being handled by a client's WindowProc on this thread (0 outside one).
UINT CurrentMessage();

}  // namespace bx
