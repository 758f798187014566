// The image handler's exports, bound by name: the library is loaded at the
// first call of any export, each export resolved at its first call. A
// library that cannot be loaded makes every call return 53 (file not
// found), an export it lacks makes that call return 453 (no such entry
// point); the pipeline reports these as it reports any failing step.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/types.h"

namespace BXEnhanc {

inline constexpr int32_t kImageHandlerMissing = 53;
inline constexpr int32_t kImageHandlerEntryMissing = 453;

class ImageHandlerLibrary {
public:
    // The library at that host path.
    explicit ImageHandlerLibrary(std::string hostPath);
    ~ImageHandlerLibrary();
    ImageHandlerLibrary(const ImageHandlerLibrary&) = delete;
    ImageHandlerLibrary& operator=(const ImageHandlerLibrary&) = delete;

    const std::string& Path() const { return path_; }

    int32_t BX_GetMemImageTiff(HGLOBAL* memHandle, int32_t* size);
    int32_t BX_GetDimensions(int32_t* width, int32_t* height, int32_t* bits);
    int32_t BX_ChangeBpp(int32_t bits);
    int32_t BX_Invert();
    int32_t BX_SaveImageTiff(const char* path);
    int32_t BX_StretchHistogramPercent(int32_t lowCut, int32_t highCut);
    int32_t BX_LoadImageTiff(const char* path);
    int32_t BX_CloseImage();
    int32_t BX_CopyImage();
    int32_t BX_RestoreImage();
    int32_t BX_DeleteCopy();
    int32_t BX_Gamma(int32_t hundredths);
    int32_t BX_Equalize();
    int32_t BX_UnsharpMask(int32_t amountPercent, int32_t radius, int32_t threshold);
    int32_t BX_LoadMemImageTiff(HGLOBAL memHandle, int32_t size);
    int32_t BX_LoadMemImageRaw(HGLOBAL memHandle, int32_t size, int32_t width, int32_t height, int32_t bits,
                               int32_t mode);
    int32_t BX_CorrectBitDepth();
    int32_t BX_Median2(int32_t radius, int32_t thresholdPercent);

private:
    // The export's address, or nullptr with *rc set to 53 or 453.
    void* Symbol(const char* name, int32_t* rc);
    template <class... A>
    int32_t Call(const char* name, A... args) {
        int32_t rc = 0;
        void* sym = Symbol(name, &rc);
        if (!sym) return rc;
        return reinterpret_cast<int32_t (*)(A...)>(sym)(args...);
    }

    std::string path_;
    std::mutex mutex_;
    void* handle_ = nullptr;
    std::map<std::string, void*> symbols_;
};

// The library the pipeline uses: BXImageHandler beside this library, unless
// UseImageHandler put another in place on this thread (nullptr: the default).
ImageHandlerLibrary& ImageHandler();
void UseImageHandler(ImageHandlerLibrary* library);
// Host path of BXImageHandler beside this library.
std::string DefaultImageHandlerPath();

}  // namespace BXEnhanc
