// The per-frame drawing of the template GUI: the current screen's frame with the menu bar,
// its items, the side buttons and the drawer, the popup and the toast, or the waiting text
// while what the frame needs is still loading; and one layout by itself over a match (the
// options window).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "telas/telas.hpp"

namespace telas {

namespace {

using Segundos = std::chrono::duration<double>;

constexpr std::string_view kCarregando = "Carregando...";
constexpr double kToastSegundos = 2.4;
// Requested at the start of each draw with the skin flag set. The result is ignored there, so a
// skin still on its way does not hold back the frame.
constexpr std::array<std::string_view, 5> kSkins{"win", "frame", "btn", "btn_p", "wide_b"};
// Menu bar widgets that barra_de_menu turns on and makes clickable when menu_bar_mode is 0, and
// turns off in the other modes it handles.
constexpr std::array<std::string_view, 6> kSecoes{"mbProfile", "mbInventory", "mbShop",
                                                  "mbCommunity", "mbOption", "mbClan"};

// One drawer button: id becomes the action "t:tt:" + id, label is the text on it. Both are views,
// so they must point at text that outlives the table, as literals do.
struct Entrada {
    std::string_view id, label;
};
// The order is the position on screen: draw lays the entries out three to a row, so these 14 fill
// four rows and put two in a fifth. The label of "cross" is empty because draw chooses it from the
// account.
constexpr std::array<Entrada, 14> kGaveta{{{"home", "HOME"},
                                           {"eventos", "EVENTOS"},
                                           {"br", "BATTLE ROYALE"},
                                           {"rank", "RANKING"},
                                           {"treino", "TREINO 1 MIN"},
                                           {"cross", ""},
                                           {"modos", "MODOS NOVOS"},
                                           {"caixas", "CAIXAS"},
                                           {"camp", "CAMPEONATO"},
                                           {"passe", "PASSE"},
                                           {"coin", "COMPRAR KV COIN"},
                                           {"vip", "SEJA VIP"},
                                           {"premium", "LOJA PREMIUM"},
                                           {"den", "DENÚNCIAS"}}};

// Left, top, right, bottom in texture pixels, as for kJanela in the items' file, which cuts the
// same "skin/win" texture; a change to that skin's border has to reach both.
constexpr std::array<float, 4> kInsetsJanela{10, 32, 10, 50};

// A quad of the white texture: nothing when the store has none.
void quad_branco(const TextureStore& store, QuadBatch& batch, float x, float y, float w, float h,
                 const std::array<float, 4>& cor) {
    if (!store.white_texture) return;
    batch.push(*store.white_texture, gui::Quad{0, 0, 1, 1, cor[0], cor[1], cor[2], cor[3], x, y, w, h});
}

void caixa(pintor::UiPainter& painter, float x, float y, float w, float h, std::string action) {
    painter.hit_boxes.push_back(pintor::HitBox{x, y, w, h, std::move(action)});
}

// "Carregando...", and under it, while a fetch that failed waits to be tried again, a line
// saying so: a service that keeps failing must not look like a slow one.
void texto_de_espera(pintor::UiPainter& painter, float largura, float altura, bool falhou) {
    // Sizes follow painter.scale, while the position is a share of the screen: centred across and
    // 45% of the way down.
    const float px = 14 * painter.scale;
    const float x = largura * 0.5f - painter.measure(kCarregando, px) * 0.5f;
    const float y = altura * 0.45f;
    // The dark copy, one pixel right and down, goes first so that the light text lies over it as
    // over a shadow.
    painter.text(kCarregando, x + 1, y + 1, px, {0, 0, 0, 0.8f});
    painter.text(kCarregando, x, y, px, {0.9f, 0.93f, 0.97f, 1});
    if (!falhou) return;
    constexpr std::string_view kFalhou = "Falha ao carregar; tentando de novo...";
    const float p2 = 11 * painter.scale;
    painter.text(kFalhou, largura * 0.5f - painter.measure(kFalhou, p2) * 0.5f, y + 2 * px, p2, {0.95f, 0.6f, 0.45f, 1});
}

// The toast for 2.4 s from its start; a start in the future counts as just now.
void toast(const ScreenContext& ctx, const TextureStore& store, pintor::UiPainter& painter, QuadBatch& batch,
           float largura, float altura) {
    if (!ctx.toast) return;
    const double passou = std::max(Segundos(lib::relogio()->agora() - ctx.toast->second).count(), 0.0);
    if (passou >= kToastSegundos) return;
    // Sizes are given for a 1024 x 768 screen and scaled to the real one.
    const float sx = largura / 1024, sy = altura / 768;
    const std::string& texto = ctx.toast->first;
    const float m = painter.measure(texto, 13 * sy);
    // The box is the text plus 15 units on each side, held 10 pixels clear of both screen edges.
    // At 1024 x 768 a text measuring 200 gives w = 230 and x = 397.
    const float w = std::min(largura - 20, m + 30 * sy);
    const float x = (largura - w) * 0.5f, y = altura * 0.8f, h = 28 * sy;
    quad_branco(store, batch, x, y, w, h, {0, 0, 0, 0.8f});
    gui::draw_text_box(painter, texto, "c", "toast", x, y, w, h, sx, sy);
}

// The whole seconds of the wall clock since 1970; none before it.
std::optional<std::int64_t> segundos_unix() {
    const auto desde = lib::relogio()->parede().time_since_epoch();
    // Tested before the cast, which truncates towards zero: half a second before 1970 would
    // otherwise come out as a valid 0.
    if (desde.count() < 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(desde).count();
}

// (exp − base) × 100 / (next − base) truncated and clamped to 0..100; 100 when next ≤ base.
// The differences are taken unsigned and the product in a wide float, so no account value
// can overflow them.
std::int64_t percentual(std::int64_t exp, std::int64_t base, std::int64_t next) {
    // This test comes first because it keeps the divisor d above zero. After the next two, base <
    // exp < next holds, so both unsigned differences are positive and n < d.
    if (next <= base) return 100;
    if (exp <= base) return 0;
    if (exp >= next) return 100;
    const auto n = static_cast<std::uint64_t>(exp) - static_cast<std::uint64_t>(base);
    const auto d = static_cast<std::uint64_t>(next) - static_cast<std::uint64_t>(base);
    // With exp 23430, base 21000 and next 30000 this is 2430 × 100 / 9000, which is 27 exactly.
    const long double p = static_cast<long double>(n) * 100 / static_cast<long double>(d);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(p), 0, 100);
}

// The rank when it is a whole JSON number within the signed range.
std::optional<std::int64_t> patente(const lib::Json& stats) {
    // An empty result means "no badge", which is different from rank 0. Fractions, strings and a
    // missing member all end up there.
    const lib::Json* r = lib::member(stats, "rank");
    if (!r || !r->is_number_integer()) return std::nullopt;
    // The library keeps large positive integers as unsigned; one above INT64_MAX would change its
    // value when read as signed, so it is refused first.
    if (r->is_number_unsigned() && r->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return lib::json_i64(stats, "rank");
}

// Writes the account's values into the frame's overrides. It runs after the screen has filled the
// frame, so for the widgets set here these values replace the screen's own.
void barra_de_menu(const ScreenContext& ctx, UiFrame& frame) {
    const lib::Json& conta = ctx.account;
    const lib::Json* s = lib::member(conta, "stats");
    // Stands in for missing stats so that the reads below need no second path. It is static, so
    // the reference bound to it stays valid.
    static const lib::Json kVazio;
    const lib::Json& stats = s ? *s : kVazio;
    const std::int64_t exp = lib::json_i64(stats, "exp", 0);
    // With no stats the fallbacks give exp 0, base 0 and next 2000, hence 0%.
    const std::int64_t pct = percentual(exp, lib::json_i64(stats, "base", 0), lib::json_i64(stats, "next", 2000));
    const std::string nome = lib::json_str(conta, "name");
    frame.set_text_owned("mbNickname", nome.empty() ? ctx.nickname : nome, "");
    frame.set_text_owned("mbExp", fmt::format("{} ({}%)", exp, pct), "c");
    // The gauge takes a fraction, so 27% is stored as 0.27; percentual keeps it within 0 to 1.
    frame.overrides.fills.insert_or_assign("mbExpGage", static_cast<float>(pct) / 100.0f);
    frame.set_text("mbGoldKey", "GOLD", "c");
    frame.set_text("mbCashKey", "CASH", "c");
    frame.set_text_owned("mbGoldValue", fmt::format("{}", lib::json_i64(conta, "gold", 0)), "ra");
    frame.set_text_owned("mbCashValue", fmt::format("{}", lib::json_i64(conta, "cash", 0)), "ra");
    // Without a usable rank nothing is written, and the badge keeps whatever the frame already had
    // for it.
    if (auto r = patente(stats)) frame.set_image("mbRankMark", fmt::format("/rml/patentes_nativas/{}.png", *r));
    for (std::string_view w : kSecoes) {
        if (frame.menu_bar_mode == 0) {
            frame.set_flag(w, 1);
            frame.overrides.clickable.insert(std::string(w));
        } else {
            frame.set_flag(w, 0);
        }
    }
    // Outside the mode test: the exit button can be clicked even where the sections are turned
    // off.
    frame.overrides.clickable.insert("mbExit");
}

// Covers the screen with the picture at one scale, cropping what sticks out. A 1024 x 768 picture
// on 1600 x 900 takes k = 1.5625 and becomes 1600 x 1200; the 300 spare pixels are cut 60 above
// and 240 below, because of the 0.2.
void fundo(const TextureStore& store, QuadBatch& batch, float largura, float altura) {
    // The size test keeps the divisions below from dividing by zero.
    if (const gui::Textura* t = store.texture("menu_bg"); t && t->width > 0 && t->height > 0) {
        const float k = std::max(largura / t->width, altura / t->height);
        const float w = k * t->width, h = k * t->height;
        batch.push(t->handle, gui::Quad{0, 0, 1, 1, 1, 1, 1, 1, (largura - w) * 0.5f, (altura - h) * 0.2f, w, h});
    }
    // A veil at 90% over the picture, which also serves as the backdrop by itself when there is no
    // picture.
    quad_branco(store, batch, 0, 0, largura, altura, {0.02f, 0.03f, 0.045f, 0.9f});
}

// Only a JSON true counts; a missing member, a number or a string reads as off.
bool crossplay(const lib::Json& conta) {
    const lib::Json* c = lib::member(conta, "cross");
    return c && c->is_boolean() && c->get<bool>();
}

}  // namespace

// The screen first describes its frame, then the textures and layouts it names are requested, and
// drawing starts once the required ones are there. From then on the order of calls is the order of
// layers: background, layouts, items, side column and drawer, popup, toast.
void ScreenManager::draw(pintor::UiPainter& painter, float width, float height) {
    const float W = width, H = height;
    batch.reset();
    // Set before the screen draws, since the screen is handed this context. A clock before 1970
    // leaves the previous value in place.
    if (auto agora = segundos_unix()) context.now = *agora;

    pedir_status_se_devido();

    UiFrame frame;
    if (current < kScreens && screens[current]) screens[current]->draw(context, frame);
    // The frame is already filled here, so if the screen asked to go elsewhere, this pass still
    // shows what it wrote.
    apply_navigation();

    for (std::string_view s : kSkins) ensure_texture(s, true);
    // Image items name their own texture, a skin ("skin/" + name) or an atlas: asked here, or
    // nothing would ever fetch it. The frame does not wait for them.
    for (const UiItem& item : frame.items)
        if (const auto* im = std::get_if<ItemImage>(&item); im && !im->texture.empty()) {
            const std::string_view t = im->texture;
            // The five characters of "skin/" are cut off for the request; draw_item later looks
            // the texture up under its full name.
            if (t.starts_with("skin/")) ensure_texture(t.substr(5), true);
            else ensure_texture(t, false);
        }

    // A copy, because the menu bar's layout is added to it. Being last, the bar is drawn after the
    // screen's own layouts. Mode 2 is the one without a bar.
    std::vector<std::string> lista = frame.layouts;
    if (frame.menu_bar_mode != 2) lista.emplace_back("ready_menubar");

    bool pronto = ensure_texture("menu_bg", false);
    for (const std::string& nome : lista) {
        // A missing layout does not end the loop: the rest are still asked for in this same frame
        // instead of one after another.
        if (!has_layout(nome)) {
            pronto = false;
            continue;
        }
        // The iterator is used without a check because has_layout has just returned true for this
        // name.
        for (const std::string& atlas : layouts_loaded.find(nome)->second.atlases())
            if (!ensure_texture(atlas, false)) pronto = false;
    }
    if (frame.menu_bar_mode != 2) barra_de_menu(context, frame);
    // Set after the screen has drawn, so these two flags are 0 whatever it wrote.
    frame.set_flag("bcChallengeWin", 0);
    frame.set_flag("bcChallengeWinMin", 0);
    // After the menu bar's values: its rank badge is one of the frame's images.
    for (const auto& [widget, caminho] : frame.overrides.images) ensure_image(caminho);

    // Comes before the readiness test so that the waiting text has a backdrop too.
    if (frame.background) fundo(store, batch, W, H);
    waiting = !pronto;
    if (!pronto) {
        texto_de_espera(painter, W, H, resources.aguardando_nova_tentativa() > 0);
        // Leaving here also skips the popup, the toast and the click areas of this frame.
        return;
    }

    // Must be set before the layouts, which draw into this batch. An open drawer does not count in
    // mode 2, where it is not drawn.
    batch.modal = context.popup.has_value() || (drawer_open && frame.menu_bar_mode != 2);
    for (const std::string& nome : lista)
        if (auto it = layouts_loaded.find(nome); it != layouts_loaded.end())
            it->second.draw(frame.overrides, store, painter, batch, W, H, "t:");

    const float sx = W / 1024, sy = H / 768;
    // Under a popup or the drawer only plain fills are drawn, so the screen's extra buttons, texts
    // and click areas add nothing to the frame.
    for (const UiItem& item : frame.items)
        if (!batch.modal || std::holds_alternative<ItemFill>(item)) draw_item(item, store, painter, batch, sx, sy);

    if (frame.menu_bar_mode != 2 && !context.popup) {
        // The side column and the drawer use one unit for both axes, 1/384 of the height, so they
        // keep their shape at any width. At a height of 768, u is 2 and the first button is 112 x
        // 80 at (8, 300).
        const float u = H / 384;
        draw_skin_button(store, u, batch, painter, "t:ir_rk", "RANKEADA", 4 * u, 150 * u, 56 * u, 40 * u, true, false);
        draw_skin_button(store, u, batch, painter, "t:tt_tab", "MENU", 4 * u, 194 * u, 56 * u, 40 * u, false,
                         drawer_open);
        if (drawer_open) {
            quad_branco(store, batch, 0, 0, W, H, {0, 0, 0, 0.55f});
            // Click areas go from back to front: the whole screen, the panel, then the close box
            // and the entries. Keep that order when adding one.
            caixa(painter, 0, 0, W, H, "t:tt_back");
            const std::array<float, 4> tela{10 * u, 32 * u, 10 * u, 50 * u};
            batch.push_nine_slice(store, "skin/win", kInsetsJanela, tela, 66 * u, 6 * u, 300 * u, 372 * u);
            gui::draw_text_box(painter, "MENU", "c", "x", 66 * u, 6 * u, 300 * u, 30 * u, u, u);
            caixa(painter, 66 * u, 6 * u, 300 * u, 372 * u, "t:tt_panel");
            // Ends at 332 + 34 = 366, the window's right edge (66 + 300).
            caixa(painter, 332 * u, 6 * u, 34 * u, 30 * u, "t:tt_x");
            gui::draw_text_box(painter, "x", "c", "x", 332 * u, 6 * u, 34 * u, 30 * u, u, u);
            const bool cruzado = crossplay(context.account);
            // Three columns and two gaps of 4 take 268 units, from 82 to 350, which leaves 16 free
            // on each side of the window.
            constexpr float kLargura = 260.0f / 3;
            for (std::size_t i = 0; i < kGaveta.size(); ++i) {
                const float c = static_cast<float>(i % 3), r = static_cast<float>(i / 3);
                const Entrada& e = kGaveta[i];
                const bool cross = e.id == "cross";
                const std::string_view label = cross ? (cruzado ? "COM PC" : "SÓ CELULAR") : e.label;
                // Entry 7, "caixas", falls in column 1 and row 2: x = 82 + 90.67 and y = 48 + 108
                // = 156 units. The fifth row ends at 314, inside the window's 378. Only the
                // cross-play entry can look pressed.
                draw_skin_button(store, u, batch, painter, fmt::format("t:tt:{}", e.id), label,
                                 (82 + c * (kLargura + 4)) * u, (48 + r * 54) * u, kLargura * u, 50 * u, false,
                                 cross && cruzado);
            }
        }
    }

    if (context.popup) {
        quad_branco(store, batch, 0, 0, W, H, {0, 0, 0, 0.5f});
        caixa(painter, 0, 0, W, H, "t:modal");
        if (auto it = layouts_loaded.find(std::string_view("ready_popup")); it != layouts_loaded.end()) {
            // Only the popup's window, in a batch of its own so that it lies above all else.
            UiOverrides ov = context.popup->overrides;
            // Changed on the copy, so the popup held in the context keeps its own overrides as
            // they were.
            ov.root_widget = context.popup->window;
            QuadBatch acima;
            it->second.draw(ov, store, painter, acima, W, H, "t:");
            // Appended at the end, after the batches of the layouts, the items and the veil.
            std::move(acima.batches.begin(), acima.batches.end(), std::back_inserter(batch.batches));
        }
    }

    toast(context, store, painter, batch, W, H);
    // Called for its effect of asking for the layout, not for its answer. Until the layout is
    // loaded, the popup shows as the veil and the click area behind it.
    if (context.popup) has_layout("ready_popup");
}

// Draws one layout and the frame's items over whatever is already on screen, without background,
// menu bar or side column. The layout's actions carry the prefix "op:" where draw uses "t:".
void ScreenManager::draw_popup_layout(pintor::UiPainter& painter, float width, float height, std::string_view layout,
                                      UiFrame frame) {
    batch.reset();
    bool pronto = has_layout(layout);
    // The call stands to the left of && so that it runs even after an earlier miss, and everything
    // is requested at once. Unlike in draw, the skins count towards readiness here.
    for (std::string_view s : {"btn", "frame", "wide_b"}) pronto = ensure_texture(s, true) && pronto;
    if (pronto)
        for (const std::string& atlas : layouts_loaded.find(layout)->second.atlases())
            pronto = ensure_texture(atlas, false) && pronto;

    // The veil and its click area come before the readiness test, so they are there during the
    // waiting text as well.
    painter.rect(0, 0, width, height, {0, 0, 0, 0.5f});
    caixa(painter, 0, 0, width, height, "op:modal");
    waiting = !pronto;
    if (!pronto) {
        texto_de_espera(painter, width, height, resources.aguardando_nova_tentativa() > 0);
        return;
    }
    layouts_loaded.find(layout)->second.draw(frame.overrides, store, painter, batch, width, height, "op:");
    const float sx = width / 1024, sy = height / 768;
    for (const UiItem& item : frame.items) draw_item(item, store, painter, batch, sx, sy);
    toast(context, store, painter, batch, width, height);
}

}  // namespace telas
