// The plugin's endpoint of the host protocol: it subclasses the main form's
// window, announces the plugin, receives and queues the host's commands,
// runs one queued command per self-posted message as an event, answers the
// queries with the records the handlers filled, and keeps and reports the
// status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/events.h"
#include "platform/com/variant.h"
#include "platform/win32/message.h"
#include "platform/win32/types.h"
#include "plugins/host_interface/ImageHandover.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/XrayIfc.h"

// The message dialog behind clsPlugin::ShowDialog. The dialog's own code (or
// the program) installs it; while none is installed the text is traced.
using ShowDialogHook =
    std::function<void(const std::string& msg, const std::string& caption, int32_t style, bool annoying)>;
void SetShowDialogHook(ShowDialogHook hook);

// Shared ownership: a handler may release its owner's reference while a
// command of this object is still being dispatched (for example Unload
// running inside a wait that pumps messages); the dispatch keeps it alive.
class clsPlugin : public std::enable_shared_from_this<clsPlugin> {
public:
    clsPlugin();
    ~clsPlugin();
    clsPlugin(const clsPlugin&) = delete;
    clsPlugin& operator=(const clsPlugin&) = delete;

    // ---- status -------------------------------------------------------------
    int32_t StatusCode() const { return status_.StatusCode; }
    void StatusCode(int32_t StatCode);
    std::string StatusInfoStr() const { return statusText_; }
    void StatusInfoStr(const std::string& InfoStr);
    void ExStatusCode(int32_t StatCode, std::string InfoStr);
    int32_t DontChangeStatusCode() const { return -1; }
    bool Initialized() const { return initialized_; }
    bool SetupActive() const { return status_.DlgActive; }
    void SetupActive(bool DlgActive);
    void SetStatus(int32_t StatCode, bool DlgActive, std::optional<std::string> InfStr = std::nullopt);

    // ---- windows ------------------------------------------------------------
    HWND HookedHWnd() const { return ownWnd_; }
    HWND BX2hWnd() const { return hostWnd_; }
    void HookMessages(const std::vector<com::Variant>& MessageIDs);
    void Hook(HWND hwnd, bool RegisterPlugin = false);
    void Unhook();

    int32_t SendSettingsAsString(const std::string& aStr);
    void ShowDialog(const std::string& msg, const std::string& Caption = "", int32_t Style = 0,
                    bool Annoying = false);
    void Trace(std::string msg);
    int32_t ActiveSecondsLeft() const { return secondsLeft_; }
    void ActiveSecondsLeft(int32_t SecondsLeft);
    void WM_CLOSE(const com::Variant& hWindow = com::Variant());
    LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // While held (nestable), the host's queued commands wait, in their order,
    // instead of running inside a wait that pumps messages: what the host
    // sends after a command is answered only once that command is done.
    void HoldCommands() { ++holds_; }
    void ReleaseCommands();

    // ---- records, for the capture application -------------------------------
    XrayIfc::InfoRecord InfoRec() const { return info_; }
    XrayIfc::SensorCountRecord SensorCountRec() const { return sensorCount_; }
    XrayIfc::SensorInfoRecord SensorInfoRec() const { return sensorInfo_; }
    void InfoRec(const XrayIfc::InfoRecord& r) { info_ = r; }
    void SensorCountRec(const XrayIfc::SensorCountRecord& r) { sensorCount_ = r; }
    void SensorInfoRec(const XrayIfc::SensorInfoRecord& r) { sensorInfo_ = r; }
    XrayIfc::CapsRecord CapsRec() const { return caps_; }
    void CapsRec(const XrayIfc::CapsRecord& r) { caps_ = r; }
    XrayIfc::StatusRecord StatusRec() const { return status_; }

    // ---- image hand-over, for the capture application --------------------------
    // Checks the control's image against Rec, converts it and sends it; true
    // when the host accepted it. Failures are shown in the message dialog.
    bool SendLeadImageEx(XrayIfc::ImageExRecord& Rec, bx::lead::LeadControl& LeadCtl, bool AsFile,
                         const std::string& Text1, const std::string& Text2);
    bool SendLeadImage(XrayIfc::ImageRecord& Rec, bx::lead::LeadControl& LeadCtl, bool AsFile);
    // Numbers, stores and sends an image given as a file name or as a TIFF
    // file image in a global block. With the keep flag (CapsRec().Flag2) set,
    // a block handed over here belongs to the image store until the host's
    // ImageStored names it; otherwise it is freed after the send. A raised
    // error (1025, 1026, 5, 7, 65535) passes to the caller; the block then
    // stays the caller's unless it was already stored.
    bool SendImageEx(XrayIfc::ImageExRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size,
                     const std::string& Text1, const std::string& Text2);
    bool SendImage(XrayIfc::ImageRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size);

