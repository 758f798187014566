// cGlobalLists (ProgID "BXClass.cGlobalLists"): the rows of one global
// settings list, loaded rows keyed "K" and their GlobalListID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "records/people/cGlobalList.h"

namespace BXClass {

class cGlobalLists : public com::Object {
public:
    // Replaces the items by the rows of the list, oldest first, and gives
    // their number. While the table is missing the query waits a second
    // (pumping messages) and runs again, at most ten times.
    int32_t GetAllGLs(const std::shared_ptr<ado::Connection>& sConn, gGlobalListIDs ListID);
    // A new empty item in front of the others, under sKey unless empty.
    std::shared_ptr<cGlobalList> Add(const std::string& sKey = {});
    // By position (from 1) or key; the collection's errors reach the caller.
    std::shared_ptr<cGlobalList> Item(const com::Variant& vntIndexKey) const { return col_.Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
    using const_iterator = com::TypedCollection<cGlobalList>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

    // Deletes every row of the list; the items stay.
    void DeleteAllOnListID(const std::shared_ptr<ado::Connection>& cnconn, gGlobalListIDs lID);
    // Deletes exactly the rows of the items held, in one statement, then
    // removes every item.
    void DeleteAll(const std::shared_ptr<ado::Connection>& cnconn);

private:
    com::TypedCollection<cGlobalList> col_;
};

}  // namespace BXClass
