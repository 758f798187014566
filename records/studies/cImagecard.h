// cImagecard (ProgID "BXClass.cImagecard"): an image card of a patient, its
// row of ImageCard_T, with its placed images keyed "K" and their ID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/collection.h"
#include "records/studies/cImagecardAttribute.h"

namespace BXClass {

using cImagecardAttributes = com::TypedCollection<cImagecardAttribute>;

class cImagecard : public com::Object {
public:
    cImagecard() : attributes_(std::make_shared<cImagecardAttributes>()) {}

    // A collection set is the card's own from then on.
    std::shared_ptr<cImagecardAttributes> ImagecardAttributes() const { return attributes_; }
    void SetImagecardAttributes(std::shared_ptr<cImagecardAttributes> value) { attributes_ = std::move(value); }

    int32_t ICWidth = 0, ICHeight = 0;
    std::string ICDescription;
    double ICLastUpdate = 0, ICCreateDate = 0;
    std::string ICName;
    int32_t ICPID = 0;  // the patient
    int32_t ICID = 0;   // 0 until stored

    // Inserts a new card (its key this connection's new identity) or updates
    // the stored one, gives placed images without a card the card's key, then
    // numbers from 1 and saves those that show an image. True; errors raise.
    bool Save(const std::shared_ptr<ado::Connection>& conn);
    // Turns the object into the stored card lICID with its placed images;
    // nothing changes when there is none. The result is always Empty.
    com::Variant GetImageCard(const std::shared_ptr<ado::Connection>& conn, int32_t lICID);
    // Replaces the placed images by the stored ones in their order on the
    // card, each with its manipulations; their number, 0 after a message
    // when reading fails.
    int32_t LoadImageAttributes(const std::shared_ptr<ado::Connection>& conn);

private:
    std::shared_ptr<cImagecardAttributes> attributes_;
};

}  // namespace BXClass
