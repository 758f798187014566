/*
 * Fills a keyed collection with one card per Ethernet adapter, read from the byte records that
 * GetAdaptersInfo writes. GetAllNICs sizes and fetches the buffer, walks its records and hands the
 * decoded fields to Add, while the modGetMACadr helpers shape the address and the short name.
 * Item, Count and Remove work on whatever collection the last GetAllNICs left, so cards added by
 * hand beforehand are gone after a new listing.
 */
#include "reg/desktop/NetCards.h"

#include <vector>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/win32/netadapters.h"

namespace BXreg {

namespace {

com::ClassRegistrar g_cards("BXreg.NetCards", com::FactoryOf<NetCards>());
com::ClassRegistrar g_card("BXreg.NetCard", com::FactoryOf<NetCard>());

// Puts the number together byte by byte, low byte first, so a record field needs no alignment: 01
// 02 00 00 gives 513.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A text field up to its first NUL; a field without one raises 5.
std::string TextField(const uint8_t* field, size_t width) {
    const std::string s(reinterpret_cast<const char*>(field), width);
    return vb::Left(s, vb::InStr(s, std::string(1, '\0')) - 1);
}

}  // namespace

namespace modGetMACadr {

// The leading "0" keeps small bytes two digits wide: 10 becomes "0A", while 255 becomes "0FF" and
// is cut back to "FF".
std::string FormatAddress(const uint8_t* address) {
    std::string out;
    for (int i = 0; i < 6; ++i) out += vb::Right("0" + vb::Hex(com::Variant(static_cast<int32_t>(address[i]))), 2);
    return out;
}

// InStrRev counts from 1 and gives 0 for no match, so "Fast NIC - Miniport" finds 9 and keeps the
// first 8 characters.
std::string ShortName(const std::string& longName) {
    const int32_t at = vb::InStrRev(longName, " - ");
    return at > 0 ? vb::Trim(vb::Left(longName, at - 1)) : longName;
}

}  // namespace modGetMACadr

NetCards::NetCards() : mCol(std::make_shared<Cards>()) {}

NetCards::~NetCards() { mCol.reset(); }

int32_t NetCards::GetAllNICs() {
    namespace F = AdapterInfoField;
    // The old collection is replaced before the query, so every early return leaves an empty
    // collection to match its 0.
    mCol = std::make_shared<Cards>();
    uint8_t probe[IP_ADAPTER_INFO_SIZE] = {};
    ULONG size = 0;
    // A size of 0 makes this call report only the size needed; nothing is written to probe.
    GetAdaptersInfo(probe, &size);
    if (size == 0) return 0;
    std::vector<uint8_t> buffer(size);
    if (GetAdaptersInfo(buffer.data(), &size) != ERROR_SUCCESS) return 0;
    const size_t length = buffer.size();

    // At most as many records as the size holds, rounded as the run-time
    // rounds; a record is read only when all of it lies inside the buffer.
    const int32_t most = vb::CLng(com::Variant(static_cast<double>(length) / IP_ADAPTER_INFO_SIZE));
    int32_t count = 0;
    size_t offset = 0;
    for (int32_t n = 0; n < most; ++n) {
        // Testing the offset first keeps the unsigned subtraction from wrapping around.
        if (offset > length || length - offset < IP_ADAPTER_INFO_SIZE) break;
        const uint8_t* rec = buffer.data() + offset;
        if (Get32(rec + F::Type) == MIB_IF_TYPE_ETHERNET) {
            ++count;
            std::string sLongname = TextField(rec + F::Description, MAX_ADAPTER_DESCRIPTION_LENGTH + 4);
            std::string sShortname = modGetMACadr::ShortName(sLongname);
            std::string sFirstIP = TextField(rec + F::IpAddressList + AddrStringField::IpAddress, 16);
            std::string sMask = TextField(rec + F::IpAddressList + AddrStringField::IpMask, 16);
            int32_t lID = static_cast<int32_t>(Get32(rec + F::Index));
            // The key is the adapter index behind a letter, so index 7 is found as "K7" and not
            // mistaken for position 7.
            auto card = Add(sLongname, lID, sShortname, sFirstIP, sMask, "K" + std::to_string(lID));
            card->SetsMacAdr(modGetMACadr::FormatAddress(rec + F::Address));
        }
        // Next is taken as a distance from the start of the buffer, not from this record; 0 ends
        // the list.
        const uint32_t next = Get32(rec + F::Next);
        if (next == 0) break;
        offset = next;
    }
    return count;
}

std::shared_ptr<NetCard> NetCards::Add(std::string& sLongname, int32_t& lID, std::string& sShortname,
                                       std::string& sFirstIP, std::string& sMask, std::string sKey) {
    auto card = std::make_shared<NetCard>();
    card->SetsLongname(sLongname);
    card->SetlID(lID);
    card->SetsShortname(sShortname);
    card->SetsFirstIP(sFirstIP);
    card->SetsMask(sMask);
    if (sKey.empty())
        mCol->Add(card);
    else
        mCol->Add(card, com::Variant(sKey));
    return card;
}

std::shared_ptr<NetCard> NetCards::Item(const com::Variant& vntIndexKey) const { return mCol->Item(vntIndexKey); }

int32_t NetCards::Count() const { return mCol->Count(); }

void NetCards::Remove(const com::Variant& vntIndexKey) { mCol->Remove(vntIndexKey); }

}  // namespace BXreg
