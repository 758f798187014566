#include "platform/ado/dialect.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/engine.h"

namespace ado {
namespace {

enum class Kind { Word, Space, Quoted, Comment, Other };

struct Token {
    Kind kind;
    std::string text;
};

// Who reads a text: the file database or another server (brackets quote, no
// comments); PostgreSQL's server; or PostgreSQL's ODBC driver on the way to
// it, which reads much as the server does but: a literal never goes on after
// a newline; only an upper-case E starts an escape literal, whatever comes
// before it; a "--" comment ends at a line feed only; a dollar quote's tag
// holds letters, digits and bytes beyond ASCII (no "_") and may start with
// a digit; and only those characters make a "$" after them part of a name.
enum class Reader { Other, Server, Driver };

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A PostgreSQL name's characters, "$" among them.
bool IsPostgresNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The characters the driver takes into a dollar quote's tag.
bool IsDriverTagChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// A name as the driver reads it, so far as a "$" after it goes: "_" ends it.
bool IsDriverNameChar(char c) { return IsDriverTagChar(c) || c == '$'; }

// The dollar-quote tag ("$$" or "$name$") that starts at sql[i], or "". The
// server's name does not start with a digit.
std::string DollarTag(const std::string& sql, size_t i, Reader reader) {
    size_t j = i + 1;
    if (reader == Reader::Driver) {
        while (j < sql.size() && IsDriverTagChar(sql[j])) ++j;
    } else if (j < sql.size() && !std::isdigit(static_cast<unsigned char>(sql[j]))) {
        while (j < sql.size() && IsPostgresNameChar(sql[j]) && sql[j] != '$') ++j;
    }
    return j < sql.size() && sql[j] == '$' ? sql.substr(i, j - i + 1) : std::string();
}

// Where a literal that closed just before sql[i] goes on, as PostgreSQL
// reads it: a quote after blanks that hold a newline ("--" comments among
// them) starts the same literal's next piece. npos when none does.
size_t ContinuedAt(const std::string& sql, size_t i) {
    bool newline = false;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'') return newline ? i : std::string::npos;
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find_first_of("\r\n", i);  // the comment's end; none, and nothing follows it
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) break;
        newline = newline || c == '\n' || c == '\r';
        ++i;
    }
    return std::string::npos;
}

// Whether sql[i] starts an escape literal (E'...') as `reader` reads it.
bool StartsEscapeLiteral(const std::string& sql, size_t i, Reader reader) {
    if (reader == Reader::Other || i + 1 >= sql.size() || sql[i + 1] != '\'') return false;
    return sql[i] == 'E' || (reader == Reader::Server && sql[i] == 'e');
}

// Splits SQL into words, blanks, quoted pieces ('text', "name", [name],
// dollar quotes) and single other characters. An unterminated quote runs to
// the end. Read by PostgreSQL (its server or its driver), the text has
// "--" comments to the end of the line and "/* */" comments that nest,
// E'...' taking backslash escapes, and '...' too while the connection's
// standard_conforming_strings is off (`standardStrings` false); no brackets
// quoting; a name's characters include "$", so "a$$" is a name and starts
// no dollar quote: only a "$" that begins a token can. The server reads a
// literal continued across a newline as one piece, by its first piece's
// rules.
std::vector<Token> Tokenize(const std::string& sql, Reader reader = Reader::Other, bool standardStrings = true) {
    const bool postgres = reader != Reader::Other;
    const auto wordChar = reader == Reader::Driver ? IsDriverNameChar : postgres ? IsPostgresNameChar : IsWordChar;
    const char* commentEnds = reader == Reader::Driver ? "\n" : "\r\n";
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        size_t j = i + 1;
        Kind kind = Kind::Other;
        const bool escapes = StartsEscapeLiteral(sql, i, reader);
        if (postgres && c == '-' && j < n && sql[j] == '-') {
            kind = Kind::Comment;
            j = std::min(sql.find_first_of(commentEnds, j), n);
        } else if (postgres && c == '/' && j < n && sql[j] == '*') {
            kind = Kind::Comment;
            ++j;
            for (int depth = 1; j < n && depth > 0;) {
                const bool closes = sql[j] == '*' && j + 1 < n && sql[j + 1] == '/';
                const bool opens = sql[j] == '/' && j + 1 < n && sql[j + 1] == '*';
                depth += opens ? 1 : closes ? -1 : 0;
                j += opens || closes ? 2 : 1;
            }
        } else if (c == '\'' || c == '"' || (c == '[' && !postgres) || escapes) {
            const char close = c == '[' ? ']' : escapes ? '\'' : c;
            const bool backslashes = escapes || (postgres && c == '\'' && !standardStrings);
            kind = Kind::Quoted;
            if (escapes) ++j;
            while (j < n) {
                if (backslashes && sql[j] == '\\') {
                    j += 2;  // the escaped character, a quote too
                    continue;
                }
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                        j += 2;  // a doubled quote stands for itself
                        continue;
                    }
                    ++j;
                    const size_t next =
                        reader == Reader::Server && close == '\'' ? ContinuedAt(sql, j) : std::string::npos;
                    if (next == std::string::npos) break;
                    j = next + 1;
                    continue;
                }
                ++j;
            }
            j = std::min(j, n);
        } else if (c == '$' && !DollarTag(sql, i, reader).empty()) {
            // PostgreSQL's dollar quoting ($$...$$, $tag$...$tag$), as a
            // function's body is written: one quoted piece to its closing tag.
            const std::string tag = DollarTag(sql, i, reader);
            kind = Kind::Quoted;
            const size_t close = sql.find(tag, i + tag.size());
            j = close == std::string::npos ? n : close + tag.size();
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            kind = Kind::Space;
            while (j < n && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
        } else if (wordChar(c)) {
            // On PostgreSQL also a parameter ("$1"), a "$" inside a word
            // being part of it. The driver's E'...' starts inside a word too.
            kind = Kind::Word;
            while (j < n && wordChar(sql[j]) && !(reader == Reader::Driver && StartsEscapeLiteral(sql, j, reader))) ++j;
        }
        out.push_back({kind, sql.substr(i, j - i)});
        i = j;
    }
    return out;
}

