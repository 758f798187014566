// The operating-system version the platform reports: GetVersionExA,
// VerifyVersionInfoA and VerSetConditionMask over one process-wide version
// record. It is Windows 7 SP1 (6.1.7601, workstation) unless a test sets
// another, or the environment variable BX_OSVERSION names one, so code that
// branches on the version can be run down every branch.
#pragma once

#include <string>

#include "platform/win32/types.h"

using DWORDLONG = uint64_t;
using CHAR = char;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    CHAR szCSDVersion[128] = {};
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    CHAR szCSDVersion[128] = {};
    WORD wServicePackMajor = 0;
    WORD wServicePackMinor = 0;
    WORD wSuiteMask = 0;
    BYTE wProductType = 0;
    BYTE wReserved = 0;
};

static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

// Platform ids.
inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// Product types.
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

// Suite bits.
inline constexpr WORD VER_SUITE_SMALLBUSINESS = 0x0001;
inline constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
inline constexpr WORD VER_SUITE_BACKOFFICE = 0x0004;
inline constexpr WORD VER_SUITE_COMMUNICATIONS = 0x0008;
inline constexpr WORD VER_SUITE_TERMINAL = 0x0010;
inline constexpr WORD VER_SUITE_SMALLBUSINESS_RESTRICTED = 0x0020;
inline constexpr WORD VER_SUITE_EMBEDDEDNT = 0x0040;
inline constexpr WORD VER_SUITE_DATACENTER = 0x0080;
inline constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
inline constexpr WORD VER_SUITE_PERSONAL = 0x0200;

// Fields of VerifyVersionInfoA's type mask.
inline constexpr DWORD VER_MINORVERSION = 0x0000001;
inline constexpr DWORD VER_MAJORVERSION = 0x0000002;
inline constexpr DWORD VER_BUILDNUMBER = 0x0000004;
inline constexpr DWORD VER_PLATFORMID = 0x0000008;
inline constexpr DWORD VER_SERVICEPACKMINOR = 0x0000010;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020;
inline constexpr DWORD VER_SUITENAME = 0x0000040;
inline constexpr DWORD VER_PRODUCT_TYPE = 0x0000080;

// Conditions.
inline constexpr BYTE VER_EQUAL = 1;
inline constexpr BYTE VER_GREATER = 2;
inline constexpr BYTE VER_GREATER_EQUAL = 3;
inline constexpr BYTE VER_LESS = 4;
inline constexpr BYTE VER_LESS_EQUAL = 5;
inline constexpr BYTE VER_AND = 6;
inline constexpr BYTE VER_OR = 7;

inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
inline constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

// Fills the record whose dwOSVersionInfoSize says which it is (148 or 156
// bytes); another size fails with ERROR_INSUFFICIENT_BUFFER. The extended
// record exists only on NT platforms: asked for elsewhere it fails too.
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExA(OSVERSIONINFOEXA* info);

// Adds `condition` for the field `typeBit` (one VER_ field bit) to the mask.
DWORDLONG VerSetConditionMask(DWORDLONG conditionMask, DWORD typeBit, BYTE condition);

// Compares the reported version with `info` over the fields of `typeMask`,
// each under its condition from `conditionMask`. Major, minor, service-pack
// major and minor are compared together, the earlier field deciding first;
// build number, platform id and product type on their own; suites with
// VER_AND (all bits) or VER_OR (any bit). FALSE with ERROR_OLD_WIN_VERSION
// when the comparison fails, with ERROR_BAD_ARGUMENTS for an empty type mask
// or a field without a condition.
BOOL VerifyVersionInfoA(const OSVERSIONINFOEXA* info, DWORD typeMask, DWORDLONG conditionMask);

namespace bx {

// The record the platform reports (the default, the environment's, or the
// last one set). For a platform other than NT, dwBuildNumber is the whole
// reported field (its high word holds the version on such systems).
OSVERSIONINFOEXA ReportedVersion();
// Reports this version from now on in the whole process.
void SetReportedVersion(const OSVERSIONINFOEXA& version);
// Back to the default (or BX_OSVERSION's) version.
void ResetReportedVersion();

// A version record from text, as BX_OSVERSION holds it:
//   major.minor.build[;platform id[;service-pack text[;sp major.sp minor[;suite mask[;product type]]]]]
// Numbers are decimal, or hexadecimal with 0x. False when the text is not of that form.
bool ParseVersionText(const std::string& text, OSVERSIONINFOEXA* out);

}  // namespace bx
