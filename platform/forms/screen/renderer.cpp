#include "platform/forms/screen/renderer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMoveEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/forms/commctrl.h"
#include "platform/forms/form.h"
#include "platform/forms/imaginghost.h"
#include "platform/forms/listview.h"
#include "platform/forms/screen/screen_user.h"
#include "platform/forms/screen/text.h"
#include "platform/forms/updown.h"
#include "platform/forms/usercontrol.h"
#include "platform/lead/picture.h"
#include "platform/win32/gdi.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/window.h"

namespace bx::screen {

namespace {

using vb::Control;
using vb::ControlKind;
using vb::Form;

int Px(int32_t twips) { return vb::ToPixels(twips); }

// A colour of the model: a COLORREF, or a system colour (high bit set) by
// its index, taken from the toolkit's palette role that plays the same part
// on this desktop.
QColor ColourOf(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    if (v & 0x80000000u) {
        const QPalette& p = QApplication::palette();
        switch (v & 0xFFu) {
        case 1:   // the desktop
        case 21: return p.color(QPalette::Shadow);
        case 2:   // captions and borders: the selection's colours
        case 10:
        case 13: return p.color(QPalette::Highlight);
        case 3:
        case 11: return p.color(QPalette::Inactive, QPalette::Highlight);
        case 9:
        case 14: return p.color(QPalette::HighlightedText);
        case 19: return p.color(QPalette::Inactive, QPalette::HighlightedText);
        case 0:   // scroll bars
        case 15: return p.color(QPalette::Button);
        case 4:   // menus
        case 5: return p.color(QPalette::Base);
        case 6:   // window frames
        case 7:
        case 8: return p.color(QPalette::Text);
        case 12:  // the application workspace
        case 16: return p.color(QPalette::Dark);
        case 17: return p.color(QPalette::Disabled, QPalette::Text);
        case 18: return p.color(QPalette::ButtonText);
        case 20: return p.color(QPalette::Light);
        case 22: return p.color(QPalette::Midlight);
        case 23: return p.color(QPalette::ToolTipText);
        case 24: return p.color(QPalette::ToolTipBase);
        case 26: return p.color(QPalette::Link);
        default: return p.color(QPalette::Window);
        }
    }
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

QFont FontOf(const vb::StdFont& f) {
    QFont q(Q(f.Name));
    if (f.Size > 0) q.setPointSizeF(f.Size);
    q.setBold(f.Bold);
    q.setItalic(f.Italic);
    q.setUnderline(f.Underline);
    q.setStrikeOut(f.Strikethrough);
    return q;
}

// A label shows "&" as a mnemonic mark, "&&" as one ampersand.
QString WithoutMnemonic(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&';
            ++i;
            if (i < s.size() && s[i] != '&') out += s[i];
            continue;
        }
        out += s[i];
    }
    return Q(out);
}

bool Windowless(ControlKind kind) {
    return kind == ControlKind::Label || kind == ControlKind::Image || kind == ControlKind::Line ||
           kind == ControlKind::Shape;
}

bool PropBool(const Control& c, const char* name, bool fallback) {
    return c.HasProperty(name) ? c.Get(name).ToBool() : fallback;
}

// Every control of a form, the inner controls of its user controls too.
std::vector<Control*> AllControls(const Form& form) {
    std::vector<Control*> all;
    for (Control* c : form.Controls()) {
        all.push_back(c);
        if (auto* u = dynamic_cast<vb::UserControl*>(c))
            for (Control* inner : u->InnerControls()) all.push_back(inner);
    }
    return all;
}

class Renderer;
Renderer* g_renderer = nullptr;

// The window of a form.
class FormWindow : public QWidget {
public:
    FormWindow(Renderer* r, Form* form) : renderer_(r), form_(form) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFocusPolicy(Qt::StrongFocus);
    }
    Form* form() const { return form_; }
    void Forget() { form_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    Renderer* renderer_;
    Form* form_;
};

// A picture shown as it is: the imaging control and layered windows.
class PictureWidget : public QWidget {
public:
    using QWidget::QWidget;
    void SetImage(QImage image) {
        image_ = std::move(image);
        update();
    }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (testAttribute(Qt::WA_TranslucentBackground)) p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image_);
    }

private:
    QImage image_;
};

// Lines and shapes, drawn from the model's properties.
class ShapeWidget : public QWidget {
public:
    explicit ShapeWidget(QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool line = false;
    QPoint from, to;  // a line's ends, in this widget
    int16_t shape = 0, fillStyle = 1, backStyle = 0, borderWidth = 1;
    QColor border, fill, back;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(border, std::max<int>(1, borderWidth)));
        if (line) {
            p.drawLine(from, to);
            return;
        }
        QRect r = rect().adjusted(0, 0, -1, -1);
        if (backStyle == 1) p.fillRect(r, back);
        p.setBrush(fillStyle == 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
        if (shape == 1 || shape == 3 || shape == 5) {  // square and circle: the largest that fits, centred
            const int s = std::min(r.width(), r.height());
            r = QRect(r.x() + (r.width() - s) / 2, r.y() + (r.height() - s) / 2, s, s);
        }
        if (shape == 2 || shape == 3)
            p.drawEllipse(r);
        else if (shape == 4 || shape == 5)
            p.drawRoundedRect(r, 6, 6);
        else
            p.drawRect(r);
    }
};

// The up-down control's two arrows.
class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(QWidget* parent = nullptr) : QWidget(parent) {
        up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        up->setFocusPolicy(Qt::NoFocus);
        down->setFocusPolicy(Qt::NoFocus);
    }
    QToolButton* up;
    QToolButton* down;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The arrows take the right edge; a buddy inside keeps the rest.
        const int w = std::min(width(), 17), h = height() / 2;
        up->setGeometry(width() - w, 0, w, h);
        down->setGeometry(width() - w, h, w, height() - h);
    }
};

struct Item {
    QPointer<QWidget> widget;
    // The control's life: a control unloaded since the last sync is no
    // longer one to act on, even when a new one took its address.
    std::weak_ptr<const void> life;
    ControlKind kind = ControlKind::Label;
    bool variant = false;  // a multi-line text box, an imaging control
};

struct View {
    QPointer<FormWindow> window;
    std::map<const Control*, Item> items;
    std::map<HWND, QPointer<QSlider>> trackbars;
    bool wasVisible = false;
    QPoint placed{INT32_MIN, INT32_MIN};  // the model's position last applied
    QSize sized;                          // the model's client size last applied
    // The flags last asked for: the toolkit adds hints of its own to what it
    // reads back, and setting flags hides a window, so they are compared
    // with what was asked, never with what the window reports.
    Qt::WindowFlags flags;
    bool flagged = false;
    RECT seen{};  // the desktop's window rectangle as last applied
    // Places the model asked for that the window system has not confirmed
    // yet: their late echoes are not the person's moves.
    std::vector<QPoint> asked;
};

class Renderer : public QObject, public vb::FormObserver {
public:
    Renderer() { qApp->installEventFilter(this); }

    // ---- the model's side ---------------------------------------------------
    void FormChanged(Form& form) override {
        if (syncing_) return;
        dirty_.insert(&form);
        Schedule();
    }

