// The shared main and Log connections, the fixed test query, the connection
// tests and the settings of the global list, on the file database and, when
// it runs, on the PostgreSQL server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "conn/Conn.h"
#include "conn/connstring.h"
#include "conn/global.h"
#include "conn/scrambler.h"
#include "platform/com/error.h"
#include "platform/forms/form.h"
#include "platform/testing/database_server.h"
#include "support/conn_fixture.h"
#include "support/databases.h"

using namespace conntest;
using namespace BXConn;

namespace {

// The tests drive Conn against a real database: the fixture makes it, CreateTables gives it its
// tables, StoreAsMain writes its settings below a registry root, and Conn reads them to open gConn
// and gLogConn. Single settings are overwritten in the DB and Log subkeys of this root, after
// StoreAsMain wherever a test uses both. The test methods take their values as arguments instead
// and leave the two globals alone. Failures are checked by number, source and description, because
// GetConnection wraps the error of the step below it in a -71 of its own.
const std::string kRoot = "Software\\Vantro Data AB\\Brixola 3";

// Runs f and gives the COM error it raised; fails the test when none.
template <class F>
com::Error Raised(F&& f) {
    try {
        f();
    } catch (const com::Error& e) {
        return e;
    }
    // ADD_FAILURE records the failure without returning, which FAIL could not do in a function
    // that gives a value. The caller goes on with error number 0, so its own checks on the number
    // fail too.
    ADD_FAILURE() << "no error raised";
    return com::Error(0, "", "");
}

// compare clamps the length to what s holds, so a text shorter than the prefix is unequal and
// gives false instead of reading past the end. It serves descriptions whose tail is not fixed by
// the tests.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

class EngineConnTest : public ConnTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ConnTest::SetUp();
        std::string skip;
        db = HostDatabase::Make(GetParam(), root + "/ado_servers.ini", &skip);
        // The test bodies use db without checking it, so a database that could not be made has to
        // be dealt with here, with the reason that Make left in skip.
        if (!db) BX_DATABASE_SERVER_MISSING(skip);
    }
    void TearDown() override {
        // The base cleans up while the database still exists; db is let go only after that.
        ConnTest::TearDown();
        db.reset();
    }
    std::unique_ptr<HostDatabase> db;
};

TEST_P(EngineConnTest, SharedConnectionIsHandedOutAgainUntilAConnIsReleased) {
    db->CreateTables();
    db->StoreAsMain(kRoot);
    auto conn = std::make_shared<Conn>();

    std::shared_ptr<ado::Connection> first;
    // The blanks around the company and the empty application are deliberate: the second
    // GetConnection writes back the trimmed name and fills in the fallback application. No
    // settings are stored for that company, so a lookup by it would not find this database.
    std::string company = "  Acme ", app;
    ASSERT_TRUE(conn->GetConnection(first));
    ASSERT_TRUE(first);
    EXPECT_EQ(ado::adStateOpen, first->State());
    EXPECT_EQ(ado::adUseClient, first->CursorLocation());
    EXPECT_EQ(gsConnectString, first->ConnectionString());

    std::shared_ptr<ado::Connection> again;
    EXPECT_TRUE(conn->GetConnection(again, &company, &app));
    EXPECT_EQ(first.get(), again.get());
    // A company without an application survives the fallback application, and
    // the shared connection is handed out whatever the settings now say.
    EXPECT_EQ("Acme", company);
    EXPECT_EQ("Brixola 3", app);

    // Releasing any Conn drops the shared connection but leaves the caller's open.
    { auto other = std::make_shared<Conn>(); }
    // Only the global reference goes. The shared_ptr in first still owns the object, which is why
    // its state can be read on the next line.
    EXPECT_FALSE(gConn);
    EXPECT_EQ(ado::adStateOpen, first->State());

    std::shared_ptr<ado::Connection> fresh;
    EXPECT_TRUE(conn->GetConnection(fresh));
    // The comparison of addresses holds because first is still alive; had it been released, the
    // new connection could have been given the same address.
    EXPECT_NE(first.get(), fresh.get());
    EXPECT_EQ(vb::vbDefault, vb::Screen().MousePointer());
}

