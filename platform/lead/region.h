// Regions of the imaging control: polygons combined in order.
#pragma once

#include <cstdint>
#include <vector>

namespace bx::lead {

// How a polygon joins the region.
inline constexpr int32_t kRgnReplace = 1;
inline constexpr int32_t kRgnUnion = 4;

struct PointF {
    float x = 0;
    float y = 0;
};

// A pixel (x, y) belongs to a polygon when its centre (x + 0.5, y + 0.5)
// lies inside it by the even-odd rule, or on one of its edges. Coordinates
// are pixel units with (0, 0) the top-left corner of the top-left pixel. The
// test works with exact products, so its answer depends on nothing but the
// numbers (for coordinates of ordinary image sizes).
bool PixelInPolygon(const std::vector<PointF>& poly, int32_t x, int32_t y);

class Region {
public:
    bool Empty() const { return parts_.empty(); }
    void Clear() { parts_.clear(); }
    // mode kRgnReplace or kRgnUnion; the polygon is shifted by (dx, dy).
    void Combine(const std::vector<PointF>& poly, int32_t mode, float dx = 0, float dy = 0);
    // Joins another region, shifted by (dx, dy): replacing this one or united with it.
    void Combine(const Region& other, int32_t mode, float dx, float dy);
    // The region's pixels on a width x height grid, one byte per pixel (1 inside).
    std::vector<uint8_t> Mask(int32_t width, int32_t height) const;

private:
    struct Part {
        std::vector<PointF> poly;
    };
    // The region is the union of its parts: replacing starts the list anew.
    std::vector<Part> parts_;
};

}  // namespace bx::lead
