/*
 * Cuts sizes and fields out of file names by searching for separators, without checking that the
 * pieces are numbers; missing parts come back as empty text.
 */
#include "plugins/capture/CaptureFileNames.h"

#include <algorithm>

namespace CaptureFileNames {

void RawSize(const std::string& name, std::string& w, std::string& h) {
    h.clear();
    const size_t x1 = name.find('x');
    // For "abcd1300x1706x1.raw" x1 is 8, so the width is the 4 characters from index 4, "1300".
    // Without an "x" the whole rest of the name is returned. The min keeps substr from throwing on
    // names shorter than the prefix.
    w = x1 == std::string::npos ? name.substr(std::min<size_t>(4, name.size()))
                                : name.substr(std::min<size_t>(4, name.size()), x1 > 4 ? x1 - 4 : 0);
    if (x1 != std::string::npos) {
        const size_t x2 = name.find('x', x1 + 1);
        std::string part = name.substr(x1 + 1, x2 == std::string::npos ? std::string::npos : x2 - x1 - 1);
        // Cutting at the dot matters when no second "x" follows: "abcd10x20.raw" gives "20", not
        // "20.raw".
        h = part.substr(0, part.find('.'));
    }
}

std::string NameField(const std::string& base, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t p = base.find('_', start);
        if (p == std::string::npos) return {};
        start = p + 1;
    }
    // Two adjacent separators give an empty field, which a caller can't tell from a missing one.
    // Field 1 of "7_640_480" is "640".
    const size_t end = base.find('_', start);
    return base.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace CaptureFileNames
