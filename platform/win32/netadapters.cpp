/*
 * Turns a list of network adapters into the flat records of GetAdaptersInfo. The list is a copy of
 * the installed one while there is one, else the result of a fresh walk over the system's
 * interfaces. GetAdaptersInfo works out the size from that list, reports it when the buffer is
 * missing or too small, and otherwise encodes record after record by byte offset. The installed
 * list is shared by the whole process and guarded by its own mutex.
 */
#include "platform/win32/netadapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace {

struct Installed {
    std::mutex mu;
    // No value means the system's list is in use. An installed empty list is a value, and makes
    // GetAdaptersInfo answer ERROR_NO_DATA.
    std::optional<std::vector<bx::NetAdapter>> list;
};

Installed& Table() {
    // Allocated once and not freed, so the mutex stays usable for code that runs during static
    // destruction.
    static Installed* t = new Installed;
    return *t;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

UINT TypeOf(const std::string& name) {
    const std::string sys = "/sys/class/net/" + name;
    int arp = 0;
    std::ifstream in(sys + "/type");
    // An interface whose type file is missing or unreadable counts as "other".
    if (!(in >> arp)) return MIB_IF_TYPE_OTHER;
    switch (arp) {
    case 1:  // ARPHRD_ETHER
        // Wireless interfaces report the Ethernet hardware type as well, so the wireless entries
        // in sysfs tell the two apart.
        return Exists(sys + "/wireless") || Exists(sys + "/phy80211") ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    case 512: return MIB_IF_TYPE_PPP;       // ARPHRD_PPP
    case 772: return MIB_IF_TYPE_LOOPBACK;  // ARPHRD_LOOPBACK
    default: return MIB_IF_TYPE_OTHER;
    }
}

// getifaddrs gives one entry per interface and address, so an interface turns up several times;
// its entries are merged by name into one adapter. If the call fails the list is empty.
std::vector<bx::NetAdapter> SystemAdapters() {
    std::vector<bx::NetAdapter> out;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return out;
    std::map<std::string, size_t> byName;
    // The map holds positions because push_back can move the elements. For the same reason the
    // returned reference is good only until the next call.
    auto entry = [&](const char* name) -> bx::NetAdapter& {
        auto it = byName.find(name);
        if (it != byName.end()) return out[it->second];
        bx::NetAdapter a;
        a.name = name;
        a.description = name;  // the system keeps no description: the interface's name stands for it
        a.index = if_nametoindex(name);
        a.type = TypeOf(name);
        byName[name] = out.size();
        out.push_back(a);
        return out.back();
    };
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        if (!i->ifa_name) continue;
        bx::NetAdapter& a = entry(i->ifa_name);
        // The adapter has been added by now, so an interface without an address is still listed.
        if (!i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            const size_t n = std::min<size_t>(ll->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
            // A hardware address longer than the 8-byte field is cut; an Ethernet one has 6 bytes.
            a.address.assign(ll->sll_addr, ll->sll_addr + n);
        } else if (i->ifa_addr->sa_family == AF_INET && a.ipAddress == "0.0.0.0") {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            a.ipAddress = text;
            if (i->ifa_netmask) {
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, text, sizeof text);
                a.ipMask = text;
            }
        }
    }
    freeifaddrs(all);
    // Sorting by interface index makes the order independent of the order getifaddrs returns.
    std::sort(out.begin(), out.end(), [](const bx::NetAdapter& x, const bx::NetAdapter& y) { return x.index < y.index; });
    return out;
}

// Writes the value low byte first whatever the host's byte order: 640 (0x280) becomes 80 02 00 00.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A text into a field: as much as fits; the rest of the field stays zero.
void PutText(uint8_t* field, size_t width, const std::string& text) {
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

void Encode(const bx::NetAdapter& a, uint8_t* rec, uint32_t next) {
    namespace F = AdapterInfoField;
    // Fields not written below, such as the gateway, DHCP and lease ones, stay zero. So does the
    // address entry's own next link, which means one IP address per record.
    std::memset(rec, 0, IP_ADAPTER_INFO_SIZE);
    Put32(rec + F::Next, next);
    Put32(rec + F::ComboIndex, a.index);
    PutText(rec + F::AdapterName, MAX_ADAPTER_NAME_LENGTH + 4, a.name);
    PutText(rec + F::Description, MAX_ADAPTER_DESCRIPTION_LENGTH + 4, a.description);
    const size_t n = std::min(a.address.size(), MAX_ADAPTER_ADDRESS_LENGTH);
    Put32(rec + F::AddressLength, static_cast<uint32_t>(n));
    if (n) std::memcpy(rec + F::Address, a.address.data(), n);
    Put32(rec + F::Index, a.index);
    Put32(rec + F::Type, a.type);
    PutText(rec + F::IpAddressList + AddrStringField::IpAddress, 16, a.ipAddress);
    PutText(rec + F::IpAddressList + AddrStringField::IpMask, 16, a.ipMask);
}

}  // namespace

DWORD GetAdaptersInfo(void* buffer, ULONG* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    const std::vector<bx::NetAdapter> list = bx::CurrentAdapters();
    if (list.empty()) return ERROR_NO_DATA;
    // Computed in 64 bits so that the check below sees the true size before it is narrowed to 32.
    // Two adapters need 1280 bytes.
    const uint64_t needed = static_cast<uint64_t>(list.size()) * IP_ADAPTER_INFO_SIZE;
    if (needed > UINT32_MAX) return ERROR_NOT_ENOUGH_MEMORY;
    if (!buffer || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < list.size(); ++i) {
        const bool last = i + 1 == list.size();
        // With two adapters, record 0 links to offset 640 and record 1 holds 0, which ends the
        // chain.
        Encode(list[i], out + i * IP_ADAPTER_INFO_SIZE, last ? 0 : static_cast<uint32_t>((i + 1) * IP_ADAPTER_INFO_SIZE));
    }
    return ERROR_SUCCESS;
}

namespace bx {

void InstallAdapters(std::vector<NetAdapter> adapters) {
    Installed& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    t.list = std::move(adapters);
}

void UseSystemAdapters() {
    Installed& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    t.list.reset();
}

std::vector<NetAdapter> CurrentAdapters() {
    {
        Installed& t = Table();
        std::lock_guard<std::mutex> lock(t.mu);
        if (t.list) return *t.list;
    }
    // Reached with the lock released, so the system query does not hold up other callers.
    return SystemAdapters();
}

}  // namespace bx
