// Text helpers on the hot paths of message handling: lossy decode and list parsing.
#include <benchmark/benchmark.h>

#include "nucleo/lib.hpp"

static void BM_Utf8LossyAscii(benchmark::State& st) {
    std::string s(4096, 'a');
    for (auto _ : st) benchmark::DoNotOptimize(lib::utf8_lossy(s));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}
BENCHMARK(BM_Utf8LossyAscii);

static void BM_NextListInteger(benchmark::State& st) {
    std::string list;
    for (int i = 0; i < 64; ++i) list += std::to_string(i * 1000003) + ", ";
    for (auto _ : st) {
        std::string_view rest = list;
        std::int64_t sum = 0;
        while (auto v = lib::next_list_integer(rest)) sum += *v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NextListInteger);
