/*
 * Holds the settings shared by the whole plugin, reads them from ini files and the registry, and
 * writes the editable ones back. LoadSettings fills the globals in a fixed order, because later
 * steps use earlier results: the host's identity gives the registry root, and the capture
 * application's path gives the folder of its ini files. It leaves modRegistry::Root on the
 * plugin's own key, which SaveSetup relies on. LoadDevices fills the device profiles, and
 * CaptureCommandFor turns one of them into a program and its arguments. The remaining helpers look
 * up loaded forms and add lines to the status box.
 */
#include "plugins/capture/mdlGlobal.h"

#include <cmath>

#include "conn/Conn.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/win32/inifile.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"
#include "platform/win32/system.h"
#include "plugins/host_interface/mdlWin32Api.h"
#include "reg/settings/modRegistry.h"

namespace mdlGlobal {

// After LoadSettings this is the name to show, which can differ from the one in the registry path.
// Building a key from it could miss the stored settings.
std::string sCompany;
std::string sHostApp;
std::string sPluginFolder;
std::string sLanguage;
std::string sProductShortName;
std::string DataFolder;
// Only the value 1 counts as visible, here and in IsPluginVisible.
int16_t iVisible = 0;
int16_t iVerbose = 0;
int16_t iAutoStart = 0;
std::string sOEMName;
std::string sOEMShortName;
int32_t lLeft = 0;
int32_t lTop = 0;
// LoadSettings leaves 8 or 16 here.
int16_t iBitDepth = 0;
bool bSavePreview = false;
bool bEnhance = false;
std::string sCaptureEXE;
std::string sImageFile;
int32_t lCornerColor = 0;
int32_t lRCCutOffR = 0;
std::string sSerialId;
bool bDumpTempsFailed = false;
// Null until LoadSettings has run. Each load makes a new collection, so a pointer taken earlier
// keeps the old profiles.
std::shared_ptr<cDevices> oDevices;
HWND hHostWnd = 0;
std::shared_ptr<scripting::FileSystemObject> oFSO;

namespace {

// Empty means that no folder was set and AppPath asks the platform.
std::string g_appPath;

// The leading number of a text rounded to a whole number, halves to even;
// 0 when there is none or when it does not fit a 32-bit number, so a
// damaged value falls back to its default instead of stopping the start.
int32_t RoundedNumber(const std::string& text) {
    const double v = std::nearbyint(vb::Val(text));
    // The range is checked before the cast, because converting a double that does not fit is
    // undefined in C++. "3000000000" gives 0, while "2.5" gives 2 and "3.5" gives 4.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return 0;
    return static_cast<int32_t>(v);
}

// Upper-cased, every "PLUGIN" removed, trimmed.
std::string ShortNameOf(const std::string& name) {
    // Upper-casing first makes the removal work for any spelling: "My Plugin" becomes "MY".
    return vb::Trim(vb::Replace(vb::UCase(name), "PLUGIN", ""));
}

std::string Folder(const std::string& path) {
    scripting::FileSystemObject fso;
    return fso.GetParentFolderName(path);
}

}  // namespace

std::string AppPath() { return g_appPath.empty() ? bx::AppPath() : g_appPath; }

// Trailing backslashes are cut, but a path of three characters is left alone, so "C:\Apps\"
// becomes "C:\Apps" while the drive root "C:\" keeps the backslash it needs.
void SetAppPath(const std::string& folder) {
    g_appPath = folder;
    while (g_appPath.size() > 3 && g_appPath.back() == '\\') g_appPath.pop_back();
}

// Starting values only: LoadSettings replaces both.
void InitGlobals() {
    iVisible = 1;
    iAutoStart = 1;
}

void LoadSettings() {
    using modRegistry::ReadRegString;
    {
        // 1. The host identity from plugins.ini beside the program's folder.
        auto fso = std::make_shared<scripting::FileSystemObject>();
        auto parent = fso->GetFolder(AppPath())->ParentFolder();
        // A drive root has no parent folder, so a program folder set to one ends the load with
        // this error.
        if (!parent) com::Raise(com::errObjectNotSet);
        // Only a drive root ends in a backslash already: "C:\" gives "C:\plugins.ini", "C:\Apps"
        // gives "C:\Apps\plugins.ini".
        const std::string ini = parent->Path() + (vb::Right(parent->Path(), 1) == "\\" ? "" : "\\") + "plugins.ini";
        sCompany = mdlWin32Api::ReadIniString("Settings", "Company", ini);
        if (sCompany.empty()) sCompany = "Brixola AB";
        sHostApp = mdlWin32Api::ReadIniString("Settings", "HostApp", ini);
        if (sHostApp.empty()) sHostApp = "Brixola 3";

        // 2. The host's common data folder, as the connection provider sees it.
        std::string hostData;
        {
            // The inner block drops this reference to the connection object as soon as the folder
            // is known.
            auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
            hostData = conn->GetFolder(BXConn::sfHostCommonApplData);
        }

        // 3, 4. The data folder (one level created when missing).
        sProductShortName = ShortNameOf(kProductName);
        const std::string folder = hostData + "\\" + sProductShortName;
        if (!fso->FolderExists(folder)) fso->CreateFolder(folder);
        // Reading the short path needs an existing folder, so this must follow the creation above.
        DataFolder = fso->GetFolder(folder)->ShortPath();
    }

    // 5. The language of the host's user interface.
    modRegistry::Root() = "SOFTWARE\\" + sCompany + "\\" + sHostApp;
    sLanguage = ReadRegString("Preferrences", "Language", true);
    if (sLanguage.empty()) sLanguage = "English";

    // 6. From here on everything is under the plugin's own key.
    sPluginFolder = std::string("Plugins\\") + kProductName;
    modRegistry::Root() = "SOFTWARE\\" + sCompany + "\\" + sPluginFolder;

    // 7. Shown under the new company name; the keys keep the one read.
    sCompany = vb::Replace(sCompany, "Vantro data AB", "Brixola AB");

    // 8.
    iVisible = ReadRegString("Options", "Visible", false) == "1" ? 1 : 0;
    iVerbose = ReadRegString("Options", "Verbose", false) == "1" ? 1 : 0;
    iAutoStart = 0;

    // 9.
    sOEMName = vb::Trim(ReadRegString("", "OEMName", false));
    if (sOEMName.empty()) sOEMName = kProductName;
    sOEMShortName = ShortNameOf(sOEMName);

    // 10.
    lLeft = RoundedNumber(ReadRegString("Position", "Left", true));
    lTop = RoundedNumber(ReadRegString("Position", "Top", true));

    // 11.
    const std::string bits = ReadRegString("Options", "Bitdepth", false);
    // A stored 12 is raised to 16; other values, a missing one included, give 8.
    iBitDepth = (bits == "12" || bits == "16") ? 16 : 8;

    // 12.
    oDevices.reset();
    oDevices = std::make_shared<cDevices>();
    LoadDevices(*oDevices);

    // 13.
    const std::string savePreview = ReadRegString("Options", "SavePreview", false);
    // A missing value means on, and so it does for Enhance below; any stored text but "1" means
    // off.
    bSavePreview = savePreview.empty() ? true : savePreview == "1";
    const std::string enhance = ReadRegString("Options", "Enhance", false);
    bEnhance = enhance.empty() ? true : enhance == "1";

    // 14.
    sCaptureEXE = ReadRegString("Options", "CaptureEXE", false);
    if (sCaptureEXE.empty()) sCaptureEXE = "C:\\EZSensor\\EZSensor.exe";

    // 15. The capture application must leave its raw files behind.
    const std::string appFolder = Folder(sCaptureEXE);
    scripting::FileSystemObject fso;
    if (fso.FileExists(sCaptureEXE)) {
        const std::string tsf = appFolder + "\\EZSensor.tsf";
        // Written only when the setting is not "1" yet. The result of the write is not used;
        // reading the value back tells whether it took effect, for instance when the file cannot
        // be written.
        if (vb::Trim(mdlWin32Api::ReadIniString("Capture application", "DumpTemps", tsf)) != "1") {
            WritePrivateProfileStringA("Capture application", "DumpTemps", "1", tsf.c_str());
        }
        bDumpTempsFailed = vb::Trim(mdlWin32Api::ReadIniString("Capture application", "DumpTemps", tsf)) != "1";
    }

    // 16.
    sImageFile = ReadRegString("Options", "ImageFile", false);
    if (sImageFile.empty()) sImageFile = "C:\\EzSensor\\BACKUP\\Image.bmp";

    // 17 to 19.
    const std::string ezIni = appFolder + "\\EZSensor.ini";
    lRCCutOffR = RoundedNumber(vb::Trim(mdlWin32Api::ReadIniString("Settings", "RCCutOffR", ezIni)));
    const std::string corner = ReadRegString("Options", "CornerColor", false);
    lCornerColor = corner.empty() ? 0 : RoundedNumber(corner);
    sSerialId = vb::Trim(mdlWin32Api::ReadIniString("Settings", "SerialId", ezIni));
}

// Adds ten profiles under the fixed keys K1 to K10, which the setup dialog also uses to find the
// profile of a list line. A setting that is missing or stored empty gets a default that depends on
// the number.
void LoadDevices(cDevices& devs) {
    using modRegistry::ReadRegString;
    for (int32_t n = 1; n <= 10; ++n) {
        auto p = devs.Add(n, "", false, 0, "", "", 1, true, true, "K" + std::to_string(n));
        const std::string folder = "Devices\\" + std::to_string(n);

        const std::string tool = ReadRegString(folder, "ShowAsTool", false);
        // With nothing stored, only profile 1 is shown; otherwise any text but "0" shows the
        // profile.
        p->ShowAsTool = tool.empty() ? (n == 1) : tool != "0";

        const std::string type = ReadRegString(folder, "ProcessingType", false);
        if (type.empty()) {
            p->ProcessingType = n == 1 ? 1 : 2;
        } else {
            const double v = vb::Val(type);
            p->ProcessingType = (v > -1 && v < 3) ? static_cast<int32_t>(std::nearbyint(v)) : 0;
        }

        const std::string name = ReadRegString(folder, "Name", false);
        // The default number runs one ahead of the profile's: profile 2 is "IP3" with the command
        // line "-p 3", profile 10 is "IP11" with "-p 11".
        p->DeviceName = !name.empty() ? name : n == 1 ? "Plugin processing" : "IP" + std::to_string(n + 1);

        const std::string cl = ReadRegString(folder, "ProcessingCL", false);
        p->ProcCL = !cl.empty() ? cl : n == 1 ? "" : "-p " + std::to_string(n + 1);

        p->DetType = 1;
        p->LastImgType = 1;
    }
}

void SaveSetup() {
    using modRegistry::WriteRegString;
    // Each write on its own: an error is shown and the next one still runs.
    auto put = [](const std::string& folder, const char* name, const std::string& value, bool toUser) {
        try {
            WriteRegString(folder, com::Variant(name), value, toUser);
        } catch (const com::Error& e) {
            const std::string text = "SaveSetup error: " + std::to_string(e.Number) + "\r\n" + e.Description;
            MessageBoxA(hHostWnd, text.c_str(), sOEMName.c_str(), MB_ICONINFORMATION | MB_OK);
        }
    };
    // Writes the same "1" that LoadSettings compares with.
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };

    put("Options", "AutoStart", std::to_string(iAutoStart), false);
    put("Options", "Verbose", std::to_string(iVerbose), false);
    put("Options", "Visible", std::to_string(iVisible), false);

    put("Position", "Left", std::to_string(lLeft), true);
    put("Position", "Top", std::to_string(lTop), true);

    // Registry value names ignore case, so this is the value that LoadSettings reads as
    // "Bitdepth".
    put("Options", "BitDepth", std::to_string(iBitDepth), false);
    put("Options", "CaptureEXE", sCaptureEXE, false);
    put("Options", "ImageFile", sImageFile, false);
    put("Options", "CornerColor", std::to_string(lCornerColor), false);
    put("Options", "SavePreview", flag(bSavePreview), false);
    put("Options", "Enhance", flag(bEnhance), false);

    // The options above are saved by now; without profiles the error is shown in the same form as
    // in put, and nothing is thrown.
    if (!oDevices) {
        const com::Error e(com::errObjectNotSet);
        const std::string text = "SaveSetup error: " + std::to_string(e.Number) + "\r\n" + e.Description;
        MessageBoxA(hHostWnd, text.c_str(), sOEMName.c_str(), MB_ICONINFORMATION | MB_OK);
        return;
    }
    for (const auto& p : *oDevices) {
        if (!p) continue;
        // LoadDevices reads folders 1 to 10, so a profile with another DeviceID would not come
        // back.
        const std::string folder = "Devices\\" + std::to_string(p->DeviceID);
        put(folder, "Name", p->DeviceName, false);
        put(folder, "ShowAsTool", flag(p->ShowAsTool), false);
        put(folder, "ProcessingCL", p->ProcCL, false);
        put(folder, "ProcessingType", std::to_string(p->ProcessingType), false);
    }
}