std::string Join(const std::vector<Token>& tokens) {
    std::string s;
    for (const auto& t : tokens) s += t.text;
    return s;
}

bool IsWord(const Token& t, const char* word) {
    return t.kind == Kind::Word && detail::SameText(t.text, word);
}

// Index of the next token that is not a blank, from i on; tokens.size() when none.
size_t NextSolid(const std::vector<Token>& tokens, size_t i) {
    while (i < tokens.size() && tokens[i].kind == Kind::Space) ++i;
    return i;
}

// SQL Server refuses an OUTPUT clause without INTO on a table with an
// enabled trigger, so "INSERT ... RETURNING a, b" becomes the insert and a
// read of the row it wrote, found by the identity the insert itself gave
// (SCOPE_IDENTITY, which a trigger's own inserts do not change), in one
// batch. Its only result is the row: the counts of the insert and of the
// triggers' statements are held back, and NOCOUNT is left as it was.
std::vector<Token> ReturningAsReadBack(std::vector<Token> tokens) {
    size_t start = NextSolid(tokens, 0);
    if (start >= tokens.size() || !IsWord(tokens[start], "INSERT")) return tokens;
    size_t name = NextSolid(tokens, start + 1);
    if (name < tokens.size() && IsWord(tokens[name], "INTO")) name = NextSolid(tokens, name + 1);
    std::string table;
    for (size_t i = name; i < tokens.size() && tokens[i].kind != Kind::Space && tokens[i].text != "("; ++i)
        table += tokens[i].text;
    int depth = 0;
    size_t returning = tokens.size();
    for (size_t i = start; i < tokens.size(); ++i) {
        if (tokens[i].text == "(") ++depth;
        if (tokens[i].text == ")") --depth;
        if (depth == 0 && IsWord(tokens[i], "RETURNING")) returning = i;
    }
    if (table.empty() || returning == tokens.size()) return tokens;
    size_t end = tokens.size();
    for (size_t i = returning + 1; i < tokens.size(); ++i) {
        if (tokens[i].text == ";") {
            end = i;
            break;
        }
    }
    size_t insertEnd = returning;
    while (insertEnd > start && tokens[insertEnd - 1].kind == Kind::Space) --insertEnd;
    const size_t columns = NextSolid(tokens, returning + 1);
    size_t columnsEnd = end;
    while (columnsEnd > columns && tokens[columnsEnd - 1].kind == Kind::Space) --columnsEnd;
    if (columns >= columnsEnd) return tokens;
    std::vector<Token> out = {
        {Kind::Other, "DECLARE @BXNoCount INT; SET @BXNoCount = @@OPTIONS & 512; SET NOCOUNT ON; "}};
    out.insert(out.end(), tokens.begin() + static_cast<std::ptrdiff_t>(start),
               tokens.begin() + static_cast<std::ptrdiff_t>(insertEnd));
    out.push_back({Kind::Other, "; IF @BXNoCount = 0 SET NOCOUNT OFF; SELECT "});
    out.insert(out.end(), tokens.begin() + static_cast<std::ptrdiff_t>(columns),
               tokens.begin() + static_cast<std::ptrdiff_t>(columnsEnd));
    out.push_back({Kind::Other, " FROM " + table + " WHERE $IDENTITY = SCOPE_IDENTITY()"});
    return out;
}

