/*
 * Builds and fills the About box and launches the system information tool. The constructor creates
 * the controls with their fixed texts and positions and connects the handlers. Form_Load adds what
 * is known only at run time, reading sOEMName, sCompany and sCaptureEXE from mdlGlobal, so the
 * settings have to be in place before the box is loaded. The icon is borrowed from the main form
 * when there is one. The left button runs StartSysInfo, which asks GetKeyValue where the tool is
 * and falls back to the system folder.
 */
#include "plugins/capture/frmAbout.h"

#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/handles.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "reg/desktop/UIHelperInterface.h"

using namespace mdlGlobal;

namespace {

constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";
constexpr int32_t kFirstYear = 2014;
// The set top bit marks a system colour index instead of an RGB value. The literal does not fit a
// signed 32-bit number, hence the cast from unsigned.
constexpr int32_t kShadow = static_cast<int32_t>(0x80000010u);     // the system's shadow colour
constexpr int32_t kHighlight = static_cast<int32_t>(0x80000014u);  // the system's highlight colour
constexpr int32_t kWhite = 0xFFFFFF;

// A line control is placed by its two end points, so it cannot use Move like the other controls.
void PlaceLine(vb::Control& line, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
    line.Set("BorderColor", colour);
    line.Set("X1", x1);
    line.Set("Y1", y1);
    line.Set("X2", x2);
    line.Set("Y2", y2);
}

void SayUnavailable() { MessageBoxA(0, kUnavailable, vb::AppTitle().c_str(), MB_OK); }

}  // namespace

frmAbout::frmAbout()
    : vb::Form("frmAbout"),
      Frame1(Add(vb::ControlKind::Frame, "Frame1")),
      lblTitle(Add(vb::ControlKind::Label, "lblTitle", &Frame1)),
      lblVersion(Add(vb::ControlKind::Label, "lblVersion", &Frame1)),
      lblDescription(Add(vb::ControlKind::Label, "lblDescription", &Frame1)),
      Line2(Add(vb::ControlKind::Line, "Line2", &Frame1)),
      Label1(Add(vb::ControlKind::Label, "Label1", &Frame1)),
      lbl_DLLInfo(Add(vb::ControlKind::Label, "lbl_DLLInfo", &Frame1)),
      Shape1(Add(vb::ControlKind::Shape, "Shape1")),
      Line1_0(Add(vb::ControlKind::Line, "Line1", nullptr, 0)),
      Line1_1(Add(vb::ControlKind::Line, "Line1", nullptr, 1)),
      cmdSysInfo(Add(vb::ControlKind::CommandButton, "cmdSysInfo")),
      cmdOK(Add(vb::ControlKind::CommandButton, "cmdOK")) {
    Set("BorderStyle", vb::vbFixedDialog);
    Set("MinButton", false);
    Set("MaxButton", false);
    Set("ShowInTaskbar", false);
    Set("StartUpPosition", vb::vbStartUpScreen);
    SetClientSize(5892, 3696);  // the design size is the inner area

    Frame1.Set("BorderStyle", int16_t{0});
    Frame1.SetBackColor(kWhite);
    Frame1.SetCaption("");
    Frame1.Move(120, 120, 5655, 2775);
    lblTitle.SetCaption("Grivel2010 Plugin");
    lblTitle.Move(600, 300, 3885, 345);
    lblVersion.Move(600, 540, 3885, 225);
    lblDescription.Move(600, 780, 4605, 285);
    // Red sits in the lowest byte, so this is red 160, green 160, blue 255: a light blue.
    PlaceLine(Line2, 600, 1050, 5640, 1050, 0x00FFA0A0);
    Label1.SetCaption("DLL info:");
    Label1.SetTag("5030");
    Label1.Move(600, 1188, 3852, 252);
    lbl_DLLInfo.SetCaption("");
    lbl_DLLInfo.Move(600, 1416, 4692, 1248);
    Shape1.Set("FillStyle", int16_t{0});
    Shape1.Set("FillColor", kShadow);
    Shape1.Set("BorderColor", kShadow);
    // Same size as Frame1 but 60 further right and down, so a strip 60 wide shows at the right and
    // bottom edges as a shadow.
    Shape1.Move(180, 180, 5655, 2775);
    PlaceLine(Line1_0, 120, 3045, 5760, 3045, kShadow);
    Line1_1.SetVisible(true);
    Line1_1.Set("BorderWidth", int16_t{2});
    // The light line lies 15 below the dark one, which makes the pair look engraved.
    PlaceLine(Line1_1, 120, 3060, 4560, 3060, kHighlight);
    cmdSysInfo.SetCaption("&System Info...");
    cmdSysInfo.SetTag("5040");
    cmdSysInfo.Move(120, 3180, 1245, 375);
    cmdOK.SetCaption("OK");
    cmdOK.SetTag("5050");
    cmdOK.Set("Default", true);
    // With Default also set, both Enter and Esc press this button and close the box.
    cmdOK.Set("Cancel", true);
    cmdOK.Move(4560, 3180, 1260, 375);

    OnLoad.Connect([this] { Form_Load(); });
    cmdOK.Click.Connect([this] { Unload(); });
    cmdSysInfo.Click.Connect([this] { StartSysInfo(); });
}

