/*
 * Passes captured images from a plugin to its host window in WM_COPYDATA messages, either as a
 * file name or as the image bytes behind a record header. A LEAD bitmap is first saved to a global
 * memory block, then sent through clsPlugin and the XrayIfc senders, which check, encode and send
 * it. With KeepImages on, a memory image is put in a store before it is sent and stays there until
 * DeleteNewImage removes it or the SaveLostImages pair offers to write it to a temp file. Each
 * block has one owner at a time, and most of the order of steps here serves that rule. Failures
 * are raised as com::Error, and the LEAD senders turn them into dialogs.
 */
#include "plugins/host_interface/ImageHandover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/lead/lead.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/clsPlugin.h"
#include "plugins/host_interface/mdlTrace.h"

using namespace XrayIfc;

namespace {

constexpr const char* kCrLf = "\r\n";

// A static inside the function exists from its first use, so a hook can be set without regard to
// the order in which globals are initialized. LogHook works the same way.
LanguageTextHook& TextHook() {
    static LanguageTextHook hook;
    return hook;
}

StatusLogHook& LogHook() {
    static StatusLogHook hook;
    return hook;
}

// Without a hook the number itself stands for the text, so message 2110 shows as "2110".
std::string LangText(int32_t n) {
    if (const LanguageTextHook& hook = TextHook()) return hook(n);
    return std::to_string(n);
}

// A hook replaces the trace; the line does not go to both.
void AddStatus(const std::string& text) {
    if (const StatusLogHook& hook = LogHook()) {
        hook(text);
        return;
    }
    mdlTrace::TraceLine(text);
}

std::string Cut(const std::string& s, size_t width) { return s.size() <= width ? s : s.substr(0, width); }

// The message dialog's text for a caught error.
std::string ErrorText(const com::Error& e, const std::string& place) {
    return "Error: " + std::to_string(e.Number) + kCrLf + e.Description + kCrLf + kCrLf + "(Source:" + e.Source +
           ")" + kCrLf + place;
}

// Frees a block when the scope ends, however it ends.
struct BlockGuard {
    HGLOBAL h = 0;
    ~BlockGuard() {
        if (h != 0) GlobalFree(h);
    }
};

// Checks a memory image before it is sent or stored: a live block (1026)
// that holds at least Size bytes, Size above 0 (5). `place` begins the
// descriptions.
void CheckMemoryImage(HGLOBAL lMemImg, int32_t Size, const std::string& place) {
    // GlobalSize gives 0 for a handle that is no longer valid, so a missing block and a freed one
    // end in the same error.
    const size_t real = lMemImg != 0 ? GlobalSize(lMemImg) : 0;
    if (real == 0) com::Raise(1026, "", "No FileName OR lMemImg supplied");
    // The sign is tested first, because a negative Size cast to unsigned would become huge. On a
    // block of 1000 bytes, Size 1000 passes and 1001 is refused; a block larger than the image is
    // fine.
    if (Size <= 0 || static_cast<uint64_t>(Size) > static_cast<uint64_t>(real))
        com::Raise(com::errInvalidProcedureCall, "",
                   place + " Image size " + std::to_string(Size) + " does not match the memory image (" +
                       std::to_string(real) + " bytes)");
}

// The common part of both senders. `header` is the encoded record whose
// first `headerSize` bytes open the memory form; the record was already
// checked and filled.
LRESULT SendImageCopyData(HWND hostWnd, HWND ownWnd, int32_t code, const uint8_t* record, size_t recordSize,
                          size_t headerSize, HGLOBAL lMemImg, int32_t Size, LPARAM* cdsToken) {
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(code);
    BlockGuard block;
    // The file form sends the whole record, which contains the path. The memory form sends only
    // the header part, followed directly by the image.
    if (lMemImg == 0) {
        cds.cbData = static_cast<DWORD>(recordSize);
        // lpData is not a const pointer, hence the cast; nothing here writes through it.
        cds.lpData = const_cast<uint8_t*>(record);
    } else {
        // Checked by the caller: Size > 0, at most the block's size, and the
        // total fits 32 bits.
        const uint64_t total = static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(Size);
        block.h = GlobalAlloc(GHND, static_cast<size_t>(total));
        // From here on the guard frees the new block however the function is left, including by
        // the raises below.
        if (block.h == 0) com::Raise(7, "", "Out of memory");
        auto* dst = static_cast<uint8_t*>(GlobalLock(block.h));
        const auto* src = static_cast<const uint8_t*>(GlobalLock(lMemImg));
        if (!dst || !src) {
            // One lock may have succeeded where the other failed, so each is undone separately
            // before the raise.
            if (src) GlobalUnlock(lMemImg);
            if (dst) GlobalUnlock(block.h);
            com::Raise(1026, "", "No FileName OR lMemImg supplied");
        }
        std::memcpy(dst, record, headerSize);
        std::memcpy(dst + headerSize, src, static_cast<size_t>(Size));
        // The source is no longer needed after the copy. The new block stays locked until the send
        // is over, because cds.lpData points into it.
        GlobalUnlock(lMemImg);
        cds.cbData = static_cast<DWORD>(total);
        cds.lpData = dst;
    }
    bx::PtrParam p(&cds);
    // The token is handed out for the status line only; cds is a local, so the value must not be
    // used as an address after the return.
    if (cdsToken) *cdsToken = p;
    // SendMessage returns after the host has handled the record, which is why the block can be
    // released right after it.
    const LRESULT result = SendMessageA(hostWnd, WM_COPYDATA, ownWnd, p);
    if (block.h != 0) GlobalUnlock(block.h);
    return result;
}

// The checks both senders make before they touch the record.
void CheckSend(HWND hostWnd, HWND ownWnd, const std::string& FileName, HGLOBAL lMemImg, int32_t Size,
               size_t headerSize, const std::string& place) {
    // A window that is gone is as useless as none: the image would be lost.
    if (hostWnd == 0 || ownWnd == 0 || !IsWindow(hostWnd) || !IsWindow(ownWnd))
        com::Raise(1025, "", place + " Source Or Destination hWnd invalid");
    if (FileName.empty() && lMemImg == 0) com::Raise(1026, "", "No FileName OR lMemImg supplied");
    // A file name wins over a memory block: when both are given, the block is not checked and not
    // sent.
    if (!FileName.empty()) {
        // A cut path would name another file.
        if (FileName.size() > kImageFileNameField)
            com::Raise(com::errInvalidProcedureCall, "",
                       place + " FileName longer than " + std::to_string(kImageFileNameField) + " bytes");
        return;
    }
    CheckMemoryImage(lMemImg, Size, place);
    // The senders put header plus image into an int32 Size, so the sum is made in 64 bits first. A
    // Size of 2147483647 fits by itself, but not with a header in front of it.
    const uint64_t total = static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(Size);
    if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        com::Raise(com::errInvalidProcedureCall, "", place + " Image too large");
}

// Host error codes of a failed file creation, as the system reports them.
DWORD Win32Error(int err) {
    // Several errno values share one code, for instance a used-up quota counts as a full disk.
    // Whatever is not listed is reported as a write fault.
    switch (err) {
    case ENOENT: case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC: case EDQUOT: return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EMFILE: case ENFILE: return 4;    // ERROR_TOO_MANY_OPEN_FILES
    default: return ERROR_WRITE_FAULT;
    }
}

template <class R>
bool LeadToMemoryOf(R& Rec, HGLOBAL& hMem, int32_t& Size, bx::lead::LeadControl& LeadCtl) {
    // Cleared first, so a false result comes with no block and no size.
    hMem = 0;
    Size = 0;
    const int32_t bits = LeadCtl.GetProperty(bx::lead::dispid::BitsPerPixel).ToLong();
    // The control writes its results back into the arguments: the block's handle into the first
    // and the number of bytes into the last.
    std::vector<com::Variant> save{com::Variant(int32_t(0)), com::Variant(bx::lead::kFormatTiff),
                                   com::Variant(bits), com::Variant(int32_t(-1)), com::Variant(int32_t(0))};
    const int32_t rc = LeadCtl.Invoke(bx::lead::dispid::SaveMemory, save).ToLong();
    const HGLOBAL h = static_cast<HGLOBAL>(save[0].ToLong());
    const int32_t n = save[4].ToLong();
    if (rc != 0) {
        // A failed save may still have left a block behind, and nobody else knows its handle.
        if (h != 0) GlobalFree(h);
        return false;
    }
    // Has the control read the saved image's properties back from the block. The InfoWidth and
    // InfoHeight taken below therefore describe what was really saved.
    if (LeadCtl.Call(bx::lead::dispid::GetMemInfo, int32_t(h), int32_t(0), n).ToLong() != 0) {
        GlobalFree(h);
        return false;
    }
    // Handed out only after both steps succeeded; from here the caller has to free the block.
    hMem = h;
    Size = n;
    Rec.Width = LeadCtl.GetProperty(bx::lead::dispid::InfoWidth).ToLong();
    Rec.Height = LeadCtl.GetProperty(bx::lead::dispid::InfoHeight).ToLong();
    Rec.Format = kImageFormatMemory;
    return true;
}

// The place texts of the hand-over's messages, by message number.
struct LeadPlaces {
    const char* notInitialized;
    const char* noImage;
    const char* sizeDiffers;
    const char* conversion;
    const char* notTaken;
    const char* source;  // of the AsFile error and the error dialog's place
};

// Places with a leading blank are appended directly to text 2110. `source` needs none, because the
// "In: " before it already ends in one.
constexpr LeadPlaces kPlacesEx{" clsPlugin.SendLeadImageEx()", "clsPugin.SendLeadImageEx()",
                               " clsPugin.SendLeadImageEx()", " clsPlugin.SendLeadImageEx()",
                               " clsPlugin.SendLeadImageex()", "clsPlugin.SendLeadImageEx()"};
constexpr LeadPlaces kPlacesPlain{" clsPlugin.SendLeadImage()", "clsPugin.SendLeadImage()",
                                  " clsPugin.SendLeadImage()", " clsPlugin.SendLeadImage()",
                                  " clsPlugin.SendLeadImage()", "clsPlugin.SendLeadImage()"};

// SendLeadImage and SendLeadImageEx: `send` is SendImage(Ex) with the
// converted block; `stored` tells whether a store holds that block.
template <class R, class Send, class Stored>
bool SendLeadImageOf(clsPlugin& plugin, R& Rec, bx::lead::LeadControl& LeadCtl, bool AsFile,
                     const LeadPlaces& places, int32_t recordSize, Send send, Stored stored) {
    vb::ScreenObject& screen = vb::Screen();
    // The early refusals put this pointer back; a run that gets to the end sets the default
    // pointer.
    const int16_t remembered = screen.MousePointer();
    screen.SetMousePointer(vb::vbHourglass);
    auto message = [&](int32_t n, const char* place, int32_t style) {
        plugin.ShowDialog(LangText(n) + kCrLf + LangText(2110) + place, vb::AppTitle(), style, true);
    };
    HGLOBAL hMem = 0;
    bool result = false;
    try {
        // The three refusals down to the size comparison happen before a block exists, so they can
        // return directly without freeing anything.
        if (!plugin.Initialized()) {
            message(2100, places.notInitialized, 1);
            screen.SetMousePointer(remembered);
            return false;
        }
        // Raised inside the try, so the caller sees an error dialog and false, not an exception.
        if (AsFile) com::Raise(-1, places.source, " Invalid value: AsFile=TRUE (unsupported)");
        if (LeadCtl.GetProperty(bx::lead::dispid::Bitmap).ToLong() == 0) {
            message(2120, places.noImage, 1);
            screen.SetMousePointer(remembered);
            return false;
        }
        // The caller must have filled in Rec's width and height to match the bitmap. Comparing as
        // doubles keeps a fractional property from being rounded into a match.
        if (LeadCtl.GetProperty(bx::lead::dispid::BitmapHeight).ToDouble() != static_cast<double>(Rec.Height) ||
            LeadCtl.GetProperty(bx::lead::dispid::BitmapWidth).ToDouble() != static_cast<double>(Rec.Width)) {
            message(2130, places.sizeDiffers, 0);
            screen.SetMousePointer(remembered);
            return false;
        }
        int32_t n = 0;
        if (!LeadToMemoryOf(Rec, hMem, n, LeadCtl)) {
            message(2140, places.conversion, 0);
        } else {
            // The XrayIfc senders replace this size with the one they really send, but a copy put
            // in the store before that keeps this one.
            Rec.Size = recordSize;
            Rec.Format = kImageFormatMemory;
            const HGLOBAL handedOver = hMem;
            hMem = 0;  // from here the block is the sender's or the store's
            try {
                result = send(handedOver, n);
            } catch (...) {
                hMem = handedOver;  // not sent and not freed: ours to release unless stored
                throw;
            }
            // The host answered 0. That is not an exception: the block has been freed or stored by
            // now, and hMem stays 0.
            if (!result) message(2150, places.notTaken, 0);
        }
    } catch (const com::Error& e) {
        plugin.ShowDialog(ErrorText(e, std::string("In: ") + places.source), vb::AppTitle(), 0, true);
        result = false;
    } catch (const std::exception& e) {
        plugin.ShowDialog(ErrorText(com::Error(0, "", e.what()), std::string("In: ") + places.source),
                          vb::AppTitle(), 0, true);
        result = false;
    }
    // hMem is set here only after an exception in `send`. If the store was full, the block is not
    // in it and is freed here. If the image was stored and the send failed afterwards, the store
    // owns the block, and freeing it here would free it twice.
    if (hMem != 0 && !stored(hMem)) GlobalFree(hMem);
    screen.SetMousePointer(vb::vbDefault);
    return result;
}

// Compares handles rather than image numbers, since the question is who owns this block. Store
// positions count from 1.
template <class R>
bool StoreHolds(const ImageStore<R>& store, HGLOBAL h) {
    for (int i = 1; i <= store.Count(); ++i)
        if (store.Item(i).hMem == h) return true;
    return false;
}

// Adds in unsigned arithmetic, because overflow of a signed int is undefined: 2147483647 is
// followed by -2147483648.
int32_t NextCounter(int32_t counter) {
    return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

}  // namespace

// Setting an empty hook brings back the default, here the bare message number.
void SetLanguageTextHook(LanguageTextHook hook) { TextHook() = std::move(hook); }
void SetStatusLogHook(StatusLogHook hook) { LogHook() = std::move(hook); }

namespace XrayIfc {

// ---- the store ---------------------------------------------------------------------

template <class R>
ImageStore<R>::~ImageStore() {
    for (Entry& e : entries_)
        if (e.hMem != 0) GlobalFree(e.hMem);
}

template <class R>
int ImageStore<R>::Find(int32_t ImageID) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Record.ImageID == ImageID) return static_cast<int>(i) + 1;
    return 0;
}

