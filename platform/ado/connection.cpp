/*
 * Opens a database from an ADO connection string and runs statements and transactions on it. Open
 * passes the string to MakeEngine, which splits it into pairs and picks by provider a SQLite file,
 * a server found in the server map, or an ODBC source. engine_ doubles as the open state: Open
 * sets it, Close moves it out, and work on the database reaches it through OpenEngine, which fails
 * when it is null. Execute creates a Recordset and lets it load the result over this connection.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/ado/ado.h"
#include "platform/ado/dialect.h"
#include "platform/ado/engine.h"
#include "platform/win32/codepage.h"
#include "platform/win32/environment.h"
#include "platform/win32/paths.h"

namespace ado {
namespace {

using detail::Fail;
using detail::SameText;

constexpr const char* kSource = "ADODB.Connection";

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

using detail::Pairs;

}  // namespace

namespace detail {

// Pairs keep the order of the string, and a repeated key stays in the list twice; Get then returns
// the first. Values come out without their quotes or braces, so code that writes them into another
// string must quote them again, as AddOdbc does.
Pairs ParseConnectionString(const std::string& s) {
    Pairs out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ';' || std::isspace(static_cast<unsigned char>(s[i])))) ++i;
        if (i >= s.size()) break;
        const size_t eq = s.find('=', i);
        const size_t semi = s.find(';', i);
        // In "foo;Server=x" the first "=" lies beyond the first ";", so "foo" is skipped instead
        // of becoming part of the key.
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            i = semi == std::string::npos ? s.size() : semi + 1;  // a part without "=" means nothing
            continue;
        }
        std::string key = Trim(s.substr(i, eq - i));
        i = eq + 1;
        while (i < s.size() && s[i] == ' ') ++i;
        std::string value;
        // Inside quotes or braces a ";" and outer blanks belong to the value, and a doubled
        // closing character stands for one: 'it''s' gives it's. Without a closing character the
        // value runs to the end of the string.
        if (i < s.size() && (s[i] == '\'' || s[i] == '"' || s[i] == '{')) {
            const char close = s[i] == '{' ? '}' : s[i];
            ++i;
            while (i < s.size()) {
                if (s[i] == close) {
                    if (i + 1 < s.size() && s[i + 1] == close) {
                        value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s[i++];
            }
            while (i < s.size() && s[i] != ';') ++i;  // anything after the closing quote is dropped
        } else {
            const size_t end = s.find(';', i);
            // Only ";" ends a plain value, so it may itself contain "=".
            value = Trim(s.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? s.size() : end;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// Finds the ODBC entry in the section named after the server. With "[SRV1]" followed by
// "ODBC=Driver=X;Server=h" it returns "Driver=X;Server=h", because the line is split at its first
// "=" and a ";" further along stays in the value. A missing section and a section without the
// entry both give "".
std::string MappedServer(std::istream& in, const std::string& server) {
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            inSection = SameText(Trim(t.substr(1, t.size() - 2)), Trim(server));
            continue;
        }
        const size_t eq = t.find('=');
        if (inSection && eq != std::string::npos && SameText(Trim(t.substr(0, eq)), "ODBC"))
            return Trim(t.substr(eq + 1));
    }
    return {};
}

}  // namespace detail

namespace {

using detail::ParseConnectionString;

// The order of keys outranks the order of the string: for {"User ID", "UID"}, "UID=a;User ID=b"
// gives b. An absent key and an empty value look alike here; HasKey tells them apart.
std::string Get(const Pairs& pairs, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        for (const auto& p : pairs) {
            if (SameText(p.first, k)) return p.second;
        }
    }
    return {};
}

bool HasKey(const Pairs& pairs, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        for (const auto& p : pairs) {
            if (SameText(p.first, k)) return true;
        }
    }
    return false;
}

// A value as ODBC connection strings carry it: in braces when it holds a
// character that would end or change it.
std::string OdbcValue(const std::string& v) {
    // Outer blanks also call for braces, since a reader may trim a plain value. A closing brace
    // inside is doubled, so a}b becomes {a}}b}, which ParseConnectionString reads back as a}b.
    const bool plain = v.find_first_of(";{}=") == std::string::npos && Trim(v) == v;
    if (plain) return v;
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

void AddOdbc(std::string& cs, const std::string& key, const std::string& value) {
    if (!cs.empty() && cs.back() != ';') cs += ';';
    cs += key + "=" + OdbcValue(value);
}

// Matching the start alone lets a provider carry a version, as in "Microsoft.Jet.OLEDB.4.0".
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const std::string p = prefix;
    return s.size() >= p.size() && SameText(s.substr(0, p.size()), p);
}

std::string ServerMapPath() {
    const char* env = std::getenv("BX_ADO_SERVERS");
    if (env && *env) return env;
    return bx::RegistryFolder() + "/ado_servers.ini";
}

// The ODBC string the server map gives a server; "" when it has none.
std::string MappedServer(const std::string& server) {
    // A file that cannot be opened yields no lines, so a missing map has the same result as a
    // server that is not listed.
    std::ifstream in(ServerMapPath());
    return detail::MappedServer(in, server);
}

std::unique_ptr<detail::Engine> MakeEngine(const std::string& connectionString, const std::string& userId,
                                           const std::string& password, int32_t timeout) {
    const Pairs pairs = ParseConnectionString(connectionString);
    const std::string provider = Get(pairs, {"Provider"});
    // A user or password passed to Open wins over the one in the string; an empty argument falls
    // back to the string.
    const std::string user = userId.empty() ? Get(pairs, {"User ID", "UID", "User"}) : userId;
    const std::string pwd = password.empty() ? Get(pairs, {"Password", "PWD"}) : password;

    if (StartsWithNoCase(provider, "Microsoft.Jet.OLEDB") || StartsWithNoCase(provider, "Microsoft.ACE.OLEDB")) {
        const std::string source = Get(pairs, {"Data Source"});
        // An empty Data Source and a path that HostPath cannot resolve end in the same error,
        // before SQLite is asked to open anything.
        const std::string host = source.empty() ? std::string() : bx::HostPath(source);
        if (host.empty())
            Fail(errUnspecified, "Microsoft JET Database Engine", "Could not find file '" + source + "'.");
        return detail::OpenSqlite(host);
    }

    if (StartsWithNoCase(provider, "SQLOLEDB") || StartsWithNoCase(provider, "SQLNCLI")) {
        const std::string server = Get(pairs, {"Data Source", "Server", "Address", "Addr"});
        std::string odbc = MappedServer(server);
        if (odbc.empty())
            Fail(errUnspecified, "Microsoft OLE DB Provider for SQL Server",
                 "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied.");
        // Settings in the mapped string win, and the caller's catalog and login fill in what it
        // lacks. "Driver=X;Server=h" with Initial Catalog=Sales becomes
        // "Driver=X;Server=h;Database=Sales", followed by UID and PWD unless the caller names
        // integrated security or the map has its own UID.
        const Pairs mapped = ParseConnectionString(odbc);
        const std::string catalog = Get(pairs, {"Initial Catalog", "Database"});
        if (!catalog.empty() && !HasKey(mapped, {"Database"})) AddOdbc(odbc, "Database", catalog);
        const bool integrated = HasKey(pairs, {"Integrated Security", "Trusted_Connection"});
        if (!integrated && !HasKey(mapped, {"UID"})) {
            AddOdbc(odbc, "UID", user);
            AddOdbc(odbc, "PWD", pwd);
        }
        return detail::OpenOdbc(odbc, timeout);
    }

    // An empty provider counts as ODBC, just like MSDASQL, so a bare "DSN=..." string passes this
    // test.
    if (!provider.empty() && !StartsWithNoCase(provider, "MSDASQL"))
        Fail(adErrProviderNotFound, kSource, "Provider cannot be found. It may not be properly installed.");

    // The ODBC provider: the string goes to the driver manager.
    std::string odbc;
    for (const auto& [key, value] : pairs) {
        // The login was already settled above from arguments and string together, so its keys are
        // left out here and added once at the end.
        if (SameText(key, "Provider") || SameText(key, "User ID") || SameText(key, "UID") ||
            SameText(key, "User") || SameText(key, "Password") || SameText(key, "PWD"))
            continue;
        if (SameText(key, "filedsn")) {
            AddOdbc(odbc, "FILEDSN", bx::HostPath(value).empty() ? value : bx::HostPath(value));
        } else if (SameText(key, "Data Source")) {
            AddOdbc(odbc, "DSN", value);
        } else {
            // The parser removed any braces, and AddOdbc restores them where the value needs them:
            // Driver={SQL Server} goes on as Driver=SQL Server.
            AddOdbc(odbc, key, value);
        }
    }
    if (!user.empty()) AddOdbc(odbc, "UID", user);
    if (!pwd.empty()) AddOdbc(odbc, "PWD", pwd);
    return detail::OpenOdbc(odbc, timeout);
}

}  // namespace

// Execute calls shared_from_this, which needs an object already owned by a shared_ptr, so
// connections are created through here.
std::shared_ptr<Connection> Connection::Create() { return std::shared_ptr<Connection>(new Connection()); }

Connection::~Connection() {
    if (engine_ && engine_->InTransaction()) {
        // An exception leaving a destructor would end the program, so a failed rollback must stop
        // here.
        try {
            engine_->Rollback();
        } catch (...) {
            // Closing anyway: the engine drops the transaction with the connection.
        }
    }
}

void Connection::SetConnectionString(const std::string& value) {
    if (engine_) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    connectionString_ = value;
}

// Unlike the string and the timeout, this may change while the connection is open; it applies to
// recordsets from later Execute calls.
void Connection::SetCursorLocation(CursorLocationEnum value) {
    if (value != adUseServer && value != adUseClient && value != adUseNone)
        Fail(adErrInvalidArgument, kSource,
             "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
    cursorLocation_ = value;
}

void Connection::SetConnectionTimeout(int32_t seconds) {
    if (engine_) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    connectionTimeout_ = seconds;
}

ObjectStateEnum Connection::State() const { return engine_ ? adStateOpen : adStateClosed; }

void Connection::Open(const std::string& connectionString, const std::string& userId, const std::string& password,
                      int32_t /*options*/) {
    if (engine_) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    // An empty argument opens with the stored string. A new string stays stored even if MakeEngine
    // throws, while engine_ is then still null and the connection remains closed.
    if (!connectionString.empty()) connectionString_ = connectionString;
    engine_ = MakeEngine(connectionString_, userId, password, connectionTimeout_);
}

