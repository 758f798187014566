// TIFF writing and reading, and raw sample blocks.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "image_handler/tests/support/image_support.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/paths.h"

namespace {

using imgtest::BlockBytes;
using imgtest::Current;
using imgtest::Image;
using imgtest::MakeBlock;
using imgtest::Put;
using imgtest::ReadFile;
using imgtest::WriteFile;
using Bytes = std::vector<uint8_t>;

// The fixed 200-byte header for a 3 x 2 image, written out from the layout:
// signature, directory at 8, nine entries, no next directory, then the four
// unused words 1, 72, 1, 200 at offset 160.
Bytes ExpectedHeader3x2(uint8_t bits, uint8_t stripBytes) {
    Bytes h = {
        0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // II, 42, directory at 8
        0x09, 0x00,                                      // nine entries
        0xFE, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 254 LONG 0
        0x00, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // 256 LONG 3
        0x01, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 257 LONG 2
        0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, bits, 0x00, 0x00, 0x00,  // 258 SHORT
        0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 262 SHORT 1
        0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00,  // 273 LONG 200
        0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 277 SHORT 1
        0x16, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 278 LONG 2
        0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, stripBytes, 0x00, 0x00, 0x00,  // 279
        0x00, 0x00, 0x00, 0x00,  // no next directory
    };
    // The entries and the next-directory word end at byte 8 + 2 + 9 * 12 + 4 = 122. Zeros fill the
    // rest up to 200, the strip offset that tag 273 names.
    h.resize(200, 0);
    const uint8_t words[16] = {1, 0, 0, 0, 72, 0, 0, 0, 1, 0, 0, 0, 200, 0, 0, 0};
    // Covers bytes 160 to 175 as four little-endian 32-bit words; the bytes on both sides stay
    // zero, so the header comparison pins them too.
    for (size_t i = 0; i < sizeof words; ++i) h[160 + i] = words[i];
    return h;
}

// A known image paired with the exact bytes its pixel data must take on disk. The expected bytes
// are typed in rather than computed, so a packing mistake cannot be repeated in the expectation.
struct Golden {
    Image image;
    Bytes pixels;  // the pixel data after the header, by hand
};

// Built member by member: GCC 12 at -O3 warns falsely about nested braced
// lists of these.
Golden Case(int32_t width, int32_t height, int32_t bits, std::vector<uint16_t> samples, Bytes pixels) {
    Golden g;
    g.image.width = width;
    g.image.height = height;
    g.image.bits = bits;
    g.image.samples = std::move(samples);
    g.pixels = std::move(pixels);
    return g;
}

// The images must all be 3 x 2, since ExpectedHeader3x2 hard-codes that size. Its two variable
// fields are one byte each, which the strip sizes here, 6, 10 and 12, fit.
std::vector<Golden> GoldenCases() {
    std::vector<Golden> cases;
    cases.push_back(Case(3, 2, 8, {1, 2, 3, 4, 5, 255}, {1, 2, 3, 4, 5, 255}));
    // Pairs packed most significant bits first; a last odd sample takes two bytes.
    cases.push_back(Case(3, 2, 12, {0xABC, 0x123, 0x456, 0x000, 0xFFF, 0x801},
                         {0xAB, 0xC1, 0x23, 0x45, 0x60, 0x00, 0x0F, 0xFF, 0x80, 0x10}));
    // Low byte first: 0x1234 becomes 34 12 and 0x8000 becomes 00 80.
    cases.push_back(Case(3, 2, 16, {0x1234, 0xABCD, 0, 65535, 1, 0x8000},
                         {0x34, 0x12, 0xCD, 0xAB, 0, 0, 0xFF, 0xFF, 1, 0, 0, 0x80}));
    return cases;
}

// The base fixture allows no global memory block to outlive a test, so the tests below free the
// handles they make with MakeBlock or receive from BX_GetMemImageTiff.
class TiffTest : public imgtest::ImageTest {};

// Compares complete output, header and pixels, so a changed tag, order or padding byte fails even
// if readers would still accept the file. The file and the memory form must match the same bytes.
TEST_F(TiffTest, WritesGoldenBytesToFileAndMemory) {
    for (const Golden& g : GoldenCases()) {
        SCOPED_TRACE(g.image.bits);
        // The pixel count goes into the header's strip byte count: at 12 bits a row of three
        // samples takes 36 bits, rounded up to 5 bytes, so two rows give 10.
        Bytes expected = ExpectedHeader3x2(static_cast<uint8_t>(g.image.bits),
                                           static_cast<uint8_t>(g.pixels.size()));
        expected.insert(expected.end(), g.pixels.begin(), g.pixels.end());
        Put(g.image);

        const std::string path = TempPath("golden.tif");
        ASSERT_EQ(BX_SaveImageTiff(path.c_str()), BX_OK);
        EXPECT_EQ(ReadFile(path), expected);

        HGLOBAL h = 0;
        int32_t size = 0;
        ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
        // GlobalSize may report more than was asked for, because an allocation can be rounded up.
        // The exact length is therefore checked through `size`, and the block only has to be large
        // enough.
        EXPECT_GE(GlobalSize(h), expected.size());
        EXPECT_EQ(BlockBytes(h, static_cast<size_t>(size)), expected);
        GlobalFree(h);
        // Writing leaves the image as it was.
        EXPECT_EQ(Current().samples, g.image.samples);
    }
}

// At 16 bits the size is 200 + 100 * 50 * 2 = 10200 bytes. The second half pins what the
// out-parameters hold when there is no image to write.
TEST_F(TiffTest, MemoryImageSizeAndNoImage) {
    ASSERT_EQ(BX_CreateTestImage(100, 50, 16), BX_OK);
    HGLOBAL h = 0;
    int32_t size = 0;
    ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);
    EXPECT_EQ(size, 10200);
    GlobalFree(h);

