// bx_host_peer: the imaging host's side of one capture, as a program of its own.
#include <signal.h>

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
    // A signal ends the run through the plugin's shutdown, so that neither the
    // plugin nor its capture application is left running on its own.
    struct sigaction sa = {};
    sa.sa_handler = [](int sig) { host_peer::RequestStop(sig); };
    sigemptyset(&sa.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&stops, sig);
    }
    // A starter may block these signals until the handler is set (a stop that
    // came meanwhile waits, pending, and is taken now).
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    host_peer::Session session;
    const int status = host_peer::RunCapture(
        session, options,
        [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        },
        [](const std::string& line) {
            std::fprintf(stderr, "bx_host_peer: %s\n", line.c_str());
            std::fflush(stderr);
        });
    const int stop = host_peer::StopSignal();
    return stop != 0 ? 128 + stop : status;
}
