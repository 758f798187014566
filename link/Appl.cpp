/*
 * Links a client to a separate host program through window messages. A hidden reply window
 * receives WM_COPYDATA; DispatchHostReply checks the sender, stores the data and sets
 * mvarReplyCode or mvarReplyArrived, and CodeWait or FlagWait pumps messages until its signal
 * appears. InitApplication has to find the host window before a request can reach it, and
 * HostCheck searches again when none is known. Host window, process and settings root live in a
 * per-thread state shared by the Appl objects of that thread. With a text-out folder set, commands
 * that test ToFile() queue text lines for a timer to append to a file.
 */
#include "link/Appl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "conn/Conn.h"
#include "link/TextOut.h"
#include "link/mdlControl.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/clock.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/handles.h"
#include "platform/win32/message.h"
#include "platform/win32/process.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "reg/desktop/CTimer.h"
#include "reg/settings/modRegistry.h"

extern char** environ;

namespace BXLink {

namespace {

com::ClassRegistrar g_registrar("BXLink.Appl", com::FactoryOf<Appl>());

constexpr const char* kControlMessage = "BrixolaControlInterface0";
constexpr const char* kReplyFormCaption = "BXLink debug window";
constexpr const char* kReplyFormClass = "ThunderRT6FormDC";
constexpr const char* kHostClassRT = "ThunderRT6MDIForm";
constexpr const char* kHostClassIDE = "ThunderMDIForm";
constexpr const char* kStubName = "BXStub";
constexpr const char* kStubVersion = "1.0.0";
// A normal search lasts up to 30 seconds in rounds of 2 seconds. The short one, used for
// "NoLaunch", makes a single round of 200 ms.
constexpr int64_t kSearchLimitMs = 30000;
constexpr int64_t kShortSearchLimitMs = 500;
constexpr int64_t kAttemptMs = 2000;
constexpr int64_t kShortAttemptMs = 200;
constexpr DWORD kComputerNameBuffer = 200;
constexpr int32_t kFlushEveryMs = 250;
constexpr const char* kSessionVersion = "3.1.1199";

// The general record's fields, at their offsets.
using BXClass::GeneralType;
// The general record is kept as plain bytes, so its fields are reached by these offsets and not
// through a struct pointer.
constexpr size_t kL1 = offsetof(GeneralType, l1), kL2 = offsetof(GeneralType, l2),
                 kL3 = offsetof(GeneralType, l3), kL4 = offsetof(GeneralType, l4),
                 kDbl1 = offsetof(GeneralType, dbl1), kS6 = offsetof(GeneralType, s6_1024);

// A host found by one Appl is known to the others on the same thread, but not to those on another
// thread.
thread_local LinkThreadState t_state;

// A clock span as real milliseconds, for the platform's real-time waits.
UINT RealMs(int64_t clockMs) {
    double ms = static_cast<double>(clockMs);
    if (bx::RealClockActive()) ms /= bx::ClockScale();
    // The lower bound of 1 covers a deadline that has already passed: a negative span must not
    // become a huge unsigned one. At a clock scale of 10, 2000 clock ms become 200 real ms.
    return static_cast<UINT>(std::clamp(std::ceil(ms), 1.0, 2147483647.0));
}

// An environment value, its name matched in any letter case as on the
// original platform.
std::string EnvironmentValue(const std::string& name) {
    for (char** e = environ; e && *e; ++e) {
        // Entries without an equals sign are skipped. The first match wins, and no match gives an
        // empty string, the same as a variable set to nothing.
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        if (vb::SameText(std::string_view(*e, static_cast<size_t>(eq - *e)), name)) return eq + 1;
    }
    return {};
}

void ShowError(const std::string& text) {
    vb::MsgBox(text, vb::vbOKOnly);
}

}  // namespace

LinkThreadState& ThreadState() {
    return t_state;
}

// Does not return: it always throws error -100, with the original number and text inside the
// description. An overflow in GetSessionInfo thus reaches the client as -100 with "6" in its text.
void RaiseLinkError(const std::string& method, const com::Error& caught, const std::string& separator) {
    const std::string source = "BXLink.Appl." + method;
    throw com::Error(-100, source,
                     source + separator + std::to_string(caught.Number) + "\r\n" + caught.Description);
}

// The reply buffers get their sizes here, and DispatchHostReply relies on them when it copies host
// data in.
Appl::Appl()
    : patientFind_(kPatientFindSize),
      patientShort_(kPatientShortSize),
      imageReply_(kImageRequestSize),
      imageInfo_(kImageInfoSize),
      imageCard_(kImageCardSize),
      userRecord_(kUserLoginSize),
      general_(kGeneralSize) {
    Construct();
}

Appl::~Appl() {
    Destruct();
}

// Runs for a new object and again from Reconnect, after Destruct has cleared the window and the
// host.
void Appl::Construct() {
    LinkThreadState& s = ThreadState();
    // Processes that register the same string get the same message number, which is how client and
    // host agree on it. Zero means failure, and InitApplication then returns -2.
    s.ControlMsg = RegisterWindowMessageA(kControlMessage);
    if (!mvarReplyFormLoaded) {
        // A window of this thread that is never shown; its procedure hands
        // WM_COPYDATA to the reply dispatch.
        mvarReplyForm = bx::CreateWindowWithProc(
            0, kReplyFormClass, kReplyFormCaption, WS_OVERLAPPED | WS_CAPTION, 0, 0, 0, 0, 0,
            [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                // The procedure holds this object's pointer, so the window must not outlive the
                // object; Destruct destroys it.
                if (m == WM_COPYDATA) return WindowProc(h, m, w, l);
                return DefWindowProcA(h, m, w, l);
            });
        mvarReplyFormLoaded = true;
    }
    // Requests carry this handle as the address for replies. If the window could not be made it is
    // 0, and InitApplication returns -1.
    mvarReplyWnd = mvarReplyForm;
    s.Fso = std::make_shared<scripting::FileSystemObject>();
    GetComputerOrClientName();
    mvarPatientExRecords = true;
}

void Appl::Destruct() {
    LinkThreadState& s = ThreadState();
    // Writes the lines still waiting, including those kept after a failed flush, when the timer is
    // off and nothing else would write them.
    if (!mvarTextQueue.empty()) LinkTimer_Timer();
    mvarReplyWnd = 0;
    try {
        // Windows destroys child windows along with their parent, so a host window placed inside a
        // client window is given back to its former parent first.
        if (s.HostOldParent > 0) SetParent(s.HostWnd, s.HostOldParent);
    } catch (...) {
    }
    try {
        if (mvarReplyFormLoaded && mvarReplyForm) DestroyWindow(mvarReplyForm);
    } catch (...) {
    }
    mvarReplyForm = 0;
    mvarReplyFormLoaded = false;
    // Forgets the host for the whole thread. With HostProcess at 0 no further reply is accepted
    // until a search has found a host again.
    s.HostWnd = 0;
    s.HostProcess = 0;
}

void Appl::GetComputerOrClientName() {
    LinkThreadState& s = ThreadState();
    int16_t major = 0, minor = 0, revision = 0;
    try {
        {
            auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
            std::string folder, file;
            conn->GetHostInfoEx(&s.HostCompany, &s.HostAppName, &folder, &file, &s.HostPathAndFile, &major, &minor,
                                &revision);
            const std::string lower = vb::LCase(s.HostPathAndFile);
            // A path containing either word is dropped. LaunchExe then has nothing to start and
            // turns on stub mode.
            if (lower.find("pellimar") != std::string::npos || lower.find("tembrix") != std::string::npos)
                s.HostPathAndFile.clear();
        }
    } catch (const com::Error& e) {
        // Without this component there is no settings root, so the method stops before any setting
        // is read, and InitApplication answers -5 outside text-out mode. Other errors are shown
        // and the method goes on with what it has.
        if (e.Number == com::errCantCreateObject) {
            s.ConnMissing = true;
            return;
        }
        ShowError("BXLink.GetComputerOrClientName ERROR: " + std::to_string(e.Number) + "\r\n" + e.Description);
    }
    s.HostVersion = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
    s.SettingsRoot = "Software\\" + s.HostCompany + "\\" + s.HostAppName;
    // Set before the first ReadRegString below and before SetUpTextOut reads its own settings.
    modRegistry::Root() = s.SettingsRoot;
    char name[kComputerNameBuffer] = {};
    DWORD size = kComputerNameBuffer;
    // On success size holds the length without the closing zero, and the minimum keeps it inside
    // the buffer. On failure the name keeps its earlier value.
    if (GetComputerNameA(name, &size)) mvarComputerName.assign(name, std::min<DWORD>(size, kComputerNameBuffer - 1));
    try {
        const std::string fromClient = vb::Trim(modRegistry::ReadRegString("Preferrences", "WSNameFromClientname", false));
        const std::string client = vb::Trim(EnvironmentValue("clientname"));
        // The name becomes a folder and a file name: another client's name
        // must never lead outside the text-out folder.
        mvarWorkstation =
            (fromClient == "1" && TextOut::IsPlainName(client)) ? client : mvarComputerName;
        SetUpTextOut();
    } catch (const com::Error& e) {
        ShowError("BXLink.GetComputerOrClientName ERROR: " + std::to_string(e.Number) + "\r\n" + e.Description);
    }
}

// ---- text-out mode -------------------------------------------------------

void Appl::SetUpTextOut() {
    // A folder that is not empty is what turns the mode on; ToFile() tests nothing else. A
    // workstation on the exception list has it cleared and talks to the host as usual.
    mvarTextOutFolder = vb::Trim(modRegistry::ReadRegString("BXLink", "BXLinkTXTOUT", false));
    const std::string exceptions = modRegistry::ReadRegString("BXLink", "TxtOutExceptions", false);
    if (!vb::Trim(exceptions).empty() && TextOut::ExceptionListed(exceptions, mvarWorkstation))
        mvarTextOutFolder.clear();
    if (mvarTextOutFolder.empty()) return;
    // TextOutFile and the folder call below join names straight onto this string, so it has to end
    // in a backslash.
    if (mvarTextOutFolder.back() != '\\') mvarTextOutFolder += '\\';
    try {
        TextOut::MakeFolder(mvarTextOutFolder + mvarWorkstation);
    } catch (const com::Error& e) {
        // The mode stays on; the first flush reports the file it cannot write.
        ShowError("BXLink.GetComputerOrClientName ERROR: " + std::to_string(e.Number) + "\r\n" + e.Description);
    }
    mvarTextQueue.clear();
    mvarTextQueueMade = true;
    auto timer = std::make_shared<apitimer::CTimer>();
    // Handler and interval are in place before the timer is enabled. The handler uses this object,
    // which keeps the timer in LinkTimer.
    timer->Timer.Connect([this] { LinkTimer_Timer(); });
    timer->SetInterval(kFlushEveryMs);
    timer->SetEnabled(true);
    LinkTimer = timer;
}

std::string Appl::TextOutFile() const {
    return mvarTextOutFolder + mvarWorkstation + "\\" + mvarWorkstation + ".TXT";
}

// Only queues the line. It reaches the file with the next timer tick or, at the latest, when
// Destruct flushes the queue.
void Appl::TextOut(const std::string& sLine) {
    try {
        mvarTextQueue.push_back(sLine);
    } catch (const std::exception& e) {
        vb::MsgBox("BXLink.TextOut error: 7 " + std::string(e.what()), vb::vbOKOnly);
    }
}

void Appl::LinkTimer_Timer() {
    if (!mvarTextQueueMade || mvarTextQueue.empty()) return;
    auto* timer = static_cast<apitimer::CTimer*>(LinkTimer.get());
    // Off while writing, because the message box in the error branch handles messages and a tick
    // could otherwise start a second flush of the same lines.
    if (timer) timer->SetEnabled(false);
    try {
        TextOut::AppendBatch(TextOutFile(), mvarTextQueue);
        // Cleared only after the whole batch was appended, so a failed write loses no line.
        mvarTextQueue.clear();
    } catch (const com::Error& e) {
        // The timer stays off and the lines stay queued for the flush at the end.
        vb::MsgBox("LinkTimer ERROR: " + std::to_string(e.Number) + " " + e.Description + "\r\n(" + TextOutFile() +
                       ")",
                   vb::vbInformation);
        return;
    }
    if (timer) timer->SetEnabled(true);
}

const std::string& Appl::HostVersion() const {
    // An object that has not searched for itself falls back on the version last found on this
    // thread.
    return mvarHostVersion.empty() ? ThreadState().LastHostVersion : mvarHostVersion;
}

bool Appl::ToFile() const {
    return !mvarTextOutFolder.empty();
}

// Returns 1 when a host answered, when stub mode stands in for it or when commands go to a file.
// Otherwise -1 means no reply window, -2 no control message, -3 nothing found or an error, and -5
// a missing connection component. AppVersion is also an input: "NoLaunch" asks for one short round
// without starting the host.
int32_t Appl::InitApplication(std::string& AppName, std::string& AppVersion) {
    LinkThreadState& s = ThreadState();
    AppName.clear();
    if (ToFile()) {
        TextOut(TextOut::Line("InitApplication", {AppName, AppVersion}));
        AppName = s.HostAppName;
        AppVersion = s.HostVersion;
        return 1;
    }
    if (s.ConnMissing) return -5;
    int32_t result = 0;
    try {
        launchTried_ = false;
        shortTiming_ = false;
        if (AppVersion == "NoLaunch") {
            // Marking the launch as tried is what keeps the loop below from calling LaunchExe.
            launchTried_ = true;
            shortTiming_ = true;
        }
        const int64_t start = bx::MonotonicMs();
        const int64_t limit = shortTiming_ ? kShortSearchLimitMs : kSearchLimitMs;
        // Emptied so that only processes notified during this search can answer it.
        s.SearchedProcesses.clear();
        if (s.HostAppName.empty()) com::Raise(com::errInvalidProcedureCall, "InitApplication");
        // The search uses the name less its last character, "Viewe" for "Viewer", which is why an
        // empty name is refused first.
        const std::string prefix = s.HostAppName.substr(0, s.HostAppName.size() - 1);
        // Discovery answers are taken only while this search runs.
        const SearchScope searching(searching_);
        while (AppName.empty() && bx::MonotonicMs() - start < limit) {
            bx::DoEvents();
            // Tested in each round, since DoEvents can run handlers that change these values.
            if (mvarReplyWnd == 0) return -1;
            if (s.ControlMsg == 0) return -2;
            // Cleared before the windows are notified; an old code would end the wait at once and
            // be taken for an answer.
            mvarReplyCode = 0;
            mdlControl::FindHostWindows(prefix, kHostClassRT, mvarReplyWnd);
            mdlControl::FindHostWindows(prefix, kHostClassIDE, mvarReplyWnd);
            // Ends as soon as a reply is in, so a quick host does not cost the full round.
            bx::PumpUntilClock([this] { return mvarReplyCode != 0; }, shortTiming_ ? kShortAttemptMs : kAttemptMs);
            if (mvarReplyCode == lcHostAnswer) {
                AppName = mvarReplyText[0];
                AppVersion = mvarReplyText[1];
                mvarHostVersion = AppVersion;
                s.LastHostVersion = AppVersion;
                result = 1;
            }
            // The host is started only after a first round has found none running, and only once.
            // Later rounds then look for the new program's window.
            if (AppName.empty() && !launchTried_) {
                launchTried_ = true;
                LaunchExe();
            }
            // Stub mode already on from an earlier call answers without a
            // launch too ("NoLaunch").
            if (AppName.empty() && s.StubMode) {
                AppName = kStubName;
                AppVersion = kStubVersion;
                mvarHostVersion = kStubVersion;
                s.LastHostVersion = kStubVersion;
                result = 1;
            }
            if (shortTiming_) break;
        }
        if (AppName.empty()) result = -3;
    } catch (const com::Error& e) {
        ShowError("BXLink.Appl.InitApplication error: " + std::to_string(e.Number) + " " + e.Description);
        if (mvarReplyForm) ShowWindow(mvarReplyForm, SW_HIDE);
        return -3;
    }
    return result;
}

// Starts the host without waiting for it to be ready; the search loop in InitApplication finds its
// window later. Without a path, stub mode answers in its place.
void Appl::LaunchExe() {
    LinkThreadState& s = ThreadState();
    mdlControl::DebugTrace("Trying to launch: " + s.HostPathAndFile);
    if (s.HostPathAndFile.empty()) {
        mdlControl::DebugTrace("Dental Imaging software not found! Entering Stub mode...");
        s.StubMode = true;
        return;
    }
    try {
        // The program and its two switches as separate arguments: a path with
        // blanks must never be split into another program's name.
        // Started on its own, as the desktop's shell would: the client's
        // terminal, pipes, interrupt and end are not the host's.
        bx::Process p = bx::StartDetachedProcess(s.HostPathAndFile, {"/NOFP", "/NOLOGIN"});
        if (!p.handle) {
            com::Raise(GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
                           ? com::errFileNotFound
                           : com::errInvalidProcedureCall,
                       "LaunchExe");
        }
        // Closing the handle does not end the program; it only gives up this process's hold on it.
        CloseHandle(p.handle);
        if (p.id != 0) s.StubMode = false;
    } catch (const com::Error& e) {
        ShowError("BXLink.Appl.LaunchExe error: " + std::to_string(e.Number) + " " + e.Description + "\r\n" +
                  s.HostPathAndFile);
    }
}

// Drops the known host and makes one short search that starts no program. The result is not passed
// on: callers look at HostWnd afterwards.
void Appl::Reconnect() {
    Destruct();
    Construct();
    std::string name;
    std::string version = "NoLaunch";
    InitApplication(name, version);
}

int32_t Appl::CloseApplication() {
    if (ToFile()) {
        TextOut(TextOut::Line("CloseApplication", {}));
        return 1;
    }
    try {
        if (mvarReplyFormLoaded) return 1;
        mvarReplyFormLoaded = false;
        ThreadState().HostWnd = 0;
        return -1;
    } catch (const com::Error& e) {
        RaiseLinkError("CloseApplication", e);
    }
}

// Places and shows the host window. States 0, 1 and 2 are normal, minimized and maximized, 3 keeps
// it on top, and others leave the show state alone. A parent of -1 gives the window back to its
// former parent, a positive one moves it into that window, and 0 changes nothing.
int32_t Appl::SetWindowState(int16_t iState, int32_t lXPos, int32_t lYPos, int32_t lwidth, int32_t lheight,
                             int32_t lParent) {
    LinkThreadState& s = ThreadState();
    if (ToFile()) {
        TextOut(TextOut::Line("SetWindowState", {std::to_string(iState), std::to_string(lXPos), std::to_string(lYPos),
                                                 std::to_string(lwidth), std::to_string(lheight),
                                                 std::to_string(lParent)}));
        return 1;
    }
    try {
        if (s.HostWnd == 0) {
            Reconnect();
            if (s.HostWnd == 0) return kNoHostWindow;
        }
        UINT flags = 0;
        // A zero in either number of a pair means "keep": with x 0 and y 50 the window does not
        // move at all.
        if (lwidth == 0 || lheight == 0) flags = SWP_NOSIZE;
        if (lXPos == 0 || lYPos == 0) flags |= SWP_NOMOVE;
        if (lParent == -1) {
            if (s.HostOldParent > 0) SetParent(s.HostWnd, s.HostOldParent);
            mdlControl::SetWindowStyleBits(s.HostWnd, false, static_cast<int32_t>(WS_CAPTION), true, true);
        }
        if (lParent > 0) {
            // The window goes back to its first parent before it is moved again, so that the next
            // SetParent returns that parent and not the previous client's window.
            if (s.HostOldParent > 0) SetParent(s.HostWnd, s.HostOldParent);
            s.HostOldParent = SetParent(s.HostWnd, static_cast<HWND>(lParent));
            mdlControl::SetWindowStyleBits(s.HostWnd, false, static_cast<int32_t>(WS_CAPTION), false, true);
        }
        switch (iState) {
        // The asynchronous call does not wait for the host's thread to handle the change.
        case 0: ShowWindowAsync(s.HostWnd, SW_SHOWNORMAL); break;
        case 1: ShowWindowAsync(s.HostWnd, SW_MINIMIZE); break;
        case 2: ShowWindowAsync(s.HostWnd, SW_MAXIMIZE); break;
        default: break;
        }
        // The topmost state is removed on each call and set again only for state 3, so going from
        // 3 to another state clears it.
        SetWindowPos(s.HostWnd, HWND_NOTOPMOST, lXPos, lYPos, lwidth, lheight, flags);
        if (iState == 3) SetWindowPos(s.HostWnd, HWND_TOPMOST, lXPos, lYPos, lwidth, lheight, flags);
        return 1;
    } catch (const com::Error& e) {
        // Here the error number is the return value, where GetSessionInfo raises an error instead.
        return e.Number;
    }
}

// ---- the transport -------------------------------------------------------

int32_t Appl::HostCheck(unsigned steps, const std::string& patientID) {
    LinkThreadState& s = ThreadState();
    if (steps & hcReconnect) {
        if (s.HostWnd == 0) Reconnect();
        if (s.HostWnd == 0) return kNoHostWindow;
    }
    if ((steps & hcHostIsWindow) && !IsWindow(s.HostWnd)) {
        // A window that has gone is forgotten here. The call still fails, but the next one with
        // hcReconnect finds 0 and searches again.
        s.HostWnd = 0;
        return kNoHostWindow;
    }
    if (steps & hcLoggedIn) {
        // An error of the question is the command's to trap, not "nobody".
        bool loggedIn = false;
        // GetSessionInfo calls HostCheck in turn but without hcLoggedIn, so the two do not go
        // round in circles. If it returns early with an error code, loggedIn stays false.
        GetSessionInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &loggedIn);
        if (!loggedIn) return kNotLoggedIn;
    }
    if ((steps & hcPatientID) && patientID.empty()) return kEmptyPatientID;
    if ((steps & hcReplyForm) && !mvarReplyFormLoaded) return kReplyFormNotLoaded;
    if ((steps & hcReplyWnd) && mvarReplyWnd == 0) return kReplyWndZero;
    if ((steps & hcControlMsg) && s.ControlMsg == 0) return kControlMsgZero;
    return 0;
}

