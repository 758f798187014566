// The capture application started as the plugin starts it: installed on the
// sandbox's drive C:, started by its Windows path as a child process, its
// exposure window found by a window search on the test's desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/process.h"
#include "platform/win32/types.h"
#include "tools/ezsensor/install.h"

namespace ezsensor::testing {

inline constexpr const char* kProgram = "C:\\EZSensor\\EZSensor.exe";
// Generous bounds for waits; no test depends on how fast anything is.
inline constexpr int64_t kWaitMs = 20000;

// A fresh installation on the sandbox's drive C: (any earlier one removed).
// Returns the host folder of the program.
std::string FreshInstall(const InstallSettings& settings = {});

// The names in a host folder, sorted ([] when it does not exist).
std::vector<std::string> FolderNames(const std::string& folder);
std::vector<uint8_t> ReadAll(const std::string& path);

// The first visible top-level window of process `pid` whose caption begins
// with "Radiography frame" (any case), or 0.
HWND FindExposureWindow(DWORD pid);

class CaptureApp {
public:
    explicit CaptureApp(const std::vector<std::string>& args);
    ~CaptureApp();
    CaptureApp(const CaptureApp&) = delete;
    CaptureApp& operator=(const CaptureApp&) = delete;

    bool started() const { return process_.handle != 0; }
    DWORD pid() const { return process_.id; }
    // Pumps until the exposure window shows; 0 when it never does.
    HWND WaitForWindow(HWND other = 0);
    // Pumps until the window is gone.
    static bool WaitGone(HWND hwnd);
    // The exit status once it ended; -1 when it did not end in time.
    int64_t WaitExit();
    bool Running();

private:
    bx::Process process_;
};

}  // namespace ezsensor::testing
