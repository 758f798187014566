/*
 * Starts host processes with posix_spawn and exposes them through handles that can be waited on,
 * queried and killed. A command line is cut into program and arguments, the program is looked up
 * as a host file, and Spawn wraps the new pid in a ProcessObject held by a handle. Each object
 * shares its ProcessState with a detached watcher thread, so a child is collected even after its
 * handle is closed. Collecting and killing both happen under the state's mutex, and the exit
 * status is recorded once, by whichever caller collects first.
 */
#include "platform/win32/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/error.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"

extern char** environ;

namespace {

// What a process handle knows of its process. A watcher thread shares it, so
// the process is collected as soon as it ends, whether or not a handle to it
// is still open: an ended child never stays behind as a zombie.
struct ProcessState {
    explicit ProcessState(pid_t p) : pid(p) {}

    // Collects the exit status when the process has ended (mutex held).
    bool Reap() {
        // The id may belong to another process once collected, so waitpid must not be called a
        // second time.
        if (ended) return true;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        ended = true;
        if (r < 0) {
            exitCode = 0;  // already collected elsewhere: nothing more to know
        } else if (terminated) {
            // The code given to TerminateProcess replaces the status, which would otherwise read
            // as SIGKILL, 128 + 9 = 137.
            exitCode = terminateCode;
        } else if (WIFEXITED(status)) {
            // An exit status lies between 0 and 255, so a normal end cannot be mistaken for
            // STILL_ACTIVE (259).
            exitCode = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
        }
        return true;
    }

    // Guards the fields below except `pid`, which is constant and may be read without it.
    std::mutex mutex;
    const pid_t pid;
    bool ended = false;
    bool terminated = false;
    UINT terminateCode = 0;
    DWORD exitCode = STILL_ACTIVE;
};

// Waits for the end without collecting it (WNOWAIT), then collects it under
// the mutex: until then the id cannot be reused, so a TerminateProcess that
// holds the mutex never signals a stranger.
void WatchProcess(const std::shared_ptr<ProcessState>& state) {
    // The lambda holds its own shared_ptr, so the state outlives the ProcessObject when the last
    // handle is closed first.
    std::thread([state] {
        siginfo_t info{};
        int r;
        do {
            r = waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        std::lock_guard<std::mutex> lock(state->mutex);
        // Returns at once if a caller of Ended, ExitCode or Terminate has collected the process in
        // the meantime.
        state->Reap();
    }).detach();
}

// The kernel object behind a process handle. Its methods take the mutex for one step at a time, so
// a long Wait does not block a Terminate from another thread.
class ProcessObject : public bx::KernelObject {
public:
    explicit ProcessObject(pid_t pid) : state_(std::make_shared<ProcessState>(pid)) { WatchProcess(state_); }

    pid_t Pid() const { return state_->pid; }

    bool Ended() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->Reap();
    }

    DWORD ExitCode() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->Reap()) return STILL_ACTIVE;
        return state_->exitCode;
    }

    bool Terminate(UINT code) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Collects first, so a process already known to have ended is not signalled. The mutex
        // stays held through kill, which keeps the id from being freed in between.
        if (state_->Reap()) return false;
        if (kill(state_->pid, SIGKILL) != 0) return false;
        // Set before the mutex is released, so the Reap that sees the process end already finds
        // the chosen code.
        state_->terminated = true;
        state_->terminateCode = code;
        return true;
    }

    // True once the process has ended, waiting up to `ms` (INFINITE: for ever).
    bool Wait(DWORD ms) {
        using clock = std::chrono::steady_clock;
        auto deadline = clock::now() + std::chrono::milliseconds(ms);
        // Gives -1 where the kernel lacks the call; the loop then sleeps and looks again.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, state_->pid, 0));
        bool done = false;
        for (;;) {
            // Checked before the time left, so a wait of 0 ms still reports a process that has
            // already ended.
            if (Ended()) {
                done = true;
                break;
            }
            int slice = 50;  // without a pidfd, look again this often
            if (ms != INFINITE) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
                if (left <= 0) break;
                // Shortens the last round so the deadline is not overrun: with 20 ms left the
                // slice is 20, not 50.
                if (left < slice) slice = static_cast<int>(left);
            }
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                // Wakes as soon as the process ends; the slice only limits how long one round
                // lasts. The result is not needed, since Ended decides.
                poll(&p, 1, slice);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(slice < 5 ? slice : 5));
            }
        }
        if (pidfd >= 0) close(pidfd);
        return done;
    }

