/*
 * Builds one collection of four profiles and checks lookup by key and by position, iteration,
 * removal and the errors for bad access. The steps share that collection, so their order matters.
 */
#include <gtest/gtest.h>

#include "platform/com/error.h"
#include "plugins/capture/cDevice.h"

namespace {

TEST(cDevices, KeysAndPositionsNameTheSameProfile) {
    cDevices devs;
    for (int32_t n = 1; n <= 3; ++n) devs.Add(n, "D" + std::to_string(n), false, 0, "", "", 1, true, true, "K" + std::to_string(n));
    auto unkeyed = devs.Add(4, "free", true, 0, "", "", 1, true, true, "");
    ASSERT_EQ(devs.Count(), 4);
    // Keys match in any letter case. A string Variant is taken as a key, a number as a position
    // counted from 1.
    EXPECT_EQ(devs.Item(com::Variant("k2"))->DeviceName, "D2");
    EXPECT_EQ(devs.Item(com::Variant(int32_t(2))).get(), devs.Item(com::Variant("K2")).get());
    EXPECT_EQ(devs.Item(com::Variant(int32_t(4))).get(), unkeyed.get());
    // A new profile keeps processing type, command line and bit depth empty.
    EXPECT_EQ(unkeyed->ProcessingType, 0);
    EXPECT_EQ(unkeyed->ProcCL, "");
    EXPECT_EQ(unkeyed->BitDepth, 0);

    int32_t order = 0;
    for (const auto& p : devs) EXPECT_EQ(p->DeviceID, ++order);
    EXPECT_EQ(order, 4);

    // Removal moves later profiles down, so the one with DeviceID 2 now answers at position 1.
    devs.Remove(com::Variant("K1"));
    EXPECT_EQ(devs.Item(com::Variant(int32_t(1)))->DeviceID, 2);
    try {
        devs.Item(com::Variant("K1"));
        FAIL() << "a removed key was found";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 5);
    }
    try {
        devs.Item(com::Variant(int32_t(9)));
        FAIL() << "a position past the end was found";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 9);
    }
    try {
        // K2 is still held by DeviceID 2, so the add raises 457.
        devs.Add(7, "dup", false, 0, "", "", 1, true, true, "K2");
        FAIL() << "a duplicate key was taken";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 457);
    }
}

}  // namespace
