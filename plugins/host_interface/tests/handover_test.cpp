// The image hand-over: the records that carry an image to the host, the
// store of images waiting for ImageStored, and the images saved at the end.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/lead/lead.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/ImageHandover.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/clsPlugin.h"
#include "plugins/host_interface/tests/support/handover_image.h"
#include "plugins/host_interface/tests/support/proto_support.h"

using namespace XrayIfc;
using handover_test::TestImage;
using proto_test::ChildProgram;
using proto_test::HostWindow;
using proto_test::Le32;
using proto_test::SendWindowCommand;

namespace {

// Puts the eight bytes together lowest first and reinterprets the bits, so the result does not
// depend on the machine's byte order. The at() call throws if the record is too short.
double LeF64(const std::vector<uint8_t>& b, size_t off) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b.at(off + i)) << (8 * i);
    return std::bit_cast<double>(u);
}

// The range is not checked here, so callers assert the record's size before they read a field.
std::string Field(const std::vector<uint8_t>& b, size_t off, size_t width) {
    return std::string(b.begin() + off, b.begin() + off + width);
}

bool AllZero(const std::vector<uint8_t>& b, size_t off, size_t n) {
    for (size_t i = off; i < off + n; ++i)
        if (b.at(i) != 0) return false;
    return true;
}

// Builds the expected content of a fixed-width text field: "t1" in 1024 bytes is two characters
// and 1022 zero bytes, and a longer text is cut at the width.
std::string Padded(const std::string& s, size_t width) {
    std::string f = s.substr(0, width);
    f.resize(width, '\0');
    return f;
}

// Expected image bytes come from the same encoder that the hand-over uses, so records can be
// compared byte for byte.
std::vector<uint8_t> Tiff(const bx::lead::Bitmap& b) {
    std::vector<uint8_t> t;
    EXPECT_EQ(bx::lead::EncodeTiff(b, t), 0);
    return t;
}

// Makes a global memory block with a copy of the bytes. The plugin's SendImage and SendImageEx
// take the block over, whereas the free functions leave it with the caller when they raise an
// error.
HGLOBAL Block(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
// comparison.
std::vector<uint8_t> ReadHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string TempHost(const std::string& name) { return bx::HostPath(bx::TempFolder() + name); }

// The command queue belongs to the process and not to a plugin object, so entries left by one test
// would reach the next. Taking them out also releases their memory.
void DrainProcessFifo() {
    CommandEntry e;
    // Only entries with more than four bytes of payload hold a memory block that has to be
    // unlocked and freed; for the smaller ones there is nothing to release.
    while (FifoGet(e))
        if (e.PayloadSize > 4) {
            GlobalUnlock(static_cast<HGLOBAL>(e.Payload));
            GlobalFree(static_cast<HGLOBAL>(e.Payload));
        }
}

// Saved images take the first free number, so files left from an earlier run would shift the names
// the tests expect. The error code overloads keep a missing folder or a failed removal from
// throwing.
void RemoveLostImageFiles() {
    const std::string folder = bx::HostPath(bx::TempFolder());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("IMG", 0) == 0) std::filesystem::remove(entry.path(), ec);
}

// One recorded call of the dialog hook, with the arguments in the order in which the hook receives
// them.
struct Dialog {
    std::string msg;
    std::string caption;
    int32_t style;
    bool annoying;
};

