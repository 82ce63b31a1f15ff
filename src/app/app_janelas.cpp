// The in-match windows over the HUD: the scoreboard (its rows built from the session online or
// from the training match, then drawn on the board picture) and the Esc menu. Pictures go to
// the canvas, texts to the frame's painter, so every text lies over the pictures.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_teste.hpp"

namespace app {
namespace {

using hud::Rgba;

// Collects a ScoreboardData from the session, or from the training match when there is no session,
// and draws it in two columns; a second window draws the Esc menu and registers its clickable
// areas. scoreboard_data sorts the rows before they are drawn, since draw_scoreboard takes them in
// the order given. In the royale mode the two sorted sides are merged and dealt out again by rank.
// Board stretches the 1024 x 768 reference separately in width and height, while the Esc menu uses
// one scale for both.
constexpr std::string_view kBoard = "oficial/fx/score.png";
constexpr std::string_view kLevelIcons = "/static/v37/atlas/level_icon.png";
constexpr std::size_t kRowsPerTeam = 8;
constexpr std::size_t kRoyaleRows = 16;
constexpr float kRowTop = 117, kRowHeight = 26.125f, kTeamStep = 375;
constexpr Rgba kWhite{1, 1, 1, 1};

// The value is not compared with anything: once the variable holds valid UTF-8, even "0", the
// touch sizes apply.
bool touch_text() {
    const auto v = lib::env::get("KV_TOQUE");
    return v && lib::is_utf8(*v);
}

std::string own_nick(const std::string& nick) { return nick.empty() ? "Você" : nick; }

// A missing entry stays distinct from a ping of 0 ms: ping_bars gives one bar for the first and
// three for the second.
std::optional<std::int64_t> ping_of(const online::OnlineSession& s, const std::string& id) {
    const auto it = s.pings.find(id);
    return it == s.pings.end() ? std::nullopt : std::optional(it->second);
}

std::pair<std::int64_t, std::int64_t> stats_of(const online::OnlineSession& s, const std::string& id) {
    const auto it = s.stats.find(id);
    return it == s.stats.end() ? std::pair<std::int64_t, std::int64_t>{0, 0}
                               : std::pair<std::int64_t, std::int64_t>{it->second.first, it->second.second};
}

// The own row comes from the session's own fields and is pushed after the loop. Comparing the
// remainder with 0 instead of 1 also sends a negative odd team to the right, because -1 % 2 is -1
// in C++.
void online_rows(const online::OnlineSession& s, ScoreboardData& d) {
    for (const auto& [id, p] : s.players) {
        const auto [k, dt] = stats_of(s, id);
        ScoreboardRow r{p.name, p.card, k, dt, p.rank, p.nc, p.fx, p.vip, p.dead, false,
                        s.bot_weapons.contains(id) ? std::uint8_t{3} : ping_bars(ping_of(s, id))};
        (p.team % 2 != 0 ? d.right : d.left).push_back(std::move(r));
    }
    const auto [k, dt] = stats_of(s, s.my_id);
    ScoreboardRow me{own_nick(s.account.nick), s.card, k, dt, s.rank, s.nc, s.fx, s.vip, s.dead, true,
                     ping_bars(ping_of(s, s.my_id))};
    (s.team % 2 != 0 ? d.right : d.left).push_back(std::move(me));
    d.red_total = s.score[0], d.blue_total = s.score[1];
    // With scores 12 and 9 and a target of 50 this line reads "12 / 50   -   9 / 50".
    d.header = {s.map, fmt::format("{} / {}   -   {} / {}", s.score[0], s.kill_target, s.score[1], s.kill_target)};
    if (const auto ms = ping_of(s, s.my_id)) d.header.push_back(fmt::format("Seu ping: {} ms", *ms));
}

void training_rows(const App& a, ScoreboardData& d) {
    const Match& m = *a.match;
    for (std::size_t i = 0; i < m.bots.size(); ++i) {
        const bots::Bot& b = m.bots[i];
        // A bot's row counts nothing: only the player's own kills and deaths are kept.
        const auto style = self_test_nick_style(static_cast<std::uint32_t>(i)).value_or(std::pair<std::uint64_t, std::uint64_t>{});
        // The row is filled by position: kills, deaths and rank are the three zeros, then come the
        // two style values, the vip value, the dead and own-row flags and the ping bars.
        ScoreboardRow r{fmt::format("Bot {}", i + 1), "", 0, 0, 0, static_cast<std::int64_t>(style.first),
                        static_cast<std::int64_t>(style.second), 0, b.health <= 0, false, 3};
        (b.team == 1 ? d.right : d.left).push_back(std::move(r));
    }
    d.left.push_back({own_nick(a.account.nick), "", m.kills, m.deaths, 0, 0, 0, 0, m.health <= 0, true, 3});
    // The player's deaths stand as the other side's total, as no score is kept per bot.
    d.red_total = m.kills, d.blue_total = m.deaths;
    d.header = {a.map_name, fmt::format("{} / 0   -   {} / 0", m.kills, m.deaths)};
}

// Battle royale: one ranking of everybody, the own row always in sight, at worst as the 16th
// line; places 1 to 8 on the left, 9 to 16 on the right.
void royale_ranking(ScoreboardData& d) {
    std::vector<ScoreboardRow> all = std::move(d.left);
    all.insert(all.end(), std::make_move_iterator(d.right.begin()), std::make_move_iterator(d.right.end()));
    // Two sorted halves joined are not sorted, so the whole list is ordered again; on a tie the
    // left side's rows stay ahead.
    sort_scoreboard(all);
    const auto me = std::find_if(all.begin(), all.end(), [](const ScoreboardRow& r) { return r.is_me; });
    // This must come before the cut below. An own row at index 20 changes places with the one at
    // index 15, and the displaced row is then dropped with the rest.
    if (me != all.end() && me - all.begin() >= static_cast<std::ptrdiff_t>(kRoyaleRows))
        std::iter_swap(me, all.begin() + kRoyaleRows - 1);
    if (all.size() > kRoyaleRows) all.resize(kRoyaleRows);
    // The minimum keeps the iterator inside a short list: with 5 rows all go left and the right
    // side ends up empty.
    const auto cut = all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kRowsPerTeam));
    d.left.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(cut));
    d.right.assign(std::make_move_iterator(cut), std::make_move_iterator(all.end()));
}