// Sends without waiting for an answer; true means only that the host took the message in time.
bool Appl::SendRequest(int32_t code, const void* record, size_t size, int32_t waitSeconds) {
    return SendBefore(code, record, size, WaitDeadline(waitSeconds));
}

int64_t Appl::WaitDeadline(int32_t waitSeconds) const {
    const int64_t own = bx::MonotonicMs() + static_cast<int64_t>(waitSeconds) * 1000;
    // A cap other than 0 bounds several waits together: at time 10000 a wait of 5 seconds ends at
    // 15000, but with a cap of 12000 it ends there.
    return waitCap_ != 0 ? std::min(own, waitCap_) : own;
}

// The code travels in dwData and the reply window in wParam, which tells the host where to answer.
// After the deadline RealMs still gives 1 ms, so the message is sent all the same.
bool Appl::SendBefore(int32_t code, const void* record, size_t size, int64_t deadline) {
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    cds.cbData = static_cast<DWORD>(size);
    cds.lpData = size > 0 ? const_cast<void*>(record) : nullptr;
    bx::PtrParam p(&cds);
    DWORD_PTR ignored = 0;
    // A host that hangs holds the client no longer than what is left of
    // the command's wait.
    return SendMessageTimeoutA(ThreadState().HostWnd, WM_COPYDATA, mvarReplyWnd, p, SMTO_NORMAL,
                               RealMs(deadline - bx::MonotonicMs()), &ignored) != 0;
}

