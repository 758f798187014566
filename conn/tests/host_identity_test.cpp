// Host identity and stored settings: plugins.ini, the known host keys, the
// defaults, the host program and its version, and the values under the
// settings root.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "conn/Conn.h"
#include "conn/global.h"
#include "conn/scrambler.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"
#include "support/conn_fixture.h"

using namespace conntest;
using namespace BXConn;

namespace {

struct RegValue {
    std::string key;
    std::string name;
    std::string text;
};

// One row of the identity table: what is stored before the lookup, then what GetHostInfo must
// answer. An ini text of nullopt means the file does not exist at all, which is a different case
// from a file without a Company line.
struct IdentityCase {
    const char* name;
    std::optional<std::string> innerIni;
    std::optional<std::string> outerIni;
    std::vector<RegValue> machine;
    std::string company;
    std::string appName;
    bool found;
};

// A 16 character path. No such file is created, so the registry text alone must be enough for a
// match.
const std::string kPath = "C:\\Host\\Host.exe";

const IdentityCase kIdentityCases[] = {
    {"defaults", std::nullopt, std::nullopt, {}, "Vantro Data AB", "Brixola 3", true},
    {"inner ini wins over keys", "[Settings]\r\nCompany=Ostrell Imaging\r\nHostApp=Quenmark Viewer 3\r\n",
     "[Settings]\r\nCompany=Outer\r\nHostApp=Outer App\r\n",
     {{"SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", kPath}}, "Ostrell Imaging", "Quenmark Viewer 3", true},
    {"outer ini", std::nullopt, "[Settings]\r\nCompany=Outer Co\r\nHostApp=Outer App\r\n",
     {{"SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", kPath}}, "Outer Co", "Outer App", true},
    {"inner ini without company reads outer", "[Settings]\r\nOther=1\r\n",
     "[Settings]\r\nCompany=Outer Co\r\nHostApp=Outer App\r\n", {}, "Outer Co", "Outer App", true},
    {"company without application falls back", std::nullopt, "[Settings]\r\nCompany=Outer Co\r\n", {},
     "Outer Co", "Brixola 3", true},
    {"application without company empties the company", "[Settings]\r\nHostApp=Odd App\r\n", std::nullopt, {},
     "", "Odd App", false},
    {"order A row 1", std::nullopt, std::nullopt, {{"SOFTWARE\\Vantro Data AB\\Brixola 3", "BrixolaPath", kPath}},
     "Vantro Data AB", "Brixola 3", true},
    {"order A row 2", std::nullopt, std::nullopt, {{"SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", kPath}},
     "Brixola AB", "Brixola 3", true},
    {"order A row 3", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Ostrell Imaging\\Quenmark Viewer 3", "QuenviewPath", kPath}}, "Ostrell Imaging",
     "Quenmark Viewer 3", true},
    {"order A row 4", std::nullopt, std::nullopt, {{"SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", kPath}},
     "Pardow Systems", "Frimlo 3", true},
    {"order A row 5 keeps the small d", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Vantro data AB\\Calvessa 3", "CalvessaPath", kPath}}, "Vantro data AB", "Calvessa 3", true},
    {"order A first match wins", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", kPath},
      {"SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", kPath}},
     "Brixola AB", "Brixola 3", true},
    {"order A wrong value name", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Brixola AB\\Brixola 3", "CalvessaPath", kPath}}, "Vantro Data AB", "Brixola 3", true},
    {"path of 100 characters does not match", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", "C:\\" + std::string(97, 'p')}}, "Vantro Data AB",
     "Brixola 3", true},
    {"order B after default company", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Brixola AB\\Calvessa 3", "CalvessaPath", kPath}}, "Brixola AB", "Calvessa 3", true},
    // Key paths ignore letter case, so order A's row 5 finds this key first.
    {"keys ignore case", std::nullopt, std::nullopt,
     {{"SOFTWARE\\Vantro Data AB\\Calvessa 3", "CalvessaPath", kPath}}, "Vantro data AB", "Calvessa 3", true},
    {"order B row 2", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Vantro Data AB\\Calvessa 3", "CalvessaPath", kPath}}, "Vantro Data AB", "Calvessa 3", true},
    {"order B row 4", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Brixola AB\\Calvessa 3", "CalvessaPath", kPath}}, "Brixola AB", "Calvessa 3", true},
    {"order B row 1", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Vantro Data AB\\Brixola 3", "BrixolaPath", kPath}}, "Vantro Data AB", "Brixola 3", true},
    {"order B row 3", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", kPath}}, "Brixola AB", "Brixola 3", true},
    {"order B row 5", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Ostrell Imaging\\Quenmark Viewer 3", "QuenviewPath", kPath}}, "Ostrell Imaging",
     "Quenmark Viewer 3", true},
    {"order B row 6", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", kPath}}, "Pardow Systems", "Frimlo 3", true},
    {"order B first match wins", std::nullopt, "[Settings]\r\nCompany=Acme\r\n",
     {{"SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", kPath},
      {"SOFTWARE\\Vantro Data AB\\Calvessa 3", "CalvessaPath", kPath}},
     "Vantro Data AB", "Calvessa 3", true},
};

class HostIdentity : public ConnTest, public ::testing::WithParamInterface<IdentityCase> {};

// All sources of the row are in place before the Conn is made and asked, because an identity, once
// known, is kept (see IdentityOnceKnownIsKept).
TEST_P(HostIdentity, FoundFromItsSource) {
    const IdentityCase& c = GetParam();
    if (c.innerIni) WriteFile(InnerIni(), *c.innerIni);
    if (c.outerIni) WriteFile(OuterIni(), *c.outerIni);
    for (const RegValue& v : c.machine) SetSz(HKEY_LOCAL_MACHINE, v.key, v.name, v.text);

    Conn conn;
    // Both start with a text that no row expects, so an output left untouched fails the test, also
    // where an empty company is expected.
    std::string company = "ignored", app = "ignored";
    EXPECT_EQ(c.found, conn.GetHostInfo(&company, &app));
    EXPECT_EQ(c.company, company);
    EXPECT_EQ(c.appName, app);
    // The settings root follows the answer even when the result is false: an empty company with
    // Odd App gives Software, two backslashes, then Odd App.
    EXPECT_EQ("Software\\" + c.company + "\\" + c.appName, gsRegRoot);
}

// gtest accepts letters, digits and underscores in a case name, so order A row 1 becomes
// order_A_row_1. The names must still differ after the replacement.
INSTANTIATE_TEST_SUITE_P(Cases, HostIdentity, ::testing::ValuesIn(kIdentityCases), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

// The second GetHostInfo must answer with what the first one found, though the ini file has
// changed in between.
TEST_F(ConnTest, IdentityOnceKnownIsKept) {
    WriteFile(InnerIni(), "[Settings]\r\nCompany=First\r\nHostApp=App\r\n");
    Conn conn;
    ASSERT_TRUE(conn.GetHostInfo());
    WriteFile(InnerIni(), "[Settings]\r\nCompany=Second\r\nHostApp=Other\r\n");
    std::string company, app;
    conn.GetHostInfo(&company, &app);
    EXPECT_EQ("First", company);
    EXPECT_EQ("App", app);
}

// The registry points at the test program itself, so real version data is read. The first, second
// and fourth part come back as major, minor and revision; the third, 0, has no output.
TEST_F(ConnTest, HostProgramAndItsVersion) {
    // The test program carries the file version 10.2.0.417.
    const std::string exe = bx::WindowsPath(bx::testing::ProgramDir() + "/conn_tests");
    SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", exe);
    Conn conn;
    std::string company, app, path, file, whole;
    int16_t major = -1, minor = -1, revision = -1;
    ASSERT_TRUE(conn.GetHostInfoEx(&company, &app, &path, &file, &whole, &major, &minor, &revision));
    EXPECT_EQ("Brixola AB", company);
    EXPECT_EQ(exe, whole);
    EXPECT_EQ("conn_tests", file);
    EXPECT_EQ(exe.substr(0, exe.size() - std::string("\\conn_tests").size()), path);
    EXPECT_EQ(10, major);
    EXPECT_EQ(2, minor);
    EXPECT_EQ(417, revision);
    EXPECT_EQ(path, conn.GetFolder(sfHostAppFolder));
}

// The program path is read again on the second call, while the version numbers stay at those of
// the first program when the new one carries none: path and file change, 10 and 417 remain.
TEST_F(ConnTest, ProgramWithoutVersionKeepsEarlierNumbers) {
    SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath",
          bx::WindowsPath(bx::testing::ProgramDir() + "/conn_tests"));
    Conn conn;
    ASSERT_TRUE(conn.GetHostInfoEx());
    WriteFile("C:\\Other\\Plain.exe", "no version here");
    SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", "C:\\Other\\Plain.exe");
    std::string path, file;
    int16_t major = 0, revision = 0;
    conn.GetHostInfoEx(nullptr, nullptr, &path, &file, nullptr, &major, nullptr, &revision);
    EXPECT_EQ("C:\\Other", path);
    EXPECT_EQ("Plain.exe", file);
    EXPECT_EQ(10, major);
    EXPECT_EQ(417, revision);
}

// Without a backslash the whole text is the file name. path starts as x to show that it is
// emptied, not merely left alone.
TEST_F(ConnTest, BareProgramNameHasNoFolder) {
    SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath", "Brixola.exe");
    Conn conn;
    std::string path = "x", file;
    ASSERT_TRUE(conn.GetHostInfoEx(nullptr, nullptr, &path, &file));
    EXPECT_EQ("", path);
    EXPECT_EQ("Brixola.exe", file);
}

// The ini names an application that is in none of the key rows above. GetHostInfoEx still
// succeeds, as the identity is known, but the BrixolaPath under Acme's own key is not taken and
// both program outputs are emptied.
TEST_F(ConnTest, UnknownApplicationHasNoProgram) {
    WriteFile(InnerIni(), "[Settings]\r\nCompany=Acme\r\nHostApp=Acme Viewer\r\n");
    SetSz(HKEY_LOCAL_MACHINE, "Software\\Acme\\Acme Viewer", "BrixolaPath", kPath);
    Conn conn;
    std::string whole = "x", file = "x";
    ASSERT_TRUE(conn.GetHostInfoEx(nullptr, nullptr, nullptr, &file, &whole));
    EXPECT_EQ("", whole);
    EXPECT_EQ("", file);
}

// The settings under the root, for the default identity.
class StoredSettings : public ConnTest {
protected:
    // The default identity applies because none of these tests writes an ini file or a program
    // path. With one of those, LoadPref could look under another root.
    const std::string kRoot = "Software\\Vantro Data AB\\Brixola 3";
    void Machine(const std::string& folder, const std::string& name, const std::string& text) {
        SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\" + folder, name, text);
    }
    void User(const std::string& folder, const std::string& name, const std::string& text) {
        SetSz(HKEY_CURRENT_USER, kRoot + "\\" + folder, name, text);
    }
};

// GetSz gives a special text, not an empty one, for an absent value (SaveTest relies on it), so
// the empty server found at the end was really written.
TEST_F(StoredSettings, DefaultsOnAnEmptyRegistry) {
    LoadPref();
    EXPECT_FALSE(gbDBPerUser);
    EXPECT_EQ("", gsDBServer);
    EXPECT_EQ("sa", gsDBUser);
    EXPECT_EQ(0, giDBType);
    EXPECT_FALSE(gbDBNativeClient);
    EXPECT_TRUE(gbLogUsesSameDB);
    EXPECT_EQ("sa", gsLogUser);
    EXPECT_EQ(3, giCursorLocation);
    EXPECT_EQ("English", gsLanguage);
    // The blank server and native-client flag are written to the user's part.
    EXPECT_EQ("", GetSz(HKEY_CURRENT_USER, kRoot + "\\DB", "DBServerName"));
    EXPECT_EQ("0", GetSz(HKEY_CURRENT_USER, kRoot + "\\DB", "DBSQLNativeClient"));
}

// No DB_PerUser is stored; the user's non-blank DBDatabase is enough to switch to per-user
// reading. What the user part lacks, here server, type and native-client flag, comes from the
// machine.
TEST_F(StoredSettings, PerUserValuesWithMachineFallbacks) {
    User("DB", "DBDatabase", "UserDB");
    User("DB", "DBUserName", "bob");
    User("DB", "DBPassword", ScramblePassword("s3cret pw"));
    User("DB", "DBFailoverPartner", "  mirror  ");
    Machine("DB", "DBServerName", "  machine-srv  ");
    Machine("DB", "DBDatabase", "MachineDB");
    Machine("DB", "DatabaseType", "1");
    Machine("DB", "DBSQLNativeClient", " 1 ");
    LoadPref();
    EXPECT_TRUE(gbDBPerUser);
    EXPECT_EQ("machine-srv", gsDBServer);
    EXPECT_EQ("machine-srv", GetSz(HKEY_CURRENT_USER, kRoot + "\\DB", "DBServerName"));
    EXPECT_EQ("UserDB", gsDBName);
    EXPECT_EQ("bob", gsDBUser);
    EXPECT_EQ("s3cret pw", gsDBPassword);
    EXPECT_EQ(1, giDBType);
    EXPECT_TRUE(gbDBNativeClient);
    EXPECT_EQ("1", GetSz(HKEY_CURRENT_USER, kRoot + "\\DB", "DBSQLNativeClient"));
    EXPECT_EQ("mirror", gsDBFailoverPartner);
}

// DB_PerUser 0 overrules the user database that switched the mode in the test above. The machine
// has no user name, so the default sa applies and bob is ignored.
TEST_F(StoredSettings, PerUserFlagZeroReadsTheMachine) {
    Machine("DB", "DB_PerUser", "0");
    User("DB", "DBDatabase", "UserDB");
    User("DB", "DBUserName", "bob");
    Machine("DB", "DBDatabase", "MachineDB");
    LoadPref();
    EXPECT_FALSE(gbDBPerUser);
    EXPECT_EQ("MachineDB", gsDBName);
    EXPECT_EQ("sa", gsDBUser);
    EXPECT_EQ("", GetSz(HKEY_CURRENT_USER, kRoot + "\\DB", "DBServerName"));
}

// Three spaces count as no user database. The two different passwords show which side was read.
TEST_F(StoredSettings, UserDatabaseOfSpacesMeansPerMachine) {
    User("DB", "DBDatabase", "   ");
    User("DB", "DBPassword", ScramblePassword("user"));
    Machine("DB", "DBPassword", ScramblePassword("machine"));
    LoadPref();
    EXPECT_FALSE(gbDBPerUser);
    EXPECT_EQ("machine", gsDBPassword);
}

// Three loads in a row, each on top of the values stored before it. With no Log values, the Log
// gets server, name, type and password from Main.
TEST_F(StoredSettings, LogTakesBlanksFromMainUnlessSeparate) {
    Machine("DB", "DBServerName", "srv");
    Machine("DB", "DBDatabase", "Main");
    Machine("DB", "DatabaseType", "1");
    Machine("DB", "DBPassword", ScramblePassword("pw"));
    LoadPref();
    EXPECT_EQ("srv", gsLogServer);
    EXPECT_EQ("Main", gsLogName);
    EXPECT_EQ(1, giLogType);
    EXPECT_EQ("pw", gsLogPassword);

    Machine("Log", "DBDatabase", "LogDB");
    LoadPref();
    EXPECT_EQ("LogDB", gsLogName);
    EXPECT_EQ(0, giLogType);  // a stored Log name keeps the stored (blank) type

    // CommonDB 0 makes the Log stand alone: what it lacks stays blank, although Main's server and
    // password are still stored.
    Machine("Log", "CommonDB", "0");
    LoadPref();
    EXPECT_FALSE(gbLogUsesSameDB);
    EXPECT_EQ("", gsLogServer);
    EXPECT_EQ("", gsLogPassword);
}

// Stored Log values are used even though CommonDB is not set to 0. A type that is no number gives
// 0 here, whereas the main type raises an error for it. The flag -1 counts as set, just as 1 does.
TEST_F(StoredSettings, LogValuesAsStored) {
    Machine("Log", "DBServerName", "logsrv");
    Machine("Log", "DatabaseType", "x");
    Machine("Log", "DBSQLNativeClient", "-1");
    Machine("Log", "DBFailoverPartner", " lp ");
    Machine("Log", "DBPassword", ScramblePassword("lpw"));
    LoadPref();
    EXPECT_EQ("logsrv", gsLogServer);
    EXPECT_EQ(0, giLogType);
    EXPECT_TRUE(gbLogNativeClient);
    EXPECT_EQ("lp", gsLogFailoverPartner);
    EXPECT_EQ("lpw", gsLogPassword);
}

// 02 equals 2 as a number but not as text, so it falls back to the default 3.
TEST_F(StoredSettings, CursorLocationComparesText) {
    Machine("DB", "CL", "2");
    LoadPref();
    EXPECT_EQ(2, giCursorLocation);
    Machine("DB", "CL", "02");
    LoadPref();
    EXPECT_EQ(3, giCursorLocation);
}

// Deutsch is used, trimmed, until a language exists under DefaultUserSettings; that one goes first
// and is also copied to the user's part.
TEST_F(StoredSettings, LanguagePerUserThenMachine) {
    Conn conn;
    Machine("Preferrences", "Language", "  Deutsch ");
    EXPECT_EQ("Deutsch", conn.GetLanguage());
    Machine("DefaultUserSettings\\Preferrences", "Language", "Svenska");
    EXPECT_EQ("Svenska", conn.GetLanguage());
    EXPECT_EQ("Svenska", GetSz(HKEY_CURRENT_USER, kRoot + "\\Preferrences", "Language"));
}

TEST_F(StoredSettings, MainTypeThatIsNoNumberFailsEveryLoad) {
    Machine("DB", "DatabaseType", "A");
    Conn conn;
    // The second round shows that a failed load is not taken for a finished one: the error comes
    // again.
    for (int i = 0; i < 2; ++i) {
        try {
            conn.GetLanguage();
            FAIL() << "no error";
        } catch (const com::Error& e) {
            EXPECT_EQ(com::errTypeMismatch, e.Number);
            EXPECT_EQ("BXConn.LoadPref", e.Source);
            // rfind from position 0 can match at the start alone, so this tests that the
            // description begins with the text.
            EXPECT_EQ(0u, e.Description.rfind("BXConn.LoadPref error: 13 ", 0)) << e.Description;
        }
    }
    // Fields before the failing one were loaded.
    EXPECT_EQ("sa", gsDBUser);
}

TEST_F(ConnTest, ConnIsCreatableByProgId) {
    auto conn = com::CreateObjectAs<Conn>("BXConn.Conn");
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->GetHostInfo());
}

}  // namespace
