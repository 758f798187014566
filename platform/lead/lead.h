// The imaging control: holds one bitmap, loads it from raw, BMP and TIFF
// files and from TIFF images in global memory, saves it as a TIFF into a new
// global memory block, and paints polygon regions.
//
// The system's code reaches every member by its dispatch identifier, through
// GetProperty/SetProperty/Invoke (arguments are Variants; by-reference
// arguments are written back into the caller's array), so it reads the same
// as the calls it was written from. The plainly named members behind the ids
// are public too.
//
// Operations return 0 on success and one of the negative codes of bitmap.h
// on failure. A wrong number or kind of arguments, or an id the control does
// not have, raises a com::Error (450, 13, 438), as a late-bound call would;
// so do a dead bitmap handle set into id 1 (380) and a polygon point index
// outside the point count (9).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/lead/bitmap.h"
#include "platform/lead/region.h"
#include "platform/win32/types.h"

namespace bx::lead {

// Dispatch identifiers of the control's members.
namespace dispid {
inline constexpr int32_t Bitmap = 1;               // get/set: bitmap handle
inline constexpr int32_t AutoRepaint = 2;          // set: display only
inline constexpr int32_t BitmapWidth = 10;         // get (single)
inline constexpr int32_t BitmapHeight = 11;        // get (single)
inline constexpr int32_t BitsPerPixel = 12;        // get (integer)
inline constexpr int32_t DstLeft = 21;             // get: painting rectangle (single)
inline constexpr int32_t DstTop = 22;
inline constexpr int32_t DstWidth = 23;
inline constexpr int32_t DstHeight = 24;
inline constexpr int32_t InfoWidth = 40;           // get after GetMemInfo (single)
inline constexpr int32_t InfoHeight = 41;
inline constexpr int32_t PaintEffect = 56;         // set: display only
inline constexpr int32_t PaintMode = 105;          // set: display only
inline constexpr int32_t PolygonSize = 118;        // get/set: number of polygon points
inline constexpr int32_t RawFormat = 123;          // set: raw-file load parameters
inline constexpr int32_t RawWidth = 124;
inline constexpr int32_t RawHeight = 125;
inline constexpr int32_t RawBits = 126;
inline constexpr int32_t RawFlags = 130;
inline constexpr int32_t PaintSizeMode = 154;      // get/set: display only
inline constexpr int32_t PaintZoomFactor = 155;    // get/set (single): display only
inline constexpr int32_t Setting272 = 272;         // set (boolean): kept, no effect
inline constexpr int32_t AutoPaint = 287;          // set (boolean): display only
inline constexpr int32_t Flip = 302;               // call: top-bottom mirror
inline constexpr int32_t GrayScale = 303;          // call (bits): to grayscale at that depth
inline constexpr int32_t Reverse = 312;            // call: left-right mirror
inline constexpr int32_t ForceRepaint = 313;       // call: display only
inline constexpr int32_t Rotate = 321;             // call (angle, flags, colour)
inline constexpr int32_t Fill = 325;               // call (colour by reference)
inline constexpr int32_t FreeRgn = 326;            // call: empties the region
inline constexpr int32_t Load = 338;               // call (path, bits, page, pages)
inline constexpr int32_t SetDstRect = 351;         // call (left, top, width, height)
inline constexpr int32_t SaveMemory = 384;         // call (handle out, format, bits, quality, size out)
inline constexpr int32_t LoadMemory = 385;         // call (handle by ref, bits, page, pages, size by ref)
inline constexpr int32_t GetMemInfo = 386;         // call (handle, page, size)
inline constexpr int32_t DeleteRgnHandle = 388;    // call (region handle)
inline constexpr int32_t RepaintRgn = 389;         // call: display only
inline constexpr int32_t RgnHandle = 391;          // get: a new region handle
inline constexpr int32_t SetRgnHandle = 395;       // call (region handle, x, y, mode)
inline constexpr int32_t SetRgnPolygon = 403;      // call (0, mode)
inline constexpr int32_t BitmapColors = 419;       // get
inline constexpr int32_t PolygonX = 517;           // indexed get/set (single)
inline constexpr int32_t PolygonY = 518;
inline constexpr int32_t Setting852 = 852;         // set (boolean): kept, no effect
inline constexpr int32_t Adjust870 = 870;           // call (two numbers): nothing to do
}  // namespace dispid

// Format code of SaveMemory: TIFF.
inline constexpr int32_t kFormatTiff = 3;
// Events the control raises to its container.
inline constexpr int32_t kEventSizeModeToggle = 9;
inline constexpr int32_t kEventViewChanged = 10;

// The bitmap behind a handle that the control's id 1 handed out (the control
// keeps its handle while it holds that image), or nullptr. The bitmap is a
// snapshot: later changes of the control do not alter it.
std::shared_ptr<const Bitmap> BitmapFromHandle(uint32_t handle);

class LeadControl {
public:
    LeadControl();
    ~LeadControl();
    LeadControl(const LeadControl&) = delete;
    LeadControl& operator=(const LeadControl&) = delete;