// An initialized endpoint hooked to a window of this process, with a host
// window of this process; dialogs, language texts and the status log are
// recorded.
class Handover : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue is emptied before the live blocks are counted; otherwise blocks freed later
        // would make the final count fall below the baseline.
        DrainProcessFifo();
        RemoveLostImageFiles();
        baseline = bx::GlobalLiveBlocks();
        SetShowDialogHook([this](const std::string& m, const std::string& c, int32_t s, bool a) {
            dialogs.push_back({m, c, s, a});
        });
        // Each language text becomes "T" and its number, so text 2130 reads "T2130" and the tests
        // can name texts without a language file.
        SetLanguageTextHook([](int32_t n) { return "T" + std::to_string(n); });
        SetStatusLogHook([this](const std::string& t) { statusLog.push_back(t); });
        own = bx::CreateWindowWithProc(0, "BxTestPlugin", "Plugin", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0,
                                       [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                           return DefWindowProcA(h, m, w, l);
                                       });
        host = std::make_unique<HostWindow>();
        plugin = std::make_unique<clsPlugin>();
        // Commands arrive as messages to this window, so it has to be hooked before the initialize
        // command is sent.
        plugin->Hook(own);
        ASSERT_EQ(SendWindowCommand(own, host->hwnd(), pcInitializePlugin, host->hwnd()), -1);
        // The -1 only says that the command was accepted. DoEvents lets it run, and Initialized is
        // checked after that.
        bx::DoEvents();
        ASSERT_TRUE(plugin->Initialized());
        // Tests start with storing switched on; those that need the other behaviour call
        // Keep(false) themselves.
        Keep(true);
    }
    void TearDown() override {
        bx::ScriptedUser user;
        // Destroying the plugin asks whether to save images that are still stored. The queued No
        // keeps the test from writing files and lets the store free its blocks.
        user.AnswerNextBox(IDNO);
        bx::UserScope scope(user);
        // The plugin goes first, while its window, the host window and the recording hooks still
        // exist. If a test has already destroyed it, this does nothing.
        plugin.reset();
        host.reset();
        DestroyWindow(own);
        bx::DoEvents();
        DrainProcessFifo();
        // The hooks capture this fixture, so they must be gone before it is.
        SetShowDialogHook(nullptr);
        SetLanguageTextHook(nullptr);
        SetStatusLogHook(nullptr);
        RemoveLostImageFiles();
        // This is the leak check for every test of the fixture: the blocks of sent, refused and
        // stored images must all be released by now.
        EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
    }

    // Flag2 decides whether sent images stay stored until ImageStored. The whole record is read
    // and written back, so the other capabilities keep their values.
    void Keep(bool keep) {
        CapsRecord c = plugin->CapsRec();
        c.Flag2 = keep;
        plugin->CapsRec(c);
    }
    // Confirms an image the way the host does, with a command to the plugin's window, and lets the
    // command run before returning.
    void ImageStored(int32_t id) {
        ASSERT_EQ(SendWindowCommand(own, host->hwnd(), pcImageStored, static_cast<uint32_t>(id)), -1);
        bx::DoEvents();
    }
    // The control holds the test image of that seed; the record matches it.
    ImageExRecord Load(bx::lead::LeadControl& lead, int32_t id, int32_t width = 48, int32_t height = 32) {
        // The image number doubles as the seed, so images with different numbers can be told apart
        // by their content.
        lead.SetImage(TestImage(width, height, id));
        ImageExRecord r;
        r.ImageID = id;
        r.Width = width;
        r.Height = height;
        return r;
    }
    // Item counts from 1. The numbers come back in store order, which lets tests check both what
    // is left and in which order.
    std::vector<int32_t> StoredIds() const {
        std::vector<int32_t> ids;
        for (int i = 1; i <= plugin->ImageStoreEx().Count(); ++i)
            ids.push_back(plugin->ImageStoreEx().Item(i).Record.ImageID);
        return ids;
    }

    // Live global memory blocks before the test did anything; tests express their expected counts
    // relative to it.
    size_t baseline = 0;
    HWND own = 0;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<clsPlugin> plugin;
    std::vector<Dialog> dialogs;
    std::vector<std::string> statusLog;
};

// ---- the records on the wire ----------------------------------------------------------

