// The template GUI on the CPU: the largest layout of the pack drawn with every atlas present,
// a text on every named widget and every widget clickable, into a painter on DejaVu Sans.
// No GL. Goal (with the manager's own work): at most 0.2 ms a frame. Counters: widgets,
// quads, glyphs and click regions per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fonte_teste.hpp"
#include "lib.hpp"
#include "pintor.hpp"
#include "telas/gui.hpp"

namespace {

constexpr float W = 1280, H = 720;

// The pack's layout with the most widgets.
telas::gui::GuiTemplate maior_layout() {
    telas::gui::GuiTemplate maior;
    const auto dir = std::filesystem::path(TARVIX_PACOTE_DIR) / "static/v37/screens";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".js") continue;
        auto texto = lib::read_file(e.path());
        if (!texto) continue;
        auto t = telas::gui::GuiTemplate::parse(*texto);
        if (t && t->widgets.size() > maior.widgets.size()) maior = std::move(*t);
    }
    if (maior.widgets.empty()) std::abort();
    return maior;
}

void BM_GuiTemplateDraw(benchmark::State& state) {
    const telas::gui::GuiTemplate t = maior_layout();
    telas::gui::TextureStore store;
    store.white_texture = 1;
    std::uint32_t h = 2;
    for (const auto& a : t.atlases()) store.textures[a] = {h++, 512, 512};
    telas::gui::UiOverrides o;
    for (const auto& w : t.widgets) {
        if (w.name.empty()) continue;
        o.texts[w.name] = {w.name, "c"};
        o.clickable.insert(w.name);
    }
    pintor::UiPainter painter(teste::fonte(), W, H);
    telas::gui::QuadBatch batch;
    std::size_t quads = 0;
    for (auto _ : state) {
        painter.glyphs.clear();
        painter.hit_boxes.clear();
        batch.reset();
        t.draw(o, store, painter, batch, W, H, "t:");
        quads = 0;
        for (const auto& l : batch.batches) quads += l.quads.size();
        benchmark::DoNotOptimize(batch.batches.data());
    }
    state.counters["widgets"] = static_cast<double>(t.widgets.size());
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["glifos"] = static_cast<double>(painter.glyphs.size());
    state.counters["regioes"] = static_cast<double>(painter.hit_boxes.size());
}
BENCHMARK(BM_GuiTemplateDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
