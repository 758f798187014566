/*
 * Builds and tears down the environment in which a real frmMain runs against a test host. SetUp
 * installs the settings files and the program folder and sets the user and dialog hooks before it
 * loads the form, and TearDown takes these down with the form first. Tests then drive the form
 * through Initialize and Command, which send from the host window and pump the message queue.
 * CaptureWindow plays the window of the capture application, and RawSamples with WriteBytes
 * supplies its raw files.
 */
#include "plugins/capture/tests/support/road_form.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/forms/form.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/clsPlugin.h"
#include "tools/ezsensor/install.h"

namespace road_test {

// A failed ASSERT leaves SetUp early, and googletest still calls TearDown afterwards, so TearDown
// has to cope with members that were not created yet.
void RoadForm::SetUp() {
    ezsensor::InstallSettings s;
    s.rcCutOffR = "24";
    s.serialId = "SN-5";
    ASSERT_FALSE(ezsensor::InstallEZSensor(std::getenv("BX_DRIVE_C"), s).empty());
    program = std::make_unique<capture_test::ProgramFolder>("Road");
    bx::SetUser(&user);
    // The hook holds `this`, so TearDown must clear it before the fixture is destroyed.
    SetShowDialogHook([this](const std::string& msg, const std::string&, int32_t, bool) { dialogs.push_back(msg); });
    frm = vb::NewForm<frmMain>();
    frm->Load();
    ASSERT_TRUE(frm->IsLoaded());
    ASSERT_TRUE(frm->Plugin);
    // The tests show the capture window themselves: the program started as
    // the capture application only has to exist and end.
    mdlGlobal::sCaptureEXE = bx::WindowsPath("/bin/true");
    // Nothing left from earlier tests of this process.
    std::error_code ec;
    // The error_code overloads make a missing folder an empty loop instead of an exception.
    for (const std::string& folder : {BacklogFolder(), DataFolderHost()})
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(e.path(), ec);
}

void RoadForm::TearDown() {
    // The form is missing if SetUp stopped early, and a test may have unloaded it already.
    if (frm && frm->IsLoaded()) {
        frm->bBusy = false;
        frm->Unload();
    }
    // The form goes before the hooks, the user and the program folder it was loaded with.
    frm.reset();
    SetShowDialogHook(nullptr);
    bx::SetUser(nullptr);
    program.reset();
    // Later tests of this process start without the installation.
    std::error_code ec;
    std::filesystem::remove_all(std::string(std::getenv("BX_DRIVE_C")) + "/EZSensor", ec);
}

void RoadForm::Pump() {
    // Handling one message can post another, so one round may not be enough. The fixed count keeps
    // a window that goes on posting from holding the test forever.
    for (int i = 0; i < 5; ++i) bx::DoEvents();
}

void RoadForm::Initialize() {
    // The command's 4-byte value carries the host's window handle.
    Command(XrayIfc::pcInitializePlugin, static_cast<int32_t>(host.hwnd()));
    ASSERT_TRUE(frm->Plugin->Initialized());
}

void RoadForm::Command(int32_t code, int32_t value) {
    // The send returns once the form has handled the record; the pump then runs what the form
    // posted to itself meanwhile.
    host.Send(pw(), code, value);
    Pump();
}

std::string RoadForm::BacklogFolder() const {
    std::string w = mdlGlobal::sImageFile;
    // Drops the file name after the last backslash and keeps the folder.
    return bx::HostPath(w.substr(0, w.find_last_of('\\')));
}

std::string RoadForm::DataFolderHost() const { return bx::HostPath(mdlGlobal::DataFolder); }

CaptureWindow::CaptureWindow(bool hang, const std::string& title) {
    // The window procedure holds `this`, so the window must not outlive the object; the destructor
    // sees to that through Close.
    hwnd_ = bx::CreateWindowWithProc(0, "BxCaptureStandIn", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                     200, 100, 0, [this, hang](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                                         if (msg == WM_CLOSE || (msg == WM_KEYDOWN && w == VK_ESCAPE)) {
                                             ++closeRequests;
                                             // An Escape key is counted but leaves the window open
                                             // in both modes; WM_CLOSE ends it unless `hang` is
                                             // set. Clearing hwnd_ keeps a later Close from
                                             // destroying the window a second time.
                                             if (!hang && msg == WM_CLOSE) {
                                                 DestroyWindow(h);
                                                 hwnd_ = 0;
                                             }
                                             // Returning here keeps WM_CLOSE from DefWindowProc,
                                             // which would destroy even a hanging window.
                                             return 0;
                                         }
                                         return DefWindowProcA(h, msg, w, l);
                                     });
    ShowWindow(hwnd_, SW_SHOW);
}

CaptureWindow::~CaptureWindow() { Close(); }

void CaptureWindow::Close() {
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = 0;
}

void WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
    std::ofstream f(hostPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Low byte first: 0x1234 becomes 34 12. A 2 x 2 image has 8 bytes, and `keep` 5 cuts it after the
// low byte of the third sample, as in a file still being written. A `keep` beyond the full size
// changes nothing.
std::vector<uint8_t> RawSamples(int w, int h, uint16_t value, size_t keep) {
    std::vector<uint8_t> b;
    b.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 2);
    for (int i = 0; i < w * h; ++i) {
        b.push_back(static_cast<uint8_t>(value & 0xFF));
        b.push_back(static_cast<uint8_t>(value >> 8));
    }
    if (keep < b.size()) b.resize(keep);
    return b;
}

}  // namespace road_test
