// Global lists, image roots, patient bucket folders and instance UIDs on
// the host's database, on both engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/classes.h"
#include "platform/testing/expect_error.h"
#include "records/modGeneral.h"
#include "records/people/Class1.h"
#include "records/people/tests/concurrent_writers.h"
#include "records/people/tests/pumped_clock.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Texts the host stores: quotes, backslashes and letters beyond ASCII.
const std::vector<std::string> kTexts = {"1.2.826.0.1", "O'Brien's ''list''", "C:\\Images\\Bucket",
                                         "Åsa Sjö" "berg été", ""};

// The helpers write and read the tables directly through conn_, so a test can prepare or check
// rows without leaning on the classes it tests.
class GlobalLists : public hostdb::HostDatabaseTest {
protected:
    // Gives the key of the new row. @@IDENTITY is read on the same connection straight after the
    // insert, so no other insert on conn_ may come between the two. The text is a Variant so that
    // a test can also store NULL.
    int32_t AddRow(int32_t list, const Variant& text) {
        conn_->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (?, ?)", {Variant(list), text});
        return Scalar("SELECT @@IDENTITY").ToLong();
    }
    int32_t RowsOf(int32_t list) {
        return Scalar("SELECT COUNT(*) FROM GlobalList_T WHERE ListID = " + std::to_string(list)).ToLong();
    }
    // Replaces the whole table and numbers the roots from 1 in the order given, so the second
    // entry of a case always has RootID 2.
    void SetRoots(const std::vector<std::pair<std::string, int>>& roots) {
        conn_->Execute("DELETE FROM Root_T");
        int32_t id = 0;
        for (const auto& [folder, status] : roots) {
            conn_->Execute("INSERT INTO Root_T (RootID, RootDirectory, Status) VALUES (?, ?, ?)",
                           {Variant(++id), Variant(folder), Variant(int32_t{status})});
        }
    }
};

TEST(Class1, ProgIDsCreateTheClasses) {
    for (const char* progId : {"BXClass.Class1", "BXClass.cGlobalList", "BXClass.cGlobalLists"})
        EXPECT_TRUE(com::CreateObject(progId)) << progId;
}

TEST(Class1, SubFolderIsTheBucketOfFiveHundred) {
    // A bucket is named after its lowest number, the ID rounded down to a multiple of 500: 1234
    // holds 500 twice, which gives "1000_". Negative numbers all go to "0_", even INT32_MIN. The
    // last two cases lie on either side of 2147483500, the highest boundary that fits in 32 bits.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "0_"},         {499, "0_"},        {-7, "0_"},    {INT32_MIN, "0_"}, {500, "500_"},
        {999, "500_"},     {1000, "1000_"},    {1234, "1000_"}, {2147483499, "2147483000_"},
        {INT32_MAX, "2147483500_"},
    };
    Class1 c;
    for (const auto& [id, folder] : cases) EXPECT_EQ(c.GetSubFolder(id), folder) << id;
}

TEST_P(GlobalLists, RootsPutTheActiveOneFirstWhateverTheirNumber) {
    struct Case {
        std::vector<std::pair<std::string, int>> rows;  // RootID 1, 2, ... in order
        std::vector<std::string> roots;
        int32_t active;
    };
    // The front place belongs to the active root and the others follow by number. A status of -1
    // counts as active just as 1 does, and of two active roots the lower number wins: in the
    // fourth case root 2 comes first and root 3 stays among the rest. With no active root the
    // front is an empty text and the active number is 0.
    const std::vector<Case> cases = {
        {{{"C:\\A", 0}, {"C:\\B", 1}, {"C:\\C", 0}}, {"C:\\B", "C:\\A", "C:\\C"}, 2},
        {{{"C:\\A", 1}}, {"C:\\A"}, 1},
        {{{"C:\\A", 0}, {"C:\\B", 0}}, {"", "C:\\A", "C:\\B"}, 0},
        {{{"C:\\A", 0}, {"C:\\B", -1}, {"C:\\C", 1}}, {"C:\\B", "C:\\A", "C:\\C"}, 2},
        {{}, {""}, 0},
    };
    for (const auto& c : cases) {
        SetRoots(c.rows);
        Class1 service;
        // No case expects 77, so the check below also proves that GetRoots writes ActiveRootID
        // when the answer is 0.
        service.ActiveRootID = 77;
        const auto roots = service.GetRoots(conn_);
        ASSERT_TRUE(roots.has_value());
        EXPECT_EQ(*roots, c.roots) << c.rows.size();
        EXPECT_EQ(service.ActiveRootID, c.active) << c.rows.size();
        // The single look-up of the active root agrees.
        EXPECT_EQ(service.GetRootOnID(conn_, 0), c.roots.front());
    }
    Class1 service;
    // No connection gives no list at all, unlike an empty table, which gives a list with one empty
    // text.
    EXPECT_FALSE(service.GetRoots(nullptr).has_value());
    EXPECT_EQ(service.GetRootOnID(nullptr, 1), "");
}

