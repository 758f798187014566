/*
 * Draws a translucent black strip beside a window and keeps it there. UIDropShadow creates one
 * fDropShadow form per edge, sets its type, size and target, and then shows it. On load each form
 * makes itself a layered window, paints an alpha ramp into a bitmap, places itself by the target's
 * screen rectangle and subclasses the window it must follow. From then on WindowProc turns that
 * window's messages into calls of Reposition, until the window is destroyed or the shadow unloads.
 */
#include "reg/desktop/UIDropShadow.h"

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace BXreg {

namespace {

com::ClassRegistrar g_registrar("BXreg.UIDropShadow", com::FactoryOf<UIDropShadow>());

constexpr DWORD kShadowStyle = WS_POPUP | WS_VISIBLE;
// WS_EX_LAYERED is what UpdateLayeredWindow requires; together with WS_EX_TRANSPARENT it lets
// mouse input through to the windows below. WS_EX_TOOLWINDOW keeps the strip off the taskbar.
constexpr DWORD kShadowExStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
// Attach and Detach both loop over this list, so a message added here is subscribed and released
// alike.
constexpr UINT kWatched[] = {WM_DESTROY, WM_MOVING, WM_SIZING, WM_SIZE};
// Scales the alpha of every pixel: a full 255 in the bitmap shows as 96 of 255, about 38 percent.
constexpr BYTE kShadowAlpha = 96;

}  // namespace

// ---- fDropShadow ------------------------------------------------------------

fDropShadow::fDropShadow() : vb::Form("fDropShadow") {
    Set("BorderStyle", vb::vbBSNone);
    Set("ShowInTaskbar", false);
    Set("StartUpPosition", vb::vbStartUpManual);
    OnLoad.Connect([this] { LoadShadow(); });
    OnUnload.Connect([this](int16_t&) {
        FreeSurface();
        Detach();
    });
}

// Runs again after an unload without harm, because both calls clear the handles they release.
fDropShadow::~fDropShadow() {
    FreeSurface();
    Detach();
}

// The styles come first, as the window must be layered before Reposition hands it a bitmap.
// Attaching comes last, so a target without a window raises before anything is subscribed.
void fDropShadow::LoadShadow() {
    const HWND me = hWnd();
    SetWindowLongA(me, GWL_STYLE, static_cast<LONG>(kShadowStyle));
    SetWindowLongA(me, GWL_EXSTYLE, static_cast<LONG>(kShadowExStyle));
    Reposition(TargetRect(), true);
    Attach();
}

// Raises "object not set" without a target and "not supported" for an object that is no control,
// so callers get a real window handle or an error.
HWND fDropShadow::TargetWindow() const {
    auto* target = dynamic_cast<vb::Control*>(m_oShadow.get());
    if (!target) com::Raise(m_oShadow ? com::errNotSupported : com::errObjectNotSet);
    const HWND h = target->hWnd();
    // Labels, lines and the like have no window of their own.
    if (h == 0) com::Raise(com::errNotSupported);
    return h;
}

RECT fDropShadow::TargetRect() const {
    RECT rc;
    GetWindowRect(TargetWindow(), &rc);
    return rc;
}

// Places the strip at the given screen rectangle and, when draw is set, first rebuilds its bitmap.
// A bottom strip of size 5 for a target from x 100 to 400 with its bottom at 300 gets a 300 by 5
// bitmap and moves to 105, 300.
void fDropShadow::Reposition(const RECT& rc, bool draw) {
    const HWND me = hWnd();
    const bool bottom = m_eShadowType == BottomShadow;
    if (draw) {
        // The widths are worked out in 64 bits so that extreme coordinates cannot overflow before
        // the range check below.
        const int64_t w = bottom ? int64_t{rc.right} - rc.left : m_lShadowSize;
        const int64_t h = bottom ? m_lShadowSize : int64_t{rc.bottom} - rc.top - m_lShadowSize;
        // The handles are about to be overwritten, so the previous surface has to be released
        // here.
        FreeSurface();
        // A shadow without area has no surface (and no ramp to divide by it).
        if (w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX) {
            m_hDC = CreateCompatibleDC(0);
            m_tBI = BITMAPINFO{};
            m_tBI.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            m_tBI.bmiHeader.biWidth = static_cast<LONG>(w);
            // A positive height makes the bitmap bottom-up, which is the row order FillRamp counts
            // on.
            m_tBI.bmiHeader.biHeight = static_cast<LONG>(h);
            m_tBI.bmiHeader.biPlanes = 1;
            m_tBI.bmiHeader.biBitCount = 32;
            m_tBI.bmiHeader.biCompression = BI_RGB;
            m_tBI.bmiHeader.biSizeImage = static_cast<DWORD>(w * 4 * h);
            void* bits = nullptr;
            m_hDIB = CreateDIBSection(m_hDC, &m_tBI, DIB_RGB_COLORS, &bits, 0, 0);
            if (m_hDIB) {
                m_hBmpOld = SelectObject(m_hDC, m_hDIB);
                // The pixel memory belongs to the bitmap, so this pointer is valid only until
                // FreeSurface deletes it.
                m_lPtr = static_cast<uint8_t*>(bits);
                FillRamp(static_cast<int32_t>(w), static_cast<int32_t>(h));
            }
            POINT src{0, 0};
            SIZE size{static_cast<LONG>(w), static_cast<LONG>(h)};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, kShadowAlpha, AC_SRC_ALPHA};
            UpdateLayeredWindow(me, 0, nullptr, &size, m_hDC, &src, 0, &blend, ULW_ALPHA);
        }
    }
    if (bottom)
        MoveWindow(me, rc.left + m_lShadowSize, rc.bottom, rc.right - rc.left, m_lShadowSize, TRUE);
    else
        MoveWindow(me, rc.right, rc.top + m_lShadowSize, m_lShadowSize, rc.bottom - rc.top, TRUE);
}

