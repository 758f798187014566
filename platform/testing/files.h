// A file's bytes as a test checks them.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace bx::testing {

// The whole file at a host path; "" when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace bx::testing