TEST_F(Handover, MemoryFormCarriesTheHeaderAndTheTiffBytes) {
    // With the keep flag clear the endpoint numbers the image itself, so 1234 becomes 1, and no
    // copy stays in the store.
    Keep(false);
    const std::vector<uint8_t> tiff = Tiff(TestImage(64, 48, 1));
    ImageExRecord rec;
    rec.ImageID = 1234;  // renumbered: the keep flag is clear
    rec.Width = 64;
    rec.Height = 48;
    rec.WidthMM = 1.28;
    rec.HeightMM = 0.96;
    rec.CaptureDate = 45123.75;
    rec.SensorNo = 7;
    const std::string text1(1500, 'a');  // longer than its field
    ASSERT_TRUE(plugin->SendImageEx(rec, "", Block(tiff), static_cast<int32_t>(tiff.size()), text1, "two"));

    ASSERT_EQ(host->Count(pcImageCapturedEx), 1u);
    const std::vector<uint8_t> b = host->Records(pcImageCapturedEx)[0];
    const int32_t n = static_cast<int32_t>(tiff.size());
    ASSERT_EQ(b.size(), kImageExHeaderSize + tiff.size());
    // The first field counts the whole record, the 2376 bytes of header and the n bytes of TIFF
    // data that follow it.
    EXPECT_EQ(Le32(b, 0), 2376 + n);
    EXPECT_EQ(Le32(b, 4), 1);
    EXPECT_EQ(Le32(b, 8), 64);
    EXPECT_EQ(Le32(b, 12), 48);
    EXPECT_EQ(LeF64(b, 16), 1.28);
    EXPECT_EQ(LeF64(b, 24), 0.96);
    EXPECT_TRUE(AllZero(b, 32, 4));
    EXPECT_EQ(LeF64(b, 36), 45123.75);
    EXPECT_EQ(Le32(b, 44), 7);
    // 32770 is 0x8002. The file form carries 2 in this field, so 0x8000 comes on top when the
    // image travels in memory.
    EXPECT_EQ(Le32(b, 48), 32770);
    // The 256 bytes of the file name stay zero in the memory form. The data size follows at 52 +
    // 256 = 308.
    EXPECT_TRUE(AllZero(b, 52, 256));
    EXPECT_EQ(Le32(b, 308), n);
    EXPECT_TRUE(AllZero(b, 312, 16));
    // The two texts go out in reverse order: the second at 328, the first at 328 + 1024 = 1352.
    // That one ends at 2376, where the image begins. The 1500 characters of the first are cut to
    // 1024, with no room left for a terminator.
    EXPECT_EQ(Field(b, 328, 1024), Padded("two", 1024));
    EXPECT_EQ(Field(b, 1352, 1024), std::string(1024, 'a'));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2376, b.end()), tiff);

    // The caller's record tells what went out.
    EXPECT_EQ(rec.ImageID, 1);
    EXPECT_EQ(rec.Size, 2376 + n);
    EXPECT_EQ(rec.DataSize, n);
    EXPECT_EQ(rec.Text1.size(), 1024u);
    ASSERT_EQ(statusLog.size(), 1u);
    // Only the start is compared, because what follows differs from run to run. 74 is the number
    // of WM_COPYDATA.
    EXPECT_EQ(statusLog[0].rfind("Sent image 1, 1(" + std::to_string(host->hwnd()) + ", 74, ", 0), 0u)
        << statusLog[0];
    // The block was the sender's to free (checked in TearDown too).
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
}

TEST_F(Handover, FileFormSendsTheRecordAndIgnoresTheMemoryImage) {
    Keep(false);
    const std::vector<uint8_t> tiff = Tiff(TestImage(8, 8, 2));
    HGLOBAL h = Block(tiff);
    ImageExRecord rec;
    ASSERT_TRUE(plugin->SendImageEx(rec, "C:\\images\\one.tif", 0, 0, "t1", "t2"));
    // A name of exactly 256 characters fills its field without a terminating zero and is still
    // accepted. The block passed along is not sent, but it is freed all the same, as the count at
    // the end shows.
    ASSERT_TRUE(plugin->SendImageEx(rec, std::string(256, 'f'), h, static_cast<int32_t>(tiff.size()), "", ""));
    const auto records = host->Records(pcImageCapturedEx);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& b : records) {
        ASSERT_EQ(b.size(), kImageExRecordSize);
        // 2380 is the 2376-byte header plus four bytes at the place where the memory form would
        // start its image data.
        EXPECT_EQ(Le32(b, 0), 2380);
        EXPECT_EQ(Le32(b, 48), 2);
    }
    EXPECT_EQ(Field(records[0], 52, 256), Padded("C:\\images\\one.tif", 256));
    EXPECT_EQ(Field(records[0], 1352, 1024), Padded("t1", 1024));
    EXPECT_EQ(Field(records[1], 52, 256), std::string(256, 'f'));
    // The same record is sent twice with the keep flag clear, and the endpoint's own count moves
    // from 1 to 2.
    EXPECT_EQ(Le32(records[0], 4), 1);
    EXPECT_EQ(Le32(records[1], 4), 2);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
}

