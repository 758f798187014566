// The capture road end to end, across real processes on the test's private
// desktop: this process is the host (through the host peer's session), the
// plugin program runs in its own process and starts the capture application
// stand-in from drive C:.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <regex>

#include <tiffio.h>

#include "platform/testing/sandbox.h"
#include "platform/win32/desktop.h"
#include "platform/win32/environment.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/message.h"
#include "platform/win32/message_wire.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/desktop_child.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/ImageHandover.h"
#include "plugins/host_interface/PluginRecords.h"
#include "tools/ezsensor/ezsensor.h"
#include "tools/ezsensor/install.h"
#include "tools/host_peer/host_peer.h"
#include "tools/host_peer/tests/support/peer_support.h"

namespace fs = std::filesystem;
using namespace XrayIfc;
using host_peer::Session;

namespace {

// Generous bounds; nothing here depends on how fast the road is.
constexpr int kWaitMs = 60000;
constexpr const char* kSerial = "SN-4711";
constexpr int kCutOff = 24;

std::vector<std::string> Statuses(const Session& s) {
    std::vector<std::string> out;
    for (const auto* r : s.RecordsOf(pcGetStatus)) out.push_back(peer_test::StatusText(r->bytes));
    return out;
}

size_t CountOf(const std::vector<std::string>& v, const std::string& x) {
    return static_cast<size_t>(std::count(v.begin(), v.end(), x));
}

std::vector<std::string> LostImageFiles() {
    return peer_test::FindFiles(bx::HostPath(bx::TempFolder()), R"(IMG\d{5}\.tif)");
}

class CaptureRoad : public ::testing::Test {
protected:
    void SetUp() override {
        plugin_ = peer_test::PluginProgram();
        if (plugin_.empty())
            GTEST_SKIP() << "BrixolaSensorPlugin is not built beside this test yet; the road needs it";
        ezsensor::InstallSettings settings;
        settings.rcCutOffR = std::to_string(kCutOff);
        settings.serialId = kSerial;
        const std::string folder = ezsensor::InstallEZSensor(bx::DriveCFolder(), settings);
        ASSERT_FALSE(folder.empty());
        backlog_ = folder + "/BACKUP";
        // What the imaging host installs, as on a machine with the host.
        std::string why;
        ASSERT_TRUE(host_peer::InstallHost(host_peer::HostInstallationFor(plugin_), why)) << why;
    }
    void TearDown() override { peer_test::EndCaptureApplications(); }

    // Started, discovered and initialized (status 16 received).
    void Open(Session& s) {
        ASSERT_TRUE(s.StartPlugin(plugin_)) << s.Error();
        ASSERT_TRUE(s.Discover(kWaitMs)) << s.Error() << "; " << s.Announcements().size() << " announcements";
        ASSERT_EQ(s.WindowCommand(pcInitializePlugin), -1);
        ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcGetStatus) > 0; }, kWaitMs));
    }

    // Pumps until the n-th status record equal to `status` arrived.
    static bool WaitForStatus(Session& s, const std::string& status, size_t n = 1) {
        return s.WaitUntil([&] { return CountOf(Statuses(s), status) >= n; }, kWaitMs);
    }

    static bool Fence(Session& s) { return peer_test::Fence(s, kWaitMs); }
    static void ShutDown(Session& s) { peer_test::ShutDown(s, kWaitMs); }

    // The main job's run on sensor 1 with its defaults, through `s`.
    void RunWithDefaults(Session& s, int images, const std::string& out) {
        host_peer::Options o;
        o.images = images;
        o.outputFolder = out;
        o.pluginProgram = plugin_;
        o.timeoutSeconds = 300;
        std::vector<std::string> failed;
        const int rc =
            host_peer::RunCapture(s, o, [](const std::string&) {}, [&](const std::string& l) { failed.push_back(l); });
        ASSERT_EQ(rc, 0) << (failed.empty() ? "" : failed.front());
    }

    void Profile(int n, const std::string& name, const std::string& value) {
        ASSERT_TRUE(host_peer::SetPluginSetting(plugin_, "Devices\\" + std::to_string(n), name, value));
    }

    std::string plugin_;
    std::string backlog_;  // the capture application's backlog folder (host path)
};

// Pearson correlation of the received image with the exposure, over the
// inner part, every `step`-th row and column (odd steps on both axes by default).
double CorrelationWithExposure(const peer_test::Tiff& got, const ezsensor::Image& src, int step = 0) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0;
    for (int y = 100; y < src.height - 100; y += step > 0 ? step : 23) {
        for (int x = 100; x < src.width - 100; x += step > 0 ? step : 19) {
            const double a = src.samples[static_cast<size_t>(y) * src.width + x];
            const double b = got.at(x, y);
            sx += a;
            sy += b;
            sxx += a * a;
            syy += b * b;
            sxy += a * b;
            ++n;
        }
    }
    const double cov = sxy - sx * sy / n;
    const double den = std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    return den > 0 ? cov / den : 0;
}

// The frame (1 for frames[0]) whose exposure, noise included, the image is:
// the one it correlates with best, over every inner pixel, so that the noise
// tells frames of the same scene apart.
int FrameOf(const peer_test::Tiff& got, const std::vector<ezsensor::Image>& frames) {
    int best = 0;
    double bestR = -2;
    for (int f = 1; f <= static_cast<int>(frames.size()); ++f) {
        const double r = CorrelationWithExposure(got, frames[static_cast<size_t>(f - 1)], 1);
        if (r > bestR) {
            bestR = r;
            best = f;
        }
    }
    return best;
}

// How much lighter the middle crown is than the soft tissue below the roots,
// as mean sample values of two boxes (positive: light teeth on a dark background).
double TeethOverBackground(const peer_test::Tiff& t) {
    auto mean = [&](double fx, double fy) {
        const int x0 = static_cast<int>(fx * t.width) - 40, y0 = static_cast<int>(fy * t.height) - 40;
        double sum = 0;
        for (int y = y0; y < y0 + 80; ++y)
            for (int x = x0; x < x0 + 80; ++x) sum += t.at(x, y);
        return sum / (80.0 * 80.0);
    };
    return mean(0.50, 0.33) - mean(0.50, 0.92);
}

