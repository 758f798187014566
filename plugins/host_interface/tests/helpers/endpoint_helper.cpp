// A plugin endpoint in a process of its own: the tests act as the host and
// drive it. It traces into the viewer's mailslot when one is open, fills the
// reply records as a capture application would, and reports each event on
// stdout as "EVENT <name> <values>". ActivateCapture with a sensor number
// of 1000 or more also hands an image over: the test image of seed n (the
// number less 1000) with ImageID n, kept until the host's ImageStored.
#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <string>

#include "platform/lead/lead.h"
#include "platform/win32/message.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/clsPlugin.h"
#include "plugins/host_interface/mdlTrace.h"
#include "plugins/host_interface/tests/support/handover_image.h"

namespace {

// Set only when WM_CLOSE reaches MainProc and read once after the message loop, where it decides
// between "EXIT closed" and "EXIT quit".
bool g_closeAsked = false;

// Flushes after each line because stdout is normally block-buffered when it is a pipe. Without the
// flush a test waiting for an event could wait until the helper exits.
void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// WM_CLOSE is kept from DefWindowProcA, which would destroy the window at once. Here it only ends
// the message loop, so main can delete the plugin while its window still exists.
LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        g_closeAsked = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Builds everything from n, so a test can work out what to expect: n = 5 gives ImageID 5 and an
// image 45 wide and 30 high. The event is printed after the send has returned and ends with the
// number of images then in the store.
void SendTestImage(clsPlugin& plugin, int32_t n) {
    // Reads the record, changes one flag and writes it back, so whatever else GetCapabilities
    // stored earlier is kept.
    XrayIfc::CapsRecord caps = plugin.CapsRec();
    caps.Flag2 = true;
    plugin.CapsRec(caps);
    bx::lead::LeadControl lead;
    lead.SetImage(handover_test::TestImage(40 + n, 30, n));
    XrayIfc::ImageExRecord rec;
    rec.ImageID = n;
    rec.Width = 40 + n;
    rec.Height = 30;
    // Uses 0.02 mm per pixel: a width of 40 gives 40 * 20 / 1000.0 = 0.8, and the 30 rows give the
    // 0.6 below. The divisor must stay a floating-point number, or the fraction would be lost.
    rec.WidthMM = rec.Width * 20 / 1000.0;
    rec.HeightMM = 0.6;
    rec.CaptureDate = 45000.5;
    rec.SensorNo = 3;
    const bool sent = plugin.SendLeadImageEx(rec, lead, false, "first " + std::to_string(n), "second");
    Report("EVENT ImageSent " + std::to_string(n) + " " + (sent ? "1" : "0") + " " +
           std::to_string(plugin.ImageStoreEx().Count()));
}

// The handlers run long after this function has returned and refer to the plugin object itself, so
// it must live as long as they can be called. Query handlers only store a reply record in the
// plugin; sending it is left to the endpoint.
void Connect(clsPlugin& plugin) {
    plugin.InitializePlugin.Connect([&](int32_t& cmd) {
        Report("EVENT InitializePlugin " + std::to_string(cmd) + " " + std::to_string(plugin.BX2hWnd()));
    });
    plugin.ShutdownPlugin.Connect([&](int32_t& cmd, int32_t& newStatus) {
        Report("EVENT ShutdownPlugin " + std::to_string(cmd) + " " + std::to_string(newStatus));
        plugin.WM_CLOSE();
    });
    plugin.GetInformation.Connect([&](int32_t&) {
        XrayIfc::InfoRecord r;
        r.Field4 = 1;
        r.Field8 = 16;
        r.Field12 = 99;  // the endpoint clears it before sending
        r.DisplayName = "Helper ver: 3.0(.7)";
        r.FilePath = bx::AppPath() + "\\" + bx::AppEXEName() + ".exe";
        plugin.InfoRec(r);
    });
    plugin.GetCapabilities.Connect([&](int32_t&) {
        XrayIfc::CapsRecord c;
        c.Size = 0;  // the endpoint sets it
        c.Flag1 = true;
        c.Flag2 = true;
        c.Flag4 = true;
        c.Flag5 = true;
        plugin.CapsRec(c);
    });
    plugin.GetStatus.Connect([&](int32_t& cmd) { Report("EVENT GetStatus " + std::to_string(cmd)); });
    plugin.GetSensorCount.Connect([&](int32_t&) {
        XrayIfc::SensorCountRecord r;
        r.Count = 11;
        plugin.SensorCountRec(r);
    });
    // Number 11, the last one by the count reported above, gets a different Kind and a zero
    // Field88, so a test can tell that the reply follows the number asked for.
    plugin.GetsensorInformation.Connect([&](int32_t&, int32_t& sensorNo) {
        XrayIfc::SensorInfoRecord r;
        r.SensorNo = sensorNo;
        r.Kind = sensorNo == 11 ? 32000 : 1;
        r.SensorName = "Sensor " + std::to_string(sensorNo);
        r.ShowAsButton = true;
        r.Field88 = sensorNo == 11 ? 0 : 1;
        r.ShortName = "Helper";
        r.Description = "Profile " + std::to_string(sensorNo);
        plugin.SensorInfoRec(r);
    });
    plugin.ActivateSetup.Connect([&](int32_t& cmd) { Report("EVENT ActivateSetup " + std::to_string(cmd)); });
    plugin.GetSettings.Connect([&](int32_t&) {
        Report("EVENT GetSettings " + std::to_string(plugin.SendSettingsAsString("Mode=1")));
    });
    plugin.SetSettingsAsString.Connect([&](int32_t& cmd, std::string& text) {
        Report("EVENT SetSettingsAsString " + std::to_string(cmd) + " " + text);
    });
    // The busy status goes out before any image does. Sensor number 1005 leads to SendTestImage
    // with n = 5, while numbers below 1000 give statuses only.
    plugin.ActivateCapture.Connect([&](int32_t&, int32_t& sensorNo, int32_t& newStatus) {
        Report("EVENT ActivateCapture " + std::to_string(sensorNo) + " " + std::to_string(newStatus));
        plugin.ExStatusCode(XrayIfc::pscBusy, "Ready for exposure!");
        if (sensorNo >= 1000) SendTestImage(plugin, sensorNo - 1000);
    });
    plugin.ImageStored.Connect([&](int32_t&, int32_t& id) { Report("EVENT ImageStored " + std::to_string(id)); });
    plugin.StopCapture.Connect([&](int32_t&, int32_t& newStatus) {
        Report("EVENT StopCapture " + std::to_string(newStatus));
    });
    plugin.EnumeratePlugins.Connect([&](int32_t& cmd) { Report("EVENT EnumeratePlugins " + std::to_string(cmd)); });
    plugin.RegisterPlugin.Connect([&](int32_t& cmd) { Report("EVENT RegisterPlugin " + std::to_string(cmd)); });
}

}  // namespace

int main() {
    // A test that dies takes its helper with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Opened before the plugin is created and closed after it is deleted, so that the traces of
    // its construction and destruction are both caught.
    mdlTrace::OpenTrace(false);
    HWND own = bx::CreateWindowWithProc(0, "BxPluginHelper", "Plugin helper", WS_OVERLAPPEDWINDOW, 0, 0,
                                        100, 100, 0, &MainProc);
    if (!own) return 2;
    auto* plugin = new clsPlugin;
    // Handlers are connected before Hook, so no command that comes in through the window can find
    // an event without its handler.
    Connect(*plugin);
    plugin->Hook(own, true);
    // Tells the test the window handle in decimal. It comes after Hook, so a test that has read
    // this line can send commands straight away.
    Report("READY " + std::to_string(own));
    MSG m;
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    delete plugin;
    DestroyWindow(own);
    Report(std::string("EXIT ") + (g_closeAsked ? "closed" : "quit"));
    mdlTrace::CloseTrace();
    return 0;
}
