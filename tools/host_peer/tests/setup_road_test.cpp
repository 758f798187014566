// The road through the plugin's setup dialog across processes: this process
// is the host and, through the host peer's desktop user, the person at the
// screen; the plugin program runs in its own process and shows its dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/environment.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "plugins/host_interface/PluginRecords.h"
#include "tools/ezsensor/install.h"
#include "tools/host_peer/host_peer.h"
#include "tools/host_peer/tests/support/peer_support.h"

namespace fs = std::filesystem;
using namespace XrayIfc;
using host_peer::Session;

namespace {

// Limit in milliseconds for one wait, not for a whole test: a test with several waits can run for
// several minutes before it fails.
constexpr int kWaitMs = 60000;

// The bounds-checked at() makes a record that is too short throw, which fails the test, instead of
// reading past its end. The cast brings the sign back: bytes FF FF make 65535 and come out as -1,
// the value the tests expect in a set flag.
int16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8));
}
int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned before the shift, because 0x80 or more moved up by 24
    // bits does not fit a signed int. Bytes 14 00 00 00 give 20.
    return static_cast<int32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
                                (static_cast<uint32_t>(b.at(at + 3)) << 24));
}

// Deletes a key with everything below it.
void DeleteTree(HKEY root, const std::string& path) {
    HKEY h = 0;
    // A key that does not exist counts as already deleted, so a first run on an empty registry
    // passes through here.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    // The names are gathered before anything is deleted, because removing a subkey while
    // enumerating by index would shift the rest and skip some.
    std::vector<std::string> subkeys;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        if (RegEnumKeyExA(h, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, n);
    }
    RegCloseKey(h);
    // Children go first: RegDeleteKeyA refuses a key that still has subkeys.
    for (const auto& k : subkeys) DeleteTree(root, path + "\\" + k);
    RegDeleteKeyA(root, path.c_str());
}

// Gives each test a freshly installed capture application and host, with the plugin's settings
// wiped, and holds the steps the tests share. The tests create their own Session, so a plugin
// process belongs to one session and not to the fixture.
class SetupRoad : public ::testing::Test {
protected:
    void SetUp() override {
        plugin_ = peer_test::PluginProgram();
        // A skip here leaves SetUp at once and keeps the test body from running, so the code below
        // can rely on a non-empty path.
        if (plugin_.empty()) GTEST_SKIP() << "BrixolaSensorPlugin is not built beside this test yet";
        ezsensor::InstallSettings settings;
        ASSERT_FALSE(ezsensor::InstallEZSensor(bx::DriveCFolder(), settings).empty());
        std::string why;
        ASSERT_TRUE(host_peer::InstallHost(host_peer::HostInstallationFor(plugin_), why)) << why;
        // Each test starts from the plugin's defaults.
        DeleteTree(HKEY_LOCAL_MACHINE, host_peer::PluginSettingsKey(plugin_));
        // Both hives are wiped, although Stored reads only the machine hive, so that no per-user
        // value from an earlier test remains.
        DeleteTree(HKEY_CURRENT_USER, host_peer::PluginSettingsKey(plugin_));
    }
    // Runs after a failed assertion too, so a capture window left by a broken test does not reach
    // the next one.
    void TearDown() override { peer_test::EndCaptureApplications(); }

    // Brings a session to the point where the plugin is initialized. The order matters: the plugin
    // must run before it can be discovered, and be discovered before it is sent a command.
    void Open(Session& s) {
        ASSERT_TRUE(s.StartPlugin(plugin_)) << s.Error();
        ASSERT_TRUE(s.Discover(kWaitMs)) << s.Error();
        ASSERT_EQ(s.WindowCommand(pcInitializePlugin), -1);
        // At least one status record exists from here on, which a later StatusFlags(s).back()
        // needs, since back() on an empty list is undefined.
        ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcGetStatus) > 0; }, kWaitMs));
    }
    static bool Fence(Session& s) { return peer_test::Fence(s, kWaitMs); }
    static void ShutDown(Session& s) { peer_test::ShutDown(s, kWaitMs); }
    // The plugin's stored value, read from the machine hive.
    std::string Stored(const std::string& folder, const std::string& name) const {
        const std::string key = host_peer::PluginSettingsKey(plugin_) + "\\" + folder;
        HKEY h = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<missing>";
        // The buffer is zeroed and one byte is held back from the size, so the text ends in a null
        // even if the stored value has none. A value over 511 bytes fails the query and reads as
        // "<missing>", just like an absent key or value.
        char buf[512] = {};
        DWORD size = sizeof buf - 1;
        DWORD type = 0;
        const LONG rc = RegQueryValueExA(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(h);
        return rc == ERROR_SUCCESS ? std::string(buf) : "<missing>";
    }
    // Status codes and dialog flags, read at their offsets.
    static std::vector<std::pair<int32_t, int16_t>> StatusFlags(const Session& s) {
        // Pairs of status code (offset 4) and dialog flag (offset 8) in the order of RecordsOf, so
        // the newest is at the back.
        std::vector<std::pair<int32_t, int16_t>> out;
        for (const auto* r : s.RecordsOf(pcGetStatus)) out.emplace_back(Le32(r->bytes, 4), Le16(r->bytes, 8));
        return out;
    }
    std::string SensorName(Session& s, int32_t n) {
        // Counted before the command is sent, so that an answer to an earlier question is not
        // taken for this one.
        const size_t before = s.Count(pcGetSensorInformation);
        s.Command(pcGetSensorInformation, n);
        if (!s.WaitUntil([&] { return s.Count(pcGetSensorInformation) > before; }, kWaitMs)) return "<none>";
        const auto& b = s.RecordsOf(pcGetSensorInformation).back()->bytes;
        // The name starts 16 bytes in and is read up to its first null byte, so the record must
        // hold one.
        return std::string(reinterpret_cast<const char*>(b.data() + 16));
    }

    std::string plugin_;
};

}  // namespace

