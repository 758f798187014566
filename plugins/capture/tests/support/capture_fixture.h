// Shared helpers of the capture plugin's tests: raw registry access, an
// installation folder for the program, and the file helpers they need.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace capture_test {

// Sets a REG_DWORD value (a value that is not a string).
void SetDword(HKEY hive, const std::string& path, const std::string& name, DWORD value);
// A REG_SZ value, or nothing when it is missing or of another type.
std::optional<std::string> GetString(HKEY hive, const std::string& path, const std::string& name);

// Writes a file (a Windows path) byte for byte; false on failure.
bool WriteFile(const std::string& windowsPath, const std::string& bytes);
std::string ReadFile(const std::string& windowsPath);
// Makes a folder (a Windows path) and its parents.
void MakeFolder(const std::string& windowsPath);

// The program installed at C:\<stem>\Plugins\Program: mdlGlobal's program
// folder points there while this lives, and plugins.ini lies in its parent.
// The language table, translation mode and help file start empty.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& stem);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& path() const { return path_; }      // Windows path
    std::string File(const std::string& name) const { return path_ + "\\" + name; }
    // plugins.ini [Settings]; an empty value is left out.
    void WritePluginsIni(const std::string& company, const std::string& hostApp) const;

private:
    std::string path_;
};

}  // namespace capture_test
