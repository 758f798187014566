// Database servers through the ODBC driver manager.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/ado/dialect.h"
#include "platform/ado/engine.h"
#include "platform/win32/codepage.h"

namespace ado::detail {
namespace {

constexpr const char* kSource = "Microsoft OLE DB Provider for ODBC Drivers";

// Text crosses as UTF-16 so that the driver converts nothing by the locale;
// statements, names and values are UTF-8 on this side, so every character
// the server holds comes back unchanged.
std::u16string ToUtf16(const std::string& s) { return bx::Utf8ToUtf16(s); }

std::string ToUtf8(const char16_t* p, size_t n) { return bx::Utf16ToUtf8(std::u16string_view(p, n)); }

// The driver's messages become error descriptions, which the system shows in
// its code page.
std::string ToAnsi(const char16_t* p, size_t n) { return bx::Utf16ToAnsi(std::u16string_view(p, n)); }

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC uses 16-bit SQLWCHAR");

struct Diagnostic {
    std::string state;
    std::string message;
};

Diagnostic Diagnose(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnostic d;
    for (SQLSMALLINT rec = 1; rec <= 5; ++rec) {
        SQLWCHAR state[6] = {};
        SQLWCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, text, 1024, &len);
        if (!SQL_SUCCEEDED(rc)) break;
        const size_t n = len < 0 ? 0 : std::min<size_t>(static_cast<size_t>(len), 1023);
        if (rec == 1) {
            d.state = ToAnsi(reinterpret_cast<const char16_t*>(state), 5);
            d.message = ToAnsi(reinterpret_cast<const char16_t*>(text), n);
        }
    }
    return d;
}

[[noreturn]] void RaiseDiag(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
    const Diagnostic d = Diagnose(type, handle);
    const std::string& s = d.state;
    const std::string msg = d.message.empty() ? fallback : d.message;
    if (s == "42S02" || s == "42P01")
        Fail(errObjectNotFound, kSource, "Invalid object name. " + msg);
    if (s == "42S22" || s == "42703")
        Fail(errParamNotOptional, kSource, "No value given for one or more required parameters. " + msg);
    if (s.rfind("23", 0) == 0)
        Fail(errIntegrity, kSource, "The statement conflicted with a constraint. " + msg);
    if (s.rfind("42", 0) == 0 || s == "37000")
        Fail(errSyntax, kSource, "Syntax error or access violation. " + msg);
    Fail(errUnspecified, kSource, msg);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) RaiseDiag(type, handle, what);
}

SQLHENV Environment() {
    // One environment for the process, made on first use.
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            Fail(errUnspecified, kSource, "The ODBC driver manager could not be initialised.");
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

class StatementHandle {
public:
    explicit StatementHandle(SQLHDBC dbc) {
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_), SQL_HANDLE_DBC, dbc, "Out of memory.");
    }
    ~StatementHandle() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT get() const { return h_; }

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

DataTypeEnum TypeOfSql(SQLSMALLINT t) {
    switch (t) {
    case SQL_SMALLINT:
    case SQL_TINYINT: return adSmallInt;
    case SQL_INTEGER: return adInteger;
    case SQL_BIGINT: return adBigInt;
    case SQL_BIT: return adBoolean;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL: return adDouble;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME: return adDBTimeStamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return adLongVarBinary;
    default: return adVarWChar;
    }
}

// Storage of one bound parameter, alive until the statement has run.
struct Param {
    SQLLEN ind = 0;
    SQLINTEGER i = 0;
    double d = 0;
    SQLSMALLINT small = 0;
    SQL_TIMESTAMP_STRUCT ts{};
    std::u16string text;
};

class OdbcEngine final : public Engine {
public:
    OdbcEngine(SQLHDBC dbc, Dialect dialect) : dbc_(dbc), dialect_(dialect) {}
    ~OdbcEngine() override {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }

