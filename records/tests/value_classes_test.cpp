// The value and collection classes every record class builds on: comments,
// worklist recipients, other patient identifiers and the worklist item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/testing/expect_error.h"
#include "records/people/cComments.h"
#include "records/people/cMWLItem.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Flattens a collection in iteration order, so a single comparison of the result checks the texts,
// their order and their number together.
std::vector<std::string> Texts(const StringItemCollection& c) {
    std::vector<std::string> out;
    for (const auto& item : c) out.push_back(item->str);
    return out;
}

TEST(BXClassProgIDs, CreateTheValueClasses) {
    for (const char* progId : {"BXClass.cStringItem", "BXClass.cComments", "BXClass.IntendedRecipients",
                               "BXClass.OtherPatIDs", "BXClass.cMWLItem"}) {
        EXPECT_TRUE(com::CreateObject(progId)) << progId;
    }
    auto item = com::CreateObjectAs<cStringItem>("BXClass.cStringItem");
    // A fresh item starts with zero numbers, an empty text and the saved flag off.
    EXPECT_EQ(item->ID, 0);
    EXPECT_TRUE(item->str.empty());
    EXPECT_FALSE(item->bSaved);
    EXPECT_EQ(item->DateStamp, 0);
}

TEST(cComments, AddKeepsTheValuesAndTheKey) {
    cComments c;
    auto a = c.Add("first", 7, 38783.5, "dr who");
    auto b = c.Add("second", 7, 38784.0, "nurse", "K2");
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(a->Signature, "dr who");
    EXPECT_EQ(a->DateStamp, 38783.5);
    EXPECT_FALSE(a->bSaved);
    EXPECT_EQ(c.Item(Variant("k2")), b);  // keys ignore letter case
    // An integer Variant selects by position, counted from 1, while a string Variant selects by
    // key.
    EXPECT_EQ(c.Item(Variant(int32_t{1})), a);
    // The text "third" is new; the repeated key alone makes the call fail.
    EXPECT_EQ(ErrorOf([&] { c.Add("third", 1, 0, "", "K2"); }), com::errDuplicateKey);
}

TEST(cComments, AddObjInsertsBeforeAPosition) {
    // An error of 0 means the call must succeed. In the failing rows `after` equals `before`,
    // because a refused insert must leave the collection as it was.
    struct Case {
        std::vector<std::string> before;
        int32_t index;
        std::string key;
        std::vector<std::string> after;
        int32_t error;
    };
    // In a collection that holds items, the position must name an existing one. With {"a", "b"}
    // and index 2, the new object takes position 2 and "b" moves to 3. With {"a"}, index 2 is
    // already out of range, so AddObj cannot append there.
    const std::vector<Case> cases = {
        {{}, 1, "", {"new"}, 0},             // empty, no key: appended
        {{}, 5, "", {"new"}, 0},             // the position does not matter then
        {{"a", "b"}, 1, "", {"new", "a", "b"}, 0},
        {{"a", "b"}, 2, "K9", {"a", "new", "b"}, 0},
        {{}, 1, "K9", {}, com::errSubscriptOutOfRange},  // with a key an empty collection has no position 1
        {{"a"}, 2, "", {"a"}, com::errSubscriptOutOfRange},
        {{"a"}, 0, "", {"a"}, com::errSubscriptOutOfRange},
    };
    for (const auto& tc : cases) {
        cComments c;
        for (const auto& t : tc.before) c.Add(t, 1, 0, "");
        auto obj = std::make_shared<cStringItem>();
        obj->str = "new";
        EXPECT_EQ(ErrorOf([&] { c.AddObj(obj, tc.index, tc.key); }), tc.error) << tc.index << tc.key;
        EXPECT_EQ(Texts(c), tc.after) << tc.index << tc.key;
        if (!tc.error && !tc.key.empty()) {
            // Compares pointers: the collection holds the very object passed in, not a copy of it.
            EXPECT_EQ(c.Item(Variant(tc.key)), obj);
        }
    }
}

TEST(IntendedRecipients, AddsEqualTextsAgain) {
    IntendedRecipients r;
    auto a = r.Add("Dr A", 1, "K1");
    auto b = r.Add("Dr A", 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(r.Count(), 2);
    EXPECT_EQ(b->ID, 2);
    r.Remove(Variant("K1"));
    // Positions close up after a removal, so the second recipient is now found at 1.
    EXPECT_EQ(r.Item(Variant(int32_t{1})), b);
    // An unknown key raises a different error from the out-of-range position in AddObj.
    EXPECT_EQ(ErrorOf([&] { r.Item(Variant("K1")); }), com::errInvalidProcedureCall);
}

TEST(OtherPatIDs, AddStoresUpperCaseTrimmedTextsAndFindsExactTwins) {
    OtherPatIDs ids;
    // Add writes the normalised text back into its argument, so the test passes named variables
    // instead of literals.
    std::string arg = " x ";
    auto x = ids.Add(arg, 1);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->str, "X");
    EXPECT_EQ(arg, "X");  // the caller's variable too
    // A twin is not stored again: Add hands back the object already held.
    std::string same = "X";
    EXPECT_EQ(ids.Add(same, 2), x);
    // The twin search respects letter case and sees the text as passed. "x" therefore does not
    // match the stored "X" and becomes a second entry, although new texts are stored in upper
    // case.
    std::string lower = "x";
    auto second = ids.Add(lower, 3, "K3");
    ASSERT_TRUE(second);
    EXPECT_NE(second, x);
    EXPECT_EQ(ids.Count(), 2);
    // Text that is blank after trimming adds nothing and yields null, so callers must check the
    // result.
    std::string blanks = "   ";
    EXPECT_EQ(ids.Add(blanks, 4), nullptr);
    EXPECT_EQ(ids.Count(), 2);
}

