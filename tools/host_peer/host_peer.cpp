/*
 * Plays the imaging host towards a sensor plugin: starts its program, finds its window by a
 * broadcast and drives a capture run with WM_COPYDATA commands. RunCapture leads from optional
 * installs and discovery through queries, setup dialog and capture to shutdown. The plugin's
 * answers arrive at the Session's window, where Proc and OnCopyData check them and keep them as
 * records; RunCapture pumps messages until the records it needs are there. Image records become
 * TIFF files by way of a part file. The signal number in g_stopSignal cuts waits and commands
 * short, yet the plugin is still shut down.
 */
#include "tools/host_peer/host_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <signal.h>
#include <tiffio.h>

#include "platform/win32/inifile.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/environment.h"
#include "platform/win32/fileio.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/XrayIfc.h"
#include "tools/ezsensor/install.h"
#include "tools/host_peer/host_files/host_files.h"

namespace fs = std::filesystem;

namespace host_peer {
namespace {

constexpr const char* kPluginProduct = "Brixola Sensor Plugin";
constexpr const char* kPluginProgramName = "BrixolaSensorPlugin";
constexpr const char* kDefaultCompany = "Brixola AB";
constexpr const char* kDefaultHostApp = "Brixola 3";
constexpr const char* kHostProgramsFolder = "C:\\Program Files";
// What the host's program file holds here: the connection provider only needs
// it to exist, and reads no version from a file that is no program.
constexpr const char* kHostProgramStandIn = "Stand-in for the imaging host's program, installed by bx_host_peer.\r\n";
// How often discovery asks again while the plugin has not announced itself.
constexpr int kRediscoverMs = 1000;
// Cleanup after a failed run: time the plugin gets to end by itself. Longer
// than the plugin's own 15 s bound for a capture application that does not
// close, so that the plugin can end that one first.
constexpr int kCleanupMs = 30000;
// The kind of a sensor record that names a sensor to capture on (the other is the help entry).
constexpr int32_t kCaptureSensorKind = 1;

// Takes the whole string or nothing: from_chars accepts no leading blank or plus sign, and the end
// check turns down trailing text, so "12", but not "12x" or "+12", is a number. `out` is untouched
// on failure.
bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Puts the value together byte by byte, so neither the alignment of p nor the machine's byte order
// matters. The bytes 10 01 00 00 (hex) give 0x110, which is 272. The caller must have four bytes
// there.
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

double LeF64(const uint8_t* p) {
    uint64_t bits = 0;
    // Starts at the highest byte and shifts it up, so that p[0] ends as the lowest eight bits;
    // memcpy then reinterprets the pattern as a double without breaking the aliasing rules.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string Fixed1(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

using Clock = std::chrono::steady_clock;

// Zero means that no stop was asked. The type is the one the language lets a signal handler write;
// RequestStop sets it, and the waits and Command read it through StopSignal.
volatile sig_atomic_t g_stopSignal = 0;

// A value of section "Settings" of the plugins.ini beside the plugin program's
// folder; "" when the file or the value is missing.
std::string PluginsIniValue(const std::string& pluginProgram, const char* key) {
    std::error_code ec;
    // The file is looked for two levels above the program: /opt/a/b/Prog reads /opt/a/plugins.ini.
    // The path is made absolute first, because a bare program name has no parent folder to climb
    // to.
    const fs::path program = fs::absolute(pluginProgram, ec);
    if (ec) return {};
    const std::string ini = bx::WindowsPath((program.parent_path().parent_path() / "plugins.ini").string());
    // A value longer than 255 characters is cut to fit this buffer with its terminator.
    char buf[256] = {};
    GetPrivateProfileStringA("Settings", key, "", buf, sizeof buf, ini.c_str());
    return buf;
}

// The value of the host's key that names its program, for the applications
// the connection provider knows; "" for any other.
std::string HostPathValueOf(const std::string& application) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"Brixola 3", "BrixolaPath"},
        {"Quenmark Viewer 3", "QuenviewPath"},
        {"Calvessa 3", "CalvessaPath"},
        {"Frimlo 3", "FrimloPath"},
    };
    // The comparison is exact, including case. The empty result for an application outside the
    // table is what InstallHost later reports as a missing program path.
    for (const auto& [app, value] : kKnown)
        if (application == app) return value;
    return {};
}

bool SetMachineString(const std::string& key, const std::string& name, const std::string& value) {
    HKEY h = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // A REG_SZ value is stored with its terminating zero, hence the size plus one: "abc" is
    // written as 4 bytes. The key is closed before the result is judged, so a failed write leaks
    // no handle.
    const LONG rc = RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

// Writes the bytes to a new file `part` and runs `complete` (when given) on
// it; on failure no part is left and `why` tells what failed.
bool WritePart(const fs::path& part, const void* data, size_t size, std::string& why,
               const PartCompletion& complete = {}) {
    // O_EXCL makes the call fail when the name exists, so a file or link that is already there is
    // neither opened nor cut short.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    int err = bx::WriteAll(fd, std::string_view(static_cast<const char*>(data), size)) ? 0 : errno;
    // A file system may report a failed write as late as close, so that counts as a failure too;
    // an earlier write error is kept as the one to report.
    if (::close(fd) != 0 && !err) err = errno;
    if (err) why = std::strerror(err);
    // `complete` runs after the descriptor is closed, so it can open the finished part by name and
    // change it. When it fails it has to fill `why` itself, and the part is removed just as after
    // a write error.
    if (err || (complete && !complete(part.string(), why))) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

// A part's name beside `file`, of this writer alone: two processes or threads
// writing the same file never write into one part.
fs::path PartFor(const fs::path& file) {
    // The process number keeps processes apart and the atomic counter keeps threads and repeated
    // calls apart.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        // For image_5.tif written by process 1234 the first name is .image_5.tif.1234.0.part. It
        // lies in the target's own folder, because rename and link do not work across file
        // systems.
        const fs::path part = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) +
                                                    "." + std::to_string(counter++) + ".part");
        // symlink_status looks at the name itself, so a link whose target is gone still counts as
        // taken; the loop then tries the next counter value.
        std::error_code ec;
        // One a process of this number left when it ended is not reused.
        if (!fs::exists(fs::symlink_status(part, ec))) return part;
    }
}