template <class R>
bool ImageStore<R>::Add(const R& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size) {
    // On false the block still belongs to the caller; on true the store owns it and will free it.
    if (Full()) return false;
    entries_.push_back(Entry{Rec, FileName, hMem, Size});
    return true;
}

template <class R>
void ImageStore<R>::Remove(int index) {
    // An index out of range is ignored. The entry leaves the list before its block is freed, so
    // the list does not hold a dead handle, and later entries move down by one.
    if (index < 1 || index > Count()) return;
    const HGLOBAL h = entries_[static_cast<size_t>(index - 1)].hMem;
    entries_.erase(entries_.begin() + (index - 1));
    if (h != 0) GlobalFree(h);
}

// The member templates are defined in this source file, so the two record types have to be
// instantiated here for other sources to link against them.
template class ImageStore<ImageRecord>;
template class ImageStore<ImageExRecord>;

// ---- the senders -------------------------------------------------------------------

int32_t SendImageCapturedEx(HWND hostWnd, HWND ownWnd, ImageExRecord& Rec, const std::string& FileName,
                            HGLOBAL lMemImg, int32_t Size, const std::string& Text1, const std::string& Text2) {
    // Comes before Rec is changed, so a refused call leaves the caller's record as it was. This
    // sender does not free lMemImg; that stays with the caller.
    CheckSend(hostWnd, ownWnd, FileName, lMemImg, Size, kImageExHeaderSize, "xrayIfc.SendImageCapturedEx()");
    // Longer texts are shortened to the field's width without an error, unlike a file name, which
    // CheckSend refuses.
    Rec.Text1 = Cut(Text1, kImageTextField);
    Rec.Text2 = Cut(Text2, kImageTextField);
    HGLOBAL mem = 0;
    if (!FileName.empty()) {
        Rec.Size = static_cast<int32_t>(kImageExRecordSize);
        Rec.Format = kImageFormatFile;
        Rec.FileName = FileName;
    } else {
        // In the memory form Size covers header and image, while DataSize covers the image alone:
        // for 1000 bytes DataSize is 1000 and Size is the header size plus 1000.
        Rec.Size = static_cast<int32_t>(kImageExHeaderSize) + Size;
        Rec.DataSize = Size;
        Rec.Format = kImageFormatMemory;
        mem = lMemImg;
    }
    // Encoding comes last, since later changes to Rec would not reach the bytes that are sent.
    // `mem` is still 0 for the file form, which is how SendImageCopyData recognizes it.
    const auto bytes = Encode(Rec);
    LPARAM token = 0;
    const int32_t result = static_cast<int32_t>(SendImageCopyData(hostWnd, ownWnd, pcImageCapturedEx, bytes.data(),
                                                                  bytes.size(), kImageExHeaderSize, mem, Size,
                                                                  &token));
    AddStatus("Sent image " + std::to_string(Rec.ImageID) + ", " + std::to_string(result) + "(" +
              std::to_string(hostWnd) + ", " + std::to_string(WM_COPYDATA) + ", " + std::to_string(token) + ")");
    return result;
}

