/*
 * Turns REGEDIT4 text into a tree of Key objects and back, and holds the lookups and edits on that
 * tree. ParseHive goes through the text line by line: a bracketed line selects the current key,
 * creating it if needed, and a value line adds to that key. FormatHive does the reverse by
 * recursion, choosing for each value the most readable form that keeps its exact bytes. The two
 * must stay in step, since what one writes the other has to read. Names are matched without regard
 * to letter case through Fold and SameName, while the stored spelling is kept.
 */
#include "platform/win32/registry_hive.h"

#include <cstdio>
#include <unordered_map>

#include "platform/com/runtime.h"

namespace bx::reg {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Gives -1 for anything but a hex digit; 'c' gives 2 + 10 = 12.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
    // The size test comes first so that a shorter text cannot match. Case is ignored, so "DWORD:"
    // is read like "dword:".
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// A quoted text at the start of s, with the escapes \\ and \". On success s is
// left just past the closing quote.
bool ReadQuoted(std::string_view& s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    out.clear();
    size_t i = 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // Other escapes are errors, so a path in the file has to be written "C:\\dir", with
            // the backslash doubled.
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
            out.push_back(s[i + 1]);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    // The closing quote is missing. s has not moved, but out may hold part of the text.
    return false;
}

// Up to 8 hex digits as a 32-bit number; the whole text must be digits.
bool ReadHex32(std::string_view s, DWORD& out) {
    // Eight digits fill 32 bits exactly, so the shift below cannot push a digit out. "1f" goes
    // from 1 to 1 * 16 + 15 = 31.
    if (s.empty() || s.size() > 8) return false;
    DWORD v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    out = v;
    return true;
}

// "aa,bb,c" -> bytes; an empty list is no bytes.
bool ReadHexBytes(std::string_view s, std::string& out) {
    out.clear();
    s = TrimRight(TrimLeft(s));
    if (s.empty()) return true;
    while (true) {
        size_t comma = s.find(',');
        std::string_view tok = TrimRight(TrimLeft(s.substr(0, comma)));
        // One or two digits make a byte, so "c" is 0x0c. An empty item is an error, which also
        // rules out a comma at the end of the list.
        if (tok.empty() || tok.size() > 2) return false;
        DWORD v = 0;
        if (!ReadHex32(tok, v)) return false;
        out.push_back(static_cast<char>(v));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// Only the quote and the backslash are escaped, matching ReadQuoted. Line breaks pass through as
// they are, so callers must keep them out.
void AppendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// A REG_SZ whose text can stand between quotes on one line.
bool PlainString(const Value& v) {
    // The quoted form implies exactly one zero byte at the end, which ParseHive adds back. Text
    // without it, or with another zero inside, is written as hex(1): so that its bytes survive.
    if (v.type != 1 || v.data.empty() || v.data.back() != '\0') return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        char c = v.data[i];
        if (c == '\0' || c == '\n' || c == '\r') return false;
    }
    return true;
}

void AppendValue(std::string& out, const Value& v) {
    static const char* kHex = "0123456789abcdef";
    size_t start = out.size();
    if (v.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, v.name);
    }
    out.push_back('=');
    if (PlainString(v)) {
        AppendQuoted(out, std::string_view(v.data).substr(0, v.data.size() - 1));
        out.push_back('\n');
        return;
    }
    // A type 4 value of any other length cannot be written as dword: and falls through to hex(4):.
    if (v.type == 4 && v.data.size() == 4) {
        DWORD d = 0;
        // The lowest byte is stored first, so the loop starts at the highest: bytes 10 00 00 00
        // give dword:00000010.
        for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<BYTE>(v.data[static_cast<size_t>(i)]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
        out.push_back('\n');
        return;
    }
    if (v.type == 3) {
        out += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
    }
    // The first line is measured from the value's name, not from where the bytes begin.
    size_t lineStart = start;
    for (size_t i = 0; i < v.data.size(); ++i) {
        BYTE b = static_cast<BYTE>(v.data[i]);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
        if (i + 1 < v.data.size()) {
            out.push_back(',');
            // Breaks come only after a comma with more bytes to follow, so the last line does not
            // end in a backslash and swallow the next one.
            if (out.size() - lineStart > 76) {
                out += "\\\n  ";
                // The two spaces of indentation count towards the new line's length.
                lineStart = out.size() - 2;
            }
        }
    }
    out.push_back('\n');
}

void AppendKey(std::string& out, const Key& key, const std::string& path) {
    out.push_back('[');
    out += path;
    out += "]\n";
    for (const Value& v : key.values) AppendValue(out, v);
    out.push_back('\n');
    // Each subkey gets its full path in its own spelling, after its parent's values. A key without
    // values still gets its bracketed line, so it is not lost on the next read.
    for (const auto& [folded, sub] : key.subkeys) AppendKey(out, *sub, path + "\\" + sub->name);
}

}  // namespace

// Makes the index names of subkeys. It must agree with SameName: values are looked up with
// SameName, but ParseHive detects repeated ones by folded name.
std::string Fold(std::string_view s) { return vb::LCase(s); }

bool SameName(std::string_view a, std::string_view b) { return vb::SameText(a, b); }

Key* Key::Sub(std::string_view n) const {
    auto it = subkeys.find(Fold(n));
    return it == subkeys.end() ? nullptr : it->second.get();
}

// Returns the existing key if there is one, with its first spelling: adding "FOO" where "Foo"
// exists gives back "Foo".
Key* Key::AddSub(std::string_view n) {
    auto& slot = subkeys[Fold(n)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = std::string(n);
    }
    return slot.get();
}

// The pointer leads into the values vector, so adding or erasing a value can invalidate it.
Value* Key::Find(std::string_view valueName) {
    for (Value& v : values) {
        if (SameName(v.name, valueName)) return &v;
    }
    return nullptr;
}

bool Key::EraseValue(std::string_view valueName) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it->name, valueName)) {
            values.erase(it);
            // Returns at once because erase has invalidated the iterator; the remaining values
            // keep their order.
            return true;
        }
    }
    return false;
}

