/*
 * Builds and runs the image enhancement dialog: two image previews on the left, the enhancement
 * values on the right. The constructor creates the controls and connects their handlers, and
 * loading then adjusts fonts, texts and height. LoadRaw shows the device's saved image and leaves
 * an unturned copy in the image handler, and UpdatePreview restores that copy and enhances it with
 * the values on screen. The bLoading_ flag, raised on load and dropped when a refresh ends, blocks
 * closing in between. OK and Cancel just hide the form, so its values can still be read before it
 * is unloaded.
 */
#include "enhance/frmEnhance.h"

#include <cmath>
#include <string>

#include "enhance/EnhanceLayout.h"
#include "enhance/ImageHandlerLibrary.h"
#include "enhance/TranslateControls.h"
#include "enhance/modEnhance.h"
#include "enhance/modLAnguageSelector.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/message.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"
#include "reg/desktop/UIHelperInterface.h"

namespace BXEnhanc {

using vb::ControlKind;

namespace {

// A record the form was not given is the run-time's "object not set".
cDevice& Given(const std::shared_ptr<cDevice>& dev) {
    if (!dev) com::Raise(com::errObjectNotSet);
    return *dev;
}

}  // namespace

// Design must run before Wire, because Wire looks the controls up by the names Design gives them.
frmEnhance::frmEnhance() : vb::Form("frmEnhance") {
    Design();
    Wire();
}

frmEnhance::~frmEnhance() { Detach(); }

// Can be called repeatedly: hooked_ is zero unless a hook is in place, and it is zeroed again
// after detaching. Both the closing of the window and the destructor come through here.
void frmEnhance::Detach() {
    if (!hooked_) return;
    SSubTmr::DetachMessage(this, hooked_, WM_GETMINMAXINFO);
    hooked_ = 0;
}

SSubTmr::EMsgResponse frmEnhance::MsgResponse() {
    SSubTmr::CurrentMessage();
    // The window's own answer first, then the minimum on top of it.
    return SSubTmr::emrPostProcess;
}

// Raises the smallest size the user can drag the window to, so that the options frame and the
// buttons under it keep their room. Other messages, and a missing structure, are left alone.
LRESULT frmEnhance::WindowProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
    if (msg != WM_GETMINMAXINFO) return 0;
    auto* info = bx::LParamAs<MINMAXINFO>(lParam);
    if (!info) return 0;
    const vb::Control& pic = Ctl("Picture1");
    const vb::Control& upd = Ctl("cmdUpdate");
    const vb::Control& frame1 = Ctl("Frame1");
    // Tops are relative to the container, so the tops of Frame1, Picture1 and cmdUpdate are added
    // to reach the button's lower edge in form coordinates. At the design positions that is 90 +
    // 270 + 5700 + 375 = 6435.
    const MinTrackSize m = MinimumTrackSize(frame1.Width(), frame1.Top() + pic.Top() + upd.Top() + upd.Height(),
                                            Ctl("OKButton").Height(), BorderWidthTwips(), BorderHeightTwips());
    // Working on a copy of the structure keeps the other limits exactly as the window's own answer
    // left them.
    MINMAXINFO copy = *info;
    copy.ptMinTrackSize.x = m.width;
    copy.ptMinTrackSize.y = m.height;
    *info = copy;
    return 0;
}

// Recomputes the whole layout from the client size. Frames come first, then the previews inside
// them, then the buttons and the text box at the bottom.
void frmEnhance::Resized() {
    // A size below what the frames and buttons need ends the layout where it
    // stands; the minimum tracking size keeps ordinary resizing clear of it.
    try {
        auto& raw = static_cast<vb::ImagingControl&>(Ctl("leadRaw"));
        LayoutInput in;
        in.clientWidth = ScaleWidth();
        in.clientHeight = ScaleHeight();
        // The image size goes into the layout just when the raw preview reports an image;
        // otherwise the input keeps its initial values.
        if (raw.GetProperty(1).ToLong() != 0) {
            in.imageWidth = raw.GetProperty(10).ToLong();
            in.imageHeight = raw.GetProperty(11).ToLong();
        }
        in.vertical = bVertical;
        const LayoutResult r = LayoutFor(in);
        auto i = [](double v) { return static_cast<int32_t>(v); };
        vb::Control& frame1 = Ctl("Frame1");
        frame1.SetLeft(i(r.frame1.left));
        frame1.SetHeight(i(r.frame1.height));
        vb::Control& frame2 = Ctl("Frame2");
        frame2.SetWidth(i(r.frame2.width));
        frame2.SetHeight(i(r.frame2.height));
        // Must be stored before LayoutPreviews runs, since that method reads the arrangement from
        // bVertical and not from this result.
        bVertical = r.vertical;
        LayoutPreviews();
        // In fit mode the zoom changes with the preview's size, so the reference used by the minus
        // key is renewed here. Outside fit mode the value is a zoom the user chose and must not
        // overwrite it.
        if (raw.GetProperty(154).ToLong() == vb::leadFitSizeMode) FitZoom = static_cast<float>(raw.GetProperty(155).ToDouble());
        vb::Control& ok = Ctl("OKButton");
        ok.SetTop(i(r.ok.top));
        ok.SetLeft(i(r.ok.left));
        vb::Control& cancel = Ctl("CancelButton");
        cancel.SetTop(i(r.cancel.top));
        cancel.SetLeft(i(r.cancel.left));
        vb::Control& text1 = Ctl("Text1");
        text1.SetTop(i(r.text1.top));
        text1.SetWidth(i(r.text1.width));
    } catch (const com::Error&) {
    }
}

