/*
 * Decides from the environment whether forms get a display, then loads the renderer library at run
 * time and calls its attach function. UseScreen checks the setting first, then whether a screen is
 * wanted, and only then loads. Each failure returns false with a reason on stderr; an unwanted
 * screen returns false silently.
 */
#include "platform/forms/screen.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vb {

namespace {

bool Set(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return v && *v;
}

// The renderer lies beside this library.
std::string RendererPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&UseScreen), &info) == 0 || !info.dli_fname) return "libbxscreen.so";
    std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    // From /opt/bx/libforms.so the last slash is at 7, giving /opt/bx/libbxscreen.so; a bare name
    // leaves the search to the loader.
    return slash == std::string::npos ? "libbxscreen.so" : self.substr(0, slash + 1) + "libbxscreen.so";
}

}  // namespace

bool ScreenSettingValid() {
    const char* s = std::getenv("BX_SCREEN");
    const std::string_view v = s ? s : "";
    return v.empty() || v == "off" || v == "0" || v == "on" || v == "1";
}

bool ScreenWanted() {
    const char* s = std::getenv("BX_SCREEN");
    const std::string_view v = s ? s : "";
    if (!ScreenSettingValid() || v == "off" || v == "0") return false;
    if (v == "on" || v == "1") return true;
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

bool UseScreen() {
    if (!ScreenSettingValid()) {
        std::fprintf(stderr, "screen: BX_SCREEN is \"%s\", which is neither on nor off; the forms stay headless\n",
                     std::getenv("BX_SCREEN"));
        return false;
    }
    if (!ScreenWanted()) return false;
    void* lib = ::dlopen(RendererPath().c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        std::fprintf(stderr, "screen: the renderer cannot be loaded (%s); the forms stay headless\n", ::dlerror());
        return false;
    }
    auto attach = reinterpret_cast<bool (*)()>(::dlsym(lib, "bx_screen_attach"));
    if (!attach || !attach()) {
        std::fprintf(stderr, "screen: no display can be opened; the forms stay headless\n");
        return false;
    }
    // The handle is never closed, since the renderer's code must stay mapped while attached.
    return true;
}

}  // namespace vb