TEST_P(GlobalLists, RootCacheServesKnownRootsAndForgetsOnFlush) {
    SetRoots({{"C:\\A", 0}, {"C:\\B", 1}, {"C:\\C", 0}});
    Class1 service;
    // These plain look-ups also fill the cache that GetCachedRootOnID reads below, with the active
    // root kept under number 0.
    EXPECT_EQ(service.GetRootOnID(conn_, 0), "C:\\B");
    EXPECT_EQ(service.GetRootOnID(conn_, 3), "C:\\C");
    // A number without a row gives an empty text and raises no error.
    EXPECT_EQ(service.GetRootOnID(conn_, 9), "");
    // Changed in the database: the cache still gives what it read.
    conn_->Execute("UPDATE Root_T SET RootDirectory = 'D:\\New' WHERE RootID = 3");
    EXPECT_EQ(service.GetCachedRootOnID(conn_, 3, false), "C:\\C");
    // A root already in the cache needs no connection, so null is enough here.
    EXPECT_EQ(service.GetCachedRootOnID(nullptr, 0, false), "C:\\B");
    // A root not read yet, and a flush, go to the database.
    EXPECT_EQ(service.GetCachedRootOnID(conn_, 1, false), "C:\\A");
    // The last argument drops what was cached before the look-up, which is why the folder changed
    // above shows up only now.
    EXPECT_EQ(service.GetCachedRootOnID(conn_, 3, true), "D:\\New");
    EXPECT_EQ(service.GetRootOnID(conn_, 3), "D:\\New");
    // Unknown roots are never cached; a root of a very large number costs nothing.
    EXPECT_EQ(service.GetCachedRootOnID(conn_, INT32_MAX, false), "");
    conn_->Execute("INSERT INTO Root_T (RootID, RootDirectory, Status) VALUES (40, 'E:\\Late', 0)");
    // Number 40 is below the one that was just missed, so a miss must not mark lower numbers as
    // known.
    EXPECT_EQ(service.GetCachedRootOnID(conn_, 40, false), "E:\\Late");
    // A negative number raises an error, whereas an unknown positive one gives an empty text.
    EXPECT_EQ(ErrorOf([&] { service.GetCachedRootOnID(conn_, -1, false); }), com::errSubscriptOutOfRange);
    // A root without a folder fails the read.
    conn_->Execute("INSERT INTO Root_T (RootID, RootDirectory, Status) VALUES (41, NULL, 0)");
    EXPECT_EQ(ErrorOf([&] { service.GetRootOnID(conn_, 41); }), com::errInvalidUseOfNull);
}

// Follows one row through insert, update, load and delete for each text. The empty text is among
// them, so a row with no text must save and load like the others.
TEST_P(GlobalLists, ANewRowIsInsertedOnceAndThenUpdated) {
    for (const auto& text : kTexts) {
        cGlobalList row;
        row.ListID = gglID_DeleteReasons;
        row.ListText = text;
        EXPECT_TRUE(row.Save(conn_));
        ASSERT_TRUE(row.GLSaved);
        ASSERT_GT(row.GlobalListID, 0);
        const int32_t id = row.GlobalListID;
        // Reads the column directly, so a fault that Save and GetGL had in common could not hide
        // here.
        EXPECT_EQ(Scalar("SELECT ListText FROM GlobalList_T WHERE GlobalListID = " + std::to_string(id)).ToString(),
                  text);

        // The added quote makes the update carry a quote for each text, even for the empty one,
        // which becomes "'2". Changing ListID as well shows that an update can move a row to
        // another list.
        row.ListText = text + "'2";
        row.ListID = gglID_CropAllowed;
        EXPECT_TRUE(row.Save(conn_));
        // The same key after the second Save means the row was updated and not inserted again.
        EXPECT_EQ(row.GlobalListID, id);
        cGlobalList loaded;
        ASSERT_TRUE(loaded.GetGL(conn_, id));
        EXPECT_EQ(loaded.ListText, text + "'2");
        EXPECT_EQ(loaded.ListID, gglID_CropAllowed);
        EXPECT_TRUE(loaded.GLSaved);
        EXPECT_EQ(loaded.GlobalListID, id);

        // The row is deleted through the object that loaded it, not the one that saved it; the key
        // alone ties the two together.
        EXPECT_TRUE(loaded.Delete(conn_));
        EXPECT_TRUE(loaded.GLSaved);  // the fields stay as they were
        EXPECT_FALSE(cGlobalList().GetGL(conn_, id));
    }
    // Delete removes one key only, so a second row inserted by mistake in the update would still
    // be counted here.
    EXPECT_EQ(RowsOf(gglID_DeleteReasons) + RowsOf(gglID_CropAllowed), 0);
}

