// EZSensor: the sensor's capture application as the capture plugin starts it.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ezsensor/ezsensor.h"

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip and the range is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ezsensor::Options options;
    std::string error;
    if (!ezsensor::ParseOptions(args, options, error)) {
        std::fprintf(stderr, "EZSensor: %s\n%s", error.c_str(), ezsensor::UsageText().c_str());
        return ezsensor::kExitBadUsage;
    }
    // Tested after parsing, so --help beside a bad option still ends with the usage error.
    if (options.help) {
        std::fputs(ezsensor::UsageText().c_str(), stdout);
        return ezsensor::kExitDone;
    }
    ezsensor::Settings settings = ezsensor::ReadSettings(ezsensor::ProgramFolder(argc > 0 ? argv[0] : nullptr));
    // BacklogFolder on an unmapped drive, such as Q:\elsewhere, ends up empty; stopping here shows
    // no window for an exposure that could not be stored.
    if (settings.backlogFolder.empty()) {
        std::fprintf(stderr, "EZSensor: the backlog folder of EZSensor.ini is not a usable path\n");
        return ezsensor::kExitBadUsage;
    }
    return ezsensor::Run(options, settings);
}
