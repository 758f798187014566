/*
 * Implements the Win32 window calls on top of two stores: the desktop's window records, which also
 * cover windows of other processes, and tables local to this process for window procedures,
 * classes and per-window state. Creation turns a procedure into a LONG token, adds a record to the
 * desktop and notes the window in the local table; InvokeWindow later goes from that table through
 * the token to the procedure. Queries and changes of geometry, style, order and text work on the
 * desktop record. Each local table has its own mutex, which is released before a window procedure
 * is called.
 */
#include "platform/win32/window.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/message.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/monitor.h"
#include "platform/win32/userinput.h"

namespace desk = bx::desktop;

namespace {

// ---- window procedures by token -------------------------------------------

constexpr LONG kFirstProcToken = 0x00100001;

// A procedure in one of two forms: fn for a plain pointer, f for a callable object. The shared
// pointer lets LookupProc hand out a cheap copy that keeps the callable alive while it runs.
struct ProcEntry {
    WNDPROC fn = nullptr;
    std::shared_ptr<bx::WindowFn> f;
};

struct ProcTable {
    std::mutex mu;
    // Entries are appended and not removed, since a token is kFirstProcToken plus the index here:
    // the third entry has token 0x00100003. Removing one would redirect the tokens after it.
    std::vector<ProcEntry> entries;
    std::map<uintptr_t, LONG> byFn;
};

ProcTable& Procs() {
    // Allocated once and not deleted, so the table stays usable while static objects are destroyed
    // at process exit. The other two tables do the same.
    static ProcTable* t = new ProcTable;
    return *t;
}

bool LookupProc(LONG token, ProcEntry* out) {
    ProcTable& t = Procs();
    std::lock_guard<std::mutex> g(t.mu);
    // The subtraction is done in 64 bits so that a very negative token cannot overflow. Token 0,
    // which WndProcToLong gives for a null procedure, falls below the range.
    int64_t i = int64_t{token} - kFirstProcToken;
    if (i < 0 || i >= static_cast<int64_t>(t.entries.size())) return false;
    *out = t.entries[static_cast<size_t>(i)];
    return true;
}

// ---- classes ---------------------------------------------------------------

struct ClassTable {
    std::mutex mu;
    std::map<std::string, std::pair<ATOM, WNDPROC>> byName;  // upper-cased name
    ATOM next = 0xC001;
};

ClassTable& Classes() {
    static ClassTable* t = new ClassTable;
    return *t;
}

std::string Upper(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// ---- this process's windows ------------------------------------------------

struct LocalWindow {
    uint32_t tid = 0;
    LONG proc = 0;
    LONG userData = 0;
    LONG id = 0;
    // Set by DestroyWindow before it sends messages, so a second DestroyWindow from a handler
    // returns instead of recursing.
    bool destroying = false;
};

struct LocalTable {
    std::mutex mu;
    std::unordered_map<HWND, LocalWindow> map;
};

LocalTable& Locals() {
    static LocalTable* t = new LocalTable;
    return *t;
}

// Being in this table is what makes a window local to the process. out, which may be null, gets a
// copy, so its values can be stale once the lock is released.
bool FindLocal(HWND hwnd, LocalWindow* out) {
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.map.find(hwnd);
    if (it == t.map.end()) return false;
    if (out) *out = it->second;
    return true;
}

bool IsTopmost(const desk::WindowRecord& r) { return r.parent == 0 && (r.exStyle & WS_EX_TOPMOST); }

// Siblings in z-order, top first (topmost windows above the others).
std::vector<desk::WindowRecord> Siblings(const std::vector<desk::WindowRecord>& all, HWND parent) {
    std::vector<desk::WindowRecord> s;
    for (const auto& r : all)
        if (r.parent == parent) s.push_back(r);
    std::sort(s.begin(), s.end(), [](const auto& a, const auto& b) {
        // The topmost group comes first whatever z says: a topmost window with z 1 sorts before an
        // ordinary one with z 9. Within a group the higher z is nearer the top.
        if (IsTopmost(a) != IsTopmost(b)) return IsTopmost(a);
        return a.z > b.z;
    });
    return s;
}

HWND NormParent(HWND parent) { return parent == desk::kDesktopWindow ? 0 : parent; }

// Also true when both are the same window, which SetParent relies on to refuse a window as its own
// parent. The depth limit ends the walk if the parent links form a loop.
bool IsDescendant(HWND candidate, HWND ancestor) {
    desk::WindowRecord r;
    HWND h = candidate;
    for (int depth = 0; h != 0 && depth < 64; ++depth) {
        if (h == ancestor) return true;
        if (!desk::ReadWindow(h, &r)) return false;
        h = r.parent;
    }
    return false;
}

// Shared by CreateWindowExA and CreateWindowWithProc. The window belongs to the calling thread,
// whose queue supplies tid, and gets its local entry once AddWindow has returned a handle.
HWND CreateImpl(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                int width, int height, HWND parentOrOwner, LONG procToken) {
    parentOrOwner = NormParent(parentOrOwner);
    if (parentOrOwner != 0 && !IsWindow(parentOrOwner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    desk::JoinDesktop();
    bx::msg::EnsureListener();
    auto queue = bx::msg::CurrentQueue();
    desk::WindowRecord rec;
    rec.pid = desk::ProcessId();
    rec.nonce = desk::ProcessNonce();
    rec.tid = queue->tid;
    // The same argument means a containing window for WS_CHILD and an owner otherwise. An owned
    // window stays top-level and keeps desktop coordinates, while a child's position counts from
    // its parent.
    if (style & WS_CHILD)
        rec.parent = parentOrOwner;
    else
        rec.owner = parentOrOwner;
    rec.style = style;
    rec.exStyle = exStyle;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT || width < 0) width = 0;
    if (height == CW_USEDEFAULT || height < 0) height = 0;
    rec.left = x;
    rec.top = y;
    rec.right = static_cast<int32_t>(int64_t{x} + width);
    rec.bottom = static_cast<int32_t>(int64_t{y} + height);
    std::snprintf(rec.cls, sizeof rec.cls, "%s", className ? className : "");
    std::snprintf(rec.text, sizeof rec.text, "%s", windowName ? windowName : "");
    HWND hwnd = desk::AddWindow(rec);
    if (hwnd == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> g(t.mu);
    LocalWindow& w = t.map[hwnd];
    w.tid = rec.tid;
    w.proc = procToken;
    return hwnd;
}

int CopyText(const char* text, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Cut to leave room for the NUL, which the result does not count: "hello" with maxCount 4
    // becomes "hel" and returns 3.
    size_t n = std::min(std::strlen(text), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

bool Matches(const desk::WindowRecord& r, LPCSTR cls, LPCSTR name) {
    // An empty class matches any class, as null does, but an empty name is a real criterion: it
    // matches just windows whose text is empty.
    if (cls && *cls && strcasecmp(r.cls, cls) != 0) return false;
    if (name && strcasecmp(r.text, name) != 0) return false;
    return true;
}

}  // namespace

// ---- internals for the message code ----------------------------------------

namespace bx::msg {

// LookupProc has released the table's lock before the procedure runs, so the procedure may itself
// register procedures or create windows. An unknown token yields 0.
LRESULT CallProcToken(LONG token, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ProcEntry e;
    if (!LookupProc(token, &e)) return 0;
    if (e.fn) return e.fn(hwnd, msg, wParam, lParam);
    if (e.f && *e.f) return (*e.f)(hwnd, msg, wParam, lParam);
    return 0;
}

bool OwnerThread(HWND hwnd, uint32_t* tid) {
    LocalWindow w;
    if (!FindLocal(hwnd, &w)) return false;
    *tid = w.tid;
    return true;
}

// The procedure is read from the table at each call, so a token stored through SetWindowLongA
// takes effect with the next message.
LRESULT InvokeWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LocalWindow w;
    if (!FindLocal(hwnd, &w)) return 0;
    return CallProcToken(w.proc, hwnd, msg, wParam, lParam);
}

std::string WindowText(HWND hwnd) {
    desk::WindowRecord r;
    return desk::ReadWindow(hwnd, &r) ? std::string(r.text) : std::string();
}

void StoreWindowText(HWND hwnd, const char* text) {
    desk::UpdateWindow(hwnd, [&](desk::WindowRecord& r) {
        std::snprintf(r.text, sizeof r.text, "%s", text ? text : "");
    });
}

}  // namespace bx::msg

// ---- public API ------------------------------------------------------------

namespace bx {

// The same function gets the same token each time, so a token read with GetWindowLongA can be
// compared with it, and repeated creation does not grow the table.
LONG WndProcToLong(WNDPROC proc) {
    if (!proc) return 0;
    ProcTable& t = Procs();
    std::lock_guard<std::mutex> g(t.mu);
    auto key = reinterpret_cast<uintptr_t>(proc);
    auto it = t.byFn.find(key);
    if (it != t.byFn.end()) return it->second;
    LONG token = kFirstProcToken + static_cast<LONG>(t.entries.size());
    t.entries.push_back({proc, nullptr});
    t.byFn[key] = token;
    return token;
}

// Callable objects cannot be compared, so every non-empty one takes a new entry that lives as long
// as the process. Keep the token rather than converting the same callable again.
LONG WndProcToLong(WindowFn proc) {
    if (!proc) return 0;
    ProcTable& t = Procs();
    std::lock_guard<std::mutex> g(t.mu);
    LONG token = kFirstProcToken + static_cast<LONG>(t.entries.size());
    t.entries.push_back({nullptr, std::make_shared<WindowFn>(std::move(proc))});
    return token;
}

HWND CreateWindowWithProc(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                          int y, int width, int height, HWND parentOrOwner, WindowFn proc) {
    LONG token = proc ? WndProcToLong(std::move(proc)) : WndProcToLong(&DefWindowProcA);
    return CreateImpl(exStyle, className, windowName, style, x, y, width, height, parentOrOwner,
                      token);
}

void EnumWindows(const std::function<bool(HWND)>& visit) {
    // Works from one snapshot sorted before the first visit, so visit may create, destroy or
    // reorder windows; a window destroyed meanwhile can still be reported.
    for (const auto& r : Siblings(desk::Snapshot(), 0))
        if (!visit(r.hwnd)) return;
}

namespace {
// Visits a window before its own children, in z-order at each level. False travels up through the
// levels to stop the whole walk; reaching the depth limit just skips that branch.
bool EnumChildren(const std::vector<desk::WindowRecord>& all, HWND parent,
                  const std::function<bool(HWND)>& visit, int depth) {
    if (depth > 64) return true;
    for (const auto& r : Siblings(all, parent)) {
        if (!visit(r.hwnd)) return false;
        if (!EnumChildren(all, r.hwnd, visit, depth + 1)) return false;
    }
    return true;
}
}  // namespace

void EnumChildWindows(HWND parent, const std::function<bool(HWND)>& visit) {
    parent = NormParent(parent);
    if (parent == 0) {
        EnumWindows(visit);
        return;
    }
    EnumChildren(desk::Snapshot(), parent, visit, 0);
}

}  // namespace bx

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> g(t.mu);
    std::string key = Upper(wc->lpszClassName);
    if (t.byName.count(key)) {
        SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    ATOM a = t.next++;
    t.byName[key] = {a, wc->lpfnWndProc};
    return a;
}

// Windows already created keep working: CreateWindowExA turned the class's procedure into a token
// at creation and does not look at the class afterwards.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> g(t.mu);
    return t.byName.erase(Upper(className)) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
    WNDPROC proc = &DefWindowProcA;
    {
        // The block limits the class lock to the lookup. An unregistered class, or one without a
        // procedure, is no error here: the window gets DefWindowProcA.
        ClassTable& t = Classes();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.byName.find(Upper(className));
        if (it != t.byName.end() && it->second.second) proc = it->second.second;
    }
    HWND h = CreateImpl(exStyle, className, windowName, style, x, y, width, height, parent,
                        bx::WndProcToLong(proc));
    // For a child window the menu argument carries its control ID, which GetWindowLongA then
    // returns for GWL_ID. For other windows it is ignored.
    if (h && (style & WS_CHILD)) SetWindowLongA(h, GWL_ID, static_cast<LONG>(menu));
    return h;
}

// Works for windows of this process alone. The entry is marked under the lock, which is then
// released because handlers of the messages below may call back into these functions. The local
// entry is erased last, so the window still has its procedure during WM_DESTROY and WM_NCDESTROY.
BOOL DestroyWindow(HWND hwnd) {
    bool mine = false;
    {
        LocalTable& t = Locals();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.map.find(hwnd);
        if (it != t.map.end()) {
            if (it->second.destroying) return FALSE;
            it->second.destroying = true;
            mine = true;
        }
    }
    if (!mine) {
        SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto all = desk::Snapshot();
    // Owned windows go first, then the window itself, then its children.
    for (const auto& r : all)
        if (r.owner == hwnd && r.parent == 0 && FindLocal(r.hwnd, nullptr)) DestroyWindow(r.hwnd);
    bx::msg::InvokeAs(desk::ProcessId(), hwnd, WM_DESTROY, 0, 0);
    // A fresh snapshot, because the WM_DESTROY handler and the destruction of owned windows may
    // have removed or added children since the first one.
    for (const auto& r : desk::Snapshot()) {
        if (r.parent != hwnd) continue;
        if (FindLocal(r.hwnd, nullptr))
            DestroyWindow(r.hwnd);
        else  // a window of another process placed inside ours stays, as a top-level window
            desk::UpdateWindow(r.hwnd, [](desk::WindowRecord& c) { c.parent = 0; });
    }
    bx::msg::InvokeAs(desk::ProcessId(), hwnd, WM_NCDESTROY, 0, 0);
    bx::msg::DropWindowTimers(hwnd);
    desk::RemoveWindow(hwnd);
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> g(t.mu);
    t.map.erase(hwnd);
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        bx::msg::StoreWindowText(hwnd, bx::LParamAs<const char>(lParam));
        return TRUE;
    case WM_GETTEXT: {
        char* buf = bx::LParamAs<char>(lParam);
        if (!buf || wParam == 0) return 0;
        return CopyText(bx::msg::WindowText(hwnd).c_str(), buf,
                        static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF)));
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(bx::msg::WindowText(hwnd).size());
    default:
        return 0;
    }
}

// Takes the token that SetWindowLongA returned for GWL_WNDPROC, so a subclassing procedure can
// pass messages on to the one it replaced.
LRESULT CallWindowProcA(LONG prevProc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return bx::msg::CallProcToken(prevProc, hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC prevProc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return prevProc ? prevProc(hwnd, msg, wParam, lParam) : 0;
}

LONG GetWindowLongA(HWND hwnd, int index) {
    LocalWindow w;
    bool local = FindLocal(hwnd, &w);
    // The procedure, user data and ID live in the local table, so for a window of another process
    // they read as 0 with no error set. Style, extended style and parent come from the desktop
    // record and work across processes.
    switch (index) {
    case GWL_WNDPROC:
        return local ? w.proc : 0;
    case GWL_USERDATA:
        return local ? w.userData : 0;
    case GWL_ID:
        return local ? w.id : 0;
    case GWL_HINSTANCE:
        return 0;
    default:
        break;
    }
    desk::WindowRecord r;
    if (!desk::ReadWindow(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(r.style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(r.exStyle);
    case GWL_HWNDPARENT:
        return static_cast<LONG>(r.parent ? r.parent : r.owner);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (index == GWL_WNDPROC || index == GWL_USERDATA || index == GWL_ID) {
        if (!FindLocal(hwnd, nullptr)) {
            SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (index == GWL_WNDPROC) {
            ProcEntry e;
            // Refuses a value that is no known token, as storing it would leave the window with a
            // procedure that swallows its messages and returns 0.
            if (!LookupProc(value, &e)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
        }
        LocalTable& t = Locals();
        std::lock_guard<std::mutex> g(t.mu);
        // Looked up again because the lock was free since FindLocal and another thread may have
        // destroyed the window meanwhile.
        auto it = t.map.find(hwnd);
        if (it == t.map.end()) return 0;
        LONG* slot = index == GWL_WNDPROC ? &it->second.proc
                     : index == GWL_USERDATA ? &it->second.userData
                                             : &it->second.id;
        LONG prev = *slot;
        *slot = value;
        return prev;
    }
    LONG prev = 0;
    bool known = true;
    bool ok = desk::UpdateWindow(hwnd, [&](desk::WindowRecord& r) {
        switch (index) {
        case GWL_STYLE:
            prev = static_cast<LONG>(r.style);
            r.style = static_cast<uint32_t>(value);
            break;
        case GWL_EXSTYLE:
            prev = static_cast<LONG>(r.exStyle);
            r.exStyle = static_cast<uint32_t>(value);
            break;
        case GWL_HWNDPARENT:
            prev = static_cast<LONG>(r.owner);
            r.owner = NormParent(static_cast<HWND>(value));
            break;
        default:
            known = false;
        }
    });
    if (!ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!known) SetLastError(ERROR_INVALID_PARAMETER);
    return prev;
}

BOOL IsWindow(HWND hwnd) {
    if (hwnd == 0) return FALSE;
    if (hwnd == desk::kDesktopWindow) return TRUE;
    if (FindLocal(hwnd, nullptr)) return TRUE;
    desk::WindowRecord r;
    return desk::ReadWindow(hwnd, &r) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (hwnd == desk::kDesktopWindow) return TRUE;
    desk::WindowRecord r;
    HWND h = hwnd;
    // A window shows only if every ancestor has WS_VISIBLE as well, so a visible child of a hidden
    // parent gives FALSE. A chain longer than 64 counts as not visible.
    for (int depth = 0; depth < 64; ++depth) {
        if (!desk::ReadWindow(h, &r) || !(r.style & WS_VISIBLE)) return FALSE;
        if (r.parent == 0) return TRUE;
        h = r.parent;
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    desk::WindowRecord r;
    return desk::ReadWindow(hwnd, &r) && (r.style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    desk::WindowRecord r;
    return desk::ReadWindow(hwnd, &r) && (r.style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    desk::WindowRecord r;
    return parent != 0 && hwnd != parent && desk::ReadWindow(hwnd, &r) && r.parent != 0 &&
                   IsDescendant(hwnd, parent)
               ? TRUE
               : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    buffer[0] = 0;
    uint32_t tid = 0;
    // The window's own thread asks by message, so that a procedure answering WM_GETTEXT itself is
    // respected. Other callers read the text in the record, which needs no reply from a thread
    // that may be busy.
    if (bx::msg::OwnerThread(hwnd, &tid) && tid == desk::ThreadId()) {
        bx::PtrParam p(buffer);
        return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), p));
    }
    desk::WindowRecord r;
    if (!desk::ReadWindow(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(r.text, buffer, maxCount);
}

int GetWindowTextLengthA(HWND hwnd) {
    uint32_t tid = 0;
    if (bx::msg::OwnerThread(hwnd, &tid) && tid == desk::ThreadId())
        return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
    desk::WindowRecord r;
    return desk::ReadWindow(hwnd, &r) ? static_cast<int>(std::strlen(r.text)) : 0;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd) || hwnd == desk::kDesktopWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Wraps the pointer in a token for lParam, which DefWindowProcA turns back with LParamAs. p
    // has to live until the send returns.
    bx::PtrParam p(text ? text : "");
    return SendMessageA(hwnd, WM_SETTEXT, 0, p) ? TRUE : FALSE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int maxCount) {
    if (hwnd == desk::kDesktopWindow) return CopyText("#32769", buffer, maxCount);
    desk::WindowRecord r;
    if (!desk::ReadWindow(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(r.cls, buffer, maxCount);
}

// The result is the former visibility, not success: showing a hidden window returns FALSE.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible = false;
    bool ok = desk::UpdateWindow(hwnd, [&](desk::WindowRecord& r) {
        wasVisible = (r.style & WS_VISIBLE) != 0;
        switch (cmd) {
        case SW_HIDE:
            r.style &= ~WS_VISIBLE;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            r.style = (r.style | WS_VISIBLE) & ~(WS_MINIMIZE | WS_MAXIMIZE);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            r.style = (r.style | WS_VISIBLE | WS_MINIMIZE) & ~WS_MAXIMIZE;
            break;
        case SW_SHOWMAXIMIZED:
            r.style = (r.style | WS_VISIBLE | WS_MAXIMIZE) & ~WS_MINIMIZE;
            break;
        case SW_SHOW:
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
            r.style |= WS_VISIBLE;
            break;
        default:
            break;
        }
    });
    if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return wasVisible ? TRUE : FALSE;
}

BOOL ShowWindowAsync(HWND hwnd, int cmd) {
    if (!IsWindow(hwnd)) return FALSE;
    ShowWindow(hwnd, cmd);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    desk::WindowRecord r;
    if (hwnd == desk::kDesktopWindow) {
        // The desktop window covers the primary monitor.
        rect->left = rect->top = 0;
        rect->right = GetSystemMetrics(0);
        rect->bottom = GetSystemMetrics(1);
        return TRUE;
    }
    if (!desk::ReadWindow(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Records hold positions relative to the parent, so the ancestors' origins are added: left 10
    // in a parent at 100 gives 110. 64-bit sums keep the steps from overflowing.
    int64_t dx = 0, dy = 0;
    desk::WindowRecord p;
    HWND up = r.parent;
    for (int depth = 0; up != 0 && depth < 64 && desk::ReadWindow(up, &p); ++depth) {
        dx += p.left;
        dy += p.top;
        up = p.parent;
    }
    rect->left = static_cast<LONG>(r.left + dx);
    rect->top = static_cast<LONG>(r.top + dy);
    rect->right = static_cast<LONG>(r.right + dx);
    rect->bottom = static_cast<LONG>(r.bottom + dy);
    return TRUE;
}

// No border or caption is taken off: the client area is as large as the window rectangle, moved to
// the origin.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    RECT w;
    if (!rect || !GetWindowRect(hwnd, &w)) return FALSE;
    rect->left = rect->top = 0;
    rect->right = w.right - w.left;
    rect->bottom = w.bottom - w.top;
    return TRUE;
}

namespace {

// A window hears of its new size and place as it does after a user's move:
// WM_SIZE with the client size, WM_MOVE with the client origin. A window of
// another thread or process is told without waiting for it.
void TellGeometry(HWND hwnd, const desk::WindowRecord& before, const desk::WindowRecord& after) {
    const bool sized = after.right - after.left != before.right - before.left ||
                       after.bottom - after.top != before.bottom - before.top;
    const bool moved = after.left != before.left || after.top != before.top;
    if (!sized && !moved) return;
    uint32_t tid = 0;
    const bool local = bx::msg::OwnerThread(hwnd, &tid) && tid == desk::ThreadId();
    // Keeps the low 16 bits of each value, so small negative coordinates survive as two's
    // complement: lo -5 and hi 10 give 0x000AFFFB.
    auto pack = [](int64_t lo, int64_t hi) {
        return static_cast<LPARAM>((static_cast<uint32_t>(hi) & 0xFFFFu) << 16 | (static_cast<uint32_t>(lo) & 0xFFFFu));
    };
    auto tell = [&](UINT msg, LPARAM l) {
        if (local)
            SendMessageA(hwnd, msg, 0, l);
        else
            SendNotifyMessageA(hwnd, msg, 0, l);
    };
    if (moved) tell(WM_MOVE, pack(after.left, after.top));
    if (sized) tell(WM_SIZE, pack(int64_t{after.right} - after.left, int64_t{after.bottom} - after.top));
}

}  // namespace

// The record changes first, the order second and the messages go last, so a handler of WM_MOVE or
// WM_SIZE already sees the new state. before and after are copied inside the update, so they
// differ by just this change.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // As the desktop's positioning does, whoever sets the size: a sizable
    // top-level window stays at least at its minimum tracking size.
    if (!(flags & SWP_NOSIZE) && bx::KeepsMinimumTrackSize(hwnd)) {
        const MINMAXINFO mmi = bx::TrackingLimits(hwnd);
        cx = std::max(cx, static_cast<int>(mmi.ptMinTrackSize.x));
        cy = std::max(cy, static_cast<int>(mmi.ptMinTrackSize.y));
    }
    bool wasTopmost = false;
    desk::WindowRecord before{}, after{};
    bool ok = desk::UpdateWindow(hwnd, [&](desk::WindowRecord& r) {
        before = r;
        // Taken before the position changes, so a pure move keeps the size. With left 10, right
        // 110 and x 50, w stays 100 and right becomes 150.
        int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
        if (!(flags & SWP_NOMOVE)) {
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            w = std::max(cx, 0);
            h = std::max(cy, 0);
        }
        r.right = static_cast<int32_t>(std::clamp<int64_t>(r.left + w, INT32_MIN, INT32_MAX));
        r.bottom = static_cast<int32_t>(std::clamp<int64_t>(r.top + h, INT32_MIN, INT32_MAX));
        if (flags & SWP_SHOWWINDOW) r.style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) r.style &= ~WS_VISIBLE;
        wasTopmost = (r.exStyle & WS_EX_TOPMOST) != 0;
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) r.exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM) r.exStyle &= ~WS_EX_TOPMOST;
        }
        after = r;
    });
    if (!ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST || insertAfter == HWND_TOP)
            desk::Restack(hwnd, 0);
        else if (insertAfter == HWND_NOTOPMOST) {
            // Leaving the topmost group restacks the window as HWND_TOP does; one that was not
            // topmost keeps its place. wasTopmost was read before the flag was cleared.
            if (wasTopmost) desk::Restack(hwnd, 0);
        } else if (insertAfter == HWND_BOTTOM)
            desk::Restack(hwnd, 1);
        else
            desk::Restack(hwnd, insertAfter);
    }
    TellGeometry(hwnd, before, after);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetParent(HWND child, HWND newParent) {
    newParent = NormParent(newParent);
    // The last test refuses the window itself or one of its descendants as the new parent, which
    // would close the parent links into a loop.
    if (!IsWindow(child) || child == desk::kDesktopWindow || (newParent && !IsWindow(newParent)) ||
        (newParent && IsDescendant(newParent, child))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HWND prev = 0;
    bool ok = desk::UpdateWindow(child, [&](desk::WindowRecord& r) {
        prev = r.parent;
        // left and top stay as they are and now count from the new parent, so the window can jump
        // on the screen.
        r.parent = newParent;
    });
    if (!ok) return 0;
    desk::Restack(child, 0);
    // The desktop stands for "no parent" in the result, so that 0 is left to mean failure.
    return prev ? prev : desk::kDesktopWindow;
}

HWND GetParent(HWND hwnd) {
    desk::WindowRecord r;
    if (!desk::ReadWindow(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (r.parent) return r.parent;
    return (r.style & WS_POPUP) ? r.owner : 0;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    desk::WindowRecord r;
    if (!desk::ReadWindow(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (cmd == GW_OWNER) return r.owner;
    auto all = desk::Snapshot();
    if (cmd == GW_CHILD) {
        auto kids = Siblings(all, hwnd);
        return kids.empty() ? 0 : kids.front().hwnd;
    }
    auto sib = Siblings(all, r.parent);
    auto it = std::find_if(sib.begin(), sib.end(), [&](const auto& s) { return s.hwnd == hwnd; });
    if (it == sib.end()) return 0;
    switch (cmd) {
    case GW_HWNDFIRST:
        return sib.front().hwnd;
    case GW_HWNDLAST:
        return sib.back().hwnd;
    case GW_HWNDNEXT:
        return it + 1 == sib.end() ? 0 : (it + 1)->hwnd;
    case GW_HWNDPREV:
        return it == sib.begin() ? 0 : (it - 1)->hwnd;
    default:
        return 0;
    }
}

HWND GetDesktopWindow() { return desk::kDesktopWindow; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    desk::WindowRecord r;
    if (!desk::ReadWindow(hwnd, &r)) {
        if (processId) *processId = 0;
        return 0;
    }
    if (processId) *processId = r.pid;
    return r.tid;
}

DWORD GetCurrentThreadId() { return desk::ThreadId(); }
DWORD GetCurrentProcessId() { return desk::ProcessId(); }

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    // Collected first, so proc runs after the enumeration is over. The result tells whether the
    // thread has top-level windows, even if proc stops the walk early.
    std::vector<HWND> found;
    bx::EnumWindows([&](HWND h) {
        desk::WindowRecord r;
        if (desk::ReadWindow(h, &r) && r.tid == threadId) found.push_back(h);
        return true;
    });
    if (found.empty()) return FALSE;
    for (HWND h : found)
        if (!proc(h, lParam)) break;
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    bx::EnumWindows([&](HWND h) { return proc(h, lParam) != FALSE; });
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    bx::EnumChildWindows(parent, [&](HWND h) { return proc(h, lParam) != FALSE; });
    return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return FindWindowExA(0, 0, className, windowName);
}

HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    parent = NormParent(parent);
    auto sib = Siblings(desk::Snapshot(), parent);
    bool started = childAfter == 0;
    for (const auto& r : sib) {
        // Skips up to and including childAfter, so passing the last hit back finds the next one.
        // If childAfter is not among these siblings, nothing is found.
        if (!started) {
            started = r.hwnd == childAfter;
            continue;
        }
        if (Matches(r, className, windowName)) return r.hwnd;
    }
    return 0;
}

HWND GetForegroundWindow() { return desk::Foreground(); }

BOOL SetForegroundWindow(HWND hwnd) {
    desk::WindowRecord r;
    // Climbs to the top-level window, since that is what becomes the foreground window and is
    // raised; a child handle brings up the window containing it.
    HWND top = hwnd;
    for (int depth = 0; depth < 64; ++depth) {
        if (!desk::ReadWindow(top, &r)) return FALSE;
        if (r.parent == 0) break;
        top = r.parent;
    }
    desk::SetForeground(top);
    desk::Restack(top, 0);
    return TRUE;
}

HWND GetActiveWindow() {
    HWND f = desk::Foreground();
    uint32_t tid = 0;
    // The foreground window counts as active just for the thread that created it; other threads
    // get 0, even in the same process.
    return f && bx::msg::OwnerThread(f, &tid) && tid == desk::ThreadId() ? f : 0;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }
