/*
 * Translates between drive-letter paths and host paths, and builds the current-directory and
 * full-path calls on that translation. A Windows path is parsed into a drive and a folded list of
 * names, which HostPath then walks on the disk and FullWindowsPath simply formats again.
 * WindowsPath goes the other way by testing whether a host path lies below the drive C: folder.
 * The state they share is the process's working directory: relative input is completed from it,
 * and the calls that change folder or drive move it.
 */
#include "platform/win32/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/environment.h"

namespace fs = std::filesystem;

namespace bx {

namespace {

// An absolute path once parsed: an upper-case drive letter and the names below its root, with no
// empty, "." or ".." entries left. Empty `parts` means the root itself.
struct Parsed {
    char drive = 'C';
    std::vector<std::string> parts;
};

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string HostCwd() {
    std::vector<char> buf(PATH_MAX + 1);
    if (!getcwd(buf.data(), buf.size())) return "/";
    return buf.data();
}

// True when `path` is `root` or lies below it (both lexically normal).
bool Below(const std::string& path, const std::string& root, std::string& rest) {
    // A root of "/" is refused, so a C: folder placed there claims nothing and such paths are
    // shown on Z:.
    if (root.empty() || root == "/") return false;
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) {
        rest.clear();
        return true;
    }
    // The prefix must end at a name boundary: "/home/ab" starts with "/home/a" but is not below
    // it.
    if (path[root.size()] != '/') return false;
    rest = path.substr(root.size() + 1);
    return true;
}

// lexically_normal keeps a trailing slash, which would upset the prefix test in Below, so it is
// trimmed; the size check leaves "/" itself alone.
std::string Normal(const std::string& p) {
    std::string s = fs::path(p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Appends the components of `rest` to `parts`, folding "." and "..".
void Append(std::vector<std::string>& parts, const std::string& rest) {
    // Runs of separators count as one, so no empty name is added. With parts {a, b}, the rest
    // "\..\c\.\d" leaves {a, c, d}.
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSep(rest[i])) ++i;
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) ++j;
        if (j > i) {
            std::string part = rest.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (part != ".") {
                parts.push_back(std::move(part));
            }
        }
        i = j;
    }
}

bool Parse(const std::string& in, Parsed& out);

Parsed Current() {
    Parsed cur;
    std::string w = WindowsPath(HostCwd());
    cur.drive = w.empty() ? 'Z' : w[0];
    // Drops the "C:" in front; for a drive root just "\" is left, which adds no names.
    if (w.size() > 2) Append(cur.parts, w.substr(2));
    return cur;
}

bool Parse(const std::string& in, Parsed& out) {
    out = Parsed();
    if (in.empty()) return false;
    if (in.size() >= 2 && IsSep(in[0]) && IsSep(in[1])) return false;  // UNC
    std::string rest;
    if (in.size() >= 2 && in[1] == ':' && std::isalpha(static_cast<unsigned char>(in[0]))) {
        out.drive = Upper(in[0]);
        rest = in.substr(2);
        if (rest.empty() || !IsSep(rest[0])) {
            // Drive-relative: against the current folder when it is on that drive.
            Parsed cur = Current();
            // No folder is remembered per drive, so another drive starts at its root. In C:\a,
            // "C:b" becomes C:\a\b but "Z:b" becomes Z:\b.
            if (cur.drive == out.drive) out.parts = cur.parts;
        }
    } else if (IsSep(in[0])) {
        // A leading separator without a drive means the root of the current drive. The public
        // callers take a leading '/' as a host path first, so from them it is a backslash here.
        out.drive = Current().drive;
        rest = in;
    } else {
        out = Current();
        rest = in;
    }
    Append(out.parts, rest);
    return true;
}

std::string Format(const Parsed& p) {
    std::string s(1, p.drive);
    s += ":";
    // Only a drive root ends in a backslash; GetFullPathNameA relies on this to tell that there is
    // no last component.
    if (p.parts.empty()) return s + "\\";
    for (const auto& part : p.parts) s += "\\" + part;
    return s;
}

// The entry of `dir` whose name equals `name` in any case; "" when none.
std::string FindInsensitive(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        // When several entries differ only in case, the first one readdir returns wins.
        if (SameName(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// The names of a path, "." dropped.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string name = path.substr(i, j - i);
        if (!name.empty() && name != ".") out.push_back(std::move(name));
        i = j + 1;
    }
    return out;
}

// The folder of the platform's own programs and libraries. Programs are
// installed on C: as links to their files there, so a link may lead into it.
const std::string& ProgramFolder() {
    // Worked out once, on first use, from the file that contains HostPath itself; "" when it
    // cannot be found.
    static const std::string folder = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&HostPath), &info) || !info.dli_fname) return std::string();
        std::error_code ec;
        std::string dir = fs::canonical(fs::path(info.dli_fname), ec).parent_path().string();
        return ec ? std::string() : Normal(dir);
    }();
    return folder;
}