// ---- Drawing the board ------------------------------------------------------------------

struct Board {
    float sx, sy, ox, oy, F;
    float x(float rx) const { return ox + rx * sx; }
    float y(float ry) const { return oy + ry * sy; }
    // The top of a text centred in the band from reference y0, hb high.
    float band_top(float y0, float hb) const { return oy + y0 * sy + hb * sy / 2 - 0.62f * F; }
};

Board board_of(float w, float h) {
    float u = gfx::display_scale();
    if (touch_text()) u = std::max(u, h / 411);
    // The text size is a whole number of scaled pixels, at least 9. With u = 1 a height of 768
    // gives 11, while 480 gives 6.875, rounded to 7 and raised to 9.
    const float n = std::round(11 * h / (768 * u));
    const float sx = w / 1024, sy = h / 768;
    return {sx, sy, (w - 776 * sx) / 2, (h - 576 * sy) / 2, u * std::max(n, 9.0f)};
}

// The card number, the 35xxxxx series drawn with the 34xxxxx pictures; none for other text.
std::optional<std::int64_t> card_number(std::string_view card) {
    if (card.starts_with('+')) card.remove_prefix(1);
    const auto n = lib::parse_i64(card);
    if (!n) return std::nullopt;
    // For example 3512345 becomes 3412345: the last five digits are kept.
    if (*n >= 3'500'000 && *n <= 3'599'999) return 3'400'000 + *n % 100'000;
    return n;
}

void name_card(hud::Canvas& c, const Board& b, float x, float y, std::string_view card, float alpha) {
    const auto n = card_number(card);
    if (!n) return;
    const std::string name = fmt::format("/rml/namecards/{}.png", *n);
    const auto size = c.image_size(name);
    if (!size || !(size->second > 0)) return;
    const auto [iw, ih] = *size;
    const float h = 23 * b.sy;
    // The card keeps its proportions at 23 units high and is cropped on the right, not squashed,
    // past 165 units. At scale 1 a 400 x 46 picture would be 200 wide, so it is held to 165 and
    // 330 of its 400 source pixels are shown.
    float w = std::min(iw * h / ih, 165 * b.sx);
    // std::min returns its first argument when the comparison fails, so a NaN width would pass
    // through it.
    if (std::isnan(w)) w = 165 * b.sx;
    c.draw_image_part(name, {0, 0, w * ih / h, ih}, x, y, w, h, {1, 1, 1, 0.9f * alpha});
}

