// The host's side of the capture road, as a program of its own: a visible
// host window, the capture plugin started by its path, discovery through the
// plugin's announcement, the commands the host sends and every record the
// plugin sends back, each checked against its real length before use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/desktop_user.h"

#include "platform/win32/process.h"
#include "platform/win32/types.h"

namespace host_peer {

// What a user changes in the setup dialog, as a person does it: profiles by
// their number (1 to 10).
struct SetupEdits {
    std::map<int, std::string> names;         // a new name (typed over the old one)
    std::map<int, bool> offered;              // offered as a sensor button
    std::map<int, int> processing;            // 0 none, 1 the plugin's enhancement, 2 the application's own
    std::map<int, std::string> commandLines;  // for processing 2
    int bitDepth = 0;                         // 8 or 16; 0 leaves it
    std::string corner;                       // "Black", "Gray" or "White"; "" leaves it
    int visible = -1;                         // 0 or 1; -1 leaves it
    std::string captureApp;                   // typed over the path; "" leaves it
    std::string backlogImage;                 // a file picked with the backlog button; "" none
    bool ok = true;                           // leave with OK (else Cancel)
};
// What one run does.
struct Options {
    int images = 3;                       // images to take
    int32_t sensor = 1;                   // sensor number sent with ActivateCapture; one the plugin
                                          // reports as a capture sensor
    std::string outputFolder = "captures";  // host path; created when missing
    std::string pluginProgram;            // host path; "" takes the one beside this program
    std::string captureApp;               // Windows path; "" leaves the plugin's own setting
    bool installCaptureApp = false;       // install the capture application stand-in on drive C: first
    bool installHost = false;             // install the imaging host's program folder and path value first
    int timeoutSeconds = 120;             // for the whole run
    bool setup = false;                   // open the setup dialog and answer it before capturing
    SetupEdits setupEdits;                // what the user does in it
    bool help = false;
};

// Reads the command line (the arguments after the program's name). False with
// a message in `error` for an unknown option or a value out of its range.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
// Adds one --setup edit ("bits=16", "name.2=Bitewing", "cancel", ...) to `e`;
// false with a message in `error` when it is not one.
bool ParseSetupEdit(const std::string& edit, SetupEdits& e, std::string& error);
std::string UsageText();

// The size every record of that code must have, or -1 when the size varies
// (status and settings records, images) or the code is not one the plugin sends.
int32_t FixedRecordSize(int32_t code);
// Whether a record of that code and these bytes may be used: known code, the
// length its code requires, and its leading size field equal to that length.
// `why` tells what is wrong.
bool CheckRecord(int32_t code, const uint8_t* data, size_t size, std::string& why);

// An ImageCapturedEx record in memory form: the header's fields and where the
// TIFF bytes lie inside the record.
struct ImageHeader {
    int32_t size = 0;
    int32_t imageID = 0;
    int32_t width = 0;
    int32_t height = 0;
    double widthMM = 0;
    double heightMM = 0;
    double captureDate = 0;
    int32_t sensorNo = 0;
    int32_t format = 0;
    int32_t dataSize = 0;
    size_t dataOffset = 0;  // always the header's length
};
// Reads and checks an image record: memory form, sizes consistent with the
// real length, positive dimensions, TIFF bytes behind the header.
bool ParseImage(const uint8_t* data, size_t size, ImageHeader& out, std::string& why);

// One WM_COPYDATA the host window accepted.
struct Record {
    int32_t code = 0;
    HWND sender = 0;
    std::vector<uint8_t> bytes;
};

// The host window and the plugin process it started. One per thread; every
// wait pumps messages, since the plugin sends its records synchronously.
class Session {
public:
    Session();
    ~Session();  // a plugin still running is ended
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    HWND Window() const { return hwnd_; }
    // The host window goes away, as when the host ends.
    void CloseWindow();

    // Starts the plugin by its path with no arguments.
    bool StartPlugin(const std::string& program);
    DWORD PluginProcessId() const { return process_.id; }
    bool PluginRunning();
    // Pumps until the plugin ended; its exit status in `exitCode`.
    bool WaitForExit(int timeoutMs, DWORD* exitCode = nullptr);
    // Ends the started plugin at once (for runs that failed).
    void KillPlugin();

    // Broadcasts EnumeratePlugIns and pumps until the started plugin's
    // window announced itself (RegisterPlugIn); a stop ends the wait unless
    // `endOnStop` is false (the cleanup waits for the window to shut the
    // plugin down by it).
    bool Discover(int timeoutMs, bool endOnStop = true);
    HWND PluginWindow() const { return plugin_; }

    // A command with a 4-byte payload, or with any payload; the plugin's answer.
    // After a stop (RequestStop) only StopCapture and ShutdownPlugin are sent,
    // each waiting no longer than the cleanup does; another fails at once with
    // ERROR_CANCELLED. A command the stop ended fails with ERROR_CANCELLED when
    // the plugin took nothing of it, ERROR_TIMEOUT when it may have.
    LRESULT Command(int32_t code, int32_t value);
    LRESULT Command(int32_t code, const void* payload, size_t size);
    // A command whose payload is the host window.
    LRESULT WindowCommand(int32_t code) { return Command(code, static_cast<int32_t>(hwnd_)); }

    // Pumps until `done` holds, the plugin ended (false) or the time ran out (false).
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

    // Everything accepted, in order of arrival.
    const std::vector<Record>& Records() const { return records_; }
    std::vector<const Record*> RecordsOf(int32_t code) const;
    size_t Count(int32_t code) const;
    // Records that were refused (wrong sender, wrong length, bad image).
    const std::vector<std::string>& Faults() const { return faults_; }
    // Registered-message announcements seen: (window, process id).
    const std::vector<std::pair<HWND, DWORD>>& Announcements() const { return announcements_; }