std::string Translate(const std::string& sql, const char* identity, bool ilike) {
    std::vector<Token> tokens = Tokenize(sql);
    std::vector<Token> out;
    out.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (IsWord(t, "DELETE")) {
            out.push_back(t);
            const size_t star = NextSolid(tokens, i + 1);
            if (star < tokens.size() && tokens[star].text == "*") {
                const size_t from = NextSolid(tokens, star + 1);
                if (from < tokens.size() && IsWord(tokens[from], "FROM")) {
                    out.push_back({Kind::Space, " "});
                    i = from - 1;  // the loop goes on at FROM
                }
            }
            continue;
        }
        if (IsWord(t, "@@IDENTITY")) {
            out.push_back({Kind::Word, identity});
            continue;
        }
        if (ilike && IsWord(t, "LIKE")) {
            out.push_back({Kind::Word, "ILIKE"});
            continue;
        }
        out.push_back(t);
    }
    return Join(out);
}

}  // namespace

std::string TranslateForSqlite(const std::string& sql) {
    return Translate(sql, "last_insert_rowid()", false);
}

std::string TranslateForPostgres(const std::string& sql) {
    return Translate(sql, "lastval()", true);
}

std::string TranslateForOdbc(const std::string& sql) {
    return Join(ReturningAsReadBack(Tokenize(Translate(sql, "@@IDENTITY", false))));
}

bool HasStackedStatement(const std::string& sql, bool standardStrings) {
    bool ended = false;
    for (const auto& t : Tokenize(sql, Reader::Server, standardStrings)) {
        if (t.kind == Kind::Other && t.text == ";") {
            ended = true;
        } else if (ended && t.kind != Kind::Space && t.kind != Kind::Comment) {
            return true;
        }
    }
    return false;
}

namespace {

// Where `reader` finds, outside literals, names and comments, a character
// the driver acts on: an escape's braces, a placeholder, a statement's end.
std::vector<std::pair<size_t, char>> ActedOn(const std::string& sql, Reader reader, bool standardStrings) {
    std::vector<std::pair<size_t, char>> at;
    size_t pos = 0;
    for (const auto& t : Tokenize(sql, reader, standardStrings)) {
        if (t.kind == Kind::Other && std::string_view("{}?;").find(t.text[0]) != std::string_view::npos)
            at.emplace_back(pos, t.text[0]);
        pos += t.text.size();
    }
    return at;
}

}  // namespace

bool DriverChangesStatement(const std::string& sql, bool standardStrings) {
    const auto driver = ActedOn(sql, Reader::Driver, standardStrings);
    for (const auto& [pos, c] : driver) {
        if (c == '{') return true;
    }
    return driver != ActedOn(sql, Reader::Server, standardStrings);
}

bool LiteralHoldsBackslash(const std::string& sql) {
    for (const Reader reader : {Reader::Server, Reader::Driver}) {
        for (const auto& t : Tokenize(sql, reader)) {
            if (t.kind == Kind::Quoted && t.text.find('\\') != std::string::npos) return true;
        }
    }
    return false;
}

size_t CountPlaceholders(const std::string& sql, bool postgres, bool standardStrings) {
    size_t n = 0;
    for (const auto& t : Tokenize(sql, postgres ? Reader::Server : Reader::Other, standardStrings))
        n += t.kind == Kind::Other && t.text == "?" ? 1 : 0;
    return n;
}

std::string SingleTableOf(const std::string& sql) {
    const std::vector<Token> tokens = Tokenize(sql);
    int depth = 0;
    size_t from = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].text == "(") ++depth;
        if (tokens[i].text == ")") --depth;
        if (depth == 0 && IsWord(tokens[i], "FROM")) {
            from = i;
            break;
        }
    }
    const size_t name = NextSolid(tokens, from + 1);
    if (name >= tokens.size() || (tokens[name].kind != Kind::Word && tokens[name].kind != Kind::Quoted)) return {};
    const size_t after = NextSolid(tokens, name + 1);
    if (after < tokens.size()) {
        const Token& t = tokens[after];
        const bool ends = t.text == ";" || IsWord(t, "WHERE") || IsWord(t, "ORDER") || IsWord(t, "GROUP");
        if (!ends) return {};
    }
    return tokens[name].text;
}

std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace ado
