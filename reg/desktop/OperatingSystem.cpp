/*
 * Reads the Windows version once, in the constructor, and answers later questions from the stored
 * fields or by asking the system to verify a condition. The constructor first picks the plain or
 * the extended version record, then derives platform, family and a readable version string from
 * it. The extended record also sets verifySupported_, which decides whether CompareVersion may use
 * VerifyVersionInfoA and whether IsSuiteInstalled can answer anything but false. Without it,
 * comparisons fall back to the stored numbers.
 */
#include "reg/desktop/OperatingSystem.h"

#include <cstring>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/osversion.h"
#include "platform/win32/registry.h"

namespace BXreg {

namespace {

com::ClassRegistrar g_registrar("BXreg.OperatingSystem", com::FactoryOf<OperatingSystem>());

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// A 32-bit value by its full path ("HKLM\key path\value name"); Empty when
// there is no such value or it does not fit in 4 bytes.
com::Variant ReadRegLong(const std::string& fullPath) {
    // The first backslash ends the root name and the last one starts the value name; what lies
    // between is the key path. With a single backslash the key path is empty and the value is
    // looked up directly under the root.
    size_t first = fullPath.find('\\');
    if (first == std::string::npos) return {};
    const std::string rootName = Trim(fullPath.substr(0, first));
    // A root name that matches none of the spellings below is read under HKEY_CURRENT_USER.
    HKEY root = HKEY_CURRENT_USER;
    if (rootName == "HKEY_CLASSES_ROOT" || rootName == "HKCR") root = HKEY_CLASSES_ROOT;
    else if (rootName == "HKEY_CURRENT_USER" || rootName == "HKCU") root = HKEY_CURRENT_USER;
    else if (rootName == "HKEY_LOCAL_MACHINE" || rootName == "HKLM") root = HKEY_LOCAL_MACHINE;
    else if (rootName == "HKEY_USERS" || rootName == "HKU") root = HKEY_USERS;
    const std::string rest = fullPath.substr(first + 1);
    size_t last = rest.rfind('\\');
    std::string keyPath = last == std::string::npos ? "" : Trim(rest.substr(0, last));
    std::string valueName = last == std::string::npos ? rest : rest.substr(last + 1);
    HKEY key = 0;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    // The buffer starts zeroed, so a value shorter than 4 bytes leaves the upper bytes 0. A longer
    // one makes the query fail, which comes back as Empty. The value's type is not checked.
    BYTE buffer[4] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, buffer, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    int32_t v = 0;
    std::memcpy(&v, buffer, sizeof v);
    return com::Variant(v);
}

// The last four characters of the number with zeros in front, as a
// fixed-width build field.
std::string FourDigits(int32_t n) {
    // 950 becomes "0000950" and is cut to "0950"; 2600 stays "2600".
    std::string s = "0000" + std::to_string(n);
    return s.substr(s.size() - 4);
}

// Compares instead of subtracting, so values far apart cannot overflow; the result is -1, 0 or 1.
int Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::string OperatingSystem::NameOf(int32_t platform) {
    // Indexed directly by OSName, so the order here must follow the enum, with the WinUnknown
    // entry last because it is also the upper bound of the check below.
    static const char* const names[] = {
        "Windows 3.x With Win32s", "Windows 95", "Windows 95 Release 2", "Windows 98",
        "Windows 98 Release 2", "Windows Millenium Edition", "Windows NT 3.0", "Windows NT 3.1",
        "Windows NT 3.5", "Windows NT 4.0", "Windows 2000", "Windows XP", "Windows Vista", "[Unknown]",
    };
    if (platform < 0 || platform > WinUnknown) return "";
    return names[platform];
}

std::string OperatingSystem::Name() const { return NameOf(platform_); }

OperatingSystem::OperatingSystem() {
    OSVERSIONINFOA basic;
    // The size field must be set before the call, since the system uses it to tell the plain
    // record from the extended one.
    basic.dwOSVersionInfoSize = sizeof basic;
    GetVersionExA(&basic);
    DWORD platformId = 0;
    std::string text;
    DWORD rawBuild = 0;
    // The extended record is requested only on NT with a major version of 5 or more; other systems
    // take the plain branch.
    if (basic.dwPlatformId == VER_PLATFORM_WIN32_NT && basic.dwMajorVersion > 4) {
        OSVERSIONINFOEXA ex;
        ex.dwOSVersionInfoSize = sizeof ex;
        GetVersionExA(&ex);
        major_ = static_cast<int32_t>(ex.dwMajorVersion);
        minor_ = static_cast<int32_t>(ex.dwMinorVersion);
        rawBuild = ex.dwBuildNumber;
        platformId = ex.dwPlatformId;
        // strnlen stops at the end of the array, so the text is bounded even if it fills the field
        // without a NUL.
        text.assign(ex.szCSDVersion, strnlen(ex.szCSDVersion, sizeof ex.szCSDVersion));
        spMajor_ = ex.wServicePackMajor;
        spMinor_ = ex.wServicePackMinor;
        productType_ = ex.wProductType;
        suites_ = static_cast<int16_t>(ex.wSuiteMask);
        verifySupported_ = true;
    } else {
        major_ = static_cast<int32_t>(basic.dwMajorVersion);
        minor_ = static_cast<int32_t>(basic.dwMinorVersion);
        rawBuild = basic.dwBuildNumber;
        platformId = basic.dwPlatformId;
        text.assign(basic.szCSDVersion, strnlen(basic.szCSDVersion, sizeof basic.szCSDVersion));
        spMajor_ = 0;
        spMinor_ = 0;
        productType_ = 0;
        // -1 is SuiteUnsupported and the product type 0 is OSTypeUnSupported, which tells callers
        // the record had no such data, as distinct from SuiteNone.
        suites_ = -1;
        verifySupported_ = false;
    }
    spText_ = Trim(text);

    if (platformId == VER_PLATFORM_WIN32_NT) {
        build_ = static_cast<int32_t>(rawBuild & 0xFFFF);
        // Starting values for a major version that no case below handles.
        family_ = OSFamily9x;
        platform_ = WinUnknown;
        switch (major_) {
        case 3:
            family_ = OSFamilyNT;
            platform_ = minor_ == 0 ? WinNT3 : minor_ == 1 ? WinNT31 : minor_ == 5 ? WinNT35 : WinUnknown;
            break;
        case 4:
            family_ = OSFamilyNT;
            platform_ = WinNT4;
            break;
        case 5:
            // The family depends only on whether the minor version is 0, so 5.2 belongs to
            // OSFamilyXP although its platform is WinUnknown.
            family_ = minor_ == 0 ? OSFamily2000 : OSFamilyXP;
            platform_ = minor_ == 0 ? Win2000 : minor_ == 1 ? WinXP : WinUnknown;
            break;
        case 6:
            family_ = OSFamilyVista;
            platform_ = minor_ == 0 ? WinVista : WinUnknown;
            break;
        default:
            break;
        }
        // Below version 5 the plain record was read and spMajor_ is still 0, so the number is
        // taken from the text: "Service Pack 3" gives 3. Only 1 to 6 are tried and the first match
        // ends the search.
        if (major_ < 5) {
            for (int n = 1; n <= 6; ++n) {
                if (spText_.find("Service Pack " + std::to_string(n)) != std::string::npos) {
                    spMajor_ = n;
                    break;
                }
            }
        }
        versionString_ = std::to_string(major_) + "." + std::to_string(minor_) + "." + FourDigits(build_);
        // Pack 6a reports the same text as pack 6, so the hotfix's registry value tells them
        // apart; its presence counts, not its number. Storing 1 as the minor pack lets
        // CompareVersion rank 6a above 6. Build 1381 then reads "4.0.1381 Service Pack 6a".
        if (major_ == 4 && spMajor_ == 6) {
            com::Variant hotfix = ReadRegLong(
                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009\\Installed");
            if (!hotfix.IsEmpty()) {
                versionString_ += " Service Pack 6a";
                spMinor_ = 1;
            } else {
                versionString_ += " Service Pack 6";
            }
        } else if (spMajor_ > 0 || spMinor_ > 0) {
            // Version 5.1 build 2600 with pack 2 reads "5.1.2600 Service Pack 2"; a minor pack of
            // 1 would add ".1".
            versionString_ += " Service Pack " + std::to_string(spMajor_ < 1 ? 0 : spMajor_);
            if (spMinor_ > 0) versionString_ += "." + std::to_string(spMinor_);
        }
    } else {
        // On the 9x line the high word of the build repeats the version numbers, so only the low
        // word is the build: 0x040A07CE leaves 0x07CE, which is 1998.
        build_ = static_cast<int16_t>(rawBuild & 0xFFFF);
        family_ = OSFamily9x;
        if (major_ == 4) {
            // Minor versions 0 and 10 each cover two releases, told apart by the build: exactly
            // 950 or 1998 means the first release, and a different build the second.
            if (minor_ == 0) platform_ = build_ == 950 ? Win95 : Win95OSR2;
            else if (minor_ == 10) platform_ = build_ == 1998 ? Win98 : Win98R2;
            else platform_ = WinME;
        } else {
            platform_ = Win32s;
        }
        versionString_ = std::to_string(major_) + "." + std::to_string(minor_) + "." + FourDigits(build_);
    }
}

// Uses the system's own check when it is supported and wanted, otherwise compares the stored
// numbers. The build and service pack default to 0, not to "left out", so they take part unless
// the caller passes -1.
bool OperatingSystem::CompareVersion(int32_t nMajorVersion, int32_t nMinorVersion, int32_t nBuildNumber,
                                     int32_t nServicePackMajor, int32_t nServicePackMinor,
                                     int32_t ComparisonType, bool bUseVerifyVersionInfo) const {
    if (verifySupported_ && bUseVerifyVersionInfo) {
        // The record's service-pack fields and the condition are narrow.
        if (nServicePackMajor > 32767 || nServicePackMinor > 32767) com::Raise(com::errOverflow);
        // The number goes to VerSetConditionMask unchanged, because Equal to LessOrEqual have the
        // same values, 1 to 5, as the system's VER_ conditions.
        if (ComparisonType < 0 || ComparisonType > 255) com::Raise(com::errOverflow);
        const BYTE condition = static_cast<BYTE>(ComparisonType);
        OSVERSIONINFOEXA want;
        want.dwOSVersionInfoSize = sizeof want;
        DWORD typeMask = 0;
        DWORDLONG conditionMask = 0;
        // Puts a field into both masks together; a negative argument leaves it out of both, so the
        // system ignores that member of the record.
        auto add = [&](int32_t arg, DWORD bit) {
            if (arg < 0) return;
            typeMask |= bit;
            conditionMask = VerSetConditionMask(conditionMask, bit, condition);
        };
        if (nMajorVersion >= 0) want.dwMajorVersion = static_cast<DWORD>(nMajorVersion);
        add(nMajorVersion, VER_MAJORVERSION);
        if (nMinorVersion >= 0) want.dwMinorVersion = static_cast<DWORD>(nMinorVersion);
        add(nMinorVersion, VER_MINORVERSION);
        if (nBuildNumber >= 0) want.dwBuildNumber = static_cast<DWORD>(nBuildNumber);
        add(nBuildNumber, VER_BUILDNUMBER);
        if (nServicePackMajor >= 0) want.wServicePackMajor = static_cast<WORD>(nServicePackMajor);
        add(nServicePackMajor, VER_SERVICEPACKMAJOR);
        if (nServicePackMinor >= 0) want.wServicePackMinor = static_cast<WORD>(nServicePackMinor);
        add(nServicePackMinor, VER_SERVICEPACKMINOR);
        return VerifyVersionInfoA(&want, typeMask, conditionMask) != FALSE;
    }

    // This path answers false for an unknown comparison, where the verify path raises an error
    // only for numbers outside a byte.
    if (ComparisonType < Equal || ComparisonType > LessOrEqual) return false;
    // The stored fields in order, the earlier deciding first; the major
    // version always takes part.
    int cmp = Sign(major_, nMajorVersion);
    // A later field counts only while all earlier ones are equal. Stored 5.1.2600 against 5, 1, 0
    // ties on major and minor, then 2600 is greater than 0: GreaterOrEqual gives true and Equal
    // gives false.
    auto next = [&](int64_t have, int32_t arg) {
        if (arg >= 0 && cmp == 0) cmp = Sign(have, arg);
    };
    next(minor_, nMinorVersion);
    next(build_, nBuildNumber);
    // Service packs decide only on the named NT platforms; the 9x ones and WinUnknown stop at the
    // build.
    if (platform_ >= WinNT3 && platform_ <= WinVista) {
        next(spMajor_, nServicePackMajor);
        next(spMinor_, nServicePackMinor);
    }
    switch (ComparisonType) {
    case Equal: return cmp == 0;
    case Greater: return cmp > 0;
    case GreaterOrEqual: return cmp >= 0;
    case Less: return cmp < 0;
    default: return cmp <= 0;
    }
}

bool OperatingSystem::IsSuiteInstalled(int32_t nSuites, int32_t /*ComparisonType*/) const {
    // Stops SuiteNone and SuiteUnsupported, which are 0 and -1, from reaching the system as a
    // mask.
    if (!verifySupported_ || nSuites <= 0) return false;
    if (nSuites > 32767) com::Raise(com::errOverflow);
    OSVERSIONINFOEXA want;
    want.dwOSVersionInfoSize = sizeof want;
    want.wSuiteMask = static_cast<WORD>(nSuites);
    // VER_OR asks for at least one of the given bits: 3 is met by either SuiteSmallBusinessServer
    // or SuiteAdvancedServer.
    const DWORDLONG mask = VerSetConditionMask(0, VER_SUITENAME, VER_OR);
    return VerifyVersionInfoA(&want, VER_SUITENAME, mask) != FALSE;
}

}  // namespace BXreg
