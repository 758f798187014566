/*
 * Turns values into SQL text or bound parameters and runs statements in the ways the record
 * classes share. Dates take one path: both text forms and the bound form pass the same range
 * check, so an impossible date raises before a statement is sent. The functions that run
 * statements keep no state of their own; connection, retry count and step come from the caller.
 */
#include "records/modGeneral.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/ado/ado.h"
#include "platform/com/calendar.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message.h"

namespace BXClass::modGeneral {

// O'Brien becomes O''Brien. Going byte by byte is right for UTF-8, where the apostrophe's byte
// never occurs inside a longer character.
std::string QuoteSQL(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

com::Variant NullToZero(const com::Variant& v) {
    // A 16-bit number, the automation type Integer.
    const com::Variant zero(int16_t{0});
    if (v.IsEmpty() || v.IsNull()) return zero;
    try {
        if (vb::Trim(v.ToString() + " ").empty()) return zero;
    } catch (...) {
        return zero;  // a value without a text form
    }
    // The value keeps its type: a text "5" comes back as text, not as a number.
    return v;
}

std::string SqlNumber(double value) {
    if (!std::isfinite(value)) return "0";  // no SQL form; the columns hold finite numbers
    char buf[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives 0.3. Very large or small values come
    // out with an exponent, such as 1e+20, which SQL also reads.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

double SingleValue(float value) {
    if (!std::isfinite(value)) return value;
    char buf[32];
    // Without a precision to_chars writes the shortest text that gives the same float, and reading
    // that text as a double gives 0.7 for 0.7f.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    double out = 0;
    std::from_chars(buf, r.ptr, out);
    return out;
}

std::string SqlNumber(int32_t value) { return std::to_string(value); }

std::string SqlFlag(bool value) { return value ? "-1" : "0"; }

std::string SqlBit(bool value) { return value ? "1" : "0"; }

namespace {

// A date the run time cannot hold is refused with its error, as assigning
// it to a Date would be, before any statement carries it.
double CheckedDate(double days) {
    if (!vb::IsValidDate(days)) com::Raise(com::errOverflow, "BXClass");
    return days;
}

std::string DateTextOf(double days, bool withTime) {
    CheckedDate(days);
    const bx::DateSplit d = bx::SplitDate(days);
    char buf[40];
    if (withTime) {
        // The seconds of the day are split up: 34200 gives 9 hours, 570 minutes modulo 60 is 30,
        // and 0 seconds, so 09:30:00.
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.dayOfMonth,
                      static_cast<int>(d.seconds / 3600), static_cast<int>(d.seconds / 60 % 60),
                      static_cast<int>(d.seconds % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.dayOfMonth);
    }
    return buf;
}

}  // namespace

std::string SqlDateTime(double days) { return DateTextOf(days, true); }

std::string SqlDateOnly(double days) { return DateTextOf(days, false); }

// Goes through the text, so the result is the very value that reading the stored text gives.
double ToTheSecond(double days) { return vb::CDate(com::Variant(SqlDateTime(days))).days; }

com::Variant FlagParam(bool value) { return com::Variant(static_cast<int16_t>(value ? -1 : 0)); }

com::Variant BitParam(bool value) { return com::Variant(static_cast<int16_t>(value ? 1 : 0)); }

com::Variant DateParam(double days) { return com::Variant::Date(CheckedDate(days)); }

void RetryWhileTableMissing(int& retriesLeft, const std::function<void()>& step) {
    for (;;) {
        try {
            step();
            return;
        } catch (const com::Error& e) {
            // With 10 retries left a step runs at most eleven times. The count is the caller's, so
            // retries used by one step are gone for the next.
            if (e.Number != ado::errObjectNotFound || retriesLeft <= 0) throw;
            --retriesLeft;
        }
        // Waits outside the catch block, after the error is done with. Messages are handled
        // meanwhile, so other code of this thread may run before the step starts again from its
        // beginning.
        bx::PumpFor(1000);
    }
}

std::string LeftText(const std::string& text, int32_t length) {
    // Has to come before the cast below, which would turn -1 into a huge length and return the
    // whole text.
    if (length < 0) vb::Left(text, length);  // the run time's error for a negative length
    return bx::Utf8Left(text, static_cast<size_t>(length));
}

std::string TextOf(const com::Variant& value) { return value.IsNull() ? std::string() : value.ToString(); }

ado::Connection::KeyCondition TextKeyCondition(const std::shared_ptr<ado::Connection>& con,
                                               const std::string& column, const std::string& key,
                                               const std::string& keyColumn) {
    if (!con) return {column + " = ?", {com::Variant(key)}, " ORDER BY " + keyColumn};
    return con->TextKeyCondition(column, key, keyColumn);
}

std::shared_ptr<ado::Recordset> OpenQuery(const std::string& sql, const std::vector<com::Variant>& parameters,
                                          const std::shared_ptr<ado::Connection>& con, bool clientCursor) {
    auto rs = ado::Recordset::Create();
    // Set before Open, because ADO does not let the cursor location of an open recordset change.
    if (clientCursor) rs->SetCursorLocation(ado::adUseClient);
    rs->Open(sql, parameters, con, ado::adOpenForwardOnly, ado::adLockReadOnly);
    return rs;
}

void RaiseFrom(const std::string& member, const com::Error& e) {
    // Each level that calls this puts its own name in front, so the source reads from the
    // outermost member to the place of the error.
    throw com::Error(e.Number, member + ", " + e.Source, e.Description);
}

int32_t InsertReturningKey(ado::Connection& conn, const std::string& insertSql,
                           const std::vector<com::Variant>& parameters, const std::string& keyColumn) {
    // A closing semicolon or blank is taken off first, since RETURNING has to stand inside the
    // statement.
    std::string sql = insertSql;
    while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ')) sql.pop_back();
    auto rs = conn.Execute(sql + " RETURNING " + keyColumn, parameters);
    const int32_t id = rs->Fields(0).Value().ToLong();
    rs->Close();
    return id;
}

bool WithinTransaction(ado::Connection& conn, const std::function<void()>& step) {
    bool own = false;
    try {
        // The attempt itself tells whether a transaction is open: errTransactionActive means the
        // caller has one, and any other error goes to the caller.
        conn.BeginTrans();
        own = true;
    } catch (const com::Error& e) {
        if (e.Number != ado::errTransactionActive) throw;
    }
    if (!own) {
        // An error here passes through without a rollback, as the transaction belongs to the
        // caller.
        step();
        return false;
    }
    try {
        step();
    } catch (...) {
        // Left open, the transaction would hold the host's connection (and,
        // on the file database, every other writer).
        try {
            // An error of the rollback is dropped, so that the caller gets the step's own error
            // from the throw below.
            conn.RollbackTrans();
        } catch (const com::Error&) {
        }
        throw;
    }
    conn.CommitTrans();
    return true;
}

}  // namespace BXClass::modGeneral
