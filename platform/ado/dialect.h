// The SQL of the system is written for the file database and SQL Server.
// These functions rewrite, outside string literals and quoted names, only
// what each engine does not accept:
// - "DELETE * FROM" (the file database's form) becomes "DELETE FROM";
// - "@@IDENTITY" becomes the engine's last generated key;
// - on PostgreSQL, LIKE becomes ILIKE, since the other two compare without
//   regard to case;
// - on SQL Server, an INSERT's trailing "RETURNING columns" (the form of the
//   other two) becomes a batch: the insert, then a read of those columns of
//   the row it wrote, found by the identity the insert gave (one row, of a
//   table with an identity column, as every table the records insert into
//   that way has).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ado {

std::string TranslateForSqlite(const std::string& sql);
std::string TranslateForPostgres(const std::string& sql);
// Any other server reached through ODBC (SQL Server itself takes the SQL as
// written but for "DELETE *").
std::string TranslateForOdbc(const std::string& sql);

// Whether anything but blanks, comments and ";" follows the first ";" as
// PostgreSQL reads the text: outside its literals, quoted names, dollar
// quotes and comments. A second statement stacked on the first.
// `standardStrings` is the connection's standard_conforming_strings (on by
// default); while it is off, a backslash in a plain '...' literal escapes the
// next character, a quote too.
bool HasStackedStatement(const std::string& sql, bool standardStrings = true);

// Whether PostgreSQL's ODBC driver would change the text before the server
// reads it, or act on it where the server reads it otherwise: an ODBC escape
// ("{d '...'}" and the like) outside its literals, which it rewrites even
// when asked not to scan; or a placeholder, a brace or a ";" that one of the
// two finds outside literals, names and comments and the other does not (a
// literal continued across a newline, which only the server joins; "e'...'",
// whose escapes only the server takes; a "--" comment ended by a carriage
// return; a dollar quote's tag of "_" or starting with a digit).
bool DriverChangesStatement(const std::string& sql, bool standardStrings = true);

// Whether a literal, name or dollar quote holds a backslash, as the server
// or the driver reads the text: the server's reading of such a text depends
// on standard_conforming_strings, and on the client encoding, where a
// character of several bytes can take the backslash in.
bool LiteralHoldsBackslash(const std::string& sql);

// The number of "?" placeholders outside literals and quoted names, and on
// PostgreSQL outside comments too, read as HasStackedStatement reads.
size_t CountPlaceholders(const std::string& sql, bool postgres = false, bool standardStrings = true);

// The table a statement of the form "SELECT ... FROM <table> [WHERE|ORDER BY
// ...]" reads, as written; "" when it reads more than one table.
std::string SingleTableOf(const std::string& sql);

// A name in double quotes, each quote in it doubled: a column or table of any
// spelling, as every engine reads it.
std::string QuoteName(std::string_view name);

}  // namespace ado
