// The capture application as a child process on the test's desktop: its
// exposure window, the file it leaves and how it obeys WM_CLOSE and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/lead/lead.h"
#include "platform/win32/environment.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/version.h"
#include "platform/win32/window.h"
#include "tools/ezsensor/ezsensor.h"
#include "tools/ezsensor/tests/support/capture_app.h"

namespace ezsensor::testing {
namespace {

constexpr int kW = 64;
constexpr int kH = 48;
// A short exposure, for tests that look only at what is left behind.
const std::vector<std::string> kSmall = {"--size", "64x48", "--exposure-ms", "50"};
// Long enough that a test watching for the window sees it however slowly it
// polls; still short, and nothing depends on its length.
const std::vector<std::string> kWatched = {"--size", "64x48", "--exposure-ms", "1000"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Loads a raw file as the plugin does: format 153, the size, 16 bits, flags 16385.
int32_t LoadRaw(bx::lead::LeadControl& lead, const std::string& path, int w, int h) {
    namespace id = bx::lead::dispid;
    lead.SetProperty(id::RawBits, com::Variant(int16_t{16}));
    lead.SetProperty(id::RawFlags, com::Variant(int32_t{16385}));
    lead.SetProperty(id::RawWidth, com::Variant(double(w)));
    lead.SetProperty(id::RawHeight, com::Variant(double(h)));
    lead.SetProperty(id::RawFormat, com::Variant(int32_t{153}));
    return lead.Call(id::Load, path, int32_t{0}, int32_t{0}, int32_t{1}).ToLong();
}

class CaptureAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = FreshInstall();
        ASSERT_FALSE(folder_.empty());
        backlog_ = folder_ + "/BACKUP";
    }
    std::string folder_;
    std::string backlog_;
};

// Left alone, one exposure: the window shows, the raw file appears under the
// contract's name, the window goes and the program ends.
struct LeftAloneCase {
    std::vector<std::string> extra;
    std::string expected;
    bool bitmap = false;  // the backlog bitmap is left beside the raw file
    friend void PrintTo(const LeftAloneCase& c, std::ostream* os) { *os << c.expected; }
};
class LeftAloneTest : public CaptureAppTest, public ::testing::WithParamInterface<LeftAloneCase> {};

TEST_P(LeftAloneTest, WritesRawFileThenClosesItsWindow) {
    CaptureApp app(With(kWatched, GetParam().extra));
    ASSERT_TRUE(app.started());
    HWND h = app.WaitForWindow();
    ASSERT_NE(h, 0u);
    char title[256] = {};
    GetWindowTextA(h, title, sizeof title);
    EXPECT_EQ(std::string(title).rfind("Radiography frame", 0), 0u) << title;
    EXPECT_EQ(GetParent(h), 0u);

    EXPECT_TRUE(CaptureApp::WaitGone(h));
    EXPECT_EQ(app.WaitExit(), 0);
    // Exactly these files: nothing under the other prefix, no leftovers.
    std::vector<std::string> files = {GetParam().expected};
    if (GetParam().bitmap) files.push_back("Image.bmp");
    EXPECT_EQ(FolderNames(backlog_), files);

    auto bytes = ReadAll(backlog_ + "/" + GetParam().expected);
    ASSERT_EQ(bytes.size(), size_t(kW) * kH * 2);
    uint16_t lo = 0xFFFF, hi = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint16_t v = uint16_t(bytes[i] | (bytes[i + 1] << 8));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LE(hi, 4095);
    EXPECT_LT(lo, hi);

    bx::lead::LeadControl lead;
    ASSERT_EQ(LoadRaw(lead, backlog_ + "/" + GetParam().expected, kW, kH), 0);
    EXPECT_EQ(lead.BitmapWidth(), kW);
    EXPECT_EQ(lead.BitmapHeight(), kH);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, LeftAloneTest,
                         ::testing::Values(LeftAloneCase{{}, "$CAP64x48.RAW"},
                                           LeftAloneCase{{"-p", "3"}, "$ENH64x48.RAW", true},
                                           LeftAloneCase{{"-p1"}, "$ENH64x48.RAW", true}));

// Closed during the exposure, by WM_CLOSE, by Escape or by both as the
// plugin sends them: no file, and the program ends.
enum class CloseBy { PostedClose, EscapeKeyDown, PluginSequence, SentClose };
class ClosedEarlyTest : public CaptureAppTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(ClosedEarlyTest, LeavesNoFileAndEnds) {
    CaptureApp app({"--size", "64x48", "--exposure-ms", "600000"});
    HWND h = app.WaitForWindow();
    ASSERT_NE(h, 0u);
    switch (GetParam()) {
    case CloseBy::PostedClose:
        EXPECT_TRUE(PostMessageA(h, WM_CLOSE, 0, 0));
        break;
    case CloseBy::EscapeKeyDown:
        EXPECT_TRUE(SendNotifyMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0));
        break;
    case CloseBy::PluginSequence:
        EXPECT_TRUE(PostMessageA(h, WM_CLOSE, 0, 0));
        SendNotifyMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case CloseBy::SentClose:
        SendMessageA(h, WM_CLOSE, 0, 0);
        break;
    }
    EXPECT_TRUE(CaptureApp::WaitGone(h));
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_TRUE(FolderNames(backlog_).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedEarlyTest,
                         ::testing::Values(CloseBy::PostedClose, CloseBy::EscapeKeyDown,
                                           CloseBy::PluginSequence, CloseBy::SentClose));

TEST_F(CaptureAppTest, OtherKeysDoNotCloseTheWindow) {
    CaptureApp app({"--size", "64x48", "--exposure-ms", "600000"});
    HWND h = app.WaitForWindow();
    ASSERT_NE(h, 0u);
    // Sent, so each has been handled when the call returns.
    SendMessageA(h, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageA(h, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(app.Running());
    SendMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(CaptureApp::WaitGone(h));
    EXPECT_EQ(app.WaitExit(), 0);
}

TEST_F(CaptureAppTest, TruncatedFileIsRefusedByTheImagingControl) {
    CaptureApp app(With(kSmall, {"--truncated"}));
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
    const std::string path = backlog_ + "/$CAP64x48.RAW";
    auto bytes = ReadAll(path);
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_LT(bytes.size(), size_t(kW) * kH * 2);

    bx::lead::LeadControl lead;
    EXPECT_NE(LoadRaw(lead, path, kW, kH), 0);
    EXPECT_FALSE(lead.HasBitmap());
}

TEST_F(CaptureAppTest, HangingApplicationKeepsItsWindow) {
    CaptureApp app(With(kSmall, {"--hang"}));
    HWND h = app.WaitForWindow();
    ASSERT_NE(h, 0u);
    // Sent messages have been handled when the calls return.
    SendMessageA(h, WM_CLOSE, 0, 0);
    SendMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindow(h));
    // The plugin's own way, posted; then well past the exposure time.
    PostMessageA(h, WM_CLOSE, 0, 0);
    SendNotifyMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(bx::PumpUntil([&] { return !IsWindow(h); }, 500));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(FolderNames(backlog_).empty());
    // The fixture ends it.
}

TEST_F(CaptureAppTest, NoFileOptionCompletesTheExposureWithoutAFile) {
    CaptureApp app(With(kSmall, {"--no-file"}));
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
    EXPECT_TRUE(FolderNames(backlog_).empty());
}

// Processed as the plugin starts it for its native-processing profiles, with
// no other switch: the 8-bit backlog bitmap is left, DumpTemps or not.
TEST(CaptureAppProcessedTest, LeavesTheBacklogBitmapWhateverDumpTempsSays) {
    for (const char* dump : {"1", "0"}) {
        SCOPED_TRACE(std::string("DumpTemps=") + dump);
        InstallSettings s;
        s.dumpTemps = dump;
        const std::string folder = FreshInstall(s);
        ASSERT_FALSE(folder.empty());
        CaptureApp app(With(kSmall, {"-p", "2"}));
        ASSERT_TRUE(app.started());
        EXPECT_EQ(app.WaitExit(), 0);
        EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
        std::vector<std::string> files = {"Image.bmp"};
        if (std::string(dump) == "1") files.insert(files.begin(), "$ENH64x48.RAW");
        EXPECT_EQ(FolderNames(folder + "/BACKUP"), files);
        // The plugin's default backlog bitmap path reaches it.
        bx::lead::LeadControl lead;
        ASSERT_EQ(lead.Load("C:\\EzSensor\\BACKUP\\Image.bmp"), 0);
        EXPECT_EQ(lead.BitmapWidth(), kW);
        EXPECT_EQ(lead.BitmapHeight(), kH);
        EXPECT_EQ(lead.BitsPerPixel(), 8);
    }
}

// Run after run, as the plugin starts it once per exposure: each exposure is
// the next frame, with noise of its own; the raw file is in the sensor's
// polarity and the bitmap in the display's, both of the same exposure.
TEST(CaptureAppFramesTest, EachExposureIsTheNextFrameInBothPolarities) {
    const std::string folder = FreshInstall();
    ASSERT_FALSE(folder.empty());
    std::vector<uint8_t> earlier;
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        CaptureApp app(With(kSmall, {"-p", "2"}));
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.WaitExit(), 0);
        const Image exposure = MakeImage(kW, kH, 0, frame);
        const auto raw = ReadAll(folder + "/BACKUP/$ENH64x48.RAW");
        EXPECT_EQ(raw, EncodeRaw(exposure, false));
        EXPECT_EQ(ReadAll(folder + "/BACKUP/Image.bmp"), EncodeBmp8(exposure));
        EXPECT_NE(raw, earlier);
        earlier = raw;
        // The middle crown: few counts on the sensor, light on the display.
        auto rawAt = [&](int x, int y) { return raw[2 * size_t(y * kW + x)] | (raw[2 * size_t(y * kW + x) + 1] << 8); };
        EXPECT_LT(rawAt(32, 16) + 500, rawAt(32, 46));
        EXPECT_GT(exposure.samples[size_t(16 * kW + 32)], exposure.samples[size_t(46 * kW + 32)] + 500);
    }
}

