// The on-screen touch controls as drawn over the HUD, and the HUD editor: its commands on
// the live touch layout (with the copy that cancelling restores and the save to
// "toque_lay.json") and its panel of tabs and option buttons.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "grafico/i18n.hpp"
#include "hud/hud.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using hud::Rgba;
using toque::ControlRect;

constexpr float kRgb = 1.0f / 255;
using app::interno::kSmallFileLimit;

// Takes red, green and blue from 0 to 255 but alpha already from 0 to 1: 255, 210, 122 becomes
// about 1, 0.82, 0.48.
Rgba colour(float r, float g, float b, float a) { return {r * kRgb, g * kRgb, b * kRgb, a}; }

// Clamping means the last step may be shorter: 0.98 plus 0.05 stops at exactly 1.0, and repeated
// presses cannot leave the range.
float step_up(float v, float step, float top) { return std::min(v + step, top); }
float step_down(float v, float step, float bottom) { return std::max(v - step, bottom); }

// The two presets' ten rectangles, in this order.
constexpr std::array<std::string_view, 10> kPresetNames = {"fire", "fireL", "aim",  "jump", "crouch",
                                                          "reload", "nade", "kit", "knife", "swap"};
// Entry i belongs to name i of kPresetNames, here and in the next table, so a control added or
// moved must change all three arrays together.
constexpr std::array<ControlRect, 10> kPresetCodm = {{{0.84f, 0.60f, 0.21f}, {0.10f, 0.36f, 0.14f}, {0.94f, 0.44f, 0.12f},
                                                      {0.94f, 0.72f, 0.13f}, {0.87f, 0.88f, 0.12f}, {0.74f, 0.76f, 0.11f},
                                                      {0.71f, 0.50f, 0.10f}, {0.63f, 0.50f, 0.10f}, {0.57f, 0.87f, 0.10f},
                                                      {0.47f, 0.86f, 0.11f}}};
constexpr std::array<ControlRect, 10> kPresetFf = {{{0.83f, 0.56f, 0.24f}, {0.11f, 0.30f, 0.15f}, {0.93f, 0.36f, 0.13f},
                                                    {0.93f, 0.78f, 0.14f}, {0.81f, 0.86f, 0.12f}, {0.73f, 0.46f, 0.11f},
                                                    {0.66f, 0.80f, 0.11f}, {0.58f, 0.84f, 0.10f}, {0.43f, 0.86f, 0.10f},
                                                    {0.50f, 0.84f, 0.11f}}};

// Resets placement and firing options to a style. A name other than "codm" or "ff", such as the
// panel's "kv", leaves `btn` empty, so no control has a rectangle of its own. Opacity, gyroscope
// mode and gyroscope sensitivity keep the player's values.
void apply_preset(toque::TouchLayout& l, std::string_view name) {
    const bool codm = name == "codm", ff = name == "ff";
    l.btn.clear();
    if (codm || ff)
        for (std::size_t i = 0; i < kPresetNames.size(); ++i)
            l.btn[std::string(kPresetNames[i])] = codm ? kPresetCodm[i] : kPresetFf[i];
    // The preset's rectangles are what the next save writes, not the old file's.
    if (l.source.is_object()) l.source.erase("btn");
    l.hide.clear();
    l.leftFire = codm || ff;
    l.fireMode = codm ? toque::FireMode::Ads : toque::FireMode::Hip;
    l.sniperMode = ff ? toque::SniperMode::Tap : toque::SniperMode::Release;
    l.walkZone = 0.6f;
    l.gyroInvX = l.gyroInvY = false;
    l.stickMode = toque::StickMode::Float;
    l.crouchStand = l.aimDrag = true;
    l.auto_fire = false;
    l.fireAim = toque::FireAim::Both;
}

template <class E>
E next_of(E v) {
    // Works only for enums whose values are exactly 0, 1 and 2: 0 goes to 1, 1 to 2, and 2 back to
    // 0. An enum with another number of values needs its own step.
    return static_cast<E>((static_cast<int>(v) + 1) % 3);
}

// "tab" followed by an unsigned byte in decimal after an optional "+"; anything else is 0.
std::uint8_t tab_number(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return 0;
    unsigned v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the number cannot overflow however long the text is: "25"
        // passes, "256" gives 0.
        if (v > 255) return 0;
    }
    return static_cast<std::uint8_t>(v);
}

