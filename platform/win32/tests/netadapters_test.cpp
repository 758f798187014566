// The adapter list: records decoded at their byte offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/netadapters.h"

namespace {

// Builds the number from the lowest byte up, so the result depends on neither alignment nor the
// host's byte order: 02 00 00 00 gives 2. The caller must leave four bytes from `at`, since
// operator[] does not check.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Takes exactly `width` bytes, NULs included, so a comparison also proves where a text ends.
// Building the string from the pointer alone would stop at the first NUL.
std::string Field(const std::vector<uint8_t>& b, size_t at, size_t width) {
    return std::string(reinterpret_cast<const char*>(&b[at]), width);
}

class Adapters : public ::testing::Test {
protected:
    // Puts the system's list back even when a test fails half way, so that made-up adapters do not
    // reach the next test.
    void TearDown() override { bx::UseSystemAdapters(); }
};

TEST_F(Adapters, RecordsLinkByOffsetAndKeepTheirFields) {
    bx::NetAdapter eth;
    eth.name = "{4D36E972}";
    eth.description = "Intel(R) PRO/1000 MT - Packet Scheduler Miniport";
    eth.address = {0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF};
    eth.index = 2;
    eth.ipAddress = "192.168.10.20";
    eth.ipMask = "255.255.255.0";
    bx::NetAdapter wifi;
    wifi.name = "wlan0";
    wifi.description = std::string(140, 'W');  // longer than its field: no closing NUL
    wifi.index = 7;
    wifi.type = IF_TYPE_IEEE80211;
    bx::InstallAdapters({eth, wifi});

    ULONG size = 0;
    // Room for one record only, and `size` says 0: the call has to go by `size`, refuse, and
    // report the room for two.
    uint8_t one[IP_ADAPTER_INFO_SIZE];
    EXPECT_EQ(GetAdaptersInfo(one, &size), ERROR_BUFFER_OVERFLOW);
    ASSERT_EQ(size, 2 * IP_ADAPTER_INFO_SIZE);
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    // The filler is not zero, so the zeros expected below must have been written by the call.
    std::vector<uint8_t> buf(size, 0xEE);
    ASSERT_EQ(GetAdaptersInfo(buf.data(), &size), ERROR_SUCCESS);

    namespace F = AdapterInfoField;
    EXPECT_EQ(U32(buf, F::Next), IP_ADAPTER_INFO_SIZE);
    // The name has 10 characters; the eleventh byte checks its closing NUL.
    EXPECT_EQ(Field(buf, F::AdapterName, 11), std::string("{4D36E972}\0", 11));
    EXPECT_EQ(Field(buf, F::Description, eth.description.size() + 1), eth.description + '\0');
    EXPECT_EQ(U32(buf, F::AddressLength), 6u);
    // Six address bytes, then two bytes that must have been cleared.
    EXPECT_EQ(Field(buf, F::Address, 8), std::string("\x00\x0C\x29\xAB\xCD\xEF\0\0", 8));
    EXPECT_EQ(U32(buf, F::Index), 2u);
    EXPECT_EQ(U32(buf, F::Type), MIB_IF_TYPE_ETHERNET);
    EXPECT_EQ(Field(buf, F::IpAddressList + AddrStringField::IpAddress, 14), std::string("192.168.10.20\0", 14));
    EXPECT_EQ(Field(buf, F::IpAddressList + AddrStringField::IpMask, 14), std::string("255.255.255.0\0", 14));

    const size_t second = IP_ADAPTER_INFO_SIZE;
    EXPECT_EQ(U32(buf, second + F::Next), 0u);
    EXPECT_EQ(U32(buf, second + F::Index), 7u);
    EXPECT_EQ(U32(buf, second + F::Type), IF_TYPE_IEEE80211);
    // Of the 140 letters 132 remain, and the last byte of the field is a letter too.
    EXPECT_EQ(Field(buf, second + F::Description, 132), std::string(132, 'W'));
    // No address was set for this adapter, so its length is 0.
    EXPECT_EQ(buf[second + F::AddressLength], 0);
}

TEST_F(Adapters, NoAdaptersLeavesTheSizeAlone) {
    bx::InstallAdapters({});
    ULONG size = 0;
    uint8_t one[IP_ADAPTER_INFO_SIZE];
    // With no adapters the answer is ERROR_NO_DATA, not an overflow, although `size` offers no
    // room.
    EXPECT_EQ(GetAdaptersInfo(one, &size), ERROR_NO_DATA);
    EXPECT_EQ(size, 0u);
}

TEST_F(Adapters, SystemListIsReadFromTheInterfaces) {
    bx::UseSystemAdapters();
    const auto list = bx::CurrentAdapters();
    ULONG size = 0;
    const DWORD probe = GetAdaptersInfo(nullptr, &size);
    // A host may have no interface to list; the two calls must then agree on that.
    if (list.empty()) {
        EXPECT_EQ(probe, ERROR_NO_DATA);
        return;
    }
    ASSERT_EQ(probe, ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, list.size() * IP_ADAPTER_INFO_SIZE);
    for (const auto& a : list) {
        EXPECT_FALSE(a.name.empty());
        EXPECT_NE(a.index, 0u) << a.name;
    }
}

}  // namespace
