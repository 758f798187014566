/*
 * Sends trace lines through a mailslot whose handle and on/off state are shared by the whole
 * process. OpenTrace must succeed before lines can arrive; it refuses a second open and keeps the
 * first handle. A writer that finds no mailslot turns tracing off silently, while a server reports
 * the failure in a message box.
 */
#include "plugins/host_interface/mdlTrace.h"

#include <string>

#include "platform/forms/dialogs.h"
#include "platform/win32/clock.h"
#include "platform/win32/handles.h"
#include "platform/win32/mailslot.h"

namespace mdlTrace {

namespace {
HANDLE g_handle = 0;
bool g_open = false;
bool g_traceOff = false;
}  // namespace

bool OpenTrace(bool Server) {
    if (g_open) return false;
    HANDLE h = Server ? CreateMailslotA(kServerName, kMaxMessage, 0, nullptr)
                      : CreateFileA(kWriterName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, 0);
    g_handle = h;
    if (h != INVALID_HANDLE_VALUE && h != 0) {
        g_open = true;
        g_traceOff = false;
        return true;
    }
    g_open = false;
    g_traceOff = true;
    if (Server) {
        const std::string text = "Error: Can't open mailslot.\r\n(Win32 errcode:" +
                                 std::to_string(GetLastError()) + ")";
        MessageBoxA(0, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    }
    return false;
}

void TraceLine(const std::string& Text) {
    if (g_traceOff) return;
    try {
        // The signed cast makes the count negative from 2^31 ms on, after about 24.9 days of
        // uptime.
        std::string line = "[" + std::to_string(static_cast<int32_t>(GetTickCount())) + "]" + Text;
        // Cut to 399 so that the NUL added next brings the message to 400 at most, the size the
        // mailslot was created with.
        if (line.size() > kMaxLine) line.resize(kMaxLine);
        line.push_back('\0');
        DWORD written = 0;
        if (!WriteFile(g_handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
            g_traceOff = true;
    } catch (...) {
        // Tracing never disturbs its caller.
    }
}

void CloseTrace() {
    g_traceOff = true;
    if (g_open && g_handle != INVALID_HANDLE_VALUE && g_handle != 0) CloseHandle(g_handle);
    g_handle = INVALID_HANDLE_VALUE;
    g_open = false;
    g_traceOff = false;
}

HANDLE TraceHandle() { return g_handle; }

}  // namespace mdlTrace
