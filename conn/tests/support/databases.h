// A host database for the connection tests, on either engine: a file
// database (a SQLite file at a Windows path of drive C:) or, when
// scripts/services started it (BX_PG_ODBC), a schema of its own on the
// PostgreSQL server, reached by the server types through the server map.
#pragma once

#include <memory>
#include <string>

#include "conn/connstring.h"
#include "platform/ado/ado.h"

namespace conntest {

class HostDatabase {
public:
    // "jet" or "pg". Empty, with the reason in *skip, when the engine is not
    // available. serverMap is the host path of the server map (BX_ADO_SERVERS).
    static std::unique_ptr<HostDatabase> Make(const std::string& engine, const std::string& serverMap,
                                              std::string* skip);
    ~HostDatabase();

    // Runs a statement as the database's owner.
    void Execute(const std::string& sql);
    // The tables the connection test looks for, or only some of them.
    void CreateTables(bool patients = true, bool version = true, bool globalList = true);
    // A row of the global list.
    void AddListEntry(int listId, const std::string& text);

    // What a connection string for this database is made of (type 0 through
    // the server map, or type 1); the password is the working one.
    const BXConn::ConnectValues& Values() const { return values_; }
    bool IsServer() const { return values_.Type == BXConn::dbTypeSqlServer; }

    // Stores the values as the machine's main database settings under root.
    void StoreAsMain(const std::string& root) const;

private:
    HostDatabase() = default;
    std::shared_ptr<ado::Connection> admin_;
    std::string schema_;
    BXConn::ConnectValues values_;
};

}  // namespace conntest
