/*
 * Keeps process-wide memory blocks in one map from made-up 32-bit handles to byte arrays.
 * GlobalAlloc fills the buffer first and then registers it under a fresh handle; the other calls
 * look the handle up again and set ERROR_INVALID_HANDLE when it is not there. One mutex guards the
 * map, the lock counts and the handle counter, but not the bytes a caller reaches through
 * GlobalLock.
 */
#include "platform/win32/globalmem.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
    std::unique_ptr<unsigned char[]> data;
    // The size asked for, which may be 0 even though data then holds one byte.
    size_t size = 0;
    // Calls to GlobalLock not yet matched by GlobalUnlock; the count never drops below zero.
    int locks = 0;
};

// 2 GiB: the most a 32-bit process could ever hand out in one block.
constexpr size_t kMaxBlock = size_t{1} << 31;

struct Heap {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, Block> blocks;
    HGLOBAL next = 0x00100000;
};

Heap& heap() {
    static Heap* h = new Heap;  // never destroyed: blocks may be freed at exit
    return *h;
}

std::unique_ptr<unsigned char[]> allocate(size_t bytes, bool zero) {
    // A zero-byte block still has an address, as on Windows.
    std::unique_ptr<unsigned char[]> p(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
    if (p && zero) std::memset(p.get(), 0, bytes ? bytes : 1);
    return p;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if (bytes >= kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto data = allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    HGLOBAL handle;
    do {
        // The first handle is 0x00100004. After 0xFFFFFFFC the sum wraps to 0 and is lifted back
        // to 0x00100000, so 0 stays free to mean failure; the loop then skips handles still in
        // use.
        h.next += 4;
        if (h.next < 0x00100000) h.next = 0x00100000;
        handle = h.next;
    } while (h.blocks.count(handle));
    h.blocks.emplace(handle, Block{std::move(data), bytes, 0});
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++it->second.locks;
    return it->second.data.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.locks > 0) --it->second.locks;
    // FALSE has two meanings here, so the last error tells them apart: ERROR_SUCCESS for a block
    // now unlocked, ERROR_INVALID_HANDLE for an unknown handle.
    SetLastError(ERROR_SUCCESS);
    return it->second.locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return handle;
    }
    // The lock count is not consulted: a locked block goes too, and pointers from GlobalLock end
    // with it.
    h.blocks.erase(it);
    return 0;
}

size_t GlobalSize(HGLOBAL handle) {
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, UINT flags) {
    if (bytes >= kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    auto it = h.blocks.find(handle);
    if (it == h.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The new buffer is made before the old one is touched, so a failed resize leaves the block as
    // it was.
    auto data = allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Growing 10 bytes to 20 copies 10, and shrinking 20 to 8 copies 8. With GMEM_ZEROINIT the
    // added tail is zero, because allocate cleared the whole buffer before this copy.
    std::memcpy(data.get(), it->second.data.get(), std::min(bytes, it->second.size));
    // The bytes move to a new address while handle and lock count stay, so callers must call
    // GlobalLock again for a valid pointer.
    it->second.data = std::move(data);
    it->second.size = bytes;
    return handle;
}

namespace bx {
size_t GlobalLiveBlocks() {
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    return h.blocks.size();
}
}  // namespace bx