// Writes under a temporary name in the same folder and renames the whole
// file into place, so that a full disk never leaves a part under the name.
bool WriteWholeFile(const fs::path& file, const void* data, size_t size) {
    const fs::path part = PartFor(file);
    std::string why;
    if (!WritePart(part, data, size, why)) return false;
    // Unlike PlaceWithoutReplacing, this rename replaces a file that already has the name. Readers
    // see either the old file or the whole new one.
    if (::rename(part.c_str(), file.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

// Gives a whole part a name that no file has, without ever replacing one,
// even one another process makes at that moment. 0, or the error number.
int PlaceWithoutReplacing(const fs::path& part, const fs::path& file) {
    // The test for a free name and the rename are one step in the kernel, so no other process can
    // take the name in between. A taken name gives EEXIST, which WriteNewImage reads as a reason
    // to try the next number.
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL leads on to the link form below; EEXIST, a full disk or missing rights go
    // straight back to the caller.
    if (errno != EINVAL) return errno;
    // A file system without that kind of rename: a second link fails as well
    // where the name is taken.
    if (::link(part.c_str(), file.c_str()) != 0) return errno;
    ::unlink(part.c_str());
    return 0;
}

}  // namespace

// Understands three forms: the bare word "cancel", a key with a profile number such as
// "bits.3"-style keys name.3=Molar, and a plain key such as bits=16. The edit is added to `e`, so
// several calls build up one set and a later edit of the same item replaces the earlier one.
bool ParseSetupEdit(const std::string& edit, SetupEdits& e, std::string& error) {
    const size_t eq = edit.find('=');
    // Without an equals sign eq is npos and substr returns the whole text; the same holds for
    // `what` when the key has no dot. Only the first equals sign divides, so a value may contain
    // others.
    const std::string key = edit.substr(0, eq);
    const std::string val = eq == std::string::npos ? std::string() : edit.substr(eq + 1);
    const size_t dot = key.find('.');
    const std::string what = key.substr(0, dot);
    long long n = 0;
    auto bad = [&] {
        error = "--setup does not understand \"" + edit + "\"";
        return false;
    };
    if (edit == "cancel") {
        e.ok = false;
        return true;
    }
    if (eq == std::string::npos) return bad();
    if (dot != std::string::npos) {
        long long profile = 0;
        // Profiles are numbered from 1 to 10 here; AnswerSetup turns them into list positions from
        // 0.
        if (!ParseInt(key.substr(dot + 1), 1, 10, profile)) return bad();
        const int p = static_cast<int>(profile);
        if (what == "name") {
            e.names[p] = val;
        } else if (what == "offered" && ParseInt(val, 0, 1, n)) {
            e.offered[p] = n == 1;
        } else if (what == "processing" && ParseInt(val, 0, 2, n)) {
            e.processing[p] = static_cast<int>(n);
        } else if (what == "cl") {
            e.commandLines[p] = val;
        } else {
            return bad();
        }
        return true;
    }
    // The range check alone would let 9 to 15 through, so the two permitted depths are tested as
    // well.
    if (what == "bits" && ParseInt(val, 8, 16, n) && (n == 8 || n == 16)) {
        e.bitDepth = static_cast<int>(n);
    } else if (what == "corner" && (val == "Black" || val == "Gray" || val == "White")) {
        e.corner = val;
    } else if (what == "visible" && ParseInt(val, 0, 1, n)) {
        e.visible = static_cast<int>(n);
    } else if (what == "capture-app" && !val.empty()) {
        e.captureApp = val;
    } else if (what == "backlog" && !val.empty()) {
        e.backlogImage = val;
    } else {
        return bad();
    }
    return true;
}

// Fills a local Options and copies it to `out` at the end, so a failed parse leaves the caller's
// options as they were. --help does not stop the parse: a bad option after it still fails the
// call.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            // Moves the loop's index past the value, so it is not read as an option next. Whatever
            // follows is taken, even when it begins with dashes: "--output --images" names a
            // folder "--images".
            v = args[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--images") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 1000, n)) {
                error = "--images takes 1 to 1000, not \"" + v + "\"";
                return false;
            }
            o.images = static_cast<int>(n);
        } else if (a == "--sensor") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, INT32_MAX, n)) {
                error = "--sensor takes a sensor number from 1 up, not \"" + v + "\"";
                return false;
            }
            o.sensor = static_cast<int32_t>(n);
        } else if (a == "--output") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--output needs a folder";
                return false;
            }
            o.outputFolder = v;
        } else if (a == "--plugin") {
            if (!value(v)) return false;
            o.pluginProgram = v;
        } else if (a == "--capture-app") {
            if (!value(v)) return false;
            o.captureApp = v;
        } else if (a == "--install-ezsensor") {
            o.installCaptureApp = true;
        } else if (a == "--install-host") {
            o.installHost = true;
        } else if (a == "--setup") {
            if (!value(v)) return false;
            // Each --setup adds to the same edits, so the option can be given many times. The flag
            // o.setup is what makes RunCapture open the dialog.
            if (!ParseSetupEdit(v, o.setupEdits, error)) return false;
            o.setup = true;
        } else if (a == "--timeout") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 86400, n)) {
                error = "--timeout takes 1 to 86400 seconds, not \"" + v + "\"";
                return false;
            }
            o.timeoutSeconds = static_cast<int>(n);
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    out = o;
    return true;
}

// Built from the pointer and the size, so the text needs no terminating zero.
std::string UsageText() { return std::string(reinterpret_cast<const char*>(kUsageText), kUsageTextSize); }

// The answer -1 marks a code whose records vary in size or that is no record known here;
// CheckRecord handles the varying ones before it comes to ask.
int32_t FixedRecordSize(int32_t code) {
    using namespace XrayIfc;
    switch (code) {
    case pcGetInformation: return static_cast<int32_t>(kInfoRecordSize);
    case pcGetCapabilities: return static_cast<int32_t>(kCapsRecordSize);
    case pcActiveSecondsLeft: return static_cast<int32_t>(kSecondsLeftRecordSize);
    case pcGetSensorCount: return static_cast<int32_t>(kSensorCountRecordSize);
    case pcGetSensorInformation: return static_cast<int32_t>(kSensorInfoRecordSize);
    default: return -1;
    }
}

// Checks the size that came with the message against what the code calls for, then against the
// size the record states of itself in its first four bytes. OnCopyData keeps nothing that fails
// here, so later readers of the records can rely on these sizes. On failure `why` holds the
// reason.
bool CheckRecord(int32_t code, const uint8_t* data, size_t size, std::string& why) {
    using namespace XrayIfc;
    if (size > 0 && !data) {
        why = "no data behind " + std::to_string(size) + " bytes";
        return false;
    }
    // Le32 below reads four bytes, so a shorter record has to be turned down first.
    if (size < 4) {
        why = "only " + std::to_string(size) + " bytes, no size field";
        return false;
    }
    const int32_t lead = Le32(data);
    switch (code) {
    case pcGetStatus:
        if (size != kStatusRecordSize && size != kStatusExRecordSize) {
            why = "a status record of " + std::to_string(size) + " bytes";
            return false;
        }
        break;
    case pcGetSettings:
    case pcSetSettings: {
        SettingsHeader h;
        if (!Decode(data, size, h)) {
            why = "a settings block shorter than its header";
            return false;
        }
        // The sign is tested before the cast, because a negative length would turn into a huge
        // unsigned one. The text must fill exactly what is left after the header.
        if (h.TextSize < 0 || static_cast<size_t>(h.TextSize) != size - kSettingsHeaderSize) {
            why = "a settings text of " + std::to_string(h.TextSize) + " bytes in a block of " +
                  std::to_string(size);
            return false;
        }
        break;
    }
    case pcImageCapturedEx: {
        ImageHeader img;
        // Returns directly: ParseImage compares the record's own size field itself and gives a
        // reason that names the image.
        return ParseImage(data, size, img, why);
    }
    default: {
        const int32_t fixed = FixedRecordSize(code);
        if (fixed < 0) {
            why = "code " + std::to_string(code) + " (" + CommandName(code) + ") is not a record the plugin sends";
            return false;
        }
        if (size != static_cast<size_t>(fixed)) {
            why = CommandName(code) + " record of " + std::to_string(size) + " bytes, not " + std::to_string(fixed);
            return false;
        }
        break;
    }
    }
    // The last check for the codes that broke out of the switch. A 20-byte record whose first
    // field says 24 is refused here, even though 20 may be the right size for its code.
    if (lead < 0 || static_cast<size_t>(lead) != size) {
        why = CommandName(code) + " record of " + std::to_string(size) + " bytes says it has " + std::to_string(lead);
        return false;
    }
    return true;
}

