/*
 * Checks the private profile calls against real files on disk. Tables of cases give a file's
 * starting text, the call to make, and the exact buffer or file bytes expected afterwards, so that
 * trimming, quoting, truncation and line ends are pinned to the byte. Reads are checked for
 * staying inside the caller's buffer, and writes for reading back, for leaving the file alone when
 * nothing changes and for refusing text that would break the format. The last tests cover file
 * mode, symbolic links and the mapping of Windows paths to host folders.
 */
#include "platform/win32/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/environment.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\n" and "\r\n" just as the case spells them. The stream closes on return, so
// the call under test sees the whole text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The counter gives each call its own file name, so one case never reads what another wrote.
// Without content only the path is made, and no file.
std::string NewFile(const std::optional<std::string>& content) {
    static int n = 0;
    std::string path = bx::testing::MakeTempDir("ini") + "/f" + std::to_string(++n) + ".ini";
    if (content) WriteText(path, *content);
    return path;
}

const std::string kPlugins = "[Settings]\r\nCompany=Brixola AB\r\nHostApp=Brixola 3\r\n";

// One read and its exact result. A null section asks for the section names and a null key for the
// key names of a section; count leaves out the final NUL.
struct ReadCase {
    const char* what;
    std::optional<std::string> file;  // no file when empty
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    std::string want;  // the buffer up to and with the terminating NUL(s)
    DWORD count;
};

// Takes the length explicitly because a string built from a bare pointer would stop at the first
// NUL. Z("Company\0HostApp\0", 17) is two names of 7 characters with a NUL each, 16 bytes, plus
// the literal's own NUL that ends the list.
std::string Z(const char* s, size_t n) { return std::string(s, n); }

TEST(IniFile, ReadRules) {
    // These two lengths sit on either side of what a 1024-byte buffer holds beside its NUL: 1023
    // characters fit, and the 1024th, the "w", is cut.
    const std::string v1023(1023, 'v');
    const std::string v1024 = v1023 + "w";
    // A cut value returns size - 1, so "abcdef" in 4 bytes gives "abc" and 3. A cut list returns
    // size - 2, since it ends in two NULs: in 11 bytes "Company", its NUL and "H" make 9. A list
    // with no names is two NULs and a count of 0. An empty value that is present wins over the
    // default.
    const ReadCase cases[] = {
        {"plain", kPlugins, "Settings", "Company", "", 1024, Z("Brixola AB", 11), 10},
        {"names ignore case", "[SETTINGS]\nCOMPANY=x\n", "settings", "cOmPaNy", "", 1024, Z("x", 2), 1},
        {"blanks trimmed", "  [ Settings ]  \n\t Company \t=   Brixola AB  \t\n", "Settings", "Company", "", 1024,
         Z("Brixola AB", 11), 10},
        {"blanks in the query", kPlugins, " Settings ", " Company ", "", 1024, Z("Brixola AB", 11), 10},
        {"double quotes", "[s]\nk=\"  quoted  \"\n", "s", "k", "", 1024, Z("  quoted  ", 11), 10},
        {"single quotes", "[s]\nk='abc'\n", "s", "k", "", 1024, Z("abc", 4), 3},
        {"one pair only", "[s]\nk=\"\"x\"\"\n", "s", "k", "", 1024, Z("\"x\"", 4), 3},
        {"unmatched quotes stay", "[s]\nk=\"abc'\n", "s", "k", "", 1024, Z("\"abc'", 6), 5},
        {"lone quote stays", "[s]\nk=\"\n", "s", "k", "", 1024, Z("\"", 2), 1},
        {"empty quotes", "[s]\nk=\"\"\n", "s", "k", "d", 1024, Z("", 1), 0},
        {"comment line", "[s]\n;k=hidden\n  ; k=hidden too\nk=shown\n", "s", "k", "", 1024, Z("shown", 6), 5},
        {"semicolon inside a value", "[s]\nk=a ; b\n", "s", "k", "", 1024, Z("a ; b", 6), 5},
        {"equals inside a value", "[s]\nurl=a=b\n", "s", "url", "", 1024, Z("a=b", 4), 3},
        {"other section's key", "[Other]\nk=no\n[s]\nk=yes\n", "s", "k", "", 1024, Z("yes", 4), 3},
        {"key only in other section", "[s]\nj=1\n[t]\nk=no\n", "s", "k", "def", 1024, Z("def", 4), 3},
        {"line without =", "[s]\nk\n", "s", "k", "def", 1024, Z("def", 4), 3},
        {"crlf", "[s]\r\nk=v\r\n", "s", "k", "", 1024, Z("v", 2), 1},
        {"no final line end", "[s]\nk=v", "s", "k", "", 1024, Z("v", 2), 1},
        {"empty value is no default", "[s]\nk=\n", "s", "k", "def", 1024, Z("", 1), 0},
        {"missing file", std::nullopt, "s", "k", "def", 1024, Z("def", 4), 3},
        {"missing section", kPlugins, "Nope", "Company", "def", 1024, Z("def", 4), 3},
        {"missing key", kPlugins, "Settings", "Nope", "def", 1024, Z("def", 4), 3},
        {"default trailing blanks", kPlugins, "Settings", "Nope", "d e  \t", 1024, Z("d e", 4), 3},
        {"null default", kPlugins, "Settings", "Nope", nullptr, 1024, Z("", 1), 0},
        {"cut to the buffer", "[s]\nk=abcdef\n", "s", "k", "", 4, Z("abc", 4), 3},
        {"default cut too", std::nullopt, "s", "k", "abcdef", 3, Z("ab", 3), 2},
        {"1023 characters fit 1024", "[s]\nk=" + v1023 + "\n", "s", "k", "", 1024, v1023 + '\0', 1023},
        {"1024 characters cut", "[s]\nk=" + v1024 + "\n", "s", "k", "", 1024, v1023 + '\0', 1023},
        {"keys of a section", kPlugins, "settings", nullptr, "", 1024, Z("Company\0HostApp\0", 17), 16},
        {"sections", "[A]\nk=1\n; [C]\n[B]\n", nullptr, "k", "", 1024, Z("A\0B\0", 5), 4},
        {"keys cut", kPlugins, "Settings", nullptr, "", 11, Z("Company\0H\0\0", 11), 9},
        {"keys of a missing section", kPlugins, "Nope", nullptr, "", 1024, Z("\0", 2), 0},
    };
    for (const ReadCase& c : cases) {
        std::string path = NewFile(c.file);
        if (!c.file) fs::remove(path);
        // The bytes past c.size are never offered to the call, so the '#' at that index must
        // survive.
        std::vector<char> buf(c.size + 8, '#');
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf.data(), c.size, path.c_str());
        EXPECT_EQ(n, c.count) << c.what;
        // Compares by length and not as a C string, so NULs between names and at the end are
        // checked too.
        EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want) << c.what;
        EXPECT_EQ(buf[c.size], '#') << c.what << ": written past the buffer";
    }
}

