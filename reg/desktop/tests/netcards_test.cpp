// The Ethernet adapters from an installed list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/netadapters.h"
#include "reg/desktop/NetCards.h"

using namespace BXreg;
using bx::testing::ErrorOf;

namespace {

// The defaults serve the tests that look only at the type, index or description.
bx::NetAdapter Adapter(DWORD index, UINT type, std::string description, std::vector<uint8_t> mac = {1, 2, 3, 4, 5, 6},
                       std::string ip = "10.0.0.5", std::string mask = "255.0.0.0") {
    bx::NetAdapter a;
    a.name = "if" + std::to_string(index);
    a.description = std::move(description);
    a.address = std::move(mac);
    a.index = index;
    a.type = type;
    a.ipAddress = std::move(ip);
    a.ipMask = std::move(mask);
    return a;
}

class NetCardsTest : public ::testing::Test {
protected:
    // The installed adapters are shared by the whole process, so each test gives the system's own
    // list back.
    void TearDown() override { bx::UseSystemAdapters(); }
};

TEST_F(NetCardsTest, OneEthernetAdapterBecomesOneCard) {
    // The address has eight bytes, of which the card shows the first six as two hex digits each:
    // 0, 12, 41, 171, 205, 239 become 000C29ABCDEF, and 0x77 and 0x88 are left out.
    bx::InstallAdapters({Adapter(2, MIB_IF_TYPE_ETHERNET, "Intel(R) PRO/1000 MT Network Connection - Packet Scheduler",
                                 {0, 12, 41, 171, 205, 239, 0x77, 0x88}, "192.168.1.17", "255.255.255.0")});
    auto cards = com::CreateObjectAs<NetCards>("BXreg.NetCards");
    // A new collection is empty until GetAllNICs fills it.
    EXPECT_EQ(cards->Count(), 0);
    EXPECT_EQ(cards->GetAllNICs(), 1);
    ASSERT_EQ(cards->Count(), 1);
    // The key is "K" followed by the adapter's index, here 2, while a number asks for the
    // position, here 1. Both lead to the same card.
    auto card = cards->Item(com::Variant("K2"));
    EXPECT_EQ(card, cards->Item(com::Variant(1)));
    EXPECT_EQ(card->sLongname(), "Intel(R) PRO/1000 MT Network Connection - Packet Scheduler");
    EXPECT_EQ(card->sShortname(), "Intel(R) PRO/1000 MT Network Connection");
    EXPECT_EQ(card->sMacAdr(), "000C29ABCDEF");
    EXPECT_EQ(card->sFirstIP(), "192.168.1.17");
    EXPECT_EQ(card->sMask(), "255.255.255.0");
    EXPECT_EQ(card->lID(), 2);
}

TEST_F(NetCardsTest, OnlyEthernetIsListedAndCountedAndASecondCallReplaces) {
    // The indexes differ from the positions in the list, so the check on lID shows that a card
    // carries the adapter's index.
    bx::InstallAdapters({Adapter(1, MIB_IF_TYPE_LOOPBACK, "Loopback"), Adapter(3, MIB_IF_TYPE_ETHERNET, "Wired"),
                         Adapter(4, IF_TYPE_IEEE80211, "Wireless - WLAN"), Adapter(5, MIB_IF_TYPE_PPP, "Dial-up"),
                         Adapter(9, MIB_IF_TYPE_ETHERNET, "Dock - A - B")});
    NetCards cards;
    // The second round must give the same two cards; cards left over from the first would raise
    // the count.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(cards.GetAllNICs(), 2);
        ASSERT_EQ(cards.Count(), 2);
        std::vector<std::string> seen;
        for (auto card : cards) seen.push_back(card->sShortname() + "/" + std::to_string(card->lID()));
        EXPECT_EQ(seen, (std::vector<std::string>{"Wired/3", "Dock - A/9"}));
    }
    // With no adapters installed, the call also has to clear the cards found before.
    bx::InstallAdapters({});
    EXPECT_EQ(cards.GetAllNICs(), 0);
    EXPECT_EQ(cards.Count(), 0);
}