// Computes the layout again on its own, so LoadRaw can call it after changing bVertical without
// going through a resize. It passes no image size and relies on the arrangement already chosen.
void frmEnhance::LayoutPreviews() {
    LayoutInput in;
    in.clientWidth = ScaleWidth();
    in.clientHeight = ScaleHeight();
    in.vertical = bVertical;
    const LayoutResult r = LayoutFor(in);
    auto& raw = static_cast<vb::ImagingControl&>(Ctl("leadRaw"));
    auto& pre = static_cast<vb::ImagingControl&>(Ctl("leadPreView"));
    auto i = [](double v) { return static_cast<int32_t>(v); };
    // Property 287 is off on both previews while they are moved and is switched on again before
    // call 313. LoadRaw brackets its work on the raw preview in the same way.
    raw.SetProperty(287, false);
    pre.SetProperty(287, false);
    raw.Move(i(r.raw.left), i(r.raw.top), i(r.raw.width), i(r.raw.height));
    pre.Move(i(r.preview.left), i(r.preview.top), i(r.preview.width), i(r.preview.height));
    Ctl("lblRaw").SetWidth(i(r.lblRaw.width));
    vb::Control& lbl = Ctl("lblPreview");
    lbl.Move(i(r.lblPreview.left), i(r.lblPreview.top), i(r.lblPreview.width));
    raw.SetProperty(287, true);
    pre.SetProperty(287, true);
    raw.Call(313);
    pre.Call(313);
}

