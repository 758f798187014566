/*
 * Sets up a form whose contents are completed at run time and records whether it ended in
 * confirmation. The constructor creates the patterns first, then the two fixed buttons. LoadMember
 * adds working controls and connects those whose clicks have an effect. OK and the loaded command
 * buttons share Confirm, while loading the form or pressing Cancel clears OKPressed.
 */
#include "reg/settings/frmGenDialog.h"

#include "platform/com/runtime.h"
#include "platform/forms/listview.h"

namespace BXreg {

namespace {

// Index 0 makes the control the first member of an array, the one that LoadMember's later members
// belong to.
vb::Control& Template(vb::Form& f, vb::ControlKind kind, const char* name, int32_t left, int32_t top, int32_t width,
                      int32_t height) {
    vb::Control& c = f.Add(kind, name, nullptr, 0);
    c.Move(left, top, width, height);
    c.SetVisible(false);
    return c;
}

}  // namespace

frmGenDialog::frmGenDialog() : vb::Form("frmGenDialog") {
    Set("BorderStyle", vb::vbFixedDialog);
    Set("MinButton", false);
    Set("MaxButton", false);
    Set("ShowInTaskbar", false);
    SetCaption("Dialog Caption");
    SetClientSize(5832, 5904);

    Template(*this, vb::ControlKind::Label, "Label", 120, 120, 5565, 225);
    Template(*this, vb::ControlKind::TextBox, "Text", 120, 420, 5565, 315).SetText("");
    vb::Control& ml = Template(*this, vb::ControlKind::TextBox, "TextML", 120, 1710, 5565, 405);
    ml.Set("MultiLine", true);
    ml.Set("ScrollBars", int16_t{2});
    ml.SetText("");
    Template(*this, vb::ControlKind::ComboBox, "DropdownList", 120, 780, 5568, 288)
        .Set("Style", vb::vbComboDropdownList);
    vb::Control& sorted = Template(*this, vb::ControlKind::ComboBox, "DropdownListSorted", 120, 930, 5565, 315);
    sorted.Set("Style", vb::vbComboDropdownList);
    sorted.Set("Sorted", true);
    vb::Control& combo = Template(*this, vb::ControlKind::ComboBox, "DropdownComboSorted", 120, 576, 5568, 288);
    combo.Set("Sorted", true);
    combo.SetText("DropDownComboSorted");
    Template(*this, vb::ControlKind::CheckBox, "Checkbox", 150, 2970, 5535, 285).SetCaption("Checkbox");
    vb::Control& button = Template(*this, vb::ControlKind::CommandButton, "CommandButton", 120, 2250, 5565, 675);
    button.SetCaption("...");
    // Empty means not pressed; a loaded button's click handler writes "1", which shows which
    // button ended the dialog.
    button.SetTag("");
    Template(*this, vb::ControlKind::ListView, "ListView", 120, 4110, 5565, 915);

    vb::Control& ok = Add(vb::ControlKind::CommandButton, "OKButton");
    ok.Move(3210, 1320, 1215, 375);
    ok.SetCaption("OK");
    ok.Set("Default", true);
    vb::Control& cancel = Add(vb::ControlKind::CommandButton, "CancelButton");
    cancel.Move(4470, 1320, 1215, 375);
    cancel.SetCaption("Cancel");
    cancel.Set("Cancel", true);

    OnLoad.Connect([this] { OKPressed = false; });
    ok.Click.Connect([this] { Confirm(); });
    cancel.Click.Connect([this] {
        OKPressed = false;
        Hide();
    });
    // Refuses only a close from the window's own menu or close box, and only while bStopClose is
    // set; an unload from code has another mode and goes through.
    OnQueryUnload.Connect([this](int16_t& cancelClose, int16_t& mode) {
        if (mode == vb::vbFormControlMenu && bStopClose) cancelClose = 1;
    });
}

// The result is set before hiding, because a modal caller resumes once the form is hidden.
void frmGenDialog::Confirm() {
    OKPressed = true;
    Hide();
}

vb::Control& frmGenDialog::LoadMember(const std::string& name, int16_t index) {
    vb::Control& c = LoadControl(name, index);
    if (vb::SameText(name, "CommandButton")) {
        // The handler holds a reference to its own control, so the control must stay in place
        // while connected. The tag is written before Confirm hides the form.
        c.Click.Connect([this, &c] {
            c.SetTag("1");
            Confirm();
        });
    } else if (vb::SameText(name, "DropdownListSorted") || vb::SameText(name, "DropdownComboSorted")) {
        // Lets a dialog open with OK disabled until an entry is chosen. Members of the unsorted
        // DropdownList get no such handler.
        c.Click.Connect([this] {
            vb::Control& ok = Ctl("OKButton");
            if (!ok.Enabled()) ok.SetEnabled(true);
        });
    }
    return c;
}

}  // namespace BXreg
