// Downtown, the bomb map, beside the arena and Library: the stage's load from an empty content
// cache through the local service (fetches, decoding, grids and render chunks, as a match
// start pays them), and one world pass from each side's first spawn looking down the map
// (culling, sorting and submission, the GL finished each frame), with the draw calls and
// the triangles of the world. Needs a display: run under xvfb-run like the tests.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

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
constexpr std::array<const char*, 3> kMapas{"arena", "Library", "Downtown"};

teste::ServicoTeste& servico() {
    static teste::ServicoTeste s("downtown_bench");
    return s;
}

void BM_CargaDoMapa(benchmark::State& st) {
    const char* mapa = kMapas[static_cast<std::size_t>(st.range(0))];
    st.SetLabel(mapa);
    auto& s = servico();
    for (auto _ : st) {
        st.PauseTiming();
        fs::remove_all(s.cache);
        auto client = s.cliente();
        st.ResumeTiming();
        auto r = scene::load_stage(client, mapa, 512, [](std::string) {});
        if (!r) st.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}

struct Mundo {
    std::unique_ptr<teste::ContextoGl> gl;
    std::map<std::string, scene::Scene> scenes;
    std::string erro;

    Mundo() {
        auto c = teste::ContextoGl::criar_qualquer(W, H);
        if (!c) {
            erro = c.error();
            return;
        }
        gl = std::move(*c);
        auto client = servico().cliente("quadro");
        for (const char* mapa : kMapas) {
            auto r = scene::load_stage(client, mapa, 512, [](std::string) {});
            if (!r) lib::fatal(std::string(mapa) + ": " + r.error());
            scenes.emplace(mapa, std::move(*r));
        }
    }
};

Mundo& mundo() {
    static Mundo m;
    return m;
}

void BM_QuadroDoMapa(benchmark::State& st) {
    const char* mapa = kMapas[static_cast<std::size_t>(st.range(0))];
    st.SetLabel(mapa);
    auto& m = mundo();
    if (!m.gl) {
        st.SkipWithError(m.erro.c_str());
        return;
    }
    const scene::Scene& s = m.scenes.at(mapa);
    gfx::Renderer& r = *m.gl->r;
    r.upload_world(s);
    // From the first spawn of each side, facing the middle of the map.
    std::vector<std::pair<glm::vec3, glm::mat4>> vistas;
    for (std::int64_t time : {0, 1})
        for (const auto& sp : s.spawns)
            if (sp.team == time) {
                const glm::vec3 eye(sp.x, sp.y + 1.6f, sp.z);
                glm::vec3 frente(-eye.x, 0, -eye.z);
                if (glm::length(frente) < 1) frente = {0, 0, -1};
                vistas.emplace_back(eye, glm::lookAt(eye, eye + glm::normalize(frente), glm::vec3(0, 1, 0)));
                break;
            }
    const glm::mat4 proj = glm::perspective(glm::radians(70.0f), float(W) / H, 0.1f, 2000.0f);
    std::size_t i = 0;
    for (auto _ : st) {
        const auto& [eye, view] = vistas[i++ % vistas.size()];
        r.draw_world(W, H, eye, view, proj, {});
        r.finish();
    }
    std::size_t triangulos = 0;
    for (const auto& it : r.items) triangulos += it.index_count / 3;
    st.counters["draw_calls"] = r.draw_calls;
    st.counters["triangulos"] = static_cast<double>(triangulos);
}

}  // namespace

BENCHMARK(BM_CargaDoMapa)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuadroDoMapa)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