private:
    std::shared_ptr<ProcessState> state_;
};

bool IsFile(const std::string& host) {
    struct stat st;
    // stat follows links, so a link to a regular file counts as a program. An empty name is what
    // HostPath gives for an unmapped path.
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasExtension(const std::string& path) {
    auto sep = path.find_last_of("\\/");
    auto dot = path.rfind('.');
    // A dot in a folder name does not count: in "a.b\run" the dot is at 1 and the separator at 3,
    // so ".exe" will be tried.
    return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

// The host file of a program name; "" when there is none.
std::string FindProgram(const std::string& program) {
    std::string host = bx::HostPath(program);
    if (IsFile(host)) return host;
    if (!HasExtension(program)) {
        host = bx::HostPath(program + ".exe");
        if (IsFile(host)) return host;
    }
    return {};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The arguments after the program's name, by the run-time's rules.
std::vector<std::string> SplitArguments(const std::string& s, size_t i) {
    std::vector<std::string> out;
    const size_t n = s.size();
    for (;;) {
        while (i < n && IsBlank(s[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = s[i];
            if (!quoted && IsBlank(c)) break;
            if (c == '\\') {
                size_t m = 0;
                while (i < n && s[i] == '\\') {
                    ++m;
                    ++i;
                }
                // Backslashes matter only before a quote. For two of them and a quote, one
                // backslash is added and the quote is left for the next round to open or close a
                // group; for one and a quote, m % 2 is 1 and a literal quote is added.
                if (i < n && s[i] == '"') {
                    arg.append(m / 2, '\\');
                    if (m % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(m, '\\');
                }
            } else if (c == '"') {
                // A doubled quote inside a group adds one quote and the group stays open.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        // Reached for a bare "" as well, so an empty quoted argument is kept. An unclosed quote
        // runs to the end of the line.
        out.push_back(std::move(arg));
    }
    return out;
}

}  // namespace

namespace bx {

namespace {

Process Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::string& currentDirectory, bool detached) {
    Process result;
    std::string host = FindProgram(program);
    if (host.empty()) {
        // An unmappable name is told apart from one that maps to a place where no such file
        // exists.
        SetLastError(HostPath(program).empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return result;
    }
    std::string dir;
    if (!currentDirectory.empty()) {
        dir = HostPath(currentDirectory);
        struct stat st;
        if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return result;
        }
    }

    std::vector<char*> argv;
    // argv holds pointers into `host` and `args`, so both must stay unchanged until posix_spawn
    // has returned. The child sees its host path as argument 0.
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Only the standard streams go to the child, whatever a library opened.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) {
        static const char kNull[] = "/dev/null";
        // File actions run in the order they were added; these replace descriptors 0 to 2, which
        // the close above leaves alone.
        posix_spawn_file_actions_addopen(&actions, 0, kNull, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, kNull, O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, kNull, O_WRONLY, 0);
        flags |= POSIX_SPAWN_SETSID;
    }
    // `host` is absolute, so changing the child's folder does not affect which file is run.
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise pass through to the new program, so it starts
    // with nothing blocked and default handling.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    // The error comes back as the return value, not in errno.
    int rc = posix_spawn(&pid, host.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND
                     : rc == EACCES || rc == EPERM ? ERROR_ACCESS_DENIED
                     : rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT
                                     : ERROR_INVALID_FUNCTION);
        return result;
    }
    auto object = std::make_shared<ProcessObject>(pid);
    // From here on the watcher thread is running and will collect the child, whatever happens to
    // the handle.
    result.handle = AddHandle(object);
    if (!result.handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return result;  // the object collects the child
    }
    result.id = static_cast<DWORD>(pid);
    return result;
}

}  // namespace

Process StartProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::string& currentDirectory) {
    return Spawn(program, args, currentDirectory, false);
}

Process StartDetachedProcess(const std::string& program, const std::vector<std::string>& args) {
    return Spawn(program, args, {}, true);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> out;
    const std::string& s = commandLine;
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    // An empty or blank line gives an empty list, without even a program name.
    if (i >= s.size()) return out;
    std::string program;
    if (s[i] == '"') {
        // Backslashes are plain text in the program's name, so the next quote ends it; without one
        // the name runs to the end of the line.
        size_t end = s.find('"', i + 1);
        if (end == std::string::npos) end = s.size();
        program = s.substr(i + 1, end - i - 1);
        i = end < s.size() ? end + 1 : end;
    } else {
        size_t end = i;
        while (end < s.size() && !IsBlank(s[end])) ++end;
        program = s.substr(i, end - i);
        i = end;
    }
    out.push_back(std::move(program));
    auto rest = SplitArguments(s, i);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

bool ResolveCommandLine(const std::string& commandLine, std::string& program,
                        std::vector<std::string>& args) {
    const std::string& s = commandLine;
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i < s.size() && s[i] == '"') {
        auto parts = SplitCommandLine(s);
        // A quoted name is taken whole, with no search for shorter or longer names.
        if (parts.empty() || FindProgram(parts[0]).empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        program = parts[0];
        args.assign(parts.begin() + 1, parts.end());
        return true;
    }
    size_t end = i;
    while (end < s.size()) {
        while (end < s.size() && !IsBlank(s[end])) ++end;
        // Each round extends the candidate by one more word. For "C:\My App\run x", "C:\My" is
        // tried first, then "C:\My App\run"; if that exists, "x" is the only argument. FindProgram
        // also tries each candidate with ".exe" when it has no extension.
        std::string candidate = s.substr(i, end - i);
        if (!candidate.empty() && !FindProgram(candidate).empty()) {
            program = candidate;
            args = SplitArguments(s, end);
            return true;
        }
        while (end < s.size() && IsBlank(s[end])) ++end;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

}  // namespace bx

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto p = bx::HandleAs<ProcessObject>(handle);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return p->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    auto p = bx::HandleAs<ProcessObject>(process);
    if (!p || !exitCode) {
        // A bad handle is reported ahead of a missing result pointer.
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = p->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto p = bx::HandleAs<ProcessObject>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!p->Terminate(exitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a process that has ended
        return FALSE;
    }
    return TRUE;
}

DWORD GetProcessId(HANDLE process) {
    auto p = bx::HandleAs<ProcessObject>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(p->Pid());
}

namespace vb {

int32_t Shell(const std::string& pathName, int16_t windowStyle) {
    // The style is only checked against the known values; it has no effect on how the program is
    // started.
    switch (windowStyle) {
    case vbHide: case vbNormalFocus: case vbMinimizedFocus: case vbMaximizedFocus:
    case vbNormalNoFocus: case vbMinimizedNoFocus:
        break;
    default:
        com::Raise(com::errInvalidProcedureCall, "Shell");
    }
    std::string program;
    std::vector<std::string> args;
    if (!bx::ResolveCommandLine(pathName, program, args)) com::Raise(com::errFileNotFound, "Shell");
    bx::Process p = bx::StartProcess(program, args);
    if (!p.handle) {
        // The file can disappear between the lookup and the start, so a missing file is reported
        // the same way here.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) com::Raise(com::errFileNotFound, "Shell");
        com::Raise(com::errInvalidProcedureCall, "Shell");
    }
    CloseHandle(p.handle);  // Shell does not wait; the child is collected when it ends
    return static_cast<int32_t>(p.id);
}

}  // namespace vb