    ASSERT_EQ(BX_CloseImage(), BX_OK);
    // Recognisable values show which out-parameter is touched on failure: the handle must be reset
    // to 0, so a caller cannot free a stale one, while the size must stay as it was.
    h = 77;
    size = 123;
    EXPECT_EQ(BX_GetMemImageTiff(&h, &size), BX_ERR_NO_IMAGE);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(size, 123);
    EXPECT_EQ(BX_SaveImageTiff(TempPath("none.tif").c_str()), BX_ERR_NO_IMAGE);
}

// The image is created first, so the save refusals come from the path and not from an empty store.
TEST_F(TiffTest, SaveRefusesMissingPathsAndFoldersThatDoNotExist) {
    ASSERT_EQ(BX_CreateTestImage(4, 4, 8), BX_OK);
    EXPECT_EQ(BX_SaveImageTiff(nullptr), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_SaveImageTiff(""), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_SaveImageTiff(TempPath("no/such/folder/x.tif").c_str()), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_LoadImageTiff(nullptr), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_LoadImageTiff(""), BX_ERR_ARGUMENT);
    // A path that cannot be opened keeps the current image.
    EXPECT_EQ(BX_LoadImageTiff(TempPath("missing.tif").c_str()), BX_ERR_ARGUMENT);
    EXPECT_EQ(Current().width, 4);
}

// Saves under a drive path and looks for the file where bx::HostPath places it. Six samples at 12
// bits take 72 bits, or 9 bytes, for each of the two rows.
TEST_F(TiffTest, WindowsPathsAreMapped) {
    ASSERT_EQ(BX_CreateTestImage(6, 2, 12), BX_OK);
    ASSERT_EQ(BX_SaveImageTiff("C:\\RAW1.TIF"), BX_OK);
    EXPECT_EQ(ReadFile(bx::HostPath("C:\\RAW1.TIF")).size(), 200u + 2 * 9);
    ASSERT_EQ(BX_CloseImage(), BX_OK);
    // Loads by a name in different case, so the mapping has to lead both spellings to the same
    // host file.
    ASSERT_EQ(BX_LoadImageTiff("c:\\raw1.tif"), BX_OK);
    // Index 5 is the last column of the first row; integer division gives 5 * 4095 / 6 = 3412.
    // Matching it shows that the file's samples came back after the store was closed.
    EXPECT_EQ(Current().samples[5], 5 * 4095 / 6);
}

// A ramp of distinct values that spans the depth and has an odd width.
Image Pattern(int32_t w, int32_t h, int32_t bits) {
    Image img{w, h, bits, {}};
    // The largest sample value at the given depth; the generated values lie in 0 to m.
    const uint32_t m = bits == 8 ? 255 : bits == 12 ? 4095 : 65535;
    // The unsigned product wraps modulo 2^32, which scatters the values yet gives the same ones on
    // each run. At 8 bits, i = 2 wraps to 1013904226, shifts down to 7921126 and leaves 230 modulo
    // 256. Values can repeat, as they must at 8 bits once there are more than 256 samples.
    for (int32_t i = 0; i < w * h; ++i) img.samples.push_back(static_cast<uint16_t>((i * 2654435761u >> 7) % (m + 1)));
    // Both ends of the range are forced in, so clamping or sign errors at the extremes show up.
    // This needs an image of at least two samples.
    img.samples[0] = 0;
    img.samples[1] = static_cast<uint16_t>(m);
    return img;
}

// The width of 37 makes a 12-bit row end in half a byte (444 bits, stored in 56 bytes), so a
// reader that forgets the row padding drifts from the second row on.
TEST_F(TiffTest, RoundTripsThroughFileAndMemory) {
    for (int32_t bits : {8, 12, 16}) {
        SCOPED_TRACE(bits);
        const Image img = Pattern(37, 11, bits);
        Put(img);
        const std::string path = TempPath("rt.tif");
        ASSERT_EQ(BX_SaveImageTiff(path.c_str()), BX_OK);
        HGLOBAL h = 0;
        int32_t size = 0;
        ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);

        // Closing before each load makes sure that the samples compared come from the file or the
        // block and not from the image still in the store. The memory copy had to be taken before
        // this.
        ASSERT_EQ(BX_CloseImage(), BX_OK);
        ASSERT_EQ(BX_LoadImageTiff(path.c_str()), BX_OK);
        Image back = Current();
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 11);
        EXPECT_EQ(back.bits, bits);
        EXPECT_EQ(back.samples, img.samples);

        ASSERT_EQ(BX_CloseImage(), BX_OK);
        // A size of 0 stands for the block's own size.
        ASSERT_EQ(BX_LoadMemImageTiff(h, 0), BX_OK);
        EXPECT_EQ(Current().samples, img.samples);
        GlobalFree(h);
    }
}

