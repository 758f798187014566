// The control's TIFF images in global memory and in files, checked by reading
// them back, by libtiff and its tools, and by the layout rules a plain
// uncompressed little-endian reader relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lead/lead.h"
#include "platform/lead/tests/support/lead_helpers.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/globalmem.h"

using namespace bx::lead;

namespace {

// Saves the control's image through id 384 as the system's code calls it.
std::vector<uint8_t> SaveThroughDispatch(LeadControl& ctl, int32_t bits) {
    // The handle at index 0 and the size at index 4 are results: Invoke writes them back into this
    // vector, so both are read from it after the call. Index 2 carries the depth asked for.
    std::vector<com::Variant> args{int32_t(0), int32_t(3), int32_t(bits), int32_t(-1), int32_t(0)};
    com::Variant rc = ctl.Invoke(dispid::SaveMemory, args);
    EXPECT_EQ(rc.ToLong(), 0);
    auto h = HGLOBAL(args[0].ToLong());
    int32_t size = args[4].ToLong();
    EXPECT_NE(h, 0u);
    // The reported size must equal the block's size exactly, because the copy below takes that
    // many bytes.
    EXPECT_EQ(size_t(size), GlobalSize(h));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::memcpy(bytes.data(), GlobalLock(h), bytes.size());
    GlobalUnlock(h);
    // The saved block belongs to the caller. GlobalFree returns 0 on success, and freeing here
    // keeps the live block counts of the tests balanced.
    EXPECT_EQ(GlobalFree(h), 0u);
    return bytes;
}

// Copies the bytes into a new global block that the caller must free. Empty input skips the copy.
HGLOBAL Block(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Reads through at(), so an offset past the end throws and fails the test. The top byte is widened
// to unsigned before its shift, because a byte of 0x80 or more moved up 24 places would not fit a
// signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
    return b.at(o) | (b.at(o + 1) << 8) | (b.at(o + 2) << 16) | (uint32_t(b.at(o + 3)) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b.at(o) | (b.at(o + 1) << 8)); }

// The parameter is the gray depth in bits, and each depth runs as a test of its own.
class MemoryTiff : public ::testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(MemoryTiff, RoundTripsSampleForSample) {
    const int32_t bits = GetParam();
    // Counted before any control exists and compared at the end, so a block leaked by saving,
    // reading the header or loading shows up as a higher count.
    const size_t live = bx::GlobalLiveBlocks();
    LeadControl src;
    src.SetImage(leadtest::Pattern(13, 7, bits));  // odd width: no row padding hides a fault

    // The depth comes from the control's own property, so the image is saved at the depth it
    // already has.
    std::vector<com::Variant> save{int32_t(0), int32_t(3), com::Variant(src.GetProperty(dispid::BitsPerPixel)),
                                   int32_t(-1), int32_t(0)};
    ASSERT_EQ(src.Invoke(dispid::SaveMemory, save).ToLong(), 0);
    HGLOBAL h = HGLOBAL(save[0].ToLong());
    int32_t size = save[4].ToLong();

    // The memory image's header, as the hand-over reads it.
    LeadControl dst;
    // Reading the header fills the Info properties only from the block; the image itself is loaded
    // by the separate call further down.
    ASSERT_EQ(dst.Call(dispid::GetMemInfo, int32_t(h), 0, size).ToLong(), 0);
    EXPECT_EQ(dst.GetProperty(dispid::InfoWidth).ToDouble(), 13);
    EXPECT_EQ(dst.GetProperty(dispid::InfoHeight).ToDouble(), 7);

    std::vector<com::Variant> load{int32_t(h), int32_t(0), int32_t(0), int32_t(1), size};
    ASSERT_EQ(dst.Invoke(dispid::LoadMemory, load).ToLong(), 0);
    EXPECT_EQ(GlobalFree(h), 0u) << "the block stays the caller's";

