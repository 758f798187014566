/*
 * Gives the capture plugin's tests their registry values, files and installation folder. The file
 * helpers take Windows paths and turn them into host paths with bx::HostPath before they touch the
 * disk. Building a ProgramFolder creates the folder and also resets globals of mdlGlobal and
 * modLAnguageSelector, so two of them alive at once would overwrite each other's state.
 * WritePluginsIni works from the folder's stored path, one level up.
 */
#include "plugins/capture/tests/support/capture_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/files.h"
#include "platform/win32/inifile.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"

namespace capture_test {

void SetDword(HKEY hive, const std::string& path, const std::string& name, DWORD value) {
    HKEY key = 0;
    DWORD disposition = 0;
    // An existing key is opened and a missing one is created, so a test may call this repeatedly
    // for one path.
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + path);
    RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

std::optional<std::string> GetString(HKEY hive, const std::string& path, const std::string& name) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    char buffer[4096] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    // A value larger than the buffer makes the query fail, and the caller then gets nothing rather
    // than a cut text.
    const LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // The stored size counts the closing null: "abc" is stored as 4 bytes and gives back 3. A size
    // of 0 is caught first, since 0 - 1 would wrap to a huge length.
    return std::string(buffer, size > 0 ? size - 1 : 0);
}

bool WriteFile(const std::string& windowsPath, const std::string& bytes) {
    std::ofstream out(bx::HostPath(windowsPath), std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open leaves the stream in a failed state, so it shows up here as well as a failed
    // write.
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& windowsPath) {
    return bx::testing::FileBytes(bx::HostPath(windowsPath));
}

void MakeFolder(const std::string& windowsPath) {
    std::filesystem::create_directories(bx::HostPath(windowsPath));
}

ProgramFolder::ProgramFolder(const std::string& stem) : path_("C:\\" + stem + "\\Plugins\\Program") {
    MakeFolder(path_);
    // A plugins.ini left by an earlier test with the same stem would leak its settings into this
    // one. Removing a file that does not exist is not an error.
    std::filesystem::remove(bx::HostPath("C:\\" + stem + "\\Plugins\\plugins.ini"));
    mdlGlobal::SetAppPath(path_);
    // The language selector's state is global to the process, so what an earlier test loaded has
    // to be dropped here.
    modLAnguageSelector::iTextCount = 0;
    modLAnguageSelector::alTextNo.clear();
    modLAnguageSelector::asText.clear();
    modLAnguageSelector::bTranslationMode = false;
    modLAnguageSelector::sHelpFile.clear();
}

// Resets the globals but leaves the folder and its files on disk; the next ProgramFolder with this
// stem finds them again, apart from plugins.ini.
ProgramFolder::~ProgramFolder() {
    mdlGlobal::SetAppPath("");
    modLAnguageSelector::bTranslationMode = false;
}

void ProgramFolder::WritePluginsIni(const std::string& company, const std::string& hostApp) const {
    // Cuts the last path part: C:\Road\Plugins\Program gives C:\Road\Plugins\plugins.ini.
    const std::string ini = path_.substr(0, path_.rfind('\\')) + "\\plugins.ini";
    if (!company.empty()) WritePrivateProfileStringA("Settings", "Company", company.c_str(), ini.c_str());
    if (!hostApp.empty()) WritePrivateProfileStringA("Settings", "HostApp", hostApp.c_str(), ini.c_str());
}

}  // namespace capture_test
