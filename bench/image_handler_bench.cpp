// The image handler's operations on a 1500 x 2000 image of 12-bit samples
// stored in 16-bit words, beside OpenCV's counterpart where it has one and
// beside a plain copy of the image (the floor for point operations).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <vector>

#include "image_handler/BXImageHandler.h"
#include "platform/win32/globalmem.h"

namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 2000;

// A smooth gradient with noise, in 0..4095, like a dental exposure.
const std::vector<uint16_t>& Samples() {
    static const std::vector<uint16_t> s = [] {
        std::vector<uint16_t> v(static_cast<size_t>(kWidth) * kHeight);
        std::mt19937 rng(42);
        std::normal_distribution<double> noise(0.0, 40.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double base = 400.0 + 3000.0 * x / kWidth + 500.0 * y / kHeight;
                v[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint16_t>(std::clamp(base + noise(rng), 0.0, 4095.0));
            }
        return v;
    }();
    return s;
}

// Loads the test image as the current image and keeps a saved copy of it.
void LoadImage() {
    const auto& s = Samples();
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, s.size() * 2);
    std::memcpy(GlobalLock(h), s.data(), s.size() * 2);
    GlobalUnlock(h);
    BX_LoadMemImageRaw(h, 0, kWidth, kHeight, 12, 0);
    GlobalFree(h);
    BX_CopyImage();
}

cv::Mat Mat16() { return cv::Mat(kHeight, kWidth, CV_16UC1, const_cast<uint16_t*>(Samples().data())).clone(); }
cv::Mat Mat8() {
    cv::Mat m;
    Mat16().convertTo(m, CV_8U, 1.0 / 16);
    return m;
}

// Runs op on the image; filters get a fresh copy of the image before each run
// (outside the timing), since their cost depends on the samples.
template <class Op>
void RunOp(benchmark::State& state, Op op, bool restore) {
    cv::setNumThreads(1);
    LoadImage();
    for (auto _ : state) {
        if (restore) {
            state.PauseTiming();
            BX_RestoreImage();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(op());
    }
    CloseDll();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

// ------------------------------------------------------------ the floor

void BM_CopyImage(benchmark::State& state) {
    const auto& s = Samples();
    std::vector<uint16_t> dst(s.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), s.data(), s.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ point operations

void BM_Invert(benchmark::State& s) { RunOp(s, [] { return BX_Invert(); }, false); }
void BM_Gamma(benchmark::State& s) { RunOp(s, [] { return BX_Gamma(150); }, false); }
void BM_Equalize(benchmark::State& s) { RunOp(s, [] { return BX_Equalize(); }, true); }
void BM_StretchHistogramPercent(benchmark::State& s) {
    RunOp(s, [] { return BX_StretchHistogramPercent(10, 10); }, true);
}
void BM_StretchHistogram(benchmark::State& s) { RunOp(s, [] { return BX_StretchHistogram(100, 4000); }, true); }
void BM_Contrast(benchmark::State& s) { RunOp(s, [] { return BX_Contrast(200); }, true); }
void BM_Intensity(benchmark::State& s) { RunOp(s, [] { return BX_Intensity(50); }, true); }
void BM_GetMaxMinValues(benchmark::State& s) {
    RunOp(s, [] { int32_t a, b; return BX_GetMaxMinValues(&a, &b); }, false);
}
void BM_CorrectBitDepth(benchmark::State& s) { RunOp(s, [] { return BX_CorrectBitDepth(); }, false); }
void BM_ChangeBpp(benchmark::State& s) { RunOp(s, [] { return BX_ChangeBpp(8) + BX_ChangeBpp(12); }, true); }
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHistogramPercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intensity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMaxMinValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectBitDepth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeBpp)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ store and formats

void BM_CopyRestore(benchmark::State& s) { RunOp(s, [] { return BX_RestoreImage(); }, false); }
void BM_GetMemImageTiff(benchmark::State& s) {
    RunOp(s, [] {
        HGLOBAL h = 0;
        int32_t size = 0;
        const int32_t rc = BX_GetMemImageTiff(&h, &size);
        GlobalFree(h);
        return rc;
    }, false);
}
void BM_LoadMemImageTiff(benchmark::State& state) {
    LoadImage();
    HGLOBAL h = 0;
    int32_t size = 0;
    BX_GetMemImageTiff(&h, &size);
    for (auto _ : state) benchmark::DoNotOptimize(BX_LoadMemImageTiff(h, size));
    GlobalFree(h);
    CloseDll();
}
BENCHMARK(BM_CopyRestore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMemImageTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMemImageTiff)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ filters

void BM_Median2_3x3(benchmark::State& s) { RunOp(s, [] { return BX_Median2(1, 0); }, true); }
void BM_Median2_5x5(benchmark::State& s) { RunOp(s, [] { return BX_Median2(2, 0); }, true); }
void BM_Median2_7x7(benchmark::State& s) { RunOp(s, [] { return BX_Median2(3, 0); }, true); }
void BM_Median_3x3(benchmark::State& s) { RunOp(s, [] { return BX_Median(3, 900); }, true); }
void BM_Median_5x5(benchmark::State& s) { RunOp(s, [] { return BX_Median(5, 900); }, true); }
void BM_Median_3x3_ReplaceAll(benchmark::State& s) { RunOp(s, [] { return BX_Median(3, 1000); }, true); }
void BM_UnsharpMask_r2(benchmark::State& s) { RunOp(s, [] { return BX_UnsharpMask(100, 2, 10); }, true); }
void BM_UnsharpMask_r10(benchmark::State& s) { RunOp(s, [] { return BX_UnsharpMask(100, 10, 10); }, true); }
BENCHMARK(BM_Median2_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median2_5x5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median2_7x7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median_5x5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median_3x3_ReplaceAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsharpMask_r2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsharpMask_r10)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ OpenCV, single thread

void BM_OpenCV_MedianBlur3(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat src = Mat16();
    cv::Mat dst;
    for (auto _ : state) cv::medianBlur(src, dst, 3);
}
void BM_OpenCV_MedianBlur5(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat src = Mat16();
    cv::Mat dst;
    for (auto _ : state) cv::medianBlur(src, dst, 5);
}
// OpenCV equalizes and looks up 8-bit images only.
void BM_OpenCV_EqualizeHist8(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat src = Mat8();
    cv::Mat dst;
    for (auto _ : state) cv::equalizeHist(src, dst);
}
void BM_OpenCV_LUT8(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat src = Mat8();
    cv::Mat lut(1, 256, CV_8U), dst;
    for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(255 - i / 2);
    for (auto _ : state) cv::LUT(src, lut, dst);
}
void BM_OpenCV_Invert16(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat img = Mat16();
    for (auto _ : state) cv::subtract(cv::Scalar(4095), img, img);
}
BENCHMARK(BM_OpenCV_MedianBlur3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_MedianBlur5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_EqualizeHist8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_LUT8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_Invert16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