    EXPECT_EQ(dst.GetProperty(dispid::BitmapWidth).ToDouble(), 13);
    EXPECT_EQ(dst.GetProperty(dispid::BitmapHeight).ToDouble(), 7);
    EXPECT_EQ(dst.GetProperty(dispid::BitsPerPixel).ToLong(), bits);
    // Stops the test here if no image is held, since the next line dereferences it.
    ASSERT_TRUE(dst.Image());
    EXPECT_EQ(dst.Image()->samples, src.Image()->samples);
    EXPECT_EQ(bx::GlobalLiveBlocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Depths, MemoryTiff, ::testing::Values(8, 12, 16));

// What a plain reader of uncompressed little-endian TIFF relies on: the byte
// order mark, no compression, and the samples in the strips the directory names.
TEST(TiffLayout, UncompressedLittleEndianStripsHoldTheSamples) {
    for (int32_t bits : {8, 12, 16}) {
        SCOPED_TRACE(bits);
        LeadControl ctl;
        auto pat = leadtest::Pattern(9, 4, bits);
        ctl.SetImage(pat);
        auto t = SaveThroughDispatch(ctl, bits);
        ASSERT_GE(t.size(), 8u);
        EXPECT_EQ(t[0], 'I');
        EXPECT_EQ(t[1], 'I');
        EXPECT_EQ(Le16(t, 2), 42);
        // Bytes 4 to 7 of the header give the directory's offset. The directory is a 2-byte entry
        // count followed by 12-byte entries: tag at 0, type at 2, count at 4, value at 8. With the
        // directory at 8, entry 2 starts at 8 + 2 + 24 = 34.
        size_t ifd = Le32(t, 4);
        uint16_t count = Le16(t, ifd);
        // Compression starts at 1 because TIFF treats a missing tag as uncompressed.
        uint32_t width = 0, height = 0, bps = 0, compression = 1, stripCount = 0, stripValue = 0;
        for (uint16_t i = 0; i < count; ++i) {
            size_t e = ifd + 2 + size_t(i) * 12;
            uint16_t tag = Le16(t, e);
            // A 16-bit value sits in the low two bytes of the field, so a four-byte read gives the
            // same number as long as the unused bytes are zero.
            uint32_t value = Le32(t, e + 8);
            if (tag == 256) width = value;
            if (tag == 257) height = value;
            if (tag == 258) bps = value;
            if (tag == 259) compression = value;
            if (tag == 273) {
                stripCount = Le32(t, e + 4);
                stripValue = value;
            }
        }
        EXPECT_EQ(width, 9u);
        EXPECT_EQ(height, 4u);
        EXPECT_EQ(bps, bits == 8 ? 8u : 16u) << "12 bits travel in 16-bit samples";
        EXPECT_EQ(compression, 1u);
        // With a single strip the value field is the offset of the samples. With several it would
        // point to a table of offsets, and the loop below would read the wrong bytes.
        ASSERT_EQ(stripCount, 1u);
        for (size_t i = 0; i < pat.samples.size(); ++i) {
            // One running index covers all rows, so the rows must follow each other without
            // padding. At 16 bits, sample 9, the first of row 1, is at byte 18 of the strip.
            uint32_t v = bits == 8 ? t.at(stripValue + i) : Le16(t, stripValue + 2 * i);
            ASSERT_EQ(v, pat.samples[i]) << "sample " << i;
        }
    }
}

TEST(TiffFile, ReadByLibtiffAndItsTools) {
    LeadControl ctl;
    auto pat = leadtest::Pattern(21, 11, 16);
    ctl.SetImage(pat);
    const std::string path = bx::testing::MakeTempDir("tiff") + "/control.tif";
    leadtest::WriteFile(path, SaveThroughDispatch(ctl, 16));

    // The tools are looked up on the PATH; a missing one gives status 127 and fails the check
    // below.
    int status = -1;
    std::string info = leadtest::Run({"tiffinfo", path}, status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Image Width: 21 Image Length: 11"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
    EXPECT_NE(info.find("min-is-black"), std::string::npos) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;

    std::string dump = leadtest::Run({"tiffdump", path}, status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("<little-endian>"), std::string::npos) << dump;

    // libtiff's decoded strip bytes: the little-endian samples, row after row.
    std::string data = leadtest::Run({"tiffinfo", "-d", path}, status);
    EXPECT_EQ(status, 0) << data;
    size_t at = data.find("Strip 0:");
    ASSERT_NE(at, std::string::npos) << data;
    std::vector<uint8_t> strip;
    // Skips the eight characters of the label and reads the rest as hex byte pairs. A second
    // strip's label would make stoul throw, so this also depends on the image being one strip.
    std::istringstream hex(data.substr(at + 8));
    std::string word;
    while (hex >> word) strip.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    // 21 x 11 samples of two bytes each make 462 bytes.
    ASSERT_EQ(strip.size(), pat.samples.size() * 2);
    for (size_t i = 0; i < pat.samples.size(); ++i)
        ASSERT_EQ(Le16(strip, 2 * i), pat.samples[i]) << "sample " << i;
}

// A 12-bit TIFF with packed samples, three bytes for each pair, as the
// image handler writes them, loads as a 12-bit image.
TEST(TiffFile, PackedTwelveBitTiffLoads) {
    const std::string path = bx::testing::MakeTempDir("tiff12") + "/packed.tif";
    const uint16_t s[3] = {0xABC, 0x123, 0x456};
    // Each row is packed by itself: 0xABC and 0x123 become AB C1 23, then 0x456 becomes 45 60,
    // with a zero half byte filling the row to 5 bytes. Row 1 therefore starts at byte 5, and a
    // reader that ran on through the padding would get its samples wrong.
    const std::vector<uint8_t> rows = {0xAB, 0xC1, 0x23, 0x45, 0x60, 0xAB, 0xC1, 0x23, 0x45, 0x60};
    // Each entry is tag, type, count and value, where type 3 is 16-bit and 4 is 32-bit. The strip
    // offset adds the header, entry count, seven entries and the next-directory link: 8 + 2 + 84 +
    // 4 = 98. A new entry changes both this sum and the 7 in the header bytes below.
    const uint32_t entries[][4] = {{256, 4, 1, 3}, {257, 4, 1, 2}, {258, 3, 1, 12}, {262, 3, 1, 1},
                                   {273, 4, 1, 8 + 2 + 7 * 12 + 4}, {278, 4, 1, 2}, {279, 4, 1, 10}};
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0, 7, 0};
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4);
    }
    // A zero link marks this as the last directory.
    put(0, 4);
    f.insert(f.end(), rows.begin(), rows.end());
    leadtest::WriteFile(path, f);

