// The scripting run-time's file-system object: files, folders, paths, special
// folders and text files, all named by Windows paths. Failures raise the
// run-time's errors (com::Error): 53 file not found, 58 file already exists,
// 70 permission denied, 76 path not found, 5 invalid argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/win32/types.h"

// The fixed part of a program's version resource. A program (or library)
// that has a file version carries one of these in its file; the file-system
// object finds it by its signature.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0xFEEF04BDu;
    DWORD dwStrucVersion = 0x00010000u;
    DWORD dwFileVersionMS = 0;  // major << 16 | minor
    DWORD dwFileVersionLS = 0;  // build << 16 | revision
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0x00040004u;  // VOS_NT_WINDOWS32
    DWORD dwFileType = 1;          // VFT_APP
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};

namespace scripting {

enum IOMode : int32_t { ForReading = 1, ForWriting = 2, ForAppending = 8 };
enum Tristate : int32_t { TristateUseDefault = -2, TristateTrue = -1, TristateFalse = 0 };
enum SpecialFolderConst : int32_t { WindowsFolder = 0, SystemFolder = 1, TemporaryFolder = 2 };
enum FileAttribute : int32_t { Normal = 0, ReadOnly = 1, Directory = 16, Archive = 32 };

class Folder;

class File : public com::Object {
public:
    File(std::string host, std::string path) : host_(std::move(host)), path_(std::move(path)) {}
    std::string Name() const;
    std::string Path() const { return path_; }
    std::string ShortPath() const { return path_; }  // no 8.3 names here: the long path
    int64_t Size() const;
    // Local time of the last change, as an automation date (whole seconds).
    com::DateValue DateLastModified() const;
    int32_t Attributes() const;
    std::shared_ptr<Folder> ParentFolder() const;
    void Delete(bool force = false);

private:
    std::string host_;
    std::string path_;
};

class Folder : public com::Object {
public:
    Folder(std::string host, std::string path) : host_(std::move(host)), path_(std::move(path)) {}
    std::string Name() const;
    std::string Path() const { return path_; }
    std::string ShortPath() const { return path_; }
    bool IsRootFolder() const;
    com::DateValue DateLastModified() const;
    // nullptr for a drive's root.
    std::shared_ptr<Folder> ParentFolder() const;
    // The files (not the folders) in it, in the order the file system lists them.
    std::vector<std::shared_ptr<File>> Files() const;
    std::vector<std::shared_ptr<Folder>> SubFolders() const;
    void Delete(bool force = false);

private:
    std::string host_;
    std::string path_;
};

// An open text file in the system's ANSI code page; lines end in CR LF.
class TextStream : public com::Object {
public:
    TextStream(std::FILE* file, IOMode mode) : file_(file), mode_(mode) {}
    ~TextStream() override;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    void Write(const std::string& text);
    void WriteLine(const std::string& text = {});
    // The next line without its line end; error 62 at the end of the file.
    std::string ReadLine();
    std::string ReadAll();
    bool AtEndOfStream();
    void Close();

private:
    std::FILE* file_;
    IOMode mode_;
};

class FileSystemObject : public com::Object {
public:
    bool FileExists(const std::string& path) const;
    bool FolderExists(const std::string& path) const;
    // 58 when it exists, 76 when its parent folder is missing.
    std::shared_ptr<Folder> CreateFolder(const std::string& path);
    // Wildcards (* and ?) in the last component; 53 when nothing matches; 70
    // for a read-only file unless `force`.
    void DeleteFile(const std::string& path, bool force = false);
    // With everything in it; 76 when missing; 70 when something in it is
    // read-only, unless `force` (nothing is deleted then).
    void DeleteFolder(const std::string& path, bool force = false);
    // 53 without the source, 58 when the target exists, 76 without the target's
    // folder. A target ending in a backslash is a folder to move into.
    void MoveFile(const std::string& source, const std::string& destination);
    // 58 when the target exists and `overwrite` is false; 70 when it is read-only.
    void CopyFile(const std::string& source, const std::string& destination, bool overwrite = true);

    // Path texts only, no file-system access.
    std::string GetParentFolderName(const std::string& path) const;
    std::string GetFileName(const std::string& path) const;
    std::string GetBaseName(const std::string& path) const;
    std::string GetExtensionName(const std::string& path) const;
    std::string BuildPath(const std::string& path, const std::string& name) const;
    std::string GetAbsolutePathName(const std::string& path) const;

    std::shared_ptr<Folder> GetFolder(const std::string& path) const;  // 76 when missing
    std::shared_ptr<File> GetFile(const std::string& path) const;      // 53 when missing
    // 0 the Windows folder, 1 the system folder, 2 the temporary folder
    // (created when missing); 5 for any other number.
    std::shared_ptr<Folder> GetSpecialFolder(int32_t which) const;
    // "a.b.c.d" from the file's version resource, "" when it has none; 53
    // when the file is missing.
    std::string GetFileVersion(const std::string& path) const;

    // ANSI only (TristateTrue raises 5). Reading needs an existing file (53);
    // writing and appending create it when `create` is set.
    std::shared_ptr<TextStream> OpenTextFile(const std::string& path, int32_t mode = ForReading,
                                             bool create = false, int32_t format = TristateFalse);
};

}  // namespace scripting

namespace bx {
// The temporary folder, a Windows path with a trailing backslash (created).
std::string TempFolder();
}  // namespace bx
