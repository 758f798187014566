// The plugin's settings: process-wide globals loaded once at start-up from
// plugins.ini, the host's data folder, the registry (below the plugin's own
// settings key) and the capture application's files, and written back after
// the setup dialog. Also the status log and two small form helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/filesystem.h"
#include "platform/win32/types.h"
#include "plugins/capture/cDevice.h"

namespace mdlGlobal {

// The program's product name (its version resource's ProductName).
inline constexpr const char* kProductName = "Brixola Sensor Plugin";

// The program's folder (a Windows path without a trailing backslash): where
// the language and help files lie and whose parent holds plugins.ini. The
// folder of the running program unless an installation elsewhere is set.
std::string AppPath();
void SetAppPath(const std::string& folder);  // "" returns to the program's own

extern std::string sCompany;          // plugins.ini "Company"; "Vantro data AB" shown as "Brixola AB"
extern std::string sHostApp;          // plugins.ini "HostApp"
extern std::string sPluginFolder;     // "Plugins\" + product name
extern std::string sLanguage;         // language of the .lan and .chm files
extern std::string sProductShortName; // product name upper-cased without "PLUGIN"
extern std::string DataFolder;        // captured images and the enhancement preview
extern int16_t iVisible;              // 1: the main form is shown
extern int16_t iVerbose;              // 1: the status log is shown
extern int16_t iAutoStart;            // only written back
extern std::string sOEMName;          // display name
extern std::string sOEMShortName;     // sOEMName upper-cased without "PLUGIN"
extern int32_t lLeft;                 // main form position, twips
extern int32_t lTop;
extern int16_t iBitDepth;             // 8 or 16
extern bool bSavePreview;
extern bool bEnhance;
extern std::string sCaptureEXE;       // the capture application
extern std::string sImageFile;        // the capture application's backlog bitmap
extern int32_t lCornerColor;          // 0 black, 1 gray, 2 white
extern int32_t lRCCutOffR;            // corner cut-off radius
extern std::string sSerialId;         // sensor serial number
extern bool bDumpTempsFailed;         // the application's "DumpTemps" could not be set to "1"
extern std::shared_ptr<cDevices> oDevices;
extern HWND hHostWnd;                 // the host's window, owner of message boxes and help
extern std::shared_ptr<scripting::FileSystemObject> oFSO;

// iVisible and iAutoStart := 1 (before LoadSettings).
void InitGlobals();
// Fills every global above and builds oDevices. Missing files, keys and
// values give the defaults; anything raised (no parent folder, no
// connection provider, a data folder that cannot be made) goes to the caller.
void LoadSettings();
// Adds the ten profiles, with the registry's values or the defaults.
void LoadDevices(cDevices& devs);
// Writes the options, the position and every profile of oDevices. An error
// is shown in a message box and the next write goes on.
void SaveSetup();

bool IsPluginVisible();
// True when a loaded form has that name (any letter case).
bool IsFormLoaded(const std::string& FormName);
// Puts a line on top of the main form's status log (NULs removed).
void AddStatus(const std::string& Text);

// The capture application as it is started for a profile: the program path
// exactly as set (never split at its blanks) and, for a profile of neither
// processing type 0 nor 1, its trimmed command line split into arguments by
// the Windows rules. Started with an argument vector, never by a shell.
struct CaptureCommand {
    std::string program;
    std::vector<std::string> args;
};
CaptureCommand CaptureCommandFor(const cDevice& p);

}  // namespace mdlGlobal
