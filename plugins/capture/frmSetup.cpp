/*
 * Lays out the setup dialog in code, wires its control events and keeps the profile fields in step
 * with the line selected in the list. Picking a line copies that profile's values into the fields,
 * and later edits go straight back into the same profile in oDevsTemp, so the profiles in
 * mdlGlobal stay as they are while the dialog is open. Through frmMain::Instance the form reaches
 * the running main form, to show the enhancement dialog and to queue an image file. OK and Cancel
 * both only hide the form; pressedOK tells the caller which one it was.
 */
#include "plugins/capture/frmSetup.h"

#include "browse/BrowseButton.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/propertybag.h"
#include "platform/win32/window.h"
#include "plugins/capture/frmAbout.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "plugins/host_interface/mdlTrace.h"
#include "reg/desktop/UIHelperInterface.h"

using namespace mdlGlobal;

namespace {

// The properties go in through the bag at creation, because the constructor's initializer list
// binds the button before its body runs. The cast is unchecked, so the class name given to
// AddObject must create a BrowseButton. InitDir is only a starting value: both buttons get a new
// folder in their BeforeBrowse handlers.
bxbrowse::BrowseButton& PlaceBrowseButton(vb::Form& form, const std::string& name, vb::Control* container,
                                          const std::string& caption) {
    vb::PropertyBag bag;
    bag.WriteProperty("FolderOnly", false, true);
    bag.WriteProperty("InitDir", "C:\\Windows\\SYSTEM32", "");
    bag.WriteProperty("Caption", caption, "");
    return static_cast<bxbrowse::BrowseButton&>(
        form.AddObject("BXBrowse.BrowseButton", name, container, -1, &bag));
}

void SetFontOf(bxbrowse::BrowseButton& b, const std::string& name, double size, bool bold) {
    auto f = std::make_shared<vb::StdFont>();
    f->Name = name;
    f->Size = size;
    f->Bold = bold;
    b.SetFont(f);
}

}  // namespace

