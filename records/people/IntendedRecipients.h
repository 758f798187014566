// IntendedRecipients (ProgID "BXClass.IntendedRecipients"): the recipients
// of a worklist item's results, in the order added.
#pragma once

#include "records/people/cStringItem.h"

namespace BXClass {

class IntendedRecipients : public StringItemCollection {
public:
    // A new item, appended under sKey (without a key when empty); equal
    // texts are not looked for.
    std::shared_ptr<cStringItem> Add(const std::string& str, int32_t ID, const std::string& sKey = {});
};

}  // namespace BXClass
