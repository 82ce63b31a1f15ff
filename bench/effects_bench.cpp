// One frame of the effects system: `Effects::update` (emission, every particle's curves and
// quad, streaks, casings) and the batches it builds for the particle pass, with 300 live
// particles held by 10 emitters of two layers (camera-facing rotating puffs and falling
// ribbon sparks), plus 20 smoke lines and 5 casings. Goal: at most 0.2 ms a frame.
// A second case runs the pack's own impact and grenade effects, respawned as they end.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "hud/fx.hpp"
#include "nucleo/lib.hpp"

namespace {

fx::EffectLayer camada(std::int32_t type, std::int32_t pos_style) {
    fx::EffectLayer L;
    L.tex_index = 3;
    L.info.type = type;
    L.info.initCount = L.info.maxCount = 15;
    L.info.objLife = 1e6f;
    L.info.emitAngle = 40;
    L.info.pf0 = 3;
    L.info.pk0 = 0.5f;
    L.info.posStyle = pos_style;
    L.info.massMin = L.info.massMax = 0.0001f;
    L.info.sf1 = 1;
    L.info.si0 = 0.1f;
    L.info.si1 = 0.01f;
    L.info.rotFunc = 1;
    L.info.rotInit = 0.5f;
    L.info.rgbFunc = 1;
    L.info.rgbInit = 0x808080;
    L.info.alphaFunc = 5;
    L.info.colorStyle = 2;
    L.info.aT = fx::CurveTable{{255, 200, 0}, std::vector<float>{0, 0.5f, 1}};
    L.info.smx = L.info.smy = 1;
    return L;
}

fx::Effects sistema(fx::LoadedEffects l) {
    fx::Effects fx = fx::Effects::create({});
    fx.install(std::move(l));
    for (std::size_t i = 0; i < fx.textures().size(); ++i) fx.install_texture(i, fx::builtin_texture(2));
    return fx;
}

void BM_Trezentas(benchmark::State& st) {
    fx::LoadedEffects l;
    for (const char* n : {"_tracer", "_band", "_dot", "t"}) l.textures.push_back({n, {}, 1, 1});
    l.effects["e"] = std::make_shared<fx::EffectDef>(
        fx::EffectDef{{camada(static_cast<std::int32_t>(0x80000000u), 0), camada(2, 16)}, {}});
    fx::Effects fx = sistema(std::move(l));
    for (int i = 0; i < 10; ++i)
        fx.spawn("e", glm::vec3(static_cast<float>(i), 0, -5), glm::vec3(0, 0, 1), 1, 1e9f, false, false, false);
    const lib::Json smoke = {{"BulletSmokeColor", "ffffffc0"}, {"BulletSmokeLifeTime", 1e9}};
    std::size_t quads = 0;
    for (auto _ : st) {
        if (fx.streak_count() < 20) fx.spawn_bullet_smoke(smoke, glm::vec3(0, 1, 0), glm::vec3(3, 1, -30));
        if (fx.casing_count() < 5) fx.spawn_ballistic_particle(glm::vec3(0.1f, -0.1f, -0.4f));
        const fx::ParticleDrawLists d = fx.update(1.0f / 60, glm::vec3(0, 1.6f, 4));
        quads = 0;
        for (const auto* list : {&d.world, &d.view})
            for (const gfx::ParticleBatch& b : *list) quads += b.vertices.size() / (6 * 9);
        benchmark::DoNotOptimize(d);
    }
    st.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_Trezentas)->Unit(benchmark::kMicrosecond);

void BM_Pacote(benchmark::State& st) {
    const auto text = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "static/game/fx/effects.json");
    if (!text) {
        st.SkipWithError("sem effects.json no pacote");
        return;
    }
    auto l = fx::parse_effects(*text, std::nullopt);
    if (!l) {
        st.SkipWithError(l.error().c_str());
        return;
    }
    fx::Effects fx = sistema(std::move(*l));
    std::size_t quads = 0;
    for (auto _ : st) {
        // Twelve impacts and a blast alive at any time, as in a busy fight.
        while (fx.emitter_count() < 24) {
            const float x = static_cast<float>(fx.emitter_count());
            fx.spawn_impact(glm::vec3(x, 1, -10), glm::vec3(0, 0, 1), 1, false, 1, 2);
            if (fx.emitter_count() < 2) fx.spawn("Explosion_Grenade", glm::vec3(0, 0, -8), glm::vec3(0, 1, 0), 1, 6, true, false, false);
        }
        const fx::ParticleDrawLists d = fx.update(1.0f / 60, glm::vec3(0, 1.6f, 4));
        quads = 0;
        for (const gfx::ParticleBatch& b : d.world) quads += b.vertices.size() / (6 * 9);
        benchmark::DoNotOptimize(d);
    }
    st.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_Pacote)->Unit(benchmark::kMicrosecond);

}  // namespace
