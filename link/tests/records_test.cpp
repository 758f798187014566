// The link's byte-level helpers: text fields at their widths, the host's
// answer, version comparison, patient folder buckets and the trapped error.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "records/BXClassTypes.h"
#include "link/LinkRecords.h"
#include "link/mdlControl.h"
#include "link/Appl.h"
#include "platform/com/error.h"

namespace {

using namespace BXLink;

// Lengths sit just below, at and just above a width. Text of 65 in a field of 64 keeps 64
// characters with no NUL and still reads back as those 64; text of 20000 in 20001 leaves one zero
// byte.
TEST(TextField, WritesCutToItsWidthAndReadsWithinIt) {
    struct Case {
        size_t width;
        size_t length;
    };
    const Case cases[] = {{64, 0}, {64, 63}, {64, 64}, {64, 65}, {256, 255}, {256, 256}, {256, 4000},
                          {1024, 1024}, {1024, 1025}, {20001, 20000}, {20001, 20001}, {20001, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", text " + std::to_string(c.length));
        // Guard bytes on both sides catch a write past the field.
        std::vector<uint8_t> buffer(c.width + 2, 0xEE);
        std::string text(c.length, 'a');
        // A running alphabet shows a shifted or misordered copy, which one repeated letter would
        // hide.
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        WriteTextField(buffer.data() + 1, c.width, text);
        EXPECT_EQ(buffer.front(), 0xEE);
        EXPECT_EQ(buffer.back(), 0xEE);
        const size_t kept = std::min(c.length, c.width);
        // The buffer was filled with 0xEE, so a zero here was put there by the write. ASSERT ends
        // the test at the first wrong byte instead of reporting thousands.
        for (size_t i = kept; i < c.width; ++i) ASSERT_EQ(buffer[1 + i], 0) << "padding at " << i;
        EXPECT_EQ(ReadTextField(buffer.data() + 1, c.width), text.substr(0, kept));
    }
}

TEST(TextField, ReadingStopsAtTheFirstNulAndOldBytesAreCleared) {
    uint8_t field[8];
    // If the write left old contents in place, the read below would give "abzzzzzz".
    std::memset(field, 'z', sizeof field);
    WriteTextField(field, sizeof field, "ab");
    EXPECT_EQ(ReadTextField(field, sizeof field), "ab");
    const uint8_t inner[6] = {'x', 0, 'y', 'y', 0, 0};
    EXPECT_EQ(ReadTextField(inner, sizeof inner), "x");
    // There is no NUL here, so the width alone ends the read.
    const uint8_t full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(ReadTextField(full, sizeof full), "xyz");
}

TEST(HostAnswer, ShortAnswersReadZeroAndAnEmptyName) {
    // The answer is five 4-byte numbers, low byte first, then 64 bytes of name from offset 20,
    // which makes 84.
    std::vector<uint8_t> full(84, 0);
    full[0] = 84;
    full[4] = 0x34;
    full[5] = 0x12;
    full[8] = 3;
    full[12] = 1;
    full[16] = 0xAF;
    full[17] = 0x04;  // 1199
    std::memcpy(full.data() + 20, "Brixola 3", 9);
    struct Case {
        size_t size;
        int32_t wnd, major, minor, revision;
        std::string name;
    };
    // The sizes cut the same bytes at awkward places. Six bytes leave half of the window number,
    // and its lacking high bytes count as zero, so 0x1234 survives; 16 ends just before the
    // revision; 24 leaves four letters of the name.
    const Case cases[] = {{84, 0x1234, 3, 1, 1199, "Brixola 3"}, {0, 0, 0, 0, 0, ""}, {6, 0x1234, 0, 0, 0, ""},
                          {16, 0x1234, 3, 1, 0, ""}, {24, 0x1234, 3, 1, 1199, "Brix"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const HostAnswer a = DecodeHostAnswer(full.data(), c.size);
        EXPECT_EQ(a.hostWnd, c.wnd);
        EXPECT_EQ(a.major, c.major);
        EXPECT_EQ(a.minor, c.minor);
        EXPECT_EQ(a.revision, c.revision);
        EXPECT_EQ(a.name, c.name);
    }
    // A name filling its 64 bytes is read whole, never past them.
    std::vector<uint8_t> longer(200, 'n');
    EXPECT_EQ(DecodeHostAnswer(longer.data(), longer.size()).name, std::string(64, 'n'));
}

TEST(Versions, NewerVersionAvailableComparesThreeNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Equal versions give true, so the result means "a is at least b". The first differing number
    // decides: 3.0.2000 loses to 3.1.1199 despite its larger revision. Lacking parts and parts
    // without leading digits are 0, "3x" is 3, and a number too large for 32 bits must not wrap to
    // a negative one.
    const Case cases[] = {{"3.1.1199", "3.1.1199", true}, {"3.0.2000", "3.1.1199", false}, {"3.1", "3.1.0", true},
                          {"", "0.0.1", false},           {"4", "3.9.9", true},           {"3.2.0", "3.1.9", true},
                          {"3.1.1198", "3.1.1199", false}, {"3x.1y.5", "3.1.5", true},    {"a.b.c", "0.0.0", true},
                          {"99999999999.0.0", "2147483647.0.0", true}};
    for (const auto& c : cases)
        EXPECT_EQ(mdlControl::NewerVersionAvailable(c.a, c.b), c.newer) << c.a << " against " << c.b;
}

TEST(PatientFolderBucket, TakesTheMultipleOf500BelowWithoutOverflow) {
    struct Case {
        int32_t id;
        const char* bucket;
    };
    // Ids below zero share 0_ with the first 500. The last bucket starts at 2147483500; the next
    // multiple, 2147484000, no longer fits 32 bits, so rounding up on the way would overflow.
    const Case cases[] = {{0, "0_"},          {499, "0_"},          {500, "500_"},
                          {999, "500_"},      {1000, "1000_"},      {1234, "1000_"},
                          {-7, "0_"},         {INT32_MIN, "0_"},    {2147483500, "2147483500_"},
                          {INT32_MAX, "2147483500_"}};
    for (const auto& c : cases) EXPECT_EQ(mdlControl::PatientFolderBucket(c.id), c.bucket) << c.id;
}

TEST(LinkError, CarriesMinus100AndTheMethodAsSource) {
    // The caught number 91 survives in the description alone: -100 takes its place as the number,
    // and the source "x" gives way to the method's name.
    const com::Error caught(91, "x", "Object variable not set");
    struct Case {
        const char* method;
        const char* separator;
        const char* description;
    };
    const Case cases[] = {
        {"CloseApplication", " error ", "BXLink.Appl.CloseApplication error 91\r\nObject variable not set"},
        {"GetSelectedImageCard", " error: ",
         "BXLink.Appl.GetSelectedImageCard error: 91\r\nObject variable not set"}};
    for (const auto& c : cases) {
        try {
            RaiseLinkError(c.method, caught, c.separator);
            ADD_FAILURE() << "nothing raised";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, -100);
            EXPECT_EQ(e.Source, std::string("BXLink.Appl.") + c.method);
            EXPECT_EQ(e.Description, c.description);
        }
    }
}

TEST(GeneralRecord, FieldsLieAtTheirOffsets) {
    BXClass::GeneralType g{};
    const auto* base = reinterpret_cast<const uint8_t*>(&g);
    // The record is sent as raw bytes, so a member that grows or moves shifts what the host reads.
    // The offset guards the members before this one, the total size those from here on.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&g.s10_20K) - base, 6232);
    EXPECT_EQ(sizeof g, 26236u);
    EXPECT_EQ(ReplyRecordSize(lcGeneral), sizeof g);
}

}  // namespace