// The resolution the TIFF file carries, as its size in millimetres.
bool TiffSizeMM(const std::string& file, double& widthMM, double& heightMM) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif) return false;
    uint32_t w = 0, h = 0;
    float xres = 0, yres = 0;
    uint16_t unit = 0;
    const bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1 &&
                    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1 &&
                    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) == 1 &&
                    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 1 && xres > 0 && yres > 0 &&
                    (unit == RESUNIT_CENTIMETER || unit == RESUNIT_INCH);
    TIFFClose(tif);
    if (!ok) return false;
    const double mmPerUnit = unit == RESUNIT_CENTIMETER ? 10.0 : 25.4;
    widthMM = w / xres * mmPerUnit;
    heightMM = h / yres * mmPerUnit;
    return true;
}

// The processes whose parent is `parent`, alive or zombie, from /proc.
std::vector<std::string> ChildrenOf(DWORD parent) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto bytes = peer_test::ReadFile(e.path().string() + "/stat");
        const std::string stat(bytes.begin(), bytes.end());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, parent id.
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
        if (ppid == static_cast<long>(parent)) out.push_back(stat.substr(0, close + 1) + " " + state);
    }
    return out;
}

// The capture applications running on this desktop (their environment names
// it), from /proc: whatever their parent, and with or without a window.
std::vector<int> CaptureApplicationsOfThisDesktop() {
    std::vector<int> out;
    const char* desktop = std::getenv("BX_DESKTOP");
    if (!desktop) return out;
    const std::string mine = std::string("BX_DESKTOP=") + desktop;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto comm = peer_test::ReadFile(e.path().string() + "/comm");
        if (std::string(comm.begin(), comm.end()).rfind("EZSensor", 0) != 0) continue;
        const auto env = peer_test::ReadFile(e.path().string() + "/environ");
        const std::string text(env.begin(), env.end());
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\0', at), text.size());
            if (text.compare(at, end - at, mine) == 0) {
                out.push_back(std::stoi(pid));
                break;
            }
            at = end + 1;
        }
    }
    return out;
}

}  // namespace

// The tests read /proc files of processes that may end while they are read,
// which makes the read fail. A read that fails ends the file's bytes: here a
// folder (whose read fails at once) and the files of a process that has ended.
TEST(PeerSupport, AFileWhoseReadFailsEndsWithoutAnError) {
    EXPECT_TRUE(peer_test::ReadFile("/").empty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    const std::string proc = "/proc/" + std::to_string(child);
    const int status = [&] {
        int st = 0;
        ::waitpid(child, &st, 0);
        return st;
    }();
    EXPECT_TRUE(WIFEXITED(status));
    for (const char* file : {"/stat", "/comm", "/environ"}) EXPECT_TRUE(peer_test::ReadFile(proc + file).empty()) << file;
    EXPECT_EQ(ChildrenOf(static_cast<DWORD>(child)), std::vector<std::string>{});
}

TEST_F(CaptureRoad, ThreeImagesReachTheHostEnhancedMaskedAndConfirmed) {
    const std::string out = bx::testing::MakeTempDir("captures");
    host_peer::Options o;
    o.images = 3;
    o.sensor = 1;
    o.outputFolder = out;
    o.pluginProgram = plugin_;
    o.timeoutSeconds = 300;
    std::vector<std::string> said, failed;
    Session s;
    int rc = -1;
    std::string pluginErrors;
    // The capture application counts its frames from 1 again.
    fs::remove(fs::path(backlog_).parent_path() / ezsensor::kFrameFileName);
    {
        // The plugin writes each message box it would show to its standard error.
        peer_test::CapturedStderr captured;
        ASSERT_TRUE(captured.Active());
        rc = host_peer::RunCapture(s, o, [&](const std::string& l) { said.push_back(l); },
                                   [&](const std::string& l) { failed.push_back(l); });
        pluginErrors = captured.Text();
    }
    ASSERT_EQ(rc, 0) << (failed.empty() ? "" : failed.front());
    EXPECT_TRUE(s.Faults().empty()) << s.Faults().front();
    EXPECT_EQ(pluginErrors.find("Initlanguage"), std::string::npos) << pluginErrors;
    EXPECT_EQ(pluginErrors.find("BXEnhanc: "), std::string::npos) << pluginErrors;

    // Each image comes right after the sensor and information records that describe it.
    const auto& records = s.Records();
    std::vector<size_t> at;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].code == pcImageCapturedEx) at.push_back(i);
    ASSERT_TRUE(peer_test::StoredAsAsked(at.size(), 3)) << at.size() << " images";
    // The exposures of frames 1 to 5, one of which each image is.
    std::vector<ezsensor::Image> frames;
    for (uint32_t f = 1; f <= 5; ++f) frames.push_back(ezsensor::MakeImage(1500, 2000, kCutOff, f));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("image " + std::to_string(k));
        const size_t i = at[k];
        ASSERT_GE(i, 2u);
        ASSERT_EQ(records[i - 2].code, pcGetSensorInformation);
        ASSERT_EQ(records[i - 1].code, pcGetInformation);
        SensorInfoRecord sensor;
        ASSERT_TRUE(Decode(records[i - 2].bytes.data(), records[i - 2].bytes.size(), sensor));
        EXPECT_EQ(sensor.SensorNo, 1);
        EXPECT_EQ(sensor.SensorName, "BRIXOLA SENSOR Plugin processing");

        host_peer::ImageHeader h;
        std::string why;
        const auto& bytes = records[i].bytes;
        ASSERT_TRUE(host_peer::ParseImage(bytes.data(), bytes.size(), h, why)) << why;
        EXPECT_EQ(h.imageID, k);
        EXPECT_EQ(h.width, 1500);
        EXPECT_EQ(h.height, 2000);
        EXPECT_DOUBLE_EQ(h.widthMM, 30.0);
        EXPECT_DOUBLE_EQ(h.heightMM, 40.0);
        EXPECT_EQ(h.sensorNo, 1);
        EXPECT_GT(h.captureDate, 45000.0);  // a date of this century

        // The file the host wrote holds the image of the record, and its size in millimetres.
        const std::string file = out + "/image_" + std::to_string(k) + ".tif";
        const std::vector<uint8_t> tiffBytes(bytes.begin() + static_cast<long>(h.dataOffset), bytes.end());
        peer_test::Tiff tiff, written;
        ASSERT_TRUE(peer_test::DecodeTiff(tiffBytes, tiff));
        ASSERT_TRUE(peer_test::DecodeTiff(peer_test::ReadFile(file), written));
        EXPECT_EQ(written.samples, tiff.samples);
        double widthMM = 0, heightMM = 0;
        ASSERT_TRUE(TiffSizeMM(file, widthMM, heightMM));
        EXPECT_NEAR(widthMM, 30.0, 0.01);
        EXPECT_NEAR(heightMM, 40.0, 0.01);
        EXPECT_EQ(tiff.width, 1500);
        EXPECT_EQ(tiff.height, 2000);
        // The exposure, enhanced: the raw file is in the sensor's polarity and
        // the plugin's profile inverts it first, so the teeth are light.
        EXPECT_GT(CorrelationWithExposure(tiff, frames[static_cast<size_t>(k)]), 0.8);
        EXPECT_GT(TeethOverBackground(tiff), 40);
        // Each image is its own exposure, in the order of the frames.
        EXPECT_EQ(FrameOf(tiff, frames), k + 1);
        // The top corners are painted black, seen parts of the exposure included
        // (inverted they would be bright); the inside next to them is not.
        const int w = tiff.width;
        for (auto [x, y] : {std::pair{0, 0}, {10, 5}, {5, 10}, {7, 7}, {0, 18}, {18, 0}}) {
            EXPECT_EQ(tiff.at(x, y), 0u) << x << "," << y;
            EXPECT_EQ(tiff.at(w - 1 - x, y), 0u) << w - 1 - x << "," << y;
        }
        EXPECT_GT(tiff.at(15, 15), 0u);
        EXPECT_GT(tiff.at(w - 16, 15), 0u);
    }

    // Start-up, then per image: the sending status, its sensor and information
    // records and the image, and the idle status after it. Whether a short
    // exposure window was seen ("Sensor active") depends on how busy the plugin
    // was; every exposure arrives either way.
    const auto timeline = peer_test::Timeline(s);
    const std::vector<std::string> start = {"6:16", "4", "5", "30", "31", "6:32 'Starting Brixola Sensor Plugin'",
                                            "6:32 'Ready for exposure!'"};
    ASSERT_GE(timeline.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(timeline.begin(), timeline.begin() + static_cast<long>(start.size())), start);
    size_t at2 = start.size();
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::string> steps = {"6:32 'Sending captured image.'", "31", "4", "24:" + std::to_string(k),
                                                "6:16"};
        const auto found = std::search(timeline.begin() + static_cast<long>(at2), timeline.end(), steps.begin(),
                                       steps.end());
        ASSERT_NE(found, timeline.end()) << "image " << k << " in " << ::testing::PrintToString(timeline);
        at2 = static_cast<size_t>(found - timeline.begin()) + steps.size();
    }
    EXPECT_EQ(timeline.back(), "6:0");

    // Every image was confirmed, so none was left over to save at the end.
    EXPECT_TRUE(LostImageFiles().empty());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NE(std::find(said.begin(), said.end(), "image " + std::to_string(k) + " stored"), said.end()) << k;
    }
}

