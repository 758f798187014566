/*
 * Keeps a per-thread table of numbered texts read from a language file. Initlanguage builds the
 * file name, falls back to English when the file cannot be opened, and fills the table in two
 * passes: one counts the text lines to size it, the other splits each line at its first blank into
 * number and text. GetText then searches that table, so it returns empty strings until a load has
 * succeeded on the same thread.
 */
#include "enhance/modLAnguageSelector.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/paths.h"

namespace BXEnhanc {

namespace {

// Two parallel arrays: the text at an index belongs to the number at that index, so both must be
// resized together.
struct LanguageTexts {
    std::vector<int32_t> numbers;
    std::vector<std::string> texts;
};

thread_local LanguageTexts t_texts;

const char* const kCrLf = "\r\n";

// The file's lines; a line ends at CR LF (a lone CR or LF ends one too).
// False when the file cannot be opened.
bool ReadLines(const std::string& windowsPath, std::vector<std::string>& lines) {
    const std::string host = bx::HostPath(windowsPath);
    if (host.empty()) return false;
    std::ifstream in(host, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string data = all.str();
    lines.clear();
    std::string line;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Skipping the LF of a CR LF pair keeps it from adding an empty line; "a\r\nb" yields
            // two lines, not three.
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts, while a file ending in CR LF gains no empty
    // line here.
    if (!line.empty()) lines.push_back(line);
    return true;
}

// The counting and the filling pass must both use this test, or the index k could run past the
// sized table.
bool IsTextLine(const std::string& line) {
    if (line.empty()) return false;
    if (line[0] == ';' || line[0] == '#') return false;
    return line.find(' ') != std::string::npos;
}

void Message(const std::string& text) { vb::MsgBox(text, vb::vbOKOnly, std::string("BXEnhanc")); }

std::string ErrText(const com::Error& e) {
    return "Initlanguage: " + std::to_string(e.Number) + " " + e.Description;
}

}  // namespace

std::string LibraryFolder() {
    Dl_info info{};
    // Passing the function's own address makes dladdr report the module that contains this code,
    // not the main program.
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return bx::WindowsPath(path.substr(0, slash));
}

void Initlanguage(std::string& sLanguage, const std::string& sFolder) {
    const std::string folder = sFolder.empty() ? LibraryFolder() : sFolder;
    auto fileNameOf = [](const std::string& lang) { return std::string(kProductName) + "_" + lang + ".lan"; };
    auto pathOf = [&folder](const std::string& file) {
        return (!folder.empty() && folder.back() == '\\') ? folder + file : folder + "\\" + file;
    };

    std::string fileName = fileNameOf(sLanguage);
    // A new load first forgets the old numbers; the texts stay until replaced.
    for (auto& n : t_texts.numbers) n = 0;

    std::vector<std::string> lines;
    // The loop ends because a failed load switches to the English name, and failing on that name
    // returns. sLanguage is the caller's string, so the caller sees the switch.
    while (!ReadLines(pathOf(fileName), lines)) {
        if (vb::UCase(fileName) == vb::UCase(std::string(kProductName)) + "_ENGLISH.LAN") {
            Message(ErrText(com::Error(com::errFileNotFound)) + kCrLf + folder + "\\" + fileName);
            return;
        }
        sLanguage = "English";
        fileName = fileNameOf(sLanguage);
    }

    size_t count = 0;
    for (const auto& line : lines)
        if (IsTextLine(line)) ++count;
    t_texts.numbers.assign(count, 0);
    t_texts.texts.assign(count, std::string());

    size_t k = 0;
    for (const auto& line : lines) {
        if (!IsTextLine(line)) continue;
        const size_t blank = line.find(' ');
        try {
            // "3522 Vorschau (neu)" becomes number 3522 and text "Vorschau (neu)", since only the
            // first blank splits.
            t_texts.numbers[k] = vb::CLng(com::Variant(line.substr(0, blank)));
        } catch (const com::Error& e) {
            if (e.Number == com::errTypeMismatch) {
                Message(ErrText(e) + kCrLf + "Caused when reading the following line: " + kCrLf + line);
            } else {
                Message(ErrText(e));
            }
            // Entries read before the bad line stay usable; the rest keep number 0 and an empty
            // text.
            return;
        }
        t_texts.texts[k] = line.substr(blank + 1);
        ++k;
    }
}

std::string GetText(int32_t ID) {
    for (size_t i = 0; i < t_texts.numbers.size(); ++i)
        if (t_texts.numbers[i] == ID) return t_texts.texts[i];
    return {};
}

}  // namespace BXEnhanc
