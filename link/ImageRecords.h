// The image records of the link, as byte offsets and widths within their
// blocks (the rules of LinkRecords.h hold; fields as in PatientRecords.h). The object keeps one block of
// each and requests overwrite only the fields they name, so the records are
// handled as blocks with fields rather than as decoded structures.
#pragma once

#include <cstddef>

#include "link/PatientRecords.h"

namespace BXLink::ImageRecord {

using Field = TextField;

// control_Image_request (388 bytes): the image path request and reply, and
// the image search request.
namespace Request {
inline constexpr Field ID{4, 64};
inline constexpr Field Info{68, 64};
inline constexpr Field Path{132, 256};
}  // namespace Request

// control_Image_info (1540 bytes).
namespace Info {
inline constexpr Field PatientID{4, 64};
inline constexpr Field PictureID{68, 256};
inline constexpr Field ImageDate{324, 64};
inline constexpr Field ToothGroups{388, 256};
inline constexpr Field ImageType{644, 256};
inline constexpr Field Comment{900, 256};
inline constexpr Field OrgPath{1156, 256};
inline constexpr Field ToothGroupName{1412, 64};
inline constexpr Field XrayData{1476, 64};
}  // namespace Info

// control_Image_card (20336 bytes).
namespace Card {
inline constexpr size_t ImageCardID = 4;
inline constexpr Field PatientID{8, 64};
inline constexpr Field ICXML{72, 20001};
inline constexpr Field ImagePath{20073, 256};
inline constexpr size_t GetImages = 20330;
inline constexpr size_t GetOriginals = 20332;
}  // namespace Card

}  // namespace BXLink::ImageRecord
