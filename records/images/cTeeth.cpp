/*
 * Creates teeth inside a keyed collection and finds them again by key or position. A tooth is
 * filled before it is added; when its key is already taken, the add raises, the new tooth is
 * dropped and the collection stays as it was.
 */
#include "records/images/cTeeth.h"

#include "platform/com/classes.h"
#include "records/images/ItemOrNothing.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_tooth("BXClass.cTooth", com::FactoryOf<cTooth>());
const com::ClassRegistrar g_teeth("BXClass.cTeeth", com::FactoryOf<cTeeth>());
const com::ClassRegistrar g_anatomics("BXClass.cAnatomics", com::FactoryOf<cAnatomics>());
}  // namespace

std::shared_ptr<cTooth> cTeeth::Add(bool Selected, int16_t TNumber, const std::string& sKey) {
    auto tooth = std::make_shared<cTooth>();
    tooth->Selected = Selected;
    tooth->TNumber = TNumber;
    col_.Add(tooth, sKey.empty() ? com::Variant() : com::Variant(sKey));  // Empty: no key
    return tooth;
}

std::shared_ptr<cTooth> cTeeth::Item(const com::Variant& vntIndexKey) const {
    return ItemOrNothing(col_, vntIndexKey);
}

}  // namespace BXClass
