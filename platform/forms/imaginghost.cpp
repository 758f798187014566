/*
 * Passes property writes and method calls to the inner imaging object, then works out where the
 * picture is painted. The order is fixed: the inner object first, the painting rectangle next, the
 * notice to the form last. Refit acts in the fit mode and Rezoom in the others; both test the mode
 * themselves, so a caller can run one after the other.
 */
#include "platform/forms/imaginghost.h"

#include <algorithm>
#include <cmath>

namespace vb {

namespace {

ControlClassRegistrar g_lead("LEADLib.LEAD", [](const std::string& name, Form* form) {
    return std::unique_ptr<UserControl>(std::make_unique<ImagingControl>(name, form));
});

}  // namespace

ImagingControl::ImagingControl(std::string name, Form* form) : UserControl("LEAD", std::move(name), form) {
    Store("Width", int32_t{3495});
    Store("Height", int32_t{2100});
    // The user's gesture for the size-mode toggle is a double-click.
    DblClick.Connect([this] { lead_.RaiseEvent(bx::lead::kEventSizeModeToggle); });
}

void ImagingControl::SetProperty(int32_t id, const com::Variant& value) {
    // The value must be stored first, because Refit and Rezoom read the mode, zoom and bitmap size
    // back from lead_.
    lead_.SetProperty(id, value);
    if (id == bx::lead::dispid::Bitmap || id == bx::lead::dispid::PaintSizeMode) Refit();
    if (id == bx::lead::dispid::PaintSizeMode || id == bx::lead::dispid::PaintZoomFactor) Rezoom();
    NotifyFormChanged(Parent());
}

com::Variant ImagingControl::Invoke(int32_t id, std::span<com::Variant> args) {
    com::Variant r = lead_.Invoke(id, args);
    Refit();  // a load, rotation or mirror may have changed the bitmap's size
    NotifyFormChanged(Parent());
    return r;
}

void ImagingControl::Rezoom() {
    const int16_t mode = lead_.PaintSizeMode();
    if (!lead_.HasBitmap() || mode == leadFitSizeMode) return;
    const double bw = lead_.BitmapWidth(), bh = lead_.BitmapHeight();
    const double scale = mode == leadZoomSizeMode ? lead_.PaintZoomFactor() / 100.0 : 1.0;
    // Written as !(scale > 0) so that a NaN zoom is turned away along with zero and negative ones.
    if (bw <= 0 || bh <= 0 || !(scale > 0) || !std::isfinite(scale)) return;
    const double w = std::max(0, ToPixels(Width())), h = std::max(0, ToPixels(Height()));
    // The image point in the middle of the control stays there.
    double fx = 0.5, fy = 0.5;
    // Finds which fraction of the picture lies under the control's middle. With a control 200
    // pixels wide and a picture painted at left 0, 400 wide, fx is 0.25; rescaled to 800 wide, its
    // left becomes 100 - 0.25 * 800 = -100. With no earlier rectangle the bitmap's own centre is
    // used.
    if (lead_.HasDstRect()) {
        using namespace bx::lead::dispid;
        const double l = lead_.GetProperty(DstLeft).ToDouble(), t = lead_.GetProperty(DstTop).ToDouble();
        const double dw = lead_.GetProperty(DstWidth).ToDouble(), dh = lead_.GetProperty(DstHeight).ToDouble();
        if (dw > 0 && dh > 0) {
            fx = (w / 2 - l) / dw;
            fy = (h / 2 - t) / dh;
        }
    }
    const double dw = bw * scale, dh = bh * scale;
    lead_.SetDstRect(w / 2 - fx * dw, h / 2 - fy * dh, dw, dh);
}

void ImagingControl::Refit() {
    if (!lead_.HasBitmap() || lead_.PaintSizeMode() != leadFitSizeMode) return;
    const double bw = lead_.BitmapWidth(), bh = lead_.BitmapHeight();
    const double w = std::max(0, ToPixels(Width())), h = std::max(0, ToPixels(Height()));
    if (bw <= 0 || bh <= 0) return;
    // The tighter direction decides: a 400 x 400 bitmap in a 200 x 100 control gives min(0.5,
    // 0.25), so it is painted 100 x 100 at left 50, top 0, and the zoom factor reads 25.
    const double zoom = std::min(w / bw, h / bh);
    const double dw = bw * zoom, dh = bh * zoom;
    lead_.SetProperty(bx::lead::dispid::PaintZoomFactor, zoom * 100.0);
    lead_.SetDstRect((w - dw) / 2, (h - dh) / 2, dw, dh);
}

}  // namespace vb
