/*
 * Keeps a region as a list of shifted polygon copies and turns it into a pixel mask on demand.
 * Combine only edits the list; Mask walks each polygon's bounds and asks PixelInPolygon about the
 * pixels there. Overlapping parts add up, because the even-odd rule applies within one polygon and
 * not across parts.
 */
#include "platform/lead/region.h"

#include <algorithm>
#include <cmath>

namespace bx::lead {

bool PixelInPolygon(const std::vector<PointF>& poly, int32_t x, int32_t y) {
    const size_t n = poly.size();
    if (n < 3) return false;
    const double px = double(x) + 0.5, py = double(y) + 0.5;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is tested even when the first
    // point is not repeated.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double ax = poly[j].x, ay = poly[j].y, bx = poly[i].x, by = poly[i].y;
        // Side of the centre relative to the edge a->b: the sign of this product.
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        // A zero product holds along the whole infinite line, so the bounds check limits it to the
        // edge itself. For the edge (4,0) to (0,4) and pixel (3,0), the product is -4 * 0.5 - 4 *
        // -0.5 = 0, and the pixel belongs.
        if (cross == 0 && px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
            py <= std::max(ay, by))
            return true;  // on the edge
        // One strict comparison for both ends makes a vertex exactly on the row count once for a
        // line passing through it.
        if ((ay > py) != (by > py)) {
            // The edge crosses the centre's row; count it when the crossing is
            // right of the centre: for an upward edge that is cross > 0.
            if ((by > ay) ? cross > 0 : cross < 0) inside = !inside;
        }
    }
    return inside;
}

void Region::Combine(const std::vector<PointF>& poly, int32_t mode, float dx, float dy) {
    if (mode == kRgnReplace) parts_.clear();
    Part p;
    p.poly.reserve(poly.size());
    for (const auto& pt : poly) p.poly.push_back({pt.x + dx, pt.y + dy});
    parts_.push_back(std::move(p));
}

void Region::Combine(const Region& other, int32_t mode, float dx, float dy) {
    std::vector<Part> add;
    for (const auto& part : other.parts_) {
        Part p;
        for (const auto& pt : part.poly) p.poly.push_back({pt.x + dx, pt.y + dy});
        add.push_back(std::move(p));
    }
    // The shifted copies are complete before the list is cleared, so a region can be combined with
    // itself.
    if (mode == kRgnReplace) parts_.clear();
    for (auto& p : add) parts_.push_back(std::move(p));
}

std::vector<uint8_t> Region::Mask(int32_t width, int32_t height) const {
    std::vector<uint8_t> mask(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    for (const auto& part : parts_) {
        if (part.poly.size() < 3) continue;
        // Only pixels whose centres can lie inside the polygon's bounds.
        float minX = part.poly[0].x, maxX = minX, minY = part.poly[0].y, maxY = minY;
        for (const auto& pt : part.poly) {
            minX = std::min(minX, pt.x);
            maxX = std::max(maxX, pt.x);
            minY = std::min(minY, pt.y);
            maxY = std::max(maxY, pt.y);
        }
        if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) continue;
        const double x0 = std::max(0.0, std::floor(double(minX) - 0.5));
        const double x1 = std::min(double(width) - 1, std::ceil(double(maxX)));
        const double y0 = std::max(0.0, std::floor(double(minY) - 0.5));
        const double y1 = std::min(double(height) - 1, std::ceil(double(maxY)));
        // Counting in double lets far-off bounds end the loop without a conversion; only values
        // within the grid become int32.
        for (double yy = y0; yy <= y1; ++yy)
            for (double xx = x0; xx <= x1; ++xx) {
                const int32_t xi = int32_t(xx), yi = int32_t(yy);
                uint8_t& m = mask[size_t(yi) * size_t(width) + size_t(xi)];
                if (!m && PixelInPolygon(part.poly, xi, yi)) m = 1;
            }
    }
    return mask;
}

}  // namespace bx::lead
