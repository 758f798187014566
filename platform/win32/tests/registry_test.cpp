/*
 * Checks the registry calls against hives kept as REGEDIT4 text files, one for the machine and one
 * for the user. The environment variable BX_REGISTRY says which folder holds them, and the fixture
 * points it at a new folder for each test. A typical test writes through the calls, compares the
 * file's text, and then moves to a copy of the files and reads everything back, so that the
 * answers can come only from the disk. Others write the file by hand to see how changed, malformed
 * or unreadable hives are treated. The variable and the machine hive's read-only switch belong to
 * the whole process, so both are reset after each test.
 */
#include "platform/win32/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" and "\n" as given. The stream closes on return, so the text is in the
// file before the next registry call.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The length is given because the data holds NULs. A length one above the text's own takes in the
// literal's closing NUL: Bytes("abc", 4) is "abc" plus NUL, as a REG_SZ is stored.
std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

// Every test gets its own hive folder, so a broken or read-only hive never
// leaks into another test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("BX_REGISTRY");
        // Copied at once, since the pointer from getenv may not survive the setenv that follows.
        saved_ = old ? old : "";
        PointAt(bx::testing::MakeTempDir("hives"));
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT does not reach its own reset, so the switch is
        // cleared here.
        bx::SetMachineHiveReadOnly(false);
        setenv("BX_REGISTRY", saved_.c_str(), 1);
    }

    // Keeps folder_ and the environment variable in step: the tests look into folder_ while the
    // registry goes by the variable.
    void PointAt(const std::string& dir) {
        folder_ = dir;
        setenv("BX_REGISTRY", dir.c_str(), 1);
    }

    // Moves to a copy of the hive files: nothing of this process's earlier
    // state can answer, only what the files hold.
    void FreshCopy() {
        std::string dir = bx::testing::MakeTempDir("copy");
        for (const char* f : {"HKLM.reg", "HKCU.reg"}) {
            // A hive that the test has not written has no file yet and is left out.
            if (fs::exists(fs::path(folder_) / f)) fs::copy_file(fs::path(folder_) / f, fs::path(dir) / f);
        }
        PointAt(dir);
    }

    // Opens the key, creating it when missing, and hands the caller a handle to close. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value; after a failure the
    // returned handle may be 0.
    HKEY Create(HKEY root, const char* path, REGSAM sam = KEY_ALL_ACCESS) {
        HKEY k = 0;
        DWORD disp = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &k, &disp),
                  ERROR_SUCCESS)
            << path;
        return k;
    }

    // Reads a value of any length in two calls: the first has no buffer and only learns the size,
    // the second fetches the data. `data` gets the stored bytes as they are, including the NUL of
    // a text.
    LONG Query(HKEY k, const char* name, DWORD& type, std::string& data) {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        data.assign(size, '\0');
        rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // The second call sets `size` to the bytes it delivered, and the string is cut to that.
        data.resize(size);
        return rc;
    }

    LONG SetSz(HKEY k, const char* name, const std::string& text) {
        // The size passed below is the text's length plus one, so the closing NUL is stored with
        // it.
        return RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }

    std::string HiveText(const char* file) { return bx::testing::FileBytes(folder_ + "/" + file); }

    std::string saved_;
    std::string folder_;
};

