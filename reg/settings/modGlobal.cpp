/*
 * Centres windows, sets their owner, and converts key texts to hexadecimal and back. ScrambleKey
 * and UnscrambleKey pair characters with the key in the same way, so a text returns only under the
 * key it was written with. Neither fetches KeyScramblerKey itself; the key is always an argument.
 */
#include "reg/settings/modGlobal.h"

#include "platform/com/error.h"
#include "platform/win32/window.h"
#include "reg/desktop/cMonitors.h"
#include "reg/key_scrambler_key.h"

#include <cctype>
#include <cmath>

#ifndef BX_KEY_SCRAMBLER_KEY
#error "BX_KEY_SCRAMBLER_KEY must be defined by the build"
#endif

namespace BXreg::modGlobal {

namespace {

// Raises the overflow error instead of wrapping. Callers widen an operand first, so the
// subtraction itself cannot overflow.
int32_t Checked(int64_t v) {
    if (v > INT32_MAX || v < INT32_MIN) com::Raise(com::errOverflow);
    return static_cast<int32_t>(v);
}

}  // namespace

void CentreWindowOnMonitor(int32_t Hosthwnd, int32_t ChildHwnd) {
    cMonitors monitors;
    RECT rc{};
    GetWindowRect(static_cast<HWND>(ChildHwnd), &rc);
    const int32_t cw = Checked(int64_t{rc.right} - rc.left);
    const int32_t ch = Checked(int64_t{rc.bottom} - rc.top);

    std::shared_ptr<cMonitor> host;
    if (Hosthwnd != 0) host = monitors.MonitorForWindow(Hosthwnd);
    int32_t x, y;
    // With Left 1920, width 1920 and a child 401 wide, x is 1920 + (960 - 200) = 2680. A child
    // wider than the monitor starts left of its edge.
    if (host) {
        // Each half is taken on its own: the monitor's half less the child's half.
        x = Checked(int64_t{host->Left()} + (host->Width() / 2 - cw / 2));
        y = Checked(int64_t{host->Top()} + (host->Height() / 2 - ch / 2));
    } else {
        auto first = monitors.Monitor(1);
        x = Checked(int64_t{first->Width() / 2} - cw / 2);
        y = Checked(int64_t{first->Height() / 2} - ch / 2);
    }
    // SWP_NOSIZE makes the two zero sizes ignored.
    SetWindowPos(static_cast<HWND>(ChildHwnd), 0, x, y, 0, 0, SWP_NOSIZE);
}

// For a top-level window this index changes the owner, not the parent; the previous value is
// returned.
int32_t SetWindowOwner(const com::Variant& hWnd, const com::Variant& hWndOwner) {
    return SetWindowLongA(static_cast<HWND>(hWnd.ToLong()), GWL_HWNDPARENT, hWndOwner.ToLong());
}

const std::string& KeyScramblerKey() {
    static const std::string key = BX_KEY_SCRAMBLER_KEY;
    return key;
}

// Counting from 1 means the first character meets key[1], and key[0] comes in when the index
// wraps. "AB" with key "123" gives 41^32 = 73 and 42^33 = 71, so "7371". An empty key gives an
// empty result and avoids a modulo by zero.
std::string ScrambleKey(const std::string& text, const std::string& key) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (key.empty()) return out;
    out.reserve(text.size() * 2);
    for (size_t i = 1; i <= text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i - 1]);
        const auto k = static_cast<unsigned char>(key[i % key.size()]);
        const unsigned v = c ^ k;
        out += kHex[v >> 4];
        out += kHex[v & 15];
    }
    return out;
}

std::string UnscrambleKey(const std::string& text, const std::string& key) {
    std::string out;
    if (key.empty()) return out;
    // Halves round to even: 3 characters make 2 pairs, the second from a single digit, while 5
    // also make 2 and the last is dropped.
    const auto pairs = static_cast<size_t>(std::nearbyint(static_cast<double>(text.size()) / 2));
    for (size_t i = 1; i <= pairs; ++i) {
        unsigned v = 0;
        for (size_t p = 2 * i - 2; p < 2 * i && p < text.size(); ++p) {
            const int d = std::isxdigit(static_cast<unsigned char>(text[p]))
                              ? (std::isdigit(static_cast<unsigned char>(text[p])) ? text[p] - '0'
                                                                                   : std::toupper(text[p]) - 'A' + 10)
                              : -1;
            // A character that is no hex digit ends its pair early, so "4G" counts as 4; the pair
            // still yields one output character.
            if (d < 0) break;
            v = v * 16 + static_cast<unsigned>(d);
        }
        const auto k = static_cast<unsigned char>(key[i % key.size()]);
        out += static_cast<char>((v ^ k) & 0xFF);
    }
    return out;
}

// Tests form alone: empty text passes, and so does "1234". Lower-case digits count too, though
// ScrambleKey writes upper case.
bool IsScrambledKey(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace BXreg::modGlobal
