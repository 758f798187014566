// The enhancement dialog's form: every control at its design place, and the
// value controls' own rules (check boxes enabling their groups, equalize and
// stretch excluding each other, the numeric fields' key filter, check and
// spin steps, the sliders' value labels).
#pragma once

#include "enhance/EnhanceFields.h"
#include "enhance/cSlider.h"
#include "platform/forms/form.h"
#include "platform/forms/updown.h"
#include "platform/win32/subclass.h"

namespace BXEnhanc {

class frmEnhance : public vb::Form, public SSubTmr::ISubclass {
public:
    frmEnhance();
    ~frmEnhance() override;

    cSlider& Slider(const char* name) const { return static_cast<cSlider&>(Ctl(name)); }
    vb::UpDown& Spin(const char* name) const { return static_cast<vb::UpDown&>(Ctl(name)); }
    // The shown values, as OK hands them back.
    DialogValues ShownValues() const;

    // Arrangement of the two previews: True one above the other.
    bool bVertical = false;
    // The raw preview's zoom in its fit mode.
    float FitZoom = 0;

    // ISubclass: the minimum tracking size of the form's window.
    SSubTmr::EMsgResponse MsgResponse() override;
    void SetMsgResponse(SSubTmr::EMsgResponse) override {}
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Places the previews for the current frame size in the chosen arrangement.
    void LayoutPreviews();

    // True when the spin controls step in their normal direction.
    bool bUpDownNormal = true;

    // Label colours of an enabled and a disabled group.
    static constexpr int32_t kEnabledLabel = static_cast<int32_t>(0x80000012);
    static constexpr int32_t kDisabledLabel = static_cast<int32_t>(0x80000011);

private:
    void Design();
    void Resized();
    void Detach();
    HWND hooked_ = 0;
    void Wire();
    void NRRule();
    void EERule();
    void EQRule();
    void StretchRule();
    void WireField(const char* text, const char* spin, FieldKind kind, double step, double max, double min);
    void Colour(std::initializer_list<const char*> labels, bool enabled);
};

}  // namespace BXEnhanc
