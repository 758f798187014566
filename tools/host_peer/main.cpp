// bx_host_peer: the imaging host's side of one capture, as a program of its own.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host_peer/host_peer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    host_peer::Options options;
    std::string error;
    if (!host_peer::ParseOptions(args, options, error)) {
        std::fprintf(stderr, "bx_host_peer: %s\n%s", error.c_str(), host_peer::UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(host_peer::UsageText().c_str(), stdout);
        return 0;
    }
    host_peer::Session session;
    return host_peer::RunCapture(
        session, options,
        [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        },
        [](const std::string& line) {
            std::fprintf(stderr, "bx_host_peer: %s\n", line.c_str());
            std::fflush(stderr);
        });
}