// Reads the header at fixed offsets and checks it in an order in which each test makes the next
// one sound. `out` is set only when the whole record holds, so a caller never sees a half-checked
// header. Used when the record arrives and again when it is stored.
bool ParseImage(const uint8_t* data, size_t size, ImageHeader& out, std::string& why) {
    using namespace XrayIfc;
    // Must come first: the reads below and the later subtraction of the header size from `size`
    // depend on it, as that unsigned difference would wrap around for a shorter record.
    if (!data || size < kImageExHeaderSize) {
        why = "an image record of " + std::to_string(size) + " bytes, shorter than its " +
              std::to_string(kImageExHeaderSize) + "-byte header";
        return false;
    }
    ImageHeader h;
    h.size = Le32(data + 0);
    h.imageID = Le32(data + 4);
    h.width = Le32(data + 8);
    h.height = Le32(data + 12);
    h.widthMM = LeF64(data + 16);
    h.heightMM = LeF64(data + 24);
    h.captureDate = LeF64(data + 36);
    h.sensorNo = Le32(data + 44);
    h.format = Le32(data + 48);
    h.dataSize = Le32(data + 308);
    h.dataOffset = kImageExHeaderSize;
    if (h.format != kImageFormatMemory) {
        why = "image " + std::to_string(h.imageID) + " has format " + std::to_string(h.format) +
              ", not the memory form " + std::to_string(kImageFormatMemory);
        return false;
    }
    if (h.size < 0 || static_cast<size_t>(h.size) != size) {
        why = "image " + std::to_string(h.imageID) + " says it has " + std::to_string(h.size) + " bytes but has " +
              std::to_string(size);
        return false;
    }
    // With a header of H bytes, a record of H + 5000 bytes must state 5000 here. That makes
    // dataOffset plus dataSize the exact end of the record, which storeNew relies on when it hands
    // the pixels' file on.
    if (h.dataSize <= 0 || static_cast<size_t>(h.dataSize) != size - kImageExHeaderSize) {
        why = "image " + std::to_string(h.imageID) + " says it carries " + std::to_string(h.dataSize) +
              " image bytes but carries " + std::to_string(size - kImageExHeaderSize);
        return false;
    }
    if (h.width <= 0 || h.height <= 0) {
        why = "image " + std::to_string(h.imageID) + " is " + std::to_string(h.width) + "x" +
              std::to_string(h.height) + " pixels";
        return false;
    }
    const uint8_t* tiff = data + kImageExHeaderSize;
    // A TIFF file starts with II or MM for its byte order and then the number 42 in that order.
    // Just these four bytes are looked at; a file image that is damaged further on is found when
    // SetTiffResolution opens it.
    const bool intel = h.dataSize >= 4 && tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0;
    const bool motorola = h.dataSize >= 4 && tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42;
    if (!intel && !motorola) {
        why = "image " + std::to_string(h.imageID) + " carries no TIFF file image";
        return false;
    }
    out = h;
    return true;
}

Session::Session() {
    // The window procedure holds `this`, so the Session must stay at its address as long as the
    // window lives. A failure is kept in error_; RunCapture looks at Window() before it does
    // anything else.
    hwnd_ = bx::CreateWindowWithProc(0, "BrixolaHostPeer", "Brixola host peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                     40, 40, 640, 480, 0,
                                     [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Proc(h, m, w, l); });
    if (!hwnd_) error_ = "cannot create the host window";
}

Session::~Session() {
    // The plugin goes first, since it may still send to the window, and its handle is needed to
    // end it; the handle and the window follow.
    if (PluginRunning()) KillPlugin();
    if (process_.handle) CloseHandle(process_.handle);
    CloseWindow();
}

void Session::CloseWindow() {
    // IsWindow guards against a window that was destroyed some other way. Clearing hwnd_ makes a
    // second call do nothing, so the destructor may follow an explicit close.
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = 0;
}

