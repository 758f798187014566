// UIDropShadow (ProgID "BXreg.UIDropShadow"): a soft drop shadow along the
// right and/or bottom edge of a window, made of click-through, always-on-top
// layered windows (fDropShadow) that follow the window as it moves and
// changes size.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/variant.h"
#include "platform/forms/form.h"
#include "platform/win32/gdi.h"
#include "platform/win32/subclass.h"

namespace BXreg {

enum EShadowType : int32_t {
    rightShadow = 0,
    BottomShadow = 1,
    RightAndBottomShadow = 2,
};

// One shadow window. It hears the moves and size changes of the window that
// holds its target (the target itself, or a control's form).
class fDropShadow : public vb::Form, public SSubTmr::ISubclass {
public:
    fDropShadow();
    ~fDropShadow() override;

    int32_t ShadowSize() const { return m_lShadowSize; }
    void SetShadowSize(int32_t value) { m_lShadowSize = value; }
    int32_t ShadowType() const { return m_eShadowType; }
    void SetShadowType(int32_t value) { m_eShadowType = value; }
    std::shared_ptr<com::Object> Shadow() const { return m_oShadow; }
    void SetShadow(const std::shared_ptr<com::Object>& target) { m_oShadow = target; }

    SSubTmr::EMsgResponse MsgResponse() override { return SSubTmr::emrPostProcess; }
    void SetMsgResponse(SSubTmr::EMsgResponse) override {}
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The window whose messages are watched (0 when none).
    HWND WatchedWindow() const { return m_hWndAttached; }
    // Whether a drawing surface exists now.
    bool HasSurface() const { return m_hDIB != 0; }

private:
    void LoadShadow();
    HWND TargetWindow() const;
    RECT TargetRect() const;
    void Reposition(const RECT& rc, bool draw);
    void FillRamp(int32_t w, int32_t h);
    void FreeSurface();
    void Attach();
    void Detach();

    // The drawing surface.
    HDC m_hDC = 0;
    HBITMAP m_hDIB = 0;
    HGDIOBJ m_hBmpOld = 0;
    uint8_t* m_lPtr = nullptr;
    BITMAPINFO m_tBI{};

    int32_t m_eShadowType = rightShadow;
    std::shared_ptr<com::Object> m_oShadow;
    int32_t m_lShadowSize = 5;
    HWND m_hWndAttached = 0;
};

class UIDropShadow : public com::Object {
public:
    ~UIDropShadow() override;

    int32_t ShadowSize() const { return m_lShadowSize; }
    void SetShadowSize(int32_t value) { m_lShadowSize = value; }
    EShadowType ShadowType() const { return m_eShadowType; }
    void SetShadowType(EShadowType value) { m_eShadowType = value; }
    // Shows the shadow window(s) of ShadowObject (a form or a control),
    // owned by frmOwner. Windows of an earlier call stay open.
    void AddDropShadow(const std::shared_ptr<com::Object>& ShadowObject, vb::Form* frmOwner);

    // The shadow windows of the last call (nullptr when none).
    std::shared_ptr<fDropShadow> FirstShadow() const { return m_fShadow1; }
    std::shared_ptr<fDropShadow> SecondShadow() const { return m_fShadow2; }

private:
    std::shared_ptr<fDropShadow> NewShadow(int32_t type, const std::shared_ptr<com::Object>& target);

    std::shared_ptr<fDropShadow> m_fShadow1;
    std::shared_ptr<fDropShadow> m_fShadow2;
    int32_t m_lShadowSize = 0;
    EShadowType m_eShadowType = rightShadow;
};

}  // namespace BXreg