// The same steps as SendImageCapturedEx for the plain record, which gets no texts here, and
// without a status line.
int32_t SendImageCaptured(HWND hostWnd, HWND ownWnd, ImageRecord& Rec, const std::string& FileName,
                          HGLOBAL lMemImg, int32_t Size) {
    CheckSend(hostWnd, ownWnd, FileName, lMemImg, Size, kImageHeaderSize, "xrayIfc.SendImageCaptured()");
    HGLOBAL mem = 0;
    if (!FileName.empty()) {
        Rec.Size = static_cast<int32_t>(kImageRecordSize);
        Rec.Format = kImageFormatFile;
        Rec.FileName = FileName;
    } else {
        Rec.Size = static_cast<int32_t>(kImageHeaderSize) + Size;
        Rec.DataSize = Size;
        Rec.Format = kImageFormatMemory;
        mem = lMemImg;
    }
    const auto bytes = Encode(Rec);
    return static_cast<int32_t>(SendImageCopyData(hostWnd, ownWnd, pcImageCaptured, bytes.data(), bytes.size(),
                                                  kImageHeaderSize, mem, Size, nullptr));
}

bool LeadToMemoryEx(ImageExRecord& Rec, HGLOBAL& hMem, int32_t& Size, bx::lead::LeadControl& LeadCtl) {
    return LeadToMemoryOf(Rec, hMem, Size, LeadCtl);
}