// Creates the controls under the names by which the rest of the class finds them, so a renamed
// control must be renamed in each lookup too. The numeric tags are text numbers: 3524 on lblRaw is
// the number LoadRaw passes to GetText for the same label.
void frmEnhance::Design() {
    SetCaption("Image enhancement");
    SetTag("3500");
    Set("BorderStyle", vb::vbSizable);
    Set("MinButton", false);
    // The form needs to see keys before the focused control does, otherwise F5 and the plus and
    // minus zoom keys would not reach its own handlers.
    Set("KeyPreview", true);
    SetClientSize(8445, 7020);

    auto place = [](vb::Control& c, int32_t l, int32_t t, int32_t w, int32_t h) -> vb::Control& {
        c.Move(l, t, w, h);
        return c;
    };
    auto captioned = [&](vb::Control& c, const char* text, const char* tag) -> vb::Control& {
        c.SetCaption(text);
        if (tag) c.SetTag(tag);
        return c;
    };

    auto& frame2 = place(Add(ControlKind::Frame, "Frame2"), 60, 90, 3735, 6465);
    frame2.SetCaption("");
    auto& frame1 = captioned(place(Add(ControlKind::Frame, "Frame1"), 3870, 90, 4485, 6465), "Image enhancement options", "3502");
    auto& ok = captioned(place(Add(ControlKind::CommandButton, "OKButton"), 5880, 6570, 1215, 375), "OK", "3130");
    ok.Set("Default", true);
    auto& cancel = captioned(place(Add(ControlKind::CommandButton, "CancelButton"), 7140, 6570, 1215, 375), "Cancel", "3140");
    cancel.Set("Cancel", true);
    // Starts hidden. FormLoad fills it with the data folder, and a right click on the form shows
    // or hides it.
    place(Add(ControlKind::TextBox, "Text1"), 60, 6600, 5775, 285).SetVisible(false);
    auto& timer = Add(ControlKind::Timer, "Timer1");
    timer.Set("Interval", int32_t{100});
    // Stays off until the form is activated; FormActivate starts it.
    timer.SetEnabled(false);

    captioned(place(Add(ControlKind::Label, "lblRaw", &frame2), 120, 180, 2955, 255), "Raw image:", "3524");
    auto& raw = place(AddObject("LEADLib.LEAD", "leadRaw", &frame2), 120, 420, 3495, 2100);
    raw.SetToolTipText("Use numeric keypad + and - to zoom.");
    captioned(place(Add(ControlKind::Label, "Label8", &frame2), 120, 1140, 2925, 675), "Preview not available!", "3528");
    captioned(place(Add(ControlKind::Label, "lblPreview", &frame2), 120, 2580, 2925, 255), "Enhanced image:", "3526");
    auto& pre = place(AddObject("LEADLib.LEAD", "leadPreView", &frame2), 120, 2820, 3495, 2100);
    pre.SetToolTipText("Use numeric keypad + and - to zoom.");
    // Both previews start by fitting the whole image into their area.
    static_cast<vb::ImagingControl&>(raw).SetProperty(154, int16_t{vb::leadFitSizeMode});
    static_cast<vb::ImagingControl&>(pre).SetProperty(154, int16_t{vb::leadFitSizeMode});

    auto& pic = place(Add(ControlKind::PictureBox, "Picture1", &frame1), 90, 270, 4365, 6105);
    pic.Set("BorderStyle", int16_t{0});
    auto check = [&](const char* name, int32_t l, int32_t t, int32_t w, int32_t h, const char* text, const char* tag,
                     bool on) {
        captioned(place(Add(ControlKind::CheckBox, name, &pic), l, t, w, h), text, tag)
            .SetValue(on ? vb::vbChecked : vb::vbUnchecked);
    };
    auto label = [&](const char* name, int32_t l, int32_t t, int32_t w, int32_t h, const char* text,
                     const char* tag) -> vb::Control& {
        return captioned(place(Add(ControlKind::Label, name, &pic), l, t, w, h), text, tag);
    };
    auto value = [&](const char* name, int32_t t) {
        label(name, 1770, t, 555, 255, "100", nullptr).Set("Alignment", int16_t{1});
    };
    // Fills a list with odd square sizes, so item n reads 3 + 2n: a last size of 15 gives seven
    // items, 21 gives ten. SetValuesFromDev computes its list index from this same rule, so the
    // two must change together.
    auto sizes = [&](const char* name, int32_t t, int last) {
        auto& c = place(Add(ControlKind::ComboBox, name, &pic), 3030, t, 1245, 315);
        c.Set("Style", vb::vbComboDropdownList);
        for (int n = 3; n <= last; n += 2) c.AddItem(std::to_string(n) + " x " + std::to_string(n));
    };
    // The starting range and position are handed over in a property bag when the control is
    // created. The third argument of each write is the property's default, and both values differ
    // from it, so both are stored. The position 100 matches the "100" that the value labels start
    // with.
    auto slider = [&](const char* name, int32_t t) {
        vb::PropertyBag bag;
        bag.WriteProperty("Min", int32_t{0}, int32_t{1});
        bag.WriteProperty("Value", int32_t{100}, int32_t{1});
        place(AddObject(cSlider::kProgID, name, &pic, -1, &bag), 2340, t, 2055, 465);
    };
    // The text box is placed inside its spin control, so hiding or moving the spin control takes
    // the text box along.
    auto spin = [&](const char* ud, const char* txt, int32_t l, int32_t t, const char* text, bool visible) {
        auto& u = place(Add(ControlKind::UpDown, ud, &pic), l, t, 945, 345);
        u.SetVisible(visible);
        place(Add(ControlKind::TextBox, txt, &u), 0, 0, 705, 345).SetText(text);
    };

    check("chkNR", 30, 30, 4245, 315, "Enable noise reduction", "3506", true);
    label("Label7", 270, 420, 2385, 255, "Mask size", "3132");
    sizes("cboNRSize", 330, 15);
    label("Label11", 270, 780, 1755, 255, "Threshold", "3133");
    value("lblNRThreshold", 780);
    slider("sldNRThreshold", 720);
    check("chkEE", 30, 1290, 4245, 315, "Enable edge enhance", "3131", true);
    label("Label6", 270, 1710, 2535, 255, "Mask size", "3132");
    sizes("cboEESize", 1650, 21);
    label("Label9", 270, 2130, 1815, 255, "Amount", "3134");
    value("lblEEAmount", 2130);
    slider("sldEEAmount", 2040);
    label("Label10", 270, 2550, 1785, 255, "Threshold", "3133");
    value("lblEEThreshold", 2550);
    slider("sldEEThreshold", 2490);
    check("chkEQ", 30, 3120, 4215, 285, "Equalize histogram", "3513", false);
    check("chkStretch", 30, 3450, 4305, 315, "Enable histogram stretch", "3514", true);
    label("Label4", 270, 3900, 3015, 285, "Upper histogram cut (% of pixels)", "3516");
    spin("udHigh", "txtHigh", 3330, 3840, "0.5", true);
    label("Label5", 270, 4320, 3015, 285, "Lower histogram cut (% of pixels)", "3518");
    spin("udLow", "txtLow", 3330, 4260, "2", true);
    label("Label3", 30, 4860, 3255, 285, "Gamma correction (0 - 5)", "3512");
    spin("udG", "txtG", 3330, 4800, "0,65", true);
    label("Label1", 3330, 5220, 3225, 255, "Brightness (-100 - 100)", "3508").SetVisible(false);
    // Brightness and contrast have no visible fields, yet ShownValues still reads both texts.
    // SetValuesFromDev does not fill them from the device record.
    spin("udB", "txtB", 6630, 5070, "-5", false);
    label("Label2", 3330, 5520, 3225, 255, "Contrast (-100 - 100)", "3510").SetVisible(false);
    spin("udC", "txtC", 6630, 5490, "5", false);
    captioned(place(Add(ControlKind::CommandButton, "cmdDefaults", &pic), 0, 5280, 3015, 375), "Defaults", "3520");
    captioned(place(Add(ControlKind::CommandButton, "cmdUpdate", &pic), 0, 5700, 3015, 375), "Update Preview", "3522");
}

