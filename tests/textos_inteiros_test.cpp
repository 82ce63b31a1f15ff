// The texts that are ours stand whole in their boxes at the size the GUI draws them: the GUI
// shortens a line that does not fit by dropping characters from its end (it never draws one
// smaller), so the pack's names, its layouts' boxes, the demo data and the local service's
// room titles and nicks are chosen to fit. Each screen is filled from the preview's demo
// data and the pack's own layouts and catalogue (and the room list from what the local
// service sends at its longest), and every text it would draw is laid out by the text
// renderer in its widget's box and in a box wide enough for anything: the same glyphs when
// nothing was cut. The game's own labels keep their words and may be cut where a box is
// narrower; the few the pack's boxes cannot hold are listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "jogo/estado.hpp"
#include "lobby/carga.hpp"
#include "lobby/lobby.hpp"
#include "sessao/partida.hpp"
#include "grafico/pintor.hpp"
#include "previa_telas.hpp"
#include "nucleo/lib.hpp"
#include "telas/gui.hpp"
#include "telas/registro.hpp"
#include "telas/telas.hpp"

namespace teste_textos_inteiros {

using telas::UiFrame;
using telas::gui::GuiTemplate;
using telas::gui::UiOverrides;
using telas::gui::Widget;

constexpr float kLargo = 100000;   // a box no text fills

// Labels the game writes itself, by their fixed beginning, that a box of the pack cuts: the
// inventory grid's long remaining-time label of stored days ("Guardado: 3 dia(s) (ative no
// inventário)") is wider than a cell of the two-column grid.
constexpr std::string_view kDoJogo[] = {"Guardado: "};

bool do_jogo(std::string_view texto) {
    for (std::string_view p : kDoJogo)
        if (texto.starts_with(p)) return true;
    return false;
}

const GuiTemplate* layout_do_pacote(std::map<std::string, GuiTemplate>& cache, const std::string& nome) {
    if (auto it = cache.find(nome); it != cache.end()) return &it->second;
    const auto texto = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "static" / "v37" / "screens" / (nome + ".js"));
    if (!texto) return nullptr;
    auto t = GuiTemplate::parse(*texto);
    if (!t) return nullptr;
    return &cache.emplace(nome, std::move(*t)).first->second;
}

// Glyphs of a text laid out by the GUI in a box of width `w` (the 1024 x 768 reference).
std::size_t glifos(std::string_view texto, std::string_view estilo, std::string_view widget, float w, float h,
                   std::optional<float> altura) {
    pintor::UiPainter p(teste::fonte(), 1024, 768);
    telas::gui::draw_text_box(p, texto, estilo, widget, 0, 0, w, h, 1, 1, altura);
    return p.glyphs.size();
}

std::size_t examinados = 0;   // texts laid out by the current case

std::string cortado(std::string_view texto, std::string_view estilo, std::string_view widget, float w, float h,
                    std::optional<float> altura = std::nullopt) {
    if (texto.empty()) return {};
    ++examinados;
    if (do_jogo(texto)) return {};
    const std::size_t dentro = glifos(texto, estilo, widget, w, h, altura), inteiro = glifos(texto, estilo, widget, kLargo, h, altura);
    if (dentro == inteiro) return {};
    const float largura = teste::fonte().measure(texto, 12) * 0.86f;
    return fmt::format("\"{}\" em {} ({} de largura; o texto, {:.0f})", texto, widget, w, largura);
}

bool escondido(const Widget& w, const UiOverrides& ov) {
    if (auto f = ov.flags.find(w.name); f != ov.flags.end()) return f->second != 1;
    if (w.hidden) return true;
    for (const std::string& p : ov.hidden_prefixes)
        if (w.name.starts_with(p)) return true;
    return false;
}