bool LeadToMemory(ImageRecord& Rec, HGLOBAL& hMem, int32_t& Size, bx::lead::LeadControl& LeadCtl) {
    return LeadToMemoryOf(Rec, hMem, Size, LeadCtl);
}

}  // namespace XrayIfc

// ---- clsPlugin: sending ---------------------------------------------------------------

bool clsPlugin::SendLeadImageEx(ImageExRecord& Rec, bx::lead::LeadControl& LeadCtl, bool AsFile,
                                const std::string& Text1, const std::string& Text2) {
    // Supplies the shared routine with the two things that differ by record type: how to send a
    // block and which store may own it.
    return SendLeadImageOf(
        *this, Rec, LeadCtl, AsFile, kPlacesEx, static_cast<int32_t>(kImageExRecordSize),
        [&](HGLOBAL h, int32_t n) { return SendImageEx(Rec, "", h, n, Text1, Text2); },
        [this](HGLOBAL h) { return StoreHolds(imageStoreEx_, h); });
}

bool clsPlugin::SendLeadImage(ImageRecord& Rec, bx::lead::LeadControl& LeadCtl, bool AsFile) {
    return SendLeadImageOf(
        *this, Rec, LeadCtl, AsFile, kPlacesPlain, static_cast<int32_t>(kImageRecordSize),
        [&](HGLOBAL h, int32_t n) { return SendImage(Rec, "", h, n); },
        [this](HGLOBAL h) { return StoreHolds(imageStore_, h); });
}

