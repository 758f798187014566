// The record-class library's general record and text records, as the link
// carries them in its requests and replies: 4-byte packing, little-endian,
// text fields of fixed widths holding NUL-padded ANSI text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace BXClass {

// The widths of the text records: 64, 256, 1024 and 20001 bytes.
inline constexpr size_t kXigString64 = 64;
inline constexpr size_t kXigString256 = 256;
inline constexpr size_t kXigString1024 = 1024;
inline constexpr size_t kXigString20K = 20001;

#pragma pack(push, 4)
struct xigString64 {
    uint8_t str[kXigString64];
};
struct xigString256 {
    uint8_t str[kXigString256];
};
struct xigString1024 {
    uint8_t str[kXigString1024];
};
struct xigString20K {
    uint8_t str[kXigString20K];
};

// The value of GeneralType::lFunc.
enum gtFuncs : int32_t {
    gtMWLQuery = 0,
    gtGetRespPerson = 1,
    gtShowObject = 2,
    gtGetSessionInfo = 3,
};

struct GeneralType {
    int32_t dwSize;
    int32_t lFunc;  // gtFuncs
    int32_t l1, l2, l3, l4;
    double dbl1, dbl2, dbl3, dbl4;
    double dte1, dte2, dte3, dte4;  // days since 1899-12-30, the fraction the time of day
    xigString256 s1_256, s2_256, s3_256, s4_256;
    xigString1024 s5_1024, s6_1024, s7_1024, s8_1024, s9_1024;
    xigString20K s10_20K;
};
#pragma pack(pop)

inline constexpr size_t kGeneralTypeSize = 26236;

static_assert(sizeof(xigString20K) == 20001);
static_assert(sizeof(GeneralType) == kGeneralTypeSize);
static_assert(offsetof(GeneralType, lFunc) == 4);
static_assert(offsetof(GeneralType, l4) == 20);
static_assert(offsetof(GeneralType, dbl1) == 24);
static_assert(offsetof(GeneralType, dte1) == 56);
static_assert(offsetof(GeneralType, dte4) == 80);
static_assert(offsetof(GeneralType, s1_256) == 88);
static_assert(offsetof(GeneralType, s4_256) == 856);
static_assert(offsetof(GeneralType, s5_1024) == 1112);
static_assert(offsetof(GeneralType, s9_1024) == 5208);
static_assert(offsetof(GeneralType, s10_20K) == 6232);

}  // namespace BXClass
