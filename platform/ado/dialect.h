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

// Whether PostgreSQL's reading of the text depends on
// standard_conforming_strings: a plain literal in it holds a backslash.
bool ReadingDependsOnStandardStrings(const std::string& sql);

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
