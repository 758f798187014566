/*
 * Pins the rules of the two collection types: one-based positions, optional keys that ignore
 * letter case, insertion before or after an item, and iteration in order. A text index is looked
 * up as a key and a number as a position, which also decides the error: 5 for an unknown key, 9
 * for a position out of range. Most tests start from the three items of Abc and compare the whole
 * order through Texts. TypedCollection is held to the same rules with typed pointers in place of
 * Variants.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/collection.h"
#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

using com::Collection;
using com::Variant;
using bx::testing::ErrorOf;

namespace {

// Reads through begin and end rather than Item, so a comparison with its result checks the
// iterators too. CStr raises 94 on Null, so it suits only collections whose items convert to text.
std::vector<std::string> Texts(const Collection& c) {
    std::vector<std::string> r;
    for (const Variant& v : c) r.push_back(vb::CStr(v));
    return r;
}

// Three items "a", "b", "c" with keys "K1".."K3".
Collection Abc() {
    Collection c;
    c.Add("a", "K1");
    c.Add("b", "K2");
    c.Add("c", "K3");
    return c;
}

TEST(Collection, PositionsAreOneBasedInInsertionOrder) {
    Collection c = Abc();
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1), Variant("a"));
    EXPECT_EQ(c.Item(int16_t{3}), Variant("c"));
    EXPECT_EQ(c(2.0), Variant("b"));
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Collection, KeysIgnoreLetterCase) {
    Collection c = Abc();
    EXPECT_EQ(c.Item("k2"), Variant("b"));
    EXPECT_EQ(c.Item("K2"), Variant("b"));
    EXPECT_EQ(ErrorOf([&] { c.Add("x", "k1"); }), 457);
    EXPECT_EQ(c.Count(), 3);  // the failed Add keeps nothing
    c.Remove("k3");
    EXPECT_EQ(ErrorOf([&] { c.Item("K3"); }), 5);
    c.Add("c2", "K3");  // the key is free again
    EXPECT_EQ(c.Item(3), Variant("c2"));
}

TEST(Collection, TextFiveIsAKeyNumberFiveIsAPosition) {
    Collection c;
    // Keys run against positions, so the two lookups cannot give the same answer by chance: item 5
    // holds 50 under key "2", while key "5" (7 - 2) belongs to item 2, which holds 20.
    for (int i = 1; i <= 6; ++i) c.Add(i * 10, std::to_string(7 - i));
    EXPECT_EQ(c.Item(5), Variant(50));
    EXPECT_EQ(c.Item("5"), Variant(20));
}

TEST(Collection, AddBeforeAndAfter) {
    Collection c = Abc();
    c.Add("x", Variant(), 1);             // before position 1
    c.Add("y", Variant(), Variant(), "K1");  // after the key K1
    c.Add("z", "KZ", "k3");                // before the key K3
    // The order is now x, a, y, b, z, c, so 6 is the last position and "after" appends. The
    // skipped arguments are passed as Empty, which counts as not given.
    c.Add("w", Variant(), Variant(), 6);   // after the last
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"x", "a", "y", "b", "z", "c", "w"}));
    EXPECT_EQ(c.Item("KZ"), Variant("z"));
}

TEST(Collection, AddErrorsChangeNothing) {
    Collection c = Abc();
    // The pairs of faults fix the order of the checks: a duplicate key with position 99 gives 457,
    // so the key is tested before the position, while a new key with position 99 gives 9. Position
    // 4 is Count + 1 and is refused for "before" and "after" alike; appending is done by leaving
    // both out.
    struct Case {
        const char* what;
        std::function<void()> call;
        int number;
    } cases[] = {
        {"before and after", [&] { c.Add("x", Variant(), 1, 2); }, 5},
        {"before position 0", [&] { c.Add("x", Variant(), 0); }, 9},
        {"before position Count+1", [&] { c.Add("x", Variant(), 4); }, 9},
        {"after position 4", [&] { c.Add("x", Variant(), Variant(), 4); }, 9},
        {"before unknown key", [&] { c.Add("x", Variant(), "nope"); }, 5},
        {"after unknown key", [&] { c.Add("x", Variant(), Variant(), "nope"); }, 5},
        {"duplicate key", [&] { c.Add("x", "K2"); }, 457},
        {"duplicate key with bad position", [&] { c.Add("x", "K2", 99); }, 457},
        {"numeric key", [&] { c.Add("x", 5); }, 13},
        {"null key", [&] { c.Add("x", Variant::Null()); }, 94},
        {"new key, bad position", [&] { c.Add("x", "NEW", 99); }, 9},
    };
    // The cases share one collection, so an item left behind by one failed Add would show at once
    // in the order checked after it.
    for (const auto& k : cases) {
        EXPECT_EQ(ErrorOf(k.call), k.number) << k.what;
        EXPECT_EQ(Texts(c), (std::vector<std::string>{"a", "b", "c"})) << k.what;
    }
    // The key of the Add that failed on its position was not kept.
    EXPECT_EQ(ErrorOf([&] { c.Item("NEW"); }), 5);
    // On an empty collection every "before" position is out of range.
    Collection empty;
    EXPECT_EQ(ErrorOf([&] { empty.Add("x", "K1", 1); }), 9);
    EXPECT_EQ(empty.Count(), 0);
}

TEST(Collection, ItemAndRemoveErrors) {
    Collection c = Abc();
    EXPECT_EQ(ErrorOf([&] { c.Item(0); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Item(4); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Item(-1); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Item("K9"); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Item(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorOf([&] { c.Remove(4); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Remove("nope"); }), 5);
    EXPECT_EQ(c.Count(), 3);
    Collection empty;
    EXPECT_EQ(ErrorOf([&] { empty.Item(1); }), 9);
}

TEST(Collection, RemoveShiftsPositions) {
    Collection c = Abc();
    c.Remove(1);
    // Keys stay with their items while positions close up: "b" moves from position 2 to 1 and is
    // still found under "K2".
    EXPECT_EQ(c.Item(1), Variant("b"));
    EXPECT_EQ(c.Item("K2"), Variant("b"));
    c.Remove("K3");
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"b"}));
    c.Remove(1);
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.begin(), c.end());
}

TEST(Collection, ItemsWithoutKeysAndEmptyValues) {
    Collection c;
    c.Add(Variant());
    // Null is accepted as an item, although it raises 94 when used as a key or an index.
    c.Add(Variant::Null());
    c.Add("");
    EXPECT_EQ(c.Count(), 3);
    EXPECT_TRUE(c.Item(1).IsEmpty());
    EXPECT_TRUE(c.Item(2).IsNull());
}

TEST(Collection, ItemsAddedWhileWalkingAreSeen) {
    Collection c;
    c.Add(1);
    int seen = 0;
    // Range-for calls end() once, before the first Add, so the end iterator must not stand for a
    // fixed position or the new items would be missed. The walk sees 1 and adds 2, sees 2 and adds
    // 3, then sees 3 and stops.
    for (const Variant& v : c) {
        ++seen;
        // Both reads of v are finished before Add runs, so the reference is not used after the
        // storage may have moved.
        if (vb::CLng(v) < 3) c.Add(vb::CLng(v) + 1);  // may reallocate the storage
    }
    EXPECT_EQ(seen, 3);
}

struct Thing : com::Object {
    explicit Thing(int n) : n(n) {}
    int n;
};

TEST(TypedCollection, KeepsTheSameRules) {
    com::TypedCollection<Thing> c;
    for (int i = 1; i <= 3; ++i) c.Add(std::make_shared<Thing>(i), "K" + std::to_string(i));
    EXPECT_EQ(c.Item("k2")->n, 2);
    EXPECT_EQ(c(3)->n, 3);
    EXPECT_EQ(ErrorOf([&] { c.Add(std::make_shared<Thing>(9), "K1"); }), 457);
    EXPECT_EQ(ErrorOf([&] { c.Item(4); }), 9);
    c.Remove("K1");
    int sum = 0;
    for (const auto& t : c) sum += t->n;
    // With K1 gone, the items 2 and 3 remain, which add up to 5.
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(c.Count(), 2);
}

}  // namespace
