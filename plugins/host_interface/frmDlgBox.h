// frmDlgBox: the plugin's own message dialog: a wrapped text over an OK
// button, sized to the text, always on top, with the system's exclamation
// sound and, when annoying, a reminder 10 s after it appeared and every 30 s
// after that until it is closed. Modal or modeless.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/variant.h"
#include "platform/forms/form.h"

class frmDlgBox : public vb::Form {
public:
    frmDlgBox();

    // Write-only settings, set before the dialog is shown.
    void SetTitle(const std::string& v) { title_ = v; }
    void SetMessage(const std::string& v) { message_ = v; }
    void SetStyle(int32_t v) { style_ = v; }
    void SetAnnoying(bool v) { annoying_ = v; }

    // Shows a new dialog (modal when style is 1, else modeless). A modal
    // call returns when the dialog was closed. An error is reported in a
    // message box and not passed on.
    static void ShowDlg(const std::string& message, const std::string& caption, int32_t style, bool annoying);

    // Makes ShowDlg the dialog behind clsPlugin::ShowDialog (the program
    // calls it once at start-up).
    static void Install();

    // What the dialog takes from the program: the translation of a form's
    // controls by their tags, the main form's icon and the OEM display name
    // (the title of the error box). Unset: no translation, no icon, the
    // program's title.
    static std::function<void(vb::Form&)> TranslateControls;
    static std::function<com::Variant()> MainFormIcon;
    static std::function<std::string()> OEMDisplayName;

private:
    void FormLoad();
    void LayoutText();
    void Close();
    void Reminder();

    std::string title_;
    std::string message_;
    int32_t style_ = 0;
    bool annoying_ = false;
};
