// The image store, the library's life cycle and the exports that only manage
// the store.
#include "image_handler/image_store.h"

#include <cstring>

#include "platform/win32/paths.h"

namespace bximg {

Store& TheStore() {
    static Store store;  // zero: no image, no copy
    return store;
}

void FreeRecord(ImageRecord& rec) {
    if (rec.block) GlobalFree(rec.block);
    rec = ImageRecord{};
}

void FreeImageStore() {
    FreeRecord(TheStore().current);
    FreeRecord(TheStore().copy);
}

std::string HostPathOf(const char* path) { return bx::HostPath(path); }

namespace {

// A new fixed block holding a copy of the record's samples; 0 on failure.
HGLOBAL DuplicateBlock(const ImageRecord& src) {
    const uint64_t bytes = RecordBytes(src);
    LockedBlock from(src.block);
    if (!from || bytes == 0 || GlobalSize(src.block) < bytes) return 0;
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, bytes);
    if (!h) return 0;
    LockedBlock to(h);
    if (!to) {
        GlobalFree(h);
        return 0;
    }
    std::memcpy(to.bytes(), from.bytes(), bytes);
    return h;
}

// Replaces one slot of the store with a copy of the other.
int32_t CopySlot(const ImageRecord& from, ImageRecord& to) {
    if (from.bits == 0) return BX_ERR_NO_IMAGE;
    FreeRecord(to);
    HGLOBAL h = DuplicateBlock(from);
    if (!h) return BX_ERR_MEMORY;
    to = from;
    to.block = h;
    return BX_OK;
}

// Process detach: the store goes with the library.
__attribute__((destructor)) void UnloadLibrary() { FreeImageStore(); }

}  // namespace
}  // namespace bximg

using namespace bximg;

int32_t InitializeDll(void) { return BX_OK; }

int32_t CloseDll(void) {
    FreeImageStore();
    return BX_OK;
}

int32_t BX_CloseImage(void) {
    FreeRecord(TheStore().current);
    return BX_OK;
}

int32_t BX_CopyImage(void) { return CopySlot(TheStore().current, TheStore().copy); }

int32_t BX_RestoreImage(void) { return CopySlot(TheStore().copy, TheStore().current); }

int32_t BX_DeleteCopy(void) {
    Store& s = TheStore();
    if (s.copy.bits == 0) return BX_ERR_NO_IMAGE;
    FreeRecord(s.copy);
    return BX_OK;
}

int32_t BX_GetDimensions(int32_t* width, int32_t* height, int32_t* bits) {
    if (!width || !height || !bits) return BX_ERR_ARGUMENT;
    const ImageRecord& cur = TheStore().current;
    if (cur.bits == 0) {
        *width = *height = *bits = 0;
        return BX_ERR_NO_IMAGE;
    }
    *width = cur.width;
    *height = cur.height;
    *bits = cur.bits;
    return BX_OK;
}

int32_t BX_GetMemHandle(HGLOBAL* memHandle, int32_t* size) {
    if (!memHandle || !size) return BX_ERR_ARGUMENT;
    const ImageRecord& cur = TheStore().current;
    if (cur.bits == 0) {
        *memHandle = 0;
        *size = 0;
        return BX_ERR_NO_IMAGE;
    }
    *memHandle = cur.block;
    *size = static_cast<int32_t>(RecordBytes(cur));
    return BX_OK;
}

int32_t BX_CreateTestImage(int32_t width, int32_t height, int32_t bits) {
    if (bits != 8 && bits != 12 && bits != 16) return BX_ERR_ARGUMENT;
    if (width < 1 || height < 1) return BX_ERR_ARGUMENT;
    const uint64_t bytes = ImageBytes(width, height, bits);
    if (bytes == 0) return BX_ERR_ARGUMENT;  // would not fit in one block

    Store& s = TheStore();
    FreeRecord(s.current);
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, bytes);
    if (!h) return BX_ERR_MEMORY;
    LockedBlock blk(h);
    if (!blk) {
        GlobalFree(h);
        return BX_ERR_MEMORY;
    }
    // One ramp row, copied to every row; x * M fits 64 bits at any width.
    const uint64_t m = static_cast<uint64_t>(FullScale(bits));
    const size_t rowBytes = static_cast<size_t>(width) * BytesPerSample(bits);
    unsigned char* first = blk.bytes();
    for (int64_t x = 0; x < width; ++x) {
        const uint64_t v = static_cast<uint64_t>(x) * m / static_cast<uint64_t>(width);
        if (bits == 8) {
            first[x] = static_cast<uint8_t>(v);
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(first + 2 * x, &w, 2);
        }
    }
    for (int64_t y = 1; y < height; ++y) std::memcpy(first + y * rowBytes, first, rowBytes);

    s.current = ImageRecord{h, width, height, bits};
    return BX_OK;
}
