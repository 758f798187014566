/*
 * Holds one image per control and offers loading, saving, processing, regions and display
 * settings, both as typed methods and through numeric dispatch identifiers that forward to them.
 * The image is a shared, constant bitmap: processing builds a changed copy and installs it with
 * UpdateImage, which keeps the handle, while loading goes through ReplaceImage, which drops it.
 * Process-wide tables under one mutex map handles to bitmaps and regions, so that controls can
 * pass them to each other. Image operations report through result codes; bad property values,
 * argument counts and identifiers throw com::Error. Polygon points must be set before
 * SetRgnPolygon builds the region that Fill paints.
 */
#include "platform/lead/lead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <unordered_map>

#include "platform/com/error.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/paths.h"

namespace bx::lead {
namespace {

constexpr const char* kSource = "LEAD";
constexpr int32_t errWrongArgCount = 450;
constexpr int32_t errInvalidPropertyValue = 380;
// Files larger than this cannot hold an image the control accepts.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// Process-wide handles: bitmaps of the controls and released-on-request regions.
struct Handles {
    // Guards both tables and both counters; hold it for every access, including calls to
    // NewHandle.
    std::mutex mutex;
    // Sharing ownership keeps a bitmap alive for whoever looked it up, even if its handle is
    // released meanwhile.
    std::unordered_map<uint32_t, std::shared_ptr<const Bitmap>> bitmaps;
    // Entries stay until DeleteRgnHandle removes them; destroying the control that made them does
    // not.
    std::unordered_map<uint32_t, std::shared_ptr<const Region>> regions;
    // The two counters run in separate ranges, so a region handle is never mistaken for a
    // bitmap's. Both ranges lie below 0x80000000 and stay positive as a signed Long.
    uint32_t nextBitmap = 0x20000000;
    uint32_t nextRegion = 0x30000000;
};

Handles& handles() {
    static Handles* h = new Handles;  // never destroyed: controls may outlive static teardown
    return *h;
}

// Moves on in steps of 4, wraps within the range above `base` and skips handles still in use. The
// first bitmap handle is 0x20000004. The result is never 0, which elsewhere means "no handle". The
// caller must hold the mutex.
uint32_t NewHandle(uint32_t& next, uint32_t base, auto& map) {
    do {
        next += 4;
        if (next < base || next >= base + 0x0FFFFFFF) next = base + 4;
    } while (map.count(next));
    return next;
}

// Marked noreturn so that the dispatch functions can end their switches here without returning a
// value.
[[noreturn]] void NotSupported(int32_t id) {
    throw com::Error(com::errNotSupported, kSource,
                     "Object doesn't support this property or method (" + std::to_string(id) + ")");
}

// Both limits are inclusive. Invoke calls this before it indexes the arguments, which are not
// checked again.
void ArgCount(std::span<com::Variant> args, size_t min, size_t max) {
    if (args.size() < min || args.size() > max)
        throw com::Error(errWrongArgCount, kSource, "Wrong number of arguments or invalid property assignment");
}

// Handles travel as signed 32-bit values; the casts here and in HandleValue keep the bit pattern.
uint32_t AsHandle(const com::Variant& v) { return uint32_t(v.ToLong()); }
com::Variant HandleValue(uint32_t h) { return com::Variant(int32_t(h)); }

// Reads the whole of a host file, at most kMaxFileBytes.
int32_t ReadFile(const std::string& hostPath, std::vector<uint8_t>& out) {
    if (hostPath.empty()) return kErrorFileNotFound;
    // Opened at the end so that tellg gives the size, which is checked against the limit before
    // memory is taken.
    std::ifstream f(hostPath, std::ios::binary | std::ios::ate);
    if (!f) return kErrorFileNotFound;
    std::streamoff size = f.tellg();
    if (size < 0) return kErrorFileNotFound;
    if (uint64_t(size) > kMaxFileBytes) return kErrorFileFormat;
    try {
        out.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
    f.seekg(0);
    // An empty file succeeds with no bytes and is left for the decoder to refuse. A read that
    // breaks off is reported like a missing file.
    if (size && !f.read(reinterpret_cast<char*>(out.data()), size)) return kErrorFileNotFound;
    return kSuccess;
}

// Runs `fn` over the bytes of a global block: `size` 0 means the whole block,
// and a larger size is cut to the block's own.
template <class Fn>
int32_t WithBlock(HGLOBAL hMem, int32_t size, Fn fn) {
    // The block stays locked only while `fn` runs, so `fn` must not keep the span. Its result code
    // is passed through.
    if (hMem == 0) return kErrorInvalidHandle;
    const size_t own = GlobalSize(hMem);
    auto* p = static_cast<const uint8_t*>(GlobalLock(hMem));
    if (!p) return kErrorInvalidHandle;
    // With a block of 1000 bytes, a `size` of 4000 yields 1000, 600 yields 600, and 0 or less
    // yields 1000.
    size_t n = (size <= 0) ? own : std::min(own, size_t(size));
    int32_t rc = fn(std::span<const uint8_t>(p, n));
    GlobalUnlock(hMem);
    return rc;
}

}  // namespace

// Null for an unknown or released handle. The returned pointer keeps those pixels even when the
// owning control later changes or drops its image.
std::shared_ptr<const Bitmap> BitmapFromHandle(uint32_t handle) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    auto it = h.bitmaps.find(handle);
    return it == h.bitmaps.end() ? nullptr : it->second;
}

LeadControl::LeadControl() = default;

// Without this the table would keep the bitmap alive and its handle valid after the control is
// gone.
LeadControl::~LeadControl() { ReleaseHandle(); }

// ---- the bitmap and its handle ----------------------------------------------

void LeadControl::ReleaseHandle() const {
    if (!handle_) return;
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    h.bitmaps.erase(handle_);
    handle_ = 0;
}

// A new image: the old handle dies with the old image.
void LeadControl::ReplaceImage(std::shared_ptr<const lead::Bitmap> bmp) {
    // The next call of Bitmap() makes a fresh handle. A null `bmp` leaves the control without an
    // image.
    ReleaseHandle();
    bmp_ = std::move(bmp);
}

// The same image changed in place: its handle stays and sees the change.
void LeadControl::UpdateImage(std::shared_ptr<const lead::Bitmap> bmp) {
    // Other holders of the former bitmap keep the old pixels; only a new lookup of the handle
    // finds the changed image.
    bmp_ = std::move(bmp);
    if (!handle_) return;
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    h.bitmaps[handle_] = bmp_;
}

// Registers a handle on first request and returns the same one until the image is replaced; 0
// means there is no image.
uint32_t LeadControl::Bitmap() const {
    if (!bmp_) return 0;
    if (!handle_) {
        Handles& h = handles();
        std::lock_guard lock(h.mutex);
        handle_ = NewHandle(h.nextBitmap, 0x20000000, h.bitmaps);
        h.bitmaps[handle_] = bmp_;
    }
    return handle_;
}

void LeadControl::SetBitmap(uint32_t handle) {
    if (handle == 0) {
        ReplaceImage(nullptr);
        return;
    }
    // Assigning the control its own handle must stop here: ReplaceImage would release the very
    // handle the caller is using.
    if (handle == handle_) return;
    // Looked up before anything is released, so an unknown handle throws with the present image
    // intact. The control then shares the bitmap but makes a handle of its own when asked.
    auto bmp = BitmapFromHandle(handle);
    if (!bmp) throw com::Error(errInvalidPropertyValue, kSource, "Invalid property value");
    // Bitmaps are never changed in place, so sharing is copying.
    ReplaceImage(std::move(bmp));
}

void LeadControl::SetImage(lead::Bitmap bmp) { ReplaceImage(std::make_shared<const lead::Bitmap>(std::move(bmp))); }

int32_t LeadControl::BitmapColors() const {
    if (!bmp_) return 0;
    // 8 bits give 256, 12 give 4096 and 24 give 16777216. The cap at 30 keeps the shift within a
    // positive int32.
    return int32_t(uint32_t(1) << std::min(bmp_->bits, 30));
}

// ---- loading and saving ---------------------------------------------------------

int32_t LeadControl::LoadBytes(std::span<const uint8_t> data) {
    // Decoded into a local bitmap, so a failed load leaves the present image and its handle alone.
    // The raw settings must be in place before this runs.
    lead::Bitmap b;
    int32_t rc = DecodeImage(data, raw_, b);
    if (rc == kSuccess) SetImage(std::move(b));
    return rc;
}

int32_t LeadControl::Load(const std::string& path, int32_t, int32_t page, int32_t) {
    // Only page 0 is accepted, and it is checked before the file is touched. The unnamed
    // parameters have no effect.
    if (page != 0) return kErrorInvalidParameter;
    std::vector<uint8_t> data;
    int32_t rc = ReadFile(HostPath(path), data);
    if (rc != kSuccess) return rc;
    return LoadBytes(data);
}

// Encodes the image as TIFF and copies it into a new global block, which the caller owns and must
// free. On any failure `hMem` is 0 and `size` keeps its value.
int32_t LeadControl::SaveMemory(HGLOBAL& hMem, int32_t format, int32_t bits, int32_t, int32_t& size) {
    hMem = 0;
    if (!bmp_) return kErrorNoBitmap;
    if (format != kFormatTiff) return kErrorInvalidParameter;
    if (bits != 0 && bits != 8 && bits != 12 && bits != 16 && bits != 24) return kErrorInvalidParameter;
    std::vector<uint8_t> tiff;
    // 0 keeps the image's own depth. A conversion works on a temporary, so saving never alters the
    // control's image.
    int32_t rc = (bits == 0 || bits == bmp_->bits) ? EncodeTiff(*bmp_, tiff) : EncodeTiff(ConvertBits(*bmp_, bits), tiff);
    if (rc != kSuccess) return rc;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, tiff.size());
    if (!h) return kErrorNoMemory;
    // A moveable block has no fixed address until it is locked. If locking fails, the block is
    // freed here, since the caller never learns of it.
    void* p = GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return kErrorNoMemory;
    }
    std::memcpy(p, tiff.data(), tiff.size());
    GlobalUnlock(h);
    hMem = h;
    // Fits in an int32 because the encoder's stream refuses to grow beyond that range.
    size = int32_t(tiff.size());
    return kSuccess;
}

