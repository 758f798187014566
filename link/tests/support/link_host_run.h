// The stand-in host as the link's tests use it: started on the test's private
// desktop with a script, its journal read back and decoded at the records'
// byte offsets (not with the library's own structures), and its installation
// at the registry's host path on drive C:.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Appl.h"
#include "platform/forms/user.h"
#include "platform/win32/process.h"
#include "platform/win32/types.h"

namespace link_test {

// One line of a host's journal.
struct Entry {
    std::string kind;                 // start, arg, discovery, request, closed, end
    std::vector<std::string> fields;  // the words after the kind (for "arg": the whole text)
    std::vector<uint8_t> bytes;       // a request's record
    long Number(size_t i) const;
};
std::vector<Entry> ReadJournal(const std::string& file);
std::vector<Entry> EntriesOf(const std::vector<Entry>& journal, const std::string& kind);

// The requests of that code in a journal; with `function`, only the general
// requests of that function.
std::vector<Entry> RequestsOf(const std::vector<Entry>& journal, long code, long function = -1);

int32_t Le32(const std::vector<uint8_t>& bytes, size_t offset);
// The text of a fixed field: its bytes up to the first NUL.
std::string FieldText(const std::vector<uint8_t>& bytes, size_t offset, size_t width);

void WriteFile(const std::string& file, const std::string& text);

// A fresh folder on the sandbox's drive C: (a host path), where the host
// delivers images; its Windows path is bx::WindowsPath of it.
std::string MakeFolderOnC(const std::string& stem);

// A host started by the test with its own script and journal; ended when the
// object goes.
class HostRun {
public:
    explicit HostRun(const std::string& script, const std::string& stem = "host");
    ~HostRun();
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    // Pumps until the host journaled its start; its main window or 0.
    HWND WaitStarted(int realMs = 20000);
    HWND Window() const { return wnd_; }
    DWORD ProcessId() const { return process_.id; }
    void SetScript(const std::string& script) { WriteFile(scriptFile_, script); }
    std::vector<Entry> Journal() const { return ReadJournal(journalFile_); }
    bool Running();

private:
    std::string scriptFile_, journalFile_;
    bx::Process process_;
    HWND wnd_ = 0;
};

// A new link object connected to the started host, or none.
std::shared_ptr<BXLink::Appl> Connect(HostRun& host);

// Installs the stand-in as the imaging host: the program (a link to the
// built one) at `windowsPath` on drive C:, and the machine value naming it.
// Its script and journal are the desktop's defaults, since the link starts it
// with nothing but its two switches.
void InstallHost(const std::string& windowsPath, const std::string& script);
// A machine value of the host's settings (below its key; `folder` "" for the
// key itself), as the registry value's bytes.
void SetMachineValue(const std::string& folder, const std::string& name, DWORD type, const std::string& bytes);
// The path value of the installed host, as the connection provider reads it.
void SetHostPath(const std::string& windowsPath);
std::vector<Entry> InstalledHostJournal();
// Ends the processes that journaled their start in `journal`.
void EndHosts(const std::vector<Entry>& journal);

// While it lives, the installed host program is one that cannot start, so a
// search that a busy machine answers late goes on for its whole time instead
// of falling into stub mode; the launch's message box is taken quietly.
class LongSearch {
public:
    LongSearch();
    bx::ScriptedUser user;

private:
    bx::UserScope scope_{user};
};

// Runs `body` on a thread of its own, which gets the link's per-thread state
// fresh, and waits for it.
void OnFreshThread(const std::function<void()>& body);

// Runs `check` until it gives 0, at most `tries` times; its last result. The
// reconnection inside a host check searches only briefly, which a slow
// machine may miss once.
int32_t UntilZero(const std::function<int32_t()>& check, int tries = 10);

// Pumps for `clockMs` of the platform clock.
void Pump(int64_t clockMs);

}  // namespace link_test