// Another process of the desktop's user crowds the plugin's socket while a
// capture runs: 256 connections, each in the middle of a frame, each made anew
// as soon as it is closed. The host's connection is never what makes way:
// every image arrives and is confirmed, each ImageStored within a second, and
// the flood's own connections are the ones closed (the flood says so when it
// makes one anew).
TEST_F(CaptureRoad, AFloodOfConnectionsToThePluginNeverPushesOutTheHost) {
    using Clock = std::chrono::steady_clock;
    const std::string out = bx::testing::MakeTempDir("flood");
    host_peer::Options o;
    o.images = 3;
    o.sensor = 1;
    o.outputFolder = out;
    o.pluginProgram = plugin_;
    o.timeoutSeconds = 300;
    Session s;
    std::unique_ptr<bx::testing::DesktopChild> flood;
    std::string floodStart;
    std::vector<std::pair<std::string, Clock::time_point>> said;
    std::vector<std::string> failed;
    const int rc = host_peer::RunCapture(
        s, o,
        [&](const std::string& line) {
            said.emplace_back(line, Clock::now());
            if (line.rfind("capturing on sensor", 0) != 0) return;
            // The host has its connection to the plugin by now.
            bx::desktop::WindowRecord plugin;
            if (!bx::desktop::ReadWindow(s.PluginWindow(), &plugin)) return;
            flood = std::make_unique<bx::testing::DesktopChild>(std::vector<std::string>{
                "flood", bx::desktop::SocketPath(plugin.pid, plugin.nonce), std::to_string(s.PluginWindow()), "256",
                "20000"});
            floodStart = flood->ReadLine();
            // The table was full: one of the flood's connections was closed
            // and made anew, before any of them could have stalled.
            if (floodStart == "FLOOD")
                floodStart += " " + flood->ReadLine(static_cast<int>(bx::msg::wire::kStallMs) - 2000);
        },
        [&](const std::string& l) { failed.push_back(l); });
    ASSERT_TRUE(flood);
    EXPECT_EQ(floodStart, "FLOOD REMADE");
    ASSERT_EQ(rc, 0) << (failed.empty() ? "" : failed.front());
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("image " + std::to_string(k));
        const std::string id = "image " + std::to_string(k);
        auto when = [&](const std::string& start) {
            for (const auto& [line, t] : said)
                if (line.rfind(start, 0) == 0) return t;
            return Clock::time_point{};
        };
        const auto received = when(id + " received"), stored = when(id + " stored");
        ASSERT_NE(received, Clock::time_point{});
        ASSERT_NE(stored, Clock::time_point{});
        EXPECT_LT(stored - received, std::chrono::seconds(1)) << "ImageStored waited";
    }
    EXPECT_TRUE(peer_test::StoredAsAsked(s.Count(pcImageCapturedEx), 3)) << s.Count(pcImageCapturedEx) << " images";
    EXPECT_TRUE(LostImageFiles().empty());
}

