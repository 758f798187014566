// Requests and replies across processes: the stand-in host answers, stays
// silent, answers late, with another code, short or long records, twice,
// closes or ends mid-wait, or hangs; replies of other processes are ignored.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace {

using namespace BXLink;
using link_test::HostRun;
using link_test::Connect;
using link_test::OnFreshThread;

// The wait limit the tests use for code waits, in seconds of the platform clock.
constexpr int32_t kWait = 5;

std::vector<uint8_t> Record(size_t size, uint8_t fill) {
    std::vector<uint8_t> r(size, fill);
    if (size >= 4) WriteLe32(r.data(), static_cast<int32_t>(size));
    return r;
}


const char* OutcomeName(WaitOutcome o) {
    switch (o) {
    case WaitOutcome::Reply: return "reply";
    case WaitOutcome::TimeOut: return "time-out";
    case WaitOutcome::HostGone: return "host gone";
    }
    return "?";
}

struct WaitCase {
    const char* what;
    std::string behaviour;  // the host's "on" directive for the request's code
    int32_t code;           // request code
    size_t size;            // request size
    bool watchHost;
    WaitOutcome outcome;
    int32_t replyCode;  // for a reply
};

TEST(Transport, TheCodeWaitEndsAsTheHostBehaves) {
    const WaitCase cases[] = {
        {"an answer", "on 1003 answer", 1003, 584, true, WaitOutcome::Reply, 1003},
        {"no answer", "on 1003 silent", 1003, 584, true, WaitOutcome::TimeOut, 0},
        {"an answer within the wait", "on 1003 late 1000", 1003, 584, true, WaitOutcome::Reply, 1003},
        {"an answer after the wait", "on 1003 late 15000", 1003, 584, true, WaitOutcome::TimeOut, 0},
        {"another code", "on 1003 wrong 1016", 1003, 584, true, WaitOutcome::Reply, 1016},
        {"the ignored code", "on 1003 wrong 1013", 1003, 584, true, WaitOutcome::TimeOut, 0},
        {"an answer twice", "on 1016 twice", 1016, 2244, true, WaitOutcome::Reply, 1016},
        {"the window closed mid-wait", "on 1003 close", 1003, 584, true, WaitOutcome::HostGone, 0},
        {"the host ended mid-wait", "on 1003 end", 1003, 584, true, WaitOutcome::HostGone, 0},
        {"an answer and the host's end at once", "on 1003 answer-end", 1003, 584, true, WaitOutcome::Reply, 1003},
        {"the window closed, not watched", "on 1021 close", 1021, 2144, false, WaitOutcome::TimeOut, 0},
        {"a hung host", "on 1003 hang 60000", 1003, 584, true, WaitOutcome::TimeOut, 0},
        {"a log-out without a record", "on 1020 answer", 1020, 0, true, WaitOutcome::Reply, 1020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host("name Brixola 3\n" + c.behaviour + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            ASSERT_EQ(appl->HostCheck(kAllHostChecks & ~hcLoggedIn, "1"), 0);
            const std::vector<uint8_t> request = Record(c.size, 'r');
            int32_t code = -1;
            const WaitOutcome o = appl->CodeWait(c.code, request.data(), request.size(), kWait, c.watchHost, code);
            EXPECT_STREQ(OutcomeName(o), OutcomeName(c.outcome));
            if (c.outcome == WaitOutcome::Reply) {
                EXPECT_EQ(code, c.replyCode);
                EXPECT_EQ(appl->mvarReplyCode, c.replyCode);
            }
            // What crossed, decoded at its offsets.
            const auto requests = link_test::EntriesOf(host.Journal(), "request");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].Number(0), c.code);
            EXPECT_EQ(requests[0].Number(1), static_cast<long>(c.size));
            EXPECT_EQ(requests[0].bytes, request);
            EXPECT_EQ(static_cast<HWND>(requests[0].Number(3)), appl->ReplyWnd());
        });
    }
}

