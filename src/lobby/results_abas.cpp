// The results screen's three tab bodies: the team tables with the own summary, the own
// statistics with one MVP per team, and the rewards.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lobby/results.hpp"

namespace results {
namespace {

constexpr std::string_view kLevelAtlas = "/static/v37/atlas/level_icon.png";
const hud::Rgba kBranco{1, 1, 1, 1};

// The level icon of `level` (0 below 1) over a reference rectangle.
void level_icon(hud::Canvas& c, const Transform& tr, std::int64_t level, float x, float y, float w, float h) {
    // The atlas holds ten 24-pixel icons in a row: level 37 is column 7, row 3, so its source
    // starts at (168, 72).
    const std::int64_t l = level < 1 ? 0 : level;
    c.draw_image_part(kLevelAtlas,
                      {static_cast<float>(l % 10) * 24, static_cast<float>(l / 10) * 24, 24, 24}, tr.x(x), tr.y(y),
                      w * tr.s, h * tr.s, kBranco);
}

// A signed integer text that may be a JSON integer in range; anything else 0.
std::int64_t inteiro(const lib::Json* v) {
    if (!v) return 0;
    // The unsigned test has to come first, because `is_number_integer` is also true for unsigned
    // values and a huge one would turn negative when read as signed. Floats match neither test, so
    // 12.0 gives 0.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return 0;
}

std::string nome_de(const lib::Json* obj) {
    if (!obj) return {};
    return lib::json_str(*obj, "name");
}

// Takes the name apart from the row, since the table passes a shortened one; the nick's colours
// and effects still come from the row.
void nick(pintor::UiPainter& p, const Transform& tr, const ScoreRow& r, std::string_view name, float x, float y,
          float size, bool outline) {
    hud::NickOutline contorno{outline, {0, 0, 0, 1}};
    hud::draw_nick(p, name, tr.x(x), tr.y(y), size * tr.s, r.nc, static_cast<std::uint64_t>(r.fx),
                   static_cast<std::uint64_t>(r.vip), kBranco, contorno);
}

// Draws one team's table with its left edge at `x`. The column offsets of the headings are
// repeated in the row loop below, so a column has to be moved in both places.
void draw_table(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult& r,
                const std::vector<const ScoreRow*>& lista, float x, bool azul, const ScoreRow* own) {
    c.fill_gradient(tr.x(x), tr.y(262), 612 * tr.s, 336 * tr.s,
                    azul ? rgb(43, 95, 134, 0.8f) : rgb(192, 67, 90, 0.8f),
                    azul ? rgb(36, 80, 111, 0.8f) : rgb(163, 58, 82, 0.8f), false);
    flat(c, tr, hud::GEN_WHITE, x, 262, 612, 30, azul ? rgb(31, 163, 230) : rgb(226, 37, 47));
    text_item(p, tr, "Apelido", x + 66, 270.18f, 11, kBranco, Align::Left);
    text_item(p, tr, "K / A / D", x + 350, 270.18f, 11, kBranco, Align::Centre);
    text_item(p, tr, "Objetivo", x + 433, 270.18f, 11, kBranco, Align::Centre);
    text_item(p, tr, "Headshot", x + 499, 270.18f, 11, kBranco, Align::Centre);
    text_item(p, tr, "Dano", x + 572, 270.18f, 11, kBranco, Align::Centre);
    const float rx = x;
    // Eight rows fit; a longer list is cut here, while `mvp` still looks at all of it.
    for (std::size_t i = 0; i < std::min<std::size_t>(8, lista.size()); ++i) {
        const ScoreRow& row = *lista[i];
        const float Y = 294 + 40 * static_cast<float>(i);
        // Comparing addresses is enough, as `own` and the list entries point into the same `rows`.
        // It also keeps a second row with equal contents from being highlighted.
        if (own && &row == own)
            for (int m = 0; m < 8; ++m) {
                // The highlight's horizontal gradient is made of eight flat strips, each coloured
                // by the value at its middle: the first has u = 0.0625, the last 0.9375.
                const float u = (static_cast<float>(m) + 0.5f) / 8;
                const float bx = tr.x(rx + 612.0f * static_cast<float>(m) / 8);
                hud::CanvasQuad q;
                q.name = std::string(hud::GEN_WHITE);
                // Half a pixel of extra width makes neighbouring strips overlap, so rounding
                // leaves no gap between them.
                const float w = 612.0f / 8 * tr.s + 0.5f, y0 = tr.y(Y), y1 = y0 + 38 * tr.s;
                q.quad.corners = {{{bx, y0}, {bx + w, y0}, {bx + w, y1}, {bx, y1}}};
                q.quad.r = (43 - 12 * u) / 255, q.quad.g = (209 - 30 * u) / 255, q.quad.b = (138 - 16 * u) / 255;
                c.quads.push_back(std::move(q));
            }
        // In "royale" the right table continues the ranking of the left one, so its first row is
        // number 9.
        const std::size_t numero = i + 1 + (azul && r.mode == "royale" ? 8 : 0);
        text_item(p, tr, std::to_string(numero), x + 18, Y + 12.18f, 11, {1, 1, 1, 0.69f}, Align::Centre);
        level_icon(c, tr, row.rank, x + 34, Y + 9, 20, 20);
        if (const auto card = row_card(row.card)) {
            const std::string img = fmt::format("/rml/namecards/{}.png", *card);
            // A card whose size is not known is left out, and the height test protects the
            // division by `h` below.
            if (const auto tam = c.image_size(img); tam && tam->second > 0) {
                const auto [w, h] = *tam;
                // The card is 28 units high and keeps its proportions up to 230 units of width.
                // Past that the source is cropped on the right instead of squeezed: a 560 x 56
                // picture would be 280 wide, so 230 are drawn from its first 56 * 230 / 28 = 460
                // pixels.
                const float dw = std::min(28 * w / h, 230.0f);
                c.draw_image_part(img, {0, 0, h * dw / 28, h}, tr.x(x + 62), tr.y(Y + 5), dw * tr.s, 28 * tr.s,
                                  kBranco);
            }
        }
        // Cut character by character to 222 units, no ellipsis; one character always stays.
        std::u32string nome = lib::utf8_to_u32(row.name);
        // The name is held as code points and encoded again after each cut, so removing the last
        // one cannot split a UTF-8 sequence.
        const auto texto = [&] {
            std::string s;
            for (char32_t ch : nome) lib::append_utf8(s, ch);
            return s;
        };
        std::string mostrado = texto();
        // The size measured must match the 12 units given to `nick` below, or the cut would not
        // fit the drawn text. Both sides are in window pixels.
        while (nome.size() >= 2 && p.measure(mostrado, 12 * tr.s) > 222 * tr.s) {
            nome.pop_back();
            mostrado = texto();
        }
        nick(p, tr, row, mostrado, x + 68, Y + 11.56f, 12, true);
        // Assists stand in the middle, as in the "K / A / D" heading.
        text_item(p, tr, fmt::format("{} / {} / {}", row.kills, row.assists, row.deaths), x + 350, Y + 11.56f, 12,
                  kBranco, Align::Centre);
        text_item(p, tr, std::to_string(row.missions), x + 433, Y + 11.56f, 12, kBranco, Align::Centre);
        text_item(p, tr, std::to_string(row.heads), x + 499, Y + 11.56f, 12, kBranco, Align::Centre);
        text_item(p, tr, row.dmg < 1 ? std::string("-") : std::to_string(row.dmg), x + 572, Y + 11.56f, 12, kBranco,
                  Align::Centre);
    }
}

}  // namespace

std::optional<std::int64_t> row_card(std::string_view card) {
    const auto n = lib::parse_i64(card);
    if (!n) return std::nullopt;
    // The last five digits are kept: 3512345 becomes 3412345.
    if (*n >= 3500000 && *n <= 3599999) return 3400000 + *n % 100000;
    return *n;
}

// Accepts the id as text or as an integer; a missing or unreadable one becomes 0. Ids outside the
// cases below are returned unchanged.
std::int64_t reward_display_id(const lib::Json& item) {
    std::int64_t id = 0;
    if (const lib::Json* v = lib::member(item, "item")) {
        if (v->is_string()) id = lib::parse_i64(v->get<std::string>()).value_or(0);
        else id = inteiro(v);
    }
    if (id == 1600201) return 1600006;
    if (id >= 1700000 && id <= 1799999) {
        // Splits the id into a group of a thousand and a remainder: 1703300 gives q = 3 and r =
        // 300, which maps to 1703037. Remainder 301 of the same group shows the same icon.
        const std::int64_t d = id - 1700000, q = d / 1000, r = d % 1000;
        if ((q == 1 || q == 3 || q == 7 || q == 30) && (r == 300 || r == 301)) return 1700037 + 1000 * q;
    }
    return id;
}

// The returned pointers refer to elements inside the two arguments, so they hold only while those
// objects live unchanged. A source that is absent or has no "rewards" array adds nothing.
std::vector<const lib::Json*> reward_items(const std::optional<lib::Json>& ranked,
                                           const std::optional<lib::Json>& event) {
    std::vector<const lib::Json*> out;
    for (const auto* m : {&ranked, &event})
        if (*m)
            if (const lib::Json* r = lib::member(**m, "rewards"); r && r->is_array())
                for (const lib::Json& e : *r) out.push_back(&e);
    return out;
}

void draw_panel(hud::Canvas& c, const Transform& tr) {
    flat(c, tr, hud::GEN_WHITE, 14, 190, 1252, 410, rgb(21, 24, 29, 0.85f));
    c.stroke_rect(tr.x(14), tr.y(190), 1252 * tr.s, 410 * tr.s, tr.t, {1, 1, 1, 0.125f});
}

// `x`, `y` and `w` are reference units; the height is fixed at 71, and both texts are centred on
// the card.
void draw_stat_card(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, float x, float y, float w,
                    std::string_view value, const hud::Rgba& value_colour, std::string_view caption) {
    flat(c, tr, hud::GEN_WHITE, x, y, w, 71, {1, 1, 1, 0.05f});
    text_item(p, tr, value, x + w / 2, y + 12, 28, value_colour, Align::Centre);
    text_item(p, tr, caption, x + w / 2, y + 46, 11, rgb(201, 209, 222), Align::Centre);
}

void draw_scores_tab(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult& r,
                     const Derived& d, const Tables& t) {
    c.fill_gradient(tr.x(14), tr.y(180), 360 * tr.s, 66 * tr.s, rgb(34, 38, 46, 0.95f), rgb(21, 24, 29, 0.95f), false);
    c.stroke_rect(tr.x(14), tr.y(180), 360 * tr.s, 66 * tr.s, tr.t, {0, 0, 0, 0.5f});
    // An unranked match shows the exp and points from `derive`; a ranked one shows the rating and
    // its change in the same box.
    if (!r.rank_result) {
        level_icon(c, tr, d.own ? d.own->rank : 0, 24, 191, 44, 44);
        text_item(p, tr, "EXP / Pontos da partida", 78, 188, 12, rgb(223, 228, 238), Align::Left);
        text_item(p, tr, fmt::format("+{}", d.exp), 78, 202, 30, kBranco, Align::Left);
        text_item(p, tr, fmt::format("+{} pts", d.points), 364, 204.94f, 13, rgb(111, 226, 123), Align::Right);
        text_item(p, tr, fmt::format("Partida de {}", d.duration), 18, 248, 11, kBranco, Align::Left, 1);
    } else {
        const lib::Json& k = *r.rank_result;
        const std::int64_t delta = inteiro(lib::member(k, "delta"));
        text_item(p, tr, "Pontuação de Ranking", 24, 188, 12, rgb(223, 228, 238), Align::Left);
        text_item(p, tr, std::to_string(inteiro(lib::member(k, "rp"))), 24, 202, 30, kBranco, Align::Left);
        // Only the plus sign is added by hand, since a negative number prints its own: 0 gives
        // "(+0)" and -12 gives "(-12)".
        text_item(p, tr, fmt::format("({}{})", delta >= 0 ? "+" : "", delta), 364, 204.94f, 13,
                  delta >= 0 ? rgb(111, 226, 123) : rgb(255, 122, 122), Align::Right);
        const std::string nome = nome_de(lib::member(k, "info")), antigo = nome_de(lib::member(k, "old"));
        // The old rank name is added only when there is one and it differs from the new.
        const std::string sub = !antigo.empty() && antigo != nome ? fmt::format("{}  (era {})", nome, antigo) : nome;
        text_item(p, tr, sub, 18, 248, 11, kBranco, Align::Left, 1);
    }
    // The tables mirror each other around x = 640: the left one ends at 626 and the right one
    // starts at 654.
    draw_table(p, c, tr, r, t.left, 14, false, d.own);
    draw_table(p, c, tr, r, t.right, 654, true, d.own);
}

void draw_details_tab(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult&,
                      const Derived& d, const Tables& t) {
    draw_panel(c, tr);
    text_item(p, tr, fmt::format("Seu desempenho · {}", d.own ? d.own->name : std::string()), 30, 202, 15, kBranco,
              Align::Left);
    // Stands in for a missing own row, so the cards below need no null checks. It must outlive
    // `o`, which may refer to it.
    const ScoreRow zero;
    const ScoreRow& o = d.own ? *d.own : zero;
    // Without deaths the kill count itself is shown, which avoids a division by zero: 7 kills and
    // 0 deaths give "7", 7 and 2 give "3.50".
    const std::string kd = o.deaths < 1 ? std::to_string(o.kills)
                                        : fmt::format("{:.2f}", static_cast<float>(o.kills) / static_cast<float>(o.deaths));
    // Head shots are some of the kills: a server's larger count is not scaled past 100%.
    const std::int64_t pct =
        o.kills < 1 ? 0
                    : static_cast<std::int64_t>(std::round(100.0f * static_cast<float>(std::clamp<std::int64_t>(o.heads, 0, o.kills)) /
                                                           static_cast<float>(o.kills)));
    // Filled row by row, four cards each. The head shot card shows the count as received while its
    // percentage is limited: 12 head shots in 10 kills read 12 and 100%.
    const std::pair<std::string, std::string> cartoes[8] = {
        {std::to_string(o.kills), "Kills"},
        {std::to_string(o.deaths), "Mortes"},
        {std::to_string(o.assists), "Assistências"},
        {kd, "K/D"},
        {std::to_string(o.heads), fmt::format("Headshots ({}%)", pct)},
        {std::to_string(o.dmg), "Dano causado"},
        {std::to_string(o.missions), "Objetivos"},
        {d.duration, "Duração"},
    };
    // `i % 4` is the column and the integer division `i / 4` the row: card 5 lands at x = 337.5, y
    // = 311.
    for (int i = 0; i < 8; ++i)
        draw_stat_card(p, c, tr, 30 + 307.5f * static_cast<float>(i % 4), 230 + 81 * static_cast<float>(i / 4), 297.5f,
                       cartoes[i].first, kBranco, cartoes[i].second);
    for (int lado = 0; lado < 2; ++lado) {
        const ScoreRow* m = mvp(lado == 0 ? t.left : t.right);
        // `mvp` returns null for an empty list, so a side without players gets no box and the
        // other keeps its place.
        if (!m) continue;
        const float x0 = lado == 0 ? 30 : 645;
        flat(c, tr, hud::GEN_WHITE, x0, 396, 605, 69, lado == 0 ? rgb(224, 48, 63, 0.2f) : rgb(31, 138, 240, 0.2f));
        flat(c, tr, hud::GEN_WHITE, x0, 396, 3, 69, lado == 0 ? rgb(255, 70, 85) : rgb(47, 155, 255));
        text_item(p, tr, lado == 0 ? "MVP VERMELHO" : "MVP AZUL", x0 + 13, 406, 11, rgb(223, 228, 238), Align::Left);
        nick(p, tr, *m, m->name, x0 + 13, 421, 16, false);
        text_item(p, tr, fmt::format("{} / {} / {} · {} de dano", m->kills, m->assists, m->deaths, m->dmg), x0 + 13,
                  443, 12, kBranco, Align::Left);
    }
}

void draw_rewards_tab(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult& r,
                      const Derived& d) {
    draw_panel(c, tr);
    text_item(p, tr, "Recompensas", 30, 202, 15, kBranco, Align::Left);
    draw_stat_card(p, c, tr, 30, 230, 400, fmt::format("+{}", d.exp), kBranco, "EXP");
    draw_stat_card(p, c, tr, 440, 230, 400, fmt::format("+{}", d.points), kBranco, "Pontos (Gold)");
    // The third card depends on the match: the rating change when ranked, otherwise a letter for
    // draw, win or defeat.
    if (r.rank_result) {
        const std::int64_t delta = inteiro(lib::member(*r.rank_result, "delta"));
        draw_stat_card(p, c, tr, 850, 230, 400, fmt::format("{}{}", delta >= 0 ? "+" : "", delta),
                       delta >= 0 ? rgb(111, 226, 123) : rgb(255, 122, 122),
                       fmt::format("Pontos de ranking · {}", nome_de(lib::member(*r.rank_result, "info"))));
    } else if (r.score[0] == r.score[1]) {
        draw_stat_card(p, c, tr, 850, 230, 400, "E", kBranco, "Empate");
    } else {
        // Uses the team stored in the record rather than the own row, so the card works even when
        // no row is marked as the player's.
        const auto meu = static_cast<std::size_t>(r.team & 1);
        const bool venceu = r.score[meu] > r.score[meu ^ 1];
        draw_stat_card(p, c, tr, 850, 230, 400, venceu ? "V" : "D", kBranco, venceu ? "Vitória" : "Derrota");
    }
    // The pointers lead into `r`, which outlives this list.
    const std::vector<const lib::Json*> itens = reward_items(r.rank_result, r.event_result);
    for (std::size_t k = 0; k < itens.size(); ++k) {
        const lib::Json& it = *itens[k];
        // Entries are 66 high with a gap of 8: the first is at 313, the second at 387.
        const float Y = 313 + 74 * static_cast<float>(k);
        flat(c, tr, hud::GEN_WHITE, 30, Y, 1220, 66, {1, 1, 1, 0.05f});
        flat(c, tr, hud::GEN_WHITE, 30, Y, 3, 66, rgb(255, 210, 122));
        c.draw_image(fmt::format("/rml/items/{}.png", reward_display_id(it)), std::nullopt, tr.x(43), tr.y(Y + 8),
                     110 * tr.s, 50 * tr.s, kBranco);
        text_item(p, tr, lib::json_str(it, "name"), 165, Y + 14, 15, kBranco, Align::Left);
        // A missing or non-integer "days" reads as 0 and is therefore shown as permanent, like any
        // value below 1.
        const std::int64_t dias = inteiro(lib::member(it, "days"));
        const std::string prazo = dias < 1 ? std::string("PERMANENTE") : fmt::format("{} dias", dias);
        text_item(p, tr, fmt::format("{} · {}", lib::json_str(it, "reason"), prazo), 165, Y + 36, 11,
                  rgb(255, 210, 122), Align::Left);
    }
    if (itens.empty())
        text_item(p, tr, "Nenhum item nesta partida. Jogue o evento e a rankeada para ganhar prêmios.", 30, 313, 12,
                  rgb(201, 209, 222), Align::Left);
    // The "next" text goes 10 units below the space of the last entry, at 313 + 148 + 10 = 471 for
    // two items. With none it sits at 341, under the message drawn at 313.
    if (r.event_result)
        if (const lib::Json* n = lib::member(*r.event_result, "next"); n && n->is_string())
            text_item(p, tr, n->get<std::string>(), 30,
                      itens.empty() ? 341 : 313 + 74 * static_cast<float>(itens.size()) + 10, 12, rgb(185, 200, 226),
                      Align::Left);
}

}  // namespace results