    Result Run(const std::string& sql, const std::vector<com::Variant>& params) override {
        if (sql.find('\0') != std::string::npos) Fail(errSyntax, kSource, "Invalid character in SQL statement.");
        if (dialect_ != Dialect::Postgres) return Exec(sql, params);
        SetEncodingBack();
        // One statement per command, as the file database takes it, and one
        // that the driver passes on unchanged and splits as the server does:
        // a text built with a caller's clause cannot carry a second one. The
        // text is judged by the session's settings as they stand now (any
        // earlier statement may have changed them).
        const bool beyondAscii =
            std::any_of(sql.begin(), sql.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        bool standardStrings = true;
        if (beyondAscii || sql.find('\\') != std::string::npos) {
            const SessionReading& session = Session();
            // Text goes out as UTF-8; read in another encoding, a character
            // of several bytes can take the next byte in (a backslash, a
            // quote) and end a literal or a name where this check does not.
            if (!IsUtf8Name(session.encoding))
                Fail(errSyntax, kSource,
                     "A character beyond ASCII or a backslash in a literal is refused while the client "
                     "encoding is " + session.encoding + ", not UTF8.");
            standardStrings = session.standardStrings;
        }
        const std::string beyond = BeyondPostgresGrammar(sql, standardStrings, !params.empty());
        if (!beyond.empty())
            Fail(errSyntax, kSource,
                 "The statement holds " + beyond + ". A statement holds only names, numbers, operators, "
                 "parentheses, commas, plain quoted names and literals, and a \"?\" for each value.");
        Result r;
        try {
            r = Exec(sql, params);
        } catch (...) {
            session_.reset();
            throw;
        }
        // A statement can change the client encoding (SET, set_config, a
        // function that calls it), after which the server would take every
        // later text and value the driver sends as UTF-8 in that encoding.
        // The settings are read again after each, which also serves the
        // next statement's judgement.
        session_.reset();
        const SessionReading& after = Session();
        if (!IsUtf8Name(after.encoding)) {
            const std::string encoding = after.encoding;
            setBack_ = true;
            try {
                SetEncodingBack();
            } catch (const com::Error&) {
                // Tried again before anything else runs on the connection.
            }
            Fail(errSyntax, kSource,
                 "The statement set the client encoding to " + encoding + "; it is set back to UTF8.");
        }
        return r;
    }

    // Runs a statement as it is, unjudged: the engine's own, and any
    // statement on a server other than PostgreSQL.
    Result Exec(const std::string& sql, const std::vector<com::Variant>& params) {
        StatementHandle st(dbc_);
        const SQLHSTMT h = st.get();
        const std::u16string text = ToUtf16(sql);
        if (text.size() >= INT_MAX) Fail(errSyntax, kSource, "The SQL statement is too long.");
        const size_t needed = CountPlaceholders(sql);
        if (params.size() < needed)
            Fail(errParamNotOptional, kSource, "No value given for one or more required parameters.");
        if (params.size() > needed)
            Fail(adErrInvalidArgument, "ADODB.Command",
                 "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
        std::vector<Param> storage(params.size());
        for (size_t i = 0; i < params.size(); ++i) Bind(h, static_cast<SQLUSMALLINT>(i + 1), params[i], storage[i]);

        // Executed directly: the driver leaks when a prepared statement fails.
        const SQLRETURN rc = SQLExecDirectW(h, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.data())),
                                            static_cast<SQLINTEGER>(text.size()));
        Check(rc, SQL_HANDLE_STMT, h, "The statement failed.");
        Result r;
        SQLSMALLINT n = 0;
        Check(SQLNumResultCols(h, &n), SQL_HANDLE_STMT, h, "The result could not be described.");
        r.hasRows = n > 0;
        if (!r.hasRows) {
            SQLLEN count = -1;
            if (rc != SQL_NO_DATA) SQLRowCount(h, &count);
            r.affected = rc == SQL_NO_DATA ? 0 : static_cast<int32_t>(std::min<SQLLEN>(count, INT32_MAX));
            return r;
        }
        for (SQLSMALLINT i = 1; i <= n; ++i) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            Check(SQLDescribeColW(h, static_cast<SQLUSMALLINT>(i), name, 256, &nameLen, &type, &size, &digits,
                                  &nullable),
                  SQL_HANDLE_STMT, h, "The result could not be described.");
            Column c;
            c.name = ToUtf8(reinterpret_cast<const char16_t*>(name),
                            std::min<size_t>(nameLen < 0 ? 0 : static_cast<size_t>(nameLen), 255));
            c.type = TypeOfSql(type);
            SQLWCHAR table[256] = {};
            SQLSMALLINT tableLen = 0;
            if (SQL_SUCCEEDED(SQLColAttributeW(h, static_cast<SQLUSMALLINT>(i), SQL_DESC_BASE_TABLE_NAME, table,
                                               sizeof table, &tableLen, nullptr)) &&
                tableLen > 0) {
                c.table = ToUtf8(reinterpret_cast<const char16_t*>(table),
                                 std::min<size_t>(static_cast<size_t>(tableLen) / sizeof(SQLWCHAR), 255));
            }
            r.columns.push_back(std::move(c));
        }
        for (;;) {
            const SQLRETURN f = SQLFetch(h);
            if (f == SQL_NO_DATA) break;
            Check(f, SQL_HANDLE_STMT, h, "The rows could not be read.");
            std::vector<com::Variant> row;
            row.reserve(static_cast<size_t>(n));
            for (SQLSMALLINT i = 1; i <= n; ++i)
                row.push_back(Cell(h, static_cast<SQLUSMALLINT>(i), r.columns[static_cast<size_t>(i - 1)].type));
            r.rows.push_back(std::move(row));
        }
        return r;
    }

    void Begin() override {
        Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, dbc_, "The transaction could not begin.");
        inTransaction_ = true;
    }
    void Commit() override { End(SQL_COMMIT); }
    void Rollback() override { End(SQL_ROLLBACK); }
    bool InTransaction() const override { return inTransaction_; }

    std::vector<std::string> PrimaryKey(const std::string& table) override {
        if (dialect_ == Dialect::Postgres) SetEncodingBack();
        std::string name = table;
        if (name.size() >= 2 && (name.front() == '[' || name.front() == '"')) {
            name = name.substr(1, name.size() - 2);
        } else if (dialect_ == Dialect::Postgres) {
            name = vb::LCase(name);
        }
        StatementHandle st(dbc_);
        const std::u16string wide = ToUtf16(name);
        Check(SQLPrimaryKeysW(st.get(), nullptr, 0, nullptr, 0,
                              reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(wide.data())),
                              static_cast<SQLSMALLINT>(wide.size())),
              SQL_HANDLE_STMT, st.get(), "The keys of the table could not be read.");
        std::vector<std::pair<int, std::string>> keys;
        while (SQL_SUCCEEDED(SQLFetch(st.get()))) {
            const com::Variant column = Cell(st.get(), 4, adVarWChar);
            const com::Variant seq = Cell(st.get(), 5, adInteger);
            keys.emplace_back(seq.IsNull() ? 0 : seq.ToLong(), column.ToString());
        }
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> out;
        for (auto& k : keys) out.push_back(std::move(k.second));
        return out;
    }

    Dialect dialect() const override { return dialect_; }
    const char* Source() const override { return kSource; }

