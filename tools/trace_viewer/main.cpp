// The reader of the plugin's trace mailslot: it creates the mailslot and
// prints every line on standard output as it arrives, until interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/handles.h"
#include "platform/win32/mailslot.h"
#include "plugins/host_interface/mdlTrace.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main() {
    struct sigaction sa = {};
    sa.sa_handler = &OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (!mdlTrace::OpenTrace(true)) return 1;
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
