// Finding the host across processes on a private desktop: which windows are
// asked, whose answers are believed, launching the host program and stub mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/com/classes.h"
#include "platform/forms/user.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "conn/Conn.h"

namespace {

using namespace BXLink;
using link_test::HostRun;
using link_test::OnFreshThread;

// Creates the object by its registered class name, not directly, so it depends on what is
// registered at that moment; the missing-provider test relies on the same mechanism.
std::shared_ptr<Appl> NewAppl() {
    return com::CreateObjectAs<Appl>("BXLink.Appl");
}

// A visible top-level window of this process whose procedure passes every message to
// DefWindowProcA, so it adds no behaviour of its own. The caller destroys it.
HWND MakeWindow(const char* cls, const char* caption) {
    return bx::CreateWindowWithProc(0, cls, caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, 0,
                                    [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); });
}

struct FoundCase {
    const char* what;
    std::string script;  // the host's
    // The host's window is made a child of a window that this test process owns.
    bool nestInOurWindow;
};

TEST(Discovery, HostWindowsOfEitherClassAreFoundTopLevelOrNested) {
    // The first and third scripts give no class line and so use the host's default class; the
    // second names the other accepted class. The captions differ in letter case and in what
    // follows the prefix, and all must match.
    const FoundCase cases[] = {
        {"top level, caption in capitals", "caption BRIXOLA 3 - Patient\nname Brixola 3 Test\nversion 3 1 1199\n", false},
        {"the development class", "class ThunderMDIForm\ncaption brixola 3\nname Brixola 3 Test\nversion 3 1 1199\n",
         false},
        {"nested in another program's window", "caption Brixola 3\nname Brixola 3 Test\nversion 3 1 1199\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ThreadState outlives a single object, so each case gets its own thread and cannot pass
        // on a host that the previous case found.
        OnFreshThread([&] {
            HWND outer = c.nestInOurWindow ? MakeWindow("PracticeFrame", "Practice") : 0;
            // The script carries the parent's handle as a decimal number: a handle of 65538 adds
            // the line "nest-in 65538". With no outer window nothing is added.
            HostRun host(c.script + (outer ? "nest-in " + std::to_string(outer) + "\n" : std::string()));
            ASSERT_NE(host.WaitStarted(), 0u);
            if (outer) {
                // A started host need not be nested yet. Searching too early would find it at top
                // level and leave the nested case untested. Pumping also lets this thread's outer
                // window handle messages during the wait.
                ASSERT_TRUE(bx::PumpUntil([&] { return GetParent(host.Window()) == outer; }, 10000));
            }
            link_test::LongSearch search;
            auto appl = NewAppl();
            std::string name, version;
            // version is both input and output: empty here, it asks for nothing special, and it
            // comes back as the host's three numbers joined by dots, so "version 3 1 1199" gives
            // "3.1.1199".
            EXPECT_EQ(appl->InitApplication(name, version), 1);
            EXPECT_EQ(name, "Brixola 3 Test");
            EXPECT_EQ(version, "3.1.1199");
            EXPECT_EQ(appl->HostVersion(), "3.1.1199");
            EXPECT_EQ(ThreadState().HostWnd, host.Window());
            const auto asked = link_test::EntriesOf(host.Journal(), "discovery");
            ASSERT_FALSE(asked.empty());
            // The first number of a discovery entry is the reply window the host was given; it has
            // to be this object's own, or the answer would go elsewhere.
            EXPECT_EQ(static_cast<HWND>(asked[0].Number(0)), appl->ReplyWnd());
            appl.reset();
            // Comes last because the host's window is a child of this one and the checks above
            // still need it.
            if (outer) DestroyWindow(outer);
        });
    }
}

struct RefusedCase {
    const char* what;
    std::string script;
    bool asked;  // the host's window was notified
};

TEST(Discovery, AnswersThatCannotBeBelievedAreRefused) {
    OnFreshThread([] {
        // A real window, but of the test's own process. An answer naming it passes a check that
        // the window exists and fails only on whose window it is. It is made before the table
        // because a script embeds its handle.
        HWND other = MakeWindow("PracticeFrame", "Practice");
        // The first two hosts fail the search's class or caption filter and are not notified. The
        // other three keep the default class and caption, so they are notified and it is their
        // answer, or the lack of one, that fails.
        const RefusedCase cases[] = {
            {"another class", "class ThunderRT6Form\ncaption Brixola 3\n", false},
            {"another caption", "caption Other 3\n", false},
            {"an answer naming another process's window", "discovery window " + std::to_string(other) + "\n", true},
            {"an answer naming no window", "discovery short 4\n", true},
            {"no answer", "discovery silent\n", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            HostRun host(c.script);
            ASSERT_NE(host.WaitStarted(), 0u);
            auto appl = NewAppl();
            // Passed in as the version, "NoLaunch" limits the call to searching, so a failed
            // search ends in -3 and starts no program. The text comes back unchanged.
            std::string name, version = "NoLaunch";
            EXPECT_EQ(appl->InitApplication(name, version), -3);
            EXPECT_EQ(name, "");
            EXPECT_EQ(version, "NoLaunch");
            // The notification does not wait for the host: give it time to
            // arrive and any answer time to come back, which is refused too.
            if (c.asked) {
                EXPECT_TRUE(bx::PumpUntil([&] { return !link_test::EntriesOf(host.Journal(), "discovery").empty(); },
                                          10000));
            }
            // For the hosts that must not be asked, this is also the time in which a wrongly sent
            // notification would reach the journal.
            link_test::Pump(500);
            EXPECT_EQ(link_test::EntriesOf(host.Journal(), "discovery").empty(), !c.asked);
            EXPECT_EQ(ThreadState().HostWnd, 0u);
        }
        DestroyWindow(other);
    });
}

// The spoofer's class and caption both miss the filter, so its process is not noted as one that
// may answer, however often it does.
TEST(Discovery, AProcessThatWasNotAskedCannotTakeTheLinkOver) {
    OnFreshThread([] {
        // It answers every reply window of the desktop, unasked, naming its own.
        HostRun spoofer("class Notepad\ncaption Notes\nname Brixola 3\nspoof 1002\n", "spoofer");
        ASSERT_NE(spoofer.WaitStarted(), 0u);
        auto appl = NewAppl();
        std::string name, version = "NoLaunch";
        // With the spoofer alone on the desktop, a result of 1 could only come from believing its
        // unasked answers.
        EXPECT_EQ(appl->InitApplication(name, version), -3);
        EXPECT_EQ(ThreadState().HostWnd, 0u);

        HostRun host("name Brixola 3 Real\n");
        ASSERT_NE(host.WaitStarted(), 0u);
        link_test::LongSearch search;
        // The new object is made before the assignment releases the old one, so for a moment both
        // exist on this thread. The old one's end clears the thread's host, which is harmless only
        // because the search comes afterwards.
        appl = NewAppl();
        // The failed call left "NoLaunch" in it, which would restrict this search too.
        version.clear();
        EXPECT_EQ(appl->InitApplication(name, version), 1);
        EXPECT_EQ(name, "Brixola 3 Real");
        // The spoofer is still running, so its answers can keep arriving after the link is made;
        // the linked window must not change.
        link_test::Pump(1000);
        EXPECT_EQ(ThreadState().HostWnd, host.Window());
    });
}

TEST(Discovery, WithTwoHostsTheOneReportedIsTheOneLinked) {
    OnFreshThread([] {
        HostRun a("name Brixola 3 A\nversion 3 1 1\n", "a");
        HostRun b("name Brixola 3 B\nversion 3 1 2\n", "b");
        ASSERT_NE(a.WaitStarted(), 0u);
        ASSERT_NE(b.WaitStarted(), 0u);
        link_test::LongSearch search;
        auto appl = NewAppl();
        std::string name, version;
        EXPECT_EQ(appl->InitApplication(name, version), 1);
        // Either host may answer first, since they are separate processes, so the test accepts
        // both and then checks that everything else agrees with the one linked.
        EXPECT_TRUE(name == "Brixola 3 A" || name == "Brixola 3 B") << name;
        // The first answer names the host; the other, answering in the same
        // search, never replaces it.
        const HWND linked = ThreadState().HostWnd;
        ASSERT_TRUE(linked == a.Window() || linked == b.Window());
        link_test::Pump(1000);
        EXPECT_EQ(ThreadState().HostWnd, linked);
        // The returned name and the stored reply texts must belong to the linked window. If b is
        // linked, they are "Brixola 3 B" and "3.1.2"; a later answer that overwrote only the texts
        // would pair one host's window with the other's version.
        EXPECT_EQ(name, linked == a.Window() ? "Brixola 3 A" : "Brixola 3 B");
        EXPECT_EQ(appl->mvarReplyText[0], linked == a.Window() ? "Brixola 3 A" : "Brixola 3 B");
        EXPECT_EQ(appl->mvarReplyText[1], linked == a.Window() ? "3.1.1" : "3.1.2");
    });
}

struct ImpostorCase {
    const char* what;
    std::string script;  // the impostor's: the host's class and caption
};

// Once the session has its host, a window of the host's class and caption
// that answers the search, late or together with the host, never takes it
// over: its answers are refused and no request reaches it.
TEST(Discovery, AnImpostorNeverTakesTheSessionOver) {
    // Each impostor reports a logged-in session, so a request that went astray would find a host
    // ready to serve it rather than one that refuses.
    const ImpostorCase cases[] = {
        {"answering late", "name Brixola 3\ndiscovery late 300\nsession logged-in 1\n"},
        {"answering together with the host", "name Brixola 3\nsession logged-in 1\n"},
        {"answering twice", "name Brixola 3\ndiscovery twice\nsession logged-in 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnFreshThread([&] {
            HostRun host("name Brixola 3\nuser anna s3cret\n");
            // The session must have its host before the impostor starts; otherwise the impostor
            // could fairly win the first search.
            auto appl = link_test::Connect(host);
            ASSERT_TRUE(appl);
            HostRun impostor(c.script, "impostor");
            ASSERT_NE(impostor.WaitStarted(), 0u);
            std::string name, version;
            for (int round = 0; round < 2; ++round) {
                // The long-lived client searches again and logs in, each time.
                link_test::LongSearch search;
                EXPECT_EQ(appl->InitApplication(name, version), 1);
                link_test::Pump(1000);  // the late answer comes in meanwhile
                EXPECT_EQ(ThreadState().HostWnd, host.Window());
                // Named strings made anew in each round, so the second log-in starts from the same
                // input whatever the first call left in them.
                std::string login = "anna", password = "s3cret";
                EXPECT_EQ(appl->UserLogin(login, password), 1);
                std::string id = "P1", first, last;
                // 0 means the patient is unknown, as this host's script lists none; it is still an
                // answer from a host that accepted the log-in.
                EXPECT_EQ(appl->FindPatient(id, first, last), 0);
            }
            // Shows that the impostor really was asked. Without this, the empty request list below
            // would prove nothing.
            EXPECT_FALSE(link_test::EntriesOf(impostor.Journal(), "discovery").empty());
            EXPECT_TRUE(link_test::EntriesOf(impostor.Journal(), "request").empty());
            // One log-in and one patient search in each of the two rounds make two of each at the
            // real host.
            EXPECT_EQ(link_test::RequestsOf(host.Journal(), 1019).size(), 2u);
            EXPECT_EQ(link_test::RequestsOf(host.Journal(), 1003).size(), 2u);
        });
    }
}

TEST(Discovery, NoHostProgramMeansStubMode) {
    OnFreshThread([] {
        auto appl = NewAppl();
        std::string name, version = "NoLaunch";
        // Without stub mode, NoLaunch only searches.
        EXPECT_EQ(appl->InitApplication(name, version), -3);
        // The order matters: the empty version comes first and switches the thread to stub mode,
        // after which even "NoLaunch", refused above, succeeds. "9.9" shows that asking for a
        // higher version than the stub's 1.0.0 is not refused.
        for (const char* asked : {"", "9.9", "NoLaunch"}) {
            SCOPED_TRACE(asked);
            // Set again on each pass because the call before replaced it with "1.0.0".
            version = asked;
            EXPECT_EQ(appl->InitApplication(name, version), 1);
            EXPECT_EQ(name, "BXStub");
            EXPECT_EQ(version, "1.0.0");
            EXPECT_EQ(appl->HostVersion(), "1.0.0");
            EXPECT_TRUE(ThreadState().StubMode);
        }
    });
}

TEST(Discovery, HostPathsOfOtherProductsAreNeverStarted) {
    for (const char* path : {"C:\\Program Files\\TEMBRIX\\Brixola3.exe", "C:\\Pellimar\\Brixola3.exe"}) {
        SCOPED_TRACE(path);
        OnFreshThread([&] {
            // A working host is really installed at the path, so a missing start entry means the
            // path was turned down, not that the program failed. The result is stub mode, as if no
            // host program were known.
            link_test::InstallHost(path, "name Brixola 3\n");
            auto appl = NewAppl();
            std::string name, version;
            EXPECT_EQ(appl->InitApplication(name, version), 1);
            EXPECT_EQ(name, "BXStub");
            EXPECT_TRUE(link_test::EntriesOf(link_test::InstalledHostJournal(), "start").empty());
        });
    }
}

TEST(Discovery, TheHostProgramIsStartedByItsPathWithItsTwoSwitches) {
    OnFreshThread([] {
        const std::string program = "C:\\Program Files\\Vantro Data AB\\Brixola 3\\Brixola3.exe";
        link_test::InstallHost(program, "name Brixola 3\nversion 3 1 1199\n");
        // A file where the path's first word ends: a command line split at
        // its blanks would start this one.
        link_test::WriteFile(bx::HostPath("C:\\Program"), "#!/bin/sh\nexit 0\n");
        // Executable, so a split command line would truly run it. It exits at once without writing
        // a journal, and the count of starts below would then be wrong.
        std::filesystem::permissions(bx::HostPath("C:\\Program"), std::filesystem::perms::owner_all);

        auto appl = NewAppl();
        // Creating the object is enough to learn the program's path and version; no host has run
        // yet.
        EXPECT_EQ(ThreadState().HostPathAndFile, program);
        EXPECT_EQ(ThreadState().HostVersion, "3.1.1199");
        std::string name, version;
        EXPECT_EQ(appl->InitApplication(name, version), 1);
        EXPECT_EQ(name, "Brixola 3");
        EXPECT_FALSE(ThreadState().StubMode);
        const auto journal = link_test::InstalledHostJournal();
        const auto starts = link_test::EntriesOf(journal, "start");
        ASSERT_EQ(starts.size(), 1u);
        const auto args = link_test::EntriesOf(journal, "arg");
        // Exactly two: the blanks in the program's path have not spilled over into extra
        // arguments.
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0].fields[0], "/NOFP");
        EXPECT_EQ(args[1].fields[0], "/NOLOGIN");
        DWORD owner = 0;
        // The linked window's owning process must be the one that journaled its start, which ties
        // the link to the launched program and not to some other host.
        GetWindowThreadProcessId(ThreadState().HostWnd, &owner);
        EXPECT_EQ(static_cast<long>(owner), starts[0].Number(0));
        appl.reset();
        // No HostRun owns this host, so the test has to end it itself, using the process noted in
        // the journal.
        link_test::EndHosts(journal);
    });
}

