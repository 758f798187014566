// UILinkLabel (ProgID "BXreg.UILinkLabel"): turns a label into a hyperlink:
// hand cursor, hover colour, underline and bold while hovered, a pressed
// colour, and a click that opens LinkPath with the shell.
//
// While the pointer is over the label the object holds a synthesized left
// button press, so the label keeps hearing the pointer after it leaves. Every
// press it made is released again: when the pointer leaves, when the label
// is replaced or its form unloads, and when the object ends. A button left
// pressed would hold up every program on the desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/events.h"
#include "platform/com/variant.h"
#include "platform/forms/control.h"

namespace BXreg {

class UILinkLabel : public com::Object, public std::enable_shared_from_this<UILinkLabel> {
public:
    UILinkLabel();
    ~UILinkLabel() override;
    UILinkLabel(const UILinkLabel&) = delete;
    UILinkLabel& operator=(const UILinkLabel&) = delete;

    std::shared_ptr<com::Object> LinkLabel() const { return label_; }
    // Any object other than a control raises 13; nullptr lets go of the label.
    void SetLinkLabel(const std::shared_ptr<com::Object>& label);
    std::string LinkPath() const { return mLinkPath; }
    void SetLinkPath(const std::string& value) { mLinkPath = value; }
    void SetNormalColor(int32_t value) { mNormalColor = value; }
    void SetHoverColor(int32_t value) { mHoverColor = value; }
    void SetPressedColor(int32_t value) { mPressedColor = value; }
    void SetHoverUnderline(bool value) { mHoverUnderline = value; }
    void SetHoverBold(bool value) { mHoverBold = value; }
    void SetDefaultProps();

    com::Event<> MouseOverLink;
    com::Event<> MouseOffLink;

    bool Hovered() const { return mHover; }
    bool Pressed() const { return mPressed; }

    static constexpr int32_t kLinkBlue = 0xCC6600;  // RGB(0, 102, 204)
    static constexpr int32_t kSystemHighlight = static_cast<int32_t>(0x8000000Du);

private:
    void ShowLinkState(bool hover, bool pressed);
    void LabelMouseMove(int16_t button, float x, float y);
    void LabelMouseDown();
    void LabelMouseUp(int16_t button);
    void LabelDblClick();
    void PressLeft();
    void ReleaseLeft();
    void ReleaseHeldPress();
    void OpenLink();
    void Unhook();

    std::shared_ptr<vb::Control> label_;
    struct Hooks;
    std::unique_ptr<Hooks> hooks_;
    bool mHover = false;
    bool mPressed = false;
    bool mIgnoreNext = false;
    bool mHeld = false;  // a press this object synthesized and has not released
    int32_t mNormalColor = kLinkBlue;
    int32_t mHoverColor = kSystemHighlight;
    int32_t mPressedColor = kLinkBlue;
    bool mHoverUnderline = true;
    bool mHoverBold = false;
    std::string mLinkPath = " ";
};

}  // namespace BXreg
