/*
 * Feeds made-up Windows version records to OperatingSystem and checks the names, families, version
 * text, comparisons and suite tests it derives from them. A test normally sets the reported
 * version first and constructs the object afterwards, because the object takes its data while it
 * is being built. With nothing reported, the platform layer looks at the BX_OSVERSION variable and
 * otherwise presents Windows 7 SP1, which several tests rely on. The reported version is shared
 * state, so the fixture resets it after each test. The last tests go below the class, to the
 * version text parser and the Win32 calls themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/osversion.h"
#include "platform/win32/registry.h"
#include "reg/desktop/OperatingSystem.h"

using namespace BXreg;

namespace {

// Builds a version record from the values a test cares about. The defaults stand for a system
// without service pack or suites and with product type 1, so a short call such as Version(2, 6, 0,
// 6000) is plain Vista.
OSVERSIONINFOEXA Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* sp = "",
                         WORD spMajor = 0, WORD spMinor = 0, WORD suites = 0, BYTE product = 1) {
    OSVERSIONINFOEXA v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    // Copies at most one byte less than the field holds, so a long service pack text is cut
    // instead of running into the next members.
    std::strncpy(v.szCSDVersion, sp, sizeof v.szCSDVersion - 1);
    v.wServicePackMajor = spMajor;
    v.wServicePackMinor = spMinor;
    v.wSuiteMask = suites;
    v.wProductType = product;
    return v;
}

class OperatingSystemTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early. Without it a leftover record would reach
    // TheDefaultIsWindows7Sp1Workstation, which sets no version of its own.
    void TearDown() override { bx::ResetReportedVersion(); }
};

// One reported record and what OperatingSystem must make of it. Major and minor version have no
// expected column, since they must come back just as they stand in the record.
struct Row {
    const char* what;
    OSVERSIONINFOEXA version;
    OSName platform;
    OSFamily family;
    const char* versionString;
    // The low 16 bits of the reported build, read as a signed number: 0x040A07CE gives 0x07CE =
    // 1998, and 0xABCD = 43981 gives 43981 - 65536 = -21555.
    int32_t build;
    // Where extended data is missing this comes from the text: the NT 4 row has 0 in the record's
    // numeric field but "Service Pack 5" as text, and 5 is expected.
    int32_t spMajor;
    int32_t spMinor;
    // True in the rows for platform 2 with major version 5 or higher. The same rows are the ones
    // whose suites and product type are taken from the record.
    bool verify;
    // -1 marks a system without extended data. Otherwise it is the 16-bit mask with its sign, so
    // 0x8010 = 32784 becomes 32784 - 65536 = -32752.
    int32_t suites;
    int32_t product;
};

}  // namespace

TEST_F(OperatingSystemTest, NamesPlatformFamilyAndVersionTextForEachWindowsVersion) {
    // The version text shows the build as four digits: 807 is padded to "0807", 10586 keeps its
    // last four digits as "0586", and -21555 gives "1555". A service pack minor number is appended
    // after a dot, also when the text is empty, as in "Service Pack 0.2". Family and platform are
    // decided separately: Windows 7 is WinUnknown yet belongs to OSFamilyVista, and major version
    // 10 lands in OSFamily9x.
    const Row rows[] = {
        {"XP SP3", Version(2, 5, 1, 2600, "Service Pack 3", 3, 0, 0x100), WinXP, OSFamilyXP,
         "5.1.2600 Service Pack 3", 2600, 3, 0, true, 256, 1},
        {"Windows 7 SP1", Version(2, 6, 1, 7601, "Service Pack 1", 1, 0, 0x100), WinUnknown, OSFamilyVista,
         "6.1.7601 Service Pack 1", 7601, 1, 0, true, 256, 1},
        {"Vista", Version(2, 6, 0, 6000), WinVista, OSFamilyVista, "6.0.6000", 6000, 0, 0, true, 0, 1},
        {"2000 server SP4.1", Version(2, 5, 0, 2195, " Service Pack 4 ", 4, 1, 0x12, 3), Win2000, OSFamily2000,
         "5.0.2195 Service Pack 4.1", 2195, 4, 1, true, 0x12, 3},
        {"5.2", Version(2, 5, 2, 3790, "", 0, 2), WinUnknown, OSFamilyXP, "5.2.3790 Service Pack 0.2", 3790, 0, 2,
         true, 0, 1},
        {"major 10 on NT", Version(2, 10, 0, 10586), WinUnknown, OSFamily9x, "10.0.0586", 10586, 0, 0, true, 0, 1},
        {"suite high bit", Version(2, 6, 0, 6001, "", 0, 0, 0x8010), WinVista, OSFamilyVista, "6.0.6001", 6001, 0,
         0, true, -32752, 1},
        {"NT 4 SP5", Version(2, 4, 0, 1381, "Service Pack 5"), WinNT4, OSFamilyNT, "4.0.1381 Service Pack 5", 1381,
         5, 0, false, -1, 0},
        {"NT 3.51", Version(2, 3, 51, 1057), WinUnknown, OSFamilyNT, "3.51.1057", 1057, 0, 0, false, -1, 0},
        {"NT 3.5", Version(2, 3, 5, 807), WinNT35, OSFamilyNT, "3.5.0807", 807, 0, 0, false, -1, 0},
        {"NT 3.1", Version(2, 3, 1, 528, "Service Pack 3"), WinNT31, OSFamilyNT, "3.1.0528 Service Pack 3", 528, 3,
         0, false, -1, 0},
        {"NT 3.0", Version(2, 3, 0, 500), WinNT3, OSFamilyNT, "3.0.0500", 500, 0, 0, false, -1, 0},
        {"NT build above 16 bits", Version(2, 4, 0, 0x00010565), WinNT4, OSFamilyNT, "4.0.1381", 1381, 0, 0, false,
         -1, 0},
        {"98", Version(1, 4, 10, 0x040A07CE), Win98, OSFamily9x, "4.10.1998", 1998, 0, 0, false, -1, 0},
        {"98 SE", Version(1, 4, 10, 0x040A08AE, " A "), Win98R2, OSFamily9x, "4.10.2222", 2222, 0, 0, false, -1, 0},
        {"95", Version(1, 4, 0, 0x040003B6), Win95, OSFamily9x, "4.0.0950", 950, 0, 0, false, -1, 0},
        {"95 OSR2", Version(1, 4, 0, 0x04000457, " B "), Win95OSR2, OSFamily9x, "4.0.1111", 1111, 0, 0, false, -1,
         0},
        {"ME", Version(1, 4, 90, 0x045A0BB8), WinME, OSFamily9x, "4.90.3000", 3000, 0, 0, false, -1, 0},
        {"Win32s", Version(0, 3, 10, 0x0000ABCD), Win32s, OSFamily9x, "3.10.1555", -21555, 0, 0, false, -1, 0},
    };
    for (const Row& r : rows) {
        // The checks in the loop don't stop the test, so the remaining rows still run. The trace
        // tells which row a failure belongs to.
        SCOPED_TRACE(r.what);
        bx::SetReportedVersion(r.version);
        OperatingSystem os;
        EXPECT_EQ(os.Platform(), r.platform);
        // Compared through NameOf, so this table checks that both agree, while the wording itself
        // is pinned in the next test.
        EXPECT_EQ(os.Name(), OperatingSystem::NameOf(r.platform));
        EXPECT_EQ(os.Family(), r.family);
        EXPECT_EQ(os.VersionString(), r.versionString);
        EXPECT_EQ(os.BuildNumber(), r.build);
        EXPECT_EQ(os.ServicePackMajor(), r.spMajor);
        EXPECT_EQ(os.ServicePackMinor(), r.spMinor);
        EXPECT_EQ(os.IsVerifySupported(), r.verify);
        EXPECT_EQ(os.Suites(), r.suites);
        EXPECT_EQ(os.ProductType(), r.product);
        EXPECT_EQ(os.MajorVersion(), static_cast<int32_t>(r.version.dwMajorVersion));
        EXPECT_EQ(os.MinorVersion(), static_cast<int32_t>(r.version.dwMinorVersion));
    }
}

// Blanks around the service pack text must go before it is handed out. The display names are
// compared letter for letter, so a change of wording in NameOf fails here.
TEST_F(OperatingSystemTest, ServicePackTextIsTrimmedAndDisplayNamesAreFixed) {
    bx::SetReportedVersion(Version(2, 5, 1, 2600, "  Service Pack 2  ", 2, 0));
    OperatingSystem os;
    EXPECT_EQ(os.SupportInformation(), "Service Pack 2");
    EXPECT_EQ(os.Name(), "Windows XP");
    EXPECT_TRUE(os.IsXP());
    // False although XP reports the NT platform number 2. The NT 4 test below expects true, so
    // IsNT speaks of the older NT releases and not of the kernel line.
    EXPECT_FALSE(os.IsNT());
    EXPECT_FALSE(os.Is2000());
    EXPECT_EQ(OperatingSystem::NameOf(WinUnknown), "[Unknown]");
    EXPECT_EQ(OperatingSystem::NameOf(WinME), "Windows Millenium Edition");
    // Numbers without a name give empty text, not "[Unknown]", which belongs to WinUnknown alone
    // among the values tried here.
    EXPECT_EQ(OperatingSystem::NameOf(14), "");
    EXPECT_EQ(OperatingSystem::NameOf(-1), "");
}

TEST_F(OperatingSystemTest, TheDefaultIsWindows7Sp1Workstation) {
    OperatingSystem os;
    EXPECT_EQ(os.MajorVersion(), 6);
    EXPECT_EQ(os.MinorVersion(), 1);
    EXPECT_EQ(os.BuildNumber(), 7601);
    EXPECT_EQ(os.ProductType(), OSTypeWorkStation);
    EXPECT_EQ(os.VersionString(), "6.1.7601 Service Pack 1");
    EXPECT_EQ(os.Name(), "[Unknown]");
}

// NT 4 reports "Service Pack 6" for both 6 and 6a, so the difference has to come from the
// registry. The test looks at the same reported version before and after the hotfix value exists.
TEST_F(OperatingSystemTest, Nt4ServicePack6aComesFromTheHotfixValue) {
    bx::SetReportedVersion(Version(2, 4, 0, 1381, "Service Pack 6"));
    {
        // Built before the key is created, so it shows the plain result: minor number 0 and no
        // letter in the text.
        OperatingSystem os;
        EXPECT_EQ(os.ServicePackMajor(), 6);
        EXPECT_EQ(os.ServicePackMinor(), 0);
        EXPECT_EQ(os.VersionString(), "4.0.1381 Service Pack 6");
        EXPECT_TRUE(os.IsNT());
    }
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(key, "Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // A second object, built once the value is in place. Minor number 1 now appears as the letter
    // in "6a", where the Windows 2000 row above shows its minor number 1 as "4.1".
    OperatingSystem os;
    EXPECT_EQ(os.ServicePackMajor(), 6);
    EXPECT_EQ(os.ServicePackMinor(), 1);
    EXPECT_EQ(os.VersionString(), "4.0.1381 Service Pack 6a");
}

// Compares the running system, XP SP3, with a given version; the operator reads from the system to
// the arguments, so Less with 6.0 asks whether 5.1 is below 6.0. Cases appear on both paths
// because the verify call and the stored fields are separate implementations that must agree.
TEST_F(OperatingSystemTest, CompareVersionOnXpThroughVerifyAndStoredFields) {
    bx::SetReportedVersion(Version(2, 5, 1, 2600, "Service Pack 3", 3, 0, 0x100));
    OperatingSystem os;
    struct Case {
        // Major, minor, build, service pack major and service pack minor. -1 leaves a field out,
        // while 0 is a real value that gets compared.
        int32_t a[5];
        // The comparison operator. The values 0 and 6 are no operators and must give false, even
        // where the version fields match.
        int32_t type;
        bool verify;
        bool expected;
    };
    // Major and minor are weighed in order: against 4.9 the major 5 > 4 settles GreaterOrEqual,
    // although minor 1 is below 9. With equal versions the service pack decides: 3 > 2 is true and
    // 3 > 3 is false. When every field is -1 nothing is left to compare, and the answer is false.
    const Case cases[] = {
        {{5, 1, 0, 0, 0}, GreaterOrEqual, true, true},
        {{5, 1, -1, -1, -1}, Equal, false, true},
        {{5, 1, 0, 0, 0}, Equal, false, false},  // the omitted build 0 must equal 2600
        {{5, 1, 2600, 3, 0}, Equal, false, true},
        {{5, 1, 2600, 3, 0}, Equal, true, true},
        {{5, 2, 0, 0, 0}, GreaterOrEqual, true, false},
        {{6, 0, -1, 0, 0}, Less, true, true},
        {{6, 0, 0, 0, 0}, Less, true, false},  // the build is compared on its own: 2600 < 0 fails
        {{5, 0, -1, -1, -1}, Greater, true, true},
        {{5, 1, -1, 4, -1}, Less, true, true},
        {{5, 1, -1, 3, -1}, Greater, false, false},
        {{5, 1, -1, 2, -1}, Greater, false, true},
        {{4, 9, -1, -1, -1}, GreaterOrEqual, false, true},
        {{5, 2, -1, -1, -1}, LessOrEqual, false, true},
        {{5, 1, -1, -1, -1}, 0, false, false},
        {{5, 1, -1, -1, -1}, 6, false, false},
        {{-1, -1, -1, -1, -1}, GreaterOrEqual, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a[0] << "." << c.a[1] << "." << c.a[2] << " sp " << c.a[3] << "."
                                        << c.a[4] << " type " << c.type << " verify " << c.verify);
        EXPECT_EQ(os.CompareVersion(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.type, c.verify), c.expected);
    }
}

// On the stored-field path the service pack counts only for a platform that has a name. Windows 7
// is WinUnknown, so asking for 5.5 against its real 1.0 still gives Equal; the verify path
// compares it and says no. XP is named, so 3 against 5 fails without verify too.
TEST_F(OperatingSystemTest, ServicePackFieldsTakePartOnlyOnNtPlatforms) {
    bx::SetReportedVersion(Version(2, 6, 1, 7601, "Service Pack 1", 1, 0));
    OperatingSystem seven;  // WinUnknown: no service-pack comparison without verify
    EXPECT_TRUE(seven.CompareVersion(6, 1, 7601, 5, 5, Equal, false));
    EXPECT_FALSE(seven.CompareVersion(6, 1, 7601, 5, 5, Equal, true));
    bx::SetReportedVersion(Version(2, 5, 1, 2600, "Service Pack 3", 3, 0));
    OperatingSystem xp;
    EXPECT_FALSE(xp.CompareVersion(5, 1, 2600, 5, 5, Equal, false));
}

// The verify path passes its values through narrow fields and must raise an overflow error instead
// of cutting them. 40000 would fit 16 bits without a sign, so the service pack limit is the signed
// one; 256 is one more than a byte holds, and 70000 exceeds 16 bits altogether.
TEST_F(OperatingSystemTest, VerifyPathRaisesOverflowForNarrowFields) {
    OperatingSystem os;
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // a type of its own and the braced list could not be iterated.
    for (auto call : {+[](OperatingSystem& o) { o.CompareVersion(6, 1, 0, 40000, 0); },
                      +[](OperatingSystem& o) { o.CompareVersion(6, 1, 0, 0, 32768); },
                      +[](OperatingSystem& o) { o.CompareVersion(6, 1, 0, 0, 0, 256); },
                      +[](OperatingSystem& o) { o.IsSuiteInstalled(70000); }}) {
        try {
            call(os);
            ADD_FAILURE() << "no error";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, com::errOverflow);
        }
    }
    // Without the verify call nothing is narrow.
    EXPECT_FALSE(os.CompareVersion(6, 1, 0, 40000, 0, Equal, false));
}

// A suite counts as installed when the requested mask and the reported mask share a bit. That
// needs the extended record, so the answer depends on the Windows version as well as on the mask.
TEST_F(OperatingSystemTest, SuiteTestNeedsExtendedDataAndAnyBitCounts) {
    bx::SetReportedVersion(Version(2, 5, 2, 3790, "", 0, 0, VER_SUITE_TERMINAL | VER_SUITE_ENTERPRISE, 3));
    OperatingSystem server;
    EXPECT_TRUE(server.IsSuiteInstalled(SuiteTerminalServices));
    // True with AllInstalled too, although the back office bit isn't reported: the terminal
    // services bit alone is enough.
    EXPECT_TRUE(server.IsSuiteInstalled(SuiteTerminalServices | SuiteBackOffice, AllInstalled));
    EXPECT_FALSE(server.IsSuiteInstalled(SuiteBackOffice));
    // An empty request shares no bit with anything and is therefore false.
    EXPECT_FALSE(server.IsSuiteInstalled(0));
    EXPECT_FALSE(server.IsSuiteInstalled(SuiteUnsupported));
    EXPECT_EQ(server.ProductType(), OSTypeServer);

    // The record carries the terminal bit, but NT 4 has no extended data for OperatingSystem to
    // use, so the bit must not be believed.
    bx::SetReportedVersion(Version(2, 4, 0, 1381, "", 0, 0, VER_SUITE_TERMINAL));
    OperatingSystem nt4;
    EXPECT_FALSE(nt4.IsSuiteInstalled(SuiteTerminalServices));
}

TEST_F(OperatingSystemTest, CreatableByProgIdAndReadsTheEnvironmentVersion) {
    auto os = com::CreateObjectAs<OperatingSystem>("BXreg.OperatingSystem");
    EXPECT_EQ(os->MajorVersion(), 6);

    OSVERSIONINFOEXA v;
    // The sections are version, platform, service pack text, service pack numbers, suite mask and
    // product type, divided by semicolons. It is an ASSERT because the fields of v mean something
    // only after a successful parse.
    ASSERT_TRUE(bx::ParseVersionText("5.1.2600;2;Service Pack 2;2.0;0x100;1", &v));
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwBuildNumber, 2600u);
    EXPECT_STREQ(v.szCSDVersion, "Service Pack 2");
    EXPECT_EQ(v.wServicePackMajor, 2);
    EXPECT_EQ(v.wSuiteMask, 0x100);
    // Each text breaks one rule: empty, build missing, build not a number, service pack without
    // its minor number, suite mask wider than 16 bits, major number wider than 32 bits, and a
    // seventh section.
    for (const char* bad : {"", "5.1", "5.1.x", "5.1.2600;2;sp;1", "5.1.2600;2;sp;1.0;0x1FFFF",
                            "99999999999.1.1", "5.1.2600;2;a;1.0;1;1;7"})
        EXPECT_FALSE(bx::ParseVersionText(bad, &v)) << bad;
}

// Covers the platform calls beneath OperatingSystem. No version is reported here, so the service
// pack 1 read below is that of the default Windows 7 SP1.
TEST(OsVersionPlatform, RecordSizesAreChecked) {
    OSVERSIONINFOA small;
    // Neither the 148 bytes of the plain record nor the 156 of the extended one, so the call must
    // refuse it.
    small.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    OSVERSIONINFOEXA ex;
    ex.dwOSVersionInfoSize = sizeof ex;
    EXPECT_TRUE(GetVersionExA(&ex));
    EXPECT_EQ(ex.wServicePackMajor, 1);
    // The mask holds three bits for each field. VER_MAJORVERSION is bit 1 of the type mask, so its
    // condition sits at bit 3: 3 << 3 = 24.
    EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), DWORDLONG{3} << 3);
    EXPECT_FALSE(VerifyVersionInfoA(&ex, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
    // A field without a condition is refused.
    EXPECT_FALSE(VerifyVersionInfoA(&ex, VER_MAJORVERSION, 0));
}

// The variable is read when an object is built, and a text that can't be parsed falls back to the
// default build 7601. The valid text stops after the service pack numbers, so suites and product
// type may be omitted.
TEST_F(OperatingSystemTest, TheEnvironmentNamesTheReportedVersion) {
    setenv("BX_OSVERSION", "5.1.2600;2;Service Pack 3;3.0", 1);
    OperatingSystem xp;
    setenv("BX_OSVERSION", "not a version", 1);
    OperatingSystem fallback;
    // Removed before the checks, which thus also show that each object keeps the version it read
    // at construction.
    unsetenv("BX_OSVERSION");
    EXPECT_TRUE(xp.IsXP());
    EXPECT_EQ(xp.VersionString(), "5.1.2600 Service Pack 3");
    EXPECT_EQ(fallback.BuildNumber(), 7601);
}