// Only reads the block, which remains the caller's. A `size` of 0 uses all of it, and a failure
// keeps the present image.
int32_t LeadControl::LoadMemory(HGLOBAL hMem, int32_t, int32_t page, int32_t, int32_t size) {
    if (page != 0) return kErrorInvalidParameter;
    lead::Bitmap b;
    RawParams noRaw;  // a memory block is a file image, never headerless samples
    int32_t rc = WithBlock(hMem, size, [&](std::span<const uint8_t> d) { return DecodeImage(d, noRaw, b); });
    if (rc == kSuccess) SetImage(std::move(b));
    return rc;
}

// Decodes the block in full but keeps only its dimensions, for the InfoWidth and InfoHeight
// properties. The control's image is not touched, and a failure leaves the earlier figures
// standing.
int32_t LeadControl::GetMemInfo(HGLOBAL hMem, int32_t page, int32_t size) {
    if (page != 0) return kErrorInvalidParameter;
    lead::Bitmap b;
    RawParams noRaw;
    int32_t rc = WithBlock(hMem, size, [&](std::span<const uint8_t> d) { return DecodeImage(d, noRaw, b); });
    if (rc != kSuccess) return rc;
    infoWidth_ = b.width;
    infoHeight_ = b.height;
    return kSuccess;
}

