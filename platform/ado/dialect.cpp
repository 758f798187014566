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

enum class Kind { Word, Space, Quoted, Other };

struct Token {
    Kind kind;
    std::string text;
};

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A PostgreSQL name's characters, "$" among them.
bool IsPostgresNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The dollar-quote tag ("$$" or "$name$") that starts at sql[i], or "". The
// name does not start with a digit.
std::string DollarTag(const std::string& sql, size_t i) {
    size_t j = i + 1;
    if (j < sql.size() && !std::isdigit(static_cast<unsigned char>(sql[j]))) {
        while (j < sql.size() && IsPostgresNameChar(sql[j]) && sql[j] != '$') ++j;
    }
    return j < sql.size() && sql[j] == '$' ? sql.substr(i, j - i + 1) : std::string();
}

// Splits SQL into words, blanks, quoted pieces ('text', "name", [name],
// dollar quotes) and single other characters, for the rewriting above. An
// unterminated quote runs to the end.
std::vector<Token> Tokenize(const std::string& sql) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        size_t j = i + 1;
        Kind kind = Kind::Other;
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            kind = Kind::Quoted;
            while (j < n) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                        j += 2;  // a doubled quote stands for itself
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
        } else if (c == '$' && !DollarTag(sql, i).empty()) {
            // PostgreSQL's dollar quoting ($$...$$, $tag$...$tag$), as a
            // function's body is written: one quoted piece to its closing tag.
            const std::string tag = DollarTag(sql, i);
            kind = Kind::Quoted;
            const size_t close = sql.find(tag, i + tag.size());
            j = close == std::string::npos ? n : close + tag.size();
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            kind = Kind::Space;
            while (j < n && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
        } else if (IsWordChar(c)) {
            kind = Kind::Word;
            while (j < n && IsWordChar(sql[j])) ++j;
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

namespace {

bool IsAsciiNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string BeyondPostgresGrammar(const std::string& sql, bool standardStrings, bool valuesBound) {
    const size_t n = sql.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = sql[i];
        const char next = i + 1 < n ? sql[i + 1] : '\0';
        if (c == '\'' || c == '"') {
            // Joined to a word or "&", a quote opens another kind of literal
            // or name: E'', U&'', B'', X'', N'', U&"" (the driver takes an
            // E'' even inside a word).
            if (i > 0 && (IsAsciiNameChar(sql[i - 1]) || sql[i - 1] == '&' ||
                          static_cast<unsigned char>(sql[i - 1]) >= 0x80))
                return "a literal or quoted name joined to the word before it (E'...', U&'...' and the like)";
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= n) return "a literal or quoted name without its closing quote";
                const char d = sql[j];
                if (d == '{' || d == '}') return "a brace";
                if (d == '\\' && c == '"') return "a backslash in a quoted name";
                if (d == '\\' && !standardStrings)
                    return "a backslash in a literal while standard_conforming_strings is off";
                if (d != c) continue;
                if (j + 1 < n && sql[j + 1] == c) {
                    if (c == '"') return "a quote in a quoted name";
                    ++j;  // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            i = j;
            continue;
        }
        if (IsAsciiNameChar(c) || IsBlank(c) || c == '(' || c == ')' || c == ',') continue;
        if ((c == '-' && next == '-') || (c == '/' && next == '*')) return "a comment";
        if (std::string_view("+-*/<>=~!@#%^&|.:").find(c) != std::string_view::npos) continue;
        if (c == '?') {
            if (valuesBound) continue;
            return "a \"?\" outside a literal";
        }
        if (c == ';') {
            if (std::all_of(sql.begin() + static_cast<std::ptrdiff_t>(i) + 1, sql.end(), IsBlank)) return {};
            return "more after a \";\"";
        }
        if (c == '$') return "a \"$\" outside a literal (a dollar quote or a parameter)";
        if (c == '{' || c == '}') return "a brace";
        if (static_cast<unsigned char>(c) >= 0x80) return "a character beyond ASCII outside a literal or quoted name";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character outside a literal";
        return std::string("\"") + c + "\" outside a literal";
    }
    return {};
}

size_t CountPlaceholders(const std::string& sql) {
    size_t n = 0;
    for (const auto& t : Tokenize(sql)) n += t.kind == Kind::Other && t.text == "?" ? 1 : 0;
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
