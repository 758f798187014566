// cEnhance (ProgID "BXEnhanc.cEnhance"): per-device enhancement settings and
// the enhancement pipeline over the image handler. One instance per piece of
// work; the device records, the company, the data folder and the language
// table are kept once per thread and rebuilt by every construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/events.h"
#include "platform/com/variant.h"

namespace BXEnhanc {

// What an ImgProps holds.
enum ImgTypes : int32_t {
    itTIF_File = 0,       // sfilename names a TIFF file
    itTIF_Mem = 1,        // lMemHandle: a global memory block holding a TIFF file image
    itRAW_Mem = 2,        // lMemHandle: a global memory block of raw samples
    itLeadOLEHandle = 3,  // lMemHandle: a bitmap handle of the caller's imaging control
};

// An image handed over to or back from DoEnhancements.
struct ImgProps {
    int32_t lMemHandle = 0;  // global memory handle, or bitmap handle for itLeadOLEHandle
    int32_t lMemSize = 0;    // bytes; 0 means the block's own size
    int32_t lHeight = 0;     // raw input
    int32_t lWidth = 0;      // raw input
    int32_t lBPP = 0;        // raw input: 8, 10, 12 or 16
    std::string sfilename;   // itTIF_File
    ImgTypes itType = itTIF_File;
};

// The values SetProperty and SetPropertyDefault set.
enum PropNames : int32_t {
    pnNoisereduction = 0,
    pnBrightness = 1,
    pnContrast = 2,
    pnGamma = 3,
    pnEdgeEnhance = 4,
    pnEqualize = 5,
    pnStretch = 6,
    pnLowcut = 7,
    pnHighcut = 8,
    pnBitDepth = 9,
    pnPreInvert = 10,
    pnPostRotateDeg = 11,
    pnPosthoriMirror = 12,
    pnPostVertMirror = 13,
    pnNRThreshold = 14,
    pnNRSize = 15,
    pnEEThreshold = 16,
    pnEEAmount = 17,
    pnEESize = 18,
};

inline constexpr const char* kProgId = "BXEnhanc.cEnhance";

class cDevice;

class cEnhance : public com::Object {
public:
    // Rebuilds the thread's state from the connection provider; its errors
    // (429 without BXConn.Conn) reach the caller.
    cEnhance();
    ~cEnhance() override;
    cEnhance(const cEnhance&) = delete;
    cEnhance& operator=(const cEnhance&) = delete;

    // Non-zero shows the debug log window (topmost, bottom right of the
    // screen); zero unloads it.
    int32_t DebugMode() const { return mvarDebugMode; }
    void SetDebugMode(int32_t v);

    // Enhances one image; see the pipeline. Fills OutputImg.lMemHandle,
    // lMemSize and itType; the caller frees the returned block.
    void DoEnhancements(int32_t DevID, ImgProps& InputImg, ImgProps& OutputImg, bool bSavePreview);

    // Non-zero: the output depth instead of the device's own (per thread,
    // kept across instances).
    int32_t BitdepthOverride() const;
    void SetBitdepthOverride(int32_t v);

    std::string PluginName() const { return mvarPluginName; }
    void SetPluginName(const std::string& v) { mvarPluginName = v; }

    // Stores the name and moves the data folder one level down into it,
    // creating it when missing (the file system's error reaches the caller).
    std::string PluginShortName() const { return mvarPluginShortName; }
    void SetPluginShortName(const std::string& v);

    // One value of the device's defaults record / current record; nothing
    // is written to the store.
    void SetPropertyDefault(int32_t DeviceID, int32_t PropName, int32_t PropValue);
    void SetProperty(int32_t DeviceID, int32_t PropName, int32_t PropValue);

    // Opens the enhancement dialog for one device over the caller's window
    // (which chooses the monitor) and returns when it is closed: true when
    // closed with OK, which stores the values shown and the dialog's size.
    // Errors of its steps reach the caller after the dialog is gone and the
    // image handler emptied.
    bool ShowEnhanceDlg(const std::string& DeviceName, int32_t DeviceID, int32_t ParentHwnd, bool bTopMost = false);

    // Events, raised synchronously inside the call that needs them.
    com::Event<int32_t> DefaultsNeededForDevice;       // dispatch id 1
    com::Event<int32_t> RegistryValuesEmptyForDevice;  // dispatch id 2

    // ---- inside the library (and its dialog) --------------------------------
    // The device record (bDefaults false) or the defaults record of a device,
    // created and filled on first use.
    std::shared_ptr<cDevice> GetDevice(int32_t DeviceID, const std::string& DeviceName, bool bDefaults);
    // Fills oDev from the store, missing values from oDef; true when at least
    // one value (other than the bit depth) was stored.
    bool LoadDeviceSettings(cDevice& oDev, const cDevice& oDef);
    // Writes oDev to the store.
    void SaveDeviceSettings(const cDevice& oDev);

private:
    std::string SettingsRoot() const;

    std::string mvarPluginShortName;
    std::string mvarPluginName;
    int32_t mvarDebugMode = 0;
};

}  // namespace BXEnhanc
