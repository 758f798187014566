/*
 * Runs a scripted host as a separate process and reads back what it wrote to its journal. HostRun
 * writes the script, starts the program and polls the journal until a start line names the window;
 * Connect then binds a new link object to that window on the calling thread. The installed variant
 * goes through the registry path and the default script and journal instead, for hosts the link
 * starts by itself. That path value is shared: Connect and LongSearch overwrite it and do not put
 * it back, so InstallHost has to come after them.
 */
#include "link/tests/support/link_host_run.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com/classes.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/environment.h"
#include "platform/win32/handles.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "tools/link_host/link_host.h"

namespace fs = std::filesystem;

namespace link_test {

namespace {

// Two digits make a byte: "0aff" gives 10 and 255. A single digit left at the end is dropped, and
// text that is not hexadecimal makes stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string HostProgram() {
    return (fs::path(bx::testing::ProgramDir()) / "bx_link_host").string();
}

}  // namespace

// A missing word and a word without leading digits both read as 0, so callers need no bounds
// check.
long Entry::Number(size_t i) const {
    return i < fields.size() ? std::strtol(fields[i].c_str(), nullptr, 10) : 0;
}

// Reads the whole file anew at each call, which suits polling while the host is still writing. A
// file that does not exist yet gives an empty list.
std::vector<Entry> ReadJournal(const std::string& file) {
    std::vector<Entry> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        Entry e;
        std::istringstream words(line);
        words >> e.kind;
        if (e.kind == "arg") {
            // The text starts after "arg" and one space. It is taken uncut because splitting into
            // words would lose the spaces inside an argument.
            e.fields.push_back(line.size() > 4 ? line.substr(4) : std::string());
        } else {
            std::string w;
            while (words >> w) e.fields.push_back(w);
            // The fifth word of a request is its record in hexadecimal. It moves to bytes, leaving
            // four words in fields; a request with another word count keeps bytes empty.
            if (e.kind == "request" && e.fields.size() == 5) {
                e.bytes = FromHex(e.fields[4]);
                e.fields.pop_back();
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<Entry> EntriesOf(const std::vector<Entry>& journal, const std::string& kind) {
    std::vector<Entry> out;
    for (const auto& e : journal)
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::vector<Entry> RequestsOf(const std::vector<Entry>& journal, long code, long function) {
    std::vector<Entry> out;
    for (const auto& e : EntriesOf(journal, "request"))
        if (e.Number(0) == code && (function < 0 || Le32(e.bytes, 4) == function)) out.push_back(e);
    return out;
}

int32_t Le32(const std::vector<uint8_t>& b, size_t o) {
    if (o + 4 > b.size()) return 0;
    // Widening to unsigned first matters for the top byte: 0xFF shifted by 24 does not fit a
    // signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(b[o]) | (static_cast<uint32_t>(b[o + 1]) << 8) |
                                (static_cast<uint32_t>(b[o + 2]) << 16) | (static_cast<uint32_t>(b[o + 3]) << 24));
}

std::string FieldText(const std::vector<uint8_t>& b, size_t offset, size_t width) {
    std::string s;
    for (size_t i = offset; i < offset + width && i < b.size() && b[i] != 0; ++i) s.push_back(static_cast<char>(b[i]));
    return s;
}

void WriteFile(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
}

std::string MakeFolderOnC(const std::string& stem) {
    static int made = 0;
    // The process id separates test programs running side by side, the counter the folders made
    // within one of them.
    const fs::path dir = fs::path(bx::DriveCFolder()) / "Tmp" / (stem + "." + std::to_string(::getpid()) + "." +
                                                                 std::to_string(++made));
    fs::create_directories(dir);
    return dir.string();
}

HostRun::HostRun(const std::string& script, const std::string& stem) {
    const std::string dir = bx::testing::MakeTempDir(stem);
    scriptFile_ = dir + "/script";
    journalFile_ = dir + "/journal";
    // The script must be on disk before the process starts, since the host is given its path at
    // launch.
    WriteFile(scriptFile_, script);
    process_ = bx::StartProcess(HostProgram(), {"--script", scriptFile_, "--journal", journalFile_});
}

HostRun::~HostRun() {
    if (process_.handle) {
        TerminateProcess(process_.handle, 1);
        // Termination is not immediate; the wait, 5 seconds at most, lets the host be gone before
        // the next test starts its own.
        WaitForSingleObject(process_.handle, 5000);
        CloseHandle(process_.handle);
    }
}

bool HostRun::Running() {
    DWORD code = 0;
    return process_.handle && GetExitCodeProcess(process_.handle, &code) && code == STILL_ACTIVE;
}

HWND HostRun::WaitStarted(int realMs) {
    bx::PumpUntil(
        [&] {
            for (const auto& e : ReadJournal(journalFile_))
                if (e.kind == "start") wnd_ = static_cast<HWND>(e.Number(1));
            // A host that ended early stops the wait at once, with 0 as the window, instead of
            // using up the full time.
            return wnd_ != 0 || !Running();
        },
        realMs);
    return wnd_;
}

std::shared_ptr<BXLink::Appl> Connect(HostRun& host) {
    if (host.WaitStarted() == 0) return nullptr;
    LongSearch search;
    auto appl = com::CreateObjectAs<BXLink::Appl>("BXLink.Appl");
    std::string name, version;
    // Success is not enough: the link must have found this host's window, not another one on the
    // desktop. The state is the calling thread's, so the object belongs on that thread.
    if (appl->InitApplication(name, version) != 1 || BXLink::ThreadState().HostWnd != host.Window()) return nullptr;
    return appl;
}

void SetMachineValue(const std::string& folder, const std::string& name, DWORD type, const std::string& bytes) {
    const std::string key = "SOFTWARE\\Vantro Data AB\\Brixola 3" + (folder.empty() ? "" : "\\" + folder);
    HKEY h = 0;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h,
                    nullptr);
    RegSetValueExA(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(h);
}

void SetHostPath(const std::string& windowsPath) {
    // A registry string is stored with its closing NUL, which the size of a std::string leaves
    // out.
    SetMachineValue("", "BrixolaPath", REG_SZ, windowsPath + '\0');
}

void InstallHost(const std::string& windowsPath, const std::string& script) {
    const fs::path target = bx::HostPath(windowsPath);
    fs::create_directories(target.parent_path());
    std::error_code ec;
    // create_symlink fails on an existing name, so the link of an earlier installation goes first.
    fs::remove(target, ec);
    fs::create_symlink(HostProgram(), target);
    SetHostPath(windowsPath);
    WriteFile(link_host::DefaultScript(), script);
}

std::vector<Entry> InstalledHostJournal() {
    return ReadJournal(link_host::DefaultJournal());
}

void EndHosts(const std::vector<Entry>& journal) {
    // A missing process id reads as 0, and kill with 0 would hit the test's own process group.
    for (const auto& e : EntriesOf(journal, "start"))
        if (e.Number(0) > 0) ::kill(static_cast<pid_t>(e.Number(0)), SIGKILL);
}

LongSearch::LongSearch() {
    SetHostPath("C:\\Missing\\Brixola3.exe");
}

void OnFreshThread(const std::function<void()>& body) {
    std::thread t(body);
    // Joining keeps locals captured by reference alive for the whole run of the body.
    t.join();
}

int32_t UntilZero(const std::function<int32_t()>& check, int tries) {
    int32_t r = check();
    // The call above was the first try, so counting starts at 1; even with tries at 0 the check
    // runs once.
    for (int i = 1; i < tries && r != 0; ++i) r = check();
    return r;
}

void Pump(int64_t clockMs) {
    bx::PumpFor(clockMs);
}

}  // namespace link_test
