// Arbitrary datagrams sent straight to the trace mailslot's socket, as any
// program of the desktop could, and read the way the trace viewer reads
// them: every message up to the trace's size arrives whole and in order,
// anything longer is dropped, and the reader is never left stuck.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/mailslot.h"
#include "plugins/host_interface/mdlTrace.h"

namespace {

int g_sock = -1;
sockaddr_un g_addr{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/bxfz_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("BX_DESKTOP", dir, 1);
    if (!mdlTrace::OpenTrace(true)) std::abort();
    const std::string path = bx::MailslotSocketPath(mdlTrace::kTraceMailslotName);
    if (path.size() >= sizeof g_addr.sun_path) std::abort();
    g_addr.sun_family = AF_UNIX;
    std::memcpy(g_addr.sun_path, path.c_str(), path.size() + 1);
    g_sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (g_sock < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HANDLE slot = mdlTrace::TraceHandle();
    char buffer[mdlTrace::kMaxMessage + 1];
    // Each datagram: two bytes of length (up to 1023), then its bytes.
    size_t at = 0;
    while (at + 2 <= size) {
        size_t len = (static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8) & 0x3FF;
        at += 2;
        len = std::min(len, size - at);
        std::vector<uint8_t> msg(data + at, data + at + len);
        at += len;
        if (::sendto(g_sock, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&g_addr),
                     sizeof g_addr) != static_cast<ssize_t>(msg.size()))
            std::abort();

        DWORD next = 0, count = 0;
        if (!GetMailslotInfo(slot, nullptr, &next, &count, nullptr)) std::abort();
        if (msg.size() > mdlTrace::kMaxMessage) {
            if (next != MAILSLOT_NO_MESSAGE || count != 0) std::abort();  // dropped, not left in the way
            continue;
        }
        if (next != msg.size() || count != 1) std::abort();
        DWORD got = 0;
        if (!ReadFile(slot, buffer, mdlTrace::kMaxMessage, &got, nullptr)) std::abort();
        if (got != msg.size() || (got && std::memcmp(buffer, msg.data(), got) != 0)) std::abort();
    }
    return 0;
}
