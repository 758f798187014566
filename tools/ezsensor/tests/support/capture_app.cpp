/*
 * Puts the capture program on the sandbox's drive C:, runs it as a child process and finds its
 * window on the test's desktop. A CaptureApp owns the process handle from construction to
 * destruction, and its waits either pump messages or block on that handle, bounded by kWaitMs. The
 * free helpers read back what lies in host folders.
 */
#include "tools/ezsensor/tests/support/capture_app.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/win32/environment.h"
#include "platform/win32/handles.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace ezsensor::testing {

std::string FreshInstall(const InstallSettings& settings) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(bx::DriveCFolder()) / "EZSensor", ec);
    return InstallEZSensor(bx::DriveCFolder(), settings);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing folder from throwing; an error ends the loop with the
    // names read so far.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HWND FindExposureWindow(DWORD pid) {
    HWND found = 0;
    const std::string prefix = "RADIOGRAPHY FRAME";
    bx::EnumWindows([&](HWND h) {
        if (!IsWindowVisible(h)) return true;
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != pid) return true;
        char text[256] = {};
        GetWindowTextA(h, text, sizeof text);
        std::string title(text);
        // The caption is folded to upper case before the comparison, so `prefix` has to be written
        // in upper case.
        std::transform(title.begin(), title.end(), title.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (title.rfind(prefix, 0) != 0) return true;
        found = h;
        return false;
    });
    return found;
}

CaptureApp::CaptureApp(const std::vector<std::string>& args) : process_(bx::StartProcess(kProgram, args)) {}

CaptureApp::~CaptureApp() {
    if (!process_.handle) return;
    // The wait after TerminateProcess lets the process be gone before its handle is closed.
    if (Running()) {
        TerminateProcess(process_.handle, 1);
        WaitForSingleObject(process_.handle, static_cast<DWORD>(kWaitMs));
    }
    CloseHandle(process_.handle);
}

HWND CaptureApp::WaitForWindow(HWND other) {
    HWND h = 0;
    bx::PumpUntil(
        [&] {
            h = FindExposureWindow(process_.id);
            return h != 0 && h != other;
        },
        kWaitMs);
    // After a time-out h may still hold the window `other`, which counts as not found.
    return h != other ? h : 0;
}

bool CaptureApp::WaitGone(HWND hwnd) {
    return bx::PumpUntil([&] { return !IsWindow(hwnd); }, kWaitMs);
}

int64_t CaptureApp::WaitExit() {
    if (WaitForSingleObject(process_.handle, static_cast<DWORD>(kWaitMs)) != WAIT_OBJECT_0) return -1;
    // The unsigned code is widened to 64 bits: exit status 0xFFFFFFFF returns as 4294967295 and
    // stays distinct from -1.
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.handle, &code)) return -1;
    return code;
}

bool CaptureApp::Running() {
    return WaitForSingleObject(process_.handle, 0) == WAIT_TIMEOUT;
}

}  // namespace ezsensor::testing