void Connection::Close() {
    if (!engine_) Fail(adErrObjectClosed, kSource, "Operation is not allowed when the object is closed.");
    // Taking the engine out first makes State report closed whatever the rollback does; the local
    // pointer destroys the engine on return.
    std::unique_ptr<detail::Engine> engine = std::move(engine_);
    if (engine->InTransaction()) {
        try {
            engine->Rollback();
        } catch (...) {
            // The connection closes anyway, which ends the transaction.
        }
    }
}

// The reference lasts until the connection is closed. The source argument is the object name that
// the error carries.
detail::Engine& Connection::OpenEngine(const char* source) const {
    if (!engine_)
        Fail(adErrInvalidConnection, source,
             "The connection cannot be used to perform this operation. It is either closed or invalid in this "
             "context.");
    return *engine_;
}

// Builds a condition that finds a text key in a SQLite file whether it was stored as UTF-8 or as
// ANSI bytes. Each path leaves exactly one "?" and one value to bind. Both column names go into
// the SQL as they are, so they must be valid SQL names chosen by the program.
Connection::KeyCondition Connection::TextKeyCondition(const std::string& column, const std::string& key,
                                                      const std::string& keyColumn) const {
    KeyCondition c{column + " = ?", {com::Variant(key)}, " ORDER BY " + keyColumn};
    if (OpenEngine(kSource).dialect() != detail::Dialect::Sqlite) return c;
    const std::string text = bx::ValidUtf8(key);
    // ASCII text has the same bytes in both encodings, so one comparison is enough.
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return c;
    const std::string older = bx::Utf8ToAnsi(text);
    // The second form is used only if the ANSI bytes convert back to the same text and are not
    // valid UTF-8 themselves, as such bytes could equally be a different key.
    if (bx::AnsiToUtf8(older) != text || bx::IsUtf8(older)) return c;
    // Bound, the bytes would be taken as the characters they stand for.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // High half first: in code page 1252 "é" is the byte E9, which gives X'E9'.
    for (const char ch : older) {
        hex += kDigits[static_cast<unsigned char>(ch) >> 4];
        hex += kDigits[static_cast<unsigned char>(ch) & 15];
    }
    const std::string olderText = "CAST(X'" + hex + "' AS TEXT)";
    c.sql = column + " IN (?, " + olderText + ")";
    // In SQLite a comparison yields 0 or 1, so rows that match the bound key sort before those
    // that match the older bytes.
    c.order = " ORDER BY (" + column + " = " + olderText + "), " + keyColumn;
    return c;
}

