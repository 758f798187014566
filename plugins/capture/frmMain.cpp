// The main form's layout, start-up, host command handlers, status display,
// re-parenting into the host window, watchdog and shut-down.
#include "plugins/capture/frmMain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/handles.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/system.h"
#include "platform/win32/version.h"
#include "platform/win32/window.h"
#include "plugins/capture/SensorAPI.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "plugins/host_interface/ImageHandover.h"
#include "plugins/host_interface/frmDlgBox.h"
#include "plugins/host_interface/mdlTrace.h"
#include "reg/desktop/UIHelperInterface.h"

using namespace mdlGlobal;
using modLAnguageSelector::GetText;

namespace {

// The current main form, not owned. The constructor sets it and the destructor clears it, so
// Instance() gives null outside that span and callers have to test for it.
frmMain* g_main = nullptr;

constexpr int32_t kRed = 0x0000FF;           // RGB(255, 0, 0)
constexpr int32_t kGreen = 0x008000;         // RGB(0, 128, 0)
constexpr int32_t kButtonText = static_cast<int32_t>(0x80000012u);  // the system button-text colour

// A text cut to the width of its record field.
std::string Cut(const std::string& s, size_t width) { return s.size() > width ? s.substr(0, width) : s; }

// Splits an exception for the messages of Form_Load: a com::Error yields its number, source and
// description, any other exception number 0, an empty source and what().
std::string ErrText(const std::exception& e, int32_t& number, std::string& source) {
    if (const auto* ce = dynamic_cast<const com::Error*>(&e)) {
        number = ce->Number;
        source = ce->Source;
        return ce->Description;
    }
    number = 0;
    source.clear();
    return e.what();
}

}  // namespace

// ---- program version -------------------------------------------------------------

ProgramVersion GetProgramVersion() {
    // Returned unchanged when the path or the version text cannot be read.
    ProgramVersion v;
    char path[1024] = {};
    const DWORD n = GetModuleFileNameA(0, path, static_cast<DWORD>(sizeof path));
    // On a path too long for the buffer the call returns the buffer size, so a result that large
    // counts as a failure too.
    if (n == 0 || n >= sizeof path) return v;
    const std::string text = bx::FileVersionText(std::string(path, n));
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4) {
        v.Major = a;
        v.Minor = b;
        v.Revision = d;
    }
    return v;
}

// ---- layout ------------------------------------------------------------------------

