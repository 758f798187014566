// The records that cross between the host and the capture plugin, as byte
// layouts: every integer little-endian, flags 16-bit (0 or -1), texts ANSI in
// zero-padded fixed fields (the extended status text UTF-16, padded with
// blanks). Each record type has its size as a constant, an Encode that gives
// exactly that many bytes and a Decode that refuses a shorter buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace XrayIfc {

// Command codes (dwData of WM_COPYDATA, or lParam of the registered message
// for 0 and 1).
enum PluginCommand : int32_t {
    pcEnumeratePlugIns = 0,
    pcRegisterPlugIn = 1,
    pcInitializePlugin = 2,
    pcShutdownPlugin = 3,
    pcGetInformation = 4,
    pcGetCapabilities = 5,
    pcGetStatus = 6,
    pcActiveSecondsLeft = 7,
    pcActiveTime = 8,
    pcActivateSetup = 10,
    pcGetSettings = 11,
    pcSetSettings = 12,
    pcActivateCapture = 20,
    pcImageCaptured = 21,
    pcImageStored = 22,
    pcStopCapture = 23,
    pcImageCapturedEx = 24,
    pcGetSensorCount = 30,
    pcGetSensorInformation = 31,
    pcGetHWInformation = 32,
};

enum PluginStatusCode : int32_t {
    pscUnInitialized = 0,
    pscIdle = 16,
    pscBusy = 32,
    pscActive = 64,
    pscError = 32768,
};

inline constexpr size_t kStatusRecordSize = 12;
inline constexpr size_t kStatusExRecordSize = 256;
inline constexpr size_t kStatusTextUnits = 122;
inline constexpr size_t kInfoRecordSize = 336;
inline constexpr size_t kCapsRecordSize = 20;
inline constexpr size_t kSensorCountRecordSize = 8;
inline constexpr size_t kSensorInfoRecordSize = 220;
inline constexpr size_t kSecondsLeftRecordSize = 8;
inline constexpr size_t kImageRecordSize = 332;
inline constexpr size_t kImageHeaderSize = 312;     // memory form of ImageRecord
inline constexpr size_t kImageExRecordSize = 2380;
inline constexpr size_t kImageExHeaderSize = 2376;  // memory form of ImageExRecord
inline constexpr size_t kSettingsHeaderSize = 12;
inline constexpr int32_t kMaxSettingsText = 1024;   // largest text a received block may carry

inline constexpr int32_t kImageFormatFile = 2;
inline constexpr int32_t kImageFormatMemory = 0x8002;

struct StatusRecord {
    int32_t Size = static_cast<int32_t>(kStatusRecordSize);
    int32_t StatusCode = 0;
    bool DlgActive = false;
};

struct StatusExRecord {
    int32_t Size = static_cast<int32_t>(kStatusExRecordSize);
    int32_t StatusCode = 0;
    bool DlgActive = false;
    std::array<char16_t, kStatusTextUnits> Text{};  // all zero until SetText

    // The text cut to 122 characters and padded with blanks to 122.
    void SetText(const std::string& ansi);
    // The 122 characters as ANSI, trailing blanks included.
    std::string TextAnsi() const;
};

struct InfoRecord {
    int32_t Size = static_cast<int32_t>(kInfoRecordSize);
    int32_t Field4 = 0;    // 1
    int32_t Field8 = 0;    // 16
    int32_t Field12 = 0;   // always 0 when sent
    std::string DisplayName;  // 64 bytes: name and version
    std::string FilePath;     // 256 bytes: the program file's full path
};

struct CapsRecord {
    int32_t Size = static_cast<int32_t>(kCapsRecordSize);
    int32_t Field4 = 0;
    bool Flag1 = false;
    bool Flag2 = false;  // keep images handed over from memory until ImageStored
    bool Flag3 = false;
    bool Flag4 = false;
    bool Flag5 = false;
    bool Flag6 = false;
};

struct SensorCountRecord {
    int32_t Size = 0;
    int32_t Count = 0;
};

struct SensorInfoRecord {
    int32_t Size = 0;
    int32_t SensorNo = 0;
    int32_t Kind = 0;       // 1 a sensor, 32000 the help entry
    int32_t Field12 = 0;
    std::string SensorName;   // 64 bytes
    bool ShowAsButton = false;
    int16_t Field82 = 0;
    int32_t Field84 = 0;
    int32_t Field88 = 0;      // 1 for a sensor, 0 for the help entry
    std::string ShortName;    // 64 bytes
    std::string Description;  // 64 bytes
};

struct SecondsLeftRecord {
    int32_t Size = static_cast<int32_t>(kSecondsLeftRecordSize);
    int32_t Seconds = 0;
};

struct ImageRecord {
    int32_t Size = 0;
    int32_t ImageID = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    double WidthMM = 0;
    double HeightMM = 0;
    double CaptureDate = 0;
    int32_t SensorNo = 0;
    int32_t Format = 0;
    std::string FileName;  // 256 bytes
    int32_t DataSize = 0;
};

struct ImageExRecord {
    int32_t Size = 0;
    int32_t ImageID = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    double WidthMM = 0;
    double HeightMM = 0;
    double CaptureDate = 0;
    int32_t SensorNo = 0;
    int32_t Format = 0;
    std::string FileName;  // 256 bytes
    int32_t DataSize = 0;
    std::string Text2;     // 1024 bytes
    std::string Text1;     // 1024 bytes
};

// The received settings block's 12-byte header.
struct SettingsHeader {
    int32_t TotalSize = 0;
    int16_t StreamFlag = 0;
    int32_t TextSize = 0;
};

std::array<uint8_t, kStatusRecordSize> Encode(const StatusRecord& r);
std::array<uint8_t, kStatusExRecordSize> Encode(const StatusExRecord& r);
std::array<uint8_t, kInfoRecordSize> Encode(const InfoRecord& r);
std::array<uint8_t, kCapsRecordSize> Encode(const CapsRecord& r);
std::array<uint8_t, kSensorCountRecordSize> Encode(const SensorCountRecord& r);
std::array<uint8_t, kSensorInfoRecordSize> Encode(const SensorInfoRecord& r);
std::array<uint8_t, kSecondsLeftRecordSize> Encode(const SecondsLeftRecord& r);
std::array<uint8_t, kImageRecordSize> Encode(const ImageRecord& r);
std::array<uint8_t, kImageExRecordSize> Encode(const ImageExRecord& r);
std::array<uint8_t, kSettingsHeaderSize> Encode(const SettingsHeader& h);

// False (and `out` untouched) when fewer bytes than the record's size are given.
bool Decode(const uint8_t* p, size_t n, StatusRecord& out);
bool Decode(const uint8_t* p, size_t n, StatusExRecord& out);
bool Decode(const uint8_t* p, size_t n, InfoRecord& out);
bool Decode(const uint8_t* p, size_t n, CapsRecord& out);
bool Decode(const uint8_t* p, size_t n, SensorCountRecord& out);
bool Decode(const uint8_t* p, size_t n, SensorInfoRecord& out);
bool Decode(const uint8_t* p, size_t n, SecondsLeftRecord& out);
bool Decode(const uint8_t* p, size_t n, ImageRecord& out);
bool Decode(const uint8_t* p, size_t n, ImageExRecord& out);
bool Decode(const uint8_t* p, size_t n, SettingsHeader& out);

}  // namespace XrayIfc
