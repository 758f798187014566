// Drop shadows: their layered windows' pictures and places as the target
// moves and changes size. The test plays the window manager: it sends the
// sizing and moving messages a user's drag makes.
#include <gtest/gtest.h>

#include <memory>

#include "platform/com/classes.h"
#include "platform/forms/form.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/gdi.h"
#include "platform/win32/message.h"
#include "platform/win32/subclass.h"
#include "platform/win32/window.h"
#include "reg/desktop/UIDropShadow.h"

using namespace BXreg;
using bx::testing::ErrorOf;

namespace {

RECT Rect(HWND h) {
    RECT rc;
    GetWindowRect(h, &rc);
    return rc;
}

void ExpectRect(HWND h, LONG left, LONG top, LONG right, LONG bottom) {
    const RECT rc = Rect(h);
    EXPECT_EQ(rc.left, left);
    EXPECT_EQ(rc.top, top);
    EXPECT_EQ(rc.right, right);
    EXPECT_EQ(rc.bottom, bottom);
}

// A missing picture fails the test here, but the caller still gets a default picture and goes on.
bx::LayeredPicture Picture(HWND h) {
    bx::LayeredPicture p;
    EXPECT_TRUE(bx::GetLayeredPicture(h, &p));
    return p;
}

// The count of GDI objects is taken before the form exists and compared after the form is
// released. Shadows that are locals of a test are gone by then, so a bitmap or device context left
// behind by a shadow fails that test.
class DropShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gdiBefore_ = bx::LiveGdiObjects();
        target_ = vb::NewForm<vb::Form>("frmTarget");
        target_->Set("StartUpPosition", vb::vbStartUpManual);
        // Forms measure in twips, 15 to the pixel here, while the window calls in these tests use
        // pixels; hence the factors of 15.
        target_->Move(100 * 15, 100 * 15, 300 * 15, 200 * 15);  // 300 x 200 pixels at (100, 100)
        target_->Show();
    }
    void TearDown() override {
        // Some tests unload the form themselves.
        if (target_->IsLoaded()) target_->Unload();
        target_.reset();
        EXPECT_EQ(bx::LiveGdiObjects(), gdiBefore_);
    }
    // A user drags the target's edge to `rc`, then lets the window take it.
    void DragEdge(RECT rc) {
        // WM_SIZING carries the rectangle that the window is about to take, so it goes out before
        // SetWindowPos; WM_SIZE follows when the window has its new size.
        SendMessageA(target_->hWnd(), WM_SIZING, 2, bx::PtrParam(&rc));
        SetWindowPos(target_->hWnd(), 0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER);
        SendMessageA(target_->hWnd(), WM_SIZE, 0, 0);
    }
    // A user drags the target by its caption to `rc`.
    void DragCaption(RECT rc) {
        SendMessageA(target_->hWnd(), WM_MOVING, 0, bx::PtrParam(&rc));
        // SWP_NOSIZE makes the zero width and height count for nothing, so the target keeps its
        // size.
        SetWindowPos(target_->hWnd(), 0, rc.left, rc.top, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    }

    size_t gdiBefore_ = 0;
    std::shared_ptr<vb::Form> target_;
};