bool clsPlugin::SendImageEx(ImageExRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size,
                            const std::string& Text1, const std::string& Text2) {
    if (!initialized_) return false;
    // Read once, because the same answer must decide about storing before the send and about
    // freeing after it. If it changed in between, the block could be freed while stored, or not at
    // all.
    const bool keep = KeepImages();
    if (!keep) {
        imageCounter_ = NextCounter(imageCounter_);
        Rec.ImageID = imageCounter_;
    } else if (FileName.empty()) {
        SaveNewImageEx(Rec, "", hMem, Size);
    }
    int32_t result = 0;
    if (!FileName.empty()) {
        Rec.Format = kImageFormatFile;
        result = SendImageCapturedEx(hostWnd_, ownWnd_, Rec, FileName, 0, 0, Text1, Text2);
    } else {
        Rec.Format = kImageFormatMemory;
        result = SendImageCapturedEx(hostWnd_, ownWnd_, Rec, "", hMem, Size, Text1, Text2);
    }
    // An image that is not kept is done with after the send, whatever the host answered. If the
    // send raises, this line is not reached and the caller still owns the block; SendLeadImageOf
    // counts on that.
    if (!keep && hMem != 0) GlobalFree(hMem);
    return result != 0;
}

bool clsPlugin::SendImage(ImageRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size) {
    if (!initialized_) return false;
    const bool keep = KeepImages();
    if (!keep) {
        imageCounter_ = NextCounter(imageCounter_);
        // Without a store the number is given here. For a kept memory image SaveNewImage gives it,
        // and a kept-mode file image goes out with the ImageID its caller set.
        Rec.ImageID = imageCounter_;
    } else if (FileName.empty()) {
        // Stored before the send, because a host may confirm the image while SendMessage is still
        // running, and the entry must exist by then.
        SaveNewImage(Rec, "", hMem, Size);
    }
    int32_t result = 0;
    if (!FileName.empty()) {
        Rec.Format = kImageFormatFile;
        result = SendImageCaptured(hostWnd_, ownWnd_, Rec, FileName, 0, 0);
    } else {
        Rec.Format = kImageFormatMemory;
        result = SendImageCaptured(hostWnd_, ownWnd_, Rec, "", hMem, Size);
    }
    if (!keep && hMem != 0) GlobalFree(hMem);
    // A nonzero answer from the host counts as taken. A kept image stays in the store even if the
    // answer is 0.
    return result != 0;
}

