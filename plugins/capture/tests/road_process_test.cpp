// The plugin program in a process of its own, driven by a host window of
// this test process, with the sensor's capture application installed at
// C:\EZSensor as the program expects it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "platform/lead/bitmap.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/handles.h"
#include "platform/win32/message.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/window.h"
#include "plugins/capture/tests/support/capture_fixture.h"
#include "plugins/capture/tests/support/road_host.h"
#include "plugins/host_interface/PluginRecords.h"
#include "tools/ezsensor/install.h"

using road_test::Host;
using road_test::Le32;
using namespace XrayIfc;

namespace {

class PluginProcess {
public:
    explicit PluginProcess(const char* clockScale = nullptr) {
        if (clockScale) setenv("BX_CLOCK_SCALE", clockScale, 1);
        proc_ = bx::StartProcess(bx::testing::ProgramDir() + "/BrixolaSensorPlugin", {});
        if (clockScale) unsetenv("BX_CLOCK_SCALE");
    }
    ~PluginProcess() {
        if (proc_.handle == 0) return;
        if (WaitForSingleObject(proc_.handle, 0) == WAIT_TIMEOUT) TerminateProcess(proc_.handle, 9);
        WaitForSingleObject(proc_.handle, 5000);
        CloseHandle(proc_.handle);
    }
    bool started() const { return proc_.handle != 0; }
    bool Ended() const { return WaitForSingleObject(proc_.handle, 0) == WAIT_OBJECT_0; }
    // Pumps this thread's messages (the plugin sends to our host window
    // while it ends) until the process ended.
    bool WaitEnd(int64_t ms) const { return bx::PumpUntil([&] { return Ended(); }, ms); }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(proc_.handle, &code);
        return code;
    }

private:
    bx::Process proc_;
};

std::string DriveC() { return std::getenv("BX_DRIVE_C"); }

HWND WaitAnnounced(Host& host, size_t n = 1) {
    if (!bx::PumpUntil([&] { return host.announced.size() >= n; }, 20000)) return 0;
    return host.announced.back();
}

// Index of the first status at or after `from` equal to `s`, or -1.
int FindStatus(const std::vector<std::string>& st, const std::string& s, int from) {
    for (int i = from; i < static_cast<int>(st.size()); ++i)
        if (st[static_cast<size_t>(i)] == s) return i;
    return -1;
}

std::vector<std::filesystem::path> FilesNamed(const std::string& root, const std::string& pattern) {
    std::vector<std::filesystem::path> out;
    const std::regex re(pattern);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (std::regex_match(it->path().filename().string(), re)) out.push_back(it->path());
    return out;
}

// The images saved at the end: IMG00000.tif, IMG00001.tif, ...
const char* const kSavedImages = "IMG[0-9]{5}\\.tif";

}  // namespace

class RoadProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ezsensor::InstallSettings s;
        s.rcCutOffR = "24";
        s.serialId = "SN-77";
        ASSERT_FALSE(ezsensor::InstallEZSensor(DriveC(), s).empty());
        // Nothing left from earlier tests of this process: no capture
        // files waiting, no saved images.
        for (const auto& f : FilesNamed(DriveC(), kSavedImages)) std::filesystem::remove(f);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(DriveC() + "/EZSensor/BACKUP", ec))
            std::filesystem::remove(e.path());
    }
    void TearDown() override {
        // Later tests of this process start without the installation.
        std::error_code ec;
        std::filesystem::remove_all(DriveC() + "/EZSensor", ec);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Plugins\\Brixola Sensor Plugin\\Devices\\2");
    }
};

