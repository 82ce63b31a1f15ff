// The arena's full match-world load (map, both teams, third-person clips, own loadout with
// arms, the eight training weapons of the others and every first-person set) from a warm
// content cache, beside the map alone from the same cache: what the match adds to the map.
// Each is reported as the median of several repetitions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "mundo/scene.hpp"
#include "mundo/world.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTraining = {"103004", "104006", "103003", "105003",
                                            "106001", "104008", "103015", "110001"};
const std::vector<world::CharacterChoice> kCast = {{"601005", 0, lib::Json()}, {"602002", 0, lib::Json()}};
const world::CharacterChoice kOwn{"601001", 0, lib::Json()};

std::expected<world::World, std::string> training_load(content::ContentClient& client) {
    return world::load_match_world(client, "arena", 512, std::nullopt, kCast, {}, kTraining, kOwn, std::nullopt);
}

// The service and one client whose cache holds everything the load needs. The loader's
// log lines go to a file in the cache folder, not to the report.
struct Warm {
    teste::ServicoTeste local{"matchworld_bench"};
    std::optional<content::ContentClient> client;

    Warm() {
        fs::create_directories(local.cache);
        lib::open_log_file(local.cache / "jogo.log");
        client.emplace(local.cliente("conteudo"));
        if (auto r = training_load(*client); !r) lib::fatal("arena: " + r.error());
    }
};

Warm& warm() {
    static Warm w;
    return w;
}

void BM_ArenaMatchWorldWarmCache(benchmark::State& st) {
    auto& w = warm();
    w.local.servico->limpar_pedidos();
    for (auto _ : st) {
        auto r = training_load(*w.client);
        if (!r) st.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    // Requests that still reached the service: 0 when the cache holds the whole load.
    st.counters["pedidos"] = static_cast<double>(w.local.servico->pedidos().size());
}

void BM_ArenaStageOnlyWarmCache(benchmark::State& st) {
    auto& w = warm();
    for (auto _ : st) {
        auto r = scene::load_stage(*w.client, "arena", 512, [](std::string) {});
        if (!r) st.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

BENCHMARK(BM_ArenaMatchWorldWarmCache)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArenaStageOnlyWarmCache)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
