// The capture engine in the test process: the poll tick's pick-up of the
// capture application's files, the queue, the bounded close, the purge and
// the window search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "plugins/capture/FindPartEnum.h"
#include "plugins/capture/SensorAPI.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/tests/support/road_form.h"
#include "plugins/host_interface/PluginRecords.h"

using namespace road_test;
using namespace XrayIfc;
namespace fs = std::filesystem;

namespace {

namespace peer_bytes {
std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace peer_bytes

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

class RoadEngine : public RoadForm {
protected:
    // Activates sensor 1 and lets a tick find the capture window.
    void Arm(CaptureWindow& w, int32_t sensor = 1) {
        Initialize();
        Command(pcActivateCapture, sensor);
        ASSERT_TRUE(frm->pollTimer.Enabled());
        frm->pollTimer_Timer();
        ASSERT_EQ(frm->hCaptureWnd, w.hwnd());
        ASSERT_EQ(frm->Plugin->StatusCode(), 64);
    }
};

struct RawName {
    const char* file;
};
class RoadEnginePickup : public RoadEngine, public ::testing::WithParamInterface<RawName> {};

TEST_P(RoadEnginePickup, AClosedCaptureWindowLeavesAQueuedSentImage) {
    CaptureWindow w;
    Arm(w);
    WriteBytes(BacklogFolder() + "/" + GetParam().file, RawSamples(64, 48, 2000));
    w.Close();
    host.got.clear();
    frm->pollTimer_Timer();

    // The raw file moved into the data folder under the image's number.
    EXPECT_FALSE(fs::exists(BacklogFolder() + "/" + GetParam().file));
    const auto names = FileNames(DataFolderHost());
    ASSERT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return std::regex_match(n, std::regex("0_64_48_[0-9]{12}\\.RAW")); }),
              1)
        << ::testing::PrintToString(names);
    ASSERT_EQ(frm->colImages->Count(), 1);
    const auto img = frm->colImages->Item(com::Variant("K0"));
    EXPECT_EQ(img->ImageID, 0);
    EXPECT_EQ(img->SensorNo, 1);
    EXPECT_EQ(img->DeviceID, 1);
    EXPECT_EQ(img->State, cImg::kSent);
    EXPECT_EQ(frm->lImageCounter, 1);

    // Sensor information, information, then the image with its identifier.
    std::vector<int32_t> codes;
    for (const auto& r : host.got)
        if (r.code != pcGetStatus) codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{pcGetSensorInformation, pcGetInformation, pcImageCapturedEx}));
    const auto rec = host.Records(pcImageCapturedEx).at(0);
    EXPECT_EQ(Le32(rec, 4), 0);
    EXPECT_EQ(Le32(rec, 8), 64);
    EXPECT_EQ(Le32(rec, 12), 48);
    EXPECT_DOUBLE_EQ(F64(rec, 16), 1.28);
    EXPECT_DOUBLE_EQ(F64(rec, 24), 0.96);
    EXPECT_EQ(Le32(rec, 44), 1);
    // The capture application was started again for the next exposure.
    EXPECT_TRUE(frm->pollTimer.Enabled());
    EXPECT_TRUE(SensorAPI::bSensorOpen);

    // ImageStored marks it; the next tick removes it from the queue.
    Command(pcImageStored, 0);
    EXPECT_EQ(img->State, cImg::kStored);
    frm->pollTimer_Timer();
    EXPECT_EQ(frm->colImages->Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, RoadEnginePickup,
                         ::testing::Values(RawName{"$CAP64x48.RAW"}, RawName{"$cap64x48.raw"}));

