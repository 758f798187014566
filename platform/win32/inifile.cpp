/*
 * Serves the Windows profile calls from host files. Each call maps the path and reads the whole
 * file again, so nothing is cached between calls, and the parsing is left to bx::ini. A write
 * reads the file, edits the text in memory and, if it changed, swaps in a complete new file
 * through a rename. No lock spans the read and the rename, so when two writers overlap, the later
 * rename decides the content.
 */
#include "platform/win32/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/fileio.h"
#include "platform/win32/ini_text.h"
#include "platform/win32/paths.h"

namespace {

// "" when the path names no host file (an unmapped drive, for example).
std::string HostFile(LPCSTR windowsPath) { return bx::HostPath(windowsPath); }

// The file's text, or nothing when it cannot be read; missing tells whether
// that is because there is no such file.
std::optional<std::string> ReadFile(const std::string& path, bool* missing = nullptr) {
    if (missing) *missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as missing. A file that exists but cannot be opened or read must look
        // different, since WritePrivateProfileStringA starts from empty text when the file is
        // missing.
        if (missing) *missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string text;
    const bool read = bx::ReadAll(fd, text);
    close(fd);
    if (!read) return std::nullopt;
    return text;
}

// Replaces the file in one step, so that a reader never sees half of it.
bool ReplaceFile(const std::string& path, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    std::string target = path;
    // realpath fails when the file does not exist yet, and target then stays the path as given.
    if (char* real = realpath(path.c_str(), nullptr)) {  // write through a link, not over it
        target = real;
        std::free(real);
    }
    mode_t mode = 0666;
    struct stat st {};
    bool existed = stat(target.c_str(), &st) == 0;
    // The permission bits of an existing file are remembered, because the rename puts a new file
    // in its place.
    if (existed) mode = st.st_mode & 07777;
    // The process id and the counter keep concurrent writers on separate names. The temporary file
    // sits beside the target, since rename cannot cross file systems.
    std::string tmp = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    // The data must be on disk before the rename, or a crash could leave the name pointing at an
    // incomplete file.
    bool ok = bx::WriteAll(fd, text) && (!existed || fchmod(fd, mode) == 0) && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed step.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        unlink(tmp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool Has(LPCSTR s, std::string_view chars) {
    return s && std::string_view(s).find_first_of(chars) != std::string_view::npos;
}

// Drops leading blanks only. The argument must not be null; the caller checks lpKeyName first.
std::string_view Trimmed(LPCSTR s) {
    std::string_view v(s);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return v;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    std::optional<std::string> text;
    if (lpFileName && *lpFileName) {
        std::string path = HostFile(lpFileName);
        if (!path.empty()) text = ReadFile(path);
    }
    DWORD n = bx::ini::GetString(text ? &*text : nullptr, lpAppName, lpKeyName, lpDefault,
                                 lpReturnedString, nSize);
    // Set last, and it reports on the file alone: a missing key in a readable file still gives
    // ERROR_SUCCESS.
    SetLastError(text ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return n;
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
    UINT fallback = static_cast<UINT>(nDefault);
    if (!lpAppName || !lpKeyName || !lpFileName || !*lpFileName) return fallback;
    std::string path = HostFile(lpFileName);
    std::optional<std::string> text;
    if (!path.empty()) text = ReadFile(path);
    if (!text) return fallback;
    std::optional<std::string> v = bx::ini::Lookup(*text, lpAppName, lpKeyName);
    // Only a missing or empty value falls back to nDefault; a value such as "abc" has no digits
    // and yields 0.
    if (!v || v->empty()) return fallback;
    // Sign and decimal digits; anything else ends the number. Wraps like a
    // 32-bit number instead of overflowing.
    std::string_view s(*v);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    UINT n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        n = n * 10u + static_cast<UINT>(c - '0');
    }
    // "-12abc" stops at "a" with n = 12 and returns 4294967284, which is -12 when read as a signed
    // 32-bit number.
    return negative ? 0u - n : n;
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName) {
    if (!lpAppName) {
        // All null flushes the (absent) cache.
        return (!lpKeyName && !lpString) ? TRUE : FALSE;
    }
    // Classify skips leading blanks, so the key is checked without them: " ;x" would read back as
    // a comment and " [x" as a section header.
    if (!lpFileName || !*lpFileName || Has(lpAppName, "\r\n]") || Has(lpKeyName, "\r\n=") ||
        Has(lpString, "\r\n") ||
        (lpKeyName && (Trimmed(lpKeyName).starts_with('[') || Trimmed(lpKeyName).starts_with(';')))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = HostFile(lpFileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    bool missing = false;
    std::optional<std::string> text = ReadFile(path, &missing);
    if (!text && !missing) {
        // Never replace a file whose content could not be read.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string content = text ? *text : std::string();
    // A change that alters nothing, such as removing an absent key, succeeds without touching the
    // disk.
    if (!bx::ini::Write(content, lpAppName, lpKeyName, lpString)) return TRUE;
    return ReplaceFile(path, content) ? TRUE : FALSE;
}