// ---- clsPlugin: the store ---------------------------------------------------------------

void clsPlugin::SaveNewImageEx(ImageExRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size) {
    if (!FileName.empty()) com::Raise(kErrImageStore, ".SaveNewImage()", "Doesn't support File-Based transfer (yet).");
    // Only an image that can be sent and saved later is taken in.
    CheckMemoryImage(hMem, Size, "clsPlugin.SaveNewImageEx()");
    imageCounter_ = NextCounter(imageCounter_);
    // A full store raises, and the block remains the caller's to free.
    if (!StoreImageEx(Rec, hMem, Size))
        com::Raise(kErrImageStore, "mdlImageStorage.doNewImage", "Image storage (memory) array full.");
}

void clsPlugin::SaveNewImage(ImageRecord& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size) {
    if (!FileName.empty()) com::Raise(kErrImageStore, ".SaveNewImage()", "Doesn't support File-Based transfer (yet).");
    CheckMemoryImage(hMem, Size, "clsPlugin.SaveNewImage()");
    // The counter moves before the image is stored, so a full store uses up a number: after 7 the
    // image would be 8, and the next attempt gets 9.
    imageCounter_ = NextCounter(imageCounter_);
    // Set before StoreImage copies the record, since DeleteNewImage finds the entry by the number
    // in that copy.
    Rec.ImageID = imageCounter_;
    if (!StoreImage(Rec, hMem, Size))
        com::Raise(kErrImageStore, "mdlImageStorage.doNewImage", "Image storage (memory) array full.");
}