std::string Connection::TranslateSql(const std::string& sql) const {
    switch (OpenEngine(kSource).dialect()) {
    case detail::Dialect::Sqlite: return TranslateForSqlite(sql);
    case detail::Dialect::Postgres: return TranslateForPostgres(sql);
    default: return TranslateForOdbc(sql);
    }
}

std::shared_ptr<Recordset> Connection::Execute(const std::string& commandText, int32_t* recordsAffected,
                                               int32_t options) {
    return Execute(commandText, std::vector<com::Variant>{}, recordsAffected, options);
}

std::shared_ptr<Recordset> Connection::Execute(const std::string& commandText,
                                               const std::vector<com::Variant>& parameters,
                                               int32_t* recordsAffected, int32_t options) {
    // Checked before a recordset exists, so a closed connection is reported under this object's
    // name.
    OpenEngine(kSource);
    auto rs = Recordset::Create();
    rs->SetCursorLocation(cursorLocation_);
    rs->Load(commandText, parameters, shared_from_this(), adOpenForwardOnly, adLockReadOnly);
    // The count is handed over before the test below, so callers that want no records still get
    // it.
    if (recordsAffected) *recordsAffected = rs->d_->affected;
    // adOptionUnspecified is -1, with every bit set, and would otherwise pass for
    // adExecuteNoRecords.
    if (options != adOptionUnspecified && (options & adExecuteNoRecords)) return nullptr;
    return rs;
}

int32_t Connection::BeginTrans() {
    detail::Engine& engine = OpenEngine(kSource);
    if (engine.InTransaction())
        Fail(errTransactionActive, kSource, "Only one transaction can be active on this session.");
    engine.Begin();
    // The result is the nesting level, which is 1 because a second transaction is refused above.
    return 1;
}

void Connection::CommitTrans() {
    detail::Engine& engine = OpenEngine(kSource);
    if (!engine.InTransaction()) Fail(errNoTransaction, kSource, "No transaction is active.");
    engine.Commit();
}

void Connection::RollbackTrans() {
    detail::Engine& engine = OpenEngine(kSource);
    if (!engine.InTransaction()) Fail(errNoTransaction, kSource, "No transaction is active.");
    engine.Rollback();
}

}  // namespace ado
