// The settings store: per-user reads with machine defaults copied down,
// machine reads, the 99-character limit, "null", and the write results.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "reg/settings/modRegistry.h"
#include "reg/settings/tests/support/raw_registry.h"

using namespace regtest;
namespace store = modRegistry::thread_root;

namespace {

// Gives each test its own thread root and starts with the machine hive writable. The two helpers
// build the paths a per-user read looks at, so a test can plant values where the store will
// search.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = UniqueRoot("root");
        store::Root() = root;
        bx::SetMachineHiveReadOnly(false);
    }
    // The read-only switch lies outside the fixture, so it is put back here even when a failed
    // ASSERT leaves a test before its own reset.
    void TearDown() override { bx::SetMachineHiveReadOnly(false); }

    std::string user(const std::string& folder) const { return folder.empty() ? root : root + "\\" + folder; }
    // The defaults mirror the user's tree one level down: folder "Sub" in HKCU under root pairs
    // with root\DefaultUserSettings\Sub in HKLM. An empty folder adds no trailing backslash.
    std::string machineDefault(const std::string& folder) const {
        return folder.empty() ? root + "\\DefaultUserSettings" : root + "\\DefaultUserSettings\\" + folder;
    }

    std::string root;
};

// The two sides of the read limit: 99 characters still come back whole, 100 count as missing. The
// letters differ so that a failure shows which value was read.
const std::string k99(99, 'x');
const std::string k100(100, 'y');

// One per-user read: what the user's part and the machine default hold
// beforehand, what the read returns and what the user's part holds afterwards.
struct PerUserCase {
    const char* name;
    std::optional<RawValue> userValue;
    std::optional<std::string> machineDefault;
    std::string expected;
    std::optional<RawValue> userAfter;  // nullopt: the user's key must not exist
};

// The raw bytes of a REG_SZ value include its terminator. It is added as a counted string, because
// appending the literal "\0" would add nothing.
RawValue Sz(const std::string& text) { return {REG_SZ, text + std::string(1, '\0')}; }

