/*
 * Tests the scripting file system object by handing it drive-letter paths and then looking at the
 * same places directly on the host. The fixture keeps each folder in two spellings, one for the
 * object and one for host calls, so a result is checked independently of the code that produced
 * it. Failures are compared as plain error numbers taken from the thrown com::Error. Other tests
 * reach past the fixture folder into process state, such as the file-size limit, the time zone or
 * a mounted file system, and put it back afterwards. Splitting and joining paths is tested as pure
 * text, with no files behind it.
 */
#include "platform/win32/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/environment.h"
#include "platform/win32/paths.h"

namespace fs = std::filesystem;
using scripting::FileSystemObject;

namespace {

// Turns a thrown com::Error into its number, with 0 meaning that f returned normally. An exception
// of another type is not caught here and fails the test by itself.
int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const com::Error& e) {
        return e.Number;
    }
    return 0;
}

// Each test works in a fresh folder C:\t<n>.
class FileSystemTest : public ::testing::Test {
protected:
    // The counter is shared by the tests of one process, so the first gets C:\t1 and the next
    // C:\t2. It starts again at 1 in a new process, so leftovers of an earlier run must be removed
    // before the folder is made.
    void SetUp() override {
        static int n = 0;
        win_ = "C:\\t" + std::to_string(++n);
        host_ = bx::HostPath(win_);
        fs::remove_all(host_);
        fs::create_directories(host_);
    }
    // For paths passed to the object: rest uses backslashes, and its case may differ from the name
    // on disk.
    std::string W(const std::string& rest) const { return win_ + "\\" + rest; }
    // The same place for direct host calls: rest uses forward slashes and the case the file was
    // created with.
    std::string H(const std::string& rest) const { return host_ + "/" + rest; }
    // Replaces a file that is already there. Binary mode keeps the bytes as given, which the size
    // and line-ending checks rely on. The parent folder must exist, because a failed open is not
    // reported here.
    void Make(const std::string& rest, const std::string& text = "data") const {
        std::ofstream(H(rest), std::ios::binary) << text;
    }
    // Clears the write bits for everyone. On a POSIX host, removing a file depends on the
    // permissions of its folder and not on the file's mode, so an error 70 on delete has to come
    // from a deliberate look at the mode.
    void MakeReadOnly(const std::string& rest) const { chmod(H(rest).c_str(), 0444); }

    FileSystemObject fso;
    std::string win_, host_;
};

TEST_F(FileSystemTest, ExistenceIgnoresCaseAndKind) {
    Make("Image.BMP");
    auto created = com::CreateObjectAs<FileSystemObject>("scripting.filesystemobject");
    EXPECT_TRUE(created->FileExists(W("IMAGE.bmp")));
    fs::create_directories(H("Sub"));
    EXPECT_TRUE(fso.FileExists(W("image.bmp")));
    // The name exists, but as a folder, so the file query must say no. The folder query on the
    // image below is the reverse case.
    EXPECT_FALSE(fso.FileExists(W("sub")));
    EXPECT_TRUE(fso.FolderExists(W("SUB")));
    EXPECT_FALSE(fso.FolderExists(W("Image.BMP")));
    // An absent drive is an ordinary false, not an error.
    EXPECT_FALSE(fso.FileExists("D:\\image.bmp"));
    EXPECT_FALSE(fso.FileExists(W("missing.bmp")));
}

TEST_F(FileSystemTest, CreateFolderErrors) {
    auto folder = fso.CreateFolder(W("New"));
    EXPECT_TRUE(fs::is_directory(H("New")));
    EXPECT_EQ(folder->Path(), W("New"));
    EXPECT_EQ(folder->Name(), "New");
    // "new" collides with "New" because names differ only in case. An existing file blocks the
    // name in the same way, also with 58.
    EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(W("new")); }), 58);
    Make("file");
    EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(W("file")); }), 58);
    // Only the last part of a path is created. A missing parent is error 76, and no part of the
    // path may be left behind.
    EXPECT_EQ(ErrorOf([&] { fso.CreateFolder(W("missing\\child")); }), 76);
    EXPECT_FALSE(fs::exists(H("missing")));
}