TEST_P(GlobalLists, MissingAndNullRows) {
    cGlobalList never;
    EXPECT_TRUE(never.Delete(conn_));  // runs nothing
    // A look-up that finds nothing must leave the object as it was, so callers have to test the
    // result and not the fields.
    never.ListText = "kept";
    EXPECT_FALSE(never.GetGL(conn_, 12345));
    EXPECT_EQ(never.ListText, "kept");
    EXPECT_FALSE(never.GLSaved);

    // The two columns treat NULL differently: a NULL text loads as an empty text, while a NULL
    // list number raises an error.
    const int32_t nullText = AddRow(3, Variant::Null());
    cGlobalList row;
    ASSERT_TRUE(row.GetGL(conn_, nullText));
    EXPECT_EQ(row.ListText, "");
    conn_->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (NULL, 'x')");
    const int32_t nullList = Scalar("SELECT @@IDENTITY").ToLong();
    cGlobalList broken;
    EXPECT_EQ(ErrorOf([&] { broken.GetGL(conn_, nullList); }), com::errInvalidUseOfNull);
    // GLSaved must stay false after a load that broke off, or the object would pass for a stored
    // row.
    EXPECT_FALSE(broken.GLSaved);
}

TEST_P(GlobalLists, AFailedInsertLeavesNoTransactionOpen) {
    // With the table renamed the insert fails inside Save, after the point where a transaction
    // could have been opened.
    conn_->Execute("ALTER TABLE GlobalList_T RENAME TO GlobalList_Away");
    cGlobalList row;
    row.ListID = gglID_DicomServer;
    row.ListText = "x";
    EXPECT_EQ(ErrorOf([&] { row.Save(conn_); }), ado::errObjectNotFound);
    // The failed Save leaves the object marked as new, with key 0, so the same object can be saved
    // again further down.
    EXPECT_FALSE(row.GLSaved);
    EXPECT_EQ(row.GlobalListID, 0);
    // Another writer is not blocked, and the host's connection can begin its own transaction.
    auto other = Connect();
    other->Execute("ALTER TABLE GlobalList_Away RENAME TO GlobalList_T");
    // BeginTrans gives the nesting level, so 1 means that no earlier transaction is still open on
    // this connection.
    EXPECT_EQ(conn_->BeginTrans(), 1);
    conn_->CommitTrans();
    EXPECT_TRUE(row.Save(conn_));
    // One row, from the second Save alone: the failed attempt left nothing behind.
    EXPECT_EQ(RowsOf(gglID_DicomServer), 1);
}

