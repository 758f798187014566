/*
 * Provides a trackbar window class whose state lives in a table keyed by window handle. Messages
 * to TrackbarProc read or change that state, while keys and the bx functions imitate the user by
 * moving the thumb and sending scroll notifications to the parent. Entries are created by the
 * first message a window handles and dropped at WM_NCDESTROY. Code works on a copy of the entry
 * and writes it back with Put, so the lock is not held while messages are sent.
 */
#include "platform/forms/commctrl.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/message.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"

namespace {

struct Trackbar {
    int32_t min = 0, max = 100, pos = 0;
    int32_t ticFreq = 1, lineSize = 1, pageSize = 20;
};

// Window procedures run on the window's thread; the table is shared by the
// process, so it is guarded.
std::mutex g_mu;
// The map is allocated once and never freed, so no destructor removes it at process exit while a
// window may still need it.
std::map<HWND, Trackbar>& Bars() {
    static auto* m = new std::map<HWND, Trackbar>;
    return *m;
}

bool Find(HWND h, Trackbar* out) {
    std::lock_guard<std::mutex> g(g_mu);
    auto it = Bars().find(h);
    if (it == Bars().end()) return false;
    *out = it->second;
    return true;
}

void Put(HWND h, const Trackbar& t) {
    std::lock_guard<std::mutex> g(g_mu);
    Bars()[h] = t;
}

// The upper limit is raised to min when max lies below it, since std::clamp requires ordered
// limits: min 50 and max 10 give 50. The 64-bit input lets a step be added near the ends of
// int32_t without overflow.
int32_t Clamp(const Trackbar& t, int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, t.min, std::max(t.min, t.max))); }

void Notify(HWND h, WORD code, int32_t pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    const bool vertical = (static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & TBS_VERT) != 0;
    // The position is cut to 16 bits, so -1 arrives as 0xFFFF in the high word.
    const WPARAM w = (static_cast<WPARAM>(static_cast<uint16_t>(pos)) << 16) | code;
    SendMessageA(parent, vertical ? WM_VSCROLL : WM_HSCROLL, w, static_cast<LPARAM>(h));
}

// A step the user makes: the thumb moves and the parent hears the code,
// then the end of the move.
bool Step(HWND trackbar, WORD code) {
    Trackbar t;
    if (!IsWindowEnabled(trackbar) || !Find(trackbar, &t)) return false;
    int64_t p = t.pos;
    switch (code) {
    case TB_LINEUP: p -= t.lineSize; break;
    case TB_LINEDOWN: p += t.lineSize; break;
    case TB_PAGEUP: p -= t.pageSize; break;
    case TB_PAGEDOWN: p += t.pageSize; break;
    case TB_TOP: p = t.min; break;
    default: p = t.max; break;
    }
    t.pos = Clamp(t, p);
    // Stored before the parent is told, so a handler that asks for the position gets the new one.
    Put(trackbar, t);
    Notify(trackbar, code, t.pos);
    Notify(trackbar, TB_ENDTRACK, t.pos);
    return true;
}

// The keys a trackbar takes: the arrows a line, the page keys a page,
// Home and End the ends.
bool StepOfKey(WPARAM key, WORD* code) {
    switch (key) {
    case 37:  // Left
    case 38:  // Up
        *code = TB_LINEUP;
        return true;
    case 39:  // Right
    case 40:  // Down
        *code = TB_LINEDOWN;
        return true;
    case 33: *code = TB_PAGEUP; return true;    // PageUp
    case 34: *code = TB_PAGEDOWN; return true;  // PageDown
    case 36: *code = TB_TOP; return true;       // Home
    case 35: *code = TB_BOTTOM; return true;    // End
    default: return false;
    }
}

