/*
 * Makes the class creatable by its ProgID and narrows a 32-bit manipulation type to the 16 bits
 * kept here.
 */
#include "records/images/cImageManipulation.h"

#include "platform/com/classes.h"
#include "platform/com/error.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cImageManipulation", com::FactoryOf<cImageManipulation>());
}

void cImageManipulation::SetManipulationType(int32_t value) {
    manipulationType_ = com::Variant(value).ToInteger();
}

}  // namespace BXClass