TEST_F(RoadEngine, NoFileMeansSensorIdleAndTheWindowIsLookedForAgain) {
    CaptureWindow w;
    Arm(w);
    w.Close();
    frm->pollTimer_Timer();
    EXPECT_EQ(frm->Plugin->StatusCode(), 16);
    EXPECT_EQ(frm->Plugin->StatusInfoStr(), "Sensor Idle");
    EXPECT_EQ(frm->colImages->Count(), 0);
    EXPECT_TRUE(frm->pollTimer.Enabled());
    // A new exposure window is found by a later tick.
    CaptureWindow again;
    frm->pollTimer_Timer();
    EXPECT_EQ(frm->hCaptureWnd, again.hwnd());
    EXPECT_EQ(frm->Plugin->StatusInfoStr(), "Sensor active");
}

TEST_F(RoadEngine, ATruncatedRawFileIsNotSentAndTheQueueGoesOn) {
    CaptureWindow w;
    Arm(w);
    WriteBytes(BacklogFolder() + "/$CAP64x48.RAW", RawSamples(64, 48, 2000, 64 * 48));  // half the samples
    w.Close();
    host.got.clear();
    frm->pollTimer_Timer();
    EXPECT_EQ(host.Count(pcImageCapturedEx), 0u);
    ASSERT_EQ(frm->colImages->Count(), 1);
    EXPECT_EQ(frm->colImages->Item(com::Variant(1))->State, cImg::kSent);
    EXPECT_EQ(frm->Plugin->StatusCode(), 16);
    // The host and the user are told, with the file's path; the file stays.
    const std::string path = frm->colImages->Item(com::Variant(1))->sPath;
    EXPECT_NE(frm->Plugin->StatusInfoStr().find("could not be read"), std::string::npos) << frm->Plugin->StatusInfoStr();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].find(path), std::string::npos) << dialogs[0];
    EXPECT_TRUE(fs::exists(bx::HostPath(path)));

    // The next exposure goes out with the next number.
    CaptureWindow next;
    frm->pollTimer_Timer();
    WriteBytes(BacklogFolder() + "/$CAP32x32.RAW", RawSamples(32, 32, 1000));
    next.Close();
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 4), 1);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 8), 32);
}

TEST_F(RoadEngine, TheNewestUnsentImageGoesFirstAndStoredOnesLeaveFromTheTop) {
    Initialize();
    // Three queued images, oldest first, in states 0, 2, 0.
    const int states[] = {0, 2, 0};
    for (int i = 0; i < 3; ++i) {
        auto img = std::make_shared<cImg>();
        img->ImageID = i;
        img->SensorNo = img->DeviceID = 1;
        img->State = states[i];
        img->sPath = mdlGlobal::DataFolder + "\\" + std::to_string(i) + "_16_16_260101000000.RAW";
        WriteBytes(bx::HostPath(img->sPath), RawSamples(16, 16, 500));
        frm->colImages->Add(img, com::Variant("K" + std::to_string(i)));
    }
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 4), 2);
    EXPECT_EQ(frm->colImages->Count(), 3);
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 2u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[1], 4), 0);
    EXPECT_EQ(frm->colImages->Count(), 2);  // the stored one above the first went
}

