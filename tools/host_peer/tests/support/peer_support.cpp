/*
 * Runs and observes programs for the tests: it starts a child and collects its output, decodes the
 * images and records that come back, and finds or ends the capture windows on the desktop. The
 * helpers for sessions work by counting: they note how many answers have arrived, send a request
 * and wait until the count grows. Those for windows share one test of visibility and title, and
 * spare windows of the test's own process when they kill. Most failures come back as an empty or
 * false result, so the caller decides whether they fail the test.
 */
#include "tools/host_peer/tests/support/peer_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/testing/sandbox.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/XrayIfc.h"

// Handed to posix_spawn, so a child also gets the variables that a live ScopedEnv has set.
extern char** environ;

namespace fs = std::filesystem;

namespace peer_test {

std::string BuiltProgram(const std::string& name) { return (fs::path(bx::testing::ProgramDir()) / name).string(); }

std::string PluginProgram() {
    const std::string p = BuiltProgram("BrixolaSensorPlugin");
    // With an error code a missing file gives false instead of an exception, and the caller gets
    // an empty path, on which SetupRoad skips.
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p : std::string();
}

// The old value is copied before setenv, which may invalidate the pointer from getenv. A separate
// flag tells a variable that was unset from one that was set to nothing, so the destructor can
// restore either state.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) {
        had_ = true;
        old_ = v;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Redirects descriptor 2 itself and not just the stream, so output from child processes that
// inherit it is caught as well.
CapturedStderr::CapturedStderr() : file_(bx::testing::MakeTempDir("stderr") + "/stderr.txt") {
    // Text still buffered belongs to the old target and must leave before the switch.
    std::fflush(stderr);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The duplicate gets a number of 3 or more, clear of the standard streams, and is closed on
    // exec so that children do not inherit it.
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && ::dup2(fd, 2) < 0) {
        ::close(saved_);
        // Marks that nothing was redirected, so the destructor leaves descriptor 2 alone.
        saved_ = -1;
    }
    ::close(fd);
}

CapturedStderr::~CapturedStderr() {
    if (saved_ < 0) return;
    // Flushed before descriptor 2 goes back, or the last captured text would land in the restored
    // target.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
}

std::string CapturedStderr::Text() const {
    std::fflush(stderr);
    const auto bytes = ReadFile(file_);
    return std::string(bytes.begin(), bytes.end());
}

// Reads both output streams side by side until they close or the time is up. Reading them one
// after the other could hang, with the child blocked on a full pipe that nobody empties.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    RunResult r;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe ends close on exec, but the copies made here as 1 and 2 do not, so these are the
    // only pipe ends the child keeps.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return r;
    }
    std::string obuf, ebuf;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again.
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed stream has descriptor -1, which poll ignores. A hang-up still leads to a
            // read, because data may be left in the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? obuf : ebuf).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // A stream still open here means the loop ended on the deadline; the kill lets waitpid return.
    if (open > 0) kill(pid, SIGKILL);  // ran out of time
    waitpid(pid, &status, 0);
    // -1 stands for a run that timed out or was ended by a signal; otherwise it is the program's
    // exit code.
    r.status = WIFEXITED(status) && open == 0 ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    // Splits at line feeds and keeps blank lines: "a\n\nb" gives "a", "" and "b". The step after
    // the loop adds a last line that has no line feed.
    for (size_t nl; (nl = obuf.find('\n', start)) != std::string::npos; start = nl + 1)
        r.out.push_back(obuf.substr(start, nl - start));
    if (start < obuf.size()) r.out.push_back(obuf.substr(start));
    r.err = ebuf;
    return r;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // Plain reads: a file of /proc whose process ends meanwhile fails a read
    // (ESRCH), which a stream turns into an exception; here it ends the bytes.
    std::vector<uint8_t> out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (fd < 0) return out;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is repeated, so it does not cut the bytes short.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

bool DecodeTiff(const std::vector<uint8_t>& bytes, Tiff& out) {
    // libtiff reads files; a private copy keeps the decoding apart from the code under test.
    const fs::path tmp = fs::path(bx::testing::MakeTempDir("tiff")) / "image.tif";
    {
        std::ofstream f(tmp, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) return false;
    }
    TIFF* t = TIFFOpen(tmp.c_str(), "r");
    if (!t) return false;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // A tag absent from the file takes the TIFF default, which is 1 for both. A missing bit depth
    // is therefore rejected below, while a missing sample count passes as a single channel.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    bool ok = w > 0 && h > 0 && spp == 1 && (bits == 8 || bits == 16);
    Tiff img;
    if (ok) {
        img.width = static_cast<int>(w);
        img.height = static_cast<int>(h);
        img.bits = bits;
        img.samples.resize(static_cast<size_t>(w) * h);
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
        for (uint32_t y = 0; ok && y < h; ++y) {
            // The row buffer must cover the width: 64 pixels of 16 bits need 128 bytes. A shorter
            // one would be read past its end by the loop below.
            if (TIFFReadScanline(t, line.data(), y, 0) < 0 || line.size() < static_cast<size_t>(w) * (bits / 8)) {
                ok = false;
                break;
            }
            for (uint32_t x = 0; x < w; ++x) {
                // libtiff hands over 16-bit samples in the machine's byte order, and this takes
                // the low byte first as on a little-endian machine: bytes 00 08 give 2048.
                uint32_t v = bits == 8 ? line[x] : static_cast<uint32_t>(line[2 * x] | (line[2 * x + 1] << 8));
                img.samples[static_cast<size_t>(y) * w + x] = v;
            }
        }
    }
    TIFFClose(t);
    // The caller's image changes only on success; a failed decode leaves it as it was.
    if (ok) out = std::move(img);
    return ok;
}