std::string tr(std::string_view t) { return std::string(i18n::translate(t).view()); }
// Each half is translated on its own, so the option names need only one translation entry whatever
// title stands before them.
std::string pair_label(std::string_view a, std::string_view b) { return fmt::format("{}: {}", tr(a), tr(b)); }

}  // namespace

std::string label_minus(std::string_view text) { return fmt::format("{} \u2212", tr(text)); }

// ---- Commands -------------------------------------------------------------------------------

void App::hud_editor_command(std::string_view cmd) {
    // Carries out one editor command, given without the "ed:" that the panel's buttons have in
    // front. Edits act on the layout in use, so the controls on screen change at once, and an
    // unknown command does nothing.
    input::InputState& in = input;
    toque::TouchLayout& l = in.layout;
    if (cmd == "open") {
        if (match) match->esc_menu = false;
        // The copy must be taken before the first edit, as it is what "x" puts back.
        editor_layout = l;
        in.edit_mode = true;
        in.selected_control.reset();
        in.drag_control.reset();
        // Drops touches and fire already under way, so that a finger held down when the editor
        // opens does not go on acting in the match.
        in.forget_touch_and_fire();
    } else if (cmd == "x") {
        // Without a copy the layout stays as it is. The copy is moved out, and clearing it
        // afterwards leaves no emptied layout behind for a later cancel.
        if (editor_layout) l = std::move(*editor_layout);
        editor_layout.reset();
        in.edit_mode = false;
    } else if (cmd == "ok") {
        // The edited layout stays in use either way; a save that fails is logged, not hidden.
        if (auto r = lib::write_file_atomic(cache_dir / "toque_lay.json", lib::json_dump(l.to_json())); !r)
            lib::log(fmt::format("editor do HUD: layout nao salvo: {}", r.error()));
        // Copies "toque_web_atual.json" over "toque_web.json" as part of the same save. When the
        // first cannot be read the second is left alone, and nothing is logged.
        if (auto web = lib::read_file(cache_dir / "toque_web_atual.json", kSmallFileLimit))
            if (auto r = lib::write_file_atomic(cache_dir / "toque_web.json", *web); !r)
                lib::log(fmt::format("editor do HUD: toque_web.json nao salvo: {}", r.error()));
        in.edit_mode = false;
        editor_layout.reset();
    } else if (cmd == "def") {
        // The copy from "open" is kept, so cancelling still brings back the layout from before the
        // reset. The same holds after a preset.
        l = toque::TouchLayout{};
    } else if (cmd.starts_with("pre:")) {
        apply_preset(l, cmd.substr(4));
    } else if (cmd == "sz-" || cmd == "sz+") {
        in.resize_selected_control(cmd == "sz+" ? 0.01f : -0.01f);
    } else if (cmd == "rst") {
        in.reset_selected_control();
    } else if (cmd == "hide") {
        // Toggles: erase returns 1 when the control was hidden and nothing more happens, or 0 when
        // it was not, and then it is inserted. Without a selected control the name is not read.
        if (in.selected_control && !l.hide.erase(*in.selected_control)) l.hide.insert(*in.selected_control);
    } else if (cmd == "al-") l.alpha = step_down(l.alpha, 0.05f, 0.2f);
    else if (cmd == "al+") l.alpha = step_up(l.alpha, 0.05f, 1.0f);
    else if (cmd == "gs-") l.gyroSens = step_down(l.gyroSens, 0.1f, 0.3f);
    else if (cmd == "gs+") l.gyroSens = step_up(l.gyroSens, 0.1f, 10.0f);
    else if (cmd == "wz-") l.walkZone = step_down(l.walkZone, 0.05f, 0.3f);
    else if (cmd == "wz+") l.walkZone = step_up(l.walkZone, 0.05f, 0.9f);
    else if (cmd == "gyro") l.gyro = next_of(l.gyro);
    else if (cmd == "fa") l.fireAim = next_of(l.fireAim);
    else if (cmd == "sm") l.sniperMode = next_of(l.sniperMode);
    else if (cmd == "ix") l.gyroInvX = !l.gyroInvX;
    else if (cmd == "iy") l.gyroInvY = !l.gyroInvY;
    else if (cmd == "lf") l.leftFire = !l.leftFire;
    else if (cmd == "ad") l.aimDrag = !l.aimDrag;
    else if (cmd == "fm") l.fireMode = l.fireMode == toque::FireMode::Ads ? toque::FireMode::Hip : toque::FireMode::Ads;
    else if (cmd == "cs") l.crouchStand = !l.crouchStand;
    else if (cmd == "stk")
        l.stickMode = l.stickMode == toque::StickMode::Fixed ? toque::StickMode::Float : toque::StickMode::Fixed;
    else if (cmd == "auto") l.auto_fire = !l.auto_fire;
    else if (cmd == "pn") in.editor_panel_top = !in.editor_panel_top;
    else if (cmd.starts_with("tab")) in.editor_tab = tab_number(cmd.substr(3));
}

