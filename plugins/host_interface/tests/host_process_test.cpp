// The test process is the host; the endpoint runs in a helper process of its
// own, as the plugin program would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/tests/support/proto_support.h"

using namespace XrayIfc;
using proto_test::ChildProgram;
using proto_test::HostWindow;
using proto_test::Le32;
using proto_test::SendCommand;
using proto_test::SendWindowCommand;
using proto_test::TraceReader;

namespace {

// Counts over everything the host has received so far, so the number asked for is a running total:
// 2 means one announcement more than the first.
bool SawRegister(const HostWindow& host, HWND plugin, int times) {
    int n = 0;
    for (const auto& r : host.got)
        if (r.msg == InterfaceMessage() && r.wParam == plugin && r.lParam == 1) ++n;
    return n >= times;
}

// Turns a status record into a short text for comparing. The record's size tells the two kinds
// apart: the plain one gives "64", the extended one gives its code and text, as in "32 'Ready for
// exposure!'".
std::string StatusText(const std::vector<uint8_t>& r) {
    if (r.size() == kStatusRecordSize) {
        StatusRecord s;
        Decode(r.data(), r.size(), s);
        return std::to_string(s.StatusCode);
    }
    StatusExRecord s;
    Decode(r.data(), r.size(), s);
    std::string t = s.TextAnsi();
    // Cuts the blanks that pad the text. If it is all blanks, find_last_not_of returns npos,
    // adding 1 wraps to 0, and the whole text is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    return std::to_string(s.StatusCode) + " '" + t + "'";
}

}  // namespace