// Members are initialized in the order the header declares them, whatever the order here. A
// container must therefore be declared before the controls placed in it: each child takes its
// container's address, and a container declared later would still be an unbound reference at that
// point.
frmSetup::frmSetup()
    : vb::Form("frmSetup"),
      fraSensorOptions(Add(vb::ControlKind::Frame, "fraSensorOptions")),
      Picture1(Add(vb::ControlKind::PictureBox, "Picture1", &fraSensorOptions)),
      Label1(Add(vb::ControlKind::Label, "Label1", &Picture1)),
      lstDevices(Add(vb::ControlKind::ListBox, "lstDevices", &Picture1)),
      fraImageOptions(Add(vb::ControlKind::Frame, "fraImageOptions")),
      Picture3(Add(vb::ControlKind::PictureBox, "Picture3", &fraImageOptions)),
      Label2(Add(vb::ControlKind::Label, "Label2", &Picture3)),
      txtName(Add(vb::ControlKind::TextBox, "txtName", &Picture3)),
      chkPEnh(Add(vb::ControlKind::CheckBox, "chkPEnh", &Picture3)),
      cmdEnhance(Add(vb::ControlKind::CommandButton, "cmdEnhance", &Picture3)),
      chkVEnh(Add(vb::ControlKind::CheckBox, "chkVEnh", &Picture3)),
      txtProcCL(Add(vb::ControlKind::TextBox, "txtProcCL", &Picture3)),
      fraPluginOptions(Add(vb::ControlKind::Frame, "fraPluginOptions")),
      Picture2(Add(vb::ControlKind::PictureBox, "Picture2", &fraPluginOptions)),
      Label7(Add(vb::ControlKind::Label, "Label7", &Picture2)),
      cboBits(Add(vb::ControlKind::ComboBox, "cboBits", &Picture2)),
      Label3(Add(vb::ControlKind::Label, "Label3", &Picture2)),
      cboCorner(Add(vb::ControlKind::ComboBox, "cboCorner", &Picture2)),
      Frame1(Add(vb::ControlKind::Frame, "Frame1")),
      Picture4(Add(vb::ControlKind::PictureBox, "Picture4", &Frame1)),
      Label4(Add(vb::ControlKind::Label, "Label4", &Picture4)),
      txtEXE(Add(vb::ControlKind::TextBox, "txtEXE", &Picture4)),
      bbEXE(PlaceBrowseButton(*this, "bbEXE", &Picture4, "")),
      bb1(PlaceBrowseButton(*this, "bb1", &Picture4, "Browse backlog")),
      chkVisible(Add(vb::ControlKind::CheckBox, "chkVisible", &Picture4)),
      AboutButton(Add(vb::ControlKind::CommandButton, "AboutButton")),
      cmdHelp(Add(vb::ControlKind::CommandButton, "cmdHelp")),
      OKButton(Add(vb::ControlKind::CommandButton, "OKButton")),
      CancelButton(Add(vb::ControlKind::CommandButton, "CancelButton")) {
    Set("BorderStyle", vb::vbFixedDialog);
    Set("MinButton", false);
    Set("MaxButton", false);
    Set("ShowInTaskbar", false);
    SetCaption("Dialog Caption");
    SetTag("3000");
    SetClientSize(9096, 5520);  // the design size is the inner area

    for (vb::Control* pic : {&Picture1, &Picture2, &Picture3, &Picture4}) pic->Set("BorderStyle", int16_t{0});

    fraSensorOptions.SetCaption("Sensor options");
    fraSensorOptions.SetTag("3040");
    fraSensorOptions.Move(108, 120, 4425, 2280);
    Picture1.Move(120, 240, 4152, 1920);
    Label1.SetCaption("Check the ones you want on the toolbar");
    Label1.Move(0, 72, 4044, 264);
    lstDevices.Set("Style", vb::vbListBoxCheckbox);
    lstDevices.Move(0, 360, 4152, 1560);

    fraImageOptions.SetCaption("Device options");
    fraImageOptions.SetTag("3046");
    fraImageOptions.Move(108, 2448, 4425, 2436);
    Picture3.Move(72, 252, 4260, 2100);
    Label2.SetCaption("Name");
    Label2.Move(36, -36, 4152, 264);
    txtName.SetText("");
    txtName.Move(36, 216, 4116, 324);
    chkPEnh.SetCaption("Apply plugin enhancements");
    chkPEnh.SetTag("3005");
    chkPEnh.Move(30, 588, 4785, 336);
    cmdEnhance.SetCaption("Plugin Image enhancement options");
    cmdEnhance.Move(288, 924, 3864, 375);
    chkVEnh.SetCaption("Apply native enhancements (command line)");
    chkVEnh.Move(36, 1368, 4188, 336);
    txtProcCL.SetText("");
    txtProcCL.Move(288, 1728, 3864, 324);

    fraPluginOptions.SetCaption("Plugin Options");
    fraPluginOptions.SetTag("3010");
    fraPluginOptions.Move(4560, 120, 4425, 2280);
    Picture2.Move(36, 288, 4320, 1920);
    Label7.SetCaption("Bitdepth of delivered image");
    Label7.SetTag("3006");
    Label7.Move(72, 108, 4092, 360);
    cboBits.Set("Style", vb::vbComboDropdownList);
    cboBits.Move(72, 384, 4104, 288);
    Label3.SetCaption("Corner color");
    Label3.Move(72, 900, 4080, 264);
    cboCorner.Set("Style", vb::vbComboDropdownList);
    cboCorner.Move(72, 1152, 4104, 288);

    Frame1.SetCaption("");
    Frame1.Move(4572, 2448, 4425, 2424);
    Picture4.Move(36, 144, 4320, 2220);
    Label4.SetCaption("Path to capture application");
    Label4.Move(72, 72, 4224, 300);
    txtEXE.SetText("");
    txtEXE.Move(72, 360, 3792, 324);
    bbEXE.Move(3852, 360, 324, 324);
    SetFontOf(bbEXE, "Arial Black", 3, true);
    bb1.Move(72, 1044, 4104, 372);
    SetFontOf(bb1, "Segoe UI", 9, false);
    // Shown only when the user asks for it (right button over the options).
    bb1.SetVisible(false);
    chkVisible.SetCaption("Plugin Window Visible");
    chkVisible.SetTag("3020");
    chkVisible.Move(72, 1656, 3255, 252);

    AboutButton.SetCaption("About...");
    AboutButton.SetTag("3120");
    AboutButton.Move(120, 5004, 1215, 375);
    cmdHelp.SetCaption("Help");
    cmdHelp.SetTag("3021");
    cmdHelp.SetVisible(false);
    cmdHelp.Move(1380, 5004, 1275, 375);
    OKButton.SetCaption("OK");
    OKButton.SetTag("3130");
    OKButton.Set("Default", true);
    OKButton.Move(6540, 5004, 1215, 375);
    CancelButton.SetCaption("Cancel");
    CancelButton.SetTag("3140");
    CancelButton.Set("Cancel", true);
    CancelButton.Move(7800, 5004, 1215, 375);

    OnLoad.Connect([this] { Form_Load(); });
    // iVisible is the setting in force, not the one being edited in chkVisible, so ticking that
    // box does not by itself change this. SWP_NOMOVE and SWP_NOSIZE make Windows ignore the four
    // zeros, so only the stacking order changes.
    OnActivate.Connect([this] {
        if (iVisible == 1) SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    });
    OnUnload.Connect([this](int16_t&) {
        mdlTrace::TraceLine("frmSetup Unload");
        fso_.reset();
    });
    lstDevices.Click.Connect([this] { lstDevices_Click(); });
    // The two enhancement boxes exclude each other: ticking one clears the other, but unticking
    // leaves the other alone, so both may be off and the profile then gets processing type 0.
    // StoreDeviceEdits runs last because it reads both boxes and must see them settled.
    chkPEnh.Click.Connect([this] {
        if (chkPEnh.Value().ToInteger() == vb::vbChecked) {
            cmdEnhance.SetEnabled(true);
            chkVEnh.SetValue(vb::vbUnchecked);
        } else {
            cmdEnhance.SetEnabled(false);
        }
        StoreDeviceEdits();
    });
    chkVEnh.Click.Connect([this] {
        if (chkVEnh.Value().ToInteger() == vb::vbChecked) {
            txtProcCL.SetEnabled(true);
            chkPEnh.SetValue(vb::vbUnchecked);
        } else {
            txtProcCL.SetEnabled(false);
        }
        StoreDeviceEdits();
    });
    for (vb::Control* t : {&txtName, &txtProcCL}) {
        // Change keeps the profile current while the user types; Validate stores once more when
        // the focus leaves. Its flag is left untouched, so this handler does not hold the focus
        // back.
        t->Change.Connect([this] { StoreDeviceEdits(); });
        t->Validate.Connect([this](bool&) { StoreDeviceEdits(); });
    }
    chkVisible.Click.Connect([this] { pluginVisible_ = chkVisible.Value().ToInteger(); });
    cmdEnhance.Click.Connect([this] { cmdEnhance_Click(); });
    bbEXE.BeforeBrowse.Connect([this] {
        const std::string exe = txtEXE.Text();
        scripting::FileSystemObject fso;
        bbEXE.SetInitDir(exe.empty() ? std::string("C:\\") : fso.GetParentFolderName(exe));
    });
    // Only a path that names an existing file replaces the text; a folder or an empty result
    // leaves the earlier path standing.
    bbEXE.FolderOrFileChanged.Connect([this](std::string&, std::string& file) {
        scripting::FileSystemObject fso;
        if (fso.FileExists(file)) txtEXE.SetText(fso.GetAbsolutePathName(file));
    });
    bb1.BeforeBrowse.Connect([this] { bb1.SetInitDir(DataFolder); });
    bb1.FolderOrFileChanged.Connect([this](std::string&, std::string& file) { QueueBacklogImage(file); });
    // bb1 lies in Picture4, yet the right click that reveals it is taken on Picture2. No handler
    // here hides it again.
    Picture2.MouseUp.Connect([this](int16_t& button, int16_t&, float&, float&) {
        if (button == vb::vbRightButton) bb1.SetVisible(true);
    });
    AboutButton.Click.Connect([this] {
        auto about = vb::NewForm<frmAbout>();
        about->Show(vb::vbModal, this);
        // The box may already have unloaded itself while it was shown, hence the check.
        if (about->IsLoaded()) about->Unload();
    });
    cmdHelp.Click.Connect([this] { cmdHelp_Click(); });
    // Hiding ends the modal Show but keeps the controls loaded, so the caller can still read what
    // was entered. pressedOK_ starts false and is set only here, so leaving the dialog in another
    // way counts as cancel. It is not set back, so each run of the dialog needs a new form object.
    OKButton.Click.Connect([this] {
        pressedOK_ = true;
        Hide();
    });
    CancelButton.Click.Connect([this] { Hide(); });
}