TEST(Transport, ReplyRecordsAreCopiedWithinTheirSize) {
    struct Case {
        const char* what;
        std::string behaviour;
        size_t keptFromRequest;  // bytes of the echoed request kept after the size field
    };
    const Case cases[] = {
        {"a whole reply", "on 1003 answer", 584},
        {"a short reply", "on 1003 short 10", 10},
        {"an empty reply", "on 1003 short 0", 0},
        {"a longer reply", "on 1003 long 5000", 584},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host("name Brixola 3\n" + c.behaviour + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            const std::vector<uint8_t> request = Record(584, 'q');
            int32_t code = 0;
            ASSERT_EQ(appl->CodeWait(1003, request.data(), request.size(), kWait, true, code), WaitOutcome::Reply);
            const std::vector<uint8_t>& kept = appl->ReplyRecord(1003);
            ASSERT_EQ(kept.size(), 584u);
            for (size_t i = 4; i < kept.size(); ++i)
                ASSERT_EQ(kept[i], i < c.keptFromRequest ? 'q' : 0) << "byte " << i;
        });
    }
}

TEST(Transport, TheFlagWaitTakesOnlyImageRepliesOfTheirExactSize) {
    struct Case {
        const char* what;
        std::string behaviour;
        int32_t code;
        WaitOutcome outcome;
    };
    const Case cases[] = {
        {"an image path", "on 1010 answer", 1010, WaitOutcome::Reply},
        {"one byte short", "on 1010 short 387", 1010, WaitOutcome::TimeOut},
        {"one byte long", "on 1010 long 389", 1010, WaitOutcome::TimeOut},
        {"an image search", "on 1012 answer", 1012, WaitOutcome::Reply},
        {"a search reply to the path request", "on 1010 wrong 1012", 1010, WaitOutcome::Reply},
        {"a late answer", "on 1010 late 20000", 1010, WaitOutcome::TimeOut},
        {"the host ended", "on 1010 end", 1010, WaitOutcome::HostGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host("name Brixola 3\n" + c.behaviour + "\n");
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            const std::vector<uint8_t> request = Record(388, 'i');
            EXPECT_STREQ(OutcomeName(appl->FlagWait(c.code, request.data(), request.size(), kWait)),
                         OutcomeName(c.outcome));
            EXPECT_FALSE(appl->mvarReplyArrived);
        });
    }
}

// How long this process's threads have waited for a processor, in ns, by
// the kernel's count (the second field of each thread's schedstat, under
// `tasks`); -1 when it cannot be read, as on a kernel without scheduler
// statistics. A thread that a busy machine keeps from running ends its wait
// late by that much: the wait itself is not longer.
int64_t RunQueueWaitNs(const std::string& tasks = "/proc/self/task") {
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return -1;
    int64_t sum = 0;
    bool any = false;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        int64_t running = 0, waiting = 0;
        if (in >> running >> waiting) {
            sum += waiting;
            any = true;
        }
    }
    ::closedir(dir);
    return any ? sum : -1;
}

// The latest a wait of `limitMs` may end, in ms of the platform clock: the
// limit and the margin, and the time the machine kept the process from
// running meanwhile (RunQueueWaitNs before and after it) where the kernel
// counts it; without that count, the fixed margin alone.
int64_t LatestEndMs(int64_t limitMs, int64_t marginMs, int64_t waitedBefore, int64_t waitedAfter) {
    if (waitedBefore < 0 || waitedAfter < 0) return limitMs + marginMs;
    // The platform clock runs ClockScale() times real time; a thread that
    // ended meanwhile takes its count away.
    const int64_t kept = static_cast<int64_t>(
        static_cast<double>(std::max<int64_t>(waitedAfter - waitedBefore, 0)) / 1e6 * bx::ClockScale());
    return limitMs + marginMs + kept;
}

