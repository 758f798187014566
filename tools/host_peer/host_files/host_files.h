// Files the imaging host installs beside its program, kept in the host
// peer's source tree and built into the program.
#pragma once

#include <cstddef>

namespace host_peer {

// The enhancement library's English texts, as <host folder>\language\BXEnhance_English.lan.
extern const unsigned char kEnhanceEnglishTexts[];
extern const std::size_t kEnhanceEnglishTextsSize;

}  // namespace host_peer