TEST_F(CaptureRoad, ImagesTheHostNeverConfirmedAreSavedWhenThePluginEnds) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    ASSERT_EQ(s.Command(pcActivateCapture, 1), -1);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcImageCapturedEx) >= 2; }, kWaitMs));
    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    ASSERT_TRUE(Fence(s));
    ShutDown(s);

    auto saved = LostImageFiles();
    std::sort(saved.begin(), saved.end());
    const auto images = s.RecordsOf(pcImageCapturedEx);
    ASSERT_EQ(saved.size(), images.size());
    for (size_t k = 0; k < saved.size(); ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "IMG%05zu.tif", k);
        EXPECT_EQ(fs::path(saved[k]).filename().string(), name);
        host_peer::ImageHeader h;
        std::string why;
        ASSERT_TRUE(host_peer::ParseImage(images[k]->bytes.data(), images[k]->bytes.size(), h, why)) << why;
        const std::vector<uint8_t> tiff(images[k]->bytes.begin() + static_cast<long>(h.dataOffset),
                                        images[k]->bytes.end());
        EXPECT_EQ(peer_test::ReadFile(saved[k]), tiff) << name;
    }
}

TEST_F(CaptureRoad, ThePluginClosesItselfWhenTheHostVanishes) {
    Session s;
    {
        // Forty times faster: a 20 s watchdog tick takes half a second.
        peer_test::ScopedEnv fast("BX_CLOCK_SCALE", "40");
        ASSERT_NO_FATAL_FAILURE(Open(s));
    }
    // While the host is there, tick after tick, the plugin stays.
    bx::PumpUntil([] { return false; }, 2000);
    ASSERT_TRUE(s.PluginRunning());
    ASSERT_TRUE(Fence(s));

    s.CloseWindow();
    DWORD code = 99;
    ASSERT_TRUE(s.WaitForExit(kWaitMs, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(CaptureRoad, AnExposureWithoutAFileLeavesTheSensorIdleAndCaptureGoesOn) {
    Profile(2, "ProcessingType", "2");
    // The exposure window stays for eight of the plugin's 250 ms looks, so a
    // busy machine cannot hide it between two of them.
    Profile(2, "ProcessingCL", "--no-file --exposure-ms 2000");
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
    ASSERT_TRUE(WaitForStatus(s, "16 'Sensor Idle'"));
    auto statuses = Statuses(s);
    const auto idle = std::find(statuses.begin(), statuses.end(), "16 'Sensor Idle'") - statuses.begin();
    ASSERT_GE(idle, 2);
    EXPECT_EQ(statuses[idle - 2], "64 'Sensor active'");
    EXPECT_EQ(statuses[idle - 1], "32 'Sensor busy'");

    // The plugin keeps watching: a new exposure window is seen, and its end too.
    HWND frame = bx::CreateWindowWithProc(0, "TestFrame", "Radiography frame - test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                          0, 0, 200, 100, 0,
                                          [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); });
    ASSERT_TRUE(WaitForStatus(s, "64 'Sensor active'", 2));
    DestroyWindow(frame);
    ASSERT_TRUE(WaitForStatus(s, "16 'Sensor Idle'", 2));
    EXPECT_EQ(s.Count(pcImageCapturedEx), 0u);

    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    ASSERT_TRUE(Fence(s));
    ShutDown(s);
}

TEST_F(CaptureRoad, ACaptureApplicationThatHangsOnCloseDoesNotFreezeThePlugin) {
    Profile(2, "ProcessingType", "2");
    Profile(2, "ProcessingCL", "--hang");
    Session s;
    {
        // Ten times faster, so the plugin's bounded wait ends soon.
        peer_test::ScopedEnv fast("BX_CLOCK_SCALE", "10");
        ASSERT_NO_FATAL_FAILURE(Open(s));
    }
    ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
    ASSERT_TRUE(WaitForStatus(s, "64 'Sensor active'"));

    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    // The plugin gives up waiting for the window and capture ends.
    ASSERT_TRUE(s.WaitUntil([&] { return Statuses(s).back() == "16"; }, kWaitMs)) << Statuses(s).back();
    ASSERT_TRUE(Fence(s));
    ShutDown(s);
}

TEST_F(CaptureRoad, AHostThatShutsDownWhileTheCaptureApplicationHangsGetsACleanEnd) {
    Profile(2, "ProcessingType", "2");
    Profile(2, "ProcessingCL", "--hang");
    Session s;
    {
        peer_test::ScopedEnv fast("BX_CLOCK_SCALE", "10");
        ASSERT_NO_FATAL_FAILURE(Open(s));
    }
    ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
    ASSERT_TRUE(WaitForStatus(s, "64 'Sensor active'"));
    // The shut-down arrives while the plugin still waits for the window to close.
    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    ShutDown(s);
    EXPECT_EQ(Statuses(s).back(), "0");
}

TEST_F(CaptureRoad, ATruncatedRawFileIsNotSentAndTheQueueGoesOn) {
    ASSERT_TRUE(host_peer::SetPluginSetting(plugin_, "Options", "Bitdepth", "16"));
    Profile(2, "ProcessingType", "2");
    Profile(2, "ProcessingCL", "-p 3 --truncated");
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
    // Two exposures picked up and tried one after the other.
    ASSERT_TRUE(WaitForStatus(s, "32 'Sending captured image.'", 2));
    EXPECT_TRUE(s.PluginRunning());
    EXPECT_EQ(s.Count(pcImageCapturedEx), 0u);
    EXPECT_GE(peer_test::FindFiles(bx::DriveCFolder(), R"(\d+_1500_2000_\d{12}\.RAW)").size(), 2u);

    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    ASSERT_TRUE(Fence(s));
    ShutDown(s);
}

TEST_F(CaptureRoad, ASecondInstanceEndsAtOnceAndSendsNothing) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    const size_t before = s.Records().size();

    Session second;
    ASSERT_TRUE(second.StartPlugin(plugin_)) << second.Error();
    DWORD code = 99;
    ASSERT_TRUE(second.WaitForExit(kWaitMs, &code));
    bx::DoEvents();
    for (const auto* host : {&s, &second})
        for (const auto& [window, pid] : host->Announcements()) EXPECT_NE(pid, second.PluginProcessId()) << window;
    EXPECT_TRUE(second.Records().empty());
    EXPECT_TRUE(second.Faults().empty());
    EXPECT_TRUE(s.Faults().empty());
    EXPECT_EQ(s.Records().size(), before);

    // The first one goes on as before.
    ASSERT_TRUE(Fence(s));
    ShutDown(s);
}

namespace {

void PutI32(std::vector<uint8_t>& b, size_t off, int32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void PutText(std::vector<uint8_t>& b, size_t off, size_t width, const std::string& s) {
    for (size_t i = 0; i < width && i < s.size(); ++i) b[off + i] = static_cast<uint8_t>(s[i]);
}

std::vector<uint8_t> SensorInfoBytes(int32_t n, int32_t kind, const std::string& name, bool tool, int32_t f88,
                                     const std::string& description) {
    std::vector<uint8_t> b(220, 0);
    PutI32(b, 0, 220);
    PutI32(b, 4, n);
    PutI32(b, 8, kind);
    PutText(b, 16, 64, name);
    if (tool) b[80] = b[81] = 0xFF;
    PutI32(b, 88, f88);
    PutText(b, 92, 64, "BRIXOLA SENSOR");
    PutText(b, 156, 64, description);
    return b;
}

}  // namespace

TEST_F(CaptureRoad, TheQueryRecordsAreByteForByteWhatTheHostExpects) {
    const std::string longName(60, 'N');
    Profile(3, "Name", longName);
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    s.WindowCommand(pcGetInformation);
    s.WindowCommand(pcGetCapabilities);
    s.WindowCommand(pcGetSensorCount);
    const std::vector<int32_t> sensors = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1};
    for (int32_t n : sensors) s.Command(pcGetSensorInformation, n);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcGetSensorInformation) == sensors.size(); }, kWaitMs));
    ASSERT_TRUE(s.Faults().empty()) << s.Faults().front();

    std::vector<uint8_t> info(336, 0);
    PutI32(info, 0, 336);
    PutI32(info, 4, 1);
    PutI32(info, 8, 16);
    PutText(info, 16, 64, "Brixola Sensor Plugin ver: 3.0(.0)");
    PutText(info, 80, 256, bx::WindowsPath(bx::testing::ProgramDir()) + "\\BrixolaSensorPlugin.exe");
    const auto& gotInfo = s.RecordsOf(pcGetInformation).front()->bytes;
    auto field = [](const std::vector<uint8_t>& b, size_t off, size_t n) {
        return std::string(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + n));
    };
    EXPECT_EQ(field(gotInfo, 16, 64), field(info, 16, 64));
    EXPECT_EQ(field(gotInfo, 80, 256), field(info, 80, 256));
    EXPECT_EQ(gotInfo, info);
    EXPECT_EQ(s.RecordsOf(pcGetCapabilities).front()->bytes,
              (std::vector<uint8_t>{20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(s.RecordsOf(pcGetSensorCount).front()->bytes, (std::vector<uint8_t>{8, 0, 0, 0, 11, 0, 0, 0}));

    const std::string serial = std::string(" / ") + kSerial;
    auto device = [&](int32_t n) {
        const std::string name = n <= 1 ? "Plugin processing" : n == 3 ? longName : "IP" + std::to_string(n + 1);
        return SensorInfoBytes(n, 1, "BRIXOLA SENSOR " + name, n == 1, 1, "QRM 2000 " + name + serial);
    };
    const auto got = s.RecordsOf(pcGetSensorInformation);
    for (size_t k = 0; k < sensors.size(); ++k) {
        const int32_t n = sensors[k];
        std::vector<uint8_t> want;
        if (n >= 0 && n <= 10)
            want = device(n);
        else if (n == 11)
            want = SensorInfoBytes(11, 32000, "Help", false, 0, "Help function");
        else
            want = SensorInfoBytes(n, 0, "", false, 0, "");
        EXPECT_EQ(got[k]->bytes, want) << "sensor " << n;
    }
    ShutDown(s);
}

// Started by hand, with no host to initialize it, the plugin says that it
// waits for one, after giving a host time to take it up, and once.
TEST_F(CaptureRoad, APluginStartedWithoutAHostSaysItWaitsForOne) {
    peer_test::CapturedStderr captured;
    ASSERT_TRUE(captured.Active());
    Session s;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.StartPlugin(plugin_));
    const std::string notice = "BrixolaSensorPlugin: waiting for the imaging host";
    EXPECT_TRUE(bx::PumpUntil([&] { return captured.Text().find(notice) != std::string::npos; }, kWaitMs))
        << captured.Text();
    // Not before a host has had its 5 s to take the plugin up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000));
    s.KillPlugin();
    const std::string said = captured.Text();
    EXPECT_EQ(said.find(notice), said.rfind(notice)) << said;
}

TEST_F(CaptureRoad, TheHostPeerProgramRunsAWholeCaptureOnItsOwn) {
    const std::string out = bx::testing::MakeTempDir("captures") + "/new";
    // The program installs the host itself: start from a machine without it.
    const host_peer::HostInstallation host = host_peer::HostInstallationFor(plugin_);
    fs::remove_all(bx::HostPath(host.folder));
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, host.key.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, host.pathValue.c_str()), ERROR_SUCCESS);
    RegCloseKey(key);
    const auto run = peer_test::RunProgram(peer_test::BuiltProgram("bx_host_peer"),
                                           {"--install-ezsensor", "--install-host", "--images", "2", "--output", out,
                                            "--timeout", "300"},
                                           400000);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> steps;
    for (const auto& line : run.out) {
        if (std::regex_search(line, std::regex("^[0-9]+ images in "))) {
            steps.push_back(line.substr(0, line.find(" in ") + 4));
            continue;
        }
        for (const char* prefix :
             {"installed the capture application ", "installed the imaging host ", "capture application: ",
              "discovered plugin window ", "initialized: ", "capturing on sensor ", "image ", "capture stopped",
              "plugin shut down"}) {
            if (line.rfind(prefix, 0) == 0) {
                steps.push_back(line.rfind("image ", 0) == 0 ? line.substr(0, line.find(' ', 8)) : prefix);
                break;
            }
        }
    }
    // Two images were asked for, and one more may have ended before the stop.
    int images = 2;
    while (std::count(steps.begin(), steps.end(), "image " + std::to_string(images) + " stored") != 0) ++images;
    EXPECT_TRUE(peer_test::StoredAsAsked(static_cast<size_t>(images), 2)) << images << " images";
    std::vector<std::string> expected = {"installed the capture application ", "installed the imaging host ",
                                         "discovered plugin window ", "initialized: ", "capturing on sensor "};
    for (int k = 0; k < images; ++k) {
        expected.push_back("image " + std::to_string(k) + " received");
        expected.push_back("image " + std::to_string(k) + " stored");
    }
    expected.insert(expected.end(), {"capture stopped", "plugin shut down", std::to_string(images) + " images in "});
    EXPECT_EQ(steps, expected) << run.err;
    EXPECT_EQ(run.out.back(), std::to_string(images) + " images in " + out + ": image_0.tif " +
                                  (images == 2 ? "and" : "to") + " image_" + std::to_string(images - 1) + ".tif");
    // Nothing complained on the way: neither the plugin nor the libraries it runs.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_regular_file(bx::HostPath(host.folder + "\\language\\BXEnhance_English.lan")));
    for (int k = 0; k < 2; ++k) {
        peer_test::Tiff tiff;
        ASSERT_TRUE(peer_test::DecodeTiff(peer_test::ReadFile(out + "/image_" + std::to_string(k) + ".tif"), tiff)) << k;
        EXPECT_EQ(tiff.width, 1500);
        EXPECT_EQ(tiff.height, 2000);
    }
}