frmMain::frmMain()
    : vb::Form("frmMain"),
      cmdScan(Add(vb::ControlKind::CommandButton, "cmdScan")),
      cmdIO(Add(vb::ControlKind::CommandButton, "cmdIO")),
      cmdPan(Add(vb::ControlKind::CommandButton, "cmdPan")),
      cmdCeph(Add(vb::ControlKind::CommandButton, "cmdCeph")),
      txtStatus(Add(vb::ControlKind::TextBox, "txtStatus")),
      lblStatus(Add(vb::ControlKind::Label, "lblStatus")),
      pollTimer(Add(vb::ControlKind::Timer, "pollTimer")),
      tmrAlive(Add(vb::ControlKind::Timer, "tmrAlive")),
      tmrGetStatus(Add(vb::ControlKind::Timer, "tmrGetStatus")),
      ActiveTimer(Add(vb::ControlKind::Timer, "ActiveTimer")),
      mnuPopUp(Add(vb::ControlKind::Menu, "mnuPopUp")),
      mnuStartScan(Add(vb::ControlKind::Menu, "mnuStartScan", &mnuPopUp)),
      mnuCancelScan(Add(vb::ControlKind::Menu, "mnuCancelScan", &mnuPopUp)),
      mnuSetup(Add(vb::ControlKind::Menu, "mnuSetup", &mnuPopUp)),
      mnuExit(Add(vb::ControlKind::Menu, "mnuExit", &mnuPopUp)) {
    g_main = this;
    // These flags are shared by the program and not part of the form, so a new form has to clear
    // what an earlier shut-down left in them.
    SensorAPI::bSensorOpen = false;
    SensorAPI::bClosing = false;

    Set("BorderStyle", vb::vbFixedDialog);
    Set("MinButton", false);
    Set("MaxButton", false);
    Set("ShowInTaskbar", false);
    // Lets the form see keys before the focused control does; the KeyUp handler below depends on
    // it.
    Set("KeyPreview", true);
    Set("StartUpPosition", vb::vbStartUpWindowsDefault);
    Move(120, 348, 3528, 3588);

    cmdScan.SetCaption("Default");
    cmdScan.SetTag("1020");
    cmdScan.Set("Default", true);
    cmdScan.Move(0, 0, 735, 375);
    cmdIO.SetCaption("IO");
    cmdIO.SetTag("1030");
    cmdIO.Move(720, 0, 915, 375);
    cmdPan.SetCaption("Pan");
    cmdPan.SetTag("1040");
    cmdPan.SetVisible(false);
    cmdPan.Move(1650, 0);
    cmdCeph.SetCaption("Ceph");
    cmdCeph.SetTag("1050");
    cmdCeph.SetVisible(false);
    cmdCeph.Move(2580, 0);
    txtStatus.Set("MultiLine", true);
    txtStatus.Set("ScrollBars", int16_t{2});
    txtStatus.Move(30, 2040, 3465, 1365);
    lblStatus.SetCaption("Status");
    lblStatus.SetForeColor(kGreen);
    lblStatus.Set("WordWrap", true);
    lblStatus.Move(3540, 0, 165, 375);
    pollTimer.Set("Interval", int32_t{250});
    pollTimer.SetEnabled(false);
    tmrAlive.Set("Interval", int32_t{20000});
    // Runs from the start, so that a program whose host never makes contact also ends by itself.
    tmrAlive.SetEnabled(true);
    tmrGetStatus.Set("Interval", int32_t{200});
    tmrGetStatus.SetEnabled(false);
    ActiveTimer.SetEnabled(false);
    mnuPopUp.SetCaption("POPUP MENU");
    mnuPopUp.SetVisible(false);
    mnuStartScan.SetCaption("Start Capture");
    mnuCancelScan.SetCaption("Abort Capture");
    mnuSetup.SetCaption("Setup...");
    mnuExit.SetCaption("Exit");

    // The trace is opened before the form loads and closed when it terminates, so the lines
    // written by Form_Load and Form_Unload fall inside it.
    OnInitialize.Connect([] { mdlTrace::OpenTrace(false); });
    OnLoad.Connect([this] { Form_Load(); });
    OnQueryUnload.Connect([this](int16_t& c, int16_t& m) { Form_QueryUnload(c, m); });
    OnUnload.Connect([this](int16_t& c) { Form_Unload(c); });
    OnTerminate.Connect([] { mdlTrace::CloseTrace(); });
    KeyUp.Connect([this](int16_t& key, int16_t&) {
        // Key code 93 is the context menu key, which opens the same menu as the right mouse
        // button.
        if (key == 93) ShowPopup();
    });
    MouseDown.Connect([this](int16_t& button, int16_t&, float&, float&) {
        if (button == vb::vbRightButton) ShowPopup();
    });
    // A click on the label goes to the label and not to the form, so it needs its own handler.
    lblStatus.MouseDown.Connect([this](int16_t& button, int16_t&, float&, float&) {
        if (button == vb::vbRightButton) ShowPopup();
    });
    mnuStartScan.Click.Connect([this] {
        int32_t n = 0;
        doActivateCapture(n);
    });
    mnuCancelScan.Click.Connect([this] { doStopCapture(); });
    mnuSetup.Click.Connect([this] { doSetup(); });
    mnuExit.Click.Connect([this] {
        doStopCapture();
        if (Plugin) Plugin->WM_CLOSE(com::Variant(static_cast<int32_t>(hWnd())));
    });
    pollTimer.Timer.Connect([this] { pollTimer_Timer(); });
    tmrAlive.Timer.Connect([this] { tmrAlive_Timer(); });
    leadIMG.OnEvent = [this](int32_t id) { leadIMG_Event(id); };
}

