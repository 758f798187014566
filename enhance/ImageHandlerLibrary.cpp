/*
 * Forwards image calls to a library loaded at run time. Each wrapper passes its export's name and
 * arguments to Call, which gets the address from Symbol and jumps to it; a failed lookup becomes
 * the return code. ImageHandler picks the instance: the thread's override if one is set, else one
 * shared by the process.
 */
#include "enhance/ImageHandlerLibrary.h"

#include <dlfcn.h>

namespace BXEnhanc {

namespace {
// Per thread, so an override set on one thread leaves the others on the default library.
thread_local ImageHandlerLibrary* t_override = nullptr;
}

ImageHandlerLibrary::ImageHandlerLibrary(std::string hostPath) : path_(std::move(hostPath)) {}

ImageHandlerLibrary::~ImageHandlerLibrary() {
    if (handle_) dlclose(handle_);
}

// The lock covers loading and lookup and is released before the export runs, so calls into the
// library are not serialised here. *rc is written only on failure.
void* ImageHandlerLibrary::Symbol(const char* name, int32_t* rc) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = symbols_.find(name);
    if (it != symbols_.end()) return it->second;
    if (!handle_) {
        // A library that was missing is looked for again at the next call.
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            *rc = kImageHandlerMissing;
            return nullptr;
        }
    }
    void* sym = dlsym(handle_, name);
    if (!sym) {
        *rc = kImageHandlerEntryMissing;
        return nullptr;
    }
    // Only found addresses are kept; a missing export is looked up again at its next call. The
    // addresses hold as long as handle_ stays open.
    symbols_.emplace(name, sym);
    return sym;
}

// Call builds the function pointer type from the argument types, so the parameters declared here
// must match the export exactly; nothing checks them. When the lookup fails the outputs stay
// untouched, so read them only after checking the result.
int32_t ImageHandlerLibrary::BX_GetMemImageTiff(HGLOBAL* memHandle, int32_t* size) {
    return Call("BX_GetMemImageTiff", memHandle, size);
}
int32_t ImageHandlerLibrary::BX_GetDimensions(int32_t* width, int32_t* height, int32_t* bits) {
    return Call("BX_GetDimensions", width, height, bits);
}
int32_t ImageHandlerLibrary::BX_ChangeBpp(int32_t bits) { return Call("BX_ChangeBpp", bits); }
int32_t ImageHandlerLibrary::BX_Invert() { return Call("BX_Invert"); }
int32_t ImageHandlerLibrary::BX_SaveImageTiff(const char* path) { return Call("BX_SaveImageTiff", path); }
int32_t ImageHandlerLibrary::BX_StretchHistogramPercent(int32_t lowCut, int32_t highCut) {
    return Call("BX_StretchHistogramPercent", lowCut, highCut);
}
int32_t ImageHandlerLibrary::BX_LoadImageTiff(const char* path) { return Call("BX_LoadImageTiff", path); }
int32_t ImageHandlerLibrary::BX_CloseImage() { return Call("BX_CloseImage"); }
int32_t ImageHandlerLibrary::BX_CopyImage() { return Call("BX_CopyImage"); }
int32_t ImageHandlerLibrary::BX_RestoreImage() { return Call("BX_RestoreImage"); }
int32_t ImageHandlerLibrary::BX_DeleteCopy() { return Call("BX_DeleteCopy"); }
int32_t ImageHandlerLibrary::BX_Gamma(int32_t hundredths) { return Call("BX_Gamma", hundredths); }
int32_t ImageHandlerLibrary::BX_Equalize() { return Call("BX_Equalize"); }
int32_t ImageHandlerLibrary::BX_UnsharpMask(int32_t amountPercent, int32_t radius, int32_t threshold) {
    return Call("BX_UnsharpMask", amountPercent, radius, threshold);
}
int32_t ImageHandlerLibrary::BX_LoadMemImageTiff(HGLOBAL memHandle, int32_t size) {
    return Call("BX_LoadMemImageTiff", memHandle, size);
}
int32_t ImageHandlerLibrary::BX_LoadMemImageRaw(HGLOBAL memHandle, int32_t size, int32_t width, int32_t height,
                                                int32_t bits, int32_t mode) {
    return Call("BX_LoadMemImageRaw", memHandle, size, width, height, bits, mode);
}
int32_t ImageHandlerLibrary::BX_CorrectBitDepth() { return Call("BX_CorrectBitDepth"); }
int32_t ImageHandlerLibrary::BX_Median2(int32_t radius, int32_t thresholdPercent) {
    return Call("BX_Median2", radius, thresholdPercent);
}

std::string DefaultImageHandlerPath() {
    // Asks the loader which file holds this very function, which gives the directory to look in.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DefaultImageHandlerPath), &info) == 0 || !info.dli_fname) {
        // A bare name leaves the search to the loader's own library path.
        return "libBXImageHandler.so";
    }
    std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    // Keeps the slash: "/opt/app/libA.so" gives "/opt/app/" before the library's name.
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "libBXImageHandler.so";
}

ImageHandlerLibrary& ImageHandler() {
    if (t_override) return *t_override;
    // Kept for the life of the process: the image handler's store lives as
    // long as the library stays loaded.
    static ImageHandlerLibrary* library = new ImageHandlerLibrary(DefaultImageHandlerPath());
    return *library;
}

// Only the pointer is stored. The caller keeps ownership and must pass nullptr on the same thread
// before destroying the library.
void UseImageHandler(ImageHandlerLibrary* library) { t_override = library; }

}  // namespace BXEnhanc