TEST_F(TiffTest, TwelveBitSamplesAboveRangeAreWrittenAsFullScale) {
    // Raw words kept as given may exceed 4095; packing must not let them spill
    // into the neighbouring sample.
    Put({3, 1, 12, {0xFFFF, 0x0123, 0x1456}});
    HGLOBAL h = 0;
    int32_t size = 0;
    ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);
    const Bytes b = BlockBytes(h, static_cast<size_t>(size));
    // 0xFFFF becomes FFF, 0x0123 stays 123 and 0x1456 becomes FFF, which pack to FF F1 23 and FF
    // F0. Masking to 12 bits instead of clamping would turn the last sample into 456.
    EXPECT_EQ(Bytes(b.begin() + 200, b.end()), (Bytes{0xFF, 0xF1, 0x23, 0xFF, 0xF0}));
    GlobalFree(h);

    // The same in rows long enough to be packed many samples at a time.
    Image wide{45, 2, 12, {}};
    // Every third sample is 0xF000 or more and must be clamped. The others reach at most 0x123 * 6
    // = 1746 and must pass unchanged, so both kinds meet within the same packing step.
    for (int32_t i = 0; i < 90; ++i) wide.samples.push_back(static_cast<uint16_t>(i % 3 ? 0x0123 * (i % 7) : 0xF000 + i));
    Put(wide);
    ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);
    ASSERT_EQ(BX_CloseImage(), BX_OK);
    ASSERT_EQ(BX_LoadMemImageTiff(h, 0), BX_OK);
    GlobalFree(h);
    std::vector<uint16_t> clamped = wide.samples;
    // The expectation is clamped from the original words, because the excess above 4095 cannot be
    // recovered from the file.
    for (uint16_t& v : clamped) v = std::min<uint16_t>(v, 4095);
    EXPECT_EQ(Current().samples, clamped);
}

// Samples of a libtiff scanline, unpacked bit by bit (most significant first).
std::vector<uint16_t> Unpack(const Bytes& line, int width, int bits) {
    std::vector<uint16_t> out;
    // Counts bits across the whole line and is not reset between samples, so a 12-bit sample may
    // start in the middle of a byte. Padding bits after the last sample are not read.
    size_t bit = 0;
    for (int x = 0; x < width; ++x) {
        uint32_t v = 0;
        if (bits == 16) {
            uint16_t w;
            std::memcpy(&w, line.data() + 2 * x, 2);  // libtiff hands host order
            out.push_back(w);
            continue;
        }
        // Byte bit / 8 is read from its top bit down. For the line AB C1 23 the first sample takes
        // bits 0 to 11 and gives 0xABC; the second starts at bit 12, the low half of the second
        // byte, and gives 0x123.
        for (int k = 0; k < bits; ++k, ++bit) v = (v << 1) | ((line[bit / 8] >> (7 - bit % 8)) & 1);
        out.push_back(static_cast<uint16_t>(v));
    }
    return out;
}

// Decodes with an independent reader. A round trip through the library alone would pass if its
// writer and reader shared the same mistake.
TEST_F(TiffTest, LibtiffDecodesWrittenFilesToTheSameSamples) {
    // Widths of less than one packing step, of some steps and a part, odd and even.
    for (auto [bits, width] : {std::pair{8, 29}, {12, 29}, {16, 29}, {12, 7}, {12, 64}, {12, 101}}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
        const Image img = Pattern(width, 7, bits);
        Put(img);
        const std::string path = TempPath("lt.tif");
        ASSERT_EQ(BX_SaveImageTiff(path.c_str()), BX_OK);

        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint32_t w = 0, h = 0;
        uint16_t bps = 0, spp = 0, comp = 0, photo = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
        // The defaulted getter fills in the standard's value for an absent tag. The written
        // directory has no compression entry (259), so a plain TIFFGetField would leave `comp` at
        // 0.
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        EXPECT_EQ(w, static_cast<uint32_t>(width));
        EXPECT_EQ(h, 7u);
        EXPECT_EQ(bps, bits);
        EXPECT_EQ(spp, 1);
        EXPECT_EQ(comp, COMPRESSION_NONE);
        EXPECT_EQ(photo, PHOTOMETRIC_MINISBLACK);
        std::vector<uint16_t> all;
        // The buffer holds one packed row including its padding; at 12 bits a width of 29 needs
        // 348 bits, so 44 bytes.
        Bytes line(static_cast<size_t>(TIFFScanlineSize(t)));
        for (uint32_t y = 0; y < h; ++y) {
            ASSERT_EQ(TIFFReadScanline(t, line.data(), y, 0), 1);
            // Unpacking row by row drops each row's padding, which leaves `all` in the same
            // row-major order as the image's samples.
            const auto row = Unpack(line, width, bits);
            all.insert(all.end(), row.begin(), row.end());
        }
        TIFFClose(t);
        EXPECT_EQ(all, img.samples);
    }
}

