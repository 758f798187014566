// Shared helpers of the endpoint's tests: a reader of the trace mailslot, a
// host window that records what it receives, and a child program whose
// standard output the test reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

namespace proto_test {

// Owns the trace mailslot while it lives and points this process's trace at
// it (closing a trace left open by an earlier test).
class TraceReader {
public:
    TraceReader();
    ~TraceReader();
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;

    bool ok() const { return slot_ != 0 && slot_ != INVALID_HANDLE_VALUE; }
    // Every message that arrived since the last call, raw (with "[tick]").
    std::vector<std::string> RawMessages();
    // The same with the "[tick]" prefix removed; kept across calls.
    const std::vector<std::string>& Lines();
    bool Has(const std::string& text);
    // Pumps messages until a line equal to `text` arrived.
    bool WaitFor(const std::string& text, int timeoutMs = 10000);
    void Clear() { lines_.clear(); }

private:
    HANDLE slot_ = 0;
    std::vector<std::string> lines_;
};

struct Received {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int32_t code = -1;  // dwData for WM_COPYDATA
    std::vector<uint8_t> bytes;
};

// A top-level window that records WM_COPYDATA and the protocol's registered
// message, answering WM_COPYDATA with `answer`.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    LRESULT answer = 1;
    std::vector<Received> got;
    // The WM_COPYDATA records of one code, in order of arrival.
    std::vector<std::vector<uint8_t>> Records(int32_t code) const;
    size_t Count(int32_t code) const { return Records(code).size(); }

private:
    HWND hwnd_ = 0;
};

// Sends a WM_COPYDATA command to `target` as `sender` would.
LRESULT SendCommand(HWND target, HWND sender, int32_t code, const void* payload, size_t size);
LRESULT SendWindowCommand(HWND target, HWND sender, int32_t code, uint32_t value);

// A program of the build folder started with an argument vector, its
// standard output read line by line.
class ChildProgram {
public:
    ChildProgram(const std::string& name, const std::vector<std::string>& args = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // One line ("" at the end or after `timeoutMs`); pumps messages meanwhile.
    std::string ReadLine(int timeoutMs = 15000);
    // Reads lines until one starts with `prefix`; "" when none came.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 15000);
    void Signal(int sig);
    int Wait();  // exit status, -1 when killed by a signal

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

// The little-endian 32-bit number at `off` of a record.
int32_t Le32(const std::vector<uint8_t>& b, size_t off);

}  // namespace proto_test
