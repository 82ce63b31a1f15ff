// The HUD's minimap, kill feed and kill marks. The minimap turns the map picture around the
// player; the kill feed hangs from the window's right edge; the kill marks take one queued
// mark at a time, show its banner and fly its badge into the row at the bottom.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "hud/hud_interno.hpp"

namespace hud {

using V2 = std::array<float, 2>;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Window y grows downwards, so a positive angle turns clockwise on screen: {1, 0} turned by pi/2
// becomes {0, 1}, which points down.
V2 girar(V2 v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v[0] * c - v[1] * s, v[0] * s + v[1] * c};
}
V2 mais(V2 a, V2 b) { return {a[0] + b[0], a[1] + b[1]}; }

// The zero size given to `quad` is only a placeholder, since the corners are replaced at once.
// `cantos` must keep its order of top left, top right, bottom right, bottom left, or the picture
// comes out mirrored or twisted.
CanvasQuad quad_livre(std::string_view nome, const std::array<V2, 4>& cantos, const Rgba& cor,
                      std::optional<gfx::ClipRect> clip) {
    CanvasQuad q = interno::quad(nome, 0, 0, 0, 0, 0, 0, 1, 1, cor);
    q.quad.corners = cantos;
    q.clip = clip;
    return q;
}

}  // namespace

// The differences are player minus point because the map picture runs against both world axes.
// With theta 0, k 1 and ratio 2, a point 10 units further along x lands 20 pixels left of
// `centre`.
std::array<float, 2> minimap_point(const MinimapRecord& rec, float px, float pz, float theta, float k,
                                   std::array<float, 2> centre, float x, float z) {
    return mais(centre, girar({k * rec.ratio * (px - x), k * rec.ratio * (pz - z)}, theta));
}