TEST_F(TiffTest, LibtiffToolsAcceptWrittenFiles) {
    const std::string info = imgtest::FindProgram("tiffinfo");
    const std::string dump = imgtest::FindProgram("tiffdump");
    // Both tools are needed, so the test is skipped, not failed, when either one is missing.
    if (info.empty() || dump.empty()) GTEST_SKIP() << "libtiff-tools are not installed";
    Put({3, 2, 12, {0xABC, 0x123, 0x456, 0, 0xFFF, 0x801}});
    const std::string path = TempPath("tools.tif");
    ASSERT_EQ(BX_SaveImageTiff(path.c_str()), BX_OK);

    std::string out;
    ASSERT_EQ(imgtest::RunProgram({info, path}, out), 0) << out;
    EXPECT_NE(out.find("Image Width: 3 Image Length: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("Bits/Sample: 12"), std::string::npos) << out;
    EXPECT_NE(out.find("Compression Scheme: None"), std::string::npos) << out;
    EXPECT_NE(out.find("min-is-black"), std::string::npos) << out;

    // Clears the first tool's text, so it cannot satisfy the checks on the second.
    out.clear();
    ASSERT_EQ(imgtest::RunProgram({dump, path}, out), 0) << out;
    // The expected text gives each tag's type, count and value. The strip byte count of 10 is two
    // rows of 5 bytes, three 12-bit samples needing 4.5 bytes rounded up.
    for (const char* line : {"ImageWidth (256) LONG (4) 1<3>", "ImageLength (257) LONG (4) 1<2>",
                             "BitsPerSample (258) SHORT (3) 1<12>", "StripOffsets (273) LONG (4) 1<200>",
                             "RowsPerStrip (278) LONG (4) 1<2>", "StripByteCounts (279) LONG (4) 1<10>"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// Writes an uncompressed grey image with libtiff in strips of `rowsPerStrip`.
void WriteWithLibtiff(const std::string& path, const Image& img, uint32_t rowsPerStrip) {
    // A failed ASSERT in this helper returns from the helper alone; the calling test carries on
    // and goes on to load whatever is at the path.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(img.bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The layout tags have to be set before the first scanline is written, because libtiff fixes
    // the strip layout from them at that point.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (int32_t y = 0; y < img.height; ++y) {
        Bytes line;
        for (int32_t x = 0; x < img.width; ++x) {
            const uint16_t v = img.samples[static_cast<size_t>(y * img.width + x)];
            if (img.bits == 8) {
                line.push_back(static_cast<uint8_t>(v));
            } else if (img.bits == 16) {
                line.resize(line.size() + 2);
                // The sample is copied in host byte order, which is what libtiff expects for
                // 16-bit scanlines.
                std::memcpy(line.data() + line.size() - 2, &v, 2);
            }
        }
        if (img.bits == 12) {
            // Packed by hand: libtiff writes 12-bit scanlines as given.
            line.assign(static_cast<size_t>((img.width * 12 + 7) / 8), 0);
            // Bits go in from the top of each byte, the mirror of Unpack: sample 1 starts at bit
            // 12, in the low half of byte 1. The line starts zeroed because bits are only ever
            // set, which also leaves the padding zero.
            size_t bit = 0;
            for (int32_t x = 0; x < img.width; ++x)
                for (int k = 11; k >= 0; --k, ++bit)
                    if ((img.samples[static_cast<size_t>(y * img.width + x)] >> k) & 1)
                        line[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        ASSERT_EQ(TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0), 1);
    }
    // Closing writes out the directory, so the file cannot be loaded before this.
    TIFFClose(t);
}

// With ten rows, 3 rows per strip gives strips of 3, 3, 3 and 1 and 7 gives 7 and 3, so the last
// strip is short. A value of 100 exceeds the height and must be read as a single strip of ten
// rows.
TEST_F(TiffTest, ReadsLibtiffFilesWithSeveralStrips) {
    for (auto [bits, width] : {std::pair{8, 13}, {12, 13}, {16, 13}, {12, 64}, {12, 101}}) {
        for (uint32_t rps : {1u, 3u, 7u, 100u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width << ", rows per strip " << rps);
            const Image img = Pattern(width, 10, bits);
            const std::string path = TempPath("libtiff.tif");
            WriteWithLibtiff(path, img, rps);
            ASSERT_EQ(BX_LoadImageTiff(path.c_str()), BX_OK);
            const Image back = Current();
            EXPECT_EQ(back.bits, bits);
            EXPECT_EQ(back.samples, img.samples);
            // The same bytes from a memory block, its own size bounding the read.
            HGLOBAL h = MakeBlock(ReadFile(path));
            ASSERT_EQ(BX_LoadMemImageTiff(h, 0), BX_OK);
            EXPECT_EQ(Current().samples, img.samples);
            GlobalFree(h);
        }
    }
}

// A little-endian TIFF built entry by entry; values that do not fit the
// 4-byte field are placed after the directory.
struct Entry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    // The number of values becomes the entry's count field; the values themselves stay in the
    // entry if they take 4 bytes or fewer together.
    std::vector<uint32_t> values;
    uint32_t junkHigh = 0;  // bytes left in the unused half of a single SHORT
};

struct Built {
    Bytes bytes;
    // Equals the size of `bytes`. It depends on the number and types of the entries and values,
    // not on what the values are, so rebuilding with changed values keeps it.
    uint32_t dataOffset;  // where the caller's pixel data goes
};

// Layout: 8 header bytes, the entry count at 8, entries of 12 bytes from 10, a zero next-directory
// word, then the tables. Entries keep the caller's order and are not sorted by tag. `order`
// changes the first two bytes alone; the numbers stay little-endian.
Built BuildTiff(const std::vector<Entry>& entries, const char* order = "II") {
    Bytes b = {static_cast<uint8_t>(order[0]), static_cast<uint8_t>(order[1]), 42, 0, 8, 0, 0, 0};
    // Both writers index into `b` at every call instead of holding a pointer, so they stay valid
    // when a later resize moves the storage.
    auto put16 = [&](size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    // Four entries, for example, give 8 + 2 + 48 + 4 = 62, which is also the data offset when no
    // table is needed.
    const size_t dirEnd = 8 + 2 + 12 * entries.size() + 4;
    b.resize(dirEnd, 0);
    put16(8, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const size_t at = 10 + 12 * i;
        const size_t size = e.type == 3 ? 2 : 4;
        put16(at, e.tag);
        put16(at + 2, e.type);
        put32(at + 4, static_cast<uint32_t>(e.values.size()));
        // Two SHORT values fill the 4-byte field exactly and stay inline; four of them need 8
        // bytes and go to a table.
        if (e.values.size() * size <= 4) {
            for (size_t k = 0; k < e.values.size(); ++k) {
                if (size == 2) put16(at + 8 + 2 * k, e.values[k]);
                else put32(at + 8, e.values[k]);
            }
            if (size == 2 && e.values.size() == 1) put16(at + 10, e.junkHigh);
        } else {
            // A table is appended at the current end, and the field then holds its position
            // instead of a value.
            const size_t pos = b.size();
            put32(at + 8, static_cast<uint32_t>(pos));
            b.resize(pos + e.values.size() * size, 0);
            for (size_t k = 0; k < e.values.size(); ++k) {
                if (size == 2) put16(pos + 2 * k, e.values[k]);
                else put32(pos + 4 * k, e.values[k]);
            }
        }
    }
    return {b, static_cast<uint32_t>(b.size())};
}

// Runs the same bytes through the file and the memory reader and records a failure if their codes
// differ. The memory load comes second, so the current image seen by the caller afterwards is the
// one it left.
int32_t LoadBytes(const Bytes& bytes, const std::string& path) {
    WriteFile(path, bytes);
    const int32_t fileRc = BX_LoadImageTiff(path.c_str());
    HGLOBAL h = MakeBlock(bytes);
    const int32_t memRc = BX_LoadMemImageTiff(h, 0);
    GlobalFree(h);
    EXPECT_EQ(fileRc, memRc) << "file and memory readers disagree";
    return memRc;
}

TEST_F(TiffTest, ReadsShortStripOffsetsAndNoRowsPerStrip) {
    // 4 x 4 at 8 bits, three strips of two rows given as SHORT offsets in a
    // table, and a single strip without RowsPerStrip.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<uint16_t> samples(pixels.begin(), pixels.end());
    {
        // Offsets are patched once the directory's size is known.
        std::vector<Entry> e = {{256, 3, {4}}, {257, 3, {4}}, {258, 3, {8}},
                                {278, 3, {2}}, {273, 3, {0, 0}}};
        // The first build serves to learn the data offset. Changing the values does not move it,
        // so the second build can hold the real offsets.
        Built t = BuildTiff(e);
        // Five entries and two inline SHORTs put the data at 74. The first strip, holding rows 0
        // and 1, is at 82 and the second at 74, so a reader that ignores the offsets and reads
        // straight on swaps the halves.
        e[4].values = {t.dataOffset + 8, t.dataOffset};  // strips stored in reverse order
        t = BuildTiff(e);
        t.bytes.insert(t.bytes.end(), pixels.begin() + 8, pixels.end());
        t.bytes.insert(t.bytes.end(), pixels.begin(), pixels.begin() + 8);
        ASSERT_EQ(LoadBytes(t.bytes, TempPath("short2.tif")), BX_OK);
        EXPECT_EQ(Current().samples, samples);
    }
    {
        std::vector<Entry> e = {{256, 4, {4}}, {257, 4, {4}}, {258, 3, {8}},
                                {278, 4, {1}}, {273, 3, {0, 0, 0, 0}}};
        Built t = BuildTiff(e);
        const uint32_t d = t.dataOffset;
        // Four SHORT offsets need a table of 8 bytes at 74, which puts the data at 82. With one
        // row per strip the strips are 4 bytes apart: 82, 86, 90 and 94.
        e[4].values = {d, d + 4, d + 8, d + 12};
        t = BuildTiff(e);
        t.bytes.insert(t.bytes.end(), pixels.begin(), pixels.end());
        ASSERT_EQ(LoadBytes(t.bytes, TempPath("short4.tif")), BX_OK);
        EXPECT_EQ(Current().samples, samples);
    }
    {
        // Without tag 278 the single strip has to be taken as the whole image, 16 bytes from
        // offset 62.
        std::vector<Entry> e = {{256, 4, {4}}, {257, 4, {4}}, {258, 3, {8}}, {273, 4, {0}}};
        Built t = BuildTiff(e);
        e[3].values = {t.dataOffset};
        t = BuildTiff(e);
        t.bytes.insert(t.bytes.end(), pixels.begin(), pixels.end());
        ASSERT_EQ(LoadBytes(t.bytes, TempPath("norps.tif")), BX_OK);
        EXPECT_EQ(Current().samples, samples);
    }
}

TEST_F(TiffTest, ShortValuesIgnoreTheUnusedHalfOfTheField) {
    // Width and height as SHORT with stray bytes after the value; reading the
    // whole field would make a 65539-wide image.
    std::vector<Entry> e = {{256, 3, {3}, 1}, {257, 3, {1}, 0xFFFF}, {258, 3, {16}, 0x0100},
                            {273, 4, {0}}};
    Built t = BuildTiff(e);
    e[3].values = {t.dataOffset};
    t = BuildTiff(e);
    const Bytes pixels = {1, 0, 2, 0, 3, 0};
    t.bytes.insert(t.bytes.end(), pixels.begin(), pixels.end());
    ASSERT_EQ(LoadBytes(t.bytes, TempPath("shortjunk.tif")), BX_OK);
    const Image img = Current();
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.bits, 16);
    EXPECT_EQ(img.samples, (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(TiffTest, RefusalsLeaveNoCurrentImage) {
    // Builds a small file around one deviation. The strip offset is fixed at 200 and the file is
    // filled with 7 up to 260 bytes, enough for the default 4 x 2 image at 8 bits. Extra entries
    // follow the basic ones, so a repeated tag, such as 258 or 273, stands in the directory twice.
    auto base = [](std::vector<Entry> extra, uint32_t w = 4, uint32_t h = 2, uint32_t bits = 8) {
        std::vector<Entry> e = {{256, 4, {w}}, {257, 4, {h}}, {258, 3, {bits}}, {273, 4, {200}}};
        e.insert(e.end(), extra.begin(), extra.end());
        Built t = BuildTiff(e);
        t.bytes.resize(260, 7);
        return t.bytes;
    };
    Bytes valid = base({});
    Bytes bigEndian = valid;
    // Only the byte order mark changes; the numbers stay little-endian. The expected refusal
    // covers the mark itself.
    bigEndian[0] = bigEndian[1] = 'M';
    Bytes wrongMagic = valid;
    wrongMagic[2] = 43;
    Bytes mixedOrder = valid;
    mixedOrder[1] = 'M';
    Bytes zeroEntries = valid;
    zeroEntries[8] = zeroEntries[9] = 0;
    // Pairs each file with the code both readers must return. In "strips in the header" the second
    // 273 entry has to win, since the first alone would cover one of the two rows. The huge width
    // still fits a signed 32-bit integer, but one row at 16 bits would take 4294967294 bytes.
    const std::map<std::string, std::pair<Bytes, int32_t>> cases = {
        {"valid", {valid, BX_OK}},
        {"MM", {bigEndian, BX_ERR_NOT_TIFF}},
        {"IM", {mixedOrder, BX_ERR_NOT_TIFF}},
        {"magic 43", {wrongMagic, BX_ERR_NOT_TIFF}},
        {"no entries", {zeroEntries, BX_ERR_NOT_TIFF}},
        {"compressed", {base({{259, 3, {5}}}), BX_ERR_COMPRESSED}},
        {"compression none", {base({{259, 3, {1}}}), BX_OK}},
        {"strips in the header", {base({{278, 4, {1}}, {273, 4, std::vector<uint32_t>(2, 0)}}), BX_OK}},
        {"4 bits", {base({}, 4, 2, 4), BX_ERR_BITS}},
        {"10 bits", {base({}, 4, 2, 10), BX_ERR_BITS}},
        {"no width", {base({}, 0, 2, 8), BX_ERR_NOT_TIFF}},
        {"no height", {base({}, 4, 0, 8), BX_ERR_NOT_TIFF}},
        {"no bits", {base({}, 4, 2, 0), BX_ERR_NOT_TIFF}},
        {"three samples per pixel", {base({{277, 3, {3}}}), BX_ERR_NOT_TIFF}},
        {"RGB bits", {base({{277, 3, {3}}, {258, 3, {8, 8, 8}}}), BX_ERR_NOT_TIFF}},
        {"width 2^31", {base({}, 0x80000000u, 2, 8), BX_ERR_NOT_TIFF}},
        {"huge width", {base({}, 0x7FFFFFFFu, 2, 16), BX_ERR_NOT_TIFF}},
        // 70000 x 70000 wraps to a small 32-bit product.
        {"huge product", {base({}, 70000, 70000, 8), BX_ERR_NOT_TIFF}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        // Gives each case a current image to lose; without it a refusal that kept the image would
        // look the same as one that cleared it.
        ASSERT_EQ(BX_CreateTestImage(2, 2, 8), BX_OK);
        EXPECT_EQ(LoadBytes(c.first, TempPath("refuse.tif")), c.second);
        int32_t w, h, b;
        // These refusals clear the store, whereas ExpectRefusedKeeping requires the image to
        // survive. Both kinds can return BX_ERR_NOT_TIFF, so the code alone does not tell a caller
        // whether an image is left.
        EXPECT_EQ(BX_GetDimensions(&w, &h, &b), c.second == BX_OK ? BX_OK : BX_ERR_NO_IMAGE);
    }
}

TEST_F(TiffTest, StripCountBeyondTheFileIsRefused) {
    // A count of a billion strips whose table would lie far past the end.
    std::vector<Entry> e = {{256, 4, {4}}, {257, 4, {2}}, {258, 3, {8}}, {273, 4, {0}}};
    Built t = BuildTiff(e);
    // Entry 3 starts at 10 + 36 = 46, so its count is at bytes 50 to 53 and its value or table
    // offset at 54 to 57.
    t.bytes[10 + 12 * 3 + 4] = 0;
    // At 4 bytes per offset this count needs 2^32 bytes, which wraps to 0 in 32-bit arithmetic; a
    // bounds check done in 32 bits would let it through.
    t.bytes[10 + 12 * 3 + 7] = 0x40;  // count 0x40000000
    EXPECT_EQ(LoadBytes(t.bytes, TempPath("strips.tif")), BX_ERR_NOT_TIFF);
    // Three offsets whose table would start past the end.
    t.bytes[10 + 12 * 3 + 4] = 3;
    t.bytes[10 + 12 * 3 + 7] = 0;
    // The table offset becomes 240 in a file of 62 bytes.
    t.bytes[10 + 12 * 3 + 8] = 0xF0;
    EXPECT_EQ(LoadBytes(t.bytes, TempPath("strips.tif")), BX_ERR_NOT_TIFF);
    // ... or run over it.
    t.bytes[10 + 12 * 3 + 8] = static_cast<uint8_t>(t.bytes.size() - 8);
    EXPECT_EQ(LoadBytes(t.bytes, TempPath("strips.tif")), BX_ERR_NOT_TIFF);
    // Inside the file, the table is read; its three strips without a rows
    // per strip entry then supply no row of the image.
    t.bytes[10 + 12 * 3 + 8] = static_cast<uint8_t>(t.bytes.size() - 12);
    ASSERT_EQ(BX_CreateTestImage(3, 3, 8), BX_OK);
    EXPECT_EQ(LoadBytes(t.bytes, TempPath("strips.tif")), BX_ERR_NOT_TIFF);
    EXPECT_EQ(Current().width, 3);
}

// Loads through the file form and the memory form; each must refuse with the
// code and leave `kept` as the current image.
void ExpectRefusedKeeping(const Bytes& bytes, const std::string& path, const Image& kept) {
    // The kept image is put back before each of the two loads, so the memory check does not depend
    // on what the file load did.
    WriteFile(path, bytes);
    Put(kept);
    EXPECT_EQ(BX_LoadImageTiff(path.c_str()), BX_ERR_NOT_TIFF) << "file";
    EXPECT_EQ(Current().samples, kept.samples) << "file";
    EXPECT_EQ(Current().bits, kept.bits) << "file";
    // The block is larger than the size given; the rest must not be read.
    Bytes block = bytes;
    // A reader that went by the block's size instead of the size passed would find enough bytes
    // here and succeed, with 0xEE as samples.
    block.resize(bytes.size() + 4096, 0xEE);
    HGLOBAL mem = MakeBlock(block);
    Put(kept);
    EXPECT_EQ(BX_LoadMemImageTiff(mem, static_cast<int32_t>(bytes.size())), BX_ERR_NOT_TIFF) << "memory";
    GlobalFree(mem);
    EXPECT_EQ(Current().samples, kept.samples) << "memory";
    EXPECT_EQ(Current().width, kept.width) << "memory";
}

TEST_F(TiffTest, DataEndingBeforeTheImageIsRefusedAndKeepsTheCurrentImage) {
    const Image kept = Pattern(5, 4, 16);
    for (int32_t bits : {8, 12, 16}) {
        Put(Pattern(10, 6, bits));
        HGLOBAL h = 0;
        int32_t size = 0;
        ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);
        const Bytes whole = BlockBytes(h, static_cast<size_t>(size));
        GlobalFree(h);
        // Ten samples take 10, 15 or 20 bytes by depth, without padding. For 12 bits the cut in
        // the third row falls at 200 + 30 + 7 = 237 of 290 bytes.
        const size_t rowBytes = bits == 8 ? 10 : bits == 12 ? 15 : 20;
        // The cuts fall in each region of the written layout: the 8-byte header, the entries, the
        // gap between the directory's end at 122 and the pixels at 200, and the pixel data.
        const std::map<std::string, size_t> cuts = {
            {"in the header", 7},
            {"in the directory", 40},
            {"after the directory", 150},
            {"in the third row", 200 + 2 * rowBytes + rowBytes / 2},
            {"one byte short", whole.size() - 1},
        };
        for (const auto& [name, at] : cuts) {
            SCOPED_TRACE(testing::Message() << bits << " bits, cut " << name);
            ExpectRefusedKeeping(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at)),
                                 TempPath("cut.tif"), kept);
        }
        // The whole file still loads.
        SCOPED_TRACE(bits);
        EXPECT_EQ(LoadBytes(whole, TempPath("whole.tif")), BX_OK);
    }
    // References past the end: the directory, the strip offsets table, the
    // strips; and strips that cover fewer rows than the image has.
    std::vector<Entry> e = {{256, 4, {4}}, {257, 4, {2}}, {258, 3, {8}}, {273, 4, {200}}};
    Bytes valid = BuildTiff(e).bytes;
    // Exactly 200 + 4 * 2 bytes, so the control load at the end also shows that data ending right
    // at the last sample is enough.
    valid.resize(208, 7);
    Bytes dirOutside = valid;
    // Moves the directory offset to 0xFFF0, far past the 208 bytes present.
    dirOutside[4] = 0xF0;
    dirOutside[5] = 0xFF;
    e[3].values = {1000, 2000};
    Bytes stripsOutside = BuildTiff(e).bytes;
    stripsOutside.resize(260, 7);
    // The strip itself lies inside the file, but with one row per strip it supplies the first of
    // two rows and leaves the second without data.
    e[3].values = {200};
    e.push_back({278, 4, {1}});
    Bytes rowMissing = BuildTiff(e).bytes;
    rowMissing.resize(260, 7);
    for (const auto& [name, bytes] : std::map<std::string, Bytes>{
             {"directory past the end", dirOutside}, {"strips past the end", stripsOutside},
             {"one strip of one row for two", rowMissing}}) {
        SCOPED_TRACE(name);
        ExpectRefusedKeeping(bytes, TempPath("refs.tif"), kept);
    }
    SCOPED_TRACE("valid");
    EXPECT_EQ(LoadBytes(valid, TempPath("valid.tif")), BX_OK);
}

// On some systems a folder can be opened like a file and fails only when read. It must be refused
// with the same code as a missing path, not as a malformed TIFF, and must leave the image alone.
TEST_F(TiffTest, AFolderCannotBeOpenedForReading) {
    const Image kept = Pattern(5, 4, 12);
    Put(kept);
    const std::string folder = TempPath("folder.tif");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(BX_LoadImageTiff(folder.c_str()), BX_ERR_ARGUMENT);
    EXPECT_EQ(Current().samples, kept.samples);
    EXPECT_EQ(Current().bits, 12);
}

TEST_F(TiffTest, MemoryReaderChecksItsBlock) {
    ASSERT_EQ(BX_CreateTestImage(3, 3, 8), BX_OK);
    // Three handles without usable data: none, one that was not allocated here, and a block of
    // zero bytes. They are argument errors and keep the current image.
    EXPECT_EQ(BX_LoadMemImageTiff(0, 0), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_LoadMemImageTiff(0xDEAD0000u, 0), BX_ERR_ARGUMENT);
    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_EQ(BX_LoadMemImageTiff(empty, 0), BX_ERR_ARGUMENT);
    GlobalFree(empty);
    EXPECT_EQ(Current().width, 3);

    HGLOBAL h = 0;
    int32_t size = 0;
    ASSERT_EQ(BX_GetMemImageTiff(&h, &size), BX_OK);
    // A size smaller than the directory: not readable.
    EXPECT_EQ(BX_LoadMemImageTiff(h, 60), BX_ERR_NOT_TIFF);
    // A size beyond the block counts as the block's own size.
    EXPECT_EQ(BX_LoadMemImageTiff(h, size + 1000), BX_OK);
    // A negative size is treated like 0, as the block's own size.
    EXPECT_EQ(BX_LoadMemImageTiff(h, -1), BX_OK);
    GlobalFree(h);
}

// One raw load: `in` is the word stored in the block, `out` the sample expected back, and
// `storedBits` the depth the image then reports.
struct RawCase {
    int32_t bits, mode;
    uint16_t in, out;
    int32_t storedBits;
};

TEST_F(TiffTest, RawModes) {
    // In mode 2 the sample sits in the top bits of the word: at 12 bits 0x1238 shifts down to
    // 0x123. Modes 0 and 1 take it from the low bits. Ten-bit samples are then multiplied by 4 to
    // fill 12 bits, so 0xFFC0 gives 1023 and then 4092.
    const RawCase cases[] = {
        {10, 2, 0xFFC0, 4092, 12}, {10, 0, 1023, 4092, 12}, {10, 1, 1023, 4092, 12},
        {10, 2, 0x0040, 4, 12},    {10, 0, 1, 4, 12},       {12, 2, 0xFFF0, 4095, 12},
        {12, 2, 0x1238, 0x123, 12}, {12, 0, 0x0ABC, 0xABC, 12}, {12, 1, 0x0ABC, 0xABC, 12},
        {16, 2, 0xFFFF, 0xFFFF, 16}, {16, 0, 0x1234, 0x1234, 16}, {8, 2, 200, 200, 8},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits mode " << c.mode << " in " << c.in);
        Bytes bytes;
        // Six equal samples fill the 3 x 2 image; at 8 bits a sample is one byte, otherwise a low
        // byte followed by a high byte.
        for (int i = 0; i < 6; ++i) {
            bytes.push_back(static_cast<uint8_t>(c.in));
            if (c.bits != 8) bytes.push_back(static_cast<uint8_t>(c.in >> 8));
        }
        HGLOBAL h = MakeBlock(bytes);
        // The raw loader is expected to return BX_ERR_NO_IMAGE even when it has taken the samples,
        // while a refusal returns BX_ERR_ARGUMENT. Success is therefore judged by the image read
        // back below.
        EXPECT_EQ(BX_LoadMemImageRaw(h, 0, 3, 2, c.bits, c.mode), BX_ERR_NO_IMAGE);
        GlobalFree(h);
        const Image img = Current();
        EXPECT_EQ(img.bits, c.storedBits);
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.samples, std::vector<uint16_t>(6, c.out));
    }
}

TEST_F(TiffTest, RawRefusalsKeepTheCurrentImage) {
    ASSERT_EQ(BX_CreateTestImage(2, 1, 8), BX_OK);
    HGLOBAL h = MakeBlock(Bytes(24, 1));  // 3 x 4 x 2 bytes exactly
    // Each row spoils one thing about a load that would fit the 24-byte block: a zero dimension,
    // the depth, the mode, the handle or the space needed. 65536 * 65536 wraps to 0 in 32 bits, so
    // the size check needs wider arithmetic.
    const struct {
        int32_t size, w, hgt, bits, mode;
        HGLOBAL handle;
    } bad[] = {
        {0, 0, 4, 16, 0, h},     {0, 3, 0, 16, 0, h},   {0, 3, 4, 11, 0, h},  {0, 3, 4, 16, 3, h},
        {0, 3, 4, 16, -1, h},    {0, 3, 4, 16, 0, 0},   {23, 3, 4, 16, 0, h}, {0, 5, 5, 16, 0, h},
        {0, 65536, 65536, 8, 0, h}, {0, 0x7FFFFFFF, 0x7FFFFFFF, 16, 0, h}, {0, 3, 4, 16, 0, 0xBAD0000u},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.hgt << " bits " << c.bits << " size " << c.size);
        EXPECT_EQ(BX_LoadMemImageRaw(c.handle, c.size, c.w, c.hgt, c.bits, c.mode), BX_ERR_ARGUMENT);
        // The samples of the 2 x 1 test image, with 255 / 2 = 127 in the second column. Checking
        // after each row shows which refusal disturbed the store.
        EXPECT_EQ(Current().samples, (std::vector<uint16_t>{0, 127}));
    }
    // Exactly enough, and a size beyond the block counting as the block's own.
    EXPECT_EQ(BX_LoadMemImageRaw(h, 24, 3, 4, 16, 0), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_LoadMemImageRaw(h, 4000, 3, 4, 16, 0), BX_ERR_NO_IMAGE);
    // 4 x 6 at 8 bits also needs exactly 24 bytes. Being the last load, it explains the depth of 8
    // checked below.
    EXPECT_EQ(BX_LoadMemImageRaw(h, 0, 4, 6, 8, 0), BX_ERR_NO_IMAGE);
    int32_t w, hh, b;
    EXPECT_EQ(BX_GetDimensions(&w, &hh, &b), BX_OK);
    EXPECT_EQ(b, 8);
    GlobalFree(h);
}

TEST_F(TiffTest, TenBitRawReportsTwelveBits) {
    // Two little-endian words, 0x03FF = 1023 and 0x0100 = 256. Scaled by 4 they become 4092 and
    // 1024, so a full-scale 10-bit sample ends slightly below 4095.
    HGLOBAL h = MakeBlock(Bytes{0xFF, 0x03, 0x00, 0x01});
    EXPECT_EQ(BX_LoadMemImageRaw(h, 0, 2, 1, 10, 0), BX_ERR_NO_IMAGE);
    GlobalFree(h);
    int32_t w, hh, b;
    ASSERT_EQ(BX_GetDimensions(&w, &hh, &b), BX_OK);
    EXPECT_EQ(b, 12);
    EXPECT_EQ(Current().samples, (std::vector<uint16_t>{4092, 1024}));
}

}  // namespace
