/*
 * Exercises clsPlugin over real window messages inside one process. A test sends a command to the
 * hooked window and gets -1 (accepted) or 0 (refused) at once; accepted commands wait in a FIFO
 * until the message queue is pumped, and only then do events, replies and most error traces
 * appear. HostWindow keeps what the endpoint sent back, traces keeps its trace texts, and base
 * shows which messages went on to the original window procedure. Checks placed before and after a
 * pump therefore test different stages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/clsPlugin.h"
#include "plugins/host_interface/tests/support/proto_support.h"

using namespace XrayIfc;
using proto_test::HostWindow;
using proto_test::Le32;
using proto_test::SendCommand;
using proto_test::SendWindowCommand;
using proto_test::TraceReader;

namespace {

// Status records as (code, flag, text or "" for the 12-byte one).
struct Status {
    int32_t code;
    bool dlg;
    std::string text;
    bool operator==(const Status&) const = default;
};

// The record size tells the two forms apart: kStatusRecordSize means no text, anything else is
// decoded as the extended record.
std::vector<Status> Statuses(const HostWindow& host) {
    std::vector<Status> out;
    for (const auto& r : host.Records(pcGetStatus)) {
        if (r.size() == kStatusRecordSize) {
            StatusRecord s;
            Decode(r.data(), r.size(), s);
            out.push_back({s.StatusCode, s.DlgActive, ""});
        } else {
            StatusExRecord s;
            Decode(r.data(), r.size(), s);
            std::string t = s.TextAnsi();
            // Removes the trailing blanks. For a text of blanks only, find_last_not_of returns
            // npos, npos + 1 wraps to 0, and the whole string is erased.
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back({s.StatusCode, s.DlgActive, t});
        }
    }
    return out;
}

// Empties the queue so that one test's leftovers cannot run in the next. Payloads above 4 bytes
// are held in a locked global block, which has to be unlocked and freed here; up to 4 bytes there
// is no block.
void DrainProcessFifo() {
    CommandEntry e;
    while (FifoGet(e))
        if (e.PayloadSize > 4) {
            GlobalUnlock(static_cast<HGLOBAL>(e.Payload));
            GlobalFree(static_cast<HGLOBAL>(e.Payload));
        }
}

// An endpoint hooked to a window of this process, a host window and a
// stranger window, all of this process.
class Endpoint : public ::testing::Test {
protected:
    void SetUp() override {
        DrainProcessFifo();
        own = bx::CreateWindowWithProc(0, "BxTestPlugin", "Plugin", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0,
                                       [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                           base.push_back(m);
                                           // Answers 0 so that a refused command, which ends up
                                           // here, can be told from the endpoint's -1.
                                           if (m == WM_COPYDATA) return 0;
                                           return DefWindowProcA(h, m, w, l);
                                       });
        plugin = std::make_unique<clsPlugin>();
        // Connected before Hook so that traces written while hooking are collected too.
        plugin->TraceEvt.Connect([this](std::string& t) { traces.push_back(t); });
        plugin->Hook(own);
    }
    void TearDown() override {
        // The endpoint goes first, while its window and the host window still exist, because its
        // destructor can still send a status. Pumping then clears posted messages before the queue
        // is drained.
        plugin.reset();
        DestroyWindow(own);
        bx::DoEvents();
        DrainProcessFifo();
    }

    // Sends value as a 4-byte payload; without a sender the command comes from the host window.
    // The result covers acceptance only, not what processing makes of the command.
    LRESULT Cmd(int32_t code, uint32_t value, HWND sender = 0) {
        return SendWindowCommand(own, sender ? sender : host.hwnd(), code, value);
    }
    void Pump() { bx::DoEvents(); }
    // The ASSERTs leave only this helper on failure; the calling test runs on.
    void Initialize() {
        ASSERT_EQ(Cmd(pcInitializePlugin, host.hwnd()), -1);
        Pump();
        ASSERT_TRUE(plugin->Initialized());
    }
    // Compares whole strings, so the punctuation and numbers of a trace text count as well.
    bool Traced(const std::string& t) const {
        for (const auto& x : traces)
            if (x == t) return true;
        return false;
    }

    HWND own = 0;
    HostWindow host;
    HostWindow stranger;
    // Held by pointer so that a test can destroy the endpoint early; the reset in TearDown then
    // does nothing.
    std::unique_ptr<clsPlugin> plugin;
    std::vector<std::string> traces;
    std::vector<UINT> base;  // messages that reached the original window procedure
};

}  // namespace

// Shows the two stages: the send already stores the host window, but Initialized() turns true only
// when the queued command is processed. By the time the event fires the state is set and the
// status is 16. The single record that reaches the host carries the plugin's window in wParam.
TEST_F(Endpoint, InitializeSetsTheHostAtOnceAndStatusIdleWhenProcessed) {
    int events = 0;
    plugin->InitializePlugin.Connect([&](int32_t& cmd) {
        ++events;
        EXPECT_EQ(cmd, 2);
        EXPECT_TRUE(plugin->Initialized());
        EXPECT_EQ(plugin->StatusCode(), 16);
    });
    EXPECT_EQ(Cmd(pcInitializePlugin, host.hwnd()), -1);
    EXPECT_EQ(plugin->BX2hWnd(), host.hwnd());  // before processing
    EXPECT_FALSE(plugin->Initialized());
    EXPECT_TRUE(host.got.empty());
    Pump();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(Statuses(host), (std::vector<Status>{{16, false, ""}}));
    EXPECT_EQ(host.got[0].wParam, own);
}

// The handle is checked during the send, so a bad one yields 0 immediately and nothing is queued.
// Neither 0 nor a number that is not a window may be stored as the host.
TEST_F(Endpoint, InitializeWithAPayloadThatIsNoWindowIsRefused) {
    for (uint32_t bad : {0u, 0x7FFF1234u}) {
        EXPECT_EQ(Cmd(pcInitializePlugin, bad), 0);
        EXPECT_EQ(plugin->BX2hWnd(), 0u);
    }
    // Wrong size: no window either.
    const uint8_t two[2] = {1, 2};
    EXPECT_EQ(SendCommand(own, host.hwnd(), pcInitializePlugin, two, 2), 0);
    EXPECT_TRUE(Traced("Error:clsPlugin:invalid window handle in: clsPlugin.InitializePlugin command"));
    Pump();
    EXPECT_FALSE(plugin->Initialized());
    // A refused command goes on to the window's own procedure.
    int copydata = 0;
    for (UINT m : base) copydata += m == WM_COPYDATA;
    // Two bad handles and one payload of 2 bytes make three refused commands.
    EXPECT_EQ(copydata, 3);
}

// With no host yet, a command from anyone is accepted into the queue, and its sender and payload
// are compared with the host window only during processing. Both comparisons fail for the
// stranger, which gives two traces and no reply.
TEST_F(Endpoint, BeforeInitializationCommandsAreQueuedThenRefused) {
    EXPECT_EQ(Cmd(pcGetStatus, stranger.hwnd(), stranger.hwnd()), -1);
    Pump();
    const std::string sw = std::to_string(stranger.hwnd());
    EXPECT_TRUE(Traced("Error:clsPlugin:invalid wParam(" + sw + ")(window handle) GetStatus(6)"));
    EXPECT_TRUE(Traced("Error:clsPlugininvalid lpData(" + sw + ")(window handle) GetStatus(6)"));
    EXPECT_TRUE(stranger.got.empty());
    EXPECT_TRUE(host.got.empty());
    // A payload of 0 passes the payload check (the host window is 0 too).
    traces.clear();
    EXPECT_EQ(Cmd(pcGetStatus, 0, stranger.hwnd()), -1);
    Pump();
    EXPECT_EQ(traces, (std::vector<std::string>{"Error:clsPlugin:invalid wParam(" + sw +
                                                ")(window handle) GetStatus(6)"}));
}

// Each query raises its event, and the handler replies by passing a record to the endpoint, which
// completes it and sends it to the host. The literal message numbers 4, 5, 30 and 31 are the codes
// under which the replies arrive.
TEST_F(Endpoint, QueriesAreAnsweredWithTheirRecords) {
    Initialize();
    plugin->GetInformation.Connect([&](int32_t&) {
        InfoRecord r;
        // This 1 and the 55 in Field12 must not reach the host: the checks below expect 336 and 0.
        r.Size = 1;
        r.Field4 = 1;
        r.Field8 = 16;
        r.Field12 = 55;
        r.DisplayName = "Brixola ver: 3.0(.1)";
        plugin->InfoRec(r);
    });
    plugin->GetSensorCount.Connect([&](int32_t&) { plugin->SensorCountRec(SensorCountRecord{0, 11}); });
    plugin->GetsensorInformation.Connect([&](int32_t&, int32_t& n) {
        SensorInfoRecord r;
        r.SensorNo = n;
        r.SensorName = "S" + std::to_string(n);
        plugin->SensorInfoRec(r);
    });
    CapsRecord caps;
    caps.Size = 0;
    caps.Flag2 = true;
    // Handed over before any query; no handler is connected for GetCapabilities, so the endpoint
    // answers from this record.
    plugin->CapsRec(caps);
    EXPECT_EQ(Cmd(pcGetInformation, host.hwnd()), -1);
    EXPECT_EQ(Cmd(pcGetCapabilities, host.hwnd()), -1);
    EXPECT_EQ(Cmd(pcGetSensorCount, host.hwnd()), -1);
    EXPECT_EQ(Cmd(pcGetSensorInformation, 7), -1);  // the sensor number, not a window
    Pump();
    ASSERT_EQ(host.Count(4), 1u);
    InfoRecord info;
    ASSERT_TRUE(Decode(host.Records(4)[0].data(), 336, info));
    EXPECT_EQ(info.Size, 336);
    EXPECT_EQ(info.Field12, 0);
    EXPECT_EQ(info.DisplayName, "Brixola ver: 3.0(.1)");
    ASSERT_EQ(host.Count(5), 1u);
    EXPECT_EQ(Le32(host.Records(5)[0], 0), 20);
    // The true flag is expected as a byte of 0xFF, not 1.
    EXPECT_EQ(host.Records(5)[0][10], 0xFF);
    ASSERT_EQ(host.Count(30), 1u);
    // The Size given as 0 is filled in as 8; the count 11 follows as a little-endian 32-bit
    // number.
    EXPECT_EQ(host.Records(30)[0], (std::vector<uint8_t>{8, 0, 0, 0, 11, 0, 0, 0}));
    ASSERT_EQ(host.Count(31), 1u);
    SensorInfoRecord si;
    ASSERT_TRUE(Decode(host.Records(31)[0].data(), 220, si));
    EXPECT_EQ(si.Size, 220);
    EXPECT_EQ(si.SensorNo, 7);
    EXPECT_EQ(si.SensorName, "S7");
}

// Size and payload errors are found during processing, so all three sends return -1 although only
// the last command reaches its handler. The faulty ones leave a trace and raise no event.
TEST_F(Endpoint, PayloadAndSizeChecks) {
    Initialize();
    traces.clear();
    int infoEvents = 0;
    plugin->GetInformation.Connect([&](int32_t&) { ++infoEvents; });
    uint8_t eight[8] = {};
    EXPECT_EQ(SendCommand(own, host.hwnd(), pcGetInformation, eight, 8), -1);
    EXPECT_EQ(Cmd(pcGetStatus, 12345), -1);  // payload must be the host window
    int activations = 0;
    plugin->ActivateCapture.Connect([&](int32_t&, int32_t& n, int32_t&) {
        ++activations;
        EXPECT_EQ(n, 3);
    });
    EXPECT_EQ(Cmd(pcActivateCapture, 3), -1);  // the sensor number is not compared
    Pump();
    EXPECT_EQ(infoEvents, 0);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(Traced("Error:clsPlugin:invalid data-size, GetInformation(4)"));
    EXPECT_TRUE(Traced("Error:clsPlugininvalid lpData(12345)(window handle) GetStatus(6)"));
}

// From now on the sender is checked during the send: the same stranger that was queued before
// initialization gets 0 at once. A repeated InitializePlugin from the host is accepted but only
// traced when processed, so the host still has just the one status record.
TEST_F(Endpoint, OnceInitializedOnlyTheHostIsHeard) {
    Initialize();
    EXPECT_EQ(Cmd(pcGetStatus, stranger.hwnd(), stranger.hwnd()), 0);
    EXPECT_TRUE(Traced("Error:clsPlugin:invalid caller (wParam <> mvarBX2hWnd)"));
    // A second InitializePlugin from the host changes nothing.
    EXPECT_EQ(Cmd(pcInitializePlugin, host.hwnd()), -1);
    Pump();
    EXPECT_TRUE(Traced("Error:clsPlugin:Already initialized, when received:InitializePlugin(2)"));
    EXPECT_EQ(Statuses(host).size(), 1u);
}

// An unknown code is refused during the send whatever its payload; the trace gives the code and
// the byte count, 4 for the first and 0 for the empty one.
TEST_F(Endpoint, UnknownCodesAreRefused) {
    EXPECT_EQ(Cmd(21, host.hwnd()), 0);
    EXPECT_EQ(SendCommand(own, host.hwnd(), 99, nullptr, 0), 0);
    EXPECT_TRUE(Traced("Error:clsPlugin:Unknown command(dwData): 21 cbData=4"));
    EXPECT_TRUE(Traced("Error:clsPlugin:Unknown command(dwData): 99 cbData=0"));
}

// Nothing is pumped while sending, so the queue can only grow: 39 commands fit and the fortieth
// gets 0. The pump then raises exactly 39 events, so the refused command leaves nothing behind.
TEST_F(Endpoint, ABurstOfFortyFillsTheFifoAtThirtyNine) {
    Initialize();
    int statusEvents = 0;
    plugin->GetStatus.Connect([&](int32_t&) { ++statusEvents; });
    int accepted = 0;
    LRESULT last = 0;
    for (int i = 0; i < 40; ++i) {
        last = Cmd(pcGetStatus, host.hwnd());
        accepted += last == -1;
    }
    EXPECT_EQ(accepted, 39);
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(Traced("Error:clsPlugin:Command FIFO full."));
    Pump();
    EXPECT_EQ(statusEvents, 39);
}

TEST_F(Endpoint, EachPostedMessageRunsOneCommandInOrder) {
    Initialize();
    std::vector<int32_t> order;
    plugin->ActivateCapture.Connect([&](int32_t&, int32_t& n, int32_t& s) {
        order.push_back(n);
        // A status of -1 leaves the current one unchanged, so the test is about order alone.
        s = -1;
    });
    for (uint32_t n = 1; n <= 3; ++n) Cmd(pcActivateCapture, n);
    MSG m;
    int dispatched = 0;
    while (PeekMessageA(&m, own, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
        ++dispatched;
        // After the nth dispatched message exactly n commands have run, so a single message never
        // empties the whole queue.
        EXPECT_EQ(order.size(), static_cast<size_t>(dispatched));
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
}

// A handler that pumps messages lets later commands run before it returns, so handlers can be
// nested. Both commands sent here finish between the begin and end marks, in the order they were
// sent.
TEST_F(Endpoint, CommandsQueuedInsideAHandlerRunInOrderInsideIt) {
    Initialize();
    std::vector<std::string> order;
    plugin->ActivateSetup.Connect([&](int32_t&) {
        order.push_back("setup begins");
        Cmd(pcActivateCapture, 5);
        Cmd(pcStopCapture, host.hwnd());
        bx::DoEvents();  // a dialog's message loop
        order.push_back("setup ends");
    });
    plugin->ActivateCapture.Connect([&](int32_t&, int32_t&, int32_t&) { order.push_back("capture"); });
    plugin->StopCapture.Connect([&](int32_t&, int32_t&) { order.push_back("stop"); });
    Cmd(pcActivateSetup, host.hwnd());
    Pump();
    EXPECT_EQ(order, (std::vector<std::string>{"setup begins", "capture", "stop", "setup ends"}));
}

// Walks through the status rules. Of the eight calls, two repeat the current status and one passes
// -1; these send nothing. The other five give one record each, and a new code keeps the dialog
// flag even where it clears the text.
TEST_F(Endpoint, StatusModel) {
    Initialize();
    std::vector<Status> changes;
    plugin->StatusChange.Connect([&](int32_t& c, bool& d, std::string& t) { changes.push_back({c, d, t}); });
    plugin->SetStatus(16, false);           // unchanged: nothing
    plugin->SetStatus(16, false, "x");      // text: extended record
    plugin->SetStatus(16, false, "x");      // unchanged
    plugin->SetStatus(32, false);           // code change clears the text
    plugin->SetupActive(true);              // flag only
    plugin->StatusInfoStr("Sending");
    plugin->ExStatusCode(64, "Sensor active");
    plugin->StatusCode(-1);                 // refused
    EXPECT_TRUE(Traced("Error:clsPlugin:SetStatus:Me.DontChangeStatusCode"));
    const std::vector<Status> want = {{16, false, ""},  {16, false, "x"},      {32, false, ""},
                                      {32, true, ""},   {32, true, "Sending"}, {64, true, "Sensor active"}};
    EXPECT_EQ(Statuses(host), want);
    // The first record was sent by Initialize, before this handler was connected, so the events
    // match the list from its second entry on.
    EXPECT_EQ(changes, std::vector<Status>(want.begin() + 1, want.end()));
    EXPECT_EQ(plugin->StatusCode(), 64);
    EXPECT_EQ(plugin->StatusInfoStr(), "Sensor active");
}

// The event passes references and fires before the record is sent, so a text written by the
// handler is both sent to the host and kept as the current one.
TEST_F(Endpoint, StatusChangeHandlerDecidesWhatIsSent) {
    Initialize();
    plugin->StatusChange.Connect([&](int32_t& c, bool&, std::string& t) {
        if (c == 32) t = "changed by handler";
    });
    plugin->StatusCode(32);
    EXPECT_EQ(Statuses(host).back(), (Status{32, false, "changed by handler"}));
    EXPECT_EQ(plugin->StatusInfoStr(), "changed by handler");
}

// The event fires without a host too; only the sending depends on initialization.
TEST_F(Endpoint, BeforeInitializationStatusStaysInside) {
    int changes = 0;
    plugin->StatusChange.Connect([&](int32_t&, bool&, std::string&) { ++changes; });
    plugin->StatusCode(32);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(host.got.empty());
}

TEST_F(Endpoint, GetStatusSendsTheCurrentStatus) {
    Initialize();
    plugin->ExStatusCode(32, "Busy text");
    host.got.clear();
    Cmd(pcGetStatus, host.hwnd());
    Pump();
    EXPECT_EQ(Statuses(host), (std::vector<Status>{{32, false, "Busy text"}}));
    // The host now answers 0, which the endpoint takes as a failed send.
    host.answer = 0;
    Cmd(pcGetStatus, host.hwnd());
    Pump();
    EXPECT_TRUE(Traced("Error: clsPlugin.cmdGetStatus(), ExSendStatus failed."));
    // A new code clears the text, so this status goes out as the short record and its failure is
    // traced under SendStatus instead of ExSendStatus.
    plugin->StatusCode(16);
    EXPECT_TRUE(Traced("Error: clsPlugin.SetStatus(), SendStatus failed."));
}

TEST_F(Endpoint, ActivateAndStopApplyTheStatusTheHandlerLeaves) {
    Initialize();
    // The handler finds 64 already proposed and leaves it, so 64 is applied. StopCapture has no
    // handler here, and its own proposal of 16 takes effect.
    plugin->ActivateCapture.Connect([&](int32_t&, int32_t&, int32_t& s) { EXPECT_EQ(s, 64); });
    Cmd(pcActivateCapture, 1);
    Pump();
    Cmd(pcStopCapture, host.hwnd());
    Pump();
    EXPECT_EQ(Statuses(host), (std::vector<Status>{{16, false, ""}, {64, false, ""}, {16, false, ""}}));
}

// The handler gets 0 as the proposed status. Changing it to -1 keeps the session and sends
// nothing; leaving it ends the session. The host still receives the status 0 before its window is
// forgotten.
TEST_F(Endpoint, ShutdownEndsTheSessionUnlessTheHandlerKeepsIt) {
    Initialize();
    int keep = 1;
    plugin->ShutdownPlugin.Connect([&](int32_t& cmd, int32_t& s) {
        EXPECT_EQ(cmd, 3);
        EXPECT_EQ(s, 0);
        if (keep) s = -1;
    });
    Cmd(pcShutdownPlugin, host.hwnd());
    Pump();
    EXPECT_TRUE(plugin->Initialized());
    EXPECT_EQ(plugin->BX2hWnd(), host.hwnd());
    keep = 0;
    Cmd(pcShutdownPlugin, host.hwnd());
    Pump();
    EXPECT_FALSE(plugin->Initialized());
    EXPECT_EQ(plugin->BX2hWnd(), 0u);
    EXPECT_EQ(Statuses(host), (std::vector<Status>{{16, false, ""}, {0, false, ""}}));
    // Afterwards status changes stay inside.
    plugin->StatusCode(32);
    EXPECT_EQ(Statuses(host).size(), 2u);
}

// Sends one good and four faulty settings messages. All are accepted with -1 because the contents
// are examined only when processed, and just the first reaches the handler.
TEST_F(Endpoint, SetSettingsUnpacksTheText) {
    Initialize();
    std::vector<std::string> got;
    plugin->SetSettingsAsString.Connect([&](int32_t& cmd, std::string& s) {
        EXPECT_EQ(cmd, 12);
        got.push_back(s);
    });
    // Counted before the sends, so that a payload copy left allocated by any of the five would
    // show in the comparison at the end.
    const size_t blocks = bx::GlobalLiveBlocks();
    auto send = [&](int16_t stream, int32_t textSize, const std::string& body, size_t cut = 0) {
        // The header takes 12 bytes, so a 4-byte body gives 16. cut shortens only the number of
        // bytes sent; the header still states the full size.
        std::vector<uint8_t> p(12 + body.size());
        const auto h = Encode(SettingsHeader{static_cast<int32_t>(p.size()), stream, textSize});
        std::copy(h.begin(), h.end(), p.begin());
        std::copy(body.begin(), body.end(), p.begin() + 12);
        return SendCommand(own, host.hwnd(), pcSetSettings, p.data(), p.size() - cut);
    };
    EXPECT_EQ(send(0, 4, std::string("a=1\0", 4)), -1);
    EXPECT_EQ(send(1, 4, std::string("a=2\0", 4)), -1);
    EXPECT_EQ(send(0, 40, std::string("a=3\0", 4)), -1);  // the text would run past the payload
    EXPECT_EQ(send(0, 4, std::string("a=4\0", 4), 8), -1);  // only 8 bytes: no header
    EXPECT_EQ(Cmd(pcSetSettings, host.hwnd()), -1);  // 4 bytes: no block
    Pump();
    // The text arrives without its terminating NUL.
    EXPECT_EQ(got, (std::vector<std::string>{"a=1"}));
    EXPECT_TRUE(Traced("Error:clsPlugin:Stream-settings are unsupported when received:SetSettings(12)"));
    EXPECT_TRUE(Traced("Error:clsPlugin:Retrieving string-settings when received:SetSettings(12)"));
    int headerFailures = 0;
    for (const auto& t : traces) headerFailures += t == "Error:clsPlugin:Retrieving settings when received:SetSettings(12)";
    // One from the message cut to 8 bytes and one from the bare 4-byte payload, both shorter than
    // the header.
    EXPECT_EQ(headerFailures, 2);
    EXPECT_EQ(bx::GlobalLiveBlocks(), blocks);  // every copy freed
}

// Before initialization the call returns 0 and leaves a trace. Afterwards it may be called from
// inside the GetSettings handler, where it sends the answer itself and returns 1.
TEST_F(Endpoint, SendSettingsAsStringAnswersGetSettings) {
    EXPECT_EQ(plugin->SendSettingsAsString("x"), 0);
    EXPECT_TRUE(Traced(
        "Error:clsPlugin:SendSettingsAsString :UN-initialized , when SendSetupH(.. was called."));
    Initialize();
    plugin->GetSettings.Connect([&](int32_t&) { EXPECT_EQ(plugin->SendSettingsAsString("Mode=2"), 1); });
    const size_t blocks = bx::GlobalLiveBlocks();
    Cmd(pcGetSettings, host.hwnd());
    Pump();
    ASSERT_EQ(host.Count(11), 1u);
    const auto r = host.Records(11)[0];
    // 12 header bytes, the 6 characters of Mode=2 and a NUL make 19.
    EXPECT_EQ(r.size(), 19u);
    EXPECT_EQ(std::string(r.begin() + 12, r.end()), std::string("Mode=2\0", 7));
    EXPECT_EQ(bx::GlobalLiveBlocks(), blocks);
}

TEST_F(Endpoint, ActiveSecondsLeft) {
    Initialize();
    traces.clear();
    std::vector<int32_t> sent;
    auto record = [&] {
        sent.clear();
        // The seconds stand at byte 4 of the record.
        for (const auto& r : host.Records(7)) sent.push_back(Le32(r, 4));
    };
    plugin->ActiveSecondsLeft(10);
    plugin->ActiveSecondsLeft(9);
    plugin->ActiveSecondsLeft(5);
    plugin->ActiveSecondsLeft(-7);
    plugin->ActiveSecondsLeft(-1);
    record();
    // The calls with -7 and -1 together leave a single record of -1.
    EXPECT_EQ(sent, (std::vector<int32_t>{10, 9, 5, -1}));
    EXPECT_EQ(plugin->ActiveSecondsLeft(), -1);
    // Not each value sent is traced: 9 reached the host but has no line here.
    EXPECT_EQ(traces, (std::vector<std::string>{"clsPlugin.ActiveSecondsLeft.Let=10",
                                                "clsPlugin.ActiveSecondsLeft.Let=5",
                                                "clsPlugin.ActiveSecondsLeft.Let=-1"}));
    traces.clear();
    host.answer = 0;
    plugin->ActiveSecondsLeft(3);
    plugin->ActiveSecondsLeft(2);
    // Two sends in a row fail, yet the error is traced once, so a lasting failure does not flood
    // the trace.
    EXPECT_EQ(traces, (std::vector<std::string>{"Error: clsPlugin.ActiveSecondsLeft.Let, SendMessage failed."}));
    host.answer = 1;
    plugin->ActiveSecondsLeft(1);
    EXPECT_EQ(traces.back(), "clsPlugin.ActiveSecondsLeft.Let=1");
}

// A host looks for plugins by sending the interface message with its own window in wParam and 0 in
// lParam. The endpoint answers that send with -1 and raises both events when pumped. It announces
// itself with the same message, its own window in wParam and 1 in lParam.
TEST_F(Endpoint, DiscoveryAnswersWithRegisterPlugIn) {
    std::vector<std::string> order;
    plugin->EnumeratePlugins.Connect([&](int32_t& c) { order.push_back("enum " + std::to_string(c)); });
    plugin->RegisterPlugin.Connect([&](int32_t& c) { order.push_back("register " + std::to_string(c)); });
    EXPECT_EQ(SendMessageA(own, InterfaceMessage(), host.hwnd(), 0), -1);
    Pump();
    EXPECT_EQ(order, (std::vector<std::string>{"enum 0", "register 1"}));
    bool announced = false;
    for (const auto& r : host.got)
        if (r.msg == InterfaceMessage() && r.wParam == own && r.lParam == 1) announced = true;
    EXPECT_TRUE(announced);
    EXPECT_EQ(plugin->BX2hWnd(), 0u);  // discovery does not set the host
    // A wParam that is not a window is refused during the send, with 0 and a trace.
    EXPECT_EQ(SendMessageA(own, InterfaceMessage(), 0x7FFF0001, 0), 0);
    EXPECT_TRUE(Traced("Error:clsPlugin:Invalid window handle, when received:EnumeratePlugIns(1)"));
    // Other plugins' RegisterPlugIn, and a process message for another window, fall through.
    base.clear();
    EXPECT_EQ(SendMessageA(own, InterfaceMessage(), stranger.hwnd(), 1), 0);
    EXPECT_EQ(SendMessageA(own, InterfaceMessage(), stranger.hwnd(), -1), 0);
    EXPECT_EQ(base.size(), 2u);
}

// A handler's result decides where the message goes: nonzero is returned to the sender and the
// message stops there, 0 passes it on to the original procedure. The size of base after each send
// shows which way it went.
TEST_F(Endpoint, ExtraMessageAndSysCommand) {
    const UINT extra = WM_USER + 77;
    plugin->HookMessages({com::Variant(static_cast<int32_t>(extra))});
    plugin->HookedMessage.Connect([&](UINT& m, WPARAM& w, LPARAM&, LRESULT& r) {
        EXPECT_EQ(m, extra);
        r = w == 1 ? 42 : 0;
    });
    plugin->WmSysCommand.Connect([&](WPARAM& w, LPARAM&, LRESULT& r) { r = w == SC_CLOSE ? 7 : 0; });
    base.clear();
    EXPECT_EQ(SendMessageA(own, extra, 1, 0), 42);
    EXPECT_TRUE(base.empty());
    SendMessageA(own, extra, 0, 0);  // result 0 goes on
    EXPECT_EQ(base.size(), 1u);
    EXPECT_EQ(SendMessageA(own, WM_SYSCOMMAND, SC_CLOSE, 0), 7);
    EXPECT_EQ(base.size(), 1u);
    SendMessageA(own, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(base.size(), 2u);
    // An empty list takes the extra message off again, so even wParam 1, answered with 42 before,
    // now goes to the window.
    plugin->HookMessages({});
    SendMessageA(own, extra, 1, 0);
    EXPECT_EQ(base.size(), 3u);
}

// An empty variant, a text that is not a number and 0 all fall back to the plugin's own window; a
// window handle given as a number is used as the target.
TEST_F(Endpoint, WmClosePostsToTheGivenWindowOrItsOwn) {
    struct Case {
        com::Variant arg;
        bool toStranger;
    };
    const Case cases[] = {{com::Variant(), false},
                          {com::Variant("not a number"), false},
                          {com::Variant(int32_t(0)), false},
                          {com::Variant(static_cast<int32_t>(stranger.hwnd())), true}};
    for (const Case& c : cases) {
        base.clear();
        plugin->WM_CLOSE(c.arg);
        MSG m;
        bool toOwn = false;
        bool toStranger = false;
        // Takes the messages of all windows of this thread out of the queue without dispatching
        // them, so that WM_CLOSE is seen but closes nothing.
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            if (m.message == WM_CLOSE && m.hwnd == own) toOwn = true;
            if (m.message == WM_CLOSE && m.hwnd == stranger.hwnd()) toStranger = true;
        }
        EXPECT_EQ(toOwn, !c.toStranger) << c.arg.TypeName();
        EXPECT_EQ(toStranger, c.toStranger) << c.arg.TypeName();
    }
}

// After Unhook neither the window nor the endpoint is registered any more, and a command gets the
// window's own 0. Hooking the same window again brings the -1 back.
TEST_F(Endpoint, UnhookRestoresTheWindowProcedure) {
    Initialize();
    plugin->Unhook();
    EXPECT_EQ(plugin->HookedHWnd(), 0u);
    EXPECT_EQ(PluginHook::Hooked(), nullptr);
    base.clear();
    EXPECT_EQ(Cmd(pcGetStatus, host.hwnd()), 0);
    EXPECT_EQ(base.size(), 1u);  // straight to the window's own procedure
    plugin->Hook(own);
    EXPECT_EQ(PluginHook::Hooked(), plugin.get());
    EXPECT_EQ(Cmd(pcGetStatus, host.hwnd()), -1);
}

// The destructor tells an initialized host that the plugin has gone, with code 0 and no text,
// although the status was 32 with a text. It also takes the hook off, so the window goes on with
// its original procedure.
TEST_F(Endpoint, DestructionReportsStatusZeroToAnInitializedHost) {
    Initialize();
    plugin->ExStatusCode(32, "busy");
    host.got.clear();
    plugin.reset();
    EXPECT_EQ(Statuses(host), (std::vector<Status>{{0, false, ""}}));
    EXPECT_EQ(PluginHook::Hooked(), nullptr);
    // The window works on without the endpoint.
    base.clear();
    SendMessageA(own, WM_USER, 0, 0);
    EXPECT_EQ(base.size(), 1u);
}

TEST_F(Endpoint, ShowDialogGoesToTheHookOrTheTrace) {
    plugin->ShowDialog("no hook", "Cap");
    EXPECT_TRUE(Traced("ShowDialog(Cap): no hook"));
    std::vector<std::string> shown;
    SetShowDialogHook([&](const std::string& m, const std::string& c, int32_t s, bool a) {
        shown.push_back(m + "|" + c + "|" + std::to_string(s) + "|" + (a ? "1" : "0"));
    });
    plugin->ShowDialog("hello");
    plugin->ShowDialog("modal", "Title", 1, true);
    // The hook refers to the local vector shown, so it has to be removed before the test returns.
    SetShowDialogHook(nullptr);
    // The first entry shows the defaults: empty caption, style 0 and not annoying.
    EXPECT_EQ(shown, (std::vector<std::string>{"hello||0|0", "modal|Title|1|1"}));
}

// An error raised by a handler stays inside the endpoint: its description goes to the trace
// together with the command's name. The sender already had its -1, as the handler runs only during
// the pump.
TEST_F(Endpoint, AHandlerErrorIsTracedAndThePayloadStillFreed) {
    Initialize();
    plugin->SetSettingsAsString.Connect([](int32_t&, std::string&) { com::Raise(5, "test", "boom"); });
    const size_t blocks = bx::GlobalLiveBlocks();
    // Zero-filled, so the 4 text bytes after the 12-byte header are NULs; the message is well
    // formed and does reach the handler.
    std::vector<uint8_t> p(16);
    const auto h = Encode(SettingsHeader{16, 0, 4});
    std::copy(h.begin(), h.end(), p.begin());
    EXPECT_EQ(SendCommand(own, host.hwnd(), pcSetSettings, p.data(), p.size()), -1);
    Pump();
    EXPECT_TRUE(Traced("Error:clsPlugin:boom, when received:SetSettings(12)"));
    EXPECT_EQ(bx::GlobalLiveBlocks(), blocks);
}
