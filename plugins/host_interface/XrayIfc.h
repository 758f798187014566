// The wire side of the host protocol: the registered message, the record
// senders with their change traces, the name tables, the settings block and
// the command FIFO in which received commands wait.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/win32/message.h"
#include "platform/win32/types.h"
#include "plugins/host_interface/PluginRecords.h"

namespace XrayIfc {

inline constexpr const char* kInterfaceMessageName = "Brixola2XrayInterface0";

// lParam of the registered message.
inline constexpr LPARAM kEnumeratePlugIns = 0;
inline constexpr LPARAM kRegisterPlugIn = 1;
inline constexpr LPARAM kProcessCommand = -1;

// A settings block in global memory: its size and its handle.
struct SettingsBlockRef {
    int32_t Size = 0;
    HGLOBAL hMem = 0;
};

// One waiting command. A payload of up to 4 bytes is kept in Payload itself;
// a longer one is copied into a global memory block, kept locked, whose
// handle Payload holds.
struct CommandEntry {
    int32_t Sender = 0;
    int32_t Code = 0;
    int32_t Payload = 0;
    int32_t PayloadSize = 0;
};

// The FIFO of 40 slots, of which 39 can wait at once.
class CommandFifo {
public:
    static constexpr int kSlots = 40;

    // False when full, or when the payload could not be copied.
    bool Put(HWND sender, const COPYDATASTRUCT& cds);
    // False when empty (Entry.Code is then -1).
    bool Get(CommandEntry& Entry);
    bool Empty() const { return write_ == read_; }

private:
    std::array<CommandEntry, kSlots> slots_{};
    int write_ = 0;
    int read_ = 0;
};

// The registered message's identifier, registering it on the first call.
UINT InterfaceMessage();

// Broadcasts RegisterPlugIn; own 0 raises 1025.
int32_t SendRegisterPlugIn(HWND own);

int32_t SendInformation(HWND host, HWND own, const InfoRecord& Rec);
int32_t SendSensorCount(HWND host, HWND own, const SensorCountRecord& Rec);
int32_t SendSensorInformation(HWND host, HWND own, const SensorInfoRecord& Rec);
int32_t SendCapabilities(HWND host, HWND own, const CapsRecord& Rec);
int32_t SendStatus(HWND host, HWND own, const StatusRecord& Rec);
int32_t ExSendStatus(HWND host, HWND own, const StatusExRecord& Rec);
// dwData 11 as a reply, else 12; raises 1025 (a window 0) and 1027 (lock).
int32_t SendSettings(HWND host, HWND own, const SettingsBlockRef& Block, bool AsReply);

std::string CommandName(int32_t code);
std::string StatusName(int32_t code);

// Packs Text into a new block that the caller frees.
bool StringToSettings(SettingsBlockRef& Block, const std::string& Text);
// Reads the header; false when the block holds fewer than 12 bytes.
bool ReadSettingsHeader(const SettingsBlockRef& Block, SettingsHeader& Header);
// Unpacks the text; false for a text size outside 0..1024 or one that runs
// past the block.
bool SettingsToString(const SettingsBlockRef& Block, std::string& Text);

// The process's command FIFO.
bool FifoPut(HWND sender, const COPYDATASTRUCT& cds);
bool FifoGet(CommandEntry& Entry);

}  // namespace XrayIfc