    LeadControl ctl;
    ASSERT_EQ(ctl.Call(dispid::Load, path, 0, 0, 1).ToLong(), 0);
    EXPECT_EQ(ctl.BitsPerPixel(), 12);
    ASSERT_EQ(ctl.Image()->samples.size(), 6u);
    // Both rows hold the same three samples, hence the remainder.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ctl.Image()->samples[i], s[i % 3]);
}

// Blocks that hold no image are refused with a failure code; the control
// keeps what it held, and nothing is left allocated.
TEST(TiffMemory, NonImagesRefusedCleanly) {
    LeadControl good;
    good.SetImage(leadtest::Pattern(30, 20, 16));
    auto tiff = SaveThroughDispatch(good, 16);

    std::vector<uint8_t> truncated(tiff.begin(), tiff.begin() + ptrdiff_t(tiff.size() / 2));
    // The header alone names a directory that lies past the end of the data.
    std::vector<uint8_t> headerOnly(tiff.begin(), tiff.begin() + 8);
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    std::vector<uint8_t> hugeClaim = tiff;
    // Width entry rewritten to claim 60000 x 60000 pixels.
    for (size_t i = 0, ifd = Le32(tiff, 4), n = Le16(tiff, ifd); i < n; ++i) {
        size_t e = ifd + 2 + i * 12;
        uint16_t tag = Le16(tiff, e);
        if (tag == 256 || tag == 257) {
            // 60000 is 0xEA60, stored low byte first as 60 EA 00 00. At two bytes a sample the
            // claim comes to 7.2 billion bytes, more than 32 bits can count, so the size check
            // must not wrap around.
            hugeClaim[e + 2] = 4;  // LONG
            hugeClaim[e + 8] = 0x60;
            hugeClaim[e + 9] = 0xEA;
            hugeClaim[e + 10] = 0;
            hugeClaim[e + 11] = 0;
        }
    }

    const size_t live = bx::GlobalLiveBlocks();
    for (const auto* bytes : {&truncated, &headerOnly, &text, &hugeClaim}) {
        LeadControl ctl;
        // The 4-wide image differs from the 30-wide one in the blocks, so a width of 4 afterwards
        // shows that the refused load replaced nothing.
        ctl.SetImage(leadtest::Pattern(4, 4, 8));
        HGLOBAL h = Block(*bytes);
        std::vector<com::Variant> load{int32_t(h), int32_t(0), int32_t(0), int32_t(1), int32_t(bytes->size())};
        EXPECT_NE(ctl.Invoke(dispid::LoadMemory, load).ToLong(), 0);
        EXPECT_NE(ctl.Call(dispid::GetMemInfo, int32_t(h), 0, int32_t(bytes->size())).ToLong(), 0);
        EXPECT_EQ(ctl.BitmapWidth(), 4) << "the old image stays";
        GlobalFree(h);
    }
    // A size larger than the block is bounded by the block.
    HGLOBAL h = Block(truncated);
    LeadControl ctl;
    // The claimed size is four times the full file while the block holds only half of it, so the
    // load has to fail as it did for the truncated bytes.
    EXPECT_NE(ctl.Call(dispid::LoadMemory, int32_t(h), 0, 0, 1, int32_t(tiff.size() * 4)).ToLong(), 0);
    GlobalFree(h);
    // A handle that is no block.
    EXPECT_NE(ctl.Call(dispid::LoadMemory, 0, 0, 0, 1, 0).ToLong(), 0);
    EXPECT_NE(ctl.Call(dispid::GetMemInfo, int32_t(0x7777), 0, 10).ToLong(), 0);
    // This control never had an image, so after the refused loads its bitmap handle is still 0.
    EXPECT_EQ(ctl.Bitmap(), 0u);
    EXPECT_EQ(bx::GlobalLiveBlocks(), live);
}

