/*
 * Lays out a runnable capture application folder: the directories first, then a link to the built
 * executable, then the two settings files through one small writer. The later stages need the
 * folder from the first. A failure to make the folders, the link or a setting returns an empty
 * string and leaves what was already made.
 */
#include "tools/ezsensor/install.h"

#include <filesystem>
#include <system_error>

#include "platform/win32/inifile.h"

namespace ezsensor {
namespace {

bool Put(const std::string& file, const char* section, const char* key, const std::string& value) {
    return value.empty() || WritePrivateProfileStringA(section, key, value.c_str(), file.c_str());
}

}  // namespace

std::string BuiltProgram() { return EZSENSOR_PROGRAM; }

std::string InstallEZSensor(const std::string& driveCFolder, const InstallSettings& settings) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(driveCFolder) / "EZSensor";
    fs::create_directories(folder / "BACKUP", ec);
    if (ec) return {};
    const fs::path exe = folder / "EZSensor.exe";
    // A link cannot be created over an existing name, so a repeated install has to remove the old
    // one first.
    fs::remove(exe, ec);
    fs::create_symlink(BuiltProgram(), exe, ec);
    if (ec) return {};
    const std::string ini = (folder / "EZSensor.ini").string();
    const std::string tsf = (folder / "EZSensor.tsf").string();
    if (!Put(tsf, "Capture application", "DumpTemps", settings.dumpTemps) ||
        !Put(ini, "Settings", "RCCutOffR", settings.rcCutOffR) ||
        !Put(ini, "Settings", "SerialId", settings.serialId) ||
        !Put(ini, "Settings", "BacklogFolder", settings.backlogFolder))
        return {};
    return folder.string();
}

}  // namespace ezsensor
