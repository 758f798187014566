// The plugin's setup dialog used on the screen to the end: a profile's check
// mark clicked in the list, its name typed, the other bit depth chosen from
// the drop-down, OK clicked, all through the X server; the window stays
// shown in X's view until OK, and what was typed and chosen is stored.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <string>

#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/screen/tests/support/xserver.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/message.h"
#include "platform/win32/registry.h"
#include "platform/win32/system.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/frmSetup.h"
#include "plugins/capture/mdlGlobal.h"

using namespace screentest;
namespace g = mdlGlobal;
using bx::testing::GetSz;

namespace {

std::string PluginKey(const std::string& folder) {
    return "SOFTWARE\\" + g::sCompany + "\\" + g::sPluginFolder + "\\" + folder;
}

QPoint Middle(const QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }

// Where the style draws the check mark of that row, in the viewport.
QPoint CheckMarkOf(QListWidget* l, int row) {
    QStyleOptionViewItem opt;
    opt.initFrom(l->viewport());
    opt.rect = l->visualItemRect(l->item(row));
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = l->item(row)->text();
    return l->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, l).center();
}

TEST(SetupDialogOnTheScreen, CheckMarkNameAndBitDepthAreStoredOnOk) {
    NEED_SCREEN();
    // A second instance would leave the process at once, silently.
    ASSERT_FALSE(bx::PrevInstance());
    auto frm = vb::NewForm<frmMain>();
    frm->Load();
    ASSERT_TRUE(frm->IsLoaded());
    auto pump = [](auto done) { return bx::PumpUntil([&] { bx::screen::Flush(); return done(); }, 3000); };

    bool seen = false;
    bool stayed = true;
    int row = -1;
    int bitsChosen = -1;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        frmSetup* d = nullptr;
        for (vb::Form* f : vb::Forms())
            if (f->Name() == "frmSetup" && f->Visible()) d = static_cast<frmSetup*>(f);
        QWidget* win = d ? bx::screen::WindowOf(*d) : nullptr;
        if (!win || !x::Viewable(win)) return;
        look.stop();
        seen = true;
        auto* list = qobject_cast<QListWidget*>(bx::screen::WidgetOf(d->lstDevices));
        auto* bits = qobject_cast<QComboBox*>(bx::screen::WidgetOf(d->cboBits));
        ASSERT_TRUE(list && bits);

        // A profile not offered yet: its check mark is clicked.
        for (int i = 0; i < d->lstDevices.ListCount() && row < 0; ++i)
            if (!d->lstDevices.Selected(i)) row = i;
        ASSERT_GE(row, 0);
        list->scrollToItem(list->item(row));
        bx::screen::Flush();
        x::Click(list->viewport(), CheckMarkOf(list, row));
        EXPECT_TRUE(pump([&] { return d->lstDevices.Selected(row); })) << "row " << row;
        EXPECT_EQ(list->item(row)->checkState(), Qt::Checked);
        EXPECT_TRUE(pump([&] { return d->lstDevices.ListIndex() == row; }));
        stayed = stayed && x::Viewable(win);

        // Its name replaced by typing.
        QWidget* name = bx::screen::WidgetOf(d->txtName);
        x::Click(name, Middle(name));
        x::Key("End");
        x::Key("Home", "Shift");
        x::Type("Bitewing 2");
        EXPECT_TRUE(pump([&] { return d->txtName.Text() == "Bitewing 2"; })) << d->txtName.Text();
        stayed = stayed && x::Viewable(win);

        // The other bit depth, from the opened list by keys.
        const int before = d->cboBits.ListIndex();
        bitsChosen = before == 1 ? 0 : 1;
        x::Click(bits, Middle(bits));
        EXPECT_TRUE(pump([&] { return bits->view()->isVisible() && x::Viewable(bits->view()->window()); }));
        x::Key(bitsChosen == 1 ? "Down" : "Up");
        x::Key("Return");
        EXPECT_TRUE(pump([&] { return d->cboBits.ListIndex() == bitsChosen; })) << d->cboBits.ListIndex();
        stayed = stayed && x::Viewable(win);

        QWidget* ok = bx::screen::WidgetOf(d->OKButton);
        x::Click(ok, Middle(ok));
    });
    look.start();
    frm->doSetup();
    look.stop();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(stayed) << "the dialog left the screen before OK";
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));
    ASSERT_GE(row, 0);
    const std::string profile = "Devices\\" + std::to_string(row + 1);
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey(profile), "ShowAsTool"), "1");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey(profile), "Name"), "Bitewing 2");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey("Options"), "BitDepth"), bitsChosen == 1 ? "16" : "8");
    frm->Unload();
}

}  // namespace
