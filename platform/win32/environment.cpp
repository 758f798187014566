#include "platform/win32/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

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

std::string Ensure(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
}

// Makes the folder `name` in `parent` (a descriptor, or AT_FDCWD) and opens it;
// "" when it is this user's own real folder that no one else may enter, else
// why it is not.
std::string OwnFolder(int parent, const char* name, int* fd) {
    *fd = -1;
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    const int d = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) {
        const int err = errno;
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return "it is a symbolic link";
        return err == ENOTDIR ? "it is not a folder" : std::strerror(err);
    }
    struct stat st {};
    std::string why;
    if (::fstat(d, &st) != 0)
        why = std::strerror(errno);
    else if (st.st_uid != ::geteuid())
        why = "it belongs to user " + std::to_string(st.st_uid);
    else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = std::string("other users have access to it (mode ") + mode + ")";
    }
    if (!why.empty()) {
        ::close(d);
        return why;
    }
    *fd = d;
    return {};
}

// The desktop folder without XDG_RUNTIME_DIR, under /tmp, where any user could
// have made it first: made here, and used only when it and the folder above it
// are this user's own, closed to others; "" otherwise, with a line on standard
// error.
std::string PrivateTmpDesktop() {
    const std::string top = "/tmp/brixola-" + std::to_string(::getuid());
    int topFd = -1;
    std::string refused = top;
    std::string why = OwnFolder(AT_FDCWD, top.c_str(), &topFd);
    if (why.empty()) {
        int deskFd = -1;
        refused = top + "/brixola-desktop";
        why = OwnFolder(topFd, "brixola-desktop", &deskFd);
        ::close(topFd);
        if (why.empty()) {
            ::close(deskFd);
            return top + "/brixola-desktop";
        }
    }
    // Said once per folder, however often the folder is asked for.
    static std::mutex mu;
    static std::string told;
    std::lock_guard<std::mutex> g(mu);
    if (told != refused + why) {
        told = refused + why;
        std::fprintf(stderr, "desktop: folder %s refused: %s; this program has no desktop\n", refused.c_str(),
                     why.c_str());
    }
    return {};
}

}  // namespace

std::string RegistryFolder() {
    std::string d = Env("BX_REGISTRY");
    return Ensure(d.empty() ? DataHome() + "/brixola/registry" : d);
}

std::string DesktopFolder() {
    std::string d = Env("BX_DESKTOP");
    if (!d.empty()) return Ensure(d);
    d = Env("XDG_RUNTIME_DIR");
    if (!d.empty()) return Ensure(d + "/brixola-desktop");
    return PrivateTmpDesktop();
}

std::string DriveCFolder() {
    std::string d = Env("BX_DRIVE_C");
    return Ensure(d.empty() ? DataHome() + "/brixola/drive_c" : d);
}

}  // namespace bx
