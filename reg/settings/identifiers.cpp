#include "reg/settings/identifiers.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>

#include "conn/Conn.h"
#include "platform/com/calendar.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/clock.h"

namespace BXreg {

namespace {

// Added to the FILETIME's high half for the third and fourth groups.
constexpr uint32_t kHighOffset = 1338356;
constexpr size_t kMaxUid = 64;
constexpr size_t kGroupDigits = 40;  // eight groups of five

// A SYSTEMTIME as 100-nanosecond intervals since 1601-01-01.
uint64_t FileTimeOf(const SYSTEMTIME& st) {
    const int64_t days = bx::DaysFromCivil(st.wYear, st.wMonth, st.wDay) - bx::DaysFromCivil(1601, 1, 1);
    const int64_t seconds = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(st.wMilliseconds) * 10000u;
}

std::string Padded(uint32_t number, int16_t width) {
    std::string text = std::to_string(number);
    while (static_cast<int>(text.size()) < width) text.insert(text.begin(), '0');
    return text;
}

// Digits and dots, every component present and without a leading zero.
bool IsUidPrefix(const std::string& root) {
    size_t start = 0;
    while (true) {
        const size_t dot = root.find('.', start);
        const std::string part = root.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

bool IsUnitInterval(double r) {
    return r >= 0.0 && r < 1.0;
}

// Rounds to the nearest whole number, ties to even.
uint32_t RoundedLow16(double value) {
    return static_cast<uint32_t>(std::nearbyint(value)) & 0xFFFFu;
}

std::mt19937_64& Generator() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), static_cast<unsigned>(bx::UnixMs())};
        return std::mt19937_64(seed);
    }();
    return generator;
}

double Draw() {
    return static_cast<double>(Generator()() >> 11) * 0x1.0p-53;
}

// The process's record of the UIDs of the current tick.
std::mutex g_uidMutex;
uint64_t g_lastFileTime = 0;
uint32_t g_uidTick = 0;
std::set<std::string> g_uidsOfTick;

}  // namespace

std::string GuidText(const GuidValue& g) {
    char text[33];
    std::snprintf(text, sizeof text, "%08X%04X%04X", static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3));
    for (int i = 0; i < 8; ++i) std::snprintf(text + 16 + 2 * i, 3, "%02X", static_cast<unsigned>(g.Data4[i]));
    return std::string(text, 32);
}

std::string MakeGUID() {
    try {
        std::random_device device;
        GuidValue g;
        g.Data1 = device();
        const uint32_t middle = device();
        g.Data2 = static_cast<uint16_t>(middle >> 16);
        g.Data3 = static_cast<uint16_t>((middle & 0x0FFFu) | 0x4000u);  // version 4: random
        const uint32_t a = device();
        const uint32_t b = device();
        for (int i = 0; i < 4; ++i) {
            g.Data4[i] = static_cast<uint8_t>(a >> (8 * i));
            g.Data4[4 + i] = static_cast<uint8_t>(b >> (8 * i));
        }
        g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3Fu) | 0x80u);  // the standard variant
        return GuidText(g);
    } catch (...) {
        return {};
    }
}

std::string LowWordDigits(const int32_t& value, const int16_t& width) {
    return Padded(static_cast<uint32_t>(value) & 0xFFFFu, width);
}

std::string HighWordDigits(const int32_t& value, const int16_t& width) {
    return Padded(static_cast<uint32_t>(value) >> 16, width);
}

std::string DCMUIDText(const std::string& rootText, const DCMUIDSources& s) {
    std::string root = vb::Trim(rootText);
    // A root written with its closing dot is the same root; the dot stays the
    // separator, so the new component still follows a single dot.
    if (root.size() > 1 && root.back() == '.') root.pop_back();
    if (!root.empty() && (root.size() > kMaxUid - 1 || !IsUidPrefix(root)))
        com::Raise(com::errInvalidProcedureCall, "BXreg.Registry");
    if (!IsUnitInterval(s.R1) || !IsUnitInterval(s.R2) || !IsUnitInterval(s.R3))
        com::Raise(com::errInvalidProcedureCall, "BXreg.Registry");

    const auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
    const int16_t width = 5;
    const uint32_t high = s.FileTimeHigh + kHighOffset;  // wraps as the 32-bit sum does
    const std::string digit = std::to_string(static_cast<int>(std::nearbyint(s.R1 * 8 + 1)));
    const std::string groups = HighWordDigits(i32(s.FileTimeLow), width) + LowWordDigits(i32(s.FileTimeLow), width) +
                               LowWordDigits(i32(high), width) + HighWordDigits(i32(high | 0x10000000u), width) +
                               LowWordDigits(i32(RoundedLow16(s.R2 * 100000)), width) +
                               HighWordDigits(i32(s.T1), width) + LowWordDigits(i32(s.T2), width) +
                               LowWordDigits(i32(RoundedLow16(s.R3 * 100000)), width);

    if (root.empty()) return digit + groups;
    // Room after the root and its dot; the digit keeps the lead when groups are cut.
    const size_t room = kMaxUid - root.size() - 1;
    if (room == 0) return root + ".";  // a root of 63 characters leaves room for its dot alone
    if (room >= 1 + kGroupDigits) return root + "." + digit + groups;
    return root + "." + digit + groups.substr(kGroupDigits - (room - 1));
}

std::string MakeDCMUIDUnder(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_uidMutex);
    SYSTEMTIME now;
    GetSystemTime(&now);
    uint64_t fileTime = FileTimeOf(now);
    // Enough draws to find a free UID whenever the room allows one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The time stamp moves forward with every UID, even within one tick.
        if (fileTime <= g_lastFileTime) fileTime = g_lastFileTime + 1;
        g_lastFileTime = fileTime;
        DCMUIDSources s;
        s.FileTimeLow = static_cast<uint32_t>(fileTime);
        s.FileTimeHigh = static_cast<uint32_t>(fileTime >> 32);
        s.R1 = Draw();
        s.R2 = Draw();
        s.T1 = GetTickCount();
        s.T2 = GetTickCount();
        s.R3 = Draw();
        if (s.T1 != g_uidTick || g_uidsOfTick.empty()) {
            g_uidTick = s.T1;
            g_uidsOfTick.clear();
        }
        std::string uid = DCMUIDText(root, s);
        if (g_uidsOfTick.insert(uid).second) return uid;
    }
    com::Raise(com::errInvalidProcedureCall, "BXreg.Registry");
}

std::string MakeDCMUID() {
    std::string root;
    {
        auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
        root = conn->GetDBSetting(BXConn::gbsDICOMRootUID);
    }  // releasing the Conn drops the shared connections, as every release does
    return MakeDCMUIDUnder(root);
}

}  // namespace BXreg