// The sign is dropped for the check box, which knows 1 but not -1 as checked: both 1 and -1 tick
// it. When the box raises Click for the change, the handler stores the box's own value, so -1 ends
// up as 1 in pluginVisible_.
void frmSetup::PluginVisible(int16_t v) {
    pluginVisible_ = v;
    chkVisible.SetValue(static_cast<int16_t>(v < 0 ? -v : v));
}

// Translation comes before the caption is extended, since it may replace the caption and would
// drop an sOEMName appended earlier. An error in one step skips the steps after it, but it is
// shown here and not passed on to whoever loads the form.
void frmSetup::Form_Load() {
    try {
        modLAnguageSelector::TranslateControls(*this);
        SetCaption(Caption() + " " + sOEMName);
        if (frmMain* m = frmMain::Instance()) Set("Icon", m->Get("Icon"));
        fso_ = std::make_shared<scripting::FileSystemObject>();
        auto ui = com::CreateObjectAs<BXreg::_UIHelper>("BXreg.UIHelper");
        // shared_from_this needs a shared_ptr that already owns the form, so the form cannot be a
        // plain local object.
        com::Variant me(std::static_pointer_cast<com::Object>(shared_from_this()));
        ui->SetOSDlgFont(me);
        txtProcCL.SetToolTipText("Processing command line options like \r\n-P 4 or -P 4 -T 11");
        // Height minus ScaleHeight is what the title bar and borders take, so the inner area ends
        // 120 below the OK button. With the design positions that is 5004 + 375 + 120 = 5499 in
        // place of 5520.
        SetHeight(Height() - ScaleHeight() + OKButton.Top() + OKButton.Height() + 120);
    } catch (const com::Error& e) {
        const std::string text = "frmSetup.Load error: " + std::to_string(e.Number) + "\r\n" + e.Description;
        MessageBoxA(0, text.c_str(), vb::AppTitle().c_str(), MB_OK);
    }
}

