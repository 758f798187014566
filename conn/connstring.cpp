/*
 * Turns a set of database settings into one connection string for the given type. Values that
 * stand between fixed single quotes go through QuotedPartValue and the others through
 * PlainPartValue, so a new part must use the helper that fits its place. Nothing is kept between
 * calls.
 */
#include "conn/connstring.h"

#include "platform/com/runtime.h"

namespace BXConn {

namespace {

// Any white space: a reader trims all of it around a value that stands unquoted.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Integrated security when neither a user nor a password is given.
bool IntegratedSecurity(const ConnectValues& v) {
    // User and password are joined before trimming, so one of them is enough to switch integrated
    // security off. Values made of spaces alone count as not given.
    return vb::Trim(v.User + v.Password).empty();
}

std::string Enclosed(const std::string& value, char quote) {
    std::string out(1, quote);
    for (char c : value) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

}  // namespace

std::string QuotedPartValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string PlainPartValue(const std::string& value) {
    // This test must come first, because front() and back() below need at least one character.
    if (value.empty()) return value;
    const bool harmless = value.find_first_of(";'\"") == std::string::npos && value.front() != '{' &&
                          !IsBlank(value.front()) && !IsBlank(value.back());
    if (harmless) return value;
    const bool hasDouble = value.find('"') != std::string::npos;
    const bool hasSingle = value.find('\'') != std::string::npos;
    // The quote is chosen to avoid doubling where possible: a"b becomes 'a"b', while a"b'c holds
    // both kinds and becomes "a""b'c".
    return Enclosed(value, hasDouble && !hasSingle ? '\'' : '"');
}

bool BuildConnectString(const ConnectValues& v, std::string& out) {
    const std::string u = PlainPartValue(v.User);
    const std::string p = PlainPartValue(v.Password);
    switch (v.Type) {
    case dbTypeSqlServer: {
        const std::string catalog = ";Initial Catalog='" + QuotedPartValue(v.Database) + "';Data Source='" +
                                    QuotedPartValue(v.Server) + "'";
        if (!v.NativeClient) {
            // This provider gets the User ID and Password parts even with integrated security,
            // where the native client branch writes one or the other.
            out = "Provider=SQLOLEDB.1" + std::string(IntegratedSecurity(v) ? ";Integrated Security=SSPI" : "") +
                  ";Persist Security Info=False;User ID=" + u + ";Password=" + p + catalog;
        } else {
            const std::string f =
                v.FailoverPartner.empty() ? std::string() : ";Failover Partner=" + PlainPartValue(v.FailoverPartner);
            const std::string l =
                IntegratedSecurity(v) ? std::string(";Integrated Security=SSPI") : ";User ID=" + u + ";Password=" + p;
            out = "Provider=SQLNCLI" + f + l + ";Persist Security Info=False" + catalog;
        }
        return true;
    }
    case dbTypeJet:
        // Jet gets no user name; the password is passed as that of the database file.
        out = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + PlainPartValue(v.Database) +
              ";Jet OLEDB:Database Password=" + p + ";Persist Security Info=False";
        return true;
    case dbTypeDSN:
        out = "DSN=" + PlainPartValue(v.ODBCName) + ";User ID=" + u + ";Password=" + p;
        return true;
    case dbTypeFileDSN:
        out = "filedsn=" + PlainPartValue(v.ODBCName) + ";User ID=" + u + ";Password=" + p;
        return true;
    default:
        // The result is false before out is assigned, so the caller's text survives an unknown
        // type.
        return false;
    }
}

}  // namespace BXConn