// Walks one session from announcement to shut-down. The order of the steps matters, because the
// host's records pile up over the whole test and the counts and the status list at the end cover
// all of them.
TEST(HostProcess, DrivesAPluginInAnotherProcess) {
    // Must exist before the helper starts, since the helper opens its trace once, at the start of
    // main, and its first traces are checked below.
    TraceReader traces;
    ASSERT_TRUE(traces.ok());
    HostWindow host;
    HostWindow other;  // a window of the host's process that is not the host

    ChildProgram plugin("bx_plugin_endpoint_helper");
    ASSERT_TRUE(plugin.started());
    const std::string ready = plugin.WaitForLine("READY ");
    ASSERT_FALSE(ready.empty());
    // The handle follows "READY ", which is six characters long.
    const HWND pw = static_cast<HWND>(std::stoul(ready.substr(6)));
    const std::string w = std::to_string(pw);
    const std::string h = std::to_string(host.hwnd());

    // Start-up announces the plugin; a discovery broadcast announces it again.
    EXPECT_TRUE(bx::PumpUntil([&] { return SawRegister(host, pw, 1); }, 10000));
    EXPECT_TRUE(traces.WaitFor("clsPlugin: Class_Initialize:App:bx_plugin_endpoint_helper"));
    // The broadcast reaches the helper as a top-level window. The register count must then rise to
    // 2, as the first announcement is still in the host's list.
    SendMessageA(HWND_BROADCAST, InterfaceMessage(), host.hwnd(), 0);
    EXPECT_EQ(plugin.WaitForLine("EVENT EnumeratePlugins"), "EVENT EnumeratePlugins 0");
    EXPECT_EQ(plugin.WaitForLine("EVENT RegisterPlugin"), "EVENT RegisterPlugin 1");
    EXPECT_TRUE(bx::PumpUntil([&] { return SawRegister(host, pw, 2); }, 10000));

    // A host window of another process cannot be handed over.
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcInitializePlugin, pw), 0);
    // The refused call leaves no event and no status behind, so the trace is the only sign of the
    // reason.
    EXPECT_TRUE(traces.WaitFor("Error:clsPlugin:invalid window handle in: clsPlugin.InitializePlugin command"));

    // InitializePlugin: answered at once, then status 16 and the event.
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcInitializePlugin, host.hwnd()), -1);
    // 2 is the command code. The handle after it is read from the plugin inside the handler, which
    // shows that the host window was already taken over when the event fired.
    EXPECT_EQ(plugin.WaitForLine("EVENT InitializePlugin"), "EVENT InitializePlugin 2 " + h);
    EXPECT_TRUE(bx::PumpUntil([&] { return host.Count(6) >= 1; }, 10000));

    // Each query is answered with its record.
    for (int32_t code : {pcGetInformation, pcGetCapabilities, pcGetSensorCount})
        EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), code, host.hwnd()), -1) << code;
    // One ordinary sensor and the special number 11, asked in this order; the records are read
    // back in the same order below.
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcGetSensorInformation, 3), -1);
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcGetSensorInformation, 11), -1);
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcGetStatus, host.hwnd()), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT GetStatus"), "EVENT GetStatus 6");
    // GetStatus adds the second status record. The counts asserted next do not wait again, so they
    // rely on the earlier replies having come in by the time these last ones have.
    ASSERT_TRUE(bx::PumpUntil([&] { return host.Count(6) >= 2 && host.Count(31) >= 2; }, 10000));

    ASSERT_EQ(host.Count(4), 1u);
    InfoRecord info;
    ASSERT_TRUE(Decode(host.Records(4)[0].data(), host.Records(4)[0].size(), info));
    EXPECT_EQ(host.Records(4)[0].size(), 336u);
    EXPECT_EQ(info.Size, 336);
    EXPECT_EQ(info.Field4, 1);
    EXPECT_EQ(info.Field8, 16);
    // The helper filled in 99, so a zero here can only come from the endpoint.
    EXPECT_EQ(info.Field12, 0);
    EXPECT_EQ(info.DisplayName, "Helper ver: 3.0(.7)");
    EXPECT_NE(info.FilePath.find("\\bx_plugin_endpoint_helper.exe"), std::string::npos);

    ASSERT_EQ(host.Count(5), 1u);
    // Size is 20 although the helper left it 0. Each flag takes two bytes, FF FF when set; the
    // zero pair at offset 12 lies between the flags the helper set.
    EXPECT_EQ(host.Records(5)[0], (std::vector<uint8_t>{20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    ASSERT_EQ(host.Count(30), 1u);
    EXPECT_EQ(Le32(host.Records(30)[0], 4), 11);
    const auto infos = host.Records(31);
    SensorInfoRecord s3, s11;
    ASSERT_TRUE(Decode(infos[0].data(), infos[0].size(), s3));
    ASSERT_TRUE(Decode(infos[1].data(), infos[1].size(), s11));
    EXPECT_EQ(s3.SensorNo, 3);
    EXPECT_EQ(s3.Kind, 1);
    EXPECT_EQ(s3.SensorName, "Sensor 3");
    EXPECT_EQ(s11.Kind, 32000);
    EXPECT_EQ(s11.Field88, 0);
    // Every data message must name the plugin's window as its sender, whichever record it carries.
    for (const auto& r : host.got) {
        if (r.msg == WM_COPYDATA) {
            EXPECT_EQ(r.wParam, pw);
        }
    }

    // A window of the host's process that is not the host is refused.
    EXPECT_EQ(SendWindowCommand(pw, other.hwnd(), pcGetStatus, other.hwnd()), 0);
    EXPECT_TRUE(traces.WaitFor("Error:clsPlugin:invalid caller (wParam <> mvarBX2hWnd)"));
    // So is a command that claims a sender of another process: the plugin's own window.
    EXPECT_EQ(SendWindowCommand(pw, pw, pcGetStatus, host.hwnd()), 0);
    EXPECT_TRUE(traces.WaitFor("Error:clsPlugin:invalid wParam(" + w + ")(window handle) GetStatus(6)"));
    // Neither reached the handlers: the next GetStatus event is the host's own.

    // Settings both ways.
    const std::string text("Lang=EN\0", 8);
    // A 12-byte header followed by 8 bytes of text with its closing NUL: the header gives 20 as
    // the whole size and 8 as the text length.
    std::vector<uint8_t> block(12 + text.size());
    const auto hdr = Encode(SettingsHeader{static_cast<int32_t>(block.size()), 0, 8});
    std::copy(hdr.begin(), hdr.end(), block.begin());
    std::copy(text.begin(), text.end(), block.begin() + 12);
    EXPECT_EQ(SendCommand(pw, host.hwnd(), pcSetSettings, block.data(), block.size()), -1);
    // The 12 printed here is the command code, not the header's length.
    EXPECT_EQ(plugin.WaitForLine("EVENT SetSettingsAsString"), "EVENT SetSettingsAsString 12 Lang=EN");
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcGetSettings, host.hwnd()), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT GetSettings"), "EVENT GetSettings 1");
    ASSERT_EQ(host.Count(11), 1u);
    const auto reply = host.Records(11)[0];
    // The explicit length of 7 keeps the NUL after "Mode=1" in the comparison; built from the bare
    // literal, the string would stop at 6 characters.
    EXPECT_EQ(std::string(reply.begin() + 12, reply.end()), std::string("Mode=1\0", 7));

    // A capture's statuses, then the shut-down.
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcActivateCapture, 2), -1);
    // Sensor 2 is below 1000, so no image is handed over. 64 is the new status the handler is
    // given.
    EXPECT_EQ(plugin.WaitForLine("EVENT ActivateCapture"), "EVENT ActivateCapture 2 64");
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcImageStored, 0), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT ImageStored"), "EVENT ImageStored 0");
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcStopCapture, host.hwnd()), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT StopCapture"), "EVENT StopCapture 16");
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcShutdownPlugin, host.hwnd()), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT ShutdownPlugin"), "EVENT ShutdownPlugin 3 0");
    // The shutdown handler asks for the close itself, so the helper ends through WM_CLOSE without
    // the test posting one.
    EXPECT_EQ(plugin.WaitForLine("EXIT"), "EXIT closed");
    EXPECT_EQ(plugin.Wait(), 0);
    // Handles messages still waiting for the host windows before the records are read for the last
    // time.
    bx::DoEvents();

    std::vector<std::string> statuses;
    for (const auto& r : host.Records(6)) statuses.push_back(StatusText(r));
    // In order: 16 from InitializePlugin, 16 from GetStatus, 32 sent by the capture handler, 64
    // once that handler is done, 16 from StopCapture and 0 from the shut-down. ImageStored and the
    // refused commands add nothing.
    EXPECT_EQ(statuses, (std::vector<std::string>{"16", "16", "32 'Ready for exposure!'", "64", "16", "0"}));

    EXPECT_TRUE(traces.WaitFor("XrayIfc:SendStatus(changed):Idle result=1"));
    EXPECT_TRUE(traces.WaitFor("XrayIfc:SendStatus(changed):Un-Initialized result=1"));
    EXPECT_TRUE(traces.WaitFor("clsPlugin: Class_Terminate"));
    // The window handed over by the plugin is gone with its process.
    EXPECT_FALSE(IsWindow(pw));
}

