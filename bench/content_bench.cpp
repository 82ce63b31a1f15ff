// Converted-asset hot paths: building canonical addresses, and cache hits of get_asset
// (one fetch from the in-process service, then file reads only).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "pacote_servico.hpp"
#include "rede/content.hpp"
#include "servico.hpp"

namespace {

const content::Pairs TEXTURA = {{"path", "textures/maps/arena/wall_03.png"}, {"s", "512"}};

void BM_AssetUrl(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(content::asset_url("tex", TEXTURA));
}
BENCHMARK(BM_AssetUrl);

// Baseline: the same address text without sorting, aliases or hashing.
void BM_AssetUrlIngenuo(benchmark::State& st) {
    for (auto _ : st) {
        std::string q;
        for (auto& [k, v] : TEXTURA) q += content::form_encode(k) + "=" + content::form_encode(v) + "&";
        benchmark::DoNotOptimize(q += "v=1&f=2");
    }
}
BENCHMARK(BM_AssetUrlIngenuo);

void BM_GetAssetCacheHit(benchmark::State& st) {
    auto s = servico::Servico::iniciar();
    if (!s) {
        st.SkipWithError(s.error().c_str());
        return;
    }
    (*s)->apontar_cliente();
    auto dir = std::filesystem::temp_directory_path() / ("tarvix_bench_" + std::to_string(::getpid()));
    auto c = content::ContentClient::new_client(dir);
    if (!c.get_asset("skinned", pacote::MODELO_SOLDADO)) {
        st.SkipWithError("primeiro pedido falhou");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(c.get_asset("skinned", pacote::MODELO_SOLDADO));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GetAssetCacheHit);

}  // namespace
