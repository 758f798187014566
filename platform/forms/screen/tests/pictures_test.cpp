// Pictures on the screen: the imaging control shows its bitmap at its zoom
// (not blank, and changing with the image), a layered window its picture
// with its alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/forms/form.h"
#include "platform/forms/imaginghost.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

using namespace screentest;

namespace {

constexpr int32_t kTw = vb::kTwipsPerPixel;

// An 8-bit gray ramp, dark at the left, bright at the right, with a dark
// bottom row.
bx::lead::Bitmap Ramp(int32_t w, int32_t h) {
    bx::lead::Bitmap b;
    b.width = w;
    b.height = h;
    b.bits = 8;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b.samples.push_back(static_cast<uint16_t>(y == h - 1 ? 0 : x * 255 / (w - 1)));
    return b;
}

TEST(ScreenPictures, ImagingControlShowsItsBitmapAtItsZoom) {
    NEED_SCREEN();
    auto f = NewTestForm("frmPreview", 300, 200);
    auto& img = static_cast<vb::ImagingControl&>(f->AddObject("LEADLib.LEAD", "imgPreview"));
    img.Move(20 * kTw, 20 * kTw, 200 * kTw, 100 * kTw);
    ShowOnScreen(*f);
    QWidget* w = bx::screen::WidgetOf(img);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), QRect(20, 20, 200, 100));
    const QImage empty = Grab(w);
    // Without a bitmap the control is blank: one colour throughout.
    const QColor back = empty.pixelColor(100, 50);
    EXPECT_EQ(empty.pixelColor(0, 0), back);
    EXPECT_EQ(empty.pixelColor(199, 99), back);

    img.Lead().SetImage(Ramp(100, 100));
    img.SetProperty(bx::lead::dispid::PaintSizeMode, int16_t{vb::leadFitSizeMode});
    const QImage fit = Grab(w);
    // Fitted: 100 x 100 pixels centred in 200 x 100, background left and right.
    std::set<QRgb> levels;
    for (int x = 50; x < 150; ++x) levels.insert(fit.pixel(x, 50));
    EXPECT_GT(levels.size(), 50u);
    EXPECT_EQ(fit.pixelColor(20, 50), back);
    EXPECT_EQ(fit.pixelColor(180, 50), back);
    EXPECT_EQ(fit.pixelColor(100, 99), QColor(0, 0, 0));  // the dark bottom row
    EXPECT_LT(qGray(fit.pixel(52, 50)), qGray(fit.pixel(147, 50)));

    // A mirror changes the picture.
    img.Call(bx::lead::dispid::Reverse);
    const QImage mirrored = Grab(w);
    EXPECT_NE(mirrored, fit);
    EXPECT_GT(qGray(mirrored.pixel(52, 50)), qGray(mirrored.pixel(147, 50)));

}

TEST(ScreenPictures, LayeredWindowShowsItsPictureWithAlpha) {
    NEED_SCREEN();
    HWND h = bx::CreateWindowWithProc(WS_EX_LAYERED | WS_EX_TOOLWINDOW, "BxTestLayer", "", WS_POPUP | WS_VISIBLE, 30, 40,
                                      20, 10, 0, [](HWND hw, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(hw, m, w, l); });
    ASSERT_NE(h, 0u);
    HDC dc = CreateCompatibleDC(0);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 20;
    bi.bmiHeader.biHeight = -10;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, 0, 0);
    ASSERT_NE(bits, nullptr);
    auto* px = static_cast<uint8_t*>(bits);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            uint8_t* p = px + (y * 20 + x) * 4;
            const uint8_t alpha = x < 10 ? 0x40 : 0xFF;
            p[0] = 0;      // blue
            p[1] = 0;      // green
            p[2] = alpha;  // red, premultiplied
            p[3] = alpha;
        }
    HGDIOBJ old = SelectObject(dc, bmp);
    POINT src{0, 0};
    SIZE size{20, 10};
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    ASSERT_TRUE(UpdateLayeredWindow(h, 0, nullptr, &size, dc, &src, 0, &blend, ULW_ALPHA));
    bx::screen::Flush();

    QWidget* w = bx::screen::WidgetOfWindow(h);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->geometry(), QRect(30, 40, 20, 10));
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(shot.pixel(15, 5)), 0xFF);
    EXPECT_EQ(qRed(shot.pixel(15, 5)), 0xFF);
    EXPECT_EQ(qAlpha(shot.pixel(5, 5)), 0x40);

    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    DestroyWindow(h);
    bx::screen::Flush();
    EXPECT_EQ(bx::screen::WidgetOfWindow(h), nullptr);
}

}  // namespace

namespace {

// The picture follows the size mode and zoom the model sets (the keypad's
// zoom of the enhancement dialog): larger and smaller about the middle,
// unscaled in the normal mode, fitted again in the fit mode.
TEST(ScreenPictures, PictureFollowsZoomAndSizeMode) {
    NEED_SCREEN();
    auto f = NewTestForm("frmZoom", 300, 200);
    auto& img = static_cast<vb::ImagingControl&>(f->AddObject("LEADLib.LEAD", "imgZoom"));
    img.Move(20 * kTw, 20 * kTw, 200 * kTw, 100 * kTw);
    ShowOnScreen(*f);
    QWidget* w = bx::screen::WidgetOf(img);
    ASSERT_NE(w, nullptr);
    const QColor back = Grab(w).pixelColor(0, 0);
    // A flat mid gray (one brighter pixel sets the scale), unlike the background.
    bx::lead::Bitmap flat = Ramp(100, 100);
    std::fill(flat.samples.begin(), flat.samples.end(), uint16_t{100});
    flat.samples[0] = 200;
    img.Lead().SetImage(flat);
    img.SetProperty(bx::lead::dispid::PaintSizeMode, int16_t{vb::leadFitSizeMode});
    // The width the image covers along the middle row.
    auto covered = [&] {
        const QImage shot = Grab(w);
        int n = 0;
        for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, 50) != back;
        return n;
    };
    ASSERT_GT(std::abs(qGray(back.rgb()) - 127), 20);
    EXPECT_EQ(covered(), 100);
    struct Step {
        int16_t mode;
        double zoom;
        int width;  // covered along the middle row
    };
    const std::vector<Step> steps = {
        {vb::leadZoomSizeMode, 50, 50}, {vb::leadZoomSizeMode, 150, 150}, {vb::leadZoomSizeMode, 400, 200},
        {0, 400, 100},                  {vb::leadFitSizeMode, 400, 100},  {vb::leadZoomSizeMode, 103, 103},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode * 1000 + s.zoom);
        img.SetProperty(bx::lead::dispid::PaintSizeMode, s.mode);
        if (s.mode != vb::leadFitSizeMode) img.SetProperty(bx::lead::dispid::PaintZoomFactor, s.zoom);
        EXPECT_NEAR(covered(), s.width, 2);
        // About the middle: as much background left as right.
        const QImage shot = Grab(w);
        int left = 0, right = 0;
        while (left < shot.width() && shot.pixelColor(left, 50) == back) ++left;
        while (right < shot.width() && shot.pixelColor(shot.width() - 1 - right, 50) == back) ++right;
        EXPECT_LE(std::abs(left - right), 2);
    }
}

}  // namespace
