// A child program for the process, instance and mailslot tests. Its first
// argument names what to do; results go to files or the exit code.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/mailslot.h"
#include "platform/win32/system.h"

namespace {

bool Exists(const char* path) { return access(path, F_OK) == 0; }

void Touch(const char* path) { std::ofstream(path) << "x"; }

// Waits (at most a minute) until `path` exists.
void WaitFor(const char* path) {
    for (int i = 0; i < 6000 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    std::string mode = argv[1];
    if (mode == "args" && argc >= 3) {
        // Every argument after the output file, each followed by a NUL. The
        // file takes its name only when whole: a test that waits for it to
        // appear then reads all of it.
        const std::string part = std::string(argv[2]) + ".part";
        {
            std::ofstream out(part, std::ios::binary);
            for (int i = 3; i < argc; ++i) out.write(argv[i], static_cast<std::streamsize>(std::strlen(argv[i]) + 1));
            if (!out.flush()) return 1;
        }
        return std::rename(part.c_str(), argv[2]) == 0 ? 0 : 1;
    }
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "cwd" && argc >= 3) {
        char buf[4096] = {};
        if (!getcwd(buf, sizeof buf - 1)) return 1;
        std::ofstream(argv[2]) << buf;
        return 0;
    }
    if (mode == "fds" && argc >= 3) {
        // The descriptors open in this process, one per line.
        std::string list;
        if (DIR* d = opendir("/proc/self/fd")) {
            int own = dirfd(d);
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
                list += std::string(e->d_name) + "\n";
            }
            closedir(d);
        }
        std::ofstream(argv[2]) << list;
        return 0;
    }
    if (mode == "prev") {
        // Exit code 1 when another instance holds the lock; optionally holds
        // its own until told to let go.
        bool previous = bx::PrevInstance();
        if (argc >= 4) {
            Touch(argv[2]);
            WaitFor(argv[3]);
        }
        return previous ? 1 : 0;
    }
    if (mode == "mailslot" && argc >= 4) {
        HANDLE h = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, 0);
        if (h == INVALID_HANDLE_VALUE) return 1;
        DWORD written = 0;
        BOOL ok = WriteFile(h, argv[3], static_cast<DWORD>(std::strlen(argv[3]) + 1), &written, nullptr);
        CloseHandle(h);
        return ok ? 0 : 2;
    }
    return 100;
}
