/*
 * Searches the top-level windows for a title by storing the search terms in file-level variables
 * and letting EnumWindows call back for one window after another. The callback applies the cheap
 * filters first, visibility and class, then compares the title and stops the enumeration at the
 * first match. Because the terms and the result are shared, a second search must not start before
 * the first has returned.
 */
#include "plugins/capture/FindPartEnum.h"

#include <cctype>

#include "platform/win32/window.h"

namespace FindPartEnum {
namespace {

std::string sSearch;
std::string sClass;
int32_t iMode = 0;
bool bCase = false;
HWND hResult = 0;

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

BOOL EnumWindowsProc(HWND hwnd, LPARAM lParam) {
    // lParam carries the visible-only flag. Returning TRUE means "go on with the next window", so
    // a rejected window does not end the search.
    if (lParam != 0 && !IsWindowVisible(hwnd)) return TRUE;
    if (!sClass.empty()) {
        char cls[1024] = {};
        const int n = GetClassNameA(hwnd, cls, static_cast<int>(sizeof cls));
        std::string name(cls, n > 0 ? static_cast<size_t>(n) : 0);
        name = Trim(name.substr(0, name.find('\0')));
        if (name != sClass) return TRUE;
    }
    char buf[256] = {};
    const int n = GetWindowTextA(hwnd, buf, static_cast<int>(sizeof buf));
    // Windows without a title are passed over, so an empty search text can match only a titled
    // window.
    if (n <= 0) return TRUE;
    std::string title(buf, static_cast<size_t>(n));
    title = title.substr(0, title.find('\0'));
    if (title.empty()) return TRUE;
    if (!bCase) title = Upper(title);
    bool match = false;
    switch (iMode) {
    // compare clamps the length to the title, so a title shorter than the search text is unequal
    // rather than an error.
    case fpBeginsWith: match = title.compare(0, sSearch.size(), sSearch) == 0; break;
    case fpContains: match = title.find(sSearch) != std::string::npos; break;
    case fpEquals: match = title == sSearch; break;
    default: break;
    }
    if (match) {
        hResult = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindWindowByPart(const std::string& Title, const std::string& ClassName, int32_t Mode,
                      int16_t CaseSensitive, int16_t VisibleOnly) {
    // Cleared first so that a search without a match returns 0 and not the window found by the
    // previous call.
    hResult = 0;
    bCase = CaseSensitive != 0;
    // The callback upper-cases titles under the same flag; both sides must be folded alike or
    // nothing would match.
    sSearch = bCase ? Title : Upper(Title);
    sClass = ClassName;
    iMode = Mode;
    EnumWindows(&EnumWindowsProc, VisibleOnly != 0 ? 1 : 0);
    return hResult;
}

}  // namespace FindPartEnum