TEST_P(EngineConnTest, LogConnectionTakesTheMainDatabaseAndIsItsOwnObject) {
    db->CreateTables();
    db->StoreAsMain(kRoot);
    // ADO numbers the server-side cursor 2 and the client-side one 3, so this stored 2 is what the
    // log connection has to show below. Without it the main connection in the test above is
    // client-side.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "CL", "2");
    Conn conn;
    std::shared_ptr<ado::Connection> main, log, logAgain;
    ASSERT_TRUE(conn.GetConnection(main));
    ASSERT_TRUE(conn.GetLOGConnection(log));
    ASSERT_TRUE(log);
    EXPECT_NE(main.get(), log.get());
    EXPECT_EQ(ado::adUseServer, log->CursorLocation());
    // No Log settings are stored here, so the log falls back on the main database: the connection
    // strings are equal while the objects differ.
    EXPECT_EQ(gsConnectString, gsLogConnectString);
    EXPECT_TRUE(conn.GetLOGConnection(logAgain));
    EXPECT_EQ(log.get(), logAgain.get());
}

TEST_P(EngineConnTest, TestQueryPassesOnPatientsAndVersionWithoutRows) {
    db->CreateTables(true, true, false);
    const ConnectValues& v = db->Values();
    Conn conn;
    // The tables hold no rows and the query still passes, so it depends on the tables being there
    // and not on their contents. The last argument asks for an error on a failed connection.
    EXPECT_TRUE(conn.TestConnection(v.Server, v.Database, v.User, v.Password, v.Type, true));
    EXPECT_TRUE(conn.TestConnectionEx(v.Server, v.Database, v.User, v.Password, v.Type, true, "MIRROR", true));
    // The test methods touch neither shared connection.
    EXPECT_FALSE(gConn);
    EXPECT_FALSE(gLogConn);
}

TEST_P(EngineConnTest, TestQueryFailsWithMinus72WithoutVersion) {
    db->CreateTables(true, false, true);
    db->StoreAsMain(kRoot);
    const ConnectValues& v = db->Values();
    Conn conn;
    // False comes back although the last argument asks for errors: TestConnection raises only when
    // it cannot connect, and here the connection opens and just the query fails. Compare the wrong
    // password below, which does raise.
    EXPECT_FALSE(conn.TestConnection(v.Server, v.Database, v.User, v.Password, v.Type, true));

    // The variable starts with an object of its own, so that the last check of this part can tell
    // an untouched variable from one that was cleared or replaced.
    std::shared_ptr<ado::Connection> given = ado::Connection::Create();
    const auto* before = given.get();
    const com::Error e = Raised([&] { conn.GetConnection(given); });
    // The caller sees -71 from GetConnection; the -72 of the query survives only inside the
    // description, behind the name of the method that wrapped it.
    EXPECT_EQ(-71, e.Number);
    EXPECT_EQ("BXConn.Conn", e.Source);
    EXPECT_TRUE(StartsWith(e.Description, "BXConn.Conn.GetConnection error -72 BXConn.TestDBConnection2 error: "))
        << e.Description;
    EXPECT_EQ(before, given.get());  // the caller's variable is left as it was

    std::shared_ptr<ado::Connection> opened = ado::Connection::Create();
    std::string cs;
    BuildConnectString(v, cs);
    opened->Open(cs);
    // Called directly, the same query raises its own -72 with no wrapping. With false as second
    // argument it reports the same failure by its result alone.
    const com::Error direct = Raised([&] { TestDBConnection2(opened, true); });
    EXPECT_EQ(-72, direct.Number);
    EXPECT_EQ("BXConn.TestDBConnection2", direct.Source);
    EXPECT_TRUE(StartsWith(direct.Description, "BXConn.TestDBConnection2 error: ")) << direct.Description;
    EXPECT_NE(std::string::npos, direct.Description.find("\r\n"));
    EXPECT_FALSE(TestDBConnection2(opened, false));
    // The mouse pointer must be back at its default after the failing calls too, not just after a
    // success.
    EXPECT_EQ(vb::vbDefault, vb::Screen().MousePointer());
}