// ---- Panel ----------------------------------------------------------------------------------

std::vector<std::vector<EditorItem>> App::hud_editor_rows() const {
    // Builds the option rows of the current tab from the live layout at each call, so labels and
    // highlights follow every command. An item holds label, action, highlight and weight. The
    // number of rows also sets the panel's height.
    const toque::TouchLayout& l = input.layout;
    using toque::FireAim, toque::SniperMode, toque::Gyro;
    switch (input.editor_tab) {
    case 0:
        return {{{"Padrão KV", "ed:pre:kv"}, {"Estilo Free Fire", "ed:pre:ff"}, {"Estilo CODM", "ed:pre:codm"}}};
    case 1: {
        const bool ads = l.fireMode == toque::FireMode::Ads;
        const std::string_view sniper = l.sniperMode == SniperMode::Release ? "Segurar mira, soltar atira"
                                        : l.sniperMode == SniperMode::Tap   ? "Toque: mira e atira"
                                                                            : "Atirar sem mirar";
        const std::string_view drag = l.fireAim == FireAim::Both    ? "Nos dois botões"
                                      : l.fireAim == FireAim::Right ? "Só no da direita (como o PUBG)"
                                                                    : "Em nenhum";
        return {{{pair_label("Fuzil / SMG / pistola", ads ? "Mirar ao atirar" : "Atirar sem mirar"), "ed:fm", ads},
                 {pair_label("Sniper", sniper), "ed:sm"}},
                {{"Botão de tiro na esquerda", "ed:lf", l.leftFire},
                 {"Tiro automático (atira quando a mira fica vermelha)", "ed:auto", l.auto_fire}},
                {{pair_label("Arrastar o FOGO mexe a mira", drag), "ed:fa", l.fireAim != FireAim::None, 1.4f},
                 {"Arrastar o botão MIRA mexe a mira", "ed:ad", l.aimDrag}}};
    }
    case 2: {
        const bool hidden = input.selected_control && l.hide.contains(*input.selected_control);
        const bool fixed = l.stickMode == toque::StickMode::Fixed;
        return {{{label_minus("Tamanho"), "ed:sz-"},
                 {fmt::format("{} +", tr("Tamanho")), "ed:sz+"},
                 {"Ocultar", "ed:hide", hidden},
                 {"Posição padrão", "ed:rst"}},
                {{label_minus("Transparência"), "ed:al-"},
                 {fmt::format("{:.0f}% +", l.alpha * 100), "ed:al+", false, 0.6f},
                 {pair_label("Analógico", fixed ? "Fixo" : "Flutuante (onde tocar)"), "ed:stk", fixed, 1.2f},
                 {"Levantar ao andar (depois de agachar)", "ed:cs", l.crouchStand, 1.2f}},
                {{label_minus("Andar devagar até"), "ed:wz-"},
                 {fmt::format("{:.0f}% +", l.walkZone * 100), "ed:wz+", false, 0.6f}}};
    }
    // Also covers a tab number above 3, so the panel has rows whatever number the "tab" command
    // stored.
    default: {
        const std::string_view gyro = l.gyro == Gyro::Off ? "Desligado" : l.gyro == Gyro::Ads ? "Só mirando" : "Sempre";
        return {{{pair_label("Giroscópio", gyro), "ed:gyro", l.gyro != Gyro::Off, 1.2f},
                 {label_minus("Sensib. giroscópio"), "ed:gs-"},
                 {fmt::format("{:.1f} +", l.gyroSens), "ed:gs+", false, 0.6f}},
                {{"Inverter giroscópio (lados)", "ed:ix", l.gyroInvX},
                 {"Inverter giroscópio (cima/baixo)", "ed:iy", l.gyroInvY}}};
    }
    }
}

// Height is the tab's rows plus two, for title and tabs. On a 2000 by 1000 screen a tab with 3
// rows gives h = 5 * 72 + 6 = 366 and w = 1080, so x is 460 and y is 604. At the bottom the lower
// edge stays at 97% of the height while tabs change.
std::array<float, 4> App::hud_editor_rect(float width, float height) const {
    const auto n = static_cast<float>(hud_editor_rows().size());
    const float w = 0.54f * width;
    const float h = (n + 2) * 0.072f * height + 6;
    const float y = input.editor_panel_top ? 0.05f * height : 0.97f * height - h;
    return {(width - w) / 2, y, w, h};
}