TEST_F(Handover, PlainTwinSendsCode21WithTheShortHeader) {
    Keep(true);
    const std::vector<uint8_t> tiff = Tiff(TestImage(16, 16, 3));
    ImageRecord rec;
    // Even with the keep flag set, the caller's 99 is replaced here, unlike in the extended form,
    // which keeps the caller's number.
    rec.ImageID = 99;
    ASSERT_TRUE(plugin->SendImage(rec, "", Block(tiff), static_cast<int32_t>(tiff.size())));
    ASSERT_EQ(host->Count(pcImageCaptured), 1u);
    const auto b = host->Records(pcImageCaptured)[0];
    ASSERT_EQ(b.size(), kImageHeaderSize + tiff.size());
    // The short header ends after 312 bytes, so it has no text fields and the image follows
    // directly.
    EXPECT_EQ(Le32(b, 0), static_cast<int32_t>(312 + tiff.size()));
    EXPECT_EQ(Le32(b, 4), 1);  // the plain store numbers its images itself
    EXPECT_EQ(Le32(b, 48), 32770);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 312, b.end()), tiff);
    ASSERT_EQ(plugin->ImageStorePlain().Count(), 1);
    // The same ImageStored command serves the plain store too, and removing the entry frees its
    // block.
    ImageStored(1);
    EXPECT_EQ(plugin->ImageStorePlain().Count(), 0);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
}

// A block that cannot be built is refused before anything goes out, and the
// caller's record and memory image are left as they were.
TEST_F(Handover, RefusedSendsLeaveNothingBehind) {
    const std::vector<uint8_t> tiff = Tiff(TestImage(8, 8, 4));
    HGLOBAL h = Block(tiff);
    const int32_t n = static_cast<int32_t>(tiff.size());
    // A handle that was valid once but has been freed, to show that the sender examines the block
    // and not just whether the handle is zero.
    HGLOBAL dead = Block(tiff);
    GlobalFree(dead);
    HWND gone = bx::CreateWindowWithProc(0, "BxGone", "Gone", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0,
                                         [](HWND w, UINT m, WPARAM a, LPARAM b) { return DefWindowProcA(w, m, a, b); });
    DestroyWindow(gone);
    const HWND hostWnd = host->hwnd();
    // One call with bad arguments and the error number it must raise. The block h is shared by
    // several cases, which works only because a refused send does not free it.
    struct Case {
        const char* what;
        HWND host, own;
        std::string file;
        HGLOBAL mem;
        int32_t size;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"no host window", 0, own, "", h, n, 1025},
        {"no own window", hostWnd, 0, "", h, n, 1025},
        {"host window gone", gone, own, "", h, n, 1025},
        {"neither file nor memory", hostWnd, own, "", 0, n, 1026},
        {"freed memory image", hostWnd, own, "", dead, n, 1026},
        {"size past the block", hostWnd, own, "", h, n + 1, 5},
        {"negative size", hostWnd, own, "", h, -1, 5},
        {"zero size", hostWnd, own, "", h, 0, 5},
        {"file name past its field", hostWnd, own, std::string(257, 'x'), 0, 0, 5},
    };
    // A size of n + 1 would read one byte past the block, and a name of 257 characters is one more
    // than its field holds; both must raise error 5 instead of being cut.
    for (const Case& c : cases) {
        ImageExRecord rec;
        rec.ImageID = 17;
        rec.Text1 = "kept";
        try {
            SendImageCapturedEx(c.host, c.own, rec, c.file, c.mem, c.size, "new", "new");
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, c.error) << c.what;
        }
        // A size still at 0 and the old text show that the record is filled in only after all
        // checks have passed.
        EXPECT_EQ(rec.Size, 0) << c.what;
        EXPECT_EQ(rec.Text1, "kept") << c.what;
        ImageRecord plain;
        // The plain sender has to refuse the same arguments; for it, any com::Error will do.
        EXPECT_THROW(SendImageCaptured(c.host, c.own, plain, c.file, c.mem, c.size), com::Error) << c.what;
    }
    try {
        ImageExRecord rec;
        SendImageCapturedEx(0, own, rec, "", h, n, "", "");
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Description, "xrayIfc.SendImageCapturedEx() Source Or Destination hWnd invalid");
    }
    EXPECT_EQ(host->Count(pcImageCapturedEx), 0u);
    EXPECT_EQ(host->Count(pcImageCaptured), 0u);
    // GlobalSize would give 0 for a freed block, so the full size shows that the block survived
    // all the refusals.
    EXPECT_EQ(GlobalSize(h), tiff.size());  // still the caller's
    GlobalFree(h);
}

