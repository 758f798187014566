// GUID texts and DICOM UIDs: their formats, the DICOM rules for UIDs whatever
// the root, distinct UIDs within one tick, and the root read from the host
// database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "conn/global.h"
#include "platform/ado/ado.h"
#include "platform/com/error.h"
#include "platform/win32/clock.h"
#include "platform/win32/paths.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/registry.h"
#include "reg/settings/identifiers.h"

using namespace BXreg;

namespace {

// The DICOM rules for a UID: at most 64 characters of digits and dots,
// components that are not empty and have no leading zero ("0" alone is one).
::testing::AssertionResult IsDicomUid(const std::string& uid) {
    if (uid.empty() || uid.size() > 64) return ::testing::AssertionFailure() << uid << ": length " << uid.size();
    size_t start = 0;
    while (true) {
        const size_t dot = uid.find('.', start);
        const std::string part = uid.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) return ::testing::AssertionFailure() << uid << ": empty component";
        if (part.size() > 1 && part[0] == '0') return ::testing::AssertionFailure() << uid << ": leading zero";
        if (part.find_first_not_of("0123456789") != std::string::npos)
            return ::testing::AssertionFailure() << uid << ": not a digit";
        if (dot == std::string::npos) return ::testing::AssertionSuccess();
        start = dot + 1;
    }
}

// A valid root of exactly n characters.
std::string RootOf(size_t n) {
    if (n == 0) return {};
    std::string root = n >= 26 ? "1.2.826.0.1.3680043.2.1143" : "1";
    while (root.size() < n) root += root.size() + 2 <= n ? ".7" : "9";
    return root;
}

int ErrorOf(const std::string& root, const DCMUIDSources& s) {
    try {
        DCMUIDText(root, s);
    } catch (const com::Error& e) {
        return e.Number;
    }
    return 0;
}

// Sources whose groups are known: G1 00002, G2 00003, G3 27636, G4 04116,
// G5 50000, G6 00001, G7 00010, G8 04464, and the digit 5.
DCMUIDSources Known() {
    DCMUIDSources s;
    s.FileTimeLow = 0x00020003;
    s.FileTimeHigh = 0;
    s.R1 = 0.5;
    s.R2 = 0.5;
    s.T1 = 0x0001000A;
    s.T2 = 0x0001000A;
    s.R3 = 0.7;
    return s;
}
const std::string kKnownGroups = "0000200003276360411650000000010001004464";

TEST(GuidText, KeepsLeadingZerosOfEveryField) {
    GuidValue g;
    g.Data1 = 0x0000ABCD;
    g.Data2 = 0x0012;
    g.Data3 = 0x0F00;
    const uint8_t last[8] = {0x00, 0x0F, 0xA0, 0xFF, 0x01, 0x10, 0x7E, 0x09};
    std::copy(last, last + 8, g.Data4);
    EXPECT_EQ("0000ABCD00120F00000FA0FF01107E09", GuidText(g));
}

TEST(GuidText, NewGuidsAreDistinctUpperCaseHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string g = MakeGUID();
        ASSERT_EQ(32u, g.size()) << g;
        ASSERT_EQ(std::string::npos, g.find_first_not_of("0123456789ABCDEF")) << g;
        EXPECT_EQ('4', g[12]) << g;  // a random GUID
        EXPECT_TRUE(seen.insert(g).second) << g;
    }
}