// Where the kernel keeps no scheduler statistics (no schedstat per thread, or
// one without the fields read) the count is unknown, and a wait is held to
// its limit and the fixed margin; where it keeps them, the time counted is
// allowed on top.
TEST(Transport, WithoutSchedulerStatisticsTheHungWaitKeepsItsFixedMargin) {
    const std::string dir = bx::testing::MakeTempDir("schedstat");
    const auto task = [&](const std::string& tasks, const std::string& id, const char* schedstat) {
        std::filesystem::create_directories(dir + "/" + tasks + "/" + id);
        if (schedstat) std::ofstream(dir + "/" + tasks + "/" + id + "/schedstat") << schedstat;
    };
    task("none", "1", nullptr);
    task("none", "2", nullptr);
    task("empty", "1", "");
    task("short", "1", "12345\n");
    task("words", "1", "se.exec_start : 1.0\n");
    task("counted", "1", "100 2000000 7\n");
    task("counted", "2", "5 3000000 1\n");
    task("counted", "3", nullptr);  // a thread that ended as it was read
    const struct {
        const char* what;
        std::string tasks;
        int64_t waited;
    } cases[] = {
        {"no task folder", dir + "/missing", -1},
        {"threads without schedstat", dir + "/none", -1},
        {"an empty schedstat", dir + "/empty", -1},
        {"a schedstat without the wait", dir + "/short", -1},
        {"a schedstat of other fields", dir + "/words", -1},
        {"the waits of the threads that have one", dir + "/counted", 5000000},
    };
    constexpr int64_t kLimitMs = 5000, kMarginMs = 1000;
    // Real ns kept from running, in ms of the platform clock.
    const auto kept = [](int64_t ns) { return static_cast<int64_t>(static_cast<double>(ns) / 1e6 * bx::ClockScale()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t waited = RunQueueWaitNs(c.tasks);
        EXPECT_EQ(waited, c.waited);
        const int64_t later = 8000000;  // what the kernel would count after the wait
        if (c.waited < 0) {
            EXPECT_EQ(LatestEndMs(kLimitMs, kMarginMs, waited, later), kLimitMs + kMarginMs);
            EXPECT_EQ(LatestEndMs(kLimitMs, kMarginMs, 0, waited), kLimitMs + kMarginMs);
        } else {
            EXPECT_EQ(LatestEndMs(kLimitMs, kMarginMs, waited, later), kLimitMs + kMarginMs + kept(later - waited));
            EXPECT_GT(kept(later - waited), 0);
        }
    }
}

struct HungCase {
    const char* what;
    std::string behaviour;  // what the host hangs on (and what else it says)
    std::function<int32_t(Appl&)> command;
    int32_t result;
    int64_t limitMs;  // the wait's whole limit, send included
};

// Against a host that hangs in its handler, every kind of wait ends at its
// limit: the send is part of the wait, not a wait of its own before it. The
// commands' hosts are of a version that is not asked whether a user is
// logged in, so that only the command's own wait is measured. The time the
// machine kept the process from running, as the kernel counts it, is added
// to the upper margin: load can end a wait late, never make it wait longer.
// Without the kernel's count the fixed margin is all there is.
TEST(Transport, AgainstAHungHostEachWaitEndsWithinItsLimit) {
    // A margin of 1 s of the platform clock (a tenth of it real).
    constexpr int64_t kMarginMs = 1000;
    const std::string hang = " hang 600000\n";
    const std::string kOldHost = "version 3 1 1000\n";
    const HungCase cases[] = {
        {"a code wait", "on 1003" + hang,
         [](Appl& a) {
             const std::vector<uint8_t> request = Record(584, 'r');
             int32_t code = 0;
             return static_cast<int32_t>(a.CodeWait(1003, request.data(), request.size(), kWait, true, code));
         },
         static_cast<int32_t>(WaitOutcome::TimeOut), kWait * 1000},
        {"a flag wait", "on 1010" + hang,
         [](Appl& a) {
             const std::vector<uint8_t> request = Record(388, 'i');
             return static_cast<int32_t>(a.FlagWait(1010, request.data(), request.size(), kWait));
         },
         static_cast<int32_t>(WaitOutcome::TimeOut), kWait * 1000},
        {"the log-in question", "on 1500" + hang,
         [](Appl& a) { return a.HostCheck(hcLoggedIn); }, kNotLoggedIn, 20000},
        {"finding a patient", kOldHost + "on 1003" + hang,
         [](Appl& a) {
             std::string id = "P1", first, last;
             return a.FindPatient(id, first, last);
         },
         -6, 20000},
        {"searching an image", kOldHost + "on 1012" + hang,
         [](Appl& a) {
             std::string patient = "P1", date = "2024-03-05", id, captured, type, group, comment, teeth, xray;
             return a.SearchImage(patient, date, id, captured, type, group, comment, teeth, xray);
         },
         0, 15000},
        {"showing a patient: the send and the questions of the poll share one limit",
         kOldHost + "on 1004" + hang,
         [](Appl& a) {
             std::string id = "P1";
             int32_t options = 2;
             return a.ShowPatientEx(id, options);
         },
         0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host("name Brixola 3\n" + c.behaviour);
            auto appl = Connect(host);
            ASSERT_TRUE(appl);
            const int64_t waitedBefore = RunQueueWaitNs();
            const int64_t start = bx::MonotonicMs();
            EXPECT_EQ(c.command(*appl), c.result);
            const int64_t took = bx::MonotonicMs() - start;
            const int64_t latest = LatestEndMs(c.limitMs, kMarginMs, waitedBefore, RunQueueWaitNs());
            EXPECT_GE(took, c.limitMs - kMarginMs);
            EXPECT_LE(took, latest) << "kept from running " << latest - c.limitMs - kMarginMs << " ms";
        });
    }
}

