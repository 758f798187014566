/*
 * Checks mailslots from both ends: a reader made by CreateMailslotA and writers opened with
 * CreateFileA on the same name. Most tests create the reader first, because opening a writer fails
 * without one, then pass messages through Send and Receive and compare them byte for byte. Others
 * cover size limits, read time-outs, wrong handles, leftover or linked files on disk, and a writer
 * in another process. The tests share one mailslot name for the most part, and a name takes one
 * reader at a time, so a test has to close its reader before the next one starts.
 */
#include "platform/win32/mailslot.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/sandbox.h"
#include "platform/win32/process.h"

namespace {

const char* kServer = "\\\\.\\mailslot\\Brixo.la2\\Xray.Ifc\\Plugin.Trc";
const char* kWriter = "\\\\*\\mailslot\\Brixo.la2\\Xray.Ifc\\Plugin.Trc";

HANDLE OpenWriter(const char* name = kWriter) {
    return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
}

// True only if the call succeeds and the whole message is counted as written, so a short write
// counts as a failure too.
bool Send(HANDLE h, const std::string& msg) {
    DWORD written = 0;
    BOOL ok = WriteFile(h, msg.data(), static_cast<DWORD>(msg.size()), &written, nullptr);
    return ok && written == msg.size();
}

std::string Receive(HANDLE h) {
    std::vector<char> buf(1000);
    DWORD got = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) return "<none>";
    return std::string(buf.data(), got);
}

