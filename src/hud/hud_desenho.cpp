// The in-match widgets: the main HUD (blood, status panels, status bar, hit marker), the
// crosshair and the scope, the grenade and damage markers, the respawn screen and the mission
// countdown. Everything is laid out anew each frame from the values handed in and the few
// timers the canvas keeps; images that have not arrived are skipped, never waited for.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include <fmt/format.h>

#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "hud/hud_interno.hpp"

namespace hud {
namespace {

using Segundos = std::chrono::duration<float>;

constexpr Rgba kClaro{0.9f, 0.93f, 0.97f, 1};
constexpr Rgba kDestaque{0.8f, 1, 0.196f, 1};
// Widget positions are written for a 1024 x 768 screen and multiplied by height / 768.
constexpr float kRefW = 1024, kRefH = 768;
// Stands for the whole digit set: once it is loaded the panels draw digit images, until then they
// write text.
constexpr std::string_view kDigitoTeste = "oficial/Num_W36/ss_0.png";
constexpr std::string_view kGenAssets = "/rml/gen/gen_assets/";
constexpr std::string_view kSnd = "/static/game/hud/snd/";

using interno::contornado;
using interno::kBranco;
using interno::preto;
using interno::quad;
using interno::sombreado;

// ---- Main HUD pieces ----------------------------------------------------------------------

void sangue(Canvas& c, float W, float H, float saude, float dt) {
    // Only a loss of more than half a point between two frames starts a flash. Its strength grows
    // with the loss: 10 points give 0.275, and 32 or more reach the cap of 0.55.
    if (c.last_health - 0.5f > saude) {
        c.damage_flash = std::min((c.last_health - saude) / 80 + 0.15f, 0.55f);
        c.since_damage = 0;
    }
    // Updated on each frame, even without a flash, so the next comparison is against the previous
    // frame and a slow drain does not add up to a hit.
    c.last_health = saude;
    c.since_damage += dt;
    const float f = c.since_damage / 0.76f;
    // A quarter of a cosine, from 1 to 0 in about 1.19 s (0.76 * pi / 2). The upper bound matters:
    // past it the cosine would come back and the flash would return.
    const float fade = (f >= 0 && f < std::numbers::pi_v<float> / 2) ? std::max(std::cos(f), 0.0f) : 0.0f;
    const float alpha = c.damage_flash * fade;
    // Written as a negation so that a NaN alpha also returns. The timers above have already
    // advanced, so an image that loads late does not replay an old hit.
    if (!(alpha > 0.01f) || !c.loaded("oficial/fx/blood.png")) return;
    const Rgba cor{1, 1, 1, alpha};
    c.quads.push_back(quad("oficial/fx/blood.png", 0, 0, W / 2, H, 0, 0, 0.998047f, 0.749023f, cor));
    // The right half reuses the same picture with both texture axes swapped, that is, turned by
    // 180 degrees.
    c.quads.push_back(quad("oficial/fx/blood.png", W / 2, 0, W / 2, H, 0.998047f, 0.749023f, 0, 0, cor));
}

void painel_saude(Canvas& c, pintor::UiPainter& p, const HudInfo& in, float s, bool digitos) {
    // Rounded up so that a living player with 0.4 health reads 1, not 0. The clamp bounds the
    // value before the cast.
    const auto hp = static_cast<std::int64_t>(std::ceil(std::clamp(in.health, 0.0f, 1e9f)));
    c.draw_image_scaled("oficial/T_HP.png", 0, s, 26, 715, 31, 16, kBranco);
    const auto maximo = static_cast<std::int64_t>(std::clamp(in.max_health, 0.0f, 1e9f));
    // Either number reaching 1000 switches both to the wide layout, since the maximum has to move
    // when the current value takes four places.
    if (digitos && std::max(hp, maximo) >= 1000) {
        // An infected player's thousands: four places each, the maximum moved to the right.
        static constexpr std::array<float, 4> xs{63, 92, 121, 150}, xs_max{200, 216, 232, 248};
        c.draw_digit_images("Num_W36", 0, s, xs, 702, 33, 29, hp, kBranco);
        c.draw_image_scaled("oficial/Num_G18/ss__.png", 0, s, 182, 713, 17, 17, kBranco);
        c.draw_digit_images("Num_G18", 0, s, xs_max, 713, 17, 17, maximo, kBranco);
    } else if (digitos) {
        static constexpr std::array<float, 3> xs{63, 92, 121}, xs_max{171, 187, 203};
        c.draw_digit_images("Num_W36", 0, s, xs, 702, 33, 29, hp, kBranco);
        c.draw_image_scaled("oficial/Num_G18/ss__.png", 0, s, 153, 713, 17, 17, kBranco);
        c.draw_digit_images("Num_G18", 0, s, xs_max, 713, 17, 17, maximo, kBranco);
    } else {
        // Before the digit images arrive, the text turns red at 30 health or less.
        const Rgba cor = hp <= 30 ? Rgba{1, 0.35f, 0.3f, 1} : kClaro;
        sombreado(p, fmt::format("HP {}", hp), 26 * s, 705 * s, 20 * s, cor);
    }
    // A maximum of zero gives an empty bar instead of a division by zero.
    const float f = in.max_health > 0 ? std::clamp(in.health / in.max_health, 0.0f, 1.0f) : 0.0f;
    const float bw = 190 * s * f;
    // The dark backing is one unit larger on each side, so it is skipped at zero or a two-unit
    // sliver would remain.
    if (f > 0) p.rect(25 * s, 731 * s, bw + 2 * s, 9 * s, preto(0.5f));
    p.rect(26 * s, 732 * s, bw, 7 * s, {142 / 255.0f, 183 / 255.0f, 64 / 255.0f, 1});
    contornado(p, fmt::format("{} Kill", in.kills), 27 * s, 742.5f * s, 11 * s, kBranco);
    contornado(p, fmt::format("{} Assist", in.assists), 82 * s, 742.5f * s, 11 * s, kBranco);
    contornado(p, fmt::format("{} Death", in.deaths), 154 * s, 742.5f * s, 11 * s, kBranco);
}

void painel_municao(Canvas& c, pintor::UiPainter& p, const HudInfo& in, float x0, float s, bool digitos) {
    // Hides just the bullet icon and the counts; the weapon's name and the headgear below are
    // drawn regardless.
    if (in.show_ammo) {
        c.draw_image_scaled("oficial/Ico_Bullet.png", x0, s, 830, 711, 21, 22, kBranco);
        if (digitos) {
            static constexpr std::array<float, 3> xs{853, 883, 913}, xs_res{960, 975, 990};
            c.draw_digit_images("Num_W36", x0, s, xs, 705, 33, 29, in.magazine, kBranco);
            c.draw_image_scaled("oficial/Num_G18/ss__.png", x0, s, 944, 718, 17, 17, kBranco);
            c.draw_digit_images("Num_G18", x0, s, xs_res, 718, 17, 17, in.reserve, kBranco);
        } else {
            sombreado(p, fmt::format("{} / {}", in.magazine, in.reserve), x0 + 853 * s, 705 * s, 20 * s, kBranco);
        }
    }
    contornado(p, in.weapon_name, x0 + 830 * s, 734 * s, 11 * s, kBranco);
    c.draw_image_scaled("oficial/headgear.png", x0, s, 966, 657, 45, 45, kBranco);
}

// A side's score on two places centred in its box (382 and 408 for red); scores past 99, as
// escape's and kill confirmed's reach, take three or four places rather than losing their
// leading digits.
void placar_em_digitos(Canvas& c, float x0, float s, float centro, std::int64_t valor, const Rgba& cor) {
    // The number of places follows the length of the value, with a negative counted as 0: 7 takes
    // two, 123 three, and anything longer than four digits still gets four.
    const std::size_t n = std::clamp<std::size_t>(std::to_string(std::max<std::int64_t>(valor, 0)).size(), 2, 4);
    const float passo = n == 4 ? 24.0f : 26.0f, largura = n == 4 ? 24.0f : 27.0f;
    // For two digits at centre 408.5 the block is 26 + 27 = 53 wide, so it starts at 382 and the
    // second digit at 408. Four digits use narrower steps and start at 360.5.
    const float inicio = centro - (passo * static_cast<float>(n - 1) + largura) / 2;
    std::array<float, 4> xs{};
    for (std::size_t i = 0; i < n; ++i) xs[i] = inicio + passo * static_cast<float>(i);
    c.draw_digit_images("Num_W36", x0, s, std::span<const float>(xs.data(), n), 24.5f, largura, 24, valor, cor);
}

void barra_estado(Canvas& c, pintor::UiPainter& p, const HudInfo& in, float x0, float s, bool digitos,
                  lib::Instante agora) {
    draw_shaded_box(p, x0 + 356 * s, 15.6f * s, 125 * s, 37.7f * s, true);
    draw_shaded_box(p, x0 + 540 * s, 15.6f * s, 121 * s, 37.7f * s, false);
    // Two small arrows beside the round number, one pointing at each side's box.
    c.fill_triangle_scaled(x0, s, {479, 35}, {484, 30.5f}, {484, 39.5f}, kBranco);
    c.fill_triangle_scaled(x0, s, {539, 30.5f}, {544, 35}, {539, 39.5f}, {1, 1, 1, 0.55f});
    if (digitos) {
        const Rgba apagado{0.55f, 0.65f, 0.75f, 0.45f};
        // The player's own side is lit and the other dimmed; any team value but 1 lights red.
        const bool azul = in.own_team == 1;
        placar_em_digitos(c, x0, s, 408.5f, in.red_score, azul ? apagado : kBranco);
        placar_em_digitos(c, x0, s, 591.5f, in.blue_score, azul ? kBranco : apagado);
    } else {
        sombreado(p, fmt::format("{}  x  {}", in.red_score, in.blue_score), x0 + 470 * s, 24 * s, 16 * s, kBranco);
    }

    if (in.round >= 1) {
        const std::string t = (in.round_prefix ? "R" : "") + std::to_string(in.round);
        // At most four characters fit, so a longer text loses its last ones.
        const std::size_t n = std::min<std::size_t>(t.size(), 4);
        for (std::size_t i = 0; i < n; ++i) {
            // Digits map to ss_000 to ss_009 and the prefix to ss_010: \"R7\" draws ss_010, then
            // ss_007.
            const std::string codigo = t[i] == 'R' ? "010" : fmt::format("00{}", t[i]);
            // Centres the text on 516: each place is 15 wide, and each unused one shifts the start
            // by 7.5. One character starts at 508.5, four at 486.
            const float x = 486 + 7.5f * static_cast<float>(4 - n) + 15 * static_cast<float>(i);
            c.draw_image_scaled(fmt::format("oficial/Ingame10_num02/ss_{}.png", codigo), x0, s, x, 23, 15, 21,
                                kBranco);
        }
    } else {
        c.draw_image_scaled("oficial/infinite.png", x0, s, 497.5f, 27.5f, 27, 16, kBranco);
    }

    // Shows the time left when the match gives one; otherwise it counts up from the first HUD
    // frame.
    std::int64_t T = 0;
    if (in.time_left) T = *in.time_left;
    else if (c.hud_start) T = std::chrono::duration_cast<std::chrono::seconds>(agora - *c.hud_start).count();
    T = std::max<std::int64_t>(T, 0);
    // Exactly four characters are needed, as the loop below reads indexes 0 to 3. Minutes
    // therefore wrap at 100: 125 s gives \"0205\" and 6000 s gives \"0000\".
    const std::string relogio = fmt::format("{:02}{:02}", (T / 60) % 100, T % 60);
    static constexpr std::array<float, 4> xs_rel{461, 481, 521, 541};
    for (std::size_t i = 0; i < 4; ++i)
        c.draw_image_scaled(fmt::format("oficial/Num_W24/ss_{}.png", relogio[i]), x0, s, xs_rel[i], 59, 23, 23,
                            kBranco);
    c.draw_image_scaled("oficial/Num_W24/ss_etc.png", x0, s, 501, 59, 23, 23, kBranco);

    // A planted bomb takes precedence over the hint that planting is possible; both use the same
    // spot.
    if (in.bomb_planted) {
        c.draw_image_scaled("oficial/c4_installed.png", x0, s, 419, 84, 190, 53, kBranco);
        // The last ten seconds pulse red.
        const float x = std::isnan(in.bomb_seconds) ? 0.0f : std::clamp(in.bomb_seconds, 0.0f, 5999.0f);
        // NaN was turned into 0 above because std::clamp would let it through.
        const std::string t = fuse_text(x);
        Rgba cor = kBranco;
        // The sine moves the alpha between 0.5 and 1, the upper half being cut off by the min,
        // with one beat about every 0.42 s.
        if (x < 10) cor = {1, 0.2f, 0.2f, std::min(std::sin(15 * x) * 0.5f + 1, 1.0f)};
        const float w = p.measure(t, 14 * s);
        contornado(p, t, x0 + 551 * s - w / 2, 99 * s + 15 * s - 0.6f * 14 * s, 14 * s, cor);
    } else if (in.plant_possible) {
        c.draw_image_scaled("oficial/c4_available.png", x0, s, 473, 84, 79, 53, kBranco);
    }
}

void marcador_acerto(Canvas& c, float W, float H, float dt) {
    const float v = c.hit_marker;
    if (v > 0) {
        if (auto it = c.images.find(HUD_ATLAS); it != c.images.end()) {
            const float aw = static_cast<float>(it->second.width), ah = static_cast<float>(it->second.height);
            // `v` counts down from 26: the mark starts at 33 units and grows by one per step up to
            // 43, while the alpha loses 10 of 255 per step. At v = 16 it is 43 wide with alpha
            // 155/255.
            const float d = hud_scale(H) * std::min(26 - v + 33, 43.0f);
            const float alpha = std::max(255 - 10 * (26 - v), 0.0f) / 255;
            c.quads.push_back(quad(HUD_ATLAS, W / 2 - d / 2, H / 2 - d / 2, d, d, 286 / aw, 122 / ah, 319 / aw,
                                   154 / ah, {1, 1, 1, alpha}));
        }
    }
    // Falls by 60 a second whatever the frame rate, so 26 lasts about 0.43 s. It runs even while
    // the atlas is missing.
    c.hit_marker = std::max(v - 60 * dt, 0.0f);
}

// Gradient colour of a shaded box at `p`.
Rgba gradiente(bool red, float p) {
    // Position along the box, 0 to 1, and its colour; the stops must stay in rising order for the
    // segment search below.
    struct Parada {
        float pos;
        Rgba cor;
    };
    // Takes the colour channels as 0 to 255 but the alpha already as 0 to 1.
    static constexpr auto c = [](float r, float g, float b, float a) { return Rgba{r / 255, g / 255, b / 255, a}; };
    static const std::array<Parada, 4> vermelho{{{0, c(120, 10, 8, 0)},
                                                  {0.35f, c(120, 12, 10, 0.75f)},
                                                  {0.8f, c(175, 10, 8, 1)},
                                                  {1, c(205, 8, 8, 1)}}};
    static const std::array<Parada, 4> azul{{{0, c(10, 40, 70, 0)},
                                              {0.35f, c(21, 70, 110, 0.7f)},
                                              {0.7f, c(21, 90, 138, 1)},
                                              {1, c(5, 103, 191, 1)}}};
    const auto& st = red ? vermelho : azul;
    if (p > 1) return st[3].cor;
    // Picks the segment's lower stop, at most 2, so that k + 1 stays inside the four stops.
    std::size_t k = p <= st[1].pos ? 0 : (p <= st[2].pos ? 1 : 2);
    // For red at 0.575, k is 1 and f is (0.575 - 0.35) / 0.45 = 0.5, half way between the second
    // and third stops. The clamp gives positions below 0 the first colour.
    const float f = std::clamp((p - st[k].pos) / (st[k + 1].pos - st[k].pos), 0.0f, 1.0f);
    Rgba out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = st[k].cor[i] + (st[k + 1].cor[i] - st[k].cor[i]) * f;
    return out;
}

}  // namespace

std::string fuse_text(float seconds) {
    // Bounded below a hundred minutes before the casts; NaN reads as 0.
    const float x = seconds > 0 ? std::min(seconds, 5999.0f) : 0.0f;
    // The parts are truncated, not rounded, so 75.25 s reads \"01:15:25\".
    const auto m = static_cast<std::int64_t>(x / 60);
    const auto sec = static_cast<std::int64_t>(std::fmod(x, 60.0f));
    const auto cs = static_cast<std::int64_t>(std::fmod(x, 1.0f) * 100);
    // Under a minute the first field is left out: 7.5 s reads \"07:50\", seconds and hundredths.
    if (m <= 0) return fmt::format("{:02}:{:02}", sec, cs);
    return fmt::format("{:02}:{:02}:{:02}", m, sec, cs);
}

float hud_scale(float height) {
    const float d = gfx::display_scale();
    // With KV_TOQUE set the scale is at least height / 411, so a screen 822 high gets 2 or more.
    // Otherwise it is the display's own scale.
    return lib::env::get("KV_TOQUE") ? std::max(d, height / 411) : d;
}

void draw_hud(Canvas& c, pintor::UiPainter& p, const HudInfo& in) {
    const lib::Instante agora = lib::relogio()->agora();
    // A clock that has not moved forward gives 0, which keeps the timers from running backwards.
    float dt = agora > c.last_frame ? Segundos(agora - c.last_frame).count() : 0.0f;
    c.last_frame = agora;
    // Caps a long stall, so that one late frame cannot use up a whole flash or hit marker.
    dt = std::min(dt, 0.1f);
    // On the first frame the health is taken as the starting value. This must precede sangue(),
    // which would otherwise compare against a stale value and could flash.
    if (!c.hud_start) {
        c.hud_start = agora;
        c.last_health = in.health;
    }
    const float W = p.width, H = p.height;
    const float s = H / kRefH;
    // The 1024-wide layout is scaled by height alone and then anchored right or centred. At 1920 x
    // 1080, s is 1.40625 and the layout 1440 wide, so the offsets are 480 and 240.
    const float x0_dir = W - kRefW * s, x0_meio = (W - kRefW * s) / 2;
    const bool digitos = c.loaded(kDigitoTeste);

    sangue(c, W, H, in.health, dt);
    painel_saude(c, p, in, s, digitos);
    // The minimap, when there is one, shares the capped `dt` with the other timed widgets.
    if (in.minimap) interno::minimapa(c, p, *in.minimap, dt);
    painel_municao(c, p, in, x0_dir, s, digitos);
    barra_estado(c, p, in, x0_meio, s, digitos, agora);
    interno::feed(c, p, in.kill_feed);
    marcador_acerto(c, W, H, dt);
    interno::marcas(c, p, dt);
}

// Builds a slanted gradient box from 12 rows of 10 plain rectangles. The red box leans on its
// right side and the blue one on its left, so the two slants face each other.
void draw_shaded_box(pintor::UiPainter& p, float x, float y, float w, float h, bool red) {
    for (int i = 0; i < 12; ++i) {
        const float fi = static_cast<float>(i);
        // Half a pixel of overlap hides the seams between rows; the cells below do the same
        // sideways.
        const float topo = y + h * fi / 12, alt = h / 12 + 0.5f;
        // How much this row is shortened, as a share of the width: for red, from about 0.006 in
        // the top row to 0.144 in the bottom one.
        const float l = (fi + 0.5f) / 12 * (red ? 0.15f : 0.17f);
        for (int n = 0; n < 10; ++n) {
            const float fn = static_cast<float>(n);
            // Red rows all start at the left edge and give way on the right; blue rows start `l`
            // further in and end at the right edge.
            const float base = red ? 0 : l;
            const float u0 = base + fn * (1 - l) / 10, u1 = base + (fn + 1) * (1 - l) / 10;
            // The position is mirrored for blue, so both boxes are strongest on the side facing
            // the centre and fade outwards.
            const float pos = red ? (u0 + u1) / 2 : 1 - (u0 + u1) / 2;
            p.rect(x + u0 * w, topo, (u1 - u0) * w + 0.5f, alt, gradiente(red, pos));
        }
        // A pale strip that follows the slanted edge: it covers the last 1.4% of the width before
        // each row's end.
        if (red) p.rect(x + (0.986f - l) * w, topo, 0.014f * w, alt, {1, 0.667f, 0.667f, 0.95f});
    }
}

void draw_crosshair(const Canvas& c, pintor::UiPainter& p, float spread, float length, bool enemy, bool throwing) {
    // Snapped to the middle of a pixel.
    const float X = std::floor(p.width / 2) + 0.5f, Y = std::floor(p.height / 2) + 0.5f;
    const float v = hud_scale(p.height);
    const float L = throwing ? 6 * v : length * v;
    // The gap is the spread angle, in degrees, projected onto the screen: half the height times
    // its tangent. One degree at 1080 lines gives about 9.4 pixels. While throwing, gap and length
    // are fixed.
    const float G = throwing ? 4 * v : std::tan(spread * 0.017453292f) * p.height * 0.5f;
    // A zero, negative or NaN length hides the crosshair in all styles, including those that do
    // not use the length.
    if (!(L > 0)) return;
    const Rgba cor = enemy ? Rgba{1, 0, 0, 0.95f} : Rgba{0, 1, 0, 0.95f};
    // Style 3 is a circle of 40 dots whose radius is the gap plus the arm length, so it widens
    // with the spread.
    if (c.crosshair == 3) {
        for (int i = 0; i < 40; ++i) {
            const float a = static_cast<float>(i) / 40 * 2 * std::numbers::pi_v<float>;
            p.rect(X + std::cos(a) * (L + G) - v / 2, Y + std::sin(a) * (L + G) - v / 2, v, v, cor);
        }
    } else if (c.crosshair == 2) {
        // Style 2 is a small diamond of rows 2, 4, 6, 4 and 2 units wide; the two outermost rows
        // have zero width. It ignores the spread.
        for (int k = -3; k <= 3; ++k) {
            const float w = 2 * static_cast<float>(3 - std::abs(k)) * v;
            p.rect(X - w / 2, Y + (static_cast<float>(k) - 0.5f) * v, w, v, cor);
        }
    } else {
        // Any other style draws four arms that begin G away from the centre; style 1 adds the
        // centre dot.
        p.rect(X - v / 2, Y - G - L, v, L, cor);
        p.rect(X - v / 2, Y + G, v, L, cor);
        p.rect(X - G - L, Y - v / 2, L, v, cor);
        p.rect(X + G, Y - v / 2, L, v, cor);
        if (c.crosshair == 1) p.rect(X - v / 2, Y - v / 2, v, v, cor);
    }
}

void draw_scope_overlay(Canvas& c, float W, float H, std::string_view scope, std::int32_t kind) {
    const std::string nome = fmt::format("{}.png", scope);
    // Asked for on each call before the lookup; until the picture is there nothing of the scope is
    // drawn.
    c.request_hud_image(nome);
    const auto it = c.images.find(nome);
    if (it == c.images.end()) return;
    const float iw = static_cast<float>(it->second.width), ih = static_cast<float>(it->second.height);
    // The scope keeps a 4:3 shape at full height and J is what remains on each side: at 1920 x
    // 1080, Hs is 1440 and J is 240.
    const float Hs = std::round(4 * H / 3), J = std::round((W - Hs) / 2);
    if (J > 0) {
        // The side strips stretch the picture's first texel column, so they continue its left edge
        // without a visible join.
        c.quads.push_back(quad(nome, 0, 0, J, H, 0, 0, 1 / iw, 768 / ih, kBranco));
        c.quads.push_back(quad(nome, W - J, 0, J, H, 0, 0, 1 / iw, 768 / ih, kBranco));
    }
    c.quads.push_back(quad(nome, J, 0, Hs / 2, H, 0, 0, 512 / iw, 768 / ih, kBranco));
    // The picture holds just the left half of the scope, 512 x 768 texels; swapping the horizontal
    // coordinates mirrors it for the right.
    c.quads.push_back(quad(nome, J + Hs / 2, 0, Hs / 2, H, 512 / iw, 0, 0, 768 / ih, kBranco));
    struct Reticulo {
        std::int32_t kind;
        float x, y, lado;
    };
    // Where each kind's reticle lies in the scope picture: left, top and side in texels. A kind
    // that is not listed gets no reticle.
    static constexpr std::array<Reticulo, 4> tabela{{{2, 0, 768, 32}, {4, 4, 773, 46}, {6, 0, 768, 32}, {10, 0, 768, 34}}};
    for (const Reticulo& r : tabela) {
        if (r.kind != kind) continue;
        const float R = hud_scale(H) * r.lado;
        c.quads.push_back(quad(nome, W / 2 - R / 2, H / 2 - R / 2, R, R, r.x / iw, r.y / ih, (r.x + r.lado) / iw,
                               (r.y + r.lado) / ih, kBranco));
    }
}

void draw_grenade_markers(Canvas& c, pintor::UiPainter& p, std::span<const std::pair<float, float>> alvos) {
    const float cx = p.width / 2, cy = p.height / 2, s = hud_scale(p.height);
    // Each target is an angle and a distance, and at most the first 16 are drawn.
    for (const auto& [a, d] : alvos.first(std::min<std::size_t>(alvos.size(), 16))) {
        // Angle 0 is straight up and grows clockwise, hence the minus on the cosine: pi / 2 puts
        // the marker to the right.
        const float px = cx + std::sin(a) * 100 * s, py = cy - std::cos(a) * 100 * s;
        c.draw_image_part(HUD_ATLAS, {0, 0, 64, 64}, px - 32 * s, py - 32 * s, 64 * s, 64 * s, kBranco);
        // The arrow sits 35 units further out along the same direction and is turned by the same
        // angle, so it points away from the centre.
        c.draw_atlas_rotated({0, 64, 32, 32}, px + std::sin(a) * 35 * s, py - std::cos(a) * 35 * s, 32 * s, 32 * s, a,
                             kBranco);
        const std::string t = fmt::format("{:.1f}M", d);
        const float tw = p.measure(t, 12 * s);
        p.text(t, px - tw / 2 + 1, py + 32 * s + 1, 12 * s, preto(0.8f));
        p.text(t, px - tw / 2, py + 32 * s, 12 * s, kClaro);
    }
}

void Canvas::draw_damage_indicators(float W, float H, float yaw, bool cleared, float dt) {
    // Drops the pending marks at once instead of letting them fade.
    if (cleared) {
        damage_dirs.clear();
        return;
    }
    // Alpha is on a 0 to 255 scale here, so a full mark lasts 2.55 s; it is divided by 255 when
    // drawn.
    for (DamageDir& d : damage_dirs) d.alpha -= 100 * dt;
    // The negated test also removes a NaN alpha, which `<= 0` would keep for good.
    std::erase_if(damage_dirs, [](const DamageDir& d) { return !(d.alpha > 0); });
    if (damage_dirs.empty()) return;
    const float s = hud_scale(H);
    // The size follows the screen height, H / 768, but is held between 0.6 and 1.2 times the HUD
    // scale.
    const float l = s * std::clamp(H / (s * kRefH), 0.6f, 1.2f);
    for (const DamageDir& d : damage_dirs) {
        const float t = d.angle;
        // The two arguments reduce to sin(t - yaw) and -cos(t - yaw): an angle equal to the yaw
        // lands at the bottom of the screen and the opposite one at the top. Recomputed each
        // frame, so the marks swing as the player turns.
        const float r = std::atan2(std::cos(yaw) * std::sin(t) - std::sin(yaw) * std::cos(t),
                                   -std::sin(t) * std::sin(yaw) - std::cos(t) * std::cos(yaw));
        draw_atlas_rotated({1, 203, 160, 202}, W / 2 + std::sin(r) * 140 * l, H / 2 - std::cos(r) * 140 * l, 160 * l,
                           202 * l, r, {1, 1, 1, d.alpha / 255});
    }
}

void draw_respawn_screen(Canvas& c, pintor::UiPainter& p, float progress, std::uint32_t seconds,
                         std::string_view key) {
    const float W = p.width, H = p.height;
    const float k = H / kRefH, x0 = (W - kRefW * k) / 2;
    // A 3 x 3 frame as x, y, width and height: fixed 10-unit corners around a stretched middle,
    // 416 x 70 in all. The index of a piece is also its image number, so the order matters.
    static constexpr std::array<std::array<float, 4>, 9> pecas{{{0, 0, 10, 10},
                                                                {10, 0, 396, 10},
                                                                {406, 0, 10, 10},
                                                                {0, 10, 10, 50},
                                                                {10, 10, 396, 50},
                                                                {406, 10, 10, 50},
                                                                {0, 60, 10, 10},
                                                                {10, 60, 396, 10},
                                                                {406, 60, 10, 10}}};
    for (std::size_t i = 0; i < pecas.size(); ++i)
        c.draw_image_scaled(fmt::format("{}Frame_33/ss_{}.png", kGenAssets, i), x0, k, 302 + pecas[i][0],
                            590 + pecas[i][1], pecas[i][2], pecas[i][3], kBranco);

    const float px = 10 * k;
    // Writes one centred line made of three differently coloured parts. The widths must all be
    // known before the first part is drawn, so they are measured in a pass of their own.
    const auto linha = [&](float y, std::array<std::pair<std::string, Rgba>, 3> partes) {
        float total = 0;
        std::array<float, 3> larg{};
        for (std::size_t i = 0; i < 3; ++i) total += larg[i] = p.measure(partes[i].first, px);
        float x = x0 + 510 * k - total / 2;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& [t, cor] = partes[i];
            // Five dark copies around the text form its outline; they take the part's alpha and go
            // first so that the text lies on top.
            for (const auto& [dx, dy] :
                 {std::pair{1.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}})
                p.text(t, x + dx, y + dy, px, preto(cor[3]));
            p.text(t, x, y, px, cor);
            x += larg[i];
        }
    };
    linha(607 * k, {{{"Você retornará em breve. Durante ", kClaro},
                     {std::to_string(seconds), kDestaque},
                     {" segundos você será invulnerável.", kClaro}}});
    linha(623 * k, {{{"Aperte a tecla [", kClaro}, {std::string(key), kDestaque}, {"] para trocar de arma.", kClaro}}});

