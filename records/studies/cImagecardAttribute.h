// cImagecardAttribute (ProgID "BXClass.cImagecardAttribute"): one image
// placed on an image card, its row of ImageAttribute_T, and its ordered
// manipulation list, the rows of ImageManipulation_T.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/collection.h"
#include "records/images/cImageManipulation.h"

namespace BXClass {

using cImageManipulations = com::TypedCollection<cImageManipulation>;

class cImagecardAttribute : public com::Object {
public:
    cImagecardAttribute() : manipulations_(std::make_shared<cImageManipulations>()) {}

    bool ToBeDeleted = false;  // the next Save deletes the stored placed image
    std::string IAComments;
    int32_t IASequence = 0;  // order on the card, from 1; the card renumbers
    double IAHeight = 0, IAWidth = 0, IAPosY = 0, IAPosX = 0;
    int32_t ImageID = 0;
    int32_t ICID = 0;
    int32_t ID = 0;  // 0 or negative until stored
    int16_t IAMirrRotStatus = 0;

    // The manipulation list, without keys; a collection set is the placed
    // image's own from then on.
    std::shared_ptr<cImageManipulations> Manipulations() const { return manipulations_; }
    void SetManipulations(std::shared_ptr<cImageManipulations> value) { manipulations_ = std::move(value); }

    // Deletes (ToBeDeleted), updates or inserts the row, and rewrites the
    // manipulation rows of a placed image that stays. True; errors raise.
    bool Save(const std::shared_ptr<ado::Connection>& conn);
    // Appends the stored manipulations in their order; false when a row
    // cannot be read (those appended before stay).
    bool LoadImageManipulations(const std::shared_ptr<ado::Connection>& conn);
    // Makes the stored rows equal to the list, without its UndoStop entries,
    // in one transaction; once that transaction of its own has committed,
    // deletes the cosmetic file the list no longer names (inside the host's
    // open transaction the file stays). Database errors raise; the file's
    // test and deletion are silent.
    void SaveManipulations(const std::shared_ptr<ado::Connection>& conn);

private:
    std::shared_ptr<cImageManipulations> manipulations_;
};

// The file a cosmetic parameter names ("nnn" root ID, then the path below
// that root), when the path stays inside the root: no drive, no "..", no
// wildcard; separators in front are the one that joins it to the root.
// "" otherwise.
std::string CosmeticFile(const std::string& rootFolder, const std::string& relativePath);

}  // namespace BXClass
