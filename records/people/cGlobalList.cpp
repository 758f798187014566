/*
 * Keeps one settings item in step with its GlobalList_T row, with GLSaved as the switch between
 * the two kinds of write. Save and GetGL set the flag, after which Save addresses the row by
 * GlobalListID and Delete has a row to remove. Values travel as statement parameters, in the order
 * of the question marks.
 */
#include "records/people/cGlobalList.h"

#include "platform/com/classes.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cGlobalList", com::FactoryOf<cGlobalList>());
}

bool cGlobalList::Save(const std::shared_ptr<ado::Connection>& sConn) {
    ado::Connection& c = modGeneral::Require(sConn);
    if (GLSaved) {
        c.Execute("Update GlobalList_T Set ListID=?,ListText=? WHERE GlobalListID=?",
                  {com::Variant(static_cast<int32_t>(ListID)), com::Variant(ListText), com::Variant(GlobalListID)});
        return true;
    }
    int32_t newID = 0;
    modGeneral::WithinTransaction(c, [&] {
        newID = modGeneral::InsertReturningKey(c, "INSERT INTO GlobalList_T (ListID, ListText) VALUES (?, ?);",
                                               {com::Variant(static_cast<int32_t>(ListID)), com::Variant(ListText)},
                                               "GlobalListID");
    });
    // Set only after the transaction has ended without an error, so a failed insert leaves the
    // item new and the next Save inserts again.
    GlobalListID = newID;
    GLSaved = true;
    return true;
}

bool cGlobalList::Delete(const std::shared_ptr<ado::Connection>& sConn) {
    if (GLSaved)
        modGeneral::Require(sConn).Execute("Delete FROM GlobalList_T WHERE GlobalListID=?",
                                           {com::Variant(GlobalListID)});
    return true;
}

bool cGlobalList::GetGL(const std::shared_ptr<ado::Connection>& sConn, int32_t id) {
    auto rs = modGeneral::OpenQuery("SELECT * FROM GlobalList_T WHERE GlobalListID = ?", {com::Variant(id)}, sConn);
    if (rs->Eof()) return false;
    // Converted before a field is assigned, so an error raised here leaves the item as it was.
    const int32_t list = rs->Fields("ListID").Value().ToLong();
    ListText = modGeneral::TextOf(rs->Fields("ListText").Value());
    GlobalListID = id;
    ListID = static_cast<gGlobalListIDs>(list);
    GLSaved = true;
    return true;
}

}  // namespace BXClass