std::shared_ptr<cDevice> frmSetup::SelectedDevice() const {
    const int32_t i = lstDevices.ListIndex();
    if (i < 0 || !oDevsTemp) return nullptr;
    return oDevsTemp->Item(com::Variant("K" + std::to_string(i + 1)));
}

void frmSetup::lstDevices_Click() {
    // Clearing the selection raises the click too; there is no profile then.
    std::shared_ptr<cDevice> p = SelectedDevice();
    if (!p) return;
    // Filling a field can raise its Click or Change event, which leads to StoreDeviceEdits.
    // Without this flag the first field set would write the others, still holding the previous
    // profile's values, into the newly selected one.
    bFillingFields_ = true;
    switch (p->ProcessingType) {
    case 1:
        chkPEnh.SetValue(vb::vbChecked);
        chkVEnh.SetValue(vb::vbUnchecked);
        cmdEnhance.SetEnabled(true);
        txtProcCL.SetEnabled(false);
        break;
    case 2:
        chkPEnh.SetValue(vb::vbUnchecked);
        chkVEnh.SetValue(vb::vbChecked);
        cmdEnhance.SetEnabled(false);
        txtProcCL.SetEnabled(true);
        break;
    case 0:
        chkPEnh.SetValue(vb::vbUnchecked);
        chkVEnh.SetValue(vb::vbUnchecked);
        cmdEnhance.SetEnabled(false);
        txtProcCL.SetEnabled(false);
        break;
    default:
        break;
    }
    txtProcCL.SetText(p->ProcCL);
    txtName.SetText(p->DeviceName);
    bFillingFields_ = false;
}

