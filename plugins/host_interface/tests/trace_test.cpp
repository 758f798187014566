/*
 * Checks the trace writer from both ends inside one process, and then the ini reader. A
 * TraceReader or a mailslot created by hand plays the viewer, and what arrives there is compared
 * byte by byte or by text. The trace handle and the clock are shared by the whole process, so
 * tests close a trace left open before they start and put the clock back after use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/testing/sandbox.h"
#include "platform/win32/clock.h"
#include "platform/win32/handles.h"
#include "platform/win32/mailslot.h"
#include "plugins/host_interface/mdlTrace.h"
#include "plugins/host_interface/mdlWin32Api.h"
#include "plugins/host_interface/tests/support/proto_support.h"

using proto_test::TraceReader;

TEST(Trace, LineIsTickCountInBracketsThenTextAndANul) {
    TraceReader reader;
    ASSERT_TRUE(reader.ok());
    bx::ManualClock clock(1767225600000, 123456);
    bx::SetClock(&clock);
    mdlTrace::TraceLine("hello");
    // The clock is a local object, so it is taken out before the asserts, which may leave the
    // function early.
    bx::SetClock(nullptr);
    const auto msgs = reader.RawMessages();
    ASSERT_EQ(msgs.size(), 1u);
    // The length is given because the text contains a NUL: 8 characters of prefix, 5 of text and
    // the NUL make 14.
    EXPECT_EQ(msgs[0], std::string("[123456]hello\0", 14));
}

TEST(Trace, TickCountPrintsSigned) {
    TraceReader reader;
    // Read as a signed 32-bit number, 0xFFFFFFFF is -1.
    bx::ManualClock clock(1767225600000, 0xFFFFFFFFll);  // the 32-bit count at its top
    bx::SetClock(&clock);
    mdlTrace::TraceLine("x");
    bx::SetClock(nullptr);
    const auto msgs = reader.RawMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], std::string("[-1]x\0", 6));
}

TEST(Trace, LinesOf399AndMoreCharacters) {
    TraceReader reader;
    bx::ManualClock clock(1767225600000, 1000);  // "[1000]" is 6 characters
    bx::SetClock(&clock);
    struct Case {
        size_t textLen;
        size_t sentChars;
    };
    // A line is cut to 399 characters, prefix included. 6 + 393 is exactly 399, 6 + 394 loses one
    // character, and 6 + 392 = 398 goes out whole. The NUL comes on top, so the longest message is
    // 400 bytes.
    const Case cases[] = {{393, 399}, {394, 399}, {600, 399}, {392, 398}};
    for (const Case& c : cases) {
        mdlTrace::TraceLine(std::string(c.textLen, 'a'));
        const auto msgs = reader.RawMessages();
        ASSERT_EQ(msgs.size(), 1u) << c.textLen;
        EXPECT_EQ(msgs[0].size(), c.sentChars + 1) << c.textLen;
        EXPECT_EQ(msgs[0].back(), '\0');
        EXPECT_EQ(msgs[0].substr(0, 6), "[1000]");
    }
    bx::SetClock(nullptr);
}

TEST(Trace, WithoutViewerOpenFailsAndTracingStaysOff) {
    mdlTrace::CloseTrace();
    EXPECT_FALSE(mdlTrace::OpenTrace(false));
    EXPECT_EQ(mdlTrace::TraceHandle(), INVALID_HANDLE_VALUE);
    // A viewer that starts later does not get lines until the trace is opened again.
    HANDLE slot = CreateMailslotA(mdlTrace::kServerName, mdlTrace::kMaxMessage, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    mdlTrace::TraceLine("lost");
    char buf[400];
    DWORD got = 0;
    // With a read timeout of 0 a failed read means that nothing was delivered, and the test does
    // not wait.
    EXPECT_FALSE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
    EXPECT_TRUE(mdlTrace::OpenTrace(false));
    mdlTrace::TraceLine("seen");
    ASSERT_TRUE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
    // The real clock runs here, so the tick is unknown and the search starts at its closing
    // bracket.
    EXPECT_NE(std::string(buf, got).find("]seen"), std::string::npos);
    mdlTrace::CloseTrace();
    CloseHandle(slot);
}

TEST(Trace, SecondOpenKeepsTheFirstHandle) {
    TraceReader reader;
    const HANDLE first = mdlTrace::TraceHandle();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // False here means that no new handle was opened, not that tracing is off; the next lines show
    // that it still works.
    EXPECT_FALSE(mdlTrace::OpenTrace(false));
    EXPECT_EQ(mdlTrace::TraceHandle(), first);
    mdlTrace::TraceLine("still");
    EXPECT_TRUE(reader.Has("still"));
}

TEST(Trace, ViewerGoneTurnsTracingOffForGood) {
    mdlTrace::CloseTrace();
    HANDLE slot = CreateMailslotA(mdlTrace::kServerName, mdlTrace::kMaxMessage, 0, nullptr);
    ASSERT_TRUE(mdlTrace::OpenTrace(false));
    char buf[400];
    DWORD got = 0;
    mdlTrace::TraceLine("one");
    EXPECT_TRUE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
    CloseHandle(slot);              // the viewer goes away
    mdlTrace::TraceLine("fails");   // this write fails and turns tracing off
    HANDLE slot2 = CreateMailslotA(mdlTrace::kServerName, mdlTrace::kMaxMessage, 0, nullptr);
    ASSERT_NE(slot2, INVALID_HANDLE_VALUE);
    // The new slot has the same name, yet the writer does not reconnect by itself; that takes
    // another OpenTrace.
    mdlTrace::TraceLine("not sent");
    EXPECT_FALSE(ReadFile(slot2, buf, sizeof buf, &got, nullptr));
    mdlTrace::CloseTrace();
    CloseHandle(slot2);
}

TEST(Trace, ServerFormFailsWhileAnotherViewerHoldsTheMailslot) {
    mdlTrace::CloseTrace();
    HANDLE other = CreateMailslotA(mdlTrace::kServerName, mdlTrace::kMaxMessage, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // In this form OpenTrace creates the mailslot itself, and a name can have only one holder.
    // Once the other one is closed, the same call succeeds.
    EXPECT_FALSE(mdlTrace::OpenTrace(true));
    mdlTrace::CloseTrace();
    CloseHandle(other);
    EXPECT_TRUE(mdlTrace::OpenTrace(true));
    mdlTrace::CloseTrace();
}

TEST(IniString, ValuesAndMissingOnes) {
    const std::string dir = bx::testing::MakeTempDir("ini");
    const std::string file = dir + "/plugins.ini";
    {
        // The inner scope closes the stream, so the text is on disk before the reader opens the
        // file.
        std::ofstream f(file);
        f << "[Settings]\r\nCompany=Brixola AB\r\nEmpty=\r\nLong=" << std::string(1500, 'L') << "\r\n";
    }
    // The ini reader takes Windows paths; Z: is the host's root.
    const std::string win = "Z:" + file;
    // Section and key are found regardless of case, and the carriage return is not part of the
    // value. An empty value, a missing key, section or file all give "", so a caller cannot tell
    // them apart.
    EXPECT_EQ(mdlWin32Api::ReadIniString("settings", "COMPANY", win), "Brixola AB");
    EXPECT_EQ(mdlWin32Api::ReadIniString("Settings", "Empty", win), "");
    EXPECT_EQ(mdlWin32Api::ReadIniString("Settings", "Missing", win), "");
    EXPECT_EQ(mdlWin32Api::ReadIniString("Other", "Company", win), "");
    EXPECT_EQ(mdlWin32Api::ReadIniString("Settings", "Company", win + ".none"), "");
    // Of the 1500 characters written, the first 1023 come back; the rest is cut without an error.
    EXPECT_EQ(mdlWin32Api::ReadIniString("Settings", "Long", win), std::string(1023, 'L'));
}