TEST_P(EngineConnTest, DBSettingReadsListsFourAndFive) {
    db->CreateTables();
    db->AddListEntry(4, "1.2.826.0.1.3680043.2.1143");
    db->AddListEntry(5, "Windows");
    db->AddListEntry(6, "other");
    db->StoreAsMain(kRoot);
    Conn conn;
    EXPECT_EQ("1.2.826.0.1.3680043.2.1143", conn.GetDBSetting(gbsDICOMRootUID));
    ASSERT_TRUE(gConn);  // opened by the first call
    // A raw pointer is enough to compare with later and adds no owner to the shared connection.
    const auto* shared = gConn.get();
    EXPECT_EQ("Windows", conn.GetDBSetting(gbsLoginMethod));
    EXPECT_EQ(shared, gConn.get());
    // No entry was stored for 7, and a missing entry reads as empty text instead of raising. The
    // next test shows that an entry without a text is another matter.
    EXPECT_EQ("", conn.GetDBSetting(static_cast<gbSettings>(7)));
}

TEST_P(EngineConnTest, DBSettingOfANullTextIsInvalidUseOfNull) {
    db->CreateTables();
    // The row is inserted by hand so that ListText stays null. The row is found, and turning its
    // null into a string raises Visual Basic's error 94.
    db->Execute("INSERT INTO GlobalList_T (ListID) VALUES (4)");
    db->StoreAsMain(kRoot);
    Conn conn;
    EXPECT_EQ(94, Raised([&] { conn.GetDBSetting(gbsDICOMRootUID); }).Number);
}

TEST_P(EngineConnTest, AConnectionClosedByItsCallerIsNotReopened) {
    db->CreateTables();
    // The entry is stored so that the empty answer at the end cannot be put down to a missing row.
    db->AddListEntry(4, "1.2.3");
    db->StoreAsMain(kRoot);
    Conn conn;
    std::shared_ptr<ado::Connection> a;
    ASSERT_TRUE(conn.GetConnection(a));
    // The caller's variable and gConn refer to one object, so closing it here closes the shared
    // connection for everyone, while gConn stays set.
    a->Close();
    std::shared_ptr<ado::Connection> b;
    const com::Error e = Raised([&] { conn.GetConnection(b); });
    EXPECT_EQ(-71, e.Number);
    EXPECT_EQ("BXConn.Conn", e.Source);
    // The description reads from the outside in: the outer -71 wraps an inner -71 raised by the
    // same method, whose own text ends in error 0 and an empty description, hence the blank at the
    // end.
    EXPECT_EQ("BXConn.Conn.GetConnection error -71 BXConn.Conn.GetConnection error 0 ", e.Description);
    EXPECT_FALSE(b);
    // The global list then reads as empty, without an error.
    EXPECT_EQ("", conn.GetDBSetting(gbsDICOMRootUID));
}

