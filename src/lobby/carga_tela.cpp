// The loading screen: the map's picture over black, a row of player cards (red left of the
// centre, blue right), and a dark panel with the map, the mode, the bar and a rotating tip.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lobby/carga.hpp"
#include "grafico/gfx.hpp"
#include "telas/telas.hpp"

namespace carga {

// The index is taken modulo kTips, so the table and that constant must change together: a larger
// kTips would leave empty tips at the end, and a smaller one does not compile.
const std::array<std::string_view, kTips> kTipTexts{
    "Agachado (Ctrl) a mira abre menos.",
    "Andar (Shift) não faz barulho de passo.",
    "Tiro na cabeça causa muito mais dano.",
    "O capacete pode segurar um tiro na cabeça.",
    "Q volta para a arma anterior.",
    "R recarrega; recarregar com bala na agulha é mais rápido.",
    "F vira de costas na hora.",
    "Tab mostra o placar.",
    "Achou algo diferente do oficial? Use o botão Reportar.",
};

namespace {

using Rgba = hud::Rgba;
using Segundos = std::chrono::duration<float>;

// Seconds after loading ends: the screen stays opaque for 0.25, then fades over 0.45, so it is
// gone at 0.70.
constexpr float kFadeHold = 0.25f, kFadeTime = 0.45f;
constexpr std::size_t kMaxCards = 16;
constexpr std::string_view kLevelAtlas = "/static/v37/atlas/level_icon.png";
constexpr std::string_view kEllipsis = "\u2026";

Rgba cor(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// A flat quad of "gen:white", appended even before the image arrives (the flush skips it).
void plano(hud::Canvas& c, float x, float y, float w, float h, const Rgba& colour) {
    hud::CanvasQuad q;
    q.name = std::string(hud::GEN_WHITE);
    q.quad.corners = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    q.quad.r = colour[0], q.quad.g = colour[1], q.quad.b = colour[2], q.quad.a = colour[3];
    c.quads.push_back(std::move(q));
}

// A shadow `d` pixels lower, then the text.
void sombreado(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const Rgba& colour, float d,
               float a) {
    // The shadow takes its opacity from `a`, not from the colour, so callers pass the screen's
    // fade in both.
    p.text(t, x, y + d, px, {0, 0, 0, 0.85f * a});
    p.text(t, x, y, px, colour);
}

// A member's text for comparison with the own id: a string's content, empty for none or
// null, the compact JSON of anything else.
std::string id_text(const lib::Json& e) {
    const lib::Json* v = lib::member(e, "id");
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    return lib::json_dump(*v);
}

bool is_bot(const lib::Json& e) { return lib::json_bool(e, "bot", false); }

// The last whole UTF-8 character removed.
void drop_last_char(std::string& s) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so the index steps back over them to the
    // lead byte. Cutting there removes both bytes of "ã" and never leaves half a character.
    if (s.empty()) return;
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    s.erase(i);
}

// Measurements shared by the cards of one frame, already in window pixels: scale, height R, width
// C, name size N, top edge y0 and the fade's opacity.
struct Cartao {
    float s, R, C, N, y0, a;
};

// Draws from back to front: border, team colour, name card, rank icon, name. The order matters
// because each layer covers part of the one before.
void draw_card(pintor::UiPainter& p, hud::Canvas& c, const lib::Json& e, float x0, bool own, const Cartao& k) {
    const float s = k.s, R = k.R, C = k.C, N = k.N, y0 = k.y0, a = k.a;
    const std::int64_t team = lib::json_i64(e, "team", 0);
    // The full rectangle is painted first and the team colour goes one pixel inside it, which
    // leaves a thin border: gold for the own card, translucent black for the others.
    plano(c, x0, y0, C, R, own ? cor(255, 210, 122, a) : cor(0, 0, 0, 0.53f * a));
    plano(c, x0 + 1, y0 + 1, C - 2, R - 2, team == 0 ? cor(200, 48, 63, 0.8f * a) : cor(31, 111, 208, 0.8f * a));

    if (const lib::Json* card = lib::member(e, "card"); card)
        if (const auto n = name_card_number(*card)) {
            const std::string nome = fmt::format("/rml/namecards/{}.png", *n);
            if (const auto tam = c.image_size(nome)) {
                const auto [iw, ih] = *tam;
                // Both heights are divisors below, so a picture without height or a card no taller
                // than its border is left out.
                if (ih > 0 && R > 2) {
                    // Scales the picture to the inner height and cuts what is too wide instead of
                    // squeezing it. A 400x40 picture with R = 22 and C = 100 would be 200 wide, is
                    // capped at 98, and shows its left 196 pixels.
                    const float wd = std::min(iw * (R - 2) / ih, C - 2);
                    c.draw_image_part(nome, {0, 0, wd * ih / (R - 2), ih}, x0 + 1, y0 + 1, wd, R - 2,
                                      {1, 1, 1, a});
                }
            }
        }

    // The atlas has ten icons to a row in cells of 24 pixels, of which 22 are drawn. Rank 51 is
    // column 1, row 5, at (24, 120); a negative rank counts as 0.
    const std::int64_t r = std::max<std::int64_t>(lib::json_i64(e, "rank", 0), 0);
    c.draw_image_part(kLevelAtlas, {static_cast<float>(r % 10) * 24, static_cast<float>(r / 10) * 24, 22, 22},
                      x0 + 4 * s, y0 + (R - 16 * s) / 2, 16 * s, 16 * s, {1, 1, 1, 1});

    // "nick" is used only when "name" is missing or not a string; an empty "name" still wins. The
    // bot tag is added before measuring, so it counts towards the width and can be cut too.
    std::string nome;
    if (const lib::Json* n = lib::member(e, "name"); n && n->is_string()) nome = n->get<std::string>();
    else if (const lib::Json* k2 = lib::member(e, "nick"); k2 && k2->is_string()) nome = k2->get<std::string>();
    if (is_bot(e)) nome += " [BOT]";
    // The name starts 3 units after the icon (4 + 16 + 3 = 23) and keeps 4 units free on the
    // right, hence 27.
    const float xn = x0 + 23 * s, largura = C - 27 * s;
    if (p.measure(nome, N) > largura) {
        while (!nome.empty() && p.measure(nome + std::string(kEllipsis), N) > largura) drop_last_char(nome);
        // The loop measured the name with the ellipsis included, so appending it now fits, unless
        // even the ellipsis alone is too wide.
        nome += kEllipsis;
    }
    hud::NickOutline contorno{true, {0, 0, 0, a}};
    hud::draw_nick(p, nome, xn, y0 + (R - 1.15f * N) / 2, N, lib::json_i64(e, "nc", 0),
                   static_cast<std::uint64_t>(lib::json_i64(e, "fx", 0)),
                   static_cast<std::uint64_t>(lib::json_i64(e, "vip", 0)), {1, 1, 1, a}, contorno);
}

// Called on every frame; inserting the name into `requested` first lets one call per name through.
// The name is not taken out here after a failed load, so the black background then simply stays.
void start_picture_loader(hud::Canvas& c, const LoadingInfo& info, const std::string& name) {
    if (!c.requested.insert(name).second) return;
    try {
        // std::thread copies its arguments, so the detached loader does not depend on `info` or
        // `name` after this call. Its only way back is the sender, and the picture shows up later
        // in the canvas under `name`.
        std::thread(load_map_image, c.image_tx, c.cache_dir, info.map, info.own_team, name).detach();
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("nao foi possivel criar a thread da imagem de carga: {}", e.what()));
    }
}

}  // namespace

