// The design sizes of the setup dialog and the About box are their inner
// areas: every control lies inside, with the same margin left and right,
// whatever border and caption the window has around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/forms/form.h"
#include "plugins/capture/frmAbout.h"
#include "plugins/capture/frmSetup.h"

namespace {

struct Layout {
    const char* form;
    std::function<std::shared_ptr<vb::Form>()> make;
    int32_t clientWidth, clientHeight;
    const char* leftmost;   // the control that sets the left margin
    const char* rightmost;  // and the one that sets the right margin
};

TEST(DesignLayout, ControlsFitTheInnerAreaWithEvenMargins) {
    const std::vector<Layout> layouts = {
        {"frmAbout", [] { return std::static_pointer_cast<vb::Form>(vb::NewForm<frmAbout>()); }, 5892, 3696, "Frame1",
         "Frame1"},
        {"frmSetup", [] { return std::static_pointer_cast<vb::Form>(vb::NewForm<frmSetup>()); }, 9096, 5520,
         "fraSensorOptions", "fraPluginOptions"},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.form);
        std::shared_ptr<vb::Form> f = l.make();
        EXPECT_EQ(f->ScaleWidth(), l.clientWidth);
        EXPECT_EQ(f->ScaleHeight(), l.clientHeight);
        EXPECT_EQ(f->Width(), l.clientWidth + f->BorderWidthTwips());
        EXPECT_EQ(f->Height(), l.clientHeight + f->BorderHeightTwips());
        for (vb::Control* c : f->Controls()) {
            if (c->Container() || !c->HasProperty("Width") || c->Kind() == vb::ControlKind::Line) continue;
            SCOPED_TRACE(c->Name());
            EXPECT_GE(c->Left(), 0);
            EXPECT_GE(c->Top(), 0);
            EXPECT_LE(c->Left() + c->Width(), f->ScaleWidth());
            EXPECT_LE(c->Top() + c->Height(), f->ScaleHeight());
        }
        // Even within a pixel.
        const int32_t left = f->Ctl(l.leftmost).Left();
        const int32_t right = f->ScaleWidth() - (f->Ctl(l.rightmost).Left() + f->Ctl(l.rightmost).Width());
        EXPECT_LE(std::abs(right - left), vb::kTwipsPerPixel);
    }
}

}  // namespace