// The nickname shortened a character at a time until it fits, never below one character.
std::string fitted_nick(const pintor::UiPainter& p, std::string nick, float size, float width) {
    // Cutting whole code points keeps a multi-byte character from being split; the UTF-8 text is
    // rebuilt and measured again after each cut.
    std::u32string cps = lib::utf8_to_u32(nick);
    while (cps.size() >= 2 && p.measure(nick, size) > width) {
        cps.pop_back();
        nick.clear();
        for (char32_t ch : cps) lib::append_utf8(nick, ch);
    }
    return nick;
}

// Five black copies with the row's alpha, then the text, centred on cx.
void outlined_number(pintor::UiPainter& p, std::int64_t v, float cx, float top, float F, const Rgba& colour) {
    const std::string t = std::to_string(v);
    const float x = cx - p.measure(t, F) / 2;
    for (const auto& [dx, dy] : {std::pair{1.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}})
        p.text(t, x + dx, top + dy, F, {0, 0, 0, colour[3]});
    p.text(t, x, top, F, colour);
}

void draw_row(hud::Canvas& c, pintor::UiPainter& p, const Board& b, const ScoreboardRow& r, float tx, float yi) {
    const float alpha = r.dead ? 120.0f / 255 : 1;
    const Rgba colour = r.is_me ? Rgba{1, 0.95f, 0.7f, alpha} : Rgba{1, 1, 1, alpha};
    // The icon sheet holds ten ranks per line in cells of 24 pixels, 22 of them used: rank 37 is
    // read from x 168, y 72.
    const float rank = static_cast<float>(r.rank % 10) * 24, row = static_cast<float>(r.rank / 10) * 24;
    c.draw_image_part(kLevelIcons, {rank, row, 22, 22}, b.x(tx + 50), b.y(yi + 3), 20 * b.sx, 20 * b.sy,
                      {1, 1, 1, alpha});
    name_card(c, b, b.x(tx + 103), b.y(yi + 1.5f), r.card, alpha);
    const float top = b.band_top(yi, kRowHeight);
    hud::NickOutline outline{true, {0, 0, 0, alpha}};
    // The limit of 157 units from 107 ends the nickname at 264, short of the kills centred on 288.
    hud::draw_nick(p, fitted_nick(p, r.nick, b.F, 157 * b.sx), b.x(tx + 107), top, b.F, r.nc,
                   static_cast<std::uint64_t>(r.fx), static_cast<std::uint64_t>(r.vip), colour, outline);
    outlined_number(p, r.kills, b.x(tx + 268 + 20), top, b.F, colour);
    outlined_number(p, r.deaths, b.x(tx + 308 + 18.5f), top, b.F, colour);
    const int n = std::min<int>(r.ping_bars, 3);
    // Widths are 5, 11 and 17 for one, two and three bars, and 0 still shows one. The same width
    // cuts the source and sizes the target, so the bars are revealed, not stretched.
    const float bars = static_cast<float>(6 * std::max(n - 1, 0) + 5);
    c.draw_image_part(kBoard, {783, 155, bars, 14}, b.x(tx + 355), b.y(yi + 13.06f - 7), bars * b.sx, 14 * b.sy,
                      {1, 1, 1, alpha});
}

// The Esc menu's reference layout: 1024 x 768 scaled by the window height and centred.
struct EscButton {
    // The picture is a file name under oficial/, and the action is the text stored with the hit
    // box. An empty action leaves the picture drawn without a clickable area.
    std::string_view picture, action;
    float x, y, w, h;
};
constexpr std::array<EscButton, 4> kEscButtons{{
    {"esc_options", "esc_opcoes", 389, 336, 72, 66},
    {"esc_report", "", 477, 336, 72, 66},
    {"esc_exit", "sair_jogo", 565, 336, 72, 66},
    {"esc_cancel", "esc_cancel", 470, 433, 90, 35},
}};

Rgba rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

}  // namespace

// The limits are inclusive: 100 ms gives three bars, 101 and 200 give two, 201 gives one.
std::uint8_t ping_bars(std::optional<std::int64_t> ms) {
    if (!ms) return 1;
    return *ms <= 100 ? 3 : *ms <= 200 ? 2 : 1;
}