// Writes all the fields at once, whichever one changed, and does nothing while lstDevices_Click
// fills them or when no line is selected. Name and command line are stored trimmed, and the list
// line shows the trimmed name while the text box keeps what was typed.
void frmSetup::StoreDeviceEdits() {
    if (bFillingFields_) return;
    std::shared_ptr<cDevice> p = SelectedDevice();
    if (!p) return;
    const std::string name = vb::Trim(txtName.Text());
    p->DeviceName = name;
    lstDevices.SetList(lstDevices.ListIndex(), name);
    p->ProcCL = vb::Trim(txtProcCL.Text());
    // Starts from 0 so that two clear boxes mean no processing. Should both be ticked for a
    // moment, while one box is clearing the other, the command line type 2 wins.
    p->ProcessingType = 0;
    if (chkPEnh.Value().ToInteger() == vb::vbChecked) p->ProcessingType = 1;
    if (chkVEnh.Value().ToInteger() == vb::vbChecked) p->ProcessingType = 2;
}

// BXE is released on both ways out: by ShowEnhancement when its dialog returns, and in the handler
// below when a call fails midway.
void frmSetup::cmdEnhance_Click() {
    std::shared_ptr<cDevice> p = SelectedDevice();
    frmMain* m = frmMain::Instance();
    if (!p || !m) return;
    try {
        ShowEnhancement(*m, *p);
    } catch (const com::Error& e) {
        // Told to the user, never thrown into the loop that delivered the click.
        m->BXE.reset();
        const std::string text = "cmdEnhance error: " + std::to_string(e.Number) + "\r\n" + e.Description;
        MessageBoxA(hWnd(), text.c_str(), vb::AppTitle().c_str(), MB_OK);
    }
}

// NewEnhancer must come first, as it puts the object into BXE that the following calls use. The
// names and the property are set before the dialog opens, and this form's window is passed along
// with the profile's DeviceID.
void frmSetup::ShowEnhancement(frmMain& frm, const cDevice& p) {
    frmMain* m = &frm;
    m->NewEnhancer();
    m->BXE->SetPluginName(sOEMName);
    m->BXE->SetPluginShortName(sProductShortName);
    m->BXE->SetProperty(p.DeviceID, BXEnhanc::pnPreInvert, 1);
    m->BXE->ShowEnhanceDlg(sOEMName + " " + p.DeviceName, p.DeviceID, static_cast<int32_t>(hWnd()), iVisible == 1);
    m->BXE.reset();
}

// A path without a file is ignored silently. Otherwise the image joins the main form's queue under
// "K" and its ImageID, in the same number series as lImageCounter; an error on the way is shown as
// a bad file.
void frmSetup::QueueBacklogImage(const std::string& path) {
    frmMain* m = frmMain::Instance();
    scripting::FileSystemObject fso;
    if (!m || !fso.FileExists(path)) return;
    try {
        auto img = std::make_shared<cImg>();
        img->sPath = path;
        img->ImageID = m->lImageCounter;
        // The Tag is text, and Val gives 0 when it holds no number; sensor 1 is then used. With a
        // Tag of "3" both SensorNo and DeviceID become 3.
        img->SensorNo = static_cast<int32_t>(vb::Val(m->pollTimer.Tag()));
        if (img->SensorNo == 0) img->SensorNo = 1;
        img->DeviceID = img->SensorNo;
        if (!m->colImages) com::Raise(com::errObjectNotSet);
        m->colImages->Add(img, com::Variant("K" + std::to_string(img->ImageID)));
        // Advanced only after Add has succeeded, so a failed attempt uses up no image number.
        ++m->lImageCounter;
        // The setup flow's guard stays: it is released when the dialog is gone.
    } catch (const com::Error&) {
        MessageBoxA(hWnd(), "Bad file type. Select a backlog image file.", kProductName, MB_ICONINFORMATION | MB_OK);
    }
}

// Tries help contexts 20, 0 and 10 in that order and stops at the first that returns nonzero. The
// result of the last try is not looked at.
void frmSetup::cmdHelp_Click() {
    const HWND owner = hWnd();
    if (modLAnguageSelector::ShowHelpContext(owner, 20) != 0) return;
    if (modLAnguageSelector::ShowHelpContext(owner, 0) != 0) return;
    modLAnguageSelector::ShowHelpContext(owner, 10);
}