TEST_F(SetupRoad, ActivateSetupOpensTheDialogAndTheHostSeesItsFlag) {
    Session s;
    Open(s);
    bx::RemoteForm d;
    ASSERT_TRUE(s.OpenSetup(d, kWaitMs)) << s.Error();
    EXPECT_TRUE(d.modal);
    EXPECT_EQ(d.caption, "Setup Brixola Sensor Plugin");
    ASSERT_NE(d.Find("lstDevices"), nullptr);
    EXPECT_EQ(d.Find("lstDevices")->list.size(), 10u);
    EXPECT_EQ(d.Find("txtName")->text, "Plugin processing");
    EXPECT_EQ(d.Find("txtEXE")->text, "C:\\EZSensor\\EZSensor.exe");
    EXPECT_EQ(d.Find("cboBits")->text, "8 bits");
    EXPECT_EQ(d.Find("cboCorner")->text, "Black");
    // The status sent for the opened dialog may still be on its way; the fence waits for a fresh
    // answer from the plugin before the flags are read.
    ASSERT_TRUE(Fence(s));
    auto flags = StatusFlags(s);
    ASSERT_FALSE(flags.empty());
    // The explicit int16_t gives the pair the same element types as StatusFlags returns; a plain
    // -1 would make a pair of two ints.
    EXPECT_EQ(flags.back(), std::make_pair(16, int16_t{-1}));

    std::string why;
    host_peer::SetupEdits cancel;
    cancel.ok = false;
    ASSERT_TRUE(host_peer::AnswerSetup(s.User(), d, cancel, why)) << why;
    ASSERT_TRUE(s.WaitForSetupClosed(kWaitMs));
    EXPECT_FALSE(d.visible);
    ShutDown(s);
}

