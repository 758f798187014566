/*
 * Gives a test process the three roles around the endpoint: viewer of the trace, host window, and
 * parent of a helper program. Incoming mailslot and window messages are stored in vectors that a
 * test queries afterwards, while child output is buffered until a full line is there. The timed
 * waits keep handling this process's window messages, because a child that sends to a window here
 * blocks until it is answered. Destructors release the slot, the window and the child, so that one
 * test leaves nothing open for the next.
 */
#include "plugins/host_interface/tests/support/proto_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/testing/sandbox.h"
#include "platform/win32/handles.h"
#include "platform/win32/mailslot.h"
#include "platform/win32/message.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/mdlTrace.h"

extern char** environ;

namespace proto_test {

TraceReader::TraceReader() {
    // While a trace is open, OpenTrace keeps the old handle and returns false, so without this
    // close the trace would go on pointing at an earlier slot.
    mdlTrace::CloseTrace();
    slot_ = CreateMailslotA(mdlTrace::kServerName, mdlTrace::kMaxMessage, 0, nullptr);
    // Opening as a writer fails when nobody holds the mailslot, so the slot has to be created
    // first.
    mdlTrace::OpenTrace(false);
}

TraceReader::~TraceReader() {
    // The writer's end is closed before the slot, which leaves tracing off rather than tied to a
    // slot that is gone.
    mdlTrace::CloseTrace();
    if (ok()) CloseHandle(slot_);
}

std::vector<std::string> TraceReader::RawMessages() {
    std::vector<std::string> out;
    if (!ok()) return out;
    // As large as the biggest message the slot accepts, so every message fits in one read. The
    // slot was created with a read timeout of 0, so ReadFile fails at once on an empty slot and
    // ends the loop.
    char buffer[mdlTrace::kMaxMessage];
    DWORD got = 0;
    while (ReadFile(slot_, buffer, sizeof buffer, &got, nullptr)) out.emplace_back(buffer, got);
    return out;
}

// Drains the slot and appends to lines_. The reference is to the member itself, so a later Lines,
// Has or WaitFor makes it grow and Clear empties it.
const std::vector<std::string>& TraceReader::Lines() {
    for (const std::string& m : RawMessages()) {
        std::string line(m.c_str());  // up to the NUL
        const size_t close = line.find(']');
        // "[1000]hello" has its first ']' at 5 and becomes "hello". Only that first bracket
        // counts, so brackets in the text survive, and a line without the prefix is kept whole.
        lines_.push_back(line.rfind('[', 0) == 0 && close != std::string::npos ? line.substr(close + 1) : line);
    }
    return lines_;
}

// Matches whole lines, not parts of them. A line once read keeps matching until Clear.
bool TraceReader::Has(const std::string& text) {
    for (const std::string& l : Lines())
        if (l == text) return true;
    return false;
}

bool TraceReader::WaitFor(const std::string& text, int timeoutMs) {
    return bx::PumpUntil([&] { return Has(text); }, timeoutMs);
}

HostWindow::HostWindow() {
    const UINT iface = XrayIfc::InterfaceMessage();
    // The handler captures `this`, so the object has to stay at its address while the window
    // lives; that is why copying is deleted.
    hwnd_ = bx::CreateWindowWithProc(0, "BxTestHost", "Test host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, 0,
                                     [this, iface](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                                         if (msg == WM_COPYDATA) {
                                             Received r;
                                             r.msg = msg;
                                             r.wParam = w;
                                             r.lParam = l;
                                             // The structure and its data are valid only while the
                                             // message is handled, so the bytes are copied. The
                                             // stored lParam is just a number afterwards and must
                                             // not be followed.
                                             if (auto* cds = bx::LParamAs<COPYDATASTRUCT>(l)) {
                                                 r.code = static_cast<int32_t>(cds->dwData);
                                                 const auto* b = static_cast<const uint8_t*>(cds->lpData);
                                                 if (b) r.bytes.assign(b, b + cds->cbData);
                                             }
                                             got.push_back(std::move(r));
                                             // Read at the time of each message, so a test can
                                             // change the result between two sends.
                                             return answer;
                                         }
                                         if (msg == iface) {
                                             Received r;
                                             r.msg = msg;
                                             r.wParam = w;
                                             r.lParam = l;
                                             got.push_back(std::move(r));
                                             return 0;
                                         }
                                         return DefWindowProcA(h, msg, w, l);
                                     });
}

HostWindow::~HostWindow() {
    // Members outlive the destructor's body, so messages that arrive during DestroyWindow can
    // still be recorded.
    if (hwnd_) DestroyWindow(hwnd_);
}

std::vector<std::vector<uint8_t>> HostWindow::Records(int32_t code) const {
    std::vector<std::vector<uint8_t>> out;
    for (const Received& r : got)
        if (r.msg == WM_COPYDATA && r.code == code) out.push_back(r.bytes);
    return out;
}

LRESULT SendCommand(HWND target, HWND sender, int32_t code, const void* payload, size_t size) {
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = static_cast<DWORD>(size);
    cds.lpData = const_cast<void*>(payload);
    // The structure may live on this stack frame, since SendMessageA returns only after the target
    // has handled the message.
    bx::PtrParam p(&cds);
    return SendMessageA(target, WM_COPYDATA, sender, p);
}

LRESULT SendWindowCommand(HWND target, HWND sender, int32_t code, uint32_t value) {
    // Lowest byte first, whatever the machine's own order: 0x12345678 goes out as 78 56 34 12,
    // which Le32 reads back.
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return SendCommand(target, sender, code, b, 4);
}

ChildProgram::ChildProgram(const std::string& name, const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps children started later from inheriting the write end, which would hold
    // back the end of output. The copy made on descriptor 1 does not carry the flag. If the pipe
    // fails, started() stays false and ReadLine returns "".
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    const std::string program = bx::testing::ProgramDir() + "/" + name;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must not change until the spawn is done;
    // the list has to end with a null.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent's write end has to be closed too, or reading would not see the end of output
    // after the child exits.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_ = fds[0];
}

ChildProgram::~ChildProgram() {
    // SIGKILL cannot be ignored, so the Wait that reaps the child does not hang. A child already
    // waited for has pid_ -1 and is skipped.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    if (out_ >= 0) ::close(out_);
}

// Buffered lines are handed out before the deadline is looked at, so a timeout of 0 still returns
// a line already read. An unfinished last line without a newline stays in buf_ and is not
// returned.
std::string ChildProgram::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t nl = buf_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buf_.substr(0, nl);
            buf_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) return "";
        // Keep this process's windows answering while the child works.
        bx::DoEvents();
        pollfd p{out_, POLLIN, 0};
        // Waits in slices of 10 ms so that windows are served between them. A timeout and an
        // interrupted call both lead back to the deadline check.
        if (::poll(&p, 1, 10) <= 0) continue;
        char tmp[4096];
        const ssize_t n = ::read(out_, tmp, sizeof tmp);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;
        }
        buf_.append(tmp, static_cast<size_t>(n));
    }
}

// One deadline covers the whole search, and lines that do not match are dropped for good.
std::string ChildProgram::WaitForLine(const std::string& prefix, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return "";
        std::string line = ReadLine(static_cast<int>(left));
        if (line.rfind(prefix, 0) == 0) return line;
        // An empty result can also be a blank line, which is skipped. out_ turns negative only
        // when buf_ holds no full line, so nothing is lost by stopping here.
        if (line.empty() && out_ < 0) return "";
    }
}

void ChildProgram::Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

// Blocks without a time limit. Clearing pid_ makes a second call return -1 and keeps Signal from
// hitting a reused process number.
int ChildProgram::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int32_t Le32(const std::vector<uint8_t>& b, size_t off) {
    // at() throws on a record that is too short instead of reading past it. The top byte is made
    // unsigned before the shift, as 0x80 << 24 does not fit an int.
    return static_cast<int32_t>(b.at(off) | (b.at(off + 1) << 8) | (b.at(off + 2) << 16) |
                                (static_cast<uint32_t>(b.at(off + 3)) << 24));
}

}  // namespace proto_test
