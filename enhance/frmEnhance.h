// The enhancement dialog's form: every control at its design place, and the
// value controls' own rules (check boxes enabling their groups, equalize and
// stretch excluding each other, the numeric fields' key filter, check and
// spin steps, the sliders' value labels).
#pragma once

#include <memory>

#include "enhance/EnhanceFields.h"
#include "enhance/cSlider.h"
#include "platform/forms/form.h"
#include "platform/forms/imaginghost.h"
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

    // ---- one opening of the dialog ------------------------------------------
    // True once the dialog was closed with OK.
    bool OKPressed = false;
    // The device record being edited and its defaults record.
    std::shared_ptr<cDevice> oDev;
    std::shared_ptr<cDevice> oDevDef;
    // Topmost at every activation.
    bool bTopMost = false;
    // While True, OK, Cancel and every close request are ignored.
    bool Loading() const { return bLoading_; }

    // Fills the value controls from oDevDef (bDefaults) or oDev, then
    // refreshes the enhanced preview.
    void SetValuesFromDev(bool bDefaults);
    // Loads the device's saved raw image into the raw preview, with the
    // device's mirrors and rotation, and keeps an unturned copy in the
    // image handler for the refreshes.
    void LoadRaw();
    // The enhanced preview from the copy and the values shown. A refresh
    // asked for while one runs (from inside one of its message boxes) is
    // ignored.
    void UpdatePreview();
    // Unloads the form, also while it is still loading (an error may have
    // ended the opening before its first refresh).
    void UnloadNow();

    vb::ImagingControl& Preview(const char* name) const { return static_cast<vb::ImagingControl&>(Ctl(name)); }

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
    bool bLoading_ = false;
    bool refreshing_ = false;
    void FormLoad();
    void FormActivate();
    void FormKeyDown(int16_t keyCode);
    void FormKeyPress(int16_t keyAscii);
    void CloseWith(bool ok);
    void PreviewEvent(const char* from, int32_t id);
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