TEST_F(SetupRoad, EditsOfEveryKindAreStoredOnOkAndNothingOnCancel) {
    Session s;
    Open(s);
    // One set of edits serves both rounds and only the ok field changes, so the cancelled round
    // proves that the same input leaves no trace.
    host_peer::SetupEdits e;
    e.names = {{2, "Bitewing"}, {3, ""}};
    e.offered = {{2, true}, {1, false}};
    e.processing = {{1, 2}, {4, 1}, {5, 0}};
    e.commandLines = {{1, "-P 4 -T 11"}};
    e.bitDepth = 16;
    e.corner = "White";
    e.visible = 1;
    e.captureApp = "C:\\Other\\EZ.exe";

    // Cancel first: nothing changes.
    e.ok = false;
    bx::RemoteForm d;
    std::string why;
    ASSERT_TRUE(s.OpenSetup(d, kWaitMs)) << s.Error();
    ASSERT_TRUE(host_peer::AnswerSetup(s.User(), d, e, why)) << why;
    ASSERT_TRUE(s.WaitForSetupClosed(kWaitMs));
    // This holds only because SetUp wiped the settings: a cancel must not even write the defaults.
    EXPECT_EQ(Stored("Options", "BitDepth"), "<missing>");
    EXPECT_EQ(Stored("Devices\\2", "Name"), "<missing>");
    EXPECT_EQ(SensorName(s, 2), "BRIXOLA SENSOR IP3");

    // Taken after the cancelled round, so the later difference of two counts only what OK caused.
    const size_t caps = s.Count(pcGetCapabilities);
    e.ok = true;
    ASSERT_TRUE(s.OpenSetup(d, kWaitMs)) << s.Error();
    ASSERT_TRUE(host_peer::AnswerSetup(s.User(), d, e, why)) << why;
    ASSERT_TRUE(s.WaitForSetupClosed(kWaitMs));
    // The values are compared as stored text: true and false become "1" and "0", and the corner
    // "White" becomes "2". AutoStart was not edited, yet OK is expected to store it as well.
    const struct {
        const char* folder;
        const char* name;
        const char* value;
    } expected[] = {
        {"Devices\\2", "Name", "Bitewing"},     {"Devices\\3", "Name", ""},
        {"Devices\\2", "ShowAsTool", "1"},      {"Devices\\1", "ShowAsTool", "0"},
        {"Devices\\1", "ProcessingType", "2"},  {"Devices\\4", "ProcessingType", "1"},
        {"Devices\\5", "ProcessingType", "0"},  {"Devices\\1", "ProcessingCL", "-P 4 -T 11"},
        {"Options", "BitDepth", "16"},          {"Options", "CornerColor", "2"},
        {"Options", "Visible", "1"},            {"Options", "CaptureEXE", "C:\\Other\\EZ.exe"},
        {"Options", "AutoStart", "0"},
    };
    EXPECT_TRUE(s.User().boxes.empty());
    for (const auto& x : expected) EXPECT_EQ(Stored(x.folder, x.name), x.value) << x.folder << " " << x.name;
    // The host hears the capabilities twice and sees the new names at once.
    ASSERT_EQ(s.Count(pcGetCapabilities), caps + 2);
    const auto& c = s.RecordsOf(pcGetCapabilities).back()->bytes;
    EXPECT_EQ(Le32(c, 0), 20);
    EXPECT_EQ(Le16(c, 8), -1);
    EXPECT_EQ(SensorName(s, 2), "BRIXOLA SENSOR Bitewing");
    ShutDown(s);
}

TEST_F(SetupRoad, WhileTheDialogIsOpenNoCaptureStartsAndTheProgramStays) {
    Session s;
    Open(s);
    bx::RemoteForm d;
    ASSERT_TRUE(s.OpenSetup(d, kWaitMs)) << s.Error();
    // Index of the first status record that can stem from the requests below; the loop further
    // down starts there.
    const size_t statuses = s.Count(pcGetStatus);
    // A second request, a stop, an activation and a shut-down from the host.
    s.WindowCommand(pcActivateSetup);
    s.WindowCommand(pcStopCapture);
    s.Command(pcActivateCapture, 1);
    ASSERT_TRUE(Fence(s));
    // A passing run spends the full 300 ms here, since the absence of a window only shows when the
    // time is up.
    EXPECT_EQ(peer_test::WaitForExposureWindow(300), 0);
    for (size_t i = statuses; i < s.RecordsOf(pcGetStatus).size(); ++i)
        EXPECT_NE(Le32(s.RecordsOf(pcGetStatus)[i]->bytes, 4), 32);
    size_t setups = 0;
    // The comparison adds 1 or 0, so this counts the setup forms the desktop user has seen; the
    // second request must not have added one.
    for (const auto& f : s.User().forms) setups += f.name == "frmSetup";
    EXPECT_EQ(setups, 1u);
    // The plugin forgets the host after a shut-down (status 0) but does not
    // close under the open dialog. The close that the shut-down asks for waits
    // in the plugin's queue behind the status: the dialog is answered only
    // once the plugin has taken it, else a quick answer closes the dialog
    // first and lets the close through.
    EXPECT_EQ(s.WindowCommand(pcShutdownPlugin), -1);
    ASSERT_TRUE(s.WaitUntil([&] { return StatusFlags(s).back().first == 0; }, kWaitMs));
    ASSERT_TRUE(peer_test::PostedFence(s, kWaitMs));
    // The form is a copy of what was last read, so it is read again before its visibility says
    // anything about the present.
    ASSERT_TRUE(s.User().Refresh(d));
    EXPECT_TRUE(d.visible);
    EXPECT_TRUE(s.PluginRunning());

    // The refused close is not repeated once the dialog is gone: the plugin
    // stays after everything that came before the fence has run.
    std::string why;
    host_peer::SetupEdits cancel;
    cancel.ok = false;
    ASSERT_TRUE(host_peer::AnswerSetup(s.User(), d, cancel, why)) << why;
    EXPECT_TRUE(peer_test::PostedFence(s, kWaitMs));
    EXPECT_TRUE(s.PluginRunning());
    // The shut-down was already asked for and refused, so the process is ended by force instead of
    // through ShutDown.
    s.KillPlugin();
}

