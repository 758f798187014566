// The image handler's operations on a 1500 x 2000 image of 12-bit samples
// stored in 16-bit words, side by side with OpenCV doing the same work on the
// same data, one thread each. After the run a table shows each pair and the
// ratio of this library's time to OpenCV's.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image_handler/BXImageHandler.h"
#include "platform/win32/globalmem.h"

namespace {

// The dimensions are shared by everything that touches the samples: the vector, the raw load and
// the OpenCV matrix must agree on them. One image is 3,000,000 samples, or 6,000,000 bytes in
// 16-bit words.
constexpr int kWidth = 1500;
constexpr int kHeight = 2000;

// A smooth gradient with noise, in 0..4095, like a dental exposure.
const std::vector<uint16_t>& Samples() {
    // Built on the first call and then shared, so both libraries see the same pixels. The fixed
    // seed repeats the noise from run to run. Rows follow each other without padding, which
    // LoadImage and Mat16 rely on.
    static const std::vector<uint16_t> s = [] {
        std::vector<uint16_t> v(static_cast<size_t>(kWidth) * kHeight);
        std::mt19937 rng(42);
        std::normal_distribution<double> noise(0.0, 40.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Without noise the values run from 400 in the top left corner to about 3898 in
                // the bottom right one (400 + 2998 + 499.75).
                const double base = 400.0 + 3000.0 * x / kWidth + 500.0 * y / kHeight;
                // The clamp has to come before the cast: noise can carry a value outside the
                // 12-bit range, and converting a negative double to an unsigned type is undefined.
                v[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint16_t>(std::clamp(base + noise(rng), 0.0, 4095.0));
            }
        return v;
    }();
    return s;
}

// Loads the test image (at 12 or 16 bits) as the current image and keeps a
// saved copy of it.
void LoadImage(int bits = 12) {
    const auto& s = Samples();
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, s.size() * 2);
    auto* w = static_cast<uint16_t*>(GlobalLock(h));
    // At 16 bits the 12-bit value moves to the top of the word, so 4095 becomes 65520 and the low
    // four bits stay zero. BM_CorrectBitDepth depends on that layout.
    for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<uint16_t>(bits == 16 ? s[i] << 4 : s[i]);
    GlobalUnlock(h);
    BX_LoadMemImageRaw(h, 0, kWidth, kHeight, bits, 0);
    // The block still belongs to this function after the load and is released here, before any
    // timing starts.
    GlobalFree(h);
    // Must follow the load: this is the copy that BX_RestoreImage brings back in RunOp and
    // BM_CorrectBitDepth.
    BX_CopyImage();
}

// The inner matrix only wraps the shared vector, which is why the const_cast is needed. clone()
// then gives the result its own pixels, so nothing done to it can reach Samples().
cv::Mat Mat16() { return cv::Mat(kHeight, kWidth, CV_16UC1, const_cast<uint16_t*>(Samples().data())).clone(); }
cv::Mat Mat8() {
    cv::Mat m;
    // Scales 12 bits to 8 with rounding and saturation: 2048 becomes 128, and 4095 gives 255.94,
    // which rounds to 256 and is held at 255.
    Mat16().convertTo(m, CV_8U, 1.0 / 16);
    return m;
}

// Runs op on the image; operations whose cost or result depends on the
// samples get the saved copy back before each run, outside the timing.
template <class Op>
void RunOp(benchmark::State& state, Op op, bool restore) {
    cv::setNumThreads(1);
    LoadImage();
    for (auto _ : state) {
        // Without the restore an operation meets whatever the previous iteration left; a median,
        // for example, would go on filtering an image that is already smoothed.
        if (restore) {
            state.PauseTiming();
            BX_RestoreImage();
            state.ResumeTiming();
        }
        // The operation must return a value, because that value is what keeps the call from being
        // optimized away.
        benchmark::DoNotOptimize(op());
    }
    CloseDll();
}

// Runs op on a fresh copy of `src` each time (the copy outside the timing).
template <class Op>
void RunCv(benchmark::State& state, const cv::Mat& src, Op op) {
    cv::setNumThreads(1);
    // Both matrices live outside the loop so that their buffers are reused. copyTo allocates only
    // when size or type changes, and an operation that writes to dst allocates it once, within the
    // first timed iteration.
    cv::Mat img, dst;
    for (auto _ : state) {
        state.PauseTiming();
        // Some operations write their result back into img, so it is refilled each time; src
        // itself stays untouched.
        src.copyTo(img);
        state.ResumeTiming();
        op(img, dst);
        // For the operations that work in place dst stays empty and this pointer is null, which
        // does no harm here.
        benchmark::DoNotOptimize(dst.data);
    }
}

// ------------------------------------------------------------ medians

void BM_Median2(benchmark::State& s) {
    const auto r = static_cast<int32_t>(s.range(0));
    RunOp(s, [r] { return BX_Median2(r, 0); }, true);
}
void BM_Median(benchmark::State& s) {
    const auto size = static_cast<int32_t>(s.range(0));
    RunOp(s, [size] { return BX_Median(size, 1000); }, true);
}
void BM_CvMedianBlur16(benchmark::State& s) {
    const int k = static_cast<int>(s.range(0));
    RunCv(s, Mat16(), [k](cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, k); });
}
void BM_CvMedianBlur8(benchmark::State& s) {
    const int k = static_cast<int>(s.range(0));
    RunCv(s, Mat8(), [k](cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, k); });
}
// Each Arg becomes part of the run's name, such as BM_Median2/7, and kPairs looks results up by
// that name. A radius r is paired with an OpenCV kernel of 2r + 1, so 7 goes with 15.
BENCHMARK(BM_Median2)->Arg(1)->Arg(2)->Arg(3)->Arg(7)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median)->Arg(3)->Arg(5)->Arg(6)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond);
// medianBlur takes 16-bit samples only for kernels 3 and 5. Larger kernels need 8-bit data, hence
// the separate 8-bit benchmark for 7 and up.
BENCHMARK(BM_CvMedianBlur16)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvMedianBlur8)->Arg(7)->Arg(15)->Arg(31)->Arg(61)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ point operations