frmMain::~frmMain() {
    // If a newer form has already registered itself, the end of the older one must not clear the
    // pointer.
    if (g_main == this) g_main = nullptr;
}

frmMain* frmMain::Instance() { return g_main; }

// Gives the host interface code access to this plugin's translation, name, icon and status log.
// The functions read sOEMName and Instance() when they are called, so they can be installed before
// the settings are loaded or a main form exists.
void frmMain::InstallProgramHooks() {
    frmDlgBox::Install();
    frmDlgBox::TranslateControls = [](vb::Form& f) { modLAnguageSelector::TranslateControls(f); };
    frmDlgBox::OEMDisplayName = [] { return sOEMName; };
    frmDlgBox::MainFormIcon = [] {
        frmMain* f = Instance();
        return f ? f->Get("Icon") : com::Variant::Nothing();
    };
    SetLanguageTextHook([](int32_t n) { return GetText(n); });
    SetStatusLogHook([](const std::string& text) { AddStatus(text); });
}

void frmMain::ShowPopup() { PopupMenu(mnuPopUp); }

// Needs an existing Plugin and has to run before Hook, so that no host command arrives without a
// handler. Arguments are references: what a handler writes to a status code or result goes back to
// the endpoint. The handlers keep a bare pointer to this form, which is why Form_Unload unhooks
// and releases the endpoint.
void frmMain::ConnectPlugin() {
    clsPlugin& p = *Plugin;
    p.EnumeratePlugins.Connect([this](int32_t& c) { Plugin_EnumeratePlugins(c); });
    p.InitializePlugin.Connect([this](int32_t& c) { Plugin_InitializePlugin(c); });
    p.ShutdownPlugin.Connect([this](int32_t& c, int32_t& s) { Plugin_ShutdownPlugin(c, s); });
    p.GetInformation.Connect([this](int32_t& c) { Plugin_GetInformation(c); });
    p.GetCapabilities.Connect([this](int32_t& c) { Plugin_GetCapabilities(c); });
    p.GetSensorCount.Connect([this](int32_t& c) { Plugin_GetSensorCount(c); });
    p.GetsensorInformation.Connect([this](int32_t& c, int32_t& n) { Plugin_GetSensorInformation(c, n); });
    p.ActivateSetup.Connect([this](int32_t& c) { Plugin_ActivateSetup(c); });
    p.SetSettingsAsString.Connect([this](int32_t& c, std::string& s) { Plugin_SetSettingsAsString(c, s); });
    p.ActivateCapture.Connect(
        [this](int32_t& c, int32_t& n, int32_t& s) { Plugin_ActivateCapture(c, n, s); });
    p.ImageStored.Connect([this](int32_t& c, int32_t& id) { Plugin_ImageStored(c, id); });
    p.StopCapture.Connect([this](int32_t& c, int32_t& s) { Plugin_StopCapture(c, s); });
    p.WmSysCommand.Connect([this](WPARAM& w, LPARAM& l, LRESULT& r) { Plugin_WmSysCommand(w, l, r); });
    p.StatusChange.Connect([this](int32_t& s, bool& d, std::string& t) { Plugin_StatusChange(s, d, t); });
}

// ---- start-up ------------------------------------------------------------------------

