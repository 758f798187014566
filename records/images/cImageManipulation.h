// cImageManipulation (ProgID "BXClass.cImageManipulation", also usable as an
// application object): one manipulation of an image placed on an image card,
// as ImageManipulation_T stores it. A plain value; no database access.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"
#include "records/images/ImageTypes.h"

namespace BXClass {

class cImageManipulation : public com::Object {
public:
    int16_t ManipulationType() const { return manipulationType_; }
    // Stored as a 16-bit number: a value outside it raises the overflow
    // error and keeps the old one.
    void SetManipulationType(int32_t value);

    int32_t LongParameter = 0;
    // For ManCosmetic the cosmetic image's file: the root ID in its first
    // three characters, then the path below that root.
    std::string StringParameter;
    int32_t ImageManipulationID = 0;  // the stored row's identity
    // Kept for the client, never stored: its undo handle and its placed image.
    int32_t UndoImageHandle = 0;
    int32_t IAID = 0;

private:
    int16_t manipulationType_ = 0;
};

}  // namespace BXClass
