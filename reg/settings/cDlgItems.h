// A generated dialog (ProgID "BXreg.cDlgItems"): an ordered, optionally
// keyed list of cDlgItem, the captions and the buttons to show, and
// ShowTheDialog, which builds the dialog from the list, shows it and, after
// OK, copies the controls' values back into the items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "platform/com/variant.h"
#include "reg/settings/cDlgItem.h"

namespace BXreg {

enum ShowDlgResults : int32_t { sdr_Cancel = 0, sdr_ok = 1, sdr_Error = 2 };
enum DlgButtons : int32_t { dbOKcancel = 0, dbOK = 1, dbNone = -1 };

class cDlgItems : public com::Object {
public:
    void ButtonsShown(int32_t v) { mvarButtonsShown = v; }
    int32_t ButtonsShown() const { return mvarButtonsShown; }
    void lblTitle(const std::string& v) { mvarlblTitle = v; }
    std::string lblTitle() const { return mvarlblTitle; }
    void lblCancel(const std::string& v) { mvarlblCancel = v; }
    std::string lblCancel() const { return mvarlblCancel; }
    void lblOK(const std::string& v) { mvarlblOK = v; }
    std::string lblOK() const { return mvarlblOK; }

    // iModal 1: modal, anything else: modeless with a wait; OwnerHwnd 0: no
    // owner. Returns when the dialog was confirmed, cancelled or failed.
    int32_t ShowTheDialog(int16_t iModal = 0, int32_t OwnerHwnd = 0);

    std::shared_ptr<cDlgItem> Add(int32_t ControlType, const std::string& sLabel, int32_t MaxLength,
                                  const std::string& sTextValue, const com::Variant& sArrValue, bool bEnabled,
                                  int32_t lSelectedIndex, int32_t lHeight = 0, const std::string& sKey = "");
    // A number is a position from 1, a text a key (5 unknown key, 9 bad position).
    std::shared_ptr<cDlgItem> Item(const com::Variant& vntIndexKey) const { return mCol.Item(vntIndexKey); }
    int32_t Count() const { return mCol.Count(); }
    void Remove(const com::Variant& vntIndexKey) { mCol.Remove(vntIndexKey); }
    // The items in order, for the client's loops.
    com::TypedCollection<cDlgItem>::const_iterator begin() const { return mCol.begin(); }
    com::TypedCollection<cDlgItem>::const_iterator end() const { return mCol.end(); }

    // The owner saved by the last modal or modeless call that gave one.
    int32_t SavedOwner() const { return mvarOwnerHwnd; }

private:
    int32_t mvarOwnerHwnd = 0;
    com::TypedCollection<cDlgItem> mCol;
    std::string mvarlblOK, mvarlblCancel, mvarlblTitle;
    int32_t mvarButtonsShown = dbOKcancel;
};

}  // namespace BXreg
