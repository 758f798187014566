// Registry.Prompt: the password prompt and the encryption-key editor.
#include <string>

#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "reg/desktop/UIHelper.h"
#include "reg/settings/Registry.h"
#include "reg/settings/frmDialog.h"
#include "reg/settings/modGlobal.h"
#include "reg/settings/modRegistry.h"

namespace BXreg {

namespace {

// Folder and value name lie below the store's root. StoredKey and Prompt both pass false for the
// user flag, so the key is kept once per machine, under HKEY_LOCAL_MACHINE.
constexpr const char* kKeyFolder = "cmdlink\\options";
constexpr const char* kKeyValue = "ScData";
// The store reads at most 99 characters: a longer key would be written
// (two digits per character) and then read back as missing.
constexpr size_t kMaxKeyLength = 49;

// The stored key, or "" when there is none or it is no scrambled key.
std::string StoredKey() {
    // Prompt writes an empty key as a single space; the trim turns that back into "", which the
    // next line reports as no key.
    const std::string stored = vb::Trim(modRegistry::ReadRegString(kKeyFolder, kKeyValue, false));
    // UnscrambleKey reads a bad pair as far as it can instead of failing, so text that is not an
    // even run of hexadecimal digits has to be dropped before it.
    if (stored.empty() || !modGlobal::IsScrambledKey(stored)) return {};
    return modGlobal::UnscrambleKey(stored, modGlobal::KeyScramblerKey());
}

// Closes and discards the form on every way out.
struct Discard {
    std::shared_ptr<frmDialog> form;
    // An error leaving a destructor during unwinding would end the process, so errors of Unload
    // stop here.
    ~Discard() {
        try {
            if (form && form->IsLoaded()) form->Unload();
        } catch (...) {
        }
    }
};

}  // namespace

// True when a password was put in element 0 of ValArr or the key was stored. Cancel, another
// dialog number and a failure all give false, so the caller cannot tell them apart.
bool Registry::Prompt(int32_t PredefDlg, com::Variant* ValArr) {
    if (PredefDlg != cdCustom && PredefDlg != cdEncryptionKeyPrompt) return false;
    const bool key = PredefDlg == cdEncryptionKeyPrompt;
    Discard discard;
    try {
        discard.form = vb::NewForm<frmDialog>();
        frmDialog& f = *discard.form;
        f.Load();
        vb::Control& text1 = f.Ctl("Text1");
        vb::Control& text2 = f.Ctl("Text2");
        f.SetCaption(key ? "Edit encryption key" : "Enter password");
        f.Ctl("Label1").SetCaption(key ? "Encryption key" : "Password");
        f.Ctl("label2").SetCaption(key ? "Confirm key" : "Confirm password");

        std::string stored = key ? StoredKey() : std::string();
        text1.SetText("");
        text2.SetText("");
        if (!stored.empty()) {
            text1.SetText(stored);
            text2.SetText(stored);
        }
        if (key) {
            text1.Set("MaxLength", static_cast<int32_t>(kMaxKeyLength));
            text2.Set("MaxLength", static_cast<int32_t>(kMaxKeyLength));
        }
        f.cdType = 1;

        vb::Control& ok = f.Ctl("OKButton");
        vb::Control& cancel = f.Ctl("CancelButton");
        ok.SetTop(text2.Top() + text2.Height() + 120);
        cancel.SetTop(ok.Top());
        // Height minus ScaleHeight is the part outside the client area; the client area itself
        // ends 180 below the buttons.
        f.SetHeight(f.Height() - f.ScaleHeight() + ok.Top() + ok.Height() + 180);

        {
            UIHelper helper;
            com::Variant target(std::static_pointer_cast<com::Object>(discard.form));
            helper.SetOSDlgFont(target);
        }
        if (!key) {
            // Read after SetOSDlgFont, so both password boxes take the size Label1 has once that
            // call is done.
            const double size = f.Ctl("Label1").Font().Size;
            text1.Font().Size = size;
            text2.Font().Size = size;
        }

        for (;;) {
            f.Show(vb::vbModal);
            // An unloaded form counts as cancelled, whatever OKPressed says.
            if (!f.IsLoaded() || !f.OKPressed) return false;
            const std::string entered = text1.Text();
            if (entered != text2.Text()) {
                vb::MsgBox(key ? "Key confirmation failed. Please enter the same key in both fields."
                               : "Password confirmation failed. Please enter the same password in both fields.",
                           vb::vbInformation | vb::vbOKOnly);
                // Without this reset, closing the form in the next round could still count as this
                // round's OK.
                f.OKPressed = false;
                continue;
            }
            if (key && entered.size() > kMaxKeyLength) {
                vb::MsgBox("The key is too long. Please enter at most " + std::to_string(kMaxKeyLength) +
                               " characters.",
                           vb::vbInformation | vb::vbOKOnly);
                f.OKPressed = false;
                continue;
            }
            if (!key) {
                // The error is caught below, so a null ValArr gives the caller false.
                if (!ValArr) com::Raise(com::errSubscriptOutOfRange);
                ValArr->At(0) = entered;
                return true;
            }
            // Scrambling doubles the length: 49 characters give 98 digits, within the 99 the store
            // reads back, while 50 would give 100. The single space stands for an empty key.
            const std::string value =
                entered.empty() ? std::string(" ") : modGlobal::ScrambleKey(entered, modGlobal::KeyScramblerKey());
            return modRegistry::WriteRegString(kKeyFolder, kKeyValue, value, false) == 0;
        }
    } catch (...) {
        // Any failure ends the prompt without a message.
        return false;
    }
}

}  // namespace BXreg
