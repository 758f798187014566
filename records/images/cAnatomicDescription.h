// cAnatomicDescription (ProgID "BXClass.cAnatomicDescription"): a named part
// of the body that an image or a template slot shows, one row of the host's
// StandardGroupName: DICOM laterality, region and region modifier codes and,
// for intraoral descriptions, the teeth it covers (its chart, stored as the
// tooth list in comma form). Descriptions are found by their group ID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "records/images/ImageTypes.h"
#include "records/images/cTeeth.h"

namespace BXClass {

class cAnatomicDescription : public com::Object {
public:
    std::string ADName;  // also how the row is named in the host's lists
    std::string ADLaterality, ADAnaRegion, ADAnaRegionMod;
    std::string ADPriStructure;  // tooth list, each number followed by ","
    AnaDescType ADType = adtIntraOral;
    int32_t ID = 0;  // StandardNameID; 0 or less: not stored yet
    int32_t ADOrderNo = 0;
    std::string ADComments;
    int32_t ADId = 0;  // group ID (TGId); a new row without one gets ID + 1000

    // A fresh 52-tooth chart, nothing selected.
    void InitCollection();
    // Fills the properties from the row of that group ID; no row changes
    // nothing. A name the object already holds is kept.
    void LoadSGN(const std::shared_ptr<ado::Connection>& conn, int32_t lADId);
    // Updates the row, or inserts it and takes its identity (and, without a
    // group ID, identity + 1000 as group ID). A Boolean: False on any failure.
    com::Variant SaveSGN(const std::shared_ptr<ado::Connection>& conn);
    // Remove the row of this ID, or every row of this group; the object stays.
    void DeleteSGN(const std::shared_ptr<ado::Connection>& conn);
    void DeleteSGNOnTGId(const std::shared_ptr<ado::Connection>& conn);

    // The chart; without one, an empty chart is made and kept.
    std::shared_ptr<BXClass::cTeeth> cTeeth();
    void SetcTeeth(std::shared_ptr<BXClass::cTeeth> value) { teeth_ = std::move(value); }

    // The selected teeth in chart order, run together or (bComm) each
    // followed by ",".
    std::string GetAsString(bool bComm = false);
    // A fresh chart with the teeth of a comma-form list selected. oTeeth is
    // not used.
    void SetTeethFromString(const std::string& sIOstring, const std::shared_ptr<BXClass::cTeeth>& oTeeth = nullptr);

private:
    std::shared_ptr<BXClass::cTeeth> teeth_;
};

}  // namespace BXClass
