// BXImageHandler: one grey-scale image and one saved copy per process, TIFF and
// raw input and output, and the pixel operations. Plain C exports, bound by
// name (dlopen/dlsym) by the enhancement library.
//
// Result codes of every export.
#pragma once

#include <stdint.h>

#include "platform/win32/types.h"

#define BX_OK 0
#define BX_ERR_ARGUMENT 10    // bad argument, path, file or memory block
#define BX_ERR_NO_IMAGE 20    // no current image (or no saved copy)
#define BX_ERR_NOT_TIFF 30    // not a TIFF image of the form read here
#define BX_ERR_COMPRESSED 40  // compressed TIFF image
#define BX_ERR_BITS 45        // bits per sample other than 8, 12 or 16
#define BX_ERR_MEMORY 100     // memory cannot be allocated or locked

#if defined(BXIMAGEHANDLER_BUILD)
#define BXIH_API extern "C" __attribute__((visibility("default")))
#elif defined(__cplusplus)
#define BXIH_API extern "C"
#else
#define BXIH_API
#endif

// The export table, in ordinal order.
BXIH_API int32_t InitializeDll(void);
BXIH_API int32_t CloseDll(void);
BXIH_API int32_t BX_CreateTestImage(int32_t width, int32_t height, int32_t bits);
BXIH_API int32_t BX_GetMemImageTiff(HGLOBAL* memHandle, int32_t* size);
BXIH_API int32_t BX_GetDimensions(int32_t* width, int32_t* height, int32_t* bits);
BXIH_API int32_t BX_GetMaxMinValues(int32_t* minimum, int32_t* maximum);
BXIH_API int32_t BX_Contrast(int32_t contrast);
BXIH_API int32_t BX_Intensity(int32_t intensity);
BXIH_API int32_t BX_ChangeBpp(int32_t bits);
BXIH_API int32_t BX_Invert(void);
BXIH_API int32_t BX_SaveImageTiff(const char* path);
BXIH_API int32_t BX_StretchHistogramPercent(int32_t lowCut, int32_t highCut);
BXIH_API int32_t BX_LoadImageTiff(const char* path);
BXIH_API int32_t BX_CloseImage(void);
BXIH_API int32_t BX_CopyImage(void);
BXIH_API int32_t BX_RestoreImage(void);
BXIH_API int32_t BX_DeleteCopy(void);
BXIH_API int32_t BX_GetMemHandle(HGLOBAL* memHandle, int32_t* size);
BXIH_API int32_t BX_StretchHistogram(int32_t startLevel, int32_t endLevel);
BXIH_API int32_t BX_Gamma(int32_t hundredths);
BXIH_API int32_t BX_Equalize(void);
BXIH_API int32_t BX_Median(int32_t size, int32_t threshold);
BXIH_API int32_t BX_UnsharpMask(int32_t amountPercent, int32_t radius, int32_t threshold);
BXIH_API int32_t BX_LoadMemImageTiff(HGLOBAL memHandle, int32_t size);
BXIH_API int32_t BX_LoadMemImageRaw(HGLOBAL memHandle, int32_t size, int32_t width,
                                    int32_t height, int32_t bits, int32_t mode);
BXIH_API int32_t BX_CorrectBitDepth(void);
BXIH_API int32_t BX_Median2(int32_t radius, int32_t thresholdPercent);