void frmMain::Form_Load() {
    // A second instance leaves at once: no window hooked, nothing sent.
    if (bx::PrevInstance()) {
        // _Exit runs no destructors and need not flush streams, so buffered output is written out
        // first.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    try {
        try {
            auto ui = com::CreateObjectAs<BXreg::_UIHelper>("BXreg.UIHelper");
            com::Variant me(std::static_pointer_cast<com::Object>(shared_from_this()));
            ui->SetOSDlgFont(me);
        } catch (const com::Error&) {
            // The dialog font is cosmetic; the plugin works without it.
        }
        // The order matters: sLanguage and sOEMName are read only after LoadSettings, and the
        // endpoint is created last. A failure before that leaves no Plugin to show a dialog with,
        // so the handler below uses a plain message box.
        InitGlobals();
        oFSO = std::make_shared<scripting::FileSystemObject>();
        LoadSettings();
        modLAnguageSelector::Initlanguage(std::string(sLanguage));
        modLAnguageSelector::TranslateControls(*this);
        SetAppDirectory();
        SetCaption(sOEMName);
        Plugin = std::make_shared<clsPlugin>();
        ConnectPlugin();
    } catch (const std::exception& e) {
        // Nothing can be announced without settings or an endpoint: tell the
        // user and close through the normal shut-down.
        int32_t number = 0;
        std::string source;
        const std::string desc = ErrText(e, number, source);
        const std::string msg = "Error during frmMain.Load(), can't continue\r\nErrno:" + std::to_string(number) +
                                "\r\nDescription:" + desc;
        mdlTrace::TraceLine("frmMain_Load:" + msg);
        // The failure may have come before the settings were read, when sOEMName is still empty;
        // the fixed product name then serves as the title.
        MessageBoxA(hHostWnd, msg.c_str(), sOEMName.empty() ? mdlGlobal::kProductName : sOEMName.c_str(),
                    MB_ICONINFORMATION | MB_OK);
        // Posted, not called directly, so that the form closes only after this load handler has
        // returned.
        PostMessageA(hWnd(), WM_CLOSE, 0, 0);
        return;
    }
    try {
        // The capabilities are filled in before the window is hooked, so a host that asks at once
        // already finds them. From here on the endpoint exists, and errors are shown and the close
        // requested through it.
        SetCapabilities();
        Plugin->Hook(hWnd(), true);
        colImages = std::make_shared<com::TypedCollection<cImg>>();
        PlaceForm();
        // Applies the present status by hand, so that menu and label are right before the first
        // change is reported. The locals are needed because the handler takes references.
        int32_t code = Plugin->StatusCode();
        bool dlg = Plugin->SetupActive();
        std::string info = Plugin->StatusInfoStr();
        Plugin_StatusChange(code, dlg, info);
    } catch (const std::exception& e) {
        int32_t number = 0;
        std::string source;
        const std::string desc = ErrText(e, number, source);
        Plugin->ShowDialog("Error during frmMain.Load(), can't continue\r\nErrno:" + std::to_string(number) +
                               "\r\nDescription:" + desc,
                           sOEMName, 1, false);
        Plugin->WM_CLOSE(com::Variant(static_cast<int32_t>(hWnd())));
    }
}

// The content is constant, so the call at start-up and each later host query give the same record.
void frmMain::SetCapabilities() {
    XrayIfc::CapsRecord c;
    c.Size = static_cast<int32_t>(XrayIfc::kCapsRecordSize);
    c.Field4 = 0;
    c.Flag1 = true;
    c.Flag2 = true;
    c.Flag3 = false;
    c.Flag4 = true;
    c.Flag5 = true;
    c.Flag6 = false;
    Plugin->CapsRec(c);
}