// ---- processing ----------------------------------------------------------------------

int32_t LeadControl::GrayScale(int32_t bits) {
    if (!bmp_) return kErrorNoBitmap;
    if (bits != 8 && bits != 12 && bits != 16) return kErrorInvalidParameter;
    // Already at this depth: no copy is made. 24 is not an accepted target, so this never turns
    // gray into colour.
    if (bits == bmp_->bits) return kSuccess;
    UpdateImage(std::make_shared<const lead::Bitmap>(ConvertBits(*bmp_, bits)));
    return kSuccess;
}

int32_t LeadControl::Flip() {
    if (!bmp_) return kErrorNoBitmap;
    // Works on a copy, because the current bitmap may be shared with other controls and must not
    // change under them.
    auto b = std::make_shared<lead::Bitmap>(*bmp_);
    const size_t row = size_t(b->width) * size_t(b->Channels());
    // Swaps rows from the outside in. With 5 rows, 0 and 4 are exchanged, then 1 and 3, and row 2
    // stays.
    for (int32_t y = 0; y < b->height / 2; ++y)
        std::swap_ranges(b->samples.begin() + ptrdiff_t(size_t(y) * row), b->samples.begin() + ptrdiff_t(size_t(y + 1) * row),
                         b->samples.begin() + ptrdiff_t(size_t(b->height - 1 - y) * row));
    UpdateImage(std::move(b));
    return kSuccess;
}

