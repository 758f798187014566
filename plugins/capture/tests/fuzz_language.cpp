// Arbitrary bytes as a language file: a load never crashes, its table holds
// one number and one text per entry it counted, and every number it stored
// answers with its text.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/forms/user.h"
#include "platform/win32/paths.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"

namespace lang = modLAnguageSelector;

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char dir[] = "/tmp/bx_fuzz_language_XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = Folder() + "/" + mdlGlobal::kProductName + "_Fuzz.lan";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    mdlGlobal::SetAppPath(bx::WindowsPath(Folder()));
    bx::ScriptedUser user;  // takes the message boxes a bad file brings
    bx::UserScope scope(user);
    lang::iTextCount = 0;
    lang::alTextNo.clear();
    lang::asText.clear();
    lang::Initlanguage("Fuzz");
    if (lang::iTextCount < 0 || lang::alTextNo.size() != lang::asText.size()) std::abort();
    if (lang::iTextCount > 0 && lang::alTextNo.size() != static_cast<size_t>(lang::iTextCount)) std::abort();
    if (lang::iTextCount > 0 && size == 0) std::abort();
    for (size_t k = 0; k < lang::alTextNo.size(); ++k) {
        const int32_t n = lang::alTextNo[k];
        if (n == 0) continue;  // a slot the load did not reach (it stopped at a bad line)
        // The first entry of a number answers for it.
        size_t first = 0;
        while (lang::alTextNo[first] != n) ++first;
        if (lang::GetText(n) != lang::asText[first]) std::abort();
    }
    return 0;
}