// An exposure kept because the host holds the most is told with its file:
// the whole path where the text fits the status record's field, else the
// file's name alone, never a path cut short.
TEST_F(RoadEngine, AKeptImageIsToldByItsPathOrItsNameNeverACutPath) {
    Initialize();
    constexpr int kHeld = XrayIfc::ImageStore<XrayIfc::ImageExRecord>::kMaxImages;
    int next = 0;
    auto queue = [&](const std::string& folder) {
        auto img = std::make_shared<cImg>();
        img->ImageID = next++;
        img->SensorNo = img->DeviceID = 1;
        img->sPath = folder + "\\" + std::to_string(img->ImageID) + "_16_16_260101000000.RAW";
        WriteBytes(bx::HostPath(img->sPath), RawSamples(16, 16, 500));
        frm->colImages->Add(img, com::Variant("K" + std::to_string(img->ImageID)));
        return img;
    };
    for (int i = 0; i < kHeld; ++i) {
        queue(mdlGlobal::DataFolder);
        frm->pollTimer_Timer();
    }
    ASSERT_EQ(host.Count(pcImageCapturedEx), static_cast<size_t>(kHeld));

    const std::string deep = mdlGlobal::DataFolder + "\\" + std::string(kStatusTextUnits, 'd');
    fs::create_directories(DataFolderHost() + "/" + std::string(kStatusTextUnits, 'd'));
    for (const std::string& folder : {mdlGlobal::DataFolder, deep}) {
        SCOPED_TRACE(folder);
        const auto img = queue(folder);
        const std::string kept = "Image " + std::to_string(img->ImageID) + " kept, not sent: ";
        const bool fits = (kept + img->sPath).size() <= kStatusTextUnits;
        EXPECT_EQ(fits, folder != deep);
        host.got.clear();
        frm->pollTimer_Timer();
        EXPECT_EQ(host.Count(pcImageCapturedEx), 0u);
        const std::string told = fits ? img->sPath : std::to_string(img->ImageID) + "_16_16_260101000000.RAW";
        EXPECT_EQ(host.Statuses(), std::vector<std::string>{"16 '" + kept + told + "'"});
        // The user's status list names the whole path.
        EXPECT_NE(frm->txtStatus.Text().find(kept + img->sPath), std::string::npos);
        EXPECT_TRUE(fs::exists(bx::HostPath(img->sPath)));
    }
}

TEST_F(RoadEngine, TheBacklogBitmapOfAnEightBitApplicationDeliveryIsTaken) {
    mdlGlobal::iBitDepth = 8;
    mdlGlobal::oDevices->Item(com::Variant(3))->ProcessingType = 2;
    CaptureWindow w;
    Arm(w, 3);
    // An 8-bit bitmap, 8 x 4 pixels, bottom-up, with a gray palette.
    std::vector<uint8_t> bmp = {'B', 'M'};
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto le16 = [&](uint16_t v) {
        bmp.push_back(static_cast<uint8_t>(v));
        bmp.push_back(static_cast<uint8_t>(v >> 8));
    };
    le32(14 + 40 + 1024 + 32);
    le32(0);
    le32(14 + 40 + 1024);
    le32(40);
    le32(8);
    le32(4);
    le16(1);
    le16(8);
    le32(0);
    le32(32);
    le32(2835);
    le32(2835);
    le32(256);
    le32(0);
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) bmp.push_back(static_cast<uint8_t>(i));
        bmp.push_back(0);
    }
    for (int i = 0; i < 32; ++i) bmp.push_back(100);
    WriteBytes(bx::HostPath(mdlGlobal::sImageFile), bmp);
    w.Close();
    frm->pollTimer_Timer();
    const auto names = FileNames(DataFolderHost());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return std::regex_match(n, std::regex("0___[0-9]{12}\\.BMP")); }),
              1)
        << ::testing::PrintToString(names);
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 8), 8);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 44), 3);
}

// A clock that moves a second on every reading, so that a wait on the
// platform clock ends after a few rounds.
class RushingClock : public bx::Clock {
public:
    int64_t MonotonicMs() override { return mono_ += 1000; }
    int64_t UnixMs() override { return 1767225600000 + mono_; }

private:
    int64_t mono_ = 0;
};

TEST_F(RoadEngine, AHungCaptureApplicationDoesNotHoldThePluginForEver) {
    CaptureWindow hung(true);
    Arm(hung);
    RushingClock clock;
    bx::SetClock(&clock);
    frm->doStopCapture();
    bx::SetClock(nullptr);
    EXPECT_GE(hung.closeRequests, 2);  // WM_CLOSE and Escape both reached it
    EXPECT_EQ(frm->hCaptureWnd, 0u);
    EXPECT_FALSE(frm->pollTimer.Enabled());
    EXPECT_EQ(frm->Plugin->StatusCode(), 16);
}