void BM_Invert(benchmark::State& s) { RunOp(s, [] { return BX_Invert(); }, false); }
void BM_Intensity(benchmark::State& s) { RunOp(s, [] { return BX_Intensity(50); }, true); }
void BM_Contrast(benchmark::State& s) { RunOp(s, [] { return BX_Contrast(200); }, true); }
void BM_Gamma(benchmark::State& s) { RunOp(s, [] { return BX_Gamma(150); }, true); }
void BM_StretchHistogram(benchmark::State& s) { RunOp(s, [] { return BX_StretchHistogram(100, 4000); }, true); }
void BM_StretchHistogramPercent(benchmark::State& s) {
    RunOp(s, [] { return BX_StretchHistogramPercent(10, 10); }, true);
}
void BM_Equalize(benchmark::State& s) { RunOp(s, [] { return BX_Equalize(); }, true); }
void BM_GetMaxMinValues(benchmark::State& s) {
    RunOp(s, [] {
        int32_t a, b;
        return BX_GetMaxMinValues(&a, &b);
    }, false);
}
void BM_CorrectBitDepth(benchmark::State& s) {
    // A 16-bit image of 12-bit data: found and shifted back to 12 bits.
    cv::setNumThreads(1);
    // RunOp cannot serve here because it loads the image at the default 12 bits, so its steps are
    // repeated with a 16-bit load.
    LoadImage(16);
    for (auto _ : s) {
        s.PauseTiming();
        // Each iteration needs the 16-bit image back; otherwise the second would start from an
        // image already corrected.
        BX_RestoreImage();
        s.ResumeTiming();
        benchmark::DoNotOptimize(BX_CorrectBitDepth());
    }
    CloseDll();
}
// The restore matters here too: after one run the image would no longer be the 12-bit one that the
// pair in kPairs names.
void BM_ChangeBpp(benchmark::State& s) { RunOp(s, [] { return BX_ChangeBpp(8); }, true); }

void BM_CvBitwiseNot16(benchmark::State& s) {
    RunCv(s, Mat16(), [](cv::Mat& src, cv::Mat&) { cv::bitwise_not(src, src); });
}
void BM_CvAddSaturate16(benchmark::State& s) {
    // The add saturates at 65535, the limit of the type and not of 12 bits. The largest sum here
    // is 4095 + 205 = 4300, so the limit is not reached.
    RunCv(s, Mat16(), [](cv::Mat& src, cv::Mat&) { cv::add(src, cv::Scalar(205), src); });
}
void BM_CvLUT8(benchmark::State& s) {
    cv::Mat lut(1, 256, CV_8U);
    // A falling ramp from 255 at index 0 to 128 at index 255 (255 / 2 is 127 in integers). This
    // one lookup is the counterpart of the contrast, gamma and histogram stretch operations.
    for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(255 - i / 2);
    RunCv(s, Mat8(), [&lut](cv::Mat& src, cv::Mat&) { cv::LUT(src, lut, src); });
}
void BM_CvEqualizeHist8(benchmark::State& s) {
    RunCv(s, Mat8(), [](cv::Mat& src, cv::Mat& dst) { cv::equalizeHist(src, dst); });
}
void BM_CvMinMaxLoc16(benchmark::State& s) {
    RunCv(s, Mat16(), [](cv::Mat& src, cv::Mat&) {
        double lo, hi;
        cv::minMaxLoc(src, &lo, &hi);
        // The result is two numbers and dst stays empty, so they have to be consumed here for the
        // search to count as used.
        benchmark::DoNotOptimize(lo + hi);
    });
}
void BM_CvConvertScaleAbs16To8(benchmark::State& s) {
    RunCv(s, Mat16(), [](cv::Mat& src, cv::Mat& dst) { cv::convertScaleAbs(src, dst, 1.0 / 16); });
}
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intensity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHistogramPercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMaxMinValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectBitDepth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeBpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvBitwiseNot16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvAddSaturate16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvLUT8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvEqualizeHist8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvMinMaxLoc16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvConvertScaleAbs16To8)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ unsharp mask