int32_t LeadControl::Reverse() {
    if (!bmp_) return kErrorNoBitmap;
    auto b = std::make_shared<lead::Bitmap>(*bmp_);
    // The samples of a pixel move together, so colour pixels keep their R, G, B order while the
    // columns are mirrored.
    const int c = b->Channels();
    for (int32_t y = 0; y < b->height; ++y)
        for (int32_t x = 0; x < b->width / 2; ++x)
            for (int k = 0; k < c; ++k)
                std::swap(b->samples[(size_t(y) * b->width + x) * c + k],
                          b->samples[(size_t(y) * b->width + (b->width - 1 - x)) * c + k]);
    UpdateImage(std::move(b));
    return kSuccess;
}

// Turns the image about its centre; `angle` is in hundredths of a degree. Each destination pixel
// is traced back to a source pixel, so the result has no holes, and pixels from outside the source
// get the fill colour.
int32_t LeadControl::Rotate(int32_t angle, int32_t flags, uint32_t fillColor) {
    if (!bmp_) return kErrorNoBitmap;
    const lead::Bitmap& s = *bmp_;
    const int c = s.Channels();
    // The remainder keeps the sign, so negative angles are lifted by a full turn: -9000 becomes
    // 27000. Whole turns return without copying.
    angle %= 36000;
    if (angle < 0) angle += 36000;
    if (angle == 0) return kSuccess;
    // Right angles are exact transposes; other angles sample the nearest pixel.
    const double rad = angle * std::numbers::pi / 18000.0;
    double cs = std::cos(rad), sn = std::sin(rad);
    // cos(90°) computed in floating point is a tiny non-zero number; rounding to exactly 0 or 1
    // keeps right angles free of sampling errors.
    if (angle % 9000 == 0) {
        cs = std::round(cs);
        sn = std::round(sn);
    }
    int32_t w = s.width, h = s.height;
    // Bit 0 enlarges the canvas to the rotated outline; without it the size stays and the corners
    // are cut off. At 45 degrees, 100 x 50 needs 150 * 0.7071 = 106.07, so 107 in both directions.
    if (flags & 1) {
        double bw = std::fabs(s.width * cs) + std::fabs(s.height * sn);
        double bh = std::fabs(s.width * sn) + std::fabs(s.height * cs);
        // The small allowance stops rounding noise just above a whole number from adding an empty
        // row or column.
        w = int32_t(std::ceil(bw - 1e-9));
        h = int32_t(std::ceil(bh - 1e-9));
        if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) > kMaxPixels) return kErrorNoMemory;
    }
    auto b = std::make_shared<lead::Bitmap>();
    b->width = w;
    b->height = h;
    b->bits = s.bits;
    uint16_t fill[3];
    if (s.IsColour()) {
        fill[0] = uint16_t(fillColor & 0xFF);
        fill[1] = uint16_t((fillColor >> 8) & 0xFF);
        fill[2] = uint16_t((fillColor >> 16) & 0xFF);
    } else {
        // Scales the 0..255 level to the image's depth with rounding: level 128 at 12 bits gives
        // (128 * 4095 + 127) / 255 = 2056, and 255 gives the full 4095.
        fill[0] = uint16_t((GrayLevel(fillColor) * s.MaxSample() + 127) / 255);
    }
    b->samples.resize(size_t(w) * size_t(h) * size_t(c));
    const double scx = s.width / 2.0, scy = s.height / 2.0, dcx = w / 2.0, dcy = h / 2.0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Back from the destination pixel's centre to the source (y grows downwards,
            // so a positive angle turns clockwise on screen).
            double dx = x + 0.5 - dcx, dy = y + 0.5 - dcy;
            // For 100 x 50 turned by 9000 into 50 x 100, destination (0, 0) has dx = -24.5 and dy
            // = -49.5. That gives sx = 0.5 and sy = 49.5, the source's bottom left pixel.
            double sx = dx * cs + dy * sn + scx, sy = -dx * sn + dy * cs + scy;
            // Floor rather than truncation: -0.5 must become -1 and count as outside, not 0, which
            // would repeat the edge pixel.
            int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
            uint16_t* d = &b->samples[(size_t(y) * w + x) * c];
            if (ix >= 0 && iy >= 0 && ix < s.width && iy < s.height)
                for (int k = 0; k < c; ++k) d[k] = s.samples[(size_t(iy) * s.width + ix) * c + k];
            else
                for (int k = 0; k < c; ++k) d[k] = fill[k];
        }
    // `s` refers to the bitmap that bmp_ held, so it must not be used after this call.
    UpdateImage(std::move(b));
    return kSuccess;
}

