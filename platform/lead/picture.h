// What the imaging control shows: its bitmap painted at the control's zoom
// into an area of the control's size, as 0x00RRGGBB pixels. Gray depths are
// scaled to 8 bits by their own maximum, so a 12-bit image is as bright as
// an 8-bit one. Without a painting rectangle the image sits at the top left
// at the zoom factor (percent); with one it fills that rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/lead/lead.h"

namespace bx::lead {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // rows top to bottom

    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// The area is at most 8192 x 8192 pixels; a larger or negative size is cut
// to that (a negative one to nothing). `background` fills what the image
// leaves uncovered.
Picture PaintPicture(const LeadControl& control, int32_t width, int32_t height, uint32_t background);

}  // namespace bx::lead