void BM_UnsharpMask(benchmark::State& s) {
    const auto r = static_cast<int32_t>(s.range(0));
    RunOp(s, [r] { return BX_UnsharpMask(100, r, 10); }, true);
}
// The box blur and the unsharp arithmetic: 2 v - blur, saturated.
void BM_CvBlurSharpen16(benchmark::State& s) {
    // Radius to kernel width: 1 gives 3 and 30 gives 61, the sizes named in kPairs.
    const int d = 2 * static_cast<int>(s.range(0)) + 1;
    // Kept outside the lambda so that the intermediate image is allocated once and not in each
    // iteration.
    cv::Mat blur;
    RunCv(s, Mat16(), [d, &blur](cv::Mat& src, cv::Mat& dst) {
        cv::blur(src, blur, cv::Size(d, d));
        // A sample of 1000 with a local mean of 900 becomes 2 * 1000 - 900 = 1100; a negative
        // result is held at 0.
        cv::addWeighted(src, 2.0, blur, -1.0, 0.0, dst);
    });
}
BENCHMARK(BM_UnsharpMask)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvBlurSharpen16)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ formats

// A TIFF file image of the test image at `bits`, loaded from memory.
void LoadTiff(benchmark::State& state, int bits) {
    LoadImage(bits);
    HGLOBAL h = 0;
    int32_t size = 0;
    BX_GetMemImageTiff(&h, &size);
    // Every iteration reads the same block, so it is freed only after the loop.
    for (auto _ : state) benchmark::DoNotOptimize(BX_LoadMemImageTiff(h, size));
    GlobalFree(h);
    CloseDll();
}
void SaveTiff(benchmark::State& state, int bits) {
    LoadImage(bits);
    for (auto _ : state) {
        HGLOBAL h = 0;
        int32_t size = 0;
        benchmark::DoNotOptimize(BX_GetMemImageTiff(&h, &size));
        // Each call hands back a block that the caller must free. Freeing inside the loop keeps
        // them from piling up, and its cost is part of the measured time.
        GlobalFree(h);
    }
    CloseDll();
}
void BM_LoadTiff(benchmark::State& s) { LoadTiff(s, static_cast<int>(s.range(0))); }
void BM_SaveTiff(benchmark::State& s) { SaveTiff(s, static_cast<int>(s.range(0))); }
BENCHMARK(BM_LoadTiff)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTiff)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the pairs

// Keeps every run's processor time per iteration (ms) by name; with
// repetitions, their median. Both are what a busy machine disturbs least.
class Collector : public benchmark::ConsoleReporter {
public:
    // The times are in milliseconds only because each benchmark here sets that unit:
    // GetAdjustedCPUTime answers in the run's own unit.
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A failed run has no usable time; left out of the map, it also drops its pairs from
            // the table.
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.str()))
                ms[r.run_name.str()] = r.GetAdjustedCPUTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                // run_name leaves out the aggregate's suffix, so the median replaces the single
                // runs stored under the same key.
                ms[r.run_name.str()] = r.GetAdjustedCPUTime();
                medians_.insert(r.run_name.str());
            }
        }
        // Keeps the normal console output, which this override would otherwise suppress.
        ConsoleReporter::ReportRuns(runs);
    }

private:
    // Names whose entry in ms is already a median, so that a later single run does not overwrite
    // it.
    std::set<std::string> medians_;
};

// ours and theirs are run names used as lookup keys, while what and theirsName are only printed.
// theirs may also name one of this library's own runs, to show how cost grows with radius or bit
// depth.
struct Pair {
    const char* what;
    const char* ours;
    const char* theirs;
    const char* theirsName;
};

