#include "platform/forms/screen/tests/support/display.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QWindow>

#include "platform/forms/screen/renderer.h"
#include "platform/win32/message.h"

namespace screentest {

namespace {

struct Xvfb {
    pid_t pid = -1;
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

// Xvfb picks a free display number and writes it to the descriptor given.
bool Start(Xvfb& x) {
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) {
        x.state = Display::Missing;
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        x.problem = "no pipe for Xvfb";
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {program, "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    x.pid = ::fork();
    if (x.pid == 0) {
        ::close(fds[0]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (x.pid < 0 || number.empty()) {
        x.problem = "Xvfb did not start";
        return false;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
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
        x.problem = "the renderer cannot open the display";
        x.state = Display::Failed;
        return x.state;
    }
    x.state = Display::Ready;
    return x.state;
}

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
