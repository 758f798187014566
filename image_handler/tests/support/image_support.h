// Shared helpers of the image handler tests: putting known samples into the
// library's current image and reading them back through its exports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_handler/BXImageHandler.h"

namespace imgtest {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    std::vector<uint16_t> samples;  // one entry per sample, any depth
};

// A global memory block holding the bytes.
HGLOBAL MakeBlock(const std::vector<uint8_t>& bytes);
// The block's bytes (the block stays the caller's).
std::vector<uint8_t> BlockBytes(HGLOBAL h, size_t size);

// Makes `img` the current image (through the raw loader, which keeps samples
// as given at 8, 12 and 16 bits).
void Put(const Image& img);
// The current image; bits 0 when there is none.
Image Current();

// Samples in store layout (bytes at 8 bits, little-endian words otherwise).
std::vector<uint8_t> StoreBytes(const Image& img);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs a program with an argument vector; its standard output in `out`.
// Returns the exit status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string& out);
// Full path of a program on PATH, "" when it is not installed.
std::string FindProgram(const std::string& name);

// Every test starts and ends with an empty store, and leaves no global
// memory block behind.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string TempPath(const std::string& name);

private:
    size_t liveBlocks_ = 0;
    std::string dir_;
};

}  // namespace imgtest
