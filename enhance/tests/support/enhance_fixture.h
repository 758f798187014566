// A fresh registry and drive C: for each test, an installed host that the
// connection provider finds ("Acme Dental", "Brixola 3", program folder
// C:\Host), a scripted user, and helpers for images in global memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enhance/cEnhance.h"
#include "platform/forms/user.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/types.h"

namespace enhtest {

inline constexpr const char* kCompany = "Acme Dental";
inline constexpr const char* kPlugin = "Sensor Plugin";
inline constexpr const char* kShortName = "SENSOR";
// Where the device values live, below HKEY_LOCAL_MACHINE.
inline const std::string kEnhKey = std::string("SOFTWARE\\") + kCompany + "\\Plugins\\" + kPlugin + "\\Enhancements";

class EnhanceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new cEnhance made through the class table.
    std::shared_ptr<BXEnhanc::cEnhance> NewEnhance();
    // The same, with both plugin names put.
    std::shared_ptr<BXEnhanc::cEnhance> NamedEnhance();

    // Writes a text file at a Windows path on drive C: (folders created).
    void WriteFile(const std::string& windowsPath, const std::string& bytes) const;
    std::string Host(const std::string& windowsPath) const;

    bx::ScriptedUser user;
    std::unique_ptr<bx::UserScope> userScope;
    std::string root;
};

using bx::testing::GetSz;
using bx::testing::SetSz;
// The names of the values of a key.
std::vector<std::string> ValueNames(HKEY hive, const std::string& path);

// A synthetic image in the image handler's sample layout (one 16-bit word
// per sample at 12 and 16 bits).
struct Image {
    int32_t width = 0, height = 0, bits = 0;
    std::vector<uint16_t> samples;
};
// A smooth gradient with some texture, in 0..maxValue.
Image Synthetic(int32_t width, int32_t height, int32_t bits, uint32_t maxValue, uint32_t seed = 1);
// The samples as the bytes of a raw block.
std::vector<uint8_t> RawBytes(const Image& img);
// A new global memory block holding the bytes.
HGLOBAL BlockOf(const std::vector<uint8_t>& bytes);
// The bytes of a live block (empty for a dead handle).
std::vector<uint8_t> BytesOf(HGLOBAL h, int32_t size = 0);
// A TIFF file image of the picture, as the image handler writes it.
std::vector<uint8_t> TiffOf(const Image& img);
// An input of DoEnhancements: the picture as a TIFF file image in a new
// global memory block.
BXEnhanc::ImgProps MemTiff(const Image& img);
// The image handler's current image as a TIFF file image; closes the image.
std::vector<uint8_t> TakeTiff();
// The picture in a TIFF file image, read back by the image handler.
Image ImageOfTiff(const std::vector<uint8_t>& tiff);

}  // namespace enhtest