// A negative number comes back wrapped into UINT: -7 is 4294967289. Parsing stops at the first
// character that is no digit, so "12abc" is 12 and "abc" is 0. The default of 99 is used only when
// the key is missing or its value is empty, and quotes are taken off before the number is read.
TEST(IniFile, ReadsIntegers) {
    std::string path = NewFile("[s]\nn=42\nneg= -7\nlead=12abc\nword=abc\nempty=\nq=\"5\"\n");
    struct {
        const char* key;
        UINT want;
    } cases[] = {
        {"n", 42}, {"NEG", static_cast<UINT>(-7)}, {"lead", 12}, {"word", 0}, {"empty", 99}, {"missing", 99}, {"q", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPrivateProfileIntA("s", c.key, 99, path.c_str()), c.want) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileIntA("s", "n", 99, (path + ".none").c_str()), 99u);
}

// The arguments of one write call. A null value deletes the key, and a null key deletes the whole
// section.
struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// Writes run in order on the same file, and after is compared only once the last is done. An after
// without a value demands that no file exists.
struct WriteCase {
    const char* what;
    std::optional<std::string> before;
    std::vector<Write> writes;
    std::optional<std::string> after;  // the whole file, or no file
};

TEST(IniFile, WritesThenReads) {
    // A write that changes something gives every line a "\r\n" end, even lines it did not touch;
    // one that changes nothing leaves the bytes as they were, "\n" included. A new key goes before
    // the blank line that closes its section, and a new section is set off by a blank line, after
    // the last line has been given its missing end.
    const WriteCase cases[] = {
        {"creates file and section", std::nullopt, {{"Settings", "Company", "Brixola AB"}},
         "[Settings]\r\nCompany=Brixola AB\r\n"},
        {"replaces in place, keeps the spelling", "[Settings]\nCompany=Old\nHostApp=X\n",
         {{"SETTINGS", "company", "New"}}, "[Settings]\r\nCompany=New\r\nHostApp=X\r\n"},
        {"adds a key at the end of its section", "[A]\r\nk1=1\r\n\r\n[B]\r\nk=2\r\n", {{"a", "k2", "2"}},
         "[A]\r\nk1=1\r\nk2=2\r\n\r\n[B]\r\nk=2\r\n"},
        {"adds a section", "[A]\r\nk=1", {{"B", "k", "2"}}, "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n"},
        {"null value deletes the key", "[A]\r\nk=1\r\nj=2\r\n", {{"A", "K", nullptr}}, "[A]\r\nj=2\r\n"},
        {"null key deletes the section", "; top\r\n[A]\r\nk=1\r\n[B]\r\nj=2\r\n", {{"a", nullptr, nullptr}},
         "; top\r\n[B]\r\nj=2\r\n"},
        {"deleting nothing leaves the file", "[A]\nk=1\n", {{"A", "nope", nullptr}, {"Z", nullptr, nullptr}},
         "[A]\nk=1\n"},
        {"deleting in no file creates none", std::nullopt, {{"A", "k", nullptr}}, std::nullopt},
        {"same value leaves the file", "[A]\nk=1\n", {{"A", "k", "1"}}, "[A]\nk=1\n"},
        {"empty value", std::nullopt, {{"A", "k", ""}}, "[A]\r\nk=\r\n"},
        {"comments kept", "[Capture application]\n; note\nDumpTemps=0\n", {{"Capture application", "DumpTemps", "1"}},
         "[Capture application]\r\n; note\r\nDumpTemps=1\r\n"},
    };
    for (const WriteCase& c : cases) {
        std::string path = NewFile(c.before);
        if (!c.before) fs::remove(path);
        for (const Write& w : c.writes) {
            // TRUE is expected even when there was nothing to delete or the value was already
            // there.
            EXPECT_EQ(WritePrivateProfileStringA(w.section, w.key, w.value, path.c_str()), TRUE) << c.what;
        }
        EXPECT_EQ(fs::exists(path), c.after.has_value()) << c.what;
        if (c.after) {
            EXPECT_EQ(bx::testing::FileBytes(path), *c.after) << c.what;
        }
        // Whatever was written last reads back.
        const Write& last = c.writes.back();
        // Deletions have nothing to read back. The default "?" is no case's value, so a key that
        // was not found cannot pass for one that was, not even for the empty value.
        if (last.key && last.value) {
            char buf[64];
            GetPrivateProfileStringA(last.section, last.key, "?", buf, sizeof buf, path.c_str());
            EXPECT_STREQ(buf, last.value) << c.what;
        }
    }
}

