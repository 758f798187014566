// A patient's card list: cUniCards (ProgID "BXClass.cUniCards"), the saved
// image cards and DICOM series of one patient, newest first, keyed "IC" and
// the card's key or "SE" and the series' key; cUniCard (ProgID
// "BXClass.cUniCard"), one entry: a saved card, or a series with its study.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/collection.h"
#include "records/images/cImages.h"
#include "records/studies/cImagecard.h"
#include "records/studies/cSerie.h"
#include "records/studies/cStudy.h"
#include "records/studies/cTemplate.h"

namespace BXClass {

enum CardTypes : int32_t {
    ctUnknown = 0,
    ctImagecard = 1,
    ctseries = 2,
};

class cUniCard : public com::Object {
public:
    // Kept for the host; the library never uses them.
    std::shared_ptr<com::Object> mvarImgLead;
    bool Fullyloaded = false;

    std::string Key;
    // Shared with whoever set them.
    std::shared_ptr<cImagecard> Imagecard;
    std::shared_ptr<cSerie> Series;
    std::shared_ptr<cStudy> Study;
    std::shared_ptr<cTemplate> Template;
    std::shared_ptr<cImages> colImages;

    // A series entry stays one after LoadCardFull gave it a card.
    CardTypes CardType() const;
    // The card's creation date (its last update when that is 0), the
    // series' date (the study's when that is 0), or 0.
    double SortDate() const;
    // Loads the entry's images; for a series also its template and an
    // unsaved card laid out from them (temporary placed-image keys -1, -2,
    // ...). A series entry given ID 0 learns its series' key in ID. Always 0;
    // errors reach the caller.
    int32_t LoadCardFull(const std::shared_ptr<ado::Connection>& conn, const std::string& UID, int32_t& ID,
                         CardTypes CardType);

private:
    void BuildCardFromSeries();
};

class cUniCards : public com::Object {
public:
    // Adds the patient's cards and series to the list, merged newest first;
    // on the way deletes the patient's empty series that are ten minutes old
    // or came from a server. The patient's key, 0 when there is none. A
    // failure shows a message box and gives the key found so far. lPID and
    // the dates are accepted and not used.
    int32_t GetICAndSEList4Patient(const std::shared_ptr<ado::Connection>& conn, const std::string& sPID,
                                   int32_t lPID = 0, const com::Variant& FromDate = {},
                                   const com::Variant& ToDate = {});
    // Adds before the entry keyed sBefore (which must exist); True.
    bool AddObj(const std::shared_ptr<cUniCard>& oUC, const std::string& sKey, const std::string& sBefore);

    std::shared_ptr<cUniCard> Item(const com::Variant& vntIndexKey) const { return col_.Item(vntIndexKey); }
    std::shared_ptr<cUniCard> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }

    using const_iterator = com::TypedCollection<cUniCard>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

private:
    com::TypedCollection<cUniCard> col_;
};

}  // namespace BXClass
