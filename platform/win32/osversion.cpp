/*
 * Answers version queries from one record for the whole process. ReportedVersion yields the record
 * a caller has set, else one parsed from BX_OSVERSION, else Windows 7 SP1; GetVersionExA copies it
 * out and VerifyVersionInfoA compares against it. Callers build the condition mask with
 * VerSetConditionMask first, and ConditionOf reads it back, so the two must agree on its layout of
 * three bits per field. A mutex guards the set record, and each query works on its own copy.
 */
#include "platform/win32/osversion.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

std::mutex g_mutex;
// Without a value the default applies. It is worked out again at each query, so a changed
// environment variable takes effect while nothing is set.
std::optional<OSVERSIONINFOEXA> g_set;

OSVERSIONINFOEXA Windows7Sp1() {
    OSVERSIONINFOEXA v;
    v.dwMajorVersion = 6;
    v.dwMinorVersion = 1;
    v.dwBuildNumber = 7601;
    v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::strcpy(v.szCSDVersion, "Service Pack 1");
    v.wServicePackMajor = 1;
    v.wServicePackMinor = 0;
    v.wSuiteMask = VER_SUITE_SINGLEUSERTS;
    v.wProductType = VER_NT_WORKSTATION;
    return v;
}

OSVERSIONINFOEXA DefaultVersion() {
    OSVERSIONINFOEXA v;
    const char* env = std::getenv("BX_OSVERSION");
    // Text that does not parse is ignored as a whole, and the Windows 7 record is used instead.
    if (env && *env && bx::ParseVersionText(env, &v)) return v;
    return Windows7Sp1();
}

// Keeps empty pieces and returns at least one, so "6.1." gives "6", "1" and "", and an empty text
// gives one empty piece. ParseVersionText relies on this when it takes fields[0].
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

// Accepts digits only, with no sign or spaces. A bare "0x" is too short to count as hexadecimal
// and fails at the x.
bool ParseNumber(const std::string& s, uint64_t max, uint64_t* out) {
    if (s.empty() || s.size() > 20) return false;
    int base = 10;
    size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tests before multiplying, so v cannot overflow or pass max. With max 255, "256" reaches
        // v = 25 and d = 6, and 25 > (255 - 6) / 10 = 24 refuses it; "255" gives 25 > 25, which is
        // false, and passes. max must be at least 15, or the subtraction would wrap.
        if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

// A comparison of one field under its condition.
bool Holds(uint64_t have, uint64_t want, BYTE condition) {
    switch (condition) {
    case VER_EQUAL: return have == want;
    case VER_GREATER: return have > want;
    case VER_GREATER_EQUAL: return have >= want;
    case VER_LESS: return have < want;
    case VER_LESS_EQUAL: return have <= want;
    // VER_AND and VER_OR are no orderings, so they fail for any field but the suites, which
    // VerifyVersionInfoA handles before calling here.
    default: return false;
    }
}

// The position of the field's bit picks its three bits in the mask: VER_BUILDNUMBER is bit 2, so
// its condition sits at bits 6 to 8. 0 means that no condition was given.
BYTE ConditionOf(DWORDLONG mask, DWORD typeBit) {
    int index = 0;
    while (index < 8 && (typeBit >> index) != 1u) ++index;
    if (index >= 8) return 0;
    return static_cast<BYTE>((mask >> (index * 3)) & 7u);
}

// Copies the fields both record types share. The size field is left alone, as it holds the
// caller's statement of which record it passed.
template <class T>
void CopyBasic(const OSVERSIONINFOEXA& v, T* info) {
    info->dwMajorVersion = v.dwMajorVersion;
    info->dwMinorVersion = v.dwMinorVersion;
    info->dwBuildNumber = v.dwBuildNumber;
    info->dwPlatformId = v.dwPlatformId;
    std::memcpy(info->szCSDVersion, v.szCSDVersion, sizeof(info->szCSDVersion));
    info->szCSDVersion[sizeof(info->szCSDVersion) - 1] = '\0';
}

}  // namespace

