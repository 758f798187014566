/*
 * Checks the settings class against the registry itself: values are planted or read with plain
 * registry helpers, and the class must agree. The key it works under is computed independently
 * from what the connection provider reports, then compared with sRoot(). The fixture plants the
 * provider's machine key before each test body, because creating a Registry depends on that
 * provider.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "conn/Conn.h"
#include "platform/com/classes.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/registry.h"
#include "reg/settings/Registry.h"

using BXreg::Registry;

namespace {

using bx::testing::SetSz;

// The host's settings key as the connection provider reports it.
std::string HostKey() {
    auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
    std::string company, app;
    conn->GetHostInfo(&company, &app);
    return "SOFTWARE\\" + company + "\\" + app;
}

class RegistryClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An installed host that the provider finds through its registry key.
        SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", "C:\\Frimlo");
    }
};

}  // namespace

TEST_F(RegistryClassTest, CreationRootsTheThreadAtTheHostKey) {
    const std::string key = HostKey();
    // With an empty company and app the key would be just "SOFTWARE" and two backslashes, and the
    // comparison below could pass on a host that was not found.
    EXPECT_NE(key, "SOFTWARE\\\\");
    auto reg = com::CreateObjectAs<Registry>("BXreg.Registry");
    EXPECT_EQ(reg->sRoot(), key);

    SetSz(HKEY_CURRENT_USER, key + "\\Preferrences", "Language", "Svenska");
    EXPECT_EQ(reg->GetStrValue("Preferrences", "Language"), "Svenska");
    EXPECT_EQ(reg->SetStrValue("Options", "Size", "12"), 0);
    // A leading and a trailing backslash on the folder must lead to the same key as plain
    // "Options".
    EXPECT_EQ(reg->GetStrValue("\\Options\\", "Size"), "12");
}

TEST_F(RegistryClassTest, ANewRegistryResetsTheRootOfEveryRegistryOnTheThread) {
    Registry first;
    Registry other;
    first.sRoot("SOFTWARE\\Elsewhere");
    EXPECT_EQ(other.sRoot(), "SOFTWARE\\Elsewhere");  // one root per thread
    // The constructor itself puts the thread's root back, so the path set through first is lost
    // for all three objects.
    Registry second;
    EXPECT_EQ(first.sRoot(), HostKey());
    EXPECT_EQ(other.sRoot(), HostKey());
    EXPECT_EQ(second.sRoot(), HostKey());

    // Another thread keeps its own root.
    first.sRoot("SOFTWARE\\Mine");
    std::string seen;
    // The join comes before seen is read, so the two threads never touch it at once.
    std::thread([&] {
        Registry there;
        there.sRoot("SOFTWARE\\Theirs");
        seen = there.sRoot();
    }).join();
    EXPECT_EQ(seen, "SOFTWARE\\Theirs");
    EXPECT_EQ(first.sRoot(), "SOFTWARE\\Mine");
}

// The write reports success for 150 characters, yet the read gives an empty string; 99 characters
// come back whole. The exact limit between the two is not pinned here.
TEST_F(RegistryClassTest, LongValueIsWrittenButReadsAsMissing) {
    Registry reg;
    const std::string text(150, 'x');
    EXPECT_EQ(reg.SetStrValue("Long", "Value", text), 0);
    EXPECT_EQ(reg.GetStrValue("Long", "Value"), "");
    const std::string fits(99, 'y');
    EXPECT_EQ(reg.SetStrValue("Long", "Fits", fits), 0);
    EXPECT_EQ(reg.GetStrValue("Long", "Fits"), fits);
}

TEST_F(RegistryClassTest, MachineReadWithEmptyFolderReadsUnderTheRoot) {
    Registry reg;
    SetSz(HKEY_LOCAL_MACHINE, reg.sRoot(), "Top", "machine");
    EXPECT_EQ(reg.GetStrValue("", "Top", false), "machine");
    // The per-user read takes the machine default and copies it down.
    SetSz(HKEY_LOCAL_MACHINE, reg.sRoot() + "\\DefaultUserSettings\\Opt", "Mode", "2");
    EXPECT_EQ(reg.GetStrValue("Opt", "Mode"), "2");
    EXPECT_EQ(reg.GetStrValue("Opt", "Mode", true), "2");
    // A whole key path in place of root and folder; the machine write.
    EXPECT_EQ(reg.SetStrValue("SOFTWARE\\Whole\\Path", "Name", "v", false, true), 0);
    EXPECT_EQ(reg.GetStrValue("SOFTWARE\\Whole\\Path", "Name", false, true), "v");
    // With neither folder nor name the write is refused with 1, where success is 0.
    EXPECT_EQ(reg.SetStrValue("", "", "v"), 1);
}

// The class registration outlives this test, so it has to be restored before the end. ADD_FAILURE
// and EXPECT_EQ do not stop the test, which lets a failed check still reach the RegisterClass
// call.
TEST_F(RegistryClassTest, CreationFailsWhenTheProviderCannotBeCreated) {
    com::UnregisterClass("BXConn.Conn");
    try {
        Registry reg;
        ADD_FAILURE() << "created without a provider";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, com::errCantCreateObject);
    }
    com::RegisterClass("BXConn.Conn", com::FactoryOf<BXConn::Conn>());
    EXPECT_NO_THROW(Registry());
}

TEST_F(RegistryClassTest, IdentifiersComeThroughTheClass) {
    Registry reg;
    const std::string a = reg.GetGUID(), b = reg.GetGUID();
    // The identifier is 32 bare uppercase hex digits, without braces or dashes.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(a, b);
}