TEST_P(EngineConnTest, ServerLoginWithAWrongPasswordIsMinus73WithoutThePassword) {
    if (!db->IsServer()) GTEST_SKIP() << "the file database has no login";
    db->CreateTables();
    const ConnectValues& v = db->Values();
    // Besides being wrong, this password holds a semicolon and a single quote, so it also has to
    // get through the connection string as one value.
    const std::string wrong = "Wr0ng;Pass'word";
    Conn conn;
    EXPECT_FALSE(conn.TestConnection(v.Server, v.Database, v.User, wrong, v.Type, false));
    const com::Error e = Raised([&] { conn.TestConnection(v.Server, v.Database, v.User, wrong, v.Type, true); });
    EXPECT_EQ(-73, e.Number);
    EXPECT_EQ("BXConn.TestConnection", e.Source);
    EXPECT_TRUE(StartsWith(e.Description, "BXConn.TestConnection error: ")) << e.Description;
    EXPECT_NE(std::string::npos,
              e.Description.find("\r\nTried to connect with Server: " + v.Server + "\r\nDatabase: " + v.Database +
                                 "\r\nUsername: " + v.User + ", Password: ***, Databasetype: 0\r\nVerify that the "
                                 "info above is valid for a database connection, and that the database is "
                                 "available."))
        << e.Description;
    // Neither the password that was tried nor the right one may turn up anywhere in the text,
    // including the part that comes from the provider.
    EXPECT_EQ(std::string::npos, e.Description.find(wrong));
    EXPECT_EQ(std::string::npos, e.Description.find(v.Password));

    // The same through the stored settings and the shared connection.
    db->StoreAsMain(kRoot);
    // The stored password is kept scrambled, so the wrong one is scrambled as well; it comes after
    // StoreAsMain to replace the working password.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DBPassword", ScramblePassword(wrong));
    const com::Error shared = Raised([&] {
        std::shared_ptr<ado::Connection> c;
        conn.GetConnection(c);
    });
    EXPECT_EQ(-71, shared.Number);
    EXPECT_TRUE(StartsWith(shared.Description, "BXConn.Conn.GetConnection error -73 BXConn.InitConnectString error: "))
        << shared.Description;
    EXPECT_EQ(std::string::npos, shared.Description.find(wrong));
    EXPECT_EQ(vb::vbDefault, vb::Screen().MousePointer());
}

// The parameter goes to HostDatabase::Make, so each test of the suite runs once on the file
// database and once on the server.
INSTANTIATE_TEST_SUITE_P(Engines, EngineConnTest, ::testing::Values("jet", "pg"));

// --- the file database alone ---

class JetConnTest : public ConnTest {
protected:
    void SetUp() override {
        ConnTest::SetUp();
        std::string skip;
        db = HostDatabase::Make("jet", root + "/ado_servers.ini", &skip);
        // The file database needs no server, so its absence is a failure here and not a reason to
        // skip. A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(db);
        db->CreateTables();
    }
    void TearDown() override {
        ConnTest::TearDown();
        db.reset();
    }
    std::unique_ptr<HostDatabase> db;
};

// The same call answers differently the second time: first it returns false, clears the variable
// and raises nothing, then it raises -71. A caller must handle both.
TEST_F(JetConnTest, ATypeWithoutAStringGivesNoneThenMinus71) {
    db->StoreAsMain(kRoot);
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DatabaseType", "4");
    Conn conn;
    std::shared_ptr<ado::Connection> c = ado::Connection::Create();
    EXPECT_FALSE(conn.GetConnection(c));
    EXPECT_FALSE(c);
    const com::Error e = Raised([&] { conn.GetConnection(c); });
    EXPECT_EQ(-71, e.Number);
    EXPECT_EQ("BXConn.Conn.GetConnection error -71 BXConn.Conn.GetConnection error 0 ", e.Description);

    // A log of a data-source-name type builds nothing either.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\Log", "DatabaseType", "2");
    // BuildConnectString does make a string for type 2, so it is the log connection that declines
    // this type.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\Log", "DBDatabase", "LogDb");
    std::shared_ptr<ado::Connection> log = ado::Connection::Create();
    EXPECT_FALSE(conn.GetLOGConnection(log));
    EXPECT_FALSE(log);
    const com::Error le = Raised([&] { conn.GetLOGConnection(log); });
    EXPECT_EQ("BXConn.Conn.GetLOGConnection error -71 BXConn.Conn.GetLOGConnection error 0 ", le.Description);
}

TEST_F(JetConnTest, TestMethodsServeOnlyServerAndFileTypes) {
    Conn conn;
    const std::string file = db->Values().Database;
    EXPECT_TRUE(conn.TestConnection("", file, "", "", 1, true));
    // A type that the test methods do not serve gives false without an error, even when errors are
    // asked for.
    EXPECT_FALSE(conn.TestConnection("", file, "", "", 2, true));
    EXPECT_FALSE(conn.TestConnectionEx("", file, "", "", 3, false, "", true));
}