TEST_F(RoadEngine, StopCaptureClosesTheCaptureWindow) {
    CaptureWindow w;
    Arm(w);
    Command(pcStopCapture, static_cast<int32_t>(host.hwnd()));
    EXPECT_EQ(w.hwnd(), 0u);
    EXPECT_EQ(w.closeRequests, 2);  // Escape and WM_CLOSE
    EXPECT_EQ(frm->hCaptureWnd, 0u);
    EXPECT_FALSE(frm->pollTimer.Enabled());
    EXPECT_FALSE(SensorAPI::bSensorOpen);
}

TEST_F(RoadEngine, ActivationChecksAndSensorNumbers) {
    // Before InitializePlugin: the dialog, nothing started.
    int32_t n = 1;
    frm->doActivateCapture(n);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Fatal error: Plugin not initialized.\r\nIn: doActivateCapture.");
    EXPECT_FALSE(frm->pollTimer.Enabled());

    Initialize();
    // Sensor 0 is profile 1, also in the caller's variable.
    n = 0;
    frm->doActivateCapture(n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(frm->pollTimer.Tag(), "1");
    EXPECT_EQ(frm->Plugin->StatusInfoStr(), "Ready for exposure!");

    // Sensors 11 (help) and 12: the status stays at "Starting ", nothing
    // is started.
    for (int32_t sensor : {11, 12}) {
        frm->doStopCapture();
        n = sensor;
        frm->doActivateCapture(n);
        EXPECT_EQ(n, sensor);
        EXPECT_EQ(frm->Plugin->StatusCode(), 32);
        EXPECT_EQ(frm->Plugin->StatusInfoStr(), "Starting " + mdlGlobal::sOEMName);
        EXPECT_FALSE(frm->pollTimer.Enabled());
        EXPECT_FALSE(frm->bBusy);
    }

    // A missing capture application is reported; nothing changes.
    frm->doStopCapture();
    mdlGlobal::sCaptureEXE = "C:\\Nowhere\\EZSensor.exe";
    user.boxes.clear();
    n = 1;
    frm->doActivateCapture(n);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text,
              "Sensor drivers not properly installed or configured!\r\nC:\\Nowhere\\EZSensor.exe");
    EXPECT_EQ(frm->Plugin->StatusCode(), 16);

    // An activation while one runs is ignored.
    mdlGlobal::sCaptureEXE = bx::WindowsPath("/bin/true");
    frm->bBusy = true;
    frm->doActivateCapture(n);
    EXPECT_FALSE(frm->pollTimer.Enabled());
    frm->bBusy = false;
}

TEST_F(RoadEngine, ACaptureApplicationThatCannotStartIsReportedWithItsStage) {
    Initialize();
    // A file that exists but is no program.
    mdlGlobal::sCaptureEXE = "C:\\EZSensor\\EZSensor.ini";
    int32_t n = 1;
    frm->doActivateCapture(n);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].find(", 10 "), std::string::npos) << dialogs[0];
    EXPECT_EQ(frm->Plugin->StatusCode(), 16);
    EXPECT_FALSE(frm->bBusy);
    EXPECT_FALSE(frm->pollTimer.Enabled());
}

struct PurgeCase {
    const char* name;
    int ageDays;
    bool deleted;
};

TEST_F(RoadEngine, PurgeDeletesOnlyOldNumberedRawAndBitmapFiles) {
    const PurgeCase cases[] = {
        {"1_64_48_250101000000.RAW", 8, true}, {"2___250101000000.BMP", 8, true},
        {"3_64_48_250101000000.raw", 30, true}, {"4_64_48_250101000000.TIF", 30, false},
        {"Image_64_48.RAW", 30, false},        {"5_64_48_250101000000.RAW", 6, false},
    };
    const std::string folder = DataFolderHost();
    for (const auto& c : cases) {
        const std::string p = folder + "/" + c.name;
        WriteBytes(p, {1, 2, 3});
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * c.ageDays));
    }
    fs::permissions(folder + "/1_64_48_250101000000.RAW", fs::perms::owner_read);  // read-only goes too
    frm->PurgeOldImages();
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(folder + "/" + c.name), c.deleted) << c.name;
}

