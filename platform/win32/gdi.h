// The GDI calls of layered windows: memory device contexts, 32-bit DIB
// sections and UpdateLayeredWindow. Nothing is drawn on a screen: the
// platform keeps each layered window's last picture (its pixels, size, blend
// and flags) so that tests can read what a user would see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

using HGDIOBJ = uint32_t;
using HBITMAP = uint32_t;

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;  // positive: rows run bottom-up
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BLENDFUNCTION {
    BYTE BlendOp = 0;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 0;
    BYTE AlphaFormat = 0;
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
inline constexpr DWORD ULW_COLORKEY = 0x00000001;
inline constexpr DWORD ULW_ALPHA = 0x00000002;
inline constexpr DWORD ULW_OPAQUE = 0x00000004;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;

// A memory device context (0: compatible with the screen); it starts with a
// 1x1 stock bitmap selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// Only uncompressed 32-bit DIBs; 0 (ERROR_INVALID_PARAMETER) for a zero
// width or height or a size whose pixels would not fit in memory.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Selects a bitmap into a memory device context; returns the one selected
// before (0 on failure).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// FALSE for an unknown object or a bitmap still selected into a context.
BOOL DeleteObject(HGDIOBJ object);

// Gives a window with WS_EX_LAYERED the picture of `psize` pixels at `pptSrc`
// of the bitmap selected into `hdcSrc`; `pptDst` moves the window, `psize`
// sizes it. FALSE (ERROR_INVALID_PARAMETER) without a layered window, a
// positive size or a bitmap that holds the region.
BOOL UpdateLayeredWindow(HWND hwnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF crKey, BLENDFUNCTION* pblend, DWORD flags);

namespace bx {

// A layered window's last picture: rows from top to bottom, 4 bytes a pixel
// (blue, green, red, alpha) as the source bitmap held them.
struct LayeredPicture {
    SIZE size;
    BLENDFUNCTION blend;
    COLORREF colorKey = 0;
    DWORD flags = 0;
    uint32_t updates = 0;  // how many pictures the window has been given
    std::vector<uint8_t> pixels;
    // Alpha of the pixel at column x, row y counted from the top.
    uint8_t AlphaAt(int x, int y) const {
        return pixels[(static_cast<size_t>(y) * static_cast<size_t>(size.cx) + static_cast<size_t>(x)) * 4 + 3];
    }
};

// False when the window has had no picture (or is gone).
bool GetLayeredPicture(HWND hwnd, LayeredPicture* out);
// Device contexts and bitmaps made and not yet deleted in this process.
size_t LiveGdiObjects();

}  // namespace bx