TEST_F(NetCardsTest, NamesAndAddresses) {
    struct Case {
        std::string longName, shortName;
    };
    // The name is cut at the last " - " and then trimmed, so "A - B - C" keeps "A - B". A
    // separator at the very start leaves an empty name, and a dash without blanks does not count.
    for (const Case& c : {Case{"Realtek PCIe GBE - Miniport", "Realtek PCIe GBE"}, Case{"No separator", "No separator"},
                          Case{"  padded  - x", "padded"}, Case{"A - B - C", "A - B"}, Case{" - only suffix", ""},
                          Case{"dash-without-blanks", "dash-without-blanks"}}) {
        EXPECT_EQ(modGetMACadr::ShortName(c.longName), c.shortName) << c.longName;
    }
    const uint8_t mac[8] = {0, 12, 41, 171, 205, 239, 1, 2};
    EXPECT_EQ(modGetMACadr::FormatAddress(mac), "000C29ABCDEF");
    // Small values keep their leading zero: 1 becomes 01 and 10 becomes 0A, so the text is always
    // 12 characters long.
    const uint8_t low[8] = {1, 2, 3, 10, 15, 255, 0, 0};
    EXPECT_EQ(modGetMACadr::FormatAddress(low), "0102030A0FFF");
}

TEST_F(NetCardsTest, FieldWithoutEndRaisesInvalidArgument) {
    // A description of 200 characters fills its fixed-length field and leaves no terminating zero
    // to mark the end. The call raises an error for it and does not return a cut name.
    bx::InstallAdapters({Adapter(2, MIB_IF_TYPE_ETHERNET, std::string(200, 'D'))});
    NetCards cards;
    EXPECT_EQ(ErrorOf([&] { cards.GetAllNICs(); }), 5);
}

TEST_F(NetCardsTest, CollectionRulesOfAddItemAndRemove) {
    NetCards cards;
    std::string longName = "Card", shortName = "C", ip = "1.2.3.4", mask = "255.0.0.0";
    int32_t id = 4;
    auto keyed = cards.Add(longName, id, shortName, ip, mask, "K4");
    // The key is optional; a card added without one can be reached by its position. The two cards
    // share the id 4, so only keys have to be unique.
    auto plain = cards.Add(longName, id, shortName, ip, mask);
    EXPECT_EQ(cards.Count(), 2);
    // Keys are compared without regard to case.
    EXPECT_EQ(cards.Item(com::Variant("k4")), keyed);
    EXPECT_EQ(cards.Item(com::Variant(2)), plain);
    EXPECT_EQ(keyed->sLongname(), "Card");
    EXPECT_EQ(keyed->lID(), 4);
    EXPECT_EQ(ErrorOf([&] { cards.Add(longName, id, shortName, ip, mask, "K4"); }), 457);
    // An unknown key and a position outside the list raise different errors, 5 and 9.
    EXPECT_EQ(ErrorOf([&] { cards.Item(com::Variant("K5")); }), 5);
    EXPECT_EQ(ErrorOf([&] { cards.Item(com::Variant(3)); }), 9);
    EXPECT_EQ(ErrorOf([&] { cards.Remove(com::Variant(0)); }), 9);
    // Removing the first card closes the gap, so the card at position 2 moves to 1.
    cards.Remove(com::Variant("K4"));
    EXPECT_EQ(cards.Count(), 1);
    EXPECT_EQ(cards.Item(com::Variant(1)), plain);
    auto card = com::CreateObjectAs<NetCard>("BXreg.NetCard");
    card->SetsMacAdr("AABBCCDDEEFF");
    EXPECT_EQ(card->sMacAdr(), "AABBCCDDEEFF");
}

}  // namespace