private:
    struct SessionReading {
        bool standardStrings;  // a backslash in a plain literal is itself
        std::string encoding;  // the client encoding
    };

    // The server's names of UTF-8, in any case: UTF8, and UNICODE, which it
    // keeps as given.
    static bool IsUtf8Name(const std::string& encoding) {
        return SameText(encoding, "UTF8") || SameText(encoding, "UNICODE");
    }

    // The session's settings that decide how the server reads a literal, as
    // read after the last statement, or read now. Their error, such as that
    // of a failed transaction, is the statement's.
    const SessionReading& Session() {
        if (!session_) {
            const Result r = Exec(
                "SELECT current_setting('standard_conforming_strings'), current_setting('client_encoding')", {});
            if (r.rows.empty() || r.rows[0].size() < 2)
                Fail(errUnspecified, kSource, "The session's settings are unknown.");
            session_ = SessionReading{SameText(r.rows[0][0].ToString(), "on"), r.rows[0][1].ToString()};
        }
        return *session_;
    }

    // A statement set another client encoding: UTF-8 again before anything
    // else runs on the connection.
    void SetEncodingBack() {
        if (!setBack_) return;
        session_.reset();
        Exec("SET client_encoding TO 'UTF8'", {});
        setBack_ = false;
    }

    void End(SQLSMALLINT how) {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
        inTransaction_ = false;
        session_.reset();  // a rollback undoes the transaction's settings too  // back to autocommit whatever the outcome
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        Check(rc, SQL_HANDLE_DBC, dbc_, "The transaction could not end.");
    }

    static void Bind(SQLHSTMT h, SQLUSMALLINT index, const com::Variant& v, Param& p) {
        SQLRETURN rc = SQL_SUCCESS;
        switch (v.VarType()) {
        case com::vbEmpty:
        case com::vbNull:
            p.ind = SQL_NULL_DATA;
            rc = SQLBindParameter(h, index, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &p.ind);
            break;
        case com::vbInteger:
        case com::vbLong:
            p.i = v.ToLong();
            rc = SQLBindParameter(h, index, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p.i, 0, nullptr);
            break;
        case com::vbDouble:
            p.d = v.ToDouble();
            rc = SQLBindParameter(h, index, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p.d, 0, nullptr);
            break;
        case com::vbBoolean:
            // True is -1, as in the file database: flags are small whole numbers.
            p.small = static_cast<SQLSMALLINT>(v.ToBool() ? -1 : 0);
            rc = SQLBindParameter(h, index, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &p.small, 0, nullptr);
            break;
        case com::vbDate: {
            const DateParts d = PartsFromDate(v.ToDate());
            p.ts.year = static_cast<SQLSMALLINT>(d.year);
            p.ts.month = static_cast<SQLUSMALLINT>(d.month);
            p.ts.day = static_cast<SQLUSMALLINT>(d.day);
            p.ts.hour = static_cast<SQLUSMALLINT>(d.hour);
            p.ts.minute = static_cast<SQLUSMALLINT>(d.minute);
            p.ts.second = static_cast<SQLUSMALLINT>(d.second);
            rc = SQLBindParameter(h, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &p.ts,
                                  sizeof p.ts, nullptr);
            break;
        }
        case com::vbString: {
            // The driver would end the text at a NUL without a word; refuse it instead.
            if (v.AsString()->find('\0') != std::string::npos)
                Fail(errMultipleStep, kSource,
                     "Multiple-step OLE DB operation generated errors. Check each OLE DB status value, if "
                     "available. No work was done. (A text value holds a NUL character.)");
            p.text = ToUtf16(*v.AsString());
            if (p.text.size() > INT32_MAX / 2) Fail(adErrInvalidArgument, "ADODB.Command", "The value is too long.");
            // The length is given, so a NUL inside the text is not an end.
            p.ind = static_cast<SQLLEN>(p.text.size() * sizeof(char16_t));
            const SQLULEN chars = std::max<SQLULEN>(p.text.size(), 1);
            rc = SQLBindParameter(h, index, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                  chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, chars, 0, p.text.data(), p.ind,
                                  &p.ind);
            break;
        }
        default:
            Fail(adErrInvalidArgument, "ADODB.Command",
                 "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
        }
        Check(rc, SQL_HANDLE_STMT, h, "A parameter could not be bound.");
    }

    static com::Variant Cell(SQLHSTMT h, SQLUSMALLINT i, DataTypeEnum type) {
        SQLLEN ind = 0;
        switch (type) {
        case adSmallInt:
        case adInteger:
        case adBigInt: {
            SQLBIGINT v = 0;
            Check(SQLGetData(h, i, SQL_C_SBIGINT, &v, sizeof v, &ind), SQL_HANDLE_STMT, h, "A value could not be read.");
            if (ind == SQL_NULL_DATA) return com::Variant::Null();
            if (type == adSmallInt && v >= INT16_MIN && v <= INT16_MAX) return com::Variant(static_cast<int16_t>(v));
            if (v >= INT32_MIN && v <= INT32_MAX) return com::Variant(static_cast<int32_t>(v));
            return com::Variant(static_cast<double>(v));
        }
        case adBoolean: {
            unsigned char v = 0;
            Check(SQLGetData(h, i, SQL_C_BIT, &v, sizeof v, &ind), SQL_HANDLE_STMT, h, "A value could not be read.");
            if (ind == SQL_NULL_DATA) return com::Variant::Null();
            return com::Variant(v != 0);
        }
        case adDouble: {
            double v = 0;
            Check(SQLGetData(h, i, SQL_C_DOUBLE, &v, sizeof v, &ind), SQL_HANDLE_STMT, h, "A value could not be read.");
            if (ind == SQL_NULL_DATA) return com::Variant::Null();
            return com::Variant(v);
        }
        case adDBTimeStamp: {
            SQL_TIMESTAMP_STRUCT ts{};
            Check(SQLGetData(h, i, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_HANDLE_STMT, h,
                  "A value could not be read.");
            if (ind == SQL_NULL_DATA) return com::Variant::Null();
            return com::Variant::Date(DateFromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute,
                                                    ts.second + ts.fraction / 1e9));
        }
        case adLongVarBinary: {
            std::string bytes;
            char buf[4096];
            for (;;) {
                const SQLRETURN rc = SQLGetData(h, i, SQL_C_BINARY, buf, sizeof buf, &ind);
                if (rc == SQL_NO_DATA) break;
                Check(rc, SQL_HANDLE_STMT, h, "A value could not be read.");
                if (ind == SQL_NULL_DATA) return com::Variant::Null();
                const size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf))
                                       ? sizeof buf
                                       : static_cast<size_t>(ind);
                bytes.append(buf, got);
                if (rc == SQL_SUCCESS) break;
            }
            return com::Variant(std::move(bytes));
        }
        default: {
            std::u16string text;
            char16_t buf[2048];
            for (;;) {
                const SQLRETURN rc = SQLGetData(h, i, SQL_C_WCHAR, buf, sizeof buf, &ind);
                if (rc == SQL_NO_DATA) break;
                Check(rc, SQL_HANDLE_STMT, h, "A value could not be read.");
                if (ind == SQL_NULL_DATA) return com::Variant::Null();
                // A partial read fills the buffer less the terminating NUL.
                const size_t room = sizeof buf / sizeof(char16_t) - 1;
                size_t got = room;
                if (ind != SQL_NO_TOTAL && static_cast<size_t>(ind) / sizeof(char16_t) <= room)
                    got = static_cast<size_t>(ind) / sizeof(char16_t);
                text.append(buf, got);
                if (rc == SQL_SUCCESS) break;
            }
            return com::Variant(ToUtf8(text.data(), text.size()));
        }
        }
    }

    SQLHDBC dbc_;
    Dialect dialect_;
    bool inTransaction_ = false;
    std::optional<SessionReading> session_;  // PostgreSQL's, as last read
    bool setBack_ = false;                   // the client encoding is to be set back to UTF-8
};

}  // namespace

