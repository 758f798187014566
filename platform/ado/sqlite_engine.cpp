// The file database: a SQLite database file.
#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/ado/engine.h"
#include "platform/win32/codepage.h"

namespace ado::detail {
namespace {

constexpr const char* kSource = "Microsoft JET Database Engine";
constexpr int kLockWaitMs = 30000;

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

DataTypeEnum TypeOfDecl(const char* decl) {
    if (!decl) return adEmpty;  // an expression: decided by its values
    const std::string d = vb::UCase(decl);
    if (Has(d, "BOOL") || Has(d, "BIT") || Has(d, "YESNO")) return adBoolean;
    if (Has(d, "DATE") || Has(d, "TIME")) return adDate;
    if (Has(d, "SMALLINT") || Has(d, "TINYINT") || Has(d, "SHORT") || Has(d, "BYTE")) return adSmallInt;
    if (Has(d, "BIGINT")) return adBigInt;
    if (Has(d, "INT") || Has(d, "COUNTER")) return adInteger;
    if (Has(d, "CHAR") || Has(d, "TEXT") || Has(d, "CLOB") || Has(d, "MEMO")) return adVarWChar;
    if (Has(d, "REAL") || Has(d, "FLOA") || Has(d, "DOUB") || Has(d, "NUM") || Has(d, "DEC") || Has(d, "CURRENCY") ||
        Has(d, "MONEY"))
        return adDouble;
    if (Has(d, "BLOB") || Has(d, "BINARY") || Has(d, "IMAGE")) return adLongVarBinary;
    return adVarWChar;
}

com::Variant FromInteger(sqlite3_int64 v, DataTypeEnum type) {
    if (type == adBoolean) return com::Variant(v != 0);
    if (type == adSmallInt && v >= INT16_MIN && v <= INT16_MAX) return com::Variant(static_cast<int16_t>(v));
    if (v >= INT32_MIN && v <= INT32_MAX) return com::Variant(static_cast<int32_t>(v));
    return com::Variant(static_cast<double>(v));
}

com::Variant Cell(sqlite3_stmt* st, int i, DataTypeEnum type) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        return com::Variant::Null();
    case SQLITE_INTEGER:
        return FromInteger(sqlite3_column_int64(st, i), type);
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(st, i);
        if (type == adBoolean) return com::Variant(v != 0);
        return com::Variant(v);
    }
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const int n = sqlite3_column_bytes(st, i);
        // Rows an older program wrote in the code page read as it meant them.
        std::string s = bx::ValidUtf8(std::string_view(p ? p : "", p ? static_cast<size_t>(n) : 0));
        double days = 0;
        if (type == adDate && DateFromText(s, &days)) return com::Variant::Date(days);
        return com::Variant(std::move(s));
    }
    default: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        const int n = sqlite3_column_bytes(st, i);
        return com::Variant(std::string(p ? p : "", p ? static_cast<size_t>(n) : 0));
    }
    }
}

DataTypeEnum TypeOfValue(const com::Variant& v) {
    switch (v.VarType()) {
    case com::vbInteger: return adSmallInt;
    case com::vbLong: return adInteger;
    case com::vbDouble: return adDouble;
    case com::vbBoolean: return adBoolean;
    case com::vbDate: return adDate;
    default: return adVarWChar;
    }
}

class Statement {
public:
    explicit Statement(sqlite3_stmt* st) : st_(st) {}
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_;
};

