// The tooth chart: the 52 teeth in FDI two-digit notation, permanent teeth
// first (11-18, 21-28, 31-38, 41-48), then primary teeth (51-55, 61-65,
// 71-75, 81-85), each keyed "Tooth" and its number. The key is also the name
// of the tooth's column in StandardGroupName.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace BXClass {

inline constexpr size_t kChartTeeth = 52;

const std::array<int16_t, kChartTeeth>& ChartTeeth();
// "Tooth" followed by the number, e.g. "Tooth48".
const std::string& ToothKey(size_t chartIndex);

}  // namespace BXClass