namespace interno {

// ---- Minimap ------------------------------------------------------------------------------

void minimapa(Canvas& c, pintor::UiPainter& p, const MinimapBlock& m, float dt) {
    const float s = p.height / 768;
    c.draw_image_scaled("oficial/mm_bg.png", 0, s, 5, 5, 164, 181, kBranco);
    c.request_minimap(m.map);
    // Timers run down before the revealed enemies are set back to 3 seconds, so an enemy still in
    // sight keeps the full time. Run-out entries stay in the map with a value of zero or less,
    // which is why drawing tests the time as well as the name.
    for (auto& [nome, t] : c.minimap_reveals) t -= dt;
    for (const MinimapEnemy& e : m.enemies)
        if (e.revealed) c.minimap_reveals.insert_or_assign(e.name, 3.0f);

    const std::string figura = "mm:" + m.map;
    const auto img = c.images.find(figura);
    const auto rec = c.minimap_info.find(m.map);
    // Without both the picture and its record, only the background and the two buttons are drawn,
    // and `minimap_rect` is left as it was. The reveal timers above have advanced all the same.
    if (img != c.images.end() && rec != c.minimap_info.end()) {
        const MinimapRecord& r = rec->second;
        const gfx::ClipRect clip{9 * s, 9 * s, 153 * s, 153 * s};
        c.minimap_rect = {clip.x, clip.y, clip.w, clip.h};
        // The middle of the clip square, 9 + 153 / 2 = 85.5, which is where the player stands.
        const V2 C{85.5f * s, 85.5f * s};
        const float k = 0.8f * s;
        // The player's position in pixels of the map picture; everything else is placed relative
        // to it.
        const V2 o{r.cx - r.ratio * m.x, r.cy - r.ratio * m.z};
        // With `c.minimap` set the map keeps a fixed direction; otherwise it turns with the player
        // so that his view points up.
        const float theta = c.minimap ? 0.0f : m.yaw + kPi;
        const auto P = [&](V2 q) { return mais(C, girar({k * (q[0] - o[0]), k * (q[1] - o[1])}, theta)); };
        const float w = static_cast<float>(img->second.width), h = static_cast<float>(img->second.height);
        // The whole picture is placed, turned and scaled, and the clip cuts it down to the frame,
        // so no texture coordinates need working out.
        c.quads.push_back(quad_livre(figura, {P({0, 0}), P({w, 0}), P({w, h}), P({0, h})}, kBranco, clip));

        const auto deslocamento = [&](float x, float z) {
            return V2{k * (r.cx - r.ratio * x - o[0]), k * (r.cy - r.ratio * z - o[1])};
        };
        // An arrow whose top points along `heading`, at a world point.
        const auto seta = [&](std::string_view nome, float x, float z, float heading) {
            // This equals pi - heading. At heading 0 the arrow turns by pi and points down the
            // picture, which is world -z, as the picture's y falls while z grows.
            const float psi = std::atan2(std::cos(heading), std::sin(heading)) + kPi / 2;
            const V2 d = deslocamento(x, z);
            std::array<V2, 4> cantos{V2{-5 * k, -11 * k}, V2{5 * k, -11 * k}, V2{5 * k, 11 * k}, V2{-5 * k, 11 * k}};
            // The order matters: the arrow turns about its own middle, moves to its place on the
            // map, and then turns with the map about the player.
            for (V2& q : cantos) q = mais(C, girar(mais(girar(q, psi), d), theta));
            c.quads.push_back(quad_livre(nome, cantos, kBranco, clip));
        };
        // Allies, then enemies, labels and the player's own arrow, so that later quads are pushed
        // after the ones they may overlap.
        for (const MinimapAlly& a : m.allies) {
            if (a.dead) {
                const V2 d = deslocamento(a.x, a.z);
                std::array<V2, 4> cantos{V2{-6 * k, -6 * k}, V2{6 * k, -6 * k}, V2{6 * k, 6 * k}, V2{-6 * k, 6 * k}};
                for (V2& q : cantos) q = mais(C, girar(mais(d, q), theta));
                c.quads.push_back(quad_livre("oficial/mm_dead.png", cantos, kBranco, clip));
            } else {
                seta("oficial/mm_ally.png", a.x, a.z, a.heading);
            }
        }
        if (!m.enemies.empty() && !c.minimap_reveals.empty())
            for (const MinimapEnemy& e : m.enemies)
                if (auto t = c.minimap_reveals.find(e.name); t != c.minimap_reveals.end() && t->second > 0)
                    seta("oficial/mm_red.png", e.x, e.z, e.heading);
        for (const MinimapLabel& l : m.labels) {
            // Only the anchor point turns with the map; the text itself stays upright.
            const V2 q = minimap_point(r, m.x, m.z, theta, k, C, l.x, l.z);
            // The text calls take no clip rectangle, so a label whose anchor lies outside the
            // frame is dropped whole.
            if (q[0] < clip.x || q[1] < clip.y || q[0] > clip.x + clip.w || q[1] > clip.y + clip.h) continue;
            const float tam = 14 * k, larg = p.measure(l.text, tam);
            const float x = q[0] - larg / 2, y = q[1] - 0.6f * tam, d = 1.5f * s;
            for (const auto& [dx, dy] : {V2{d, 0}, V2{-d, 0}, V2{0, d}, V2{0, -d}, V2{d, d}, V2{-d, -d}, V2{d, -d},
                                         V2{-d, d}})
                p.text(l.text, x + dx, y + dy, tam, preto(1));
            p.text(l.text, x, y, tam, l.red ? Rgba{1, 0.188f, 0.188f, 1} : Rgba{1, 0.827f, 0.290f, 1});
        }
        if (!m.dead) {
            // On a turning map this comes to 0 and the arrow points straight up. On a fixed map it
            // is -pi - yaw, the same turn as `seta` gives a heading equal to the yaw.
            const float phi = theta - kPi - m.yaw;
            std::array<V2, 4> cantos{V2{-8.5f * k, -17.25f * k}, V2{8.5f * k, -17.25f * k}, V2{8.5f * k, 17.25f * k},
                                     V2{-8.5f * k, 17.25f * k}};
            for (V2& q : cantos) q = mais(C, girar(q, phi));
            c.quads.push_back(quad_livre("oficial/mm_me.png", cantos, kBranco, clip));
        }
    }
    c.draw_image_scaled("oficial/plus.png", 0, s, 131, 165, 14, 14, kBranco);
    c.draw_image_scaled("oficial/minus.png", 0, s, 146, 165, 14, 14, kBranco);
}

// ---- Kill feed ----------------------------------------------------------------------------

void feed(Canvas& c, pintor::UiPainter& p, const std::vector<KillFeedRow>& linhas) {
    const float W = p.width, s = p.height / 768, f = 1.3f * s;
    const auto cor = [](std::int32_t equipe) {
        return equipe == 0 ? Rgba{252.0f / 255, 88.0f / 255, 88.0f / 255, 1} : Rgba{67.0f / 255, 182.0f / 255, 243.0f / 255, 1};
    };
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const KillFeedRow& l = linhas[i];
        // At a height of 768 the first row is at 64 + 1.3 * 29 = 101.7, and each further row is 39
        // lower.
        const float y = s * (64 + 1.3f * (30 * static_cast<float>(i + 1) - 1));
        if (l.highlight && c.loaded("km/feed_bg.png"))
            c.quads.push_back(quad("km/feed_bg.png", W - 319 * f, y - 8 * f, 320 * f, 28 * f, 0, 0, 1, 1, kBranco));
        const float tam = 11 * f;
        const float wv = p.measure(l.victim, tam), wk = p.measure(l.killer, tam);
        const float xv = W - 15 * f - wv;
        contornado(p, l.victim, xv, y, tam, cor(l.victim_team));
        float xk = 0;
        // A kill without a positive item id has no icon to show, so a ">" takes its place and less
        // room is left between the names.
        if (l.item <= 0) {
            p.text(">", xv - 20.4f * f + 1, y + 1, tam, preto(0.64f));
            p.text(">", xv - 20.4f * f, y, tam, {1, 1, 1, 0.8f});
            xk = xv - 34 * f;
        } else {
            const std::string icone = fmt::format("/rml/items/{}.png", l.item);
            c.request_image(icone, icone);
            c.push_image(icone, xv - 100 * f, y - 10 * f, 100 * f, 36 * f, kBranco);
            xk = xv - 100 * f;
        }
        contornado(p, l.killer, xk - wk, y, tam, cor(l.killer_team));
        // A head shot takes precedence: a row with both a head shot and a tag shows only the head
        // shot badge.
        if (l.head_shot) {
            if (l.item <= 0) c.push_image("km/feed_hs.png", xv - 48.4f * f, y - 12 * f, 33 * f, 22.8f * f, {1, 1, 1, 0.85f});
            else c.push_image("km/feed_hs.png", xv - 75 * f, y - 9 * f, 55 * f, 38 * f, kBranco);
        } else if (!l.tag.empty()) {
            const std::string t = fmt::format("({})", l.tag);
            const float tt = 9 * f, x = xk - wk - p.measure(t, tt) - 4 * f;
            p.text(t, x + 1, y + 2 * f + 1, tt, preto(0.64f));
            p.text(t, x, y + 2 * f, tt, {0.8f, 0.85f, 0.9f, 0.8f});
        }
    }
}

