/*
 * Keeps device contexts, bitmaps and layered windows' pictures in process memory, in tables behind
 * one mutex. A caller makes a context, makes a DIB section, writes pixels straight into its
 * memory, selects it into the context and passes that context to UpdateLayeredWindow, which copies
 * the region into the window's own picture. GetLayeredPicture reads that copy, so the bitmap can
 * change or go afterwards. To release a bitmap, first select another one or delete the context,
 * because DeleteObject refuses a bitmap still in use.
 */
#include "platform/win32/gdi.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/window.h"

namespace {

struct Bitmap {
    LONG width = 0;
    LONG height = 0;  // rows, top to bottom in `pixels` when topDown
    bool topDown = false;
    std::vector<uint8_t> pixels;
    // The context holding this bitmap, or 0 when free. The shared stock bitmap keeps 0 even while
    // selected.
    HDC selectedInto = 0;
};

struct Dc {
    HBITMAP selected = 0;
};

// Largest DIB the platform makes: 256 MB of pixels.
constexpr uint64_t kMaxDibBytes = uint64_t{1} << 28;

struct Gdi {
    std::mutex mu;
    uint32_t next = 0x00A10000;
    std::map<HDC, Dc> dcs;
    std::map<HBITMAP, std::shared_ptr<Bitmap>> bitmaps;
    std::map<HWND, bx::LayeredPicture> pictures;
    HBITMAP stock = 0;
    // Contexts and bitmaps draw from one counter, so a context's handle doesn't also name a
    // bitmap. The caller must hold `mu`.
    uint32_t NewHandle() { return ++next; }
};

Gdi& State() {
    static Gdi* g = new Gdi;  // outlives every static that might still release objects
    return *g;
}

// A memory DC's 1x1 stock bitmap, shared by every context and never deleted.
HBITMAP StockBitmap(Gdi& g) {
    if (g.stock == 0) {
        g.stock = g.NewHandle();
        auto b = std::make_shared<Bitmap>();
        b->width = b->height = 1;
        b->pixels.assign(4, 0);
        g.bitmaps[g.stock] = b;
    }
    return g.stock;
}

// FALSE is 0, so callers that return handles cast the result to a null handle.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

}  // namespace

HDC CreateCompatibleDC(HDC hdc) {
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    if (hdc != 0 && !g.dcs.count(hdc)) return static_cast<HDC>(Fail(ERROR_INVALID_HANDLE));
    HDC h = g.NewHandle();
    g.dcs[h] = Dc{StockBitmap(g)};
    return h;
}