// ---- the imaging control's image ---------------------------------------------------

TEST_F(Handover, LeadImageIsSavedAsTiffAndDescribed) {
    bx::lead::LeadControl lead;
    lead.SetImage(TestImage(50, 20, 5));
    ImageExRecord rec;
    HGLOBAL h = 0;
    int32_t n = 0;
    // The function fills in the record's size and format and allocates the block, which the caller
    // then has to free.
    ASSERT_TRUE(LeadToMemoryEx(rec, h, n, lead));
    EXPECT_EQ(rec.Width, 50);
    EXPECT_EQ(rec.Height, 20);
    EXPECT_EQ(rec.Format, 0x8002);
    // The block is exactly as large as the TIFF data, with no spare bytes that a sender might pass
    // on.
    ASSERT_EQ(static_cast<size_t>(n), GlobalSize(h));
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    EXPECT_EQ(std::vector<uint8_t>(p, p + n), Tiff(TestImage(50, 20, 5)));
    GlobalUnlock(h);
    GlobalFree(h);

    bx::lead::LeadControl empty;
    // A value other than zero goes in, so the check below shows that a failure clears the handle
    // and does not just leave it alone.
    h = 123;
    EXPECT_FALSE(LeadToMemoryEx(rec, h, n, empty));
    EXPECT_EQ(h, 0u);
}

TEST_F(Handover, LeadImageChecksComeBeforeTheSend) {
    bx::lead::LeadControl lead;
    // A deviation from a good send and the dialog it must bring up. Load makes the image 48 by 32,
    // so a delta of 1 makes the record claim a width of 49.
    struct Case {
        const char* what;
        int32_t widthDelta, heightDelta;
        bool empty, asFile;
        std::string dialog;
        int32_t style;
    };
    const std::vector<Case> cases = {
        {"width one pixel off", 1, 0, false, false, "T2130\r\nT2110 clsPugin.SendLeadImageEx()", 0},
        {"height one pixel off", 0, -1, false, false, "T2130\r\nT2110 clsPugin.SendLeadImageEx()", 0},
        {"no image", 0, 0, true, false, "T2120\r\nT2110clsPugin.SendLeadImageEx()", 1},
        {"as file", 0, 0, false, true,
         "Error: -1\r\n Invalid value: AsFile=TRUE (unsupported)\r\n\r\n(Source:clsPlugin.SendLeadImageEx())\r\n"
         "In: clsPlugin.SendLeadImageEx()",
         0},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        ImageExRecord rec = Load(lead, 1);
        rec.Width += c.widthDelta;
        rec.Height += c.heightDelta;
        // The image is removed only after Load has filled in the record, so the empty control is
        // the only thing wrong in this case.
        if (c.empty) lead.SetBitmap(0);
        EXPECT_FALSE(plugin->SendLeadImageEx(rec, lead, c.asFile, "", "")) << c.what;
        ASSERT_EQ(dialogs.size(), 1u) << c.what;
        EXPECT_EQ(dialogs[0].msg, c.dialog) << c.what;
        EXPECT_EQ(dialogs[0].style, c.style) << c.what;
        EXPECT_TRUE(dialogs[0].annoying);
    }
    // A refused image must neither be sent nor enter the store, and any memory allocated on the
    // way has to be released.
    EXPECT_EQ(host->Count(pcImageCapturedEx), 0u);
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 0);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
}

TEST_F(Handover, LeadImageIsNotSentBeforeInitialize) {
    // The session is closed first. The image and the record are valid, so the refusal can only
    // come from the missing session.
    ASSERT_EQ(SendWindowCommand(own, host->hwnd(), pcShutdownPlugin, host->hwnd()), -1);
    bx::DoEvents();
    ASSERT_FALSE(plugin->Initialized());
    bx::lead::LeadControl lead;
    ImageExRecord rec = Load(lead, 1);
    EXPECT_FALSE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].msg, "T2100\r\nT2110 clsPlugin.SendLeadImageEx()");
    EXPECT_EQ(dialogs[0].style, 1);
    EXPECT_EQ(host->Count(pcImageCapturedEx), 0u);
}