// The views point at static text and stay valid after the call. An unknown code gives an empty
// view, which the caller takes as no mode line.
std::string_view loading_mode_name(std::string_view mode) {
    // Elimination and the royale have no line.
    static constexpr std::pair<std::string_view, std::string_view> kNomes[] = {
        {"dm", "Mata-Mata"},      {"dom", "Dominação"},     {"bomb", "Destruição"},
        {"boss", "Boss"},         {"dino", "Dinossauro"},   {"kconf", "Kill Confirmed"},
        {"escape", "Fuga"},       {"zombie", "Infectado"},  {"destroy", "Destruir"},
        {"gungame", "Gun Game"},
    };
    for (const auto& [codigo, nome] : kNomes)
        if (codigo == mode) return nome;
    return {};
}

// Twelve entries with the ids "0" to "11" and alternating teams, six on each side. The preview
// uses "3" as its own id, which is on team 1 and has a name card.
std::vector<lib::Json> demo_roster() {
    struct Demo {
        const char* name;
        int rank;
        bool bot;
        int nc;
    };
    static constexpr Demo kDemo[12] = {
        {"Falcao_BR", 51, false, 0}, {"Zeca", 12, false, 0},       {"NinjaDoSul", 30, false, 5},
        {"Tucano77", 7, false, 0},   {"Bot", 0, true, 0},          {"Pipoca", 45, false, 0},
        {"LoboGuara", 22, false, 0}, {"Mandacaru", 3, false, 0},   {"Bot", 0, true, 0},
        {"Sabia_X", 18, false, 0},   {"Capivara", 1, false, 0},  {"Bot", 0, true, 0},
    };
    std::vector<lib::Json> out;
    for (int i = 0; i < 12; ++i) {
        lib::Json e = lib::Json::object();
        e["id"] = std::to_string(i);
        e["team"] = i % 2;
        e["name"] = kDemo[i].name;
        e["rank"] = kDemo[i].rank;
        e["bot"] = kDemo[i].bot;
        // Entries 0, 3, 6 and 9 get a card; the 0 of the others is rejected by name_card_number,
        // so both looks appear.
        e["card"] = i % 3 == 0 ? 3400001 + i : 0;
        e["nc"] = kDemo[i].nc;
        out.push_back(std::move(e));
    }
    return out;
}

