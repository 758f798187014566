/*
 * Connects a subclassed window to the host's message protocol and turns received commands into
 * events. A WM_COPYDATA message is checked and queued while its sender waits. A message posted to
 * the plugin's own window later takes one command from the queue, raises its event and, for
 * queries, sends back the record the handlers filled in. The host window is recorded when the
 * initialize command arrives, but status goes out only after that command has run. Hook must come
 * first, because both the posted steps and the replies use the hooked window.
 */
#include "plugins/host_interface/clsPlugin.h"

#include <cstring>
#include <exception>

#include "platform/com/error.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/mdlTrace.h"

using namespace XrayIfc;

namespace {

// The hook lives in a function-local static, so it is constructed on first use and can be
// installed during the start-up of other code.
ShowDialogHook& DialogHook() {
    static ShowDialogHook hook;
    return hook;
}

// A window procedure receives no object pointer, so messages find their object through this one.
// Hook sets it; Unhook and the destructor clear it if it still names the object concerned.
clsPlugin* g_hooked = nullptr;

// Frees a long payload's copy once its command was processed or refused.
struct PayloadCopy {
    // A reference, so the entry must be declared before this guard and outlive it.
    const CommandEntry& e;
    ~PayloadCopy() {
        // A 4-byte payload is the value itself and must not be freed as a handle; from 5 bytes on,
        // Payload holds the handle of a locked block.
        if (e.PayloadSize > 4) {
            const auto h = static_cast<HGLOBAL>(static_cast<uint32_t>(e.Payload));
            GlobalUnlock(h);
            GlobalFree(h);
        }
    }
};

}  // namespace

void SetShowDialogHook(ShowDialogHook hook) { DialogHook() = std::move(hook); }

namespace PluginHook {

clsPlugin* Hooked() { return g_hooked; }

LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    clsPlugin* p = g_hooked;
    if (!p) return 0;
    // Keeps the object alive if a handler drops the last outside reference during dispatch. Going
    // through the weak pointer gives an empty pointer, not an exception, when no shared_ptr owns
    // the object.
    const std::shared_ptr<clsPlugin> keep = p->weak_from_this().lock();
    return p->WindowProc(hwnd, uMsg, wParam, lParam);
}

}  // namespace PluginHook

clsPlugin::clsPlugin() {
    mdlTrace::TraceLine("clsPlugin: Class_Initialize:App:" + bx::AppEXEName());
    interfaceMessage_ = InterfaceMessage();
    info_.Size = static_cast<int32_t>(kInfoRecordSize);
    info_.Field12 = 0;
    caps_.Size = static_cast<int32_t>(kCapsRecordSize);
}

clsPlugin::~clsPlugin() {
    // Stops HookedMessage from being raised for messages that arrive during teardown.
    extraMessage_ = 0;
    if (ownWnd_ != 0) {
        if (initialized_ && hostWnd_ != 0) {
            // Sent directly and not through SetStatus, so no StatusChange event reaches handlers
            // from a dying object. It must precede Unhook, which clears the window named as
            // sender.
            status_.StatusCode = 0;
            SendStatus(hostWnd_, ownWnd_, status_);
        }
        Unhook();
    }
    if (g_hooked == this) g_hooked = nullptr;
    // Images the host never confirmed are offered for saving; whatever
    // happens there, the stores end empty.
    try {
        SaveLostImages();
    } catch (...) {
    }
    try {
        SaveLostImagesEx();
    } catch (...) {
    }
    mdlTrace::TraceLine("clsPlugin: Class_Terminate");
}

// ---- status -------------------------------------------------------------------

void clsPlugin::StatusCode(int32_t StatCode) { SetStatus(StatCode, status_.DlgActive); }

// Passes the current code along, so SetStatus keeps the code and changes just the text.
void clsPlugin::StatusInfoStr(const std::string& InfoStr) {
    SetStatus(status_.StatusCode, status_.DlgActive, InfoStr);
}