    // ---- image store ---------------------------------------------------------
    // Removes the stored image of that ImageID (the plain store first) and
    // frees its block; false, with a dialog, when none is stored.
    bool DeleteNewImage(int32_t ImageID);
    // Offer the unconfirmed images for saving in the temporary folder as
    // IMG00000.tif, ... and empty the stores; run at the end.
    void SaveLostImages();
    void SaveLostImagesEx();
    int32_t ImageCounter() const { return imageCounter_; }
    const XrayIfc::ImageStore<XrayIfc::ImageRecord>& ImageStorePlain() const { return imageStore_; }
    const XrayIfc::ImageStore<XrayIfc::ImageExRecord>& ImageStoreEx() const { return imageStoreEx_; }

    // ---- events, in order -----------------------------------------------------
    com::Event<int32_t> EnumeratePlugins;                       // cmdNo
    com::Event<int32_t> RegisterPlugin;                         // cmdNo
    com::Event<int32_t> InitializePlugin;                       // cmdNo
    com::Event<int32_t, int32_t> ShutdownPlugin;                // cmdNo, newStatusCode
    com::Event<int32_t> GetInformation;                         // cmdNo
    com::Event<int32_t> GetCapabilities;                        // cmdNo
    com::Event<int32_t> GetStatus;                              // cmdNo
    com::Event<int32_t> GetSensorCount;                         // cmdNo
    com::Event<int32_t, int32_t> GetsensorInformation;          // cmdNo, SensorNo
    com::Event<int32_t> ActivateSetup;                          // cmdNo
    com::Event<int32_t> GetSettings;                            // cmdNo
    com::Event<int32_t, std::string> SetSettingsAsString;       // cmdNo, Settings
    com::Event<int32_t, int32_t, int32_t> ActivateCapture;      // cmdNo, SensorNo, newStatusCode
    com::Event<int32_t, int32_t> ImageStored;                   // cmdNo, ImageID (a copy)
    com::Event<int32_t, int32_t> StopCapture;                   // cmdNo, newStatusCode
    com::Event<UINT, WPARAM, LPARAM, LRESULT> HookedMessage;    // uMsg, wParam, lParam (copies), result
    com::Event<WPARAM, LPARAM, LRESULT> WmSysCommand;           // wParam, lParam (copies), result
    com::Event<int32_t, bool, std::string> StatusChange;        // StatCode, DlgActive, InfoStr
    com::Event<std::string> TraceEvt;                           // Text

private:
    void TraceError(const std::string& text);
    static std::string CmdText(int32_t code);
    LRESULT InterfaceMessageStep(WPARAM wParam, LPARAM lParam);
    LRESULT ReceiveCopyData(WPARAM wParam, LPARAM lParam);
    void ProcessOneCommand();
    void RunCommand(XrayIfc::CommandEntry& e);
    void SendCurrentStatus(bool fromGetStatus);
    bool KeepImages() const { return caps_.Flag2; }
    void SaveNewImage(XrayIfc::ImageRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size);
    void SaveNewImageEx(XrayIfc::ImageExRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size);
    bool StoreImage(const XrayIfc::ImageRecord& Rec, HGLOBAL hMem, int32_t Size);
    bool StoreImageEx(const XrayIfc::ImageExRecord& Rec, HGLOBAL hMem, int32_t Size);
    template <class R>
    void SaveLostImagesOf(XrayIfc::ImageStore<R>& store, bool ex);
    template <class R>
    void privSaveLostImageOf(const XrayIfc::ImageStoreEntry<R>& entry, bool ex);
    void privSaveLostImage(int index);
    void privSaveLostImageEx(int index);
    bool privCreateNewFile(int& fd, std::string& path, const std::string& extension);

    HWND ownWnd_ = 0;
    LONG prevWndProc_ = 0;
    HWND hostWnd_ = 0;
    bool initialized_ = false;
    UINT extraMessage_ = 0;
    UINT interfaceMessage_ = 0;
    XrayIfc::StatusRecord status_;
    std::string statusText_;
    XrayIfc::InfoRecord info_;
    XrayIfc::SensorCountRecord sensorCount_;
    XrayIfc::SensorInfoRecord sensorInfo_;
    XrayIfc::CapsRecord caps_;
    int32_t secondsLeft_ = 0;
    bool secondsLeftFailureNoted_ = false;
    int32_t imageCounter_ = 0;
    XrayIfc::ImageStore<XrayIfc::ImageRecord> imageStore_;
    XrayIfc::ImageStore<XrayIfc::ImageExRecord> imageStoreEx_;
    int holds_ = 0;           // HoldCommands without its ReleaseCommands yet
    int heldCommands_ = 0;    // commands that came up while held, still in the queue
};

// Holds the host's commands for as long as it lives.
class CommandHold {
public:
    explicit CommandHold(std::shared_ptr<clsPlugin> plugin) : plugin_(std::move(plugin)) {
        if (plugin_) plugin_->HoldCommands();
    }
    ~CommandHold() {
        if (plugin_) plugin_->ReleaseCommands();
    }
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;

private:
    std::shared_ptr<clsPlugin> plugin_;
};

// The one reference to the hooked endpoint that the subclassing window
// procedure needs.
namespace PluginHook {
clsPlugin* Hooked();
LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
}  // namespace PluginHook