// Receives both halves of the talk: the registered interface message, by which plugins announce
// their window in wParam, and WM_COPYDATA, which carries the records. It runs only while messages
// are pumped or a send is under way.
LRESULT Session::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == XrayIfc::InterfaceMessage()) {
        if (lParam == XrayIfc::kRegisterPlugIn) {
            DWORD pid = 0;
            GetWindowThreadProcessId(static_cast<HWND>(wParam), &pid);
            // Every announcement is kept with its process number, including those of other
            // plugins; plugin_ is set once, from the first one that comes from the started
            // process.
            announcements_.emplace_back(static_cast<HWND>(wParam), pid);
            // Another plugin of the desktop may answer too; ours is the one we started.
            if (!plugin_ && process_.id != 0 && pid == process_.id) plugin_ = static_cast<HWND>(wParam);
        }
        return 0;
    }
    if (msg == WM_COPYDATA) return OnCopyData(static_cast<HWND>(wParam), lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The return value is the plugin's answer: 1 for a record taken, 0 for one refused. A refused
// record leaves a line in faults_, which RunCapture turns into the reason for ending the run.
LRESULT Session::OnCopyData(HWND sender, LPARAM lParam) {
    const auto* cds = bx::LParamAs<COPYDATASTRUCT>(lParam);
    if (!cds) {
        faults_.push_back("a WM_COPYDATA without its record");
        return 0;
    }
    const int32_t code = static_cast<int32_t>(cds->dwData);
    // Records are taken from the discovered window alone, so one sent before the announcement has
    // come in is a fault as well.
    if (plugin_ == 0 || sender != plugin_) {
        faults_.push_back("code " + std::to_string(code) + " from window " + std::to_string(sender) +
                          ", which is not the plugin's");
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(cds->lpData);
    std::string why;
    if (!CheckRecord(code, p, cds->cbData, why)) {
        faults_.push_back(why);
        return 0;
    }
    Record r;
    r.code = code;
    r.sender = sender;
    // The bytes are copied because the sender's data is valid only while this message is being
    // handled.
    r.bytes.assign(p, p + cds->cbData);
    records_.push_back(r);
    // The plugin's send waits meanwhile; what `act` does may add records.
    if (beforeAnswer_) beforeAnswer_(r);
    return 1;
}

// A Session starts one plugin in its life: the handle stays set after the plugin has ended, and a
// second call is refused.
bool Session::StartPlugin(const std::string& program) {
    if (process_.handle) {
        error_ = "a plugin was started already";
        return false;
    }
    process_ = bx::StartProcess(program, {});
    if (!process_.handle) {
        error_ = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    exited_ = false;
    return true;
}

// Asks with a wait of zero and keeps the outcome: the exit code is fetched once, when the end is
// first seen, and later calls answer from exited_. Callers that want exitCode_ must therefore have
// come through here first.
bool Session::PluginRunning() {
    if (!process_.handle || exited_) return false;
    if (WaitForSingleObject(process_.handle, 0) == WAIT_OBJECT_0) {
        exited_ = true;
        GetExitCodeProcess(process_.handle, &exitCode_);
    }
    return !exited_;
}

bool Session::WaitForExit(int timeoutMs, DWORD* exitCode) {
    if (!process_.handle) return false;
    // Pumping instead of a plain wait matters: a plugin that is shutting down may still send to
    // the host window, and its send would hang if nobody handled messages.
    bx::PumpUntil([&] { return !PluginRunning(); }, timeoutMs);
    if (PluginRunning()) return false;
    if (exitCode) *exitCode = exitCode_;
    return true;
}

void Session::KillPlugin() {
    if (!PluginRunning()) return;
    TerminateProcess(process_.handle, 1);
    WaitForSingleObject(process_.handle, 5000);
    // Called for its effect: it notes the end and fetches the exit code, which is 1 after
    // TerminateProcess if the process had not ended by itself just before.
    PluginRunning();
}

// Repeats the broadcast until the started plugin has answered, because one sent before the plugin
// has its window reaches nobody. With endOnStop false the search goes on after a stop signal,
// which RunCapture uses to shut a starting plugin down in the regular way.
bool Session::Discover(int timeoutMs, bool endOnStop) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto stopped = [&] { return endOnStop && StopSignal() != 0; };
    while (!plugin_ && PluginRunning()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // The notify form does not wait for windows of other processes, so a program that hangs on
        // the desktop cannot hold discovery up.
        SendNotifyMessageA(HWND_BROADCAST, XrayIfc::InterfaceMessage(), hwnd_, XrayIfc::kEnumeratePlugIns);
        // With a time-out of 2500 ms and an unanswered search the broadcasts go out at about 0,
        // 1000 and 2000 ms, and the last wait is cut to the 500 ms that remain.
        bx::PumpUntil([&] { return plugin_ != 0 || !PluginRunning() || stopped(); },
                      std::min<int64_t>(left, kRediscoverMs));
        if (stopped()) break;
    }
    if (!plugin_) error_ = PluginRunning() ? "the plugin did not announce its window"
                                           : "the plugin ended before it announced its window (exit status " +
                                                 std::to_string(exitCode_) + ")";
    return plugin_ != 0;
}

LRESULT Session::Command(int32_t code, int32_t value) { return Command(code, &value, sizeof value); }

// Sends one command and returns the plugin's answer, 0 meaning refused or not delivered. Callers
// tell the two apart by StopSignal and GetLastError. The send is synchronous, so the payload has
// to live only until the call returns, and records from the plugin may come in meanwhile.
LRESULT Session::Command(int32_t code, const void* payload, size_t size) {
    if (!plugin_) return 0;
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = static_cast<DWORD>(size);
    cds.lpData = const_cast<void*>(payload);
    bx::PtrParam param(&cds);
    // After a stop only the cleanup's own commands go to the plugin: another
    // (ActivateCapture, ImageStored) could arm the sensor for a new exposure.
    const bool cleanup = code == XrayIfc::pcStopCapture || code == XrayIfc::pcShutdownPlugin;
    if (StopSignal() == 0) {
        // Cleared so that the ERROR_CANCELLED test below sees an error of this send and not one
        // left by an earlier call; a plain refusal also returns 0.
        SetLastError(0);
        const LRESULT r = SendMessageA(plugin_, WM_COPYDATA, hwnd_, param);
        // A stop that ended the cleanup's command's wait for room (nothing of
        // it taken) has it go again as the cleanup's commands go; one the
        // plugin may have taken is never sent twice.
        if (r != 0 || GetLastError() != ERROR_CANCELLED || !cleanup) return r;
    } else if (!cleanup) {
        SetLastError(ERROR_CANCELLED);  // not sent: the plugin took nothing of it
        return 0;
    }
    // Once a stop is asked a command waits no longer than the cleanup does:
    // a plugin that never takes it is ended instead.
    DWORD_PTR result = 0;
    // When this times out or fails, `result` keeps its 0 and the command counts as refused. The
    // abort path does not look at that answer; it waits for the exit and kills the plugin if need
    // be.
    SendMessageTimeoutA(plugin_, WM_COPYDATA, hwnd_, param, SMTO_NORMAL, kCleanupMs, &result);
    return static_cast<LRESULT>(result);
}

// Ends early when the plugin is gone or a stop was asked, since nothing more would come. The
// condition is asked once more at the end, so a record that arrived just before the plugin ended
// still counts as success. After false, waitFailed finds out which of the causes it was.
bool Session::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    bx::PumpUntil([&] { return done() || !PluginRunning() || StopSignal() != 0; }, timeoutMs);
    return done();
}

bx::DesktopUserAgent& Session::User() {
    if (!user_) user_ = std::make_unique<bx::DesktopUserAgent>();
    return *user_;
}

// Notes how many forms are known before it sends the command, so that a setup dialog from an
// earlier call is not mistaken for the new one. The agent is created before the command for the
// same reason: it has to be there when the dialog shows.
bool Session::OpenSetup(bx::RemoteForm& dialog, int timeoutMs) {
    bx::DesktopUserAgent& user = User();
    const size_t before = user.forms.size();
    auto shown = [&]() -> const bx::RemoteForm* {
        for (size_t i = before; i < user.forms.size(); ++i)
            if (user.forms[i].name == "frmSetup") return &user.forms[i];
        return nullptr;
    };
    if (!WindowCommand(XrayIfc::pcActivateSetup)) {
        error_ = "the plugin refused ActivateSetup";
        return false;
    }
    if (!WaitUntil([&] { return shown() != nullptr; }, timeoutMs)) {
        error_ = "the setup dialog did not show";
        return false;
    }
    // Hands out a copy; the caller's form is a snapshot apart from the agent's list.
    dialog = *shown();
    return true;
}

bool Session::WaitForSetupClosed(int timeoutMs) {
    // The dialog flag is the status record's 16-bit field at offset 8.
    auto closed = [&] {
        const auto statuses = RecordsOf(XrayIfc::pcGetStatus);
        if (statuses.empty()) return false;
        // Only the newest status record counts. The size test keeps the two byte reads inside the
        // record.
        const auto& b = statuses.back()->bytes;
        return b.size() >= 10 && b[8] == 0 && b[9] == 0;
    };
    if (!WaitUntil(closed, timeoutMs)) {
        error_ = "the setup dialog did not close";
        return false;
    }
    return true;
}

// Gives pointers to the stored records in order of arrival, so back() is the newest. They point
// into the Session and own nothing.
std::vector<const Record*> Session::RecordsOf(int32_t code) const {
    std::vector<const Record*> out;
    for (const auto& r : records_)
        if (r.code == code) out.push_back(&r);
    return out;
}

size_t Session::Count(int32_t code) const {
    size_t n = 0;
    for (const auto& r : records_)
        if (r.code == code) ++n;
    return n;
}

// The company in the key comes from plugins.ini, with a built-in name when the file or the value
// is missing, so the same plugin binary is found under whatever company its installation names.
std::string PluginSettingsKey(const std::string& pluginProgram) {
    std::string company = PluginsIniValue(pluginProgram, "Company");
    if (company.empty()) company = kDefaultCompany;
    return "SOFTWARE\\" + company + "\\Plugins\\" + kPluginProduct;
}

bool SetPluginSetting(const std::string& pluginProgram, const std::string& folder, const std::string& name,
                      const std::string& value) {
    // An empty folder writes the value into the plugin's own key; otherwise the folder becomes a
    // subkey, which RegCreateKeyExA makes when it does not exist.
    std::string key = PluginSettingsKey(pluginProgram);
    if (!folder.empty()) key += "\\" + folder;
    return SetMachineString(key, name, value);
}

bool SetCaptureApplication(const std::string& pluginProgram, const std::string& captureApp) {
    // Either slash ends the folder part. C:\Cap\App.exe gives the image file
    // C:\Cap\BACKUP\Image.bmp; a bare App.exe gives .\BACKUP\Image.bmp. If the first of the two
    // settings cannot be written, the second is not tried.
    const auto slash = captureApp.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string(".") : captureApp.substr(0, slash);
    return SetPluginSetting(pluginProgram, "Options", "CaptureEXE", captureApp) &&
           SetPluginSetting(pluginProgram, "Options", "ImageFile", folder + "\\BACKUP\\Image.bmp");
}

// Works everything out and writes nothing. Company and application fall back separately, so a
// plugins.ini that gives one of them is still honoured for that one. pathValue stays empty for an
// unknown application, which InstallHost has to be ready for.
HostInstallation HostInstallationFor(const std::string& pluginProgram) {
    HostInstallation h;
    h.company = PluginsIniValue(pluginProgram, "Company");
    if (h.company.empty()) h.company = kDefaultCompany;
    h.application = PluginsIniValue(pluginProgram, "HostApp");
    if (h.application.empty()) h.application = kDefaultHostApp;
    h.key = "SOFTWARE\\" + h.company + "\\" + h.application;
    h.pathValue = HostPathValueOf(h.application);
    h.folder = std::string(kHostProgramsFolder) + "\\" + h.company + "\\" + h.application;
    h.program = h.folder + "\\" + h.application + ".exe";
    return h;
}

bool InstallHost(const HostInstallation& host, std::string& why) {
    if (host.pathValue.empty()) {
        why = "the connection provider reads no program path for the host application \"" + host.application + "\"";
        return false;
    }
    // The Windows path is turned into a host path for the file calls, while the messages and the
    // registry keep the Windows form.
    const std::string folder = bx::HostPath(host.folder);
    if (folder.empty()) {
        why = "cannot place " + host.folder + " on this machine";
        return false;
    }
    std::error_code ec;
    const fs::path language = fs::path(folder) / "language";
    // Creates the program folder along with its language subfolder, which is why no separate step
    // makes the former.
    fs::create_directories(language, ec);
    if (ec || !fs::is_directory(language)) {
        why = "cannot make " + host.folder + "\\language";
        return false;
    }
    const std::string program = bx::HostPath(host.program);
    if (program.empty() || (!fs::exists(program, ec) &&
                            !WriteWholeFile(program, kHostProgramStandIn, std::strlen(kHostProgramStandIn)))) {
        why = "cannot write " + host.program;
        return false;
    }
    if (!WriteWholeFile(language / "BXEnhance_English.lan", kEnhanceEnglishTexts, kEnhanceEnglishTextsSize)) {
        why = "cannot write " + host.folder + "\\language\\BXEnhance_English.lan";
        return false;
    }
    // The registry value comes last: it names the program only once the file exists, and a failure
    // before this point leaves the key as it was.
    if (!SetMachineString(host.key, host.pathValue, host.program)) {
        why = "cannot set HKEY_LOCAL_MACHINE\\" + host.key + " value " + host.pathValue;
        return false;
    }
    return true;
}

void RequestStop(int signal) {
    // The number is set before the waiting sends are released, so that a command which returns
    // cancelled already finds StopSignal() different from zero.
    g_stopSignal = signal;
    // A command waiting for the plugin to take it gives way at once.
    bx::StopSendsWithoutTimeOut();
}

int StopSignal() { return g_stopSignal; }

// Stores the pixel density in a TIFF file in place, so viewers can work out the true size of the
// picture. storeNew has WriteNewImage run it on the part, so a file gets its final name only with
// the resolution in it.
bool SetTiffResolution(const std::string& file, int width, int height, double widthMM, double heightMM,
                       std::string& why) {
    // Written as !(x > 0) so that a NaN, for which each comparison is false, is refused together
    // with zero and negative sizes; infinity needs the extra test.
    if (width <= 0 || height <= 0 || !(widthMM > 0) || !(heightMM > 0) || !std::isfinite(widthMM) ||
        !std::isfinite(heightMM)) {
        why = "no resolution for " + std::to_string(width) + "x" + std::to_string(height) + " pixels of " +
              Fixed1(widthMM) + " x " + Fixed1(heightMM) + " mm";
        return false;
    }
    // libtiff reports on standard error unless told otherwise; a failure is reported here.
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    bool ok = false;
    if (TIFF* tif = TIFFOpen(file.c_str(), "r+")) {
        // Millimetres are divided by 10 to give pixels per centimetre: 1000 pixels over 25 mm are
        // 1000 / 2.5 = 400. The two directions are worked out separately, so pixels need not be
        // square. The unit is set along with them, as the numbers mean nothing without it.
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, width / (widthMM / 10.0)) == 1 &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, height / (heightMM / 10.0)) == 1 &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) == 1 && TIFFRewriteDirectory(tif) == 1;
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (!ok) why = "cannot write the resolution into " + file;
    return ok;
}