void clsPlugin::ExStatusCode(int32_t StatCode, std::string InfoStr) {
    SetStatus(StatCode, status_.DlgActive, std::move(InfoStr));
}

void clsPlugin::SetupActive(bool DlgActive) { SetStatus(status_.StatusCode, DlgActive); }

// Every status change goes through here. Local listeners hear of a change even before
// initialization; the host is told only afterwards. Handlers return -1 to mean "leave the status
// alone", so it is refused as a real code.
void clsPlugin::SetStatus(int32_t StatCode, bool DlgActive, std::optional<std::string> InfStr) {
    if (StatCode == -1) {
        TraceError(":SetStatus:Me.DontChangeStatusCode");
        return;
    }
    // The text belongs to the code it was set with. Going from code 1 with text "warming" to code
    // 2 without a text leaves the text empty, and the short record is sent.
    if (StatCode != status_.StatusCode) statusText_.clear();
    bool changed = StatCode != status_.StatusCode || DlgActive != status_.DlgActive;
    if (InfStr && *InfStr != statusText_) {
        statusText_ = *InfStr;
        changed = true;
    }
    // Ends the recursion when a StatusChange handler sets the same values again.
    if (!changed) return;
    status_.StatusCode = StatCode;
    status_.DlgActive = DlgActive;
    StatusChange.Raise(status_.StatusCode, status_.DlgActive, statusText_);
    if (!initialized_) return;
    // Reads the members afresh, so if a StatusChange handler has changed the status again, the
    // newer values are sent.
    SendCurrentStatus(false);
}

void clsPlugin::SendCurrentStatus(bool fromGetStatus) {
    const std::string place = fromGetStatus ? "cmdGetStatus()" : "SetStatus()";
    // The short record has no room for a text, so the extended one is used whenever there is one.
    // A result of 0 from either sender counts as a failure and is just traced.
    if (!statusText_.empty()) {
        StatusExRecord ex;
        ex.StatusCode = status_.StatusCode;
        ex.DlgActive = status_.DlgActive;
        ex.SetText(statusText_);
        if (ExSendStatus(hostWnd_, ownWnd_, ex) == 0)
            Trace("Error: clsPlugin." + place + ", ExSendStatus failed.");
    } else {
        if (SendStatus(hostWnd_, ownWnd_, status_) == 0)
            Trace("Error: clsPlugin." + place + ", SendStatus failed.");
    }
}

// ---- windows ------------------------------------------------------------------

void clsPlugin::HookMessages(const std::vector<com::Variant>& MessageIDs) {
    // Just the first identifier is used; an empty list switches HookedMessage off.
    extraMessage_ = MessageIDs.empty() ? 0 : static_cast<UINT>(MessageIDs.front().ToLong());
}

void clsPlugin::Hook(HWND hwnd, bool RegisterPlugin) {
    // A second Hook without Unhook is ignored. Otherwise prevWndProc_ could become this same
    // procedure and forwarding would call itself without end.
    if (ownWnd_ != 0) return;
    ownWnd_ = hwnd;
    // Set before the window procedure is swapped, so the first message to arrive already finds its
    // object.
    g_hooked = this;
    prevWndProc_ = SetWindowLongA(hwnd, GWL_WNDPROC, bx::WndProcToLong(&PluginHook::WindowProc));
    if (RegisterPlugin) SendRegisterPlugIn(ownWnd_);
}

void clsPlugin::Unhook() {
    if (ownWnd_ == 0) return;
    // Puts back what Hook saved, so any subclassing done after Hook must be undone before this
    // runs.
    SetWindowLongA(ownWnd_, GWL_WNDPROC, prevWndProc_);
    prevWndProc_ = 0;
    ownWnd_ = 0;
    if (g_hooked == this) g_hooked = nullptr;
}