BOOL DeleteDC(HDC hdc) {
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    auto it = g.dcs.find(hdc);
    if (it == g.dcs.end()) return Fail(ERROR_INVALID_HANDLE);
    auto b = g.bitmaps.find(it->second.selected);
    // Frees the bitmap for DeleteObject or another context; the bitmap itself lives on.
    if (b != g.bitmaps.end() && b->second->selectedInto == hdc) b->second->selectedInto = 0;
    g.dcs.erase(it);
    return TRUE;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section != 0) return static_cast<HBITMAP>(Fail(ERROR_INVALID_PARAMETER));
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return static_cast<HBITMAP>(Fail(ERROR_INVALID_PARAMETER));
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN)
        return static_cast<HBITMAP>(Fail(ERROR_INVALID_PARAMETER));
    const uint64_t rows = static_cast<uint64_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
    // Computed in 64 bits, where even the largest width and height can't overflow. 8192 x 8192 x 4
    // is exactly kMaxDibBytes and still passes.
    const uint64_t bytes = static_cast<uint64_t>(h.biWidth) * rows * 4;
    if (bytes > kMaxDibBytes) return static_cast<HBITMAP>(Fail(ERROR_NOT_ENOUGH_MEMORY));
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    if (hdc != 0 && !g.dcs.count(hdc)) return static_cast<HBITMAP>(Fail(ERROR_INVALID_HANDLE));
    auto b = std::make_shared<Bitmap>();
    b->width = h.biWidth;
    b->height = static_cast<LONG>(rows);
    b->topDown = h.biHeight < 0;
    b->pixels.assign(static_cast<size_t>(bytes), 0);
    HBITMAP handle = g.NewHandle();
    g.bitmaps[handle] = b;
    // Points into the vector itself, so `pixels` must not be resized while the bitmap exists.
    // DeleteObject ends the pointer's life.
    if (bits) *bits = b->pixels.data();
    return handle;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    auto dc = g.dcs.find(hdc);
    auto b = g.bitmaps.find(object);
    if (dc == g.dcs.end() || b == g.bitmaps.end()) return 0;
    const bool stock = object == StockBitmap(g);
    // A bitmap belongs to one context at a time; the stock bitmap is exempt because every new
    // context starts with it.
    if (!stock && b->second->selectedInto != 0 && b->second->selectedInto != hdc) return 0;
    HBITMAP previous = dc->second.selected;
    auto old = g.bitmaps.find(previous);
    // The old bitmap is released before the new one is claimed, so selecting the same bitmap again
    // leaves it marked as in use.
    if (old != g.bitmaps.end() && old->second->selectedInto == hdc) old->second->selectedInto = 0;
    if (!stock) b->second->selectedInto = hdc;
    dc->second.selected = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    auto b = g.bitmaps.find(object);
    if (b == g.bitmaps.end() || object == StockBitmap(g)) return FALSE;
    if (b->second->selectedInto != 0) return FALSE;
    g.bitmaps.erase(b);
    return TRUE;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc, COLORREF crKey,
                         BLENDFUNCTION* pblend, DWORD flags) {
    if (!IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (!(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)) & WS_EX_LAYERED)) return Fail(ERROR_INVALID_PARAMETER);
    bx::LayeredPicture picture;
    {
        Gdi& g = State();
        std::lock_guard<std::mutex> lock(g.mu);
        auto existing = g.pictures.find(hwnd);
        // Starts from the last picture, so a call without a source context keeps its pixels, size
        // and update count. Working on a copy also leaves the stored picture untouched when a
        // check below fails.
        if (existing != g.pictures.end()) picture = existing->second;
        if (hdcSrc != 0) {
            if (!psize || psize->cx <= 0 || psize->cy <= 0) return Fail(ERROR_INVALID_PARAMETER);
            auto dc = g.dcs.find(hdcSrc);
            if (dc == g.dcs.end()) return Fail(ERROR_INVALID_HANDLE);
            // The handle is certain to be in the table: DeleteObject refuses both selected bitmaps
            // and the stock one.
            const Bitmap& src = *g.bitmaps.at(dc->second.selected);
            const int64_t x0 = pptSrc ? pptSrc->x : 0, y0 = pptSrc ? pptSrc->y : 0;
            if (x0 < 0 || y0 < 0 || x0 + psize->cx > src.width || y0 + psize->cy > src.height)
                return Fail(ERROR_INVALID_PARAMETER);
            picture.size = *psize;
            ++picture.updates;
            picture.pixels.assign(static_cast<size_t>(psize->cx) * static_cast<size_t>(psize->cy) * 4, 0);
            const size_t rowBytes = static_cast<size_t>(psize->cx) * 4;
            for (int64_t y = 0; y < psize->cy; ++y) {
                // y counts from the top of the picture; a bottom-up bitmap keeps its top row last.
                const int64_t top = y0 + y;
                // In a bottom-up bitmap of 4 rows, row 1 from the top is memory row 4 - 1 - 1 = 2.
                const int64_t memRow = src.topDown ? top : src.height - 1 - top;
                std::memcpy(&picture.pixels[static_cast<size_t>(y) * rowBytes],
                            &src.pixels[(static_cast<size_t>(memRow) * static_cast<size_t>(src.width) +
                                         static_cast<size_t>(x0)) * 4],
                            rowBytes);
            }
        }
        if (pblend) picture.blend = *pblend;
        picture.colorKey = crKey;
        picture.flags = flags;
        // Pictures of windows that are gone are dropped as others come.
        for (auto it = g.pictures.begin(); it != g.pictures.end();)
            it = IsWindow(it->first) ? std::next(it) : g.pictures.erase(it);
        g.pictures[hwnd] = picture;
    }
    // The lock has been released by here: the mutex isn't recursive, so a GDI call made during
    // SetWindowPos would otherwise deadlock.
    if (pptDst || psize) {
        UINT swp = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!pptDst) swp |= SWP_NOMOVE;
        if (!psize) swp |= SWP_NOSIZE;
        SetWindowPos(hwnd, 0, pptDst ? pptDst->x : 0, pptDst ? pptDst->y : 0, psize ? psize->cx : 0,
                     psize ? psize->cy : 0, swp);
    }
    return TRUE;
}

namespace bx {

bool GetLayeredPicture(HWND hwnd, LayeredPicture* out) {
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    auto it = g.pictures.find(hwnd);
    if (it == g.pictures.end()) return false;
    // A destroyed window's picture stays in the table until this check or a later
    // UpdateLayeredWindow drops it.
    if (!IsWindow(hwnd)) {
        g.pictures.erase(it);
        return false;
    }
    if (out) *out = it->second;
    return true;
}

size_t LiveGdiObjects() {
    Gdi& g = State();
    std::lock_guard<std::mutex> lock(g.mu);
    // The stock bitmap is left out once it exists: one context and one DIB section give 1 + 2 - 1
    // = 2.
    return g.dcs.size() + g.bitmaps.size() - (g.stock != 0 ? 1 : 0);
}

}  // namespace bx
