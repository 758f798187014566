// A database of each engine for the tests: the file database (always) and
// PostgreSQL through ODBC when scripts/services started it (BX_PG_ODBC).
// Without a reachable server the PostgreSQL cases skip themselves, except
// in CI (the environment variable CI set, not "false" or "0"), where they fail.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ado/ado.h"

namespace adotest {

class EngineTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Fills the fresh database; by default the engine tests' own tables.
    virtual void CreateTables(ado::Connection& conn);

    bool IsSqlite() const { return GetParam() == "sqlite"; }
    // A new open connection to the test database.
    std::shared_ptr<ado::Connection> Connect() const;
    // Runs a statement and gives its first value.
    com::Variant Scalar(const std::string& sql) const;
    // Runs SQL with the engine's own client (sqlite3 on the file, psql in the
    // test's schema), as another program would, and gives what it prints:
    // unaligned, one row a line, no headers. A failure of the client fails
    // the test.
    std::string NativeQuery(const std::string& sql) const;
    // Runs SQL whose texts are Windows-1252 bytes with the engine's own
    // client, as an older program wrote them: the file keeps the bytes, the
    // server takes them in the client's code page.
    void WriteInCodePage(const std::string& sql) const;
    // The file database's file (empty on the server).
    std::string SqliteFile() const { return sqliteFile_; }

    std::string connectionString_;
    std::shared_ptr<ado::Connection> conn_;
    std::string sqliteFile_;

private:
    std::shared_ptr<ado::Connection> admin_;
    std::string schema_;
};

std::string EngineName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace adotest
