/*
 * Makes a worklist entry's two collections on demand and appends to them under running keys.
 */
#include "records/people/cMWLItem.h"

#include "platform/com/classes.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cMWLItem", com::FactoryOf<cMWLItem>());
}

// A null pointer given to SetIntendedRecipients is replaced here by a new, empty collection on the
// next read.
std::shared_ptr<BXClass::IntendedRecipients> cMWLItem::IntendedRecipients() {
    if (!recipients_) recipients_ = std::make_shared<BXClass::IntendedRecipients>();
    return recipients_;
}

std::shared_ptr<BXClass::OtherPatIDs> cMWLItem::OtherPatIDs() {
    if (!otherIDs_) otherIDs_ = std::make_shared<BXClass::OtherPatIDs>();
    return otherIDs_;
}

void cMWLItem::AddRecipient(const std::string& NewRecipient) {
    auto list = IntendedRecipients();
    // With two recipients held, n is 3 and the key "K3".
    const int32_t n = list->Count() + 1;
    list->Add(NewRecipient, n, "K" + std::to_string(n));
}

void cMWLItem::AddOtherPID(std::string& NewPID) {
    auto list = OtherPatIDs();
    const int32_t n = list->Count() + 1;
    list->Add(NewPID, n, "K" + std::to_string(n));
}

}  // namespace BXClass