void fDropShadow::FillRamp(int32_t w, int32_t h) {
    // Black with premultiplied alpha: only byte 3 of each pixel is set. Rows
    // run bottom-up, so r counts from the bitmap's bottom row.
    const int64_t W = w, H = h;
    for (int64_t r = 0; r < H; ++r) {
        for (int64_t x = 0; x < W; ++x) {
            int64_t alpha;
            // The strip fades in over its first H columns, out over its last H, and downwards.
            // With W 100 and H 5, column 2 has strength 255 * 2 / 5 = 102, and in the top row, r =
            // 4, alpha is 102 * 4 / 5 = 81.
            if (m_eShadowType == BottomShadow) {
                int64_t strength;
                if (x < H)
                    strength = 255 * x / H;
                else if (x < W - H)
                    strength = 255;
                else
                    strength = 255 * (W - x) / H;
                alpha = strength * r / H;
            } else {
                // Full strength except in the top W rows, then fading to the right. With W 5 and H
                // 100, row 98 has strength 255 * 2 / 5 = 102; its alpha falls from 102 in column 0
                // to 20 in column 4.
                const int64_t strength = r < H - W ? 255 : 255 * (H - r) / W;
                alpha = strength * (W - x) / W;
            }
            m_lPtr[(r * W + x) * 4 + 3] = static_cast<uint8_t>(alpha);
        }
    }
}

void fDropShadow::FreeSurface() {
    if (m_hDC) {
        // A bitmap still selected into a DC cannot be deleted, so the original one goes back in
        // first.
        if (m_hBmpOld) SelectObject(m_hDC, m_hBmpOld);
        if (m_hDIB) DeleteObject(m_hDIB);
        DeleteDC(m_hDC);
    }
    m_hDC = 0;
    m_hDIB = 0;
    m_hBmpOld = 0;
    m_lPtr = nullptr;
}