TEST_F(RoadProcess, OneExposureReachesTheHostAsAnEnhancedMaskedImage) {
    Host host;
    PluginProcess plugin;
    ASSERT_TRUE(plugin.started());
    const HWND pw = WaitAnnounced(host);
    ASSERT_NE(pw, 0u);

    EXPECT_EQ(host.Send(pw, pcInitializePlugin, static_cast<int32_t>(host.hwnd())), -1);
    host.Send(pw, pcGetInformation, static_cast<int32_t>(host.hwnd()));
    host.Send(pw, pcGetCapabilities, static_cast<int32_t>(host.hwnd()));
    host.Send(pw, pcGetSensorCount, static_cast<int32_t>(host.hwnd()));
    host.Send(pw, pcGetSensorInformation, 1);
    ASSERT_TRUE(bx::PumpUntil([&] { return host.Count(pcGetSensorInformation) >= 1; }, 20000));
    ASSERT_EQ(host.Count(pcGetCapabilities), 1u);
    const auto caps = host.Records(pcGetCapabilities)[0];
    EXPECT_EQ(Le32(caps, 0), 20);
    EXPECT_EQ(Le32(caps, 8), -1);  // flags one and two, both set
    EXPECT_EQ(Le32(host.Records(pcGetSensorCount)[0], 4), 11);
    const auto info = host.Records(pcGetInformation)[0];
    // The name carries the program's own version record.
    const std::string name = road_test::Text(info, 16, 64);
    EXPECT_TRUE(std::regex_match(name, std::regex("Brixola Sensor Plugin ver: [0-9]+\\.[0-9]+\\(\\.[0-9]+\\)"))) << name;
    EXPECT_NE(name, "Brixola Sensor Plugin ver: 0.0(.0)");
    EXPECT_EQ(road_test::Text(info, 80, 256).substr(road_test::Text(info, 80, 256).size() - 24),
              "\\BrixolaSensorPlugin.exe");
    const auto sensor = host.Records(pcGetSensorInformation)[0];
    EXPECT_EQ(road_test::Text(sensor, 156, 64).find("QRM 2000 "), 0u);
    EXPECT_NE(road_test::Text(sensor, 156, 64).find(" / SN-77"), std::string::npos);

    host.got.clear();
    host.Send(pw, pcActivateCapture, 1);
    ASSERT_TRUE(bx::PumpUntil([&] { return host.Count(pcImageCapturedEx) >= 1; }, 60000));

    // The sensor and information records come right before the image.
    std::vector<int32_t> codes;
    for (const auto& r : host.got)
        if (r.code == pcGetSensorInformation || r.code == pcGetInformation || r.code == pcImageCapturedEx)
            codes.push_back(r.code);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.begin() + 3),
              (std::vector<int32_t>{pcGetSensorInformation, pcGetInformation, pcImageCapturedEx}));
    EXPECT_EQ(Le32(host.Records(pcGetSensorInformation)[0], 4), 1);

    const auto img = host.Records(pcImageCapturedEx)[0];
    ASSERT_GT(img.size(), kImageExHeaderSize);
    EXPECT_EQ(Le32(img, 0), static_cast<int32_t>(img.size()));
    EXPECT_EQ(Le32(img, 4), 0);  // the first image of the run
    EXPECT_EQ(Le32(img, 8), 1500);
    EXPECT_EQ(Le32(img, 12), 2000);
    EXPECT_DOUBLE_EQ(road_test::F64(img, 16), 30.0);
    EXPECT_DOUBLE_EQ(road_test::F64(img, 24), 40.0);
    EXPECT_EQ(Le32(img, 44), 1);
    EXPECT_EQ(Le32(img, 48), kImageFormatMemory);
    EXPECT_EQ(Le32(img, 308), static_cast<int32_t>(img.size() - kImageExHeaderSize));

    bx::lead::Bitmap bmp;
    ASSERT_EQ(bx::lead::DecodeTiff(std::span<const uint8_t>(img.data() + kImageExHeaderSize,
                                                             img.size() - kImageExHeaderSize),
                                   bmp),
              0);
    EXPECT_EQ(bmp.width, 1500);
    EXPECT_EQ(bmp.height, 2000);
    EXPECT_EQ(bmp.bits, 8);  // the default delivery depth
    // Black corner triangles with legs of 24 - 4 pixels; the pre-inverted
    // cut-off corners would otherwise be bright.
    auto px = [&](int x, int y) { return bmp.samples[static_cast<size_t>(y) * 1500 + static_cast<size_t>(x)]; };
    for (auto [x, y] : {std::pair{1, 1}, {1498, 1}, {1, 1998}, {1498, 1998}}) EXPECT_EQ(px(x, y), 0) << x << "," << y;
    EXPECT_GT(px(750, 1000), 0);

    const auto st = host.Statuses();
    int i = FindStatus(st, "32 'Starting Brixola Sensor Plugin'", 0);
    EXPECT_GE(i, 0);
    for (const char* s : {"32 'Ready for exposure!'", "64 'Sensor active'", "32 'Sensor busy'",
                          "32 'Sending captured image.'"}) {
        const int j = FindStatus(st, s, i + 1);
        EXPECT_GT(j, i) << s;
        i = j;
    }

    EXPECT_EQ(host.Stored(pw, 0), -1);
    EXPECT_EQ(host.Send(pw, pcStopCapture, static_cast<int32_t>(host.hwnd())), -1);
    EXPECT_EQ(host.Send(pw, pcShutdownPlugin, static_cast<int32_t>(host.hwnd())), -1);
    ASSERT_TRUE(plugin.WaitEnd(30000));
    EXPECT_EQ(plugin.ExitCode(), 0u);
    // The confirmed image is not saved; only images of later exposures
    // that the host did not confirm before the stop would be.
    EXPECT_EQ(FilesNamed(DriveC(), kSavedImages).size(), host.Count(pcImageCapturedEx) - 1);
}

