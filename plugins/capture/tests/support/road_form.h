// A loaded main form in the test process, initialized by a host window of
// the test, with the capture application's settings files installed and a
// harmless program standing in as the capture application (the tests make
// the capture window themselves).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/user.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/tests/support/capture_fixture.h"
#include "plugins/capture/tests/support/road_host.h"

namespace road_test {

class RoadForm : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sends InitializePlugin from the host and lets the form process it.
    void Initialize();
    // Sends a host command with a 4-byte value and processes it.
    void Command(int32_t code, int32_t value);
    // Runs what is waiting in this thread's queue.
    static void Pump();
    HWND pw() const { return frm->hWnd(); }
    // The folder of the backlog bitmap, where raw files appear (host path).
    std::string BacklogFolder() const;
    std::string DataFolderHost() const;

    std::unique_ptr<capture_test::ProgramFolder> program;
    std::shared_ptr<frmMain> frm;
    Host host;
    bx::ScriptedUser user;
    std::vector<std::string> dialogs;  // texts of the message dialog
};

// A visible top-level window of this process with the capture window's
// title; `hang` makes it ignore WM_CLOSE and Escape.
class CaptureWindow {
public:
    explicit CaptureWindow(bool hang = false, const std::string& title = "Radiography frame - EZSensor");
    ~CaptureWindow();
    HWND hwnd() const { return hwnd_; }
    void Close();
    int closeRequests = 0;

private:
    HWND hwnd_ = 0;
};

// Writes bytes to a host path.
void WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes);
// A raw file of w x h 16-bit samples, all `value`, or only `keep` bytes of it.
std::vector<uint8_t> RawSamples(int w, int h, uint16_t value, size_t keep = SIZE_MAX);

}  // namespace road_test
