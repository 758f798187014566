/*
 * Checks movable global memory through its handles: allocating, locking, resizing and freeing,
 * with the live block count returning to where it started.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/globalmem.h"

TEST(GlobalMemory, BlockLifecycleAndLiveCount) {
    size_t before = bx::GlobalLiveBlocks();
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << "zero-initialised";
    std::memcpy(p, "0123456789abcdef", 16);
    // FALSE is the good result here: it means the lock count has dropped to zero.
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(bx::GlobalLiveBlocks(), before + 1);

    // GlobalFree answers 0 on success and hands back the handle on failure.
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(bx::GlobalLiveBlocks(), before);
    // A second free is refused and reported, never a crash.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
}

TEST(GlobalMemory, HugeBlockRefused) {
    // 1 << 40 bytes is one tebibyte.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, size_t{1} << 40), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(GlobalMemory, ReAllocKeepsContents) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(h), "abcd", 4);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 8, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 8u);
    // The handle stays the same, but the block may have moved, so it is locked again for a fresh
    // pointer.
    EXPECT_EQ(std::memcmp(GlobalLock(h), "abcd", 4), 0);
    GlobalUnlock(h);
    GlobalFree(h);
}
