// The capture engine of the main form: activation of the capture
// application for a sensor, its close, the poll tick that watches its image
// window and picks up the image file it leaves, the image queue and the purge
// of old image files.
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/clock.h"
#include "platform/win32/handles.h"
#include "platform/win32/message.h"
#include "platform/win32/process.h"
#include "platform/win32/window.h"
#include "plugins/capture/CaptureFileNames.h"
#include "plugins/capture/FindPartEnum.h"
#include "plugins/capture/SensorAPI.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/mdlTrace.h"
#include "reg/settings/Registry.h"

using namespace mdlGlobal;

namespace {

constexpr const char* kCaptureWindowTitle = "Radiography frame";

std::string Two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

std::shared_ptr<scripting::FileSystemObject> Fso() {
    return oFSO ? oFSO : std::make_shared<scripting::FileSystemObject>();
}

// The local time now as "YYMMDDHHNNSS".
std::string Stamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return Two(t.wYear) + Two(t.wMonth) + Two(t.wDay) + Two(t.wHour) + Two(t.wMinute) + Two(t.wSecond);
}

}  // namespace

std::string frmMain::CapturedFileName(int32_t imageId, const std::string& w, const std::string& h,
                                      const std::string& ext) const {
    return DataFolder + "\\" + std::to_string(imageId) + "_" + w + "_" + h + "_" + Stamp() + "." + ext;
}

void frmMain::doActivateCapture(int32_t& SensorNo) {
    if (Busy() || SensorAPI::bClosing || unloadRunning_ || !Plugin) return;
    int16_t step = 0;
    try {
        if (!Plugin->Initialized()) {
            Plugin->ShowDialog("Fatal error: Plugin not initialized.\r\nIn: doActivateCapture.", sOEMName, 0, true);
            return;
        }
        if (SensorNo <= 10) {
            if (!Fso()->FileExists(sCaptureEXE)) {
                const std::string text = "Sensor drivers not properly installed or configured!\r\n" + sCaptureEXE;
                MessageBoxA(hHostWnd, text.c_str(), kProductName, MB_ICONINFORMATION | MB_OK);
                return;
            }
            if (bDumpTempsFailed) {
                MessageBoxA(hHostWnd,
                            "Not able to configure sensor drivers properly. Please restart one time 'as "
                            "administrator' to allow configuration.",
                            kProductName, MB_ICONINFORMATION | MB_OK);
                return;
            }
        }
        const uint64_t stops = stopRequests_;
        {
            // The host's commands wait for the earlier capture application's
            // end: a re-arm runs before the image in hand is sent, and a stop
            // and the host's next query answered inside it would come before
            // that image, which the host then never stores.
            const CommandHold hold(Plugin);
            CloseCaptureApplication();
        }
        step = 1;
        if (!Plugin) return;  // the program closed while the capture application was closing
        // A stop while the earlier capture application was closing (the
        // user's, or the program's close): that is the last word.
        if (stopRequests_ != stops) return;
        captureWanted_ = true;
        armWhenRoom_ = false;
        bBusy = true;
        Plugin->ExStatusCode(32, "Starting " + sOEMName);
        step = 2;
        if (SensorNo >= 0 && SensorNo <= 10) {
            int32_t arg = 0;
            SensorAPI::OpenSensor(arg);
            step = 3;
            Plugin->StatusCode(32);
            Plugin->ExStatusCode(32, "Ready for exposure!");
            SensorAPI::bSensorOpen = true;
            leadIMG.SetProperty(bx::lead::dispid::Bitmap, int32_t{0});
            step = 4;
            AddStatus("Activating " + sOEMName + " Plugin");
            if (SensorNo == 0) SensorNo = 1;
            pollTimer.SetTag(std::to_string(SensorNo));
            std::shared_ptr<cDevice> p = oDevices->Item(com::Variant(SensorNo));
            // The program and its arguments, never a command line for a shell.
            const CaptureCommand cmd = CaptureCommandFor(*p);
            SetAsideEarlierCaptureFiles(*p);
            step = 10;
            bx::Process proc = bx::StartProcess(cmd.program, cmd.args);
            if (proc.handle == 0) {
                const DWORD err = GetLastError();
                if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) com::Raise(53, "frmMain.doActivateCapture");
                com::Raise(5, "frmMain.doActivateCapture");
            }
            if (hCaptureProc_ != 0) CloseHandle(hCaptureProc_);
            hCaptureProc_ = proc.handle;
            endReported_ = false;
            rearmWhenEnded_ = false;
            step = 11;
            pollTimer.SetEnabled(true);
            step = 12;
            step = 13;
            step = 14;
        } else if (SensorNo == 11) {
            HWND h = modLAnguageSelector::ShowHelpContext(hHostWnd, 10);
            if (h == 0) h = modLAnguageSelector::ShowHelpContext(hHostWnd, 0);
            if (h == 0) modLAnguageSelector::ShowHelpContext(hHostWnd, 10);
        }
        bBusy = false;
    } catch (const std::exception& e) {
        int32_t number = 0;
        std::string desc = e.what();
        if (const auto* ce = dynamic_cast<const com::Error*>(&e)) {
            number = ce->Number;
            desc = ce->Description;
        }
        bBusy = false;
        if (!Plugin) return;
        Plugin->StatusCode(16);
        Plugin->ShowDialog(modLAnguageSelector::GetText(2200) + " 0\r\n" + std::to_string(number) + ", " +
                               std::to_string(step) + " " + desc,
                           sOEMName, 1, false);
    }
}