TEST_F(CaptureAppTest, SeveralExposuresShowOneWindowEach) {
    CaptureApp app(With(kWatched, {"--exposures", "2"}));
    HWND first = app.WaitForWindow();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(CaptureApp::WaitGone(first));
    HWND second = app.WaitForWindow(first);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(CaptureApp::WaitGone(second));
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(FolderNames(backlog_), std::vector<std::string>{"$CAP64x48.RAW"});
}

TEST_F(CaptureAppTest, ClosingDuringALaterExposureEndsTheRun) {
    CaptureApp app({"--size", "64x48", "--exposure-ms", "600000", "--exposures", "3"});
    HWND h = app.WaitForWindow();
    ASSERT_NE(h, 0u);
    PostMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(CaptureApp::WaitGone(h));
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
}

// DumpTemps decides whether the raw file is left.
struct DumpCase {
    std::string value;
    bool file;
    friend void PrintTo(const DumpCase& c, std::ostream* os) { *os << "DumpTemps=" << c.value; }
};
class DumpTempsTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpTempsTest, RawFileOnlyWhenDumpTempsIsOne) {
    InstallSettings s;
    s.dumpTemps = GetParam().value;
    std::string folder = FreshInstall(s);
    ASSERT_FALSE(folder.empty());
    CaptureApp app(kSmall);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
    EXPECT_EQ(FolderNames(folder + "/BACKUP").size(), GetParam().file ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, DumpTempsTest,
                         ::testing::Values(DumpCase{"1", true}, DumpCase{"0", false}, DumpCase{"", false},
                                           DumpCase{"yes", false}, DumpCase{"11", false}));

TEST(CaptureAppSettingsTest, IniChoosesFolderCornersAndCaption) {
    InstallSettings s;
    s.backlogFolder = "C:\\Images\\Backlog";
    s.rcCutOffR = "8";
    s.serialId = "SN-4711";
    ASSERT_FALSE(FreshInstall(s).empty());
    const std::string target = bx::DriveCFolder() + "/Images/Backlog";
    std::error_code ec;
    std::filesystem::remove_all(target, ec);

    CaptureApp app(kWatched);
    HWND h = app.WaitForWindow();
    ASSERT_NE(h, 0u);
    char title[256] = {};
    GetWindowTextA(h, title, sizeof title);
    EXPECT_STREQ(title, "Radiography frame - EZSensor SN-4711");
    EXPECT_TRUE(CaptureApp::WaitGone(h));
    EXPECT_EQ(app.WaitExit(), 0);

    auto bytes = ReadAll(target + "/$CAP64x48.RAW");
    ASSERT_EQ(bytes.size(), size_t(kW) * kH * 2);
    auto at = [&](int x, int y) {
        size_t i = (size_t(y) * kW + size_t(x)) * 2;
        return uint16_t(bytes[i] | (bytes[i + 1] << 8));
    };
    // The cut-off corners are black on the display: full counts in the
    // sensor's polarity; the edges between them are seen.
    EXPECT_EQ(at(0, 0), 4095);
    EXPECT_EQ(at(kW - 1, 0), 4095);
    EXPECT_EQ(at(0, kH - 1), 4095);
    EXPECT_EQ(at(kW - 1, kH - 1), 4095);
    EXPECT_LT(at(kW / 2, 0), 4095);
    EXPECT_LT(at(0, kH / 2), 4095);
}

struct BadArgsCase {
    std::vector<std::string> args;
    friend void PrintTo(const BadArgsCase& c, std::ostream* os) {
        for (const auto& a : c.args) *os << a << ' ';
    }
};
class BadArgsTest : public CaptureAppTest, public ::testing::WithParamInterface<BadArgsCase> {};

TEST_P(BadArgsTest, RefusedWithoutAWindowOrFile) {
    CaptureApp app(GetParam().args);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.WaitExit(), 2);
    EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
    EXPECT_TRUE(FolderNames(backlog_).empty());
}

INSTANTIATE_TEST_SUITE_P(Args, BadArgsTest,
                         ::testing::Values(BadArgsCase{{"--size", "0x48"}}, BadArgsCase{{"-p"}},
                                           BadArgsCase{{"--exposure-ms", "-1"}}, BadArgsCase{{"--frobnicate"}}));

TEST_F(CaptureAppTest, HelpEndsAtOnce) {
    CaptureApp app({"--help"});
    EXPECT_EQ(app.WaitExit(), 0);
    EXPECT_EQ(FindExposureWindow(app.pid()), 0u);
}

TEST_F(CaptureAppTest, InstalledProgramCarriesAFileVersion) {
    EXPECT_EQ(bx::FileVersionText(kProgram), EZSENSOR_VERSION);
}

}  // namespace
}  // namespace ezsensor::testing