// ---- regions ---------------------------------------------------------------------------

void LeadControl::SetPolygonSize(int32_t n) {
    // Resizing keeps the points already set up to the new count. The points themselves are filled
    // in one by one through SetPolygonX and SetPolygonY.
    if (n < 0 || n > 65535) throw com::Error(errInvalidPropertyValue, kSource, "Invalid property value");
    polygon_.resize(size_t(n));
}

// Points count from 0. A negative index is tested first, before the conversion to an unsigned
// size.
static void CheckIndex(const std::vector<PointF>& p, int32_t i) {
    if (i < 0 || size_t(i) >= p.size()) throw com::Error(com::errSubscriptOutOfRange, kSource);
}

float LeadControl::PolygonX(int32_t i) const {
    CheckIndex(polygon_, i);
    return polygon_[size_t(i)].x;
}
float LeadControl::PolygonY(int32_t i) const {
    CheckIndex(polygon_, i);
    return polygon_[size_t(i)].y;
}
void LeadControl::SetPolygonX(int32_t i, float x) {
    CheckIndex(polygon_, i);
    polygon_[size_t(i)].x = x;
}
void LeadControl::SetPolygonY(int32_t i, float y) {
    CheckIndex(polygon_, i);
    polygon_[size_t(i)].y = y;
}

// Applies the current polygon points to the region, either replacing it or adding to it. The first
// argument is ignored, and other modes are refused with the region unchanged.
int32_t LeadControl::SetRgnPolygon(int32_t, int32_t mode) {
    if (mode != kRgnReplace && mode != kRgnUnion) return kErrorInvalidParameter;
    region_.Combine(polygon_, mode);
    return kSuccess;
}

// Empties this control's region only; handles made by RgnHandle hold their own copies and stay
// valid.
int32_t LeadControl::FreeRgn() {
    region_.Clear();
    return kSuccess;
}

// Every call registers a new handle to a snapshot of the region, so later changes to the region do
// not show in it. The caller has to release each one with DeleteRgnHandle.
uint32_t LeadControl::RgnHandle() const {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    uint32_t id = NewHandle(h.nextRegion, 0x30000000, h.regions);
    h.regions[id] = std::make_shared<const Region>(region_);
    return id;
}

int32_t LeadControl::SetRgnHandle(uint32_t handle, double x, double y, int32_t mode) {
    if (mode != kRgnReplace && mode != kRgnUnion) return kErrorInvalidParameter;
    std::shared_ptr<const Region> r;
    {
        Handles& h = handles();
        std::lock_guard lock(h.mutex);
        auto it = h.regions.find(handle);
        if (it == h.regions.end()) return kErrorInvalidHandle;
        // Taking a share under the lock lets the combining below run without it, even if the
        // handle is deleted meanwhile. The handle itself remains valid.
        r = it->second;
    }
    region_.Combine(*r, mode, float(x), float(y));
    return kSuccess;
}

int32_t LeadControl::DeleteRgnHandle(uint32_t handle) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    // Deleting a handle twice reports kErrorInvalidHandle the second time.
    return h.regions.erase(handle) ? kSuccess : kErrorInvalidHandle;
}

int32_t LeadControl::Fill(uint32_t colorref) {
    if (!bmp_) return kErrorNoBitmap;
    // With no region there is nothing to paint; the call succeeds and the image is not copied.
    if (region_.Empty()) return kSuccess;
    auto b = std::make_shared<lead::Bitmap>(*bmp_);
    // One entry per pixel in row order, so the index also addresses the samples: directly for
    // gray, times 3 for colour.
    const auto mask = region_.Mask(b->width, b->height);
    if (b->IsColour()) {
        const uint16_t rgb[3] = {uint16_t(colorref & 0xFF), uint16_t((colorref >> 8) & 0xFF),
                                 uint16_t((colorref >> 16) & 0xFF)};
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) std::copy(rgb, rgb + 3, b->samples.begin() + ptrdiff_t(i * 3));
    } else {
        // Same scaling as Rotate's gray fill; at 8 bits the level comes out unchanged.
        const uint16_t v = uint16_t((GrayLevel(colorref) * b->MaxSample() + 127) / 255);
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) b->samples[i] = v;
    }
    UpdateImage(std::move(b));
    return kSuccess;
}

