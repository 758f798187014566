// The enhancement pipeline with a device's built-in settings on a 1500 x 2000
// image of 12-bit samples: a TIFF file image in global memory in, a TIFF
// file image in global memory out. The copy of the input block (the pipeline
// frees it) is timed too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "enhance/ImageHandlerLibrary.h"
#include "enhance/cEnhance.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/registry.h"

namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 2000;

// The exposure as a TIFF file image, made by the image handler.
std::vector<uint8_t> InputTiff() {
    std::vector<uint16_t> samples(size_t(kWidth) * kHeight);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v = 400.0 + 3000.0 * x / kWidth + 500.0 * y / kHeight + noise(rng);
            v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
            samples[size_t(y) * kWidth + x] = uint16_t(v);
        }
    auto& ih = BXEnhanc::ImageHandler();
    HGLOBAL raw = GlobalAlloc(GMEM_FIXED, samples.size() * 2);
    std::memcpy(GlobalLock(raw), samples.data(), samples.size() * 2);
    GlobalUnlock(raw);
    ih.BX_LoadMemImageRaw(raw, 0, kWidth, kHeight, 12, 0);
    GlobalFree(raw);
    HGLOBAL tiff = 0;
    int32_t size = 0;
    ih.BX_GetMemImageTiff(&tiff, &size);
    ih.BX_CloseImage();
    const auto* p = static_cast<const uint8_t*>(GlobalLock(tiff));
    std::vector<uint8_t> out(p, p + size);
    GlobalUnlock(tiff);
    GlobalFree(tiff);
    return out;
}

// Argument 0: the built-in settings; otherwise those settings with the noise
// reduction on at that radius.
void BM_DefaultPipelineMemTiff(benchmark::State& state) {
    static const std::vector<uint8_t> tiff = InputTiff();
    auto e = std::make_shared<BXEnhanc::cEnhance>();
    e->SetPluginName("Bench Plugin");
    e->SetPluginShortName("BENCH");
    const int32_t noiseRadius = static_cast<int32_t>(state.range(0));
    const int32_t device = noiseRadius == 0 ? 1 : 2;
    if (noiseRadius > 0) {
        e->SetProperty(device, BXEnhanc::pnNoisereduction, 1);
        e->SetProperty(device, BXEnhanc::pnNRSize, 2 * noiseRadius + 1);
    }
    for (auto _ : state) {
        BXEnhanc::ImgProps in;
        in.itType = BXEnhanc::itTIF_Mem;
        in.lMemHandle = int32_t(GlobalAlloc(GMEM_FIXED, tiff.size()));
        in.lMemSize = int32_t(tiff.size());
        std::memcpy(GlobalLock(HGLOBAL(in.lMemHandle)), tiff.data(), tiff.size());
        GlobalUnlock(HGLOBAL(in.lMemHandle));
        BXEnhanc::ImgProps out;
        e->DoEnhancements(device, in, out, false);
        if (out.lMemHandle == 0) {
            state.SkipWithError("no output image");
            break;
        }
        benchmark::DoNotOptimize(out.lMemSize);
        GlobalFree(HGLOBAL(out.lMemHandle));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_DefaultPipelineMemTiff)->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A private registry and drive C: so the run leaves no settings behind.
    const std::string root = bx::testing::SandboxRoot();
    // An installed host (found by its registry key) with the library's English texts.
    HKEY key = 0;
    DWORD disposition = 0;
    const std::string exe = "C:\\Host\\Brixola.exe";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantro Data AB\\Brixola 3", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition) == ERROR_SUCCESS) {
        RegSetValueExA(key, "BrixolaPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                       DWORD(exe.size() + 1));
        RegCloseKey(key);
    }
    std::filesystem::create_directories(root + "/c/Host/language");
    FILE* lan = std::fopen((root + "/c/Host/language/BXEnhance_English.lan").c_str(), "wb");
    if (lan) {
        std::fputs("3524 Raw image:\r\n", lan);
        std::fclose(lan);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bx::testing::LeaveSandbox();
    return 0;
}
