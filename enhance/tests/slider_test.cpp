// The slider control: range rules, position, Scroll and its stored properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "enhance/cSlider.h"
#include "platform/com/error.h"
#include "platform/forms/commctrl.h"
#include "platform/forms/form.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/message.h"
#include "platform/win32/subclass.h"

using namespace BXEnhanc;
using bx::testing::ErrorOf;

namespace {

// A host form is loaded before each test and unloaded after it. Scroll positions from sliders made
// with Place gather in one shared list, so a test with several phases clears it in between.
class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = vb::NewForm<vb::Form>("frmHost");
        form->Load();
    }
    void TearDown() override { form->Unload(); }
    cSlider& Place(const vb::PropertyBag* bag = nullptr, bool running = true) {
        form->SetUserMode(running);
        // The counter gives each slider its own name on the form (sld1, sld2 and so on), so one
        // test can place several. Scroll is connected only after AddObject returns, so events
        // raised while the control loads its bag are not recorded.
        auto& s = static_cast<cSlider&>(form->AddObject(cSlider::kProgID, "sld" + std::to_string(++n), nullptr, -1, bag));
        s.Scroll.Connect([this](int32_t& pos) { scrolls.push_back(pos); });
        return s;
    }
    // Asks the trackbar window itself, so a test can tell the range that was sent from the one the
    // control stores.
    int32_t RangeMin(const cSlider& s) const {
        return static_cast<int32_t>(SendMessageA(s.Trackbar(), TBM_GETRANGEMIN, 0, 0));
    }
    int32_t RangeMax(const cSlider& s) const {
        return static_cast<int32_t>(SendMessageA(s.Trackbar(), TBM_GETRANGEMAX, 0, 0));
    }
    std::shared_ptr<vb::Form> form;
    std::vector<int32_t> scrolls;
    int n = 0;
};

TEST_F(SliderTest, NewControlHasItsTrackbarAtZeroToHundredWithTheStoredRangeOneToHundred) {
    cSlider& s = Place();
    ASSERT_NE(s.Trackbar(), 0);
    EXPECT_EQ(s.Min(), 1);
    EXPECT_EQ(s.Max(), 100);
    // The stored minimum of 1 has not been sent: the trackbar still has its own default range of 0
    // to 100.
    EXPECT_EQ(RangeMin(s), 0);
    EXPECT_EQ(RangeMax(s), 100);
    EXPECT_EQ(SendMessageA(s.Trackbar(), TBM_BX_GETTICFREQ, 0, 0), 10);
    EXPECT_TRUE(s.Enabled());
}

struct RangeCase {
    bool setMin;
    int32_t value;
    int32_t min, max;  // stored and sent afterwards
};

TEST_F(SliderTest, MinAndMaxKeepTheOtherEndBeyondThemAndSendTheRange) {
    // Every case starts from 1 to 100 on a fresh slider. SetMin(150) passes the maximum, which
    // moves to 151; SetMax(0) falls below the minimum, which moves to -1. The last two cases leave
    // the other end alone.
    const RangeCase cases[] = {
        {true, 150, 150, 151},
        {false, 0, -1, 0},
        {true, 20, 20, 100},
        {false, 50, 1, 50},
    };
    for (const auto& c : cases) {
        cSlider& s = Place();
        if (c.setMin) s.SetMin(c.value);
        else s.SetMax(c.value);
        EXPECT_EQ(s.Min(), c.min) << c.value;
        EXPECT_EQ(s.Max(), c.max) << c.value;
        EXPECT_EQ(RangeMin(s), c.min) << c.value;
        EXPECT_EQ(RangeMax(s), c.max) << c.value;
    }
    // The current minimum again changes and sends nothing.
    cSlider& s = Place();
    // Had this been sent, the trackbar's minimum would now read 1 instead of 0.
    s.SetMin(1);
    EXPECT_EQ(RangeMin(s), 0);
}

