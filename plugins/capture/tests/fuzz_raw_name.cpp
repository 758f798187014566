// Arbitrary bytes as the name of a capture application's raw file and of a
// kept image: the readers never reach past the name, and what they return is
// a piece of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/capture/CaptureFileNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::string w = "stale", h = "stale";
    CaptureFileNames::RawSize(name, w, h);
    if (name.find(w) == std::string::npos || name.find(h) == std::string::npos) std::abort();
    if (w.find('x') != std::string::npos || h.find('x') != std::string::npos || h.find('.') != std::string::npos)
        std::abort();
    if (name.find('x') == std::string::npos && !h.empty()) std::abort();

    // The fields, joined again, are the name.
    size_t fields = 1;
    for (char c : name) fields += c == '_';
    std::string again;
    for (size_t i = 0; i < fields; ++i) {
        const std::string field = CaptureFileNames::NameField(name, i);
        if (field.find('_') != std::string::npos) std::abort();
        again += (i ? "_" : "") + field;
    }
    if (again != name) std::abort();
    if (!CaptureFileNames::NameField(name, fields).empty()) std::abort();
    return 0;
}