// The plugin is still busy with an image (a host slow to take it) while the
// next, short exposure window opens and closes: every exposure still arrives,
// in order.
TEST_F(CaptureRoad, ExposuresThatEndWhileAnImageIsBeingSentAllArriveInOrder) {
    const std::string out = bx::testing::MakeTempDir("captures");
    Session s;
    // The plugin arms the next exposure before it sends an image (unless the
    // capture application of the one it took had not ended yet; an exposure
    // whose window it missed can be such). The host takes the first image
    // sent with the next exposure armed, short of the last asked for, only
    // once that exposure has ended, its window gone and its file waiting,
    // however slowly the capture application starts.
    constexpr size_t kAsked = 4;
    bool wentBy = false;
    s.SetBeforeAnswer([&](const host_peer::Record& r) {
        if (r.code != pcImageCapturedEx || wentBy) return;
        const size_t images = s.Count(pcImageCapturedEx);
        if (images >= kAsked || CountOf(Statuses(s), "32 'Ready for exposure!'") <= images) return;
        wentBy = bx::PumpUntil(
            [&] {
                return !peer_test::FindFiles(backlog_, R"(\$CAP.*\.RAW)").empty() && peer_test::ExposureWindow() == 0;
            },
            kWaitMs);
    });
    ASSERT_NO_FATAL_FAILURE(RunWithDefaults(s, kAsked, out));
    ASSERT_TRUE(wentBy) << ::testing::PrintToString(peer_test::Timeline(s));
    const auto images = s.RecordsOf(pcImageCapturedEx);
    ASSERT_TRUE(peer_test::StoredAsAsked(images.size(), kAsked)) << images.size() << " images";
    for (size_t k = 0; k < images.size(); ++k) {
        host_peer::ImageHeader h;
        std::string why;
        ASSERT_TRUE(host_peer::ParseImage(images[k]->bytes.data(), images[k]->bytes.size(), h, why)) << why;
        EXPECT_EQ(h.imageID, static_cast<int32_t>(k));
        EXPECT_EQ(h.width, 1500);
    }
    // That exposure's window went by unseen.
    const auto statuses = Statuses(s);
    EXPECT_LT(CountOf(statuses, "64 'Sensor active'"), images.size()) << ::testing::PrintToString(statuses);
}

