// Model-container parse throughput on the arena's models, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "formatos/tvx.hpp"
#include "nucleo/lib.hpp"

namespace {

// The files are read on the first call and kept in memory, so later calls cost no disk access; a
// model that cannot be read is left out of both benchmarks alike.
const std::vector<std::string>& arena_files() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (const char* n : {"mundo", "heroi", "acerto", "vidro", "caixa", "caixa_quebrada", "ceu"})
            if (auto b = lib::read_file(std::string(TARVIX_PACOTE_DIR) + "/arena/" + n + ".tvx")) out.push_back(*b);
        return out;
    }();
    return files;
}

// Sizes the copy's destination and scales both throughput figures, so it must cover exactly the
// files the loops walk.
std::int64_t total_bytes() {
    std::int64_t n = 0;
    for (const auto& f : arena_files()) n += static_cast<std::int64_t>(f.size());
    return n;
}

void BM_ParseArenaModels(benchmark::State& st) {
    for (auto _ : st)
        for (const auto& f : arena_files()) {
            // The parser gets a view of the cached string's bytes, and destroying the result
            // counts in the measured time.
            auto m = tvx::parse_model({reinterpret_cast<const std::uint8_t*>(f.data()), f.size()});
            benchmark::DoNotOptimize(m);
        }
    st.SetBytesProcessed(st.iterations() * total_bytes());
}
BENCHMARK(BM_ParseArenaModels);

// Baseline: copying the same bytes once.
void BM_MemcpyArenaModels(benchmark::State& st) {
    // Allocated before the timed loop, so only the copying is measured.
    std::vector<char> dst(static_cast<std::size_t>(total_bytes()));
    for (auto _ : st) {
        char* p = dst.data();
        for (const auto& f : arena_files()) {
            std::memcpy(p, f.data(), f.size());
            // Files land back to back; sizes 100 and 50 fill offsets 0 to 149.
            p += f.size();
        }
        benchmark::DoNotOptimize(dst.data());
        // Forces the copied bytes to count as written, or the optimizer could drop the memcpy.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * total_bytes());
}
BENCHMARK(BM_MemcpyArenaModels);

}  // namespace