// Accepts a number or its text. Other JSON types leave n at 0 and end as no card, like zero and
// negative numbers.
std::optional<std::int64_t> name_card_number(const lib::Json& card) {
    std::int64_t n = 0;
    if (card.is_string()) {
        const auto x = lib::parse_i64(card.get<std::string>());
        if (!x) return std::nullopt;
        n = *x;
    } else if (card.is_number_unsigned()) {
        const auto u = card.get<std::uint64_t>();
        // Checked before the cast, since a larger value would turn negative. The unsigned case
        // must also come before the integer one, which is true for unsigned numbers too.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        n = static_cast<std::int64_t>(u);
    } else if (card.is_number_integer()) {
        n = card.get<std::int64_t>();
    }
    if (n < 1) return std::nullopt;
    // Numbers from 3500000 to 3599999 share the pictures of the 34xxxxx range: 3512345 % 100000 =
    // 12345, which gives 3412345.
    if (n >= 3500000 && n <= 3599999) n = n % 100000 + 3400000;
    return n;
}

// The result points into `players`, so that vector must outlive it and stay unchanged while it is
// used. Entries that are not objects or whose team is neither 0 nor 1 are dropped, which lets the
// caller index its arrays by team.
std::vector<const lib::Json*> card_players(const std::vector<lib::Json>& players) {
    std::vector<const lib::Json*> out;
    for (const lib::Json& e : players) {
        if (!e.is_object()) continue;
        const lib::Json* t = lib::member(e, "team");
        if (!t) continue;
        const std::int64_t team = lib::json_i64(e, "team", -1);
        if (team == 0 || team == 1) out.push_back(&e);
    }
    // Team 0 comes first, and people before bots within a team. The stable sort keeps the received
    // order among equals, so cards do not swap places from frame to frame.
    std::stable_sort(out.begin(), out.end(), [](const lib::Json* x, const lib::Json* y) {
        const auto tx = lib::json_i64(*x, "team", 0), ty = lib::json_i64(*y, "team", 0);
        if (tx != ty) return tx < ty;
        return !is_bot(*x) && is_bot(*y);
    });
    // The cut is made after sorting, so it takes from the end of the list, where team 1's bots
    // are.
    if (out.size() > kMaxCards) out.resize(kMaxCards);
    return out;
}