TEST_F(DropShadowTest, RightAndBottomShadowsLieAlongTheEdgesWithFadingRamps) {
    auto shadow = com::CreateObjectAs<UIDropShadow>("BXreg.UIDropShadow");
    EXPECT_EQ(shadow->ShadowSize(), 0);
    EXPECT_EQ(shadow->ShadowType(), rightShadow);
    // Size and type are set before AddDropShadow, which uses them for the windows it makes.
    shadow->SetShadowSize(5);
    shadow->SetShadowType(RightAndBottomShadow);
    shadow->AddDropShadow(target_, target_.get());

    // With both sides asked for, the first shadow is the bottom one and the second the right one.
    // With a single side, the first shadow is that side and the second is null.
    const HWND bottom = shadow->FirstShadow()->hWnd();
    const HWND right = shadow->SecondShadow()->hWnd();
    for (HWND h : {bottom, right}) {
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)), 0x90000000u);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE)), 0x800A8u);
        EXPECT_EQ(GetWindow(h, GW_OWNER), target_->hWnd());
        EXPECT_TRUE(IsWindowVisible(h));
    }
    // The target covers 100 to 400 across and 100 to 300 down. Both shadows are shifted by the
    // size, 5: the bottom one keeps the width of 300 but starts at 105, and the right one starts
    // at 105 down and ends at 305.
    ExpectRect(bottom, 105, 300, 405, 305);
    ExpectRect(right, 400, 105, 405, 305);

    const bx::LayeredPicture b = Picture(bottom);
    EXPECT_EQ(b.size.cx, 300);
    EXPECT_EQ(b.size.cy, 5);
    EXPECT_EQ(b.blend.BlendOp, AC_SRC_OVER);
    // This alpha applies to the whole picture on top of each pixel's own, so even a pixel with
    // alpha 255 is drawn at only 96 of 255.
    EXPECT_EQ(b.blend.SourceConstantAlpha, 96);
    EXPECT_EQ(b.blend.AlphaFormat, AC_SRC_ALPHA);
    EXPECT_EQ(b.flags, ULW_ALPHA);
    // Darkest at the top row, next to the target; fading down and to both ends.
    struct Px {
        int x, y;
        uint8_t alpha;
    };
    // Down the rows the alpha is 255 * (4 - y) / 5: 204, 153, 102, 51, 0. The ends scale this by x
    // / 5 on the left and (300 - x) / 5 on the right, rounded down: x = 1 gives 204 / 5 = 40, and
    // x = 296 gives 204 * 4 / 5 = 163.
    for (const Px& p : {Px{0, 0, 0}, Px{1, 0, 40}, Px{4, 0, 163}, Px{5, 0, 204}, Px{150, 0, 204}, Px{295, 0, 204}, Px{296, 0, 163},
                        Px{299, 0, 40}, Px{150, 1, 153}, Px{150, 3, 51}, Px{150, 4, 0}}) {
        EXPECT_EQ(b.AlphaAt(p.x, p.y), p.alpha) << "bottom shadow at " << p.x << "," << p.y;
    }
    const bx::LayeredPicture r = Picture(right);
    EXPECT_EQ(r.size.cx, 5);
    // The window is 200 pixels high but its picture only 200 - 5 = 195, so it ends at 300 and
    // leaves the corner to the bottom shadow, with no part darkened twice.
    EXPECT_EQ(r.size.cy, 195);
    // Darkest at the left column, next to the target; fading out and up.
    for (const Px& p : {Px{0, 194, 255}, Px{4, 194, 51}, Px{2, 100, 153}, Px{0, 4, 255}, Px{0, 3, 204}, Px{2, 3, 122},
                        Px{0, 0, 51}, Px{4, 0, 10}}) {
        // Across the columns the alpha is 255 * (5 - x) / 5, and the top five rows scale it by (y
        // + 1) / 5. At x = 2, y = 3 that is 153 * 4 / 5 = 122.
        EXPECT_EQ(r.AlphaAt(p.x, p.y), p.alpha) << "right shadow at " << p.x << "," << p.y;
    }
    // Each pixel takes four bytes with alpha last. Per-pixel alpha blending expects colours
    // already multiplied by alpha, and for black that means zero in the other three.
    for (const auto* pic : {&b, &r})
        for (size_t i = 0; i < pic->pixels.size(); ++i)
            if (i % 4 != 3) {
                ASSERT_EQ(pic->pixels[i], 0) << "the shadow is black";
            }
}

TEST_F(DropShadowTest, ShadowsFollowTheTargetAndRedrawOnlyWhenItsSizeChanges) {
    UIDropShadow shadow;
    shadow.SetShadowSize(5);
    shadow.SetShadowType(RightAndBottomShadow);
    shadow.AddDropShadow(target_, target_.get());
    const HWND bottom = shadow.FirstShadow()->hWnd();
    const HWND right = shadow.SecondShadow()->hWnd();

    // The target becomes 400 x 160, so the bottom picture is 400 wide and the right one 160 - 5 =
    // 155 high.
    DragEdge(RECT{100, 100, 500, 260});
    ExpectRect(bottom, 105, 260, 505, 265);
    ExpectRect(right, 500, 105, 505, 265);
    EXPECT_EQ(Picture(bottom).size.cx, 400);
    EXPECT_EQ(Picture(right).size.cy, 155);
    // Counted after the resize, so that the move below has to leave both counts as they are.
    const uint32_t drawnB = Picture(bottom).updates, drawnR = Picture(right).updates;

    // The target goes 100 right and 50 down and stays 400 x 160: the windows follow, but their
    // pictures need no new drawing.
    DragCaption(RECT{200, 150, 600, 310});
    ExpectRect(bottom, 205, 310, 605, 315);
    ExpectRect(right, 600, 155, 605, 315);
    EXPECT_EQ(Picture(bottom).updates, drawnB);
    EXPECT_EQ(Picture(right).updates, drawnR);
}

TEST_F(DropShadowTest, ControlTargetFollowsItsForm) {
    vb::Control& button = target_->Add(vb::ControlKind::CommandButton, "cmdTarget");
    button.Move(20 * 15, 30 * 15, 80 * 15, 40 * 15);
    UIDropShadow shadow;
    shadow.SetShadowSize(4);
    shadow.SetShadowType(BottomShadow);
    // This pointer shares ownership of the form while pointing at the button, because the form
    // owns its controls.
    shadow.AddDropShadow(std::shared_ptr<com::Object>(target_, &button), target_.get());
    auto window = shadow.FirstShadow();
    // The shadow listens to the form's window and not to the button's, since the drag messages go
    // to the form.
    EXPECT_EQ(window->WatchedWindow(), target_->hWnd());
    EXPECT_EQ(shadow.SecondShadow(), nullptr);
    const RECT before = Rect(button.hWnd());
    ExpectRect(window->hWnd(), before.left + 4, before.bottom, before.right + 4, before.bottom + 4);
    EXPECT_EQ(Picture(window->hWnd()).size.cx, 80);

    target_->Move(300 * 15, 250 * 15);
    // The message carries no rectangle, so the shadow has to take its new place from the button's
    // own window, which has already moved with the form.
    SendMessageA(target_->hWnd(), WM_MOVING, 0, 0);
    const RECT moved = Rect(button.hWnd());
    // Without this, a button that had not moved would let a shadow that stood still pass the next
    // check.
    ASSERT_NE(moved.left, before.left);
    ExpectRect(window->hWnd(), moved.left + 4, moved.bottom, moved.right + 4, moved.bottom + 4);

    button.SetWidth(120 * 15);
    SendMessageA(target_->hWnd(), WM_SIZE, 0, 0);
    EXPECT_EQ(Picture(window->hWnd()).size.cx, 120);
}

