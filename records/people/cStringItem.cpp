/*
 * Registers the item class under its ProgID and gives the collections built on
 * StringItemCollection one shared way to append, keyed or not.
 */
#include "records/people/cStringItem.h"

#include "platform/com/classes.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cStringItem", com::FactoryOf<cStringItem>());
}

void StringItemCollection::Append(std::shared_ptr<cStringItem> item, const std::string& sKey) {
    if (sKey.empty()) {
        col_.Add(std::move(item));
    } else {
        col_.Add(std::move(item), com::Variant(sKey));
    }
}

}  // namespace BXClass
