/*
 * Finds the host's windows and tells them where to reply, and holds small helpers for window text
 * and styles, version numbers, folder names and the foreground window. A search goes through the
 * state that ThreadState() returns: FindHostWindows stores class and prefix there, and
 * TestAndNotify reads them for each window. The message number ControlMsg must be set there before
 * a search. Process ids of matching windows are added to SearchedProcesses, which a new search
 * does not empty.
 */
#include "link/mdlControl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "link/Appl.h"
#include "platform/com/runtime.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace BXLink::mdlControl {

namespace {

// Class name buffer of the search.
constexpr int kClassBuffer = 1024;
constexpr int kTextBuffer = 1024;

// The class must match exactly, the start of the caption in any letter case. An empty prefix
// matches every caption.
void TestAndNotify(HWND hwnd, HWND replyWnd) {
    LinkThreadState& s = ThreadState();
    char cls[kClassBuffer] = {};
    GetClassNameA(hwnd, cls, kClassBuffer);
    if (s.FindClass != cls) return;
    const std::string caption = GetTextFromWindow(hwnd);
    if (caption.size() < s.FindPrefix.size()) return;
    if (vb::UCase(caption.substr(0, s.FindPrefix.size())) != vb::UCase(s.FindPrefix)) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != 0 && std::find(s.SearchedProcesses.begin(), s.SearchedProcesses.end(), pid) ==
                        s.SearchedProcesses.end())
        s.SearchedProcesses.push_back(pid);
    // Does not wait for a window of another thread, so a hung host cannot block the search; a
    // window of this thread is called directly.
    SendNotifyMessageA(hwnd, s.ControlMsg, replyWnd, 0);
}

// One leading number of a version part: its leading digits, 0 without any.
int32_t LeadingNumber(const std::string& part) {
    size_t i = 0;
    while (i < part.size() && part[i] == ' ') ++i;
    // A double, so a long run of digits cannot overflow before the result is limited to
    // 2147483647.
    double v = 0;
    bool any = false;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        v = v * 10 + (part[i] - '0');
        any = true;
    }
    if (!any) return 0;
    // Beyond 32 bits a part cannot be told apart from the largest one.
    return static_cast<int32_t>(std::min(std::nearbyint(v), 2147483647.0));
}

void VersionParts(const std::string& v, int32_t out[3]) {
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        if (start > v.size()) {
            out[i] = 0;
            continue;
        }
        const size_t dot = v.find('.', start);
        out[i] = LeadingNumber(v.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        // One past the end marks the text as used up; a start equal to the size is still an empty
        // part, as after a final dot.
        start = dot == std::string::npos ? v.size() + 1 : dot + 1;
    }
}

}  // namespace

int32_t FindHostWindows(const std::string& sPrefix, const std::string& sClass, HWND hReplyWnd) {
    LinkThreadState& s = ThreadState();
    s.FindClass = sClass;
    s.FindPrefix = sPrefix;
    // Collect first: notifying may run handlers that change the desktop.
    std::vector<HWND> windows;
    bx::EnumWindows([&](HWND top) {
        windows.push_back(top);
        bx::EnumChildWindows(top, [&](HWND child) {
            windows.push_back(child);
            return true;
        });
        return true;
    });
    for (HWND w : windows) TestAndNotify(w, hReplyWnd);
    // Returned whether or not a window matched.
    return 1;
}

// At most 1023 characters; a failed call and an empty caption both give an empty string.
std::string GetTextFromWindow(HWND hWnd) {
    char buffer[kTextBuffer] = {};
    const int length = GetWindowTextA(hWnd, buffer, kTextBuffer);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<size_t>(std::min(length, kTextBuffer - 1)));
}

void SetWindowStyleBits(HWND hWnd, bool bExtended, int32_t lBits, bool bSet, bool bHideShow) {
    const int index = bExtended ? GWL_EXSTYLE : GWL_STYLE;
    LONG style = GetWindowLongA(hWnd, index);
    style = bSet ? (style | lBits) : (style & ~lBits);
    // With bHideShow the window ends up visible, even if it was hidden before.
    if (bHideShow) ShowWindow(hWnd, SW_HIDE);
    SetWindowLongA(hWnd, index, style);
    if (bHideShow) ShowWindow(hWnd, SW_SHOW);
    // Moves and resizes nothing; it makes Windows apply the changed frame styles.
    SetWindowPos(hWnd, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

bool NewerVersionAvailable(const std::string& sVersionA, const std::string& sVersionB) {
    int32_t a[3], b[3];
    VersionParts(sVersionA, a);
    VersionParts(sVersionB, b);
    if (a[0] != b[0]) return a[0] > b[0];
    if (a[1] != b[1]) return a[1] > b[1];
    // Parts compare as numbers, so 1.10.0 is above 1.9.0. Equal versions also give true.
    return a[2] >= b[2];
}

// Rounds down to a multiple of 500: 1234 - 234 gives "1000_". Everything below 500, negative
// numbers included, gives "0_".
std::string PatientFolderBucket(int32_t lPatientID) {
    // Computed rather than stepped up, so the top of the range cannot overflow.
    const int32_t n = lPatientID < 500 ? 0 : lPatientID - lPatientID % 500;
    return std::to_string(n) + "_";
}

void DebugTrace(const std::string&) {}

}  // namespace BXLink::mdlControl

namespace BXLink::ForceFore {

bool ForceForeground(HWND hWnd) {
    if (GetForegroundWindow() == hWnd) return true;
    const DWORD foreThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD targetThread = GetWindowThreadProcessId(hWnd, nullptr);
    BOOL done = FALSE;
    if (foreThread != targetThread) {
        // Sharing the input state with the foreground thread lets SetForegroundWindow succeed
        // where Windows would otherwise refuse it. The attachment must be undone afterwards, or
        // the two threads keep sharing focus and input.
        AttachThreadInput(foreThread, targetThread, TRUE);
        done = SetForegroundWindow(hWnd);
        AttachThreadInput(foreThread, targetThread, FALSE);
    } else {
        done = SetForegroundWindow(hWnd);
    }
    // Runs even when the switch was refused; the result tells only about the switch.
    ShowWindow(hWnd, IsIconic(hWnd) ? SW_RESTORE : SW_SHOW);
    return done != FALSE;
}

}  // namespace BXLink::ForceFore
