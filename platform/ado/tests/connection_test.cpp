/*
 * Tests opening, closing and running statements on a connection, mostly against file databases. A
 * typical case puts an empty file at the host path behind a Windows path, opens it through a
 * provider string and checks the connection by reading back what Execute wrote. Expected failures
 * are caught as com::Error values, so their number and description can be compared. The server
 * cases pick their target through the BX_ADO_SERVERS environment variable, which the whole process
 * shares, so they set it before opening and unset it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/ado/ado.h"
#include "platform/testing/database_server.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"

namespace {

using namespace ado;
using com::Variant;

// An empty database file at a Windows path on C:.
void MakeDatabase(const std::string& windowsPath) {
    const std::string host = bx::HostPath(windowsPath);
    // A failed ASSERT returns from this helper only, so the calling test still goes on to its
    // Open.
    ASSERT_FALSE(host.empty());
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // Opening for output truncates, so a file left at this path by an earlier run becomes empty as
    // well.
    std::ofstream(host).close();
}

// Yields a default com::Error when f raises nothing, so the caller's comparison has to notice a
// call that succeeded. Exceptions of other types pass through.
template <class F>
com::Error ErrorOf(F&& f) {
    try {
        f();
    } catch (const com::Error& e) {
        return e;
    }
    return com::Error();
}

TEST(Connection, FileDatabaseStringsOpenTheFileTheyName) {
    struct Case {
        const char* file;
        std::string dataSource;  // as the connection string writes it
    };
    // Quoting follows the connection string rules: inside single quotes a doubled apostrophe
    // stands for one, so 'it''s.mdb' names it's.mdb, and inside double quotes the semicolon
    // belongs to the path instead of ending the value.
    const Case cases[] = {
        {"C:\\db\\plain.mdb", "C:\\db\\plain.mdb"},
        {"C:\\db\\it's.mdb", "'C:\\db\\it''s.mdb'"},
        {"C:\\db\\semi;colon.mdb", "\"C:\\db\\semi;colon.mdb\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MakeDatabase(c.file);
        auto conn = Connection::Create();
        conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + c.dataSource +
                       ";Jet OLEDB:Database Password=;Persist Security Info=False",
                   "", "", -1);
        EXPECT_EQ(conn->State(), adStateOpen);
        conn->Execute("CREATE TABLE Marker (Name VARCHAR(50))");
        conn->Execute("INSERT INTO Marker VALUES (?)", {Variant(c.file)});
        // The data went into that very file.
        auto again = Connection::Create();
        // A second connection, opened under the other provider name while the first is still open,
        // must find the row. Had the quoted path been misread in the first Open, the marker would
        // not tell, so its value is the plain file name.
        again->Open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + c.dataSource);
        EXPECT_EQ(again->Execute("SELECT Name FROM Marker")->Fields("name").Value().ToString(), c.file);
    }
}

TEST(Connection, FailedOpenKeepsTheStringAndTheStateClosed) {
    auto conn = Connection::Create();
    const std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\nowhere\\missing.mdb";
    const com::Error e = ErrorOf([&] { conn->Open(cs, "", "", -1); });
    EXPECT_EQ(e.Number, errUnspecified);
    EXPECT_NE(e.Description.find("Could not find file"), std::string::npos) << e.Description;
    // The string handed to Open is kept although the open failed, so a caller can read it back.
    EXPECT_EQ(conn->ConnectionString(), cs);
    EXPECT_EQ(conn->State(), adStateClosed);
    EXPECT_FALSE(std::filesystem::exists(bx::HostPath("C:\\nowhere\\missing.mdb")));  // not created
    EXPECT_EQ(ErrorOf([&] { conn->Close(); }).Number, adErrObjectClosed);
}

TEST(Connection, OpenStatesAndProviders) {
    MakeDatabase("C:\\db\\states.mdb");
    auto conn = Connection::Create();
    conn->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db\\states.mdb");
    // Open without arguments uses the string set before it.
    conn->Open();
    EXPECT_EQ(conn->State(), adStateOpen);
    EXPECT_EQ(ErrorOf([&] { conn->Open(); }).Number, adErrObjectOpen);
    // The error is about the state: the string cannot be replaced while the connection is open,
    // whatever the new text is.
    EXPECT_EQ(ErrorOf([&] { conn->SetConnectionString("x"); }).Number, adErrObjectOpen);
    conn->Close();
    EXPECT_EQ(conn->State(), adStateClosed);

    // The data source names no file either, yet the unknown provider is what gets reported.
    EXPECT_EQ(ErrorOf([&] { Connection::Create()->Open("Provider=NoSuch.Provider;Data Source=x"); }).Number,
              adErrProviderNotFound);
}

TEST(Connection, AFileThatIsNoDatabaseIsRefusedAtOpen) {
    const std::string host = bx::HostPath("C:\\db\\text.mdb");
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // An empty file opens as a new database, as the other tests rely on; a file with other content
    // must be refused by Open itself, before any statement runs.
    std::ofstream(host) << "this is not a database file, just some text that is long enough to have a header";
    const com::Error e =
        ErrorOf([&] { Connection::Create()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db\\text.mdb"); });
    EXPECT_EQ(e.Number, errUnspecified);
    EXPECT_NE(e.Description.find("Unrecognized database format"), std::string::npos) << e.Description;
}

TEST(Connection, SqlTextIsOneStatementWithoutNul) {
    MakeDatabase("C:\\db\\one.mdb");
    auto conn = Connection::Create();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db\\one.mdb");
    conn->Execute("CREATE TABLE T (A INTEGER)");
    conn->Execute("INSERT INTO T VALUES (1)");
    // A second statement, or one hidden behind a NUL, never runs.
    EXPECT_EQ(ErrorOf([&] { conn->Execute("SELECT * FROM T; DELETE FROM T"); }).Number, errSyntax);
    // The text is joined from std::string pieces because a plain literal would end at its first
    // NUL and the rest would never reach Execute.
    EXPECT_EQ(ErrorOf([&] { conn->Execute(std::string("SELECT * FROM T") + '\0' + "; DELETE FROM T"); }).Number,
              errSyntax);
    // The part before the NUL is a complete statement that matches no row. It must still be
    // refused, not run in its shortened form.
    EXPECT_EQ(ErrorOf([&] { conn->Execute(std::string("DELETE FROM T WHERE A=2") + '\0' + " OR 1=1"); }).Number,
              errSyntax);
    // The row with A=1 is still there, so neither the stacked DELETE nor the OR 1=1 took effect.
    EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM T")->Fields(0).Value().ToLong(), 1);
}

TEST(Connection, JoinedSelectStarNamesRepeatedColumnsWithTheirTable) {
    MakeDatabase("C:\\db\\join.mdb");
    auto conn = Connection::Create();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db\\join.mdb");
    conn->Execute("CREATE TABLE ImageBild_T (ImageBildID INTEGER PRIMARY KEY, RootId INTEGER)");
    conn->Execute("CREATE TABLE Root_T (RootId INTEGER PRIMARY KEY, RootDirectory VARCHAR(50))");
    // The left join gives one row: ImageBildID 1, ImageBild_T.RootId 4, and Null for both Root_T
    // columns. The two RootId columns therefore hold different values and cannot be mistaken for
    // each other.
    conn->Execute("INSERT INTO ImageBild_T VALUES (1, 4)");  // no root 4
    auto rs = conn->Execute("SELECT * FROM ImageBild_T LEFT JOIN Root_T ON ImageBild_T.RootId=Root_T.RootId");
    EXPECT_EQ(rs->Fields("ImageBild_T.RootId").Value().ToLong(), 4);
    EXPECT_TRUE(rs->Fields("Root_T.RootId").Value().IsNull());
    EXPECT_TRUE(rs->Fields("rootdirectory").Value().IsNull());
    EXPECT_EQ(rs->Fields("RootId").Value().ToLong(), 4);  // the first of that name
    EXPECT_EQ(rs->Fields(1).Name(), "ImageBild_T.RootId");
    // A name that occurs once in the result stays without its table.
    EXPECT_EQ(rs->Fields(0).Name(), "ImageBildID");
    EXPECT_EQ(ErrorOf([&] { rs->Fields("Other_T.RootId"); }).Number, adErrItemNotFound);
    // Naming the column with its table in a column list reads either way.
    auto listed = conn->Execute("SELECT ImageBild_T.RootId FROM ImageBild_T");
    EXPECT_EQ(listed->Fields("ImageBild_T.RootId").Value().ToLong(), 4);
    EXPECT_EQ(listed->Fields("RootId").Value().ToLong(), 4);
}

TEST(Connection, NullFieldValueRaisesInvalidUseOfNullWhereTheRunTimeDoes) {
    MakeDatabase("C:\\db\\null.mdb");
    auto conn = Connection::Create();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db\\null.mdb");
    conn->Execute("CREATE TABLE GlobalList_T (GlobalListID INTEGER PRIMARY KEY, ListID INTEGER, ListText VARCHAR(50))");
    conn->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (4, NULL)");
    auto rs = conn->Execute("SELECT * FROM GlobalList_T Where ListID=4");
    // Reading the Null is no error; only converting it to a string raises.
    const Variant v = rs->Fields("ListText").Value();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(ErrorOf([&] { v.ToString(); }).Number, com::errInvalidUseOfNull);
}

TEST(Connection, ServerProvidersWithoutAMappedServerFailAsAnUnknownServer) {
    // No file is written at this path, so the map has no entry for NOSERVER.
    setenv("BX_ADO_SERVERS", (bx::testing::MakeTempDir("map") + "/none.ini").c_str(), 1);
    const com::Error e = ErrorOf([&] {
        Connection::Create()->Open(
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=;Password=;"
            "Initial Catalog='db';Data Source='NOSERVER'");
    });
    EXPECT_EQ(e.Number, errUnspecified);
    EXPECT_NE(e.Description.find("SQL Server does not exist or access denied"), std::string::npos);
    unsetenv("BX_ADO_SERVERS");
}

TEST(Connection, ServerProvidersReachTheServerTheMapNames) {
    const char* pg = std::getenv("BX_PG_ODBC");
    // The macro has to leave the test here, since a null pg must not reach the std::string below.
    if (!pg || !*pg) BX_DATABASE_SERVER_MISSING("BX_PG_ODBC is not set: no PostgreSQL server (scripts/services starts one)");
    const std::string odbc = pg;
    // The matches hold iterators into odbc, which therefore has to stay alive and unchanged while
    // they are used.
    std::smatch port, uid, pwd, db;
    ASSERT_TRUE(std::regex_search(odbc, port, std::regex("Port=([0-9]+)")));
    ASSERT_TRUE(std::regex_search(odbc, uid, std::regex("Uid=([^;]+)")));
    ASSERT_TRUE(std::regex_search(odbc, pwd, std::regex("Pwd=([^;]+)")));
    ASSERT_TRUE(std::regex_search(odbc, db, std::regex("Database=([^;]+)")));
    // Connecting with the ODBC string first separates an unreachable server from a failure of the
    // mapping tested below.
    try {
        auto probe = Connection::Create();
        probe->Open(odbc);
    } catch (const com::Error& e) {
        BX_DATABASE_SERVER_MISSING("the PostgreSQL server of BX_PG_ODBC cannot be reached: " + e.Description);
    }
    const std::string map = bx::testing::MakeTempDir("map") + "/servers.ini";
    // The entry has no user, password or database, so these must come from the provider string.
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first Open.
    std::ofstream(map) << "; test servers\n[DBHOST\\SQLEXPRESS]\nODBC=Driver={PostgreSQL Unicode};Server=127.0.0.1;Port="
                       << port[1] << ";BoolsAsChar=0\n";
    setenv("BX_ADO_SERVERS", map.c_str(), 1);
    // The section is written in upper case and the first data source in lower case, so the lookup
    // has to ignore case. The second string adds a Failover Partner, which must not stop the open.
    const std::string strings[] = {
        "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=" + uid[1].str() + ";Password=" + pwd[1].str() +
            ";Initial Catalog='" + db[1].str() + "';Data Source='dbhost\\sqlexpress'",
        "Provider=SQLNCLI;Failover Partner=OTHER;User ID=" + uid[1].str() + ";Password=" + pwd[1].str() +
            ";Persist Security Info=False;Initial Catalog='" + db[1].str() + "';Data Source='DBHOST\\SQLEXPRESS'",
    };
    for (const auto& cs : strings) {
        auto conn = Connection::Create();
        conn->Open(cs, "", "", -1);
        // The server itself reports the database and user, which shows that both values reached
        // it.
        auto rs = conn->Execute("SELECT current_database() AS db, current_user AS who");
        EXPECT_EQ(rs->Fields("DB").Value().ToString(), db[1].str());
        EXPECT_EQ(rs->Fields("who").Value().ToString(), uid[1].str());
    }
    // A wrong password is refused by the server.
    const com::Error e = ErrorOf([&] {
        Connection::Create()->Open("Provider=SQLOLEDB.1;User ID=" + uid[1].str() +
                                   ";Password=wrong;Initial Catalog='" + db[1].str() +
                                   "';Data Source='DBHOST\\SQLEXPRESS'");
    });
    EXPECT_EQ(e.Number, errUnspecified);
    unsetenv("BX_ADO_SERVERS");
}

}  // namespace