// Bytes of a REG_DWORD, lowest first: 7 becomes 07 00 00 00.
std::string Dword(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// A usable user value is REG_SZ of at most 99 characters, even when empty or "null". Otherwise a
// usable machine default replaces it, whatever its type was. Without such a default the user's
// part stays as it was and the read gives "". "null" in any case reads as "" but is stored and
// copied with its own spelling, so it also hides the default.
const PerUserCase kPerUserCases[] = {
    {"user value wins over default", Sz("mine"), "machine", "mine", Sz("mine")},
    {"default copied down", std::nullopt, "machine", "machine", Sz("machine")},
    {"missing everywhere", std::nullopt, std::nullopt, "", std::nullopt},
    {"user null in mixed case", Sz("NuLl"), "machine", "", Sz("NuLl")},
    {"default null copied down as stored", std::nullopt, "nULL", "", Sz("nULL")},
    {"99 characters read whole", Sz(k99), "machine", k99, Sz(k99)},
    {"100 characters replaced by default", Sz(k100), "machine", "machine", Sz("machine")},
    {"100 characters without default", Sz(k100), std::nullopt, "", Sz(k100)},
    {"DWORD replaced by default", RawValue{REG_DWORD, Dword(7)}, "machine", "machine", Sz("machine")},
    {"DWORD without default", RawValue{REG_DWORD, Dword(7)}, std::nullopt, "", RawValue{REG_DWORD, Dword(7)}},
    {"expandable text replaced by default", RawValue{REG_EXPAND_SZ, std::string("%X%\0", 4)}, "machine",
     "machine", Sz("machine")},
    {"empty user text is a value", Sz(""), "machine", "", Sz("")},
    {"default of 99 characters", std::nullopt, k99, k99, Sz(k99)},
    {"default of 100 characters is no default", std::nullopt, k100, "", std::nullopt},
};

class PerUserRead : public StoreTest, public ::testing::WithParamInterface<PerUserCase> {};

TEST_P(PerUserRead, ReadsAndCopiesDown) {
    const PerUserCase& c = GetParam();
    // Runs each case directly under the root and in a nested folder. A new root per pass keeps a
    // value copied down in the first from being found in the second.
    for (const std::string& folder : {std::string(), std::string("Sub\\Inner")}) {
        SCOPED_TRACE("folder '" + folder + "'");
        root = UniqueRoot("peruser");
        store::Root() = root;
        if (c.userValue) SetRaw(HKEY_CURRENT_USER, user(folder), "Val", c.userValue->type, c.userValue->bytes);
        if (c.machineDefault) SetSz(HKEY_LOCAL_MACHINE, machineDefault(folder), "Val", *c.machineDefault);

        EXPECT_EQ(c.expected, store::ReadRegString(folder, "Val"));

        // Compares type and bytes rather than text, so a DWORD left alone and a default written
        // over it as REG_SZ can be told apart.
        auto after = GetRaw(HKEY_CURRENT_USER, user(folder), "Val");
        if (c.userAfter) {
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(c.userAfter->type, after->type);
            EXPECT_EQ(c.userAfter->bytes, after->bytes);
        } else {
            // Looks for the key and not just the value: a read that finds nothing must not leave
            // an empty key behind in the user's hive.
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, user(folder)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PerUserRead, ::testing::ValuesIn(kPerUserCases),
                         [](const auto& info) {
                             std::string n;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. Blanks turn into underscores, so
                             // two case names must not differ in punctuation alone. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// An empty value name means a key's default value in the registry. Both hives hold one here, so a
// read that went on with the empty name could return "machine" and create folder F by copying it
// down.
TEST_F(StoreTest, EmptyKeyNameReadsEmptyWithoutTouchingAnything) {
    SetSz(HKEY_CURRENT_USER, root, "", "default value");
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DefaultUserSettings\\F", "", "machine");
    EXPECT_EQ("", store::ReadRegString("F", ""));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root + "\\F"));
}

// The third argument false selects the machine hive. The user's value is planted first and must
// not show through. Text of 100 characters, "null" in any case and a DWORD all read as "", with no
// default to fall back on.
TEST_F(StoreTest, MachineReadUsesHklmOnly) {
    SetSz(HKEY_CURRENT_USER, root + "\\DB", "Server", "user");
    EXPECT_EQ("", store::ReadRegString("DB", "Server", false));
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DB", "Server", "machine");
    EXPECT_EQ("machine", store::ReadRegString("DB", "Server", false));
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DB", "Long", k100);
    EXPECT_EQ("", store::ReadRegString("DB", "Long", false));
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DB", "Nul", "NULL");
    EXPECT_EQ("", store::ReadRegString("DB", "Nul", false));
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\DB", "Num", REG_DWORD, Dword(3));
    EXPECT_EQ("", store::ReadRegString("DB", "Num", false));
}

TEST_F(StoreTest, MachineReadWithEmptyFolderReadsUnderRoot) {
    SetSz(HKEY_LOCAL_MACHINE, root, "BrixolaPath", "C:\\Brixola\\Brixola.exe");
    EXPECT_EQ("C:\\Brixola\\Brixola.exe", store::ReadRegString("", "BrixolaPath", false));
}

// Reads and writes trim the folder alike, so "\A\B\" and "A\B" name the same key.
TEST_F(StoreTest, FolderLosesOneLeadingAndOneTrailingBackslash) {
    SetSz(HKEY_CURRENT_USER, root + "\\A\\B", "V", "found");
    EXPECT_EQ("found", store::ReadRegString("\\A\\B\\", "V"));
    EXPECT_EQ("found", store::ReadRegString("A\\B", "V"));
    EXPECT_EQ(0, store::WriteRegString("\\A\\B\\", com::Variant("W"), "written"));
    EXPECT_EQ("written", SzText(HKEY_CURRENT_USER, root + "\\A\\B", "W"));
}

// With the last argument true the folder is the whole path below the hive, and the defaults are
// looked up under that path too. The backslashes at its ends are still trimmed.
TEST_F(StoreTest, FolderIncludesRootIgnoresRoot) {
    const std::string whole = UniqueRoot("whole");
    SetSz(HKEY_LOCAL_MACHINE, whole + "\\DefaultUserSettings", "V", "default");
    // A decoy where the path would lead if the root were still put in front; reading it would give
    // "wrong".
    SetSz(HKEY_CURRENT_USER, root + "\\" + whole, "V", "wrong");
    EXPECT_EQ("default", store::ReadRegString(whole, "V", true, true));
    EXPECT_EQ("default", SzText(HKEY_CURRENT_USER, whole, "V"));
    SetSz(HKEY_LOCAL_MACHINE, whole, "M", "machine");
    EXPECT_EQ("machine", store::ReadRegString("\\" + whole + "\\", "M", false, true));
    EXPECT_EQ(0, store::WriteRegString(whole + "\\X", com::Variant("W"), "v", true, true));
    EXPECT_TRUE(GetRaw(HKEY_CURRENT_USER, whole + "\\X", "W").has_value());
}

// The four results of a write, the machine hive read-only where it matters.
struct WriteCase {
    const char* name;
    std::string folder;
    com::Variant keyName;
    bool toUser;
    bool machineReadOnly;
    int16_t expected;
    bool keyCreated;
};

// The codes: 0 is success, 1 means neither a folder nor a key name was given, 2 that the key could
// not be opened or created, 3 that the key is there but the value was refused. An empty key name
// with a folder is not an error: it creates the key alone.
const WriteCase kWriteCases[] = {
    {"nothing to write", "", com::Variant(""), true, false, 1, false},
    {"null key name and no folder", "", com::Variant::Null(), false, false, 1, false},
    {"empty key name creates the folder", "Made", com::Variant(""), true, false, 0, true},
    {"user value written", "DB", com::Variant("Server"), true, true, 0, true},
    {"machine value written", "DB", com::Variant("Server"), false, false, 0, true},
    {"machine key not created when read-only", "DB", com::Variant("Server"), false, true, 2, false},
    {"numeric key name", "DB", com::Variant(int32_t{42}), true, false, 0, true},
    // The registry refuses value names with line breaks: the key exists, the value does not.
    {"value not set", "DB", com::Variant("Bad\nName"), true, false, 3, true},
};

class WriteResult : public StoreTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteResult, AnswersItsCode) {
    const WriteCase& c = GetParam();
    // Set before the write for the machine cases. "user value written" also runs with it on, to
    // show that the user's hive is not affected.
    bx::SetMachineHiveReadOnly(c.machineReadOnly);
    const HKEY hive = c.toUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_EQ(c.expected, store::WriteRegString(c.folder, c.keyName, "value", c.toUser));
    bx::SetMachineHiveReadOnly(false);
    // Writes go to the same path below either hive, never to DefaultUserSettings. With no folder
    // this is the root itself, so the cases with code 1 also prove that the root was not created.
    const std::string path = c.folder.empty() ? root : root + "\\" + c.folder;
    EXPECT_EQ(c.keyCreated, KeyExists(hive, path));
    if (c.expected == 3) {
        EXPECT_FALSE(GetRaw(hive, path, c.keyName.ToString()).has_value());
    }
    // An empty key name also answers 0 but has no value to look up. A numeric name is stored under
    // its text, so 42 is found as "42".
    if (c.expected == 0 && !c.keyName.ToString().empty()) {
        auto v = GetRaw(hive, path, c.keyName.ToString());
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(REG_SZ, v->type);
        // Six bytes: the five letters and the terminator. The explicit length keeps the NUL from
        // being cut off.
        EXPECT_EQ(std::string("value\0", 6), v->bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteResult, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) {
                             std::string n;
                             for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Here the key exists already, planted while the hive was still writable, so nothing has to be
// created. The result is still 2 and not 3.
TEST_F(StoreTest, MachineValueOnExistingKeyNotSetWhenReadOnly) {
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DB", "Other", "x");
    bx::SetMachineHiveReadOnly(true);
    const int16_t rc = store::WriteRegString("DB", com::Variant("Server"), "value", false);
    bx::SetMachineHiveReadOnly(false);
    // Opening for writing is refused before the value is reached.
    EXPECT_EQ(2, rc);
    EXPECT_FALSE(GetRaw(HKEY_LOCAL_MACHINE, root + "\\DB", "Server").has_value());
}

// Empty text is stored as a real value holding just its terminator, which a later read takes as
// present.
TEST_F(StoreTest, EmptyTextIsOneNulByte) {
    EXPECT_EQ(0, store::WriteRegString("F", com::Variant("V"), ""));
    auto v = GetRaw(HKEY_CURRENT_USER, root + "\\F", "V");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(REG_SZ, v->type);
    EXPECT_EQ(std::string(1, '\0'), v->bytes);
    EXPECT_EQ("", store::ReadRegString("F", "V"));
}

// Only reading has the limit. 150 characters are stored with their terminator, and the write
// answers 0, yet the same value cannot be read back through the store.
TEST_F(StoreTest, LongValueIsWrittenButReadsAsMissing) {
    const std::string text(150, 'L');
    EXPECT_EQ(0, store::WriteRegString("F", com::Variant("V"), text));
    EXPECT_EQ(text + std::string(1, '\0'), GetRaw(HKEY_CURRENT_USER, root + "\\F", "V")->bytes);
    EXPECT_EQ("", store::ReadRegString("F", "V"));
}

// A REG_SZ value of zero bytes, without even a terminator, still counts as the user's own value:
// the result is "" and not the default "machine".
TEST_F(StoreTest, ValueWithoutBytesReadsEmpty) {
    SetRaw(HKEY_CURRENT_USER, root, "Zero", REG_SZ, "");
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DefaultUserSettings", "Zero", "machine");
    EXPECT_EQ("", store::ReadRegString("", "Zero"));
}

TEST_F(StoreTest, RootIsPerThread) {
    std::string other;
    // The new thread sees an empty root although SetUp has set one, and its own assignment does
    // not reach this thread. The join comes before the checks, so reading other is no race.
    std::thread([&] { other = store::Root(); store::Root() = "SOFTWARE\\Elsewhere"; }).join();
    EXPECT_EQ("", other);
    EXPECT_EQ(root, store::Root());
}

TEST(ProcessRootStore, RootIsSharedAndWriteHasNoRootFlag) {
    namespace pstore = modRegistry::process_root;
    const std::string root = UniqueRoot("process");
    // Set on another thread on purpose: unlike the per-thread store, the value must be visible
    // here once that thread has ended.
    std::thread([&] { pstore::Root() = root; }).join();
    EXPECT_EQ(root, pstore::Root());
    // A default-constructed Variant counts as no key name, so with no folder there is nothing to
    // write.
    EXPECT_EQ(1, pstore::WriteRegString("", com::Variant(), "x"));
    EXPECT_EQ(0, pstore::WriteRegString("\\DB\\", com::Variant("DBServerName"), "srv"));
    EXPECT_EQ("srv", pstore::ReadRegString("DB", "DBServerName"));
    bx::SetMachineHiveReadOnly(true);
    EXPECT_EQ(2, pstore::WriteRegString("DB", com::Variant("X"), "srv", false));
    bx::SetMachineHiveReadOnly(false);
    SetSz(HKEY_LOCAL_MACHINE, root + "\\DefaultUserSettings\\Preferrences", "Language", "Svenska");
    EXPECT_EQ("Svenska", pstore::ReadRegString("Preferrences", "Language"));
    EXPECT_EQ("Svenska", SzText(HKEY_CURRENT_USER, root + "\\Preferrences", "Language"));
}

// This store is given whole paths, so its root stays empty throughout. Despite the namespace name,
// a per-user read still writes the default into the user's hive.
TEST(ReadOnlyStore, ReadsWholeKeyPathsWithCopyDown) {
    namespace rstore = modRegistry::read_only;
    const std::string whole = UniqueRoot("browse");
    SetSz(HKEY_LOCAL_MACHINE, whole + "\\DefaultUserSettings", "Dir", "C:\\Images");
    EXPECT_EQ("C:\\Images", rstore::ReadRegString(whole, "Dir", true, true));
    EXPECT_EQ("C:\\Images", SzText(HKEY_CURRENT_USER, whole, "Dir"));
    EXPECT_EQ("", rstore::Root());
}

TEST(LinkStore, MachineReadHasNoLengthLimitAndReadsMultiStrings) {
    namespace lstore = modRegistry::link;
    const std::string root = UniqueRoot("link");
    lstore::Root() = root;
    const std::string text(150, 'T');
    SetSz(HKEY_LOCAL_MACHINE, root + "\\BXLink", "Long", text);
    EXPECT_EQ(text, lstore::ReadRegString("BXLink", "Long", false));
    SetSz(HKEY_LOCAL_MACHINE, root + "\\BXLink", "Short", "ab");
    EXPECT_EQ("ab", lstore::ReadRegString("BXLink", "Short", false));
    // Nine bytes: two strings with their terminators and the NUL that closes the list. The read
    // drops only the last NUL, so eight bytes come back, including the one between the strings.
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\BXLink", "Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9));
    EXPECT_EQ(std::string("one\0two\0", 8), lstore::ReadRegString("BXLink", "Multi", false));
    SetRaw(HKEY_LOCAL_MACHINE, root + "\\BXLink", "Num", REG_DWORD, Dword(1));
    EXPECT_EQ("", lstore::ReadRegString("BXLink", "Num", false));
    // The per-user read keeps the 99-character limit.
    SetSz(HKEY_CURRENT_USER, root + "\\BXLink", "Long", text);
    // No default is planted for "Long", so the 150 characters count as missing and the result is
    // "".
    EXPECT_EQ("", lstore::ReadRegString("BXLink", "Long", true));
}

}  // namespace