TEST_F(SliderTest, EndsOfTheIntegerRangeRaiseOverflowAndChangeNothing) {
    cSlider& s = Place();
    // A minimum of 2147483647 would push the maximum one higher, which int32_t cannot hold; the
    // next line is the mirror case at the low end.
    EXPECT_EQ(ErrorOf([&] { s.SetMin(std::numeric_limits<int32_t>::max()); }), com::errOverflow);
    EXPECT_EQ(ErrorOf([&] { s.SetMax(std::numeric_limits<int32_t>::min()); }), com::errOverflow);
    EXPECT_EQ(s.Min(), 1);
    EXPECT_EQ(s.Max(), 100);
    // Ends that need no move of the other end are fine.
    s.SetMax(std::numeric_limits<int32_t>::max());
    s.SetMin(std::numeric_limits<int32_t>::min());
    EXPECT_EQ(s.Min(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(s.Max(), std::numeric_limits<int32_t>::max());
}

TEST_F(SliderTest, ValueRaisesScrollOnceWithThePositionTheTrackbarTook) {
    cSlider& s = Place();
    s.SetValue(40);
    EXPECT_EQ(scrolls, std::vector<int32_t>{40});
    s.SetValue(40);
    EXPECT_EQ(scrolls.size(), 1u);
    s.SetValue(250);  // beyond the range: the thumb stops at the end
    // The event carries the clamped position 100, not the 250 that was asked for.
    EXPECT_EQ(scrolls, (std::vector<int32_t>{40, 100}));
    EXPECT_EQ(s.Value(), 100);
}

TEST_F(SliderTest, UserMovesOfTheThumbRaiseScrollWithItsPosition) {
    cSlider& s = Place();
    ASSERT_TRUE(bx::UserDragTrackbar(s.Trackbar(), 30));
    ASSERT_FALSE(scrolls.empty());
    // One drag may raise Scroll more than once, so the positions are checked and not their number.
    for (int32_t p : scrolls) EXPECT_EQ(p, 30);
    scrolls.clear();
    ASSERT_TRUE(bx::UserStepTrackbar(s.Trackbar(), TB_LINEDOWN));
    ASSERT_FALSE(scrolls.empty());
    EXPECT_EQ(scrolls.back(), 31);
    EXPECT_EQ(s.Value(), 31);
}

TEST_F(SliderTest, DisabledSliderIgnoresTheUser) {
    cSlider& s = Place();
    s.SetEnabled(false);
    EXPECT_FALSE(bx::UserDragTrackbar(s.Trackbar(), 30));
    EXPECT_TRUE(scrolls.empty());
    s.SetEnabled(true);
    EXPECT_TRUE(bx::UserDragTrackbar(s.Trackbar(), 30));
}

TEST_F(SliderTest, DesignModeHasNoRouting) {
    cSlider& s = Place(nullptr, false);
    // The thumb still moves and Value follows it to 30; only the Scroll event stays away.
    bx::UserDragTrackbar(s.Trackbar(), 30);
    EXPECT_TRUE(scrolls.empty());
    EXPECT_EQ(s.Value(), 30);
}

TEST_F(SliderTest, LoadingStoredPropertiesAppliesThemInOrder) {
    vb::PropertyBag bag;
    // The lower-case names here and the capitalised ones read back below show that property names
    // match without regard to case.
    bag.WriteProperty("min", int32_t{0}, int32_t{1});
    bag.WriteProperty("value", int32_t{100}, int32_t{1});
    cSlider& s = *[&] {
        // Scroll is raised during loading; listen from the start.
        form->SetUserMode(true);
        auto& c = static_cast<cSlider&>(form->AddObject(cSlider::kProgID, "sldLoaded", nullptr, -1, &bag));
        return &c;
    }();
    EXPECT_EQ(s.Min(), 0);
    EXPECT_EQ(s.Max(), 100);
    EXPECT_EQ(RangeMin(s), 0);
    EXPECT_EQ(RangeMax(s), 100);
    EXPECT_EQ(s.Value(), 100);

    vb::PropertyBag none;
    cSlider& d = Place(&none);
    EXPECT_EQ(d.Min(), 1);
    EXPECT_EQ(RangeMin(d), 0);
    EXPECT_EQ(d.Value(), 1);

    vb::PropertyBag saved;
    s.Save(saved);
    EXPECT_EQ(saved.ReadProperty("Min").ToLong(), 0);
    EXPECT_EQ(saved.ReadProperty("Value").ToLong(), 100);
    // Max and Enabled still have their default values, and a property equal to its default is not
    // written.
    EXPECT_FALSE(saved.Contains("Max"));
    EXPECT_FALSE(saved.Contains("Enabled"));
}

TEST_F(SliderTest, TerminateDetachesAndDestroysTheTrackbar) {
    cSlider& s = Place();
    // Both handles are taken before Terminate, because Trackbar() returns 0 afterwards and the old
    // window could no longer be checked.
    HWND own = s.hWnd();
    HWND tb = s.Trackbar();
    EXPECT_EQ(SSubTmr::AttachmentCount(own), 2u);
    s.Terminate();
    EXPECT_EQ(SSubTmr::AttachmentCount(own), 0u);
    EXPECT_FALSE(IsWindow(tb));
    EXPECT_EQ(s.Trackbar(), 0);
}

TEST_F(SliderTest, ResizeFitsTheTrackbarInPixels) {
    cSlider& s = Place();
    // Move takes twips: at 15 twips to the pixel, 3000 by 450 becomes 200 by 30.
    s.Move(0, 0, 3000, 450);
    RECT r{};
    GetWindowRect(s.Trackbar(), &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 30);
}

TEST_F(SliderTest, SliderOfAFormStillBeingBuiltGetsItsTrackbarWhenTheFormLoads) {
    // The fixture's own form is already loaded, so a second one is needed to add a control before
    // any window exists.
    auto built = vb::NewForm<vb::Form>("frmBuilt");
    vb::PropertyBag bag;
    bag.WriteProperty("Min", int32_t{10}, int32_t{1});
    bag.WriteProperty("Value", int32_t{60}, int32_t{1});
    auto& s = static_cast<cSlider&>(built->AddObject(cSlider::kProgID, "sld", nullptr, -1, &bag));
    EXPECT_FALSE(built->IsLoaded());
    EXPECT_EQ(s.Trackbar(), 0);
    EXPECT_EQ(s.Value(), 60);
    // With no trackbar yet, the control has to remember this and apply it on Load, as the refused
    // drag below proves.
    s.SetEnabled(false);
    built->Load();
    ASSERT_NE(s.Trackbar(), 0);
    EXPECT_EQ(RangeMin(s), 10);
    EXPECT_EQ(RangeMax(s), 100);
    EXPECT_EQ(s.Value(), 60);
    EXPECT_FALSE(bx::UserDragTrackbar(s.Trackbar(), 20));
    // TearDown unloads only the fixture's form.
    built->Unload();
}

}  // namespace