TEST(Discovery, AHostProgramThatCannotStartIsReportedAndTheSearchGoesOn) {
    OnFreshThread([] {
        link_test::SetHostPath("C:\\Missing\\Brixola3.exe");
        // Takes the message boxes the link shows so that the test can read them. It is declared
        // before the scope that installs it, so it is destroyed after that scope has ended.
        bx::ScriptedUser user;
        bx::UserScope scope(user);
        auto appl = NewAppl();
        std::string name, version;
        // A configured program that fails to start gives -3, unlike having no program at all,
        // which gives stub mode and 1.
        EXPECT_EQ(appl->InitApplication(name, version), -3);
        ASSERT_EQ(user.boxes.size(), 1u);
        // rfind with position 0 matches only at the start, so this checks the prefix and leaves
        // the wording after the number open.
        EXPECT_EQ(user.boxes[0].box.text.rfind("BXLink.Appl.LaunchExe error: 53 ", 0), 0u) << user.boxes[0].box.text;
        EXPECT_NE(user.boxes[0].box.text.find("\r\nC:\\Missing\\Brixola3.exe"), std::string::npos);
        EXPECT_FALSE(ThreadState().StubMode);
    });
}

TEST(Discovery, AMissingConnectionProviderGivesMinus5) {
    OnFreshThread([] {
        bx::ScriptedUser user;
        bx::UserScope scope(user);
        com::UnregisterClass("BXConn.Conn");
        auto appl = NewAppl();
        // Registered again straight after the object is made. The -5 results below therefore come
        // from what was noted at creation, and other tests find the class in place.
        com::RegisterClass("BXConn.Conn", com::FactoryOf<BXConn::Conn>());
        // Starts non-empty so that the call can be seen to clear it.
        std::string name = "x", version;
        EXPECT_EQ(appl->InitApplication(name, version), -5);
        EXPECT_EQ(name, "");
        EXPECT_TRUE(ThreadState().ConnMissing);
        EXPECT_TRUE(user.boxes.empty());
        // The whole thread stays without it.
        auto second = NewAppl();
        // This object was made with the provider registered again and still gets -5, because
        // ConnMissing belongs to the thread.
        EXPECT_EQ(second->InitApplication(name, version), -5);
    });
}

