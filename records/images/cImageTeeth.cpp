// An image's DICOM laterality, anatomic region and region modifier, derived
// from its tooth list.
#include <array>

#include "platform/com/runtime.h"
#include "records/images/cImage.h"

namespace BXClass {
namespace {

// present[n] for the two-digit numbers 11 to 88: the digits occur anywhere
// in the list. With the comma form that is exactly the listed teeth.
struct Presence {
    std::array<bool, 89> present{};
    bool any(int firstQuadrant, int secondQuadrant, int thirdQuadrant, int fourthQuadrant) const {
        for (int q : {firstQuadrant, secondQuadrant, thirdQuadrant, fourthQuadrant}) {
            for (int p = 1; p <= 8; ++p) {
                if (present[static_cast<size_t>(q * 10 + p)]) return true;
            }
        }
        return false;
    }
    // A position (1 central incisor to 8 third molar) among the permanent teeth.
    bool position(int p) const {
        for (int q = 1; q <= 4; ++q) {
            if (present[static_cast<size_t>(q * 10 + p)]) return true;
        }
        return false;
    }
};

Presence PresenceIn(const std::string& teeth) {
    Presence out;
    for (int n = 11; n <= 88; ++n) out.present[static_cast<size_t>(n)] = vb::InStr(teeth, std::to_string(n)) > 0;
    return out;
}

}  // namespace

void cImage::LateralityFromTeeth() {
    if (sTeeth.empty()) return;
    const Presence t = PresenceIn(sTeeth);
    const bool right = t.any(1, 4, 5, 8), left = t.any(2, 3, 6, 7);
    if (right && left) {
        Laterality = "B";
    } else if (right) {
        Laterality = "R";
    } else if (left) {
        Laterality = "L";
    }
}

void cImage::AnaRegionFromTeeth() {
    if (sTeeth.empty()) return;
    const Presence t = PresenceIn(sTeeth);
    const bool upper = t.any(1, 2, 5, 6), lower = t.any(3, 4, 7, 8);
    if (upper && lower) {
        AnaRegion = "T-D1213";
    } else if (upper) {
        AnaRegion = "T-11170";
    } else if (lower) {
        AnaRegion = "T-11180";
    }
}

void cImage::AnaRegionModFromTeeth() {
    if (sTeeth.empty()) return;
    const Presence t = PresenceIn(sTeeth);
    auto has = [&](int p) { return t.position(p); };
    const bool molars = has(6) || has(7) || has(8);
    if (molars && !has(2)) {
        AnaRegionMod = "T-5100B";
    } else if (molars && !has(3)) {
        AnaRegionMod = "T-5100C";
    } else if ((has(4) || has(5) || has(6)) && !has(8) && !has(2)) {
        AnaRegionMod = "T-51009";
    } else if ((has(4) || has(5)) && !has(7) && !has(1)) {
        AnaRegionMod = "T-51008";
    } else if (has(3) && !has(5) && !has(1)) {
        AnaRegionMod = "T-51007";
    } else if (has(1) && !has(4)) {
        AnaRegionMod = "T-51005";
    } else if (has(2) && !has(5)) {
        AnaRegionMod = "T-51006";
    }
}

}  // namespace BXClass
