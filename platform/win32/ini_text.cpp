/*
 * Reads and edits ini text held in memory, without touching a file. Lookup and GetString split the
 * text with Lines and sort each line with Classify; both return views into the caller's text,
 * which must stay unchanged while they are in use. Write copies the lines into strings, edits that
 * list and rebuilds the text from it only when something changed. Names are trimmed before they
 * are compared with vb::SameText.
 */
#include "platform/win32/ini_text.h"

#include <cstring>
#include <vector>

#include "platform/com/runtime.h"

namespace bx::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The file's lines without their line ends (LF or CRLF).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    // A final line end does not add an empty line: "a\r\nb\n" gives "a" and "b", and empty text
    // gives no lines. Blank lines in between are kept, so Write can put them back.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return out;
}

enum class Kind { Other, Section, Entry };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // entry value, trimmed
};

Parsed Classify(std::string_view line) {
    Parsed p;
    std::string_view t = Trim(line);
    // Blank lines and comments stay Kind::Other, which the readers skip and Write carries over as
    // they are.
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        size_t close = t.find(']');
        p.kind = Kind::Section;
        // For "[ab]" the bracket closes at index 3, so 2 characters are taken from index 1.
        // Without a closing bracket the rest of the line is the name; text after the bracket is
        // ignored.
        p.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    // The first "=" splits the line, so "a=b=c" has the name "a" and the value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = Kind::Entry;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

std::string_view Unquote(std::string_view v) {
    // Both ends must carry the same quote character, and the size check keeps a lone quote from
    // counting as a pair. Only one pair goes: ""x"" becomes "x" with its inner quotes.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Copies text cut to the buffer (size - 1 characters and a NUL); returns the count.
DWORD CopyCut(std::string_view text, char* buffer, DWORD size) {
    // Size must be at least 1, or size - 1 would wrap to a huge limit; GetString turns zero away
    // first.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of NUL-terminated names closed by one more NUL; when it does not fit,
// the last name is cut and the buffer ends in two NULs.
DWORD CopyList(const std::vector<std::string_view>& names, char* buffer, DWORD size) {
    std::string all;
    for (std::string_view n : names) {
        all.append(n);
        all.push_back('\0');
    }
    // The names "ab" and "c" make 5 characters with their NULs and need a buffer of 6; the result
    // is 5, without the closing NUL.
    if (all.size() + 1 <= size) {
        if (!all.empty()) std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        // An empty list also ends in two NULs when there is room, so a caller walking the names
        // finds the end at once.
        if (all.empty() && size > 1) buffer[1] = '\0';
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // With "ab" and "c" in a buffer of 5, "ab" and its NUL are copied, two NULs follow and the
    // result is 3. The size check above keeps size - 2 from wrapping.
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

}  // namespace

std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                  std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    bool inSection = false;
    for (std::string_view line : Lines(text)) {
        Parsed p = Classify(line);
        if (p.kind == Kind::Section) {
            // Set anew at each header, so a later section of the same name is searched as well.
            // The first matching entry in file order wins.
            inSection = vb::SameText(p.name, section);
        } else if (p.kind == Kind::Entry && inSection && vb::SameText(p.name, key)) {
            return std::string(Unquote(p.value));
        }
    }
    return std::nullopt;
}

DWORD GetString(const std::string* text, const char* section, const char* key,
                const char* defaultValue, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string_view content = text ? std::string_view(*text) : std::string_view();
    // A null section lists the section names whatever the key is. A null key alone lists the key
    // names, and an unknown section gives an empty list rather than the default.
    if (!section || !key) {
        std::vector<std::string_view> names;
        std::string_view wanted = section ? Trim(section) : std::string_view();
        bool inSection = false;
        for (std::string_view line : Lines(content)) {
            Parsed p = Classify(line);
            if (p.kind == Kind::Section) {
                inSection = section && vb::SameText(p.name, wanted);
                if (!section) names.push_back(p.name);
            } else if (p.kind == Kind::Entry && inSection) {
                names.push_back(p.name);
            }
        }
        return CopyList(names, buffer, size);
    }
    if (text) {
        if (auto v = Lookup(content, section, key)) return CopyCut(*v, buffer, size);
    }
    // The default loses its trailing blanks.
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
    return CopyCut(def, buffer, size);
}

bool Write(std::string& text, const char* section, const char* key, const char* value) {
    if (!section) return false;
    // Owned copies, because text is cleared and rebuilt at the end and views into it would not
    // survive that.
    std::vector<std::string> lines;
    for (std::string_view l : Lines(text)) lines.emplace_back(l);
    std::string_view wanted = Trim(section);

    // The first section of that name: its header and the line after its end.
    size_t head = lines.size(), end = lines.size();
    // Both marks start at lines.size(), which means not found. For "[a]", "x=1", "[b]" and the
    // section "a", head becomes 0 and end 2; for the last section, end stays at the end of the
    // list.
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = Classify(lines[i]);
        if (p.kind != Kind::Section) continue;
        if (head == lines.size()) {
            if (vb::SameText(p.name, wanted)) head = i;
        } else {
            end = i;
            break;
        }
    }

    bool changed = false;
    if (!key) {
        if (head < lines.size()) {
            // Everything up to the next header goes, including comments and blank lines inside the
            // section.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(head),
                        lines.begin() + static_cast<std::ptrdiff_t>(end));
            changed = true;
        }
    } else {
        std::string_view k = Trim(key);
        // lines.size() stands for a key that was not found.
        size_t at = lines.size();
        if (head < lines.size()) {
            for (size_t i = head + 1; i < end; ++i) {
                Parsed p = Classify(lines[i]);
                if (p.kind == Kind::Entry && vb::SameText(p.name, k)) {
                    at = i;
                    break;
                }
            }
        }
        if (!value) {
            if (at < lines.size()) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                changed = true;
            }
        } else if (at < lines.size()) {
            // Replaced in place, keeping the key's spelling in the file.
            std::string line = std::string(Classify(lines[at]).name) + "=" + value;
            // The whole line is compared, so "k = 5" set to 5 becomes "k=5" and counts as a
            // change, while "k=5" does not.
            if (line != lines[at]) {
                lines[at] = line;
                changed = true;
            }
        } else if (head < lines.size()) {
            // The new entry goes above the blank lines that close the section: with "[a]", "x=1",
            // "", "[b]" it lands at index 2. The bound head + 1 keeps it below its header.
            size_t ins = end;
            while (ins > head + 1 && Trim(lines[ins - 1]).empty()) --ins;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(ins), std::string(k) + "=" + value);
            changed = true;
        } else {
            // One blank line separates the new section from the text before it, unless the text is
            // empty or already ends in a blank line.
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + std::string(wanted) + "]");
            lines.push_back(std::string(k) + "=" + value);
            changed = true;
        }
    }
    // Unchanged text keeps its own line ends; the CRLF form is applied only when the text is
    // rebuilt.
    if (!changed) return false;
    text.clear();
    for (const std::string& l : lines) {
        text += l;
        text += "\r\n";
    }
    return true;
}

}  // namespace bx::ini
