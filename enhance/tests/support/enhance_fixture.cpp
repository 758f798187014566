/*
 * Builds a small installed system for each test and converts test pictures between samples, raw
 * bytes, global memory blocks and TIFF. SetUp starts from an empty registry and drive, then writes
 * the settings, registry value and language file that the code under test looks up. The image
 * helpers share the image handler's single current image, so each one that loads a picture also
 * closes it before returning. Blocks made by BlockOf belong to the caller, while the vectors
 * returned elsewhere are independent copies.
 */
#include "enhance_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "conn/global.h"
#include "enhance/ImageHandlerLibrary.h"
#include "image_handler/BXImageHandler.h"
#include "platform/com/classes.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"

namespace fs = std::filesystem;

namespace enhtest {

void EnhanceTest::SetUp() {
    root = bx::testing::FreshRegistryAndDrive("enh");
    fs::create_directories(Host("C:\\Hosts\\Lib"));
    BXConn::SetLibraryFolder("C:\\Hosts\\Lib");
    // These globals outlive a test, so they are emptied to keep one test's host from being seen by
    // the next.
    BXConn::gsCompany.clear();
    BXConn::gsAppName.clear();
    BXConn::gHostInfo = {};
    // The company and host application named here form the registry path written next, whose
    // BrixolaPath value leads to C:\Host; the three must agree.
    WriteFile("C:\\Hosts\\Lib\\plugins\\plugins.ini",
              std::string("[Settings]\r\nCompany=") + kCompany + "\r\nHostApp=Brixola 3\r\n");
    SetSz(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\") + kCompany + "\\Brixola 3", "BrixolaPath",
          "C:\\Host\\Brixola.exe");
    WriteFile("C:\\Host\\language\\BXEnhance_English.lan", "3524 Raw image:\r\n");
    userScope = std::make_unique<bx::UserScope>(user);
    BXEnhanc::UseImageHandler(nullptr);
}

void EnhanceTest::TearDown() {
    userScope.reset();
    BXConn::SetLibraryFolder("");
}

std::shared_ptr<BXEnhanc::cEnhance> EnhanceTest::NewEnhance() {
    return com::CreateObjectAs<BXEnhanc::cEnhance>(BXEnhanc::kProgId);
}

std::shared_ptr<BXEnhanc::cEnhance> EnhanceTest::NamedEnhance() {
    auto e = NewEnhance();
    e->SetPluginName(kPlugin);
    e->SetPluginShortName(kShortName);
    return e;
}

std::string EnhanceTest::Host(const std::string& windowsPath) const { return bx::HostPath(windowsPath); }

void EnhanceTest::WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    // Everything before the last backslash is the folder, so the path must contain one. Binary
    // mode below keeps the line ends exactly as passed.
    const std::string dir = windowsPath.substr(0, windowsPath.rfind('\\'));
    fs::create_directories(Host(dir));
    std::ofstream(Host(windowsPath), std::ios::binary) << bytes;
}

std::vector<std::string> ValueNames(HKEY hive, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = 0;
    // A key that is missing or cannot be opened gives an empty list, the same as a key without
    // values.
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumValueA replaces the buffer size with the name's length, so it must be set again
        // in every round.
        DWORD len = sizeof name;
        if (RegEnumValueA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, len);
    }
    RegCloseKey(key);
    return names;
}

// The same arguments give the same picture, because the noise comes from a generator started with
// the seed.
Image Synthetic(int32_t width, int32_t height, int32_t bits, uint32_t maxValue, uint32_t seed) {
    Image img{width, height, bits, {}};
    img.samples.resize(size_t(width) * size_t(height));
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The gradient stays below maxValue: at 100 by 50 with 4095, the sample at (50, 25)
            // gets 200 * 4095 / 400 = 2047. The product is formed in 64 bits, as it can pass 32
            // bits for large 16-bit pictures.
            const uint64_t base = (uint64_t(x) * 3 + uint64_t(y) * 2) * maxValue / uint64_t(3 * width + 2 * height);
            const uint64_t noise = (state >> 24) % 64;
            uint64_t v = base + noise;
            // Noise adds up to 63, so near the bottom right corner the sum can pass the top: 4043
            // + 63 = 4106 is cut to 4095.
            if (v > maxValue) v = maxValue;
            img.samples[size_t(y) * size_t(width) + size_t(x)] = uint16_t(v);
        }
    }
    return img;
}

std::vector<uint8_t> RawBytes(const Image& img) {
    std::vector<uint8_t> out;
    if (img.bits == 8) {
        for (uint16_t s : img.samples) out.push_back(uint8_t(s));
    } else {
        for (uint16_t s : img.samples) {
            // Low byte first, so the sample 0x0ABC becomes BC 0A; ImageOfTiff joins the pairs in
            // the same order.
            out.push_back(uint8_t(s & 0xFF));
            out.push_back(uint8_t(s >> 8));
        }
    }
    return out;
}

HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!h) return 0;
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    std::copy(bytes.begin(), bytes.end(), p);
    GlobalUnlock(h);
    return h;
}

std::vector<uint8_t> BytesOf(HGLOBAL h, int32_t size) {
    // Without a size the whole block is copied, which may be longer than what was asked for at
    // allocation, so pass the size where the exact length matters.
    const size_t n = size > 0 ? size_t(size) : GlobalSize(h);
    auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    if (!p) return {};
    std::vector<uint8_t> out(p, p + n);
    GlobalUnlock(h);
    return out;
}

std::vector<uint8_t> TiffOf(const Image& img) {
    HGLOBAL raw = BlockOf(RawBytes(img));
    EXPECT_EQ(20, BX_LoadMemImageRaw(raw, 0, img.width, img.height, img.bits, 0));
    GlobalFree(raw);
    return TakeTiff();
}

BXEnhanc::ImgProps MemTiff(const Image& img) {
    const auto tiff = TiffOf(img);
    BXEnhanc::ImgProps in;
    in.itType = BXEnhanc::itTIF_Mem;
    // This block is not freed here; it has to stay alive for as long as the returned properties
    // are used.
    in.lMemHandle = int32_t(BlockOf(tiff));
    in.lMemSize = int32_t(tiff.size());
    return in;
}

std::vector<uint8_t> TakeTiff() {
    HGLOBAL tiff = 0;
    int32_t size = 0;
    EXPECT_EQ(0, BX_GetMemImageTiff(&tiff, &size));
    BX_CloseImage();
    // The TIFF block is separate from the image just closed, so it can still be read here and must
    // be freed afterwards.
    std::vector<uint8_t> out = BytesOf(tiff, size);
    GlobalFree(tiff);
    return out;
}

Image ImageOfTiff(const std::vector<uint8_t>& tiff) {
    Image img;
    HGLOBAL h = BlockOf(tiff);
    EXPECT_EQ(0, BX_LoadMemImageTiff(h, int32_t(tiff.size())));
    GlobalFree(h);
    EXPECT_EQ(0, BX_GetDimensions(&img.width, &img.height, &img.bits));
    HGLOBAL own = 0;
    int32_t size = 0;
    if (BX_GetMemHandle(&own, &size) == 0) {
        // This handle is the image's own memory: it is copied before BX_CloseImage and not freed
        // here.
        const std::vector<uint8_t> bytes = BytesOf(own, size);
        if (img.bits == 8) {
            for (uint8_t b : bytes) img.samples.push_back(b);
        } else {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) img.samples.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
        }
    }
    BX_CloseImage();
    return img;
}

}  // namespace enhtest