TEST(Lifecycle, WindowStateAndClosingLeaveTheHostKnown) {
    OnFreshThread([] {
        HostRun host("name Brixola 3\n");
        ASSERT_NE(host.WaitStarted(), 0u);
        HWND first = MakeWindow("PracticeFrame", "First");
        HWND second = MakeWindow("PracticeFrame", "Second");
        link_test::LongSearch search;
        auto appl = NewAppl();
        std::string name, version;
        ASSERT_EQ(appl->InitApplication(name, version), 1);
        const HWND h = host.Window();
        RECT before{};
        GetWindowRect(h, &before);

        // The size is applied, but the position pair 100 and 0 is ignored as a whole because one
        // of the two is zero.
        EXPECT_EQ(appl->SetWindowState(3, 100, 0, 800, 600), 1);
        RECT r{};
        GetWindowRect(h, &r);
        EXPECT_EQ(r.right - r.left, 800);
        EXPECT_EQ(r.bottom - r.top, 600);
        EXPECT_EQ(r.left, before.left);  // a zero coordinate means no move
        EXPECT_NE(GetWindowLongA(h, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);

        // A window handle as the sixth argument embeds the host's window in it and strips its
        // caption.
        EXPECT_EQ(appl->SetWindowState(0, 0, 0, 0, 0, static_cast<int32_t>(first)), 1);
        EXPECT_EQ(GetParent(h), first);
        // WS_CAPTION is two bits, the border and the dialog frame; comparing with 0 requires both
        // to be gone.
        EXPECT_EQ(GetWindowLongA(h, GWL_STYLE) & static_cast<LONG>(WS_CAPTION), 0);
        // Goes straight from one parent to the other without a release between, the case in which
        // the remembered parent could wrongly become the first window.
        EXPECT_EQ(appl->SetWindowState(0, 0, 0, 0, 0, static_cast<int32_t>(second)), 1);
        EXPECT_EQ(GetParent(h), second);
        // The parent it had before the first embedding.
        EXPECT_EQ(ThreadState().HostOldParent, GetDesktopWindow());
        // -1 in place of a handle ends the embedding and brings the caption back.
        EXPECT_EQ(appl->SetWindowState(0, 0, 0, 0, 0, -1), 1);
        EXPECT_NE(GetWindowLongA(h, GWL_STYLE) & static_cast<LONG>(WS_CAPTION), 0);

        EXPECT_EQ(appl->CloseApplication(), 1);
        // Closing ends neither the host nor the thread's knowledge of it; destroying the object
        // does the latter, as the next test shows.
        EXPECT_EQ(ThreadState().HostWnd, h);
        EXPECT_TRUE(IsWindow(h));
        DestroyWindow(first);
        DestroyWindow(second);
    });
}

TEST(Lifecycle, DestroyingAnObjectForgetsTheHostForTheThread) {
    OnFreshThread([] {
        HostRun host("name Brixola 3\nversion 3 1 1199\n");
        ASSERT_NE(host.WaitStarted(), 0u);
        link_test::LongSearch search;
        auto a = NewAppl();
        auto b = NewAppl();
        std::string name, version;
        ASSERT_EQ(a->InitApplication(name, version), 1);
        // The objects share the thread's host but each has its own reply window.
        EXPECT_NE(a->ReplyWnd(), b->ReplyWnd());
        // An object that did not ask itself knows the version the thread learnt.
        EXPECT_EQ(b->HostVersion(), "3.1.1199");
        a.reset();
        // Releasing one object clears the shared host although the other still lives.
        EXPECT_EQ(ThreadState().HostWnd, 0u);
        // The next check of the other object finds the host again.
        EXPECT_EQ(link_test::UntilZero([&] { return b->HostCheck(hcReconnect | hcHostIsWindow); }), 0);
        EXPECT_EQ(ThreadState().HostWnd, host.Window());
    });
}

}  // namespace