// The host says stop as the plugin takes an exposure whose window it saw
// close (at once, in answer to its "Sensor busy"). The plugin arms the next
// exposure before it sends the image and waits there for the capture
// application to close; the image still goes out before the stop is
// answered, so a host that stores what came before its fence has it.
TEST_F(CaptureRoad, AnImageTakenAsTheHostSaysStopArrivesBeforeTheStopIsAnswered) {
    Profile(2, "ProcessingType", "2");
    // The exposure window stays for eight of the plugin's 250 ms looks, so it
    // is seen; a second exposure keeps the capture application running after
    // the first, so re-arming waits for it to close.
    Profile(2, "ProcessingCL", "-p 3 --exposure-ms 2000 --exposures 2");
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    bool stopped = false;
    s.SetBeforeAnswer([&](const host_peer::Record& r) {
        if (stopped || r.code != pcGetStatus || peer_test::StatusText(r.bytes) != "32 'Sensor busy'") return;
        stopped = true;
        s.WindowCommand(pcStopCapture);
        s.WindowCommand(pcGetSensorCount);
    });
    const size_t fence = s.Count(pcGetSensorCount);
    ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcGetSensorCount) > fence; }, kWaitMs));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(s.Count(pcImageCapturedEx), 1u) << ::testing::PrintToString(peer_test::Timeline(s));
    EXPECT_EQ(s.Command(pcImageStored, 0), -1);
    ShutDown(s);
}

// After a capture of several images no child of the plugin is left, neither
// running nor ended and uncollected.
TEST_F(CaptureRoad, NoChildProcessOfThePluginIsLeftAfterACapture) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    ASSERT_EQ(s.Command(pcActivateCapture, 1), -1);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcImageCapturedEx) >= 3; }, kWaitMs));
    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    ASSERT_TRUE(Fence(s));
    const DWORD plugin = s.PluginProcessId();
    // The closed capture application needs a moment to end; then nothing is left.
    bx::PumpUntil([&] { return ChildrenOf(plugin).empty(); }, kWaitMs);
    EXPECT_TRUE(ChildrenOf(plugin).empty()) << ::testing::PrintToString(ChildrenOf(plugin));
    ShutDown(s);
}

