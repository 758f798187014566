// The last stretch of the capture road, across real processes: from the
// capture window closing, with a 1500 x 2000 12-bit raw file waiting in the
// backlog folder, to the host's receipt of the image's ImageCapturedEx
// (pick-up, loading, corner mask, enhancement, TIFF, hand-over).
//
// This process is the host and plays the capture application's window; the
// plugin program runs on its own with its clock sped up (BX_CLOCK_SCALE), so
// that the wait for its next 250 ms poll tick is a few milliseconds of the
// measured time rather than up to a quarter of a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/sandbox.h"
#include "platform/win32/environment.h"
#include "platform/win32/inifile.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/PluginRecords.h"
#include "tools/ezsensor/ezsensor.h"
#include "tools/host_peer/host_peer.h"

namespace fs = std::filesystem;
using namespace XrayIfc;

namespace {

constexpr const char* kPluginClockScale = "20";
constexpr int kWaitMs = 60000;
constexpr int kWidth = 1500;
constexpr int kHeight = 2000;

std::string StatusOf(const host_peer::Record& r) {
    if (r.bytes.size() == kStatusRecordSize) {
        StatusRecord s;
        Decode(r.bytes.data(), r.bytes.size(), s);
        return std::to_string(s.StatusCode);
    }
    StatusExRecord s;
    Decode(r.bytes.data(), r.bytes.size(), s);
    std::string t = s.TextAnsi();
    t.erase(t.find_last_not_of(' ') + 1);
    return std::to_string(s.StatusCode) + " " + t;
}

size_t CountStatus(const host_peer::Session& s, const std::string& status) {
    size_t n = 0;
    for (const auto* r : s.RecordsOf(pcGetStatus))
        if (StatusOf(*r) == status) ++n;
    return n;
}

std::string LastStatus(const host_peer::Session& s) {
    const auto all = s.RecordsOf(pcGetStatus);
    return all.empty() ? std::string() : StatusOf(*all.back());
}

// The plugin, initialized and capturing on sensor 1, with a capture
// application that shows no window of its own.
struct Road {
    host_peer::Session session;
    std::string backlog;
    std::vector<uint8_t> raw;
    std::string error;

    bool Open() {
        const std::string program = (fs::path(bx::testing::ProgramDir()) / "BrixolaSensorPlugin").string();
        const fs::path app = fs::path(bx::DriveCFolder()) / "BenchSensor";
        std::error_code ec;
        fs::create_directories(app / "BACKUP", ec);
        // A copy: a link on drive C: may not lead out to the host's programs.
        fs::copy_file("/bin/true", app / "Capture.exe", fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail("cannot make the capture application stand-in");
        backlog = (app / "BACKUP").string();
        WritePrivateProfileStringA("Settings", "RCCutOffR", "24", "C:\\BenchSensor\\EZSensor.ini");
        WritePrivateProfileStringA("Capture application", "DumpTemps", "1", "C:\\BenchSensor\\EZSensor.tsf");
        if (!host_peer::SetCaptureApplication(program, "C:\\BenchSensor\\Capture.exe"))
            return Fail("cannot set the capture application");
        // What the imaging host's installer lays down, as the main job does.
        std::string why;
        if (!host_peer::InstallHost(host_peer::HostInstallationFor(program), why))
            return Fail("cannot install the imaging host: " + why);
        raw = ezsensor::EncodeRaw(ezsensor::MakeImage(kWidth, kHeight, 24, 1), false);

        setenv("BX_CLOCK_SCALE", kPluginClockScale, 1);
        const bool started = session.StartPlugin(program);
        unsetenv("BX_CLOCK_SCALE");
        if (!started || !session.Discover(kWaitMs)) return Fail(session.Error());
        session.WindowCommand(pcInitializePlugin);
        session.Command(pcActivateCapture, 1);
        if (!session.WaitUntil([&] { return CountStatus(session, "32 Ready for exposure!") > 0; }, kWaitMs))
            return Fail("the plugin did not get ready for an exposure");
        return true;
    }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    // One exposure; the time from the window's end to the image's arrival.
    bool Expose(double& seconds) {
        auto& s = session;
        const size_t active = CountStatus(s, "64 Sensor active");
        HWND frame = bx::CreateWindowWithProc(
            0, "BenchFrame", "Radiography frame - bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, 0,
            [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); });
        if (!frame) return Fail("cannot make the exposure window");
        if (!s.WaitUntil([&] { return CountStatus(s, "64 Sensor active") > active; }, kWaitMs))
            return Fail("the plugin did not see the exposure window");
        if (!ezsensor::WriteFileAtomically(backlog, ezsensor::RawFileName(false, kWidth, kHeight), raw))
            return Fail("cannot write the raw file");
        const size_t images = s.Count(pcImageCapturedEx);
        const auto t0 = std::chrono::steady_clock::now();
        DestroyWindow(frame);
        if (!s.WaitUntil([&] { return s.Count(pcImageCapturedEx) > images; }, kWaitMs))
            return Fail("no image arrived");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        host_peer::ImageHeader h;
        const auto& bytes = s.RecordsOf(pcImageCapturedEx).back()->bytes;
        std::string why;
        if (!host_peer::ParseImage(bytes.data(), bytes.size(), h, why)) return Fail(why);
        s.Command(pcImageStored, h.imageID);
        // Back to idle before the next exposure.
        if (!s.WaitUntil([&] { return LastStatus(s) == "16"; }, kWaitMs)) return Fail("the plugin stayed busy");
        return true;
    }
};

void BM_CaptureWindowClosedToImageReceived(benchmark::State& state) {
    auto road = std::make_unique<Road>();
    if (!road->Open()) {
        state.SkipWithError(road->error.c_str());
        return;
    }
    for (auto _ : state) {
        double seconds = 0;
        if (!road->Expose(seconds)) {
            state.SkipWithError(road->error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    road->session.WindowCommand(pcStopCapture);
    road->session.WindowCommand(pcShutdownPlugin);
    road->session.WaitForExit(kWaitMs);
}
BENCHMARK(BM_CaptureWindowClosedToImageReceived)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    // A private desktop, registry and drive C: for this run.
    bx::testing::EnterSandbox();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bx::testing::LeaveSandbox();
    return 0;
}
