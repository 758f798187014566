#include "platform/forms/screen/screen_user.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/text.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"

namespace bx::screen {

namespace {

// Runs the platform's message loop until `done` holds; a WM_QUIT ends the
// wait early (it stays queued for the outer loop). The toolkit's events run
// inside the loop's waiting.
bool WaitFor(const std::function<bool()>& done) {
    for (;;) {
        bx::DoEvents();
        if (done()) return true;
        MSG m;
        if (PeekMessageA(&m, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return false;
        WaitMessage();
    }
}

// Wakes the loop of WaitFor once the toolkit has an answer.
void Wake() { PostMessageA(0, WM_NULL, 0, 0); }

QMessageBox::StandardButton ButtonOf(int id) {
    switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    case IDTRYAGAIN: return QMessageBox::Retry;
    case IDCONTINUE: return QMessageBox::Ignore;
    default: return QMessageBox::NoButton;
    }
}

// A box without a Cancel button and of more than one button (Yes/No,
// Abort/Retry/Ignore) takes no answer from Escape nor from a close by its
// frame (the close box, Alt+F4), as the desktop's; the toolkit would take No
// or Abort for it. Any other box closed so answers as Escape does.
class Box : public QMessageBox {
public:
    bool escapes = true;
    bool closed = false;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!escapes && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!escapes) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
        closed = e->isAccepted();
    }
    // However the box goes, the waiting loop hears of it: a close by the
    // frame clicks no button, so nothing else would wake it.
    void hideEvent(QHideEvent* e) override {
        QMessageBox::hideEvent(e);
        Wake();
    }
};

// "Text files|*.txt;*.log|All|*.*" as the toolkit's filter list.
QStringList Filters(const std::string& joined) {
    QStringList parts = Q(joined).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QStringLiteral(")");
    return out;
}

}  // namespace

bx::DesktopUser* ScreenUser::Agent() const {
    return beside_ && FindWindowA(bx::kDesktopUserClass, nullptr) ? beside_ : nullptr;
}

int ScreenUser::MessageBox(const MessageBoxRequest& box) {
    Flush();
    if (bx::DesktopUser* agent = Agent()) return agent->MessageBox(box);
    Box mb;
    mb.setWindowTitle(Q(box.caption));
    mb.setText(Q(box.text));
    switch (box.type & MB_ICONMASK) {
    case MB_ICONERROR: mb.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: mb.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: mb.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: mb.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const std::vector<int> ids = MessageBoxButtons(box.type);
    const int def = MessageBoxDefault(box.type);
    std::map<QAbstractButton*, int> byButton;
    int escape = 0;  // the answer of Escape and of a close by the frame
    for (int id : ids) {
        QPushButton* b = mb.addButton(ButtonOf(id));
        if (!b) continue;
        byButton[b] = id;
        if (id == def) mb.setDefaultButton(b);
        if (id == IDCANCEL || ids.size() == 1) {
            mb.setEscapeButton(b);
            escape = id;
        }
    }
    mb.escapes = escape != 0;
    mb.setWindowModality(Qt::ApplicationModal);
    int answer = 0;
    QObject::connect(&mb, &QMessageBox::buttonClicked, [&](QAbstractButton* b) {
        auto it = byButton.find(b);
        if (it != byButton.end()) answer = it->second;
        Wake();
    });
    mb.show();
    if (!WaitFor([&] { return answer != 0 || !mb.isVisible(); })) return def;
    if (answer == 0 && mb.closed) return escape;
    return answer != 0 ? answer : def;
}

void ScreenUser::FormShown(vb::Form& form, bool modal) {
    Flush();
    if (bx::DesktopUser* agent = Agent()) agent->FormShown(form, modal);
}

vb::Control* ScreenUser::ChooseMenuItem(vb::Form& form, vb::Control& menu) {
    Flush();
    QMenu popup;
    std::map<QAction*, vb::Control*> items;
    for (vb::Control* c : form.Controls()) {
        if (c->Container() != &menu || c->Kind() != vb::ControlKind::Menu || !c->Visible()) continue;
        if (c->Caption() == "-") {
            popup.addSeparator();
            continue;
        }
        QAction* a = popup.addAction(Q(c->Caption()));
        a->setEnabled(c->Enabled());
        a->setCheckable(c->Get("Checked").ToBool());
        a->setChecked(c->Get("Checked").ToBool());
        items[a] = c;
    }
    vb::Control* chosen = nullptr;
    bool closed = false;
    QObject::connect(&popup, &QMenu::triggered, [&](QAction* a) {
        auto it = items.find(a);
        if (it != items.end()) chosen = it->second;
        Wake();
    });
    // The menu hides before it tells which item was picked.
    QObject::connect(&popup, &QMenu::aboutToHide, [&] {
        QTimer::singleShot(0, &popup, [&closed] {
            closed = true;
            Wake();
        });
    });
    popup.popup(QCursor::pos());
    WaitFor([&] { return closed || chosen; });
    popup.hide();
    return chosen;
}

std::vector<std::string> ScreenUser::OpenFile(const OpenFileRequest& request) {
    Flush();
    if (bx::DesktopUser* agent = Agent()) return agent->OpenFile(request);
    QFileDialog dlg(nullptr, Q(request.title), Q(bx::HostPath(request.initialDir)));
    dlg.setFileMode((request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = Filters(request.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        const qsizetype pick = request.filterIndex > 0 ? static_cast<qsizetype>(request.filterIndex) - 1 : 0;
        if (pick < filters.size()) dlg.selectNameFilter(filters[pick]);
    }
    if (!request.defaultExt.empty()) dlg.setDefaultSuffix(Q(request.defaultExt));
    dlg.setWindowModality(Qt::ApplicationModal);
    bool finished = false;
    QObject::connect(&dlg, &QFileDialog::finished, [&](int) {
        finished = true;
        Wake();
    });
    dlg.show();
    if (!WaitFor([&] { return finished; }) || dlg.result() != QDialog::Accepted) return {};
    std::vector<std::string> files;
    for (const QString& f : dlg.selectedFiles()) files.push_back(bx::WindowsPath(A(f)));
    return files;
}

std::string ScreenUser::BrowseForFolder(FolderBrowserSession& session) {
    Flush();
    const std::string start = session.selection.empty() ? session.root : session.selection;
    QFileDialog dlg(nullptr, Q(session.title), Q(start.empty() ? std::string("/") : bx::HostPath(start)));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    dlg.setWindowModality(Qt::ApplicationModal);
    bool finished = false;
    QObject::connect(&dlg, &QFileDialog::finished, [&](int) {
        finished = true;
        Wake();
    });
    // The browser's callback hears every folder the person moves to.
    QObject::connect(&dlg, &QFileDialog::currentChanged, [&](const QString& path) {
        if (!path.isEmpty()) session.Select(bx::WindowsPath(A(path)));
    });
    dlg.show();
    if (!WaitFor([&] { return finished; }) || dlg.result() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return bx::WindowsPath(A(dlg.selectedFiles().front()));
}

HWND ScreenUser::HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) {
    return plain_.HtmlHelp(owner, file, command, data);
}

bool ScreenUser::PlaySound(const std::string& sound, DWORD flags) { return plain_.PlaySound(sound, flags); }

}  // namespace bx::screen
