// The image store: current image, saved copy, test image and life cycle.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "image_handler/tests/support/image_support.h"
#include "platform/win32/globalmem.h"

namespace {

using imgtest::Current;
using imgtest::Image;
using imgtest::Put;

// These tests cover two slots of process-wide state, the current image and one saved copy, which
// BX_CopyImage and BX_RestoreImage move between. ImageTest closes the DLL before and after each
// test, so both slots start empty, and it fails a test that leaves a global memory block behind.
class StoreTest : public imgtest::ImageTest {};

TEST_F(StoreTest, NoImageReportsZerosAndTwenty) {
    // Closing succeeds even when there is nothing to close.
    EXPECT_EQ(BX_CloseImage(), BX_OK);
    int32_t w = 7, h = 7, b = 7;
    EXPECT_EQ(BX_GetDimensions(&w, &h, &b), BX_ERR_NO_IMAGE);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(b, 0);
    // Nonzero start values show that the failing call itself clears both outputs.
    HGLOBAL mem = 5;
    int32_t size = 5;
    EXPECT_EQ(BX_GetMemHandle(&mem, &size), BX_ERR_NO_IMAGE);
    EXPECT_EQ(mem, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(BX_CopyImage(), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_RestoreImage(), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_DeleteCopy(), BX_ERR_NO_IMAGE);
}

TEST_F(StoreTest, TestImageIsAHorizontalRamp) {
    ASSERT_EQ(BX_CreateTestImage(4, 2, 8), BX_OK);
    Image img = Current();
    EXPECT_EQ(img.bits, 8);
    // Each sample is x * M / width, truncated: 1 * 255 / 4 = 63 and 3 * 255 / 4 = 191. The divisor
    // is the width, not width - 1, so the ramp never reaches M.
    EXPECT_EQ(img.samples, (std::vector<uint16_t>{0, 63, 127, 191, 0, 63, 127, 191}));

    ASSERT_EQ(BX_CreateTestImage(1, 3, 16), BX_OK);
    EXPECT_EQ(Current().samples, (std::vector<uint16_t>{0, 0, 0}));

    // x * M needs more than 32 bits here: 70000 * 65535 / 70001.
    ASSERT_EQ(BX_CreateTestImage(70001, 1, 16), BX_OK);
    img = Current();
    EXPECT_EQ(img.samples[70000], 65534);
    EXPECT_EQ(img.samples[35000], static_cast<uint16_t>(35000ull * 65535 / 70001));

    ASSERT_EQ(BX_CreateTestImage(3, 1, 12), BX_OK);
    EXPECT_EQ(Current().samples, (std::vector<uint16_t>{0, 1365, 2730}));
}

TEST_F(StoreTest, TestImageRefusesBadArgumentsAndKeepsTheImage) {
    ASSERT_EQ(BX_CreateTestImage(4, 1, 8), BX_OK);
    const struct {
        // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits, so the size must be checked in
        // a wider type.
        int32_t w, h, b;
    } bad[] = {{0, 5, 8}, {5, 5, 10}, {5, 0, 12}, {-1, 5, 16}, {0x7FFFFFFF, 0x7FFFFFFF, 16},
               {65536, 65536, 8}};
    for (const auto& c : bad) {
        EXPECT_EQ(BX_CreateTestImage(c.w, c.h, c.b), BX_ERR_ARGUMENT) << c.w << "x" << c.h;
        EXPECT_EQ(Current().samples, (std::vector<uint16_t>{0, 63, 127, 191}));
    }
}

TEST_F(StoreTest, CopyRestoreAndDelete) {
    Put({3, 2, 12, {1, 2, 3, 4000, 5, 6}});
    ASSERT_EQ(BX_CopyImage(), BX_OK);
    // Both the depth and the values change here, so the restore has to bring back the whole image
    // and not only its samples.
    ASSERT_EQ(BX_ChangeBpp(8), BX_OK);
    ASSERT_EQ(BX_Invert(), BX_OK);
    ASSERT_EQ(BX_RestoreImage(), BX_OK);
    Image first = Current();
    EXPECT_EQ(first.bits, 12);
    EXPECT_EQ(first.width, 3);
    EXPECT_EQ(first.samples, (std::vector<uint16_t>{1, 2, 3, 4000, 5, 6}));
    ASSERT_EQ(BX_CloseImage(), BX_OK);
    // Restoring leaves the copy in place, so a second restore works even after the image was
    // closed. Only BX_DeleteCopy ends it.
    ASSERT_EQ(BX_RestoreImage(), BX_OK);
    EXPECT_EQ(Current().samples, first.samples);
    EXPECT_EQ(BX_DeleteCopy(), BX_OK);
    EXPECT_EQ(BX_RestoreImage(), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_DeleteCopy(), BX_ERR_NO_IMAGE);
    // The current image survives the loss of its copy.
    EXPECT_EQ(Current().samples, first.samples);
}

TEST_F(StoreTest, ASecondCopyReplacesTheFirst) {
    Put({2, 1, 8, {10, 20}});
    ASSERT_EQ(BX_CopyImage(), BX_OK);
    Put({1, 1, 16, {999}});
    ASSERT_EQ(BX_CopyImage(), BX_OK);
    // This image differs from both copies, so the result below can only come from the restore.
    ASSERT_EQ(BX_CreateTestImage(2, 2, 8), BX_OK);
    ASSERT_EQ(BX_RestoreImage(), BX_OK);
    Image img = Current();
    EXPECT_EQ(img.bits, 16);
    EXPECT_EQ(img.samples, (std::vector<uint16_t>{999}));
}

TEST_F(StoreTest, MemHandleLendsTheImagesOwnBlock) {
    ASSERT_EQ(BX_CreateTestImage(5, 3, 12), BX_OK);
    HGLOBAL h = 0;
    int32_t size = 0;
    ASSERT_EQ(BX_GetMemHandle(&h, &size), BX_OK);
    EXPECT_EQ(size, 5 * 3 * 2);
    // The block may be larger than the image, so the length to read is size, not GlobalSize.
    EXPECT_GE(GlobalSize(h), 30u);
    // Changing the image shows through the lent block.
    ASSERT_EQ(BX_Invert(), BX_OK);
    // The handle was taken before the inversion. The first ramp sample is 0 and becomes 4095,
    // stored with its low byte first. The handle is lent, so the test does not free it.
    const auto bytes = imgtest::BlockBytes(h, 2);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 4095);
    ASSERT_EQ(BX_CreateTestImage(5, 3, 8), BX_OK);
    // A new image calls for a new request: handle and size describe the image at the time of the
    // call.
    ASSERT_EQ(BX_GetMemHandle(&h, &size), BX_OK);
    EXPECT_EQ(size, 15);
}

TEST_F(StoreTest, NullOutputsAreRefused) {
    // An image is needed so that the null check is reached and not the missing image reported.
    ASSERT_EQ(BX_CreateTestImage(2, 2, 8), BX_OK);
    int32_t a = 0, b = 0;
    HGLOBAL h = 0;
    EXPECT_EQ(BX_GetDimensions(nullptr, &a, &b), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_GetMemHandle(nullptr, &a), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_GetMemImageTiff(&h, nullptr), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_GetMaxMinValues(&a, nullptr), BX_ERR_ARGUMENT);
}

TEST_F(StoreTest, CloseDllFreesImageAndCopy) {
    const size_t before = bx::GlobalLiveBlocks();
    ASSERT_EQ(BX_CreateTestImage(8, 8, 16), BX_OK);
    ASSERT_EQ(BX_CopyImage(), BX_OK);
    // The image and its copy take one global block each, so the copy does not share the image's
    // memory.
    EXPECT_EQ(bx::GlobalLiveBlocks(), before + 2);
    EXPECT_EQ(InitializeDll(), BX_OK);
    EXPECT_EQ(CloseDll(), BX_OK);
    EXPECT_EQ(bx::GlobalLiveBlocks(), before);
    EXPECT_EQ(BX_RestoreImage(), BX_ERR_NO_IMAGE);
}

TEST(ImageHandlerLibrary, ExportsExactlyTheTableByName) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the test
    // inspects the linked library and never loads a second one from elsewhere.
    void* lib = dlopen("libBXImageHandler.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    const char* names[] = {"InitializeDll", "CloseDll", "BX_CreateTestImage", "BX_GetMemImageTiff",
                           "BX_GetDimensions", "BX_GetMaxMinValues", "BX_Contrast", "BX_Intensity",
                           "BX_ChangeBpp", "BX_Invert", "BX_SaveImageTiff",
                           "BX_StretchHistogramPercent", "BX_LoadImageTiff", "BX_CloseImage",
                           "BX_CopyImage", "BX_RestoreImage", "BX_DeleteCopy", "BX_GetMemHandle",
                           "BX_StretchHistogram", "BX_Gamma", "BX_Equalize", "BX_Median",
                           "BX_UnsharpMask", "BX_LoadMemImageTiff", "BX_LoadMemImageRaw",
                           "BX_CorrectBitDepth", "BX_Median2"};
    for (const char* n : names) EXPECT_NE(dlsym(lib, n), nullptr) << n;
    // Internals stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN5bximg8TheStoreEv"), nullptr);
    // Gives back the reference that dlopen took; the library stays loaded for the program that is
    // linked to it.
    dlclose(lib);
}

}  // namespace
