// NetCards (ProgID "BXreg.NetCards"): a keyed collection of the computer's
// Ethernet adapters as NetCard objects (ProgID "BXreg.NetCard"), filled from
// the platform's adapter list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "platform/com/variant.h"

namespace BXreg {

class NetCard : public com::Object {
public:
    std::string sMacAdr() const { return mvarsMacAdr; }
    void SetsMacAdr(const std::string& v) { mvarsMacAdr = v; }
    std::string sMask() const { return mvarsMask; }
    void SetsMask(const std::string& v) { mvarsMask = v; }
    std::string sFirstIP() const { return mvarsFirstIP; }
    void SetsFirstIP(const std::string& v) { mvarsFirstIP = v; }
    std::string sShortname() const { return mvarsShortname; }
    void SetsShortname(const std::string& v) { mvarsShortname = v; }
    int32_t lID() const { return mvarlID; }
    void SetlID(int32_t v) { mvarlID = v; }
    std::string sLongname() const { return mvarsLongname; }
    void SetsLongname(const std::string& v) { mvarsLongname = v; }

private:
    std::string mvarsMacAdr;
    std::string mvarsMask;
    std::string mvarsFirstIP;
    std::string mvarsShortname;
    int32_t mvarlID = 0;
    std::string mvarsLongname;
};

class NetCards : public com::Object {
public:
    NetCards();
    ~NetCards() override;

    // Lists the Ethernet adapters anew; the number added.
    int32_t GetAllNICs();
    // A new card, appended under sKey (without a key when it is empty).
    std::shared_ptr<NetCard> Add(std::string& sLongname, int32_t& lID, std::string& sShortname,
                                 std::string& sFirstIP, std::string& sMask, std::string sKey = "");
    std::shared_ptr<NetCard> Item(const com::Variant& vntIndexKey) const;
    std::shared_ptr<NetCard> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const;
    void Remove(const com::Variant& vntIndexKey);

    // NewEnum: the cards in order.
    using Cards = com::TypedCollection<NetCard>;
    Cards::const_iterator begin() const { return mCol->begin(); }
    Cards::const_iterator end() const { return mCol->end(); }

private:
    std::shared_ptr<Cards> mCol;
};

// The adapter list behind NetCards.
namespace modGetMACadr {
// The first 6 bytes of an adapter address as 12 upper-case hexadecimal digits.
std::string FormatAddress(const uint8_t* address);
// The text before the last " - " of a description, trimmed; the description
// itself when it has none.
std::string ShortName(const std::string& longName);
}  // namespace modGetMACadr

}  // namespace BXreg