// ---- the store -------------------------------------------------------------------------

TEST_F(Handover, TwentyImagesWaitAndTheTwentyFirstIsRefused) {
    bx::lead::LeadControl lead;
    // Numbering starts at 0 to show that 0 is an ordinary image number and not a sign for "none".
    for (int32_t id = 0; id < 20; ++id) {
        ImageExRecord rec = Load(lead, id);
        ASSERT_TRUE(plugin->SendLeadImageEx(rec, lead, false, "", "")) << id;
        EXPECT_EQ(rec.ImageID, id);  // the caller's number is kept
    }
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 20);
    // Each waiting image holds one memory block, so the block count rises in step with the store.
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline + 20);
    EXPECT_TRUE(dialogs.empty());

    // The full store is noticed before the send: the host still has 20 records, and the block made
    // for this image is released.
    ImageExRecord rec = Load(lead, 20);
    EXPECT_FALSE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].msg,
              "Error: 65535\r\nImage storage (memory) array full.\r\n\r\n(Source:mdlImageStorage.doNewImage)\r\n"
              "In: clsPlugin.SendLeadImageEx()");
    EXPECT_EQ(host->Count(pcImageCapturedEx), 20u);   // the 21st was not sent
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 20);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline + 20);  // nor kept

    // One confirmation makes room for one more.
    ImageStored(7);
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 19);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline + 19);
    // The record is loaded afresh, so nothing from the refused attempt carries over into this one.
    rec = Load(lead, 20);
    EXPECT_TRUE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 20);
    // A new image goes to the end of the store, not into the place that image 7 left.
    EXPECT_EQ(StoredIds().back(), 20);
}

TEST_F(Handover, ImageStoredRemovesExactlyThatImage) {
    bx::lead::LeadControl lead;
    for (int32_t id : {5, 6, 5, 7}) {
        ImageExRecord rec = Load(lead, id);
        ASSERT_TRUE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    }
    std::vector<HGLOBAL> blocks;
    // The handles are remembered now, because later entries move up when one is removed. Here
    // blocks[0] and blocks[2] belong to the two images numbered 5, and blocks[1] to image 6.
    for (int i = 1; i <= 4; ++i) blocks.push_back(plugin->ImageStoreEx().Item(i).hMem);

    ImageStored(6);
    EXPECT_EQ(StoredIds(), (std::vector<int32_t>{5, 5, 7}));
    EXPECT_EQ(GlobalSize(blocks[1]), 0u);  // freed
    EXPECT_NE(GlobalSize(blocks[0]), 0u);

    // Of two entries with one number the older goes.
    ImageStored(5);
    EXPECT_EQ(StoredIds(), (std::vector<int32_t>{5, 7}));
    // The first entry now holds the block of the later image 5, so it was the older one that went,
    // and its block reads as size 0 below.
    EXPECT_EQ(plugin->ImageStoreEx().Item(1).hMem, blocks[2]);
    EXPECT_EQ(GlobalSize(blocks[0]), 0u);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline + 2);

    // A number that is not stored changes nothing.
    dialogs.clear();
    // The host's command is still accepted with -1; the failed search shows up only as a dialog.
    ImageStored(42);
    EXPECT_EQ(StoredIds(), (std::vector<int32_t>{5, 7}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].msg, "Error: No image with ImageID:42 found.\r\nIn: clsPlugin.DeleteNewImage()");
    EXPECT_EQ(dialogs[0].style, 0);
}

TEST_F(Handover, WithoutTheKeepFlagNothingIsStored) {
    Keep(false);
    bx::lead::LeadControl lead;
    ImageExRecord rec = Load(lead, 30);
    ASSERT_TRUE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    EXPECT_EQ(rec.ImageID, 1);  // numbered by the endpoint
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 0);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
    // With the keep flag clear the number is not searched for, so a confirmation does not bring up
    // the "not found" dialog.
    ImageStored(1);  // not looked for
    EXPECT_TRUE(dialogs.empty());
}