// Expects the numbers in ascending order. With no decoration 3, 4, 5 gives "3 to 5", 1, 2, 4 gives
// "1, 2 and 4", and 1, 2 gives "1 and 2", because a run is shortened from three numbers up.
std::string ListNumbers(const std::vector<int32_t>& numbers, const std::string& before, const std::string& after) {
    if (numbers.empty()) return "none";
    auto one = [&](int32_t n) { return before + std::to_string(n) + after; };
    bool run = numbers.size() > 2;
    // One gap or repeated number is enough to make `run` false for good; it is then listed number
    // by number.
    for (size_t i = 1; i < numbers.size(); ++i) run = run && numbers[i] == numbers[i - 1] + 1;
    if (run) return one(numbers.front()) + " to " + one(numbers.back());
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += i + 1 == numbers.size() ? " and " : ", ";
        out += one(numbers[i]);
    }
    return out;
}

std::string ImageFileName(int32_t number) { return "image_" + std::to_string(number) + ".tif"; }

// Writes and completes the data once under a part name, then looks for a free final name from `id`
// up. With image_7.tif and image_8.tif taken, id 7 ends as image_9.tif and `number` is 9. Files
// already in the folder are not replaced, and no part is left behind on failure.
bool WriteNewImage(const std::string& folder, int32_t id, const void* data, size_t size,
                   const PartCompletion& complete, int32_t& number, std::string& why) {
    const fs::path first = fs::path(folder) / ImageFileName(id);
    const fs::path part = PartFor(first);
    if (!WritePart(part, data, size, why, complete)) return false;
    // The counter has 64 bits so that it can step past INT32_MAX and end the loop; a 32-bit one
    // would overflow there.
    for (int64_t n = id; n <= INT32_MAX; ++n) {
        const int err = PlaceWithoutReplacing(part, fs::path(folder) / ImageFileName(static_cast<int32_t>(n)));
        if (err == 0) {
            number = static_cast<int32_t>(n);
            return true;
        }
        // Any error but a taken name would come back for the next number as well, so the search
        // ends.
        if (err != EEXIST) {
            why = std::strerror(err);
            ::unlink(part.c_str());
            return false;
        }
    }
    why = "every name from " + first.filename().string() + " up is taken";
    ::unlink(part.c_str());
    return false;
}