// ---- Kill marks ---------------------------------------------------------------------------

namespace {

// A step down to a floor or up to a ceiling, landing on it exactly (the state tests compare).
float baixar(float v, float passo, float piso) { return std::max(v - passo, piso); }
float subir(float v, float passo, float teto) { return std::min(v + passo, teto); }

// Takes the next mark only when both the banner and the badge of the last one have let go of their
// slots. `faixa` frees the first and `insignias` the second. A negative icon or kind means the
// mark has no such part, and that slot then stays free.
void tomar_marca(Canvas& c) {
    if (!(c.mark_slot_free && c.icon_slot_free) || c.pending_marks.empty()) return;
    KillMark m = std::move(c.pending_marks.front());
    c.pending_marks.pop_front();
    if (m.icon >= 0) {
        // The row holds nine badges at most. Dropping the oldest lowers the index of the others by
        // one, which moves the settled ones a place to the left.
        if (c.kill_icons.size() >= 9) c.kill_icons.erase(c.kill_icons.begin());
        c.kill_icons.push_back(KillIcon{m.icon, m.count, 0, 0, 0, 0, 0, 0});
        c.icon_slot_free = false;
    }
    if (m.kind >= 0) {
        // `m` is moved from here, so its icon and count have to be read above.
        c.shown_marks.push_back(std::move(m));
        c.mark_slot_free = false;
    }
}

// Runs the banner: it shrinks quickly into place, holds for one second and then fades over a third
// of a second. Only at the end of the fade is the slot freed, so the next mark is taken on the
// following call.
void faixa(Canvas& c, pintor::UiPainter& p, float dt, float km) {
    const float W = p.width, H = p.height;
    c.mark_timer -= dt;
    if (c.mark_timer <= 0) {
        if (c.current_mark) {
            c.mark_alpha = std::max(c.mark_alpha - 3 * dt, 0.0f);
            if (c.mark_alpha == 0) {
                c.current_mark.reset();
                c.mark_slot_free = true;
                c.mark_timer = 0;
            }
        }
        if (!c.shown_marks.empty()) {
            c.current_mark = std::move(c.shown_marks.front());
            c.shown_marks.pop_front();
            // The scale falls by 25 per second, so going from 2.5 to 1 takes 0.06 seconds.
            c.mark_alpha = 1, c.mark_timer = 1.0f, c.steps_shown = 0, c.step_timer = 0.25f, c.mark_scale = 2.5f;
        }
    }
    if (!c.current_mark) return;
    c.mark_scale = std::max(c.mark_scale - 25 * dt, 1.0f);
    const KillMark& m = *c.current_mark;
    if (!m.steps.empty()) {
        const std::uint64_t n = m.steps.size();
        c.step_timer -= dt;
        // `steps_shown` is the index of the newest visible step, not a count: at 0 the first is
        // already on screen. Each wait is a quarter of the banner time left, so the steps quicken:
        // 0.25 seconds, then about 0.19.
        if (c.step_timer <= 0 && c.steps_shown + 1 < n) {
            ++c.steps_shown;
            c.step_timer = 0.25f * c.mark_timer;
        }
        // During the fade the banner time is zero or negative; the 1 keeps the division below
        // valid.
        const float D = 0.25f * c.mark_timer > 0 ? 0.25f * c.mark_timer : 1;
        for (std::uint64_t j = 0; j <= std::min(c.steps_shown, n - 1); ++j) {
            // When a second step appears, the timer equals D: the new step starts at offset 0 and
            // the first at 50, where it already stood. As the timer runs out they slide left to 50
            // and 100, so nothing jumps.
            const float o = c.steps_shown == 0 ? 50
                                               : 50 * static_cast<float>(c.steps_shown - j + 1) -
                                                     50 * std::max(c.step_timer, 0.0f) / D;
            const std::string t = fmt::format("+{}%", m.steps[j]);
            const float x = W / 2 + 190 * km - o * km, y = H / 2 - 190 * km;
            p.text(t, x + 1, y + 1, 18 * km, preto(0.8f * c.mark_alpha));
            p.text(t, x, y, 18 * km, {0.86f, 0.86f, 0.86f, c.mark_alpha});
        }
    }
    const int folha = m.kind < 20 ? 1 : (m.kind < 40 ? 2 : 3);
    const std::string nome = fmt::format("km/loc_kill_message_0{}.png", folha);
    // The timers have already moved on, so a sheet that is not loaded hides the banner without
    // holding up the queue.
    if (!c.loaded(nome)) return;
    // Each sheet has two columns of cells, 102 pixels high in a 1024 pixel texture. Kind 27 is on
    // sheet 2, cell 7: column 1, row 3, so u0 is 0.5 and v0 is 306 / 1024.
    const int cel = m.kind % 20, col = cel % 2, lin = cel / 2;
    const float u0 = static_cast<float>(col) * 0.5f, v0 = static_cast<float>(lin) * 102.0f / 1024;
    const float w = 512 * c.mark_scale * km, h = 102 * c.mark_scale * km;
    const float cx = W / 2 + 11 * km, cy = H / 2 - 205 * km;
    c.quads.push_back(quad(nome, cx - w / 2, cy - h / 2, w, h, u0, v0, u0 + 0.5f, v0 + 0.099609375f,
                           {1, 1, 1, c.mark_alpha}));
}

// Steps every badge through its states, then draws the glow and the badges. State 0 sets up, 1
// shrinks at the centre, 2 flies down while fading out, 3 swells in the row, 4 shrinks to its
// final size, 5 rests. x and y are the badge's centre, and alpha runs from 0 to 255.
void insignias(Canvas& c, pintor::UiPainter& p, float dt, float km, float t) {
    const float W = p.width, H = p.height, wr = W / 1024, s = H / 768;
    bool brilho = false;
    const auto canto = [](const KillIcon& k) { return V2{k.x - k.w / 2, k.y - k.h / 2}; };
    const auto no_canto = [](KillIcon& k, V2 tl) { k.x = tl[0] + k.w / 2, k.y = tl[1] + k.h / 2; };
    const V2 destino{W / 2, H - 65 * km};
    for (std::size_t i = 0; i < c.kill_icons.size(); ++i) {
        KillIcon& k = c.kill_icons[i];
        if (k.state == 0) {
            k.x = W / 2, k.y = H / 2 - 112 * km, k.w = 520 * wr, k.h = 560 * s, k.alpha = 0;
            c.glow_alpha = 255, c.glow_w = 56 * wr, c.glow_h = 56 * s, c.glow_x = W / 2 - 3 * km;
            c.glow_y = H / 2 - 117 * km;
            k.state = 1;
        }
        const auto crescer_brilho = [&] {
            c.glow_w = std::min(c.glow_w + 240 * t * dt, 80 * wr);
            c.glow_h = std::min(c.glow_h + 240 * t * dt, 80 * s);
        };
        switch (k.state) {
        case 1:
            k.w = baixar(k.w, 4160 * t * dt, 52 * wr), k.h = baixar(k.h, 4480 * t * dt, 56 * s);
            k.alpha = subir(k.alpha, 500 * dt, 200);
            if (k.alpha > 20) brilho = true;
            c.glow_alpha = std::max(c.glow_alpha - 300 * dt, 0.0f);
            crescer_brilho();
            // All three must have arrived; the alpha alone needs 200 / 500 = 0.4 seconds.
            if (k.w == 52 * wr && k.h == 56 * s && k.alpha == 200) k.state = 2;
            break;
        case 2: {
            // The corner is read before the size changes, because the flight moves the top left
            // corner and not the centre.
            V2 tl = canto(k);
            k.w = baixar(k.w, 260 * t * dt, 6 * t), k.h = baixar(k.h, 280 * t * dt, 7 * t);
            k.alpha = std::max(k.alpha - 1100 * dt, 0.0f);
            c.glow_alpha = std::max(c.glow_alpha - 700 * dt, 0.0f);
            crescer_brilho();
            // The share of the remaining way covered in this step, independent of frame rate: 0.1
            // for a 1/60 second step and 0.19 for 1/30, the same as two shorter steps.
            const float fr = 1 - std::pow(0.9f, 60 * dt);
            tl = {tl[0] + (destino[0] - tl[0]) * fr, tl[1] + (destino[1] - tl[1]) * fr};
            no_canto(k, tl);
            brilho = true;
            // The flight ends on size and alpha, not on arrival. The badge is invisible by then,
            // so state 3 can put it at the target without a visible jump.
            if (k.alpha == 0 && k.w == 6 * t && k.h == 7 * t) {
                k.state = 3;
                brilho = false;
            }
            break;
        }
        case 3:
            k.w = subir(k.w, 19 * 52 * km * dt, 104 * km), k.h = subir(k.h, 19 * 56 * km * dt, 112 * km);
            k.alpha = 255;
            no_canto(k, destino);
            if (k.w == 104 * km && k.h == 112 * km) k.state = 4;
            break;
        case 4:
            k.w = baixar(k.w, 19 * 52 * km * dt, 52 * km), k.h = baixar(k.h, 19 * 56 * km * dt, 56 * km);
            k.alpha = 255;
            no_canto(k, destino);
            if (k.w == 52 * km && k.h == 56 * km) {
                k.state = 5;
                c.icon_slot_free = true;
                // Counted only once settled, so the row does not spread out for a badge still in
                // flight. The cap matches the nine badges kept.
                c.settled_count = std::min<std::uint64_t>(c.settled_count + 1, 9);
            }
            break;
        case 5: {
            // Centres the row at 65 units a place: three badges stand at -65, 0 and 65 from
            // `destino`, two at -32.5 and 32.5. A lone badge rests exactly where states 3 and 4
            // left it.
            const std::uint64_t n = std::max<std::uint64_t>(c.settled_count, 1), h = n / 2;
            const float fi = static_cast<float>(i), fh = static_cast<float>(h);
            float x = 0;
            if (n % 2 == 1) x = W / 2 + 65 * km * (fi - fh);
            else if (i < h) x = W / 2 - 32.5f * km - 65 * km * (fh - fi - 1);
            else x = W / 2 + 32.5f * km + 65 * km * (fi - fh);
            k.w = 52 * km, k.h = 56 * km, k.alpha = 255, k.x = x + 26 * km, k.y = H - 37 * km;
            break;
        }
        default: break;
        }
    }
    if (brilho)
        c.push_image("km/mark_bg.png", c.glow_x - c.glow_w / 2, c.glow_y - c.glow_h / 2, c.glow_w, c.glow_h,
                     {1, 1, 1, c.glow_alpha / 255});
    // Checked after the states have advanced, so the badge slot is still freed while the sheet is
    // not loaded.
    if (!c.loaded("km/marks.png")) return;
    for (const KillIcon& k : c.kill_icons) {
        // Icon 17 sits in cell 9, so the icons from 9 up are shifted by one: icon 9 is cell 10, in
        // column 2 of row 1.
        const int cel = k.icon == 17 ? 9 : (k.icon >= 9 ? k.icon + 1 : k.icon);
        // The sheet is 416 x 168 with 52 x 56 cells, eight to a row. The quad takes 51 x 55 of
        // them, leaving out the last column and row of pixels.
        const float u = static_cast<float>(cel % 8) * 52 / 416, v = static_cast<float>(cel / 8) * 56 / 168;
        const V2 tl = canto(k);
        c.quads.push_back(quad("km/marks.png", tl[0], tl[1], k.w, k.h, u, v, u + 51.0f / 416, v + 55.0f / 168,
                               {1, 1, 1, k.alpha / 255}));
        if (k.count >= 2 && k.state == 5) {
            const std::string t = std::to_string(k.count);
            const float tam = 25 * km, x = tl[0] + 39 * km - p.measure(t, tam) / 2, y = tl[1] + 60 * km - 1.15f * tam;
            p.text(t, x + 1, y + 1, tam, preto(0.8f));
            p.text(t, x, y, tam, {0.78f, 0.78f, 0.78f, 1});
        }
    }
}

}  // namespace

// The mark is taken first so that its banner and badge start in the same call. A slot freed by the
// two later steps is used on the next call.
void marcas(Canvas& c, pintor::UiPainter& p, float dt) {
    const float t = hud_scale(p.height), km = std::min(p.height / 768, t);
    tomar_marca(c);
    faixa(c, p, dt, km);
    insignias(c, p, dt, km, t);
}

}  // namespace interno
}  // namespace hud