// Keys must match the run names exactly, including the argument; a misspelled one silently loses
// its row. Options that extend the name, such as UseRealTime, would break the match. BX_Median's
// even sizes 6 and 30 are set against 7 and 31, since medianBlur accepts only odd kernels.
const Pair kPairs[] = {
    {"BX_Median2 radius 1", "BM_Median2/1", "BM_CvMedianBlur16/3", "medianBlur 3, 16-bit"},
    {"BX_Median2 radius 2", "BM_Median2/2", "BM_CvMedianBlur16/5", "medianBlur 5, 16-bit"},
    {"BX_Median2 radius 3", "BM_Median2/3", "BM_CvMedianBlur8/7", "medianBlur 7, 8-bit"},
    {"BX_Median2 radius 7", "BM_Median2/7", "BM_CvMedianBlur8/15", "medianBlur 15, 8-bit"},
    {"BX_Median2 radius 15", "BM_Median2/15", "BM_CvMedianBlur8/31", "medianBlur 31, 8-bit"},
    {"BX_Median2 radius 30", "BM_Median2/30", "BM_CvMedianBlur8/61", "medianBlur 61, 8-bit"},
    {"BX_Median2 radius 30 / radius 3", "BM_Median2/30", "BM_Median2/3", "BX_Median2 radius 3"},
    {"BX_Median size 3", "BM_Median/3", "BM_CvMedianBlur16/3", "medianBlur 3, 16-bit"},
    {"BX_Median size 5", "BM_Median/5", "BM_CvMedianBlur16/5", "medianBlur 5, 16-bit"},
    {"BX_Median size 6", "BM_Median/6", "BM_CvMedianBlur8/7", "medianBlur 7, 8-bit"},
    {"BX_Median size 15", "BM_Median/15", "BM_CvMedianBlur8/15", "medianBlur 15, 8-bit"},
    {"BX_Median size 30", "BM_Median/30", "BM_CvMedianBlur8/31", "medianBlur 31, 8-bit"},
    {"BX_Invert", "BM_Invert", "BM_CvBitwiseNot16", "bitwise_not, 16-bit"},
    {"BX_Intensity", "BM_Intensity", "BM_CvAddSaturate16", "add (saturating), 16-bit"},
    {"BX_Contrast (table)", "BM_Contrast", "BM_CvLUT8", "LUT, 8-bit"},
    {"BX_Gamma (table)", "BM_Gamma", "BM_CvLUT8", "LUT, 8-bit"},
    {"BX_StretchHistogram (table)", "BM_StretchHistogram", "BM_CvLUT8", "LUT, 8-bit"},
    {"BX_StretchHistogramPercent", "BM_StretchHistogramPercent", "BM_CvEqualizeHist8", "equalizeHist, 8-bit"},
    {"BX_Equalize", "BM_Equalize", "BM_CvEqualizeHist8", "equalizeHist, 8-bit"},
    {"BX_GetMaxMinValues", "BM_GetMaxMinValues", "BM_CvMinMaxLoc16", "minMaxLoc, 16-bit"},
    {"BX_CorrectBitDepth (16 to 12)", "BM_CorrectBitDepth", "BM_CvMinMaxLoc16", "minMaxLoc, 16-bit"},
    {"BX_ChangeBpp 12 to 8", "BM_ChangeBpp", "BM_CvConvertScaleAbs16To8", "convertScaleAbs 16 to 8"},
    {"BX_UnsharpMask radius 1", "BM_UnsharpMask/1", "BM_CvBlurSharpen16/1", "blur 3 + addWeighted"},
    {"BX_UnsharpMask radius 30", "BM_UnsharpMask/30", "BM_CvBlurSharpen16/30", "blur 61 + addWeighted"},
    {"BX_UnsharpMask radius 30 / radius 1", "BM_UnsharpMask/30", "BM_UnsharpMask/1", "BX_UnsharpMask radius 1"},
    {"TIFF load 12-bit / 16-bit", "BM_LoadTiff/12", "BM_LoadTiff/16", "TIFF load 16-bit"},
    {"TIFF save 12-bit / 16-bit", "BM_SaveTiff/12", "BM_SaveTiff/16", "TIFF save 16-bit"},
};

void PrintPairs(const std::map<std::string, double>& ms) {
    std::printf("\n| operation | ms | compared with | ms | ratio |\n|---|---:|---|---:|---:|\n");
    for (const Pair& p : kPairs) {
        const auto a = ms.find(p.ours), b = ms.find(p.theirs);
        if (a == ms.end() || b == ms.end()) continue;  // filtered out of this run
        // The ratio is the first time over the second: 6 ms against 3 ms prints 2.00, and a value
        // below 1 means the first was faster.
        std::printf("| %s | %.2f | %s | %.2f | %.2f |\n", p.what, a->second, p.theirsName, b->second,
                    a->second / b->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The collector replaces the default console reporter, which is why main is written out here.
    // It must outlive the run, as the table is printed from its map once all benchmarks are done.
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintPairs(collector.ms);
    benchmark::Shutdown();
    return 0;
}
