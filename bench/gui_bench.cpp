// The template GUI on the CPU: one `ScreenManager::draw` of the largest layout of the
// content pack (parsed from the pack folder) under the menu bar, with every texture it
// samples faked in the store, a screen that sets the texts of its edit boxes and makes its
// buttons clickable, and a painter on DejaVu Sans. No GL, no fetch.
// Goal: at most 0.2 ms a frame. Counters: quads, glyphs and click regions per frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fonte_teste.hpp"
#include "lib.hpp"
#include "pintor.hpp"
#include "telas/gui.hpp"
#include "telas/telas.hpp"

namespace {

constexpr float W = 1280, H = 720;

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