bool IsPluginVisible() { return iVisible == 1; }

bool IsFormLoaded(const std::string& FormName) {
    for (vb::Form* f : vb::Forms())
        if (f && vb::UCase(f->Name()) == vb::UCase(FormName)) return true;
    return false;
}

// Puts the new line on top, so the box reads newest first. When no main form is loaded the text is
// dropped.
void AddStatus(const std::string& Text) {
    for (vb::Form* f : vb::Forms()) {
        if (!f || vb::UCase(f->Name()) != "FRMMAIN") continue;
        vb::Control* box = f->Find("txtStatus");
        if (!box) return;
        std::string line;
        line.reserve(Text.size());
        // A window text ends at its first NUL, so one inside the line would cut off the rest and
        // the older lines below it.
        for (char c : Text)
            if (c != '\0') line.push_back(c);
        box->SetText(line + "\r\n" + box->Text());
        return;
    }
}

// Types 0 and 1 start the program without arguments; so does a blank command line. Otherwise "-P 4
// -T 11" is split as "x -P 4 -T 11", and dropping the "x" leaves four arguments: -P, 4, -T and 11.
CaptureCommand CaptureCommandFor(const cDevice& p) {
    CaptureCommand cmd;
    cmd.program = sCaptureEXE;
    if (p.ProcessingType != 0 && p.ProcessingType != 1) {
        const std::string cl = vb::Trim(p.ProcCL);
        if (!cl.empty()) {
            // The split rules take the first word as the program's name.
            std::vector<std::string> words = bx::SplitCommandLine("x " + cl);
            if (!words.empty()) words.erase(words.begin());
            cmd.args = std::move(words);
        }
    }
    return cmd;
}

}  // namespace mdlGlobal
