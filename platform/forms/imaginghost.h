// The imaging control placed on a form (ProgID "LEADLib.LEAD"): the
// control's geometry and visibility are the form's, its members are reached
// by dispatch id as before, and in the fit mode (size mode 3) it takes the
// zoom factor and painting rectangle that fit the whole bitmap into its
// inner area, centred, again after every size change or new bitmap. In the
// other modes a change of mode or zoom scales the picture about the
// control's middle.
#pragma once

#include <span>

#include "platform/forms/usercontrol.h"
#include "platform/lead/lead.h"

namespace vb {

inline constexpr int16_t leadFitSizeMode = 3;
// Shown at the zoom factor; the normal mode (0) shows the image unscaled.
inline constexpr int16_t leadZoomSizeMode = 4;

class ImagingControl : public UserControl {
public:
    ImagingControl(std::string name, Form* form);

    com::Variant GetProperty(int32_t id) const { return lead_.GetProperty(id); }
    void SetProperty(int32_t id, const com::Variant& value);
    com::Variant Invoke(int32_t id, std::span<com::Variant> args);
    template <class... A>
    com::Variant Call(int32_t id, A&&... a) {
        std::vector<com::Variant> args{com::Variant(std::forward<A>(a))...};
        return Invoke(id, args);
    }
    bx::lead::LeadControl& Lead() { return lead_; }

protected:
    void UserControl_Resize() override { Refit(); }

private:
    void Refit();
    void Rezoom();
    bx::lead::LeadControl lead_;
};

}  // namespace vb
