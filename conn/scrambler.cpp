#include "conn/scrambler.h"

#include "platform/com/error.h"
#include "conn/scrambler_key.h"

#ifndef BX_SCRAMBLER_KEY
#error "BX_SCRAMBLER_KEY must be defined by the build"
#endif

namespace BXConn {

namespace {

// The characters that are shifted form a cycle of 91 codes, 32 to 122.
constexpr int kLow = 32;
constexpr int kHigh = 122;
constexpr int kCycle = kHigh - kLow + 1;

// The shift a key character gives, reduced to the cycle. For key codes 32 to
// 122 this shifts exactly as the stored passwords were made; a key code
// outside that range would otherwise push characters out of the cycle, where
// the inverse no longer finds them.
int Shift(unsigned char k) {
    int s = (static_cast<int>(k) - 31) % kCycle;
    return s < 0 ? s + kCycle : s;
}

void CheckLength(const std::string& s) {
    // The stored form has always been limited to 16-bit text positions.
    if (s.size() > 32767) com::Raise(com::errOverflow, "BXConn");
}

// Advances the key position (1-based, wrapping at the key length) and
// returns the shift of that key character.
int NextShift(const std::string& key, size_t& kp) {
    if (key.empty()) return 0;
    kp = (kp >= key.size()) ? 1 : kp + 1;
    return Shift(static_cast<unsigned char>(key[kp - 1]));
}

}  // namespace

const std::string& ScramblerKey() {
    static const std::string key = BX_SCRAMBLER_KEY;
    return key;
}

std::string ScramblePassword(const std::string& s, const std::string& key) {
    CheckLength(s);
    std::string out;
    out.reserve(s.size());
    size_t kp = 0;
    for (char c : s) {
        int n = static_cast<unsigned char>(c);
        if (n >= kLow && n <= kHigh) {
            n += NextShift(key, kp);
            if (n > kHigh) n -= kCycle;
        }
        if (n >= 8 && n <= 13) n -= 6;
        out.push_back(static_cast<char>(n));
    }
    return out;
}

std::string UnscramblePassword(const std::string& s, const std::string& key) {
    CheckLength(s);
    std::string out;
    out.reserve(s.size());
    size_t kp = 0;
    for (char c : s) {
        int n = static_cast<unsigned char>(c);
        if (n >= kLow && n <= kHigh) {
            n -= NextShift(key, kp);
            if (n < kLow) n += kCycle;
        }
        if (n >= 2 && n <= 7) n += 6;
        out.push_back(static_cast<char>(n));
    }
    return out;
}

}  // namespace BXConn
