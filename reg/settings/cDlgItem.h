// One item of a generated dialog (ProgID "BXreg.cDlgItem"): which control it
// becomes, its caption, initial value or list entries and size, and after
// OK the value the user left in it. Plain fields without checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/variant.h"

namespace BXreg {

enum enum_DlgCtrlType : int32_t {
    dct_Text = 0,
    dct_DropDownList = 1,
    dct_MultiLineText = 2,
    dct_CommandButton = 3,
    dct_DropDownListSorted = 4,
    dct_Checkbox = 5,
    dct_label = 6,
    dct_Listbox = 7,
    dct_DropDownComboSorted = 8,
};

class cDlgItem : public com::Object {
public:
    void lSelectedItemData(int32_t v) { mvarlSelectedItemData = v; }
    int32_t lSelectedItemData() const { return mvarlSelectedItemData; }
    void lHeight(int32_t v) { mvarlHeight = v; }
    int32_t lHeight() const { return mvarlHeight; }
    void lWidth(int32_t v) { mvarlWidth = v; }
    int32_t lWidth() const { return mvarlWidth; }
    void lTop(int32_t v) { mvarlTop = v; }
    int32_t lTop() const { return mvarlTop; }
    void lLeft(int32_t v) { mvarlLeft = v; }
    int32_t lLeft() const { return mvarlLeft; }
    // 16-bit boolean: true is -1.
    void bEnabled(bool v) { mvarbEnabled = v; }
    bool bEnabled() const { return mvarbEnabled; }
    void lSelectedIndex(int32_t v) { mvarlSelectedIndex = v; }
    int32_t lSelectedIndex() const { return mvarlSelectedIndex; }
    // Value write: a copy (an array's elements are copied).
    void sArrValue(const com::Variant& v) { mvarsArrValue = v; }
    // Reference write: the object itself is kept.
    void sArrValueRef(std::shared_ptr<com::Object> o) { mvarsArrValue = com::Variant(std::move(o)); }
    // The stored object reference, or a copy of the value.
    com::Variant sArrValue() const { return mvarsArrValue; }
    void sTextValue(const std::string& v) { mvarsTextValue = v; }
    std::string sTextValue() const { return mvarsTextValue; }
    void MaxLength(int32_t v) { mvarMaxLength = v; }
    int32_t MaxLength() const { return mvarMaxLength; }
    void sLabel(const std::string& v) { mvarsLabel = v; }
    std::string sLabel() const { return mvarsLabel; }
    void ControlType(int32_t v) { mvarControlType = v; }
    int32_t ControlType() const { return mvarControlType; }

private:
    int32_t mvarControlType = dct_Text;
    std::string mvarsLabel;
    int32_t mvarMaxLength = 0;
    std::string mvarsTextValue;
    com::Variant mvarsArrValue;
    int32_t mvarlSelectedIndex = 0;
    bool mvarbEnabled = false;
    int32_t mvarlLeft = 0;
    int32_t mvarlTop = 0;
    int32_t mvarlWidth = 0;
    int32_t mvarlHeight = 0;
    int32_t mvarlSelectedItemData = 0;
};

}  // namespace BXreg