// The texts a layout draws with these overrides that do not stand whole in their widgets.
void textos_da_layout(const GuiTemplate& t, const UiOverrides& ov, std::vector<std::string>& falhas) {
    std::vector<bool> solo(t.widgets.size(), true);
    if (ov.root_widget)
        if (auto r = t.index.find(*ov.root_widget); r != t.index.end()) {
            solo.assign(t.widgets.size(), false);
            for (std::optional<std::size_t> p = r->second; p; p = t.widgets[*p].parent) solo[*p] = true;
            std::vector<std::size_t> pilha{r->second};
            while (!pilha.empty()) {
                const std::size_t i = pilha.back();
                pilha.pop_back();
                solo[i] = true;
                pilha.insert(pilha.end(), t.widgets[i].children.begin(), t.widgets[i].children.end());
            }
        }
    for (std::size_t i = 0; i < t.widgets.size(); ++i) {
        bool visivel = solo[i];
        for (std::optional<std::size_t> p = i; p && visivel; p = t.widgets[*p].parent) visivel = !escondido(t.widgets[*p], ov);
        if (!visivel) continue;
        const Widget& w = t.widgets[i];
        const std::pair<std::string, std::string>* texto = nullptr;
        if (w.parent)
            if (auto e = ov.texts.find(t.widgets[*w.parent].name + "/" + w.name); e != ov.texts.end()) texto = &e->second;
        if (!texto)
            if (auto e = ov.texts.find(w.name); e != ov.texts.end()) texto = &e->second;
        std::optional<float> altura;
        if (auto a = ov.line_heights.find(w.name); a != ov.line_heights.end()) altura = a->second;
        if (texto)
            if (auto c = cortado(texto->first, texto->second, w.name, w.w, w.h, altura); !c.empty()) falhas.push_back(c);
        if (auto e = ov.texts.find(telas::gui::label_key(w.name)); e != ov.texts.end())
            if (auto c = cortado(e->second.first, e->second.second, w.name, w.w, w.h); !c.empty()) falhas.push_back(c);
    }
}

void textos_dos_itens(const UiFrame& f, std::vector<std::string>& falhas) {
    for (const telas::UiItem& item : f.items) {
        std::string c;
        if (const auto* t = std::get_if<telas::ItemText>(&item)) c = cortado(t->text, t->style, "x", t->w, t->h);
        if (const auto* b = std::get_if<telas::ItemButton>(&item)) c = cortado(b->label, b->style == 2 ? "r" : "c", "btn", b->w, b->h);
        if (const auto* j = std::get_if<telas::ItemWindow>(&item)) c = cortado(j->title, "c", "x", j->w, 32);
        if (!c.empty()) falhas.push_back(std::move(c));
    }
}