TEST_F(SetupRoad, ABacklogImagePickedInTheDialogIsSentAfterOk) {
    Session s;
    Open(s);
    // A raw capture kept from an earlier session, named as the plugin names them.
    const std::string folder = bx::DriveCFolder() + "/Backlog";
    fs::create_directories(folder);
    std::vector<uint8_t> raw(64 * 48 * 2);
    // Sets the high byte of each little-endian 16-bit pixel, so all 3072 pixels hold 0x0800, or
    // 2048.
    for (size_t i = 0; i < raw.size(); i += 2) raw[i + 1] = 0x08;
    {
        std::FILE* f = std::fopen((folder + "/7_64_48_250101120000.RAW").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(raw.data(), 1, raw.size(), f);
        std::fclose(f);
    }
    host_peer::SetupEdits e;
    // The same file as written above, but by the path the plugin sees: the folder behind
    // DriveCFolder() is its C: drive.
    e.backlogImage = "C:\\Backlog\\7_64_48_250101120000.RAW";
    bx::RemoteForm d;
    std::string why;
    ASSERT_TRUE(s.OpenSetup(d, kWaitMs)) << s.Error();
    ASSERT_TRUE(host_peer::AnswerSetup(s.User(), d, e, why)) << why;
    ASSERT_EQ(s.User().openFiles.size(), 1u);
    EXPECT_EQ(s.User().openFiles[0].initialDir.empty(), false);
    // A fault ends the wait early, so the test reports its text instead of running into the time
    // limit.
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcImageCapturedEx) > 0 || !s.Faults().empty(); }, kWaitMs));
    ASSERT_TRUE(s.Faults().empty()) << s.Faults().front();
    host_peer::ImageHeader h;
    const auto& b = s.RecordsOf(pcImageCapturedEx).front()->bytes;
    ASSERT_TRUE(host_peer::ParseImage(b.data(), b.size(), h, why)) << why;
    // The size comes from the 64 and 48 in the file name, while its leading 7 shows up neither as
    // image ID nor as sensor number.
    EXPECT_EQ(h.imageID, 0);
    EXPECT_EQ(h.sensorNo, 1);
    EXPECT_EQ(h.width, 64);
    EXPECT_EQ(h.height, 48);
    ShutDown(s);
}

TEST_F(SetupRoad, TheAboutBoxShowsTheYearsAndTheCaptureApplicationsFile) {
    const int32_t year = vb::Year(com::Variant(vb::Now()));
    // In 2014 the text has the single year; in 2025 it reads "2014-2025".
    const std::string notice =
        "Copyright (C) 2014" + (year > 2014 ? "-" + std::to_string(year) : std::string()) + " Brixola AB";
    // The round with the file must come first, because the second one deletes the program that
    // SetUp installed.
    for (const bool withFile : {true, false}) {
        if (!withFile) fs::remove(bx::DriveCFolder() + "/EZSensor/EZSensor.exe");
        Session s;
        Open(s);
        bx::RemoteForm about;
        // Registered before the click, since the box has to be answered while Act is still busy
        // with the button. The handler copies the form before it presses OK, and the checks below
        // read that copy.
        s.User().OnForm("frmAbout", [&](bx::RemoteForm& f) {
            about = f;
            s.User().Act(f, "click", "cmdOK");
        });
        bx::RemoteForm d;
        ASSERT_TRUE(s.OpenSetup(d, kWaitMs)) << s.Error();
        ASSERT_TRUE(s.User().Act(d, "click", "AboutButton"));
        // The name is filled only by the handler, so this proves that the box appeared; without it
        // the Find calls below would work on an empty form.
        ASSERT_EQ(about.name, "frmAbout");
        EXPECT_EQ(about.caption, "About Brixola Sensor Plugin");
        EXPECT_EQ(about.Find("lblTitle")->text, "Brixola Sensor Plugin");
        EXPECT_EQ(about.Find("lblVersion")->text.rfind("Version ", 0), 0u);
        EXPECT_EQ(about.Find("lblDescription")->text, notice);
        const std::string info = about.Find("lbl_DLLInfo")->text;
        if (withFile) {
            // rfind with position 0 tests for a prefix, so the rest of the line may vary with the
            // installed file.
            EXPECT_EQ(info.rfind("EZSensor.exe - ", 0), 0u) << info;
            EXPECT_NE(info.find(", ver: "), std::string::npos) << info;
        } else {
            EXPECT_EQ(info, "");
        }
        EXPECT_TRUE(d.visible);
        std::string why;
        host_peer::SetupEdits cancel;
        cancel.ok = false;
        ASSERT_TRUE(host_peer::AnswerSetup(s.User(), d, cancel, why)) << why;
        ASSERT_TRUE(s.WaitForSetupClosed(kWaitMs));
        ShutDown(s);
    }
}