// An image that does not reach the host stays stored; with the keep flag
// clear its block is released instead of leaking.
TEST_F(Handover, HostGoneReportsTheWindowError) {
    bx::lead::LeadControl lead;
    // Destroying the host object takes its window away while the plugin still believes it is in a
    // session.
    host.reset();
    // Both rounds fail in the same way, but only the first leaves its image in the store. That is
    // why one entry and one extra block remain after the loop.
    for (bool keep : {true, false}) {
        Keep(keep);
        dialogs.clear();
        ImageExRecord rec = Load(lead, 3);
        EXPECT_FALSE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].msg.rfind("Error: 1025\r\nxrayIfc.SendImageCapturedEx() Source Or Destination hWnd invalid", 0),
                  0u)
            << dialogs[0].msg;
    }
    EXPECT_EQ(plugin->ImageStoreEx().Count(), 1);
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline + 1);
}

// ---- images never confirmed ------------------------------------------------------------

TEST_F(Handover, UnconfirmedImagesAreSavedAtTheEnd) {
    // A file of the first name is in the way: the next free numbers are used.
    { std::ofstream(TempHost("IMG00000.tif")) << "other"; }
    bx::lead::LeadControl lead;
    // The widths become 41, 42 and 43, so each saved file can be matched to its image by size as
    // well as by content.
    for (int32_t id : {11, 12, 13}) {
        ImageExRecord rec = Load(lead, id, 30 + id, 20);
        ASSERT_TRUE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    }
    ASSERT_EQ(bx::GlobalLiveBlocks(), baseline + 3);
    bx::ScriptedUser user;
    // The answer has to be queued before the plugin is destroyed, because the question is asked
    // from within its destructor. One question covers all three images.
    user.AnswerNextBox(IDYES);
    {
        bx::UserScope scope(user);
        plugin.reset();
    }
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text, "Error: Not all images are acknowledged by ImageStored\r\nSave images to disk??");
    EXPECT_EQ(user.boxes[0].box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
    EXPECT_EQ(ReadHostFile(TempHost("IMG00000.tif")), (std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}));
    // Number 0 is taken by the other file, so images 11, 12 and 13 end up in IMG00001 to IMG00003.
    // The number comes from the free names, not from the image.
    int k = 1;
    for (int32_t id : {11, 12, 13}) {
        char name[32];
        // The remainder keeps the number within the five digits of the name.
        std::snprintf(name, sizeof name, "IMG%05d.tif", k++ % 100000);
        bx::lead::LeadControl back;
        ASSERT_EQ(back.Load(bx::TempFolder() + name), 0) << name;
        // The file is decoded again and its samples are compared, so this also shows that all 12
        // bits survive the saving.
        const auto img = back.Image();
        const auto want = TestImage(30 + id, 20, id);
        EXPECT_EQ(img->width, want.width) << name;
        EXPECT_EQ(img->bits, 12) << name;
        EXPECT_EQ(img->samples, want.samples) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(TempHost("IMG00004.tif")));
}

TEST_F(Handover, AnsweringNoSavesNothingAndFreesAll) {
    bx::lead::LeadControl lead;
    for (int32_t id : {1, 2, 3}) {
        ImageExRecord rec = Load(lead, id);
        ASSERT_TRUE(plugin->SendLeadImageEx(rec, lead, false, "", ""));
    }
    const std::vector<uint8_t> tiff = Tiff(TestImage(8, 8, 9));
    ImageRecord plain;
    ASSERT_TRUE(plugin->SendImage(plain, "", Block(tiff), static_cast<int32_t>(tiff.size())));
    // Three blocks wait in the extended store and one in the plain store.
    ASSERT_EQ(bx::GlobalLiveBlocks(), baseline + 4);
    bx::ScriptedUser user;
    // Two stores hold images, so two answers are needed, one for each question.
    user.AnswerNextBox(IDNO);
    user.AnswerNextBox(IDNO);
    {
        bx::UserScope scope(user);
        plugin.reset();
    }
    EXPECT_EQ(user.boxes.size(), 2u);  // the plain store is asked about first, then the other
    EXPECT_EQ(bx::GlobalLiveBlocks(), baseline);
    EXPECT_FALSE(std::filesystem::exists(TempHost("IMG00000.tif")));
}

// ---- a host in another process -------------------------------------------------------------