// Works on a copy, so the caller's record keeps its Format. A true result passes the block to the
// store.
bool clsPlugin::StoreImageEx(const ImageExRecord& Rec, HGLOBAL hMem, int32_t Size) {
    ImageExRecord copy = Rec;
    copy.Format = kImageFormatMemory;  // only memory images are stored
    return imageStoreEx_.Add(copy, "", hMem, Size);
}

bool clsPlugin::StoreImage(const ImageRecord& Rec, HGLOBAL hMem, int32_t Size) {
    ImageRecord copy = Rec;
    copy.Format = kImageFormatMemory;
    return imageStore_.Add(copy, "", hMem, Size);
}

bool clsPlugin::DeleteNewImage(int32_t ImageID) {
    // With nothing stored there is nothing to confirm, so this case returns false without the
    // dialog below.
    if (imageStore_.Count() == 0 && imageStoreEx_.Count() == 0) return false;
    // The plain store is asked first, and a call removes at most one entry.
    if (const int i = imageStore_.Find(ImageID)) {
        imageStore_.Remove(i);
        return true;
    }
    if (const int i = imageStoreEx_.Find(ImageID)) {
        imageStoreEx_.Remove(i);
        return true;
    }
    ShowDialog("Error: No image with ImageID:" + std::to_string(ImageID) + " found." + kCrLf +
                   "In: clsPlugin.DeleteNewImage()",
               vb::AppTitle(), 0, true);
    return false;
}

// ---- clsPlugin: images never confirmed ------------------------------------------------------

void clsPlugin::SaveLostImages() { SaveLostImagesOf(imageStore_, false); }

void clsPlugin::SaveLostImagesEx() { SaveLostImagesOf(imageStoreEx_, true); }

