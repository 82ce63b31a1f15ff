/*
 * Builds one frame of the end-of-match screen out of a match record and the clock. Each frame
 * derives the own row, outcome, rewards, countdown and title once, splits the rows into two
 * tables, then hands both to the body of the selected tab between a shared header and banner.
 * Positions are written in 1280 x 720 reference units and pass through the window's transform on
 * the way to the canvas and painter. Rows are passed around as pointers into the record, so it
 * must stay alive and unchanged until drawing ends. Clicks are only registered here, as named hit
 * boxes.
 */
#include "lobby/results.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "telas/telas.hpp"

namespace results {
namespace {

// Seconds counted from the arrival of the result; `Derived::countdown` starts with the same
// number.
constexpr std::int64_t kLeaveAfter = 36;
constexpr std::string_view kSoft = "gen:soft";

// Reward rates used when the server sent none: `kp` and `ke` are points and exp for one kill, `p`
// and `e` the bonus for the result. The bonus arrays are indexed by the numeric value of
// `Outcome`, so their order must follow that enum.
struct Modo {
    std::int64_t kp, ke;
    std::array<std::int64_t, 3> e, p;   // win, loss, draw
};
// Modes other than "bomb" and "elim" share the last set of rates. A draw in "bomb" has a bonus of
// 0.
Modo modo_de(std::string_view mode) {
    if (mode == "bomb") return {20, 20, {160, 80, 0}, {120, 60, 0}};
    if (mode == "elim") return {10, 15, {80, 20, 50}, {80, 20, 50}};
    return {5, 10, {80, 20, 50}, {80, 20, 50}};
}

// The four corners of any quad of a generated image, in window pixels.
void quad4(hud::Canvas& c, std::string_view image, std::array<std::array<float, 2>, 4> corners,
           const hud::Rgba& colour) {
    hud::CanvasQuad q;
    q.name = std::string(image);
    q.quad.corners = corners;
    q.quad.r = colour[0], q.quad.g = colour[1], q.quad.b = colour[2], q.quad.a = colour[3];
    c.quads.push_back(std::move(q));
}

}  // namespace

// The float divisor matters: an integer division would turn each channel below 255 into 0.
hud::Rgba rgb(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Transform transform_for(float W, float H) {
    Transform t;
    // `std::min` returns its first argument when the comparison involves NaN, so a NaN width would
    // become the scale; the height decides alone then.
    t.s = std::isnan(W / 1280) ? H / 720 : std::min(W / 1280, H / 720);
    // The spare space is halved on both sides: 1920 x 1200 gives a scale of 1.5, `ox` 0 and `oy`
    // (1200 - 1080) / 2 = 60.
    t.ox = (W - 1280 * t.s) / 2;
    t.oy = (H - 720 * t.s) / 2;
    // Outlines grow with the window but stay at least one pixel thick in a small one.
    t.t = std::max(t.s, 1.0f);
    return t;
}

void text_item(pintor::UiPainter& p, const Transform& tr, std::string_view text, float x, float y, float size,
               const hud::Rgba& colour, Align align, float d) {
    if (text.empty()) return;
    const float px = size * tr.s;
    float left = tr.x(x);
    if (align != Align::Left) {
        // Measured at the scaled size, so the width is in window pixels like `left` and needs no
        // further scaling.
        const float w = p.measure(text, px);
        left -= align == Align::Centre ? w / 2 : w;
    }
    if (d > 0) p.text(text, left, tr.y(y + d), px, {0, 0, 0, 0.5f});
    p.text(text, left, tr.y(y), px, colour);
}

void flat(hud::Canvas& c, const Transform& tr, std::string_view image, float x, float y, float w, float h,
          const hud::Rgba& colour) {
    const float x0 = tr.x(x), y0 = tr.y(y), x1 = x0 + w * tr.s, y1 = y0 + h * tr.s;
    quad4(c, image, {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, colour);
}

// Minutes are not split into hours: 125 gives "2:05" and 3700 gives "61:40".
std::string duration_text(std::uint64_t seconds) { return fmt::format("{}:{:02}", seconds / 60, seconds % 60); }

std::string title_text(const MatchResult& r) {
    if (r.rank_result) {
        const lib::Json* plat = lib::member(*r.rank_result, "plat");
        // The type is tested first because `get<std::string>` throws on a value of another type;
        // such a value counts as PC.
        const bool celular = plat && plat->is_string() && plat->get<std::string>() == "mobile";
        return fmt::format("Rankeada · {}", celular ? "Celular" : "PC");
    }
    static constexpr std::pair<std::string_view, std::string_view> kTitulos[] = {
        {"dm", "Mata-Mata"},   {"dom", "Dominação"},           {"bomb", "Destruição"},
        {"dino", "Dinossauro"}, {"kconf", "Kill Confirmed"},   {"escape", "Fuga"},
        {"zombie", "Infectado"}, {"destroy", "Destruir"},      {"gungame", "Gun Game"},
    };
    for (const auto& [codigo, nome] : kTitulos)
        if (codigo == r.mode) return std::string(nome);
    // A mode without an entry, such as "elim" or "royale", shows its own code.
    return r.mode;
}

Derived derive(const MatchResult& r, std::uint64_t duration, lib::Instante now) {
    Derived d;
    for (const ScoreRow& row : r.rows)
        if (row.is_me) {
            d.own = &row;
            break;
        }
    // Equal scores are a draw whether or not there is an own row.
    if (r.score[0] == r.score[1]) d.outcome = Outcome::Draw;
    else if (d.own) {
        // The lowest bit picks the own score and `^ 1` the other one: for team 1 and scores 3 and
        // 5, 5 > 3 is a win.
        const auto meu = static_cast<std::size_t>(d.own->team & 1);
        d.outcome = r.score[meu] > r.score[meu ^ 1] ? Outcome::Win : Outcome::Loss;
    } else {
        // No own row: nothing reads the outcome but the estimate, which is 0 without a row.
        d.outcome = Outcome::Loss;
    }
    if (d.own) {
        // Both values must be present; with just one, both are estimated, so the pair comes from a
        // single source.
        if (d.own->exp && d.own->point) {
            d.exp = *d.own->exp;
            d.points = *d.own->point;
        } else {
            const Modo m = modo_de(r.mode);
            const auto i = static_cast<std::size_t>(d.outcome);
            // Wrapping arithmetic: counters from outside may be huge.
            const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
            // A win in "bomb" with 5 kills, 2 assists and 1 mission gives 20 * 5 + 40 + 120 = 260
            // points and 100 + 4 + 40 + 160 = 304 exp.
            d.points = static_cast<std::int64_t>(u(m.kp) * u(d.own->kills) + 40 * u(d.own->missions) + u(m.p[i]));
            d.exp = static_cast<std::int64_t>(u(m.ke) * u(d.own->kills) + 2 * u(d.own->assists) +
                                              40 * u(d.own->missions) + u(m.e[i]));
        }
    }
    d.duration = duration_text(duration);
    // A clock reading before the arrival would otherwise push the countdown above its start.
    if (now < r.arrived) {
        d.countdown = kLeaveAfter;
    } else {
        const auto passados = std::chrono::duration_cast<std::chrono::seconds>(now - r.arrived).count();
        d.countdown = std::max<std::int64_t>(kLeaveAfter - passados, 0);
    }
    d.title = title_text(r);
    return d;
}

Tables table_lists(const MatchResult& r) {
    Tables t;
    if (r.mode != "royale") {
        // The record's order is kept within a team, and a row of any team but 0 or 1 goes to
        // neither table.
        for (const ScoreRow& row : r.rows) {
            if (row.team == 0) t.left.push_back(&row);
            else if (row.team == 1) t.right.push_back(&row);
        }
        return t;
    }
    std::vector<const ScoreRow*> lista;
    for (std::size_t i = 0; i < std::min<std::size_t>(16, r.rows.size()); ++i) lista.push_back(&r.rows[i]);
    for (std::size_t m = 0; m < r.rows.size(); ++m)
        if (r.rows[m].is_me) {
            // Index 15 exists here: a row at position 16 or later means the list was filled with
            // 16 entries.
            if (m >= 16) lista[15] = &r.rows[m];
            break;
        }
    for (std::size_t i = 0; i < lista.size(); ++i) (i < 8 ? t.left : t.right).push_back(lista[i]);
    return t;
}

const ScoreRow* mvp(const std::vector<const ScoreRow*>& list) {
    const ScoreRow* melhor = nullptr;
    float maior = 0;
    for (const ScoreRow* r : list) {
        const float v = 2 * static_cast<float>(r->kills) + static_cast<float>(r->assists) +
                        static_cast<float>(r->dmg) / 100;
        // The first row is taken whatever its value; `>=` then lets a later row win a tie.
        if (!melhor || v >= maior) melhor = r, maior = v;
    }
    return melhor;
}

void draw_results_screen(pintor::UiPainter& p, hud::Canvas& c, const MatchResult& r, float W, float H,
                         std::uint64_t duration) {
    const Transform tr = transform_for(W, H);
    const Derived d = derive(r, duration, lib::relogio()->agora());
    const hud::Rgba branco{1, 1, 1, 1};

    quad4(c, hud::GEN_WHITE, {{{0, 0}, {W, 0}, {W, H}, {0, H}}}, rgb(60, 66, 86, 0.99f));
    // The glow reaches past the window edges, 1.5 W wide and 1.9 H high, centred at half the width
    // and a fifth of the height.
    quad4(c, kSoft, {{{-0.25f * W, -0.75f * H}, {1.25f * W, -0.75f * H}, {1.25f * W, 1.15f * H}, {-0.25f * W, 1.15f * H}}},
          rgb(107, 115, 137, 0.98f));

    static constexpr std::string_view kAbas[3] = {"PONTUAÇÃO", "DETALHES", "RECOMPENSA"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const float x = 319 + 216 * static_cast<float>(i);
        if (r.tab == i) {
            c.fill_gradient(tr.x(x), tr.y(18), 210 * tr.s, 32 * tr.s, rgb(63, 214, 240), rgb(26, 169, 204), false);
            c.stroke_rect(tr.x(x), tr.y(18), 210 * tr.s, 32 * tr.s, tr.t, rgb(63, 214, 240));
            text_item(p, tr, kAbas[i], x + 105, 25.94f, 13, branco, Align::Centre, 1);
        } else {
            flat(c, tr, hud::GEN_WHITE, x, 18, 210, 32, {1, 1, 1, 0.063f});
            c.stroke_rect(tr.x(x), tr.y(18), 210 * tr.s, 32 * tr.s, tr.t, rgb(201, 210, 227, 0.67f));
            text_item(p, tr, kAbas[i], x + 105, 25.94f, 13, rgb(233, 237, 246), Align::Centre);
        }
        // The selected tab gets a box too; the digit in the id is the index compared with `r.tab`.
        p.hit_boxes.push_back({tr.x(x), tr.y(18), 210 * tr.s, 32 * tr.s, fmt::format("rs_aba{}", i)});
    }
    quad4(c, hud::GEN_WHITE,
          {{{tr.x(10), tr.y(58)}, {tr.x(1270), tr.y(58)}, {tr.x(1270), tr.y(58) + tr.t}, {tr.x(10), tr.y(58) + tr.t}}},
          {1, 1, 1, 0.25f});
    flat(c, tr, kSoft, 150, 90, 230, 70, rgb(255, 42, 58, 0.67f));
    flat(c, tr, kSoft, 900, 90, 230, 70, rgb(30, 123, 255, 0.67f));
    c.draw_image("/rml/gen/gen_assets/Bt_teamC_F02/ss_0.png", std::nullopt, tr.x(380), tr.y(78), 104 * tr.s,
                 104 * tr.s, branco);
    c.draw_image("/rml/gen/gen_assets/Bt_teamC_C02/ss_0.png", std::nullopt, tr.x(796), tr.y(78), 104 * tr.s,
                 104 * tr.s, branco);
    text_item(p, tr, std::to_string(r.score[0]), 500, 92, 64, branco, Align::Left, 3);
    text_item(p, tr, std::to_string(r.score[1]), 780, 92, 64, branco, Align::Right, 3);
    text_item(p, tr, d.title, 640, 96, 22, branco, Align::Centre, 2);
    text_item(p, tr, telas::map_display_name(r.map), 640, 123, 13, rgb(223, 228, 238), Align::Centre);

    const Tables tabelas = table_lists(r);
    // Any value other than 0 and 1 falls to the rewards body.
    if (r.tab == 0) draw_scores_tab(p, c, tr, r, d, tabelas);
    else if (r.tab == 1) draw_details_tab(p, c, tr, r, d, tabelas);
    else draw_rewards_tab(p, c, tr, r, d);

    // The banner names the winning team from the scores alone, so it does not depend on the
    // player's own outcome.
    const hud::Rgba faixa = r.score[0] == r.score[1] ? rgb(123, 131, 151)
                            : r.score[0] > r.score[1] ? rgb(242, 61, 76)
                                                      : rgb(42, 147, 248);
    quad4(c, hud::GEN_WHITE, {{{tr.x(30), tr.y(633.28f)}, {tr.x(1250), tr.y(616)}, {tr.x(1250), tr.y(712)}, {tr.x(30), tr.y(712)}}},
          faixa);
    if (r.score[0] == r.score[1]) {
        text_item(p, tr, "EMPATE", 640, 650.36f, 22, branco, Align::Centre, 2);
    } else {
        text_item(p, tr, "VITÓRIA", 640, 636.61f, 22, branco, Align::Centre, 2);
        text_item(p, tr, r.score[0] > r.score[1] ? "VERMELHA" : "AZUL", 640, 664.11f, 22, branco, Align::Centre, 2);
    }

    flat(c, tr, hud::GEN_WHITE, 1016, 676, 220, 30, rgb(79, 191, 176, 0.8f));
    c.stroke_rect(tr.x(1016), tr.y(676), 220 * tr.s, 30 * tr.s, tr.t, {1, 1, 1, 0.25f});
    text_item(p, tr, fmt::format("Sair ({})", d.countdown), 1126, 683.56f, 12, branco, Align::Centre);
    p.hit_boxes.push_back({tr.x(1016), tr.y(676), 220 * tr.s, 30 * tr.s, "voltar_sala"});
}

}  // namespace results
