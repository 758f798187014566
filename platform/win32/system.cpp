/*
 * Answers who and where the program is from what Linux offers: the host name, the passwd entry,
 * the environment block and the /proc/self/exe link. The bx functions return std::string; the
 * Win32-style functions at the end copy such a string into the caller's buffer, each with its own
 * rule for the size and the last error. Program and module paths pass through WindowsPath first.
 * The only state kept between calls is the instance lock, which PrevInstance tries for once per
 * process.
 */
#include "platform/win32/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/paths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
    // The cast matters: toupper is undefined for the negative values that bytes from 0x80 up have
    // as plain char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ProgramHostPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // An empty string stands for an unreadable link and goes on to the callers as it is.
    return ec ? std::string() : p.string();
}

}  // namespace

namespace bx {

namespace {
// An exact name first; otherwise the first variable of that name in any case.
bool LookupEnv(const std::string& name, std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    if (const char* v = std::getenv(name.c_str())) {
        value = v;
        return true;
    }
    for (char** e = environ; e && *e; ++e) {
        // The first '=' ends the name, so "A=b=c" is variable A with the value "b=c".
        const char* eq = std::strchr(*e, '=');
        if (eq && SameName(std::string(*e, static_cast<size_t>(eq - *e)), name)) {
            value = eq + 1;
            return true;
        }
    }
    return false;
}
}  // namespace


std::string GetEnv(const std::string& name) {
    std::string value;
    LookupEnv(name, value);
    return value;
}

std::string ComputerName() {
    char host[256] = {};
    // The last byte of the zeroed array is kept back, so a name that fills the rest is still
    // terminated.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "LOCALHOST");
    std::string name = host;
    // The NetBIOS name is the first label of the host name.
    if (auto dot = name.find('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    name = Upper(name);
    // For example "workstation-room-12.lan" loses its domain, is upper-cased and ends as
    // "WORKSTATION-ROO".
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    return name;
}

std::string UserName() {
    std::vector<char> buf(16384);
    passwd pw;
    passwd* res = nullptr;
    // pw_name points into buf, so it must become a std::string before buf goes. The effective user
    // counts, not the one who started a set-uid program.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name &&
        *res->pw_name)
        return res->pw_name;
    std::string u = GetEnv("USER");
    if (!u.empty() && u.find('/') == std::string::npos) return u;
    return "user";
}

std::string AppPath() {
    std::string w = WindowsPath(ProgramHostPath());
    // "C:\app\run" gives "C:\app"; "C:\run" has its last backslash at index 2 and gives "C:\".
    auto slash = w.rfind('\\');
    if (slash == std::string::npos) return w;
    if (slash == 2) return w.substr(0, 3);  // a drive's root keeps its backslash
    return w.substr(0, slash);
}

std::string AppEXEName() {
    std::string name = fs::path(ProgramHostPath()).filename().string();
    auto dot = name.rfind('.');
    // Only the last extension goes ("tool.v2.bin" gives "tool.v2"), and a name such as ".tool"
    // stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string ModuleFileName(const void* addressInModule) {
    Dl_info info{};
    if (!addressInModule || !dladdr(addressInModule, &info) || !info.dli_fname || !*info.dli_fname)
        return WindowsPath(ProgramHostPath());
    std::string file = info.dli_fname;
    // The main program reports the name it was started by; take its real path.
    if (file.find('/') == std::string::npos) return WindowsPath(ProgramHostPath());
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    return WindowsPath(ec ? file : abs.string());
}

bool PrevInstance() {
    static std::once_flag once;
    static bool previous = false;
    // The lock must be tried only once: flock belongs to the open file, so a second open in this
    // process would meet its own lock and report a previous instance.
    std::call_once(once, [] {
        std::string name;
        // "My App.v2" becomes "my_app_v2"; names that differ only in case or in replaced
        // characters therefore share one lock.
        for (char c : Lower(AppEXEName()))
            name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
        std::string lock = desktop::FilePath("instance-" + name + ".lock");
        // Kept open (and locked) for the life of the process; never inherited.
        int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Without a lock file nothing can be told, and the answer stays false.
        if (fd < 0) return;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is read before close can change it; a failure other than a held lock does not
            // count as an instance.
            previous = errno == EWOULDBLOCK;
            close(fd);
        }
    });
    return previous;
}

}  // namespace bx

BOOL GetComputerNameA(LPSTR buffer, DWORD* size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = bx::ComputerName();
    // For "LAB" a size of 3 fails and becomes 4, while a size of 4 succeeds and becomes 3.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetUserNameA(LPSTR buffer, DWORD* size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = bx::UserName();
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!name || !*name) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::string value;
    if (!bx::LookupEnv(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The buffer and the last error stay untouched here. A variable set to "" returns 0 on
    // success, also without setting the last error.
    if (!buffer || size < value.size() + 1) return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

DWORD GetModuleFileNameA(HINSTANCE module, LPSTR buffer, DWORD size) {
    (void)module;  // only the program itself is asked for
    std::string path = bx::WindowsPath(ProgramHostPath());
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // With size 10 a path of 10 characters is cut to 9 plus the NUL; success always returns less
    // than size.
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
