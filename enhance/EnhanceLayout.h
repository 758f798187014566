// Where the enhancement dialog puts its frames, previews, labels and buttons
// for a client size (twips), and the smallest size it can be dragged to.
#pragma once

#include <cstdint>

namespace BXEnhanc {

struct Place {
    double left = 0, top = 0, width = 0, height = 0;
};

struct LayoutInput {
    double clientWidth = 0;
    double clientHeight = 0;
    // The raw preview's bitmap; 0 x 0 when it holds none.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    bool vertical = false;  // the arrangement chosen last
};

struct LayoutResult {
    bool vertical = false;
    Place frame1;  // the options frame
    Place frame2;  // the preview frame
    Place raw, preview;
    Place lblRaw, lblPreview;
    Place ok, cancel;
    Place text1;
};

// The placements for a client size. Raises no error of its own; a size
// below the minimum gives negative extents that the caller must refuse.
LayoutResult LayoutFor(const LayoutInput& in);

// The smallest outer size in pixels: the options column and the design width
// of the preview frame side by side, the options column and the button row
// one above the other. `borderX`/`borderY` are the outer minus the inner size
// in twips; `optionsBottom` the bottom of the options column in twips.
struct MinTrackSize {
    int32_t width = 0;
    int32_t height = 0;
};
MinTrackSize MinimumTrackSize(double frame1Width, double optionsBottom, double buttonHeight, double borderX,
                              double borderY);

}  // namespace BXEnhanc
