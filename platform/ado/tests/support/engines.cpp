#include "platform/ado/tests/support/engines.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/testing/database_server.h"
#include "platform/win32/paths.h"

namespace adotest {
namespace {

std::atomic<int> counter{0};

// The tables every engine test works on, in each engine's own DDL. Flags are
// small whole numbers, as in the host's database.
const char* kSqliteTables[] = {
    "CREATE TABLE Item_T (ItemID INTEGER PRIMARY KEY AUTOINCREMENT, Num INTEGER, Small SMALLINT, "
    "Amount DOUBLE, Label VARCHAR(255), Stamp DATETIME, Flag SMALLINT, Note VARCHAR(50) DEFAULT 'new')",
    "CREATE TABLE Code_T (Code VARCHAR(20) PRIMARY KEY, Txt VARCHAR(50))",
};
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
        std::ofstream(host).close();  // an empty file is an empty database
        connectionString_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + windows +
                            ";Jet OLEDB:Database Password=;Persist Security Info=False";
    } else {
        const char* pg = std::getenv("BX_PG_ODBC");
        if (!pg || !*pg) BX_DATABASE_SERVER_MISSING("BX_PG_ODBC is not set: no PostgreSQL server (scripts/services starts one)");
        admin_ = ado::Connection::Create();
        try {
            admin_->Open(pg);
        } catch (const com::Error& e) {
            admin_.reset();
            BX_DATABASE_SERVER_MISSING("the PostgreSQL server of BX_PG_ODBC cannot be reached: " + e.Description);
        }
        // Test processes run in parallel on one database: each works in a schema of its own.
        schema_ = "bx_" + std::to_string(getpid()) + "_" + std::to_string(n);
        admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        admin_->Execute("CREATE SCHEMA " + schema_);
        connectionString_ = std::string(pg) + ";ConnSettings={SET search_path TO " + schema_ + "}";
    }
    conn_ = Connect();
    CreateTables(*conn_);
}

void EngineTest::CreateTables(ado::Connection& conn) {
    for (const char* ddl : IsSqlite() ? kSqliteTables : kPostgresTables) conn.Execute(ddl);
}

void EngineTest::TearDown() {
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

com::Variant EngineTest::Scalar(const std::string& sql) const {
    auto rs = conn_->Execute(sql);
    if (rs->Eof()) return com::Variant();
    return rs->Fields(0).Value();
}

std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace adotest
