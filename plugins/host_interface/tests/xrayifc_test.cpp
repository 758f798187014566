/*
 * Exercises the message layer between plug-in and host without a second process: the command ring,
 * the settings block, the name tables and the send functions. Ring tests put COPYDATASTRUCTs in
 * and compare the entries that come out. Settings tests build blocks in global memory, some with
 * sizes that do not agree, and free them themselves. Send tests use two HostWindows, one as the
 * sender's handle and one that records what arrives. The status senders remember what they traced
 * last across calls, so those tests depend on values that differ from earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/win32/globalmem.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/tests/support/proto_support.h"

using namespace XrayIfc;
using proto_test::HostWindow;
using proto_test::Le32;
using proto_test::TraceReader;

namespace {

// Holds only a pointer to the data, which therefore has to stay valid until the Put or send it is
// used for returns.
COPYDATASTRUCT Cds(int32_t code, const void* data, size_t n) {
    COPYDATASTRUCT c;
    c.dwData = static_cast<ULONG_PTR>(code);
    c.cbData = static_cast<DWORD>(n);
    c.lpData = const_cast<void*>(data);
    return c;
}

void FreeCopy(const CommandEntry& e) {
    // Up to 4 bytes, Payload is the value itself and must not be used as a handle. From 5 bytes on
    // it is a global memory handle that whoever took the entry has to free.
    if (e.PayloadSize > 4) {
        GlobalUnlock(static_cast<HGLOBAL>(e.Payload));
        GlobalFree(static_cast<HGLOBAL>(e.Payload));
    }
}

}  // namespace

TEST(CommandFifo, HoldsThirtyNineOfItsFortySlots) {
    CommandFifo fifo;
    const int32_t v = 7;
    for (int i = 0; i < 39; ++i) ASSERT_TRUE(fifo.Put(100 + i, Cds(6, &v, 4))) << i;
    // The ring counts as full with one slot still free. Each Get makes room for just one more Put.
    EXPECT_FALSE(fifo.Put(999, Cds(6, &v, 4)));
    CommandEntry e;
    ASSERT_TRUE(fifo.Get(e));
    EXPECT_EQ(e.Sender, 100);
    EXPECT_TRUE(fifo.Put(999, Cds(6, &v, 4)));
    EXPECT_FALSE(fifo.Put(1000, Cds(6, &v, 4)));
    int n = 0;
    int32_t last = 0;
    while (fifo.Get(e)) {
        ++n;
        last = e.Sender;
    }
    // Senders 101 to 138 are 38 entries, and 999 makes 39. The refused 1000 left no trace.
    EXPECT_EQ(n, 39);
    EXPECT_EQ(last, 999);
    EXPECT_EQ(e.Code, -1);  // an empty get marks the entry
}

TEST(CommandFifo, KeepsOrderAcrossTheWrap) {
    CommandFifo fifo;
    CommandEntry e;
    int32_t next = 0;
    int32_t expect = 0;
    // Runs the indices around the ring several times, with the fill level
    // going up and down so that puts and gets wrap at different moments.
    for (int round = 0; round < 12; ++round) {
        // Gives 3, 10, 17, 24, 31, 8 and so on. One entry more stays behind after each round, so
        // round 8 reaches the highest level with 8 + 29 = 37, still below the 39 that fit.
        const int puts = 3 + (round * 7) % 30;
        for (int i = 0; i < puts; ++i) {
            const int32_t payload = next;
            ASSERT_TRUE(fifo.Put(static_cast<HWND>(next), Cds(20, &payload, 4)));
            ++next;
        }
        // One less than was put in, so the ring is not empty at the start of the next round and
        // the read index trails the write index by a changing distance.
        const int gets = puts - 1;
        for (int i = 0; i < gets; ++i) {
            ASSERT_TRUE(fifo.Get(e));
            EXPECT_EQ(e.Sender, expect);
            EXPECT_EQ(e.Payload, expect);
            ++expect;
        }
    }
    // Twelve rounds leave twelve entries, which are taken out here.
    while (fifo.Get(e)) {
        EXPECT_EQ(e.Sender, expect);
        ++expect;
    }
    EXPECT_EQ(expect, next);
    // Guards the test itself: more than 80 puts mean that forty slots were passed over twice. The
    // rounds add up to 198.
    EXPECT_GT(next, 80);
}

TEST(CommandFifo, ShortPayloadsStayInTheEntryLongOnesAreCopied) {
    CommandFifo fifo;
    const size_t before = bx::GlobalLiveBlocks();
    const uint8_t four[4] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t three[3] = {1, 2, 3};
    const uint8_t five[5] = {9, 8, 7, 6, 5};
    ASSERT_TRUE(fifo.Put(1, Cds(6, four, 4)));
    ASSERT_TRUE(fifo.Put(1, Cds(6, three, 3)));
    // Payloads of 4 and 3 bytes allocate nothing, while the 5 bytes below cost one block.
    EXPECT_EQ(bx::GlobalLiveBlocks(), before);
    ASSERT_TRUE(fifo.Put(1, Cds(12, five, 5)));
    EXPECT_EQ(bx::GlobalLiveBlocks(), before + 1);

    CommandEntry e;
    ASSERT_TRUE(fifo.Get(e));
    // The bytes 78 56 34 12 are read lowest first.
    EXPECT_EQ(e.Payload, 0x12345678);
    EXPECT_EQ(e.PayloadSize, 4);
    ASSERT_TRUE(fifo.Get(e));
    // The missing fourth byte counts as zero, so 01 02 03 gives 0x030201.
    EXPECT_EQ(e.Payload, 0x030201);  // nothing of an earlier use of the slot shows
    EXPECT_EQ(e.PayloadSize, 3);
    ASSERT_TRUE(fifo.Get(e));
    EXPECT_EQ(e.PayloadSize, 5);
    EXPECT_EQ(e.Code, 12);
    const HGLOBAL h = static_cast<HGLOBAL>(e.Payload);
    EXPECT_EQ(GlobalSize(h), 5u);
    EXPECT_EQ(std::memcmp(GlobalLock(h), five, 5), 0);
    GlobalUnlock(h);
    // The block belongs to the test after Get, and freeing it brings the count back to where it
    // began.
    FreeCopy(e);
    EXPECT_EQ(bx::GlobalLiveBlocks(), before);
}

TEST(CommandFifo, StaleHighBytesNeverLeakIntoAShortPayload) {
    CommandFifo fifo;
    CommandEntry e;
    const uint32_t big = 0xFFFFFFFF;
    // Fill every slot once with all bits set, then reuse them with 1 byte.
    for (int i = 0; i < 40; ++i) {
        // A put followed by a get moves on by one slot, so forty steps touch each slot once.
        ASSERT_TRUE(fifo.Put(1, Cds(6, &big, 4)));
        ASSERT_TRUE(fifo.Get(e));
    }
    const uint8_t one = 5;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(fifo.Put(1, Cds(20, &one, 1)));
        ASSERT_TRUE(fifo.Get(e));
        // If the single byte were laid over the old contents, the result would be 0xFFFFFF05.
        EXPECT_EQ(e.Payload, 5);
    }
}

TEST(CommandFifo, RefusesAPayloadWithoutData) {
    CommandFifo fifo;
    // A size without data is refused, but size 0 with a null pointer is a valid command without
    // payload and takes up a slot.
    EXPECT_FALSE(fifo.Put(1, Cds(6, nullptr, 4)));
    EXPECT_TRUE(fifo.Put(1, Cds(6, nullptr, 0)));
    EXPECT_TRUE(fifo.Empty() == false);
}

TEST(Settings, PackingAnEmptyText) {
    SettingsBlockRef b;
    ASSERT_TRUE(StringToSettings(b, ""));
    EXPECT_EQ(b.Size, 13);
    ASSERT_EQ(GlobalSize(b.hMem), 13u);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(b.hMem));
    // Total size 13 in four bytes, the stream flag in two, two bytes of padding, text size 1 in
    // four, and then the NUL. An empty text thus still counts one byte.
    const std::vector<uint8_t> want = {13, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(p, p + 13), want);
    GlobalUnlock(b.hMem);
    GlobalFree(b.hMem);
}

namespace {
// A received block: header {total, stream, textSize} and `body` bytes.
SettingsBlockRef Block(int32_t total, int16_t stream, int32_t textSize, const std::string& body,
                       int32_t claimedSize = -1) {
    // The header takes 12 bytes, and the body follows without a gap. The allocation uses the real
    // body length, whatever the header fields say.
    const size_t n = 12 + body.size();
    HGLOBAL h = GlobalAlloc(GHND, n);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    const auto hb = Encode(SettingsHeader{total, stream, textSize});
    std::memcpy(p, hb.data(), 12);
    std::memcpy(p + 12, body.data(), body.size());
    GlobalUnlock(h);
    // By default the reference tells the block's true size; a given claimedSize makes it claim
    // less or more than the memory holds.
    return SettingsBlockRef{claimedSize < 0 ? static_cast<int32_t>(n) : claimedSize, h};
}
}  // namespace

TEST(Settings, UnpackingBoundsTheTextBySizeAndPayload) {
    struct Case {
        const char* what;
        int32_t textSize;
        std::string body;
        bool ok;
        std::string text;
    };
    // 1024 text bytes are the most accepted, and they need no closing NUL. A text ends at its
    // first NUL even when the header counts further.
    const Case cases[] = {
        {"0 bytes", 0, "", true, ""},
        {"1 byte", 1, std::string(1, '\0'), true, ""},
        {"text and NUL", 4, std::string("abc\0", 4), true, "abc"},
        {"stops at the first NUL", 6, std::string("ab\0cd\0", 6), true, "ab"},
        {"1024 without NUL", 1024, std::string(1024, 'z'), true, std::string(1024, 'z')},
        {"1025", 1025, std::string(1025, 'z'), false, ""},
        {"negative", -1, "abc", false, ""},
        {"past the payload", 100, "short", false, ""},
    };
    for (const Case& c : cases) {
        SettingsBlockRef b = Block(12 + c.textSize, 0, c.textSize, c.body);
        std::string text = "unchanged";
        EXPECT_EQ(SettingsToString(b, text), c.ok) << c.what;
        // A refused block empties the output, so the earlier "unchanged" must be gone in the
        // failing cases too.
        EXPECT_EQ(text, c.text) << c.what;
        GlobalFree(b.hMem);
    }
}

TEST(Settings, TheGivenSizeBoundsEveryRead) {
    // A block of 20 bytes of which only 8 were received: no header.
    SettingsBlockRef b = Block(20, 0, 8, "abcdefgh", 8);
    // Size 8 is less than the 12 bytes of a header, so even the size fields may not be read
    // although the memory is there.
    SettingsHeader h;
    EXPECT_FALSE(ReadSettingsHeader(b, h));
    std::string text;
    EXPECT_FALSE(SettingsToString(b, text));
    // 14 received: the header, but not the 8 text bytes it claims.
    b.Size = 14;
    EXPECT_TRUE(ReadSettingsHeader(b, h));
    EXPECT_EQ(h.TextSize, 8);
    EXPECT_FALSE(SettingsToString(b, text));
    // A size larger than the memory block reads no further than the block.
    GlobalFree(b.hMem);
    b = Block(40, 0, 20, "0123456789", 40);
    // The claimed 40 would cover the 12 + 20 bytes the header asks for, but the block has only 22,
    // so its real size has to decide.
    EXPECT_FALSE(SettingsToString(b, text));
    GlobalFree(b.hMem);
}

TEST(Settings, HeaderFields) {
    // The total says 15 and the text size 3, while the block is 14 bytes long. The header is
    // returned as it stands, since the text is checked only when it is unpacked.
    SettingsBlockRef b = Block(15, 3, 3, "ab");
    SettingsHeader h;
    ASSERT_TRUE(ReadSettingsHeader(b, h));
    EXPECT_EQ(h.TotalSize, 15);
    EXPECT_EQ(h.StreamFlag, 3);
    EXPECT_EQ(h.TextSize, 3);
    GlobalFree(b.hMem);
    // A size of 12 would be enough for a header, but there is no memory behind handle 0.
    EXPECT_FALSE(ReadSettingsHeader(SettingsBlockRef{12, 0}, h));
}

TEST(Settings, SendSettingsSendsTheBlockAsReplyOrNot) {
    HostWindow host;
    HostWindow own;
    SettingsBlockRef b;
    ASSERT_TRUE(StringToSettings(b, "Key=1"));
    // The sender does not take over the block: it is sent twice and freed by the test.
    EXPECT_EQ(SendSettings(host.hwnd(), own.hwnd(), b, true), 1);
    EXPECT_EQ(SendSettings(host.hwnd(), own.hwnd(), b, false), 1);
    // The last argument picks the command code, so one send arrives as 11 and the other as 12.
    ASSERT_EQ(host.Count(11), 1u);
    ASSERT_EQ(host.Count(12), 1u);
    const auto r = host.Records(11)[0];
    // 12 header bytes, 5 characters and the NUL make 18; the text size at offset 8 counts the NUL
    // and is 6.
    ASSERT_EQ(r.size(), 18u);
    EXPECT_EQ(Le32(r, 0), 18);
    EXPECT_EQ(Le32(r, 8), 6);
    EXPECT_EQ(std::string(r.begin() + 12, r.end()), std::string("Key=1\0", 6));
    EXPECT_EQ(host.got[0].wParam, own.hwnd());

    try {
        // An invalid window raises an error here, unlike SendStatus, which returns 0 for it.
        SendSettings(0, own.hwnd(), b, true);
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 1025);
        EXPECT_EQ(e.Description, "XrayIfc.SendSettings:Source Or Destination hWnd invalid");
    }
    GlobalFree(b.hMem);
    try {
        // The windows are valid this time, but the block was freed just above, so the failure
        // comes from locking it.
        SendSettings(host.hwnd(), own.hwnd(), b, true);
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 1027);
        EXPECT_EQ(e.Description, "XrayIfc.SendSettings:GlobalLock failed.");
    }
}

TEST(Names, CommandAndStatusTables) {
    // Codes in a gap, such as 9, and those just outside the range, -1 and 33, share one
    // placeholder text.
    const std::pair<int32_t, const char*> commands[] = {
        {0, "EnumeratePlugIns"}, {1, "RegisterPlugIn"}, {2, "InitializePlugin"}, {3, "ShutdownPlugin"},
        {4, "GetInformation"}, {5, "GetCapabilities"}, {6, "GetStatus"}, {7, "ActiveSecondsLeft"},
        {8, "ActiveTime"}, {9, "* U-N-K-N-O-W-N *"}, {10, "ActivateSetup"}, {11, "GetSettings"},
        {12, "SetSettings"}, {20, "ActivateCapture"}, {21, "ImageCaptured"}, {22, "ImageStored"},
        {23, "StopCapture"}, {24, "ImageCapturedEx"}, {30, "GetSensorCount"},
        {31, "GetSensorInformation"}, {32, "GetHWInformation"}, {-1, "* U-N-K-N-O-W-N *"},
        {33, "* U-N-K-N-O-W-N *"}};
    for (const auto& [code, name] : commands) EXPECT_EQ(CommandName(code), name) << code;
    // Codes are matched as whole values: 1 lies between the known 0 and 16 and is undefined.
    const std::pair<int32_t, const char*> statuses[] = {
        {0, "Un-Initialized"}, {16, "Idle"}, {32, "Busy"}, {64, "Active"}, {32768, "Error(undef)"},
        {-1, "Undefined status code"}, {1, "Undefined status code"}};
    for (const auto& [code, name] : statuses) EXPECT_EQ(StatusName(code), name) << code;
}

TEST(Senders, RecordsGoOutWithTheirCodeAndForcedSizes) {
    HostWindow host;
    HostWindow own;
    CapsRecord caps;
    // The wrong sizes are deliberate. Capabilities go out with 20 instead of 3 and status with 12
    // instead of 99, while the information record keeps its 5 although 336 bytes are sent.
    caps.Size = 3;
    caps.Flag2 = true;
    StatusRecord st;
    st.Size = 99;
    st.StatusCode = 4100;
    InfoRecord info;
    info.Size = 5;  // not forced
    SensorCountRecord sc{8, 11};
    SensorInfoRecord si;
    si.Size = 220;
    si.SensorNo = 2;
    EXPECT_EQ(SendCapabilities(host.hwnd(), own.hwnd(), caps), 1);
    EXPECT_EQ(SendStatus(host.hwnd(), own.hwnd(), st), 1);
    EXPECT_EQ(SendInformation(host.hwnd(), own.hwnd(), info), 1);
    EXPECT_EQ(SendSensorCount(host.hwnd(), own.hwnd(), sc), 1);
    EXPECT_EQ(SendSensorInformation(host.hwnd(), own.hwnd(), si), 1);
    ASSERT_EQ(host.got.size(), 5u);
    // Pairs of command code and byte count, in the order of the sends above.
    const std::pair<int32_t, size_t> want[] = {{5, 20}, {6, 12}, {4, 336}, {30, 8}, {31, 220}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(host.got[i].code, want[i].first);
        EXPECT_EQ(host.got[i].bytes.size(), want[i].second);
        EXPECT_EQ(host.got[i].wParam, own.hwnd());
    }
    EXPECT_EQ(Le32(host.got[0].bytes, 0), 20);
    EXPECT_EQ(Le32(host.got[1].bytes, 0), 12);
    EXPECT_EQ(Le32(host.got[1].bytes, 4), 4100);
    EXPECT_EQ(Le32(host.got[2].bytes, 0), 5);
    // The size is corrected in what is sent, not in the record passed in.
    EXPECT_EQ(caps.Size, 3);  // the caller's record is left alone
    // Nobody to receive: 0.
    EXPECT_EQ(SendStatus(0, own.hwnd(), st), 0);
}

TEST(Senders, StatusChangesAreTracedOnceEach) {
    TraceReader reader;
    HostWindow host;
    HostWindow own;
    StatusRecord st;
    // The status traced last outlives a test, so a value sent before could suppress the first line
    // expected here.
    st.StatusCode = 4242;  // a code no other test sends
    SendStatus(host.hwnd(), own.hwnd(), st);
    SendStatus(host.hwnd(), own.hwnd(), st);
    // The dialog flag alone counts as a change, though the code stays the same.
    st.DlgActive = true;
    host.answer = 0;
    SendStatus(host.hwnd(), own.hwnd(), st);
    st.StatusCode = 32;
    st.DlgActive = false;
    host.answer = 1;
    SendStatus(host.hwnd(), own.hwnd(), st);
    // Four sends give three lines, because the repeated one is not traced. It is still delivered,
    // as the count of 4 below shows.
    const std::vector<std::string> want = {
        "XrayIfc:SendStatus(changed):Undefined status code result=1",
        "XrayIfc:SendStatus(changed):Undefined status code(dlg) result=0",
        "XrayIfc:SendStatus(changed):Busy result=1"};
    EXPECT_EQ(reader.Lines(), want);
    EXPECT_EQ(host.Count(6), 4u);
}

TEST(Senders, ExStatusChangesAreTracedWithTheTextAsSent) {
    TraceReader reader;
    HostWindow host;
    HostWindow own;
    StatusExRecord ex;
    ex.StatusCode = 64;
    ex.SetText("Sensor active 4343");
    ExSendStatus(host.hwnd(), own.hwnd(), ex);
    ExSendStatus(host.hwnd(), own.hwnd(), ex);
    // A new text is enough for a new line, with the status code still 64.
    ex.SetText("Sensor busy 4343");
    ExSendStatus(host.hwnd(), own.hwnd(), ex);
    ex.DlgActive = true;
    ExSendStatus(host.hwnd(), own.hwnd(), ex);
    // The text is traced at its full field width of 122 characters, filled with spaces: 18
    // characters leave 104 and 16 leave 106.
    const std::vector<std::string> want = {
        "XrayIfc:ExSendStatus(changed):Active 'Sensor active 4343" + std::string(122 - 18, ' ') + "' result=1",
        "XrayIfc:ExSendStatus(changed):Active 'Sensor busy 4343" + std::string(122 - 16, ' ') + "' result=1",
        "XrayIfc:ExSendStatus(changed):Active(dlg) 'Sensor busy 4343" + std::string(122 - 16, ' ') +
            "' result=1"};
    EXPECT_EQ(reader.Lines(), want);
    const auto recs = host.Records(6);
    ASSERT_EQ(recs.size(), 4u);
    // The extended record uses command code 6 like the plain one, but is 256 bytes long instead of
    // 12.
    EXPECT_EQ(recs[0].size(), 256u);
    EXPECT_EQ(Le32(recs[0], 0), 256);
}

TEST(Senders, RegisterPlugInBroadcastsTheWindow) {
    HostWindow host;
    HostWindow own;
    EXPECT_NE(SendRegisterPlugIn(own.hwnd()), 0);
    // Gives the host window a chance to take in a broadcast that is still waiting in the queue.
    bx::DoEvents();
    bool seen = false;
    for (const auto& r : host.got)
        if (r.msg == InterfaceMessage() && r.wParam == own.hwnd() && r.lParam == 1) seen = true;
    EXPECT_TRUE(seen);
    // Registering the same string again returns the same number, so this pins the name both sides
    // have to agree on.
    EXPECT_EQ(InterfaceMessage(), RegisterWindowMessageA("brixola2xrayinterface0"));
    try {
        SendRegisterPlugIn(0);
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 1025);
        // The number is the same as for SendSettings, but the text comes without the function's
        // name in front.
        EXPECT_EQ(e.Description, "Source Or Destination hWnd invalid");
    }
}