bool ParseHive(std::string_view text, std::string_view rootName, Key& root, ParseError& error) {
    root.values.clear();
    root.subkeys.clear();
    root.name = std::string(rootName);
    // Skips a UTF-8 byte order mark, which would otherwise make the header line fail.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    // Empties the tree so that a caller does not get half a hive, and returns false so that it can
    // be used directly in a return.
    auto fail = [&](size_t line, const char* message) {
        error.line = line;
        error.message = message;
        root.values.clear();
        root.subkeys.clear();
        return false;
    };

    bool header = false;
    Key* current = nullptr;
    // Where each value of a key sits, by folded name, so that a key with many
    // values parses in time proportional to them.
    std::unordered_map<const Key*, std::unordered_map<std::string, size_t>> where;
    size_t lineNo = 0;
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        // A last line without a line break still counts, and a carriage return before the break is
        // dropped, so both line-ending styles are read.
        if (pos >= text.size()) return false;
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        line = text.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++lineNo;
        return true;
    };

    std::string_view raw;
    while (nextLine(raw)) {
        // Continuation lines move lineNo on, so errors in a long value are reported at the line
        // where it starts.
        size_t startLine = lineNo;
        std::string_view line = TrimRight(TrimLeft(raw));
        if (line.empty() || line.front() == ';') continue;
        if (!header) {
            if (line != "REGEDIT4") return fail(startLine, "the file does not start with REGEDIT4");
            header = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2) return fail(startLine, "a key line must end with ]");
            std::string_view path = line.substr(1, line.size() - 2);
            size_t slash = path.find('\\');
            std::string_view first = path.substr(0, slash);
            if (!SameName(first, rootName)) return fail(startLine, "the key is not in this hive");
            Key* key = &root;
            size_t depth = 0;
            // For [HKEY_CURRENT_USER\Software\Foo] the root name is already checked; the loop then
            // takes Software at depth 1 and Foo at depth 2. Missing parents are created, and a
            // repeated key line goes on filling the same key.
            while (slash != std::string_view::npos) {
                path.remove_prefix(slash + 1);
                slash = path.find('\\');
                std::string_view part = path.substr(0, slash);
                if (part.empty()) return fail(startLine, "empty key name in a key path");
                if (++depth > kMaxDepth) return fail(startLine, "keys nested too deep");
                key = key->AddSub(part);
            }
            current = key;
            continue;
        }
        if (line.front() != '"' && line.front() != '@') return fail(startLine, "unexpected text");
        if (!current) return fail(startLine, "a value before the first key");

        // Hex data may continue on the following lines after a trailing backslash.
        std::string joined;
        if (line.back() == '\\') {
            joined = std::string(line.substr(0, line.size() - 1));
            while (true) {
                std::string_view more;
                if (!nextLine(more)) return fail(startLine, "a value continues past the end of the file");
                // Trimming removes the indentation AppendValue puts on continued lines.
                more = TrimRight(TrimLeft(more));
                if (!more.empty() && more.back() == '\\') {
                    joined += more.substr(0, more.size() - 1);
                    continue;
                }
                joined += more;
                break;
            }
            line = joined;
        }

        Value value;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (!ReadQuoted(line, value.name)) {
            return fail(startLine, "bad value name");
        }
        line = TrimLeft(line);
        if (line.empty() || line.front() != '=') return fail(startLine, "missing = after the value name");
        line = TrimLeft(line.substr(1));
        if (!line.empty() && line.front() == '"') {
            if (!ReadQuoted(line, value.data) || !TrimLeft(line).empty()) {
                return fail(startLine, "bad string value");
            }
            value.type = 1;
            value.data.push_back('\0');
        } else if (StartsWithFolded(line, "dword:")) {
            DWORD d = 0;
            if (!ReadHex32(line.substr(6), d)) return fail(startLine, "bad dword value");
            value.type = 4;
            // Lowest byte first: 12345678 in the file is stored as 78 56 34 12.
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((d >> (8 * i)) & 0xFF));
        } else if (StartsWithFolded(line, "hex:")) {
            value.type = 3;
            if (!ReadHexBytes(line.substr(4), value.data)) return fail(startLine, "bad hex bytes");
        } else if (StartsWithFolded(line, "hex(")) {
            // In "hex(7):00,00" close is 5, so the type is the one character at 4 and the bytes
            // start at 7.
            size_t close = line.find("):");
            if (close == std::string_view::npos || !ReadHex32(line.substr(4, close - 4), value.type)) {
                return fail(startLine, "bad hex value type");
            }
            if (!ReadHexBytes(line.substr(close + 2), value.data)) return fail(startLine, "bad hex bytes");
        } else {
            return fail(startLine, "unsupported value data");
        }
        // A position is stored rather than a pointer because values can move as it grows. The Key
        // pointers used as index stay put, since each Key is allocated on its own.
        auto [at, added] = where[current].try_emplace(Fold(value.name), current->values.size());
        if (added) {
            current->values.push_back(std::move(value));
        } else {
            // A value given twice keeps its first place and spelling and takes the later type and
            // data.
            Value& existing = current->values[at->second];
            existing.type = value.type;
            existing.data = std::move(value.data);
        }
    }
    // Text with nothing but blank lines and comments ends here as an empty hive, as the header is
    // checked at the first other line.
    return true;
}

std::string FormatHive(const Key& root, std::string_view rootName) {
    std::string out = "REGEDIT4\n\n";
    // The root's own line is written even for an empty tree, so the result is a valid hive file.
    AppendKey(out, root, std::string(rootName));
    return out;
}

}  // namespace bx::reg
