#include "link/TextOut.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/com/error.h"
#include "platform/win32/paths.h"

namespace BXLink::TextOut {

namespace {

constexpr size_t kMaxNameLength = 15;

[[noreturn]] void RaiseErrno(int error, const std::string& source) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: com::Raise(com::errPathNotFound, source);
    case EACCES:
    case EPERM:
    case EROFS: com::Raise(com::errPermissionDenied, source);
    default: com::Raise(com::errPathNotFound, source, std::strerror(error));
    }
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string HostPathOf(const std::string& windowsPath, const std::string& source) {
    const std::string host = bx::HostPath(windowsPath);
    if (host.empty()) com::Raise(com::errPathNotFound, source);
    return host;
}

// The lines hold passwords: what holds them is the user's own and closed to
// everybody else, an existing one tightened to that. 0 when it is, else the
// error that refuses it.
int Private(const struct stat& st, mode_t kind, mode_t mode) {
    if ((st.st_mode & S_IFMT) != kind) return kind == S_IFDIR ? ENOTDIR : EACCES;
    if (st.st_uid != ::geteuid()) return EACCES;
    return (st.st_mode & 07777) == mode ? 0 : -1;
}

void SecureFolder(const std::string& host, const std::string& source) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) RaiseErrno(errno, source);
    int error = Private(st, S_IFDIR, 0700);
    if (error < 0) error = ::chmod(host.c_str(), 0700) == 0 ? 0 : errno;
    if (error != 0) RaiseErrno(error, source);
}

std::string ParentOf(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : host.substr(0, slash);
}

}  // namespace

bool IsPlainName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr) return false;
    }
    return true;
}

bool ExceptionListed(const std::string& list, const std::string& workstation) {
    const std::string needle = Upper(workstation) + '\0';
    return Upper(list).find(needle) != std::string::npos;
}

std::string Line(const std::string& command, const std::vector<std::string>& fields) {
    std::string line = command + " ; ";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += " ; ";
        for (const char c : fields[i]) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    return line;
}

void MakeFolder(const std::string& windowsFolder) {
    const std::string host = HostPathOf(windowsFolder, "MakeFolder");
    if (::mkdir(host.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno(errno, "MakeFolder");
    SecureFolder(host, "MakeFolder");
}

void AppendBatch(const std::string& windowsFile, const std::deque<std::string>& lines) {
    std::string batch;
    for (const auto& line : lines) {
        batch += line;
        batch += "\r\n";
    }
    const std::string host = HostPathOf(windowsFile, "AppendBatch");
    SecureFolder(ParentOf(host), "AppendBatch");
    // Whatever is in the file's place is opened without waiting on it (a FIFO
    // nobody reads would hold the client for ever), never through a link and
    // never as the process's terminal; anything but a regular file is refused.
    const int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0600);
    if (fd < 0) {
        // A link (ELOOP), a FIFO without a reader or a socket (ENXIO), a device
        // that cannot be opened: refused as what it is, not as a missing path.
        const int error = errno;
        struct stat st {};
        RaiseErrno(::lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? EACCES : error, "AppendBatch");
    }
    struct stat st {};
    int error = ::fstat(fd, &st) == 0 ? Private(st, S_IFREG, 0600) : errno;
    if (error < 0) error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    while (error == 0 && ::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    for (size_t done = 0; error == 0 && done < batch.size();) {
        const ssize_t n = ::write(fd, batch.data() + done, batch.size() - done);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);  // also releases the lock
    if (error != 0) RaiseErrno(error, "AppendBatch");
}

}  // namespace BXLink::TextOut
