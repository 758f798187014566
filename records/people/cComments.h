// cComments (ProgID "BXClass.cComments"): an image's comments, newest
// usually first (the image inserts its newest comment at position 1).
#pragma once

#include "records/people/cStringItem.h"

namespace BXClass {

class cComments : public StringItemCollection {
public:
    // A new unsaved item, appended under sKey (without a key when empty).
    std::shared_ptr<cStringItem> Add(const std::string& str, int32_t ID, double DateStamp,
                                     const std::string& Signature, const std::string& sKey = {});
    // Inserts Obj before position Index; without a key into an empty
    // collection it is appended. A position outside 1 to Count raises 9.
    void AddObj(const std::shared_ptr<cStringItem>& Obj, int32_t Index, const std::string& sKey = {});
};

}  // namespace BXClass
