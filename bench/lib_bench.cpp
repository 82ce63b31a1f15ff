// Text helpers on the hot paths of message handling: lossy decode, list parsing, JSON parsing.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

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

// An object of n keys from outside: the time must grow with n, not with n squared (a
// server message of 100,000 keys once stalled a link for seconds).
static void BM_ParseJsonObjectKeys(benchmark::State& st) {
    const auto n = static_cast<int>(st.range(0));
    std::string t = "{";
    for (int i = 0; i < n; ++i) t += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
    t += "}";
    for (auto _ : st) benchmark::DoNotOptimize(lib::parse_json(t));
    st.SetComplexityN(n);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}
BENCHMARK(BM_ParseJsonObjectKeys)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// A typical small game message.
static void BM_ParseJsonMessage(benchmark::State& st) {
    const std::string t = R"({"t":"hp","id":"p2","hp":41.5,"from":"p1","helm":true,"o":[1,2,3]})";
    for (auto _ : st) benchmark::DoNotOptimize(lib::parse_json(t));
}
BENCHMARK(BM_ParseJsonMessage);