// Whether `parts` below the drive folder `root` (matched without regard to
// case) stay inside it when the symbolic links among them are followed as
// the file system will follow them; a link may also lead into the program
// folder.
bool StaysInside(const std::string& root, const std::vector<std::string>& parts) {
    std::error_code ec;
    std::string realRoot = Normal(fs::canonical(root, ec).string());
    if (ec) realRoot = root;
    std::deque<std::string> todo(parts.begin(), parts.end());
    std::vector<std::string> done;
    auto join = [&] {
        std::string p = root;
        for (const auto& d : done) p += "/" + d;
        return p;
    };
    bool resolving = true;
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        std::string cur = join();
        struct stat st;
        // Looks names up just as HostPath does, so both follow the same entries. After the first
        // name that is not found, the rest are taken as written, which lets a path to a new file
        // pass.
        if (resolving && lstat((cur + "/" + part).c_str(), &st) != 0) {
            std::string other = FindInsensitive(cur, part);
            if (other.empty() || lstat((cur + "/" + other).c_str(), &st) != 0)
                resolving = false;
            else
                part = other;
        }
        // `resolving` must be tested first: once it is false, `st` has not been filled in.
        if (!resolving || !S_ISLNK(st.st_mode)) {
            done.push_back(std::move(part));
            continue;
        }
        // Ends link cycles: the 41st link makes the answer false.
        if (++links > 40) return false;
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = readlink((cur + "/" + part).c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) return false;
        // readlink does not terminate the text, so the returned length sets its end.
        std::string target(buf.data(), static_cast<size_t>(n));
        // Every name before the link is a real folder, so folding ".." in
        // the target's text gives the place it names.
        std::string t = Normal(target[0] == '/' ? target : cur + "/" + target), rest;
        if (Below(t, root, rest) || Below(t, realRoot, rest)) {
            done.clear();
            std::vector<std::string> more = Names(rest);
            todo.insert(todo.begin(), more.begin(), more.end());
            continue;
        }
        return !ProgramFolder().empty() && Below(t, ProgramFolder(), rest);
    }
    return true;
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) { return vb::SameText(a, b); }

std::string HostPath(const std::string& windowsPath) {
    if (!windowsPath.empty() && windowsPath[0] == '/') return windowsPath;
    Parsed p;
    if (!Parse(windowsPath, p)) return {};
    std::string cur;
    if (p.drive == 'C') {
        cur = Normal(DriveCFolder());
        // Names are joined with a "/" in front, so the host root is held as an empty string; line
        // ends restore it on return.
        if (cur == "/") cur.clear();
        // Drive C: is a folder of the host; nothing on it reaches outside.
        if (!cur.empty() && !StaysInside(cur, p.parts)) return {};
    } else if (p.drive != 'Z') {
        return {};
    }
    bool resolving = true;
    for (const auto& part : p.parts) {
        std::string candidate = cur + "/" + part;
        if (resolving) {
            struct stat st;
            // lstat rather than stat, so that a link whose target is gone still counts as an
            // existing name.
            if (lstat(candidate.c_str(), &st) != 0) {
                std::string other = FindInsensitive(cur, part);
                if (other.empty()) {
                    resolving = false;
                } else {
                    candidate = cur + "/" + other;
                }
            }
        }
        cur = std::move(candidate);
    }
    return cur.empty() ? "/" : cur;
}

std::string WindowsPath(const std::string& hostPath) {
    std::string abs = hostPath;
    if (abs.empty() || abs[0] != '/') abs = HostCwd() + "/" + abs;
    abs = Normal(abs);
    std::string driveC = Normal(DriveCFolder());
    std::string rest;
    bool onC = Below(abs, driveC, rest);
    // The drive folder may itself be reached through a link, while getcwd reports the resolved
    // path, so the resolved folder is tried as well.
    if (!onC) {
        std::error_code ec;
        std::string real = fs::weakly_canonical(driveC, ec).string();
        if (!ec && real != driveC) onC = Below(abs, Normal(real), rest);
    }
    std::string out = onC ? "C:\\" : "Z:\\";
    if (!onC) rest = abs.substr(1);
    for (char c : rest) out += c == '/' ? '\\' : c;
    return out;
}

std::string FullWindowsPath(const std::string& windowsPath) {
    if (!windowsPath.empty() && windowsPath[0] == '/') return WindowsPath(windowsPath);
    Parsed p;
    if (!Parse(windowsPath, p)) return {};
    return Format(p);
}

}  // namespace bx

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host = bx::HostPath(path);
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The change holds for the whole process, and later relative paths in all threads start from
    // the new folder.
    if (chdir(host.c_str()) != 0) {
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    std::string cur = vb::CurDir();
    // For "C:\a" a buffer of 5 is needed: a smaller one gets the answer 5 and stays untouched, a
    // large enough one gets 4.
    if (!buffer || bufferLength < cur.size() + 1) return static_cast<DWORD>(cur.size() + 1);
    std::memcpy(buffer, cur.c_str(), cur.size() + 1);
    return static_cast<DWORD>(cur.size());
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    // Cleared first, so that a failure or a short buffer leaves no stale pointer.
    if (filePart) *filePart = nullptr;
    std::string full = fileName && *fileName ? bx::FullWindowsPath(fileName) : std::string();
    if (full.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (!buffer || bufferLength < full.size() + 1) return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    // In "C:\a\b.txt" the last backslash is at index 4, so the file part starts at buffer + 5.
    if (filePart && full.back() != '\\') {
        size_t slash = full.find_last_of('\\');
        *filePart = buffer + (slash == std::string::npos ? 0 : slash + 1);
    }
    return static_cast<DWORD>(full.size());
}

namespace vb {

void ChDir(const std::string& path) {
    // Every failure becomes the same error, an empty path or a refused access included.
    if (!SetCurrentDirectoryA(path.c_str())) com::Raise(com::errPathNotFound, "ChDir");
}

void ChDrive(const std::string& drive) {
    if (drive.empty()) return;
    // Only the first character counts, in either case.
    char d = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    if (d != 'C' && d != 'Z') com::Raise(68, "ChDrive", "Device unavailable");
    std::string cur = CurDir();
    // Already on that drive: the current folder is kept instead of going to the root.
    if (!cur.empty() && cur[0] == d) return;
    std::string root = std::string(1, d) + ":\\";
    if (!SetCurrentDirectoryA(root.c_str())) com::Raise(68, "ChDrive", "Device unavailable");
}

std::string CurDir() { return bx::WindowsPath("."); }

}  // namespace vb
