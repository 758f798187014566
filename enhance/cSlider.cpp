/*
 * Wraps a Windows trackbar as a form control with a range, a value and a Scroll event. The
 * trackbar may not exist yet while the form is being built, so the setters keep their values in
 * members and CreateTrackbar passes them on once the form has loaded. User movement arrives as
 * scroll messages at the control's own window and, like a changed value set by code, ends in
 * RaiseScroll.
 */
#include "enhance/cSlider.h"

#include <limits>

#include "platform/com/error.h"
#include "platform/forms/form.h"
#include "platform/forms/commctrl.h"
#include "platform/win32/message.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"

namespace BXEnhanc {

namespace {

vb::ControlClassRegistrar g_registrar(cSlider::kProgID, [](const std::string& name, vb::Form* form) {
    return std::unique_ptr<vb::UserControl>(std::make_unique<cSlider>(name, form));
});

constexpr int32_t kDefaultMin = 1;
constexpr int32_t kDefaultMax = 100;
constexpr int32_t kDefaultValue = 1;

}  // namespace

cSlider::cSlider(std::string name, vb::Form* form) : vb::UserControl("cSlider", std::move(name), form) {}

cSlider::~cSlider() { Terminate(); }

void cSlider::SetMin(int32_t value) {
    if (value == min_) return;
    // The limit is refused because max_ would have to become min_ + 1, which does not fit.
    // Otherwise the range is pushed along: a minimum of 100 with a maximum of 50 gives 100 to 101.
    if (max_ < value && value == std::numeric_limits<int32_t>::max()) com::Raise(com::errOverflow);
    min_ = value;
    if (max_ < min_) max_ = min_ + 1;
    SetRange(min_, max_);
}

void cSlider::SetMax(int32_t value) {
    if (value == max_) return;
    // Mirror case of SetMin: min_ would become max_ - 1, below the smallest number. A maximum of 0
    // with a minimum of 1 gives -1 to 0.
    if (min_ > value && value == std::numeric_limits<int32_t>::min()) com::Raise(com::errOverflow);
    max_ = value;
    if (min_ > max_) min_ = max_ - 1;
    SetRange(min_, max_);
}

int32_t cSlider::Value() const {
    // The trackbar holds the true position once it exists, since the user moves it without value_
    // being updated.
    if (trackbar_) return static_cast<int32_t>(SendMessageA(trackbar_, TBM_GETPOS, 0, 0));
    return value_;
}

void cSlider::SetValue(int32_t value) {
    // Setting the current position again raises no Scroll, which also stops a handler that writes
    // the same value back from looping.
    if (value == Value()) return;
    value_ = value;
    if (trackbar_) SendMessageA(trackbar_, TBM_SETPOS, TRUE, static_cast<LPARAM>(value));
    // The trackbar keeps the thumb in its range: tell where it went.
    RaiseScroll(Value());
}

void cSlider::SetRange(int32_t lMin, int32_t lMax) {
    // Without a trackbar the limits simply stay in min_ and max_ until the load handler applies
    // them.
    if (!trackbar_) return;
    SendMessageA(trackbar_, TBM_SETRANGEMIN, TRUE, static_cast<LPARAM>(lMin));
    SendMessageA(trackbar_, TBM_SETRANGEMAX, TRUE, static_cast<LPARAM>(lMax));
}

bool cSlider::HitTest(float, float) const { return enabled_; }

void cSlider::SetEnabled(bool value) {
    enabled_ = value;
    // The container sees the state too: Tab passes a disabled slider by.
    vb::UserControl::SetEnabled(value);
    if (trackbar_) EnableWindow(trackbar_, value ? TRUE : FALSE);
}

LRESULT cSlider::WindowProc(HWND, UINT, WPARAM, LPARAM) {
    // Only the two scroll messages are attached, so no check of the message number is needed; the
    // position is read from the trackbar.
    RaiseScroll(Value());
    return 0;
}

void cSlider::RaiseScroll(int32_t position) { Scroll.Raise(position); }

void cSlider::UserControl_InitProperties() { CreateTrackbar(); }

void cSlider::UserControl_ReadProperties(const vb::PropertyBag& bag) {
    // Orientation comes first because the trackbar's style is chosen at creation. The limits
    // precede the value so that the trackbar does not clamp it to an older range.
    SetOrientation(bag.ReadProperty("Orientation", int32_t{0}).ToLong());
    CreateTrackbar();
    SetMin(bag.ReadProperty("Min", kDefaultMin).ToLong());
    SetMax(bag.ReadProperty("Max", kDefaultMax).ToLong());
    SetValue(bag.ReadProperty("Value", kDefaultValue).ToLong());
    SetEnabled(bag.ReadProperty("Enabled", true).ToBool());
}

void cSlider::UserControl_WriteProperties(vb::PropertyBag& bag) {
    bag.WriteProperty("Orientation", orientation_, int32_t{0});
    bag.WriteProperty("Min", min_, kDefaultMin);
    bag.WriteProperty("Max", max_, kDefaultMax);
    bag.WriteProperty("Value", Value(), kDefaultValue);
    bag.WriteProperty("Enabled", enabled_, true);
}

void cSlider::UserControl_Resize() {
    if (!trackbar_) return;
    // The control measures in twips, MoveWindow in pixels.
    MoveWindow(trackbar_, 0, 0, Width() / vb::kTwipsPerPixel, Height() / vb::kTwipsPerPixel, TRUE);
}

void cSlider::UserControl_Terminate() { DestroyTrackbar(); }

void cSlider::CreateTrackbar() {
    if (trackbar_) return;
    // Asking a control of an unloaded form for its window would load the
    // form while it is still being built: wait for the form's load and
    // then hand the trackbar what was set meanwhile.
    if (Parent() && !Parent()->IsLoaded()) {
        // The flag keeps repeated calls before the load from connecting a second handler.
        if (!waitingForLoad_) {
            waitingForLoad_ = true;
            Parent()->OnLoad.Connect([this] {
                if (!waitingForLoad_) return;
                waitingForLoad_ = false;
                CreateTrackbar();
                if (!trackbar_) return;
                // The range goes in before the position, otherwise a value above 100 would be cut
                // to the trackbar's initial maximum.
                if (min_ != kDefaultMin || max_ != kDefaultMax) SetRange(min_, max_);
                if (value_ != 0) SendMessageA(trackbar_, TBM_SETPOS, TRUE, static_cast<LPARAM>(value_));
                SetEnabled(enabled_);
            });
        }
        return;
    }
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof(INITCOMMONCONTROLSEX);
    icc.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&icc);
    HWND own = hWnd();
    if (!own) return;
    const DWORD style = WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | (orientation_ != 0 ? TBS_VERT : 0);
    trackbar_ = CreateWindowExA(0, TRACKBAR_CLASSA, "", style, 0, 0, 0, 0, own, 0, 0, nullptr);
    if (!trackbar_) return;
    SendMessageA(trackbar_, TBM_SETTICFREQ, 10, 0);
    // The low word is the minimum and the high word the maximum, so the trackbar starts with 0 to
    // 100.
    SendMessageA(trackbar_, TBM_SETRANGE, TRUE, static_cast<LPARAM>(0x00640000));
    SetParent(trackbar_, own);
    UserControl_Resize();
    ShowWindow(trackbar_, SW_SHOWNORMAL);
    // A trackbar reports movement to its parent window, hence the attachment to the control's own
    // window, and only in user mode. That window is remembered so that DestroyTrackbar detaches
    // from the same one.
    if (AmbientUserMode()) {
        SSubTmr::AttachMessage(this, own, WM_HSCROLL);
        SSubTmr::AttachMessage(this, own, WM_VSCROLL);
        attachedTo_ = own;
        attached_ = true;
    }
}

void cSlider::DestroyTrackbar() {
    waitingForLoad_ = false;
    // Messages are detached before the trackbar goes, so its teardown cannot raise Scroll. The
    // cleared members make a second call harmless.
    if (attached_) {
        SSubTmr::DetachMessage(this, attachedTo_, WM_HSCROLL);
        SSubTmr::DetachMessage(this, attachedTo_, WM_VSCROLL);
        attached_ = false;
        attachedTo_ = 0;
    }
    if (trackbar_) {
        ShowWindow(trackbar_, SW_HIDE);
        SetParent(trackbar_, 0);
        DestroyWindow(trackbar_);
        trackbar_ = 0;
    }
}

}  // namespace BXEnhanc