TEST_F(RegistryTest, PathsAndValueNamesIgnoreCaseAndKeepTheirSpelling) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Brixola AB\\Brixola 3\\DB");
    ASSERT_EQ(SetSz(k, "ConnStr", "abc"), ERROR_SUCCESS);
    RegCloseKey(k);
    FreshCopy();

    // The last spelling also ends in a backslash, which is accepted when opening a key.
    for (const char* path : {"SOFTWARE\\BRIXOLA AB\\BRIXOLA 3\\DB", "software\\brixola ab\\brixola 3\\db",
                             "Software\\bRIXOLA aB\\Brixola 3\\dB\\"}) {
        HKEY h = 0;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &h), ERROR_SUCCESS) << path;
        DWORD type = 0;
        std::string data;
        ASSERT_EQ(Query(h, "CONNSTR", type, data), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(data, Bytes("abc", 4));
        RegCloseKey(h);
    }

    // Reopening under another spelling neither renames nor duplicates anything.
    HKEY db = Create(HKEY_CURRENT_USER, "SOFTWARE\\BRIXOLA AB\\BRIXOLA 3\\db");
    // Replaces the data of "ConnStr"; the file must then hold "x" under the first spelling and no
    // trace of "abc".
    ASSERT_EQ(SetSz(db, "CONNSTR", "x"), ERROR_SUCCESS);
    RegCloseKey(db);
    HKEY again = Create(HKEY_CURRENT_USER, "SOFTWARE\\BRIXOLA AB");
    char name[64];
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(again, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Brixola 3");
    cch = sizeof name;
    // There is no second key: the other spelling led to the one that was there.
    EXPECT_EQ(RegEnumKeyExA(again, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(again);
    std::string text = HiveText("HKCU.reg");
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Brixola AB\\Brixola 3\\DB]"), std::string::npos) << text;
    // The capitals were used only for reopening, so they must not have reached the file.
    EXPECT_EQ(text.find("BRIXOLA"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ConnStr\"=\"x\""), std::string::npos) << text;
}

TEST_F(RegistryTest, EveryValueTypeSurvivesTheFile) {
    std::string longBinary;
    // 7 and 256 share no factor, so the first 256 bytes take on every byte value once; the other
    // 44 start over.
    for (int i = 0; i < 300; ++i) longBinary.push_back(static_cast<char>(i * 7));
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
        const char* line;  // how the value reads in the file ("" when no single line shows it)
    } cases[] = {
        {"", REG_SZ, Bytes("default", 8), "@=\"default\""},
        {"Text", REG_SZ, Bytes("Brixola AB", 11), "\"Text\"=\"Brixola AB\""},
        {"Escapes", REG_SZ, Bytes("C:\\Data \"x\"", 12), "\"Escapes\"=\"C:\\\\Data \\\"x\\\"\""},
        {"Quote\"Name\\", REG_SZ, Bytes("v", 2), "\"Quote\\\"Name\\\\\"=\"v\""},
        {"Empty", REG_SZ, Bytes("", 1), "\"Empty\"=\"\""},
        {"NoNul", REG_SZ, Bytes("ab", 2), "\"NoNul\"=hex(1):61,62"},
        {"TwoLines", REG_SZ, Bytes("a\r\nb", 5), "\"TwoLines\"=hex(1):61,0d,0a,62,00"},
        {"Latin", REG_SZ, Bytes("\xe5\xe4\xf6", 4), ""},
        {"n", REG_DWORD, Bytes("\x2a\0\0\0", 4), "\"n\"=dword:0000002a"},
        {"Big", REG_DWORD, Bytes("\x78\x56\x34\xf2", 4), "\"Big\"=dword:f2345678"},
        {"ShortDword", REG_DWORD, Bytes("\x01\x02", 2), "\"ShortDword\"=hex(4):01,02"},
        {"Path", REG_EXPAND_SZ, Bytes("%TEMP%\\x", 9), "\"Path\"=hex(2):25,54,45,4d,50,25,5c,78,00"},
        {"Multi", REG_MULTI_SZ, Bytes("a\0bc\0\0", 6), "\"Multi\"=hex(7):61,00,62,63,00,00"},
        {"Bin", REG_BINARY, Bytes("\x00\xff\x10", 3), "\"Bin\"=hex:00,ff,10"},
        {"EmptyBin", REG_BINARY, std::string(), "\"EmptyBin\"=hex:"},
        {"LongBin", REG_BINARY, longBinary, ""},
        {"None", REG_NONE, Bytes("\x01", 1), "\"None\"=hex(0):01"},
    };
    HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Types");
    // The order of this loop matters: the enumeration at the end expects the values in the order
    // of the table.
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetValueExA(k, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    }
    RegCloseKey(k);
    std::string text = HiveText("HKLM.reg");
    // The header must be the very first thing in the file, so the position is checked and not just
    // its presence.
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u) << text;
    for (const Case& c : cases) {
        if (*c.line) {
            // The added line break makes sure that the line ends there and is not just the
            // beginning of a longer one.
            EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << text;
        }
    }

    FreshCopy();
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\types", 0, KEY_READ, &k), ERROR_SUCCESS);
    for (const Case& c : cases) {
        // A type that no case uses, so an unset result cannot pass.
        DWORD type = 99;
        std::string data;
        ASSERT_EQ(Query(k, c.name, type, data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
    // Values enumerate in the order they were created.
    for (DWORD i = 0; i < std::size(cases); ++i) {
        char name[64];
        DWORD cch = sizeof name, type = 0, size = 0;
        ASSERT_EQ(RegEnumValueA(k, i, name, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_STREQ(name, cases[i].name);
        // On the way in `cch` counts the whole buffer; on the way out it is the name's length
        // without the NUL, so 0 for the default value.
        EXPECT_EQ(cch, std::strlen(cases[i].name));
        EXPECT_EQ(type, cases[i].type);
        EXPECT_EQ(size, cases[i].data.size());
    }
    RegCloseKey(k);
}

TEST_F(RegistryTest, ShortBufferReportsTheNeededSize) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Sizes");
    ASSERT_EQ(SetSz(k, "v", "hello"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);  // the terminating NUL counts
    EXPECT_EQ(type, REG_SZ);

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // One byte short of the six that "hello" needs with its NUL. The call must refuse and put the
    // needed size in `size`.
    size = 5;
    EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buf[5], '#');  // nothing written past what the caller offered

    size = 6;
    ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(buf, "hello");

    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(k, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // The enumerated name and data follow the same rules.
    char name[2];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    cch = 1;
    EXPECT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = sizeof name;
    // The name fits this time and only the data is too large, so the error and the needed size
    // concern the data.
    size = 3;
    EXPECT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnumeratesSubkeysInNameOrder) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Enum");
    // Created out of order on purpose, so that the order of creation cannot pass for the order of
    // names.
    for (const char* n : {"gamma", "Alpha", "beta"}) RegCloseKey(Create(parent, n));
    RegCloseKey(Create(parent, "beta\\inner"));  // a grandchild is not a child

    std::vector<std::string> names;
    char name[16];
    DWORD i = 0;
    while (true) {
        // Set again in each round, because the call replaces it with the length of the name found.
        DWORD cch = sizeof name;
        LONG rc = RegEnumKeyExA(parent, i++, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(cch, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    DWORD cch = 5;  // "Alpha" needs 6 with its NUL
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    HKEY readOnly = 0;
    // The right to read values does not include the right to list subkeys.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Enum", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
    cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(readOnly, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, CreateReportsNewOrExistingKeys) {
    HKEY k = 0;
    DWORD disp = 0;
    // Neither A nor B exists yet; the one call has to create them on the way to C.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\a\\b\\c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
    // Every key on the way was created, empty keys survive the file.
    FreshCopy();
    // Neither B nor C holds a value, so they are found in the copy only if empty keys are written
    // to the file.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B\\C", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);

    struct Bad {
        const char* path;
        LONG rc;
    } bad[] = {
        {"\\Software", ERROR_BAD_PATHNAME},
        {"Software\\\\A", ERROR_BAD_PATHNAME},
        {"Software\\Line\nBreak", ERROR_INVALID_PARAMETER},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, b.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), b.rc)
            << b.path;
        // `k` still held the number of a closed handle before the first round, so a failed call
        // must have set it to 0.
        EXPECT_EQ(k, 0u);
    }
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // A number that was not handed out as a handle is refused, both as a parent key and for
    // closing.
    EXPECT_EQ(RegOpenKeyExA(0x1234, "x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(0x1234), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeleteRules) {
    // Creates Child on the way to Leaf. `k` stays open on Leaf, to see what becomes of it when the
    // key is deleted.
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Del\\Child\\Leaf");
    ASSERT_EQ(SetSz(k, "v", "1"), ERROR_SUCCESS);
    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Del");

    EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_ACCESS_DENIED);  // it still has a subkey
    EXPECT_EQ(RegDeleteKeyA(parent, "Nothing"), ERROR_FILE_NOT_FOUND);
    // Deleted by another path and spelling than the one `k` was opened with; the open handle must
    // notice all the same.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\DEL\\child\\LEAF"), ERROR_SUCCESS);
    // The open handle of the deleted key now fails.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, &type, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetSz(k, "v", "2"), ERROR_KEY_DELETED);
    // The handle is still to be closed after its key is gone.
    RegCloseKey(k);
    // Child has no subkey left now, so the deletion refused above goes through.
    EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(parent, "Child", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(SetSz(parent, "Keep", "a"), ERROR_SUCCESS);
    ASSERT_EQ(SetSz(parent, "Gone", "b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(parent, "GONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(parent, "Gone"), ERROR_FILE_NOT_FOUND);
    FreshCopy();
    HKEY fresh = 0;
    // Opened anew: `parent` belongs to the folder in use before the copy, and the deletions have
    // to show in the copied file.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del", 0, KEY_READ, &fresh), ERROR_SUCCESS);
    std::string data;
    EXPECT_EQ(Query(fresh, "Gone", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query(fresh, "Keep", type, data), ERROR_SUCCESS);
    char name[16];
    DWORD cch = sizeof name;
    // Child must be gone from the file too, not just from memory.
    EXPECT_EQ(RegEnumKeyExA(fresh, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(fresh);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, HandleRightsAreEnforced) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Rights"));
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ, &k), ERROR_SUCCESS);
    // The rights come from how this handle was opened, not from the key: the same key was fully
    // writable through the handle above.
    EXPECT_EQ(SetSz(k, "v", "x"), ERROR_ACCESS_DENIED);
    // There is no value "v" at this point, yet the answer is ERROR_ACCESS_DENIED, so the rights
    // are checked before the value is looked up.
    EXPECT_EQ(RegDeleteValueA(k, "v"), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    EXPECT_EQ(SetSz(k, "v", "x"), ERROR_SUCCESS);
    DWORD size = 0;
    // It works the other way too: a handle opened only for writing cannot read back what it has
    // just stored.
    EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
}

TEST_F(RegistryTest, ReadOnlyMachineHiveRefusesWrites) {
    // Opened with full rights while the hive is writable, and kept open to test it again after the
    // switch.
    HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3");
    ASSERT_EQ(SetSz(k, "Before", "1"), ERROR_SUCCESS);
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3\\Leaf"));
    // Compared at the end with the hive after the refused writes, which must not have changed a
    // byte.
    std::string before = HiveText("HKLM.reg");

    bx::SetMachineHiveReadOnly(true);
    EXPECT_TRUE(bx::MachineHiveReadOnly());
    HKEY h = 0;
    DWORD disp = 0;
    // Only KEY_READ is asked for, but the key is missing and making it would be a write, so it is
    // refused.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &h, &disp),
              ERROR_ACCESS_DENIED);
    // Opening an existing machine key for writing is refused as for a user
    // without administrator rights; for reading it works.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", 0, nullptr, 0, 0x001F, nullptr,
                              &h, &disp),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", 0, KEY_WRITE, &h),
              ERROR_ACCESS_DENIED);
    // With reading rights on a key that exists there is nothing to write, so even the creating
    // call succeeds and reports the key as existing.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Brixola 3", 0, nullptr, 0, KEY_READ,
                              nullptr, &h, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(Query(h, "Before", type, data), ERROR_SUCCESS);
    RegCloseKey(h);

    // A handle opened while the hive was writable cannot write either.
    EXPECT_EQ(SetSz(k, "After", "2"), ERROR_ACCESS_DENIED);
    // The root's handle is not opened by anyone, so the read-only rule has to cover it as well.
    EXPECT_EQ(SetSz(HKEY_LOCAL_MACHINE, "Root", "2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(k, "Before"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(k, "Leaf"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(HiveText("HKLM.reg"), before);

    // The user's hive is not affected.
    HKEY user = Create(HKEY_CURRENT_USER, "Software\\Still");
    EXPECT_EQ(SetSz(user, "ok", "1"), ERROR_SUCCESS);
    RegCloseKey(user);

    bx::SetMachineHiveReadOnly(false);
    // The handle opened before the switch writes again without being reopened: the switch is
    // looked at when writing and does not take rights away from the handle.
    EXPECT_EQ(SetSz(k, "After", "2"), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnvironmentMakesMachineHiveReadOnly) {
    HKEY k = 0;
    DWORD disp = 0;
    // Set while the process is running, so the variable has to be looked at after this point and
    // not just once at the start.
    setenv("BX_HKLM_READONLY", "1", 1);
    LONG machine =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Env", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp);
    // Asked while the variable is still set: it must hold back only the machine hive.
    LONG user = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Env", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp);
    RegCloseKey(k);
    // Removed before the results are checked, so that a failed check that ends the test cannot
    // leave it set for the next one.
    unsetenv("BX_HKLM_READONLY");
    EXPECT_EQ(machine, ERROR_ACCESS_DENIED);
    EXPECT_EQ(user, ERROR_SUCCESS);
    // The same call that was refused succeeds once the variable is gone.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Env", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryTest, OpenKeysSeeChangesMadeToTheFile) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Live");
    ASSERT_EQ(SetSz(k, "v", "old"), ERROR_SUCCESS);
    // Another writer replaces the file (same size, so the change shows in
    // the file's identity, not its length).
    std::string path = folder_ + "/HKCU.reg";
    std::string text = HiveText("HKCU.reg");
    size_t at = text.find("\"old\"");
    ASSERT_NE(at, std::string::npos);
    // Both texts have five characters with their quotes, so the file keeps its size.
    text.replace(at, 5, "\"new\"");
    std::string tmp = path + ".other";
    WriteText(tmp, text);
    // The rename puts a different file under the same name in one step, so a reader finds either
    // the old hive or the new one, not half of one.
    fs::rename(tmp, path);

    DWORD type = 0;
    std::string data;
    // `k` was opened before the change and must still deliver the new data.
    ASSERT_EQ(Query(k, "v", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes("new", 4));
    RegCloseKey(k);
}

TEST_F(RegistryTest, MalformedHiveIsReportedAndLeftAlone) {
    struct Case {
        const char* text;
        size_t line;
    } cases[] = {
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"1\"\n\"b\"=dword:xyz\n", 5},
        {"Windows Registry Editor Version 5.00\n", 1},
        {"REGEDIT4\n\"a\"=\"1\"\n", 2},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\r\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"unterminated\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n  02,\\\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:1ff\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A\\\\B]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=-\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\\n\"=\"x\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\ngarbage\n", 3},
    };
    for (const Case& c : cases) {
        // A folder for each case, so that neither a lock nor a machine hive from the case before
        // has a part in the result.
        PointAt(bx::testing::MakeTempDir("bad"));
        std::string path = folder_ + "/HKCU.reg";
        WriteText(path, c.text);

        ::testing::internal::CaptureStderr();
        HKEY k = 0;
        // Opening, creating and setting all have to read the hive first, so each one must report
        // the damage. The results are checked only after the capture ends, so that failure
        // messages are not swallowed.
        LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k);
        LONG create = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                      nullptr);
        LONG set = SetSz(HKEY_CURRENT_USER, "v", "x");
        std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(open, ERROR_BADDB) << c.text;
        EXPECT_EQ(create, ERROR_BADDB) << c.text;
        EXPECT_EQ(set, ERROR_BADDB) << c.text;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find("line " + std::to_string(c.line) + ":"), std::string::npos) << c.text << " -> " << err;
        // The attempted writes must not replace the text, or whatever could still be repaired by
        // hand would be lost.
        EXPECT_EQ(bx::testing::FileBytes(path), c.text);
        // The machine hive is a file of its own and still works.
        HKEY m = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Fine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(m);
    }
}

TEST_F(RegistryTest, HiveThatCannotBeReadIsAnErrorNotAnEmptyHive) {
    // A folder where the file should be: it exists, but no read gets its text
    // (whatever rights the test runs with).
    std::string path = folder_ + "/HKCU.reg";
    // The file's name is now taken by a folder, which also stops a new hive file from being put in
    // its place unnoticed.
    fs::create_directory(path);
    ::testing::internal::CaptureStderr();
    HKEY k = 0;
    LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k);
    LONG create =
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    LONG set = SetSz(HKEY_CURRENT_USER, "v", "x");
    std::string err = ::testing::internal::GetCapturedStderr();
    // The exact code is left open. What matters is that it is neither success nor "not found",
    // which a caller would read as a key that simply does not exist.
    for (LONG rc : {open, create, set}) {
        EXPECT_NE(rc, ERROR_SUCCESS);
        EXPECT_NE(rc, ERROR_FILE_NOT_FOUND) << "an unreadable hive was taken for an empty one";
    }
    EXPECT_NE(err.find("cannot read hive file " + path), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(path)) << "the unreadable hive was replaced";
}

TEST_F(RegistryTest, HiveFilesAreCreatedWithTheirOwnRights) {
    // With a mask of 0 the files get exactly the rights asked for at their creation; a usual mask
    // could hide rights that are too wide.
    mode_t old = ::umask(0);  // the rights must not depend on the caller's mask
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Mine");
    RegCloseKey(k);
    k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared");
    RegCloseKey(k);
    ::umask(old);
    // The user's hive and its lock are for the owner alone (0600), while other users may read the
    // machine hive (0644).
    struct Case {
        const char* file;
        fs::perms expected;
    } cases[] = {
        {"HKCU.reg", fs::perms::owner_read | fs::perms::owner_write},
        {"HKCU.reg.lock", fs::perms::owner_read | fs::perms::owner_write},
        {"HKLM.reg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
    };
    for (const Case& c : cases) {
        // Only the permission bits are compared.
        fs::perms p = fs::status(folder_ + "/" + c.file).permissions() & fs::perms::all;
        EXPECT_EQ(p, c.expected) << c.file;
    }
}

TEST_F(RegistryTest, ValueRepeatedInTheFileKeepsItsPlaceAndTheLastData) {
    // Key A comes up twice, the second time as "a", with B in between. "ONE" replaces the data of
    // "one" and "two" that of "Two", each in its old place, and "three" is added at the end. So A
    // reads one = dword 9, Two = "22", three = "3".
    WriteText(folder_ + "/HKCU.reg",
              "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"one\"=\"1\"\n\"Two\"=\"2\"\n\"ONE\"=dword:00000009\n"
              "[HKEY_CURRENT_USER\\B]\n\"one\"=\"b\"\n[HKEY_CURRENT_USER\\a]\n\"two\"=\"22\"\n\"three\"=\"3\"\n");
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD len = sizeof name;
        // Any result but success ends the loop; if that happens too early, the comparison of the
        // names shows it.
        if (RegEnumValueA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, len);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "Two", "three"}));
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(Query(k, "one", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // The type changes with the data: the text "1" has become the number 9, stored lowest byte
    // first.
    EXPECT_EQ(data, Bytes("\x09\0\0\0", 4));
    ASSERT_EQ(Query(k, "TWO", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes("22", 3));
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "B", 0, KEY_READ, &k), ERROR_SUCCESS);
    // B has a value of the same name, which the repeats in A must not have touched.
    ASSERT_EQ(Query(k, "one", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes("b", 2));
    RegCloseKey(k);
}

TEST_F(RegistryTest, RepairedHiveIsReadAgain) {
    std::string path = folder_ + "/HKCU.reg";
    WriteText(path, "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=oops\n");
    ::testing::internal::CaptureStderr();
    HKEY k = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_BADDB);
    ::testing::internal::GetCapturedStderr();
    // Written over the broken text in the same folder, so the earlier failure must not have been
    // remembered as the hive's state.
    WriteText(path, "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:00000007\n");
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(Query(k, "v", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, Bytes("\x07\0\0\0", 4));
    RegCloseKey(k);
}

TEST_F(RegistryTest, TwoWriterProcessesLoseNothing) {
    constexpr int kValues = 200;
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        // Both children inherit the environment and so work on the same hive folder, each under
        // value names of its own.
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            // The child counts its failures and passes them on in its exit code, because a failed
            // EXPECT in the child would not be known to the parent.
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                HKEY k = 0;
                // The key is opened again for each value, so that the two processes keep taking
                // turns on the same file with whole cycles of opening, setting and closing.
                if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &k, nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (SetSz(k, name.c_str(), name) != ERROR_SUCCESS) ++failures;
                RegCloseKey(k);
            }
            // _exit leaves at once: the child must not go on to the rest of the test, run the
            // fixture's TearDown or write out buffered output a second time.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status means something only for a child that ended by itself, so this is
        // checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // FreshCopy moves folder_ on, but the search for leftovers below needs the folder that the
    // children wrote to.
    std::string written = folder_;
    FreshCopy();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
    int found = 0;
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kValues; ++i) {
            std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            DWORD type = 0;
            std::string data;
            // SetSz stored the NUL too, so it belongs to the expected data.
            if (Query(k, name.c_str(), type, data) == ERROR_SUCCESS && data == name + '\0') ++found;
        }
    }
    // 400 values. Had one process written the file back from a state read before the other's last
    // change, some of the other's values would be missing.
    EXPECT_EQ(found, 2 * kValues);
    RegCloseKey(k);
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(written)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

}  // namespace
