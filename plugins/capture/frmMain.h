// frmMain: the plugin's hidden main form. It owns the protocol endpoint and
// answers every host command, watches the host's window, runs the capture
// engine (starting and watching the sensor's capture application, picking up
// its image files into the image queue) and finishes and sends each image.
// One main form lives for the whole run of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enhance/cEnhance.h"
#include "platform/com/collection.h"
#include "platform/forms/form.h"
#include "platform/lead/lead.h"
#include "platform/win32/types.h"
#include "plugins/capture/cImg.h"
#include "plugins/host_interface/clsPlugin.h"

class cDevice;

class frmMain : public vb::Form {
public:
    frmMain();
    ~frmMain() override;

    // The main form of this process, or nullptr.
    static frmMain* Instance();
    // Connects the message dialog, the language texts and the status log to
    // the endpoint's hand-over and dialog; the program calls it once.
    static void InstallProgramHooks();

    // How long doStopCapture waits for the capture window to close before it
    // treats the capture application as gone (platform clock).
    static constexpr int64_t kCaptureCloseWaitMs = 15000;
    // How long a capture application that is to end gets to show its window
    // or to end by itself before it is ended (platform clock).
    static constexpr int64_t kCaptureEndGraceMs = 2000;
    // Pixel pitch of the sensor, in micrometres.
    static constexpr int32_t kPixelPitchUm = 20;

    // ---- controls ---------------------------------------------------------------
    vb::Control& cmdScan;
    vb::Control& cmdIO;
    vb::Control& cmdPan;
    vb::Control& cmdCeph;
    vb::Control& txtStatus;
    vb::Control& lblStatus;
    vb::Control& pollTimer;     // capture poll tick; its Tag holds the active sensor number
    vb::Control& tmrAlive;      // host watchdog
    vb::Control& tmrGetStatus;  // never started
    vb::Control& ActiveTimer;   // never started
    vb::Control& mnuPopUp;
    vb::Control& mnuStartScan;
    vb::Control& mnuCancelScan;
    vb::Control& mnuSetup;
    vb::Control& mnuExit;
    bx::lead::LeadControl leadIMG;  // the image being handed over
    bx::lead::LeadControl LEAD1;    // scratch copy for the corner mask
    static constexpr int32_t kLeadIMGHeight = 1575;  // leadIMG's container height, twips

    // ---- references ---------------------------------------------------------------
    std::shared_ptr<clsPlugin> Plugin;
    std::shared_ptr<BXEnhanc::cEnhance> BXE;
    XrayIfc::ImageExRecord ImageExRec;

    // ---- state ------------------------------------------------------------------
    bool bBusy = false;          // an activation or the setup flow runs: no close
    int16_t iAliveMisses = 0;    // consecutive watchdog ticks without the host window
    HWND hParentWnd = 0;         // where the owner window is put as a child
    HWND hOldParent = 0;         // the owner window's parent before that
    HWND hOwnerWnd = 0;          // the program's application window that owns the forms
    HWND hCaptureWnd = 0;        // the capture application's image window once found
    int32_t lImageCounter = 0;   // ImageID of the next queued image
    std::shared_ptr<com::TypedCollection<cImg>> colImages;  // the image queue, oldest first

    // ---- host command handlers ------------------------------------------------------
    void Plugin_EnumeratePlugins(int32_t& cmdNo);
    void Plugin_InitializePlugin(int32_t& cmdNo);
    void Plugin_ShutdownPlugin(int32_t& cmdNo, int32_t& newStatusCode);
    void Plugin_GetInformation(int32_t& cmdNo);
    void Plugin_GetCapabilities(int32_t& cmdNo);
    void Plugin_GetSensorCount(int32_t& cmdNo);
    void Plugin_GetSensorInformation(int32_t& cmdNo, int32_t& SensorNo);
    void Plugin_ActivateSetup(int32_t& cmdNo);
    void Plugin_SetSettingsAsString(int32_t& cmdNo, std::string& Settings);
    void Plugin_ActivateCapture(int32_t& cmdNo, int32_t& SensorNo, int32_t& newStatusCode);
    void Plugin_ImageStored(int32_t& cmdNo, int32_t& ImageID);
    void Plugin_StopCapture(int32_t& cmdNo, int32_t& newStatusCode);
    void Plugin_WmSysCommand(WPARAM& wParam, LPARAM& lParam, LRESULT& result);
    void Plugin_StatusChange(int32_t& StatCode, bool& DlgActive, std::string& InfoStr);

