// The WM_COPYDATA receiver with arbitrary codes, sizes, senders and payloads:
// nothing may crash, and no command may run on a payload shorter than it
// needs. Input: one byte of choices, four bytes of code, then the payload.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/globalmem.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/clsPlugin.h"

using namespace XrayIfc;

namespace {

struct World {
    HWND own = 0;
    HWND host = 0;
    HWND stranger = 0;
    clsPlugin* plugin = nullptr;
    int32_t lastCode = -1;
    uint32_t lastSize = 0;
    int events = 0;
};

World* g = nullptr;

[[noreturn]] void Fail(const char* what) {
    (void)!write(2, what, strlen(what));
    abort();
}

// A command event: its payload must have had the size the command needs.
void Ran(int32_t code) {
    ++g->events;
    if (g->lastCode != code) Fail("an event for a command that was not sent\n");
    if (code != pcSetSettings && g->lastSize != 4) Fail("a command ran on a payload of the wrong size\n");
    if (code == pcSetSettings && g->lastSize < 12) Fail("settings ran without a header\n");
}

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void Setup() {
    char tmpl[] = "/tmp/bx_fuzz_copydata_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) abort();
    const std::string d = dir;
    setenv("BX_DESKTOP", (d + "/desktop").c_str(), 1);
    setenv("BX_REGISTRY", (d + "/registry").c_str(), 1);
    setenv("BX_DRIVE_C", (d + "/c").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
    g = new World;
    g->own = bx::CreateWindowWithProc(0, "FuzzPlugin", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, &Plain);
    g->host = bx::CreateWindowWithProc(0, "FuzzHost", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, &Plain);
    g->stranger = bx::CreateWindowWithProc(0, "FuzzOther", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, &Plain);
    g->plugin = new clsPlugin;
    clsPlugin& p = *g->plugin;
    p.InitializePlugin.Connect([](int32_t&) { Ran(pcInitializePlugin); });
    p.ShutdownPlugin.Connect([](int32_t&, int32_t& s) {
        Ran(pcShutdownPlugin);
        s = -1;  // stay in the session
    });
    p.GetInformation.Connect([](int32_t&) { Ran(pcGetInformation); });
    p.GetCapabilities.Connect([](int32_t&) { Ran(pcGetCapabilities); });
    p.GetStatus.Connect([](int32_t&) { Ran(pcGetStatus); });
    p.GetSensorCount.Connect([](int32_t&) { Ran(pcGetSensorCount); });
    p.GetsensorInformation.Connect([](int32_t&, int32_t&) { Ran(pcGetSensorInformation); });
    p.ActivateSetup.Connect([](int32_t&) { Ran(pcActivateSetup); });
    p.GetSettings.Connect([](int32_t&) { Ran(pcGetSettings); });
    p.SetSettingsAsString.Connect([](int32_t&, std::string& s) {
        Ran(pcSetSettings);
        if (s.size() > 1024 || s.size() + 12 > g->lastSize) Fail("settings text read past the payload\n");
    });
    p.ActivateCapture.Connect([](int32_t&, int32_t&, int32_t&) { Ran(pcActivateCapture); });
    p.ImageStored.Connect([](int32_t&, int32_t&) { Ran(pcImageStored); });
    p.StopCapture.Connect([](int32_t&, int32_t&) { Ran(pcStopCapture); });
    p.Hook(g->own);
    // Most runs are inside a session, so that commands get past the checks.
    const uint32_t host = g->host;
    COPYDATASTRUCT cds{pcInitializePlugin, 4, const_cast<uint32_t*>(&host)};
    bx::PtrParam lp(&cds);
    g->lastCode = pcInitializePlugin;
    g->lastSize = 4;
    SendMessageA(g->own, WM_COPYDATA, g->host, lp);
    bx::DoEvents();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g) Setup();
    if (size < 5) return 0;
    const uint8_t choice = data[0];
    int32_t code = 0;
    std::memcpy(&code, data + 1, 4);
    if (choice & 0x80) code &= 0x3F;  // mostly codes near the real ones
    std::vector<uint8_t> payload(data + 5, data + size);
    // Payloads that name the host window, as the real host's do.
    if ((choice & 0x40) && payload.size() >= 4) std::memcpy(payload.data(), &g->host, 4);
    const HWND senders[4] = {g->host, g->stranger, g->own, 0x7FFF0001};
    const HWND sender = senders[choice & 3];

    const size_t blocks = bx::GlobalLiveBlocks();
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.empty() ? nullptr : payload.data();
    g->lastCode = code;
    g->lastSize = cds.cbData;
    {
        bx::PtrParam lp(&cds);
        SendMessageA(g->own, WM_COPYDATA, sender, lp);
    }
    bx::DoEvents();
    if (bx::GlobalLiveBlocks() != blocks) Fail("a payload copy was not freed\n");
    // A lost session is taken up again for the next input.
    if (!g->plugin->Initialized() && (choice & 0x20)) {
        const uint32_t host = g->host;
        COPYDATASTRUCT init{pcInitializePlugin, 4, const_cast<uint32_t*>(&host)};
        bx::PtrParam lp(&init);
        g->lastCode = pcInitializePlugin;
        g->lastSize = 4;
        SendMessageA(g->own, WM_COPYDATA, g->host, lp);
        bx::DoEvents();
    }
    return 0;
}
