/*
 * Makes a control act as a link by listening to its mouse events. LabelMouseMove notices the
 * pointer entering and leaving, ShowLinkState updates font, events and colour, and LabelMouseUp
 * opens the path after a left click. On entry a left press is synthesized so that moves keep
 * arriving after the pointer has left. mHeld records that this press still needs a release, and
 * mIgnoreNext makes the handlers skip the button event it causes.
 */
#include "reg/desktop/UILinkLabel.h"

#include "platform/com/classes.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/win32/input.h"
#include "platform/win32/shell.h"

namespace BXreg {

namespace {
com::ClassRegistrar g_registrar("BXreg.UILinkLabel", com::FactoryOf<UILinkLabel>());
}  // namespace

// The label's events this object listens to, and its form's unload.
struct UILinkLabel::Hooks {
    // Ids from Connect, handed back to Disconnect in Unhook. unload stays 0 when the label has no
    // parent form.
    int64_t move = 0, down = 0, up = 0, dblClick = 0, change = 0, unload = 0;
    vb::Form* form = nullptr;
};

UILinkLabel::UILinkLabel() = default;

UILinkLabel::~UILinkLabel() {
    ReleaseHeldPress();
    Unhook();
}

void UILinkLabel::SetLinkLabel(const std::shared_ptr<com::Object>& label) {
    std::shared_ptr<vb::Control> control;
    if (label) {
        // The type check comes before any change, so a wrong object raises and leaves the current
        // label hooked.
        control = std::dynamic_pointer_cast<vb::Control>(label);
        if (!control) com::Raise(com::errTypeMismatch);
    }
    ReleaseHeldPress();
    Unhook();
    label_ = control;
    if (!label_) return;
    // Each handler keeps the object for its own run, so a client that drops
    // it from an event does not pull it away mid-way.
    auto guard = [this] { return weak_from_this().lock(); };
    hooks_ = std::make_unique<Hooks>();
    hooks_->move = label_->MouseMove.Connect([this, guard](int16_t& button, int16_t&, float& x, float& y) {
        auto keep = guard();
        LabelMouseMove(button, x, y);
    });
    hooks_->down = label_->MouseDown.Connect([this, guard](int16_t&, int16_t&, float&, float&) {
        auto keep = guard();
        LabelMouseDown();
    });
    hooks_->up = label_->MouseUp.Connect([this, guard](int16_t& button, int16_t&, float&, float&) {
        auto keep = guard();
        LabelMouseUp(button);
    });
    hooks_->dblClick = label_->DblClick.Connect([this, guard] {
        auto keep = guard();
        LabelDblClick();
    });
    hooks_->change = label_->Change.Connect([] {});
    hooks_->form = label_->Parent();
    if (hooks_->form) hooks_->unload = hooks_->form->OnUnload.Connect([this](int16_t&) { ReleaseHeldPress(); });
}

void UILinkLabel::Unhook() {
    if (label_ && hooks_) {
        label_->MouseMove.Disconnect(hooks_->move);
        label_->MouseDown.Disconnect(hooks_->down);
        label_->MouseUp.Disconnect(hooks_->up);
        label_->DblClick.Disconnect(hooks_->dblClick);
        label_->Change.Disconnect(hooks_->change);
        if (hooks_->form) hooks_->form->OnUnload.Disconnect(hooks_->unload);
    }
    hooks_.reset();
    label_.reset();
}

void UILinkLabel::SetDefaultProps() {
    if (!label_) com::Raise(com::errObjectNotSet);
    label_->SetForeColor(kLinkBlue);
}

// Needs label_ set on entry. The events go out before the colour is chosen, so a colour that a
// handler sets on this object already counts for this change.
void UILinkLabel::ShowLinkState(bool hover, bool pressed) {
    mHover = hover;
    mPressed = pressed;
    if (mHoverUnderline) label_->Font().Underline = mHover;
    if (mHoverBold) label_->Font().Bold = mHover;
    if (mHoverUnderline || mHoverBold) label_->FontChanged();
    if (mHover)
        MouseOverLink.Raise();
    else
        MouseOffLink.Raise();
    if (!label_) return;  // a handler let go of the label
    if (!mHover)
        label_->SetForeColor(mNormalColor);
    else if (mPressed)
        label_->SetForeColor(mPressedColor);
    else
        label_->SetForeColor(mHoverColor);
}

// With no move flag the zero coordinates leave the pointer where it is. The press enters the
// system's input and reaches the label as an ordinary MouseDown.
void UILinkLabel::PressLeft() {
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mHeld = true;
}

void UILinkLabel::ReleaseLeft() {
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    mHeld = false;
}

void UILinkLabel::ReleaseHeldPress() {
    if (mHeld) ReleaseLeft();
}

void UILinkLabel::LabelMouseMove(int16_t, float x, float y) {
    // The far edges are outside: on a label 100 wide, x = 99 is inside, while x = 100 and x = -1
    // are not.
    const bool inside = x >= 0 && y >= 0 && x < static_cast<float>(label_->Width()) &&
                        y < static_cast<float>(label_->Height());
    if (inside) {
        SetCursor(LoadCursorA(0, IDC_HAND));
        if (!mHover) {
            ShowLinkState(true, mPressed);
            // A MouseOverLink handler may have dropped the label; a press made then would have no
            // label to report the pointer leaving.
            if (!mPressed && label_) {
                PressLeft();
                mIgnoreNext = true;
            }
        }
    } else {
        const bool wasHovered = mHover;
        if (wasHovered) ShowLinkState(false, mPressed);
        // Any press of ours goes with the pointer, also one a double-click
        // made or one the label took for a press of the user's.
        if ((wasHovered && !mPressed) || mHeld) {
            ReleaseLeft();
            mIgnoreNext = true;
        }
    }
}

void UILinkLabel::LabelMouseDown() {
    if (mIgnoreNext) {
        mIgnoreNext = false;
        return;
    }
    ShowLinkState(mHover, true);
}

void UILinkLabel::LabelMouseUp(int16_t button) {
    if (mIgnoreNext) {
        mIgnoreNext = false;
        return;
    }
    ReleaseLeft();
    // Raised while the link opens, so that the first button event handled meanwhile, such as
    // during the error box, is skipped.
    mIgnoreNext = true;
    if (mHover && button == vb::vbLeftButton) OpenLink();
    mIgnoreNext = false;
    if (label_) ShowLinkState(false, false);
}

// Sets mHeld but not mIgnoreNext, so the MouseDown it causes counts as the user's; LabelMouseMove
// still releases it through mHeld.
void UILinkLabel::LabelDblClick() { PressLeft(); }

void UILinkLabel::OpenLink() {
    if (!mLinkPath.empty()) {
        const HINSTANCE result = ShellExecuteA(0, "open", mLinkPath.c_str(), "", nullptr, SW_SHOWNORMAL);
        // ShellExecute reports success by a value above 32; lower values are error codes.
        if (result > 32) return;
    }
    // Saved before the message is built, since later calls can change it.
    const DWORD lastError = GetLastError();
    vb::MsgBox("Error Opening Link to " + mLinkPath + "\r\n\r\n" + std::to_string(lastError), vb::vbOKOnly,
               std::string("Execute Link Error"));
}

}  // namespace BXreg
