/*
 * Keeps this process's notification icons in one list and posts their callback messages to the
 * owning windows. The ANSI and wide entry points share one template that checks the record size,
 * finds the icon by window and id, and applies the fields named by the flags. The query functions
 * hand out copies, and TrayNotify plays back user actions through the same callback message. One
 * mutex guards the list, and messages are posted only after it is released.
 */
#include "platform/win32/shellnotify.h"

#include <mutex>

#include "platform/win32/message.h"

namespace {

// Guards g_icons, including each pointer that Find returns.
std::mutex g_mutex;
std::vector<bx::TrayIcon> g_icons;

// Stops at the limit, the array's end or the first NUL, so a field filled to the last character
// without a terminator is still read within bounds.
template <size_t N>
std::string Text(const char (&field)[N], size_t limit = N) {
    size_t n = 0;
    while (n < limit && n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

template <size_t N>
std::string Text(const WCHAR (&field)[N], size_t limit = N) {
    std::string out;
    for (size_t i = 0; i < limit && i < N && field[i] != 0; ++i)
        out.push_back(field[i] < 256 ? static_cast<char>(field[i]) : '?');
    return out;
}

// Call with g_mutex held. The pointer goes into the vector, so adding or erasing an icon can
// invalidate it.
bx::TrayIcon* Find(HWND hWnd, UINT uID) {
    for (auto& i : g_icons)
        if (i.hWnd == hWnd && i.uID == uID) return &i;
    return nullptr;
}

template <class Data>
BOOL Notify(DWORD message, Data* data, DWORD fullSize, DWORD oldSize, bool wide) {
    if (!data || (data->cbSize != fullSize && data->cbSize != oldSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool full = data->cbSize == fullSize;
    // Filled in under the lock and used after it, so that g_mutex is not held while the message
    // code runs.
    HWND post = 0;
    UINT postMessage = 0;
    UINT postId = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        bx::TrayIcon* icon = Find(data->hWnd, data->uID);
        switch (message) {
        case NIM_ADD:
            if (icon) return FALSE;
            g_icons.push_back({});
            // Taken after push_back, which may move the whole vector. The new icon then goes on to
            // the flag handling below, like a modified one.
            icon = &g_icons.back();
            icon->hWnd = data->hWnd;
            icon->uID = data->uID;
            icon->wide = wide;
            break;
        case NIM_MODIFY:
            if (!icon) return FALSE;
            break;
        case NIM_DELETE:
            if (!icon) return FALSE;
            // Turns the element's address back into an index: the third icon gives begin() + 2.
            g_icons.erase(g_icons.begin() + (icon - g_icons.data()));
            return TRUE;
        case NIM_SETVERSION:
            // The version shares uTimeout, which lies beyond the end of the old layout, so a short
            // record cannot supply it.
            if (!icon || !full) return FALSE;
            icon->version = data->uTimeout;
            return TRUE;
        case NIM_SETFOCUS:
            return icon ? TRUE : FALSE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const UINT flags = data->uFlags;
        if (flags & NIF_MESSAGE) icon->callbackMessage = data->uCallbackMessage;
        if (flags & NIF_ICON) icon->hIcon = data->hIcon;
        // The old ANSI record is 88 bytes, 24 before szTip and 64 for it. Reading further would go
        // past what the caller supplied.
        if (flags & NIF_TIP) icon->tip = Text(data->szTip, full ? sizeof(data->szTip) / sizeof(data->szTip[0]) : 64);
        // A short record has no balloon fields, so NIF_INFO is ignored there while the other flags
        // still apply.
        if ((flags & NIF_INFO) && full) {
            icon->balloonText = Text(data->szInfo);
            icon->balloonTitle = Text(data->szInfoTitle);
            icon->balloonFlags = data->dwInfoFlags;
            icon->balloonTimeout = data->uTimeout;
            // An empty text takes the balloon away without counting or announcing it. An icon
            // without a callback message has its balloon counted but nothing posted.
            if (!icon->balloonText.empty()) {
                ++icon->balloonsShown;
                if (icon->callbackMessage) {
                    post = icon->hWnd;
                    postMessage = icon->callbackMessage;
                    postId = icon->uID;
                }
            }
        }
    }
    if (post) PostMessageA(post, postMessage, postId, static_cast<LPARAM>(NIN_BALLOONSHOW));
    return TRUE;
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    return Notify(message, data, sizeof(NOTIFYICONDATAA), NOTIFYICONDATAA_V1_SIZE, false);
}

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    return Notify(message, data, sizeof(NOTIFYICONDATAW), NOTIFYICONDATAW_V1_SIZE, true);
}

namespace bx {

std::vector<TrayIcon> TrayIcons() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_icons;
}

std::optional<TrayIcon> FindTrayIcon(HWND hWnd, UINT uID) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copies the icon while the lock is held, so the result stays valid after later changes.
    if (TrayIcon* i = Find(hWnd, uID)) return *i;
    return std::nullopt;
}

bool TrayNotify(HWND hWnd, UINT uID, UINT code) {
    UINT message = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        TrayIcon* icon = Find(hWnd, uID);
        if (!icon || !icon->callbackMessage) return false;
        message = icon->callbackMessage;
        // The texts go before the message is posted, so a window that looks at the icon while
        // handling it finds no balloon.
        if (code == NIN_BALLOONHIDE || code == NIN_BALLOONTIMEOUT || code == NIN_BALLOONUSERCLICK) {
            icon->balloonText.clear();
            icon->balloonTitle.clear();
        }
    }
    return PostMessageA(hWnd, message, uID, static_cast<LPARAM>(code)) != FALSE;
}

void ClearTrayIcons() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_icons.clear();
}

}  // namespace bx