    const std::string& Error() const { return error_; }

    // Misbehaving on demand: `act` runs on each record accepted before the
    // plugin's send of it returns, as in a host that is slow to take an image
    // or that answers a status with commands of its own at once.
    void SetBeforeAnswer(std::function<void(const Record&)> act) { beforeAnswer_ = std::move(act); }

    // The person at the desktop's screen, there from the first call on: it
    // sees the forms the plugin shows and answers its boxes and dialogs.
    bx::DesktopUserAgent& User();
    // Sends ActivateSetup and pumps until the plugin shows its setup dialog
    // (`dialog` then holds what the user sees of it); false when it did not
    // show within the time or the plugin refused the command.
    bool OpenSetup(bx::RemoteForm& dialog, int timeoutMs);
    // Pumps until the newest status record carries the dialog flag off
    // again: the setup flow has ended (settings saved when it was left with OK).
    bool WaitForSetupClosed(int timeoutMs);

private:
    LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnCopyData(HWND sender, LPARAM lParam);

    HWND hwnd_ = 0;
    HWND plugin_ = 0;
    bx::Process process_;
    bool exited_ = false;
    DWORD exitCode_ = 0;
    std::vector<Record> records_;
    std::vector<std::string> faults_;
    std::vector<std::pair<HWND, DWORD>> announcements_;
    std::string error_;
    std::function<void(const Record&)> beforeAnswer_;
    std::unique_ptr<bx::DesktopUserAgent> user_;
};

// Makes the edits in the open setup dialog and leaves it; false with the
// reason in `why` when a step was refused.
bool AnswerSetup(bx::DesktopUserAgent& user, bx::RemoteForm& dialog, const SetupEdits& edits, std::string& why);

// Where the plugin's settings live in the registry for a plugin program at
// that host path: the company of plugins.ini beside its folder, else the default.
std::string PluginSettingsKey(const std::string& pluginProgram);
// Writes one of the plugin's machine-wide settings (a text value below the
// plugin's key and `folder`); false when it could not be written.
bool SetPluginSetting(const std::string& pluginProgram, const std::string& folder, const std::string& name,
                      const std::string& value);
// Points the plugin at the capture application (program and backlog bitmap);
// false when the settings could not be written.
bool SetCaptureApplication(const std::string& pluginProgram, const std::string& captureApp);

// The imaging host as its own installer lays it out: a program folder on
// drive C: holding the program and, in its "language" folder, the texts of the
// libraries that run inside the host's plugins, and the machine value that
// names the program, where the connection provider looks for it.
struct HostInstallation {
    std::string company;      // "Company" of the plugin's plugins.ini, else "Brixola AB"
    std::string application;  // "HostApp" of the same file, else "Brixola 3"
    std::string key;          // "SOFTWARE\<company>\<application>" below HKEY_LOCAL_MACHINE
    std::string pathValue;    // the value there naming the program ("BrixolaPath" for "Brixola 3");
                              // "" for an application the provider knows no value of
    std::string folder;       // "C:\Program Files\<company>\<application>"
    std::string program;      // the program file in that folder
};
HostInstallation HostInstallationFor(const std::string& pluginProgram);
// Lays the installation down: the folder, a stand-in program file (kept when
// one is there), "<folder>\language\BXEnhance_English.lan" (always replaced)
// and the path value. False with the reason in `why` when a part cannot be
// written or the application has no path value.
bool InstallHost(const HostInstallation& host, std::string& why);

// The plugin program beside this program.
std::string DefaultPluginProgram();

// Asks a run to end as soon as it can, by the plugin's own shutdown road
// (safe from a signal handler): a command waiting for the plugin gives way at
// once, and the shutdown's commands wait no longer than the cleanup does.
// StopSignal() is the signal that asked, 0 none.
void RequestStop(int signal);
int StopSignal();

// Writes the image's size into a TIFF file as its resolution (pixels per
// centimetre, XResolution, YResolution and ResolutionUnit); false with the
// reason in `why` when the file cannot be read or rewritten.
bool SetTiffResolution(const std::string& file, int width, int height, double widthMM, double heightMM,
                       std::string& why);

// Numbers in ascending order as a user reads them, each between `before` and
// `after`: "1 to 10" for a run of them, else "1, 3 and 7"; "none" for none.
std::string ListNumbers(const std::vector<int32_t>& numbers, const std::string& before = "",
                        const std::string& after = "");

// "image_<number>.tif".
std::string ImageFileName(int32_t number);
// Finishes a file under its temporary name `part` before it takes its own;
// false, with the reason in `why`, when it cannot.
using PartCompletion = std::function<bool(const std::string& part, std::string& why)>;
// Writes an image into `folder` as image_<number>.tif, `number` the first from
// its id up that no file has: an image never replaces a file, also not one
// that another run writing into the folder makes at the same moment. The file
// takes its name only when whole, after `complete` (when given) has finished
// it under a temporary name. False with the reason in `why`; nothing is left.
bool WriteNewImage(const std::string& folder, int32_t id, const void* data, size_t size,
                   const PartCompletion& complete, int32_t& number, std::string& why);

// A whole run: the plugin started and discovered, initialized and asked the
// queries, capture activated on the sensor, each image written to the output
// folder (WriteNewImage) and confirmed, capture stopped and the plugin shut
// down; the last line names the files of this run. A sensor the plugin does not report as a capture sensor is refused
// before capture starts. A stop asked for (RequestStop) ends the run through
// StopCapture and ShutdownPlugin. Progress lines go to `say`, failures to
// `fail`. Returns the exit status.
int RunCapture(Session& session, const Options& options, const std::function<void(const std::string&)>& say,
               const std::function<void(const std::string&)>& fail);

}  // namespace host_peer