    void FormGone(Form& form) override {
        dirty_.erase(&form);
        auto it = views_.find(&form);
        if (it == views_.end()) return;
        if (it->second.window) it->second.window->Forget();
        Retire(it->second.window);
        views_.erase(it);
    }

    void Schedule() {
        if (scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            Flush();
        });
    }

    // Layered windows are looked for when a form changed (the drop shadow
    // is a form) or when asked; not on every wait of the loop.
    void Flush(bool layered = false) {
        if (syncing_) return;
        if (input_ == 0) {
            // A container deleted first takes its contents along.
            for (QPointer<QWidget>& w : graveyard_) delete w.data();
            graveyard_.clear();
        }
        std::set<Form*> forms;
        forms.swap(dirty_);
        syncing_ = true;
        try {
            for (Form* f : forms) Sync(*f);
            if (restack_) KeepTopmostOnTop();
            if (layered || !forms.empty()) SyncLayered();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "screen: %s\n", e.what());
        }
        syncing_ = false;
    }

    // ---- the message loop's waiting ------------------------------------------
    void Wait(int fd, int timeoutMs) {
        Watch();
        Flush();
        if (timeoutMs == 0) {  // the platform is busy: the toolkit's turn, without waiting
            ++waiting_;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            --waiting_;
            return;
        }
        if (!notifier_) {
            notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] {
                // Inside a wait the loop that waits reads the queue; otherwise
                // another loop runs and the messages are pumped here.
                if (waiting_ > 0)
                    notifier_->setEnabled(false);
                else
                    bx::DoEvents();
            });
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) return;
        notifier_->setEnabled(true);
        QTimer timer;
        timer.setSingleShot(true);
        if (timeoutMs >= 0) timer.start(timeoutMs);
        ++waiting_;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        --waiting_;
    }

    // A shown form's window moved, sized or made topmost on the desktop
    // (by this program's code or another's) without a change of the model.
    void Watch() {
        for (auto& [form, view] : views_) {
            if (!view.wasVisible || !form->IsLoaded()) continue;
            Form* f = const_cast<Form*>(form);
            RECT r{};
            if (!GetWindowRect(f->hWnd(), &r)) continue;
            const bool topmost = (static_cast<DWORD>(GetWindowLongA(f->hWnd(), GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
            if (std::memcmp(&r, &view.seen, sizeof r) != 0 || topmost != view.flags.testFlag(Qt::WindowStaysOnTopHint))
                dirty_.insert(f);
        }
    }

    // ---- lookups ---------------------------------------------------------------
    QWidget* WindowOf(const Form& f) const {
        auto it = views_.find(&f);
        return it == views_.end() ? nullptr : it->second.window.data();
    }
    QWidget* WidgetOf(const Control& c) const {
        for (const auto& [form, view] : views_) {
            auto it = view.items.find(&c);
            if (it != view.items.end()) return it->second.widget.data();
        }
        return nullptr;
    }
    QWidget* WidgetOfWindow(HWND h) const {
        for (const auto& [form, view] : views_) {
            auto it = view.trackbars.find(h);
            if (it != view.trackbars.end()) return it->second.data();
        }
        auto it = layered_.find(h);
        return it == layered_.end() ? nullptr : it->second.data();
    }

    // A control of a form still on the screen (nullptr once it went).
    Control* Live(Form* f, const Control* c) const {
        auto it = views_.find(f);
        if (it == views_.end()) return nullptr;
        auto item = it->second.items.find(c);
        if (item == it->second.items.end() || item->second.life.expired()) return nullptr;
        return const_cast<Control*>(c);
    }

    // Runs a user's action on the model; an error it raises is reported,
    // never let into the toolkit.
    template <class F>
    void Act(Form* form, F&& action) {
        ++input_;
        try {
            action();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "screen: %s\n", e.what());
        }
        --input_;
        if (form && views_.count(form)) dirty_.insert(form);
        Schedule();
        // Input is a message of the thread, as on Windows: a loop waiting
        // for its condition (a modal form hidden) looks at it again.
        PostMessageA(0, WM_NULL, 0, 0);
    }

    void UserResized(Form* form, QSize client) {
        if (syncing_ || !form) return;
        Act(form, [&] {
            const int32_t w = client.width() * vb::kTwipsPerPixel + form->BorderWidthTwips();
            const int32_t h = client.height() * vb::kTwipsPerPixel + form->BorderHeightTwips();
            if (w != form->Width() || h != form->Height()) form->Move(form->Left(), form->Top(), w, h);
        });
        // The form may keep another size (its minimum): the window takes
        // the model's size again, even when that is the one it had before.
        if (auto it = views_.find(form); it != views_.end()) it->second.sized = QSize();
    }

    // The person moved the window: the desktop's window moves with it, and
    // the model reads its place from there.
    void UserMoved(Form* form, QPoint at) {
        if (syncing_ || !form) return;
        auto it = views_.find(form);
        if (it == views_.end()) return;
        std::vector<QPoint>& asked = it->second.asked;
        if (at == it->second.placed) asked.clear();
        if (at == it->second.placed || std::find(asked.begin(), asked.end(), at) != asked.end()) return;
        it->second.placed = at;
        Act(form, [&] {
            RECT r{};
            if (form->IsLoaded() && GetWindowRect(form->hWnd(), &r) && (r.left != at.x() || r.top != at.y()))
                SetWindowPos(form->hWnd(), 0, at.x(), at.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }

    void UserClosed(Form* form) {
        Act(form, [&] { form->UserClose(); });
    }

    ScreenUser user;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        const QEvent::Type t = e->type();
        const bool mouse = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
                           t == QEvent::MouseMove || t == QEvent::MouseButtonDblClick;
        const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
        if (t == QEvent::Show || t == QEvent::Hide) {
            // A combo box's list opened or closed by the toolkit (a click on
            // the box, a click outside the open list): the model hears it.
            if (auto* list = qobject_cast<QWidget*>(obj); list && list->isWindow())
                if (auto* combo = qobject_cast<QComboBox*>(list->parentWidget())) ListShown(combo, t == QEvent::Show);
            return false;
        }
        if (t == QEvent::Wheel) {
            auto* slider = qobject_cast<QSlider*>(obj);
            return slider && TrackbarWheel(slider, static_cast<QWheelEvent*>(e));
        }
        if (!key && !mouse && t != QEvent::ShortcutOverride) return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w) return false;
        auto* win = dynamic_cast<FormWindow*>(w->window());
        // The open list of a combo box has the keyboard: its keys are the
        // box's, and the toolkit's list acts on none of them (not even on
        // the shortcut check that comes before each).
        if (!win && !mouse)
            if (auto* combo = qobject_cast<QComboBox*>(w->window()->parentWidget()))
                if (auto* owner = dynamic_cast<FormWindow*>(combo->window()); owner && owner->form()) {
                    if (t == QEvent::ShortcutOverride) {
                        e->accept();
                        return true;
                    }
                    win = owner;
                }
        if (t == QEvent::ShortcutOverride) return false;
        if (!win || !win->form()) return false;
        Form* form = win->form();
        if (mouse) {
            Mouse(form, win, w, static_cast<QMouseEvent*>(e));
            return false;
        }
        // Every key goes to the model, which types into the boxes, moves the
        // lists and steps the sliders itself.
        if (t == QEvent::KeyPress) Key(form, static_cast<QKeyEvent*>(e));
        return true;
    }

    // The wheel over a slider steps its trackbar as the Up and Down keys do,
    // a line a notch (up toward the minimum), so the value, what shows it and
    // what is stored follow the thumb; the toolkit's own wheel move would
    // leave the model behind. True when the slider is a trackbar's.
    bool TrackbarWheel(QSlider* slider, QWheelEvent* e) {
        for (auto& entry : views_)
            for (const auto& bar : entry.second.trackbars) {
                if (bar.second != slider) continue;
                const HWND h = bar.first;
                Form* form = const_cast<Form*>(entry.first);
                if (wheelBar_ != h) wheelRest_ = 0;
                wheelBar_ = h;
                wheelRest_ += e->angleDelta().y();
                const int notches = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
                wheelRest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
                e->accept();
                if (notches != 0)
                    Act(form, [&] {
                        for (int i = 0; i < std::abs(notches); ++i)
                            bx::UserStepTrackbar(h, notches > 0 ? TB_LINEUP : TB_LINEDOWN);
                    });
                return true;
            }
        return false;
    }

    void ListShown(QComboBox* combo, bool open) {
        if (syncing_ || retiring_ > 0) return;
        auto* win = dynamic_cast<FormWindow*>(combo->window());
        if (!win || !win->form()) return;
        Form* form = win->form();
        Control* c = ControlOfWidget(form, combo);
        if (!c || c->Kind() != ControlKind::ComboBox || c->DroppedDown() == open) return;
        Act(form, [&] { c->SetDroppedDown(open); });
    }

private:
    Control* ControlOfWidget(Form* form, QWidget* w) const {
        auto it = views_.find(form);
        if (it == views_.end()) return nullptr;
        for (QWidget* p = w; p && p != it->second.window; p = p->parentWidget())
            for (const auto& [c, item] : it->second.items)
                if (item.widget == p && !item.life.expired()) return const_cast<Control*>(c);
        return nullptr;
    }

    // ---- the mouse ----------------------------------------------------------------
    // The toolkit offers a mouse event to the widget under the pointer (or
    // the one that holds the mouse) and then to its parents; the model hears
    // it once, from the control that takes the hit: a disabled control, or a
    // user control that declines the hit, leaves it to what lies below. A
    // control that got the press hears the moves and the release that follow.
    void Mouse(Form* form, FormWindow* win, QWidget* w, QMouseEvent* e) {
        const QEvent::Type t = e->type();
        const QPoint global = e->globalPosition().toPoint();
        // The parents are offered copies of the same event: heard once.
        const Offered offered{t, e->timestamp(), global, e->button(), e->buttons()};
        if (offered == lastOffered_) return;
        lastOffered_ = offered;
        const bool held = grab_.form == form && grab_.pressed &&
                          (e->buttons() != Qt::NoButton || t == QEvent::MouseButtonRelease);

        Control* c = nullptr;
        QWidget* at = win;
        if (held && t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) {
            c = grab_.control ? Live(form, grab_.control) : nullptr;
            if (grab_.control && !c) return;  // the control went meanwhile
            at = c ? WidgetOf(*c) : win;
            if (!at) return;
        } else {
            auto view = views_.find(form);
            if (view == views_.end()) return;
            for (QWidget* p = w; p && p != win; p = p->parentWidget()) {
                Control* candidate = nullptr;
                for (const auto& entry : view->second.items)
                    if (entry.second.widget == p && !entry.second.life.expired())
                        candidate = const_cast<Control*>(entry.first);
                if (!candidate) continue;
                const QPoint local = p->mapFromGlobal(global);
                if (PropBool(*candidate, "Enabled", true) &&
                    candidate->HitTest(static_cast<float>(local.x() * vb::kTwipsPerPixel),
                                       static_cast<float>(local.y() * vb::kTwipsPerPixel))) {
                    c = candidate;
                    at = p;
                    break;
                }
            }
        }
        const QPoint local = at->mapFromGlobal(global);
        const auto x = static_cast<float>(local.x() * vb::kTwipsPerPixel);
        const auto y = static_cast<float>(local.y() * vb::kTwipsPerPixel);
        const Qt::KeyboardModifiers m = e->modifiers();
        const auto shift = static_cast<int16_t>(((m & Qt::ShiftModifier) ? vb::vbShiftMask : 0) |
                                                ((m & Qt::ControlModifier) ? vb::vbCtrlMask : 0) |
                                                ((m & Qt::AltModifier) ? vb::vbAltMask : 0));
        auto buttonOf = [](Qt::MouseButtons b) {
            return static_cast<int16_t>(((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::RightButton) ? 2 : 0) |
                                        ((b & Qt::MiddleButton) ? 4 : 0));
        };
        Control* target = c ? c : form;
        auto* line = c && c->Kind() == ControlKind::TextBox ? qobject_cast<QLineEdit*>(at) : nullptr;
        switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            grab_ = Grab{form, c, true, -1};
            Act(form, [&] {
                // A press gives a control that takes the focus the model's
                // focus (validating the one that had it) before the click.
                if (c && c != form->FocusedControl() && PropBool(*c, "TabStop", false) && c->Visible() && c->Enabled())
                    c->SetFocus();
                if (!Live(form, c) && c) return;
                if (t == QEvent::MouseButtonDblClick)
                    target->UserMouse(Control::Mouse::DblClick, buttonOf(e->button()), shift, x, y);
                else
                    target->UserMouse(Control::Mouse::Down, buttonOf(e->button()), shift, x, y);
                // The caret goes where the text was clicked.
                if (line && e->button() == Qt::LeftButton && Live(form, c)) {
                    const int pos = line->cursorPositionAt(line->mapFromGlobal(global));
                    const int anchor = (shift & vb::vbShiftMask) ? AnchorOf(*c) : pos;
                    grab_.anchor = anchor;
                    c->Select(std::min(anchor, pos), std::abs(pos - anchor), pos < anchor);
                }
            });
            break;
        case QEvent::MouseMove:
            Act(nullptr, [&] {
                target->UserMouse(Control::Mouse::Move, buttonOf(e->buttons()), shift, x, y);
                if (line && held && (e->buttons() & Qt::LeftButton) && grab_.anchor >= 0 && Live(form, c)) {
                    const int pos = line->cursorPositionAt(line->mapFromGlobal(global));
                    c->Select(std::min(grab_.anchor, pos), std::abs(pos - grab_.anchor), pos < grab_.anchor);
                }
            });
            break;
        case QEvent::MouseButtonRelease:
            if (e->buttons() == Qt::NoButton) grab_ = Grab{};
            Act(form, [&] { target->UserMouse(Control::Mouse::Up, buttonOf(e->button()), shift, x, y); });
            break;
        default: break;
        }
    }

    // The end of a text box's selection that stays when Shift extends it.
    static int AnchorOf(const Control& c) {
        const int32_t s = c.Get("SelStart").ToLong(), l = c.Get("SelLength").ToLong();
        return c.Caret() == s ? s + l : s;
    }

    void Key(Form* form, QKeyEvent* e) {
        // Once the keyboard is used, the focused control shows the focus, as
        // on the desktop; the toolkit marks that only on a Tab of its own,
        // and the model moves the focus here.
        if (QWidget* win = WindowOf(*form)) win->setAttribute(Qt::WA_KeyboardFocusChange);
        const Qt::KeyboardModifiers m = e->modifiers();
        const int16_t shift = static_cast<int16_t>(((m & Qt::ShiftModifier) ? vb::vbShiftMask : 0) |
                                                   ((m & Qt::ControlModifier) ? vb::vbCtrlMask : 0) |
                                                   ((m & Qt::AltModifier) ? vb::vbAltMask : 0));
        const int k = e->key();
        int16_t vk = 0;
        int16_t caps = 0;  // a capital typed (Caps Lock, or a key sent as its character)
        if (k >= Qt::Key_A && k <= Qt::Key_Z) {
            vk = static_cast<int16_t>('A' + (k - Qt::Key_A));
            if (e->text().size() == 1 && e->text()[0].isUpper()) caps = vb::vbShiftMask;
        }
        else if (k >= Qt::Key_0 && k <= Qt::Key_9 && !(m & Qt::ShiftModifier)) vk = static_cast<int16_t>(k);
        else if (k >= Qt::Key_F1 && k <= Qt::Key_F12) vk = static_cast<int16_t>(112 + (k - Qt::Key_F1));
        else {
            static const std::map<int, int16_t> keys = {
                {Qt::Key_Tab, vb::vbKeyTab},      {Qt::Key_Backtab, vb::vbKeyTab}, {Qt::Key_Return, vb::vbKeyReturn},
                {Qt::Key_Enter, vb::vbKeyReturn}, {Qt::Key_Escape, vb::vbKeyEscape}, {Qt::Key_Backspace, vb::vbKeyBack},
                {Qt::Key_Space, 32},              {Qt::Key_PageUp, 33},            {Qt::Key_PageDown, 34},
                {Qt::Key_End, 35},                {Qt::Key_Home, 36},              {Qt::Key_Left, 37},
                {Qt::Key_Up, 38},                 {Qt::Key_Right, 39},             {Qt::Key_Down, 40},
                {Qt::Key_Delete, 46}};
            if (auto it = keys.find(k); it != keys.end()) vk = it->second;
        }
        if (k == Qt::Key_Backtab) {
            Act(form, [&] { form->UserKey(vb::vbKeyTab, static_cast<int16_t>(shift | vb::vbShiftMask)); });
            return;
        }
        if (vk != 0) {
            Act(form, [&] { form->UserKey(vk, static_cast<int16_t>(shift | caps)); });
            return;
        }
        // Other characters (punctuation, letters beyond A to Z) are typed.
        const std::string text = A(e->text());
        if (text.empty() || static_cast<unsigned char>(text[0]) < 32) return;
        Act(form, [&] {
            if (Control* c = form->FocusedControl())
                c->UserType(text);
            else
                for (char ch : text) {
                    int16_t ka = static_cast<unsigned char>(ch);
                    form->KeyPress.Raise(ka);
                }
        });
    }

    // Widgets leave when no input of theirs is being handled.
    void Retire(QWidget* w) {
        if (!w) return;
        ++retiring_;  // a list closing with its window is no user's doing
        w->hide();
        --retiring_;
        w->disconnect();
        if (input_ > 0)
            graveyard_.emplace_back(w);
        else
            delete w;
    }

    void DropView(Form& form) {
        auto it = views_.find(&form);
        if (it == views_.end()) return;
        if (it->second.window) it->second.window->Forget();
        Retire(it->second.window);
        views_.erase(it);
    }

    QWidget* Make(Form* form, Control* c, Item& item) {
        const ControlKind kind = c->Kind();
        QWidget* w = nullptr;
        switch (kind) {
        case ControlKind::Label:
        case ControlKind::Image: w = new QLabel; break;
        case ControlKind::TextBox:
            item.variant = c->Get("MultiLine").ToBool();
            if (item.variant) {
                auto* t = new QPlainTextEdit;
                t->setContextMenuPolicy(Qt::NoContextMenu);
                t->setTabChangesFocus(true);
                w = t;
            } else {
                auto* t = new QLineEdit;
                t->setContextMenuPolicy(Qt::NoContextMenu);
                w = t;
            }
            break;
        case ControlKind::CommandButton:
        case ControlKind::CheckBox:
        case ControlKind::OptionButton: {
            // The model decides what a click does (toggles, the option's group).
            QAbstractButton* b = nullptr;
            if (kind == ControlKind::CommandButton) {
                auto* p = new QPushButton;
                p->setAutoDefault(false);
                b = p;
            } else if (kind == ControlKind::CheckBox) {
                auto* k = new QCheckBox;
                k->setTristate(true);
                b = k;
            } else {
                b = new QRadioButton;
                b->setAutoExclusive(false);
            }
            connect(b, &QAbstractButton::clicked, this, [this, form, c] {
                Act(form, [&] {
                    if (Control* live = Live(form, c)) live->UserClick();
                });
            });
            w = b;
            break;
        }
        case ControlKind::ComboBox: {
            auto* b = new QComboBox;
            b->setEditable(c->Get("Style").ToInteger() != vb::vbComboDropdownList);
            if (b->lineEdit()) b->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
            connect(b, &QComboBox::activated, this, [this, form, c](int index) {
                Act(form, [&] {
                    if (Control* live = Live(form, c)) live->UserChoose(index);
                });
            });
            w = b;
            break;
        }
        case ControlKind::ListBox: {
            auto* l = new QListWidget;
            connect(l, &QListWidget::itemPressed, this, [this, form, c, l](QListWidgetItem* it) {
                const int row = l->row(it);
                Act(form, [&] {
                    if (Control* live = Live(form, c)) live->UserChoose(row);
                });
            });
            // A check mark the user clicked is the model's.
            connect(l, &QListWidget::itemChanged, this, [this, form, c, l](QListWidgetItem* it) {
                const int row = l->row(it);
                const bool checked = it->checkState() == Qt::Checked;
                Act(form, [&] {
                    Control* live = Live(form, c);
                    if (live && row >= 0 && row < live->ListCount() && live->Selected(row) != checked)
                        live->UserCheck(row);
                });
            });
            w = l;
            break;
        }
        case ControlKind::Frame: w = new QGroupBox; break;
        case ControlKind::PictureBox: w = new QFrame; break;
        case ControlKind::Line:
        case ControlKind::Shape: w = new ShapeWidget; break;
        case ControlKind::ListView: {
            auto* t = new QTreeWidget;
            t->setRootIsDecorated(false);
            connect(t, &QTreeWidget::itemPressed, this, [this, form, c, t](QTreeWidgetItem* it) {
                const int row = t->indexOfTopLevelItem(it) + 1;
                Act(form, [&] {
                    if (auto* lv = dynamic_cast<vb::ListView*>(Live(form, c))) lv->UserChoose(row);
                });
            });
            w = t;
            break;
        }
        case ControlKind::UpDown: {
            auto* u = new UpDownWidget;
            connect(u->up, &QToolButton::clicked, this, [this, form, c] {
                Act(form, [&] {
                    if (auto* ud = dynamic_cast<vb::UpDown*>(Live(form, c))) ud->UserClickUp();
                });
            });
            connect(u->down, &QToolButton::clicked, this, [this, form, c] {
                Act(form, [&] {
                    if (auto* ud = dynamic_cast<vb::UpDown*>(Live(form, c))) ud->UserClickDown();
                });
            });
            w = u;
            break;
        }
        case ControlKind::UserControl:
            item.variant = dynamic_cast<vb::ImagingControl*>(c) != nullptr;
            w = item.variant ? new PictureWidget : new QWidget;
            break;
        default: return nullptr;  // timers, menus and forms have no widget
        }
        w->setObjectName(Q(c->Name()));
        w->setMouseTracking(true);  // MouseMove without a button held
        item.kind = kind;
        item.widget = w;
        return w;
    }

    void Sync(Form& form) {
        if (!form.IsLoaded()) {
            DropView(form);
            return;
        }
        View& v = views_[&form];
        if (!v.window) {
            v.window = new FormWindow(this, &form);
            v.window->setObjectName(Q(form.Name()));
            v.window->setMouseTracking(true);
        }
        FormWindow* win = v.window;

        // Widgets come and go with their controls.
        const std::vector<Control*> controls = AllControls(form);
        std::set<const Control*> live(controls.begin(), controls.end());
        for (auto it = v.items.begin(); it != v.items.end();) {
            if (!live.count(it->first) || it->second.life.expired()) {
                Retire(it->second.widget);
                it = v.items.erase(it);
            } else {
                ++it;
            }
        }
        for (Control* c : controls) {
            Item& item = v.items[c];
            if (item.life.expired()) item.life = c->Life();  // a new item
            const bool multi = c->Kind() == ControlKind::TextBox && c->Get("MultiLine").ToBool();
            const bool imaging = dynamic_cast<vb::ImagingControl*>(c) != nullptr;
            if (item.widget && (item.kind != c->Kind() || (c->Kind() == ControlKind::TextBox && item.variant != multi) ||
                                (c->Kind() == ControlKind::UserControl && item.variant != imaging))) {
                Retire(item.widget);
                item.widget = nullptr;
            }
            if (!item.widget) Make(&form, c, item);
        }
        for (Control* c : controls) {
            QWidget* w = v.items[c].widget;
            if (!w) continue;
            QWidget* parent = win;
            if (Control* box = c->Container()) {
                auto it = v.items.find(box);
                parent = it == v.items.end() ? nullptr : it->second.widget.data();
            }
            if (!parent) {  // inside a menu or timer: nothing to show
                w->hide();
                continue;
            }
            if (w->parentWidget() != parent) w->setParent(parent);
            try {
                SyncControl(*c, w);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "screen: %s %s: %s\n", form.Name().c_str(), c->Name().c_str(), e.what());
            }
        }
        // Stacking: later controls of a container lie above earlier ones;
        // labels, images, lines and shapes have no window of their own and
        // are drawn on their container, below every control that has one.
        for (auto it = controls.rbegin(); it != controls.rend(); ++it)
            if (QWidget* w = v.items[*it].widget; w && Windowless((*it)->Kind())) w->lower();
        SyncTrackbars(form, v);
        SyncWindow(form, v);
    }

    void SyncControl(Control& c, QWidget* w) {
        const ControlKind kind = c.Kind();
        if (kind == ControlKind::Line) {
            auto* s = static_cast<ShapeWidget*>(w);
            const int x1 = Px(c.Get("X1").ToLong()), y1 = Px(c.Get("Y1").ToLong());
            const int x2 = Px(c.Get("X2").ToLong()), y2 = Px(c.Get("Y2").ToLong());
            const int bw = std::max<int>(1, c.Get("BorderWidth").ToInteger());
            const QRect box = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                                  .adjusted(-bw, -bw, bw, bw);
            s->line = true;
            s->from = QPoint(x1, y1) - box.topLeft();
            s->to = QPoint(x2, y2) - box.topLeft();
            s->border = ColourOf(c.Get("BorderColor").ToLong());
            s->borderWidth = static_cast<int16_t>(bw);
            if (w->geometry() != box) w->setGeometry(box);
            w->setVisible(c.Visible());
            w->update();
            return;
        }
        const QRect geo(Px(c.Left()), Px(c.Top()), std::max(0, Px(c.Width())), std::max(0, Px(c.Height())));
        if (w->geometry() != geo) w->setGeometry(geo);
        if (c.HasProperty("Font")) {
            const QFont f = FontOf(c.Font());
            if (w->font() != f) w->setFont(f);
        }
        if (c.HasProperty("ToolTipText")) w->setToolTip(Q(c.ToolTipText()));
        w->setEnabled(PropBool(c, "Enabled", true));
        QSignalBlocker block(w);
        switch (kind) {
        case ControlKind::Label: {
            auto* l = static_cast<QLabel*>(w);
            const std::string cap = c.Caption();
            const QString text = PropBool(c, "UseMnemonic", true) ? WithoutMnemonic(cap) : Q(cap);
            if (l->text() != text) l->setText(text);
            l->setWordWrap(c.Get("WordWrap").ToBool());
            const int16_t al = c.Get("Alignment").ToInteger();
            l->setAlignment((al == 1 ? Qt::AlignRight : al == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
            l->setFrameShape(c.Get("BorderStyle").ToInteger() == 1 ? QFrame::Panel : QFrame::NoFrame);
            l->setFrameShadow(QFrame::Sunken);
            Colours(c, w, c.Get("BackStyle").ToInteger() == 1, QPalette::Window, QPalette::WindowText);
            break;
        }
        case ControlKind::Image:
            static_cast<QLabel*>(w)->setFrameShape(c.Get("BorderStyle").ToInteger() == 1 ? QFrame::Box : QFrame::NoFrame);
            break;
        case ControlKind::TextBox: {
            const QString text = Q(c.Text());
            if (auto* t = dynamic_cast<QLineEdit*>(w)) {
                if (t->text() != text) t->setText(text);
                // The model's caret and selection.
                const int start = static_cast<int>(c.Get("SelStart").ToLong());
                const int length = static_cast<int>(c.Get("SelLength").ToLong());
                const int caret = static_cast<int>(c.Caret());
                if (length == 0 && (t->hasSelectedText() || t->cursorPosition() != start))
                    t->setCursorPosition(start);
                else if (length > 0 && (t->selectionStart() != start || t->selectionLength() != length ||
                                        t->cursorPosition() != caret))
                    t->setSelection(caret == start ? start + length : start, caret == start ? -length : length);
                t->setEchoMode(c.Get("PasswordChar").ToString().empty() ? QLineEdit::Normal : QLineEdit::Password);
                t->setReadOnly(c.Get("Locked").ToBool());
                const int16_t al = c.Get("Alignment").ToInteger();
                t->setAlignment((al == 1 ? Qt::AlignRight : al == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
                t->setFrame(c.Get("BorderStyle").ToInteger() != 0);
            } else if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
                QString shown = text;
                shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                if (p->toPlainText() != shown) {
                    p->setPlainText(shown);
                    p->moveCursor(QTextCursor::End);
                }
                p->setReadOnly(c.Get("Locked").ToBool());
            }
            Colours(c, w, true, QPalette::Base, QPalette::Text);
            break;
        }
        case ControlKind::CommandButton: {
            auto* b = static_cast<QPushButton*>(w);
            if (b->text() != Q(c.Caption())) b->setText(Q(c.Caption()));
            b->setDefault(c.Get("Default").ToBool());
            break;
        }
        case ControlKind::CheckBox: {
            auto* b = static_cast<QCheckBox*>(w);
            b->setText(Q(c.Caption()));
            const int16_t val = c.Value().ToInteger();
            b->setCheckState(val == vb::vbChecked ? Qt::Checked : val == vb::vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
            Colours(c, w, true, QPalette::Window, QPalette::WindowText);
            break;
        }
        case ControlKind::OptionButton: {
            auto* b = static_cast<QRadioButton*>(w);
            b->setText(Q(c.Caption()));
            b->setChecked(c.Value().ToBool());
            Colours(c, w, true, QPalette::Window, QPalette::WindowText);
            break;
        }
        case ControlKind::ComboBox: {
            auto* b = static_cast<QComboBox*>(w);
            QStringList entries;
            for (int32_t i = 0; i < c.ListCount(); ++i) entries << Q(c.List(i));
            QStringList shown;
            for (int i = 0; i < b->count(); ++i) shown << b->itemText(i);
            if (shown != entries) {
                b->clear();
                b->addItems(entries);
            }
            b->setCurrentIndex(c.ListIndex());
            if (b->isEditable() && b->lineEdit()->text() != Q(c.Text())) b->lineEdit()->setText(Q(c.Text()));
            // The model's open list, its entry marked.
            const bool open = c.DroppedDown() && c.Visible() && w->isVisible();
            if (open && !b->view()->isVisible()) b->showPopup();
            if (!open && b->view()->isVisible()) b->hidePopup();
            if (open) b->view()->setCurrentIndex(b->model()->index(c.ListIndex(), b->modelColumn()));
            break;
        }
        case ControlKind::ListBox: {
            auto* l = static_cast<QListWidget*>(w);
            const bool checks = c.Get("Style").ToInteger() == vb::vbListBoxCheckbox;
            const int32_t n = c.ListCount();
            while (l->count() > n) delete l->takeItem(l->count() - 1);
            while (l->count() < n) l->addItem(QString());
            for (int32_t i = 0; i < n; ++i) {
                QListWidgetItem* it = l->item(i);
                if (it->text() != Q(c.List(i))) it->setText(Q(c.List(i)));
                if (checks) {
                    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
                    it->setCheckState(c.Selected(i) ? Qt::Checked : Qt::Unchecked);
                }
            }
            l->setCurrentRow(c.ListIndex());
            Colours(c, w, true, QPalette::Base, QPalette::Text);
            break;
        }
        case ControlKind::Frame: {
            auto* g = static_cast<QGroupBox*>(w);
            g->setTitle(Q(c.Caption()));
            g->setFlat(c.Get("BorderStyle").ToInteger() == 0);
            Colours(c, w, true, QPalette::Window, QPalette::WindowText);
            break;
        }
        case ControlKind::PictureBox: {
            auto* f = static_cast<QFrame*>(w);
            f->setFrameStyle(c.Get("BorderStyle").ToInteger() == 1 ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
            Colours(c, w, true, QPalette::Window, QPalette::WindowText);
            break;
        }
        case ControlKind::Shape: {
            auto* s = static_cast<ShapeWidget*>(w);
            s->shape = c.Get("Shape").ToInteger();
            s->fillStyle = c.Get("FillStyle").ToInteger();
            s->backStyle = c.Get("BackStyle").ToInteger();
            s->borderWidth = c.Get("BorderWidth").ToInteger();
            s->border = ColourOf(c.Get("BorderColor").ToLong());
            s->fill = ColourOf(c.Get("FillColor").ToLong());
            s->back = ColourOf(c.Get("BackColor").ToLong());
            s->update();
            break;
        }
        case ControlKind::ListView: SyncListView(static_cast<vb::ListView&>(c), static_cast<QTreeWidget*>(w)); break;
        case ControlKind::UserControl:
            if (auto* img = dynamic_cast<vb::ImagingControl*>(&c)) {
                const QColor back = c.HasProperty("BackColor") ? ColourOf(c.BackColor()) : w->palette().color(QPalette::Window);
                const bx::lead::Picture pic = bx::lead::PaintPicture(img->Lead(), geo.width(), geo.height(), back.rgb());
                QImage image(pic.width, pic.height, QImage::Format_RGB32);
                for (int32_t y = 0; y < pic.height; ++y) {
                    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int32_t x = 0; x < pic.width; ++x) row[x] = 0xFF000000u | pic.At(x, y);
                }
                static_cast<PictureWidget*>(w)->SetImage(std::move(image));
            }
            break;
        default: break;
        }
        if (c.HasProperty("Visible")) w->setVisible(c.Visible());
    }

    // Colours the model gives (a label may be transparent).
    static void Colours(const Control& c, QWidget* w, bool opaque, QPalette::ColorRole back, QPalette::ColorRole fore) {
        if (!c.HasProperty("BackColor") || !c.HasProperty("ForeColor")) return;
        QPalette p = w->palette();
        p.setColor(back, ColourOf(c.BackColor()));
        p.setColor(fore, ColourOf(c.ForeColor()));
        if (back == QPalette::Window) p.setColor(QPalette::Button, ColourOf(c.BackColor()));
        if (p != w->palette()) w->setPalette(p);
        w->setAutoFillBackground(opaque && back == QPalette::Window);
    }

    void SyncListView(vb::ListView& lv, QTreeWidget* t) {
        vb::ColumnHeaders cols = lv.ColumnHeadersOf();
        vb::ListItems items = lv.ListItemsOf();
        const int nc = std::max(1, static_cast<int>(cols.Count()));
        t->setColumnCount(nc);
        QStringList heads;
        for (int32_t i = 1; i <= cols.Count(); ++i) {
            auto col = cols.Item(com::Variant(i));
            heads << Q(col->Text());
            t->setColumnWidth(i - 1, Px(col->Width()));
        }
        if (!heads.isEmpty()) t->setHeaderLabels(heads);
        t->setHeaderHidden(heads.isEmpty() || lv.Get("HideColumnHeaders").ToBool() ||
                           lv.Get("View").ToLong() != vb::lvwReport);
        t->setSelectionMode(lv.Get("MultiSelect").ToBool() ? QAbstractItemView::MultiSelection
                                                          : QAbstractItemView::SingleSelection);
        const int n = static_cast<int>(items.Count());
        while (t->topLevelItemCount() > n) delete t->takeTopLevelItem(t->topLevelItemCount() - 1);
        while (t->topLevelItemCount() < n) t->addTopLevelItem(new QTreeWidgetItem);
        QTreeWidgetItem* first = nullptr;
        for (int i = 0; i < n; ++i) {
            auto item = items.Item(com::Variant(int32_t{i + 1}));
            QTreeWidgetItem* row = t->topLevelItem(i);
            if (row->text(0) != Q(item->Text())) row->setText(0, Q(item->Text()));
            row->setSelected(item->Selected());
            if (!first && item->Selected()) first = row;
        }
        // The selection the keys moved is the list's current entry, scrolled
        // into view.
        if (first && t->currentItem() != first) t->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    }

    // Trackbar windows made inside a control's window.
    void SyncTrackbars(Form& form, View& v) {
        std::set<HWND> seen;
        for (auto& entry : v.items) {
            // Named, not bound: the enumeration's lambda refers to it.
            const Item& item = entry.second;
            HWND own = entry.first->WindowIfMade();
            if (!own || !item.widget) continue;
            RECT pr{};
            if (!GetWindowRect(own, &pr)) continue;
            bx::EnumChildWindows(own, [&](HWND h) {
                char cls[64] = {};
                // The enumeration reaches descendants too; a trackbar belongs
                // to the control whose window is its parent.
                if (GetParent(h) != own) return true;
                if (GetClassNameA(h, cls, sizeof cls) <= 0 || std::string(cls) != TRACKBAR_CLASSA) return true;
                seen.insert(h);
                QPointer<QSlider>& s = v.trackbars[h];
                if (!s) {
                    s = new QSlider;
                    s->setObjectName(QStringLiteral("trackbar"));
                    Form* f = &form;
                    connect(s, &QSlider::sliderMoved, this, [this, f, h](int pos) {
                        Act(f, [&] { bx::UserDragTrackbar(h, pos); });
                    });
                    connect(s, &QSlider::actionTriggered, this, [this, f, h](int action) {
                        static const std::map<int, WORD> codes = {
                            {QAbstractSlider::SliderSingleStepAdd, TB_LINEDOWN},
                            {QAbstractSlider::SliderSingleStepSub, TB_LINEUP},
                            {QAbstractSlider::SliderPageStepAdd, TB_PAGEDOWN},
                            {QAbstractSlider::SliderPageStepSub, TB_PAGEUP},
                            {QAbstractSlider::SliderToMinimum, TB_TOP},
                            {QAbstractSlider::SliderToMaximum, TB_BOTTOM}};
                        if (auto it = codes.find(action); it != codes.end())
                            Act(f, [&] { bx::UserStepTrackbar(h, it->second); });
                    });
                }
                if (s->parentWidget() != item.widget) s->setParent(item.widget);
                const auto style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
                QSignalBlocker block(s.data());
                s->setOrientation((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
                s->setRange(static_cast<int>(SendMessageA(h, TBM_GETRANGEMIN, 0, 0)),
                            static_cast<int>(SendMessageA(h, TBM_GETRANGEMAX, 0, 0)));
                s->setPageStep(std::max(1, static_cast<int>(SendMessageA(h, TBM_GETPAGESIZE, 0, 0))));
                s->setSingleStep(std::max(1, static_cast<int>(SendMessageA(h, TBM_GETLINESIZE, 0, 0))));
                s->setTickInterval(static_cast<int>(SendMessageA(h, TBM_BX_GETTICFREQ, 0, 0)));
                s->setTickPosition((style & TBS_AUTOTICKS) ? QSlider::TicksBelow : QSlider::NoTicks);
                if (!s->isSliderDown()) s->setValue(static_cast<int>(SendMessageA(h, TBM_GETPOS, 0, 0)));
                RECT r{};
                if (GetWindowRect(h, &r))
                    s->setGeometry(r.left - pr.left, r.top - pr.top, r.right - r.left, r.bottom - r.top);
                s->setEnabled(!(style & WS_DISABLED));
                s->setVisible(IsWindowVisible(h) != FALSE);
                return true;
            });
        }
        for (auto it = v.trackbars.begin(); it != v.trackbars.end();) {
            if (!seen.count(it->first)) {
                Retire(it->second);
                it = v.trackbars.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Topmost windows stay above the others also where no window manager
    // keeps them there.
    void KeepTopmostOnTop() {
        restack_ = false;
        for (auto& entry : views_)
            if (FormWindow* w = entry.second.window; w && w->isVisible() && entry.second.flags.testFlag(Qt::WindowStaysOnTopHint))
                w->raise();
    }

    // The window's kind, buttons and stacking as the desktop's window has
    // them: a fixed dialog has no minimise or maximise button.
    static Qt::WindowFlags FlagsOf(Form& form, int16_t border) {
        if (border == vb::vbBSNone) return Qt::Window | Qt::FramelessWindowHint;
        const auto style = static_cast<DWORD>(GetWindowLongA(form.hWnd(), GWL_STYLE));
        const auto ex = static_cast<DWORD>(GetWindowLongA(form.hWnd(), GWL_EXSTYLE));
        Qt::WindowFlags flags = Qt::Window;
        if (border == vb::vbFixedToolWindow || border == vb::vbSizableToolWindow) flags = Qt::Tool;
        if (border == vb::vbFixedDialog) flags = Qt::Dialog;
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (border != vb::vbFixedDialog && (style & WS_MINIMIZEBOX)) flags |= Qt::WindowMinimizeButtonHint;
        if (border != vb::vbFixedDialog && (style & WS_MAXIMIZEBOX)) flags |= Qt::WindowMaximizeButtonHint;
        if (ex & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
        return flags;
    }

    void SyncWindow(Form& form, View& v) {
        FormWindow* win = v.window;
        win->setWindowTitle(Q(form.Caption()));
        win->setEnabled(form.Enabled());
        if (form.HasProperty("Font")) win->setFont(FontOf(form.Font()));
        QPalette p = win->palette();
        p.setColor(QPalette::Window, ColourOf(form.BackColor()));
        p.setColor(QPalette::WindowText, ColourOf(form.ForeColor()));
        if (p != win->palette()) win->setPalette(p);
        win->setAutoFillBackground(true);
        const int16_t border = form.Get("BorderStyle").ToInteger();
        const Qt::WindowFlags flags = FlagsOf(form, border);
        if (!v.flagged || flags != v.flags) {
            const bool sameType = v.flagged && (flags & Qt::WindowType_Mask) == (v.flags & Qt::WindowType_Mask);
            v.flags = flags;
            v.flagged = true;
            if (sameType && win->windowHandle()) {
                // Buttons and stacking change on the shown window itself.
                win->overrideWindowFlags(flags);
                win->windowHandle()->setFlags(flags);
            } else {
                const bool shown = win->isVisible();
                win->setWindowFlags(flags);
                if (shown) win->show();  // a new kind of window is a new window
            }
            restack_ = true;
        }

        const QSize client(std::max(1, Px(form.ScaleWidth())), std::max(1, Px(form.ScaleHeight())));
        if (client != v.sized) {
            v.sized = client;
            if (border == vb::vbSizable || border == vb::vbSizableToolWindow) {
                win->setMinimumSize(0, 0);
                win->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                win->resize(client);
            } else {
                win->setFixedSize(client);
            }
        }
        const QPoint at(Px(form.Left()), Px(form.Top()));
        if (at != v.placed) {
            v.placed = at;
            if (v.asked.size() >= 8) v.asked.erase(v.asked.begin());
            v.asked.push_back(at);
            win->move(at);
        }
        GetWindowRect(form.hWnd(), &v.seen);
        const bool visible = form.Visible();
        if (visible && !v.wasVisible) {
            win->setWindowModality(form.IsModal() ? Qt::ApplicationModal : Qt::NonModal);
            win->show();
            win->raise();
            win->activateWindow();
            restack_ = true;
        } else if (!visible && v.wasVisible) {
            win->hide();
        }
        v.wasVisible = visible;
        if (!visible) return;
        // The model's focus is the screen's.
        QWidget* focus = win;
        if (Control* c = form.FocusedControl()) {
            auto it = v.items.find(c);
            if (it != v.items.end() && it->second.widget && it->second.widget->isVisibleTo(win))
                focus = it->second.widget;
        }
        // A control holding a trackbar shows the focus on its slider, which
        // takes the keys.
        if (focus != win && focus->focusPolicy() == Qt::NoFocus)
            for (const auto& [h, slider] : v.trackbars)
                if (slider && slider->parentWidget() == focus && slider->isEnabled() && slider->isVisibleTo(win)) {
                    focus = slider;
                    break;
                }
        if (focus->focusPolicy() == Qt::NoFocus) focus = win;
        if (QApplication::focusWidget() != focus && (vb::Screen().ActiveForm() == &form)) focus->setFocus(Qt::OtherFocusReason);
    }

    // Layered windows of this process show their picture with its alpha.
    void SyncLayered() {
        const DWORD me = GetCurrentProcessId();
        std::set<HWND> seen;
        bx::EnumWindows([&](HWND h) {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (pid != me || !(static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE)) & WS_EX_LAYERED)) return true;
            bx::LayeredPicture pic;
            if (!bx::GetLayeredPicture(h, &pic) || pic.size.cx <= 0 || pic.size.cy <= 0) return true;
            seen.insert(h);
            QPointer<PictureWidget>& w = layered_[h];
            if (!w) {
                w = new PictureWidget;
                w->setObjectName(QStringLiteral("layered"));
                w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
                w->setAttribute(Qt::WA_TranslucentBackground);
                w->setAttribute(Qt::WA_ShowWithoutActivating);
            }
            QImage image(pic.pixels.data(), pic.size.cx, pic.size.cy, pic.size.cx * 4, QImage::Format_ARGB32_Premultiplied);
            w->SetImage(image.copy());
            RECT r{};
            if (GetWindowRect(h, &r)) w->setGeometry(r.left, r.top, pic.size.cx, pic.size.cy);
            w->setVisible(IsWindowVisible(h) != FALSE);
            return true;
        });
        for (auto it = layered_.begin(); it != layered_.end();) {
            if (!seen.count(it->first)) {
                Retire(it->second);
                it = layered_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::map<const Form*, View> views_;
    std::map<HWND, QPointer<PictureWidget>> layered_;
    // The mouse held down: the control that got the press (nullptr: the
    // form) and the widget the toolkit gives the moves and the release.
    struct Grab {
        Form* form = nullptr;
        Control* control = nullptr;
        bool pressed = false;
        int anchor = -1;
    } grab_;
    struct Offered {
        QEvent::Type type = QEvent::None;
        quint64 time = 0;
        QPoint at;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        bool operator==(const Offered&) const = default;
    } lastOffered_;
    std::set<Form*> dirty_;
    std::vector<QPointer<QWidget>> graveyard_;
    QSocketNotifier* notifier_ = nullptr;
    bool syncing_ = false;
    bool scheduled_ = false;
    bool restack_ = false;
    int waiting_ = 0;
    int input_ = 0;
    // Wheel turns short of a notch, kept for the trackbar they were over.
    HWND wheelBar_ = 0;
    int wheelRest_ = 0;
    int retiring_ = 0;
};

void FormWindow::closeEvent(QCloseEvent* e) {
    // The close box asks the form; the form decides and the window follows.
    // (The renderer itself only hides windows, it never closes them.)
    if (form_) {
        e->ignore();
        renderer_->UserClosed(form_);
        return;
    }
    QWidget::closeEvent(e);
}

void FormWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (e->spontaneous()) renderer_->UserResized(form_, e->size());
}

void FormWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // The model's place is the outer window's, frame included.
    if (e->spontaneous()) renderer_->UserMoved(form_, pos());
}

// A compositor that answers on its socket, and the toolkit's plugin to
// speak to it (a separate package).
bool WaylandReachable(const std::string& name) {
    std::string path = name;
    if (path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    if (!connected) return false;
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !plugins.entryList({"libqwayland*.so"}, QDir::Files).isEmpty();
}

// Opening a display that is not there would end the process inside the
// toolkit, so it is tried first. The trial connection is handed back to be
// closed only once the toolkit has its own: an X server whose last client
// leaves resets, and refuses the clients that arrive meanwhile.
bool DisplayReachable(xcb_connection_t** trial) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!wayland || !*wayland || (platform && *platform)) return false;
        if (!WaylandReachable(wayland)) return false;
        // Qt would fall back to X otherwise, and there is none.
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    }
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    const bool ok = conn && xcb_connection_has_error(conn) == 0;
    if (ok) {
        *trial = conn;
    } else if (conn) {
        xcb_disconnect(conn);
    }
    return ok;
}

QApplication* g_app = nullptr;

// The desktop's monitors are the screen's: centring and fitting windows
// then use the size the person sees.
void TakeScreenMonitors() {
    std::vector<bx::MonitorDesc> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry(), a = s->availableGeometry();
        bx::MonitorDesc m;
        m.rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        m.work = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        m.primary = s == primary;
        // The primary monitor comes first, as the desktop enumerates it.
        if (m.primary)
            monitors.insert(monitors.begin(), m);
        else
            monitors.push_back(m);
    }
    bx::SetScreenMonitors(monitors);
}

}  // namespace

bool Attach() {
    if (g_renderer) return true;
    if (!QApplication::instance()) {
        xcb_connection_t* trial = nullptr;
        if (!DisplayReachable(&trial)) return false;
        static int argc = 1;
        static char arg0[] = "bx";
        static char* argv[] = {arg0, nullptr};
        g_app = new QApplication(argc, argv);
        if (trial) xcb_disconnect(trial);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    g_renderer = new Renderer;
    TakeScreenMonitors();
    QObject::connect(qApp, &QGuiApplication::screenAdded, g_renderer, [] { TakeScreenMonitors(); });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, g_renderer, [] { TakeScreenMonitors(); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, g_renderer, [] { TakeScreenMonitors(); });
    vb::SetFormObserver(g_renderer);
    bx::SetThreadWait([](int fd, int timeoutMs) { g_renderer->Wait(fd, timeoutMs); });
    g_renderer->user.SetBeside(dynamic_cast<bx::DesktopUser*>(&bx::CurrentUser()));
    bx::SetUser(&g_renderer->user);
    for (Form* f : vb::Forms()) g_renderer->FormChanged(*f);
    return true;
}

bool Attached() { return g_renderer != nullptr; }

void Flush() {
    if (g_renderer) g_renderer->Flush(true);
}

QWidget* WindowOf(const vb::Form& form) { return g_renderer ? g_renderer->WindowOf(form) : nullptr; }
QWidget* WidgetOf(const vb::Control& control) { return g_renderer ? g_renderer->WidgetOf(control) : nullptr; }
QWidget* WidgetOfWindow(HWND hwnd) { return g_renderer ? g_renderer->WidgetOfWindow(hwnd) : nullptr; }

}  // namespace bx::screen

extern "C" __attribute__((visibility("default"))) bool bx_screen_attach() { return bx::screen::Attach(); }
