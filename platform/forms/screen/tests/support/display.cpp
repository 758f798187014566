#include "platform/forms/screen/tests/support/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <QWindow>

#include "platform/forms/screen/renderer.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/message.h"

namespace screentest {

namespace {

// A loaded machine starting dozens of servers at once needs a few seconds
// per server; one that has not reported by then is not coming.
constexpr int kStartMs = 20000;
constexpr int kAttempts = 3;

struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Display state = Display::Missing;
    bool tried = false;
    std::string problem;
};

Xvfb& Server() {
    static Xvfb x;
    return x;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// The last lines the server wrote, to name why it failed.
std::string Tail(const std::string& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::string out;
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) out += "\n    " + lines[i];
    return out.empty() ? " (it wrote nothing)" : out;
}

std::string Ended(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

void Stop(Xvfb& x) {
    if (x.pid <= 0) return;
    ::kill(x.pid, SIGKILL);
    ::waitpid(x.pid, nullptr, 0);
    x.pid = -1;
}

// Whether a client can open the display and get an answer from it.
std::string Reach(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(c);
    std::string problem;
    if (error) {
        problem = "display " + display + " refuses a client (xcb error " + std::to_string(error) + ")";
    } else {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        if (!r) problem = "display " + display + " does not answer a client";
        std::free(r);
    }
    xcb_disconnect(c);
    return problem;
}

// One server on a display number it finds free itself (-displayfd: it
// binds the number's sockets before it reports it, so parallel servers
// never share one). The server dies with this process however it ends
// (parent-death signal), never resets when its last client leaves (a
// client arriving during a reset is refused), and writes into the sandbox,
// never into the test's output, which it would otherwise hold open. An
// empty string when the display answers; otherwise why not.
std::string StartOnce(const std::string& program, const std::string& log, Xvfb& x) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe for Xvfb";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> args = {program, "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // The parent-death signal follows the thread that forks: the tests ask
    // for the screen on the main thread.
    x.pid = ::fork();
    if (x.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        ::setpgid(0, 0);  // signals for the test's group reach the server only through the test's end
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        if (fds[1] == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(fds[1], 3) != 3) ::_exit(126);
        ::close_range(4, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    if (x.pid < 0) {
        ::close(fds[0]);
        return "cannot start Xvfb";
    }
    std::string number;
    std::string problem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            problem = "Xvfb reported no display within " + std::to_string(kStartMs / 1000) + " s:" + Tail(log);
            break;
        }
        char c;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && c >= '0' && c <= '9' && number.size() < 5) {
            number += c;
            continue;
        }
        if (n == 1 && c == '\n' && !number.empty()) break;
        // The descriptor closes early only when the server ends.
        int status = 0;
        for (int i = 0; n == 0 && i < 200 && x.pid > 0; ++i) {
            if (::waitpid(x.pid, &status, WNOHANG) == x.pid) x.pid = -1;
            else ::usleep(10000);
        }
        if (x.pid < 0) problem = "Xvfb " + Ended(status) + " before it reported a display:" + Tail(log);
        else problem = "Xvfb reported no display number:" + Tail(log);
        break;
    }
    ::close(fds[0]);
    if (problem.empty()) {
        x.display = ":" + number;
        problem = Reach(x.display);
        if (!problem.empty()) problem += ":" + Tail(log);
    }
    if (!problem.empty()) Stop(x);
    return problem;
}

bool Start(Xvfb& x) {
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) {
        x.state = Display::Missing;
        return false;
    }
    // A fresh server for each attempt: one that started badly is not trusted.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::string log = bx::testing::SandboxRoot() + "/xvfb." + std::to_string(attempt) + ".log";
        const std::string problem = StartOnce(program, log, x);
        if (problem.empty()) break;
        x.problem += (x.problem.empty() ? "" : "\n") + problem;
        if (attempt == kAttempts) return false;
    }
    x.problem.clear();
    ::setenv("DISPLAY", x.display.c_str(), 1);
    // The toolkit keeps its runtime files only in a private folder.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) ::chmod(run, 0700);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    return true;
}

class StopServer : public ::testing::Environment {
public:
    void TearDown() override {
        Xvfb& x = Server();
        if (x.pid > 0) {
            ::kill(x.pid, SIGTERM);
            ::waitpid(x.pid, nullptr, 0);
            x.pid = -1;
        }
    }
};
[[maybe_unused]] ::testing::Environment* const g_stop = ::testing::AddGlobalTestEnvironment(new StopServer);

}  // namespace

Display Screen() {
    Xvfb& x = Server();
    if (x.tried) return x.state;
    x.tried = true;
    if (!Start(x)) {
        if (x.state != Display::Missing || !x.problem.empty()) x.state = Display::Failed;
        return x.state;
    }
    if (!bx::screen::Attach()) {
        x.problem = "the renderer cannot open display " + x.display;
        x.state = Display::Failed;
        return x.state;
    }
    x.state = Display::Ready;
    return x.state;
}

pid_t ScreenServer() { return Server().pid; }

const std::string& ScreenProblem() { return Server().problem; }

std::shared_ptr<vb::Form> NewTestForm(const std::string& name, int widthPx, int heightPx) {
    auto f = vb::NewForm<vb::Form>(name);
    f->Set("BorderStyle", vb::vbFixedSingle);
    f->SetClientSize(widthPx * vb::kTwipsPerPixel, heightPx * vb::kTwipsPerPixel);
    f->Move(100 * vb::kTwipsPerPixel, 80 * vb::kTwipsPerPixel);
    return f;
}

QWidget* ShowOnScreen(vb::Form& form) {
    form.Show();
    bx::screen::Flush();
    QWidget* w = bx::screen::WindowOf(form);
    if (!w) return nullptr;
    bx::PumpUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 10000);
    return w;
}

QImage Grab(QWidget* w) {
    bx::screen::Flush();
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor Rgb(int32_t colorref) {
    return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

}  // namespace screentest
