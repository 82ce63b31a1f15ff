// The canvas flush: a frame of 2,000 image quads over 50 images, appended through
// `Canvas::push_image` and drawn by `Canvas::flush`, with the quads of each image next to
// each other (50 runs: one draw call each) and with the images alternating quad by quad
// (2,000 runs, the worst order a HUD could push). "cpu" times the appends and the flush
// (run splitting, vertex building and GL submission); the GL is finished outside the timing
// each frame so commands do not pile up; "quadro" includes that finish (llvmpipe rasterises
// on the CPU). "acrescimos" times the 2,000 appends alone, the canvas's own share without
// the GL driver. Counters: draw calls and quads per frame.
// Needs a display: xvfb-run -a build/canvas_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "hud/hud.hpp"
#include "nucleo/lib.hpp"

namespace {

constexpr std::uint32_t W = 1024, H = 768;
constexpr int kImagens = 50, kQuads = 2000;

struct Tela {
    std::unique_ptr<teste::ContextoGl> gl;
    std::unique_ptr<hud::Canvas> canvas;
    std::vector<std::string> nomes;
    std::string erro;

    Tela() {
        auto c = teste::ContextoGl::criar_qualquer(W, H);
        if (!c) {
            erro = c.error();
            return;
        }
        gl = std::move(*c);
        // A pool that takes nothing: the HUD asset loader stays out of the measured frames.
        auto sem_trabalho = std::make_shared<lib::Oficina>(1, 0);
        canvas = std::make_unique<hud::Canvas>(
            hud::Canvas::create(std::filesystem::temp_directory_path() / "tarvix_canvas_bench", sem_trabalho));
        for (int i = 0; i < kImagens; ++i) {
            // Names as long as the HUD's ("oficial/Num_W36/ss_0.png"): past the short-string buffer.
            nomes.push_back(fmt::format("oficial/bancada/imagem_{:02}.png", i));
            hud::CanvasImage img{nomes.back(), 32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
            for (std::size_t p = 0; p < img.pixels.size(); p += 4)
                img.pixels[p] = static_cast<std::uint8_t>(i * 5), img.pixels[p + 1] = 200, img.pixels[p + 3] = 255;
            canvas->image_tx.send(std::move(img));
        }
        gl->r->draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        canvas->flush(*gl->r, W, H);
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / "tarvix_canvas_bench");
    }
};

Tela& tela() {
    static Tela t;
    return t;
}

// One frame's appends: 16 x 16 quads over the window, image by image (agrupado) or
// alternating every quad.
void acrescentar(Tela& t, bool agrupado) {
    for (int q = 0; q < kQuads; ++q) {
        const int img = agrupado ? q / (kQuads / kImagens) : q % kImagens;
        const float x = static_cast<float>((q * 37) % (W - 16)), y = static_cast<float>((q * 53) % (H - 16));
        t.canvas->push_image(t.nomes[static_cast<std::size_t>(img)], x, y, 16, 16, {1, 1, 1, 0.9f});
    }
}

// One frame after another; with `com_finish` the GL's finish is timed too.
void quadros(benchmark::State& st, bool com_finish) {
    Tela& t = tela();
    if (!t.gl) {
        st.SkipWithError(t.erro.c_str());
        return;
    }
    gfx::Renderer& r = *t.gl->r;
    const bool agrupado = st.range(0) == 0;
    std::uint32_t chamadas = 0;
    for (auto _ : st) {
        acrescentar(t, agrupado);
        const std::uint32_t antes = r.draw_calls;
        t.canvas->flush(r, W, H);
        chamadas = r.draw_calls - antes;
        if (!com_finish) st.PauseTiming();
        r.finish();
        if (!com_finish) st.ResumeTiming();
    }
    st.counters["draw_calls"] = chamadas;
    st.counters["quads"] = kQuads;
    st.SetLabel(agrupado ? "agrupado" : "alternado");
}

void BM_CanvasFlushCpu(benchmark::State& st) { quadros(st, false); }
void BM_CanvasFlushQuadro(benchmark::State& st) { quadros(st, true); }

void BM_CanvasAcrescimos(benchmark::State& st) {
    Tela& t = tela();
    if (!t.gl) {
        st.SkipWithError(t.erro.c_str());
        return;
    }
    for (auto _ : st) {
        acrescentar(t, true);
        benchmark::DoNotOptimize(t.canvas->quads.data());
        t.canvas->quads.clear();
    }
    st.counters["quads"] = kQuads;
}

}  // namespace

BENCHMARK(BM_CanvasAcrescimos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFlushCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFlushQuadro)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