// Sends a request and waits for a reply that sets mvarReplyCode. code receives whichever code came
// in, so the caller has to compare it with the one it expects.
WaitOutcome Appl::CodeWait(int32_t requestCode, const void* record, size_t size, int32_t waitSeconds,
                           bool watchHost, int32_t& code, const std::function<void()>& afterSend) {
    LinkThreadState& s = ThreadState();
    // Reset before the send, not after: the host may answer while the send is still waiting, and
    // that reply would be wiped out.
    mvarReplyCode = 0;
    code = 0;
    // The send counts against the wait: a hung host is waited for once.
    const int64_t deadline = WaitDeadline(waitSeconds);
    SendBefore(requestCode, record, size, deadline);
    // Runs once, before the first look at the reply, whether or not the send succeeded.
    if (afterSend) afterSend();
    for (;;) {
        bx::DoEvents();
        // A reply that came just before the host ended is still taken.
        if (mvarReplyCode != 0) {
            code = mvarReplyCode;
            return WaitOutcome::Reply;
        }
        if (watchHost && !IsWindow(s.HostWnd)) return WaitOutcome::HostGone;
        if (bx::MonotonicMs() > deadline) return WaitOutcome::TimeOut;
        // Waits in slices of at most 50 ms so that a vanished host is noticed soon. The extra 1
        // carries the last slice past the deadline, which the test above needs: 20 ms left gives a
        // slice of 21.
        bx::PumpUntilClock([this] { return mvarReplyCode != 0; },
                           std::clamp<int64_t>(deadline - bx::MonotonicMs() + 1, 1, 50));
    }
}

