// The template GUI on the CPU, no GL, no fetch, on the largest layout of the content pack
// (parsed from the pack folder) with every texture it samples faked, into a painter on
// DejaVu Sans:
// - BM_GuiTemplateDraw: the layout alone, a text on every named widget and every widget
//   clickable;
// - BM_ScreenManagerDraw: one whole `ScreenManager::draw` of it under the menu bar, with a
//   screen that sets the texts of its edit boxes and makes its buttons clickable.
// Goal: at most 0.2 ms a frame for the manager's draw. Counters: quads, glyphs and click
// regions per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fonte_teste.hpp"
#include "grafico/pintor.hpp"
#include "nucleo/lib.hpp"
#include "telas/gui.hpp"
#include "telas/telas.hpp"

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

// Fills the frame as a screen does: its layout, a text per edit box, its buttons clickable.
struct TelaDoBanco : telas::Screen {
    std::string layout;
    std::vector<std::string> textos, botoes;
    void draw(telas::ScreenContext&, telas::UiFrame& f) override {
        f.layouts.push_back(layout);
        for (const std::string& w : textos) f.set_text(w, w, "sm");
        for (const std::string& b : botoes) f.overrides.clickable.insert(b);
    }
    void on_action(telas::ScreenContext&, std::string_view) override {}
};

struct Cena {
    telas::ScreenManager m = telas::ScreenManager::create(
        [](const std::string&, bool) -> std::expected<std::vector<std::uint8_t>, std::string> {
            return std::unexpected(std::string("sem rede no banco"));
        });
    std::string maior;
    std::size_t widgets = 0;
};

std::unique_ptr<Cena> cena() {
    auto c = std::make_unique<Cena>();
    telas::ScreenManager& m = c->m;
    std::uint32_t h = 1;
    m.store.white_texture = h++;
    m.store.textures["menu_bg"] = {h++, 1024, 768};
    for (const char* s : {"win", "frame", "btn", "btn_p", "wide_b"})
        m.store.textures[fmt::format("skin/{}", s)] = {h++, 64, 64};
    const std::filesystem::path dir = std::filesystem::path(TARVIX_PACOTE_DIR) / "static/v37/screens";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto texto = lib::read_file(e.path());
        if (!texto) continue;
        auto t = telas::gui::GuiTemplate::parse(*texto);
        if (!t) continue;
        for (const std::string& a : t->atlases())
            if (!m.store.textures.contains(a)) m.store.textures[a] = {h++, 512, 512};
        const std::string nome = e.path().stem().string();
        if (nome != "ready_menubar" && t->widgets.size() > c->widgets) c->maior = nome, c->widgets = t->widgets.size();
        m.layouts_loaded.insert_or_assign(nome, std::move(*t));
    }
    auto tela = std::make_unique<TelaDoBanco>();
    tela->layout = c->maior;
    if (auto it = m.layouts_loaded.find(c->maior); it != m.layouts_loaded.end())
        for (const auto& w : it->second.widgets) {
            if (w.cls == telas::gui::WidgetClass::EditBox) tela->textos.push_back(w.name);
            if (w.cls == telas::gui::WidgetClass::Button) tela->botoes.push_back(w.name);
        }
    m.screens[1] = std::move(tela);
    m.current = 1;
    m.context.nickname = "Bancada";
    m.context.account = *lib::parse_json(R"({"gold":1200,"cash":35,"stats":{"exp":1500,"base":1000,"next":2000,"rank":7}})");
    return c;
}

void BM_ScreenManagerDraw(benchmark::State& state) {
    auto c = cena();
    if (c->maior.empty()) {
        state.SkipWithError("nenhum layout no pacote");
        return;
    }
    std::size_t quads = 0, glyphs = 0, caixas = 0;
    for (auto _ : state) {
        pintor::UiPainter p(teste::fonte(), W, H);
        c->m.draw(p, W, H);
        quads = 0;
        for (const auto& b : c->m.batch.batches) quads += b.quads.size();
        glyphs = p.glyphs.size();
        caixas = p.hit_boxes.size();
        benchmark::DoNotOptimize(p.glyphs.data());
    }
    state.SetLabel(fmt::format("{} ({} widgets)", c->maior, c->widgets));
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["glyphs"] = static_cast<double>(glyphs);
    state.counters["caixas"] = static_cast<double>(caixas);
}
BENCHMARK(BM_ScreenManagerDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
