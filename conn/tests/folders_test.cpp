// Folders: the host data folder with its rights, write tests and fallbacks,
// shell folders, and the access-list driver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "conn/Conn.h"
#include "conn/global.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/acl.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/shell.h"
#include "support/conn_fixture.h"

using namespace conntest;
using namespace BXConn;
namespace fs = std::filesystem;

namespace {

// GetFolder is asked for folders by their Windows paths, and the outcome is then checked on the
// host file system, where Host gives the matching path and the permission bits stand for the
// access list. The host data folder gets the most attention: company folder, write test,
// application folder, and the next candidate when one of them fails. The access-list component is
// looked up by its class id, so tests remove it or put a scripted one in its place, and TearDown
// restores the real one. A path that cannot be read has mode 0 here, which no test expects of an
// existing folder.
unsigned Mode(const std::string& host) {
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

class Folders : public ConnTest {
protected:
    void SetUp() override {
        ConnTest::SetUp();
        common = ShellPath(CSIDL_COMMON_APPDATA);
        temporary = scripting::FileSystemObject().GetSpecialFolder(scripting::TemporaryFolder)->Path();
    }
    void TearDown() override {
        // The registration outlives a single test, so it is restored here even for tests that
        // never touched it; otherwise a removed or scripted component would leak into the next
        // one.
        com::RegisterClass(bx::kAccessListClassId, com::FactoryOf<bx::AccessList>());
        ConnTest::TearDown();
    }
    static std::string ShellPath(int csidl) {
        // The buffer is zeroed first, so if the call writes nothing the result is an empty string.
        // The create flag has a missing folder made on the way.
        char buffer[MAX_PATH + 1] = {};
        SHGetFolderPathA(0, csidl | CSIDL_FLAG_CREATE, 0, 0, buffer);
        return buffer;
    }
    // A host program at C:\Host\Host.exe, so the first fallback is C:\Host\AppData.
    void InstallHost() {
        // Only the folder is made, not the program that the setting names: the fallback is derived
        // from the path alone.
        MakeFolder("C:\\Host");
        SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", "C:\\Host\\Host.exe");
    }

    Conn conn;
    std::string common;
    std::string temporary;
};

TEST_F(Folders, HostDataFolderCreatedAndOpenedToUsers) {
    // With this mask a new folder gets 0777 less 022, that is 0755. The 0777 below can therefore
    // only come from rights granted on purpose, and the result does not depend on the mask of
    // whoever runs the tests.
    umask(022);
    const std::string result = conn.GetFolder(sfHostCommonApplData);
    EXPECT_EQ(common + "\\Brixola AB\\Brixola 3", result);
    EXPECT_TRUE(fs::is_directory(Host(result)));
    // The write test makes a TestFolder and must remove it again, in the company folder and in the
    // application folder alike.
    EXPECT_FALSE(fs::exists(Host(result + "\\TestFolder")));
    EXPECT_FALSE(fs::exists(Host(common + "\\Brixola AB\\TestFolder")));
    // The company folder was made by this call and given full rights to all users.
    EXPECT_EQ(0777u, Mode(Host(common + "\\Brixola AB")));
    // The application folder gets no rights of its own.
    EXPECT_EQ(0755u, Mode(Host(result)));
}

TEST_F(Folders, ExistingCompanyFolderKeepsItsRights) {
    MakeFolder(common + "\\Brixola AB");
    // 0700 still lets the owner write, so the folder passes the write test and is used. Rights are
    // granted only to a company folder that the call made itself, and an administrator's narrower
    // ones stay.
    fs::permissions(Host(common + "\\Brixola AB"), fs::perms(0700));
    EXPECT_EQ(common + "\\Brixola AB\\Brixola 3", conn.GetFolder(sfHostCommonApplData));
    EXPECT_EQ(0700u, Mode(Host(common + "\\Brixola AB")));
}

TEST_F(Folders, CompanyNamesOnlyVantroDataIsReplaced) {
    WriteFile(InnerIni(), "[Settings]\r\nCompany=Ostrell Imaging\r\nHostApp=Quenmark Viewer 3\r\n");
    EXPECT_EQ(common + "\\Ostrell Imaging\\Quenmark Viewer 3", conn.GetFolder(sfHostCommonApplData));
    // The first call left its names in these globals; they are emptied so that the second call
    // takes the names from the rewritten file.
    gsCompany.clear();
    gsAppName.clear();
    // The match ignores case and covers only the leading words: the remaining Nordic is kept in
    // the folder name.
    WriteFile(InnerIni(), "[Settings]\r\nCompany=VANTRO DATA AB Nordic\r\nHostApp=App\r\n");
    EXPECT_EQ(common + "\\Brixola AB Nordic\\App", conn.GetFolder(sfHostCommonApplData));
}

// Each candidate fails in its own way; the next one is taken.
struct FallbackCase {
    const char* name;
    bool companyIsFile;      // a file where the company folder should be
    bool companyHasTest;     // the company folder already holds a TestFolder
    bool appIsFile;          // a file where the application folder should be
    bool hostAppDataIsFile;  // a file where C:\Host\AppData should be
    const char* expected;    // "company", "host" or "temp"
};

// The last entry is the control: with nothing in the way the first candidate is taken, so the
// other results come from the obstacles. Reaching the temporary folder takes two of them, one for
// each earlier candidate.
const FallbackCase kFallbacks[] = {
    {"company folder cannot be created", true, false, false, false, "host"},
    {"company folder not writable", false, true, false, false, "host"},
    {"application folder cannot be created", false, false, true, false, "host"},
    {"host folder fails as well", true, false, false, true, "temp"},
    {"all candidates usable", false, false, false, false, "company"},
};

class Fallback : public Folders, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(Fallback, TakesTheNextCandidate) {
    const FallbackCase& c = GetParam();
    InstallHost();
    const std::string company = common + "\\Brixola AB";
    // A folder cannot be created where a file of that name exists, which makes the step fail
    // whatever rights the test runs with.
    if (c.companyIsFile) WriteFile(company, "in the way");
    // The write test works by creating this very folder, so one that is already there counts as
    // not writable.
    if (c.companyHasTest) MakeFolder(company + "\\TestFolder");
    if (c.appIsFile) WriteFile(company + "\\Brixola 3", "in the way");
    if (c.hostAppDataIsFile) WriteFile("C:\\Host\\AppData", "in the way");

    const std::string result = conn.GetFolder(sfHostCommonApplData);
    // The host fallback is used as it stands, while the company and temporary folders get the
    // application name appended.
    const std::string expected = std::string(c.expected) == "company" ? company + "\\Brixola 3"
                                 : std::string(c.expected) == "host"  ? std::string("C:\\Host\\AppData")
                                                                      : temporary + "\\Brixola 3";
    EXPECT_EQ(expected, result);
    EXPECT_TRUE(fs::is_directory(Host(result)));
    // A TestFolder that was there before the call belongs to someone else, and the failed write
    // test must not remove it.
    if (c.companyHasTest) {
        EXPECT_TRUE(fs::is_directory(Host(company + "\\TestFolder")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fallback, ::testing::ValuesIn(kFallbacks), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST_F(Folders, WriteTestReportsFailureAsTrue) {
    MakeFolder("C:\\W");
    // The result runs against the name: false means that the folder can be written to. A missing
    // folder gives true as well, since nothing can be created in it.
    EXPECT_FALSE(TestFolderWritable("C:\\W"));
    EXPECT_FALSE(fs::exists(Host("C:\\W\\TestFolder")));
    MakeFolder("C:\\W\\TestFolder");
    EXPECT_TRUE(TestFolderWritable("C:\\W"));
    EXPECT_TRUE(TestFolderWritable("C:\\Missing"));
}

TEST_F(Folders, WithoutAccessListComponentTheFolderIsStillUsed) {
    com::UnregisterClass(bx::kAccessListClassId);
    umask(022);
    EXPECT_EQ(common + "\\Brixola AB\\Brixola 3", conn.GetFolder(sfHostCommonApplData));
    // 0755 is simply what the mask leaves, so no rights were granted. GetFolder carries on without
    // the component, whereas a direct call for permissions raises the error.
    EXPECT_EQ(0755u, Mode(Host(common + "\\Brixola AB")));
    try {
        conn.SetFileFolderPermissions(common, "full", "S-1-5-32-545", true);
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(com::errCantCreateObject, e.Number);
    }
}

TEST_F(Folders, OtherKinds) {
    EXPECT_EQ("", conn.GetFolder(sfHostAppFolder));
    EXPECT_EQ("", conn.GetFolder(-4));
    EXPECT_EQ(temporary, conn.GetFolder(sfTemporary));
    EXPECT_EQ(ShellPath(18), conn.GetFolder(sfCommonAutostart));
    EXPECT_NE(ShellPath(CSIDL_COMMON_STARTUP), conn.GetFolder(sfCommonAutostart));
    const std::string profile = conn.GetFolder(40);
    ASSERT_FALSE(profile.empty());
    EXPECT_TRUE(fs::is_directory(Host(profile)));
    EXPECT_EQ(common, conn.GetFolder(sfCommonApplData));
}

TEST_F(Folders, PermissionsGrantedBelowWithRecursion) {
    MakeFolder("C:\\Share\\Sub");
    WriteFile("C:\\Share\\Sub\\file.txt", "x");
    // The three start closed to everyone but the owner, so each grant shows up as a change.
    fs::permissions(Host("C:\\Share"), fs::perms(0700));
    fs::permissions(Host("C:\\Share\\Sub"), fs::perms(0700));
    fs::permissions(Host("C:\\Share\\Sub\\file.txt"), fs::perms(0600));
    EXPECT_EQ("", conn.SetFileFolderPermissions("C:\\Share", "full", "S-1-5-32-545", false));
    EXPECT_EQ(0777u, Mode(Host("C:\\Share")));
    // Without recursion the grant stops at the named folder.
    EXPECT_EQ(0700u, Mode(Host("C:\\Share\\Sub")));
    EXPECT_EQ("", conn.SetFileFolderPermissions("C:\\Share", "full", "S-1-5-32-545", true));
    EXPECT_EQ(0777u, Mode(Host("C:\\Share\\Sub")));
    // Full rights on a file come out as 0666, without the execute bits that a folder needs to be
    // entered.
    EXPECT_EQ(0666u, Mode(Host("C:\\Share\\Sub\\file.txt")));
}

TEST_F(Folders, PermissionsOfAMissingPathReportTheFailure) {
    const std::string message = conn.SetFileFolderPermissions("C:\\Nowhere", "full", "S-1-5-32-545", true);
    // The steps before Run accept the missing path; it is first touched when the list is applied.
    // The search from position 0 makes this a test of the beginning of the text.
    EXPECT_EQ(0u, message.rfind("ERROR: Run failed: ", 0)) << message;
    EXPECT_NE(std::string::npos, message.find("\r\nOS error: "));
}

// A component that fails where a test wants it to, and counts the calls.
class ScriptedAcl : public bx::AccessList {
public:
    // The component is created through its registered factory, so the test never holds the
    // instance; static members are its way to set a result and read the count.
    static inline int32_t setActionResult = 0;
    static inline int calls = 0;
    int32_t SetObject(const std::string&, int32_t) override { ++calls; return 0; }
    int32_t SetAction(int32_t) override { ++calls; return setActionResult; }
    int32_t SetRecursion(int32_t) override { ++calls; return 0; }
    int32_t AddAce(std::string&, bool, std::string&, int32_t, bool, int32_t, int32_t) override {
        ++calls;
        return 0;
    }
    int32_t Run() override { ++calls; return 0; }
    // The two text methods are not counted, so calls holds only the steps of the sequence.
    std::string ErrorMessage(int32_t code) override { return "text of " + std::to_string(code); }
    std::string LastSystemError() override { return "last error"; }
};

TEST_F(Folders, FailingStepEndsTheSequenceWithItsMessage) {
    com::RegisterClass(bx::kAccessListClassId, com::FactoryOf<ScriptedAcl>());
    ScriptedAcl::calls = 0;
    ScriptedAcl::setActionResult = 5;
    EXPECT_EQ("ERROR: SetAction failed: text of 5\r\nOS error: last error",
              conn.SetFileFolderPermissions("C:\\", "full", "S-1-5-32-545", true));
    // SetObject succeeds and SetAction gives 5, which makes two calls; a third would mean that the
    // sequence went on after the failure.
    EXPECT_EQ(2, ScriptedAcl::calls);

    // The largest signed 16-bit number is 32767, so this code raises an overflow error instead of
    // ending up in a message.
    ScriptedAcl::setActionResult = 70000;  // does not fit 16 bits
    try {
        conn.SetFileFolderPermissions("C:\\", "full", "S-1-5-32-545", true);
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(com::errOverflow, e.Number);
    }
    // TearDown restores the registration but not this static, so it is set back here.
    ScriptedAcl::setActionResult = 0;
}

}  // namespace
