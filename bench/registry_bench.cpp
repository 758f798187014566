// Parsing a registry hive whose values crowd into one key, against the same
// number of values spread over keys of 100 values each: the two times stay
// in proportion to the values, whatever their count.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/win32/registry_hive.h"

namespace {

std::string HiveText(int values, int perKey) {
    std::string text = "REGEDIT4\n\n";
    for (int i = 0; i < values; ++i) {
        if (i % perKey == 0) text += "[HKEY_CURRENT_USER\\Software\\Bench\\K" + std::to_string(i / perKey) + "]\n";
        text += "\"Value" + std::to_string(i) + "\"=\"text of value " + std::to_string(i) + "\"\n";
    }
    return text;
}

void Parse(benchmark::State& state, int perKey) {
    const int values = static_cast<int>(state.range(0));
    const std::string text = HiveText(values, perKey <= 0 ? values : perKey);
    for (auto _ : state) {
        bx::reg::Key root;
        bx::reg::ParseError error;
        if (!bx::reg::ParseHive(text, "HKEY_CURRENT_USER", root, error)) state.SkipWithError("the hive did not parse");
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * values);
}

// Every value in one key.
void BM_HiveOneKey(benchmark::State& state) { Parse(state, 0); }
// The reference: keys of 100 values each.
void BM_HiveKeysOf100(benchmark::State& state) { Parse(state, 100); }

}  // namespace

BENCHMARK(BM_HiveOneKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiveKeysOf100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
