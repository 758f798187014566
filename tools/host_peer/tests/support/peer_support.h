// Helpers of the host peer's tests: programs of the build folder run with
// their output read, environment values for one child, TIFF decoding, and
// the status records as text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "tools/host_peer/host_peer.h"

namespace peer_test {

// A program beside the test program.
std::string BuiltProgram(const std::string& name);
// The plugin program of this build, "" while it is not part of the build.
std::string PluginProgram();

// Sets an environment value while it lives (children started meanwhile
// inherit it); the old value comes back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// A program run to its end with its standard output and error collected.
struct RunResult {
    int status = -1;  // exit status; -1 when killed or not started
    std::vector<std::string> out;
    std::string err;
};
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs);

// While it lives, this process's standard error goes to a file, and so does
// that of every program started meanwhile (they inherit it); Text() is what
// was written so far. The old standard error comes back afterwards.
class CapturedStderr {
public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    bool Active() const { return saved_ >= 0; }
    std::string Text() const;

private:
    std::string file_;
    int saved_ = -1;
};

// A decoded TIFF: its first page as samples, rows top to bottom.
struct Tiff {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<uint32_t> samples;
    uint32_t at(int x, int y) const { return samples.at(static_cast<size_t>(y) * width + x); }
};
bool DecodeTiff(const std::vector<uint8_t>& bytes, Tiff& out);
// A file's bytes; those read before an error (a /proc file of a process that
// ended meanwhile) or none.
std::vector<uint8_t> ReadFile(const std::string& path);

// A status record as "16" or "32 'Ready for exposure!'" (text without its padding).
std::string StatusText(const std::vector<uint8_t>& record);
// The session's records as a list of codes and statuses, e.g. "6:16", "31", "24:0".
std::vector<std::string> Timeline(const host_peer::Session& s);

// Whether a run that asked for `asked` images stored the right number: those
// asked for, or one more. The plugin arms the next exposure before it sends an
// image, so one exposure may end before it takes the host's stop; its image is
// stored, never lost. A second would have to be taken whole between two of the
// host's commands.
bool StoredAsAsked(size_t stored, size_t asked);

// Every command the host sent so far has run once the answer to a query sent
// now is in (commands run in order of arrival).
bool Fence(host_peer::Session& s, int timeoutMs);
// Every message the plugin posted to itself before (a close it asked for
// among them) has been handled once the answer to an EnumeratePlugIns posted
// to its window now is in: its loop takes posted messages in order, and it
// answers that one in any state. False when no answer came within the time.
bool PostedFence(host_peer::Session& s, int timeoutMs);
// ShutdownPlugin, then the plugin ends with exit status 0 (gtest checks).
void ShutDown(host_peer::Session& s, int timeoutMs);

// Ends every process of the desktop that shows a capture application window
// (a hanging one outlives the plugin that started it).
void EndCaptureApplications();
// A visible window captioned "Radiography frame..." of the desktop now; 0 none.
HWND ExposureWindow();
// Pumps until such a window exists; its handle or 0.
HWND WaitForExposureWindow(int timeoutMs);

// Host paths of files below `folder` whose name matches `pattern` (ECMAScript, whole name).
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);

}  // namespace peer_test