// Returns 0 when not initialized or when the text cannot be packed, otherwise the result of
// SendSettings. The settings go out marked as a reply.
int32_t clsPlugin::SendSettingsAsString(const std::string& aStr) {
    if (!initialized_) {
        TraceError(":SendSettingsAsString :UN-initialized , when SendSetupH(.. was called.");
        return 0;
    }
    SettingsBlockRef block;
    if (!StringToSettings(block, aStr)) return 0;
    int32_t result = 0;
    try {
        result = SendSettings(hostWnd_, ownWnd_, block, true);
    } catch (...) {
        GlobalFree(block.hMem);  // the block is ours whether or not it went out
        throw;
    }
    GlobalFree(block.hMem);
    return result;
}

void clsPlugin::ShowDialog(const std::string& msg, const std::string& Caption, int32_t Style,
                           bool Annoying) {
    if (const ShowDialogHook& hook = DialogHook()) {
        hook(msg, Caption, Style, Annoying);
        return;
    }
    Trace("ShowDialog(" + Caption + "): " + msg);
}

void clsPlugin::Trace(std::string msg) {
    mdlTrace::TraceLine(msg);
    TraceEvt.Raise(msg);
}

void clsPlugin::ActiveSecondsLeft(int32_t SecondsLeft) {
    // Anything below -1 counts as -1, so -7 after -1 is no change and sends nothing.
    if (SecondsLeft < -1) SecondsLeft = -1;
    if (SecondsLeft == secondsLeft_) return;
    // Must be worked out before secondsLeft_ is overwritten. A countdown step from 30 to 29 is not
    // traced, 6 to 5 is, and so is a restart from 0 to 30.
    const bool traceWanted = SecondsLeft <= 5 || secondsLeft_ <= 0;
    secondsLeft_ = SecondsLeft;
    SecondsLeftRecord rec;
    rec.Seconds = SecondsLeft;
    const auto bytes = Encode(rec);
    COPYDATASTRUCT cds;
    cds.dwData = pcActiveSecondsLeft;
    cds.cbData = static_cast<DWORD>(bytes.size());
    // The buffer is a local, which is enough because SendMessageA returns only after the receiver
    // has handled the message.
    cds.lpData = const_cast<uint8_t*>(bytes.data());
    bx::PtrParam p(&cds);
    const LRESULT result = SendMessageA(hostWnd_, ::WM_COPYDATA, ownWnd_, p);
    if (result == 0) {
        // A run of failures is traced once; the next success clears the flag, so a later failure
        // is traced again.
        if (!secondsLeftFailureNoted_) {
            Trace("Error: clsPlugin.ActiveSecondsLeft.Let, SendMessage failed.");
            secondsLeftFailureNoted_ = true;
        }
        return;
    }
    secondsLeftFailureNoted_ = false;
    if (traceWanted) Trace("clsPlugin.ActiveSecondsLeft.Let=" + std::to_string(SecondsLeft));
}

// An argument that is no number, or cannot be converted to a Long, falls back to the hooked
// window. The message is posted, so the caller finishes before the window handles it.
void clsPlugin::WM_CLOSE(const com::Variant& hWindow) {
    HWND target = 0;
    if (hWindow.IsNumber()) {
        try {
            target = static_cast<HWND>(hWindow.ToLong());
        } catch (const com::Error&) {
            target = 0;
        }
    }
    if (target == 0) target = ownWnd_;
    if (target != 0) PostMessageA(target, ::WM_CLOSE, 0, 0);
}

// ---- the window procedure -----------------------------------------------------

LRESULT clsPlugin::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The steps run in order while r is 0; a nonzero result is the answer and ends the chain. A
    // handler that leaves its result at 0 therefore lets the message go on to the previous
    // procedure.
    LRESULT r = 0;
    if (interfaceMessage_ != 0 && uMsg == interfaceMessage_) r = InterfaceMessageStep(wParam, lParam);
    if (r == 0 && uMsg == ::WM_COPYDATA) r = ReceiveCopyData(wParam, lParam);
    if (r == 0 && extraMessage_ != 0 && uMsg == extraMessage_) {
        // The handler gets copies, so its changes do not alter what the previous procedure
        // receives.
        UINT m = uMsg;
        WPARAM w = wParam;
        LPARAM l = lParam;
        LRESULT result = 0;
        HookedMessage.Raise(m, w, l, result);
        r = result;
    }
    if (r == 0 && uMsg == WM_SYSCOMMAND) {
        WPARAM w = wParam;
        LPARAM l = lParam;
        LRESULT result = 0;
        WmSysCommand.Raise(w, l, result);
        r = result;
    }
    if (r != 0) return r;
    if (prevWndProc_ != 0) return CallWindowProcA(prevWndProc_, hwnd, uMsg, wParam, lParam);
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