void frmMain::PlaceForm() {
    // 0 hides the form, 1 shows it above all other windows (see the end of this method), and other
    // values show it normally.
    if (iVisible != 0)
        Show();
    else
        Hide();
    const int32_t sw = vb::Screen().Width();
    const int32_t sh = vb::Screen().Height();
    // A stored position off the screen is replaced by a centred one, and the global keeps the new
    // value. On a screen 28800 wide, a left edge of 30000 for a form 3528 wide becomes (28800 -
    // 3528) / 2 = 12636.
    if (lLeft > sw || lLeft < 0) lLeft = (sw - Width()) / 2;
    SetLeft(lLeft);
    if (lTop > sh || lTop < 0) lTop = (sh - Height()) / 2;
    SetTop(lTop);
    SetHeight(CalcFormHeight());
    // With the design layout this is 30 + 3465 = 3495 plus the borders.
    SetWidth(BorderWidthTwips() + txtStatus.Left() + txtStatus.Width());
    if (iVisible == 1) SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// In the design layout the button ends at 375 and the text box at 2040 + 1365 = 3405. The text box
// is lower, so the height is kLeadIMGHeight + 2040, plus the borders and a margin of 200.
int32_t frmMain::CalcFormHeight() {
    int32_t h = cmdScan.Top() + cmdScan.Height();
    if (txtStatus.Top() + txtStatus.Height() > h) h = kLeadIMGHeight + txtStatus.Top();
    return h + BorderHeightTwips() + 200;
}

void frmMain::SetAppDirectory() {
    const std::string folder = AppPath();
    if (folder == vb::CurDir()) return;
    // This call changes drive and folder in one step; the separate steps below run only when it
    // fails.
    if (SetCurrentDirectoryA(folder.c_str())) return;
    try {
        const std::string cur = vb::CurDir();
        // Only the drive letters are compared: "D:\App" against "C:\Users" calls ChDrive with "D".
        // An error here is swallowed because ChDir below reports the one that counts.
        if (!folder.empty() && !cur.empty() && vb::UCase(folder.substr(0, 1)) != vb::UCase(cur.substr(0, 1)))
            vb::ChDrive(folder.substr(0, 1));
    } catch (const com::Error&) {
    }
    try {
        vb::ChDir(folder);
    } catch (const com::Error& e) {
        // Language and help files then come from wherever the program was
        // started; the plugin still works with its fallbacks.
        mdlTrace::TraceLine("frmMain.SetAppDirectory:" + folder + ":" + e.Description);
    }
}

// Moves the form's owner window, not the form itself, under hParentWnd. Calling it again is
// allowed: the window first goes back to its old parent, so that the SetParent below returns that
// original parent again and hOldParent does not end up naming an earlier host window.
void frmMain::ReParentOwner() {
    if (hOwnerWnd == 0) hOwnerWnd = GetWindow(hWnd(), GW_OWNER);
    if (hOldParent != 0) SetParent(hOwnerWnd, hOldParent);
    if (hOldParent != hParentWnd) {
        // The child style has to be set before SetParent, which does not change the style itself.
        // The whole style is replaced, so a popup style goes too.
        SetWindowLongA(hOwnerWnd, GWL_STYLE, static_cast<LONG>(WS_CHILD));
        hOldParent = SetParent(hOwnerWnd, hParentWnd);
    }
}

// ---- host command handlers -------------------------------------------------------------

void frmMain::Plugin_EnumeratePlugins(int32_t&) {
    tmrAlive.Set("Interval", int32_t{30000});
    tmrAlive.SetEnabled(true);
    // Counts as one miss already, so the host gets a single interval of 30 seconds: if the next
    // tick finds no live host window, the program closes.
    iAliveMisses = 1;
}

void frmMain::Plugin_InitializePlugin(int32_t&) {
    const HWND host = Plugin->BX2hWnd();
    if (iVisible == 0 && host != 0) {
        // A parent already set by the PHW setting takes precedence over the host's own window.
        if (hParentWnd == 0) hParentWnd = host;
        ReParentOwner();
    }
    hHostWnd = host;
}

void frmMain::Plugin_ShutdownPlugin(int32_t&, int32_t&) {
    // Read before the stop and close calls below can change the flag.
    const bool wasOpen = SensorAPI::bSensorOpen;
    SensorAPI::bClosing = true;
    // Also a start in flight, whose sensor is not open yet.
    NoteStop();
    // The sensor may be closed while the capture application still runs; that case needs the full
    // stop as well.
    if (wasOpen || !CaptureApplicationEnded()) {
        doStopCapture();
        if (Plugin) Plugin->ActiveSecondsLeft(-1);
        SensorAPI::CloseSensor();
    }
    if (Plugin) Plugin->WM_CLOSE(com::Variant(static_cast<int32_t>(hWnd())));
}

void frmMain::Plugin_GetInformation(int32_t&) {
    const ProgramVersion v = GetProgramVersion();
    XrayIfc::InfoRecord r;
    r.Size = static_cast<int32_t>(XrayIfc::kInfoRecordSize);
    r.Field4 = 1;
    r.Field8 = 16;
    r.Field12 = 0;
    r.DisplayName = Cut(sOEMName + " ver: " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "(." +
                            std::to_string(v.Revision) + ")",
                        64);
    r.FilePath = Cut(bx::AppPath() + "\\" + bx::AppEXEName() + ".exe", 256);
    Plugin->InfoRec(r);
}

void frmMain::Plugin_GetCapabilities(int32_t&) { SetCapabilities(); }

void frmMain::Plugin_GetSensorCount(int32_t&) {
    XrayIfc::SensorCountRecord r;
    r.Size = static_cast<int32_t>(XrayIfc::kSensorCountRecordSize);
    r.Count = 11;
    Plugin->SensorCountRec(r);
}

// Numbers 0 and 1 both describe the first profile, but 0 is never offered as a button. 11 is the
// help entry. Any other number is answered with just the size, the number and the short name
// filled in.
void frmMain::Plugin_GetSensorInformation(int32_t&, int32_t& SensorNo) {
    const int32_t n = SensorNo;
    XrayIfc::SensorInfoRecord r;
    r.Size = static_cast<int32_t>(XrayIfc::kSensorInfoRecordSize);
    r.SensorNo = n;
    r.ShortName = Cut(sOEMShortName, 64);
    if (n >= 0 && n <= 10) {
        // A number selects by position, not by key. This finds the right profile only because the
        // profiles are added in the order K1 to K10.
        std::shared_ptr<cDevice> p = oDevices->Item(com::Variant(n == 0 ? int32_t{1} : n));
        r.Kind = 1;
        r.SensorName = Cut(sOEMShortName + " " + p->DeviceName, 64);
        r.ShowAsButton = n == 0 ? false : p->ShowAsTool;
        r.Field88 = 1;
        r.Description = Cut("QRM 2000 " + p->DeviceName + " / " + sSerialId, 64);
    } else if (n == 11) {
        r.Kind = 32000;
        r.SensorName = "Help";
        r.Description = "Help function";
    }
    Plugin->SensorInfoRec(r);
}

void frmMain::Plugin_ActivateSetup(int32_t&) { doSetup(); }

void frmMain::Plugin_SetSettingsAsString(int32_t&, std::string& Settings) {
    const std::string prefix = vb::UCase(Settings.substr(0, 3));
    // The fourth character is a separator and is skipped unread: "lan=EN" gives the prefix LAN and
    // the value EN. A text of four characters or fewer gives an empty value.
    const std::string value = Settings.size() > 4 ? Settings.substr(4) : std::string();
    if (prefix == "LAN" || prefix == "TRA") {
        sLanguage = value;
        // Set before Initlanguage runs; a plain LAN switches the mode off again.
        modLAnguageSelector::bTranslationMode = prefix == "TRA";
        modLAnguageSelector::Initlanguage(std::string(sLanguage));
        if (Visible()) modLAnguageSelector::TranslateControls(Controls());
    } else if (prefix == "PHW") {
        const double d = std::nearbyint(vb::Val(value));
        // The range is tested before the cast, since converting a number outside the target type
        // is undefined. Text without a leading number reads as 0 and is ignored.
        const HWND h = (d >= 1 && d <= 4294967295.0) ? static_cast<HWND>(d) : HWND{0};
        if (h == 0) return;
        // A number that names no window would leave the owner window a
        // child of nothing: refuse it.
        if (!IsWindow(h)) {
            if (Plugin) Plugin->Trace("Error:frmMain:PHW names no window:" + std::to_string(h));
            return;
        }
        hParentWnd = h;
        ReParentOwner();
    }
}

void frmMain::Plugin_ActivateCapture(int32_t&, int32_t& SensorNo, int32_t& newStatusCode) {
    doActivateCapture(SensorNo);
    // Plugin is tested after the call because Form_Unload releases it; -1 is then given instead.
    newStatusCode = Plugin ? Plugin->DontChangeStatusCode() : -1;
}

void frmMain::Plugin_ImageStored(int32_t&, int32_t& ImageID) {
    if (!colImages || colImages->Count() == 0) return;
    for (const std::shared_ptr<cImg>& img : *colImages) {
        // Only an image already handed over can be confirmed. An unknown number, an image still
        // new or a repeated confirmation changes nothing.
        if (img && img->ImageID == ImageID && img->State == cImg::kSent) {
            img->State = cImg::kStored;
            return;
        }
    }
}

void frmMain::Plugin_StopCapture(int32_t&, int32_t&) { doStopCapture(); }

void frmMain::Plugin_WmSysCommand(WPARAM& wParam, LPARAM&, LRESULT& result) {
    // Windows uses the low four bits of this value internally, so they are masked off: 0xF063
    // becomes 0xF060, which is SC_CLOSE.
    if ((wParam & 0xFFF0) != SC_CLOSE) return;
    if (Busy()) {
        result = -1;
        return;
    }
    // While the status code is not 0, a visible form is not closed. If it was kept on top it gives
    // up that place and is hidden, and iVisible becomes 0 to match.
    if (Visible() && Plugin && Plugin->StatusCode() != 0) {
        result = -1;
        if (iVisible == 1) {
            iVisible = 0;
            SetWindowPos(hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            Hide();
        }
        return;
    }
    doStopCapture();
    result = 0;
}

// Sets menu, button and label for a status code. The scan button changes only for 0 and 16, and
// aborting is possible only in 64. The codes without a case of their own lock all the menu
// commands and leave the label alone.
void frmMain::Plugin_StatusChange(int32_t& StatCode, bool&, std::string& InfoStr) {
    switch (StatCode) {
    case 0:
        cmdScan.SetEnabled(false);
        mnuStartScan.SetEnabled(false);
        mnuSetup.SetEnabled(true);
        mnuCancelScan.SetEnabled(false);
        lblStatus.SetForeColor(kRed);
        lblStatus.SetCaption(GetText(2020));
        break;
    case 16:
        cmdScan.SetEnabled(true);
        mnuStartScan.SetEnabled(true);
        mnuSetup.SetEnabled(true);
        mnuCancelScan.SetEnabled(false);
        lblStatus.SetCaption(GetText(2030));
        lblStatus.SetForeColor(kButtonText);
        break;
    case 32:
        mnuStartScan.SetEnabled(false);
        mnuSetup.SetEnabled(false);
        mnuCancelScan.SetEnabled(false);
        lblStatus.SetCaption(InfoStr);
        lblStatus.SetForeColor(kButtonText);
        break;
    case 64:
        mnuStartScan.SetEnabled(false);
        mnuSetup.SetEnabled(true);
        mnuCancelScan.SetEnabled(true);
        break;
    default:
        mnuStartScan.SetEnabled(false);
        mnuSetup.SetEnabled(false);
        mnuCancelScan.SetEnabled(false);
        break;
    }
}

// ---- watchdog and control events ----------------------------------------------------------

void frmMain::tmrAlive_Timer() {
    // A host that disappears is noticed on the first tick and acted on at the second. With the
    // 30-second interval the close is therefore requested at most about 60 seconds after the loss;
    // one good tick in between resets the count.
    const HWND host = Plugin ? Plugin->BX2hWnd() : HWND{0};
    const bool alive = host != 0 && IsWindow(host);
    lblStatus.SetCaption("BX: (" + std::to_string(host) + ") : " + (alive ? "1" : "0") + " " +
                         std::to_string(iAliveMisses));
    if (alive) {
        iAliveMisses = 0;
        return;
    }
    if (iAliveMisses < 1) {
        ++iAliveMisses;
        return;
    }
    // Stays at 2, so if Form_QueryUnload refuses the close because the form is busy, the next tick
    // without a host asks again.
    iAliveMisses = 2;
    tmrGetStatus.SetEnabled(false);
    // Works on a copy, because unloading forms changes the program's own list. The main form is
    // left out here and closed last.
    const std::vector<vb::Form*> forms = vb::Forms();
    for (vb::Form* f : forms)
        if (f && f != this && vb::UCase(f->Name()) != vb::UCase(Name())) f->Unload();
    if (Plugin)
        Plugin->WM_CLOSE(com::Variant(static_cast<int32_t>(hWnd())));
    else
        PostMessageA(hWnd(), WM_CLOSE, 0, 0);
}

void frmMain::leadIMG_Event(int32_t id) {
    if (id != bx::lead::kEventSizeModeToggle) return;
    namespace d = bx::lead::dispid;
    // Switches between size mode 3 and size mode 4 with a zoom factor of 200; any mode other than
    // 3 leads back to 3. The repaint is forced so that the change shows at once.
    if (leadIMG.GetProperty(d::PaintSizeMode).ToLong() == 3) {
        leadIMG.SetProperty(d::PaintSizeMode, int16_t{4});
        leadIMG.SetProperty(d::PaintZoomFactor, 200.0f);
    } else {
        leadIMG.SetProperty(d::PaintSizeMode, int16_t{3});
    }
    leadIMG.SetProperty(d::AutoRepaint, true);
    leadIMG.Call(d::ForceRepaint);
}

// ---- shut-down ---------------------------------------------------------------------------------

void frmMain::Form_QueryUnload(int16_t& Cancel, int16_t&) {
    // The second test stops a close request that arrives while Form_Unload is still running, for
    // instance during its DoEvents call.
    if (Busy() || unloadRunning_) Cancel = 1;
}

void frmMain::Form_Unload(int16_t&) {
    unloadRunning_ = true;
    tmrGetStatus.SetEnabled(false);
    // Windows destroys child windows along with their parent, so the owner window leaves the host
    // window before anything else is taken down.
    if (hOldParent != 0) SetParent(hOwnerWnd, hOldParent);
    doStopCapture();
    SensorAPI::CloseSensor();
    SensorAPI::bSensorOpen = false;
    // Reported while the endpoint is still hooked; after Unhook below it would be too late.
    if (Plugin && Plugin->StatusCode() != 0) Plugin->StatusCode(0);
    // Runs while the image queue and the file system object still exist; both are released right
    // after it.
    PurgeOldImages();
    colImages.reset();
    oFSO.reset();
    // Handles messages that are still waiting. Host commands can arrive here with the queue
    // already gone, which is why Plugin_ImageStored tests colImages first.
    bx::DoEvents();
    if (Plugin) {
        Plugin->Unhook();
        Plugin.reset();
    }
    if (iVisible == 1) SetWindowPos(hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Released only after the endpoint is unhooked, because Plugin_GetSensorInformation uses
    // oDevices without a test.
    oDevices.reset();
    if (hCaptureProc_ != 0) {
        // This releases the handle but does not end the process; setting it to 0 prevents a second
        // close.
        CloseHandle(hCaptureProc_);
        hCaptureProc_ = 0;
    }
    const std::vector<vb::Form*> forms = vb::Forms();
    // Forms still loaded at this point are traced and unloaded from the last to the first, again
    // from a copy of the list.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        vb::Form* f = *it;
        if (!f || f == this) continue;
        mdlTrace::TraceLine("frmMain_Unload:Dangeling form:" + f->Name());
        f->Unload();
    }
    unloadRunning_ = false;
}