template <class R>
void clsPlugin::SaveLostImagesOf(ImageStore<R>& store, bool ex) {
    // No question is asked when nothing is waiting.
    if (store.Count() == 0) return;
    const std::string title = vb::AppTitle();
    const std::string question =
        std::string("Error: Not all images are acknowledged by ImageStored") + kCrLf + "Save images to disk??";
    // One answer covers the whole store. With No, the images are dropped and their blocks freed.
    const bool save = MessageBoxA(0, question.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    while (store.Count() > 0) {
        if (save) {
            // The error is caught per image, so one that cannot be saved does not keep the rest
            // from being tried.
            try {
                if (ex)
                    privSaveLostImageEx(1);
                else
                    privSaveLostImage(1);
            } catch (const com::Error& e) {
                ShowDialog(ErrorText(e, ex ? "In: clsPlugin.SaveLostImagesEx()" : "In: clsPlugin.SaveLostImages()"),
                           title, 0, false);
            }
        }
        // Entry 1 itself: looking its ImageID up could find another entry
        // of the same number and never empty this store.
        store.Remove(1);
    }
}

void clsPlugin::privSaveLostImage(int index) { privSaveLostImageOf(imageStore_.Item(index), false); }

void clsPlugin::privSaveLostImageEx(int index) { privSaveLostImageOf(imageStoreEx_.Item(index), true); }

template <class R>
void clsPlugin::privSaveLostImageOf(const ImageStoreEntry<R>& entry, bool ex) {
    // Both refusals come before the file is created, so they leave no empty file behind.
    if (!entry.FileName.empty())
        com::Raise(kErrImageStore, ".SaveLostImage()", "Doesn't support File-Based transfer (yet).");
    if (entry.Record.Format != kImageFormatMemory)
        com::Raise(kErrImageStore, ex ? ".SaveLostImageEx()" : ".SaveLostImage()", "Unsupported MEMORY-format.");
    int fd = -1;
    std::string path;
    // The failure has already been shown in a dialog there, so this returns quietly.
    if (!privCreateNewFile(fd, path, ".tif")) return;
    bool ok = false;
    const auto* p = static_cast<const uint8_t*>(GlobalLock(entry.hMem));
    if (p) {
        // Never more than the block holds.
        const size_t real = GlobalSize(entry.hMem);
        // A negative Size counts as nothing to write. With Size 500 on a block of 400 bytes, 400
        // are written.
        size_t left = entry.Size < 0 ? 0 : static_cast<size_t>(entry.Size);
        if (left > real) left = real;
        // Nothing to write counts as a failure, so the empty file is removed below.
        ok = left > 0;
        while (ok && left > 0) {
            const ssize_t w = ::write(fd, p, left);
            // Interrupted by a signal before anything was written: p and left are unchanged, so
            // the same write is tried again.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            // One write may take fewer bytes than asked: with 1000 left and 600 written, p moves
            // on by 600 and the next round writes 400.
            p += w;
            left -= static_cast<size_t>(w);
        }
        GlobalUnlock(entry.hMem);
    }
    // Closing can still report a write error that was delayed until now, so its result counts too.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        // A partial file would pass for the image.
        ::unlink(path.c_str());
        const std::string text = std::string("Error: Could not save image file. (write error)") + kCrLf +
                                 (ex ? "In: clsPlugin.privSaveLostImageEx()" : "In: clsPlugin.privSaveLostImage()");
        MessageBoxA(0, text.c_str(), vb::AppTitle().c_str(), MB_ICONEXCLAMATION);
    }
}

bool clsPlugin::privCreateNewFile(int& fd, std::string& path, const std::string& extension) {
    fd = -1;
    path.clear();
    try {
        // The name is appended directly, so the folder has to come with its closing separator.
        const std::string temp = bx::TempFolder();
        // Tries IMG00000 up to IMG99999 and takes the first free name; a gap left by a deleted
        // file is used again.
        for (int k = 0; k <= 99999; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "IMG%05d", k);
            const std::string host = bx::HostPath(temp + name + extension);
            // O_EXCL checks and creates in one step, so an existing file is not overwritten and
            // two processes cannot get the same name. On success the caller has to close fd.
            const int f = host.empty() ? -1 : ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (f >= 0) {
                fd = f;
                path = host;
                return true;
            }
            // Only a name already in use is worth another try. Errors such as a missing folder or
            // a full disk would most likely come back for the other names too, so they are shown
            // and end the search.
            if (!host.empty() && errno == EEXIST) continue;
            // With an empty host path open was not called, so errno says nothing about this
            // failure.
            const DWORD code = host.empty() ? ERROR_PATH_NOT_FOUND : Win32Error(errno);
            ShowDialog("Error: (win32) " + std::to_string(code) + kCrLf + kCrLf + kCrLf + "(Source:" + ")" + kCrLf +
                           "In: clsPlugin.privCreateNewFile()",
                       vb::AppTitle(), 1, false);
            return false;
        }
        // Reached when all 100000 names are taken. The handler right below catches it, so the
        // caller sees a dialog and false.
        com::Raise(-1, ".GetTempImgName()",
                   "Too many temporary files, please delete the IMG*.* files in:" + temp);
    } catch (const com::Error& e) {
        ShowDialog(ErrorText(e, "In: clsPlugin.GetTempImgName()"), vb::AppTitle(), 0, false);
    }
    return false;
}