struct FindCase {
    const char* title;
    int32_t mode;
    int16_t caseSensitive;
    bool found;
};

TEST(RoadFindWindow, ModesAndCase) {
    CaptureWindow w(false, "Radiography frame - EZSensor");
    const FindCase cases[] = {
        {"Radiography frame", FindPartEnum::fpBeginsWith, 0, true},
        {"RADIOGRAPHY FRAME", FindPartEnum::fpBeginsWith, 0, true},
        {"RADIOGRAPHY FRAME", FindPartEnum::fpBeginsWith, -1, false},
        {"frame - EZ", FindPartEnum::fpBeginsWith, 0, false},
        {"frame - EZ", FindPartEnum::fpContains, 0, true},
        {"Radiography frame - EZSensor", FindPartEnum::fpEquals, -1, true},
        {"Radiography frame", FindPartEnum::fpEquals, 0, false},
    };
    for (const auto& c : cases) {
        const HWND h = FindPartEnum::FindWindowByPart(c.title, "", c.mode, c.caseSensitive, -1);
        EXPECT_EQ(h == w.hwnd(), c.found) << c.title << " mode " << c.mode;
    }
    EXPECT_EQ(FindPartEnum::FindWindowByPart("Radiography", "BxCaptureStandIn", 0, 0, -1), w.hwnd());
    EXPECT_EQ(FindPartEnum::FindWindowByPart("Radiography", "OtherClass", 0, 0, -1), 0u);
    ShowWindow(w.hwnd(), SW_HIDE);
    EXPECT_EQ(FindPartEnum::FindWindowByPart("Radiography frame - EZSensor", "", 2, -1, -1), 0u);
    EXPECT_EQ(FindPartEnum::FindWindowByPart("Radiography frame - EZSensor", "", 2, -1, 0), w.hwnd());
}

// The plugin is busy (sending the previous image) while a short exposure
// window opens and closes: no tick sees it, but its file is taken all the same.
TEST_F(RoadEngine, AnExposureWhoseWindowWasNeverSeenIsTakenFromItsFile) {
    Initialize();
    Command(pcActivateCapture, 1);
    ASSERT_TRUE(frm->pollTimer.Enabled());
    WriteBytes(BacklogFolder() + "/$CAP64x48.RAW", RawSamples(64, 48, 2000));
    host.got.clear();
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 4), 0);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 8), 64);
    EXPECT_FALSE(fs::exists(BacklogFolder() + "/$CAP64x48.RAW"));
    EXPECT_TRUE(frm->pollTimer.Enabled());

    // The next exposure takes the usual way again: its window seen, then closed, then its file taken.
    CaptureWindow w;
    frm->pollTimer_Timer();
    ASSERT_EQ(frm->hCaptureWnd, w.hwnd());
    WriteBytes(BacklogFolder() + "/$CAP32x32.RAW", RawSamples(32, 32, 1000));
    w.Close();
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 2u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[1], 4), 1);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[1], 8), 32);
}

// A file that was there before the capture application was started is no
// exposure of this run: it is set aside under a name that is never taken,
// kept whole, and the status list says where.
TEST_F(RoadEngine, AFileFromBeforeTheStartIsSetAsideAndNeverSent) {
    Initialize();
    const std::vector<uint8_t> earlier = RawSamples(40, 30, 700);
    WriteBytes(BacklogFolder() + "/$CAP40x30.RAW", earlier);
    Command(pcActivateCapture, 1);
    host.got.clear();
    frm->pollTimer_Timer();
    frm->pollTimer_Timer();
    EXPECT_EQ(host.Count(pcImageCapturedEx), 0u);
    EXPECT_EQ(frm->colImages->Count(), 0);
    const auto names = FileNames(BacklogFolder());
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("Earlier_[0-9]{12}_\\$CAP40x30\\.RAW"))) << names[0];
    EXPECT_EQ(peer_bytes::Read(BacklogFolder() + "/" + names[0]), earlier);
    EXPECT_NE(frm->txtStatus.Text().find(names[0]), std::string::npos) << frm->txtStatus.Text();

    // The exposure of this start is taken as image 0.
    CaptureWindow w;
    frm->pollTimer_Timer();
    WriteBytes(BacklogFolder() + "/$CAP64x48.RAW", RawSamples(64, 48, 2000));
    w.Close();
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 4), 0);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 8), 64);
}