LRESULT TrackbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Trackbar t;
    // Handled before the lookup, which would otherwise create an entry for a window that is going
    // away.
    if (m == WM_NCDESTROY) {
        std::lock_guard<std::mutex> g(g_mu);
        Bars().erase(h);
        return 0;
    }
    if (!Find(h, &t)) {
        t = Trackbar{};
        Put(h, t);
    }
    const int32_t v = static_cast<int32_t>(l);
    switch (m) {
    case TBM_GETPOS: return t.pos;
    case TBM_GETRANGEMIN: return t.min;
    case TBM_GETRANGEMAX: return t.max;
    case TBM_GETLINESIZE: return t.lineSize;
    case TBM_GETPAGESIZE: return t.pageSize;
    case TBM_BX_GETTICFREQ: return t.ticFreq;
    case TBM_SETPOS: t.pos = Clamp(t, v); break;
    case TBM_SETRANGE:
        // Each half is sign-extended from 16 bits: a low word of 0xFFF6 means a minimum of -10.
        t.min = static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF);
        t.max = static_cast<int16_t>(static_cast<uint32_t>(l) >> 16);
        t.pos = Clamp(t, t.pos);
        break;
    case TBM_SETRANGEMIN:
        t.min = v;
        t.pos = Clamp(t, t.pos);
        break;
    case TBM_SETRANGEMAX:
        t.max = v;
        t.pos = Clamp(t, t.pos);
        break;
    case TBM_SETTICFREQ: t.ticFreq = static_cast<int32_t>(w); break;
    case WM_KEYDOWN: {
        WORD code = 0;
        if (!StepOfKey(w, &code)) return DefWindowProcA(h, m, w, l);
        // Step saves its own copy, so this case must return: the Put at the end would write back
        // the old position held in t.
        Step(h, code);
        return 0;
    }
    // The answer is the previous size, so the new one is stored here instead of by the Put at the
    // end.
    case TBM_SETLINESIZE: {
        LRESULT old = t.lineSize;
        t.lineSize = v;
        Put(h, t);
        return old;
    }
    case TBM_SETPAGESIZE: {
        LRESULT old = t.pageSize;
        t.pageSize = v;
        Put(h, t);
        return old;
    }
    default: return DefWindowProcA(h, m, w, l);
    }
    Put(h, t);
    return 0;
}

bool IsTrackbar(HWND h) {
    char cls[64] = {};
    return GetClassNameA(h, cls, sizeof cls) > 0 && std::string(cls) == TRACKBAR_CLASSA;
}

}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    // ICC_WIN95_CLASSES contains this bit too, so asking for that whole set also registers the
    // trackbar.
    if (icc->dwICC & ICC_BAR_CLASSES) {
        WNDCLASSA wc;
        wc.lpfnWndProc = &TrackbarProc;
        wc.lpszClassName = TRACKBAR_CLASSA;
        RegisterClassA(&wc);
    }
    return TRUE;
}

namespace bx {

bool UserDragTrackbar(HWND trackbar, int32_t position) {
    if (!IsTrackbar(trackbar) || !IsWindowEnabled(trackbar)) return false;
    Trackbar t;
    SendMessageA(trackbar, TBM_GETPOS, 0, 0);  // makes sure the state exists
    if (!Find(trackbar, &t)) return false;
    t.pos = Clamp(t, position);
    Put(trackbar, t);
    Notify(trackbar, TB_THUMBTRACK, t.pos);
    Notify(trackbar, TB_THUMBPOSITION, t.pos);
    Notify(trackbar, TB_ENDTRACK, t.pos);
    return true;
}

bool UserStepTrackbar(HWND trackbar, WORD code) {
    // The thumb codes are refused because Step treats a code it does not list as a jump to the
    // maximum.
    if (!IsTrackbar(trackbar) || code > TB_BOTTOM || code == TB_THUMBPOSITION || code == TB_THUMBTRACK) return false;
    SendMessageA(trackbar, TBM_GETPOS, 0, 0);  // makes sure the state exists
    return Step(trackbar, code);
}

HWND TrackbarIn(HWND owner) {
    HWND found = 0;
    if (!owner || !IsWindow(owner)) return 0;
    bx::EnumChildWindows(owner, [&](HWND h) {
        // Grandchildren, hidden windows and other classes are skipped. Returning true continues
        // the enumeration, and false ends it at the first match.
        if (GetParent(h) != owner || !IsTrackbar(h) || !IsWindowVisible(h)) return true;
        found = h;
        return false;
    });
    return found;
}

}  // namespace bx
