/*
 * Builds the chart's numbers and keys once, on first use, and returns references to them that stay
 * valid until the program ends.
 */
#include "records/images/ToothChart.h"

#include <vector>

namespace BXClass {

const std::array<int16_t, kChartTeeth>& ChartTeeth() {
    static const std::array<int16_t, kChartTeeth> teeth = [] {
        std::array<int16_t, kChartTeeth> out{};
        // Both ends are included: 4 x 8 + 4 x 5 = 52, which must equal kChartTeeth, as the fill
        // below checks no bounds.
        const int16_t quadrants[][2] = {{11, 18}, {21, 28}, {31, 38}, {41, 48},
                                        {51, 55}, {61, 65}, {71, 75}, {81, 85}};
        size_t i = 0;
        for (const auto& q : quadrants) {
            for (int16_t n = q[0]; n <= q[1]; ++n) out[i++] = n;
        }
        return out;
    }();
    return teeth;
}

const std::string& ToothKey(size_t chartIndex) {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (int16_t n : ChartTeeth()) out.push_back("Tooth" + std::to_string(n));
        return out;
    }();
    return keys.at(chartIndex);
}

}  // namespace BXClass
