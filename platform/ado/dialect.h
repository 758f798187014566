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

// What a statement holds beyond the narrow grammar taken on PostgreSQL, ""
// when nothing. Within it the ODBC driver changes nothing and the driver and
// the server split the text alike, whatever either does with what it leaves
// out: names and keywords of ASCII letters, digits and "_"; numbers;
// operators ("::" among them); parentheses and commas; double-quoted names
// without a quote or backslash inside; plain '...' literals with doubled
// quotes, a backslash in one only while `standardStrings` (the session's
// standard_conforming_strings) is on; a "?" for a value only where values
// are bound; one ";" at the very end. So no comment, dollar quote, escape
// literal (E'', U&'', B'', X'', a quote joined to a word), "$" or "[" and no
// brace anywhere, in a literal neither. A character beyond ASCII only in a
// literal or quoted name: outside them the server takes any of them (a
// space, an apostrophe of another script) into a name.
std::string BeyondPostgresGrammar(const std::string& sql, bool standardStrings = true, bool valuesBound = false);

// The number of "?" placeholders outside literals and quoted names.
size_t CountPlaceholders(const std::string& sql);

// The table a statement of the form "SELECT ... FROM <table> [WHERE|ORDER BY
// ...]" reads, as written; "" when it reads more than one table.
std::string SingleTableOf(const std::string& sql);

// A name in double quotes, each quote in it doubled: a column or table of any
// spelling, as every engine reads it.
std::string QuoteName(std::string_view name);

}  // namespace ado