// Sensor 2 with the settings a new installation has, through the host peer
// program as the main job runs it.
TEST_F(CaptureRoad, SensorTwoDeliversWithDefaultSettingsThroughTheHostPeerProgram) {
    const std::string out = bx::testing::MakeTempDir("captures") + "/two";
    // A registry as a new installation has it: no profile changed by another test.
    peer_test::ScopedEnv registry("BX_REGISTRY", bx::testing::MakeTempDir("fresh-registry"));
    const auto run = peer_test::RunProgram(peer_test::BuiltProgram("bx_host_peer"),
                                           {"--install-ezsensor", "--install-host", "--sensor", "2", "--images", "2",
                                            "--output", out, "--timeout", "300"},
                                           400000);
    ASSERT_EQ(run.status, 0) << run.err;
    // Two images, and one more when its exposure ended before the stop.
    const std::string two = "2 images in " + out + ": image_0.tif and image_1.tif";
    const std::string three = "3 images in " + out + ": image_0.tif to image_2.tif";
    EXPECT_TRUE(run.out.back() == two || run.out.back() == three) << run.out.back();
    EXPECT_EQ(run.err, "");
    for (int k = 0; k < 2; ++k) {
        peer_test::Tiff tiff;
        ASSERT_TRUE(peer_test::DecodeTiff(peer_test::ReadFile(out + "/image_" + std::to_string(k) + ".tif"), tiff)) << k;
        EXPECT_EQ(tiff.width, 1500);
        EXPECT_EQ(tiff.height, 2000);
        // The capture application processes the image itself: light teeth on a
        // dark background, as the plugin's own processing shows them.
        EXPECT_GT(TeethOverBackground(tiff), 40) << k;
    }
}

// A raw file left in the backlog folder by an earlier run (a different
// sensor size) is never delivered as this run's image, and is kept.
TEST_F(CaptureRoad, AFileLeftFromAnEarlierRunIsNeverSentAndIsKept) {
    const auto earlier = ezsensor::EncodeRaw(ezsensor::MakeImage(1000, 1400, kCutOff, 9), false);
    fs::create_directories(backlog_);
    {
        std::ofstream f(backlog_ + "/$CAP1000x1400.RAW", std::ios::binary);
        f.write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
    }
    const std::string out = bx::testing::MakeTempDir("captures");
    Session s;
    ASSERT_NO_FATAL_FAILURE(RunWithDefaults(s, 2, out));
    EXPECT_TRUE(peer_test::StoredAsAsked(s.Count(pcImageCapturedEx), 2)) << s.Count(pcImageCapturedEx) << " images";
    for (const auto* r : s.RecordsOf(pcImageCapturedEx)) {
        host_peer::ImageHeader h;
        std::string why;
        ASSERT_TRUE(host_peer::ParseImage(r->bytes.data(), r->bytes.size(), h, why)) << why;
        EXPECT_EQ(h.width, 1500) << "image " << h.imageID;
        EXPECT_EQ(h.height, 2000) << "image " << h.imageID;
    }
    const auto kept = peer_test::FindFiles(backlog_, R"(.*1000x1400\.RAW)");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(peer_test::ReadFile(kept[0]), earlier);
}

// A stop or a shut-down that comes while the capture application for the
// next exposure has just been started, before the plugin saw its window:
// that capture application is ended with the stop, and no exposure follows.
TEST_F(CaptureRoad, NoCaptureApplicationOutlivesAStopOrAShutDown) {
    // The capture application as installed, and one slow to start, whose
    // window is not there yet when the host says stop.
    const fs::path exe = fs::path(backlog_).parent_path() / "EZSensor.exe";
    for (const bool slow : {false, true}) {
        if (slow) {
            fs::remove(exe);
            std::ofstream(exe) << "#!/bin/bash\nsleep 1\nexec -a \"$0\" '" << ezsensor::BuiltProgram() << "' \"$@\"\n";
            fs::permissions(exe, fs::perms::owner_all);
        }
        for (const int32_t command : {pcStopCapture, pcShutdownPlugin}) {
            SCOPED_TRACE(std::string(slow ? "slow to start, " : "") +
                         (command == pcStopCapture ? "StopCapture" : "ShutdownPlugin"));
            Session s;
            ASSERT_NO_FATAL_FAILURE(Open(s));
            ASSERT_EQ(s.Command(pcActivateCapture, 1), -1);
            // The plugin starts the next capture application before it sends an image.
            ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcImageCapturedEx) >= 1; }, kWaitMs));
            const size_t images = s.Count(pcImageCapturedEx);
            if (command == pcStopCapture) {
                EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
                ASSERT_TRUE(Fence(s));
            } else {
                ShutDown(s);
            }
            // Its end is part of the stop, not something that follows it.
            EXPECT_TRUE(CaptureApplicationsOfThisDesktop().empty())
                << ::testing::PrintToString(CaptureApplicationsOfThisDesktop());
            // Several exposure times later: no exposure was taken, none sent. (An
            // exposure that ended before the stop may wait in the backlog.)
            const auto before = peer_test::FindFiles(backlog_, R"(\$CAP.*\.RAW)");
            bx::PumpUntil([] { return false; }, 2000);
            EXPECT_TRUE(CaptureApplicationsOfThisDesktop().empty());
            EXPECT_EQ(peer_test::FindFiles(backlog_, R"(\$CAP.*\.RAW)"), before);
            EXPECT_EQ(s.Count(pcImageCapturedEx), images);
            for (const auto& f : before) fs::remove(f);
            if (command == pcStopCapture) ShutDown(s);
            for (const auto& f : LostImageFiles()) fs::remove(f);
        }
    }
}

// The main job's run leaves no capture application behind.
TEST_F(CaptureRoad, NoCaptureApplicationRunsAfterAWholeCapture) {
    const std::string out = bx::testing::MakeTempDir("captures");
    Session s;
    ASSERT_NO_FATAL_FAILURE(RunWithDefaults(s, 3, out));
    EXPECT_TRUE(peer_test::StoredAsAsked(s.Count(pcImageCapturedEx), 3)) << s.Count(pcImageCapturedEx) << " images";
    EXPECT_TRUE(CaptureApplicationsOfThisDesktop().empty())
        << ::testing::PrintToString(CaptureApplicationsOfThisDesktop());
    const auto before = peer_test::FindFiles(backlog_, R"(\$CAP.*\.RAW)");
    bx::PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(peer_test::FindFiles(backlog_, R"(\$CAP.*\.RAW)"), before);
}

