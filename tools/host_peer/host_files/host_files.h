// Files kept in the host peer's source tree and built into the program: those
// the imaging host installs beside its program, and the program's usage text.
#pragma once

#include <cstddef>

namespace host_peer {

// The enhancement library's English texts, as <host folder>\language\BXEnhance_English.lan.
extern const unsigned char kEnhanceEnglishTexts[];
extern const std::size_t kEnhanceEnglishTextsSize;

// tools/host_peer/usage.txt, which scripts/capture --help prints as it is
// without a build.
extern const unsigned char kUsageText[];
extern const std::size_t kUsageTextSize;

}  // namespace host_peer