TEST(OtherPatIDs, FillFromStringAndTheJoinedForms) {
    struct Case {
        std::string delimiter;
        std::string text;
        std::vector<std::string> items;
        // The zero-based place of each piece in the split text. Blank pieces are dropped but still
        // use up a number: "A\b\\C" splits into A, b, an empty piece and C, which gives 0, 1 and
        // 3.
        std::vector<int32_t> ids;
        std::string joined;
        // Counts UTF-16 units of the items plus one for each gap between them, however long the
        // delimiter is. "åB" and "😀" give 2 + 2 + 1 = 5; "A" and "B" joined by ", " give 1 + 1 + 1
        // = 3, though the joined text is longer.
        int32_t length;
    };
    const std::vector<Case> cases = {
        {"\\", "A\\b\\\\C", {"A", "B", "C"}, {0, 1, 3}, "A\\B\\C", 5},
        {"\\", "", {}, {}, "", 0},
        {"\\", " a \\ ", {"A"}, {0}, "A", 1},
        {"x", "1X2x3", {"1", "2", "3"}, {0, 1, 2}, "1x2x3", 5},  // the delimiter in any case
        {", ", "A, B", {"A", "B"}, {0, 1}, "A, B,", 3},           // only one character is cut
        // Characters of two, three and four bytes (a four-byte one is two UTF-16 units).
        {"\\", "åb\\😀", {"åB", "😀"}, {0, 1}, "åB\\😀", 5},
        {"\\", "é\\€\\😀b", {"é", "€", "😀B"}, {0, 1, 2}, "é\\€\\😀B", 7},
        {"é", "aébé", {"A", "B"}, {0, 1}, "AéB", 3},    // the whole delimiter is cut
        {"€", "a€b", {"A", "B"}, {0, 1}, "A€B", 3},
        {"😀", "a😀b", {"A", "B"}, {0, 1}, "A😀B", 3},  // half of it cannot be kept
        {"-€", "a-€b", {"A", "B"}, {0, 1}, "A-€B-", 3},
    };
    for (const auto& c : cases) {
        OtherPatIDs ids;
        // An earlier entry shows that FillFromString replaces the contents instead of adding to
        // them.
        std::string old = "OLD";
        ids.Add(old, 9);
        // Must come before FillFromString, which splits the text at this delimiter.
        ids.SetDelimiter(c.delimiter);
        ids.FillFromString(c.text);
        EXPECT_EQ(Texts(ids), c.items) << c.text;
        std::vector<int32_t> got;
        for (const auto& item : ids) got.push_back(item->ID);
        EXPECT_EQ(got, c.ids) << c.text;
        // Keys follow the piece number, not the position: in the first case "C" is the third item
        // but has the key "K3", and no "K2" exists.
        for (size_t k = 0; k < c.ids.size(); ++k)
            EXPECT_EQ(ids.Item(Variant("K" + std::to_string(c.ids[k])))->str, c.items[k]);
        EXPECT_EQ(ids.GetAllAsString(), c.joined) << c.text;
        EXPECT_EQ(ids.TotalLengthWithDelimiter(), c.length) << c.text;
    }
}

TEST(cMWLItem, RecipientsAndOtherIDsAreNumberedAndKeyed) {
    cMWLItem item;
    EXPECT_EQ(item.IntendedRecipients(), item.IntendedRecipients());  // made once, on first read
    for (const char* r : {"one", "two", "three"}) item.AddRecipient(r);
    // This is the item's own collection, so the removal made through it below also affects later
    // AddRecipient calls.
    auto recipients = item.IntendedRecipients();
    for (int32_t n = 1; n <= 3; ++n) {
        auto r = recipients->Item(Variant("K" + std::to_string(n)));
        EXPECT_EQ(r->ID, n);
    }
    std::string pid = " p1 ";
    item.AddOtherPID(pid);
    EXPECT_EQ(pid, "P1");
    EXPECT_EQ(item.OtherPatIDs()->Item(Variant("K1"))->str, "P1");
    // After a Remove the next number repeats a key still held.
    recipients->Remove(Variant("K1"));
    // Removing one of three recipients leaves two, so the next number is 3, and "K3" still belongs
    // to "three".
    EXPECT_EQ(ErrorOf([&] { item.AddRecipient("four"); }), com::errDuplicateKey);

    // The setter keeps the object it is given, so the caller and the item share one collection
    // afterwards.
    auto shared = std::make_shared<OtherPatIDs>();
    item.SetOtherPatIDs(shared);
    EXPECT_EQ(item.OtherPatIDs(), shared);
    item.PatientName = "Doe^John";
    EXPECT_EQ(item.PatientName, "Doe^John");
}

}  // namespace
