/*
 * Builds, sizes and shows a message dialog entirely from code. ShowDlg creates the form, hands it
 * the texts and flags and calls Show; loading then runs FormLoad, which needs those settings in
 * place because it measures the message and decides whether to start the timer. From there the
 * timer drives Reminder, and the OK button or Escape ends in Close. The three static callbacks are
 * shared by all instances and may be unset, so each is tested before it is called.
 */
#include "plugins/host_interface/frmDlgBox.h"

#include <exception>

#include "platform/com/classes.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/clsPlugin.h"
#include "reg/desktop/UIHelperInterface.h"

std::function<void(vb::Form&)> frmDlgBox::TranslateControls;
std::function<com::Variant()> frmDlgBox::MainFormIcon;
std::function<std::string()> frmDlgBox::OEMDisplayName;

namespace {

constexpr int32_t kReminderFirstMs = 10000;
constexpr int32_t kReminderMs = 30000;

void Alert() { PlaySoundA("SystemExclamation", 0, SND_ASYNC); }

// SWP_NOMOVE and SWP_NOSIZE make Windows ignore the zeros, so position and size stay as they are.
void OnTop(HWND hwnd) { SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

}  // namespace

frmDlgBox::frmDlgBox() : vb::Form("frmDlgBox") {
    SetCaption("Dialog Caption");
    SetTag("4000");
    Set("BorderStyle", vb::vbFixedDialog);
    Set("MinButton", false);
    Set("MaxButton", false);
    Set("ShowInTaskbar", false);
    Set("StartUpPosition", vb::vbStartUpScreen);
    Set("MousePointer", vb::vbArrow);
    SetWidth(4596);
    SetHeight(1836);

    Control& label = Add(vb::ControlKind::Label, "msgLabel");
    label.Move(0, 0);
    label.Set("WordWrap", true);
    label.Set("AutoSize", true);
    label.Set("UseMnemonic", false);

    Control& ok = Add(vb::ControlKind::CommandButton, "OKButton");
    ok.SetCaption("OK");
    ok.SetTag("6000");
    ok.Move(1320, 840, 1215, 375);
    ok.Set("Default", true);

    Control& timer = Add(vb::ControlKind::Timer, "tmrAnnoyance");
    timer.SetEnabled(false);

    OnLoad.Connect([this] { FormLoad(); });
    ok.Click.Connect([this] { Close(); });
    auto escape = [this](int16_t& keyCode, int16_t&) {
        if (keyCode == vb::vbKeyEscape) Close();
    };
    // A key press goes to the control that has the focus, normally the button, so the form and the
    // button share one handler.
    KeyDown.Connect(escape);
    ok.KeyDown.Connect(escape);
    timer.Timer.Connect([this] { Reminder(); });
    // Stops the timer also when the form unloads without passing through Close.
    OnUnload.Connect([this](int16_t&) { Ctl("tmrAnnoyance").SetEnabled(false); });
    auto focusOk = [this] {
        // SetFocus can raise; a missed focus must not make the activation fail.
        try {
            Ctl("OKButton").SetFocus();
        } catch (...) {
        }
    };
    OnActivate.Connect(focusOk);
    GotFocus.Connect(focusOk);
}

void frmDlgBox::Install() {
    SetShowDialogHook([](const std::string& msg, const std::string& caption, int32_t style, bool annoying) {
        ShowDlg(msg, caption, style, annoying);
    });
}

void frmDlgBox::FormLoad() {
    {
        auto helper = std::dynamic_pointer_cast<BXreg::_UIHelper>(com::CreateObject("BXreg.UIHelper"));
        if (!helper) com::Raise(com::errTypeMismatch);
        com::Variant me(shared_from_this());
        helper->SetOSDlgFont(me);
    }
    // Measured only after the helper has had the form, since another font would change the label's
    // wrapped height.
    LayoutText();
    if (TranslateControls) TranslateControls(*this);
    // Set after the translation, so the caller's title replaces any caption the translator gave
    // the form.
    SetCaption(title_);
    if (MainFormIcon) Set("Icon", MainFormIcon());
    Alert();
    OnTop(hWnd());
    if (annoying_) {
        Control& timer = Ctl("tmrAnnoyance");
        timer.Set("Interval", kReminderFirstMs);
        timer.SetEnabled(true);
    }
}

void frmDlgBox::LayoutText() {
    Control& label = Ctl("msgLabel");
    Control& ok = Ctl("OKButton");
    int32_t W = ScaleWidth();
    label.SetLeft(120);
    label.SetTop(120);
    label.SetWidth(W - 240);
    label.SetLeft(120);
    label.SetCaption(message_);
    label.Set("AutoSize", true);

    // The right edge starts at 120 + (W - 240) = W - 120, so the form widens only if AutoSize made
    // the label broader. Width() - W is the frame, added because SetWidth takes the outer size.
    if (label.Left() + label.Width() > W - 120) SetWidth(label.Width() + 240 + (Width() - W));
    W = ScaleWidth();
    int32_t H = ScaleHeight();
    // Example: a label 780 high ends at 900, beyond 840 - 120 = 720, so the inner height becomes
    // 375 + 780 + 360 = 1515. The button then moves to 1515 - 375 - 120 = 1020, which is 120 below
    // the text.
    if (label.Top() + label.Height() > ok.Top() - 120)
        SetHeight(ok.Height() + label.Height() + 360 + (Height() - H));
    H = ScaleHeight();
    ok.SetLeft((W - ok.Width()) / 2);
    ok.SetTop(H - ok.Height() - 120);
}

void frmDlgBox::Close() {
    Ctl("tmrAnnoyance").SetEnabled(false);
    Unload();
}

void frmDlgBox::Reminder() {
    if (!annoying_) return;
    Alert();
    Control& timer = Ctl("tmrAnnoyance");
    // The first tick finds 10000 and switches to 30000; later ticks find them equal and leave the
    // timer alone.
    if (timer.Get("Interval").ToLong() != kReminderMs) timer.Set("Interval", kReminderMs);
    OnTop(hWnd());
}

void frmDlgBox::ShowDlg(const std::string& message, const std::string& caption, int32_t style, bool annoying) {
    const int16_t pointer = vb::Screen().MousePointer();
    vb::Screen().SetMousePointer(vb::vbArrow);
    std::shared_ptr<frmDlgBox> dlg;
    // A dialog whose load failed is not left behind as a hidden window.
    auto discard = [&dlg] {
        try {
            if (dlg && dlg->IsLoaded()) dlg->Unload();
        } catch (...) {
        }
        dlg.reset();
    };
    try {
        // Only 1 gives a modal dialog; any other style is modeless.
        const int16_t mode = style == 1 ? vb::vbModal : vb::vbModeless;
        dlg = vb::NewForm<frmDlgBox>();
        dlg->SetTitle(caption);
        dlg->SetMessage(message);
        dlg->SetStyle(mode);
        dlg->SetAnnoying(annoying);
        dlg->Show(mode);
        bx::DoEvents();
        dlg.reset();
    } catch (const com::Error& e) {
        discard();
        const std::string text = "Error: " + std::to_string(e.Number) + "\r\n" + e.Description +
                                 "\r\nIn: frmDialogBox.ShowDlg()";
        const std::string title = OEMDisplayName ? OEMDisplayName() : vb::AppTitle();
        MessageBoxA(0, text.c_str(), title.c_str(), MB_ICONEXCLAMATION);
    } catch (const std::exception& e) {
        discard();
        const std::string text = std::string("Error: 0\r\n") + e.what() + "\r\nIn: frmDialogBox.ShowDlg()";
        const std::string title = OEMDisplayName ? OEMDisplayName() : vb::AppTitle();
        MessageBoxA(0, text.c_str(), title.c_str(), MB_ICONEXCLAMATION);
    }
    // Reached after success and after a caught error alike, so the caller's pointer comes back
    // either way.
    vb::Screen().SetMousePointer(pointer);
}
