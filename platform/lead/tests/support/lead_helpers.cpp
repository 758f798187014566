/*
 * Makes gray test images, draws them as text, runs outside programs and moves bytes to and from
 * disk. Images are row by row sample arrays indexed as y times width plus x. The functions share
 * no state, so tests may call them in any order. A failed pipe, fork or write throws, while a
 * program's own failure comes back as a status.
 */
#include "lead_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace leadtest {

bx::lead::Bitmap Pattern(int32_t w, int32_t h, int32_t bits) {
    bx::lead::Bitmap b;
    b.width = w;
    b.height = h;
    b.bits = bits;
    // For 12 bits max is 4095, so the remainder by 4096 below spans 0 to 4095.
    const uint32_t max = (1u << bits) - 1;
    b.samples.resize(size_t(w) * size_t(h));
    uint32_t state = 12345;
    for (size_t i = 0; i < b.samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        b.samples[i] = uint16_t((state >> 8) % (max + 1));
    }
    // Needs at least one sample; a single one ends up as max.
    b.samples.front() = 0;
    b.samples.back() = uint16_t(max);
    return b;
}

std::string Run(const std::vector<std::string>& argv, int& status) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Error output joins the same pipe, so tests also see a tool's warnings.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent holds the write end, the read loop below would never reach end of file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    // Waiting comes after draining the pipe, since a child blocked on a full pipe would never
    // exit.
    waitpid(pid, &st, 0);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> Picture(const bx::lead::Bitmap& b, uint16_t painted) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.height; ++y) {
        std::string r;
        for (int32_t x = 0; x < b.width; ++x) r += b.samples[size_t(y) * b.width + x] == painted ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

}  // namespace leadtest