TEST_F(RoadProcess, AnUnconfirmedBacklogImageIsSavedWhenThePluginEnds) {
    // Profile 2 lets the capture application process the image itself and,
    // with 8-bit delivery, leave the backlog bitmap.
    bx::testing::SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brixola AB\\Plugins\\Brixola Sensor Plugin\\Devices\\2",
                       "ProcessingCL", "-p 3 --size 600x800");
    Host host;
    PluginProcess plugin;
    ASSERT_TRUE(plugin.started());
    const HWND pw = WaitAnnounced(host);
    ASSERT_NE(pw, 0u);
    host.Send(pw, pcInitializePlugin, static_cast<int32_t>(host.hwnd()));
    host.Send(pw, pcActivateCapture, 2);
    ASSERT_TRUE(bx::PumpUntil([&] { return host.Count(pcImageCapturedEx) >= 1; }, 60000));
    const auto img = host.Records(pcImageCapturedEx)[0];
    EXPECT_EQ(Le32(img, 44), 2);
    EXPECT_EQ(Le32(img, 8), 600);
    EXPECT_EQ(Le32(img, 12), 800);
    host.Send(pw, pcShutdownPlugin, static_cast<int32_t>(host.hwnd()));
    ASSERT_TRUE(plugin.WaitEnd(30000));

    const auto saved = FilesNamed(DriveC(), kSavedImages);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(saved[0]), img.size() - kImageExHeaderSize);
}

TEST_F(RoadProcess, ASecondInstanceEndsAtOnceWithoutAnnouncingItself) {
    Host host;
    PluginProcess first;
    ASSERT_TRUE(first.started());
    ASSERT_NE(WaitAnnounced(host), 0u);
    PluginProcess second;
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.WaitEnd(20000));
    EXPECT_EQ(second.ExitCode(), 0u);
    bx::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(host.announced.size(), 1u);
    EXPECT_FALSE(first.Ended());
}

TEST_F(RoadProcess, ThePluginClosesItselfWhenTheHostWindowIsGone) {
    Host announcements;
    auto host = std::make_unique<Host>();
    // The platform clock of the plugin runs 200 times faster: its 20 s
    // watchdog ticks every 100 ms.
    PluginProcess plugin("200");
    ASSERT_TRUE(plugin.started());
    const HWND pw = WaitAnnounced(announcements);
    ASSERT_NE(pw, 0u);
    host->Send(pw, pcInitializePlugin, static_cast<int32_t>(host->hwnd()));
    ASSERT_TRUE(bx::PumpUntil([&] { return host->Count(pcGetStatus) >= 1; }, 20000));
    // While the host lives, the watchdog keeps the plugin.
    bx::PumpUntil([] { return false; }, 600);
    EXPECT_FALSE(plugin.Ended());
    host->Destroy();
    ASSERT_TRUE(plugin.WaitEnd(20000));
    EXPECT_EQ(plugin.ExitCode(), 0u);
}
