/*
 * Checks how Windows paths turn into host paths and back, with drive C: kept in a folder of its
 * own and Z: standing for the host's root. The fixture notes that folder once per test, and the
 * expected results are built from it, so the tests do not depend on where it lies. The files,
 * folders and links they need are made directly on the host, and the mapping is then asked by
 * Windows name. Relative paths depend on the process's current directory, which is shared state
 * and is put back after each test.
 */
#include "platform/win32/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/environment.h"

namespace fs = std::filesystem;

namespace {

// Keeps the process's current directory as it was before each test.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before a test can change it; TearDown returns here.
        saved_ = fs::current_path();
        // The folder is kept without a closing slash, since C() and the expected paths add their
        // own. A lone "/" is left as it is, or nothing would remain.
        driveC_ = fs::path(bx::DriveCFolder()).lexically_normal().string();
        while (driveC_.size() > 1 && driveC_.back() == '/') driveC_.pop_back();
    }
    void TearDown() override { fs::current_path(saved_); }

    // Host path of something below drive C:. An empty `rest` gives the folder itself, without a
    // slash at the end.
    std::string C(const std::string& rest) const { return rest.empty() ? driveC_ : driveC_ + "/" + rest; }

    fs::path saved_;
    std::string driveC_;
};

TEST_F(PathsTest, MapsDrivesAndSeparators) {
    struct Case {
        std::string windows;
        std::string host;  // "<C>" stands for drive C:'s folder
    };
    // An empty host means that the path cannot be mapped, as for D: or a server share. In
    // "C:\a\..\..\..\b" the first ".." removes "a", the other two have nothing left to remove, and
    // "b" ends up directly below the drive.
    const Case cases[] = {
        {"C:\\", "<C>"},
        {"c:\\", "<C>"},
        {"C:\\Program Files\\X\\a.ini", "<C>/Program Files/X/a.ini"},
        {"c:/mixed\\seps/here", "<C>/mixed/seps/here"},
        {"C:\\a\\.\\b\\", "<C>/a/b"},
        {"C:\\a\\..\\..\\..\\b", "<C>/b"},  // ".." stops at the drive's root
        {"Z:\\", "/"},
        {"z:\\usr\\bin", "/usr/bin"},
        {"Z:\\tmp\\..\\etc", "/etc"},
        {"/already/a/host/path", "/already/a/host/path"},
        {"D:\\data", ""},
        {"\\\\server\\share\\file", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string expected = c.host;
        // Only a leading "<C>" is replaced; substr(3) skips its three characters, so "<C>/b"
        // becomes the folder plus "/b".
        if (expected.rfind("<C>", 0) == 0) expected = driveC_ + expected.substr(3);
        EXPECT_EQ(bx::HostPath(c.windows), expected) << c.windows;
    }
}

TEST_F(PathsTest, ResolvesNamesWithoutRegardToCase) {
    // Both spellings are removed first. A lower-case folder left on the drive would be an exact
    // match for the name asked below and would win.
    fs::remove_all(C("Program Files/Brixola"));
    fs::remove_all(C("Program Files/brixola"));
    fs::create_directories(C("Program Files/Brixola"));
    std::ofstream(C("Program Files/Brixola/plugins.ini")) << "[Settings]\n";
    EXPECT_EQ(bx::HostPath("C:\\PROGRAM FILES\\brixola\\Plugins.INI"), C("Program Files/Brixola/plugins.ini"));
    // The part that exists is resolved; the rest is kept as written.
    EXPECT_EQ(bx::HostPath("c:\\program files\\BRIXOLA\\New Folder\\x.txt"),
              C("Program Files/Brixola/New Folder/x.txt"));
    // An exact match wins over another entry that differs only in case.
    fs::create_directories(C("Program Files/brixola"));
    // The same lower-case name led to "Brixola" above; now that a folder of exactly this spelling
    // exists, it is chosen.
    EXPECT_EQ(bx::HostPath("C:\\Program Files\\brixola"), C("Program Files/brixola"));
}

TEST_F(PathsTest, RelativePathsFollowTheCurrentDirectory) {
    fs::create_directories(C("work/sub"));
    // The name is given in capitals, but the folder on disk is "work"; the checks below expect the
    // spelling on disk, not the one passed in.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
    EXPECT_EQ(fs::current_path().string(), C("work"));
    EXPECT_EQ(vb::CurDir(), "C:\\work");
    EXPECT_EQ(bx::HostPath("sub\\f.txt"), C("work/sub/f.txt"));
    EXPECT_EQ(bx::HostPath("..\\other"), C("other"));
    // A leading backslash without a drive starts at the root of the current drive, here C:, not at
    // the current folder.
    EXPECT_EQ(bx::HostPath("\\top"), C("top"));
    // A drive letter without a backslash is relative: on the current drive it follows the current
    // folder.
    EXPECT_EQ(bx::HostPath("C:rel"), C("work/rel"));
    EXPECT_EQ(bx::HostPath("Z:rel"), "/rel");  // not the current drive: its root
    // The name is made absolute and its ".." removed although no "x" exists.
    EXPECT_EQ(bx::FullWindowsPath("sub\\..\\x"), "C:\\work\\x");

    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_EQ(std::string(buf, n), "C:\\work");
    char tiny[4];
    // "C:\work" has 7 characters and the NUL makes 8. On success, as above, the result leaves the
    // NUL out.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), 8u);  // size needed, with the NUL
}

TEST_F(PathsTest, WindowsPathOfHostPaths) {
    EXPECT_EQ(bx::WindowsPath(C("")), "C:\\");
    EXPECT_EQ(bx::WindowsPath(C("a/b.txt")), "C:\\a\\b.txt");
    EXPECT_EQ(bx::WindowsPath("/"), "Z:\\");
    EXPECT_EQ(bx::WindowsPath("/usr/lib/x"), "Z:\\usr\\lib\\x");
    // A folder whose name merely starts like drive C:'s is not on C:.
    EXPECT_EQ(bx::WindowsPath(driveC_ + "x/y"), "Z:" + std::string("\\") +
                                                    [&] {
                                                        // Dropping the leading "/" leaves the part that
                                                        // follows "Z:\".
                                                        std::string s = (driveC_ + "x/y").substr(1);
                                                        for (char& ch : s)
                                                            if (ch == '/') ch = '\\';
                                                        return s;
                                                    }());
    // Windows to host and back must return the same text, on both drives.
    for (const std::string w : {"C:\\a\\b", "Z:\\etc\\hosts"}) EXPECT_EQ(bx::WindowsPath(bx::HostPath(w)), w);
}

TEST_F(PathsTest, ChangingDirectoryAndDriveFails) {
    // A failed change must name its reason: a missing folder gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\does\\not\\exist"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectoryA("Q:\\"));
    try {
        vb::ChDir("C:\\missing");
        FAIL() << "no error";
    } catch (const com::Error& e) {
        // 76 is Visual Basic's "Path not found".
        EXPECT_EQ(e.Number, 76);
    }
    try {
        vb::ChDrive("Q");
        FAIL() << "no error";
    } catch (const com::Error& e) {
        // 68 is Visual Basic's "Device unavailable": the drive itself is missing, not a folder on
        // it.
        EXPECT_EQ(e.Number, 68);
    }
    // Starts from a known place on C:, so that the drive changes below do not depend on where the
    // process was.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    vb::ChDrive("z");
    EXPECT_EQ(vb::CurDir(), "Z:\\");
    vb::ChDrive("Z");  // already there: stays
    EXPECT_EQ(vb::CurDir(), "Z:\\");
    vb::ChDrive("C:");
    EXPECT_EQ(vb::CurDir(), "C:\\");
}

TEST_F(PathsTest, LinksOnDriveCStayOnDriveC) {
    // A neighbour of drive C:'s folder: on the host, but not below the drive.
    std::string outside = fs::path(driveC_).parent_path().string() + "/outside_of_c";
    fs::create_directories(outside);
    std::ofstream(outside + "/secret.txt") << "not for C:";
    fs::create_directories(C("Data/Sub"));
    std::ofstream(C("Data/Sub/file.txt")) << "on C:";
    // The link that uses this lies in Data, so the first ".." leads to the drive's root and the
    // second one out of it.
    const std::string relOut = "../../" + fs::path(outside).filename().string();

    struct Case {
        const char* link;    // made below C:
        std::string target;  // what it points at
        const char* windows;
        std::string host;    // "" when it cannot be mapped; "<C>" stands for drive C:'s folder
    };
    // A link is judged by where it leads: outside the drive or round in a circle gives no path,
    // even when the target does not exist yet. Where it is accepted, the result keeps the link's
    // own name: "C:\Inside\file.txt" stays below Inside and does not become Data/Sub.
    const std::vector<Case> cases = {
        {"Out", outside, "C:\\Out\\secret.txt", ""},
        {"OUTFILE", outside + "/secret.txt", "C:\\outfile", ""},
        {"Data/Up", relOut, "C:\\Data\\Up\\secret.txt", ""},
        {"Dangling", outside + "/new.txt", "C:\\Dangling", ""},
        {"Root", "/", "C:\\Root\\etc\\passwd", ""},
        {"Loop1", "Loop2", "C:\\Loop1\\x", ""},
        {"Loop2", "Loop1", "C:\\Loop2", ""},
        {"Inside", "Data/Sub", "C:\\Inside\\file.txt", "<C>/Inside/file.txt"},
        {"Data/Sideways", "../Data/Sub/file.txt", "C:\\data\\sideways", "<C>/Data/Sideways"},
        {"Absolute", driveC_ + "/Data", "C:\\Absolute\\SUB\\File.txt", "<C>/Absolute/Sub/file.txt"},
        {"Self", ".", "C:\\Self\\Data\\Sub", "<C>/Self/Data/Sub"},
        // Installed programs are links to the platform's program folder.
        {"Installed.exe", bx::testing::ProgramDir() + "/bx_files_helper", "C:\\installed.EXE",
         "<C>/Installed.exe"},
    };
    // The links are all made before the first lookup, because some point at each other: Loop1
    // needs Loop2 to be there to form the circle.
    for (const Case& c : cases) fs::create_symlink(c.target, C(c.link));
    for (const Case& c : cases) {
        std::string expected = c.host;
        if (expected.rfind("<C>", 0) == 0) expected = driveC_ + expected.substr(3);
        EXPECT_EQ(bx::HostPath(c.windows), expected) << c.windows;
    }
    // A name not there yet, behind a link that stays on C:, can be created.
    EXPECT_EQ(bx::HostPath("C:\\Inside\\New\\a.txt"), C("Inside/New/a.txt"));
    // The folder outside is still reachable the ordinary way, on Z:.
    EXPECT_EQ(bx::HostPath("Z:" + outside + "/secret.txt"), outside + "/secret.txt");
}

}  // namespace
