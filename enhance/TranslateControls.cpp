#include "enhance/TranslateControls.h"

#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/win32/message.h"

namespace modTranslate {

namespace {

// "T & x" read as a number: a Tag that is not a number raises 13.
int32_t NumberOf(const std::string& text) { return vb::CLng(com::Variant(text)); }

// The leading number of a text as a 32-bit number (6 when it does not fit).
int32_t LeadingNumber(const std::string& text) { return vb::CLng(com::Variant(vb::Val(text))); }

void TranslateOne(vb::Control& ctl, TextLookup GetText) {
    const std::string T = ctl.Tag();
    if (T.empty()) return;
    if (vb::IsNumeric(com::Variant(T)) && vb::CDbl(com::Variant(T)) == 0) return;

    const std::string type = ctl.TypeName();
    if (type == "Label") {
        ctl.SetCaption(GetText(NumberOf(T)));
    } else if (type == "Menu") {
        ctl.SetCaption(GetText(ctl.Index()));
    } else if (type == "CheckBox" || type == "CommandButton" || type == "OptionButton") {
        ctl.SetToolTipText(GetText(NumberOf(T + "1")));
        ctl.SetCaption(GetText(NumberOf(T)));
    } else if (type == "TextBox") {
        ctl.SetToolTipText(GetText(NumberOf(T + "1")));
    } else if (type == "BrowseButton") {
        ctl.SetToolTipText(GetText(NumberOf(T)));
    } else if (type == "Frame") {
        const int32_t n = LeadingNumber(T);
        if (n != 0) ctl.SetCaption(GetText(n));
    } else if (type == "ComboBox" || type == "ListBox" || type == "Timer") {
        // nothing to translate
    } else if (type == "TabStrip" || type == "Toolbar" || type == "ListView" || type == "vaSpread" ||
               type == "SSActiveTabs") {
        // Controls with tabs, buttons, headers or cells of their own: none of
        // them exists among this platform's controls, so there is nothing to set.
    } else if (type == "UpDown") {
        const int32_t n = LeadingNumber(T);
        if (n > 0) ctl.SetToolTipText(GetText(n));
    } else {
        const int32_t n = LeadingNumber(T);
        if (n > 0) ctl.SetCaption(GetText(n));
        const int32_t tip = LeadingNumber(T + std::to_string(ctl.Index()));
        if (tip > 0) ctl.SetToolTipText(GetText(tip));
    }
}

}  // namespace

void TranslateControls(vb::Form& form, TextLookup GetText) {
    try {
        const int32_t n = LeadingNumber(form.Tag());
        const std::string t = GetText(n);
        if (t != "0" && !t.empty()) form.SetCaption(t);
        bx::DoEvents();
        for (vb::Control* ctl : form.Controls()) {
            if (ctl) TranslateOne(*ctl, GetText);
        }
    } catch (const com::Error&) {
        // The pass ends at the first error; what was set stays.
    }
}

void TranslateControls(const std::vector<vb::Control*>& controls, TextLookup GetText) {
    try {
        bx::DoEvents();
        for (vb::Control* ctl : controls) {
            if (ctl) TranslateOne(*ctl, GetText);
        }
    } catch (const com::Error&) {
    }
}

}  // namespace modTranslate