void frmMain::NoteStop() {
    captureWanted_ = false;
    armWhenRoom_ = false;
    ++stopRequests_;
}

void frmMain::doStopCapture() {
    NoteStop();
    // The capture application's end is part of the stop: the host's next
    // command (a status query, a shutdown) is not run inside its grace.
    const CommandHold hold(Plugin);
    CloseCaptureApplication();
}

HWND frmMain::CaptureProcessWindow() const {
    if (hCaptureProc_ == 0 || CaptureApplicationEnded()) return 0;
    const DWORD pid = GetProcessId(hCaptureProc_);
    HWND found = 0;
    bx::EnumWindows([&](HWND h) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != pid) return true;
        found = h;
        return false;
    });
    return found;
}

void frmMain::CloseCaptureApplication() {
    pollTimer.SetEnabled(false);
    bBusy = false;
    // Its window, once seen; else the window of the capture application last
    // started, which the poll tick may not have found yet.
    const int64_t start = bx::MonotonicMs();
    HWND wnd = hCaptureWnd != 0 && IsWindow(hCaptureWnd) ? hCaptureWnd : CaptureProcessWindow();
    // A capture application without a window (yet) gets a short grace to show
    // one or to end.
    while (wnd == 0 && !CaptureApplicationEnded() && bx::MonotonicMs() - start < kCaptureEndGraceMs) {
        bx::DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wnd = CaptureProcessWindow();
    }
    if (wnd != 0) {
        if (Plugin)
            Plugin->WM_CLOSE(com::Variant(static_cast<int32_t>(wnd)));
        else
            PostMessageA(wnd, WM_CLOSE, 0, 0);
        SendNotifyMessageA(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
        // A capture application that does not close must not hold the
        // plugin: after the limit it is ended.
        const int64_t closing = bx::MonotonicMs();
        while (IsWindow(wnd)) {
            if (bx::MonotonicMs() - closing >= kCaptureCloseWaitMs) {
                mdlTrace::TraceLine("frmMain.doStopCapture: capture window " + std::to_string(wnd) +
                                    " did not close within " + std::to_string(kCaptureCloseWaitMs / 1000) +
                                    " s; capture application ended");
                break;
            }
            bx::DoEvents();
            if (IsWindow(wnd)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    hCaptureWnd = 0;
    // Its window closed, it ends by itself; what still runs after a short
    // grace is ended, so no exposure is taken after a stop.
    const int64_t ending = bx::MonotonicMs();
    while (!CaptureApplicationEnded() && bx::MonotonicMs() - ending < kCaptureEndGraceMs) {
        bx::DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!CaptureApplicationEnded()) {
        mdlTrace::TraceLine("frmMain.doStopCapture: capture application process " +
                            std::to_string(GetProcessId(hCaptureProc_)) + " ended");
        TerminateProcess(hCaptureProc_, 1);
        WaitForSingleObject(hCaptureProc_, 1000);
    }
    SensorAPI::bSensorOpen = false;
    if (Plugin) Plugin->StatusCode(16);
}

void frmMain::Rearm(int32_t sensor) {
    // Not after the host said stop, and not while the host holds as many
    // unconfirmed images as the plugin keeps: armed again once it makes room.
    if (!captureWanted_ || !Plugin) return;
    if (Plugin->ImageStoreEx().Full()) {
        armWhenRoom_ = true;
        return;
    }
    armWhenRoom_ = false;
    rearmWhenEnded_ = false;
    bBusy = false;
    int32_t again = sensor;
    doActivateCapture(again);
}

void frmMain::IdleAfterClose() {
    windowGoneAt_ = -1;
    if (Plugin && Plugin->StatusCode() != 16) Plugin->ExStatusCode(16, "Sensor Idle");
}

bool frmMain::ReportFailedEnd(DWORD waitMs) {
    if (hCaptureProc_ == 0 || endReported_) return false;
    // A window that went with its process: the end itself follows at once.
    if (WaitForSingleObject(hCaptureProc_, waitMs) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(hCaptureProc_, &code) || code == 0) return false;
    endReported_ = true;
    const std::string reason =
        code > 128 && code < 128 + 65
            ? "the capture application crashed (signal " + std::to_string(code - 128) + ")"
            : "the capture application ended with exit status " + std::to_string(code) + " without an image file";
    // Not a user who closed it: the host learns that the exposure failed, and why.
    const std::string text = "Exposure failed: " + reason;
    AddStatus(text);
    mdlTrace::TraceLine("frmMain.pollTimer: " + text);
    if (Plugin) Plugin->ExStatusCode(16, text);
    return true;
}

void frmMain::pollTimer_Timer() {
    pollTimer.SetEnabled(false);
    // The re-arm enables the timer again before the image is sent, and the
    // message boxes of the sending let timers run: a tick must not start
    // inside another one (it would send or enhance on top of it). The outer
    // tick re-arms the timer when it ends.
    if (inTick_ || !Plugin) return;
    struct TickFlag {
        bool& f;
        explicit TickFlag(bool& b) : f(b) { f = true; }
        ~TickFlag() { f = false; }
    } tick(inTick_);
    try {
        if (hCaptureWnd == 0) {
            const HWND h = FindPartEnum::FindWindowByPart(kCaptureWindowTitle, "", FindPartEnum::fpBeginsWith, 0, -1);
            if (h != 0) {
                hCaptureWnd = h;
                try {
                    auto reg = com::CreateObjectAs<BXreg::Registry>("BXreg.Registry");
                    reg->CentreOnHostMonitor(static_cast<int32_t>(hHostWnd), static_cast<int32_t>(hCaptureWnd));
                } catch (const com::Error& e) {
                    mdlTrace::TraceLine("frmMain.pollTimer: CentreOnHostMonitor:" + e.Description);
                }
            }
        }
        if (hCaptureWnd != 0) {
            if (IsWindow(hCaptureWnd)) {
                if (Plugin->StatusCode() != 64) Plugin->ExStatusCode(64, "Sensor active");
            } else {
                if (Plugin->StatusCode() == 64) Plugin->ExStatusCode(32, "Sensor busy");
                hCaptureWnd = 0;
                const int32_t sensor = static_cast<int32_t>(vb::Val(pollTimer.Tag()));
                if (!TakeCaptureFile(sensor, true, true)) {
                    if (!Plugin) return;
                    // Whether a user closed it or it failed shows in how it ends;
                    // one still running after a short grace was closed by a user.
                    if (!ReportFailedEnd(300)) {
                        if (CaptureApplicationEnded())
                            IdleAfterClose();
                        else
                            windowGoneAt_ = bx::MonotonicMs();
                    }
                }
                if (!Plugin) return;
            }
        } else if (SensorAPI::bSensorOpen) {
            // An exposure whose window came and went while this program was
            // busy (sending the previous image) left its file all the same:
            // it is taken, and the capture application is started again once
            // it has ended, so no exposure is lost.
            const int32_t sensor = static_cast<int32_t>(vb::Val(pollTimer.Tag()));
            const bool ended = CaptureApplicationEnded();
            if (!TakeCaptureFile(sensor, false, ended)) {
                // Ended (its window seen or not) without a file.
                if (ended && ReportFailedEnd(0))
                    windowGoneAt_ = -1;
                else if (windowGoneAt_ >= 0 && (ended || bx::MonotonicMs() - windowGoneAt_ >= kCaptureEndGraceMs))
                    IdleAfterClose();
                else if (ended && (rearmWhenEnded_ || armWhenRoom_))
                    Rearm(sensor);
            } else {
                windowGoneAt_ = -1;
            }
            if (!Plugin) return;
        }

        // The newest unsent image goes out; stored ones above it leave the queue.
        std::shared_ptr<cImg> next;
        if (colImages) {
            for (int32_t i = colImages->Count(); i >= 1; --i) {
                std::shared_ptr<cImg> img = colImages->Item(com::Variant(i));
                if (img->State == cImg::kNew) {
                    next = img;
                    break;
                }
                if (img->State == cImg::kStored) colImages->Remove(com::Variant(i));
            }
        }
        if (!next) {
            if (captureWanted_) pollTimer.SetEnabled(true);
            return;
        }

        if (Plugin->ImageStoreEx().Full()) {
            // The host holds as many unconfirmed images as the plugin keeps: this
            // one is not sent, and stays as a file. The host learns it of every
            // such image; the user once, not with a dialog per exposure.
            colImages->Remove(com::Variant("K" + std::to_string(next->ImageID)));
            const std::string kept = "Image " + std::to_string(next->ImageID) + " kept, not sent: ";
            // The status record's text field is never cut mid-path: where the
            // whole path does not fit, the file's name alone is told.
            std::string text = kept + next->sPath;
            if (text.size() > XrayIfc::kStatusTextUnits) text = kept + Fso()->GetFileName(next->sPath);
            const std::string why =
                kept + next->sPath + "\r\nThe host has not confirmed the last " +
                std::to_string(XrayIfc::ImageStore<XrayIfc::ImageExRecord>::kMaxImages) +
                " images; the sensor is armed again when it does.";
            AddStatus(why);
            mdlTrace::TraceLine("frmMain.pollTimer: " + why);
            Plugin->ExStatusCode(16, text);
            if (Plugin && !keptToldUser_) {
                keptToldUser_ = true;
                Plugin->ShowDialog(why, sOEMName, 0, true);
            }
            if (Plugin && captureWanted_) pollTimer.SetEnabled(true);
            return;
        }
        keptToldUser_ = false;
        Plugin->ExStatusCode(32, "Sending captured image.");
        // The host's messages get in while it is told: it may end the plugin.
        if (!Plugin) return;
        namespace d = bx::lead::dispid;
        auto fso = Fso();
        if (vb::UCase(fso->GetExtensionName(next->sPath)) == "RAW") {
            const std::string base = fso->GetBaseName(next->sPath);
            leadIMG.SetProperty(d::RawBits, int16_t{16});
            leadIMG.SetProperty(d::RawFlags, int32_t{16385});
            leadIMG.SetProperty(d::RawWidth, vb::Val(CaptureFileNames::NameField(base, 1)));
            leadIMG.SetProperty(d::RawHeight, vb::Val(CaptureFileNames::NameField(base, 2)));
            leadIMG.SetProperty(d::RawFormat, int32_t{153});
        }
        const int32_t loaded = leadIMG.Call(d::Load, next->sPath, int32_t{0}, int32_t{0}, int32_t{1}).ToLong();
        std::string unreadable;
        if (loaded != 0) {
            // A file that cannot be read (cut short, wrong size) is not sent:
            // an older image still in the control must not go out under its
            // identifier. It stays where it is for the user, who is told; it
            // counts as handled so that the queue goes on.
            leadIMG.SetProperty(d::Bitmap, int32_t{0});
            unreadable = "Image " + std::to_string(next->ImageID) + " could not be read (error " +
                         std::to_string(loaded) + ") and was not sent: " + next->sPath;
            AddStatus(unreadable);
            mdlTrace::TraceLine("frmMain.pollTimer: load failed " + std::to_string(loaded) + ":" + next->sPath);
        } else {
            ApplyCornerMask();
            // Painting may let the host's messages in, and the host may end the plugin.
            if (!Plugin) return;
            GrabFrameLead(*next);
        }
        next->State = cImg::kSent;
        if (!unreadable.empty()) {
            if (Plugin) Plugin->ExStatusCode(16, unreadable);
            if (Plugin) Plugin->ShowDialog(unreadable, sOEMName, 0, true);
        } else if (Plugin) {
            Plugin->ExStatusCode(16, "");
        }
        lastTickError_.clear();
    } catch (const std::exception& e) {
        std::string desc = e.what();
        if (const auto* ce = dynamic_cast<const com::Error*>(&e))
            desc = ce->Description + " (error " + std::to_string(ce->Number) + ")";
        ReportTickError("Capture error: " + desc);
    }
    // A stop that came in while this tick ran stays a stop.
    if (Plugin && captureWanted_) pollTimer.SetEnabled(true);
}

void frmMain::ReportTickError(const std::string& text) {
    mdlTrace::TraceLine("frmMain.pollTimer: " + text);
    // The exposure in hand is lost to this tick: the host and the user learn
    // it, capture goes on. The same failure again on every tick is told once.
    if (text == lastTickError_) return;
    lastTickError_ = text;
    AddStatus(text);
    if (Plugin) Plugin->ExStatusCode(16, text);
    // A capture application whose exposure could not be taken is started
    // again once it has ended, so the next exposure can be.
    if (SensorAPI::bSensorOpen) rearmWhenEnded_ = true;
}

bool frmMain::CaptureApplicationEnded() const {
    return hCaptureProc_ == 0 || WaitForSingleObject(hCaptureProc_, 0) != WAIT_TIMEOUT;
}

std::vector<frmMain::CaptureFile> frmMain::WaitingCaptureFiles(const cDevice& p) const {
    std::vector<CaptureFile> out;
    auto fso = Fso();
    if (p.ProcessingType == 2 && iBitDepth == 8) {
        if (fso->FileExists(sImageFile)) out.push_back({sImageFile, "", ""});
        return out;
    }
    const std::string prefix = p.ProcessingType == 2 ? "$ENH" : "$CAP";
    const std::string folder = fso->GetParentFolderName(sImageFile);
    for (const auto& f : fso->GetFolder(folder)->Files()) {
        const std::string name = f->Name();
        if (vb::UCase(name.substr(0, 4)) != prefix) continue;
        if (vb::UCase(fso->GetExtensionName(name)) != "RAW") continue;
        CaptureFile c;
        c.path = f->Path();
        CaptureFileNames::RawSize(name, c.width, c.height);
        out.push_back(std::move(c));
    }
    return out;
}

bool frmMain::TakeCaptureFile(int32_t sensor, bool windowSeen, bool restart) {
    std::shared_ptr<cDevice> p = oDevices->Item(com::Variant(sensor));
    auto fso = Fso();
    // While no window told that an exposure ended, a folder that is not
    // there (yet) only means that no file waits.
    if (!windowSeen) {
        if (!(p->ProcessingType == 2 && iBitDepth == 8) && !fso->FolderExists(fso->GetParentFolderName(sImageFile)))
            return false;
    }
    const std::vector<CaptureFile> files = WaitingCaptureFiles(*p);
    if (files.empty()) return false;
    const CaptureFile& source = files.front();
    auto img = std::make_shared<cImg>();
    img->sPath = CapturedFileName(lImageCounter, source.width, source.height,
                                  vb::UCase(fso->GetExtensionName(source.path)));
    fso->MoveFile(source.path, img->sPath);
    img->ImageID = lImageCounter;
    img->SensorNo = sensor;
    img->DeviceID = img->SensorNo;
    ++lImageCounter;
    colImages->Add(img, com::Variant("K" + std::to_string(img->ImageID)));
    bBusy = false;
    if (restart)
        Rearm(sensor);
    else
        rearmWhenEnded_ = true;
    return true;
}

void frmMain::SetAsideEarlierCaptureFiles(const cDevice& p) {
    auto fso = Fso();
    if (!(p.ProcessingType == 2 && iBitDepth == 8) && !fso->FolderExists(fso->GetParentFolderName(sImageFile)))
        return;
    const std::string stamp = Stamp();
    for (const CaptureFile& f : WaitingCaptureFiles(p)) {
        // Kept beside where it was, under a name that is never taken.
        const std::string folder = fso->GetParentFolderName(f.path);
        const std::string name = fso->GetFileName(f.path);
        std::string target = folder + "\\Earlier_" + stamp + "_" + name;
        for (int k = 2; fso->FileExists(target); ++k)
            target = folder + "\\Earlier_" + stamp + "_" + std::to_string(k) + "_" + name;
        fso->MoveFile(f.path, target);
        AddStatus("A capture file from before this exposure was not sent; it was kept as " + target);
    }
}

void frmMain::PurgeOldImages() {
    try {
        auto fso = Fso();
        if (DataFolder.empty() || !fso->FolderExists(DataFolder)) return;
        const double now = vb::Now().days;
        for (const auto& f : fso->GetFolder(DataFolder)->Files()) {
            try {
                const std::string name = f->Name();
                if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
                const std::string ext = vb::UCase(fso->GetExtensionName(name));
                if (ext != "RAW" && ext != "BMP") continue;
                if (f->DateLastModified().days + 7 < now) f->Delete(true);
            } catch (const com::Error& e) {
                mdlTrace::TraceLine("frmMain.PurgeOldImages:" + e.Description);
            }
        }
    } catch (const com::Error& e) {
        mdlTrace::TraceLine("frmMain.PurgeOldImages:" + e.Description);
    }
}
