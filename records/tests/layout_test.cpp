// The public records as the link library's messages carry them: each field
// at its byte offset, little-endian, with the record's fixed size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/BXClassTypes.h"

namespace {

using namespace BXClass;

// Builds the value from single bytes, lowest first, so the check reads the stored order and not
// the machine's own. The casts to uint32_t keep a high byte of 0x80 or more from being shifted
// into the sign bit of an int.
int32_t I32At(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Goes from p[7] down to p[0], so the first byte in memory ends up as the lowest; memcpy then
// takes the bits over as a double without a pointer cast.
double F64At(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

TEST(GeneralTypeLayout, FieldsLieAtTheirOffsets) {
    // The 0xEE fill marks bytes that no field assignment reaches, which the padding check at the
    // end relies on.
    std::vector<uint8_t> bytes(kGeneralTypeSize, 0xEE);
    auto* g = reinterpret_cast<GeneralType*>(bytes.data());
    g->dwSize = static_cast<int32_t>(kGeneralTypeSize);
    g->lFunc = gtGetSessionInfo;
    g->l1 = 1, g->l2 = -2, g->l3 = 0x01020304, g->l4 = 4;
    g->dbl1 = 1.5, g->dbl2 = -2.25, g->dbl3 = 3e10, g->dbl4 = 0.1;
    g->dte1 = 38783.5, g->dte2 = 0, g->dte3 = -1.25, g->dte4 = 45000.75;
    struct Text {
        uint8_t* field;
        size_t offset, width;
    };
    // The first text starts at 88: six 4-byte integers make 24, eight 8-byte doubles another 64.
    // The last one ends at 6232 + 20001 = 26233.
    const std::vector<Text> texts = {
        {g->s1_256.str, 88, 256},     {g->s2_256.str, 344, 256},    {g->s3_256.str, 600, 256},
        {g->s4_256.str, 856, 256},    {g->s5_1024.str, 1112, 1024}, {g->s6_1024.str, 2136, 1024},
        {g->s7_1024.str, 3160, 1024}, {g->s8_1024.str, 4184, 1024}, {g->s9_1024.str, 5208, 1024},
        {g->s10_20K.str, 6232, 20001},
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        // Fills the whole width, leaving no terminator, so both the first and last byte of a field
        // carry its letter.
        std::memset(texts[i].field, static_cast<int>('A' + i), texts[i].width);
    }

    const uint8_t* p = bytes.data();
    EXPECT_EQ(I32At(p + 0), 26236);
    EXPECT_EQ(I32At(p + 4), 3);
    EXPECT_EQ(I32At(p + 8), 1);
    EXPECT_EQ(I32At(p + 12), -2);
    EXPECT_EQ(p[16], 0x04);  // little-endian
    EXPECT_EQ(I32At(p + 20), 4);
    const std::vector<std::pair<size_t, double>> doubles = {{24, 1.5},     {32, -2.25}, {40, 3e10},  {48, 0.1},
                                                            {56, 38783.5}, {64, 0},     {72, -1.25}, {80, 45000.75}};
    for (const auto& [offset, value] : doubles) EXPECT_EQ(F64At(p + offset), value) << offset;
    for (size_t i = 0; i < texts.size(); ++i) {
        const uint8_t expected = static_cast<uint8_t>('A' + i);
        EXPECT_EQ(p[texts[i].offset], expected) << texts[i].offset;
        EXPECT_EQ(p[texts[i].offset + texts[i].width - 1], expected) << texts[i].offset;
        // The byte before each text belongs to the field before it.
        EXPECT_NE(p[texts[i].offset - 1], expected) << texts[i].offset;
    }
    // The three bytes after the last text are padding, untouched.
    for (size_t k = 26233; k < 26236; ++k) EXPECT_EQ(p[k], 0xEE) << k;
}

}  // namespace