// A clock set before 2014 also gives the single year, not a backward range.
std::string frmAbout::Notice(int32_t year, const std::string& company) {
    std::string years = std::to_string(kFirstYear);
    if (year > kFirstYear) years += "-" + std::to_string(year);
    return "Copyright (C) " + years + " " + company;
}

// Translation runs first, and the run-time texts are then written over the design captions, such
// as that of lblTitle.
void frmAbout::Form_Load() {
    modLAnguageSelector::TranslateControls(*this);
    try {
        auto ui = com::CreateObjectAs<BXreg::_UIHelper>("BXreg.UIHelper");
        // shared_from_this needs a form already owned by a shared_ptr when it is loaded.
        com::Variant me(std::static_pointer_cast<com::Object>(shared_from_this()));
        ui->SetOSDlgFont(me);
    } catch (const com::Error&) {
        // The dialog font is cosmetic; the box works without it.
    }
    if (frmMain* m = frmMain::Instance()) Set("Icon", m->Get("Icon"));

    SetCaption(modLAnguageSelector::GetText(5100) + " " + sOEMName);
    lblTitle.SetCaption(sOEMName);
    const ProgramVersion v = GetProgramVersion();
    lblVersion.SetCaption("Version " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                          std::to_string(v.Revision));
    lblDescription.SetCaption(Notice(vb::Year(com::Variant(vb::Now())), sCompany));

    scripting::FileSystemObject fso;
    // With no path or no such file the label keeps the empty caption from the constructor.
    if (!sCaptureEXE.empty() && fso.FileExists(sCaptureEXE)) {
        const auto file = fso.GetFile(sCaptureEXE);
        lbl_DLLInfo.SetCaption(file->Name() + " - " + vb::CStr(com::Variant(file->DateLastModified())) +
                               ", ver: " + bx::FileVersionText(sCaptureEXE) + "\r\n");
    }
}

bool frmAbout::GetKeyValue(HKEY KeyRoot, const std::string& Keyname, const std::string& SubKeyRef,
                           std::string& KeyVal) {
    KeyVal.clear();
    HKEY key = 0;
    // Read rights are all a look-up needs, so a user without administrator
    // rights finds the tool too.
    if (RegOpenKeyExA(KeyRoot, Keyname.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::vector<char> buf(1024, '\0');
    DWORD type = 0;
    // Goes in as the buffer's capacity and comes back as the bytes stored. A value longer than
    // 1024 bytes makes the query fail, so it is reported as not found.
    DWORD size = static_cast<DWORD>(buf.size());
    const LONG rc = RegQueryValueExA(key, SubKeyRef.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                                     &size);
    // Closed before the result is tested, so that no return below leaks the key.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    if (size > buf.size()) size = static_cast<DWORD>(buf.size());
    std::string text(buf.data(), size);
    // The stored length normally counts the closing zero, but registry text may lack it: "C:\a"
    // can arrive as 5 bytes or 4, and both give 4 characters.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    KeyVal = text;
    return true;
}

void frmAbout::StartSysInfo() {
    // This platform has no redirection of 32-bit programs to switch off.
    std::string command;
    try {
        scripting::FileSystemObject fso;
        // Three places are tried in turn: a full path, a folder to which the program name is
        // added, and the system folder. Only the last two results are checked for existence here.
        if (!GetKeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", command)) {
            std::string folder;
            if (GetKeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", folder)) {
                command = folder + "\\MSINFO32.EXE";
            } else {
                command = fso.GetSpecialFolder(scripting::SystemFolder)->Path() + "\\MSINFO32.EXE";
            }
            if (!fso.FileExists(command)) {
                SayUnavailable();
                return;
            }
        }
    } catch (const com::Error&) {
        SayUnavailable();
        return;
    }
    bx::Process p = bx::StartProcess(command, {});
    // Closing the handle does not end the tool; it only gives up this program's reference to it.
    if (p.handle != 0) CloseHandle(p.handle);
}