// No time means loading still runs and the screen is opaque. At 0.475 s the value is 1 - (0.475 -
// 0.25) / 0.45 = 0.5.
float fade_alpha(std::optional<float> t) {
    if (!t) return 1;
    const float desde = std::max(*t, 0.0f);
    return 1 - std::clamp((desde - kFadeHold) / kFadeTime, 0.0f, 1.0f);
}

// One key serves the request set, the loader's message and the canvas lookup. The team is part of
// it because the tinted picture differs by side.
std::string picture_name(std::string_view map, std::int32_t own_team) {
    return fmt::format("carga:{}:{}", map, own_team);
}

void draw_loading_screen(LoadingProgress& prog, pintor::UiPainter& p, hud::Canvas& c, float W, float H,
                         const LoadingInfo& info) {
    if (!prog.active) return;
    std::optional<float> desde;
    const lib::Instante agora = lib::relogio()->agora();
    if (prog.finished) desde = std::max(Segundos(agora - *prog.finished).count(), 0.0f);
    const float a = fade_alpha(desde);
    // The fade is over: clearing `active` makes later calls return at the first line.
    if (a <= 0) {
        prog.active = false;
        return;
    }

    float s = gfx::display_scale();
    // With this variable set, the scale is at least one unit per 1/411 of the height: H = 822
    // gives at least 2.
    if (lib::env::get("KV_TOQUE")) s = std::max(s, H / 411);
    // One percent of the width in unscaled units. Sizes below are multiples of it, clamped, then
    // scaled back: 1920 pixels at scale 1 give U = 19.2, and 1.8 * U = 34.56 is held to 24.
    const float U = W / s / 100;

    plano(c, 0, 0, W, H, {0, 0, 0, a});

    const std::string nome = picture_name(info.map, info.own_team);
    start_picture_loader(c, info, nome);
    if (const auto it = c.images.find(nome); it != c.images.end() && it->second.width && it->second.height) {
        const float w = static_cast<float>(it->second.width), h = static_cast<float>(it->second.height);
        // The larger ratio fills the window and crops the rest evenly. A 1000x500 picture in
        // 1920x1080 gets k = 2.16, so about 889 of its 1000 columns are shown, starting near 55.6.
        const float k = std::max(W / w, H / h);
        c.draw_image_part(nome, {(w - W / k) / 2, (h - H / k) / 2, W / k, H / k}, 0, 0, W, H, {1, 1, 1, a});
    }

    // Declared out here because the card list below holds pointers into it.
    std::vector<lib::Json> demo;
    const std::vector<lib::Json>* jogadores = &info.players;
    std::string_view modo = info.mode, own_id = info.own_id;
    if (prog.preview) {
        demo = demo_roster();
        jogadores = &demo;
        modo = "bomb";
        own_id = "3";
    }
    if (modo != "royale") {
        const std::vector<const lib::Json*> cartas = card_players(*jogadores);
        std::size_t n[2] = {0, 0};
        for (const lib::Json* e : cartas) ++n[lib::json_i64(*e, "team", 0)];
        Cartao k;
        k.s = s, k.a = a;
        k.R = s * std::clamp(1.8f * U, 16.0f, 24.0f);
        k.C = s * std::clamp(9 * U, 84.0f, 150.0f);
        k.N = s * std::clamp(U, 10.0f, 13.0f);
        k.y0 = 0.6076f * H;
        std::size_t pos[2] = {0, 0};
        for (const lib::Json* e : cartas) {
            const auto t = static_cast<std::size_t>(lib::json_i64(*e, "team", 0));
            // A team is spread over at least four places, so small teams do not drift apart. With
            // two red players the centres are at 0.3975 W and 0.2925 W, the first nearest the
            // middle; blue mirrors this from 0.55 W outwards.
            const float slots = static_cast<float>(std::max<std::size_t>(n[t], 4));
            const float f = (static_cast<float>(pos[t]++) + 0.5f) / slots * 0.42f;
            const float centro = t == 0 ? W * (0.45f - f) : W * (0.55f + f);
            draw_card(p, c, *e, centro - k.C / 2, id_text(*e) == own_id, k);
        }
    }

    const float Tt = s * std::clamp(3.2f * U, 22.0f, 40.0f);
    const float Tm = s * std::clamp(1.3f * U, 12.0f, 16.0f);
    const float Tx = s * std::clamp(1.1f * U, 11.0f, 14.0f);
    const float mx = 4 * U * s;
    const float L = 8 * s + 1.2f * Tx;
    // The sum of the rows laid out below: padding, title, mode, gap, bar, two text lines, bottom
    // margin. Change it with them, or the panel no longer fits its content. At s = 1 with sizes
    // 40, 16 and 14 it is 182.8.
    const float P = 18 * s + 1.2f * Tt + 2 * s + 1.2f * Tm + 12 * s + 12 * s + 2 * L + 22 * s;
    const float py = H - P;
    // The top 35% fades in from transparent to exactly the colour of the solid part that follows,
    // so no seam shows.
    c.fill_gradient(0, py, W, 0.35f * P, {0, 0, 0, 0}, {0, 0, 0, 0.867f * a}, false);
    plano(c, 0, py + 0.35f * P, W, P + 1 - 0.35f * P, {0, 0, 0, 0.867f * a});

    const float ty = py + 18 * s;
    sombreado(p, telas::map_display_name(info.map), mx, ty + 0.1f * Tt, Tt, {1, 1, 1, a}, 2 * s, a);
    // The mode's row keeps its height even when there is no mode text, so the bar does not move.
    const float my = ty + 1.2f * Tt + 2 * s;
    if (const std::string_view m = loading_mode_name(modo); !m.empty())
        sombreado(p, m, mx, my + 0.1f * Tm, Tm, cor(255, 210, 122, a), s, a);

    const float by = my + 1.2f * Tm + 12 * s, B = W - 2 * mx;
    plano(c, mx, by, B, 12 * s, cor(58, 67, 82, a));
    plano(c, mx + s, by + s, B - 2 * s, 10 * s, cor(11, 15, 22, a));
    const float pct = prog.percentage();
    // Share of the inner width, without the border: B = 1000 at s = 1 and 50% gives 499.
    const float F = (B - 2 * s) * pct / 100;
    if (F > 0) {
        // Two gradients of 5.5 and 4.5 units fill the 10 unit inside and meet in the same middle
        // colour.
        c.fill_gradient(mx + s, by + s, F, 5.5f * s, cor(127, 176, 255, a), cor(59, 111, 194, a), false);
        c.fill_gradient(mx + s, by + 6.5f * s, F, 4.5f * s, cor(59, 111, 194, a), cor(36, 80, 143, a), false);
    }

    const float sy = by + 12 * s + 8 * s;
    const Rgba claro = cor(198, 207, 220, a);
    const std::string_view legenda =
        info.caption.empty() || info.caption.find("Clique") != std::string::npos ? "Carregando\u2026"
                                                                                   : std::string_view(info.caption);
    sombreado(p, legenda, mx, sy, Tx, claro, s, a);
    // The cast cuts the fraction, so 99.9 still reads 99% and 100% appears only at the end.
    const std::string pct_texto = fmt::format("{}%", static_cast<std::int64_t>(pct));
    sombreado(p, pct_texto, mx + B - p.measure(pct_texto, Tx), sy, Tx, claro, s, a);

    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(agora - prog.started).count();
    // One step every 8 seconds from the start tip: after 17 s it has moved by 2. A start time
    // ahead of the clock counts as no step, which avoids a huge unsigned value.
    const std::uint64_t passos = segundos > 0 ? static_cast<std::uint64_t>(segundos) / 8 : 0;
    const std::size_t dica = static_cast<std::size_t>((prog.tip + passos) % kTips);
    sombreado(p, fmt::format("Dica: {}", kTipTexts[dica]), mx, sy + L, Tx, claro, s, a);
}

}  // namespace carga
