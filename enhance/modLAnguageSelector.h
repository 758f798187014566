// The enhancement library's numbered language texts, loaded from
// "<folder>\BXEnhance_<language>.lan" with the English file as fallback.
// One table per thread.
#pragma once

#include <cstdint>
#include <string>

namespace BXEnhanc {

// The library's product name, the stem of its language files.
inline constexpr const char* kProductName = "BXEnhance";

// Loads the table; may set sLanguage to "English" when the named file is
// missing. Shows its own messages and raises nothing. An empty sFolder is
// the library's own folder.
void Initlanguage(std::string& sLanguage, const std::string& sFolder);

// The text of the first entry numbered ID; "" when there is none.
std::string GetText(int32_t ID);

// The Windows path of the folder this library lies in.
std::string LibraryFolder();

}  // namespace BXEnhanc
