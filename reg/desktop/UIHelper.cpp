/*
 * Gives the controls of a form or collection the system's dialog font, and shows balloon messages
 * through a hidden tray form. SetOSDlgFont picks face and size from the Windows version, gathers
 * the controls and lets ApplyFont treat each by its type name, with failures confined to single
 * steps. ShowBalloonMessage keeps one tray form in m_frmSysTray, which is released when its
 * balloon ends, when another message is shown or when the helper is destroyed.
 */
#include "reg/desktop/UIHelper.h"

#include <algorithm>

#include "platform/com/classes.h"
#include "platform/com/collection.h"
#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "reg/desktop/OperatingSystem.h"
#include "reg/desktop/frmSysTray.h"

namespace BXreg {

namespace {

com::ClassRegistrar g_registrar("BXreg.UIHelper", com::FactoryOf<UIHelper>());

constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr WPARAM ICON_BIG = 1;

// One step of the font work: a failure loses only this step.
template <class F>
void Step(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

// Prefers the control's own FontName property; only without one does it change the font object,
// which then needs FontChanged to tell the control.
void SetOwnFontName(vb::Control& c, const std::string& face) {
    if (c.HasProperty("FontName")) {
        c.Set("FontName", face);
        return;
    }
    c.Font().Name = face;
    c.FontChanged();
}

void SetOwnFontSize(vb::Control& c, double size) {
    if (c.HasProperty("FontSize")) {
        c.Set("FontSize", size);
        return;
    }
    c.Font().Size = size;
    c.FontChanged();
}

// Goes straight to the font object, for types whose FontName property is not to be tried.
void SetFontObjectName(vb::Control& c, const std::string& face) {
    c.Font().Name = face;
    c.FontChanged();
}

void SetFontObjectSize(vb::Control& c, double size) {
    c.Font().Size = size;
    c.FontChanged();
}

std::string CurrentFontName(const vb::Control& c) {
    if (c.HasProperty("FontName")) return c.Get("FontName").ToString();
    return c.Font().Name;
}

// The match is exact and case-sensitive.
bool In(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Chooses the way to set the font by type name. Face and size are separate steps, so a control
// that refuses one can still take the other.
void ApplyFont(vb::Control& c, const std::string& face, double size) {
    const std::string type = c.TypeName();
    if (In(type, {"Label", "CommandButton", "BrowseButton", "OptionButton", "Frame"})) {
        Step([&] { SetOwnFontName(c, face); });
        Step([&] { SetOwnFontSize(c, size); });
    } else if (type == "TextBox") {
        // The test for "ding" in the lower-cased name catches Wingdings and Webdings, whose
        // characters would turn into letters in another face. Their size is still changed below.
        Step([&] {
            const std::string current = vb::LCase(CurrentFontName(c));
            // Symbol fonts keep their face.
            if (current.find("ding") == std::string::npos) SetOwnFontName(c, face);
        });
        Step([&] { SetOwnFontSize(c, size); });
    } else if (In(type, {"TabStrip", "ListView", "LEAD", "SSTab"})) {
        Step([&] { SetFontObjectName(c, face); });
        Step([&] { SetFontObjectSize(c, size); });
    } else if (In(type, {"Menu", "Toolbar", "SSActiveTabs", "Timer", "UpDown", "ImageList", "Image", "PictureBox",
                         "Line", "Shape"})) {
        // No font of their own to set.
    } else {
        // For an unknown type both ways are tried. The error raised for a missing property ends
        // just this step, and the font object is still tried next.
        Step([&] {
            if (!c.HasProperty("FontName")) com::Raise(com::errNotSupported);
            c.Set("FontName", face);
        });
        Step([&] { SetFontObjectName(c, face); });
        Step([&] {
            if (!c.HasProperty("FontSize")) com::Raise(com::errNotSupported);
            c.Set("FontSize", size);
        });
        Step([&] { SetFontObjectSize(c, size); });
    }
}

// The last owner along the owner chain of a window (0 when it has none).
HWND LastOwner(HWND hwnd) {
    // If A is owned by B and B by C, the result for A is C; the walk stops at the first window
    // without an owner.
    HWND last = 0;
    HWND next = static_cast<HWND>(GetWindowLongA(hwnd, GWL_HWNDPARENT));
    int guard = 0;  // an owner chain never loops, but a broken one must not hang us
    while (next != 0 && guard++ < 1000) {
        last = next;
        next = static_cast<HWND>(GetWindowLongA(next, GWL_HWNDPARENT));
    }
    return last;
}

}  // namespace

UIHelper::~UIHelper() { ReleaseTray(); }

void UIHelper::ReleaseTray() {
    // The member is emptied before Unload, so a balloon event raised during the unload finds
    // nothing left to release. The local pointer keeps the form alive until Unload has returned.
    auto tray = std::move(m_frmSysTray);
    m_frmSysTray.reset();
    if (tray) {
        try {
            tray->Unload();
        } catch (...) {
        }
    }
}

void UIHelper::SetOSDlgFont(com::Variant& UIObject) {
    try {
        std::string face = "Segoe UI";
        double size = 9;
        // Major versions up to 5 get "MS Shell Dlg 2" at 8 points, later ones Segoe UI at 9. If
        // the version cannot be read, the later pair stays.
        Step([&] {
            OperatingSystem os;
            if (os.MajorVersion() <= 5) {
                face = "MS Shell Dlg 2";
                size = 8;
            }
        });
        if (!UIObject.IsObject()) return;
        // Holds the form or collection for the whole run, since the list below keeps only raw
        // pointers to its controls.
        std::shared_ptr<com::Object> object = UIObject.AsObject();
        std::vector<vb::Control*> controls;
        if (auto* form = dynamic_cast<vb::Form*>(object.get())) {
            Step([&] { SetFontObjectName(*form, face); });
            Step([&] { SetFontObjectSize(*form, size); });
            controls = form->Controls();
        } else if (auto* list = dynamic_cast<com::Collection*>(object.get())) {
            for (const com::Variant& item : *list) {
                // Plain values and objects that are not controls are skipped, so a mixed
                // collection is accepted.
                if (!item.IsObject()) continue;
                if (auto* c = dynamic_cast<vb::Control*>(item.AsObject().get())) controls.push_back(c);
            }
        } else {
            return;
        }
        for (vb::Control* c : controls) ApplyFont(*c, face, size);
    } catch (...) {
        // The caller never sees an error of the font work.
    }
}

void UIHelper::ShowBalloonMessage(const std::string& sMsg, const std::string& sTitle, int32_t IconHandle,
                                  int32_t SourceHwnd, int32_t lTimeOut_ms) {
    // Ends the previous balloon first, so there is one tray form per helper at most.
    ReleaseTray();
    auto tray = vb::NewForm<frmSysTray>();
    m_frmSysTray = tray;
    tray->Load();
    // Connected before the balloon is shown, so a click, a hide or a timeout each finds its
    // handler; whichever comes first drops the form, and later calls do nothing.
    auto release = [this] { ReleaseTray(); };
    tray->BalloonClicked.Connect(release);
    tray->BalloonHide.Connect(release);
    tray->BalloonTimeOut.Connect(release);

    // Borrows the large icon of the last owner above the source window, for both the tray form and
    // the window that finally owns it. A tray form without an owner falls back to the source's
    // owner. With a SourceHwnd of 0 the icons are left alone.
    if (SourceHwnd != 0) {
        const HWND sourceOwner = LastOwner(static_cast<HWND>(SourceHwnd));
        const LRESULT icon = SendMessageA(sourceOwner, WM_GETICON, ICON_BIG, 0);
        HWND trayOwner = LastOwner(tray->hWnd());
        if (trayOwner == 0) trayOwner = sourceOwner;
        SendMessageA(trayOwner, WM_SETICON, ICON_BIG, icon);
        SendMessageA(tray->hWnd(), WM_SETICON, ICON_BIG, icon);
    }
    tray->AddMenuItem("&Close", "close", false);
    tray->SetToolTip(sTitle);
    tray->ShowBalloonTip(sMsg, sTitle, IconHandle, com::Variant(lTimeOut_ms));
}

}  // namespace BXreg