// An error inside the tick (here the data folder vanished under the move):
// the host sees idle with a readable text, nothing half-moved is left, and
// the next exposure is taken.
TEST_F(RoadEngine, ATickErrorIsReportedAndCaptureGoesOn) {
    CaptureWindow w;
    Arm(w);
    WriteBytes(BacklogFolder() + "/$CAP64x48.RAW", RawSamples(64, 48, 2000));
    fs::remove_all(DataFolderHost());
    w.Close();
    host.got.clear();
    frm->pollTimer_Timer();
    EXPECT_EQ(frm->Plugin->StatusCode(), 16);
    EXPECT_EQ(frm->Plugin->StatusInfoStr().rfind("Capture error: ", 0), 0u) << frm->Plugin->StatusInfoStr();
    EXPECT_EQ(host.Count(pcImageCapturedEx), 0u);
    EXPECT_TRUE(fs::exists(BacklogFolder() + "/$CAP64x48.RAW"));
    EXPECT_FALSE(fs::exists(DataFolderHost()));
    EXPECT_TRUE(frm->pollTimer.Enabled());
    EXPECT_NE(frm->txtStatus.Text().find("Capture error: "), std::string::npos);

    // The folder is back: the waiting exposure is taken and sent.
    fs::create_directories(DataFolderHost());
    frm->pollTimer_Timer();
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    EXPECT_EQ(Le32(host.Records(pcImageCapturedEx)[0], 4), 0);
    EXPECT_EQ(frm->Plugin->StatusInfoStr(), "");
}

// A host that ends the plugin while it is being told about an image (its
// close arrives inside the plugin's send): the tick stops there and sends
// nothing from a form that is gone.
struct CloseOn {
    const char* name;
    int32_t code;  // the record during which the host closes the plugin
};
class RoadEngineHostEnds : public RoadEngine, public ::testing::WithParamInterface<CloseOn> {};

TEST_P(RoadEngineHostEnds, InsideATickStopsTheTick) {
    Initialize();
    auto img = std::make_shared<cImg>();
    img->ImageID = 0;
    img->SensorNo = img->DeviceID = 1;
    img->sPath = mdlGlobal::DataFolder + "\\0_16_16_260101000000.RAW";
    WriteBytes(bx::HostPath(img->sPath), RawSamples(16, 16, 500));
    frm->colImages->Add(img, com::Variant("K0"));
    const HWND plugin = pw();
    bool closed = false;
    host.onRecord = [&](const Record& r) {
        if (closed || r.code != GetParam().code) return;
        if (r.code == pcGetStatus) {
            const auto statuses = host.Statuses();
            if (statuses.back() != "32 'Sending captured image.'") return;
        }
        closed = true;
        SendMessageA(plugin, WM_CLOSE, 0, 0);
    };
    frm->pollTimer_Timer();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(frm->IsLoaded());
    EXPECT_EQ(host.Count(pcImageCapturedEx), 0u);
    EXPECT_FALSE(frm->pollTimer.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Records, RoadEngineHostEnds,
                         ::testing::Values(CloseOn{"SendingStatus", pcGetStatus},
                                           CloseOn{"SensorInformation", pcGetSensorInformation},
                                           CloseOn{"Information", pcGetInformation}),
                         [](const auto& i) { return std::string(i.param.name); });