TEST_F(DropShadowTest, ShadowWithoutAreaMakesNoSurface) {
    struct Case {
        const char* name;
        int32_t size;
        EShadowType type;
        LONG targetHeight;
    };
    // The right shadow's picture is as high as the target less the size, so a size of 40 on a
    // target of 30 leaves nothing to draw.
    for (const Case& c : {Case{"size 0, bottom", 0, BottomShadow, 200}, Case{"size 0, right", 0, rightShadow, 200},
                          Case{"negative size", -3, BottomShadow, 200}, Case{"negative size, right", -3, rightShadow, 200},
                          // (a sizable target is no lower than the desktop's minimum tracking height)
                          Case{"target no taller than the size", 40, rightShadow, 30}}) {
        SCOPED_TRACE(c.name);
        target_->Move(100 * 15, 100 * 15, 300 * 15, c.targetHeight * 15);
        UIDropShadow shadow;
        shadow.SetShadowSize(c.size);
        shadow.SetShadowType(c.type);
        shadow.AddDropShadow(target_, target_.get());
        auto window = shadow.FirstShadow();
        EXPECT_FALSE(window->HasSurface());
        EXPECT_FALSE(bx::GetLayeredPicture(window->hWnd(), nullptr));
        // Sends the shadow through its resize handling as well, which must not make a surface for
        // it either.
        SendMessageA(target_->hWnd(), WM_SIZE, 0, 0);
        EXPECT_FALSE(window->HasSurface());
    }
}

TEST_F(DropShadowTest, ReleasingClosesTheLastWindowsAndEarlierCallsStay) {
    auto shadow = std::make_shared<UIDropShadow>();
    shadow->SetShadowSize(5);
    shadow->SetShadowType(BottomShadow);
    shadow->AddDropShadow(target_, target_.get());
    const HWND first = shadow->FirstShadow()->hWnd();
    shadow->SetShadowType(RightAndBottomShadow);
    // A second call makes new windows and the object now refers only to those. The window of the
    // first call stays open, tied to its owner.
    shadow->AddDropShadow(target_, target_.get());
    const HWND second = shadow->FirstShadow()->hWnd();
    const HWND third = shadow->SecondShadow()->hWnd();
    EXPECT_TRUE(IsWindow(first));
    shadow.reset();
    EXPECT_TRUE(IsWindow(first));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(IsWindow(third));
    EXPECT_EQ(SSubTmr::AttachmentCount(target_->hWnd()), 4u);  // the first window still listens

    // The earlier window goes with its owner, and lets go of everything.
    const HWND targetWnd = target_->hWnd();
    // Windows destroys owned windows together with their owner, which closes the first shadow.
    target_->Unload();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(SSubTmr::AttachmentCount(targetWnd), 0u);
}

TEST_F(DropShadowTest, WatchEndsWhenTheTargetIsDestroyed) {
    UIDropShadow shadow;
    shadow.SetShadowSize(5);
    shadow.SetShadowType(BottomShadow);
    // With no owner, the shadow's window survives the target, so it has to end its watch when the
    // target's window goes.
    shadow.AddDropShadow(target_, nullptr);  // not owned: the shadow outlives the target's window
    auto window = shadow.FirstShadow();
    const HWND targetWnd = target_->hWnd();
    EXPECT_EQ(window->WatchedWindow(), targetWnd);
    target_->Unload();
    EXPECT_EQ(window->WatchedWindow(), 0u);
    EXPECT_TRUE(IsWindow(window->hWnd()));
    EXPECT_EQ(SSubTmr::AttachmentCount(targetWnd), 0u);
}

TEST_F(DropShadowTest, TargetWithoutWindowIsAnError) {
    vb::Control& label = target_->Add(vb::ControlKind::Label, "lblNoWindow");
    UIDropShadow shadow;
    shadow.SetShadowSize(5);
    // A label draws on its form and has no window handle for a shadow to follow. That raises a
    // different error from passing no target at all.
    EXPECT_EQ(ErrorOf([&] { shadow.AddDropShadow(std::shared_ptr<com::Object>(target_, &label), target_.get()); }),
              438);
    EXPECT_EQ(ErrorOf([&] { shadow.AddDropShadow(nullptr, target_.get()); }), 91);
}

}  // namespace
