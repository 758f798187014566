// Memory device contexts, DIB sections and the pictures of layered windows.
#include <gtest/gtest.h>

#include "platform/win32/gdi.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace {

// Zeroes the fields it does not set, which leaves biCompression at BI_RGB. A positive h describes
// a bottom-up bitmap and a negative one a top-down bitmap.
BITMAPINFO Dib(LONG w, LONG h, WORD bits = 32) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bits;
    return bi;
}

TEST(Gdi, DibSectionsRefuseWhatTheyCannotHold) {
    struct Case {
        const char* name;
        LONG w, h;
        WORD bits;
        bool made;
    };
    // The last case asks for nearly 2^64 bytes at four bytes a pixel, so a size computed in 32
    // bits would wrap and could look small enough to allocate.
    for (const Case& c : {Case{"plain", 3, 2, 32, true}, Case{"top-down", 3, -2, 32, true},
                          Case{"no width", 0, 2, 32, false}, Case{"no height", 3, 0, 32, false},
                          Case{"negative width", -3, 2, 32, false}, Case{"24 bits", 3, 2, 24, false},
                          Case{"too many pixels", 0x7FFFFFFF, 0x7FFFFFFF, 32, false}}) {
        SCOPED_TRACE(c.name);
        const size_t before = bx::LiveGdiObjects();
        BITMAPINFO bi = Dib(c.w, c.h, c.bits);
        // Starts non-null so that a refused call has to clear the pointer, not just leave it
        // alone.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP b = CreateDIBSection(0, &bi, DIB_RGB_COLORS, &bits, 0, 0);
        EXPECT_EQ(b != 0, c.made);
        EXPECT_EQ(bits != nullptr, c.made);
        if (b) {
            EXPECT_TRUE(DeleteObject(b));
        } else {
            EXPECT_EQ(GetLastError() == ERROR_INVALID_PARAMETER || GetLastError() == ERROR_NOT_ENOUGH_MEMORY, true);
        }
        // Holds for both outcomes: a made bitmap is gone after DeleteObject, and a refused one
        // leaves no half-made object in the count.
        EXPECT_EQ(bx::LiveGdiObjects(), before);
    }
}

TEST(Gdi, SelectedBitmapCannotBeDeletedUntilTheOldOneIsBack) {
    const size_t before = bx::LiveGdiObjects();
    HDC dc = CreateCompatibleDC(0);
    BITMAPINFO bi = Dib(2, 2);
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, 0, 0);
    // The handle returned is the bitmap the new context came with. It has to be kept, because
    // selecting it again is what releases b.
    HGDIOBJ old = SelectObject(dc, b);
    ASSERT_NE(old, 0u);
    // Refused while dc still holds b. Once old is back the same call succeeds, and a repeat fails
    // because the handle no longer names an object.
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(SelectObject(dc, old), b);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(bx::LiveGdiObjects(), before);
}

TEST(Gdi, LayeredWindowKeepsItsPictureTopRowFirst) {
    HWND plain = bx::CreateWindowWithProc(0, "BxGdi", "plain", WS_POPUP, 0, 0, 10, 10, 0, nullptr);
    HWND layered = bx::CreateWindowWithProc(WS_EX_LAYERED, "BxGdi", "layered", WS_POPUP, 0, 0, 10, 10, 0, nullptr);
    HDC dc = CreateCompatibleDC(0);
    BITMAPINFO bi = Dib(3, 2);  // bottom-up: memory row 0 is the picture's bottom row
    void* raw = nullptr;
    HBITMAP b = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &raw, 0, 0);
    HGDIOBJ old = SelectObject(dc, b);
    auto* px = static_cast<uint8_t*>(raw);
    // Byte 3 of each four-byte pixel is its alpha. Memory row 0 gets 10, 20, 30 and row 1 gets 40,
    // 50, 60, so a flipped or shifted copy shows up in the values.
    for (int i = 0; i < 6; ++i) px[i * 4 + 3] = static_cast<uint8_t>(10 * (i + 1));

    SIZE size{3, 2};
    POINT src{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 96, AC_SRC_ALPHA};
    // Fails because this window was created without WS_EX_LAYERED; the other arguments are the
    // ones that succeed below.
    EXPECT_FALSE(UpdateLayeredWindow(plain, 0, nullptr, &size, dc, &src, 0, &blend, ULW_ALPHA));
    // One column wider than the three-pixel bitmap, so the source rectangle would run past its
    // edge.
    SIZE tooBig{4, 2};
    EXPECT_FALSE(UpdateLayeredWindow(layered, 0, nullptr, &tooBig, dc, &src, 0, &blend, ULW_ALPHA));
    // Neither refused update may leave a picture behind, and updates is still 1 after the first
    // accepted one.
    EXPECT_FALSE(bx::GetLayeredPicture(layered, nullptr));

    ASSERT_TRUE(UpdateLayeredWindow(layered, 0, nullptr, &size, dc, &src, 0, &blend, ULW_ALPHA));
    bx::LayeredPicture pic;
    ASSERT_TRUE(bx::GetLayeredPicture(layered, &pic));
    EXPECT_EQ(pic.size.cx, 3);
    EXPECT_EQ(pic.size.cy, 2);
    EXPECT_EQ(pic.blend.SourceConstantAlpha, 96);
    EXPECT_EQ(pic.blend.AlphaFormat, AC_SRC_ALPHA);
    EXPECT_EQ(pic.flags, ULW_ALPHA);
    EXPECT_EQ(pic.updates, 1u);
    EXPECT_EQ(pic.AlphaAt(0, 0), 40);  // top row: the bitmap's second memory row
    // Bottom row, third pixel: memory row 0, i = 2, so 10 * 3 = 30.
    EXPECT_EQ(pic.AlphaAt(2, 1), 30);
    RECT rc;
    GetWindowRect(layered, &rc);
    // The window was created 10 by 10, so 3 by 2 can only come from the update.
    EXPECT_EQ(rc.right - rc.left, 3);  // the picture sizes the window
    EXPECT_EQ(rc.bottom - rc.top, 2);

    // The window keeps its own copy: the bitmap may go.
    SelectObject(dc, old);
    DeleteObject(b);
    DeleteDC(dc);
    // Fetched anew after the bitmap and context are gone, so the alpha comes from what the window
    // holds and not from the earlier pic.
    ASSERT_TRUE(bx::GetLayeredPicture(layered, &pic));
    EXPECT_EQ(pic.AlphaAt(0, 0), 40);
    DestroyWindow(layered);
    EXPECT_FALSE(bx::GetLayeredPicture(layered, nullptr));
    DestroyWindow(plain);
}

}  // namespace