// Like CodeWait, but for replies of exact size, which set mvarReplyArrived and no code. It always
// watches the host window.
WaitOutcome Appl::FlagWait(int32_t requestCode, const void* record, size_t size, int32_t waitSeconds) {
    LinkThreadState& s = ThreadState();
    mvarReplyArrived = false;
    const int64_t deadline = WaitDeadline(waitSeconds);
    SendBefore(requestCode, record, size, deadline);
    for (;;) {
        if (mvarReplyArrived) {
            mvarReplyArrived = false;
            return WaitOutcome::Reply;
        }
        bx::DoEvents();
        // Goes back to the top to take the reply, ahead of the test for a host that has just
        // closed.
        if (mvarReplyArrived) continue;
        if (!IsWindow(s.HostWnd)) return WaitOutcome::HostGone;
        if (bx::MonotonicMs() > deadline) {
            mvarReplyArrived = false;
            return WaitOutcome::TimeOut;
        }
        bx::PumpUntilClock([this] { return mvarReplyArrived; },
                           std::clamp<int64_t>(deadline - bx::MonotonicMs() + 1, 1, 50));
    }
}

LRESULT Appl::WindowProc(HWND hWnd, UINT iMsg, WPARAM wParam, LPARAM lParam) {
    if (iMsg != WM_COPYDATA) return 0;
    try {
        const COPYDATASTRUCT* cds = bx::LParamAs<COPYDATASTRUCT>(lParam);
        // The sender's process is passed along because the window in wParam is only what the
        // sender claims; the dispatch ignores it.
        if (cds) DispatchHostReply(hWnd, wParam, *cds, bx::MessageSenderProcessId());
    } catch (...) {
        // A reply that cannot be handled is dropped; the host gets 0 anyway.
    }
    return 0;
}

