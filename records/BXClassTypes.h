// The public records and enumerations of the record library's type library,
// shared with the host link library, whose messages carry them between
// processes. The records are memory layouts: little-endian, packed to 4
// bytes, every field at a fixed offset (checked below at compile time), so a
// record is copied to and from a message as it lies in memory. Texts in the
// xigString records are ANSI bytes, NUL-padded.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace BXClass {

static_assert(std::endian::native == std::endian::little, "the records are little-endian layouts");

// The request kind in GeneralType.lFunc.
enum gtFuncs : int32_t {
    gtMWLQuery = 0,
    gtGetRespPerson = 1,
    gtShowObject = 2,
    gtGetSessionInfo = 3,
};

// cDoctor.DrType.
enum DoctorType : int32_t {
    drt_Unknown = 0,
    drt_Local = 1,
    drt_Remote = 2,
    drt_Web = 3,
};

// The list a global-list row belongs to (GlobalList_T.ListID).
enum gGlobalListIDs : int32_t {
    gglID_DeveloperFKeys = 1,
    gglID_VersionStatus = 2,
    gglID_DicomServer = 3,
    gglID_DicomRootUID = 4,
    gglID_LoginMethod = 5,
    gglID_ImageFormat = 6,
    gglID_CIDCodes = 7,
    gglID_TemplateRegionRelationship = 8,
    gglID_DicomClientAEAndPortPerWSName = 9,
    gglID_SecuritySettings = 10,
    gglID_MaintenanceFlags = 11,
    gglID_SecurityGroups = 12,
    gglID_PromptOnTemplateSelection = 13,
    gglID_MaintServerClient = 14,
    gglID_SkipTSChangePrompt = 15,
    gglID_SwipeCardOptions = 16,
    gglID_LogSelections = 17,
    gglID_HashedPasswords = 18,
    gglID_ApproveOverwritesReferrer = 19,
    gglID_CropAllowed = 20,
    gglID_DeleteReasons = 21,
    gglID_PromptForDeleteReason = 22,
};

#pragma pack(push, 4)

struct xigString64 {
    uint8_t str[64];
};
struct xigString256 {
    uint8_t str[256];
};
struct xigString1024 {
    uint8_t str[1024];
};
struct xigString20K {
    uint8_t str[20001];  // index 0 to 20000
};

struct GeneralType {
    int32_t dwSize;
    gtFuncs lFunc;
    int32_t l1, l2, l3, l4;
    double dbl1, dbl2, dbl3, dbl4;
    double dte1, dte2, dte3, dte4;  // automation dates
    xigString256 s1_256, s2_256, s3_256, s4_256;
    xigString1024 s5_1024, s6_1024, s7_1024, s8_1024, s9_1024;
    xigString20K s10_20K;
};

#pragma pack(pop)

inline constexpr size_t kGeneralTypeSize = 26236;

static_assert(sizeof(xigString64) == 64);
static_assert(sizeof(xigString256) == 256);
static_assert(sizeof(xigString1024) == 1024);
static_assert(sizeof(xigString20K) == 20001);
static_assert(sizeof(gtFuncs) == 4);
static_assert(sizeof(GeneralType) == kGeneralTypeSize);
static_assert(alignof(GeneralType) == 4);
static_assert(offsetof(GeneralType, dwSize) == 0);
static_assert(offsetof(GeneralType, lFunc) == 4);
static_assert(offsetof(GeneralType, l1) == 8);
static_assert(offsetof(GeneralType, l2) == 12);
static_assert(offsetof(GeneralType, l3) == 16);
static_assert(offsetof(GeneralType, l4) == 20);
static_assert(offsetof(GeneralType, dbl1) == 24);
static_assert(offsetof(GeneralType, dbl2) == 32);
static_assert(offsetof(GeneralType, dbl3) == 40);
static_assert(offsetof(GeneralType, dbl4) == 48);
static_assert(offsetof(GeneralType, dte1) == 56);
static_assert(offsetof(GeneralType, dte2) == 64);
static_assert(offsetof(GeneralType, dte3) == 72);
static_assert(offsetof(GeneralType, dte4) == 80);
static_assert(offsetof(GeneralType, s1_256) == 88);
static_assert(offsetof(GeneralType, s2_256) == 344);
static_assert(offsetof(GeneralType, s3_256) == 600);
static_assert(offsetof(GeneralType, s4_256) == 856);
static_assert(offsetof(GeneralType, s5_1024) == 1112);
static_assert(offsetof(GeneralType, s6_1024) == 2136);
static_assert(offsetof(GeneralType, s7_1024) == 3160);
static_assert(offsetof(GeneralType, s8_1024) == 4184);
static_assert(offsetof(GeneralType, s9_1024) == 5208);
static_assert(offsetof(GeneralType, s10_20K) == 6232);

}  // namespace BXClass
