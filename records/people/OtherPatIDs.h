// OtherPatIDs (ProgID "BXClass.OtherPatIDs"): a patient's other identifiers,
// stored upper-cased and trimmed, and their joined text form, the items
// separated by Delimiter (a backslash unless changed).
#pragma once

#include "records/people/cStringItem.h"

namespace BXClass {

class OtherPatIDs : public StringItemCollection {
public:
    // The item whose text equals str exactly; otherwise str becomes its
    // upper-cased, trimmed form (in the caller's variable too) and, unless
    // that is empty (nullptr, nothing added), a new item with it is appended
    // under sKey (without a key when empty).
    std::shared_ptr<cStringItem> Add(std::string& str, int32_t ID, const std::string& sKey = {});

    // Each item's trimmed text followed by Delimiter, less the last character
    // (a whole character, also one that takes two UTF-16 units).
    std::string GetAllAsString() const;
    const std::string& Delimiter() const { return delimiter_; }
    void SetDelimiter(const std::string& value) { delimiter_ = value; }
    // The length GetAllAsString gives with a one-character delimiter, in
    // characters as the automation string counts them (UTF-16 units).
    int32_t TotalLengthWithDelimiter() const;
    // Replaces the items by the parts of the text split at Delimiter (any
    // letter case), part n with ID n under the key "K" and n; empty parts
    // add nothing.
    void FillFromString(const std::string& sDelimitedString);

private:
    std::string delimiter_ = "\\";
};

}  // namespace BXClass
