// The library's process-wide image store and the helpers every export shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "image_handler/BXImageHandler.h"
#include "platform/win32/globalmem.h"

namespace bximg {

// One image: its block in global memory and its shape. bits 0 = absent.
struct ImageRecord {
    HGLOBAL block = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
};

struct Store {
    ImageRecord current;
    ImageRecord copy;
};

Store& TheStore();

// Frees the record's block and clears all four fields.
void FreeRecord(ImageRecord& rec);
void FreeImageStore();

// The largest image block: a whole TIFF image of it (200-byte header added)
// must still have a size that a 32-bit signed value can report.
inline constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFull - 200;

inline int32_t FullScale(int32_t bits) {
    return bits == 8 ? 255 : bits == 12 ? 4095 : 65535;
}

inline uint64_t BytesPerSample(int32_t bits) { return bits == 8 ? 1 : 2; }

// Bytes of a width x height image, in 64 bits; 0 when the shape is invalid or
// the image would exceed the largest block.
inline uint64_t ImageBytes(int64_t width, int64_t height, int32_t bits) {
    if (width < 1 || height < 1) return 0;
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (bytes > kMaxImageBytes) return 0;
    bytes *= BytesPerSample(bits);
    return bytes > kMaxImageBytes ? 0 : bytes;
}

inline uint64_t RecordBytes(const ImageRecord& r) { return ImageBytes(r.width, r.height, r.bits); }

// A global memory block locked for the lifetime of the object.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL h) : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
    ~LockedBlock() {
        if (p_) GlobalUnlock(h_);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    unsigned char* bytes() const { return static_cast<unsigned char*>(p_); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    HGLOBAL h_;
    void* p_;
};

// Private work memory; nullptr when it cannot be had.
template <class T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count ? count : 1]);
}

// A host path for a Windows path handed to the library.
std::string HostPathOf(const char* path);

}  // namespace bximg
