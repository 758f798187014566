// UIHelper (ProgID "BXreg.UIHelper"): the operating system's dialog font for
// forms, and a one-off balloon message from a notification-area icon.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reg/desktop/UIHelperInterface.h"

namespace BXreg {

class frmSysTray;

class UIHelper : public _UIHelper {
public:
    ~UIHelper() override;

    void SetOSDlgFont(com::Variant& UIObject) override;
    void ShowBalloonMessage(const std::string& sMsg, const std::string& sTitle, int32_t IconHandle,
                            int32_t SourceHwnd = 0, int32_t lTimeOut_ms = 10000) override;

    // The tray window of the balloon now shown (nullptr when none).
    frmSysTray* TrayWindow() const { return m_frmSysTray.get(); }

private:
    void ReleaseTray();
    std::shared_ptr<frmSysTray> m_frmSysTray;
};

}  // namespace BXreg
