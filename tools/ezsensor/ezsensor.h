// The sensor's capture application as the plugin meets it: a program that
// shows a "Radiography frame" window for each exposure, leaves a raw capture
// file and, when it processes the image itself, the backlog bitmap in its
// backlog folder and closes the window.
// This header holds the parts that need no window: options, settings, the
// synthetic image and its file formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ezsensor {

// The caption prefix the plugin looks for.
inline constexpr const char* kCaptionPrefix = "Radiography frame";
// Sizes the program accepts (the imaging control reads at most 8192 a side).
inline constexpr int kMaxSide = 8192;

struct Options {
    int exposureMs = 300;     // how long each exposure window stays
    int width = 1500;
    int height = 2000;
    int exposures = 1;        // exposures per run
    int processing = -1;      // "-p <n>": the program processes the image itself
    bool hang = false;        // never closes its window, ignores WM_CLOSE and Escape
    bool noFile = false;      // completes the exposure but leaves no file
    bool truncated = false;   // leaves a raw file shorter than its samples
    bool help = false;
};

// Reads the command line (arguments after the program's name). False with a
// message in `error` for an unknown option or a value out of its range.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
std::string UsageText();

// What the program reads from its folder's ini files.
struct Settings {
    std::string programFolder;   // host path
    std::string backlogFolder;   // host path
    bool dumpTemps = false;      // "EZSensor.tsf" [Capture application] DumpTemps is "1"
    int cutOffRadius = 0;        // "EZSensor.ini" [Settings] RCCutOffR
    std::string serialId;        // "EZSensor.ini" [Settings] SerialId
};

// The folder of the running program (host path), from how it was started.
std::string ProgramFolder(const char* argv0);
// Reads "EZSensor.ini" and "EZSensor.tsf" of `programFolder`. The backlog
// folder is [Settings] BacklogFolder of "EZSensor.ini" (a Windows or host
// path; a relative one is taken against the program's folder), else the
// program folder's "BACKUP".
Settings ReadSettings(const std::string& programFolder);

// A synthetic intraoral exposure: 12-bit samples in display polarity (teeth
// light on a darker background), rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> samples;
};
// A gradient with a few tooth-like bright shapes and noise; the corners
// outside a rounding of `cutOffRadius` pixels are 0, as the sensor's cut-off
// corners are. `seed` varies the noise; the program passes the frame number.
Image MakeImage(int width, int height, int cutOffRadius, uint32_t seed);

// "$CAP" (or "$ENH" when processed) + width + "x" + height + ".RAW".
std::string RawFileName(bool processed, int width, int height);
inline constexpr const char* kBitmapFileName = "Image.bmp";

// 16-bit little-endian samples in the sensor's polarity, the inverse of the
// display's: dense tissue absorbs the beam, so teeth have low counts.
// `truncated` keeps only half of them.
std::vector<uint8_t> EncodeRaw(const Image& img, bool truncated);
// An 8-bit grayscale bottom-up BMP in display polarity (the 12-bit samples
// shifted down by 4).
std::vector<uint8_t> EncodeBmp8(const Image& img);

// Writes `data` to `folder`/`name` through a temporary file in the same
// folder, so that no reader ever sees a part-written file under the final
// name. Creates the folder when missing. False on any failure.
bool WriteFileAtomically(const std::string& folder, const std::string& name,
                         const std::vector<uint8_t>& data);

// The file in the program's folder that holds the number of the last frame
// exposed, so that each exposure, one run after another, gets its own noise.
inline constexpr const char* kFrameFileName = "EZSensor.frame";
// Takes the next frame number (1 after none, and when the file cannot be
// read or kept) and records it.
uint32_t NextFrameNumber(const std::string& programFolder);

// Exit statuses of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitBadUsage = 2;
inline constexpr int kExitWriteFailed = 3;
inline constexpr int kExitNoWindow = 4;

// The exposures: for each, a visible top-level window captioned
// "Radiography frame - EZSensor" (and the serial number when there is one)
// kept for the exposure time on the platform clock, then the file, then the
// window closes. WM_CLOSE or an Escape key-down ends the run at once, without
// a file for the unfinished exposure. Returns the exit status.
int Run(const Options& options, const Settings& settings);

}  // namespace ezsensor