TEST_P(GlobalLists, ListsLoadOldestFirstKeyedByTheirRows) {
    const int32_t a = AddRow(3, "first"), b = AddRow(3, "second"), c = AddRow(3, "third");
    AddRow(5, "other list");
    cGlobalLists lists;
    // An item already held shows that loading replaces the contents: the count is 3 and not 4, and
    // the key "stale" is gone afterwards.
    lists.Add("stale");
    EXPECT_EQ(lists.GetAllGLs(conn_, gglID_DicomServer), 3);
    ASSERT_EQ(lists.Count(), 3);
    const std::vector<std::pair<int32_t, std::string>> expected = {{a, "first"}, {b, "second"}, {c, "third"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        // Positions start at 1, and the key is the letter k followed by the row's GlobalListID.
        // Both look-ups must give the same object, not merely equal values.
        auto byPosition = lists.Item(Variant(static_cast<int32_t>(i + 1)));
        auto byKey = lists.Item(Variant("k" + std::to_string(expected[i].first)));
        EXPECT_EQ(byPosition, byKey);
        EXPECT_EQ(byKey->ListText, expected[i].second);
        EXPECT_EQ(byKey->ListID, gglID_DicomServer);
        EXPECT_TRUE(byKey->GLSaved);
    }
    // An unknown key and a position past the end raise different errors, so callers can tell them
    // apart.
    EXPECT_EQ(ErrorOf([&] { lists.Item(Variant("stale")); }), com::errInvalidProcedureCall);
    EXPECT_EQ(ErrorOf([&] { lists.Item(Variant(int32_t{4})); }), com::errSubscriptOutOfRange);
    EXPECT_EQ(cGlobalLists().GetAllGLs(conn_, gglID_HashedPasswords), 0);

    // Add puts the new item in front.
    auto added = lists.Add("new");
    EXPECT_EQ(lists.Item(Variant(int32_t{1})), added);
    EXPECT_EQ(lists.Count(), 4);
    // A text passed to Add becomes the key of its item. Keys ignore case, so "NEW" collides with
    // "new".
    EXPECT_EQ(ErrorOf([&] { lists.Add("NEW"); }), com::errDuplicateKey);
}

TEST_P(GlobalLists, DeleteAllDeletesExactlyTheRowsHeld) {
    // The keys are set by hand so that the checks below can name rows 7 to 10.
    conn_->Execute("INSERT INTO GlobalList_T (GlobalListID, ListID, ListText) VALUES (7, 3, 'a'), (8, 3, 'b'), "
                   "(9, 3, 'c'), (10, 6, 'd')");
    cGlobalLists lists;
    lists.DeleteAll(conn_);  // empty: nothing
    ASSERT_EQ(lists.GetAllGLs(conn_, gglID_DicomServer), 3);
    // Remove takes item 8 out of the collection only. Its row must then survive DeleteAll, which
    // goes by the items held: rows 7 and 9 disappear and one row of list 3 remains.
    lists.Remove(Variant("K8"));
    lists.DeleteAll(conn_);
    EXPECT_EQ(lists.Count(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GlobalList_T WHERE GlobalListID IN (7, 9)").ToLong(), 0);
    EXPECT_EQ(RowsOf(3), 1);
    EXPECT_EQ(RowsOf(6), 1);

    lists.GetAllGLs(conn_, gglID_DicomServer);
    // Unlike DeleteAll, this works on the table by list number. The item for row 8, loaded just
    // before, therefore stays in the collection after its row is gone.
    lists.DeleteAllOnListID(conn_, gglID_DicomServer);
    EXPECT_EQ(lists.Count(), 1);  // the collection is not touched
    EXPECT_EQ(RowsOf(3), 0);
    EXPECT_EQ(RowsOf(6), 1);
}

TEST_P(GlobalLists, SettingsReplaceOrAddAndReadTheFirstValue) {
    Class1 service;
    // The value starts with some text, to show that it is overwritten even when the setting is not
    // found.
    std::string value = "caller's";
    std::shared_ptr<cGlobalLists> all = std::make_shared<cGlobalLists>();
    all->Add("old");
    // The result says whether a row exists, not whether the value is usable: with list 4 empty it
    // is false, yet the value becomes the built-in root. List 3 has no such default and gives an
    // empty text.
    EXPECT_FALSE(service.GetGLSetting(conn_, gglID_DicomRootUID, value, &all));
    EXPECT_EQ(value, DefaultDicomRootUID);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->Count(), 0);
    EXPECT_FALSE(service.GetGLSetting(conn_, gglID_DicomServer, value));
    EXPECT_EQ(value, "");

    // With false as the last argument each call adds a row, and with true, further down, the new
    // value takes the place of the whole list: four rows become one.
    for (const auto& text : {"one", "two", "three"}) service.SaveGLSetting(conn_, gglID_DicomServer, text, false);
    AddRow(4, "1.2.3");
    EXPECT_TRUE(service.GetGLSetting(conn_, gglID_DicomServer, value, &all));
    // Of several values the oldest is the one returned, while the collection receives all three.
    EXPECT_EQ(value, "one");
    EXPECT_EQ(all->Count(), 3);
    service.SaveGLSetting(conn_, gglID_DicomServer, "four", false);
    EXPECT_EQ(RowsOf(3), 4);
    service.SaveGLSetting(conn_, gglID_DicomServer, "O'Neil", true);
    EXPECT_EQ(RowsOf(3), 1);
    EXPECT_TRUE(service.GetGLSetting(conn_, gglID_DicomServer, value, &all));
    EXPECT_EQ(value, "O'Neil");
    EXPECT_EQ(all->Count(), 1);
    EXPECT_EQ(RowsOf(4), 1);  // other lists stay
}

TEST_P(GlobalLists, ListLoadWaitsWhileTheTableIsMissing) {
    struct Case {
        int64_t backAfterMs;    // the table returns after this clock time; 0: never
        int32_t error;
        int64_t minMs, maxMs;   // the waits: one second each
    };
    // The load tries at once and then after each wait of a second. A table back at 1500 ms is
    // missed by the tries at 0 and 1000 and found by the one at 2000. If it never returns, the
    // error comes through after ten waits.
    const std::vector<Case> cases = {
        {1500, 0, 2000, 2999},
        {0, ado::errObjectNotFound, 10000, 10999},
    };
    AddRow(3, "there");
    for (const auto& c : cases) {
        conn_->Execute("ALTER TABLE GlobalList_T RENAME TO GlobalList_Away");
        // The table is brought back through a second connection, because conn_ is busy with the
        // load at that moment.
        auto other = Connect();
        bool back = false;
        int32_t error = 0;
        // A count still at -1 after the call shows that the load raised its error and returned
        // nothing.
        int32_t count = -1;
        int64_t elapsed = 0;
        {
            // The callback gets the clock's time while the load is waiting, and the flag back
            // keeps it from renaming the table twice.
            peopletest::PumpedClock clock(10, [&](int64_t at) {
                if (c.backAfterMs && !back && at >= c.backAfterMs) {
                    other->Execute("ALTER TABLE GlobalList_Away RENAME TO GlobalList_T");
                    back = true;
                }
            });
            cGlobalLists lists;
            try {
                count = lists.GetAllGLs(conn_, gglID_DicomServer);
            } catch (const com::Error& e) {
                error = e.Number;
            }
            elapsed = clock.Elapsed();
        }
        EXPECT_EQ(error, c.error) << c.backAfterMs;
        EXPECT_EQ(count, c.error ? -1 : 1) << c.backAfterMs;
        EXPECT_GE(elapsed, c.minMs) << c.backAfterMs;
        EXPECT_LE(elapsed, c.maxMs) << c.backAfterMs;
        // The case that never gets its table back restores the name here, so the table is in place
        // again whichever case ran.
        if (!back) other->Execute("ALTER TABLE GlobalList_Away RENAME TO GlobalList_T");
    }
}

// The UIDs of one thread under the root it reads first; each case runs on a
// thread of its own, since the root is read once per thread.
TEST_P(GlobalLists, InstanceUIDsFallUnderTheThreadsRoot) {
    const auto uidsOnNewThread = [&](int n) {
        std::vector<std::string> uids;
        // The thread is joined before the lambda returns, so it can fill the local vector by
        // reference.
        std::thread([&] {
            // An exception that leaves a thread's function ends the whole program, so errors are
            // turned into test failures inside the thread.
            try {
                Class1 service;
                for (int i = 0; i < n; ++i) uids.push_back(service.GetInstanceUID(conn_));
            } catch (const com::Error& e) {
                ADD_FAILURE() << e.Number << " " << e.Description;
            }
        }).join();
        return uids;
    };
    // Valid means at most 64 characters, the root with its dot, and then a single run of digits
    // that does not start with 0.
    const auto isValidUnder = [](const std::string& uid, const std::string& root) {
        if (uid.size() > 64 || uid.compare(0, root.size() + 1, root + ".") != 0) return false;
        const std::string tail = uid.substr(root.size() + 1);
        return !tail.empty() && tail[0] != '0' && tail.find_first_not_of("0123456789") == std::string::npos;
    };

    // An empty list 4: the built-in root; many UIDs in a tight loop never repeat.
    const auto uids = uidsOnNewThread(2000);
    std::set<std::string> distinct(uids.begin(), uids.end());
    EXPECT_EQ(distinct.size(), uids.size());
    for (const auto& uid : uids) ASSERT_TRUE(isValidUnder(uid, DefaultDicomRootUID)) << uid;

    struct Case {
        std::string root;
        size_t length;
    };
    // The part after the dot has 41 digits when there is room: a root of 20 characters gives 20 +
    // 1 + 41 = 62. A root of 30 would give 72, so the digits are cut until the UID has exactly 64.
    // A length of 0 leaves the size unchecked.
    const std::vector<Case> cases = {{"1.2.826.0.1.3680043.9", 0}, {"1.2.3.4.5.6.7.8.9.10", 62},
                                     {"1.2.3.4.5.6.7.8.9.10.11.12.131", 64}};
    for (const auto& c : cases) {
        conn_->Execute("DELETE FROM GlobalList_T");
        AddRow(4, c.root);
        AddRow(4, "9.9.9");  // only the first value counts
        const auto some = uidsOnNewThread(50);
        for (const auto& uid : some) {
            EXPECT_TRUE(isValidUnder(uid, c.root)) << uid;
            if (c.length) {
                EXPECT_EQ(uid.size(), c.length) << uid;
            }
        }
    }

    // A thread keeps the root it read, even when list 4 changes.
    std::thread([&] {
        // The loop above left its last root in list 4, and the first UID makes this thread read
        // it. conn_ is used from here only while the main thread waits in join.
        Class1 service;
        const std::string before = service.GetInstanceUID(conn_);
        conn_->Execute("DELETE FROM GlobalList_T");
        AddRow(4, "2.5.6");
        EXPECT_TRUE(isValidUnder(service.GetInstanceUID(conn_), cases.back().root)) << before;
    }).join();
    // A new thread reads list 4 afresh and so gets the root stored by the thread before it.
    EXPECT_TRUE(isValidUnder(uidsOnNewThread(1).front(), "2.5.6"));
}

// Roots as the host may keep them: with their closing dot, or so long that
// only that dot fits after them.
TEST_P(GlobalLists, InstanceUIDsUnderARootWithItsDotOrOf63Characters) {
    std::string long63 = "1.2.826.0.1.3680043.2.1143";
    while (long63.size() < 63) long63 += long63.size() + 2 <= 63 ? ".7" : "9";
    const std::vector<std::pair<std::string, std::string>> cases = {{"1.2.3.", "1.2.3."}, {long63, long63 + "."}};
    for (const auto& [root, prefix] : cases) {
        conn_->Execute("DELETE FROM GlobalList_T");
        AddRow(4, root);
        std::string uid;
        std::thread([&] {
            try {
                uid = Class1().GetInstanceUID(conn_);
            } catch (const com::Error& e) {
                ADD_FAILURE() << e.Number << " " << e.Description;
            }
        }).join();
        EXPECT_EQ(uid.rfind(prefix, 0), 0u) << uid;
        EXPECT_LE(uid.size(), 64u) << uid;
        // A root stored with its dot must not get a second one.
        EXPECT_EQ(uid.find(".."), std::string::npos) << uid;
        if (root.size() == 63) EXPECT_EQ(uid, prefix);
        else EXPECT_EQ(uid.size(), prefix.size() + 41) << uid;
    }
}

TEST_P(GlobalLists, TwoConnectionsInsertingAtOnceEachGetTheirOwnRows) {
    constexpr int kRows = 25;
    std::vector<std::vector<std::pair<int32_t, std::string>>> saved(2);
    // Each writer has a connection of its own and fills only saved[w], so the two threads share no
    // vector and need no lock.
    const auto failures = peopletest::RunWriters(2, [&] { return Connect(); }, [&](int w, const auto& mine) {
        for (int i = 0; i < kRows; ++i) {
            cGlobalList row;
            row.ListID = gglID_LogSelections;
            row.ListText = "writer " + std::to_string(w) + " row " + std::to_string(i);
            row.Save(mine);
            saved[w].push_back({row.GlobalListID, row.ListText});
        }
    });
    // There is one text per writer, and an empty one means that the writer had no failure.
    EXPECT_EQ(failures, std::vector<std::string>(2));
    std::set<int32_t> keys;
    for (const auto& rows : saved) {
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
        for (const auto& [id, text] : rows) {
            keys.insert(id);
            cGlobalList row;
            // Loading by the key that Save reported and comparing the text proves that no writer
            // was given the key of the other's row.
            ASSERT_TRUE(row.GetGL(conn_, id));
            EXPECT_EQ(row.ListText, text);
        }
    }
    // The set drops repeated keys, so 50 entries mean 50 different rows.
    EXPECT_EQ(keys.size(), static_cast<size_t>(2 * kRows));
}

INSTANTIATE_TEST_SUITE_P(All, GlobalLists, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