// ---- display ------------------------------------------------------------------------------

void LeadControl::SetDstRect(double left, double top, double width, double height) {
    // From here on GetProperty reports this rectangle instead of the image's own size, even after
    // another image is loaded.
    hasDst_ = true;
    dst_[0] = left;
    dst_[1] = top;
    dst_[2] = width;
    dst_[3] = height;
}

void LeadControl::RaiseEvent(int32_t id) {
    // Without a handler the event is dropped.
    if (OnEvent) OnEvent(id);
}

// ---- by dispatch identifier ------------------------------------------------------------------

com::Variant LeadControl::GetProperty(int32_t id) const {
    using namespace dispid;
    switch (id) {
    // The `dispid::` prefix is needed wherever an identifier shares its name with a member
    // function, which would otherwise hide it.
    case dispid::Bitmap: return HandleValue(Bitmap());
    case dispid::BitmapWidth: return com::Variant(BitmapWidth());
    case dispid::BitmapHeight: return com::Variant(BitmapHeight());
    case dispid::BitsPerPixel: return com::Variant(BitsPerPixel());
    case DstLeft:
    case DstTop:
    case DstWidth:
    case DstHeight: {
        // Until it is set, the image is painted whole at its own size.
        const double whole[4] = {0, 0, BitmapWidth(), BitmapHeight()};
        // Relies on the four identifiers being consecutive, in the order in which SetDstRect
        // stores left, top, width and height.
        return com::Variant(hasDst_ ? dst_[id - DstLeft] : whole[id - DstLeft]);
    }
    case dispid::InfoWidth: return com::Variant(infoWidth_);
    case dispid::InfoHeight: return com::Variant(infoHeight_);
    case dispid::PolygonSize: return com::Variant(PolygonSize());
    case RawFormat: return com::Variant(raw_.format);
    case RawWidth: return com::Variant(raw_.width);
    case RawHeight: return com::Variant(raw_.height);
    case RawBits: return com::Variant(int16_t(raw_.bits));
    case RawFlags: return com::Variant(raw_.flags);
    case dispid::PaintSizeMode: return com::Variant(sizeMode_);
    case dispid::PaintZoomFactor: return com::Variant(zoom_);
    // Not a plain read: each one registers another region handle that must be deleted.
    case dispid::RgnHandle: return HandleValue(RgnHandle());
    case dispid::BitmapColors: return com::Variant(BitmapColors());
    case AutoRepaint:
    case PaintEffect:
    case PaintMode:
    case Setting272:
    case AutoPaint:
    case Setting852: {
        // These settings are only stored and handed back; one that was never set reads as a
        // default Variant.
        auto it = display_.find(id);
        return it == display_.end() ? com::Variant() : it->second;
    }
    default: NotSupported(id);
    }
}

com::Variant LeadControl::GetProperty(int32_t id, int32_t index) const {
    switch (id) {
    // Points are held as float, so a value read back may differ slightly from the Double assigned.
    case dispid::PolygonX: return com::Variant(double(PolygonX(index)));
    case dispid::PolygonY: return com::Variant(double(PolygonY(index)));
    default: NotSupported(id);
    }
}

void LeadControl::SetProperty(int32_t id, const com::Variant& v) {
    using namespace dispid;
    switch (id) {
    // Only some readable properties can be assigned. Those derived from the image, such as its
    // width, and the destination rectangle end in NotSupported.
    case dispid::Bitmap: SetBitmap(AsHandle(v)); return;
    case dispid::PolygonSize: SetPolygonSize(v.ToLong()); return;
    // The raw settings are taken as given; DecodeRaw checks them together when an image is loaded.
    case RawFormat: raw_.format = v.ToLong(); return;
    case RawWidth: raw_.width = v.ToDouble(); return;
    case RawHeight: raw_.height = v.ToDouble(); return;
    case RawBits: raw_.bits = v.ToInteger(); return;
    case RawFlags: raw_.flags = v.ToLong(); return;
    case dispid::PaintSizeMode: sizeMode_ = v.ToInteger(); return;
    case dispid::PaintZoomFactor: zoom_ = v.ToDouble(); return;
    case AutoRepaint:
    case PaintEffect:
    case PaintMode:
    case Setting272:
    case AutoPaint:
    case Setting852: display_[id] = v; return;
    default: NotSupported(id);
    }
}

