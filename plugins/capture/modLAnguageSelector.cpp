#include "plugins/capture/modLAnguageSelector.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "enhance/TranslateControls.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/paths.h"
#include "plugins/capture/mdlGlobal.h"

namespace modLAnguageSelector {

bool bTranslationMode = false;
int32_t iTextCount = 0;
std::vector<int32_t> alTextNo;
std::vector<std::string> asText;
std::string sHelpFile;

namespace {

constexpr int32_t kPathFileAccessError = 75;

void Message(const std::string& text) { vb::MsgBox(text, vb::vbOKOnly); }

bool FileExists(const std::string& path) {
    scripting::FileSystemObject fso;
    return fso.FileExists(path);
}

// The file's lines, each without its line end (CR LF, or a lone CR or LF).
// Raises 53 when the file is missing and 75 when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path) {
    if (!FileExists(path)) com::Raise(com::errFileNotFound);
    const std::string host = bx::HostPath(path);
    std::ifstream in(host, std::ios::binary);
    if (host.empty() || !in) com::Raise(kPathFileAccessError);
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) com::Raise(kPathFileAccessError);
    const std::string data = all.str();

    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Not empty, not a comment (";" or "#"), and holding a blank.
bool IsEntry(const std::string& line) {
    return !line.empty() && line[0] != ';' && line[0] != '#' && line.find(' ') != std::string::npos;
}

std::string ProductFile(const std::string& language, const char* ext) {
    return std::string(mdlGlobal::kProductName) + "_" + language + ext;
}

}  // namespace

void Initlanguage(std::string sLanguage) {
    std::string fileName = ProductFile(sLanguage, ".lan");
    const std::string helpName = mdlGlobal::sOEMName + "_" + sLanguage + ".chm";

    std::string folder = mdlGlobal::AppPath();
    if (folder.empty() || folder.back() != '\\') folder += "\\";

    // The help file: the OEM's in the language, the OEM's English one, the
    // product's in the language, the product's English one, else none.
    const std::string helpChoices[] = {helpName, mdlGlobal::sOEMName + "_English.chm",
                                       ProductFile(sLanguage, ".chm"), ProductFile("English", ".chm")};
    sHelpFile.clear();
    for (const auto& name : helpChoices) {
        if (FileExists(folder + name)) {
            sHelpFile = name;
            break;
        }
    }

    // A new load forgets the old numbers first; the texts stay until replaced.
    for (auto& n : alTextNo) n = 0;

    std::vector<std::string> lines;
    for (;;) {
        try {
            lines = ReadLines(folder + fileName);
            break;
        } catch (const com::Error& e) {
            if (e.Number == com::errFileNotFound) {
                if (vb::UCase(fileName) == vb::UCase(std::string(mdlGlobal::kProductName)) + "_ENGLISH.LAN") {
                    Message("Initlanguage: " + std::to_string(e.Number) + " " + fileName + " " + e.Description);
                    return;
                }
                sLanguage = "English";
                fileName = ProductFile(sLanguage, ".lan");
                continue;
            }
            Message("Initlanguage: " + std::to_string(e.Number) + " " + e.Description);
            return;
        }
    }

    // First pass: count the entries. Both passes read the same copy of the
    // file, so the table always fits what the second pass finds.
    int32_t count = 0;
    for (const auto& line : lines)
        if (IsEntry(line)) ++count;
    iTextCount = count;
    if (count == 0) {
        // A table of no entries cannot be made: every lookup answers "".
        const com::Error e(com::errSubscriptOutOfRange);
        Message("Initlanguage: " + std::to_string(e.Number) + " " + e.Description);
        return;
    }
    alTextNo.assign(static_cast<size_t>(count), 0);
    asText.assign(static_cast<size_t>(count), std::string());

    // Second pass: the k-th entry fills position k.
    size_t k = 0;
    for (const auto& line : lines) {
        if (!IsEntry(line)) continue;
        const size_t blank = line.find(' ');
        int32_t number = 0;
        try {
            number = vb::CLng(com::Variant(line.substr(0, blank + 1)));
        } catch (const com::Error& e) {
            if (e.Number == com::errTypeMismatch) {
                Message("Initlanguage: " + std::to_string(e.Number) + " " + e.Description + "\r\n" +
                        "Caused when reading the following line: " + "\r\n" + line);
            } else {
                Message("Initlanguage: " + std::to_string(e.Number) + " " + e.Description);
            }
            return;
        }
        std::string text = line.substr(blank + 1);
        if (bTranslationMode) text = std::to_string(number) + (text.empty() ? "*" : "* " + text);
        alTextNo[k] = number;
        asText[k] = std::move(text);
        ++k;
    }
}

std::string GetText(const int32_t& n) {
    if (iTextCount == 0) return "";
    const size_t count = std::min({static_cast<size_t>(iTextCount), alTextNo.size(), asText.size()});
    for (size_t k = 0; k < count; ++k)
        if (alTextNo[k] == n) return asText[k];
    if (bTranslationMode) {
        const std::string s = std::to_string(n);
        if (!(s.size() >= 2 && s.compare(s.size() - 2, 2, "00") == 0)) return s;
    }
    return "";
}

namespace {
// The lookup the shared translator takes: this program's own table.
std::string LookUp(int32_t n) { return GetText(n); }
}  // namespace

void TranslateControls(vb::Form& form) { modTranslate::TranslateControls(form, &LookUp); }

void TranslateControls(const std::vector<vb::Control*>& controls) {
    modTranslate::TranslateControls(controls, &LookUp);
}

HWND ShowHelpContext(HWND owner, int32_t context) {
    if (sHelpFile.empty() || !FileExists(sHelpFile)) return 0;
    return HtmlHelpA(owner, sHelpFile.c_str(), HH_HELP_CONTEXT, static_cast<DWORD_PTR>(static_cast<uint32_t>(context)));
}

}  // namespace modLAnguageSelector
