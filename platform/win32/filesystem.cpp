/*
 * Carries out the scripting file system object on host files: each call turns a Windows path into
 * a host path, tests what lies there, makes the system call and raises a COM error when something
 * fails. Folder and file objects keep both forms of their path and ask the disk again at each
 * question, so they can outlive what they name. Copies are built beside the target and renamed
 * into place, and a move across file systems uses the same copy. Text streams wrap a C stream in
 * binary mode and refuse calls that do not suit the mode they were opened in.
 */
#include "platform/win32/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/clock.h"
#include "platform/win32/fileio.h"
#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/system.h"

namespace fs = std::filesystem;

namespace scripting {

namespace {

constexpr const char* kSource = "Scripting.FileSystemObject";

// A namespace-scope object, so its constructor runs during static initialisation and receives the
// class name together with the factory.
const com::ClassRegistrar kRegistrar(kSource, com::FactoryOf<FileSystemObject>());
// Raised when a stream is already closed, or was opened for the other direction.
constexpr int32_t errBadFileMode = 54;
constexpr int32_t errInputPastEnd = 62;
constexpr int32_t errDeviceIO = 57;

// Being noreturn lets callers go on after a failed check without an else branch, as DateOf does
// when it reads `st`.
[[noreturn]] void Fail(int32_t number) { com::Raise(number, kSource); }

// Takes the error as an argument instead of reading errno, because cleanup such as close can
// change errno before the caller gets here. `otherwise` is the caller's choice for causes not
// listed.
[[noreturn]] void FailErrno(int err, int32_t otherwise) {
    switch (err) {
    case EACCES: case EPERM: case EROFS: case EBUSY: case ENOTEMPTY: Fail(com::errPermissionDenied);
    case ENOENT: case ENOTDIR: Fail(com::errPathNotFound);
    case EEXIST: Fail(com::errFileAlreadyExists);
    case ENOSPC: case EDQUOT: Fail(com::errDiskFull);
    default: Fail(otherwise);
    }
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Follows links, so the helpers built on it judge what a link points to. An empty host path counts
// as nothing there.
bool StatOf(const std::string& host, struct stat& st) {
    return !host.empty() && stat(host.c_str(), &st) == 0;
}

bool IsFileHost(const std::string& host) {
    struct stat st;
    return StatOf(host, st) && S_ISREG(st.st_mode);
}

bool IsFolderHost(const std::string& host) {
    struct stat st;
    return StatOf(host, st) && S_ISDIR(st.st_mode);
}

// Looks at the owner's write bit alone, which plays the part of the Windows read-only attribute;
// it does not tell whether this process may write. A missing file is not read-only.
bool ReadOnlyHost(const std::string& host) {
    struct stat st;
    return StatOf(host, st) && !(st.st_mode & S_IWUSR);
}

// Uses lstat so that a link whose target is gone still counts as a taken name.
bool Exists(const std::string& host) {
    struct stat st;
    return !host.empty() && lstat(host.c_str(), &st) == 0;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string ParentHost(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

std::string LastComponent(const std::string& host) {
    auto slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Whether `name` matches a Windows wildcard pattern (* and ?), in any case.
bool Matches(const char* pattern, const char* name) {
    // `star` is the last * met and `resume` the place in the name where the text after it is being
    // tried. With "*.txt" and "a.b.txt" the first dot matches, "t" fails against "b", and the
    // search resumes further on until the second dot, where the rest fits.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        // Tested before the plain comparison, so that a * in the pattern is a wildcard even when
        // the name has a * at that place.
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   std::toupper(static_cast<unsigned char>(*pattern)) == std::toupper(static_cast<unsigned char>(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Let the last * take one more character and try again. Earlier stars need no second
            // try, since the last one can absorb whatever they would have.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // The name is used up; a pattern with anything but stars left over asked for more characters.
    return !*pattern;
}

// Gives the time of last change in local time, to the whole second.
com::DateValue DateOf(const std::string& host) {
    struct stat st;
    if (!StatOf(host, st)) Fail(com::errFileNotFound);
    // The offset is asked for at the file's own time rather than now, so that a summer file read
    // in winter can get its summer offset.
    int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000;
    int64_t localSec = st.st_mtim.tv_sec + static_cast<int64_t>(bx::LocalOffsetMinutes(ms)) * 60;
    // Automation dates count days from 1899-12-30, 25569 days before 1970-01-01.
    int64_t day = localSec >= 0 ? localSec / 86400 : -((-localSec + 86399) / 86400);
    // The day above is rounded down, which keeps this within 0 to 86399 before 1970 too: a local
    // second of -1 is day -1, second 86399.
    int64_t sec = localSec - day * 86400;
    double days = static_cast<double>(day + 25569);
    // Noon on 1970-01-02 is local second 129600, thus day 1 and second 43200, and becomes 25570.5.
    double frac = static_cast<double>(sec) / 86400.0;
    // Before 1899-12-30 the fraction counts away from zero, as automation dates do.
    return com::DateValue{days >= 0 ? days + frac : days - frac};
}

// Host path of an existing file or folder named by `path`.
std::string Host(const std::string& path) { return bx::HostPath(path); }

// Host path of a target that may not exist yet; a trailing separator means
// "into this folder", keeping `sourceName`.
std::string TargetHost(const std::string& path, const std::string& sourceName) {
    if (!path.empty() && IsSep(path.back())) {
        std::string folder = Host(path);
        if (!IsFolderHost(folder)) Fail(com::errPathNotFound);
        // The root is turned into an empty prefix, which avoids a path starting with two slashes.
        return (folder == "/" ? std::string() : folder) + "/" + sourceName;
    }
    // Without a trailing separator the path is the target itself, even if a folder has that name;
    // MoveFile and CopyFile then refuse it as existing.
    return Host(path);
}

// Parents are not created on the way; a missing one is an error, and so is an empty host path.
void CheckParent(const std::string& host) {
    if (host.empty() || !IsFolderHost(ParentHost(host))) Fail(com::errPathNotFound);
}

// Copies the bytes itself, so that the cause of a failure (a full disk, on
// the same file system or another) is the one reported. The copy is written
// under a name of its own in the target's folder and takes the target's
// place only when whole: a copy cut short leaves the target as it was (or
// absent), and nothing of the copy stays.
void CopyContents(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) FailErrno(errno, com::errPermissionDenied);
    struct stat st {};
    // Asked of the open descriptor, so mode and times belong to the very file being read, even if
    // its name is given to another meanwhile.
    if (fstat(in, &st) != 0) {
        const int err = errno;
        close(in);
        FailErrno(err, com::errPermissionDenied);
    }
    // An existing target is replaced where it lies (behind a link, the file
    // the link names), keeping its mode and, where this process may, its owner.
    std::string target = to;
    // A rename onto a link would replace the link, hence the resolved path. realpath allocates its
    // result, which must be freed here.
    if (char* real = Exists(to) ? realpath(to.c_str(), nullptr) : nullptr) {
        target = real;
        std::free(real);
    }
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    static std::atomic<unsigned> serial{0};
    // The temporary file lies in the target's folder because rename works within one file system.
    // The process id keeps processes apart, the atomic serial keeps threads apart.
    const std::string stem = ParentHost(target) + "/.bxcopy-" + std::to_string(getpid()) + "-";
    std::string temp;
    int out = -1;
    // A name that is taken, perhaps left by an earlier process with the same id, leads to the next
    // serial number. Another error would recur with each name, so it ends the loop at once.
    for (int tries = 0; out < 0 && tries < 100; ++tries) {
        temp = stem + std::to_string(serial++);
        // O_EXCL makes the open fail rather than write into a file that is already there. The
        // umask narrows the mode given here; for an existing target the exact mode is set again
        // below.
        out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   (existed ? old.st_mode : st.st_mode) & 07777);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const int err = errno;
        close(in);
        FailErrno(err, com::errPermissionDenied);
    }
    if (existed) {
        // The owner comes before the mode, since changing the owner can clear the set-user-ID and
        // set-group-ID bits. A refusal is accepted, as an ordinary process may not give files
        // away.
        if (old.st_uid != geteuid() || old.st_gid != getegid()) (void)!fchown(out, old.st_uid, old.st_gid);
        (void)!fchmod(out, old.st_mode & 07777);
    }
    // Holds the first failure. Later steps run or record their own error only while it is 0, so
    // the original cause is the one raised.
    int err = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        if (!bx::WriteAll(out, std::string_view(buf.data(), static_cast<size_t>(n)))) {
            err = errno;
            break;
        }
    }
    close(in);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Done after the last write, because writing would move the time of change again.
    if (!err) futimens(out, times);  // a copy keeps its time of last change
    // Some file systems report a failed write only at close, so the result counts before the copy
    // may take the target's place.
    if (close(out) != 0 && !err) err = errno;
    // The rename swaps the files in one step: a program opening the target gets the old contents
    // or the complete new ones.
    if (!err && rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        unlink(temp.c_str());
        FailErrno(err, com::errPermissionDenied);
    }
}

// Tests the folder itself and then what lies below it, stopping at the first read-only entry.
bool AnyReadOnly(const std::string& host) {
    if (ReadOnlyHost(host)) return true;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(host, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ReadOnlyHost(it->path().string())) return true;
    }
    return false;
}

void RemoveFolder(const std::string& host, bool force) {
    // The tree is searched before anything is removed, so a read-only file found deep inside
    // leaves the folder whole.
    if (!force && AnyReadOnly(host)) Fail(com::errPermissionDenied);
    std::error_code ec;
    // Links inside the tree are removed as links; what they point to stays.
    fs::remove_all(host, ec);
    if (ec) FailErrno(ec.value(), com::errPermissionDenied);
}

// The read-only test has to be made by hand: unlink depends on the rights to the folder, not on
// the file's own mode, and would remove a read-only file.
void RemoveFile(const std::string& host, bool force) {
    if (!force && ReadOnlyHost(host)) Fail(com::errPermissionDenied);
    if (unlink(host.c_str()) != 0) FailErrno(errno, com::errPermissionDenied);
}

std::string FolderName(const std::string& windowsPath) {
    // A drive's root has no name.
    if (windowsPath.size() <= 3) return {};
    // "C:\Data\Logs" gives "Logs".
    auto slash = windowsPath.rfind('\\');
    return slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
}

// The object gets both forms: the host path for system calls, the Windows path for its name and
// the root test.
std::shared_ptr<Folder> MakeFolder(const std::string& host) {
    return std::make_shared<Folder>(host, bx::WindowsPath(host));
}

std::shared_ptr<File> MakeFile(const std::string& host) {
    return std::make_shared<File>(host, bx::WindowsPath(host));
}

}  // namespace

// ---- File ----

std::string File::Name() const { return LastComponent(host_); }

int64_t File::Size() const {
    struct stat st;
    if (!StatOf(host_, st)) Fail(com::errFileNotFound);
    return static_cast<int64_t>(st.st_size);
}

com::DateValue File::DateLastModified() const { return DateOf(host_); }

// Archive is set for each file; ReadOnly joins it when the owner's write bit is off.
int32_t File::Attributes() const {
    struct stat st;
    if (!StatOf(host_, st)) Fail(com::errFileNotFound);
    return Archive | ((st.st_mode & S_IWUSR) ? 0 : ReadOnly);
}

std::shared_ptr<Folder> File::ParentFolder() const { return MakeFolder(ParentHost(host_)); }

void File::Delete(bool force) {
    // The file may have gone, or become something else, since this object was made.
    if (!IsFileHost(host_)) Fail(com::errFileNotFound);
    RemoveFile(host_, force);
}

// ---- Folder ----

std::string Folder::Name() const { return FolderName(path_); }

// "C:\" has three characters, and the shortest folder below it, such as "C:\a", has four.
bool Folder::IsRootFolder() const { return path_.size() <= 3; }

com::DateValue Folder::DateLastModified() const { return DateOf(host_); }

std::shared_ptr<Folder> Folder::ParentFolder() const {
    // Callers climbing the tree must expect null at the root.
    if (IsRootFolder()) return nullptr;
    return MakeFolder(ParentHost(host_));
}

// Entries come in the order the system lists them, unsorted. Links to regular files are included;
// "." and ".." drop out because they are folders.
std::vector<std::shared_ptr<File>> Folder::Files() const {
    std::vector<std::shared_ptr<File>> out;
    DIR* d = opendir(host_.c_str());
    if (!d) Fail(com::errPathNotFound);
    std::string base = host_ == "/" ? std::string() : host_;
    while (dirent* e = readdir(d)) {
        std::string h = base + "/" + e->d_name;
        if (IsFileHost(h)) out.push_back(MakeFile(h));
    }
    closedir(d);
    return out;
}

std::vector<std::shared_ptr<Folder>> Folder::SubFolders() const {
    std::vector<std::shared_ptr<Folder>> out;
    DIR* d = opendir(host_.c_str());
    if (!d) Fail(com::errPathNotFound);
    std::string base = host_ == "/" ? std::string() : host_;
    while (dirent* e = readdir(d)) {
        // These would list the folder itself and its parent as children, and a recursive walk
        // would not end.
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string h = base + "/" + e->d_name;
        if (IsFolderHost(h)) out.push_back(MakeFolder(h));
    }
    closedir(d);
    return out;
}

void Folder::Delete(bool force) {
    if (!IsFolderHost(host_)) Fail(com::errPathNotFound);
    RemoveFolder(host_, force);
}

// ---- TextStream ----

TextStream::~TextStream() {
    // The result of closing is not reported from here; a writer who needs to know that the data
    // went out calls Close first.
    if (file_) std::fclose(file_);
}

void TextStream::Write(const std::string& text) {
    if (!file_ || mode_ == ForReading) Fail(errBadFileMode);
    // The C library buffers the text, so a full disk may show up only in a later write or in
    // Close.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Fail(errDeviceIO);
}

void TextStream::WriteLine(const std::string& text) { Write(text + "\r\n"); }

// A line ends at LF, and one CR before it is dropped: "ab\r\ncd" gives "ab" and then "cd". A last
// line without a line end is returned as well. At the end of the file the call raises an error, so
// callers test AtEndOfStream first.
std::string TextStream::ReadLine() {
    if (!file_ || mode_ != ForReading) Fail(errBadFileMode);
    if (AtEndOfStream()) Fail(errInputPastEnd);
    std::string line;
    int c;
    while ((c = std::fgetc(file_)) != EOF) {
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Returns the rest from the current position with line ends as they are. At the end it gives an
// empty string where ReadLine would raise.
std::string TextStream::ReadAll() {
    if (!file_ || mode_ != ForReading) Fail(errBadFileMode);
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) all.append(buf, n);
    return all;
}

bool TextStream::AtEndOfStream() {
    if (!file_ || mode_ != ForReading) Fail(errBadFileMode);
    // The end shows only when a read is tried, so one byte is read and pushed back for the next
    // call.
    int c = std::fgetc(file_);
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
}

void TextStream::Close() {
    if (!file_) return;
    int rc = std::fclose(file_);
    // Cleared before the error is raised: fclose ends the stream even when it fails, and the
    // destructor must not close it a second time. It also makes another Close do nothing.
    file_ = nullptr;
    if (rc != 0) Fail(errDeviceIO);
}

// ---- FileSystemObject ----

bool FileSystemObject::FileExists(const std::string& path) const { return IsFileHost(Host(path)); }

bool FileSystemObject::FolderExists(const std::string& path) const { return IsFolderHost(Host(path)); }

std::shared_ptr<Folder> FileSystemObject::CreateFolder(const std::string& path) {
    std::string host = Host(path);
    // Tested before the parent, so a name already taken is reported as such, whether by a file, a
    // folder or a dangling link.
    if (Exists(host)) Fail(com::errFileAlreadyExists);
    CheckParent(host);
    // Makes a single level; the umask narrows the mode.
    if (mkdir(host.c_str(), 0777) != 0) FailErrno(errno, com::errPathNotFound);
    return MakeFolder(host);
}

void FileSystemObject::DeleteFile(const std::string& path, bool force) {
    std::string name = GetFileName(path);
    // Wildcards count in the last component only; the folder part is taken literally.
    if (name.find_first_of("*?") == std::string::npos) {
        std::string host = Host(path);
        if (!IsFileHost(host)) Fail(com::errFileNotFound);
        RemoveFile(host, force);
        return;
    }
    std::string folder = GetParentFolderName(path);
    // A bare pattern such as "*.tmp" has no parent and searches the current folder.
    std::string dir = Host(folder.empty() ? std::string(".") : folder);
    if (!IsFolderHost(dir)) Fail(com::errPathNotFound);
    // Names are gathered first, so the folder does not change while it is being read.
    std::vector<std::string> matches;
    if (DIR* d = opendir(dir.c_str())) {
        std::string base = dir == "/" ? std::string() : dir;
        while (dirent* e = readdir(d)) {
            std::string h = base + "/" + e->d_name;
            if (Matches(name.c_str(), e->d_name) && IsFileHost(h)) matches.push_back(h);
        }
        closedir(d);
    }
    if (matches.empty()) Fail(com::errFileNotFound);
    // A failure stops the loop, and files deleted before it stay deleted.
    for (const auto& h : matches) RemoveFile(h, force);
}

void FileSystemObject::DeleteFolder(const std::string& path, bool force) {
    std::string host = Host(path);
    if (!IsFolderHost(host)) Fail(com::errPathNotFound);
    RemoveFolder(host, force);
}

void FileSystemObject::MoveFile(const std::string& source, const std::string& destination) {
    std::string from = Host(source);
    if (!IsFileHost(from)) Fail(com::errFileNotFound);
    std::string to = TargetHost(destination, LastComponent(from));
    // rename would silently replace an existing file, whereas a move here must not overwrite.
    if (Exists(to)) Fail(com::errFileAlreadyExists);
    CheckParent(to);
    if (rename(from.c_str(), to.c_str()) == 0) return;
    // Only a move across file systems is worth a copy; other causes are raised as they are.
    if (errno != EXDEV) FailErrno(errno, com::errPermissionDenied);
    // Another file system (C: and Z: may lie on different ones): copy, then delete.
    CopyContents(from, to);
    if (unlink(from.c_str()) != 0) {
        int err = errno;
        // The source could not be removed, so the copy goes again and the file does not end up in
        // two places.
        unlink(to.c_str());
        FailErrno(err, com::errPermissionDenied);
    }
}

void FileSystemObject::CopyFile(const std::string& source, const std::string& destination, bool overwrite) {
    std::string from = Host(source);
    if (!IsFileHost(from)) Fail(com::errFileNotFound);
    std::string to = TargetHost(destination, LastComponent(from));
    CheckParent(to);
    // Checked ahead of `overwrite`, which permits replacing a file but not a folder.
    if (IsFolderHost(to)) Fail(com::errFileAlreadyExists);
    if (Exists(to)) {
        if (!overwrite) Fail(com::errFileAlreadyExists);
        // Needed because CopyContents replaces the target by a rename, which pays no heed to the
        // target's own mode.
        if (ReadOnlyHost(to)) Fail(com::errPermissionDenied);
    }
    struct stat a, b;
    // Device and inode are compared instead of the paths, which catches the same file reached
    // through a link or another spelling.
    if (StatOf(from, a) && StatOf(to, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        Fail(com::errPermissionDenied);  // a file cannot be copied onto itself
    CopyContents(from, to);
}

// Works on the text without touching the disk: "C:\a\b\" gives "C:\a".
std::string FileSystemObject::GetParentFolderName(const std::string& path) const {
    std::string p = path;
    // Trailing separators do not count, except the root's own.
    while (p.size() > 1 && IsSep(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    size_t cut = p.find_last_of("\\/");
    size_t colon = p.find(':');
    if (cut == std::string::npos) {
        // "C:name" has the parent "C:"; a bare name has none.
        return colon != std::string::npos && colon + 1 < p.size() ? p.substr(0, colon + 1) : std::string();
    }
    if (cut + 1 == p.size()) return {};  // a root ("C:\" or "\") has no parent
    std::string parent = p.substr(0, cut);
    if (parent.empty()) return p.substr(0, 1);         // "\name" is in "\"
    if (parent.size() == 2 && parent[1] == ':') return p.substr(0, 3);  // "C:\name" is in "C:\"
    return parent;
}

std::string FileSystemObject::GetFileName(const std::string& path) const {
    std::string p = path;
    while (!p.empty() && IsSep(p.back())) p.pop_back();
    // The colon ends a drive prefix, so "C:name" gives "name", and "C:\", cut to "C:" above, gives
    // an empty name.
    size_t cut = p.find_last_of("\\/:");
    if (cut == std::string::npos) return p;
    return p.substr(cut + 1);
}

std::string FileSystemObject::GetBaseName(const std::string& path) const {
    std::string name = GetFileName(path);
    // The last dot decides: "a.tar.gz" gives "a.tar", and ".profile" gives an empty base name.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FileSystemObject::GetExtensionName(const std::string& path) const {
    std::string name = GetFileName(path);
    // "a.tar.gz" gives "gz"; a name without a dot and one ending in a dot both give an empty
    // string.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string FileSystemObject::BuildPath(const std::string& path, const std::string& name) const {
    if (path.empty()) return name;
    std::string n = name;
    while (!n.empty() && IsSep(n.front())) n.erase(0, 1);
    // After a colon no separator is added: "C:" and "a" make "C:a", which stays relative to the
    // drive's current folder, while "C:\x" and "\a" make "C:\x\a".
    if (IsSep(path.back()) || path.back() == ':') return path + n;
    return path + "\\" + n;
}

std::string FileSystemObject::GetAbsolutePathName(const std::string& path) const {
    return bx::FullWindowsPath(path.empty() ? std::string(".") : path);
}

std::shared_ptr<Folder> FileSystemObject::GetFolder(const std::string& path) const {
    std::string host = Host(path);
    if (!IsFolderHost(host)) Fail(com::errPathNotFound);
    return MakeFolder(host);
}

std::shared_ptr<File> FileSystemObject::GetFile(const std::string& path) const {
    std::string host = Host(path);
    if (!IsFileHost(host)) Fail(com::errFileNotFound);
    return MakeFile(host);
}

std::shared_ptr<Folder> FileSystemObject::GetSpecialFolder(int32_t which) const {
    std::string folder;
    if (which == TemporaryFolder) {
        folder = bx::TempFolder();
        // Drops the backslash with which TempFolder ends its result.
        folder.pop_back();
    } else if (which == WindowsFolder || which == SystemFolder) {
        // The create flag asks for the folder to be made if it is missing, since GetFolder below
        // raises an error for one that does not exist.
        int csidl = (which == WindowsFolder ? CSIDL_WINDOWS : CSIDL_SYSTEM) | CSIDL_FLAG_CREATE;
        if (bx::SpecialFolderPath(csidl, folder) != S_OK) Fail(com::errPathNotFound);
    } else {
        Fail(com::errInvalidProcedureCall);
    }
    return GetFolder(folder);
}

// Scans the file's bytes for a version record instead of parsing the executable's structure; the
// first match wins.
std::string FileSystemObject::GetFileVersion(const std::string& path) const {
    std::string host = Host(path);
    if (!IsFileHost(host)) Fail(com::errFileNotFound);
    std::ifstream in(host, std::ios::binary);
    if (!in) Fail(com::errPermissionDenied);
    constexpr size_t kInfo = sizeof(VS_FIXEDFILEINFO);
    constexpr size_t kChunk = 1 << 16;
    std::vector<unsigned char> buf;
    std::vector<unsigned char> chunk(kChunk);
    const unsigned char sig[8] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00};
    for (;;) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        buf.insert(buf.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        size_t i = 0;
        // A position is tried only when a whole record fits behind it, so the copy below stays
        // inside the buffer.
        for (; i + kInfo <= buf.size(); ++i) {
            if (std::memcmp(&buf[i], sig, sizeof sig) != 0) continue;
            VS_FIXEDFILEINFO info;
            // Copied out because a record may start at an address not aligned for its fields.
            std::memcpy(&info, &buf[i], kInfo);
            // Each half-word is one part: an MS value of 0x00020005 gives "2.5" for the first two.
            return std::to_string(info.dwFileVersionMS >> 16) + "." + std::to_string(info.dwFileVersionMS & 0xFFFF) +
                   "." + std::to_string(info.dwFileVersionLS >> 16) + "." +
                   std::to_string(info.dwFileVersionLS & 0xFFFF);
        }
        // Keep the tail that may hold the start of a record cut by the chunk.
        buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A file without a record is no error and has an empty version.
    return {};
}

std::shared_ptr<TextStream> FileSystemObject::OpenTextFile(const std::string& path, int32_t mode, bool create,
                                                           int32_t format) {
    if (format == TristateTrue) Fail(com::errInvalidProcedureCall);
    if (format != TristateFalse && format != TristateUseDefault) Fail(com::errInvalidProcedureCall);
    const char* how = nullptr;
    // The modes are binary, so CR LF passes unchanged in both directions; "e" closes the
    // descriptor when another program is executed.
    switch (mode) {
    case ForReading: how = "rbe"; break;
    case ForWriting: how = "wbe"; break;
    case ForAppending: how = "abe"; break;
    default: Fail(com::errInvalidProcedureCall);
    }
    std::string host = Host(path);
    if (IsFolderHost(host)) Fail(com::errPermissionDenied);
    if (!IsFileHost(host)) {
        // `create` has no effect on reading: a missing file is an error there either way.
        if (mode == ForReading || !create) Fail(com::errFileNotFound);
        CheckParent(host);
    } else if (mode != ForReading && ReadOnlyHost(host)) {
        // Refused by the mode bit, since a privileged process could open the file for writing all
        // the same.
        Fail(com::errPermissionDenied);
    }
    std::FILE* f = std::fopen(host.c_str(), how);
    if (!f) FailErrno(errno, com::errPermissionDenied);
    // The stream object takes over `f` and closes it in Close or its destructor.
    return std::make_shared<TextStream>(f, static_cast<IOMode>(mode));
}

}  // namespace scripting

namespace bx {

// The result ends in a backslash, so a file name can be appended directly. Without a local
// application data folder it is "C:\Temp\".
std::string TempFolder() {
    std::string local;
    if (SpecialFolderPath(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, local) != S_OK) local = "C:";
    std::string temp = local + "\\Temp";
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows when the folder is used.
    fs::create_directories(HostPath(temp), ec);
    return temp + "\\";
}

}  // namespace bx
