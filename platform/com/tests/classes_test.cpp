/*
 * Exercises the table that maps ProgIDs to factories, from registration through creation to
 * removal. A creation that cannot deliver an object raises 429, whether the name is unknown, was
 * removed, or has a factory that returns null. Registrations outlast the statement that makes
 * them, so the tests end by removing their names, through UnregisterClass or the end of a
 * ClassRegistrar's scope.
 */
#include <gtest/gtest.h>

#include "platform/com/classes.h"
#include "platform/testing/expect_error.h"

using bx::testing::ErrorOf;

namespace {

struct Widget : com::Object {
    static inline int made = 0;
    Widget() { ++made; }
};

struct Gadget : com::Object {};

TEST(Classes, CreateObjectByProgIdIgnoringCase) {
    com::RegisterClass("TestLib.Widget", com::FactoryOf<Widget>());
    // The counter is never reset, so the test compares it with its value at the start and still
    // holds when it is repeated in one process.
    const int before = Widget::made;
    auto a = com::CreateObject("testlib.WIDGET");
    auto b = com::CreateObject("TestLib.Widget");
    EXPECT_NE(dynamic_cast<Widget*>(a.get()), nullptr);
    EXPECT_NE(a, b);  // a new object each time
    EXPECT_EQ(Widget::made, before + 2);
    EXPECT_NE(com::CreateObjectAs<Widget>("TESTLIB.WIDGET"), nullptr);
    // The ProgID is known but yields a Widget, so asking for a Gadget is a type mismatch (13), not
    // a failed creation (429).
    EXPECT_EQ(ErrorOf([] { com::CreateObjectAs<Gadget>("TestLib.Widget"); }), 13);
    com::UnregisterClass("TESTLIB.widget");
    EXPECT_FALSE(com::IsClassRegistered("TestLib.Widget"));
}

TEST(Classes, UnknownOrUnregisteredProgIdRaises429) {
    try {
        com::CreateObject("NoSuch.Class");
        FAIL() << "created an unknown class";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 429);
        EXPECT_EQ(e.Description, "ActiveX component can't create object");
    }
    com::RegisterClass("TestLib.Gone", com::FactoryOf<Gadget>());
    com::UnregisterClass("TestLib.Gone");
    EXPECT_EQ(ErrorOf([] { com::CreateObject("TestLib.Gone"); }), 429);
    // A factory that gives no object is a failed creation, not a null reference.
    com::RegisterClass("TestLib.Broken", [] { return std::shared_ptr<com::Object>(); });
    EXPECT_EQ(ErrorOf([] { com::CreateObject("TestLib.Broken"); }), 429);
    com::UnregisterClass("TestLib.Broken");
}

TEST(Classes, RegistrarLivesAsLongAsItsLibrary) {
    {
        com::ClassRegistrar reg("TestLib.Scoped", com::FactoryOf<Gadget>());
        EXPECT_TRUE(com::IsClassRegistered("testlib.scoped"));
        EXPECT_NE(com::CreateObject("TestLib.Scoped"), nullptr);
    }
    EXPECT_EQ(ErrorOf([] { com::CreateObject("TestLib.Scoped"); }), 429);
}

TEST(Classes, AFactoryMayCreateOtherObjects) {
    com::RegisterClass("TestLib.Inner", com::FactoryOf<Gadget>());
    // This factory calls CreateObject while CreateObject is running it, so a non-recursive lock
    // held across the factory call would hang here.
    com::RegisterClass("TestLib.Outer", [] { return com::CreateObject("TestLib.Inner"); });
    EXPECT_NE(dynamic_cast<Gadget*>(com::CreateObject("TestLib.Outer").get()), nullptr);
    com::UnregisterClass("TestLib.Outer");
    com::UnregisterClass("TestLib.Inner");
}

}  // namespace
