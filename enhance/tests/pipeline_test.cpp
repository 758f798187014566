// DoEnhancements: every input kind, who frees which block, the preview file,
// failing steps, the debug log window, and the result against the image
// handler's steps called one by one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "enhance/ImageHandlerLibrary.h"
#include "enhance/cEnhance.h"
#include "enhance/modEnhance.h"
#include "image_handler/BXImageHandler.h"
#include "platform/forms/dialogs.h"
#include "platform/lead/lead.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/globalmem.h"
#include "support/enhance_fixture.h"

using namespace BXEnhanc;
using namespace enhtest;

namespace {

// Runs DoEnhancements on small synthetic images and compares the bytes with those the image
// handler gives when its steps are called directly. The handler keeps its current image between
// calls, so the fixture clears it after each test. Global memory is counted before and after,
// which makes every test also a check of ownership: the pipeline has to free the memory blocks it
// takes over, and the test has to free the output and whatever was left to it.
class PipelineTest : public EnhanceTest {
protected:
    void SetUp() override {
        EnhanceTest::SetUp();
        // Taken after the base set-up, so blocks allocated there belong to the baseline and are
        // not reported as left behind.
        baseline = bx::GlobalLiveBlocks();
    }
    void TearDown() override {
        // Compared before the clean-up below, so a block that only the clean-up would release is
        // still reported. The test body's own objects are already destroyed by now.
        EXPECT_EQ(baseline, bx::GlobalLiveBlocks()) << "a global memory block was left behind";
        BX_CloseImage();
        BX_DeleteCopy();
        EnhanceTest::TearDown();
    }

    // Runs the pipeline; returns the output TIFF bytes and frees its block.
    std::vector<uint8_t> Run(cEnhance& e, int32_t dev, ImgProps& in, bool preview = false) {
        // The input block is deliberately not freed here. For memory input that is the pipeline's
        // task, and TearDown notices if it does not happen.
        ImgProps out;
        e.DoEnhancements(dev, in, out, preview);
        // The output type is expected to be set even when no image comes out. Tests where the
        // pipeline refuses or cannot read its input therefore call DoEnhancements directly.
        EXPECT_EQ(itTIF_Mem, out.itType);
        // A zero handle means there is no output and nothing to free. Callers recognise this case
        // by the empty vector.
        if (out.lMemHandle == 0) return {};
        std::vector<uint8_t> bytes = BytesOf(HGLOBAL(out.lMemHandle), out.lMemSize);
        // The block must be exactly as large as the reported size, with no spare bytes at its end.
        EXPECT_EQ(size_t(out.lMemSize), GlobalSize(HGLOBAL(out.lMemHandle)));
        GlobalFree(HGLOBAL(out.lMemHandle));
        return bytes;
    }

    // The default steps, one by one on the image handler: load, correct the
    // depth, gamma 1.00, reduce to 8 bits, write.
    std::vector<uint8_t> ByHand(const std::vector<uint8_t>& tiff, int32_t gamma = 100, int32_t depth = 8) {
        // EXPECT is used throughout because the ASSERT macros need a function that returns void.
        HGLOBAL h = BlockOf(tiff);
        EXPECT_EQ(0, BX_LoadMemImageTiff(h, 0));
        // The block can go straight after the load, since the following steps work on the image
        // held by the handler.
        GlobalFree(h);
        EXPECT_EQ(0, BX_CorrectBitDepth());
        EXPECT_EQ(0, BX_Gamma(gamma));
        int32_t w = 0, hh = 0, bits = 0;
        EXPECT_EQ(0, BX_GetDimensions(&w, &hh, &bits));
        // The depth is only ever lowered. A 12-bit image with depth 8 is converted, while an image
        // that already has 8 bits skips the call.
        if (depth < bits) {
            EXPECT_EQ(0, BX_ChangeBpp(depth));
        }
        return TakeTiff();
    }

