// The 2D layer of a frame, drawn over the 3D scene. Every frame lays everything out anew: the
// layers run in a fixed order, each behind its condition, into one painter (and a top painter
// for the chat box and the killcam), the canvas's image quads and the template GUI's batches;
// then the flush draws those lists in an order that decides what covers what, and the frame's
// hit boxes become the App's for the next frame's clicks. A layer whose content is not built
// yet keeps its place and its condition, and draws nothing.
#include <chrono>
#include <utility>

#include "app.hpp"
#include "gfx.hpp"

namespace app {
namespace {

using Segundos = std::chrono::duration<float>;

// Touch mode: KV_TOQUE is set, whatever its value; read at each use.
bool touch_mode() { return lib::env::get("KV_TOQUE").has_value(); }

bool results_up(const App& a) {
    return a.session && a.session->state == online::ClientState::Playing && a.session->result;
}

bool map_loading(const App& a) { return a.match && a.match->world_loader; }

// The four lobby skins arrive with the template GUI's resources: none is loaded yet.
LobbySkins load_lobby_skins(App& /*a*/, gfx::Renderer& /*r*/) { return {}; }

// ---- In-match layers, in drawing order --------------------------------------------------

// 1. The frame inputs: the overlay's own interval, the dead flag. The crosshair target test
// arrives with the HUD; until then nothing is under the crosshair.
void frame_inputs(App& a, Quadro2d& q) {
    const lib::Instante now = lib::relogio()->agora();
    q.interval = Segundos(now - a.overlay_clock).count();
    a.overlay_clock = now;
    q.dead = !a.own_alive();
    a.input.target_under_crosshair = false;
}

// 2 to 8: the heads-up display. They arrive with the HUD (the fps counter's option, the
// crosshair's sight rules, the flash timer and the kill marks decide inside them).
void scope_picture(App&, Quadro2d&, const weapon::WeaponDef&) {}
void fps_counter(App&, Quadro2d&) {}
void crosshair(App&, Quadro2d&, const weapon::WeaponDef&) {}
void kill_marks(App&, Quadro2d&) {}
void main_hud(App&, Quadro2d&) {}
void flash_blind(App&, Quadro2d&) {}
void grenade_markers(App&, Quadro2d&) {}

// 9 to 12: combat feedback and name tags, with the kill feed and the online match.
void damage_events(App&, Quadro2d&) {}
void damage_indicators(App&, Quadro2d&) {}
void attacker_markers(App&, Quadro2d&) {}
void name_tags(App&, Quadro2d&) {}

// 13. The respawn screen (training: the seconds dead over the respawn time) or, online, the
// round countdown; the screen and the mission countdown arrive with the HUD.
void respawn_screen(App&, Quadro2d&, float /*progress*/) {}
void respawn_or_countdown(App& a, Quadro2d& q) {
    if (a.session) return;   // online, the session's round and death times decide
    if (q.dead) respawn_screen(a, q, respawn_progress(a.match->dead_time, tagrules::item_effects().respawn_cut));
}

// 14. Online: the reconnect banner, then the killcam or the spectator overlay, each into a
// fresh top painter. They arrive with the online match and the spectator.
void reconnect_killcam_spectator(App&, Quadro2d&) {}

// 15. The mode widgets: bomb, domination / kill confirmed / gun game, infection, battle
// royale, escape. They arrive with their modes.
void mode_widgets(App&, Quadro2d&) {}

// 16. The in-match windows, with the in-match windows, the touch controls and the HUD editor.
void scoreboard(App&, Quadro2d&) {}
void chat_log(App&, Quadro2d&) {}
void editor_dimming(App&, Quadro2d&) {}
void touch_controls(App&, Quadro2d&) {}
void hud_editor_panel(App&, Quadro2d&) {}
void radio_menu(App&, Quadro2d&) {}
void chat_box(App&, pintor::UiPainter& /*top*/) {}
void toast(App&, Quadro2d&) {}
void options_window(App&, Quadro2d&) {}
void esc_menu(App&, Quadro2d&) {}
void weapon_swap_screen(App&, Quadro2d&) {}
// While the match-end record exists (none is kept yet) the main painter's boxes and texts are
// emptied first: the results cover the whole frame.
void match_results(App&, Quadro2d&) {}

void match_windows(App& a, Quadro2d& q) {
    const Match& m = *a.match;
    if (a.frame_state.scoreboard_held) scoreboard(a, q);
    if (a.session) chat_log(a, q);
    if (a.input.edit_mode) editor_dimming(a, q);
    if (touch_mode() && !m.esc_menu) touch_controls(a, q);
    if (a.input.edit_mode) hud_editor_panel(a, q);
    if (!m.esc_menu) {
        radio_menu(a, q);
        if (a.chat.draft) chat_box(a, q.top());
        toast(a, q);
    }
    if (m.options_window) {
        q.painter.glyphs.clear();   // the window hides this frame's HUD texts
        options_window(a, q);
    } else if (m.esc_menu) {
        esc_menu(a, q);
    }
    if (m.weapon_swap.open) weapon_swap_screen(a, q);
    match_results(a, q);
}

void match_layers(App& a, Quadro2d& q) {
    frame_inputs(a, q);
    const weapon::WeaponDef& w = *a.current_weapon_def();
    const bool scoped = a.match->recoil.zoom_level != 0 && w.has_scope && w.scope_image;
    if (scoped) scope_picture(a, q, w);
    fps_counter(a, q);
    if (!scoped && !w.melee && !q.dead) crosshair(a, q, w);
    kill_marks(a, q);
    main_hud(a, q);
    flash_blind(a, q);
    // The local player's record is needed from here to the name tags.
    if (a.match->player) {
        if (!q.dead) grenade_markers(a, q);
        if (a.session) damage_events(a, q);
        damage_indicators(a, q);
        if (a.session) attacker_markers(a, q);
        if (!q.dead) name_tags(a, q);
    }
    respawn_or_countdown(a, q);
    if (a.session) reconnect_killcam_spectator(a, q);
    mode_widgets(a, q);
    match_windows(a, q);
}

// ---- Out-of-match pages: exactly one ------------------------------------------------------

// The results screen, the template screens, a native lobby page and the plain pages (title
// menu, account link and its keypad, quick options, room list and room, connection texts)
// arrive with the online session and the template GUI.
void results_screen(App&, Quadro2d&) {}
void template_screens(App&, Quadro2d&) {}
// Whether a native lobby page was drawn; none is built yet.
bool native_lobby(App&, Quadro2d&) { return false; }
void plain_pages(App&, Quadro2d&) {}

void menu_page(App& a, Quadro2d& q) {
    // The next match's HUD starts its timers afresh.
    a.canvas.hud_start.reset();
    if (results_up(a)) results_screen(a, q);
    else if (a.template_screens_up()) template_screens(a, q);
    else if (!(a.lobby_skins.loaded && !map_loading(a) && native_lobby(a, q))) plain_pages(a, q);
}

// Over either: while the loading screen is active it empties the main painter's shapes, texts
// and boxes and draws itself (it also ends its own activity after its fade). It arrives with
// the loading screen.
void loading_screen(App&, Quadro2d&) {}

// ---- Flush ----------------------------------------------------------------------------------

// Rectangles under the skins, the images and the template GUI; every text over them; the top
// painter over everything. Out of a match the images cover the template GUI, in a match the
// options window's GUI covers the HUD's images.
void flush(App& a, gfx::Renderer& r, std::uint32_t w, std::uint32_t h, Quadro2d& q, bool in_match) {
    a.hit_boxes = std::move(q.painter.hit_boxes);
    r.draw_shapes(w, h, q.painter.rects);
    if (a.lobby_skins.loaded)
        for (std::size_t i = 0; i < q.skin_quads.size(); ++i)
            r.draw_textured_quads(w, h, a.lobby_skins.textures[i], q.skin_quads[i]);
    const auto gui = [&] {
        for (const LoteGui& b : q.gui_batches) r.draw_textured_quads(w, h, b.texture, b.quads);
    };
    if (in_match) {
        a.canvas.flush(r, w, h);
        if (a.match && a.match->options_window) gui();
    } else {
        if (!results_up(a) && a.template_screens_up()) gui();
        a.canvas.flush(r, w, h);
    }
    r.draw_glyphs(w, h, q.painter.glyphs);
    if (q.top_painter) {
        pintor::UiPainter& top = *q.top_painter;
        a.hit_boxes.insert(a.hit_boxes.end(), std::make_move_iterator(top.hit_boxes.begin()),
                           std::make_move_iterator(top.hit_boxes.end()));
        r.draw_shapes(w, h, top.rects);
        r.draw_glyphs(w, h, top.glyphs);
    }
}

}  // namespace

pintor::UiPainter& Quadro2d::top() {
    if (!top_painter) top_painter.emplace(*painter.font, painter.width, painter.height);
    return *top_painter;
}

bool App::template_screens_up() const {
    return screens.preview || (!create_room.open() && !map_loading(*this) && mode == AppMode::Online && session &&
                               session->state == online::ClientState::Lobby);
}

void App::draw_overlay(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, bool in_match) {
    // Glyphs laid out in new atlas cells last frame become drawable.
    if (fonts && fonts->take_dirty()) r.upload_font_atlas(fonts->atlas());
    if (!in_match) {
        // The options window's layout is kept fetched while a match loads, and the template
        // GUI's resources are pumped, once that GUI exists.
        if (!lobby_skins.loaded && !lobby_skins_requested) {
            lobby_skins_requested = true;
            lobby_skins = load_lobby_skins(*this, r);
        }
    }
    // In a match the template GUI's resources are pumped while the options window is open.
    // Fonts still loading: nothing is drawn and the last frame's boxes stay clickable.
    if (!fonts) return;

    Quadro2d q(*fonts, static_cast<float>(w), static_cast<float>(h));
    if (in_match) match_layers(*this, q);
    else menu_page(*this, q);
    if (test_layer) test_layer(q);
    if (loading.active) loading_screen(*this, q);
    flush(*this, r, w, h, q, in_match);
}

}  // namespace app