// A host that stops confirming: it receives as many images as the plugin
// keeps for it, is told of the exposure that is kept and not sent, with its
// file; the sensor is not armed again until the host makes room.
TEST_F(CaptureRoad, AHostThatStopsConfirmingIsToldOfEveryImageItDoesNotGet) {
    constexpr size_t kKept = XrayIfc::ImageStore<XrayIfc::ImageExRecord>::kMaxImages;
    ASSERT_TRUE(host_peer::SetPluginSetting(plugin_, "Options", "Bitdepth", "16"));
    Profile(2, "ProcessingType", "2");
    // Three exposures a run: a capture application still running when the
    // twentieth image goes out may take another, which finds the host
    // holding the most and is kept. Whether it does depends on the pace of
    // sending against exposing; either way no exposure is lost.
    Profile(2, "ProcessingCL", "-p 3 --size 200x300 --exposure-ms 50 --exposures 3");
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(s));
    ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
    auto kept = [&] {
        std::vector<std::string> out;
        for (const auto& t : Statuses(s))
            if (t.find(" kept, not sent: ") != std::string::npos) out.push_back(t);
        return out;
    };
    // The host holds the most, and the plugin has gone quiet: the capture
    // application is not running and it keeps nothing more.
    ASSERT_TRUE(s.WaitUntil(
        [&] {
            if (s.Count(pcImageCapturedEx) < kKept || !CaptureApplicationsOfThisDesktop().empty()) return false;
            const auto before = kept();
            bx::PumpUntil([] { return false; }, 2000);
            return kept() == before && CaptureApplicationsOfThisDesktop().empty();
        },
        6 * kWaitMs))
        << s.Count(pcImageCapturedEx) << " images, " << Statuses(s).back();
    EXPECT_EQ(s.Count(pcImageCapturedEx), kKept);
    // Each text names the image and its file, which is still there.
    for (const auto& text : kept()) {
        const size_t at = text.find(" kept, not sent: ");
        const std::string file = text.substr(at + 17, text.size() - at - 18);
        EXPECT_TRUE(fs::is_regular_file(bx::HostPath(file))) << file;
    }

    // Not armed again while the host holds them all: no capture application,
    // no further exposure, no further message. Each image kept is told, in
    // order.
    bx::PumpUntil([] { return false; }, 2000);
    EXPECT_TRUE(CaptureApplicationsOfThisDesktop().empty());
    const std::vector<std::string> told = kept();
    for (size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i].rfind("16 'Image " + std::to_string(kKept + i) + " kept, not sent: ", 0), 0u) << told[i];
    bx::PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(kept(), told);
    EXPECT_EQ(s.Count(pcImageCapturedEx), kKept);

    // Room made: armed again, and the next exposure arrives.
    EXPECT_EQ(s.Command(pcImageStored, 0), -1);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Count(pcImageCapturedEx) > kKept; }, kWaitMs));
    host_peer::ImageHeader h;
    std::string why;
    const auto* next = s.RecordsOf(pcImageCapturedEx)[kKept];
    ASSERT_TRUE(host_peer::ParseImage(next->bytes.data(), next->bytes.size(), h, why)) << why;
    EXPECT_EQ(h.imageID, static_cast<int32_t>(kKept + told.size()));
    EXPECT_EQ(h.width, 200);

    EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
    ASSERT_TRUE(Fence(s));
    ShutDown(s);
}

// A capture application that crashes, or cannot write its file, is a failed
// exposure with its reason, not a user closing it; capture goes on when the
// host asks again.
TEST_F(CaptureRoad, ACaptureApplicationThatFailsIsReportedAsAFailedExposure) {
    // A regular file where the backlog folder would have to be made.
    const std::string blocked = bx::testing::MakeTempDir("blocked") + "/file";
    { std::ofstream(blocked) << "x"; }
    struct Case {
        const char* what;
        std::string commandLine;
        std::string backlog;
        bool kill;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"crash", "--hang", "", true, "16 'Exposure failed: the capture application crashed (signal 9)'"},
        {"file not written", "-p 3 --exposure-ms 50", blocked + "/BACKUP", false,
         "16 'Exposure failed: the capture application ended with exit status 3 without an image file'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ezsensor::InstallSettings settings;
        settings.backlogFolder = c.backlog;
        ASSERT_FALSE(ezsensor::InstallEZSensor(bx::DriveCFolder(), settings).empty());
        Profile(2, "ProcessingType", "2");
        Profile(2, "ProcessingCL", c.commandLine);
        Session s;
        ASSERT_NO_FATAL_FAILURE(Open(s));
        for (size_t round = 1; round <= 2; ++round) {
            ASSERT_EQ(s.Command(pcActivateCapture, 2), -1);
            if (c.kill) {
                const HWND frame = peer_test::WaitForExposureWindow(kWaitMs);
                ASSERT_NE(frame, 0u);
                ASSERT_TRUE(WaitForStatus(s, "64 'Sensor active'", round));
                DWORD pid = 0;
                GetWindowThreadProcessId(frame, &pid);
                ASSERT_NE(pid, 0u);
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
            // Told once per failed exposure; capture resumed when asked again.
            ASSERT_TRUE(WaitForStatus(s, c.expected, round)) << Statuses(s).back();
        }
        EXPECT_EQ(CountOf(Statuses(s), "16 'Sensor Idle'"), 0u);
        EXPECT_EQ(s.Count(pcImageCapturedEx), 0u);
        EXPECT_EQ(s.WindowCommand(pcStopCapture), -1);
        ASSERT_TRUE(Fence(s));
        ShutDown(s);
    }
}

// The host peer on a full disk: the run fails and says why, and no image
// file, whole or in part, is left in the output folder. A small file system
// of its own needs root to mount; in CI the test must run.
TEST_F(CaptureRoad, TheHostPeerLeavesNoPartOfAnImageOnAFullDisk) {
    if (::geteuid() != 0) {
        if (std::getenv("CI")) FAIL() << "mounting a small file system needs root";
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const std::string out = bx::testing::MakeTempDir("full");
    // Room for a part of one image, not for all of it.
    ASSERT_EQ(::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{out};
    host_peer::Options o;
    o.images = 1;
    o.outputFolder = out;
    o.pluginProgram = plugin_;
    o.timeoutSeconds = 300;
    std::vector<std::string> failed;
    Session s;
    const int rc =
        host_peer::RunCapture(s, o, [](const std::string&) {}, [&](const std::string& l) { failed.push_back(l); });
    EXPECT_EQ(rc, 1);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front(), "cannot write " + out + "/image_0.tif: " + std::strerror(ENOSPC));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_FALSE(s.PluginRunning());
}