LRESULT clsPlugin::InterfaceMessageStep(WPARAM wParam, LPARAM lParam) {
    // The step this object posts to itself, recognized by its own window in wParam. It runs at
    // most one queued command.
    if (wParam != 0 && wParam == ownWnd_ && lParam == kProcessCommand) {
        ProcessOneCommand();
        return -1;
    }
    // Other values, such as the registration broadcast, return 0 and pass on down the chain.
    if (lParam != kEnumeratePlugIns) return 0;
    if (!IsWindow(wParam)) {
        TraceError(":Invalid window handle, when received:" + CommandName(pcEnumeratePlugIns) + "(1)");
        return 0;
    }
    int32_t cmdNo = pcEnumeratePlugIns;
    EnumeratePlugins.Raise(cmdNo);
    try {
        // A failed announcement is traced, and RegisterPlugin is still raised below.
        SendRegisterPlugIn(ownWnd_);
    } catch (const com::Error& e) {
        TraceError(":" + e.Description);
    }
    cmdNo = pcRegisterPlugIn;
    RegisterPlugin.Raise(cmdNo);
    return -1;
}

LRESULT clsPlugin::ReceiveCopyData(WPARAM wParam, LPARAM lParam) {
    const auto* received = bx::LParamAs<COPYDATASTRUCT>(lParam);
    if (!received) return 0;
    // Copies the structure but not the data: lpData is valid only while this message is handled,
    // which is why the queue takes its own copy.
    const COPYDATASTRUCT cds = *received;
    const int32_t code = static_cast<int32_t>(cds.dwData);

    // The window a command names as its sender must belong to the process
    // that really sent it; the desktop tells that process.
    const DWORD senderPid = bx::MessageSenderProcessId();
    DWORD claimedPid = 0;
    GetWindowThreadProcessId(wParam, &claimedPid);
    // An unknown sender and an invalid window both give process 0, so 0 is refused explicitly;
    // otherwise the two would match.
    if (senderPid == 0 || claimedPid != senderPid) {
        TraceError(":invalid wParam(" + std::to_string(static_cast<int32_t>(wParam)) + ")(window handle) " +
                   CmdText(code));
        return 0;
    }

    if (initialized_) {
        if (hostWnd_ != 0 && wParam != hostWnd_) {
            TraceError(":invalid caller (wParam <> mvarBX2hWnd)");
            return 0;
        }
    } else if (code == pcInitializePlugin) {
        hostWnd_ = 0;
        HWND host = 0;
        if (cds.cbData == 4 && cds.lpData) {
            const auto* b = static_cast<const uint8_t*>(cds.lpData);
            // Little-endian: the bytes 34 12 05 00 give 0x00051234. The top byte is widened to
            // unsigned first so that its high bit is not shifted into a sign.
            host = static_cast<HWND>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
        }
        DWORD hostPid = 0;
        if (host != 0) GetWindowThreadProcessId(host, &hostPid);
        if (host == 0 || !IsWindow(host) || hostPid != senderPid) {
            TraceError(":invalid window handle in: clsPlugin.InitializePlugin command");
            hostWnd_ = 0;
            return 0;
        }
        // Recorded on arrival, before the command runs, because ProcessOneCommand compares the
        // sender with it.
        hostWnd_ = host;
    }

    switch (code) {
    case pcInitializePlugin: case pcShutdownPlugin: case pcGetInformation: case pcGetCapabilities:
    case pcGetStatus: case pcActivateSetup: case pcGetSettings: case pcSetSettings:
    case pcActivateCapture: case pcImageStored: case pcStopCapture: case pcGetSensorCount:
    case pcGetSensorInformation:
        if (!FifoPut(wParam, cds)) {
            TraceError(":Command FIFO full.");
            return 0;
        }
        if (!PostMessageA(ownWnd_, interfaceMessage_, ownWnd_, kProcessCommand))
            TraceError(":No: " + std::to_string(GetLastError()) + " when PostMessage.");
        // Tells the sender that the command was queued, not that it was carried out.
        return -1;
    default:
        TraceError(":Unknown command(dwData): " + std::to_string(code) + " cbData=" +
                   std::to_string(cds.cbData));
        return 0;
    }
}

