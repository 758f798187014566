/*
 * Computes the dialog's placements in twips from the client size alone, touching no window. The
 * options frame has a fixed width at the right, the preview frame takes the rest, and the button
 * row lies below both. The image's proportions decide whether the two previews are stacked or side
 * by side; without an image the last arrangement stays.
 */
#include "enhance/EnhanceLayout.h"

#include <cmath>

#include "platform/forms/control.h"

namespace BXEnhanc {

namespace {

constexpr double kFrame1Width = 4485;
constexpr double kFrame1Top = 90;
constexpr double kText1Left = 60;
constexpr double kLabelLeft = 120, kLabelTop = 180, kLabelHeight = 255;
constexpr double kRawLeft = 120, kRawTop = 420;
constexpr double kButtonWidth = 1215, kButtonHeight = 375;
constexpr double kFrame2DesignWidth = 3735;

// Half of a size: rounded to a whole number, then halved toward zero.
double Half(double v) { return std::trunc(std::nearbyint(v) / 2); }

// The raw preview must be placed first, as the other extents derive from it. A frame height of
// 6000 gives h = 3000, a raw height of 2565 and a preview from 3300 to 5865.
void Stacked(LayoutResult& r) {
    const double h = Half(r.frame2.height);
    r.raw.left = kRawLeft;
    r.raw.top = kRawTop;
    r.raw.height = h - (kLabelHeight + 180);
    r.lblPreview.top = h + 60;
    r.lblPreview.left = kLabelLeft;
    r.preview.left = r.raw.left;
    r.preview.top = r.raw.top + r.raw.height + kLabelHeight + 60;
    r.preview.height = r.raw.height;
    r.preview.width = r.frame2.width - 240;
    r.lblPreview.width = r.preview.width;
    r.raw.width = r.preview.width;
    r.lblRaw.width = r.raw.width;
}

// A frame width of 8000 gives w = 4000: raw runs from 120 to 3940, the preview from 4060 to 7880.
void SideBySide(LayoutResult& r) {
    const double w = Half(r.frame2.width);
    r.raw.left = kRawLeft;
    r.raw.top = kRawTop;
    r.raw.height = r.frame2.height - (kLabelHeight + 240);
    r.raw.width = w - 180;
    r.lblRaw.width = r.raw.width;
    r.lblPreview.top = kLabelTop;
    r.lblPreview.left = w + 60;
    r.preview.left = r.lblPreview.left;
    r.preview.top = r.raw.top;
    r.preview.height = r.raw.height;
    r.preview.width = r.raw.width;
    r.lblPreview.width = r.raw.width;
}

}  // namespace

LayoutResult LayoutFor(const LayoutInput& in) {
    LayoutResult r;
    const double sw = in.clientWidth, sh = in.clientHeight;
    r.frame1 = {sw - (kFrame1Width + 60), kFrame1Top, kFrame1Width, sh - (kButtonHeight + 240)};
    r.frame2 = {60, kFrame1Top, sw - (kFrame1Width + 180), r.frame1.height};
    r.lblRaw = {kLabelLeft, kLabelTop, 0, kLabelHeight};
    r.lblPreview.height = kLabelHeight;
    r.vertical = in.vertical;
    // Also keeps the ratio from dividing by zero.
    if (in.imageWidth > 0 && in.imageHeight > 0) {
        const double ratio = static_cast<double>(in.imageHeight) / in.imageWidth;
        // Compares the image height each arrangement allows and takes the larger; a tie goes side
        // by side. For a 1000 x 500 image in a 6000 x 5000 frame, stacked is 3000 capped to 2500
        // and side is 1500, so the previews are stacked.
        double stacked = std::nearbyint(ratio * r.frame2.width);
        if (stacked > Half(r.frame2.height)) stacked = Half(r.frame2.height);
        double side = std::nearbyint(ratio * Half(r.frame2.width));
        if (r.frame2.height < side) side = std::nearbyint(r.frame2.height);
        r.vertical = stacked > side;
    }
    if (r.vertical) Stacked(r);
    else SideBySide(r);
    // Cancel and text1 are measured from this button, so it is set first. Cancel ends 60 twips
    // before the client's right edge.
    r.ok = {sw - (2 * kButtonWidth + 120), r.frame1.top + r.frame1.height + 60, kButtonWidth, kButtonHeight};
    r.cancel = {r.ok.left + r.ok.width + 60, r.ok.top, kButtonWidth, kButtonHeight};
    r.text1 = {kText1Left, r.ok.top, r.ok.left - (kText1Left + 120), 0};
    return r;
}

MinTrackSize MinimumTrackSize(double frame1Width, double optionsBottom, double buttonHeight, double borderX,
                              double borderY) {
    const auto px = static_cast<int64_t>(vb::kTwipsPerPixel);
    MinTrackSize m;
    // Rounded to whole twips, then divided as integers, so a part of a pixel is dropped.
    m.width = static_cast<int32_t>(
        static_cast<int64_t>(std::nearbyint(frame1Width + kFrame2DesignWidth + 180 + borderX)) / px);
    m.height = static_cast<int32_t>(
        static_cast<int64_t>(std::nearbyint(optionsBottom + buttonHeight + 240 + borderY)) / px);
    return m;
}

}  // namespace BXEnhanc
