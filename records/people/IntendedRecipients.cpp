/*
 * Makes a string item from a text and an ID, passes it to the inherited Append, and returns that
 * same item.
 */
#include "records/people/IntendedRecipients.h"

#include "platform/com/classes.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.IntendedRecipients", com::FactoryOf<IntendedRecipients>());
}

std::shared_ptr<cStringItem> IntendedRecipients::Add(const std::string& str, int32_t ID, const std::string& sKey) {
    auto item = std::make_shared<cStringItem>();
    item->str = str;
    item->ID = ID;
    Append(item, sKey);
    return item;
}

}  // namespace BXClass