// Draws the panel from the same rows and rectangle that the App reports, from top to bottom: title
// row, tab row, then the option rows. Each button carries its "ed:" action.
void draw_hud_editor_panel(const App& a, pintor::UiPainter& p) {
    const float W = p.width, H = p.height;
    const auto rows = a.hud_editor_rows();
    const auto [x, y, w, h] = a.hud_editor_rect(W, H);
    const float u = lib::env::get("KV_TOQUE") ? std::max(hud::hud_scale(H), H / 411) : hud::hud_scale(H);
    // Reverses the sum in hud_editor_rect: less the 6 pixels of margin, the height is split over
    // the option rows and the two fixed ones. The two formulas must change together.
    const float rh = (h - 6) / static_cast<float>(rows.size() + 2);
    p.rect(x, y, w, h, {0.05f, 0.06f, 0.09f, 0.9f});

    const std::string line = a.input.selected_control
                                 ? fmt::format("{} {}", tr("Botão:"), *a.input.selected_control)
                                 : fmt::format("{} {}", tr("Botão:"), tr("toque num botão"));
    // The selection line goes above the panel when there is room, else below it. With H = 822 and
    // u = 2 a panel at the top has y = 41.1, less than the 60 needed, so the line moves under it.
    p.text_outlined(line, x, 30 * u < y ? y - 18 * u : y + h + 4 * u, 13 * u, {0.37f, 0.88f, 0.48f, 1});

    const float y0 = y + 3;
    // Text takes 42% of the row height, but at most 16 units times the painter's scale, so tall
    // rows do not make it huge.
    const float f = p.scale * std::min(rh / p.scale * 0.42f, 16.0f);
    p.text("Editar HUD", x + 9, y0 + (rh - 1.15f * f) / 2 + 1, f, {0, 0, 0, 0.8f});
    p.text("Editar HUD", x + 8, y0 + (rh - 1.15f * f) / 2, f, {0.9f, 0.93f, 0.97f, 1});
    const std::array<std::pair<std::string_view, std::string_view>, 4> title = {
        {{"⇅ Painel", "ed:pn"}, {"Padrão", "ed:def"}, {"Salvar", "ed:ok"}, {"Cancelar", "ed:x"}}};
    // The row is cut into five equal slots. The first holds the title text, hence k + 1 for the
    // buttons.
    for (std::size_t k = 0; k < title.size(); ++k)
        p.button(title[k].first, title[k].second, x + static_cast<float>(k + 1) * w / 5 + 2, y0 + 2, w / 5 - 4, rh - 4,
                 title[k].second == "ed:ok");
    const std::array<std::string_view, 4> tabs = {"Estilo", "Tiro", "Botões", "Sensib. / Giroscópio"};
    // The index k goes into the action and is compared with `editor_tab`, so the order of these
    // names must match the cases in hud_editor_rows.
    for (std::size_t k = 0; k < tabs.size(); ++k)
        p.button(tabs[k], fmt::format("ed:tab{}", k), x + static_cast<float>(k) * w / 4 + 2, y0 + rh + 2, w / 4 - 4,
                 rh - 4, a.input.editor_tab == k);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        float total = 0;
        for (const EditorItem& it : rows[r]) total += it.weight;
        float bx = x;
        const float by = y0 + static_cast<float>(r + 2) * rh + 2;
        for (const EditorItem& it : rows[r]) {
            // Items share the row by weight: with w = 600 and weights adding up to 3, an item of
            // weight 1.2 gets 240. The button itself is 4 narrower, which leaves the gaps.
            const float pw = w * it.weight / total;
            p.button(it.label, it.action, bx + 2, by, pw - 4, rh - 4, it.highlight);
            bx += pw;
        }
    }
}

// ---- Controls -------------------------------------------------------------------------------