TEST(IniFile, RefusesWritesThatWouldNotReadBack) {
    std::string path = NewFile(std::string("[A]\nk=1\n"));
    // Each entry would change meaning when parsed again: a line break ends the value or key early,
    // "]" closes the section name, "=" splits the key, and a key starting with "[" or ";" turns
    // its line into a header or a comment. "x\n[B]" would even open a new section.
    const Write bad[] = {
        {"A", "k", "two\r\nlines"}, {"A", "x\ny", "1"}, {"A]", "k", "1"}, {"A", "a=b", "1"},
        {"A", "[k", "1"},           {"A", ";k", "1"},   {"A", "k", "x\n[B]"},
    };
    for (const Write& w : bad) {
        EXPECT_EQ(WritePrivateProfileStringA(w.section, w.key, w.value, path.c_str()), FALSE) << w.key;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The bare "\n" ends matter: a rewrite of the same content would have turned them into "\r\n".
    EXPECT_EQ(bx::testing::FileBytes(path), "[A]\nk=1\n");
    EXPECT_EQ(WritePrivateProfileStringA(nullptr, "k", "1", path.c_str()), FALSE);
}

// A writer that puts a new file in place of the old one would turn the link into a plain file or
// lose the 0640 mode. The write goes through the link and the checks look at the target.
TEST(IniFile, KeepsFileModeAndWritesThroughLinks) {
    std::string path = NewFile(std::string("[A]\nk=1\n"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string link = path + ".lnk";
    fs::create_symlink(path, link);
    ASSERT_EQ(WritePrivateProfileStringA("A", "k", "2", link.c_str()), TRUE);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(bx::testing::FileBytes(path), "[A]\r\nk=2\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, WindowsPathsMapToTheHost) {
    // Only the folders are made here; the write has to create plugins.ini itself.
    fs::create_directories(bx::DriveCFolder() + "/Brixola/plugins");
    ASSERT_EQ(WritePrivateProfileStringA("Settings", "Company", "Brixola AB", "C:\\Brixola\\plugins\\plugins.ini"),
              TRUE);
    EXPECT_EQ(bx::testing::FileBytes(bx::DriveCFolder() + "/Brixola/plugins/plugins.ini"), "[Settings]\r\nCompany=Brixola AB\r\n");
    char buf[1024];
    // The spelling differs in case from the folders and file on disk, so the path mapping has to
    // match names without regard to case. 10 is the length of "Brixola AB".
    EXPECT_EQ(GetPrivateProfileStringA("Settings", "Company", "", buf, sizeof buf, "c:\\BRIXOLA\\Plugins\\PLUGINS.INI"),
              10u);
    EXPECT_STREQ(buf, "Brixola AB");

    // A folder that does not exist, or a drive that is not mapped.
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", "C:\\Nowhere\\x.ini"), FALSE);
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", "Q:\\x.ini"), FALSE);
    // Reading from an unmapped drive behaves like reading a missing file: the default comes back
    // with its length, 3.
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "def", buf, sizeof buf, "Q:\\x.ini"), 3u);
    EXPECT_STREQ(buf, "def");
}

}  // namespace