TEST_F(FileSystemTest, DeleteFileWithWildcardsAndReadOnlyFiles) {
    Make("1_10_20_240305140709.RAW");
    Make("2_10_20_240305140710.raw");
    Make("3___240305140711.BMP");
    // The pattern ignores case too: "*.Raw" takes both the .RAW and the .raw file and leaves the
    // .BMP.
    fso.DeleteFile(W("*.Raw"));
    EXPECT_FALSE(fs::exists(H("1_10_20_240305140709.RAW")));
    EXPECT_FALSE(fs::exists(H("2_10_20_240305140710.raw")));
    EXPECT_TRUE(fs::exists(H("3___240305140711.BMP")));
    // A pattern that matches nothing is an error, the same 53 as a plain missing name.
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(W("*.tif")); }), 53);
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(W("missing.bmp")); }), 53);

    MakeReadOnly("3___240305140711.BMP");
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFile(W("3___240305140711.bmp")); }), 70);
    EXPECT_TRUE(fs::exists(H("3___240305140711.BMP")));
    // The second argument forces the deletion of a read-only file; without it the call above gave
    // 70 and kept the file.
    fso.DeleteFile(W("3___240305140711.bmp"), true);
    EXPECT_FALSE(fs::exists(H("3___240305140711.BMP")));
}

TEST_F(FileSystemTest, DeleteFolderKeepsEverythingWhenSomethingIsReadOnly) {
    fs::create_directories(H("Tree/Deep"));
    Make("Tree/a.txt");
    Make("Tree/Deep/b.txt");
    MakeReadOnly("Tree/Deep/b.txt");
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(W("tree")); }), 70);
    // The read-only file sits one level deeper than a.txt. That a.txt survives shows that the
    // refusal comes before anything is deleted, not halfway through the tree.
    EXPECT_TRUE(fs::exists(H("Tree/a.txt")));
    fso.DeleteFolder(W("tree"), true);
    EXPECT_FALSE(fs::exists(H("Tree")));
    EXPECT_EQ(ErrorOf([&] { fso.DeleteFolder(W("tree")); }), 76);
}

TEST_F(FileSystemTest, MoveFile) {
    Make("$CAP1024x768.RAW", "pixels");
    Make("taken", "old");
    fs::create_directories(H("Data"));
    // A move does not replace an existing file. The three refusals are told apart by number: 58
    // for a taken target, 53 for a missing source, 76 for a missing target folder.
    EXPECT_EQ(ErrorOf([&] { fso.MoveFile(W("$cap1024x768.raw"), W("taken")); }), 58);
    EXPECT_EQ(ErrorOf([&] { fso.MoveFile(W("none.raw"), W("x.raw")); }), 53);
    EXPECT_EQ(ErrorOf([&] { fso.MoveFile(W("$cap1024x768.raw"), W("nofolder\\x.raw")); }), 76);
    EXPECT_EQ(bx::testing::FileBytes(H("taken")), "old");

    // The folder is found as "data" although it is "Data" on disk, while the new file name keeps
    // the case given here.
    fso.MoveFile(W("$cap1024x768.raw"), W("data\\7_1024_768_240305140709.RAW"));
    EXPECT_FALSE(fs::exists(H("$CAP1024x768.RAW")));
    EXPECT_EQ(bx::testing::FileBytes(H("Data/7_1024_768_240305140709.RAW")), "pixels");

    fso.MoveFile(W("taken"), W("Data\\"));  // into the folder, same name
    EXPECT_EQ(bx::testing::FileBytes(H("Data/taken")), "old");
}