TEST(TextosInteiros, EveryTextOfTheTemplateScreensStandsWholeInItsBox) {
    // Each screen as the player first sees it, and in the states that show more texts.
    const std::vector<std::string> telas_vistas{
        "home",
        "home:tab1",
        "home:tab2",
        "hub",
        "hub:tab1",
        "servidores",
        "canais",
        "salas",
        "salas:lbSlot1",
        "salas:lbSlot2",
        "salas:@aviso",
        "inventario",
        "inventario:ivInvenCharaTab",
        "inventario:ivInvenItemTab",
        "loja",
        "loja:shopWeaponSlot2",
        "loja:shopWeaponSlot2,shopWeaponGoodsBuy",
        "loja:shopCharaTab",
        "loja:shopCharaTab,shopCharacterTypeButton",
        "loja:shopCharaTab,shopCharacterTypeButton,shopCharacterTypeButton",
        "loja:shopItemTab",
        "loja:shopSetTab",
        "loja:shopAccTab",
    };
    std::map<std::string, GuiTemplate> layouts;
    for (const std::string& comando : telas_vistas) {
        SCOPED_TRACE(comando);
        teste::PreviaTelas p;
        ASSERT_TRUE(p.m.open_preview(comando));
        ASSERT_TRUE(teste::esperar_ate([&] {
            p.m.take_catalogue();
            return p.m.catalogue_arrived && p.m.preview_waiting.empty();
        }));
        // The room list as the local service fills it: a room of the longest title a player's
        // page makes ("Sala de " and the longest nick), and that player among the users.
        if (comando == "salas") {
            const std::string nick(jogo::kMaxNick, 'M');
            const std::string titulo = jogo::limpo("Sala de " + nick, jogo::kMaxTitulo);
            p.m.on_server_message(lib::Json{
                {"t", "rooms"},
                {"list", lib::Json::array({lib::Json{{"id", 1234}, {"title", titulo}, {"map", "Warehouse"}, {"mode", "dm"},
                                                     {"players", 16}, {"state", "Esperando"}, {"kills", 160},
                                                     {"time", 30}, {"hostNick", nick}, {"reg", "am"}}})},
                {"online", lib::Json::array({lib::Json{{"nick", nick}, {"rank", 99}}})}});
            p.m.screens[p.m.current]->on_action(p.m.context, "lbSlot1");
        }
        examinados = 0;
        UiFrame f;
        p.m.screens[p.m.current]->draw(p.m.context, f);
        std::vector<std::string> falhas;
        for (const std::string& nome : f.layouts) {
            const GuiTemplate* t = layout_do_pacote(layouts, nome);
            ASSERT_TRUE(t) << nome;
            textos_da_layout(*t, f.overrides, falhas);
        }
        textos_dos_itens(f, falhas);
        if (p.m.context.popup) {
            const GuiTemplate* t = layout_do_pacote(layouts, "ready_popup");
            ASSERT_TRUE(t);
            UiOverrides ov = p.m.context.popup->overrides;
            ov.root_widget = p.m.context.popup->window;
            textos_da_layout(*t, ov, falhas);
        }
        for (const std::string& falha : falhas) ADD_FAILURE() << "cortado: " << falha;
        // A screen with nothing to lay out would pass by examining nothing.
        EXPECT_GT(examinados, 0u);
    }
}

// The demo data that are ours fit where the game draws them, at the sizes it draws them:
// the loading screen's roster names in the smallest card (84 wide, names at 10 beside a
// 27-unit badge), the native room pages' preview rooms in their columns and members beside
// "PRONTO" at the smallest scale, and the results' sample names in their 222 units.
TEST(TextosInteiros, TheDemoNamesFitTheirCardsAndCells) {
    const pintor::UiPainter p(teste::fonte(), 640, 480);
    for (const lib::Json& e : carga::demo_roster()) {
        std::string nome = lib::json_str(e, "name");
        if (lib::json_bool(e, "bot", false)) nome += " [BOT]";
        EXPECT_LE(p.measure(nome, 10), 84 - 27) << nome;
    }
    const lobby::PreviewLobby demo = lobby::preview_state();
    // Scale 1, a window 640 wide: the room list's panel 624 wide, its table 584.
    constexpr float R = 640 - 16 - 40;
    constexpr std::array<float, 7> colunas{0, 0.08f, 0.46f, 0.66f, 0.8f, 0.9f, 1.0f};
    constexpr std::array<std::string_view, 6> chaves{"id", "title", "map", "mode", "players", "state"};
    for (const lib::Json& sala : demo.rooms)
        for (std::size_t c = 0; c < chaves.size(); ++c) {
            const std::string t = lib::json_cell_text(sala[std::string(chaves[c])]);
            // The last column runs on into the frame's inner margin, 8 units.
            const float margem = c + 1 == chaves.size() ? 8 : 0;
            EXPECT_LE(p.measure(t, 11), (colunas[c + 1] - colunas[c]) * R + margem - 4) << t;
        }
    const float tw = (640 - 16 - 36) / 2.0f;
    for (const lib::Json& m : demo.room["members"]) EXPECT_LE(p.measure(lib::json_str(m, "nick"), 11), tw - 82) << m.dump();
    for (const partida::ScoreRow& r : partida::demo_end_message().rows) EXPECT_LE(p.measure(r.name, 12), 222) << r.name;
}

}  // namespace teste_textos_inteiros
