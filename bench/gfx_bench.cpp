// The world pass over the generated arena from the first spawn: the CPU time of one whole
// pass (culling, sorting and submission, with the GL finished each frame so that commands
// do not pile up) and of the culling and sorting alone, with the draw calls per frame.
// Each map is loaded with the default render cells and with 8 m cells (many more chunks).
// Needs a display: run under xvfb-run like the tests.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t W = 640, H = 360;

struct Mundo {
    std::unique_ptr<teste::ContextoGl> gl;
    std::map<int, scene::Scene> scenes;   // by render cell size, 0 = the map's own
    std::string erro;

    Mundo() {
        auto c = teste::ContextoGl::criar_qualquer(W, H);
        if (!c) {
            erro = c.error();
            return;
        }
        gl = std::move(*c);
        const teste::ServicoTeste local("gfx_bench");
        for (int cell : {0, 8}) {
            if (cell)
                lib::env::set("KV_CELL", std::to_string(cell));
            else
                lib::env::unset("KV_CELL");
            fs::remove_all(local.cache);
            auto client = local.cliente();
            auto r = scene::load_stage(client, "arena", 512, [](std::string) {});
            if (!r) lib::fatal("arena: " + r.error());
            scenes.emplace(cell, std::move(*r));
        }
        lib::env::unset("KV_CELL");
    }
};

Mundo& mundo() {
    static Mundo m;
    return m;
}

struct Vista {
    glm::vec3 eye;
    glm::mat4 view, projection;
};

Vista from_first_spawn(const scene::Scene& s) {
    const auto& sp = s.spawns.front();
    const glm::vec3 eye(sp.x, sp.y + 1.6f, sp.z);
    const glm::vec3 forward(-std::sin(sp.yaw), 0, -std::cos(sp.yaw));
    return {eye, glm::lookAt(eye, eye + forward, glm::vec3(0, 1, 0)),
            glm::perspective(glm::radians(60.0f), float(W) / H, 0.1f, 1000.0f)};
}

// The renderer with the benchmark's map uploaded, or none (the run is then skipped).
gfx::Renderer* with_map(benchmark::State& st, Vista& v) {
    auto& m = mundo();
    if (!m.gl) {
        st.SkipWithError(m.erro.c_str());
        return nullptr;
    }
    const scene::Scene& s = m.scenes.at(static_cast<int>(st.range(0)));
    m.gl->r->upload_world(s);
    v = from_first_spawn(s);
    return &*m.gl->r;
}

// Everything the pass does on the CPU, with the GL finished after each frame.
void BM_WorldPassArena(benchmark::State& st) {
    Vista v;
    gfx::Renderer* rp = with_map(st, v);
    if (!rp) return;
    gfx::Renderer& r = *rp;
    for (auto _ : st) {
        r.draw_world(W, H, v.eye, v.view, v.projection, {});
        r.finish();
    }
    st.counters["draw_calls"] = r.draw_calls;
    st.counters["itens"] = static_cast<double>(r.items.size());
    st.counters["desenhados"] = static_cast<double>(r.plan.opaque.size() + r.plan.blended.size());
}

// Culling and sorting alone.
void BM_WorldPlanArena(benchmark::State& st) {
    Vista v;
    gfx::Renderer* rp = with_map(st, v);
    if (!rp) return;
    gfx::Renderer& r = *rp;
    const gfx::Frustum planes = gfx::frustum_planes(v.projection * v.view);
    gfx::WorldPlan plan;
    for (auto _ : st) {
        gfx::plan_world(r.items, r.materials, r.visibility, v.eye, planes, plan);
        benchmark::DoNotOptimize(plan.opaque.data());
    }
    st.counters["itens"] = static_cast<double>(r.items.size());
    st.counters["desenhados"] = static_cast<double>(plan.opaque.size() + plan.blended.size());
}

}  // namespace

BENCHMARK(BM_WorldPassArena)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldPlanArena)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);
