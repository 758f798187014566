/*
 * Scales the control's image by nearest pixel into a packed RGB area. PaintPicture fills the area
 * with the background, reads the painting rectangle through the dispatch identifiers and clips it
 * to the area. For each pixel left it asks Level for the colour of the image pixel beneath. An
 * empty image, one with too few samples, or a rectangle without size leaves plain background.
 */
#include "platform/lead/picture.h"

#include <algorithm>
#include <cmath>

namespace bx::lead {

namespace {

constexpr int32_t kMaxSide = 8192;

// `pixel` counts pixels, not samples, so a colour image multiplies it by 3; its samples lie in
// red, green, blue order.
uint32_t Level(const Bitmap& bmp, size_t pixel) {
    if (bmp.IsColour()) {
        const size_t i = pixel * 3;
        return (uint32_t{bmp.samples[i]} & 0xFF) << 16 | (uint32_t{bmp.samples[i + 1]} & 0xFF) << 8 |
               (uint32_t{bmp.samples[i + 2]} & 0xFF);
    }
    const uint32_t max = bmp.MaxSample();
    // Clamping first keeps the level within 255. At 12 bits, 2048 * 255 / 4095 gives 127.
    const uint32_t g = std::min<uint32_t>(bmp.samples[pixel], max) * 255u / max;
    return g << 16 | g << 8 | g;
}

}  // namespace

Picture PaintPicture(const LeadControl& control, int32_t width, int32_t height, uint32_t background) {
    Picture p;
    p.width = std::clamp(width, 0, kMaxSide);
    p.height = std::clamp(height, 0, kMaxSide);
    p.pixels.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), background & 0xFFFFFF);
    std::shared_ptr<const Bitmap> bmp = control.Image();
    if (!bmp || bmp->width <= 0 || bmp->height <= 0 ||
        bmp->samples.size() < bmp->PixelCount() * static_cast<size_t>(bmp->Channels()))
        return p;
    using namespace dispid;
    const double left = control.GetProperty(DstLeft).ToDouble(), top = control.GetProperty(DstTop).ToDouble();
    double w = control.GetProperty(DstWidth).ToDouble(), h = control.GetProperty(DstHeight).ToDouble();
    if (!control.HasDstRect()) {
        const double zoom = control.PaintZoomFactor() / 100.0;
        w *= zoom;
        h *= zoom;
    }
    // The negated comparisons also turn away a NaN width or height.
    if (!(w > 0) || !(h > 0) || !std::isfinite(left) || !std::isfinite(top)) return p;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::max(left, -1e9))));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::max(top, -1e9))));
    const int32_t x1 = static_cast<int32_t>(std::min<double>(p.width, std::ceil(left + w)));
    const int32_t y1 = static_cast<int32_t>(std::min<double>(p.height, std::ceil(top + h)));
    for (int32_t y = y0; y < y1; ++y) {
        // Each screen pixel shows the image pixel under its centre.
        const double sy = (y + 0.5 - top) * bmp->height / h;
        // Rounding outwards can include an edge pixel whose centre misses the rectangle: with left
        // 1.6, x starts at 1 but centre 1.5 is outside, so the background stays.
        if (sy < 0 || sy >= bmp->height) continue;
        const size_t row = static_cast<size_t>(sy) * static_cast<size_t>(bmp->width);
        for (int32_t x = x0; x < x1; ++x) {
            const double sx = (x + 0.5 - left) * bmp->width / w;
            if (sx < 0 || sx >= bmp->width) continue;
            p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)] =
                Level(*bmp, row + static_cast<size_t>(sx));
        }
    }
    return p;
}

}  // namespace bx::lead
