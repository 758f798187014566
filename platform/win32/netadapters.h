// The network adapter list of GetAdaptersInfo: one 640-byte record per
// adapter, in the layout of the 32-bit IP_ADAPTER_INFO. Each record's next
// link (and an address entry's) is the byte offset of the next record from
// the start of the caller's buffer, 0 for none: a 32-bit field cannot hold
// an address here. The list comes from the system's interfaces (Ethernet,
// loopback, wireless, point-to-point), or from a list a test installs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

inline constexpr size_t IP_ADAPTER_INFO_SIZE = 640;
inline constexpr size_t MAX_ADAPTER_NAME_LENGTH = 256;        // the field holds 4 more
inline constexpr size_t MAX_ADAPTER_DESCRIPTION_LENGTH = 128;  // the field holds 4 more
inline constexpr size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;

// Byte offsets of the fields of one record.
namespace AdapterInfoField {
inline constexpr size_t Next = 0;
inline constexpr size_t ComboIndex = 4;
inline constexpr size_t AdapterName = 8;    // 260 bytes
inline constexpr size_t Description = 268;  // 132 bytes
inline constexpr size_t AddressLength = 400;
inline constexpr size_t Address = 404;  // 8 bytes
inline constexpr size_t Index = 412;
inline constexpr size_t Type = 416;
inline constexpr size_t DhcpEnabled = 420;
inline constexpr size_t CurrentIpAddress = 424;
inline constexpr size_t IpAddressList = 428;  // an address entry of 40 bytes
inline constexpr size_t GatewayList = 468;
inline constexpr size_t DhcpServer = 508;
inline constexpr size_t HaveWins = 548;
inline constexpr size_t PrimaryWinsServer = 552;
inline constexpr size_t SecondaryWinsServer = 592;
inline constexpr size_t LeaseObtained = 632;
inline constexpr size_t LeaseExpires = 636;
}  // namespace AdapterInfoField

// Byte offsets within an address entry (IP_ADDR_STRING, 40 bytes).
namespace AddrStringField {
inline constexpr size_t Next = 0;
inline constexpr size_t IpAddress = 4;  // 16 characters
inline constexpr size_t IpMask = 20;    // 16 characters
inline constexpr size_t Context = 36;
}  // namespace AddrStringField

inline constexpr UINT MIB_IF_TYPE_OTHER = 1;
inline constexpr UINT MIB_IF_TYPE_ETHERNET = 6;
inline constexpr UINT MIB_IF_TYPE_PPP = 23;
inline constexpr UINT MIB_IF_TYPE_LOOPBACK = 24;
inline constexpr UINT IF_TYPE_IEEE80211 = 71;

inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_NO_DATA = 232;

// ERROR_SUCCESS with the records in `buffer`; ERROR_BUFFER_OVERFLOW with the
// size needed in *size when it is too small (or `buffer` is null);
// ERROR_NO_DATA (size untouched) without adapters; ERROR_INVALID_PARAMETER
// without `size`.
DWORD GetAdaptersInfo(void* buffer, ULONG* size);

namespace bx {

// One adapter as a test installs it. Texts longer than their field fill it
// without a closing NUL, as a record read from outside may.
struct NetAdapter {
    std::string name;
    std::string description;
    std::vector<uint8_t> address;  // at most 8 bytes are kept
    DWORD index = 0;
    UINT type = MIB_IF_TYPE_ETHERNET;
    std::string ipAddress = "0.0.0.0";
    std::string ipMask = "0.0.0.0";
};

// Replaces the system's list with `adapters` until UseSystemAdapters.
void InstallAdapters(std::vector<NetAdapter> adapters);
void UseSystemAdapters();
// The list GetAdaptersInfo reports now.
std::vector<NetAdapter> CurrentAdapters();

}  // namespace bx
