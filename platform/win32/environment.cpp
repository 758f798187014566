#include "platform/win32/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace bx {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string DataHome() {
    std::string d = Env("XDG_DATA_HOME");
    if (!d.empty()) return d;
    std::string home = Env("HOME");
    return (home.empty() ? std::string("/tmp") : home) + "/.local/share";
}

std::string RuntimeDir() {
    std::string d = Env("XDG_RUNTIME_DIR");
    if (!d.empty()) return d;
    return "/tmp/brixola-" + std::to_string(getuid());
}

std::string Ensure(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
}

}  // namespace

std::string RegistryFolder() {
    std::string d = Env("BX_REGISTRY");
    return Ensure(d.empty() ? DataHome() + "/brixola/registry" : d);
}

std::string DesktopFolder() {
    std::string d = Env("BX_DESKTOP");
    return Ensure(d.empty() ? RuntimeDir() + "/brixola-desktop" : d);
}

std::string DriveCFolder() {
    std::string d = Env("BX_DRIVE_C");
    return Ensure(d.empty() ? DataHome() + "/brixola/drive_c" : d);
}

}  // namespace bx