void clsPlugin::ReleaseCommands() {
    // Only the outermost release goes on: with two holds the first call takes the count from 2 to
    // 1 and returns, the second reaches 0. A release without a hold does nothing.
    if (holds_ <= 0 || --holds_ > 0) return;
    // One posted step per command that waited, as when it came in.
    for (; heldCommands_ > 0; --heldCommands_)
        if (!PostMessageA(ownWnd_, interfaceMessage_, ownWnd_, kProcessCommand))
            TraceError(":No: " + std::to_string(GetLastError()) + " when PostMessage.");
}

void clsPlugin::ProcessOneCommand() {
    // The posted step is used up but the command stays queued, so the step is counted and
    // ReleaseCommands can post it again.
    if (holds_ > 0) {
        ++heldCommands_;
        return;
    }
    CommandEntry e;
    if (!FifoGet(e)) return;
    // From here on every way out, including a refusal or an exception, frees a long payload.
    PayloadCopy copy{e};
    const int32_t code = e.Code;
    bool ok = true;
    // Settings vary in length; the other commands carry exactly 4 bytes, either a window handle or
    // a number.
    if (code != pcSetSettings && e.PayloadSize != 4) {
        TraceError(":invalid data-size, " + CmdText(code));
        ok = false;
    } else {
        // Checked again here because the host window may have changed while the command waited,
        // for instance after a shutdown set it to 0.
        if (static_cast<HWND>(e.Sender) != hostWnd_) {
            TraceError(":invalid wParam(" + std::to_string(e.Sender) + ")(window handle) " + CmdText(code));
            ok = false;
        }
        // The commands excluded here carry settings, a sensor number or an image number; for the
        // rest the payload must repeat the host window.
        if (code != pcSetSettings && code != pcActivateCapture && code != pcImageStored &&
            code != pcGetSensorInformation && static_cast<HWND>(e.Payload) != hostWnd_) {
            TraceError("invalid lpData(" + std::to_string(e.Payload) + ")(window handle) " + CmdText(code));
            ok = false;
        }
    }
    if (ok && code != pcInitializePlugin && !initialized_) {
        TraceError(":Not initialized, when received:" + CmdText(code));
        ok = false;
    }
    if (!ok) return;
    try {
        RunCommand(e);
    } catch (const std::exception& ex) {
        // A failing handler must not take the window procedure down with it.
        TraceError(":" + std::string(ex.what()) + ", when received:" + CmdText(code));
    }
}