void LeadControl::SetProperty(int32_t id, int32_t index, const com::Variant& v) {
    switch (id) {
    case dispid::PolygonX: SetPolygonX(index, float(v.ToDouble())); return;
    case dispid::PolygonY: SetPolygonY(index, float(v.ToDouble())); return;
    default: NotSupported(id);
    }
}

com::Variant LeadControl::Invoke(int32_t id, std::span<com::Variant> a) {
    using namespace dispid;
    // Checks the argument count, converts the arguments and calls the typed method of the same
    // name. Failures of the operation come back as the returned result code.
    switch (id) {
    case dispid::Load:
        ArgCount(a, 1, 4);
        // Only the path is required. Left-out arguments become 0, 0 and 1, so the page defaults to
        // the accepted 0.
        return Load(a[0].ToString(), a.size() > 1 ? a[1].ToLong() : 0, a.size() > 2 ? a[2].ToLong() : 0,
                    a.size() > 3 ? a[3].ToLong() : 1);
    case dispid::SaveMemory: {
        ArgCount(a, 5, 5);
        HGLOBAL h = 0;
        // Arguments 0 and 4 are outputs as well. The size starts from the caller's value, so after
        // a failure it is written back as it came, while the handle becomes 0.
        int32_t size = a[4].ToLong();
        int32_t rc = SaveMemory(h, a[1].ToLong(), a[2].ToLong(), a[3].ToLong(), size);
        a[0] = HandleValue(h);
        a[4] = size;
        return rc;
    }
    case dispid::LoadMemory:
        ArgCount(a, 5, 5);
        return LoadMemory(AsHandle(a[0]), a[1].ToLong(), a[2].ToLong(), a[3].ToLong(), a[4].ToLong());
    case dispid::GetMemInfo:
        ArgCount(a, 3, 3);
        return GetMemInfo(AsHandle(a[0]), a[1].ToLong(), a[2].ToLong());
    case dispid::GrayScale: ArgCount(a, 1, 1); return GrayScale(a[0].ToLong());
    case dispid::Flip: ArgCount(a, 0, 0); return Flip();
    case dispid::Reverse: ArgCount(a, 0, 0); return Reverse();
    // The colour arrives as a signed Long; the cast restores its unsigned bit pattern.
    case dispid::Rotate: ArgCount(a, 3, 3); return Rotate(a[0].ToLong(), a[1].ToLong(), uint32_t(a[2].ToLong()));
    case dispid::Fill: ArgCount(a, 1, 1); return Fill(uint32_t(a[0].ToLong()));
    case dispid::FreeRgn: ArgCount(a, 0, 0); return FreeRgn();
    case dispid::SetRgnPolygon: ArgCount(a, 2, 2); return SetRgnPolygon(a[0].ToLong(), a[1].ToLong());
    case dispid::SetRgnHandle:
        ArgCount(a, 4, 4);
        return SetRgnHandle(AsHandle(a[0]), a[1].ToDouble(), a[2].ToDouble(), a[3].ToLong());
    case dispid::DeleteRgnHandle: ArgCount(a, 1, 1); return DeleteRgnHandle(AsHandle(a[0]));
    case dispid::SetDstRect:
        ArgCount(a, 4, 4);
        SetDstRect(a[0].ToDouble(), a[1].ToDouble(), a[2].ToDouble(), a[3].ToDouble());
        return kSuccess;
    // Painting is the screen's business; headless there is nothing to do.
    case RepaintRgn:
    case ForceRepaint: ArgCount(a, 0, 0); return kSuccess;
    case Adjust870:
        ArgCount(a, 0, 2);
        for (auto& v : a) v.ToLong();  // arguments must still be numbers
        return kSuccess;
    default: NotSupported(id);
    }
}

}  // namespace bx::lead