    // Live global blocks at the start of the test; TearDown expects the same number again.
    size_t baseline = 0;
};

TEST_F(PipelineTest, DefaultPipelineOnA12BitImageMatchesTheStepsCalledOneByOne) {
    const Image img = Synthetic(97, 61, 12, 4095);
    const auto tiff = TiffOf(img);
    auto e = NamedEnhance();
    ImgProps in = MemTiff(img);
    const auto out = Run(*e, 1, in);
    ASSERT_FALSE(out.empty());
    // The whole file is compared, not just the samples, so a difference in the TIFF header or tags
    // fails as well.
    EXPECT_EQ(ByHand(tiff), out);
    const Image result = ImageOfTiff(out);
    EXPECT_EQ(8, result.bits);
    EXPECT_EQ(97, result.width);
    EXPECT_EQ(61, result.height);
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(PipelineTest, EveryStepSwitchedOnRunsInOrder) {
    const Image img = Synthetic(64, 48, 12, 4095, 7);
    const auto tiff = TiffOf(img);
    auto e = NamedEnhance();
    // Settings belong to a device number. They are made for device 2 here, and the run below has
    // to name the same device to use them.
    e->SetProperty(2, pnNoisereduction, 1);
    e->SetProperty(2, pnNRSize, 5);
    e->SetProperty(2, pnNRThreshold, 10);
    e->SetProperty(2, pnEdgeEnhance, 1);
    e->SetProperty(2, pnEEAmount, 150);
    e->SetProperty(2, pnEESize, 7);
    e->SetProperty(2, pnEEThreshold, 2);
    e->SetProperty(2, pnStretch, 1);
    e->SetProperty(2, pnLowcut, 20);
    e->SetProperty(2, pnHighcut, 15);
    e->SetProperty(2, pnEqualize, 1);
    e->SetProperty(2, pnGamma, 80);
    // With 12 bits wanted and 12 bits present nothing is reduced, so the list of calls below has
    // no BX_ChangeBpp.
    e->SetProperty(2, pnBitDepth, 12);
    ImgProps in = MemTiff(img);
    const auto out = Run(*e, 2, in);

    // The expected bytes come from the same steps in the order the pipeline must keep. Each step
    // changes the samples the next one reads, so swapping two of them would normally give another
    // picture.
    HGLOBAL h = BlockOf(tiff);
    ASSERT_EQ(0, BX_LoadMemImageTiff(h, 0));
    GlobalFree(h);
    ASSERT_EQ(0, BX_CorrectBitDepth());
    // The handler takes half the window, rounded down: size 5 becomes 2 here, and size 7 becomes 3
    // in the unsharp mask below.
    ASSERT_EQ(0, BX_Median2(2, 10));
    ASSERT_EQ(0, BX_UnsharpMask(150, 3, 2));
    ASSERT_EQ(0, BX_StretchHistogramPercent(20, 15));
    ASSERT_EQ(0, BX_Equalize());
    ASSERT_EQ(0, BX_Gamma(80));
    HGLOBAL expected = 0;
    int32_t size = 0;
    ASSERT_EQ(0, BX_GetMemImageTiff(&expected, &size));
    BX_CloseImage();
    // BX_GetMemImageTiff hands its block to the caller, so the test frees it once the bytes are
    // compared.
    EXPECT_EQ(BytesOf(expected, size), out);
    GlobalFree(expected);
    EXPECT_EQ(12, ImageOfTiff(out).bits);
}

TEST_F(PipelineTest, RawInputIsFreedAndReducedUnlessTheOverrideSaysOtherwise) {
    const Image img = Synthetic(40, 30, 12, 4095);
    // Override 0 leaves the device's own depth of 8 in force. Override 16 replaces it, and as 12
    // bits are already fewer than 16, the image stays at 12.
    for (int32_t override : {0, 16}) {
        auto e = NamedEnhance();
        e->SetBitdepthOverride(override);
        const auto raw = RawBytes(img);
        // Raw samples carry no header, so width, height and depth have to travel in the record.
        ImgProps in;
        in.itType = itRAW_Mem;
        in.lMemHandle = int32_t(BlockOf(raw));
        in.lWidth = 40;
        in.lHeight = 30;
        in.lBPP = 12;
        const HGLOBAL block = HGLOBAL(in.lMemHandle);
        const auto out = Run(*e, 1, in);
        // GlobalLock gives null for a handle that has been freed, which is how the test sees that
        // the pipeline released the block.
        EXPECT_EQ(nullptr, GlobalLock(block)) << "the caller's raw block is freed";
        // The record still holds the old number after the run, so a caller must not use or free
        // that handle again.
        EXPECT_EQ(in.lMemHandle, int32_t(block)) << "the input record is left as it was";
        EXPECT_EQ(override == 0 ? 8 : 12, ImageOfTiff(out).bits);
        // The override outlives the instance, so it is put back before the next round and the next
        // test.
        e->SetBitdepthOverride(0);
    }
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(PipelineTest, TiffFileInputIsOnlyRead) {
    const Image img = Synthetic(33, 21, 12, 4095);
    const auto tiff = TiffOf(img);
    WriteFile("C:\\Images\\in.tif", std::string(tiff.begin(), tiff.end()));
    auto e = NamedEnhance();
    ImgProps in;
    in.itType = itTIF_File;
    in.sfilename = "C:\\Images\\in.tif";
    const auto out = Run(*e, 1, in);
    // A file must give the same bytes as the same TIFF loaded from memory.
    EXPECT_EQ(ByHand(tiff), out);
    EXPECT_TRUE(std::filesystem::exists(Host("C:\\Images\\in.tif")));
}

TEST_F(PipelineTest, UnreadableTiffFilesAreReportedAndLeaveTheOutputAlone) {
    const auto tiff = TiffOf(Synthetic(8, 8, 8, 255));
    auto compressed = tiff;
    // The directory follows the 8-byte header: two bytes of entry count at 8, then the first entry
    // at 10. Its tag 0x0103 is stored low byte first, and its value lies 8 bytes further on, at
    // 18.
    compressed[10] = 0x03;  // the first entry becomes Compression ...
    compressed[11] = 0x01;
    compressed[18] = 5;     // ... with LZW
    WriteFile("C:\\Images\\lzw.tif", std::string(compressed.begin(), compressed.end()));

    struct Case {
        std::string file;
        std::string text;
    };
    for (const Case& c : {Case{"C:\\Images\\lzw.tif",
                               "Error 40 when loading TIF source image file. Compressed TIF files are not supported."},
                          Case{"C:\\Images\\missing.tif", "error 10 when loading TIF source image file."}}) {
        // The recorded boxes add up over the loop, so they are cleared to let each case count
        // exactly one.
        user.boxes.clear();
        auto e = NamedEnhance();
        ImgProps in;
        in.itType = itTIF_File;
        in.sfilename = c.file;
        ImgProps out;
        // Arbitrary marks. If they survive the call, the failed load left the caller's output
        // record untouched.
        out.lMemHandle = 4242;
        out.lMemSize = 17;
        e->DoEnhancements(1, in, out, false);
        EXPECT_EQ(4242, out.lMemHandle);
        EXPECT_EQ(17, out.lMemSize);
        EXPECT_EQ(itTIF_File, out.itType);
        ASSERT_EQ(1u, user.boxes.size());
        EXPECT_EQ(c.text, user.boxes[0].box.text);
        EXPECT_EQ("DoEnhancments", user.boxes[0].box.caption);
        EXPECT_EQ(MB_ICONINFORMATION, user.boxes[0].box.type & MB_ICONMASK);
        int32_t w, h, b;
        // 20 is the handler's answer when it has no image, so nothing from the failed load remains
        // open.
        EXPECT_EQ(20, BX_GetDimensions(&w, &h, &b)) << "the image handler holds no image afterwards";
    }
}

TEST_F(PipelineTest, ImagingControlBitmapStaysTheCallersAndIsEnhanced) {
    const Image img = Synthetic(50, 40, 12, 4095);
    bx::lead::Bitmap bmp;
    bmp.width = img.width;
    bmp.height = img.height;
    bmp.bits = 12;
    bmp.samples = img.samples;
    bx::lead::LeadControl control;
    control.SetImage(bmp);
    const uint32_t handle = control.Bitmap();
    ASSERT_NE(0u, handle);
    // Counted after the control has handed out its handle, so any block behind that handle is part
    // of the number.
    const size_t before = bx::GlobalLiveBlocks();

    auto e = NamedEnhance();
    ImgProps in;
    in.itType = itLeadOLEHandle;
    in.lMemHandle = int32_t(handle);
    const auto out = Run(*e, 1, in);
    // Run has freed the output by now, so an equal count means that the input was not freed and no
    // working copy was left over.
    EXPECT_EQ(before, bx::GlobalLiveBlocks());
    EXPECT_EQ(ByHand(TiffOf(img)), out);
    ASSERT_TRUE(control.HasBitmap());
    // The pipeline has to work on its own copy: the control's samples are unchanged, although the
    // output was corrected and reduced.
    EXPECT_EQ(img.samples, control.Image()->samples);
    EXPECT_NE(nullptr, bx::lead::BitmapFromHandle(handle));
    EXPECT_FALSE(IsFormLoaded("frmLead"));
}

TEST_F(PipelineTest, MissingPluginNamesRefuseAndKeepTheCallersBlock) {
    const Image img = Synthetic(8, 8, 12, 4095);
    // The first round sets only the plugin name, the second only the short name. Either one
    // missing is enough for a refusal.
    for (int which = 0; which < 2; ++which) {
        user.boxes.clear();
        auto e = NewEnhance();
        if (which == 0) e->SetPluginName(kPlugin);
        else e->SetPluginShortName(kShortName);
        ImgProps in = MemTiff(img);
        ImgProps out;
        // 99 is a mark that shows the output record is not written to when the call is refused.
        out.lMemSize = 99;
        e->DoEnhancements(1, in, out, false);
        EXPECT_EQ(0, out.lMemHandle);
        EXPECT_EQ(99, out.lMemSize);
        EXPECT_EQ(itTIF_File, out.itType);
        ASSERT_EQ(1u, user.boxes.size());
        EXPECT_EQ("Pluginname and pluginshortname must be specified before running this method!",
                  user.boxes[0].box.text);
        EXPECT_EQ(MB_ICONINFORMATION, user.boxes[0].box.type & MB_ICONMASK);
        void* p = GlobalLock(HGLOBAL(in.lMemHandle));
        EXPECT_NE(nullptr, p) << "the block is still the caller's";
        GlobalUnlock(HGLOBAL(in.lMemHandle));
        // Since the refused call did not take the block over, the test has to free it, or TearDown
        // would count one too many.
        GlobalFree(HGLOBAL(in.lMemHandle));
    }
}

TEST_F(PipelineTest, AFailingStepIsShownAndThePipelineGoesOn) {
    const Image img = Synthetic(30, 20, 12, 4095);
    const auto tiff = TiffOf(img);
    auto e = NamedEnhance();
    e->SetProperty(1, pnNoisereduction, 1);
    e->SetProperty(1, pnNRThreshold, 200);  // out of the median's range
    e->SetProperty(1, pnStretch, 1);
    e->SetProperty(1, pnLowcut, 600);
    e->SetProperty(1, pnHighcut, 500);      // the cuts overlap
    // Gamma 0 is not reported as an error. It is raised to 1, which the last two checks show for
    // both the image and the device record.
    e->SetProperty(1, pnGamma, 0);
    ImgProps in = MemTiff(img);
    const auto out = Run(*e, 1, in);
    // Only the two failing steps show a box, in the order in which the steps run.
    ASSERT_EQ(2u, user.boxes.size());
    EXPECT_EQ("Median error: 20", user.boxes[0].box.text);
    EXPECT_EQ("Stretch% error: 10", user.boxes[1].box.text);
    EXPECT_EQ(0u, user.boxes[0].box.type & MB_ICONMASK);
    // A step that fails leaves the image as it was, so the result equals a run without the median
    // and the stretch.
    EXPECT_EQ(ByHand(tiff, 1), out) << "gamma (0.01) and the reduction still ran";
    EXPECT_EQ(1, e->GetDevice(1, "", false)->Gamma);
}

TEST_F(PipelineTest, MemoryInputThatDoesNotLoadStillFreesTheBlockAndGivesNoOutput) {
    auto e = NamedEnhance();
    ImgProps in;
    in.itType = itTIF_Mem;
    // 64 equal bytes do not form a TIFF header, so the load fails and the later steps find no
    // image.
    in.lMemHandle = int32_t(BlockOf(std::vector<uint8_t>(64, 0x55)));
    const auto out = Run(*e, 1, in);
    EXPECT_TRUE(out.empty());
    // The failed load shows no box of its own. It surfaces through gamma and the size query, both
    // answering 20, and without a size no output is written.
    ASSERT_EQ(2u, user.boxes.size());
    EXPECT_EQ("Gamma error: 20", user.boxes[0].box.text);
    EXPECT_EQ("Getdim error: 20", user.boxes[1].box.text);
}

TEST_F(PipelineTest, PreviewHoldsTheCorrectedInvertedInput) {
    const Image img = Synthetic(24, 16, 12, 4095);
    auto e = NamedEnhance();
    e->SetProperty(5, pnPreInvert, 1);
    // Equalizing is switched on to show that the preview is saved before that step, as its samples
    // must still be plain inversions of the input.
    e->SetProperty(5, pnEqualize, 1);
    ImgProps in = MemTiff(img);
    Run(*e, 5, in, true);
    // The device number is part of the file name, so previews of different devices do not
    // overwrite each other.
    const std::string preview = State().DataFolder + "\\RAW5.TIF";
    std::ifstream f(Host(preview), std::ios::binary);
    ASSERT_TRUE(f.good()) << preview;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const Image saved = ImageOfTiff(bytes);
    // Still 12 bits, so the preview is also taken before the reduction to 8.
    ASSERT_EQ(12, saved.bits);
    ASSERT_EQ(img.samples.size(), saved.samples.size());
    // Inverting a 12-bit sample means 4095 - v: 0 becomes 4095, and 1000 becomes 3095.
    for (size_t i = 0; i < img.samples.size(); ++i) ASSERT_EQ(4095 - img.samples[i], saved.samples[i]) << i;
}

TEST_F(PipelineTest, DebugLogRecordsNewestFirstAndClosesOnBitmapInput) {
    auto e = NamedEnhance();
    // Logging without the window does nothing, and in particular does not create the form.
    DebugLog("nothing happens without the window");
    EXPECT_FALSE(IsFormLoaded("frmLead"));
    EXPECT_EQ(nullptr, State().LeadForm);

    e->SetDebugMode(1);
    // Form names are matched without regard to case.
    ASSERT_TRUE(IsFormLoaded("FRMLEAD"));
    // This reference is good only while the form stays loaded. The bitmap run further down unloads
    // it, so `log` is not used after that.
    frmLead& log = *State().LeadForm;
    EXPECT_EQ("BX_Enhance debug log", log.Caption());
    EXPECT_NE("MS Sans Serif", log.Font().Name) << "the load handler gives it the dialog font";
    // The window sits flush with the right edge of the screen, and its bottom edge is 100 above
    // the lower one.
    EXPECT_EQ(vb::Screen().Width() - log.Width(), log.Left());
    EXPECT_EQ(vb::Screen().Height() - log.Height() - 100, log.Top());
    EXPECT_TRUE(GetWindowLongA(log.hWnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);

    ImgProps in = MemTiff(Synthetic(8, 8, 12, 4095));
    Run(*e, 3, in);
    // Each line is put in front of the older text, so the call that came first stands last.
    // Position 0 also proves that the later steps, which succeeded, logged nothing.
    EXPECT_EQ(0u, log.txtLog.Text().find("Corrected bit depth\r\nLoaded TIF source image: 0\r\n"
                                         "Input image type = 1\r\nGot device 3\r\nDoEnhancements called\r\n"));

    bx::lead::LeadControl control;
    bx::lead::Bitmap bmp;
    bmp.width = 4;
    bmp.height = 4;
    bmp.bits = 8;
    bmp.samples.assign(16, 100);
    control.SetImage(bmp);
    ImgProps lead;
    lead.itType = itLeadOLEHandle;
    lead.lMemHandle = int32_t(control.Bitmap());
    // Input of this kind unloads the log window while the debug mode stays 1, so the mode alone
    // does not tell whether a window exists.
    Run(*e, 3, lead);
    EXPECT_FALSE(IsFormLoaded("frmLead"));
    EXPECT_EQ(1, e->DebugMode());

    // Setting the mode to 1 again brings the window back, even though the mode already was 1.
    e->SetDebugMode(1);
    EXPECT_TRUE(IsFormLoaded("frmLead"));
    e->SetDebugMode(0);
    EXPECT_FALSE(IsFormLoaded("frmLead"));
    e->SetDebugMode(1);
    e.reset();
    EXPECT_FALSE(IsFormLoaded("frmLead")) << "releasing the instance unloads the window";
}

TEST_F(PipelineTest, AMissingImageHandlerFailsEachStepAsAFailingStep) {
    ImageHandlerLibrary missing(bx::testing::SandboxRoot() + "/no/libBXImageHandler.so");
    // The replacement is a plain pointer to a local object, so it has to be withdrawn before
    // `missing` goes out of scope.
    UseImageHandler(&missing);
    auto e = NamedEnhance();
    e->SetProperty(1, pnNoisereduction, 1);
    ImgProps in = MemTiff(Synthetic(8, 8, 12, 4095));
    const HGLOBAL block = HGLOBAL(in.lMemHandle);
    const auto out = Run(*e, 1, in);
    // Done ahead of the checks, because a failing ASSERT leaves the test at once and would keep
    // the pointer in place for later tests.
    UseImageHandler(nullptr);
    EXPECT_TRUE(out.empty());
    // The input block is freed although not a single step could run.
    EXPECT_EQ(nullptr, GlobalLock(block));
    // As with an unreadable image, the load itself shows no box. Each later step reports 53, the
    // code for the library file that was not found.
    ASSERT_EQ(3u, user.boxes.size());
    EXPECT_EQ("Median error: 53", user.boxes[0].box.text);
    EXPECT_EQ("Gamma error: 53", user.boxes[1].box.text);
    EXPECT_EQ("Getdim error: 53", user.boxes[2].box.text);
}

TEST_F(PipelineTest, ALibraryWithoutTheExportsFailsWithTheEntryPointCode) {
    // Any other library of the build lacks the image handler's exports.
    ImageHandlerLibrary other(bx::testing::ProgramDir() + "/libbxplatform.so");
    int32_t w = 0, h = 0, b = 0;
    // Here the library does load but the function is not in it, which has a code of its own.
    EXPECT_EQ(kImageHandlerEntryMissing, other.BX_GetDimensions(&w, &h, &b));
    EXPECT_EQ(kImageHandlerEntryMissing, other.BX_Gamma(100));
    // The counter-check: with the real library the calls arrive, since closing succeeds and the
    // size query gives the handler's own code 20.
    ImageHandlerLibrary real(DefaultImageHandlerPath());
    EXPECT_EQ(0, real.BX_CloseImage());
    EXPECT_EQ(20, real.BX_GetDimensions(&w, &h, &b));
}

}  // namespace