// Some codes share a buffer, such as the three user replies, so a caller has to read its record
// before the next of these requests overwrites it.
std::vector<uint8_t>& Appl::RecordOf(int32_t code) {
    switch (code) {
    case lcFindPatient: return patientFind_;
    case lcGetCurrentPatient: return patientShort_;
    case lcGetImage: return imageReply_;
    case lcSearchImage:
    case lcGetSelectedImageInfo: return imageInfo_;
    case lcGetSelectedImageCard: return imageCard_;
    case lcUserLogin:
    case lcUserLogout:
    case lcUserGroupLogin: return userRecord_;
    case lcGeneral: return general_;
    default: return none_;
    }
}

const std::vector<uint8_t>& Appl::ReplyRecord(int32_t code) const {
    return const_cast<Appl*>(this)->RecordOf(code);
}

// Returns true when the message was accepted, false when it was refused. A refused message changes
// no record and wakes no wait.
bool Appl::DispatchHostReply(HWND, WPARAM, const COPYDATASTRUCT& data, DWORD senderProcess) {
    LinkThreadState& s = ThreadState();
    const int64_t rawCode = static_cast<int64_t>(data.dwData);
    if (rawCode > INT32_MAX) return false;
    const auto code = static_cast<int32_t>(rawCode);
    const size_t size = data.cbData;
    const auto* bytes = static_cast<const uint8_t*>(data.lpData);
    if (size > 0 && !bytes) return false;

    if (code == lcHostAnswer) {
        // Only while a search of this object runs, and only a process whose
        // window the search notified may name the host.
        if (!searching_ || senderProcess == 0 || std::find(s.SearchedProcesses.begin(), s.SearchedProcesses.end(),
                                            senderProcess) == s.SearchedProcesses.end())
            return false;
        ParseHostAnswer(bytes, size, senderProcess);
        return true;
    }
    // Every other reply only from the host's own process.
    if (senderProcess == 0 || senderProcess != s.HostProcess) return false;
    if (code == lcIgnored) return true;
    const size_t recordSize = ReplyRecordSize(code);
    // A size of 0 marks a code that is not a known reply, and it is refused before a buffer is
    // chosen.
    if (recordSize == 0) return false;
    std::vector<uint8_t>& record = RecordOf(code);
    if (ReplyNeedsExactSize(code)) {
        // A reply of any other length is refused whole, so the record never holds a mixture of two
        // replies.
        if (size != recordSize) return false;
        std::memcpy(record.data(), bytes, size);
        mvarReplyArrived = true;
        return true;
    }
    // Patient records are emptied first, so that a shorter reply does not leave parts of the
    // previous patient behind.
    if (code == lcFindPatient || code == lcGetCurrentPatient) std::fill(record.begin(), record.end(), 0);
    // The smaller size bounds the copy; data beyond the end of the record is dropped.
    if (size > 0) std::memcpy(record.data(), bytes, std::min(size, record.size()));
    if (code == lcGeneral) {
        const auto* g = reinterpret_cast<const uint8_t*>(record.data());
        // Offset and length of the ten texts, one right after the other: 88 + 256 = 344, where the
        // second begins.
        const size_t fields[10][2] = {{88, 256},   {344, 256},  {600, 256},  {856, 256},  {1112, 1024},
                                      {2136, 1024}, {3160, 1024}, {4184, 1024}, {5208, 1024}, {6232, 20001}};
        for (int i = 0; i < 10; ++i) mvarReplyText[static_cast<size_t>(i)] = ReadTextField(g + fields[i][0], fields[i][1]);
    }
    ReadImageReply(code);
    if (code == lcFindPatient || code == lcGetCurrentPatient) ReadPatientReply(code);
    if (code == lcUserLogin || code == lcUserLogout || code == lcUserGroupLogin) ReadUserReply(code);
    // Set last, because the waits test this code: by then texts and records are complete. If
    // reading a reply throws, the code stays 0 and the wait goes on.
    mvarReplyCode = code;
    return true;
}