    // ---- by dispatch identifier -------------------------------------------
    com::Variant GetProperty(int32_t id) const;
    com::Variant GetProperty(int32_t id, int32_t index) const;
    void SetProperty(int32_t id, const com::Variant& value);
    void SetProperty(int32_t id, int32_t index, const com::Variant& value);
    // Calls method `id`; by-reference arguments come back in `args`.
    com::Variant Invoke(int32_t id, std::span<com::Variant> args);
    // The same for calls without by-reference arguments.
    template <class... A>
    com::Variant Call(int32_t id, A&&... a) {
        std::vector<com::Variant> args{com::Variant(std::forward<A>(a))...};
        return Invoke(id, args);
    }

    // ---- the bitmap ---------------------------------------------------------
    // 0 when empty; otherwise a process-wide handle of the current image.
    uint32_t Bitmap() const;
    // 0 empties the control; another control's handle copies its image.
    // A handle that is not a live bitmap raises error 380.
    void SetBitmap(uint32_t handle);
    bool HasBitmap() const { return bmp_ != nullptr; }
    // The current image (nullptr when empty); a snapshot, as BitmapFromHandle.
    std::shared_ptr<const lead::Bitmap> Image() const { return bmp_; }
    // Puts an image in the control, as a load does.
    void SetImage(lead::Bitmap bmp);

    double BitmapWidth() const { return bmp_ ? bmp_->width : 0; }
    double BitmapHeight() const { return bmp_ ? bmp_->height : 0; }
    int16_t BitsPerPixel() const { return bmp_ ? int16_t(bmp_->bits) : 0; }
    // Number of distinct values a pixel can take: 2 to the bits per pixel.
    int32_t BitmapColors() const;

    // ---- loading and saving ------------------------------------------------
    RawParams& RawLoad() { return raw_; }
    // Loads a raw (with the raw parameters), BMP or TIFF file; `path` is a
    // Windows path. Only the first page is read.
    int32_t Load(const std::string& path, int32_t bits = 0, int32_t page = 0, int32_t pages = 1);
    // A new movable global block holding the image as a TIFF file image at
    // `bits` (0: its own depth). On failure hMem is 0 and nothing is left allocated.
    int32_t SaveMemory(HGLOBAL& hMem, int32_t format, int32_t bits, int32_t quality, int32_t& size);
    // Loads the TIFF (or BMP) file image in the block; size 0 means the
    // block's own size, and a larger size is bounded by it. The block stays the caller's.
    int32_t LoadMemory(HGLOBAL hMem, int32_t bits, int32_t page, int32_t pages, int32_t size);
    // Reads the dimensions of the file image in the block into InfoWidth/InfoHeight.
    int32_t GetMemInfo(HGLOBAL hMem, int32_t page, int32_t size);
    double InfoWidth() const { return infoWidth_; }
    double InfoHeight() const { return infoHeight_; }

    // ---- processing ----------------------------------------------------------
    int32_t GrayScale(int32_t bits);
    int32_t Flip();
    int32_t Reverse();
    // Turns by angle hundredths of a degree, clockwise on screen; flags bit 0
    // grows the bitmap so that the whole image stays; uncovered pixels get
    // the fill colour.
    int32_t Rotate(int32_t angle, int32_t flags, uint32_t fillColor);

    // ---- regions ---------------------------------------------------------------
    int32_t PolygonSize() const { return int32_t(polygon_.size()); }
    void SetPolygonSize(int32_t n);
    float PolygonX(int32_t i) const;
    float PolygonY(int32_t i) const;
    void SetPolygonX(int32_t i, float x);
    void SetPolygonY(int32_t i, float y);
    int32_t SetRgnPolygon(int32_t flags, int32_t mode);
    int32_t FreeRgn();
    bool HasRgn() const { return !region_.Empty(); }
    // A new process-wide handle to a copy of the region; release it with DeleteRgnHandle.
    uint32_t RgnHandle() const;
    int32_t SetRgnHandle(uint32_t handle, double x, double y, int32_t mode);
    int32_t DeleteRgnHandle(uint32_t handle);
    // Paints the region's pixels with the colour: a colour image takes it
    // as it is, a gray one its gray level scaled to the bit depth. Without a
    // region nothing is painted.
    int32_t Fill(uint32_t colorref);

    // ---- display settings and events ------------------------------------------
    // The properties that only shape the display keep what is written.
    int16_t PaintSizeMode() const { return sizeMode_; }
    double PaintZoomFactor() const { return zoom_; }
    void SetDstRect(double left, double top, double width, double height);
    bool HasDstRect() const { return hasDst_; }
    // The container's handler of the control's events (9: size-mode toggle,
    // 10: the painted part changed). Headless, the control raises them only
    // when RaiseEvent stands in for the user's gesture.
    std::function<void(int32_t)> OnEvent;
    void RaiseEvent(int32_t id);

private:
    void ReplaceImage(std::shared_ptr<const lead::Bitmap> bmp);
    void UpdateImage(std::shared_ptr<const lead::Bitmap> bmp);
    void ReleaseHandle() const;
    int32_t LoadBytes(std::span<const uint8_t> data);

    std::shared_ptr<const lead::Bitmap> bmp_;
    mutable uint32_t handle_ = 0;
    RawParams raw_;
    double infoWidth_ = 0, infoHeight_ = 0;
    std::vector<PointF> polygon_;
    Region region_;
    int16_t sizeMode_ = 0;
    double zoom_ = 100;
    bool hasDst_ = false;
    double dst_[4] = {0, 0, 0, 0};
    std::map<int32_t, com::Variant> display_;
};

}  // namespace bx::lead
