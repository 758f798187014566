/*
 * Gives a test a fresh database holding the same two tables, on SQLite or PostgreSQL, and a way to
 * look at it from outside the ado layer. SetUp builds the connection string first, then connects
 * and creates the tables, so a later Connect reaches the same database. NativeQuery goes through
 * the engine's command-line client and relies on the file or schema chosen in SetUp.
 */
#include "platform/ado/tests/support/engines.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ado/engine.h"
#include "platform/com/runtime.h"
#include "platform/testing/database_server.h"
#include "platform/win32/paths.h"

namespace adotest {
namespace {

// Shared by SetUp and NativeQuery, so test numbers may have gaps. It is unique only within one
// process; names that must differ between processes add the process id.
std::atomic<int> counter{0};

// The tables every engine test works on, in each engine's own DDL. Flags are
// small whole numbers, as in the host's database.
const char* kSqliteTables[] = {
    "CREATE TABLE Item_T (ItemID INTEGER PRIMARY KEY AUTOINCREMENT, Num INTEGER, Small SMALLINT, "
    "Amount DOUBLE, Label VARCHAR(255), Stamp DATETIME, Flag SMALLINT, Note VARCHAR(50) DEFAULT 'new')",
    "CREATE TABLE Code_T (Code VARCHAR(20) PRIMARY KEY, Txt VARCHAR(50))",
};
// Column names and order must match the SQLite list. The names are unquoted, so PostgreSQL folds
// them: Item_T is stored as item_t.
const char* kPostgresTables[] = {
    "CREATE TABLE Item_T (ItemID SERIAL PRIMARY KEY, Num INTEGER, Small SMALLINT, "
    "Amount DOUBLE PRECISION, Label VARCHAR(255), Stamp TIMESTAMP, Flag SMALLINT, Note VARCHAR(50) DEFAULT 'new')",
    "CREATE TABLE Code_T (Code VARCHAR(20) PRIMARY KEY, Txt VARCHAR(50))",
};

}  // namespace

void EngineTest::SetUp() {
    const int n = counter++;
    if (IsSqlite()) {
        const std::string windows = "C:\\ado\\test" + std::to_string(n) + ".mdb";
        const std::string host = bx::HostPath(windows);
        ASSERT_FALSE(host.empty());
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        // Opening for output also truncates, which matters because TearDown leaves the file
        // behind.
        std::ofstream(host).close();  // an empty file is an empty database
        sqliteFile_ = host;
        connectionString_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + windows +
                            ";Jet OLEDB:Database Password=;Persist Security Info=False";
    } else {
        const char* pg = std::getenv("BX_PG_ODBC");
        if (!pg || !*pg) BX_DATABASE_SERVER_MISSING("BX_PG_ODBC is not set: no PostgreSQL server (scripts/services starts one)");
        admin_ = ado::Connection::Create();
        try {
            admin_->Open(pg);
        } catch (const com::Error& e) {
            // With admin_ empty, TearDown has no schema to drop.
            admin_.reset();
            BX_DATABASE_SERVER_MISSING("the PostgreSQL server of BX_PG_ODBC cannot be reached: " + e.Description);
        }
        // Test processes run in parallel on one database: each works in a schema of its own.
        schema_ = "bx_" + std::to_string(getpid()) + "_" + std::to_string(n);
        // Process ids get reused, so a killed run may have left a schema with this name, such as
        // bx_4711_0.
        admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        admin_->Execute("CREATE SCHEMA " + schema_);
        // Every connection opened with this string starts in the test's schema, so unqualified
        // table names resolve there. admin_ lacks the setting and must name the schema itself.
        connectionString_ = std::string(pg) + ";ConnSettings={SET search_path TO " + schema_ + "}";
    }
    conn_ = Connect();
    CreateTables(*conn_);
}

void EngineTest::CreateTables(ado::Connection& conn) {
    // The conditional yields an array only while both lists have the same length; a table added to
    // just one breaks the build.
    for (const char* ddl : IsSqlite() ? kSqliteTables : kPostgresTables) conn.Execute(ddl);
}

void EngineTest::TearDown() {
    // Released before the drop, since a transaction left open on it could hold locks that DROP
    // SCHEMA would wait for.
    conn_.reset();
    if (admin_ && !schema_.empty()) {
        try {
            admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        } catch (const com::Error& e) {
            ADD_FAILURE() << "dropping the test schema failed: " << e.Description;
        }
    }
    admin_.reset();
}

std::shared_ptr<ado::Connection> EngineTest::Connect() const {
    auto c = ado::Connection::Create();
    c->Open(connectionString_);
    return c;
}

// Returns the first column of the first row, or a default Variant if there is no row.
com::Variant EngineTest::Scalar(const std::string& sql) const {
    auto rs = conn_->Execute(sql);
    if (rs->Eof()) return com::Variant();
    return rs->Fields(0).Value();
}

// Returns the client's raw output, line ends included: SELECT 1, 'a' gives "1|a\n" on both
// engines. A failing client fails the test, but whatever it printed is still returned.
std::string EngineTest::NativeQuery(const std::string& sql) const {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("bx_native_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    const std::string input = (dir / "in.sql").string(), output = (dir / "out.txt").string(),
                      errors = (dir / "err.txt").string();
    std::string command;
    if (IsSqlite()) {
        std::ofstream(input, std::ios::binary) << sql << ";\n";
        command = "sqlite3 -batch -noheader -list '" + sqliteFile_ + "'";
    } else {
        std::string host, port, database, user, password;
        for (const auto& [key, value] : ado::detail::ParseConnectionString(std::getenv("BX_PG_ODBC"))) {
            if (vb::SameText(key, "Server")) host = value;
            if (vb::SameText(key, "Port")) port = value;
            if (vb::SameText(key, "Database")) database = value;
            if (vb::SameText(key, "Uid")) user = value;
            if (vb::SameText(key, "Pwd")) password = value;
        }
        // psql opens its own session without ConnSettings, so the schema has to be selected again.
        std::ofstream(input, std::ios::binary) << "SET search_path TO " << schema_ << ";\n" << sql << ";\n";
        std::ofstream(dir / "pgpass", std::ios::binary) << host << ':' << port << ':' << database << ':' << user
                                                         << ':' << password << '\n';
        // libpq ignores a password file that group or others can access.
        std::filesystem::permissions(dir / "pgpass", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Without ON_ERROR_STOP psql would exit with 0 after a failed statement, and -q keeps the
        // SET lines from adding to the output.
        command = "PGPASSFILE='" + (dir / "pgpass").string() + "' PGCLIENTENCODING=UTF8 psql -X -q -A -t -v ON_ERROR_STOP=1 -h '" + host +
                  "' -p '" + port + "' -U '" + user + "' -d '" + database + "'";
    }
    const int rc = std::system((command + " < '" + input + "' > '" + output + "' 2> '" + errors + "'").c_str());
    std::ifstream out(output, std::ios::binary), err(errors, std::ios::binary);
    const std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    const std::string complaint((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    EXPECT_EQ(rc, 0) << command << ": " << complaint;
    return printed;
}

// On PostgreSQL the SET overrides the client's UTF8, so byte 0x80 in sql arrives as the euro sign.
void EngineTest::WriteInCodePage(const std::string& sql) const {
    NativeQuery(IsSqlite() ? sql : "SET client_encoding TO 'WIN1252';\n" + sql);
}

// The parameter becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace adotest