TEST_F(JetConnTest, AMissingFileIsMinus73OnlyWhenAsked) {
    Conn conn;
    const std::string password = "topsecret";
    // The password is made part of the path on purpose, because the provider quotes the path in
    // its message.
    const std::string file = "C:\\missing\\" + password + ".mdb";
    EXPECT_FALSE(conn.TestConnection("SRV", file, "someone", password, 1, false));
    const com::Error e = Raised([&] { conn.TestConnection("SRV", file, "someone", password, 1, true); });
    EXPECT_EQ(-73, e.Number);
    EXPECT_EQ("BXConn.TestConnection", e.Source);
    // The provider's text names the file, which holds the password: it is masked there.
    EXPECT_NE(std::string::npos, e.Description.find("***.mdb'")) << e.Description;
    EXPECT_NE(std::string::npos,
              e.Description.find("\r\nTried to connect with Server: SRV\r\nDatabase: " + file +
                                 "\r\nUsername: someone, Password: ***, Databasetype: 1\r\n"))
        << e.Description;
    EXPECT_EQ(vb::vbDefault, vb::Screen().MousePointer());
}

TEST_F(JetConnTest, QuotesAndSeparatorsInTheFileNameOpenThatFile) {
    // A database file whose name would end the part unescaped.
    const std::string file = "C:\\Data\\it's;odd.mdb";
    ConnectValues v;
    v.Type = dbTypeJet;
    v.Database = file;
    WriteFile(file, "");
    {
        // The block ends admin's ownership of the connection before Conn opens the same file.
        auto admin = ado::Connection::Create();
        std::string cs;
        ASSERT_TRUE(BuildConnectString(v, cs));
        admin->Open(cs);
        admin->Execute("CREATE TABLE Patient_T (PatientID integer)");
        admin->Execute("CREATE TABLE Version (Major integer)");
        admin->Execute("CREATE TABLE GlobalList_T (ListID integer, ListText varchar(100))");
        // This text exists in no other database of the tests, so reading it back proves that
        // exactly this file was opened.
        admin->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (5, 'odd file')");
    }
    // The settings are written one by one because StoreAsMain would store the fixture's own file.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DB_PerUser", "0");
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DatabaseType", "1");
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DBDatabase", file);
    Conn conn;
    EXPECT_EQ("odd file", conn.GetDBSetting(gbsLoginMethod));
}

TEST_F(JetConnTest, LoadErrorsAreWrappedByTheMainConnectionOnly) {
    db->StoreAsMain(kRoot);
    // A type that is not a number makes LoadPref fail with 13, Visual Basic's type mismatch. The
    // main connection wraps it in -71, while the log connection passes it on as it is, so code
    // that looks for -71 alone would miss the log's failure.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DatabaseType", "X");
    Conn conn;
    std::shared_ptr<ado::Connection> c;
    const com::Error main = Raised([&] { conn.GetConnection(c); });
    EXPECT_EQ(-71, main.Number);
    EXPECT_TRUE(StartsWith(main.Description, "BXConn.Conn.GetConnection error 13 BXConn.LoadPref error: 13 "))
        << main.Description;
    const com::Error log = Raised([&] { conn.GetLOGConnection(c); });
    EXPECT_EQ(13, log.Number);
    EXPECT_EQ("BXConn.LoadPref", log.Source);
    // GetDBSetting lets the error of its GetConnection through.
    EXPECT_EQ(-71, Raised([&] { conn.GetDBSetting(gbsDICOMRootUID); }).Number);
}

TEST_F(JetConnTest, AGivenIdentityRootsTheSettings) {
    // This local name hides the fixture's root, which SetUp used for a file path; here it is the
    // registry root that the trimmed company and application have to lead to.
    const std::string root = "Software\\Brixola AB\\Brixola 3";
    db->StoreAsMain(root);
    db->AddListEntry(4, "9.8");
    Conn conn;
    std::shared_ptr<ado::Connection> c;
    std::string company = "  Brixola AB ", app = " Brixola 3";
    ASSERT_TRUE(conn.GetConnection(c, &company, &app));
    EXPECT_EQ("Brixola AB", company);
    EXPECT_EQ("Brixola 3", app);
    EXPECT_EQ(root, gsRegRoot);
}

}  // namespace
