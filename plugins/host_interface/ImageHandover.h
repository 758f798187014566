// The image hand-over: the record senders that carry a captured image to the
// host (ImageCapturedEx, code 24, and ImageCaptured, code 21), the conversion
// of the imaging control's image into a TIFF file image in global memory, and
// the store in which images sent from memory wait for the host's ImageStored.
// The clsPlugin members that number, store and send images are declared in
// clsPlugin.h and built in ImageHandover.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "plugins/host_interface/PluginRecords.h"

namespace bx::lead {
class LeadControl;
}  // namespace bx::lead

// What the hand-over takes from the program: its language texts by number
// and its status log. Unset: a text is its number in decimal, and the status
// log line goes to the trace.
using LanguageTextHook = std::function<std::string(int32_t n)>;
using StatusLogHook = std::function<void(const std::string& text)>;
void SetLanguageTextHook(LanguageTextHook hook);
void SetStatusLogHook(StatusLogHook hook);

namespace XrayIfc {

// Error numbers of the senders.
inline constexpr int32_t kErrInvalidWindow = 1025;   // "Source Or Destination hWnd invalid"
inline constexpr int32_t kErrNoImage = 1026;         // "No FileName OR lMemImg supplied"
inline constexpr int32_t kErrImageStore = 65535;     // store full, file transfer, unknown format

// The longest path the record's FileName field holds.
inline constexpr size_t kImageFileNameField = 256;
// The width of Text1 and Text2; longer texts are cut to it.
inline constexpr size_t kImageTextField = 1024;

// Sends the image as ImageCapturedEx: with FileName given, the record itself
// (file form, cbData 2380); otherwise one new block of the 2376-byte header
// and the Size bytes of the TIFF file image in lMemImg (memory form), freed
// again once SendMessageA returned. lMemImg stays the caller's. Sets Rec's
// Size, Format, DataSize (memory form), FileName (file form), Text1 and
// Text2 (cut to their fields) to what was sent. Returns SendMessageA's
// result. Raises 1025 (a window 0 or no window), 1026 (neither a file name
// nor a live memory block), 5 (a file name longer than its field, or a size
// that is negative or larger than the block) and 7 (the block to send could
// not be allocated); nothing is sent then.
int32_t SendImageCapturedEx(HWND hostWnd, HWND ownWnd, ImageExRecord& Rec, const std::string& FileName,
                            HGLOBAL lMemImg, int32_t Size, const std::string& Text1, const std::string& Text2);
// The same for ImageRecord: code 21, sizes 332 and 312, no texts, no status
// log line.
int32_t SendImageCaptured(HWND hostWnd, HWND ownWnd, ImageRecord& Rec, const std::string& FileName,
                          HGLOBAL lMemImg, int32_t Size);

// Saves the control's image as a TIFF file image (at its own bits per pixel)
// into a new global block: hMem and Size receive the block, which is then
// the caller's, and its size; Rec's Width and Height become the saved
// image's, Format 0x8002. False (and nothing left allocated) when the
// control could not save or the saved image cannot be read back.
bool LeadToMemoryEx(ImageExRecord& Rec, HGLOBAL& hMem, int32_t& Size, bx::lead::LeadControl& LeadCtl);
bool LeadToMemory(ImageRecord& Rec, HGLOBAL& hMem, int32_t& Size, bx::lead::LeadControl& LeadCtl);

// One waiting image: the record as it was handed over, a file name (always
// empty: only images sent from memory are stored), the memory block of the
// TIFF file image and its size in bytes.
template <class R>
struct ImageStoreEntry {
    R Record;
    std::string FileName;
    HGLOBAL hMem = 0;
    int32_t Size = 0;
};

// Images sent from memory that the host has not yet confirmed, oldest first,
// at most 20. The store owns each entry's block: it is freed when the entry
// is removed or, failing that, when the store ends.
template <class R>
class ImageStore {
public:
    static constexpr int kMaxImages = 20;
    using Entry = ImageStoreEntry<R>;

    ImageStore() = default;
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    int Count() const { return static_cast<int>(entries_.size()); }
    bool Full() const { return Count() >= kMaxImages; }
    // Entry 1 to Count.
    const Entry& Item(int index) const { return entries_.at(static_cast<size_t>(index - 1)); }
    // The first entry (oldest first) whose record carries that ImageID, or 0.
    int Find(int32_t ImageID) const;
    // Appends an entry that takes over hMem; false (hMem not taken) when full.
    bool Add(const R& Rec, const std::string& FileName, HGLOBAL hMem, int32_t Size);
    // Removes entry `index`, the later ones moving down, and frees its block.
    void Remove(int index);

private:
    std::vector<Entry> entries_;
};

extern template class ImageStore<ImageRecord>;
extern template class ImageStore<ImageExRecord>;

}  // namespace XrayIfc