void frmEnhance::Colour(std::initializer_list<const char*> labels, bool enabled) {
    for (const char* l : labels) Ctl(l).SetForeColor(enabled ? kEnabledLabel : kDisabledLabel);
}

// Enables or greys the noise reduction group to match its check box. The labels are only
// recoloured, while the list and the slider are really disabled.
void frmEnhance::NRRule() {
    const bool on = Ctl("chkNR").Value().ToInteger() == vb::vbChecked;
    Ctl("cboNRSize").SetEnabled(on);
    Slider("sldNRThreshold").SetEnabled(on);
    Colour({"Label7", "Label11", "lblNRThreshold"}, on);
}

void frmEnhance::EERule() {
    const bool on = Ctl("chkEE").Value().ToInteger() == vb::vbChecked;
    Ctl("cboEESize").SetEnabled(on);
    Slider("sldEEAmount").SetEnabled(on);
    Slider("sldEEThreshold").SetEnabled(on);
    Colour({"Label6", "Label9", "Label10", "lblEEAmount", "lblEEThreshold"}, on);
}

// Equalize and stretch exclude each other. This rule and StretchRule touch the other box just when
// their own is checked, so clearing one box cannot bounce back and clear the first.
void frmEnhance::EQRule() {
    if (Ctl("chkEQ").Value().ToInteger() == vb::vbChecked) Ctl("chkStretch").SetValue(vb::vbUnchecked);
}

void frmEnhance::StretchRule() {
    const bool on = Ctl("chkStretch").Value().ToInteger() == vb::vbChecked;
    if (on && Ctl("chkEQ").Value().ToInteger() == vb::vbChecked) Ctl("chkEQ").SetValue(vb::vbUnchecked);
    for (const char* c : {"txtLow", "txtHigh", "udLow", "udHigh"}) Ctl(c).SetEnabled(on);
    Spin("udHigh").Refresh();
    Spin("udLow").Refresh();
    Colour({"Label4", "Label5"}, on);
}

// Gives one numeric field its key filter, its check on leaving and its spin steps. Note the
// argument order: the maximum comes before the minimum.
void frmEnhance::WireField(const char* text, const char* spin, FieldKind kind, double step, double max, double min) {
    vb::Control& field = Ctl(text);
    field.KeyPress.Connect([kind](int16_t& key) {
        // Setting the key code to zero swallows the key, so a character not allowed for this kind
        // of field never reaches the text.
        if (!FieldKeyAllowed(kind, key)) key = 0;
    });
    // The check never refuses to let the focus go; it replaces the text with what CheckField
    // returns.
    field.Validate.Connect([&field, kind](bool&) { field.SetText(CheckField(kind, field.Text())); });
    // Taking the focus first makes the field the active control, so pressing OK afterwards runs
    // its check. The direction flag is read at each step through the form, which matters because
    // FormLoad may change it after the handlers are connected.
    auto stepper = [this, &field, step, max, min](bool up) {
        field.SetFocus();
        field.SetText(StepField(field.Text(), step, max, min, up, bUpDownNormal));
    };
    Spin(spin).DownClick.Connect([stepper] { stepper(false); });
    Spin(spin).UpClick.Connect([stepper] { stepper(true); });
}

