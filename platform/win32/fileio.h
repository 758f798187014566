// Whole reads and writes on a descriptor, through interruptions and short
// transfers.
#pragma once

#include <string>
#include <string_view>

namespace bx {

// Appends what is left of `fd`, to its end, to `out`. False with errno when a
// read fails.
bool ReadAll(int fd, std::string& out);
// Writes all of `data`. False with errno when a write fails (EIO when one
// takes nothing).
bool WriteAll(int fd, std::string_view data);

}  // namespace bx