std::unique_ptr<Engine> OpenOdbc(const std::string& odbcConnectionString, int32_t timeoutSeconds) {
    SQLHENV env = Environment();
    SQLHDBC dbc = SQL_NULL_HDBC;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "Out of memory.");
    if (timeoutSeconds > 0) {
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
    }
    const std::u16string wide = ToUtf16(odbcConnectionString);
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(wide.data())),
                                           static_cast<SQLSMALLINT>(std::min<size_t>(wide.size(), SHRT_MAX)), out,
                                           1024, &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        const Diagnostic d = Diagnose(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        Fail(errUnspecified, kSource, d.message.empty() ? "The connection could not be made." : d.message);
    }
    SQLWCHAR dbms[128] = {};
    SQLSMALLINT dbmsLen = 0;
    Dialect dialect = Dialect::Other;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLen))) {
        const std::string name = ToAnsi(reinterpret_cast<const char16_t*>(dbms),
                                        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(dbmsLen, 0)) /
                                                             sizeof(SQLWCHAR),
                                                         127));
        if (name.find("PostgreSQL") != std::string::npos) dialect = Dialect::Postgres;
    }
    auto engine = std::make_unique<OdbcEngine>(dbc, dialect);
    if (dialect == Dialect::Postgres) {
        // @@IDENTITY becomes lastval(), which raises until the session has drawn
        // a key; a private sequence drawn once at 0 makes it give 0 until then,
        // as the other engines do.
        try {
            engine->Exec("CREATE TEMPORARY SEQUENCE bx_no_identity_yet MINVALUE 0 START WITH 0", {});
            engine->Exec("SELECT nextval('bx_no_identity_yet')", {});
        } catch (const com::Error&) {
            // A user who may not make temporary objects keeps lastval()'s own error.
        }
    }
    return engine;
}

}  // namespace ado::detail