TEST_F(FileSystemTest, CopyFileOverwriteRules) {
    Make("src", "new");
    Make("dst", "old");
    // A mode that a newly created file would not normally get, so the check below notices a target
    // replaced by a fresh file.
    ASSERT_EQ(chmod(H("dst").c_str(), 0640), 0);
    EXPECT_EQ(ErrorOf([&] { fso.CopyFile(W("src"), W("dst"), false); }), 58);
    EXPECT_EQ(bx::testing::FileBytes(H("dst")), "old");
    // Without the third argument the copy overwrites, unlike the call with false above.
    fso.CopyFile(W("src"), W("dst"));
    EXPECT_EQ(bx::testing::FileBytes(H("dst")), "new");
    EXPECT_TRUE(fs::exists(H("src")));
    // The file copied over keeps its mode, and only the two files are there.
    struct stat st {};
    ASSERT_EQ(stat(H("dst").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared. An extra
    // name would be a working file left behind by the copy.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dst", "src"}));
    // Over a link, the file the link names is the one replaced.
    Make("real", "old");
    fs::create_symlink(H("real"), H("link"));
    fso.CopyFile(W("src"), W("link"));
    EXPECT_TRUE(fs::is_symlink(H("link")));
    EXPECT_EQ(bx::testing::FileBytes(H("real")), "new");
    fs::remove(H("link"));
    fs::remove(H("real"));

    Make("locked", "keep");
    MakeReadOnly("locked");
    // Overwriting is on by default, yet it does not extend to a read-only target.
    EXPECT_EQ(ErrorOf([&] { fso.CopyFile(W("src"), W("locked")); }), 70);
    EXPECT_EQ(bx::testing::FileBytes(H("locked")), "keep");
    // Copying a file onto itself must be refused before the target is opened for writing;
    // truncating it first would destroy the source.
    EXPECT_EQ(ErrorOf([&] { fso.CopyFile(W("src"), W("src")); }), 70);
    EXPECT_EQ(bx::testing::FileBytes(H("src")), "new");
    EXPECT_EQ(ErrorOf([&] { fso.CopyFile(W("none"), W("x")); }), 53);
    EXPECT_EQ(ErrorOf([&] { fso.CopyFile(W("src"), W("no\\x")); }), 76);
}

// A copy that cannot be finished (here: a file-size limit stands in for a
// full disk) fails and leaves no partial file under the new name.
TEST_F(FileSystemTest, ACopyCutShortLeavesNothingPartial) {
    Make("big", std::string(64 * 1024, 'x'));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error that the copy can report.
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. At 16 KiB the 64 KiB
    // copy stops after about a quarter.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t err = ErrorOf([&] { fso.CopyFile(W("big"), W("copy")); });
    // The limit holds for the whole process, so it is lifted before the checks and before anything
    // else writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_NE(err, 0);
    EXPECT_FALSE(fs::exists(H("copy")));
    EXPECT_EQ(bx::testing::FileBytes(H("big")).size(), 64u * 1024u);
}

// A full disk is "Disk full" (61) on every copy path: a copy on the full
// file system, and a copy or a move onto it from another one, to a new name
// or over an existing file. Nothing partial stays: the target is as it was
// (the old file whole, or none), no other file is left in its folder, the
// source is kept. A small file system of its own needs root to mount; in CI
// the test must run.
TEST_F(FileSystemTest, AFullDiskIsDiskFullOnEveryCopyPath) {
    if (geteuid() != 0) {
        if (std::getenv("CI")) FAIL() << "mounting a small file system needs root";
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    fs::create_directories(H("full"));
    ASSERT_EQ(mount("tmpfs", H("full").c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    // Declared only after the mount succeeded, and run on every way out of the test, including a
    // failed assertion. MNT_DETACH takes the mount out of the tree even while something still uses
    // it.
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{H("full")};
    // 1 MiB can never fit on the 256 KiB file system. The 160 KiB filler leaves at most 96 KiB
    // free, so a second copy of it cannot fit either.
    const std::string big(1 << 20, 'b');
    Make("big", big);
    Make("full/filler", std::string(160 * 1024, 'f'));
    Make("full/old", "the old file, whole");
    // A sorted listing of the small file system, taken before and after each case, so a leftover
    // file shows whatever its name is.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(H("full"))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    // run works with the object's paths; source and target name the same files for H.
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string source, target;
    };
    const std::vector<Case> cases = {
        {"copy from another file system", [&] { fso.CopyFile(W("big"), W("full\\a")); }, "big", "full/a"},
        {"move from another file system", [&] { fso.MoveFile(W("big"), W("full\\b")); }, "big", "full/b"},
        {"copy on the full file system", [&] { fso.CopyFile(W("full\\filler"), W("full\\c")); }, "full/filler",
         "full/c"},
        {"copy over a file from another file system", [&] { fso.CopyFile(W("big"), W("full\\old")); }, "big",
         "full/old"},
        {"copy over a file on the full file system", [&] { fso.CopyFile(W("full\\filler"), W("full\\old")); },
         "full/filler", "full/old"},
    };
    // The cases share one file system, so each relies on the one before having left it unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = bx::testing::FileBytes(H(c.source));
        const bool existed = fs::exists(H(c.target));
        const std::string old = existed ? bx::testing::FileBytes(H(c.target)) : std::string();
        const std::vector<std::string> namesBefore = names();
        // ErrorOf would keep only the number, and the description is checked here as well.
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, com::errDiskFull);
            EXPECT_EQ(e.Description, "Disk full");
        }
        EXPECT_EQ(fs::exists(H(c.target)), existed);
        if (existed) {
            // Compared as a plain condition, so that a failure prints a size instead of the
            // contents.
            EXPECT_TRUE(bx::testing::FileBytes(H(c.target)) == old) << "the old file is now " << bx::testing::FileBytes(H(c.target)).size() << " bytes";
        }
        EXPECT_EQ(names(), namesBefore);
        EXPECT_EQ(bx::testing::FileBytes(H(c.source)), before);
    }
}

TEST(FileSystemPathTexts, SplitsPaths) {
    FileSystemObject fso;
    struct Case {
        std::string path, parent, file, base, ext;
    };
    // A trailing backslash is ignored, so "C:\dir\sub\" has the name "sub" and the parent
    // "C:\dir". Only the last dot starts the extension: "file.tar.gz" gives "file.tar" and "gz". A
    // bare root has neither a name nor a parent.
    const Case cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir", "file.txt", "file", "txt"},
        {"C:\\dir\\sub\\", "C:\\dir", "sub", "sub", ""},
        {"C:\\file.tar.gz", "C:\\", "file.tar.gz", "file.tar", "gz"},
        {"C:\\", "", "", "", ""},
        {"C:name.raw", "C:", "name.raw", "name", "raw"},
        {"file", "", "file", "file", ""},
        {"\\file", "\\", "file", "file", ""},
        {"", "", "", "", ""},
        {"C:\\Program Files\\Host\\Host.exe", "C:\\Program Files\\Host", "Host.exe", "Host", "exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fso.GetParentFolderName(c.path), c.parent) << c.path;
        EXPECT_EQ(fso.GetFileName(c.path), c.file) << c.path;
        EXPECT_EQ(fso.GetBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(fso.GetExtensionName(c.path), c.ext) << c.path;
    }
    // Joining leaves exactly one backslash, whether neither side or both sides bring one. None is
    // added after a bare "C:", because "C:f.txt" and "C:\f.txt" are different paths.
    EXPECT_EQ(fso.BuildPath("C:\\dir", "f.txt"), "C:\\dir\\f.txt");
    EXPECT_EQ(fso.BuildPath("C:\\dir\\", "\\f.txt"), "C:\\dir\\f.txt");
    EXPECT_EQ(fso.BuildPath("C:", "f.txt"), "C:f.txt");
    EXPECT_EQ(fso.BuildPath("", "f.txt"), "f.txt");
    EXPECT_EQ(fso.GetAbsolutePathName("C:\\a\\..\\b\\.\\c"), "C:\\b\\c");
}

TEST_F(FileSystemTest, DateLastModifiedIsLocalAutomationDate) {
    // Away from UTC, so that a missing time-zone step shows.
    const char* oldTz = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    std::string saved = oldTz ? oldTz : "";
    // In a POSIX TZ string the sign is reversed, so this zone is three hours ahead of UTC.
    // Returning UTC would be off by 0.125 days.
    setenv("TZ", "XYZ-3", 1);
    tzset();
    Make("7_1024_768_240305140709.RAW");
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    // The second entry is the modification time and carries an extra half second. That is about
    // 5.8e-6 days, more than the tolerance of 1e-7, so the expected value holds only if fractions
    // of a second are dropped.
    timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, H("7_1024_768_240305140709.RAW").c_str(), times, 0), 0);
    // 2024-03-05 is day 45356 of the automation calendar.
    const double expected = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    EXPECT_NEAR(fso.GetFile(W("7_1024_768_240305140709.raw"))->DateLastModified().days, expected, 1e-7);
    // The listing must give the same date as the direct lookup by name.
    auto files = fso.GetFolder(win_)->Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NEAR(files[0]->DateLastModified().days, expected, 1e-7);
    if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST_F(FileSystemTest, FolderListsItsFilesOnly) {
    Make("a.raw", "12345");
    Make("B.bmp", "");
    // A folder with a file-like name, which must neither be listed as a file nor be returned by
    // GetFile.
    fs::create_directories(H("9_sub.raw"));
    auto folder = fso.GetFolder(win_);
    // Keyed by name, so the order of the listing does not matter. The empty file must appear too,
    // with size 0.
    std::map<std::string, int64_t> seen;
    for (const auto& f : folder->Files()) {
        seen[f->Name()] = f->Size();
        EXPECT_EQ(f->Path(), W(f->Name()));
    }
    EXPECT_EQ(seen, (std::map<std::string, int64_t>{{"a.raw", 5}, {"B.bmp", 0}}));
    EXPECT_EQ(folder->ParentFolder()->Path(), "C:\\");
    // A root has no parent, which is a null result and not an error, so code that walks upwards
    // can stop on it.
    EXPECT_EQ(fso.GetFolder("C:\\")->ParentFolder(), nullptr);
    EXPECT_EQ(ErrorOf([&] { fso.GetFolder(W("none")); }), 76);
    EXPECT_EQ(ErrorOf([&] { fso.GetFile(W("none")); }), 53);
    EXPECT_EQ(ErrorOf([&] { fso.GetFile(W("9_sub.raw")); }), 53);
}

TEST_F(FileSystemTest, SpecialFoldersAreUnderDriveC) {
    auto temp = fso.GetSpecialFolder(scripting::TemporaryFolder);
    EXPECT_EQ(temp->Path().substr(0, 3), "C:\\");
    EXPECT_NE(temp->Path().back(), '\\');
    EXPECT_TRUE(fs::is_directory(bx::HostPath(temp->Path())));
    // The folder object's path has no trailing backslash, whereas bx::TempFolder ends with one.
    EXPECT_EQ(bx::TempFolder(), temp->Path() + "\\");
    EXPECT_EQ(fso.GetSpecialFolder(scripting::WindowsFolder)->Path(), "C:\\Windows");
    EXPECT_EQ(fso.GetSpecialFolder(scripting::SystemFolder)->Path(), "C:\\Windows\\system32");
    EXPECT_EQ(ErrorOf([&] { fso.GetSpecialFolder(3); }), 5);
}

TEST_F(FileSystemTest, FileVersionFromTheVersionRecord) {
    VS_FIXEDFILEINFO info;
    info.dwFileVersionMS = (10u << 16) | 2u;
    info.dwFileVersionLS = (0u << 16) | 417u;
    // The record straddles the reader's 64 KiB chunks, at an odd offset.
    std::string bytes(65536 - 13, 'x');
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes.append(100, 'y');
    Make("host.exe", bytes);
    EXPECT_EQ(fso.GetFileVersion(W("HOST.EXE")), "10.2.0.417");
    // Longer than one chunk, with no record in it: the answer is an empty text, while a missing
    // file is error 53.
    Make("plain.exe", std::string(70000, '\0'));
    EXPECT_EQ(fso.GetFileVersion(W("plain.exe")), "");
    // A signature without the record's structure version is not a record.
    Make("half.exe", std::string("\xBD\x04\xEF\xFE") + std::string(60, '\1'));
    EXPECT_EQ(fso.GetFileVersion(W("half.exe")), "");
    EXPECT_EQ(ErrorOf([&] { fso.GetFileVersion(W("none.exe")); }), 53);
    // A program built with a version record.
    EXPECT_EQ(fso.GetFileVersion(bx::testing::ProgramDir() + "/bx_files_helper"), "10.2.0.417");
}

TEST_F(FileSystemTest, TextFilesAppendLines) {
    // Without the create flag a missing file is error 53. With it the file may be created but not
    // its folder, hence 76 on the next call.
    EXPECT_EQ(ErrorOf([&] { fso.OpenTextFile(W("PC01.TXT"), scripting::ForAppending, false); }), 53);
    EXPECT_EQ(ErrorOf([&] { fso.OpenTextFile(W("nofolder\\PC01.TXT"), scripting::ForAppending, true); }), 76);
    // The file is opened anew for each line, so the second pass shows that appending keeps what
    // the first wrote.
    for (const char* line : {"InitApplication ;  ; 1.0", "CloseApplication ; "}) {
        auto s = fso.OpenTextFile(W("PC01.TXT"), scripting::ForAppending, true, scripting::TristateFalse);
        s->WriteLine(line);
        s->Close();
    }
    EXPECT_EQ(bx::testing::FileBytes(H("PC01.TXT")), "InitApplication ;  ; 1.0\r\nCloseApplication ; \r\n");

    auto r = fso.OpenTextFile(W("pc01.txt"));
    EXPECT_EQ(r->ReadLine(), "InitApplication ;  ; 1.0");
    EXPECT_EQ(r->ReadLine(), "CloseApplication ; ");
    // The line break after the last line does not start another, empty line; reading on is error
    // 62.
    EXPECT_TRUE(r->AtEndOfStream());
    EXPECT_EQ(ErrorOf([&] { r->ReadLine(); }), 62);
    EXPECT_EQ(ErrorOf([&] { r->Write("x"); }), 54);
    r->Close();

    MakeReadOnly("PC01.TXT");
    EXPECT_EQ(ErrorOf([&] { fso.OpenTextFile(W("PC01.TXT"), scripting::ForAppending, true); }), 70);
    // Reading a read-only file is no problem in itself; the Unicode format asked for here is what
    // gives error 5.
    EXPECT_EQ(ErrorOf([&] { fso.OpenTextFile(W("PC01.TXT"), scripting::ForReading, false,
                                             scripting::TristateTrue); }), 5);
}

}  // namespace
