// cTooth (ProgID "BXClass.cTooth"): one tooth of a chart, by its FDI number,
// and whether the description covers it. cTeeth (ProgID "BXClass.cTeeth"):
// a keyed collection of teeth; the 52-tooth layout comes from
// cAnatomicDescription.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"

namespace BXClass {

class cTooth : public com::Object {
public:
    int16_t TNumber = 0;
    bool Selected = false;
};

class cTeeth : public com::Object {
public:
    // A new tooth, under sKey when it is not empty.
    std::shared_ptr<cTooth> Add(bool Selected, int16_t TNumber, const std::string& sKey = {});
    // By key or position (from 1); nullptr when there is none.
    std::shared_ptr<cTooth> Item(const com::Variant& vntIndexKey) const;
    std::shared_ptr<cTooth> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }

    using const_iterator = com::TypedCollection<cTooth>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

private:
    com::TypedCollection<cTooth> col_;
};

// cAnatomics (ProgID "BXClass.cAnatomics"): published without members.
class cAnatomics : public com::Object {};

}  // namespace BXClass
