// frmSysTray: the hidden window behind UIHelper's balloon. It owns one
// notification-area icon with its tip, a pop-up menu and the balloon, and
// turns the icon's notifications into events.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/form.h"
#include "platform/win32/shellnotify.h"

namespace BXreg {

class frmSysTray : public vb::Form {
public:
    frmSysTray();

    void ShowBalloonTip(const std::string& message, const std::string& title, int32_t flags,
                        const com::Variant& timeout);
    std::string ToolTip() const;
    void SetToolTip(const std::string& text);
    HICON IconHandle() const;
    void SetIconHandle(HICON handle);
    int32_t AddMenuItem(const std::string& caption, const std::string& key = "", bool isDefault = false);
    void EnableMenuItem(int32_t index, bool enabled);
    void RemoveMenuItem(int32_t index);
    int32_t DefaultMenuIndex() const { return defaultIndex_; }
    void SetDefaultMenuIndex(int32_t index);
    void ShowMenu();

    // Switches fixed at load.
    bool WideMode() const { return wide_; }
    bool Version5Shell() const { return v5_; }

    com::Event<int16_t> SysTrayMouseDown;
    com::Event<int16_t> SysTrayMouseUp;
    com::Event<> SysTrayMouseMove;
    com::Event<int16_t> SysTrayDoubleClick;
    com::Event<int32_t, std::string> MenuClick;
    com::Event<> BalloonShow;
    com::Event<> BalloonHide;
    com::Event<> BalloonTimeOut;
    com::Event<> BalloonClicked;

    // The message through which the icon reports (WM_MOUSEMOVE).
    static constexpr UINT kCallbackMessage = 512;
    // The handle of the window's own icon.
    static constexpr HICON kOwnIcon = 0x0000B7E1;

private:
    void LoadTray();
    void Notify(DWORD message);
    void Notification(UINT code);
    bool ValidIndex(int32_t index) const { return index >= 0 && index <= ubound_; }
    void HookItem(int32_t index);

    bool wide_ = false;
    bool v5_ = false;
    NOTIFYICONDATAA nidA_{};
    NOTIFYICONDATAW nidW_{};
    bool item0InUse_ = false;
    int32_t ubound_ = 0;
    int32_t defaultIndex_ = 0;
    LONG previousProc_ = 0;
};

}  // namespace BXreg
