// A capture application whose exposures last long enough for a plugin that
// is still busy enhancing the previous image in a slow (debug or sanitizer)
// build to see the next exposure window: it runs the capture application
// installed beside it with a longer exposure, its own arguments passed on.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string self = argc > 0 ? argv[0] : "";
    const auto slash = self.rfind('/');
    if (slash == std::string::npos) {
        std::fprintf(stderr, "slow_exposure: started without a path\n");
        return 2;
    }
    // The installed program reads its settings from the folder it is started in.
    std::string program = self.substr(0, slash) + "/EZSensor.exe";
    std::vector<std::string> args = {program, "--exposure-ms", "3000"};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    execv(program.c_str(), av.data());
    std::perror("slow_exposure: execv");
    return 3;
}
