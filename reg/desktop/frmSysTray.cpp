/*
 * Runs one notification-area icon for a form and turns its messages into events. Loading the form
 * chooses the wide or narrow record and the shell level, hooks the window procedure and adds the
 * icon; QueryUnload deletes it. The methods that change the icon call Load first, edit the chosen
 * record, set uFlags to the part that changed and send NIM_MODIFY through Notify. The menu is a
 * control array that starts with item 0, and ubound_ is its highest index.
 */
#include "reg/desktop/frmSysTray.h"

#include <cstring>

#include "platform/win32/message.h"
#include "platform/win32/osversion.h"
#include "platform/win32/window.h"

namespace BXreg {

namespace {

// A text into a wide record's field of N bytes: an empty text leaves the
// field alone; otherwise at most N / 2 - 1 characters, the rest zeroed.
template <size_t Units>
void CopyWide(WCHAR (&field)[Units], const std::string& text) {
    if (text.empty()) return;
    // Units counts characters, not bytes: a field of 64 takes up to 63 and a closing zero.
    const size_t n = std::min(text.size(), Units - 1);
    // The cast through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (size_t i = 0; i < Units; ++i)
        field[i] = i < n ? static_cast<WCHAR>(static_cast<unsigned char>(text[i])) : 0;
}

// A text into a narrow record's field: left-aligned, padded with blanks and
// cut at the field's length.
template <size_t N>
void CopyNarrow(char (&field)[N], const std::string& text) {
    for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

frmSysTray::frmSysTray() : vb::Form("frmSysTray") {
    SetCaption("Sys Tray Interface");
    Set("ShowInTaskbar", false);
    Control& popup = Add(vb::ControlKind::Menu, "mnuPopup");
    popup.SetCaption("&Popup");
    Control& item0 = Add(vb::ControlKind::Menu, "mnuSysTray", &popup, 0);
    item0.SetCaption("");
    OnLoad.Connect([this] { LoadTray(); });
    // QueryUnload comes while the window still exists, so the hWnd in the record is still valid
    // for the delete.
    OnQueryUnload.Connect([this](int16_t&, int16_t&) { Notify(NIM_DELETE); });
    HookItem(0);
}

void frmSysTray::HookItem(int32_t index) {
    Ctl("mnuSysTray", static_cast<int16_t>(index)).Click.Connect([this, index] {
        int32_t i = index;
        // Read at click time, not captured, because RemoveMenuItem can move another item's key
        // into this one.
        std::string key = Ctl("mnuSysTray", static_cast<int16_t>(index)).Tag();
        MenuClick.Raise(i, key);
    });
}

void frmSysTray::LoadTray() {
    OSVERSIONINFOA v;
    // GetVersionEx checks this size to learn which record it was given, so it must be set first.
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    const bool nt = v.dwPlatformId == VER_PLATFORM_WIN32_NT;
    wide_ = nt;
    // NT 5.0 and non-NT 4.90 give true; NT 4.0 and non-NT 4.10 give false. The record sizes below
    // depend on it.
    v5_ = nt ? v.dwMajorVersion > 4 : (v.dwMajorVersion == 4 && v.dwMinorVersion == 90);

    const HWND me = hWnd();
    // The icon reports through WM_MOUSEMOVE; the window takes them ahead of
    // the form's own procedure.
    std::weak_ptr<Form> weak = weak_from_this();
    // The former procedure must be kept, because it still handles all messages other than the
    // icon's.
    previousProc_ = SetWindowLongA(
        me, GWL_WNDPROC,
        bx::WndProcToLong([weak, this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            auto self = weak.lock();  // keeps the form while a handler unloads it
            if (self && m == kCallbackMessage) {
                Notification(static_cast<UINT>(l) & 0xFFFF);
                return 0;
            }
            // Once the form is gone, previousProc_ may no longer be read through this, so the
            // default procedure answers.
            return self ? CallWindowProcA(previousProc_, h, m, w, l) : DefWindowProcA(h, m, w, l);
        }));

    nidA_ = NOTIFYICONDATAA{};
    nidW_ = NOTIFYICONDATAW{};
    if (wide_) {
        nidW_.hWnd = me;
        // The shell identifies the icon by hWnd and uID together, so both must stay unchanged for
        // later modify and delete calls.
        nidW_.uID = kOwnIcon;
        nidW_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        nidW_.uCallbackMessage = kCallbackMessage;
        nidW_.hIcon = kOwnIcon;
        // In the shell's record this field doubles as the version that NIM_SETVERSION reads below.
        if (v5_) nidW_.uTimeout = 3;
        // cbSize tells the shell which layout it gets. The short one is six 4-byte fields plus a
        // tip of 64 two-byte characters: 24 + 128 = 152.
        nidW_.cbSize = v5_ ? 936 : 152;
    } else {
        nidA_.hWnd = me;
        nidA_.uID = kOwnIcon;
        nidA_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        nidA_.uCallbackMessage = kCallbackMessage;
        nidA_.hIcon = kOwnIcon;
        // The library has no file description: the tip starts empty.
        nidA_.szTip[0] = '\0';
        if (v5_) nidA_.uTimeout = 3;
        // The same short layout with one-byte characters: 24 + 64 = 88.
        nidA_.cbSize = v5_ ? 488 : 88;
    }
    Notify(NIM_ADD);
    // Must follow NIM_ADD, since it applies to an icon that already exists.
    if (v5_) Notify(NIM_SETVERSION);
}

void frmSysTray::Notify(DWORD message) {
    if (wide_) Shell_NotifyIconW(message, &nidW_);
    else Shell_NotifyIconA(message, &nidA_);
}

void frmSysTray::Notification(UINT code) {
    int16_t left = vb::vbLeftButton, right = vb::vbRightButton;
    // 512 to 518 are the standard mouse messages: move, then down, up and double-click for the
    // left button and the same for the right.
    switch (code) {
    case 512: SysTrayMouseMove.Raise(); break;
    case 513: SysTrayMouseDown.Raise(left); break;
    case 514: SysTrayMouseUp.Raise(left); break;
    case 515: SysTrayDoubleClick.Raise(left); break;
    case 516: SysTrayMouseDown.Raise(right); break;
    case 517: SysTrayMouseUp.Raise(right); break;
    case 518: SysTrayDoubleClick.Raise(right); break;
    case NIN_BALLOONSHOW: BalloonShow.Raise(); break;
    case NIN_BALLOONHIDE: BalloonHide.Raise(); break;
    case NIN_BALLOONTIMEOUT: BalloonTimeOut.Raise(); break;
    case NIN_BALLOONUSERCLICK: BalloonClicked.Raise(); break;
    default: break;
    }
}

void frmSysTray::ShowBalloonTip(const std::string& message, const std::string& title, int32_t flags,
                                const com::Variant& timeout) {
    Load();
    if (!v5_) return;
    const UINT ms = static_cast<UINT>(timeout.ToLong());
    if (wide_) {
        CopyWide(nidW_.szInfo, message);
        CopyWide(nidW_.szInfoTitle, title);
        // Overwrites the version stored at load, which NIM_SETVERSION has already sent by now.
        nidW_.uTimeout = ms;
        nidW_.dwInfoFlags = static_cast<DWORD>(flags);
        // Marks just the balloon fields as valid, so the shell leaves the tip and icon as they
        // are.
        nidW_.uFlags = NIF_INFO;
    } else {
        CopyNarrow(nidA_.szInfo, message);
        CopyNarrow(nidA_.szInfoTitle, title);
        nidA_.uTimeout = ms;
        nidA_.dwInfoFlags = static_cast<DWORD>(flags);
        nidA_.uFlags = NIF_INFO;
    }
    Notify(NIM_MODIFY);
}

std::string frmSysTray::ToolTip() const {
    return std::string(nidA_.szTip, strnlen(nidA_.szTip, sizeof nidA_.szTip));
}

void frmSysTray::SetToolTip(const std::string& text) {
    Load();
    if (wide_) {
        if (v5_) {
            CopyWide(nidW_.szTip, text);
        } else {
            // The older layout's tip holds 64 characters.
            WCHAR tip[64] = {};
            // Starts from the current tip because CopyWide leaves its field alone for an empty
            // text. The 64-element copy limits a new tip to 63 characters and a zero.
            for (size_t i = 0; i < 64; ++i) tip[i] = nidW_.szTip[i];
            CopyWide(tip, text);
            for (size_t i = 0; i < 64; ++i) nidW_.szTip[i] = tip[i];
        }
        nidW_.uFlags = NIF_TIP;
    } else {
        // The added zero ends the tip ahead of the blanks CopyNarrow pads with: "ab" becomes a, b,
        // zero, then blanks.
        const std::string withNul = text + '\0';
        char wanted[sizeof nidA_.szTip];
        CopyNarrow(wanted, withNul);
        if (std::memcmp(wanted, nidA_.szTip, sizeof wanted) != 0) std::memcpy(nidA_.szTip, wanted, sizeof wanted);
        nidA_.uFlags = NIF_TIP;
    }
    Notify(NIM_MODIFY);
}

HICON frmSysTray::IconHandle() const { return nidA_.hIcon; }

void frmSysTray::SetIconHandle(HICON handle) {
    Load();
    HICON& current = wide_ ? nidW_.hIcon : nidA_.hIcon;
    // An unchanged handle needs no call to the shell.
    if (handle == current) return;
    current = handle;
    if (wide_) nidW_.uFlags = NIF_ICON;
    else nidA_.uFlags = NIF_ICON;
    Notify(NIM_MODIFY);
}

int32_t frmSysTray::AddMenuItem(const std::string& caption, const std::string& key, bool isDefault) {
    Load();
    int32_t index;
    // The first call takes over the ready-made item 0 and returns 0; the second loads item 1 and
    // raises ubound_ from 0 to 1.
    if (!item0InUse_) {
        index = 0;
        item0InUse_ = true;
    } else {
        index = ubound_ + 1;
        LoadControl("mnuSysTray", static_cast<int16_t>(index));
        ubound_ = index;
        // A newly loaded item needs its own Click connection, or it would not raise MenuClick.
        HookItem(index);
    }
    Control& item = Ctl("mnuSysTray", static_cast<int16_t>(index));
    item.SetVisible(true);
    item.SetTag(key);
    item.SetCaption(caption);
    if (isDefault) defaultIndex_ = index;
    return index;
}

void frmSysTray::EnableMenuItem(int32_t index, bool enabled) {
    if (ValidIndex(index)) Ctl("mnuSysTray", static_cast<int16_t>(index)).SetEnabled(enabled);
}

void frmSysTray::RemoveMenuItem(int32_t index) {
    if (!ValidIndex(index)) return;
    if (index == 0) {
        Ctl("mnuSysTray", 0).SetCaption("");
        return;
    }
    // Moves the later items down one place and unloads the last: with items 0 to 3, removing 1
    // copies 2 into 1 and 3 into 2, then unloads 3. Indexes callers hold for later items are then
    // one too high.
    for (int32_t i = index; i < ubound_; ++i) {
        Control& to = Ctl("mnuSysTray", static_cast<int16_t>(i));
        const Control& from = Ctl("mnuSysTray", static_cast<int16_t>(i + 1));
        to.SetCaption(from.Caption());
        to.SetTag(from.Tag());
    }
    UnloadControl("mnuSysTray", static_cast<int16_t>(ubound_));
    --ubound_;
}

// An index outside 0 to ubound_ falls back to 0.
void frmSysTray::SetDefaultMenuIndex(int32_t index) { defaultIndex_ = ValidIndex(index) ? index : 0; }

void frmSysTray::ShowMenu() {
    // The window must be in the foreground first, or the menu would not close when the user clicks
    // elsewhere.
    SetForegroundWindow(hWnd());
    PopupMenu(Ctl("mnuPopup"));
}

}  // namespace BXreg