void frmEnhance::Wire() {
    OnLoad.Connect([this] { FormLoad(); });
    OnActivate.Connect([this] { FormActivate(); });
    KeyDown.Connect([this](int16_t& keyCode, int16_t&) { FormKeyDown(keyCode); });
    KeyPress.Connect([this](int16_t& keyAscii) { FormKeyPress(keyAscii); });
    MouseUp.Connect([this](int16_t& button, int16_t&, float&, float&) {
        if (button == vb::vbRightButton) Ctl("Text1").SetVisible(!Ctl("Text1").Visible());
    });
    // While loading, the close request is refused and the window hook stays. The hook is removed
    // once the unload is really going ahead, so a refused close does not lose the minimum size.
    OnQueryUnload.Connect([this](int16_t& cancel, int16_t&) {
        if (bLoading_) cancel = 1;
        if (!cancel) Detach();
    });
    OnUnload.Connect([this](int16_t&) {
        if (Visible()) Hide();
    });
    Ctl("OKButton").Click.Connect([this] {
        // Return presses OK with the focus still in a field: its check runs
        // first, as when a click moves the focus to OK, so what is stored is
        // what the field shows after it.
        if (vb::Control* active = ActiveControl(); active && active != &Ctl("OKButton")) {
            bool cancel = false;
            active->Validate.Raise(cancel);
            // A handler may refuse the value, or the form may have been unloaded while the check
            // ran. In both cases OK must not go on to close it.
            if (cancel || !IsLoaded()) return;
        }
        CloseWith(true);
    });
    Ctl("CancelButton").Click.Connect([this] { CloseWith(false); });
    Ctl("cmdUpdate").Click.Connect([this] { UpdatePreview(); });
    Ctl("cmdDefaults").Click.Connect([this] { SetValuesFromDev(true); });
    // The timer turns itself off before refreshing, which makes it fire once per activation
    // instead of every interval.
    Ctl("Timer1").Timer.Connect([this] {
        Ctl("Timer1").SetEnabled(false);
        UpdatePreview();
    });
    Preview("leadRaw").Lead().OnEvent = [this](int32_t id) { PreviewEvent("leadRaw", id); };
    Preview("leadPreView").Lead().OnEvent = [this](int32_t id) { PreviewEvent("leadPreView", id); };
    OnResize.Connect([this] { Resized(); });
    Ctl("chkNR").Click.Connect([this] { NRRule(); });
    Ctl("chkEE").Click.Connect([this] { EERule(); });
    Ctl("chkEQ").Click.Connect([this] { EQRule(); });
    Ctl("chkStretch").Click.Connect([this] { StretchRule(); });
    const std::pair<const char*, const char*> sliders[] = {
        {"sldNRThreshold", "lblNRThreshold"}, {"sldEEAmount", "lblEEAmount"}, {"sldEEThreshold", "lblEEThreshold"}};
    for (const auto& [sld, lbl] : sliders) {
        vb::Control& label = Ctl(lbl);
        // The slider raises Scroll for moves made by code as well, so SetValuesFromDev needs no
        // separate step for these labels.
        Slider(sld).Scroll.Connect([&label](int32_t& pos) { label.SetCaption(std::to_string(pos)); });
    }
    WireField("txtB", "udB", FieldKind::Whole, 1, 100, -100);
    WireField("txtC", "udC", FieldKind::Whole, 1, 100, -100);
    // Gamma moves in tenths between 0.1 and 5, so stepping cannot bring it down to zero.
    WireField("txtG", "udG", FieldKind::Gamma, 0.1, 5, 0.1);
    WireField("txtLow", "udLow", FieldKind::Cut, 0.1, 20, 0);
    WireField("txtHigh", "udHigh", FieldKind::Cut, 0.1, 20, 0);
}