// The test process is the host; the endpoint runs in the helper, which hands
// over test images on ActivateCapture numbers from 1000 on.
TEST(HandoverHostProcess, ImagesReachAHostInAnotherProcessAndLostOnesAreSaved) {
    // This test does not use the fixture, so it clears old image files itself; the names checked
    // at the end depend on that.
    RemoveLostImageFiles();
    HostWindow host;
    ChildProgram plugin("bx_plugin_endpoint_helper");
    ASSERT_TRUE(plugin.started());
    const std::string ready = plugin.WaitForLine("READY ");
    ASSERT_FALSE(ready.empty());
    // The number after the six characters of "READY " is the helper's window handle, which this
    // process uses to send it commands.
    const HWND pw = static_cast<HWND>(std::stoul(ready.substr(6)));
    ASSERT_EQ(SendWindowCommand(pw, host.hwnd(), pcInitializePlugin, host.hwnd()), -1);
    ASSERT_FALSE(plugin.WaitForLine("EVENT InitializePlugin").empty());

    // The sensor number 1000 asks for test image 0, 1001 for image 1 and so on.
    ASSERT_EQ(SendWindowCommand(pw, host.hwnd(), pcActivateCapture, 1000), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT ImageSent"), "EVENT ImageSent 0 1 1");
    ASSERT_EQ(SendWindowCommand(pw, host.hwnd(), pcActivateCapture, 1001), -1);
    // The last number follows the helper's store: 1 after the first image, 2 after the second, and
    // 2 again for the third because image 0 has been confirmed by then.
    EXPECT_EQ(plugin.WaitForLine("EVENT ImageSent"), "EVENT ImageSent 1 1 2");
    ASSERT_EQ(SendWindowCommand(pw, host.hwnd(), pcImageStored, 0), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT ImageStored"), "EVENT ImageStored 0");
    ASSERT_EQ(SendWindowCommand(pw, host.hwnd(), pcActivateCapture, 1002), -1);
    EXPECT_EQ(plugin.WaitForLine("EVENT ImageSent"), "EVENT ImageSent 2 1 2");  // image 0 left the store

    const auto records = host.Records(pcImageCapturedEx);
    ASSERT_EQ(records.size(), 3u);
    for (int32_t n = 0; n < 3; ++n) {
        const auto& b = records[static_cast<size_t>(n)];
        // The expected image is built here from the same rule as in the helper: 40 + n wide, 30
        // high, with n as the seed. The bytes must match although they crossed a process boundary.
        const std::vector<uint8_t> tiff = Tiff(TestImage(40 + n, 30, n));
        ASSERT_EQ(b.size(), 2376 + tiff.size()) << n;
        EXPECT_EQ(Le32(b, 0), static_cast<int32_t>(b.size()));
        EXPECT_EQ(Le32(b, 4), n);
        EXPECT_EQ(Le32(b, 8), 40 + n);
        EXPECT_EQ(Le32(b, 12), 30);
        EXPECT_EQ(LeF64(b, 24), 0.6);
        EXPECT_EQ(LeF64(b, 36), 45000.5);
        EXPECT_EQ(Le32(b, 44), 3);
        EXPECT_EQ(Le32(b, 48), 0x8002);
        EXPECT_EQ(Le32(b, 308), static_cast<int32_t>(tiff.size()));
        EXPECT_EQ(Field(b, 328, 1024), Padded("second", 1024));
        EXPECT_EQ(Field(b, 1352, 1024), Padded("first " + std::to_string(n), 1024));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2376, b.end()), tiff) << n;
    }

    // Images 1 and 2 were never confirmed: the helper, having no screen,
    // takes the question's default answer (Yes) and saves them.
    ASSERT_EQ(SendWindowCommand(pw, host.hwnd(), pcShutdownPlugin, host.hwnd()), -1);
    // The helper saves its images before it ends, so the files are read only once the process has
    // exited.
    EXPECT_EQ(plugin.WaitForLine("EXIT"), "EXIT closed");
    EXPECT_EQ(plugin.Wait(), 0);
    // Image 1 goes into IMG00000 and image 2 into IMG00001, since numbering starts at the first
    // free name. A third file would mean that the confirmed image 0 had been saved too.
    EXPECT_EQ(ReadHostFile(TempHost("IMG00000.tif")), Tiff(TestImage(41, 30, 1)));
    EXPECT_EQ(ReadHostFile(TempHost("IMG00001.tif")), Tiff(TestImage(42, 30, 2)));
    EXPECT_FALSE(std::filesystem::exists(TempHost("IMG00002.tif")));
    RemoveLostImageFiles();
}

}  // namespace