void Appl::ParseHostAnswer(const uint8_t* data, size_t size, DWORD senderProcess) {
    LinkThreadState& s = ThreadState();
    const HostAnswer a = DecodeHostAnswer(data, size);
    // Converted through an unsigned 32-bit value so that a handle with its top bit set is not
    // sign-extended.
    const auto named = static_cast<HWND>(static_cast<uint32_t>(a.hostWnd));
    // The window named must be the answering process's own.
    DWORD owner = 0;
    if (!IsWindow(named) || GetWindowThreadProcessId(named, &owner) == 0 ||
        owner != senderProcess)
        return;
    // The first host found keeps the session while its window lives: a
    // later or second answer never takes it over.
    if (s.HostWnd != 0 && s.HostWnd != named && IsWindow(s.HostWnd)) return;
    s.HostWnd = named;
    s.HostProcess = owner;
    mvarReplyText[0] = a.name;
    mvarReplyText[1] = std::to_string(a.major) + "." + std::to_string(a.minor) + "." + std::to_string(a.revision);
    // Set only after all checks have passed. An answer turned away above leaves the code at 0, and
    // the search goes on.
    mvarReplyCode = lcHostAnswer;
}

// ---- general requests ----------------------------------------------------

namespace {
// A number of the reply as the 16-bit integer a caller receives; overflow
// (6) when it does not fit.
int16_t ToInt16(double value) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(value >= -32768.0 && value < 32768.0)) com::Raise(com::errOverflow);
    return static_cast<int16_t>(value);
}
double ReadDouble(const uint8_t* p) {
    double d = 0;
    // Copied because the field may not be aligned for a double.
    std::memcpy(&d, p, sizeof d);
    return d;
}
}  // namespace