std::string StatusText(const std::vector<uint8_t>& record) {
    using namespace XrayIfc;
    // The record's size tells the short form, which has only a code, from the extended one with
    // text.
    if (record.size() == kStatusRecordSize) {
        StatusRecord s;
        Decode(record.data(), record.size(), s);
        return std::to_string(s.StatusCode);
    }
    StatusExRecord s;
    if (!Decode(record.data(), record.size(), s)) return "?";
    std::string t = s.TextAnsi();
    // Cuts the padding spaces. For a text of spaces only, find_last_not_of gives npos, and adding
    // 1 wraps to 0, so the whole text goes.
    t.erase(t.find_last_not_of(' ') + 1);
    return std::to_string(s.StatusCode) + " '" + t + "'";
}

// Turns the session's records into short strings, in order, for comparison with an expected list:
// a status 16 becomes "6:16", an image with ID 0 becomes "24:0", and other records just their
// code.
std::vector<std::string> Timeline(const host_peer::Session& s) {
    std::vector<std::string> out;
    for (const auto& r : s.Records()) {
        if (r.code == XrayIfc::pcGetStatus) {
            out.push_back("6:" + StatusText(r.bytes));
        } else if (r.code == XrayIfc::pcImageCapturedEx) {
            host_peer::ImageHeader h;
            std::string why;
            host_peer::ParseImage(r.bytes.data(), r.bytes.size(), h, why);
            out.push_back("24:" + std::to_string(h.imageID));
        } else {
            out.push_back(std::to_string(r.code));
        }
    }
    return out;
}

namespace {

bool IsExposureWindow(HWND h) {
    char title[256] = {};
    GetWindowTextA(h, title, sizeof title);
    // Compares the first 17 characters, the length of the wanted text, so a title that continues
    // after it matches too.
    return IsWindowVisible(h) && std::strncmp(title, "Radiography frame", 17) == 0;
}

}  // namespace

void EndCaptureApplications() {
    std::vector<DWORD> pids;
    // The process IDs are collected first and killed after the enumeration. The test's own process
    // is left out, since a window of its own with this title would otherwise end the test.
    bx::EnumWindows([&](HWND h) {
        DWORD pid = 0;
        if (IsExposureWindow(h) && GetWindowThreadProcessId(h, &pid) && pid != 0 &&
            pid != static_cast<DWORD>(getpid()))
            pids.push_back(pid);
        return true;
    });
    for (DWORD pid : pids) kill(static_cast<pid_t>(pid), SIGKILL);
    // The windows go with their processes; let the desktop notice.
    bx::PumpUntil([&] {
        bool any = false;
        bx::EnumWindows([&](HWND h) {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (IsExposureWindow(h) && pid != static_cast<DWORD>(getpid())) any = true;
            // Returning false stops the enumeration, so it ends at the first window that is still
            // there.
            return !any;
        });
        return !any;
    }, 5000);
}

HWND ExposureWindow() {
    HWND found = 0;
    bx::EnumWindows([&](HWND h) {
        if (IsExposureWindow(h)) found = h;
        return found == 0;
    });
    return found;
}

HWND WaitForExposureWindow(int timeoutMs) {
    HWND found = ExposureWindow();
    // The lambda stores the handle it finds in the outer variable, which stays 0 if the time runs
    // out.
    if (!found) bx::PumpUntil([&] { return (found = ExposureWindow()) != 0; }, timeoutMs);
    return found;
}

// The pattern must match the whole file name, not a part of it and not the folders before it.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    std::error_code ec;
    // A missing folder sets the error code and gives an empty list; an error during the walk ends
    // it with the files found so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && std::regex_match(it->path().filename().string(), re))
            out.push_back(it->path().string());
    }
    return out;
}

// For 100 asked, 100 and 101 pass, while 99 and 102 do not.
bool StoredAsAsked(size_t stored, size_t asked) { return stored == asked || stored == asked + 1; }

// Asks for the sensor count and waits for an answer newer than those already held. False means
// that none came in time.
bool Fence(host_peer::Session& s, int timeoutMs) {
    const size_t before = s.Count(XrayIfc::pcGetSensorCount);
    s.WindowCommand(XrayIfc::pcGetSensorCount);
    return s.WaitUntil([&] { return s.Count(XrayIfc::pcGetSensorCount) > before; }, timeoutMs);
}

// Unlike Fence, this posts its request, so it waits in the plugin's message queue behind what was
// posted there earlier. The answer then shows that those messages have been taken.
bool PostedFence(host_peer::Session& s, int timeoutMs) {
    const HWND plugin = s.PluginWindow();
    auto answers = [&] {
        size_t n = 0;
        // Counts only announcements from this plugin's window, so another plugin that answers does
        // not release the fence.
        for (const auto& a : s.Announcements()) n += a.first == plugin;
        return n;
    };
    const size_t before = answers();
    if (!plugin || !PostMessageA(plugin, XrayIfc::InterfaceMessage(), s.Window(), XrayIfc::kEnumeratePlugIns))
        return false;
    return s.WaitUntil([&] { return answers() > before; }, timeoutMs);
}

void ShutDown(host_peer::Session& s, int timeoutMs) {
    EXPECT_EQ(s.WindowCommand(XrayIfc::pcShutdownPlugin), -1);
    // Starts at a value other than the expected 0, so an exit code that was never filled in fails
    // the check below.
    DWORD code = 99;
    ASSERT_TRUE(s.WaitForExit(timeoutMs, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace peer_test
