/*
 * Fills a keyed collection with the rows of one settings list and deletes such rows in bulk.
 * GetAllGLs builds the items directly from its recordset, and DeleteAll later reads their
 * GlobalListID to decide which rows go. DeleteAllOnListID works on the table alone, by list.
 */
#include "records/people/cGlobalLists.h"

#include "platform/com/classes.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cGlobalLists", com::FactoryOf<cGlobalLists>());
}

int32_t cGlobalLists::GetAllGLs(const std::shared_ptr<ado::Connection>& sConn, gGlobalListIDs ListID) {
    int retriesLeft = modGeneral::kMissingTableRetries;
    std::shared_ptr<ado::Recordset> rs;
    // Ordered, so that the first row (the one GetGLSetting gives) is the same on every engine and every call.
    modGeneral::RetryWhileTableMissing(retriesLeft, [&] {
        rs = modGeneral::OpenQuery("SELECT * FROM GlobalList_T WHERE ListID=? ORDER BY GlobalListID;",
                                   {com::Variant(static_cast<int32_t>(ListID))}, sConn);
    });
    // Emptied only once the query has succeeded, so an error from it leaves the earlier items in
    // place.
    col_ = com::TypedCollection<cGlobalList>();
    for (; !rs->Eof(); rs->MoveNext()) {
        auto item = std::make_shared<cGlobalList>();
        item->GlobalListID = rs->Fields("GlobalListID").Value().ToLong();
        item->ListID = static_cast<gGlobalListIDs>(rs->Fields("ListID").Value().ToLong());
        item->ListText = modGeneral::TextOf(rs->Fields("ListText").Value());
        item->GLSaved = true;
        col_.Add(item, com::Variant("K" + std::to_string(item->GlobalListID)));
    }
    rs->Close();
    return col_.Count();
}

std::shared_ptr<cGlobalList> cGlobalLists::Add(const std::string& sKey) {
    auto item = std::make_shared<cGlobalList>();
    const com::Variant key = sKey.empty() ? com::Variant() : com::Variant(sKey);
    // Position 1 is the item to insert before, and an empty collection has none, hence the plain
    // append.
    if (col_.Count() == 0) {
        col_.Add(item, key);
    } else {
        col_.Add(item, key, com::Variant(int32_t{1}));
    }
    return item;
}

void cGlobalLists::DeleteAllOnListID(const std::shared_ptr<ado::Connection>& cnconn, gGlobalListIDs lID) {
    modGeneral::Require(cnconn).Execute("DELETE FROM globalList_T WHERE ListID = ?;",
                                        {com::Variant(static_cast<int32_t>(lID))});
}

void cGlobalLists::DeleteAll(const std::shared_ptr<ado::Connection>& cnconn) {
    // Without items the WHERE clause would have no condition.
    if (col_.Count() == 0) return;
    ado::Connection& c = modGeneral::Require(cnconn);
    std::string where;
    for (const auto& item : col_) {
        // Items 4 and 9 give "GlobalListID=4 OR GlobalListID=9".
        if (!where.empty()) where += " OR ";
        where += "GlobalListID=" + modGeneral::SqlNumber(item->GlobalListID);
    }
    c.Execute("DELETE FROM GlobalList_T WHERE " + where + ";");
    // Reached only when the DELETE raised no error. Going from the last position down keeps the
    // remaining positions valid.
    for (int32_t i = col_.Count(); i >= 1; --i) col_.Remove(com::Variant(i));
}

}  // namespace BXClass