TEST(Transport, RepliesFromOtherProcessesAreIgnored) {
    OnFreshThread([] {
        HostRun host("name Brixola 3\non 1003 silent\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);
        HostRun other("class Notepad\ncaption Notes\nspoof 1003\n", "other");
        ASSERT_NE(other.WaitStarted(), 0u);
        const std::vector<uint8_t> request = Record(584, 'r');
        int32_t code = 0;
        EXPECT_EQ(appl->CodeWait(1003, request.data(), request.size(), kWait, true, code), WaitOutcome::TimeOut);
        EXPECT_EQ(appl->mvarReplyCode, 0);
        EXPECT_EQ(appl->ReplyRecord(1003), std::vector<uint8_t>(584, 0));
    });
}

TEST(Transport, TextFieldsCrossAtTheirLimits) {
    OnFreshThread([] {
        HostRun host("name Brixola 3\n");
        auto appl = Connect(host);
        ASSERT_TRUE(appl);

        BXClass::GeneralType g{};
        g.dwSize = static_cast<int32_t>(sizeof g);
        g.lFunc = BXClass::gtShowObject;
        WriteTextField(g.s1_256.str, sizeof g.s1_256.str, std::string(300, 'a'));   // cut to 256
        WriteTextField(g.s2_256.str, sizeof g.s2_256.str, std::string(255, 'b'));   // one NUL left
        WriteTextField(g.s5_1024.str, sizeof g.s5_1024.str, "");
        WriteTextField(g.s10_20K.str, sizeof g.s10_20K.str, std::string(20001, 'z'));
        int32_t code = 0;
        ASSERT_EQ(appl->CodeWait(1500, &g, sizeof g, kWait, true, code), WaitOutcome::Reply);
        ASSERT_EQ(code, 1500);

        const auto requests = link_test::EntriesOf(host.Journal(), "request");
        ASSERT_EQ(requests.size(), 1u);
        const std::vector<uint8_t>& b = requests[0].bytes;
        ASSERT_EQ(b.size(), 26236u);
        EXPECT_EQ(link_test::Le32(b, 0), 26236);
        EXPECT_EQ(link_test::Le32(b, 4), 2);
        EXPECT_EQ(link_test::FieldText(b, 88, 256), std::string(256, 'a'));
        EXPECT_EQ(link_test::FieldText(b, 344, 256), std::string(255, 'b'));
        EXPECT_EQ(b[344 + 255], 0);
        EXPECT_EQ(link_test::FieldText(b, 1112, 1024), "");
        EXPECT_EQ(link_test::FieldText(b, 6232, 20001), std::string(20001, 'z'));
        EXPECT_EQ(b[6232 + 20001], 0);  // padding after the last field

        // The echo: fields without a NUL are read whole, never past their width.
        EXPECT_EQ(appl->mvarReplyText[0], std::string(256, 'a'));
        EXPECT_EQ(appl->mvarReplyText[1], std::string(255, 'b'));
        EXPECT_EQ(appl->mvarReplyText[4], "");
        EXPECT_EQ(appl->mvarReplyText[9], std::string(20001, 'z'));
    });
}

TEST(Transport, HostCheckReconnectsAndReportsInOrder) {
    OnFreshThread([] {
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        // No host at all: H1 fails after its reconnect.
        EXPECT_EQ(appl->HostCheck(kAllHostChecks, "1"), kNoHostWindow);
        HostRun host("name Brixola 3\n");
        ASSERT_NE(host.WaitStarted(), 0u);
        EXPECT_EQ(link_test::UntilZero([&] { return appl->HostCheck(kAllHostChecks & ~hcLoggedIn, "1"); }), 0);
        EXPECT_EQ(ThreadState().HostWnd, host.Window());
        EXPECT_EQ(appl->HostCheck(kAllHostChecks & ~hcLoggedIn, ""), kEmptyPatientID);
        // A host window that went away is forgotten by H2.
        ThreadState().HostWnd = 0x7FFFFFF0u;
        EXPECT_EQ(appl->HostCheck(hcHostIsWindow), kNoHostWindow);
        EXPECT_EQ(ThreadState().HostWnd, 0u);
    });
}

TEST(Transport, MalformedRepliesAreIgnored) {
    OnFreshThread([] {
        auto appl = com::CreateObjectAs<Appl>("BXLink.Appl");
        LinkThreadState& s = ThreadState();
        s.HostProcess = GetCurrentProcessId();
        const uint8_t bytes[8] = {};
        struct Case {
            const char* what;
            ULONG_PTR code;
            DWORD size;
            const void* data;
            bool taken;
        };
        const Case cases[] = {
            {"a code beyond 32 bits signed", 0xFFFFFFF0u, 8, bytes, false},
            {"an unknown code", 4711, 8, bytes, false},
            {"a size without data", 1003, 8, nullptr, false},
            {"no data", 1003, 0, nullptr, true},
            {"the ignored code", 1013, 8, bytes, true},
        };
        for (const auto& c : cases) {
            COPYDATASTRUCT cds;
            cds.dwData = c.code;
            cds.cbData = c.size;
            cds.lpData = const_cast<void*>(c.data);
            EXPECT_EQ(appl->DispatchHostReply(appl->ReplyWnd(), 0, cds, s.HostProcess), c.taken) << c.what;
        }
        // Only the host's process is believed.
        COPYDATASTRUCT cds;
        cds.dwData = 1003;
        cds.cbData = 8;
        cds.lpData = const_cast<uint8_t*>(bytes);
        EXPECT_FALSE(appl->DispatchHostReply(appl->ReplyWnd(), 0, cds, s.HostProcess + 1));
        EXPECT_FALSE(appl->DispatchHostReply(appl->ReplyWnd(), 0, cds, 0));
    });
}

}  // namespace
