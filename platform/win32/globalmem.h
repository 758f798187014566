// Global memory blocks: images and host command payloads cross between the
// components in them. Handles are 32-bit, so they fit in record fields.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// 0 on failure (last error ERROR_NOT_ENOUGH_MEMORY); a block larger than a
// 32-bit process could hold is refused.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's first byte, or nullptr for a handle that is not a live block.
void* GlobalLock(HGLOBAL h);
// Non-zero while the block is still locked.
BOOL GlobalUnlock(HGLOBAL h);
// 0 on success; the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL h);
// 0 for a handle that is not a live block.
size_t GlobalSize(HGLOBAL h);
// A resized block (same handle), or 0 when it could not be resized.
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, UINT flags);

namespace bx {
// Live blocks of this process: tests read it to catch leaks and double frees.
size_t GlobalLiveBlocks();
}  // namespace bx
