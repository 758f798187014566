// cStringItem (ProgID "BXClass.cStringItem"): a text with a number, a time
// stamp, a signature and a saved flag: an image comment, a worklist
// recipient or another patient identifier. StringItemCollection is what the
// collections of such items (cComments, IntendedRecipients, OtherPatIDs)
// share: one keyed collection whose errors reach the caller unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "platform/com/variant.h"

namespace BXClass {

class cStringItem : public com::Object {
public:
    int32_t ID = 0;          // the owner's key, or a running number
    std::string str;
    bool bSaved = false;     // the comment is already stored
    std::string Signature;   // the author of a comment
    double DateStamp = 0;    // automation date; 0 is no date
};

class StringItemCollection : public com::Object {
public:
    // By position (from 1) or key.
    std::shared_ptr<cStringItem> Item(const com::Variant& vntIndexKey) const { return col_.Item(vntIndexKey); }
    std::shared_ptr<cStringItem> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }

    using const_iterator = com::TypedCollection<cStringItem>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

protected:
    // Appends under sKey, or without a key when it is empty.
    void Append(std::shared_ptr<cStringItem> item, const std::string& sKey);
    com::TypedCollection<cStringItem> col_;
};

}  // namespace BXClass