// Collects the screen as it stands: numeric fields stay as text and list choices as their item
// text, such as "3 x 3". UpdatePreview leaves the conversion to ReadBackValues.
DialogValues frmEnhance::ShownValues() const {
    auto on = [this](const char* c) { return Ctl(c).Value().ToInteger() == vb::vbChecked; };
    auto item = [this](const char* c) { return Ctl(c).List(Ctl(c).ListIndex()); };
    DialogValues v;
    v.txtB = Ctl("txtB").Text();
    v.txtC = Ctl("txtC").Text();
    v.txtG = Ctl("txtG").Text();
    v.txtLow = Ctl("txtLow").Text();
    v.txtHigh = Ctl("txtHigh").Text();
    v.chkEQ = on("chkEQ");
    v.chkNR = on("chkNR");
    v.cboNRSize = item("cboNRSize");
    v.sldNRThreshold = Slider("sldNRThreshold").Value();
    v.chkStretch = on("chkStretch");
    v.chkEE = on("chkEE");
    v.sldEEAmount = Slider("sldEEAmount").Value();
    v.sldEEThreshold = Slider("sldEEThreshold").Value();
    v.cboEESize = item("cboEESize");
    return v;
}

// ---- life cycle ---------------------------------------------------------------------------

void frmEnhance::FormLoad() {
    // Translation comes first because the tooltip below is built from the button's caption and
    // should carry the translated text.
    modTranslate::TranslateControls(*this, &GetText);
    // From here OK, Cancel and close requests are ignored until a refresh finishes or UnloadNow
    // clears the flag.
    bLoading_ = true;
    // The window is remembered only if the hook was attached, so Detach never removes one that was
    // not set.
    if (SSubTmr::AttachMessage(this, hWnd(), WM_GETMINMAXINFO)) hooked_ = hWnd();
    {
        auto ui = com::CreateObjectAs<BXreg::_UIHelper>("BXreg.UIHelper");
        com::Variant me(std::static_pointer_cast<com::Object>(shared_from_this()));
        ui->SetOSDlgFont(me);
    }
    bUpDownNormal = true;
    OKPressed = false;
    // Spin controls of some versions report their arrows the other way round.
    const double v = Spin("udG").Get("Version").ToDouble();
    // Versions 1 up to but not including 6, and 6.16 upwards, count as reversed: 5.1 and 6.16 are
    // reversed, 6.0 is normal. A version below 1 is also treated as normal.
    const double whole = std::floor(v);
    if ((whole > 0 && whole < 6) || v >= 6.16) bUpDownNormal = false;
    Spin("udHigh").Refresh();
    Spin("udLow").Refresh();
    vb::Control& update = Ctl("cmdUpdate");
    update.SetToolTipText(update.Caption() + " (F5)");
    const vb::Control& ok = Ctl("OKButton");
    // The difference between height and client height is the title bar and borders. Adding OK's
    // lower edge and a margin of 120 fits the form to its buttons: at the design places the client
    // area becomes 6570 + 375 + 120 = 7065.
    SetHeight((Height() - ScaleHeight()) + ok.Top() + ok.Height() + 120);
    Ctl("Text1").SetText(State().DataFolder);
}

void frmEnhance::FormActivate() {
    // The two flags make the call ignore the zero position and size, so only the stacking order
    // changes.
    if (bTopMost) SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // One refresh shortly after every activation, outside the activation itself.
    vb::Control& timer = Ctl("Timer1");
    // Switching off and on again restarts the interval, so quick repeated activations end in one
    // refresh.
    timer.SetEnabled(false);
    timer.SetEnabled(true);
}

void frmEnhance::FormKeyDown(int16_t keyCode) {
    if (keyCode == vb::vbKeyF5) UpdatePreview();
}

// Zooms both previews together with plus and minus. Without an image in the raw preview the keys
// do nothing here.
void frmEnhance::FormKeyPress(int16_t keyAscii) {
    auto& raw = Preview("leadRaw");
    auto& pre = Preview("leadPreView");
    if (raw.GetProperty(1).ToLong() == 0) return;
    auto zoom = [](vb::ImagingControl& c) { return c.GetProperty(155).ToDouble(); };
    if (keyAscii == '+') {
        // Fit mode must be left on both previews before a zoom of their own is set.
        if (raw.GetProperty(154).ToLong() == vb::leadFitSizeMode) {
            raw.SetProperty(154, int16_t{4});
            pre.SetProperty(154, int16_t{4});
        }
        raw.SetProperty(155, zoom(raw) + 3);
        pre.SetProperty(155, zoom(pre) + 3);
    } else if (keyAscii == '-') {
        // The test looks 5 ahead while a step is 3, so zooming out returns to fit mode before it
        // would pass below the fitted size. With a FitZoom of 20, a zoom of 26 steps to 23, and
        // the next press goes back to fit.
        if (zoom(raw) - 5 <= FitZoom) {
            raw.SetProperty(154, int16_t{vb::leadFitSizeMode});
            pre.SetProperty(154, int16_t{vb::leadFitSizeMode});
        } else {
            raw.SetProperty(155, zoom(raw) - 3);
            pre.SetProperty(155, zoom(pre) - 3);
        }
    }
}

