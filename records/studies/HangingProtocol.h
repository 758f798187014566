// The library's own pieces of hanging a series on its layout template
// (cSerie.HangSeries), open to its tests.
#pragma once

#include <string>

#include "records/images/cAnatomicDescription.h"

namespace BXClass {

// Whether the teeth selected in the chart suit a region modifier code; codes
// without a tooth rule never do.
bool TeethFitRegionMod(cAnatomicDescription& chart, const std::string& regionMod);

}  // namespace BXClass
