// The plugin's About box used on the screen to the end: it appears with its
// buttons whole inside the window, a click on OK through the X server
// closes it, and nothing of it stays on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/screen/tests/support/xserver.h"
#include "platform/forms/screen/tests/support/xwindows.h"
#include "plugins/capture/frmAbout.h"

using namespace screentest;

namespace {

// The widget's area in root coordinates.
QRect OnRoot(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

TEST(AboutBoxOnTheScreen, OpensWholeAndClosesWithOk) {
    NEED_SCREEN();
    auto about = vb::NewForm<frmAbout>();
    bool seen = false;
    QPointer<QWidget> window;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* win = bx::screen::WindowOf(*about);
        if (!about->Visible() || !win || !x::Viewable(win)) return;
        look.stop();
        seen = true;
        window = win;
        // The inner area is the design's, and both buttons lie wholly in it.
        const QRect inner = x::Geometry(win);
        EXPECT_EQ(inner.size(), QSize(vb::ToPixels(about->ScaleWidth()), vb::ToPixels(about->ScaleHeight())));
        for (vb::Control* c : {&about->cmdOK, &about->cmdSysInfo}) {
            SCOPED_TRACE(c->Name());
            QWidget* b = bx::screen::WidgetOf(*c);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(inner.contains(OnRoot(b))) << "button cut off by the window's edge";
        }
        // The person clicks OK.
        QWidget* ok = bx::screen::WidgetOf(about->cmdOK);
        x::Click(ok, QPoint(ok->width() / 2, ok->height() / 2));
    });
    look.start();
    about->Show(vb::vbModal);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(about->IsLoaded());
    bx::screen::Flush();
    x::Settle(50);
    EXPECT_EQ(bx::screen::WindowOf(*about), nullptr);
    EXPECT_TRUE(window.isNull() || !x::Viewable(window));
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(x::Viewable(w)) << w->objectName().toStdString();
}

}  // namespace