TEST(TiffMemory, SaveWithoutImageAllocatesNothing) {
    const size_t live = bx::GlobalLiveBlocks();
    LeadControl ctl;
    // The handle slot starts at 99 so that the check for 0 below proves the failed save cleared
    // it, leaving no stale handle for a caller to use or free.
    std::vector<com::Variant> save{int32_t(99), int32_t(3), int32_t(16), int32_t(-1), int32_t(0)};
    EXPECT_NE(ctl.Invoke(dispid::SaveMemory, save).ToLong(), 0);
    EXPECT_EQ(save[0].ToLong(), 0);
    EXPECT_EQ(bx::GlobalLiveBlocks(), live);
}

// Saving at another depth than the image's own, as the enhancement step asks.
TEST(TiffMemory, SavesAtRequestedDepth) {
    LeadControl ctl;
    auto pat = leadtest::Pattern(5, 3, 16);
    ctl.SetImage(pat);
    auto t = SaveThroughDispatch(ctl, 8);
    HGLOBAL h = Block(t);
    LeadControl back;
    // The size passed is 0, yet the load must succeed, so the length has to come from the block
    // itself.
    ASSERT_EQ(back.Call(dispid::LoadMemory, int32_t(h), 0, 0, 1, 0).ToLong(), 0);
    GlobalFree(h);
    EXPECT_EQ(back.BitsPerPixel(), 8);
    // Going from 16 to 8 bits keeps the high byte without rounding: 0x12FF becomes 0x12, not 0x13.
    for (size_t i = 0; i < pat.samples.size(); ++i) EXPECT_EQ(back.Image()->samples[i], pat.samples[i] >> 8);
}