// Asks the host who is logged in. Any output pointer may be null. The result is a HostCheck or
// wait code on failure, otherwise the number the host put in its reply.
int32_t Appl::GetSessionInfo(int32_t* UserID, std::string* UserPrefix, std::string* UserFirstname,
                             std::string* UserLastname, std::string* UserLogin, std::string* UserGroup,
                             std::string* WorkstationName, bool* IsLoggedIn, int16_t* LoginMethod, int16_t* Rights,
                             std::string* sextra) {
    try {
        if (const int32_t r = HostCheck(hcReconnect | hcHostIsWindow)) return r;
        // For an older host only IsLoggedIn is set; the other outputs keep what the caller had in
        // them.
        if (!mdlControl::NewerVersionAvailable(HostVersion(), kSessionVersion)) {
            // A host this old cannot be asked; its users count as logged in.
            if (IsLoggedIn) *IsLoggedIn = true;
            return 1;
        }
        if (const int32_t r = HostCheck(hcReplyForm | hcReplyWnd | hcControlMsg)) return r;
        BeginGeneral(BXClass::gtGetSessionInfo);
        uint8_t* g = general_.data();
        // sextra goes both ways: its text is sent with the request and replaced by the reply's.
        // Request and reply share general_, so this must be written before GeneralWait and the
        // results read after it.
        WriteTextField(g + kS6, sizeof(BXClass::xigString1024), sextra ? *sextra : std::string());
        if (const auto failed = GeneralWait()) return *failed;
        // Converted before anything is handed out, so an overflow changes nothing.
        const int16_t method = ToInt16(ReadLe32(g + kL4));
        // Rounds down, so 2.9 gives 2 and -0.5 gives -1.
        const int16_t rights = ToInt16(std::floor(ReadDouble(g + kDbl1)));
        if (UserID) *UserID = ReadLe32(g + kL2);
        if (IsLoggedIn) *IsLoggedIn = ReadLe32(g + kL3) != 0;
        if (LoginMethod) *LoginMethod = method;
        if (Rights) *Rights = rights;
        // The order has to match the texts 1 to 7 of the reply; text 0 is not handed out.
        std::string* texts[] = {UserPrefix, UserFirstname, UserLastname, UserLogin, UserGroup, WorkstationName, sextra};
        for (size_t i = 0; i < std::size(texts); ++i)
            if (texts[i]) *texts[i] = mvarReplyText[i + 1];
        return ReadLe32(g + kL1);
    } catch (const com::Error& e) {
        RaiseLinkError("GetSessionInfo", e);
    }
}

}  // namespace BXLink