TEST(WordDigits, LowAndHighHalvesPadded) {
    struct Case {
        int32_t value;
        int16_t width;
        const char* low;
        const char* high;
    } cases[] = {
        {0x0001000A, 5, "00010", "00001"},
        {-1, 5, "65535", "65535"},
        {static_cast<int32_t>(0x80000000u), 5, "00000", "32768"},
        {0x12345678, 3, "22136", "4660"},
        {0x12345678, 7, "0022136", "0004660"},
        {0, 0, "0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.low, LowWordDigits(c.value, c.width)) << c.value;
        EXPECT_EQ(c.high, HighWordDigits(c.value, c.width)) << c.value;
    }
}

TEST(DCMUIDText, GroupsFromTheirSources) {
    EXPECT_EQ("1.2.3.5" + kKnownGroups, DCMUIDText("1.2.3", Known()));
    // The digit rounds R1 * 8 + 1 to even on a tie.
    DCMUIDSources s = Known();
    s.R1 = 0.0625;  // 1.5
    EXPECT_EQ("1.2" + kKnownGroups, DCMUIDText("1", s));
    s.R1 = 0.1875;  // 2.5
    EXPECT_EQ("1.2" + kKnownGroups, DCMUIDText("1", s));
    s.R1 = 0.9999;
    EXPECT_EQ('9', DCMUIDText("1", s)[2]);
    s.R1 = 0;
    EXPECT_EQ('1', DCMUIDText("1", s)[2]);
    // A rounded random number from 65536 up keeps its low 16 bits.
    s = Known();
    s.R2 = 0.9;  // 90000 -> 24464
    EXPECT_EQ("24464", DCMUIDText("", s).substr(21, 5));
}

TEST(DCMUIDText, FollowsTheDicomRulesForRootsOfEveryLength) {
    DCMUIDSources s = Known();
    for (size_t n : {0u, 1u, 5u, 21u, 22u, 23u, 30u, 40u, 57u, 61u, 62u}) {
        const std::string root = RootOf(n);
        ASSERT_EQ(n, root.size());
        ASSERT_TRUE(n == 0 || IsDicomUid(root)) << root;
        const std::string uid = DCMUIDText(root, s);
        EXPECT_TRUE(IsDicomUid(uid)) << "root of " << n;
        if (n == 0) {
            EXPECT_EQ("5" + kKnownGroups, uid);
        } else {
            EXPECT_EQ(root + ".", uid.substr(0, n + 1));
            EXPECT_EQ(std::min<size_t>(64, n + 42), uid.size()) << uid;
            // The digit leads the new component; cut groups lose their front.
            EXPECT_EQ('5', uid[n + 1]);
            const std::string kept = uid.substr(n + 2);
            EXPECT_EQ(kKnownGroups.substr(kKnownGroups.size() - kept.size()), kept);
        }
    }
    EXPECT_EQ(RootOf(22) + ".5" + kKnownGroups, DCMUIDText(RootOf(22), s));  // 64, uncut
}

TEST(DCMUIDText, CutGroupsNeverLeadWithAZero) {
    // With G1 = 00002 the groups that stay after a root of 23 would start
    // with "0": the digit stays in front instead.
    const std::string uid = DCMUIDText(RootOf(23), Known());
    EXPECT_EQ(64u, uid.size());
    EXPECT_EQ(RootOf(23) + ".5" + kKnownGroups.substr(1), uid);
    EXPECT_TRUE(IsDicomUid(uid));
}

TEST(DCMUIDText, ARootOf63CharactersGivesItsDotAloneAndAClosingDotIsTheSeparator) {
    const DCMUIDSources s = Known();
    EXPECT_EQ(RootOf(63) + ".", DCMUIDText(RootOf(63), s));
    EXPECT_EQ("1.2.5" + kKnownGroups, DCMUIDText("1.2.", s));
    EXPECT_EQ(RootOf(22) + ".5" + kKnownGroups, DCMUIDText(RootOf(22) + ".", s));
    // 62 characters and their dot: the digit alone follows.
    EXPECT_EQ(RootOf(62) + ".5", DCMUIDText(RootOf(62) + ".", s));
    EXPECT_EQ(RootOf(63) + ".", DCMUIDText(RootOf(63) + ".", s));
}

TEST(DCMUIDText, RootsWithoutRoomOrNotAUidRaiseError5) {
    const DCMUIDSources s = Known();
    for (const std::string& root : {RootOf(64), RootOf(80), std::string("1.02.3"), std::string("1..2"),
                                    std::string(".1.2"), std::string("1.2.."), std::string("."), std::string("1.2a"),
                                    std::string("1;2"), std::string("01")})
        EXPECT_EQ(5, ErrorOf(root, s)) << root;
    EXPECT_EQ("0.5" + kKnownGroups, DCMUIDText("0", s));
    // Blanks around the root are not part of it.
    EXPECT_EQ("1.2.5" + kKnownGroups, DCMUIDText("  1.2 ", s));

    DCMUIDSources bad = Known();
    bad.R3 = 1.0;
    EXPECT_EQ(5, ErrorOf("1.2", bad));
    bad = Known();
    bad.R1 = -0.1;
    EXPECT_EQ(5, ErrorOf("1.2", bad));
}

class FrozenClockTest : public ::testing::Test {
protected:
    void SetUp() override { bx::SetClock(&clock); }
    void TearDown() override { bx::SetClock(nullptr); }
    bx::ManualClock clock;
};

TEST_F(FrozenClockTest, UidsOfOneTickDiffer) {
    for (size_t n : {0u, 22u, 23u, 40u, 55u}) {
        const std::string root = RootOf(n);
        std::set<std::string> seen;
        for (int i = 0; i < 500; ++i) {
            const std::string uid = MakeDCMUIDUnder(root);
            ASSERT_TRUE(IsDicomUid(uid));
            ASSERT_TRUE(seen.insert(uid).second) << "root of " << n << ": " << uid << " made twice";
        }
    }
}

TEST_F(FrozenClockTest, ARootWithRoomForFewUidsFailsRatherThanRepeat) {
    // After a root of 62 characters only the digit fits: nine UIDs per tick.
    const std::string root = RootOf(62);
    std::set<std::string> seen;
    for (int i = 0; i < 9; ++i) {
        const std::string uid = MakeDCMUIDUnder(root);
        EXPECT_TRUE(IsDicomUid(uid));
        EXPECT_TRUE(seen.insert(uid).second) << uid;
    }
    try {
        MakeDCMUIDUnder(root);
        FAIL() << "a tenth UID was made";
    } catch (const com::Error& e) {
        EXPECT_EQ(5, e.Number);
    }
    // The next tick has room again.
    clock.Advance(1);
    EXPECT_TRUE(IsDicomUid(MakeDCMUIDUnder(root)));
}

TEST_F(FrozenClockTest, TheTimeGroupsComeFromTheClock) {
    // 2026-01-01 00:00:00 UTC as a FILETIME: 0x01DC7AB0'3A0A8000... checked
    // through the groups it gives, which any later UID of the tick exceeds.
    const std::string uid = MakeDCMUIDUnder("");
    ASSERT_EQ(41u, uid.size());
    const uint64_t fileTime = (1767225600000ull + 11644473600000ull) * 10000ull;
    const uint32_t low = static_cast<uint32_t>(fileTime);
    const uint32_t high = static_cast<uint32_t>(fileTime >> 32) + 1338356u;
    const std::string expectedTimeGroups =
        HighWordDigits(static_cast<int32_t>(low), 5) + LowWordDigits(static_cast<int32_t>(low), 5) +
        LowWordDigits(static_cast<int32_t>(high), 5) + HighWordDigits(static_cast<int32_t>(high | 0x10000000u), 5);
    // G2 may be ahead by the UIDs made earlier in this process at this time.
    EXPECT_EQ(expectedTimeGroups.substr(0, 5), uid.substr(1, 5));
    EXPECT_EQ(expectedTimeGroups.substr(10), uid.substr(11, 10));
    EXPECT_EQ(HighWordDigits(static_cast<int32_t>(GetTickCount()), 5), uid.substr(26, 5));
    EXPECT_EQ(LowWordDigits(static_cast<int32_t>(GetTickCount()), 5), uid.substr(31, 5));
}

// --- the root from the host database ---

class DatabaseRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        BXConn::gsCompany.clear();
        BXConn::gsAppName.clear();
        BXConn::gConn.reset();
        file = "C:\\Data\\uidroot.mdb";
        const std::string host = bx::HostPath(file);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::ofstream(host, std::ios::binary).flush();
        auto c = ado::Connection::Create();
        c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
        c->Execute("CREATE TABLE Patient_T (PatientID integer)");
        c->Execute("CREATE TABLE Version (Major integer)");
        c->Execute("CREATE TABLE GlobalList_T (ListID integer, ListText varchar(100))");
        db = c;
        SetMachine("DB_PerUser", "0");
        SetMachine("DatabaseType", "1");
        SetMachine("DBDatabase", file);
    }
    void SetMachine(const std::string& name, const std::string& text) {
        bx::testing::SetSz(HKEY_LOCAL_MACHINE, "Software\\Vantro Data AB\\Brixola 3\\DB", name, text);
    }
    std::string file;
    std::shared_ptr<ado::Connection> db;
};

TEST_F(DatabaseRootTest, UidsHangBelowTheStoredRoot) {
    const std::string root = "1.2.826.0.1.3680043.2.1143";
    db->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (4, ?)", {com::Variant(root)});
    db->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (5, '9.9.9')");
    const std::string first = MakeDCMUID();
    EXPECT_TRUE(IsDicomUid(first));
    EXPECT_EQ(root + ".", first.substr(0, root.size() + 1));
    EXPECT_EQ(64u, first.size());
    // The Conn asked for the root is released again, and with it the shared connection.
    EXPECT_FALSE(BXConn::gConn);
    EXPECT_NE(first, MakeDCMUID());
}

TEST_F(DatabaseRootTest, NoStoredRootGivesTheNewComponentAlone) {
    const std::string uid = MakeDCMUID();
    EXPECT_EQ(41u, uid.size());
    EXPECT_TRUE(IsDicomUid(uid));
}

TEST_F(DatabaseRootTest, ConnectionErrorsPassThrough) {
    SetMachine("DBDatabase", "C:\\Data\\missing.mdb");
    try {
        MakeDCMUID();
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(-71, e.Number);
    }
}

}  // namespace
