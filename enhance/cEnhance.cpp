/*
 * Keeps enhancement settings per device and runs one image at a time through the image handler. A
 * device has a current record and a defaults record, both in thread-wide state that the instances
 * share; GetDevice creates them on first use, asks the client for defaults through an event, then
 * fills the current record from the settings store with the defaults as fallback. The property
 * setters change only these records, and SaveDeviceSettings writes one back. DoEnhancements needs
 * both plugin names, loads the input according to its type, hands the device's record to
 * EnhanceImage and returns a TIFF memory block.
 */
#include "enhance/cEnhance.h"

#include <cmath>

#include "conn/Conn.h"
#include "enhance/ImageHandlerLibrary.h"
#include "enhance/SettingsStore.h"
#include "enhance/cDevice.h"
#include "enhance/modEnhance.h"
#include "enhance/modLAnguageSelector.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/window.h"

namespace BXEnhanc {

namespace {

// Registered during static initialisation, so the class can be created by its ProgID without a
// call into this code first.
com::ClassRegistrar g_registrar(kProgId, com::FactoryOf<cEnhance>());

const char* const kFolder = "Enhancements";

// The thread's device collections; error 91 once another instance dropped them.
cDevices& Devs() {
    if (!State().oDevs) com::Raise(com::errObjectNotSet);
    return *State().oDevs;
}
cDevices& DevDefs() {
    if (!State().oDevDefs) com::Raise(com::errObjectNotSet);
    return *State().oDevDefs;
}

int16_t ToInteger16(int32_t v) {
    // Raises before the caller assigns anything, so the record's field keeps its old value; 40000
    // is refused rather than wrapped to -25536.
    if (v < -32768 || v > 32767) com::Raise(com::errOverflow);
    return int16_t(v);
}

// One value of the PropNames table into a record; `defaults` ignores the
// values that are never stored.
void SetField(cDevice& d, int32_t PropName, int32_t PropValue, bool defaults) {
    switch (PropName) {
    case pnNoisereduction: d.NR = PropValue != 0; break;
    case pnBrightness: d.Brightness = PropValue; break;
    case pnContrast: d.Contrast = PropValue; break;
    case pnGamma: d.Gamma = PropValue; break;
    case pnEdgeEnhance: d.EdgeEnhLevel = PropValue; break;
    case pnEqualize: d.EQ = PropValue != 0; break;
    case pnStretch: d.Stretch = PropValue != 0; break;
    case pnLowcut: d.LowCut = PropValue; break;
    case pnHighcut: d.HighCut = PropValue; break;
    case pnBitDepth:
        d.BitDepth = PropValue;
        // A depth of 10, for instance, becomes 8. LoadDeviceSettings applies the same rule to
        // stored depths.
        if (d.BitDepth != 8 && d.BitDepth != 12 && d.BitDepth != 16) d.BitDepth = 8;
        break;
    case pnPreInvert:
        if (!defaults) d.PreInvert = PropValue != 0;
        break;
    case pnPostRotateDeg:
        if (!defaults) {
            // An angle such as 45, -90 or 360 resets the rotation to 0; it does not keep the
            // previous one.
            d.PostRotateDeg =
                (PropValue == 0 || PropValue == 90 || PropValue == 180 || PropValue == 270) ? PropValue : 0;
        }
        break;
    case pnPosthoriMirror:
        if (!defaults) d.PostHoriMirror = PropValue != 0;
        break;
    case pnPostVertMirror:
        if (!defaults) d.PostVertMirror = PropValue != 0;
        break;
    case pnNRThreshold: d.NRThreshold = ToInteger16(PropValue); break;
    case pnNRSize: d.NRSize = ToInteger16(PropValue); break;
    case pnEEThreshold: d.EEThreshold = PropValue; break;
    case pnEEAmount: d.EEAmount = PropValue; break;
    case pnEESize: d.EESize = PropValue; break;
    // A number outside the table changes nothing and raises nothing.
    default: break;
    }
}

// LoadDeviceSettings reads this text back as a number, where non-zero means true.
std::string BoolText(bool v) { return v ? "1" : "0"; }

void InfoBox(const std::string& text, const std::string& title) {
    vb::MsgBox(text, vb::vbInformation, title);
}

}  // namespace

// ---- construction and destruction -------------------------------------------------------

cEnhance::cEnhance() {
    ModuleState& s = State();
    // Replaced before the connection object is created, so the thread starts without device
    // records even when a later step here raises.
    s.oDevDefs = std::make_shared<cDevices>();
    s.oDevs = std::make_shared<cDevices>();

    auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
    std::string company;
    conn->GetHostInfo(&company, nullptr);
    s.HostCompany = company;
    std::string language = conn->GetLanguage();
    std::string folder = conn->GetFolder(BXConn::sfHostCommonApplData);
    // DataFolder is the base for the plugin folder and the preview files, so an empty host folder
    // is replaced by the temporary one.
    if (folder.empty()) folder = conn->GetFolder(BXConn::sfTemporary);
    s.DataFolder = folder;
    Initlanguage(language, conn->GetFolder(BXConn::sfHostAppFolder) + "\\language");
}

cEnhance::~cEnhance() {
    // An exception leaving a destructor would end the program, so errors from unloading the form
    // are dropped and the resets below still run.
    try {
        UnloadLeadForm();
    } catch (...) {
    }
    // This affects the other instances on the thread too: their next device access raises error 91
    // until a new construction builds fresh collections. A record still held through its shared
    // pointer lives on.
    State().oDevs.reset();
    State().oDevDefs.reset();
}

// ---- properties -----------------------------------------------------------------------------

void cEnhance::SetDebugMode(int32_t v) {
    mvarDebugMode = v;
    if (v != 0) {
        frmLead& f = LoadLeadForm();
        vb::ScreenObject& screen = vb::Screen();
        // Puts the right edge at the screen's right edge and the bottom edge 100 units above the
        // screen's bottom.
        f.Move(screen.Width() - f.Width(), screen.Height() - f.Height() - 100);
        f.Show(vb::vbModeless);
        // Changes only the stacking order: with these flags the zero position and size are
        // ignored, so the placement made by Move stays.
        SetWindowPos(f.hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    } else if (IsFormLoaded("frmLead")) {
        // Reached only when the form is already loaded, so switching the mode off does not create
        // a form just to hide it.
        State().LeadForm->Hide();
        UnloadLeadForm();
    }
}

int32_t cEnhance::BitdepthOverride() const { return State().BitdepthOverride; }
void cEnhance::SetBitdepthOverride(int32_t v) { State().BitdepthOverride = v; }

void cEnhance::SetPluginShortName(const std::string& v) {
    mvarPluginShortName = v;
    ModuleState& s = State();
    const std::string folder = s.DataFolder + "\\" + v;
    scripting::FileSystemObject fso;
    // DataFolder changes only once the folder exists. If CreateFolder raises, DataFolder keeps its
    // old value although the short name is already stored.
    if (!fso.FolderExists(folder)) fso.CreateFolder(folder);
    s.DataFolder = folder;
}

void cEnhance::SetProperty(int32_t DeviceID, int32_t PropName, int32_t PropValue) {
    // On a device's first use GetDevice loads the stored settings before the new value is applied.
    // Called from a DefaultsNeededForDevice handler, however, this runs ahead of that load, which
    // then overwrites the fields it fills.
    auto dev = GetDevice(DeviceID, "", false);
    SetField(*dev, PropName, PropValue, false);
}

void cEnhance::SetPropertyDefault(int32_t DeviceID, int32_t PropName, int32_t PropValue) {
    // A value set from a DefaultsNeededForDevice handler is in time for the load that follows in
    // GetDevice. Set later, it changes the defaults record but not a current record that is
    // already loaded.
    auto def = GetDevice(DeviceID, "", true);
    SetField(*def, PropName, PropValue, true);
}

// ---- device records -----------------------------------------------------------------------

std::shared_ptr<cDevice> cEnhance::GetDevice(int32_t DeviceID, const std::string& DeviceName, bool bDefaults) {
    const std::string key = cDevices::KeyOf(DeviceID);
    auto dev = Devs().Item(key);
    auto def = DevDefs().Item(key);

    bool isNew = false;
    if (!dev) {
        // The record joins the collection before any event is raised, so a handler that calls
        // SetProperty for this device finds it instead of creating and loading it a second time.
        dev = Devs().GetObject(DeviceID, DeviceName);
        dev->BitDepth = 8;
        isNew = true;
    }
    if (!def) {
        def = DevDefs().GetObject(DeviceID, DeviceName);
        // Starting values are in place before the event, so the client needs to set only what
        // differs. In the record's units, gamma 100 is 1.00, high cut 5 is 0.5 percent of the
        // pixels and low cut 10 is 1 percent.
        def->BitDepth = 8;
        def->Brightness = 0;
        def->Contrast = 0;
        def->EdgeEnhLevel = 0;
        def->EEAmount = 500;
        def->EESize = 3;
        def->EEThreshold = 0;
        def->EQ = false;
        def->Stretch = false;
        def->Gamma = 100;
        def->HighCut = 5;
        def->LowCut = 10;
        def->NR = false;
        def->NRSize = 3;
        def->NRThreshold = 0;
        if (!def->DefRead) {
            int32_t id = DeviceID;
            DefaultsNeededForDevice.Raise(id);
            def->DefRead = true;
        }
    }
    // Must follow the defaults block, because missing stored values are copied from the defaults.
    // The event comes after the load, so values its handler sets with SetProperty are not
    // overwritten.
    if (isNew) {
        if (!LoadDeviceSettings(*dev, *def)) {
            int32_t id = DeviceID;
            RegistryValuesEmptyForDevice.Raise(id);
        }
    }
    // Both records exist by now whichever was asked for, so a first call for the defaults also
    // loads the current record and can raise both events.
    if (bDefaults) return def;
    if (dev->DevName != DeviceName) dev->DevName = DeviceName;
    return dev;
}

std::string cEnhance::SettingsRoot() const {
    // Uses the full plugin name; the short name only shapes the data folder. GetDevice loads a
    // device's settings when it creates the record, so PluginName has to be set before the device
    // is first used.
    return "SOFTWARE\\" + State().HostCompany + "\\Plugins\\" + mvarPluginName;
}

bool cEnhance::LoadDeviceSettings(cDevice& oDev, const cDevice& oDef) {
    auto store = OpenSettingsStore(SettingsRoot());
    // Brightness and contrast are not read from the store; they start at 0 whatever
    // SaveDeviceSettings wrote.
    oDev.Brightness = 0;
    oDev.Contrast = 0;
    bool found = false;
    // The device number leads each value name, so device 3 keeps its gamma as 3_Gamma beside the
    // values of other devices.
    const std::string prefix = std::to_string(oDev.DevID);

    // The stored text, trimmed; nullopt-like empty when missing.
    auto text = [&](const char* name) { return vb::Trim(store->GetStrValue(kFolder, prefix + name, false)); };
    // Val takes the leading number and gives 0 when there is none, so "12px" reads as 12 and plain
    // words do not raise a type mismatch.
    auto number = [](const std::string& t) { return vb::Val(t); };
    // These converters also mark that something was stored. They are called only for non-empty
    // text, so a stored 0 counts while a missing value does not.
    auto asLong = [&](const std::string& t) {
        found = true;
        return vb::CLng(com::Variant(number(t)));
    };
    auto asInteger = [&](const std::string& t) {
        found = true;
        return vb::CInt(com::Variant(number(t)));
    };
    auto asBool = [&](const std::string& t) {
        found = true;
        return number(t) != 0;
    };

    std::string t;
    t = text("_EQ");
    oDev.EQ = t.empty() ? oDef.EQ : asBool(t);
    t = text("_Stretch");
    oDev.Stretch = t.empty() ? oDef.Stretch : asBool(t);
    t = text("_NR");
    oDev.NR = t.empty() ? oDef.NR : asBool(t);
    t = text("_NRSize");
    oDev.NRSize = t.empty() ? oDef.NRSize : asInteger(t);
    t = text("_NRThreshold");
    oDev.NRThreshold = t.empty() ? oDef.NRThreshold : asInteger(t);
    t = text("_Gamma");
    oDev.Gamma = t.empty() ? oDef.Gamma : asLong(t);
    t = text("_LowCut");
    oDev.LowCut = t.empty() ? oDef.LowCut : asLong(t);
    t = text("_HighCut");
    oDev.HighCut = t.empty() ? oDef.HighCut : asLong(t);
    t = text("_EESize");
    // The window is settled before _EdgeEnhance is read, because the middle case needs the level a
    // client set during DefaultsNeededForDevice; reading the level first would replace it. Level 3
    // gives a window of 7. The check runs in 64 bits, so a level of 1073741824 raises an overflow
    // instead of wrapping.
    if (!t.empty()) {
        oDev.EESize = asLong(t);
    } else if (oDev.EdgeEnhLevel >= 1) {
        // A level set by the client before this load implies its window.
        oDev.EESize = int32_t(2 * int64_t(oDev.EdgeEnhLevel) + 1 > INT32_MAX ? (com::Raise(com::errOverflow), 0)
                                                                               : 2 * oDev.EdgeEnhLevel + 1);
    } else {
        oDev.EESize = oDef.EESize;
    }
    t = text("_EdgeEnhance");
    oDev.EdgeEnhLevel = t.empty() ? oDef.EdgeEnhLevel : asLong(t);
    t = text("_EEAmount");
    oDev.EEAmount = t.empty() ? oDef.EEAmount : asLong(t);
    t = text("_EEThreshold");
    oDev.EEThreshold = t.empty() ? oDef.EEThreshold : asLong(t);

    // A stored bit depth alone does not count as stored settings.
    t = text("_BitDepth");
    if (t.empty()) {
        oDev.BitDepth = oDef.BitDepth;
    } else {
        oDev.BitDepth = vb::CLng(com::Variant(number(t)));
    }
    if (oDev.BitDepth != 8 && oDev.BitDepth != 12 && oDev.BitDepth != 16) oDev.BitDepth = 8;
    return found;
}

void cEnhance::SaveDeviceSettings(const cDevice& oDev) {
    // Values that came from the defaults are written as well, so after one save the next load
    // finds them stored and no longer takes them from the defaults record.
    auto store = OpenSettingsStore(SettingsRoot());
    const std::string prefix = std::to_string(oDev.DevID);
    auto put = [&](const char* name, const std::string& value) {
        store->SetStrValue(kFolder, prefix + name, value, false);
    };
    put("_Brightness", std::to_string(oDev.Brightness));
    put("_Contrast", std::to_string(oDev.Contrast));
    put("_EQ", BoolText(oDev.EQ));
    put("_Stretch", BoolText(oDev.Stretch));
    put("_NR", BoolText(oDev.NR));
    put("_NRSize", std::to_string(oDev.NRSize));
    put("_NRThreshold", std::to_string(oDev.NRThreshold));
    put("_Gamma", std::to_string(oDev.Gamma));
    put("_LowCut", std::to_string(oDev.LowCut));
    put("_HighCut", std::to_string(oDev.HighCut));
    put("_EdgeEnhance", std::to_string(oDev.EdgeEnhLevel));
    put("_EESize", std::to_string(oDev.EESize));
    put("_EEThreshold", std::to_string(oDev.EEThreshold));
    put("_EEAmount", std::to_string(oDev.EEAmount));
    // The override outlives the instance that set it, so the stored depth stays untouched until
    // the override is 0 again.
    if (State().BitdepthOverride == 0) put("_BitDepth", std::to_string(oDev.BitDepth));
}

// ---- the pipeline ---------------------------------------------------------------------------

void cEnhance::DoEnhancements(int32_t DevID, ImgProps& InputImg, ImgProps& OutputImg, bool bSavePreview) {
    DebugLog("DoEnhancements called");
    // Comes before GetDevice, whose first access reads the store under the plugin name. Returning
    // here leaves OutputImg unchanged and the input block unfreed, so the caller still owns it.
    if (mvarPluginName.empty() || mvarPluginShortName.empty()) {
        InfoBox("Pluginname and pluginshortname must be specified before running this method!", kAppTitle);
        return;
    }

    auto dev = GetDevice(DevID, "", false);
    DebugLog("Got device " + std::to_string(DevID));
    DebugLog("Input image type = " + std::to_string(int32_t(InputImg.itType)));

    ImageHandlerLibrary& ih = ImageHandler();
    switch (InputImg.itType) {
    case itTIF_File: {
        const int32_t rc = ih.BX_LoadImageTiff(InputImg.sfilename.c_str());
        if (rc != 0) {
            const std::string text =
                rc == 40 ? "Error " + std::to_string(rc) +
                               " when loading TIF source image file. Compressed TIF files are not supported."
                         : "error " + std::to_string(rc) + " when loading TIF source image file.";
            DebugLog(text);
            // A failed file load is shown to the user, not raised; the caller sees only that
            // OutputImg kept its values.
            InfoBox(text, "DoEnhancments");
            ih.BX_CloseImage();
            return;
        }
        DebugLog("Loaded TIF file source image");
        break;
    }
    case itTIF_Mem: {
        const HGLOBAL block = HGLOBAL(InputImg.lMemHandle);
        const int32_t rc = ih.BX_LoadMemImageTiff(block, InputImg.lMemSize);
        DebugLog("Loaded TIF source image: " + std::to_string(rc));
        // The input block is used up here whatever the load returned, so the caller must neither
        // use nor free lMemHandle afterwards. The raw case does the same.
        GlobalFree(block);
        break;
    }
    case itRAW_Mem: {
        const HGLOBAL block = HGLOBAL(InputImg.lMemHandle);
        const int32_t rc = ih.BX_LoadMemImageRaw(block, InputImg.lMemSize, InputImg.lWidth, InputImg.lHeight,
                                                 InputImg.lBPP, 0);
        DebugLog("Loaded Raw source image: " + std::to_string(rc));
        GlobalFree(block);
        break;
    }
    case itLeadOLEHandle: {
        frmLead& f = LoadLeadForm();
        bx::lead::LeadControl& lead = f.LEAD1;
        using namespace bx::lead::dispid;
        lead.SetProperty(Setting852, com::Variant(false));
        lead.SetProperty(Setting272, com::Variant(false));
        lead.SetProperty(Bitmap, com::Variant(InputImg.lMemHandle));
        lead.SetProperty(Setting272, com::Variant(false));
        // Read after the bitmap is assigned, so it is the depth of the caller's image, which the
        // save below receives as an argument.
        const int16_t bpp = lead.GetProperty(BitsPerPixel).ToInteger();
        std::vector<com::Variant> args{com::Variant(int32_t(0)), com::Variant(int16_t(bx::lead::kFormatTiff)),
                                       com::Variant(bpp), com::Variant(int16_t(0)), com::Variant(int32_t(0))};
        lead.Invoke(SaveMemory, args);
        // The call hands its results back through args: slot 0 then holds the handle of the TIFF
        // block and slot 4 its size.
        const HGLOBAL temp = HGLOBAL(args[0].ToLong());
        const int32_t size = args[4].ToLong();
        lead.SetProperty(Bitmap, com::Variant(int32_t(0)));
        ih.BX_LoadMemImageTiff(temp, size);
        DebugLog("Loaded LEAD source image");
        // This temporary block belongs to the method and may go only after the handler has loaded
        // it. The caller's bitmap handle is not freed here.
        if (temp != 0) GlobalFree(temp);
        UnloadLeadForm();
        break;
    }
    default:
        break;
    }

    ih.BX_CorrectBitDepth();
    DebugLog("Corrected bit depth");
    if (dev->PreInvert) {
        ih.BX_Invert();
        DebugLog("Pre invert");
    }
    if (bSavePreview) {
        // Written after the pre-inversion but before EnhanceImage, so the file shows the picture
        // without the enhancements. Device 3 gets RAW3.TIF in the data folder.
        const std::string preview = State().DataFolder + "\\RAW" + std::to_string(DevID) + ".TIF";
        ih.BX_SaveImageTiff(preview.c_str());
        DebugLog("Preview saved");
    }
    EnhanceImage(*dev, nullptr);

    HGLOBAL out = 0;
    int32_t outSize = OutputImg.lMemSize;
    ih.BX_GetMemImageTiff(&out, &outSize);
    OutputImg.lMemHandle = int32_t(out);
    OutputImg.lMemSize = outSize;
    OutputImg.itType = itTIF_Mem;
    // Has to follow BX_GetMemImageTiff, which still needs the loaded image. The returned block
    // stays valid for the caller, who frees it.
    ih.BX_CloseImage();
}

}  // namespace BXEnhanc