void draw_touch_controls(hud::Canvas& c, pintor::UiPainter& p, const input::InputState& in,
                         std::string_view swap_label) {
    const float s = hud::hud_scale(p.height);
    // While editing, the controls are drawn at full strength, so a layout with low opacity can
    // still be seen and moved. Hidden ones are dimmed to 0.3 of that.
    const float base = in.edit_mode ? 1.0f : in.layout.alpha;
    for (const input::ControlView& v : input::touch_controls(in)) {
        const float f = v.hidden ? 0.3f * base : base;
        const Rgba warm = colour(255, 210, 122, f), green = colour(95, 224, 122, f);
        const float d = v.size, r = d / 2;
        // The ring thickness below is divided by the radius, so a control without a positive size
        // is skipped.
        if (!(r > 0)) continue;
        const float x0 = v.x - r, y0 = v.y - r;
        if (v.held) c.push_image("gen:glow", x0, y0, d, d, warm);
        else c.push_image("gen:bg", x0, y0, d, d, {0, 0, 0, f});
        // ensure_ring gets the thickness as a share of the radius: 2 * s / r gives a line of the
        // same width on small and large controls. Held wins over lit for the colour.
        c.push_image(c.ensure_ring(2 * s / r), x0, y0, d, d, v.held ? warm : v.lit ? green : colour(255, 255, 255, 0.5647f * f));
        if (v.name == "fire" || v.name == "fireL") {
            const float di = 0.72f * d;
            // The inner ring is 0.72 of the control across, so its radius is 0.36 * d, and
            // dividing by that keeps its line as thick as the outer one.
            c.push_image(c.ensure_ring(2 * s / (0.36f * d)), v.x - di / 2, v.y - di / 2, di, di,
                         colour(255, 255, 255, 0.3765f * f));
        }
        if (v.selected)
            c.push_image(c.ensure_ring(4 * s / r), x0 - 3 * s, y0 - 3 * s, d + 6 * s, d + 6 * s, colour(95, 224, 122, 1));
        const std::string_view icon = v.name == "fireL" ? "fire" : v.name;
        const std::string name = fmt::format("ico:{}", icon);
        // Both fire buttons get the smaller icon, which leaves space for their inner ring.
        const float k = (v.name.size() > 3 && v.name.starts_with("fire") ? 0.46f : 0.56f) * d;
        // The same icon in black, shifted down by s, is the shadow and must be drawn before the
        // coloured one.
        c.push_image(name, v.x - k / 2, v.y - k / 2 + s, k, k, {0, 0, 0, 0.8f * f});
        c.push_image(name, v.x - k / 2, v.y - k / 2, k, k, v.lit ? green : Rgba{1, 1, 1, f});
        if (v.name == "swap" && !swap_label.empty()) {
            // Cut by code points, so an accented letter is never split in the middle of its UTF-8
            // bytes. A label of 9 is shown whole; one of 10 keeps the first 8 and gets an
            // ellipsis.
            const std::u32string chars = lib::utf8_to_u32(swap_label);
            std::string label;
            for (std::size_t i = 0; i < chars.size() && (chars.size() <= 9 || i < 8); ++i) lib::append_utf8(label, chars[i]);
            if (chars.size() > 9) label += "…";
            const float size = 10 * s;
            const float tw = p.measure(label, size);
            p.text_outlined(label, v.x - tw / 2, v.y + r + 2 * s, size, warm);
        }
    }
    // The stick: the first stick finger's base, ring and knob.
    for (const auto& [id, finger] : in.fingers) {
        if (finger.kind != input::Finger::Kind::Stick) continue;
        // A finger without a radius of its own gets 13% of the screen height. If that is not
        // positive either, nothing is drawn, as the ring needs a radius to divide by.
        const float t = finger.radius > 0 ? finger.radius : 0.13f * in.screen_h;
        if (!(t > 0)) break;
        const float cx = finger.origin.x, cy = finger.origin.y;
        c.push_image("gen:disc", cx - t, cy - t, 2 * t, 2 * t, {0, 0, 0, 0.2f});
        c.push_image(c.ensure_ring(2 * s / t), cx - t, cy - t, 2 * t, 2 * t, colour(255, 255, 255, 0.4392f));
        const float len = std::hypot(in.stick.x, in.stick.y);
        // Tints the knob while the stick is in the walking range. With walkZone 0.6 a push of 0.5
        // is tinted, while 0.1 and 0.6 are white.
        const bool walking = len >= 0.22f && len < in.layout.walkZone;
        const float k = 0.8f * t;
        // The stick position is scaled by the base radius, so a push of length 1 puts the knob's
        // centre on the ring.
        c.push_image("gen:disc", cx + in.stick.x * t - k / 2, cy + in.stick.y * t - k / 2, k, k,
                     walking ? colour(255, 210, 74, 0.8157f) : colour(255, 255, 255, 0.6275f));
        break;
    }
}

}  // namespace app