class SqliteEngine final : public Engine {
public:
    SqliteEngine(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteEngine() override { sqlite3_close_v2(db_); }

    Result Run(const std::string& sqlText, const std::vector<com::Variant>& params) override {
        const std::string sql = bx::ValidUtf8(sqlText);
        // A NUL would end the statement early and the rest would be dropped
        // silently; the file database refuses such text.
        if (sql.find('\0') != std::string::npos)
            Fail(errSyntax, kSource, "Invalid character in SQL statement.");
        if (sql.size() >= INT_MAX) Fail(errSyntax, kSource, "The SQL statement is too long.");
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
        Statement st(raw);
        if (rc != SQLITE_OK) Raise(rc);
        if (!raw)
            Fail(errSyntax, kSource,
                 "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
        for (const char* p = tail; p && *p; ++p) {
            if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
                Fail(errSyntax, kSource, "Characters found after end of SQL statement.");
        }
        const int needed = sqlite3_bind_parameter_count(raw);
        if (params.size() < static_cast<size_t>(needed))
            Fail(errParamNotOptional, kSource, "No value given for one or more required parameters.");
        if (params.size() > static_cast<size_t>(needed))
            Fail(adErrInvalidArgument, "ADODB.Command",
                 "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
        for (int i = 0; i < needed; ++i) Bind(raw, i + 1, params[static_cast<size_t>(i)]);

        Result r;
        const int n = sqlite3_column_count(raw);
        r.hasRows = n > 0;
        for (int i = 0; i < n; ++i) {
            Column c;
            c.name = sqlite3_column_name(raw, i) ? sqlite3_column_name(raw, i) : "";
            const char* table = sqlite3_column_table_name(raw, i);
            c.table = table ? table : "";
            c.type = TypeOfDecl(sqlite3_column_decltype(raw, i));
            r.columns.push_back(std::move(c));
        }
        for (;;) {
            const int step = sqlite3_step(raw);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) Raise(step);
            std::vector<com::Variant> row;
            row.reserve(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) row.push_back(Cell(raw, i, r.columns[static_cast<size_t>(i)].type));
            r.rows.push_back(std::move(row));
        }
        // Expression columns take the type of their first value.
        for (size_t i = 0; i < r.columns.size(); ++i) {
            if (r.columns[i].type != adEmpty) continue;
            r.columns[i].type = adVarWChar;
            for (const auto& row : r.rows) {
                if (!row[i].IsNull()) {
                    r.columns[i].type = TypeOfValue(row[i]);
                    break;
                }
            }
        }
        if (!r.hasRows) r.affected = sqlite3_changes(db_);
        return r;
    }

    // The write lock is taken at the start: a deferred transaction that reads
    // and then writes while another connection writes fails at once with
    // "locked" instead of waiting its turn.
    void Begin() override { Run("BEGIN IMMEDIATE", {}); }
    void Commit() override { Run("COMMIT", {}); }
    void Rollback() override { Run("ROLLBACK", {}); }
    bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

    std::vector<std::string> PrimaryKey(const std::string& table) override {
        std::string name = table;
        if (name.size() >= 2 && (name.front() == '[' || name.front() == '"')) name = name.substr(1, name.size() - 2);
        const Result r = Run("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", {com::Variant(name)});
        std::vector<std::string> keys;
        for (const auto& row : r.rows) keys.push_back(row[0].ToString());
        return keys;
    }

    Dialect dialect() const override { return Dialect::Sqlite; }
    const char* Source() const override { return kSource; }

private:
    static void Bind(sqlite3_stmt* st, int index, const com::Variant& v) {
        switch (v.VarType()) {
        case com::vbEmpty:
        case com::vbNull:
            sqlite3_bind_null(st, index);
            break;
        case com::vbInteger:
        case com::vbLong:
            sqlite3_bind_int64(st, index, v.ToLong());
            break;
        case com::vbDouble:
            sqlite3_bind_double(st, index, v.ToDouble());
            break;
        case com::vbBoolean:
            sqlite3_bind_int(st, index, v.ToBool() ? -1 : 0);  // True is -1 in the file database
            break;
        case com::vbDate: {
            const std::string text = DateToText(v.ToDate());
            sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case com::vbString: {
            // The file holds UTF-8 only, so that every other program reads it.
            const std::string s = bx::ValidUtf8(*v.AsString());
            sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default:
            Fail(adErrInvalidArgument, "ADODB.Command",
                 "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
        }
    }

    [[noreturn]] void Raise(int rc) const {
        const std::string msg = sqlite3_errmsg(db_);
        const int primary = rc & 0xff;
        if (msg.rfind("no such table: ", 0) == 0) {
            Fail(errObjectNotFound, kSource,
                 "The Microsoft Jet database engine cannot find the input table or query '" + msg.substr(15) +
                     "'.  Make sure it exists and that its name is spelled correctly.");
        }
        if (msg.rfind("no such column: ", 0) == 0 || Has(msg, " has no column named "))
            Fail(errParamNotOptional, kSource, "No value given for one or more required parameters.");
        if (primary == SQLITE_CONSTRAINT) {
            if (Has(msg, "UNIQUE") || Has(msg, "PRIMARY KEY"))
                Fail(errIntegrity, kSource,
                     "The changes you requested to the table were not successful because they would create "
                     "duplicate values in the index, primary key, or relationship.");
            Fail(errIntegrity, kSource, "The changes you requested violate a constraint of the table (" + msg + ").");
        }
        if (Has(msg, "syntax error") || Has(msg, "incomplete input") || Has(msg, "unrecognized token"))
            Fail(errSyntax, kSource, "Syntax error in SQL statement (" + msg + ").");
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            Fail(errUnspecified, kSource, "Could not update; currently locked.");
        if (primary == SQLITE_NOTADB) Fail(errUnspecified, kSource, "Unrecognized database format '" + path_ + "'.");
        Fail(errUnspecified, kSource, msg);
    }

    sqlite3* db_;
    std::string path_;
};

}  // namespace

std::unique_ptr<Engine> OpenSqlite(const std::string& hostPath) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(hostPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        Fail(errUnspecified, kSource, "Could not find file '" + hostPath + "'.");
    }
    sqlite3_extended_result_codes(db, 1);
    // Several workstations share the file. Each commit holds the write lock
    // only for a moment, and readers never block a writer, so a writer that
    // finds the file busy waits long enough for the other to finish a save of
    // many statements (or the other's transaction) rather than fail.
    sqlite3_busy_timeout(db, kLockWaitMs);
    auto engine = std::make_unique<SqliteEngine>(db, hostPath);
    engine->Run("SELECT count(*) FROM sqlite_master", {});  // fails here on a file that is no database
    // Write-ahead logging: a commit appends to the log instead of rewriting
    // the file through a journal, and a reader sees the last commit without
    // waiting for a writer. The mode is kept in the file; a file that cannot
    // take it (a read-only folder) stays in its own mode. In that log a
    // commit is flushed to the disk at the next checkpoint, not on its own:
    // a power failure may lose the last commits, never the file's
    // consistency, as with the file database's own lazy commits.
    try {
        const Result mode = engine->Run("PRAGMA journal_mode=WAL", {});
        if (!mode.rows.empty() && SameText(mode.rows[0][0].ToString(), "wal"))
            engine->Run("PRAGMA synchronous=NORMAL", {});
    } catch (const com::Error&) {
    }
    return engine;
}

}  // namespace ado::detail
