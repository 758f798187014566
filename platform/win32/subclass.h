// The subclassing component's ISubclass callback interface with its global
// AttachMessage and DetachMessage: a client hears chosen messages of any
// window of its thread, before or after the window's own procedure.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace SSubTmr {

enum EMsgResponse : int32_t {
    emrConsume = 0,      // the client answers instead of the window
    emrPostProcess = 1,  // the window's procedure first, then the client
    emrPreprocess = 2,   // the client first, then the window's procedure
};

class ISubclass {
public:
    virtual ~ISubclass() = default;
    virtual EMsgResponse MsgResponse() = 0;
    virtual void SetMsgResponse(EMsgResponse response) = 0;
    // With emrConsume its result is the message's answer.
    virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The client hears `msg` of `hwnd` from now on (once, however often attached).
// The client must detach before it ends. FALSE for a window of another thread.
BOOL AttachMessage(ISubclass* client, HWND hwnd, UINT msg);
// Undoes one attachment; the window's procedure is restored when none is left
// and no one subclassed the window after it.
void DetachMessage(ISubclass* client, HWND hwnd, UINT msg);
// The message a client's WindowProc is handling on this thread (0 outside one).
UINT CurrentMessage();
// The attachments of a window (for tests).
size_t AttachmentCount(HWND hwnd);

}  // namespace SSubTmr
