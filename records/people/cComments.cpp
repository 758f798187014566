/*
 * Puts comments into the inherited list in two ways: Add builds a new item and appends it, while
 * AddObj places an existing item at a chosen position.
 */
#include "records/people/cComments.h"

#include "platform/com/classes.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cComments", com::FactoryOf<cComments>());
}

std::shared_ptr<cStringItem> cComments::Add(const std::string& str, int32_t ID, double DateStamp,
                                            const std::string& Signature, const std::string& sKey) {
    auto item = std::make_shared<cStringItem>();
    item->str = str;
    item->ID = ID;
    item->DateStamp = DateStamp;
    item->Signature = Signature;
    Append(item, sKey);
    return item;
}

void cComments::AddObj(const std::shared_ptr<cStringItem>& Obj, int32_t Index, const std::string& sKey) {
    if (!sKey.empty()) {
        col_.Add(Obj, com::Variant(sKey), com::Variant(Index));
    } else if (col_.Count() == 0) {
        // An empty collection has no item to insert before, so Index is not used here.
        col_.Add(Obj);
    } else {
        col_.Add(Obj, com::Variant(), com::Variant(Index));
    }
}

}  // namespace BXClass
