/*
 * Supplies the parts of a simulated X-ray sensor that need no window: options, settings, a
 * synthetic dental image, its two encodings and the file output. For an exposure that leaves
 * files, NextFrameNumber gives the seed for MakeImage, the samples go through EncodeRaw or
 * EncodeBmp8, and WriteFileAtomically puts the bytes into the backlog folder. Samples are 12-bit,
 * 0 to 4095, with bright as high; the raw file inverts them and the bitmap does not. The only
 * state kept between runs is the frame counter file in the program's folder.
 */
#include "tools/ezsensor/ezsensor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/win32/inifile.h"
#include "platform/win32/paths.h"

namespace ezsensor {
namespace {

// A whole decimal number in [lo, hi], nothing else in the text.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses trailing text such as "12ms", and from_chars itself refuses leading
    // blanks and a plus sign. On failure out keeps its old value.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseSize(const std::string& s, int& w, int& h) {
    auto x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    // The split is at the first x, so "10x20x30" fails on the rest "20x30". The width may already
    // be set when the height fails; ParseOptions hides that by working on a copy.
    return ParseInt(s.substr(0, x), 1, kMaxSide, w) && ParseInt(s.substr(x + 1), 1, kMaxSide, h);
}

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string ReadIni(const std::string& file, const char* section, const char* key) {
    char buf[1024] = {};
    // A missing file, section or key gives the empty default, so callers cannot tell it from an
    // entry left blank.
    GetPrivateProfileStringA(section, key, "", buf, sizeof buf, file.c_str());
    return Trim(buf);
}

bool IsDriveAbsolute(const std::string& p) {
    // The separator is required: "C:\x" is absolute, while "C:x" depends on the drive's current
    // folder. The cast is needed because isalpha is undefined for negative char values.
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first, whatever the machine's own order: 0x1234 becomes 34 12.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    // Everything is parsed into a local copy that reaches out only at the end, so a failed parse
    // leaves the caller's options as they were.
    Options o;
    auto value = [&](size_t& i, const std::string& name, std::string& v) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        // Advancing i here makes the main loop skip the value. The next argument is taken whatever
        // it looks like, so "-p --hang" fails as a bad number.
        v = args[++i];
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--help" || a == "-h" || a == "/?") {
            // Parsing goes on after a help request, so a bad option later in the list is still an
            // error.
            o.help = true;
        } else if (a == "-p" || (a.size() > 2 && a.rfind("-p", 0) == 0 && a[2] != '-')) {
            // "-p <n>" as the plugin passes it, or "-p<n>".
            if (a == "-p" && !value(i, a, v)) return false;
            if (a != "-p") v = a.substr(2);
            // 0 is a valid number and still means processing, because Deliver treats 0 and above
            // as processed.
            if (!ParseInt(v, 0, 1000000, o.processing)) {
                error = "-p needs a processing number, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--exposure-ms") {
            if (!value(i, a, v)) return false;
            if (!ParseInt(v, 1, 600000, o.exposureMs)) {
                error = "--exposure-ms takes 1 to 600000, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--size") {
            if (!value(i, a, v)) return false;
            if (!ParseSize(v, o.width, o.height)) {
                error = "--size takes WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) + ", not \"" + v + "\"";
                return false;
            }
        } else if (a == "--exposures") {
            if (!value(i, a, v)) return false;
            if (!ParseInt(v, 1, 1000, o.exposures)) {
                error = "--exposures takes 1 to 1000, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--hang") {
            o.hang = true;
        } else if (a == "--no-file") {
            o.noFile = true;
        } else if (a == "--truncated") {
            o.truncated = true;
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    out = o;
    return true;
}

std::string UsageText() {
    return "Usage: EZSensor [options]\n"
           "Shows a \"Radiography frame\" window for each exposure, then leaves the image in\n"
           "the backlog folder and closes the window. WM_CLOSE or Escape ends it at any time.\n"
           "\n"
           "  -p <n>             process the image here: the raw file is \"$ENH...\" (else \"$CAP...\"),\n"
           "                     and the 8-bit backlog bitmap Image.bmp is left too\n"
           "  --exposure-ms <ms> how long each exposure lasts (default 300)\n"
           "  --size <W>x<H>     image size in pixels (default 1500x2000, at most 8192 a side)\n"
           "  --exposures <n>    exposures in one run (default 1)\n"
           "  --hang             never close the window; ignore WM_CLOSE and Escape\n"
           "  --no-file          complete the exposure but leave no file\n"
           "  --truncated        leave a raw file shorter than its samples\n"
           "  --help             this text\n"
           "\n"
           "Settings, in the program's folder:\n"
           "  EZSensor.tsf [Capture application] DumpTemps  \"1\": leave the raw file\n"
           "  EZSensor.ini [Settings] RCCutOffR             cut-off corner radius in pixels\n"
           "  EZSensor.ini [Settings] SerialId              the sensor's serial number\n"
           "  EZSensor.ini [Settings] BacklogFolder         where files go (default BACKUP)\n"
           "\n"
           "Exit status: 0 done or closed, 2 bad options or settings, 3 a file could not be\n"
           "written, 4 the window could not be made.\n";
}

std::string ProgramFolder(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The path it was started by, not the resolved one: an installed link
    // reads the settings beside the link.
    if (argv0 && std::string(argv0).find('/') != std::string::npos) {
        fs::path p = fs::absolute(argv0, ec);
        if (!ec) return p.lexically_normal().parent_path().string();
    }
    // A bare name found through the search path has no slash and does not tell the folder, so the
    // running executable is asked. Unlike the branch above, this path has its links resolved.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path().string();
    return fs::current_path(ec).string();
}

Settings ReadSettings(const std::string& programFolder) {
    Settings s;
    s.programFolder = programFolder;
    const std::string ini = programFolder + "/EZSensor.ini";
    const std::string tsf = programFolder + "/EZSensor.tsf";
    // Only the exact text "1" turns this on; "true" or "01" leaves it off.
    s.dumpTemps = ReadIni(tsf, "Capture application", "DumpTemps") == "1";
    s.serialId = ReadIni(ini, "Settings", "SerialId");
    int r = static_cast<int>(GetPrivateProfileIntA("Settings", "RCCutOffR", 0, ini.c_str()));
    // A negative entry comes back from the API as a large unsigned number; the cast to int makes
    // it negative again and the clamp turns it into 0, which means no cut-off.
    s.cutOffRadius = std::clamp(r, 0, kMaxSide / 2);

    std::string folder = ReadIni(ini, "Settings", "BacklogFolder");
    if (folder.empty()) {
        s.backlogFolder = programFolder + "/BACKUP";
    } else if (folder[0] == '/' || IsDriveAbsolute(folder)) {
        s.backlogFolder = bx::HostPath(folder);  // "" for a drive that is not mapped
    } else {
        // Backslashes are ordinary characters in a host path, so they are turned first. With the
        // program in /opt/ez, "..\out" then becomes /opt/out.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        s.backlogFolder = (std::filesystem::path(programFolder) / folder).lexically_normal().string();
    }
    return s;
}

Image MakeImage(int width, int height, int cutOffRadius, uint32_t seed) {
    Image img;
    // A size out of range gives an image without samples, for which EncodeBmp8 returns no bytes.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return img;
    img.width = width;
    img.height = height;
    img.samples.resize(size_t(width) * size_t(height));

    struct Tooth {
        // The values are fractions of the frame's width or height, so the teeth scale with the
        // image size.
        double cx, crownY, crownRx, crownRy, rootLen;
    };
    // Three teeth across the frame: crowns in the upper half, roots below.
    const Tooth teeth[] = {
        {0.22, 0.36, 0.12, 0.16, 0.38},
        {0.50, 0.33, 0.14, 0.18, 0.42},
        {0.78, 0.37, 0.12, 0.15, 0.36},
    };
    uint32_t rng = seed * 2654435761u + 0x9E3779B9u;
    // The shift and xor steps below would stay at zero forever once there. The same seed always
    // gives the same noise, so a frame can be reproduced from its number.
    if (rng == 0) rng = 1;
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };

    const double r = cutOffRadius;
    for (int y = 0; y < height; ++y) {
        const double fy = (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const double fx = (x + 0.5) / width;
            // Soft tissue: darker towards the top, a little towards the sides.
            double v = 700.0 + 900.0 * fy + 200.0 * (1.0 - std::abs(fx - 0.5) * 2.0);
            for (const Tooth& t : teeth) {
                const double dx = (fx - t.cx) / t.crownRx;
                const double dy = (fy - t.crownY) / t.crownRy;
                // Squared distance from the crown's centre in units of its radii: 0 in the middle,
                // 1 on the rim.
                const double d = dx * dx + dy * dy;
                if (d < 1.0) {
                    // Enamel is brightest near the crown's rim.
                    v += 1500.0 + 600.0 * d;
                } else if (fy > t.crownY && fy < t.crownY + t.rootLen) {
                    // The root narrows towards its tip.
                    const double along = (fy - t.crownY) / t.rootLen;
                    // Halfway down the middle tooth's root, along is 0.5 and half is 0.14 * 0.55 *
                    // 0.5 = 0.0385 of the width, about 58 pixels each side in a frame 1500 wide.
                    // The brightness added there is 1100 * 0.75 = 825.
                    const double half = t.crownRx * 0.55 * (1.0 - along);
                    if (std::abs(fx - t.cx) < half) v += 1100.0 * (1.0 - 0.5 * along);
                }
            }
            // The remainder runs from 0 to 160, so the noise lies between -80 and 80.
            v += static_cast<double>(next() % 161) - 80.0;
            // The clamp has to come before the cast, since converting a double outside the
            // target's range is undefined.
            uint16_t sample = static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0));
            // Cut-off corners: outside the rounding of radius r nothing is seen.
            if (r > 0) {
                // The centre of the corner's circle, or -1 when the pixel is in neither edge band.
                // With r 100 and width 1500, x 0 to 99 gives 100, x from 1400 gives 1400, and
                // anything between gives -1.
                const double cx = x < r ? r : (x >= width - r ? width - r : -1);
                const double cy = y < r ? r : (y >= height - r ? height - r : -1);
                // Both must be set, or whole edges would be cut and not just corners. With r 100,
                // pixel (28, 28) is at squared distance 2 * 71.5 * 71.5 = 10224.5, above 10000,
                // and goes black; (29, 29) with 9940.5 stays.
                if (cx >= 0 && cy >= 0) {
                    const double ddx = x + 0.5 - cx, ddy = y + 0.5 - cy;
                    if (ddx * ddx + ddy * ddy > r * r) sample = 0;
                }
            }
            img.samples[size_t(y) * size_t(width) + size_t(x)] = sample;
        }
    }
    return img;
}

std::string RawFileName(bool processed, int width, int height) {
    return std::string(processed ? "$ENH" : "$CAP") + std::to_string(width) + "x" + std::to_string(height) +
           ".RAW";
}

std::vector<uint8_t> EncodeRaw(const Image& img, bool truncated) {
    const size_t count = truncated ? img.samples.size() / 2 : img.samples.size();
    std::vector<uint8_t> out;
    out.reserve(count * 2);
    // Inverted, so a black sample 0 is stored as 4095, bytes FF 0F, and 900 as 3195, bytes 7B 0C.
    // The cap keeps the unsigned subtraction from wrapping.
    for (size_t i = 0; i < count; ++i) Put16(out, 4095u - std::min<uint16_t>(img.samples[i], 4095));
    return out;
}

std::vector<uint8_t> EncodeBmp8(const Image& img) {
    std::vector<uint8_t> out;
    if (img.width < 1 || img.height < 1 || img.samples.size() != size_t(img.width) * size_t(img.height))
        return out;
    // Bitmap rows are padded to a multiple of four bytes: width 1500 stays 1500, and 1501 becomes
    // 1504.
    const uint32_t stride = (uint32_t(img.width) + 3u) & ~3u;
    const uint32_t pixelBytes = stride * uint32_t(img.height);
    // The two headers and the palette come to 1078 bytes, where the pixels start. The palette loop
    // below must write exactly 256 entries of four bytes for this to hold.
    const uint32_t offset = 14 + 40 + 256 * 4;
    out.reserve(offset + pixelBytes);
    // File header.
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + pixelBytes);
    Put32(out, 0);
    Put32(out, offset);
    // Info header: bottom-up, 8 bits, uncompressed, a full gray palette.
    Put32(out, 40);
    Put32(out, uint32_t(img.width));
    Put32(out, uint32_t(img.height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);
    Put32(out, pixelBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 256);
    Put32(out, 0);
    // Entry g is the gray of level g, so a pixel byte is its own brightness.
    for (uint32_t g = 0; g < 256; ++g) {
        out.push_back(uint8_t(g));
        out.push_back(uint8_t(g));
        out.push_back(uint8_t(g));
        out.push_back(0);
    }
    // A positive height in the header means the last row comes first, while the samples are stored
    // from the top.
    for (int y = img.height - 1; y >= 0; --y) {
        const uint16_t* row = &img.samples[size_t(y) * size_t(img.width)];
        // Dropping the low four bits maps 12 bits to 8: 4095 becomes 255 and 900 becomes 56.
        for (int x = 0; x < img.width; ++x) out.push_back(uint8_t(std::min<uint16_t>(row[x], 4095) >> 4));
        for (uint32_t pad = uint32_t(img.width); pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

bool WriteFileAtomically(const std::string& folder, const std::string& name,
                         const std::vector<uint8_t>& data) {
    std::error_code ec;
    if (folder.empty()) return false;
    std::filesystem::create_directories(folder, ec);
    // The result of creating the folders is not used; what counts is whether a folder is there
    // now, including one that existed before.
    if (!std::filesystem::is_directory(folder, ec)) return false;
    // The temporary name never matches what the plugin picks up.
    const std::string tmp = folder + "/~ezsensor." + std::to_string(::getpid()) + ".tmp";
    // The temporary file lies in the target folder because rename cannot cross file systems. The
    // process id in its name keeps two running programs from writing the same one.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        // A write may take only part of the data, so the loop goes on from done. An interrupted
        // call is simply repeated.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only on close, so this result counts before the file
    // gets its final name.
    if (::close(fd) != 0) ok = false;
    // The rename replaces an older file in one step; a reader sees the old content or the complete
    // new one, never a part.
    if (ok && ::rename(tmp.c_str(), (folder + "/" + name).c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

uint32_t NextFrameNumber(const std::string& programFolder) {
    const std::string file = programFolder + "/" + kFrameFileName;
    // Opened without O_TRUNC, because the old number must still be there once the lock is held.
    // The lock covers both the read and the write below and ends when the file is closed.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    // Two programs started at once still take different frames.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    char text[32] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    uint32_t last = 0;
    if (got > 0) {
        std::string s(text, size_t(got));
        s = Trim(s.substr(0, s.find('\n')));
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), last);
        // Anything but a plain number on the first line counts as 0, so a damaged file starts
        // again at frame 1.
        if (ec != std::errc() || end != s.data() + s.size()) last = 0;
    }
    uint32_t next = last + 1;
    // After 4294967295 the sum wraps to 0, which is skipped so that frame numbers start at 1.
    if (next == 0) next = 1;
    const std::string out = std::to_string(next) + "\n";
    // The file is emptied first, or a shorter number would leave old digits behind it. If the
    // number cannot be stored, the frame is 1, as when the file cannot be opened.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
        next = 1;
    ::close(fd);
    return next;
}

}  // namespace ezsensor
