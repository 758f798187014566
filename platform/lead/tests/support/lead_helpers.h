// Helpers shared by the imaging control's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/lead/bitmap.h"

namespace leadtest {

// A gray bitmap whose samples cover the depth's whole range in a
// deterministic, irregular pattern (both ends included).
bx::lead::Bitmap Pattern(int32_t w, int32_t h, int32_t bits);

// Runs a program with an argument vector (no shell); returns its standard
// output, and its exit status in `status`.
std::string Run(const std::vector<std::string>& argv, int& status);

// Writes bytes to a host file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// Rows of '#' (in the region) and '.' for a width x height image whose
// samples equal `painted` where filled.
std::vector<std::string> Picture(const bx::lead::Bitmap& b, uint16_t painted);

}  // namespace leadtest
