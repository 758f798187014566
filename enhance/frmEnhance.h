// The enhancement dialog's form: every control at its design place, and the
// value controls' own rules (check boxes enabling their groups, equalize and
// stretch excluding each other, the numeric fields' key filter, check and
// spin steps, the sliders' value labels).
#pragma once

#include "enhance/EnhanceFields.h"
#include "enhance/cSlider.h"
#include "platform/forms/form.h"
#include "platform/forms/updown.h"

namespace BXEnhanc {

class frmEnhance : public vb::Form {
public:
    frmEnhance();

    cSlider& Slider(const char* name) const { return static_cast<cSlider&>(Ctl(name)); }
    vb::UpDown& Spin(const char* name) const { return static_cast<vb::UpDown&>(Ctl(name)); }
    // The shown values, as OK hands them back.
    DialogValues ShownValues() const;

    // True when the spin controls step in their normal direction.
    bool bUpDownNormal = true;

    // Label colours of an enabled and a disabled group.
    static constexpr int32_t kEnabledLabel = static_cast<int32_t>(0x80000012);
    static constexpr int32_t kDisabledLabel = static_cast<int32_t>(0x80000011);

private:
    void Design();
    void Wire();
    void NRRule();
    void EERule();
    void EQRule();
    void StretchRule();
    void WireField(const char* text, const char* spin, FieldKind kind, double step, double max, double min);
    void Colour(std::initializer_list<const char*> labels, bool enabled);
};

}  // namespace BXEnhanc