// Without InitializePlugin there is no host to answer, so a query must yield a trace and no
// record, and closing must stay silent.
TEST(HostProcess, APluginNobodyInitializesRefusesCommands) {
    TraceReader traces;
    HostWindow host;
    ChildProgram plugin("bx_plugin_endpoint_helper");
    const std::string ready = plugin.WaitForLine("READY ");
    ASSERT_FALSE(ready.empty());
    const HWND pw = static_cast<HWND>(std::stoul(ready.substr(6)));
    // The call still returns -1 here, unlike the refusals within a session, which return 0. The
    // result alone does not show the refusal; the trace and the missing record do.
    EXPECT_EQ(SendWindowCommand(pw, host.hwnd(), pcGetInformation, 0), -1);
    EXPECT_TRUE(traces.WaitFor("Error:clsPlugin:invalid wParam(" + std::to_string(host.hwnd()) +
                               ")(window handle) GetInformation(4)"));
    EXPECT_EQ(host.Count(4), 0u);
    // Closing it without a session sends nothing.
    PostMessageA(pw, WM_CLOSE, 0, 0);
    EXPECT_EQ(plugin.WaitForLine("EXIT"), "EXIT closed");
    // Lets a status that was sent on closing arrive first, so that the zero count below means
    // something.
    bx::DoEvents();
    EXPECT_EQ(host.Count(6), 0u);
}