void clsPlugin::RunCommand(CommandEntry& e) {
    switch (e.Code) {
    case pcInitializePlugin:
        if (initialized_) {
            TraceError(":Already initialized, when received:" + CmdText(e.Code));
            return;
        }
        // Set before StatusCode, which reports to the host only once initialized. The idle status
        // is thus set before the InitializePlugin handlers run.
        initialized_ = true;
        StatusCode(pscIdle);
        InitializePlugin.Raise(e.Code);
        return;
    case pcShutdownPlugin: {
        int32_t newStatusCode = pscUnInitialized;
        ShutdownPlugin.Raise(e.Code, newStatusCode);
        // A handler can refuse the shutdown by setting -1. Otherwise the final status is set
        // first, since clearing the flag or the host window earlier would keep it from being sent.
        if (newStatusCode != -1) {
            StatusCode(newStatusCode);
            initialized_ = false;
            hostWnd_ = 0;
        }
        return;
    }
    case pcGetInformation:
        GetInformation.Raise(e.Code);
        // Set again after the event, because a handler may have replaced the whole record through
        // InfoRec.
        info_.Size = static_cast<int32_t>(kInfoRecordSize);
        info_.Field12 = 0;
        SendInformation(hostWnd_, ownWnd_, info_);
        return;
    case pcGetCapabilities:
        GetCapabilities.Raise(e.Code);
        caps_.Size = static_cast<int32_t>(kCapsRecordSize);
        SendCapabilities(hostWnd_, ownWnd_, caps_);
        return;
    case pcGetStatus:
        GetStatus.Raise(e.Code);
        // Answers even when nothing has changed, unlike SetStatus.
        SendCurrentStatus(true);
        return;
    case pcActivateSetup:
        ActivateSetup.Raise(e.Code);
        return;
    case pcGetSettings:
        // Nothing is sent here; a handler replies through SendSettingsAsString.
        GetSettings.Raise(e.Code);
        return;
    case pcSetSettings: {
        SettingsHeader header;
        SettingsBlockRef block;
        // A payload of up to 4 bytes is no handle, so hMem stays 0 and the command is refused
        // below. The block is only borrowed: the caller's guard frees it after the event.
        if (e.PayloadSize > 4) {
            block.Size = e.PayloadSize;
            block.hMem = static_cast<HGLOBAL>(static_cast<uint32_t>(e.Payload));
        }
        if (block.hMem == 0 || !ReadSettingsHeader(block, header)) {
            TraceError(":Retrieving settings when received:" + CmdText(e.Code));
            return;
        }
        if (header.StreamFlag != 0) {
            TraceError(":Stream-settings are unsupported when received:" + CmdText(e.Code));
            return;
        }
        std::string text;
        if (!SettingsToString(block, text)) {
            TraceError(":Retrieving string-settings when received:" + CmdText(e.Code));
            return;
        }
        SetSettingsAsString.Raise(e.Code, text);
        return;
    }
    case pcActivateCapture: {
        int32_t sensorNo = e.Payload;
        // The status to take once the handlers return; they may put another code here, or -1 to
        // keep the present one.
        int32_t newStatusCode = pscActive;
        ActivateCapture.Raise(e.Code, sensorNo, newStatusCode);
        if (newStatusCode != -1) StatusCode(newStatusCode);
        return;
    }
    case pcImageStored: {
        // The handlers get a copy, so the number used for the deletion below stays the one the
        // host sent.
        int32_t imageId = e.Payload;
        ImageStored.Raise(e.Code, imageId);
        // The host has the image: its block is no longer needed.
        if (KeepImages()) DeleteNewImage(e.Payload);
        return;
    }
    case pcStopCapture: {
        int32_t newStatusCode = pscIdle;
        StopCapture.Raise(e.Code, newStatusCode);
        if (newStatusCode != -1) StatusCode(newStatusCode);
        return;
    }
    case pcGetSensorCount:
        GetSensorCount.Raise(e.Code);
        sensorCount_.Size = static_cast<int32_t>(kSensorCountRecordSize);
        SendSensorCount(hostWnd_, ownWnd_, sensorCount_);
        return;
    case pcGetSensorInformation: {
        // The handlers are told which sensor is meant and fill the shared record, which is then
        // sent as it stands.
        int32_t sensorNo = e.Payload;
        GetsensorInformation.Raise(e.Code, sensorNo);
        sensorInfo_.Size = static_cast<int32_t>(kSensorInfoRecordSize);
        SendSensorInformation(hostWnd_, ownWnd_, sensorInfo_);
        return;
    }
    default:
        return;
    }
}

// ---- traces -------------------------------------------------------------------

void clsPlugin::TraceError(const std::string& text) { Trace("Error:clsPlugin" + text); }

std::string clsPlugin::CmdText(int32_t code) { return CommandName(code) + "(" + std::to_string(code) + ")"; }
