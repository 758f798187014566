/*
 * Builds a throwaway database for a test, either an empty Jet file on the test's drive C: or a
 * schema of its own on a PostgreSQL server, and keeps the connection values that reach it. Make
 * opens an admin connection, which Execute, CreateTables and AddListEntry then use and through
 * which the destructor drops the schema. StoreAsMain writes the values to the registry as the main
 * settings for the library to load.
 */
#include "databases.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "conn/scrambler.h"
#include "conn_fixture.h"
#include "platform/win32/paths.h"

namespace conntest {

namespace {

int g_counter = 0;

// Separators inside braces do not split, so A={x;y};B=1 gives A={x;y} and B=1. An empty part at
// the end is dropped, one in the middle is kept.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    int braces = 0;
    for (char c : s) {
        if (c == '{') ++braces;
        if (c == '}') --braces;
        if (c == sep && braces == 0) {
            out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(part);
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// When PostgreSQL is not configured or cannot be reached, the result is null and skip receives the
// reason, so skip must point to a string for that engine. Later failures are thrown.
std::unique_ptr<HostDatabase> HostDatabase::Make(const std::string& engine, const std::string& serverMap,
                                                 std::string* skip) {
    std::unique_ptr<HostDatabase> db(new HostDatabase());
    if (engine == "jet") {
        const std::string file = "C:\\Data\\host " + std::to_string(++g_counter) + ".mdb";
        const std::string host = bx::HostPath(file);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::ofstream(host, std::ios::binary).flush();
        db->values_.Type = BXConn::dbTypeJet;
        db->values_.Database = file;
        db->admin_ = ado::Connection::Create();
        std::string cs;
        BXConn::BuildConnectString(db->values_, cs);
        db->admin_->Open(cs);
        return db;
    }

    const char* pg = std::getenv("BX_PG_ODBC");
    if (!pg || !*pg) {
        *skip = "BX_PG_ODBC is not set: no PostgreSQL server (scripts/services starts one)";
        return nullptr;
    }
    db->admin_ = ado::Connection::Create();
    try {
        db->admin_->Open(pg);
    } catch (const com::Error& e) {
        *skip = "the PostgreSQL server of BX_PG_ODBC cannot be reached: " + e.Description;
        return nullptr;
    }
    // Process id and counter keep parallel runs and several databases of one run apart, as in
    // bxconn_4711_2. The name is set before the schema is created, so the destructor cleans up if
    // a later step throws.
    db->schema_ = "bxconn_" + std::to_string(getpid()) + "_" + std::to_string(++g_counter);
    db->admin_->Execute("DROP SCHEMA IF EXISTS " + db->schema_ + " CASCADE");
    db->admin_->Execute("CREATE SCHEMA " + db->schema_);
    db->admin_->Execute("SET search_path TO " + db->schema_);

    // The server map gets the server's address; the catalog, user and
    // password come from the connection string under test.
    std::string mapped;
    for (const std::string& part : Split(pg, ';')) {
        const std::string key = Lower(part.substr(0, part.find('=')));
        if (key == "uid") {
            db->values_.User = part.substr(part.find('=') + 1);
        } else if (key == "pwd") {
            db->values_.Password = part.substr(part.find('=') + 1);
        } else if (key == "database") {
            db->values_.Database = part.substr(part.find('=') + 1);
        } else {
            mapped += part + ";";
        }
    }
    // search_path belongs to a session, so the SET above does not reach connections opened through
    // the server map; they get their own here. The braces keep the value in one piece.
    mapped += "ConnSettings={SET search_path TO " + db->schema_ + "}";
    std::ofstream(serverMap, std::ios::binary) << "[BXCONN\\PGTEST]\nODBC=" << mapped << "\n";
    db->values_.Type = BXConn::dbTypeSqlServer;
    db->values_.Server = "BXCONN\\PGTEST";
    return db;
}

// A Jet database has no schema name and skips this. Errors are swallowed because an exception
// leaving a destructor ends the program.
HostDatabase::~HostDatabase() {
    if (!schema_.empty() && admin_) {
        try {
            admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        } catch (...) {
        }
    }
}

void HostDatabase::Execute(const std::string& sql) {
    admin_->Execute(sql);
}

void HostDatabase::CreateTables(bool patients, bool version, bool globalList) {
    if (patients) Execute("CREATE TABLE Patient_T (PatientID integer, Name varchar(50))");
    if (version) Execute("CREATE TABLE Version (Major integer)");
    if (globalList) Execute("CREATE TABLE GlobalList_T (ListID integer, ListText varchar(100))");
}

// Bound parameters let the text contain quotes.
void HostDatabase::AddListEntry(int listId, const std::string& text) {
    admin_->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (?, ?)",
                    {com::Variant(static_cast<int32_t>(listId)), com::Variant(text)});
}

void HostDatabase::StoreAsMain(const std::string& root) const {
    const std::string key = root + "\\DB";
    SetSz(HKEY_LOCAL_MACHINE, key, "DB_PerUser", "0");
    SetSz(HKEY_LOCAL_MACHINE, key, "DatabaseType", std::to_string(values_.Type));
    SetSz(HKEY_LOCAL_MACHINE, key, "DBServerName", values_.Server);
    SetSz(HKEY_LOCAL_MACHINE, key, "DBDatabase", values_.Database);
    SetSz(HKEY_LOCAL_MACHINE, key, "DBUserName", values_.User);
    SetSz(HKEY_LOCAL_MACHINE, key, "DBPassword", BXConn::ScramblePassword(values_.Password));
}

}  // namespace conntest
