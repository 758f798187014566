/*
 * Lets several clients listen to chosen messages of a window by replacing its window procedure
 * once and sharing that hook. AttachMessage installs the hook on first use and records client and
 * message; HookProc then calls the clients before, instead of or after the previous procedure, as
 * each one's MsgResponse asks. DetachMessage removes the pair and, after the last one, restores
 * the previous procedure if it can. The hook table and the current message are per thread, so
 * attaching and detaching belong on the window's own thread.
 */
#include "platform/win32/subclass.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace SSubTmr {

namespace {

struct Attachment {
    ISubclass* client;
    UINT msg;
};

struct Hook {
    LONG previous = 0;  // the window's procedure before the hook
    LONG mine = 0;      // the hook's own procedure value
    std::vector<Attachment> attached;
};

// Windows belong to their thread, and so does the table of their hooks.
std::map<HWND, std::shared_ptr<Hook>>& Hooks() {
    thread_local std::map<HWND, std::shared_ptr<Hook>> hooks;
    return hooks;
}

// Zero while no client is being called on this thread.
thread_local UINT t_current = 0;

// Calls a client with its message as the thread's current one.
LRESULT CallClient(ISubclass* c, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Calls can nest when a client sends another message. The destructor puts the outer message
    // back, even if the client throws.
    const UINT saved = t_current;
    t_current = msg;
    struct Restore {
        UINT v;
        ~Restore() { t_current = v; }
    } restore{saved};
    return c->WindowProc(hwnd, msg, wParam, lParam);
}

bool StillAttached(const Hook& hook, ISubclass* client, UINT msg) {
    return std::any_of(hook.attached.begin(), hook.attached.end(),
                       [&](const Attachment& a) { return a.client == client && a.msg == msg; });
}

LRESULT HookProc(const std::weak_ptr<Hook>& weak, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The strong reference keeps the hook alive to the end of the call, even if a client detaches
    // the last message and the table drops its entry.
    std::shared_ptr<Hook> hook = weak.lock();
    if (!hook) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const LONG previous = hook->previous;
    // A client may attach or detach while it is called: each is called only
    // while it is still attached.
    std::vector<ISubclass*> clients;
    for (const Attachment& a : hook->attached)
        if (a.msg == msg) clients.push_back(a.client);
    // This is the last message a window gets, so its entry goes now and a reused handle cannot
    // find an old hook. The clients are still called through the local reference.
    if (msg == WM_NCDESTROY) Hooks().erase(hwnd);

    bool consumed = false;
    LRESULT result = 0;
    for (ISubclass* c : clients) {
        if (!StillAttached(*hook, c, msg)) continue;
        const EMsgResponse r = c->MsgResponse();
        // Only the first consuming client is called and its result is returned; further consuming
        // clients are skipped. Preprocessing clients are called in attachment order either way,
        // and their results are dropped.
        if (r == emrConsume && !consumed) {
            result = CallClient(c, hwnd, msg, wParam, lParam);
            consumed = true;
        } else if (r == emrPreprocess) {
            CallClient(c, hwnd, msg, wParam, lParam);
        }
    }
    if (!consumed) result = CallWindowProcA(previous, hwnd, msg, wParam, lParam);
    // The response is asked for again here, so an answer changed during the call counts. Results
    // of these clients are ignored.
    for (ISubclass* c : clients)
        if (StillAttached(*hook, c, msg) && c->MsgResponse() == emrPostProcess)
            CallClient(c, hwnd, msg, wParam, lParam);
    return result;
}

}  // namespace

BOOL AttachMessage(ISubclass* client, HWND hwnd, UINT msg) {
    // A window of another thread is refused because its hook would land in the wrong thread's
    // table.
    if (!client || !IsWindow(hwnd) || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return FALSE;
    auto& hooks = Hooks();
    auto it = hooks.find(hwnd);
    if (it == hooks.end()) {
        auto hook = std::make_shared<Hook>();
        // The procedure holds only a weak reference, so it does not keep the hook alive. A call
        // that arrives after the hook is gone falls back to DefWindowProcA.
        std::weak_ptr<Hook> weak = hook;
        hook->mine = bx::WndProcToLong(
            [weak](HWND h, UINT m, WPARAM w, LPARAM l) { return HookProc(weak, h, m, w, l); });
        hook->previous = SetWindowLongA(hwnd, GWL_WNDPROC, hook->mine);
        it = hooks.emplace(hwnd, hook).first;
    }
    // Attaching the same pair twice succeeds but stores it once, so a single DetachMessage undoes
    // both.
    if (!StillAttached(*it->second, client, msg)) it->second->attached.push_back({client, msg});
    return TRUE;
}

void DetachMessage(ISubclass* client, HWND hwnd, UINT msg) {
    auto& hooks = Hooks();
    auto it = hooks.find(hwnd);
    if (it == hooks.end()) return;
    auto& list = it->second->attached;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Attachment& a) { return a.client == client && a.msg == msg; }),
               list.end());
    if (!list.empty()) return;
    // Unhooks only when the hook is still the window's procedure; otherwise
    // it stays, passing everything on.
    if (IsWindow(hwnd) && GetWindowLongA(hwnd, GWL_WNDPROC) == it->second->mine) {
        // The previous procedure is read from the entry, so it must be restored before the entry
        // is erased.
        SetWindowLongA(hwnd, GWL_WNDPROC, it->second->previous);
        hooks.erase(it);
    }
}

UINT CurrentMessage() { return t_current; }

// Counts client and message pairs, not clients: one client on three messages gives 3. Windows
// hooked by other threads give 0.
size_t AttachmentCount(HWND hwnd) {
    auto it = Hooks().find(hwnd);
    return it == Hooks().end() ? 0 : it->second->attached.size();
}

}  // namespace SSubTmr