void fDropShadow::Attach() {
    // Drops any earlier subscription, so the messages are never attached twice and m_hWndAttached
    // names the one window to release.
    Detach();
    HWND watched;
    auto* target = dynamic_cast<vb::Control*>(m_oShadow.get());
    vb::Form* parent = target ? target->Parent() : nullptr;
    // A form has no parent of its own; a control follows its form.
    if (parent && parent != target)
        watched = parent->hWnd();
    else
        watched = TargetWindow();
    m_hWndAttached = watched;
    for (UINT msg : kWatched) SSubTmr::AttachMessage(this, watched, msg);
}

void fDropShadow::Detach() {
    if (!m_hWndAttached) return;
    for (UINT msg : kWatched) SSubTmr::DetachMessage(this, m_hWndAttached, msg);
    m_hWndAttached = 0;
}

LRESULT fDropShadow::WindowProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
    // Once the form is unloaded there is nothing to move, so the subscription goes at the first
    // message that still arrives. If only the watched window is going, the surface stays until
    // this form unloads.
    if (msg == WM_DESTROY || !IsLoaded()) {
        // The watched window goes, or this shadow went with its owner.
        Detach();
        if (!IsLoaded()) FreeSurface();
        return 0;
    }
    try {
        // The rectangle in lParam describes the watched window, so it is usable only when that
        // window is the target itself. For a control on a form the control's current rectangle is
        // read instead.
        const bool own = m_hWndAttached == TargetWindow();
        const RECT* dragged = own ? bx::LParamAs<const RECT>(lParam) : nullptr;
        switch (msg) {
        case WM_SIZE: Reposition(TargetRect(), true); break;
        // Without a dragged rectangle the strip only moves here; WM_SIZE redraws it. A plain move
        // never redraws, since the size stays the same.
        case WM_SIZING: Reposition(dragged ? *dragged : TargetRect(), dragged != nullptr); break;
        case WM_MOVING: Reposition(dragged ? *dragged : TargetRect(), false); break;
        default: break;
        }
    } catch (const com::Error&) {
        // Nobody to tell inside a window message: the shadow stays where it is.
    }
    return 0;
}

// ---- UIDropShadow -----------------------------------------------------------

UIDropShadow::~UIDropShadow() {
    // Errors are swallowed per shadow: one must not leave the destructor, nor keep the second
    // shadow from being unloaded.
    for (auto* shadow : {&m_fShadow1, &m_fShadow2}) {
        if (*shadow) {
            try {
                (*shadow)->Unload();
            } catch (...) {
            }
        }
        shadow->reset();
    }
}

// The three settings must be in place before the form is shown, because LoadShadow reads them. The
// size starts at 0 in UIDropShadow, and a strip of that size gets no surface.
std::shared_ptr<fDropShadow> UIDropShadow::NewShadow(int32_t type, const std::shared_ptr<com::Object>& target) {
    auto shadow = vb::NewForm<fDropShadow>();
    shadow->SetShadowType(type);
    shadow->SetShadowSize(m_lShadowSize);
    shadow->SetShadow(target);
    return shadow;
}

void UIDropShadow::AddDropShadow(const std::shared_ptr<com::Object>& ShadowObject, vb::Form* frmOwner) {
    // The combined type exists only at this level; each form is given a single edge, the bottom
    // one first.
    if (m_eShadowType == RightAndBottomShadow) {
        m_fShadow1 = NewShadow(BottomShadow, ShadowObject);
        m_fShadow1->Show(vb::vbModeless, frmOwner);
        m_fShadow2 = NewShadow(rightShadow, ShadowObject);
        m_fShadow2->Show(vb::vbModeless, frmOwner);
    } else {
        m_fShadow1 = NewShadow(m_eShadowType, ShadowObject);
        m_fShadow1->Show(vb::vbModeless, frmOwner);
    }
}

}  // namespace BXreg