// More kills first, then fewer deaths, so 5/2 stands before 5/4. The stable sort leaves full ties
// in the order they were added.
void sort_scoreboard(std::vector<ScoreboardRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ScoreboardRow& x, const ScoreboardRow& y) {
        return x.kills != y.kills ? x.kills > y.kills : x.deaths < y.deaths;
    });
}

ScoreboardData scoreboard_data(const App& a) {
    ScoreboardData d;
    // The session wins when both exist. With neither, the lists and the header stay empty.
    if (a.session) online_rows(*a.session, d);
    else if (a.match) training_rows(a, d);
    sort_scoreboard(d.left);
    sort_scoreboard(d.right);
    if (a.session && a.session->mode == "royale") royale_ranking(d);
    return d;
}

void draw_scoreboard(hud::Canvas& c, pintor::UiPainter& p, const ScoreboardData& d) {
    const Board b = board_of(p.width, p.height);
    c.draw_image_part(kBoard, {0, 0, 776, 576}, b.ox, b.oy, 776 * b.sx, 576 * b.sy, {1, 1, 1, 0.92f});
    const std::array<const std::vector<ScoreboardRow>*, 2> lists{&d.left, &d.right};
    const std::array<std::int64_t, 2> totals{d.red_total, d.blue_total};
    // text_outlined scales its size by the painter's scale; F is already in pixels.
    const float F_units = b.F / p.scale;
    for (std::size_t t = 0; t < 2; ++t) {
        const float tx = kTeamStep * static_cast<float>(t);
        const std::string total = std::to_string(totals[t]);
        // Subtracting the measured width aligns the total's right edge, so it grows leftwards as
        // digits are added.
        p.text_outlined(total, b.x(370 + tx) - p.measure(total, b.F), b.band_top(95, 16), F_units,
                        {0.9f, 0.93f, 0.97f, 1});
        const auto& rows = *lists[t];
        // Rows past the eighth remain in the data but are not drawn.
        for (std::size_t i = 0; i < std::min(rows.size(), kRowsPerTeam); ++i)
            draw_row(c, p, b, rows[i], tx, kRowTop + kRowHeight * static_cast<float>(i));
    }
    for (std::size_t j = 0; j < d.header.size(); ++j)
        p.text_outlined(d.header[j], b.x(55), b.band_top(439 + 26 * static_cast<float>(j), 16), F_units,
                        rgb(235, 235, 235));
}

// The layout is centred sideways, so x0 turns negative in a window narrower than 4:3.
void draw_esc_menu(hud::Canvas& c, pintor::UiPainter& p) {
    const float s = p.height / 768, x0 = (p.width - 1024 * s) / 2;
    const auto box = [&](float x, float y, float w, float h, const Rgba& colour) {
        p.rect(x0 + x * s, y * s, w * s, h * s, colour);
    };
    p.rect(0, 0, p.width, p.height, {0, 0, 0, 0.6f});
    if (touch_text()) p.button("Editar HUD", "ed:open", x0 + 358 * s, 486 * s, 306 * s, 34 * s, false);
    // The frame is made by overlap: the darker box drawn next is inset by one unit, leaving a blue
    // edge.
    box(358, 283, 306, 197, rgb(29, 90, 160));
    box(359, 284, 304, 195, rgb(5, 8, 15));
    box(360, 286, 302, 12, rgb(44, 50, 64));
    box(360, 297, 302, 12, rgb(35, 40, 51));
    const std::string_view title = "Configuração de texto";
    // The shadow is offset by one real pixel whatever the scale, and goes first so the title
    // covers it.
    p.text(title, x0 + 374 * s + 1, 289 * s + 1, 13 * s, {0, 0, 0, 0.8f});
    p.text(title, x0 + 374 * s, 289 * s, 13 * s, rgb(223, 229, 238));
    box(371, 318, 280, 107, rgb(18, 22, 32));
    for (const EscButton& e : kEscButtons) {
        c.draw_image_scaled(fmt::format("oficial/{}.png", e.picture), x0, s, e.x, e.y, e.w, e.h, kWhite);
        // Hit boxes are stored in window pixels, so the offset and scale given to the picture call
        // are applied by hand here.
        if (!e.action.empty()) p.hit_boxes.push_back({x0 + e.x * s, e.y * s, e.w * s, e.h * s, std::string(e.action)});
    }
}

}  // namespace app