namespace bx {

OSVERSIONINFOEXA ReportedVersion() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_set) return *g_set;
    // DefaultVersion runs under the lock, so it must not call anything here that takes g_mutex.
    return DefaultVersion();
}

void SetReportedVersion(const OSVERSIONINFOEXA& version) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_set = version;
    // The size and the closing NUL are forced, whatever the caller's record held, so readers can
    // rely on both.
    g_set->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    g_set->szCSDVersion[sizeof(g_set->szCSDVersion) - 1] = '\0';
}

void ResetReportedVersion() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_set.reset();
}

// Fills a local record and copies it out at the end, so a failure leaves *out untouched. Fields
// left off at the end keep their defaults: "5.1.2600" alone gives an NT workstation with no
// service pack. A number field that is present but empty fails, as in "5.1.2600;;Service Pack 3",
// while the service-pack text may be empty.
bool ParseVersionText(const std::string& text, OSVERSIONINFOEXA* out) {
    auto fields = Split(text, ';');
    if (fields.size() > 6) return false;
    auto nums = Split(fields[0], '.');
    if (nums.size() != 3) return false;
    OSVERSIONINFOEXA v;
    uint64_t n[3];
    for (int i = 0; i < 3; ++i)
        if (!ParseNumber(nums[static_cast<size_t>(i)], 0xFFFFFFFFu, &n[i])) return false;
    v.dwMajorVersion = static_cast<DWORD>(n[0]);
    v.dwMinorVersion = static_cast<DWORD>(n[1]);
    v.dwBuildNumber = static_cast<DWORD>(n[2]);
    v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    v.wProductType = VER_NT_WORKSTATION;
    v.wSuiteMask = VER_SUITE_SINGLEUSERTS;
    uint64_t x = 0;
    if (fields.size() > 1) {
        if (!ParseNumber(fields[1], 0xFFFFFFFFu, &x)) return false;
        v.dwPlatformId = static_cast<DWORD>(x);
    }
    if (fields.size() > 2) {
        // At most 127 characters fit, which leaves the last byte of the zeroed array as the
        // closing NUL.
        if (fields[2].size() >= sizeof(v.szCSDVersion)) return false;
        std::memcpy(v.szCSDVersion, fields[2].data(), fields[2].size());
    }
    if (fields.size() > 3) {
        auto sp = Split(fields[3], '.');
        uint64_t a = 0, b = 0;
        if (sp.size() != 2 || !ParseNumber(sp[0], 0xFFFF, &a) || !ParseNumber(sp[1], 0xFFFF, &b)) return false;
        v.wServicePackMajor = static_cast<WORD>(a);
        v.wServicePackMinor = static_cast<WORD>(b);
    }
    if (fields.size() > 4) {
        if (!ParseNumber(fields[4], 0xFFFF, &x)) return false;
        v.wSuiteMask = static_cast<WORD>(x);
    }
    if (fields.size() > 5) {
        if (!ParseNumber(fields[5], 0xFF, &x)) return false;
        v.wProductType = static_cast<BYTE>(x);
    }
    *out = v;
    return true;
}

}  // namespace bx

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size field, not the pointer's type, decides which record this is. Each overload hands
    // over only on the other's exact size, so the two cannot call each other endlessly.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA))
        return GetVersionExA(reinterpret_cast<OSVERSIONINFOEXA*>(info));
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    CopyBasic(bx::ReportedVersion(), info);
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA))
        return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info));
    // One copy serves both the platform check and the output, so a change made by another thread
    // in between cannot mix two versions.
    const OSVERSIONINFOEXA v = bx::ReportedVersion();
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA) || v.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    CopyBasic(v, info);
    info->wServicePackMajor = v.wServicePackMajor;
    info->wServicePackMinor = v.wServicePackMinor;
    info->wSuiteMask = v.wSuiteMask;
    info->wProductType = v.wProductType;
    info->wReserved = 0;
    return TRUE;
}

