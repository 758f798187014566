/*
 * Checks how a Variant behaves when it holds an array: inclusive bounds for each dimension,
 * element access through At, error numbers and copying by value. Each test builds its own arrays
 * with Variant::Array, which takes a lower and an upper bound per dimension, and inspects them
 * through both the Variant's methods and the vb wrappers. Failing calls are wrapped in a lambda
 * for ErrorOf, whose result is compared with the expected error number.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

namespace {

using com::Variant;

TEST(VariantArray, OneDimensionHoldsValuesWithinItsBounds) {
    Variant a = Variant::Array(0, 2);
    EXPECT_TRUE(vb::IsArray(a));
    EXPECT_EQ(a.Dimensions(), 1);
    EXPECT_EQ(vb::LBound(a), 0);
    EXPECT_EQ(vb::UBound(a), 2);
    // An element that was never assigned reads as Empty.
    EXPECT_TRUE(a.At(1).IsEmpty());
    a.At(0) = "zero";
    a.At(2) = int32_t{7};
    EXPECT_EQ(a.At(0).ToString(), "zero");
    EXPECT_EQ(a.At(2).ToLong(), 7);
    EXPECT_EQ(vb::TypeName(a), "Variant()");
    EXPECT_EQ(vb::VarType(a), com::vbArray | com::vbVariant);
}

TEST(VariantArray, TwoDimensionsKeepEachCellApartAndReportBoundsPerDimension) {
    Variant a = Variant::Array(0, 3, 1, 2);
    EXPECT_EQ(a.Dimensions(), 2);
    EXPECT_EQ(vb::UBound(a, 1), 3);
    EXPECT_EQ(vb::LBound(a, 2), 1);
    EXPECT_EQ(vb::UBound(a, 2), 2);
    // r * 10 + c differs for every cell (1, 2, 11, 12 up to 32), and reading starts only after all
    // writes, so two index pairs sharing a cell would show.
    for (int32_t r = 0; r <= 3; ++r)
        for (int32_t c = 1; c <= 2; ++c) a.At(r, c) = r * 10 + c;
    for (int32_t r = 0; r <= 3; ++r)
        for (int32_t c = 1; c <= 2; ++c) EXPECT_EQ(a.At(r, c).ToLong(), r * 10 + c) << r << "," << c;
}

TEST(VariantArray, SubscriptErrorsAreNine) {
    Variant one = Variant::Array(1, 3);
    Variant two = Variant::Array(0, 1, 0, 1);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"below the lower bound", [&] { (void)one.At(0); }},
        {"above the upper bound", [&] { (void)one.At(4); }},
        {"two indices on one dimension", [&] { (void)one.At(1, 1); }},
        {"one index on two dimensions", [&] { (void)two.At(0); }},
        {"second index out of range", [&] { (void)two.At(1, 2); }},
        {"dimension 2 of a 1-D array", [&] { (void)vb::UBound(one, 2); }},
        {"dimension 0", [&] { (void)vb::LBound(two, 0); }},
        {"upper bound two below the lower", [&] { (void)Variant::Array(5, 3); }},
    };
    for (const auto& c : cases) {
        // All cases share one expectation, so the trace tells which of them failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bx::testing::ErrorOf([&] { c.call(); }), com::errSubscriptOutOfRange);
    }
}

TEST(VariantArray, ScalarUseOfAnArrayAndArrayUseOfAScalarAreTypeMismatches) {
    Variant a = Variant::Array(0, 0);
    Variant s = "text";
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)a.ToLong(); }), com::errTypeMismatch);
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)a.ToString(); }), com::errTypeMismatch);
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)a.ToBool(); }), com::errTypeMismatch);
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)vb::UBound(s); }), com::errTypeMismatch);
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)s.At(0); }), com::errTypeMismatch);
    EXPECT_FALSE(vb::IsArray(s));
    EXPECT_EQ(s.Dimensions(), 0);
}

TEST(VariantArray, AssignmentCopiesTheElements) {
    Variant a = Variant::Array(0, 1, 0, 1);
    a.At(0, 0) = "original";
    // Covers copy construction here and assignment to an existing Variant below; all writes
    // precede the reads, so shared storage would show.
    Variant b = a;
    Variant c;
    c = a;
    b.At(0, 0) = "changed in b";
    c.At(0, 0) = "changed in c";
    EXPECT_EQ(a.At(0, 0).ToString(), "original");
    EXPECT_EQ(b.At(0, 0).ToString(), "changed in b");
    EXPECT_EQ(c.At(0, 0).ToString(), "changed in c");
    Variant d = a;
    EXPECT_TRUE(d == a);
    // Equality goes by content: one cell changed from Empty to 1 is enough to end it.
    d.At(1, 1) = int32_t{1};
    EXPECT_FALSE(d == a);
    EXPECT_FALSE(a == Variant());
}

TEST(VariantArray, EmptyRangeAndOversizeRequests) {
    // An upper bound one below the lower gives -1 - 0 + 1 = 0 elements, which is allowed; Array(5,
    // 3) above goes one further and fails.
    Variant none = Variant::Array(0, -1);
    EXPECT_EQ(vb::UBound(none), -1);
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)none.At(0); }), com::errSubscriptOutOfRange);
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)Variant::Array(0, INT32_MAX, 0, INT32_MAX); }), 7);
    // This range spans 2^32 elements, more than 32-bit arithmetic can count, so a wrapped size
    // would come out as 0.
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)Variant::Array(INT32_MIN, INT32_MAX); }), 7);
}

}  // namespace