TEST(Mailslot, WriterNeedsAReader) {
    // Clears the error first, so the code checked below must come from the open and not from an
    // earlier call.
    SetLastError(0);
    EXPECT_EQ(OpenWriter(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE server = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Names are case-insensitive; "\\*\" and "\\.\" are both this computer.
    HANDLE w1 = OpenWriter("\\\\*\\MAILSLOT\\brixo.LA2\\xray.ifc\\plugin.trc");
    HANDLE w2 = OpenWriter("\\\\.\\mailslot\\Brixo.la2\\Xray.Ifc\\Plugin.Trc");
    ASSERT_NE(w1, INVALID_HANDLE_VALUE);
    ASSERT_NE(w2, INVALID_HANDLE_VALUE);
    // The length is explicit because the message ends in a NUL: 4 characters of "[12]", 5 of
    // "hello" and the terminator make 10. Without it the string would stop at 9.
    EXPECT_TRUE(Send(w1, std::string("[12]hello\0", 10)));
    EXPECT_TRUE(Send(w2, "second"));
    // The time-out starts at 1 so that the 0 expected below proves the call filled it in.
    DWORD max = 0, next = 0, count = 0, timeout = 1;
    ASSERT_TRUE(GetMailslotInfo(server, &max, &next, &count, &timeout));
    EXPECT_EQ(max, 400u);
    // The next size is that of the oldest unread message, 10 bytes, not of "second" with its 6.
    EXPECT_EQ(next, 10u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(timeout, 0u);
    EXPECT_EQ(Receive(server), std::string("[12]hello\0", 10));
    EXPECT_EQ(Receive(server), "second");
    // Null is accepted for values the caller does not want.
    ASSERT_TRUE(GetMailslotInfo(server, nullptr, &next, &count, nullptr));
    EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
    EXPECT_EQ(count, 0u);

    // The reader goes: the next write fails, and so does a new open.
    EXPECT_TRUE(CloseHandle(server));
    EXPECT_FALSE(Send(w1, "lost"));
    EXPECT_EQ(OpenWriter(), INVALID_HANDLE_VALUE);
    // A new reader does not revive the old writer.
    HANDLE again = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    // w2 has not been used since its reader closed, so no earlier failed write can have marked it.
    // The write must fail on its own, although a reader of the same name exists again.
    EXPECT_FALSE(Send(w2, "stale"));
    HANDLE w3 = OpenWriter();
    EXPECT_TRUE(Send(w3, "fresh"));
    EXPECT_EQ(Receive(again), "fresh");
    for (HANDLE h : {w1, w2, w3, again}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Mailslot, MaximumMessageSize) {
    HANDLE server = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE w = OpenWriter();
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    // 399 characters and a terminator make exactly 400, the largest message accepted; the
    // terminator counts towards the limit.
    std::string full(399, 'x');
    full += '\0';
    EXPECT_TRUE(Send(w, full));
    std::string tooLong(401, 'y');
    // Starts at 99 to show that a refused write sets the count to 0 and does not just leave it
    // alone.
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(w, tooLong.data(), 401, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(written, 0u);
    // A buffer too small keeps the message for a later read.
    char small[100];
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(server, small, sizeof small, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(Receive(server), full);
    // The slot is empty after one message, so nothing of the refused 401 bytes was queued.
    EXPECT_EQ(Receive(server), "<none>");
    CloseHandle(w);
    CloseHandle(server);
}

TEST(Mailslot, ReadTimeOutZeroReturnsAtOnce) {
    HANDLE server = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    char buf[400];
    // A value other than 0, so the check below shows that a timed-out read resets the count.
    DWORD got = 77;
    EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    EXPECT_EQ(got, 0u);
    CloseHandle(server);
}

TEST(Mailslot, OneReaderPerNameAndStaleSockets) {
    HANDLE server = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The spelling differs only in case, so this is the name already taken and a second reader is
    // refused.
    EXPECT_EQ(CreateMailslotA("\\\\.\\MailSlot\\BRIXO.LA2\\Xray.Ifc\\Plugin.Trc", 400, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(server);
    // What a reader that died leaves behind does not block the next one.
    std::string path = bx::MailslotSocketPath("Brixo.la2\\Xray.Ifc\\Plugin.Trc");
    EXPECT_EQ(path, bx::MailslotSocketPath("brixo.la2\\xray.ifc\\plugin.trc"));
    // Puts an ordinary file where the socket belongs. The temporary stream closes at the end of
    // the statement, so the file is complete before the reader is created.
    std::ofstream(path) << "stale";
    server = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE w = OpenWriter();
    EXPECT_TRUE(Send(w, "ok"));
    EXPECT_EQ(Receive(server), "ok");
    CloseHandle(w);
    CloseHandle(server);
    // A reader can be created on this computer only, so a name with another computer in it is
    // invalid.
    EXPECT_EQ(CreateMailslotA("\\\\server\\mailslot\\x", 400, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(CreateMailslotA("C:\\file.txt", 400, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST(Mailslot, BurstsLongerThanTheSocketQueueArriveInOrder) {
    HANDLE server = CreateMailslotA(kServer, 400, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE w = OpenWriter();
    // All 300 writes finish before the first read, on one thread. A write that waited for the
    // reader to make room would hang here.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Send(w, "line " + std::to_string(i))) << i;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Receive(server), "line " + std::to_string(i));
    CloseHandle(w);
    CloseHandle(server);
}

TEST(Mailslot, HandlesOfTheWrongKind) {
    HANDLE server = CreateMailslotA(kServer, 400, 0, nullptr);
    HANDLE w = OpenWriter();
    char buf[10];
    DWORD n = 0;
    // The reader's handle cannot write and the writer's handle cannot read.
    EXPECT_FALSE(WriteFile(server, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(w, buf, sizeof buf, &n, nullptr));
    EXPECT_FALSE(WriteFile(0, "x", 1, &n, nullptr));  // a trace before any open
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &n, nullptr));
    CloseHandle(w);
    CloseHandle(server);
}

// A link in the place of a mailslot's files in the desktop folder leads
// nowhere: a reader does not write its lock through it, a writer does not
// reach the socket it leads to.
TEST(Mailslot, ALinkInThePlaceOfItsFilesIsNotFollowed) {
    const std::string name = "Brixo.la2\\Linked.Slot";
    const std::string server = "\\\\.\\mailslot\\" + name;
    const std::string sock = bx::MailslotSocketPath(name);
    // The lock's path is made by swapping the last five characters, so the ending is checked
    // before it is cut off.
    ASSERT_EQ(sock.substr(sock.size() - 5), ".sock");
    const std::string lock = sock.substr(0, sock.size() - 5) + ".lock";
    const std::string elsewhere = bx::testing::MakeTempDir("mailslot-links");

    const std::string file = elsewhere + "/users-file";
    std::ofstream(file) << "the user's";
    ASSERT_EQ(::symlink(file.c_str(), lock.c_str()), 0);
    EXPECT_EQ(CreateMailslotA(server.c_str(), 400, 0, nullptr), INVALID_HANDLE_VALUE);
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    EXPECT_EQ(kept.str(), "the user's");
    // The link has to go before the reader is created further down, which would otherwise be
    // refused again.
    ASSERT_EQ(::unlink(lock.c_str()), 0);

    // Another socket, and the mailslot's socket a link to it.
    const std::string other = elsewhere + "/other.sock";
    // The target is a live, bound datagram socket that could take a message. If the open fails,
    // the link is the reason and not a dead target.
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminator that the copy below includes.
    ASSERT_LT(other.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, other.c_str(), other.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink(other.c_str(), sock.c_str()), 0);
    SetLastError(0);
    HANDLE w = OpenWriter(server.c_str());
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Reached only when the expectation above has failed; sending then lets the receive below show
    // whether the message got to the other socket.
    if (w != INVALID_HANDLE_VALUE) {
        Send(w, "astray");
        CloseHandle(w);
    }
    char buf[16];
    // MSG_DONTWAIT makes an empty socket return -1 at once; a plain receive would block the test.
    EXPECT_LT(::recv(listener, buf, sizeof buf, MSG_DONTWAIT), 0) << "a message reached the other socket";
    ::close(listener);
    ::unlink(sock.c_str());

    // Without the links the mailslot works.
    HANDLE reader = CreateMailslotA(server.c_str(), 400, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    w = OpenWriter(server.c_str());
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Send(w, "here"));
    EXPECT_EQ(Receive(reader), "here");
    CloseHandle(w);
    CloseHandle(reader);
}

TEST(Mailslot, MessagesFromAnotherProcess) {
    std::string helper = bx::testing::ProgramDir() + "/bx_files_helper";
    // Returns the helper's exit code, or -1 if it did not start. The wait comes first because a
    // running process has no final exit code yet.
    auto run = [&](const std::string& text) {
        bx::Process p = bx::StartProcess(helper, {"mailslot", kWriter, text});
        if (!p.handle) return -1;
        WaitForSingleObject(p.handle, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(p.handle, &code);
        CloseHandle(p.handle);
        return static_cast<int>(code);
    };
    // No reader exists yet, so the helper cannot deliver and exits with 1.
    EXPECT_EQ(run("nobody"), 1);
    // With this time-out a read of an empty slot blocks. The helper has already exited with 0 when
    // Receive runs, so its message should be waiting.
    HANDLE server = CreateMailslotA(kServer, 400, MAILSLOT_WAIT_FOREVER, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run("[5]from afar"), 0);
    // The text is 12 characters and the message 13 bytes: the helper sends the terminator along.
    EXPECT_EQ(Receive(server), std::string("[5]from afar\0", 13));
    CloseHandle(server);
}

}  // namespace