// The hourglass marks a refresh in progress, and a message box inside it can still let clicks
// through, so closing is ignored then and during loading. Hiding rather than unloading keeps
// OKPressed and the shown values readable.
void frmEnhance::CloseWith(bool ok) {
    if (Get("MousePointer").ToInteger() == vb::vbHourglass || bLoading_) return;
    OKPressed = ok;
    Hide();
}

void frmEnhance::UnloadNow() {
    // Without this the form's own close handler would refuse the unload during loading.
    bLoading_ = false;
    Unload();
}

// ---- previews -----------------------------------------------------------------------------

void frmEnhance::PreviewEvent(const char* from, int32_t id) {
    auto& raw = Preview("leadRaw");
    auto& pre = Preview("leadPreView");
    if (id == bx::lead::kEventSizeModeToggle) {
        // Both previews follow the raw preview's mode.
        const int16_t mode = raw.GetProperty(154).ToLong() == vb::leadFitSizeMode ? 0 : vb::leadFitSizeMode;
        raw.SetProperty(154, mode);
        pre.SetProperty(154, mode);
    } else if (id == bx::lead::kEventViewChanged) {
        auto& src = Preview(from);
        // The preview that raised the event is the source and the other one receives its view, so
        // scrolling or zooming either keeps the two on the same part of the image.
        auto& dst = &src == &raw ? pre : raw;
        dst.Call(351, src.GetProperty(21).ToDouble(), src.GetProperty(22).ToDouble(), src.GetProperty(23).ToDouble(),
                 src.GetProperty(24).ToDouble());
    }
}

// The order matters: load, correct the bit depth, show, turn the preview, copy, and lay out last,
// because the arrangement depends on the turned image's shape.
void frmEnhance::LoadRaw() {
    auto& raw = Preview("leadRaw");
    const cDevice& dev = Given(oDev);
    // Device 3, for example, reads RAW3.TIF in the data folder.
    const std::string path = State().DataFolder + "\\RAW" + std::to_string(dev.DevID) + ".TIF";
    raw.SetProperty(287, false);
    scripting::FileSystemObject fso;
    // With no saved image the previews and their labels are hidden, which uncovers the "Preview
    // not available!" label lying behind the raw preview. The update button is disabled as there
    // is nothing to enhance.
    if (!fso.FileExists(path)) {
        bVertical = true;
        Ctl("cmdUpdate").SetEnabled(false);
        for (const char* c : {"lblRaw", "lblPreview", "leadRaw", "leadPreView"}) Ctl(c).SetVisible(false);
        Ctl("lblRaw").SetCaption(GetText(3524));
        return;
    }
    ImageHandlerLibrary& ih = ImageHandler();
    ih.BX_LoadImageTiff(path.c_str());
    // Comes before the dimensions are read, so the bit count in the caption is the corrected one.
    ih.BX_CorrectBitDepth();
    int32_t width = 0, height = 0, bits = 0;
    ih.BX_GetDimensions(&width, &height, &bits);
    ShowImageInLead(raw.Lead());
    // The turn and mirrors are the preview's only; the copy stays as loaded.
    if (raw.GetProperty(1).ToLong() != 0) {
        if (dev.PostHoriMirror) raw.Call(312);
        if (dev.PostVertMirror) raw.Call(302);
        // The angle is passed in hundredths of a degree: 90 becomes 9000.
        if (dev.PostRotateDeg != 0) raw.Call(321, dev.PostRotateDeg * 100, int16_t{1}, int32_t{0});
    }
    ih.BX_CopyImage();
    raw.SetProperty(287, true);
    raw.Call(313);
    const double bw = raw.GetProperty(10).ToDouble();
    const double bh = raw.GetProperty(11).ToDouble();
    // Read after mirrors and rotation, so the shape is the one on screen. An image 1000 wide and
    // 600 high puts the previews one above the other; a square or upright one puts them side by
    // side. The caption gives height before width, here 600 x 1000.
    bVertical = bh < bw;
    LayoutPreviews();
    Ctl("lblRaw").SetCaption(GetText(3524) + " (" + vb::CStr(bh) + " x " + vb::CStr(bw) + " x " +
                             std::to_string(bits) + ")");
    // Must follow LayoutPreviews, because the fitted zoom depends on the preview's final size.
    FitZoom = static_cast<float>(raw.GetProperty(155).ToDouble());
    Ctl("cmdUpdate").SetEnabled(true);
}

