/*
 * Converts between a list of identifiers and one delimited text. FillFromString empties the list
 * and passes each part through Add, which normalises it and skips empty or already held texts.
 * TotalLengthWithDelimiter walks the same list as GetAllAsString but only adds up lengths.
 */
#include "records/people/OtherPatIDs.h"

#include <cstdint>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/win32/codepage.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.OtherPatIDs", com::FactoryOf<OtherPatIDs>());
}

std::shared_ptr<cStringItem> OtherPatIDs::Add(std::string& str, int32_t ID, const std::string& sKey) {
    for (const auto& item : col_) {
        if (item->str == str) return item;
    }
    str = vb::UCase(vb::Trim(str));
    if (str.empty()) return nullptr;
    auto item = std::make_shared<cStringItem>();
    item->str = str;
    item->ID = ID;
    Append(item, sKey);
    return item;
}

// The texts are UTF-8; lengths and cuts count characters as the automation
// string does, never bytes, and never leave half a character.
std::string OtherPatIDs::GetAllAsString() const {
    std::string all;
    for (const auto& item : col_) all += vb::Trim(item->str) + delimiter_;
    // The loop puts a delimiter after the last item too; with ";" the items AB and CD give
    // "AB;CD;", cut here to "AB;CD".
    if (!all.empty()) all = bx::Utf8Left(all, bx::Utf16Length(all) - 1);
    return all;
}

int32_t OtherPatIDs::TotalLengthWithDelimiter() const {
    // The sum is 64 bits wide so that the limit below can be applied before narrowing. AB and CD
    // count 3 + 3 - 1 = 5.
    int64_t total = 0;
    for (const auto& item : col_) total += static_cast<int64_t>(bx::Utf16Length(vb::Trim(item->str))) + 1;
    if (total > 0) --total;
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

void OtherPatIDs::FillFromString(const std::string& sDelimitedString) {
    col_ = com::TypedCollection<cStringItem>();
    if (sDelimitedString.empty()) return;
    const std::vector<std::string> parts = vb::Split(sDelimitedString, delimiter_, -1, vb::vbTextCompare);
    for (size_t i = 0; i < parts.size(); ++i) {
        // Add may rewrite its text argument, so it gets a copy.
        std::string part = parts[i];
        // Numbers follow the position in the text, not in the list: A, an empty part and B give
        // keys K0 and K2.
        const auto n = static_cast<int32_t>(i);
        Add(part, n, "K" + std::to_string(n));
    }
}

}  // namespace BXClass
