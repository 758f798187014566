// The reader of the plugin's trace mailslot: it creates the mailslot and
// prints every line on standard output as it arrives, until interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/mailslot.h"
#include "plugins/host_interface/mdlTrace.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

constexpr const char* kUsage =
    "usage: trace_viewer\n"
    "Creates the trace mailslot of this desktop (BX_DESKTOP) and prints each line\n"
    "that a plugin writes there, as it arrives, until interrupted (Ctrl-C, SIGTERM).\n"
    "A plugin writes its trace only when the viewer runs before the plugin starts;\n"
    "scripts/capture --trace starts one on its run's desktop.\n";

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "trace_viewer: unknown option \"%s\"\n%s", a.c_str(), kUsage);
        return 2;
    }
    struct sigaction sa = {};
    sa.sa_handler = &OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (!mdlTrace::OpenTrace(true)) {
        std::fprintf(stderr, "trace_viewer: cannot create %s; is another viewer running on this desktop?\n",
                     mdlTrace::kServerName);
        return 1;
    }
    const HANDLE slot = mdlTrace::TraceHandle();
    std::fprintf(stderr, "Listening on %s\n", mdlTrace::kServerName);

    char buffer[mdlTrace::kMaxMessage + 1];
    while (!g_stop) {
        DWORD next = MAILSLOT_NO_MESSAGE;
        if (!GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr)) break;
        if (next == MAILSLOT_NO_MESSAGE) {
            usleep(10000);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(slot, buffer, mdlTrace::kMaxMessage, &got, nullptr)) {
            // A message larger than the mailslot allows is dropped by the writer;
            // anything else read here is a line.
            usleep(10000);
            continue;
        }
        const size_t len = strnlen(buffer, got);
        std::fwrite(buffer, 1, len, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    mdlTrace::CloseTrace();
    return 0;
}