    const std::string_view titulo = "R E S P A W N";
    contornado(p, titulo, x0 + 513 * k - p.measure(titulo, 14 * k) / 2, 700 * k, 14 * k, kClaro);
    p.rect(x0 + 309 * k, 726 * k, 405 * k, 15 * k, preto(0.55f));
    // The bar's width follows the progress, clamped to 0 to 1: 0.4 gives 162 of the 405 units.
    c.draw_image_scaled(fmt::format("{}4T_Progress01/ss_1.png", kGenAssets), x0, k, 309, 726,
                        405 * std::clamp(progress, 0.0f, 1.0f), 15, kBranco);
}

// Meant to be called on each frame. It returns a sound path just on the frames where one should
// start and none otherwise, so the caller can play whatever comes back.
std::optional<std::string> draw_mission_countdown(Canvas& c, pintor::UiPainter& p, std::uint32_t n) {
    const lib::Instante agora = lib::relogio()->agora();
    if (n >= 1 && n <= 3) {
        std::optional<std::string> som;
        // A new number restarts the animation clock and yields its sound; the same number on later
        // frames yields none.
        if (n != c.countdown_shown) {
            c.countdown_shown = n;
            c.created = agora;
            som = n == 1 ? fmt::format("{}ui_mission_countdown.wav", kSnd)
                         : fmt::format("{}ui_mission_countdown_{}.wav", kSnd, n);
        }
        const float e = Segundos(agora - c.created).count();
        // Runs from 1 to 0 over the first 0.1 s: the digit shrinks from 11 times its size to 1
        // while its alpha rises from 0 to 1. At 0.05 s it is 6 times as large and half visible.
        const float u = std::clamp(1 - e / 0.1f, 0.0f, 1.0f);
        const float z = 10 * u + 1;
        p.rect(0, 0, p.width, p.height, preto(0.6f));
        const float lado = z * hud_scale(p.height) * 110;
        // The digits lie side by side, 110 texels each, with \"1\" in the first column.
        c.draw_image_part("km/count_110.png", {static_cast<float>(n - 1) * 110, 0, 110, 110}, p.width / 2 - lado / 2,
                          0.3f * p.height - lado / 2, lado, lado, {1, 1, 1, 1 - u});
        return som;
    }
    if (c.countdown_shown == 0) return std::nullopt;
    // Cleared so that the start announcement comes once, on the first call outside 1 to 3 after a
    // number was shown.
    c.countdown_shown = 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(agora - c.created).count();
    // Picks one of three announcements from the nanoseconds since the last number, which serves as
    // a cheap random choice; the result is 1 to 3.
    const auto k = static_cast<std::int64_t>(std::abs(ns % 1'000'000'000) % 3 + 1);
    return fmt::format("{}mv_ann_start_mission_{}.wav", kSnd, k);
}

std::optional<Rgba> nick_color(std::uint64_t effect, double t) {
    // The effect is packed in bytes from the lowest: mode, first colour, second colour, speed.
    // 0x10020102 is mode 2 between colours 1 and 2 at speed 16.
    const auto modo = static_cast<std::uint8_t>(effect), i1 = static_cast<std::uint8_t>(effect >> 8),
               i2 = static_cast<std::uint8_t>(effect >> 16), vel = static_cast<std::uint8_t>(effect >> 24);
    // Speed is in eighths, so 8 is normal and 16 twice as fast; 0 also means normal, which avoids
    // dividing by zero below.
    const double e = vel == 0 ? 1.0 : vel / 8.0;
    const std::vector<Rgba>* pal = nick_palette();
    // Gives none without a palette or for an index past its end, and the caller then falls back to
    // its own colours.
    const auto cor = [&](std::uint8_t i) -> std::optional<Rgba> {
        if (!pal || i >= pal->size()) return std::nullopt;
        return (*pal)[i];
    };
    const auto mistura = [](const Rgba& a, const Rgba& b, double f) {
        Rgba r{0, 0, 0, 1};
        for (std::size_t k = 0; k < 3; ++k) r[k] = static_cast<float>(a[k] + f * (b[k] - a[k]));
        return r;
    };
    const auto c1 = cor(i1);
    switch (modo) {
        case 1: return c1;
        case 5: {
            // Mode 5 needs no palette and ignores the speed: 30 steps of 100 ms make a 3 s rainbow
            // of six segments. At t = 1250, n is 12, g is 2 and h is 0.4, which gives (0, 1, 0.4).
            const int n = static_cast<int>(std::floor(std::fmod(t, 3000.0) / 100));
            const int g = n * 6 / 30;
            const float h = static_cast<float>(n) * 6.0f / 30.0f - static_cast<float>(g);
            static constexpr auto q = [](float v) { return std::floor(v * 255) / 255; };
            const std::array<Rgba, 6> seg{{{1, h, 0, 1}, {1 - h, 1, 0, 1}, {0, 1, h, 1}, {0, 1 - h, 1, 1}, {h, 0, 1, 1},
                                           {1, 0, 1 - h, 1}}};
            // The clamp keeps the index inside the array for a negative time.
            const Rgba& c = seg[static_cast<std::size_t>(std::clamp(g, 0, 5))];
            return Rgba{q(c[0]), q(c[1]), q(c[2]), 1};
        }
        case 2: case 3: case 4: break;
        default: return std::nullopt;
    }
    // Modes 2 to 4 move between two colours, so both have to exist.
    const auto c2 = cor(i2);
    if (!c1 || !c2) return std::nullopt;
    if (modo == 2) {
        // A smooth cosine swing: the first colour at the start of the period, the second half way
        // and back again, 2 s at normal speed.
        const double P = 2000 / e;
        return mistura(*c1, *c2, 0.5 - 0.5 * std::cos(2 * std::numbers::pi * std::fmod(t, P) / P));
    }
    // Mode 3 switches abruptly, every 600 ms at normal speed.
    if (modo == 3) return static_cast<std::int64_t>(std::floor(t / (600 / e))) % 2 == 0 ? *c1 : *c2;
    // Mode 4 is a straight ramp up and down over 1.8 s at normal speed, an even mix at a quarter
    // of the way.
    const double P = 1800 / e, qq = std::fmod(t, P) / P;
    return mistura(*c1, *c2, qq < 0.5 ? 2 * qq : 2 - 2 * qq);
}

std::pair<float, float> draw_nick(pintor::UiPainter& p, std::string_view text, float x, float y, float size,
                                  std::int64_t palette, std::uint64_t effect, std::uint64_t star, const Rgba& base,
                                  NickOutline& outline) {
    static constexpr std::string_view kEstrela = "\u2605 ";
    const Rgba ouro{1, 200 / 255.0f, 58 / 255.0f, base[3]};
    float nx = x;
    // Stars 1 and 2 put a glyph before the name and push the name to the right by its measured
    // width.
    if (star == 1 || star == 2) {
        const Rgba cor = star == 1 ? Rgba{207 / 255.0f, 227 / 255.0f, 1, base[3]} : ouro;
        p.text(kEstrela, x, y + 1, size, preto(base[3]));
        p.text(kEstrela, x, y, size, cor);
        nx = x + p.measure(kEstrela, size);
    }
    Rgba nome = base;
    // Index 0 and indexes past the palette keep the base colour. The palette replaces the hue
    // alone; the alpha stays the caller's, so fading still works.
    if (const auto* pal = nick_palette(); palette >= 1 && pal && static_cast<std::uint64_t>(palette) < pal->size()) {
        const Rgba& c = (*pal)[static_cast<std::size_t>(palette)];
        nome = {c[0], c[1], c[2], base[3]};
    }
    // The order matters: the four diagonals must come last, since subspan(4) takes them from here.
    static constexpr std::array<std::pair<float, float>, 8> kOito{
        {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}}};
    const std::span<const std::pair<float, float>> diagonais = std::span(kOito).subspan(4);
    std::span<const std::pair<float, float>> copias;
    // The outline is chosen by precedence: effect, then star 2, then the caller's own outline. The
    // first two use just the diagonal copies.
    if (effect != 0) {
        // One start for every effect of the process, taken at the first one drawn.
        static const lib::Instante inicio = lib::relogio()->agora();
        const double t = std::chrono::duration<double, std::milli>(lib::relogio()->agora() - inicio).count();
        if (const auto c = nick_color(effect, t)) {
            // `outline` is written back to the caller, so the colour set here remains in it after
            // the call.
            outline.colour = *c;
            copias = diagonais;
        } else if (outline.enabled) {
            copias = kOito;
        }
    } else if (star == 2) {
        outline.colour = {ouro[0], ouro[1], ouro[2], 0.55f};
        copias = diagonais;
    } else if (outline.enabled) {
        copias = kOito;
    }
    // Multiplied by the base alpha so that the outline fades together with the name.
    const Rgba sombra{outline.colour[0], outline.colour[1], outline.colour[2], outline.colour[3] * base[3]};
    // The copies go before the name, which has to lie over them.
    for (const auto& [dx, dy] : copias) p.text(text, nx + dx, y + dy, size, sombra);
    p.text(text, nx, y, size, nome);
    // The width includes the star, so the caller can place what follows the nick directly after
    // it.
    return {nx - x + p.measure(text, size), size};
}

}  // namespace hud
