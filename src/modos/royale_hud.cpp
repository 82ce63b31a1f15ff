// The battle royale's layer of the HUD: two centred lines of chips (zone, survivors, kills;
// helmet, vest, grenades, smokes), the flight's prompts, the nearby items with their buttons,
// the pick-up prompt, the server's notices and the result panel. Sizes are in units of
// window height / 768; nothing here changes the record.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "modos/royale.hpp"
#include "modos/royale_interno.hpp"

namespace royale {
namespace {

using online::LootEntry;
using online::PickupPrompt;
using online::PickupState;
using online::RoyalePhase;
using pintor::Rgba;

constexpr Rgba kLabelGrey{0.6f, 0.65f, 0.72f, 1.0f};
constexpr Rgba kValueGold{1.0f, 0.82f, 0.48f, 1.0f};
constexpr Rgba kAlertRed{1.0f, 0.42f, 0.37f, 1.0f};
constexpr Rgba kKeyWhite{0.9f, 0.93f, 0.97f, 1.0f};
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kBetter{0.48f, 0.88f, 0.48f, 1.0f};
constexpr Rgba kChipEdge{0.03f, 0.03f, 0.035f, 1.0f};
constexpr Rgba kChipFill{0.11f, 0.13f, 0.16f, 0.9f};
constexpr Rgba kBarFill{0.28f, 0.55f, 0.85f, 1.0f};

// Item ids looked for among the loadout's throwables to fill the two counters.
constexpr std::uint64_t kGrenade = 407001, kSmoke = 508001;
constexpr std::size_t kRowsShown = 4;
// The lines lie 25 apart, the chip height plus one gap, so the vertical gap equals the horizontal
// one.
constexpr float kChipHeight = 22, kChipGap = 3, kLine1 = 84, kLine2 = 109;
// The name column starts at 70 and the button at 186, which leaves exactly 116 for the text.
constexpr float kPanelWidth = 250, kRowHeight = 46, kHeaderHeight = 24, kNameWidth = 116;

Rgba faded(Rgba c, float a) {
    // Multiplies instead of setting, so a colour that is already translucent keeps its proportion:
    // the chip fill's 0.9 becomes 0.45 at half.
    c[3] *= a;
    return c;
}

// The shadow (black at 0.8 of the text's alpha, one pixel right and down), then the text.
void shadowed(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const Rgba& c) {
    p.text(t, x + 1, y + 1, px, {0, 0, 0, 0.8f * c[3]});
    p.text(t, x, y, px, c);
}

void centred(pintor::UiPainter& p, std::string_view t, float cx, float y, float px, const Rgba& c) {
    shadowed(p, t, cx - p.measure(t, px) / 2, y, px, c);
}

// A rectangle with a second one inset by one pixel.
void framed(pintor::UiPainter& p, float x, float y, float w, float h, const Rgba& edge, const Rgba& fill) {
    p.rect(x, y, w, h, edge);
    p.rect(x + 1, y + 1, w - 2, h - 2, fill);
}

std::int32_t saturated(double v) {
    // NaN has to go first: it passes through the clamp, and casting it to an integer is undefined.
    // The clamp runs in double, which holds both 32-bit limits exactly.
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(v, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

using royale::interno::handgun;

// The length of the current step of the zone's phase: the move, or the wait before it.
std::optional<float> step_length(const RoyaleState& st, const online::Z& z) {
    // Phase 0 has no step before it, and the check also keeps `fase - 1` below from wrapping
    // around.
    if (z.fase == 0 || z.fase >= st.phases.size()) return std::nullopt;
    const online::ZonePhase& ph = st.phases[z.fase];
    // The wait runs from the end of the previous move to the start of this one. With table A,
    // phase 1 waits 180 seconds and then moves for about 17.9.
    return z.mov ? ph.move_end - ph.move_start : ph.move_start - st.phases[z.fase - 1].move_end;
}

// Works in two passes, because the line can be centred only once the width of every chip is known.
void draw_chip_line(pintor::UiPainter& p, const std::vector<Chip>& chips, float y) {
    const float u = p.height / 768, px = 12 * u;
    std::vector<float> widths;
    float total = 0;
    for (const Chip& c : chips) {
        // 16 is the padding of 8 on each side; a bar reserves its own width, and each span below
        // adds its text and a gap of 5.
        float w = 16 * u + c.bar * u;
        for (const ChipSpan& s : c.spans) w += p.measure(s.text, px) + 5 * u;
        widths.push_back(w);
        total += w;
    }
    // Must come before the gap count: size() - 1 is unsigned and would wrap on an empty line.
    if (chips.empty()) return;
    float x = (p.width - (total + kChipGap * u * static_cast<float>(chips.size() - 1))) / 2;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const Chip& c = chips[i];
        const float a = c.dim ? 0.5f : 1.0f, w = widths[i];
        framed(p, x, y, w, kChipHeight * u, faded(kChipEdge, a), faded(kChipFill, a));
        float at = x + 8 * u;
        for (const ChipSpan& s : c.spans) {
            shadowed(p, s.text, at, y + 4 * u, px, faded(s.colour, a));
            at += p.measure(s.text, px) + 5 * u;
        }
        if (c.bar > 0) {
            // The bar takes what is left after the last span: 5 of its reserved width is a gap and
            // the rest is drawn, ending 8 short of the right edge. A `bar` of 95 shows as 90
            // units.
            const float bx = x + w - 8 * u - c.bar * u + 5 * u, bw = (c.bar - 5) * u;
            p.rect(bx, y + 8.5f * u, bw, 5 * u, {0, 0, 0, 1});
            // The fraction can pass 1 while zone_chip's countdown still includes the delay, so the
            // bar stays full until the step itself begins.
            p.rect(bx, y + 8.5f * u, bw * std::clamp(c.fraction, 0.0f, 1.0f), 5 * u, kBarFill);
        }
        x += w + kChipGap * u;
    }
}

struct Tag {
    std::string text;
    Rgba colour;
};

Tag loot_tag(const LootEntry& e) {
    constexpr Rgba kGear{0.81f, 0.84f, 0.88f, 1.0f};
    switch (e.k) {
    case 'a': {
        std::string up = e.v;
        // Only ASCII letters are raised, whatever the locale; digits, dots and the bytes of
        // multi-byte characters stay as they are. "5.56mm" becomes "5.56MM".
        for (char& c : up)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return {up, {0.56f, 0.82f, 0.31f, 1.0f}};
    }
    case 'g': return {"GRN", kGear};
    case 'w': return {handgun(parse_int(e.v)) ? "PIST" : "ARMA", kGear};
    case 'h':
    case 'v': return {fmt::format("Lv{}", e.v), {0.5f, 0.69f, 1.0f, 1.0f}};
    case 'm': return {"+", {1.0f, 0.37f, 0.37f, 1.0f}};
    // Also catches every kind letter not listed above.
    default: return {"SMK", kGear};
    }
}

void draw_row(const RoyaleState& st, pintor::UiPainter& p, const PickupPrompt& pr, const LootEntry& e, float x, float ry) {
    const float u = p.height / 768;
    // A row that can't be taken stays listed but dimmed.
    const float a = pr.state == PickupState::Full ? 0.55f : 1.0f;
    p.rect(x, ry, kPanelWidth * u, kRowHeight * u, {0.09f, 0.11f, 0.14f, 0.93f});
    p.rect(x, ry + kRowHeight * u - 1, kPanelWidth * u, 1, {1, 1, 1, 0.05f});
    p.rect(x + 6 * u, ry + 6 * u, 58 * u, 34 * u, {0.04f, 0.05f, 0.06f, 1.0f});
    const Tag tag = loot_tag(e);
    centred(p, tag.text, x + 35 * u, ry + 17 * u, 11 * u, faded(tag.colour, a));

    // Both texts are measured at size 12 and cut to the column, so they end before the button.
    const auto width = [&](std::string_view t) { return p.measure(t, 12 * u); };
    const std::string name = cut_to_width(loot_label(st, e), width, kNameWidth * u);
    // Measured at the name's size, although it is drawn smaller.
    const std::string detail = cut_to_width(pickup_detail(st, e, pr.state, pr.cmp), width, kNameWidth * u);
    shadowed(p, name, x + 70 * u, ry + 8 * u, 12 * u, faded(kWhite, a));
    // The sign of `cmp` picks the tone: positive green, zero grey, negative red.
    const Rgba tone = pr.cmp > 0 ? kBetter : pr.cmp == 0 ? kLabelGrey : kAlertRed;
    shadowed(p, detail, x + 70 * u, ry + 25 * u, 11 * u, faded(tone, a));

    const float bx = x + 186 * u, by = ry + 9 * u, bw = 58 * u, bh = 28 * u;
    const Rgba fill = pr.state == PickupState::Take   ? Rgba{0.2f, 0.35f, 0.6f, 1}
                      : pr.state == PickupState::Swap ? Rgba{0.6f, 0.4f, 0.1f, 1}
                                                      : Rgba{0.16f, 0.18f, 0.22f, 1};
    framed(p, bx, by, bw, bh, {0, 0, 0, 1}, fill);
    const std::string_view label = pr.state == PickupState::Take   ? "PEGAR"
                                   : pr.state == PickupState::Swap ? "TROCAR"
                                                                   : "CHEIO";
    centred(p, label, bx + bw / 2, ry + 17 * u, 11 * u, pr.state == PickupState::Full ? kLabelGrey : kKeyWhite);
    // The hit box covers the whole row, not just the button, and carries the loot id after the
    // colon. A full row registers none, so a click there requests nothing.
    if (pr.state != PickupState::Full)
        p.hit_boxes.push_back({x, ry, kPanelWidth * u, kRowHeight * u, "brpick:" + pr.id});
}

void draw_nearby(const RoyaleState& st, pintor::UiPainter& p) {
    const float u = p.height / 768;
    // 264 is the panel's width of 250 plus a margin of 14 from the right edge.
    const float x = p.width - 264 * u, y0 = 0.34f * p.height;
    framed(p, x, y0, kPanelWidth * u, kHeaderHeight * u, {0.03f, 0.03f, 0.035f, 1.0f}, {0.16f, 0.19f, 0.24f, 0.95f});
    shadowed(p, fmt::format("Itens próximos ({})", st.prompts.size()), x + 8 * u, y0 + 5 * u, 12 * u, kValueGold);
    shadowed(p, st.loot_folded ? "+" : "-", x + 234 * u, y0 + 5 * u, 12 * u, kLabelGrey);
    // Registered before the early return, so a folded panel can still be opened again.
    p.hit_boxes.push_back({x, y0, kPanelWidth * u, kHeaderHeight * u, "brfold"});
    if (st.loot_folded) return;
    for (std::size_t i = 0; i < std::min(kRowsShown, st.prompts.size()); ++i) {
        const PickupPrompt& pr = st.prompts[i];
        // Prompts hold ids only; the entry is looked up again because it may have left the loot
        // since the prompt was made.
        const auto it = st.loot.find(pr.id);
        if (it == st.loot.end()) continue;   // the slot stays empty
        draw_row(st, p, pr, it->second, x, y0 + kHeaderHeight * u + static_cast<float>(i) * kRowHeight * u);
    }
    // The footer counts every prompt past the fourth: seven prompts show "+ 3 mais" under the
    // rows.
    if (st.prompts.size() > kRowsShown) {
        const float sy = y0 + kHeaderHeight * u + kRowHeight * kRowsShown * u;
        p.rect(x, sy, kPanelWidth * u, 14 * u, {0.04f, 0.05f, 0.06f, 0.95f});
        centred(p, fmt::format("+ {} mais", st.prompts.size() - kRowsShown), x + kPanelWidth * u / 2, sy + u, 10 * u,
                kValueGold);
    }
}

void draw_result(const RoyaleState& st, pintor::UiPainter& p, std::int32_t kills) {
    const float u = p.height / 768, top = 0.28f * p.height, cx = p.width / 2;
    framed(p, cx - 180 * u, top, 360 * u, 120 * u, {0.03f, 0.03f, 0.035f, 1.0f}, {0.11f, 0.13f, 0.16f, 0.92f});
    centred(p, result_title(st.rank, st.players), cx, top + 12 * u, 30 * u, kValueGold);
    centred(p, fmt::format("Kill {}", kills), cx, top + 62 * u, 15 * u, kKeyWhite);
    // A NaN survival time reads as 0:00.
    centred(p, "Tempo de sobrevivência " + clock_text(std::isnan(st.survived) ? 0.0f : std::floor(st.survived)), cx,
            top + 86 * u, 15 * u, kKeyWhite);
}

}  // namespace

std::string clock_text(float seconds) {
    // 125.7 seconds gives 2 and 5, shown as "2:05". An infinite time saturates the minutes, and
    // its NaN remainder becomes 0 seconds.
    const std::int32_t m = saturated(std::floor(static_cast<double>(seconds) / 60));
    const std::int32_t s = saturated(std::floor(std::fmod(static_cast<double>(seconds), 60.0)));
    return fmt::format("{}:{:02}", m, s);
}

std::string result_title(std::uint64_t rank, std::uint64_t players) {
    // A total that lags behind the rank is raised to it: rank 3 of 0 players reads "#3 / 3".
    return fmt::format("{}#{} / {}", rank == 1 ? "VENCEDOR!  " : "", rank, std::max(players, rank));
}

std::string cut_to_width(std::string text, const std::function<float(std::string_view)>& width, float max) {
    if (width(text) <= max) return text;
    // Decoded so that the cut falls between characters; cutting bytes could split an accented
    // letter.
    const std::u32string chars = lib::utf8_to_u32(text);
    // Text of three characters or fewer is returned whole even when it is too wide.
    if (chars.size() < 4) return text;
    // Byte ends of every prefix: ends[k] closes the first k characters.
    std::vector<std::size_t> ends{0};
    // The text is encoded anew so that the offsets in `ends` match the very bytes that are cut.
    std::string whole;
    for (char32_t c : chars) {
        lib::append_utf8(whole, c);
        ends.push_back(whole.size());
    }
    const auto fits = [&](std::size_t k) { return width(std::string_view(whole).substr(0, ends[k])) <= max; };
    // Characters go one by one down to three: the longest prefix of four or more that fits,
    // else three. A prefix is never wider than a longer one, so halving finds the same cut.
    std::size_t lo = 3, hi = chars.size() - 1;   // the answer lies in lo..hi
    while (lo < hi) {
        // Rounds up so that `lo = mid` always advances. With lo = 3 and hi = 4, rounding down
        // would pick 3 again and the loop would never end.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    whole.resize(ends[lo]);
    return whole;
}

std::optional<Chip> zone_chip(const RoyaleState& st, float now, Vec3 own) {
    // A start that is not finite means the match has no start time yet.
    if (!std::isfinite(st.start)) return std::nullopt;
    // Zone time begins after the flight and the delay. With start 10, a flight of 30 and a delay
    // of 20, now = 40 gives -20.
    const float zt = now - st.start - (st.plane ? st.plane->dur : 0.0f) - st.zone_delay;
    // The lookup is clamped to 0, so the time still to come shows the first phase's state.
    const std::optional<online::Z> z = st.zone_at(std::max(zt, 0.0f));
    if (!z) return std::nullopt;
    // Adds back what the clamp removed: at -20 with table A, the first wait of 180 counts down
    // from 200.
    const float left = z->left + (zt < 0 ? -zt : 0.0f);
    const float dx = own[0] - z->c[0], dz = own[2] - z->c[1];
    // Only a player on foot can be outside, and height is ignored: the distance uses x and z
    // alone.
    const bool outside = st.phase == RoyalePhase::Fora && std::sqrt(dx * dx + dz * dz) > z->r;
    Chip c;
    const std::string_view title = !z->nx ? "Zona final" : z->mov ? "Zona fechando" : "Campo magnético";
    c.spans.push_back({std::string(title), outside ? kAlertRed : kLabelGrey});
    if (z->nx) {
        c.spans.push_back({clock_text(left), outside ? kAlertRed : kValueGold});
        if (const auto d = step_length(st, *z)) {
            c.bar = 95;
            // The floor of 1 avoids dividing by zero when a step has no length. During the delay
            // the result may exceed 1, as 200 / 180 does; draw_chip_line limits it.
            c.fraction = left / std::max(*d, 1.0f);
        }
    }
    if (outside) c.spans.push_back({fmt::format("FORA DA ZONA -{}/s", z->dmg), kAlertRed});
    return c;
}

std::array<std::vector<Chip>, 2> hud_chips(const RoyaleState& st, float now, Vec3 own, std::int32_t kills,
                                           const weapon::LoadoutSummary& loadout) {
    std::array<std::vector<Chip>, 2> lines;
    // Without a zone chip the line simply starts with the survivors and is centred on what
    // remains.
    if (auto z = zone_chip(st, now, own)) lines[0].push_back(std::move(*z));
    lines[0].push_back({{{"Sobrevivente", kLabelGrey}, {std::to_string(st.alive.size()), kValueGold}}});
    lines[0].push_back({{{"Kill", kLabelGrey}, {std::to_string(kills), kValueGold}}});
    const auto count = [&](std::uint64_t id) {
        // The list holds one element per throwable carried, so repeated ids make up the count.
        return static_cast<std::size_t>(std::count(loadout.throwables.begin(), loadout.throwables.end(), id));
    };
    const std::size_t grenades = count(kGrenade), smokes = count(kSmoke);
    // The two zeros mean no bar, and the last value dims the chip while the level or count is
    // zero, here and in the chips below.
    lines[1].push_back({{{"Capacete", kLabelGrey}, {fmt::format("Lv{}", st.helmet), kValueGold}}, 0, 0, st.helmet == 0});
    lines[1].push_back({{{"Colete", kLabelGrey}, {fmt::format("Lv{}", st.vest), kValueGold}}, 0, 0, st.vest == 0});
    lines[1].push_back({{{"4", kKeyWhite}, {"Granada", kLabelGrey}, {std::to_string(grenades), kValueGold}}, 0, 0,
                        grenades == 0});
    lines[1].push_back({{{"5", kKeyWhite}, {"Smoke", kLabelGrey}, {std::to_string(smokes), kValueGold}}, 0, 0,
                        smokes == 0});
    return lines;
}

void draw_hud(const RoyaleState& st, pintor::UiPainter& p, float now, Vec3 own, std::int32_t kills,
              const weapon::LoadoutSummary& loadout) {
    if (!st.active) return;
    const float u = p.height / 768, H = p.height;
    const auto lines = hud_chips(st, now, own, kills, loadout);
    draw_chip_line(p, lines[0], kLine1 * u);
    draw_chip_line(p, lines[1], kLine2 * u);

    // The jump, parachute and pick-up prompts share one height on the screen, so this chain lets
    // at most one through. Before the start, a player on the plane is shown no jump prompt.
    if (st.phase == RoyalePhase::Aviao && now >= st.start) {
        pintor::draw_centred_text(p, "[Espaço] Saltar do avião", 16 * u, 0.62f * H, kValueGold);
    } else if (st.phase == RoyalePhase::Queda) {
        pintor::draw_centred_text(p, "[Espaço] Abrir o paraquedas", 16 * u, 0.62f * H, kValueGold);
    } else if (!st.ended) {
        if (st.phase == RoyalePhase::Fora && !st.prompts.empty()) draw_nearby(st, p);
        if (st.focus)
            if (const auto it = st.loot.find(*st.focus); it != st.loot.end()) {
                // The rule is asked again with the current loadout, so the verb fits what the
                // player carries now.
                const bool swap = pickup_state(st, it->second, loadout).first == PickupState::Swap;
                pintor::draw_centred_text(p, fmt::format("[E] {} {}", swap ? "Trocar" : "Pegar", loot_label(st, it->second)),
                                          14 * u, 0.62f * H, kValueGold);
            }
    }

    // Drawn whatever the phase, even over a finished match, since it sits above the result panel.
    if (st.banner && now < st.banner_until)
        pintor::draw_centred_text(p, *st.banner, 13 * u, 0.24f * H, st.banner_red ? kAlertRed : kKeyWhite);

    // The result panel starts at 0.28 of the height and would cover the note at 0.3, so only one
    // of them is drawn.
    if (st.ended) draw_result(st, p, kills);
    else if (st.note && now < st.note_until) pintor::draw_centred_text(p, *st.note, 18 * u, 0.3f * H, kValueGold);
}

}  // namespace royale