// Raises the "object not set" error before touching a control if the chosen record is missing.
// Ends with a refresh, so callers need not ask for one.
void frmEnhance::SetValuesFromDev(bool bDefaults) {
    const cDevice& d = Given(bDefaults ? oDevDef : oDev);
    auto check = [this](const char* c, bool on) { Ctl(c).SetValue(on ? vb::vbChecked : vb::vbUnchecked); };
    // Item n holds the odd width 3 + 2n; any other width shows the first.
    auto size = [this](const char* c, int32_t width, int32_t last) {
        // Width 9 gives index (9 - 3) / 2 = 3; width 8 or a width beyond the last one gives index
        // 0.
        const bool listed = width >= 3 && width <= last && width % 2 == 1;
        Ctl(c).SetListIndex(listed ? (width - 3) / 2 : 0);
    };
    check("chkNR", d.NR);
    size("cboNRSize", d.NRSize, 15);
    Slider("sldNRThreshold").SetValue(d.NRThreshold);
    // Equalize is cleared before stretch is set and is restored only when stretch is off. A record
    // with both flags set therefore shows stretch alone, whatever was checked before.
    check("chkEQ", false);
    check("chkStretch", d.Stretch);
    if (!d.Stretch) check("chkEQ", d.EQ);
    // The record keeps whole numbers: cuts in tenths of a percent and gamma in hundredths. A cut
    // of 5 shows as 0.5 and a gamma of 65 as 0.65.
    Ctl("txtLow").SetText(vb::CStr(d.LowCut / 10.0));
    Ctl("txtHigh").SetText(vb::CStr(d.HighCut / 10.0));
    Ctl("txtG").SetText(vb::CStr(d.Gamma / 100.0));
    check("chkEE", d.EdgeEnhLevel != 0);
    size("cboEESize", d.EESize, 21);
    Slider("sldEEThreshold").SetValue(d.EEThreshold);
    // The slider shows a tenth of the stored amount, so 1000 puts it at 100.
    Slider("sldEEAmount").SetValue(d.EEAmount / 10);
    UpdatePreview();
}

void frmEnhance::UpdatePreview() {
    // A tick or F5 inside one of the refresh's own message boxes must not
    // enhance the preview a second time.
    if (refreshing_) return;
    refreshing_ = true;
    // Cleans up on every way out, including the early return without an image and an error thrown
    // midway. Dropping bLoading_ here is what first lets the dialog be closed, so it must happen
    // even when there was nothing to enhance. The pointer is reset only if this call changed it.
    struct Restore {
        frmEnhance& f;
        bool busy = false;
        ~Restore() {
            if (busy) f.Set("MousePointer", vb::vbDefault);
            f.bLoading_ = false;
            f.refreshing_ = false;
        }
    } restore{*this};

    auto& raw = Preview("leadRaw");
    if (raw.GetProperty(1).ToLong() == 0) return;
    Set("MousePointer", vb::vbHourglass);
    restore.busy = true;
    // Goes back to the copy LoadRaw made, so each refresh starts from the unenhanced image;
    // otherwise the enhancements would add up with every update.
    const int32_t rc = ImageHandler().BX_RestoreImage();
    if (rc != 0) vb::MsgBox("Restore error: " + std::to_string(rc), vb::vbOKOnly);

    const cDevice& dev = Given(oDev);
    // The shown values go into a temporary record, so previewing never alters oDev. The rotation
    // and mirrors have no fields in the dialog and are taken from the device, as the stored copy
    // is unturned.
    cDevice work;
    ReadBackValues(ShownValues(), work);
    work.PostRotateDeg = dev.PostRotateDeg;
    work.PostHoriMirror = dev.PostHoriMirror;
    work.PostVertMirror = dev.PostVertMirror;
    auto& pre = Preview("leadPreView");
    EnhanceImage(work, &pre.Lead());
    pre.SetProperty(287, true);
    pre.Call(313);
}

}  // namespace BXEnhanc
