// Installs the capture application into a drive-C folder, where the plugin's
// default paths find it: "C:\EZSensor\EZSensor.exe" and the backlog folder
// "C:\EzSensor\BACKUP".
#pragma once

#include <string>

namespace ezsensor {

// Values written into the installed settings files; an empty one is left out.
struct InstallSettings {
    std::string dumpTemps = "1";  // "EZSensor.tsf" [Capture application] DumpTemps
    std::string rcCutOffR;        // "EZSensor.ini" [Settings] RCCutOffR
    std::string serialId;         // "EZSensor.ini" [Settings] SerialId
    std::string backlogFolder;    // "EZSensor.ini" [Settings] BacklogFolder
};

// The program this build made (a host path).
std::string BuiltProgram();

// Makes `driveCFolder`/EZSensor with EZSensor.exe (a link to the built
// program, so that its libraries are still found beside it), EZSensor.ini,
// EZSensor.tsf and the BACKUP folder. Returns the host folder, "" on failure.
std::string InstallEZSensor(const std::string& driveCFolder, const InstallSettings& settings = {});

}  // namespace ezsensor