std::string DefaultPluginProgram() {
    std::error_code ec;
    // Resolves to the running program itself, so the plugin is looked for beside it, whatever the
    // current folder is. If the link cannot be read, the bare name is left, which RunCapture then
    // checks against the current folder.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return kPluginProgramName;
    return (self.parent_path() / kPluginProgramName).string();
}

bool AnswerSetup(bx::DesktopUserAgent& user, bx::RemoteForm& d, const SetupEdits& e, std::string& why) {
    auto act = [&](const std::string& action, const std::string& control, const std::string& arg = {}) {
        if (user.Act(d, action, control, arg)) return true;
        why = action + " " + control + (arg.empty() ? "" : " " + arg) + " was refused";
        return false;
    };
    auto value = [&](const std::string& control) {
        // A control that is missing reads as an empty string, so it looks like a box that is not
        // ticked; the click that follows is then what reports the problem.
        const bx::RemoteControl* c = d.Find(control);
        return c ? c->value : std::string();
    };
    // Types over a text box's text: one backspace per character, then the new text.
    auto retype = [&](const std::string& control, const std::string& text) {
        const bx::RemoteControl* c = d.Find(control);
        if (!c) {
            why = "no " + control + " in the dialog";
            return false;
        }
        // The backspaces are counted from the text in the form at this moment, so the profile must
        // be chosen first: the box shows the text of the chosen one.
        return act("type", control, std::string(c->text.size(), '\b') + text);
    };
    auto choose = [&](int profile) {
        if (profile < 1 || profile > 10) {
            why = "no profile " + std::to_string(profile);
            return false;
        }
        // The list counts from 0, so profile 1 is position 0 and profile 10 is position 9.
        return act("choose", "lstDevices", std::to_string(profile - 1));
    };
    for (const auto& [p, name] : e.names)
        if (!choose(p) || !retype("txtName", name)) return false;
    for (const auto& [p, type] : e.processing) {
        if (!choose(p)) return false;
        // Both boxes are read before either is clicked. A click turns a box over, so it is sent
        // only where the present state differs from the wanted one; for type 0 that means each box
        // that is ticked.
        const bool plugin = value("chkPEnh") == "1";
        const bool native = value("chkVEnh") == "1";
        if (type == 1 && !plugin && !act("click", "chkPEnh")) return false;
        if (type == 2 && !native && !act("click", "chkVEnh")) return false;
        if (type == 0 && plugin && !act("click", "chkPEnh")) return false;
        if (type == 0 && native && !act("click", "chkVEnh")) return false;
    }
    for (const auto& [p, line] : e.commandLines)
        if (!choose(p) || !retype("txtProcCL", line)) return false;
    // Ticking works on the list position directly, so this loop needs no choice of profile
    // beforehand.
    for (const auto& [p, on] : e.offered)
        if (!act(on ? "check" : "uncheck", "lstDevices", std::to_string(p - 1))) return false;
    // A depth of 0 stands for no change. In the list position 1 is 16 bits and position 0 is 8
    // bits.
    if (e.bitDepth != 0 && !act("choose", "cboBits", e.bitDepth == 16 ? "1" : "0")) return false;
    if (!e.corner.empty()) {
        const bx::RemoteControl* c = d.Find("cboCorner");
        // The position is looked up by the entry's text, so the order of the colours in the dialog
        // does not matter. Running to the end of the list means that the colour is not offered.
        size_t at = 0;
        while (c && at < c->list.size() && c->list[at] != e.corner) ++at;
        if (!c || at == c->list.size()) {
            why = "no corner colour \"" + e.corner + "\" in the dialog";
            return false;
        }
        if (!act("choose", "cboCorner", std::to_string(at))) return false;
    }
    // A negative value means no change. As a click turns the box over, it is left out when the box
    // already shows the wanted state.
    if (e.visible >= 0 && value("chkVisible") != std::to_string(e.visible) && !act("click", "chkVisible"))
        return false;
    if (!e.captureApp.empty() && !retype("txtEXE", e.captureApp)) return false;
    if (!e.backlogImage.empty()) {
        // The backlog button shows itself on a right click of the plugin options.
        if (!act("mouseup", "Picture2", "2")) return false;
        // The answer has to be lined up before the click, because the click is what opens the file
        // dialog.
        user.AnswerNextOpenFile({e.backlogImage});
        if (!act("click", "bb1")) return false;
    }
    return act("click", e.ok ? "OKButton" : "CancelButton");
}