    // ---- form and control events ---------------------------------------------------
    void Form_Load();
    void Form_QueryUnload(int16_t& Cancel, int16_t& UnloadMode);
    void Form_Unload(int16_t& Cancel);
    void tmrAlive_Timer();
    void leadIMG_Event(int32_t id);

    // ---- capture engine -------------------------------------------------------------
    void doActivateCapture(int32_t& SensorNo);
    void doStopCapture();
    // The host said stop: no capture application is started after this.
    void NoteStop();
    void pollTimer_Timer();
    void PurgeOldImages();

    // ---- image processing and sending ----------------------------------------------
    bool GrabFrameLead(cImg& img);
    void ApplyCornerMask();
    void SendLeadImageEx(XrayIfc::ImageExRecord& Rec, const std::string& Text1, const std::string& Text2);
    void BXE_DefaultsNeededForDevice(int32_t& DeviceID);
    void BXE_RegistryValuesEmptyForDevice(int32_t& DeviceID);
    // A new enhancement object in BXE whose events this form answers.
    void NewEnhancer();

    // ---- setup dialog -----------------------------------------------------------------
    // Stops capture, shows the setup dialog and applies it when left with OK.
    void doSetup();
    // An activation or the setup flow runs: no capture start, no close.
    bool Busy() const { return bBusy || setupRunning_; }

    // ---- form helpers -----------------------------------------------------------------
    void SetCapabilities();
    void PlaceForm();
    int32_t CalcFormHeight();
    void SetAppDirectory();
    void ReParentOwner();

private:
    bool unloadRunning_ = false;  // the Unload handler runs: no second close
    bool setupRunning_ = false;   // doSetup runs, from before capture stops until its dialog is gone
    bool inTick_ = false;         // a poll tick runs
    HANDLE hCaptureProc_ = 0;     // the capture application last started
    bool rearmWhenEnded_ = false; // an exposure was taken while its application still ran
    bool captureWanted_ = false;  // the host asked for capture and has not said stop since
    uint64_t stopRequests_ = 0;   // stops asked for so far, so an activation sees one made meanwhile
    bool armWhenRoom_ = false;    // not armed while the host holds the most unconfirmed images
    bool keptToldUser_ = false;   // the user was told that images are kept and not sent
    bool endReported_ = false;    // the failed end of the capture application last started was told
    int64_t windowGoneAt_ = -1;   // platform clock: its window closed without a file, how it ends is awaited
    std::string lastTickError_;   // the tick error last reported, so a lasting one is told once
    void ConnectPlugin();
    void ShowPopup();
    // The capture files of profile `p` waiting in the backlog folder, in the
    // order the file system lists them (the first is the one taken).
    struct CaptureFile {
        std::string path, width, height;
    };
    std::vector<CaptureFile> WaitingCaptureFiles(const cDevice& p) const;
    // Moves the first waiting capture file into the queue; false when none
    // waits. `windowSeen`: an exposure window closed, so a missing folder is
    // an error. `restart`: start the capture application again for the next one.
    bool TakeCaptureFile(int32_t sensor, bool windowSeen, bool restart);
    // Renames capture files that were there before the capture application
    // was started, so none is ever taken as that start's exposure.
    void SetAsideEarlierCaptureFiles(const cDevice& p);
    bool CaptureApplicationEnded() const;
    // The window of the capture application last started, while it runs; 0 for none.
    HWND CaptureProcessWindow() const;
    // Closes the capture application (its window when it has one) and ends
    // what still runs of it; capture stops.
    void CloseCaptureApplication();
    // Starts the capture application again for the next exposure, unless the
    // host said stop or holds the most unconfirmed images the plugin keeps.
    void Rearm(int32_t sensor);
    // When the capture application has ended (waiting up to `waitMs`) without
    // an image and not as one that a user closed, tells the host and the
    // status log that the exposure failed and why; true then, once per start.
    bool ReportFailedEnd(DWORD waitMs);
    // The capture window closed without a file, as a user closes it.
    void IdleAfterClose();
    void ReportTickError(const std::string& text);
    // The captured-file name of an image picked up now.
    std::string CapturedFileName(int32_t imageId, const std::string& w, const std::string& h,
                                 const std::string& ext) const;
};

// The program's version numbers (major, minor, revision) as the information
// record shows them; zeros when the program carries no version record.
struct ProgramVersion {
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Revision = 0;
};
ProgramVersion GetProgramVersion();
