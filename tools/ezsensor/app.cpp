// The exposure windows and their message loop.
#include <cstdio>

#include "platform/win32/message.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"
#include "tools/ezsensor/ezsensor.h"

namespace ezsensor {
namespace {

constexpr UINT_PTR kExposureTimer = 1;

struct Exposure {
    const Options& options;
    const Settings& settings;
    int index = 0;
    bool closedByUser = false;
    int status = kExitDone;
};

// Leaves the image of a finished exposure where the plugin looks for it: a
// processed exposure always leaves the 8-bit backlog bitmap, and with
// DumpTemps also its raw file, so the plugin finds what its bit depth takes.
int Deliver(const Exposure& e) {
    const Options& o = e.options;
    const Settings& s = e.settings;
    if (o.noFile) return kExitDone;
    const bool processed = o.processing >= 0;
    // Without DumpTemps the application keeps its raw files to itself.
    if (!processed && !s.dumpTemps) return kExitDone;
    Image img = MakeImage(o.width, o.height, s.cutOffRadius, NextFrameNumber(s.programFolder));
    bool ok = true;
    if (s.dumpTemps)
        ok = WriteFileAtomically(s.backlogFolder, RawFileName(processed, o.width, o.height), EncodeRaw(img, o.truncated));
    if (ok && processed) ok = WriteFileAtomically(s.backlogFolder, kBitmapFileName, EncodeBmp8(img));
    if (!ok) {
        std::fprintf(stderr, "EZSensor: cannot write into %s\n", s.backlogFolder.c_str());
        return kExitWriteFailed;
    }
    return kExitDone;
}

LRESULT ExposureProc(Exposure& e, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        if (wParam != kExposureTimer) break;
        KillTimer(hwnd, kExposureTimer);
        e.status = Deliver(e);
        DestroyWindow(hwnd);
        return 0;
    case WM_KEYDOWN:
        if (wParam != VK_ESCAPE) break;
        [[fallthrough]];
    case WM_CLOSE:
        if (e.options.hang) return 0;
        e.closedByUser = true;
        KillTimer(hwnd, kExposureTimer);
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int Run(const Options& options, const Settings& settings) {
    std::string caption = std::string(kCaptionPrefix) + " - EZSensor";
    if (!settings.serialId.empty()) caption += " " + settings.serialId;

    for (int i = 0; i < options.exposures; ++i) {
        Exposure e{options, settings, i};
        HWND hwnd = bx::CreateWindowWithProc(
            0, "EZSensorFrame", caption.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640, 480, 0,
            [&e](HWND h, UINT m, WPARAM w, LPARAM l) { return ExposureProc(e, h, m, w, l); });
        if (!hwnd) {
            std::fprintf(stderr, "EZSensor: cannot create the exposure window\n");
            return kExitNoWindow;
        }
        // A hanging sensor never finishes its exposure.
        if (!options.hang && !SetTimer(hwnd, kExposureTimer, static_cast<UINT>(options.exposureMs), nullptr)) {
            DestroyWindow(hwnd);
            return kExitNoWindow;
        }
        // The window's end posts WM_QUIT, which ends this exposure's loop.
        MSG m;
        BOOL got;
        while ((got = GetMessageA(&m, 0, 0, 0)) > 0) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (got < 0) return kExitNoWindow;
        if (e.closedByUser || e.status != kExitDone) return e.status;
    }
    return kExitDone;
}

}  // namespace ezsensor