// Returns 0 when the images were stored and the plugin ended with status 0, otherwise 1. Needs a
// fresh Session: the waits on record counts start from zero, and StartPlugin works once. Progress
// goes to `say`, reasons for failure to `fail`. Once the plugin is running, the early exits go
// through abort, so that it is brought down with the run.
int RunCapture(Session& s, const Options& o, const std::function<void(const std::string&)>& say,
               const std::function<void(const std::string&)>& fail) {
    using namespace XrayIfc;
    // One deadline serves the whole run: each step gets what the earlier ones left, so with 60 s
    // given and 45 s used the next wait has 15 s. Cleanup has its own time, kCleanupMs.
    const auto deadline = Clock::now() + std::chrono::seconds(o.timeoutSeconds);
    auto left = [&]() -> int {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    std::error_code ec;
    fs::path folder;
    int received = 0;
    std::vector<int32_t> written;  // this run's image files, by number
    const auto signalName = [] { return "signal " + std::to_string(StopSignal()); };
    // A run that cannot go on still leaves no plugin behind. One a signal
    // stopped ends by saying which images it wrote.
    auto abort = [&](const std::string& why) {
        fail(why);
        // The polite way needs a window to send to. A plugin that has not announced itself, or
        // that outlasts kCleanupMs after these two commands, is killed in the next step.
        if (s.PluginRunning() && s.PluginWindow()) {
            s.WindowCommand(pcStopCapture);
            s.WindowCommand(pcShutdownPlugin);
            DWORD code = 0;
            // A stop tells that the plugin went its own road.
            if (s.WaitForExit(kCleanupMs, &code) && StopSignal() != 0)
                fail("plugin shut down (exit status " + std::to_string(code) + ")");
        }
        if (s.PluginRunning()) {
            fail("ending the plugin (process " + std::to_string(s.PluginProcessId()) + ")");
            s.KillPlugin();
        }
        if (StopSignal() != 0) {
            std::sort(written.begin(), written.end());
            fail("stopped by " + signalName() + " with " +
                 (written.empty() ? std::string("no image written")
                                  : std::to_string(written.size()) + (written.size() == 1 ? " image" : " images") +
                                        " written to " + folder.string() + ": " +
                                        ListNumbers(written, "image_", ".tif")));
        }
        return 1;
    };
    // Sorts out why a wait gave up, in order of cause: a stop comes first, since it also ends
    // waits early, then a plugin that has gone, then a bad record, and a plain time-out only when
    // none of these holds.
    auto waitFailed = [&](const std::string& what) {
        if (StopSignal() != 0)
            return abort("stopped by " + signalName() + " while waiting for " + what + "; shutting the plugin down");
        if (!s.PluginRunning()) {
            DWORD code = 0;
            // The process has ended already, so no time is needed; the call just fetches the
            // stored exit code.
            s.WaitForExit(0, &code);
            return abort("the plugin ended while waiting for " + what + " (exit status " + std::to_string(code) + ")");
        }
        if (!s.Faults().empty()) return abort("the plugin sent a bad record: " + s.Faults().back());
        return abort("timed out after " + std::to_string(o.timeoutSeconds) + " s waiting for " + what);
    };
    // How a stop ended the command just sent: the plugin took nothing of it, or
    // may have.
    const auto stopEnded = [](DWORD error, const std::string& command) {
        return std::string(error == ERROR_TIMEOUT ? "before the plugin answered " : "before the plugin took ") + command;
    };
    // A command the plugin did not take, or that a stop ended.
    auto refused = [&](const std::string& command) {
        if (StopSignal() != 0)
            return abort("stopped by " + signalName() + " " + stopEnded(GetLastError(), command) +
                         "; shutting the plugin down");
        return abort("the plugin refused " + command);
    };

    if (!s.Window()) return abort(s.Error());
    // A stop that came while this program started starts nothing.
    if (StopSignal() != 0) return abort("stopped by " + signalName() + " before the plugin started");
    if (o.installCaptureApp) {
        ezsensor::InstallSettings install;
        install.rcCutOffR = "24";
        if (ezsensor::InstallEZSensor(bx::DriveCFolder(), install).empty())
            return abort("cannot install the capture application into " + bx::DriveCFolder());
        say("installed the capture application as C:\\EZSensor\\EZSensor.exe");
    }
    const std::string program = o.pluginProgram.empty() ? DefaultPluginProgram() : o.pluginProgram;
    // Tested before anything is installed for the plugin, because the host's and the plugin's
    // settings are worked out from where this program lies.
    if (!fs::is_regular_file(program, ec)) return abort("no plugin program at " + program);
    if (o.installHost) {
        const HostInstallation host = HostInstallationFor(program);
        std::string why;
        if (!InstallHost(host, why)) return abort("cannot install the imaging host: " + why);
        say("installed the imaging host in " + host.folder);
    }
    if (!o.captureApp.empty()) {
        if (!SetCaptureApplication(program, o.captureApp))
            return abort("cannot set the plugin's capture application to " + o.captureApp);
        say("capture application: " + o.captureApp);
    }
    folder = fs::absolute(o.outputFolder, ec);
    if (!ec) fs::create_directories(folder, ec);
    // The output folder is made before the plugin starts, so a bad path costs no exposure.
    if (ec || !fs::is_directory(folder)) return abort("cannot make the output folder " + o.outputFolder);

    if (StopSignal() != 0) return abort("stopped by " + signalName() + " before the plugin started");
    if (!s.StartPlugin(program)) return abort(s.Error());
    if (!s.Discover(left())) {
        if (StopSignal() != 0) {
            // A plugin that is starting is shut down by its own road too, once
            // it has shown its window.
            if (s.PluginRunning()) s.Discover(kCleanupMs, false);
            return waitFailed("the plugin's window");
        }
        // When the plugin has ended, the Session's text already tells the whole story with the
        // exit status; the time limit is added only for one that is alive and silent.
        if (!s.PluginRunning()) return abort(s.Error());
        return abort(s.Error() + " within " + std::to_string(o.timeoutSeconds) + " s");
    }
    say("discovered plugin window " + std::to_string(s.PluginWindow()) + " (process " +
        std::to_string(s.PluginProcessId()) + ")");

    // The plugin answers InitializePlugin with status 16, then each query with its record.
    if (!s.WindowCommand(pcInitializePlugin)) return refused("InitializePlugin");
    if (!s.WaitUntil([&] { return s.Count(pcGetStatus) > 0; }, left())) return waitFailed("the status after InitializePlugin");
    // The answers of these sends are not looked at: a query that was refused brings no record, and
    // the wait below then reports it.
    s.WindowCommand(pcGetInformation);
    s.WindowCommand(pcGetCapabilities);
    s.WindowCommand(pcGetSensorCount);
    s.Command(pcGetSensorInformation, o.sensor);
    if (!s.WaitUntil([&] {
            return s.Count(pcGetInformation) > 0 && s.Count(pcGetCapabilities) > 0 && s.Count(pcGetSensorCount) > 0 &&
                   s.Count(pcGetSensorInformation) > 0;
        }, left()))
        return waitFailed("the answers to the queries");
    InfoRecord info;
    SensorCountRecord count;
    SensorInfoRecord sensor;
    // back() is valid because the wait has just seen at least one record of each kind, and the
    // newest is the one wanted.
    const auto& ib = s.RecordsOf(pcGetInformation).back()->bytes;
    const auto& cb = s.RecordsOf(pcGetSensorCount).back()->bytes;
    const auto& sb = s.RecordsOf(pcGetSensorInformation).back()->bytes;
    Decode(ib.data(), ib.size(), info);
    Decode(cb.data(), cb.size(), count);
    Decode(sb.data(), sb.size(), sensor);
    say("initialized: " + info.DisplayName + ", " + std::to_string(count.Count) + " sensors, sensor " +
        std::to_string(o.sensor) + " is \"" + sensor.SensorName + "\"");
    if (sensor.Kind != kCaptureSensorKind) {
        // The plugin would take ActivateCapture and deliver nothing: name the sensors it has.
        constexpr int32_t kMaxSensors = 256;
        // The count comes from the plugin, so it is held within bounds: 1000 leads to 256 queries,
        // and a negative count to none.
        const int32_t asked = std::clamp<int32_t>(count.Count, 0, kMaxSensors);
        // One sensor record is there from the first query. Counting from here on makes the wait
        // and the loop below look at the new answers alone.
        const size_t before = s.Count(pcGetSensorInformation);
        for (int32_t n = 1; n <= asked; ++n) s.Command(pcGetSensorInformation, n);
        if (!s.WaitUntil([&] { return s.Count(pcGetSensorInformation) >= before + static_cast<size_t>(asked); },
                         left()))
            return waitFailed("the plugin's sensor records");
        std::vector<int32_t> capture;
        const auto all = s.RecordsOf(pcGetSensorInformation);
        for (size_t k = before; k < all.size(); ++k) {
            SensorInfoRecord r;
            if (Decode(all[k]->bytes.data(), all[k]->bytes.size(), r) && r.Kind == kCaptureSensorKind)
                capture.push_back(r.SensorNo);
        }
        std::sort(capture.begin(), capture.end());
        // unique removes only neighbours that are equal, so the sort has to come first;
        // ListNumbers needs the ascending order too.
        capture.erase(std::unique(capture.begin(), capture.end()), capture.end());
        return abort("sensor " + std::to_string(o.sensor) + " is not a capture sensor of the plugin; it captures on " +
                     (capture.size() == 1 ? "sensor " : "sensors ") + ListNumbers(capture));
    }

    if (o.setup) {
        bx::RemoteForm dialog;
        if (!s.OpenSetup(dialog, left())) {
            if (StopSignal() != 0) return waitFailed("the setup dialog");
            return abort(s.Error());
        }
        say("setup dialog open: \"" + dialog.caption + "\"");
        std::string why;
        if (!AnswerSetup(s.User(), dialog, o.setupEdits, why)) {
            // A stop can make an action in the dialog fail, so it is asked about before the
            // refusal is blamed on the dialog.
            if (StopSignal() != 0) return waitFailed("the setup dialog");
            return abort("setup: " + why);
        }
        if (!s.WaitForSetupClosed(left())) return waitFailed("the setup dialog to close");
        say(std::string("setup dialog left with ") + (o.setupEdits.ok ? "OK" : "Cancel"));
    }

    if (!s.Command(pcActivateCapture, o.sensor)) return refused("ActivateCapture");
    say("capturing on sensor " + std::to_string(o.sensor));

    // Position of the first image record not stored yet. It outlives the calls of storeNew, so the
    // loop and the last round after StopCapture neither skip an image nor store one twice.
    size_t handled = 0;
    // Writes each image that arrived and tells the plugin it is stored.
    auto storeNew = [&]() -> std::string {
        // The list is taken once. Images that arrive while ImageStored is being sent are not in
        // it; they make the count exceed `handled` and are picked up by the next call.
        const auto images = s.RecordsOf(pcImageCapturedEx);
        for (; handled < images.size(); ++handled) {
            const auto& bytes = images[handled]->bytes;
            ImageHeader h;
            std::string why;
            if (!ParseImage(bytes.data(), bytes.size(), h, why)) return why;
            std::string failure;
            // Passed as the completion step, so the resolution goes into the part before it gets
            // its name; if that fails, no image file appears and ImageStored is not sent.
            const auto resolution = [&h](const std::string& part, std::string& why) {
                return SetTiffResolution(part, h.width, h.height, h.widthMM, h.heightMM, why);
            };
            int32_t number = 0;
            if (!WriteNewImage(folder.string(), h.imageID, bytes.data() + h.dataOffset,
                               static_cast<size_t>(h.dataSize), resolution, number, failure))
                return "cannot write " + (folder / ImageFileName(h.imageID)).string() + ": " + failure;
            ++received;
            // The number of the file, which differs from the image's own when that name was taken;
            // the closing summary lists these.
            written.push_back(number);
            say("image " + std::to_string(h.imageID) + " received (" + std::to_string(h.width) + "x" +
                std::to_string(h.height) + " pixels, " + Fixed1(h.widthMM) + " x " + Fixed1(h.heightMM) + " mm, " +
                std::to_string(h.dataSize) + " bytes) -> " + (folder / ImageFileName(number)).string());
            // Sent only when the file is in place under its final name, so the plugin is not told
            // that an image is stored while it could still be lost.
            if (!s.Command(pcImageStored, h.imageID)) {
                // Saved at once, because the calls that build the messages could change the
                // thread's last error.
                const DWORD error = GetLastError();
                const std::string command = "ImageStored for image " + std::to_string(h.imageID);
                if (StopSignal() == 0) return "the plugin refused " + command;
                // The file stays, as the plugin's copy does: said as such.
                say("image " + std::to_string(h.imageID) + " not confirmed: stopped by " + signalName() + " " +
                    stopEnded(error, "ImageStored"));
                return "stopped by " + signalName() + " " + stopEnded(error, command) + "; shutting the plugin down";
            }
            say("image " + std::to_string(h.imageID) + " stored");
        }
        return {};
    };

    while (received < o.images) {
        // Only faults that come in during this round end the run; older ones, such as a record
        // from a foreign window during discovery, do not.
        const size_t faults = s.Faults().size();
        if (!s.WaitUntil([&] { return s.Count(pcImageCapturedEx) > handled || s.Faults().size() > faults; }, left()))
            return waitFailed("image " + std::to_string(received + 1) + " of " + std::to_string(o.images));
        if (s.Faults().size() > faults) return abort("the plugin sent a bad record: " + s.Faults().back());
        // Stores everything that is waiting, so `received` can pass o.images when several images
        // arrive together.
        const std::string problem = storeNew();
        if (!problem.empty()) return abort(problem);
    }

    if (!s.WindowCommand(pcStopCapture)) return refused("StopCapture");
    // Commands run in order of arrival: once this answer is in, StopCapture
    // has run and no image can follow it.
    const size_t fence = s.Count(pcGetSensorCount);
    s.WindowCommand(pcGetSensorCount);
    if (!s.WaitUntil([&] { return s.Count(pcGetSensorCount) > fence; }, left()))
        return waitFailed("the plugin to stop capturing");
    // Takes in images that came between the last round and the fence. They are confirmed too, and
    // count in the summary.
    const std::string problem = storeNew();
    if (!problem.empty()) return abort(problem);
    say("capture stopped");

    if (!s.WindowCommand(pcShutdownPlugin)) return refused("ShutdownPlugin");
    DWORD exitCode = 0;
    if (!s.WaitForExit(left(), &exitCode)) {
        if (StopSignal() != 0) return waitFailed("the plugin to end after ShutdownPlugin");
        return abort("the plugin did not end after ShutdownPlugin");
    }
    say("plugin shut down (exit status " + std::to_string(exitCode) + ")");
    // The folder may hold files of earlier runs: name this run's.
    std::sort(written.begin(), written.end());
    say(std::to_string(received) + (received == 1 ? " image" : " images") + " in " + folder.string() + ": " +
        ListNumbers(written, "image_", ".tif"));
    // The images are written and listed by now, but a plugin that ended with an error still makes
    // the run count as failed.
    if (exitCode != 0) {
        fail("the plugin ended with exit status " + std::to_string(exitCode));
        return 1;
    }
    return 0;
}

}  // namespace host_peer
