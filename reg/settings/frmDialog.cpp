/*
 * Builds a prompt with two masked fields and leaves its outcome in OKPressed. The constructor
 * places the controls and connects their handlers. Both buttons merely hide the form, so the
 * entries can still be read afterwards; the two texts are not compared here.
 */
#include "reg/settings/frmDialog.h"

namespace BXreg {

namespace {

// In Wingdings the letter l draws as a filled circle, so each typed character shows as a bullet.
void Masked(vb::Control& text) {
    text.SetText("");
    text.Font().Name = "Wingdings";
    text.FontChanged();
    text.Set("PasswordChar", "l");
}

}  // namespace

frmDialog::frmDialog() : vb::Form("frmDialog") {
    Set("BorderStyle", vb::vbFixedDialog);
    Set("MinButton", false);
    Set("MaxButton", false);
    Set("ShowInTaskbar", false);
    Set("StartUpPosition", vb::vbStartUpOwner);
    SetClientSize(5916, 2535);

    vb::Control& label1 = Add(vb::ControlKind::Label, "Label1");
    label1.Move(180, 270, 5715, 255);
    label1.SetCaption("Encryption key");
    vb::Control& text1 = Add(vb::ControlKind::TextBox, "Text1");
    text1.Move(150, 540, 5595, 315);
    Masked(text1);
    vb::Control& label2 = Add(vb::ControlKind::Label, "label2");
    label2.Move(180, 960, 5565, 285);
    label2.SetCaption("Confirm key");
    vb::Control& text2 = Add(vb::ControlKind::TextBox, "Text2");
    text2.Move(150, 1230, 5595, 315);
    Masked(text2);
    // Puts the fields ahead of the labels, so Tab leads from Text1 straight to Text2.
    text1.SetTabIndex(0);
    text2.SetTabIndex(1);
    label1.SetTabIndex(2);
    label2.SetTabIndex(3);
    vb::Control& ok = Add(vb::ControlKind::CommandButton, "OKButton");
    ok.Move(3300, 1980, 1215, 375);
    ok.SetCaption("OK");
    ok.Set("Default", true);
    vb::Control& cancel = Add(vb::ControlKind::CommandButton, "CancelButton");
    cancel.Move(4560, 1980, 1215, 375);
    cancel.SetCaption("Cancel");
    cancel.Set("Cancel", true);

    ok.Click.Connect([this] {
        OKPressed = true;
        Hide();
    });
    cancel.Click.Connect([this] { Hide(); });
    // cdType is read at each change, so it may be set after construction.
    text1.Change.Connect([this] {
        if (cdType == 1) Ctl("Text2").SetText("");
    });
}

}  // namespace BXreg