DWORDLONG VerSetConditionMask(DWORDLONG conditionMask, DWORD typeBit, BYTE condition) {
    if (condition == 0 || condition > VER_OR) return conditionMask;
    for (int index = 0; index < 8; ++index) {
        if (typeBit & (1u << index)) {
            const int shift = index * 3;
            // Clears the old condition first, so a second call for a field replaces it instead of
            // merging bits. VER_GREATER_EQUAL (3) for VER_MAJORVERSION (bit 1) stores 3 << 3 =
            // 0x18.
            conditionMask &= ~(DWORDLONG{7} << shift);
            conditionMask |= DWORDLONG{condition} << shift;
        }
    }
    return conditionMask;
}

BOOL VerifyVersionInfoA(const OSVERSIONINFOEXA* info, DWORD typeMask, DWORDLONG conditionMask) {
    if (!info || typeMask == 0) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }
    // Checked for each selected field before any comparison, so a missing condition is reported as
    // a bad argument and not as a version mismatch.
    for (int index = 0; index < 8; ++index) {
        if ((typeMask & (1u << index)) && ConditionOf(conditionMask, 1u << index) == 0) {
            SetLastError(ERROR_BAD_ARGUMENTS);
            return FALSE;
        }
    }
    const OSVERSIONINFOEXA have = bx::ReportedVersion();
    bool ok = true;

    // Major, minor and service pack form one version number: the first field
    // that differs decides, under its own condition.
    struct Part {
        DWORD bit;
        uint64_t have, want;
    };
    // The order of this table sets the precedence. It cannot follow the bit values, where minor
    // comes before major.
    const Part parts[] = {
        {VER_MAJORVERSION, have.dwMajorVersion, info->dwMajorVersion},
        {VER_MINORVERSION, have.dwMinorVersion, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, have.wServicePackMajor, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, have.wServicePackMinor, info->wServicePackMinor},
    };
    bool decided = false;
    BYTE firstRelation = 0;
    for (const Part& p : parts) {
        if (!(typeMask & p.bit)) continue;
        const BYTE c = ConditionOf(conditionMask, p.bit);
        if (c != VER_EQUAL && firstRelation == 0) firstRelation = c;
        if (c == VER_EQUAL) {
            // A field under VER_EQUAL must match by itself. It does not decide for the later
            // fields, and a mismatch fails the check even after an earlier field has decided.
            if (p.have != p.want) ok = false;
            continue;
        }
        // With 6.1 SP 1 reported and 6.0 SP 2 wanted, all under VER_GREATER_EQUAL, the majors tie,
        // minor 1 > 0 decides, and the lower service pack no longer counts.
        if (!decided && p.have != p.want) {
            if (!Holds(p.have, p.want, c)) ok = false;
            decided = true;
        }
    }
    // All equal: true only for a condition that admits equality.
    if (!decided && firstRelation != 0 && !Holds(0, 0, firstRelation)) ok = false;

    if (typeMask & VER_BUILDNUMBER)
        ok = ok && Holds(have.dwBuildNumber, info->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
    if (typeMask & VER_PLATFORMID)
        ok = ok && Holds(have.dwPlatformId, info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
    if (typeMask & VER_PRODUCT_TYPE)
        ok = ok && Holds(have.wProductType, info->wProductType, ConditionOf(conditionMask, VER_PRODUCT_TYPE));
    // With 0x0100 reported and 0x0110 wanted, VER_AND fails because a bit is missing, while VER_OR
    // passes on the shared one. Wanting no suites passes under both.
    if (typeMask & VER_SUITENAME) {
        const BYTE c = ConditionOf(conditionMask, VER_SUITENAME);
        const WORD want = info->wSuiteMask;
        if (c == VER_AND) ok = ok && (have.wSuiteMask & want) == want;
        else if (c == VER_OR) ok = ok && (want == 0 || (have.wSuiteMask & want) != 0);
        else ok = ok && Holds(have.wSuiteMask, want, c);
    }
    if (!ok) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}
