// Loading the arena from a warm content cache, beside the time it takes only to read the
// same cached bytes from disk. Each is reported as the median of several repetitions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

// The service and one client whose cache holds everything the arena needs.
struct Warm {
    teste::ServicoTeste local{"stage_bench"};
    std::optional<content::ContentClient> client;

    Warm() {
        client.emplace(local.cliente());
        if (auto r = scene::load_stage(*client, "arena", 512, [](std::string) {}); !r)
            lib::fatal("arena: " + r.error());
    }
};

Warm& warm() {
    static Warm w;
    return w;
}

void BM_ArenaLoadWarmCache(benchmark::State& st) {
    auto& w = warm();
    for (auto _ : st) {
        auto r = scene::load_stage(*w.client, "arena", 512, [](std::string) {});
        if (!r) st.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}

// The floor under the load: every cached file read once, nothing parsed or decoded.
void BM_ArenaCachedBytesRead(benchmark::State& st) {
    auto& w = warm();
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(w.local.cache))
        if (e.is_regular_file()) files.push_back(e.path());
    std::int64_t bytes = 0;
    for (auto _ : st) {
        for (const auto& f : files) {
            auto b = lib::read_file(f);
            if (b) bytes += static_cast<std::int64_t>(b->size());
            benchmark::DoNotOptimize(b);
        }
    }
    st.SetBytesProcessed(bytes);
    st.counters["arquivos"] = static_cast<double>(files.size());
}

}  // namespace

BENCHMARK(BM_ArenaLoadWarmCache)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArenaCachedBytesRead)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
