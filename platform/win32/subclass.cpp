#include "platform/win32/subclass.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace bx {

namespace {

struct Hook {
    LONG previous = 0;   // the procedure we replaced
    LONG ours = 0;       // our procedure's token
    bool inChain = true;
    std::vector<std::pair<ISubclass*, UINT>> clients;
};

// Window procedures run on the window's thread, so the table is per thread.
thread_local std::map<HWND, std::shared_ptr<Hook>> t_hooks;
thread_local UINT t_current = 0;

struct CurrentGuard {
    UINT saved;
    explicit CurrentGuard(UINT m) : saved(t_current) { t_current = m; }
    ~CurrentGuard() { t_current = saved; }
};

LRESULT Dispatch(const std::shared_ptr<Hook>& hook, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::vector<ISubclass*> mine;
    for (const auto& [c, m] : hook->clients)
        if (m == msg) mine.push_back(c);
    if (msg == WM_NCDESTROY) {
        LRESULT r = CallWindowProcA(hook->previous, hwnd, msg, wParam, lParam);
        t_hooks.erase(hwnd);
        return r;
    }
    if (mine.empty()) return CallWindowProcA(hook->previous, hwnd, msg, wParam, lParam);
    // The first attached client decides the order; the others follow it.
    ISubclass* lead = mine.front();
    const int32_t response = lead->MsgResponse();
    CurrentGuard g(msg);
    LRESULT result = 0;
    if (response == emrPreprocess) result = CallWindowProcA(hook->previous, hwnd, msg, wParam, lParam);
    LRESULT clientResult = 0;
    for (ISubclass* c : mine) {
        // A client detached by an earlier one in this round is not called.
        auto it = t_hooks.find(hwnd);
        if (it == t_hooks.end() ||
            std::find(it->second->clients.begin(), it->second->clients.end(), std::make_pair(c, msg)) ==
                it->second->clients.end())
            continue;
        clientResult = c->WindowProc(hwnd, msg, wParam, lParam);
    }
    if (response == emrPostProcess) return CallWindowProcA(hook->previous, hwnd, msg, wParam, lParam);
    return response == emrPreprocess || response == emrConsume ? clientResult : result;
}

}  // namespace

bool AttachMessage(ISubclass* client, HWND hwnd, UINT msg) {
    if (!client || !IsWindow(hwnd) || GetWindowLongA(hwnd, GWL_WNDPROC) == 0) return false;
    auto it = t_hooks.find(hwnd);
    if (it == t_hooks.end() || !it->second->inChain) {
        std::shared_ptr<Hook> hook = it == t_hooks.end() ? std::make_shared<Hook>() : it->second;
        if (it == t_hooks.end()) {
            std::weak_ptr<Hook> weak = hook;
            hook->ours = WndProcToLong(WindowFn([weak](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                auto hk = weak.lock();
                return hk ? Dispatch(hk, h, m, w, l) : DefWindowProcA(h, m, w, l);
            }));
            t_hooks[hwnd] = hook;
        }
        if (!hook->inChain || hook->previous == 0) {
            hook->previous = SetWindowLongA(hwnd, GWL_WNDPROC, hook->ours);
            if (hook->previous == 0) {
                t_hooks.erase(hwnd);
                return false;
            }
            hook->inChain = true;
        }
        it = t_hooks.find(hwnd);
    }
    auto& clients = it->second->clients;
    if (std::find(clients.begin(), clients.end(), std::make_pair(client, msg)) == clients.end())
        clients.emplace_back(client, msg);
    return true;
}

void DetachMessage(ISubclass* client, HWND hwnd, UINT msg) {
    auto it = t_hooks.find(hwnd);
    if (it == t_hooks.end()) return;
    auto hook = it->second;
    auto& clients = hook->clients;
    clients.erase(std::remove(clients.begin(), clients.end(), std::make_pair(client, msg)), clients.end());
    if (!clients.empty()) return;
    if (IsWindow(hwnd) && GetWindowLongA(hwnd, GWL_WNDPROC) == hook->ours) {
        SetWindowLongA(hwnd, GWL_WNDPROC, hook->previous);
        t_hooks.erase(it);
    }
    // Otherwise someone subclassed on top of us: we stay in the chain and pass everything on.
}

UINT CurrentMessage() { return t_current; }

}  // namespace bx
