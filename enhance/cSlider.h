// The dialog's slider: a user control around one trackbar window, with a
// range, a position and an enabled state kept in the container's property
// bag, raising Scroll whenever the thumb moves or code moves it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/events.h"
#include "platform/forms/usercontrol.h"
#include "platform/win32/subclass.h"

namespace BXEnhanc {

class cSlider : public vb::UserControl, public SSubTmr::ISubclass {
public:
    static constexpr const char* kProgID = "BXEnhanc.cSlider";

    cSlider(std::string name, vb::Form* form);
    ~cSlider() override;

    int32_t Min() const { return min_; }
    // Raises the overflow error when keeping the maximum above the minimum
    // would leave the 32-bit range; nothing changes then.
    void SetMin(int32_t value);
    int32_t Max() const { return max_; }
    void SetMax(int32_t value);
    // The trackbar's position while it exists, else the stored value.
    int32_t Value() const;
    void SetValue(int32_t value);
    void SetRange(int32_t lMin, int32_t lMax);
    int32_t Orientation() const { return orientation_; }
    void SetOrientation(int32_t value) { orientation_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    HWND Trackbar() const { return trackbar_; }
    // A disabled slider lets the mouse through to what lies below it.
    bool HitTest(float x, float y) const override;

    com::Event<int32_t> Scroll;

    // ISubclass: the trackbar's scroll notifications to the control's window.
    SSubTmr::EMsgResponse MsgResponse() override { return SSubTmr::emrPreprocess; }
    void SetMsgResponse(SSubTmr::EMsgResponse response) override { response_ = response; }
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(const vb::PropertyBag& bag) override;
    void UserControl_WriteProperties(vb::PropertyBag& bag) override;
    void UserControl_Resize() override;
    void UserControl_Terminate() override;

private:
    void CreateTrackbar();
    void DestroyTrackbar();
    void RaiseScroll(int32_t position);

    int32_t orientation_ = 0;
    HWND trackbar_ = 0;
    HWND attachedTo_ = 0;
    bool attached_ = false;
    bool waitingForLoad_ = false;
    int32_t min_ = 1;
    int32_t max_ = 100;
    int32_t value_ = 0;
    bool enabled_ = true;
    SSubTmr::EMsgResponse response_ = SSubTmr::emrPreprocess;
};

}  // namespace BXEnhanc
