// The 2D layer of a frame, drawn over the 3D scene. Every frame lays everything out anew: the
// layers run in a fixed order, each behind its condition, into one painter (and a top painter
// for the chat box and the killcam), the canvas's image quads and the template GUI's batches;
// then the flush draws those lists in an order that decides what covers what, and the frame's
// hit boxes become the App's for the next frame's clicks. A layer whose content is not built
// yet keeps its place and its condition, and draws nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "lobby/carga.hpp"
#include "lobby/lobby.hpp"
#include "lobby/opcoes.hpp"
#include "lobby/results.hpp"
#include "telas/telas.hpp"

namespace app {
namespace {

// Whole seconds of a time left, at least 0, saturating; a time that is not a number is 0.
std::int64_t whole_seconds_left(float t) {
    if (!(t > 0)) return 0;
    if (t >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(t);
}

using Segundos = std::chrono::duration<float>;

// Touch mode: KV_TOQUE is set, whatever its value; read at each use.
bool touch_mode() { return lib::env::get("KV_TOQUE").has_value(); }

bool results_up(const App& a) {
    return a.session && a.session->state == online::ClientState::Playing && a.session->result;
}

bool map_loading(const App& a) { return a.match && a.match->world_loader; }

// The four lobby skins come through the template GUI's resource layer, on its loader pool
// (never fetched inside a frame); the App takes their handles once all four have arrived.
LobbySkins load_lobby_skins(App& a) {
    LobbySkins s;
    s.loaded = true;
    for (std::size_t i = 0; i < lobby::kLobbySkins.size(); ++i) {
        const std::string_view nome = lobby::kLobbySkins[i].name;
        a.screens->ensure_texture(nome, true);
        const telas::gui::Textura* t = a.screens->store.texture(fmt::format("skin/{}", nome));
        if (!t) s.loaded = false;
        else s.textures[i] = t->handle;
    }
    if (!s.loaded) return {};
    return s;
}

// The template GUI's quads of this frame, handed to the flush.
void take_gui_batches(App& a, Quadro2d& q) {
    for (telas::QuadBatch::Lote& b : a.screens->batch.batches) q.gui_batches.push_back(LoteGui{b.texture, std::move(b.quads)});
    a.screens->batch.batches.clear();
}

// ---- In-match layers, in drawing order --------------------------------------------------

// 1. The frame inputs: the overlay's own interval, the dead flag, and whether an enemy is
// under the crosshair (a wall in front hides him).
bool enemy_under_crosshair(const App& a) {
    const Match& m = *a.match;
    if (!m.player || !m.world) return false;
    const physics::LocalPlayer& p = *m.player;
    const glm::vec3 eye = p.mover.pos + glm::vec3(0, p.eye_height, 0);
    const glm::vec3 dir(-std::sin(p.yaw) * std::cos(p.pitch), std::sin(p.pitch), -std::cos(p.yaw) * std::cos(p.pitch));
    const auto wall = m.world->scene.shot_grid.raycast(eye, dir, 200);
    return a.ray_hit_players(eye, dir, wall ? wall->distance : 200);
}

void frame_inputs(App& a, Quadro2d& q) {
    const lib::Instante now = lib::relogio()->agora();
    q.interval = Segundos(now - a.overlay_clock).count();
    a.overlay_clock = now;
    q.dead = a.session ? a.session->dead : !a.own_alive();
    a.input.target_under_crosshair = enemy_under_crosshair(a);
}

float capped(float interval) { return std::clamp(interval, 0.0f, 0.1f); }

// 2 to 8: the heads-up display.
void scope_picture(App& a, Quadro2d& q, const weapon::WeaponDef& w) {
    hud::draw_scope_overlay(a.canvas, q.painter.width, q.painter.height, *w.scope_image, w.scope_sub_type);
}

bool fps_wanted(const App& a) {
    return opcoes::show_fps(a.settings.web, a.launch ? a.launch->params.opts : lib::Json());
}

void fps_counter(App& a, Quadro2d& q) {
    if (!fps_wanted(a) || !(a.fps > 0)) return;
    const float u = std::max(gfx::display_scale(), 0.5f);
    const std::string t = fmt::format("{:.0f} fps", a.fps);
    q.painter.text(t, 8 * u + 1, 8 * u + 1, 11 * u, {0, 0, 0, 0.6f});
    q.painter.text(t, 8 * u, 8 * u, 11 * u, {1, 1, 1, 0.75f});
}

}  // namespace

// Hidden behind the scope picture, for melee and the dead, for a sniper weapon at the hip,
// and where a dot sight's dot takes its place.
bool crosshair_shown(const App& a, const weapon::WeaponDef& w, bool scope_drawn, bool dead) {
    if (scope_drawn || w.melee || dead) return false;
    const Match& m = *a.match;
    const bool zoomed = m.recoil.zoom_level != 0;
    if (scope_weapon(w) && !zoomed) return false;
    return !(m.player && !m.spectate.active && weapon::dot_sight_up(w, zoomed, m.special_aim));
}

std::string swap_label(std::span<const weapon::WeaponDef> loadout, std::uint32_t in_hand) {
    const auto first_of = [&](std::uint8_t category) -> const weapon::WeaponDef* {
        for (const weapon::WeaponDef& w : loadout)
            if (w.kind == category) return &w;
        return nullptr;
    };
    const weapon::WeaponDef* w = nullptr;
    if (in_hand < loadout.size() && loadout[in_hand].kind == 1) w = first_of(2);
    if (!w) w = first_of(1);
    return w ? w->name : std::string();
}

std::vector<std::pair<float, float>> grenade_warnings(std::span<const Projectile> projectiles, glm::vec3 player,
                                                     glm::vec3 eye, glm::vec3 right, glm::vec3 forward) {
    std::vector<std::pair<float, float>> out;
    for (const Projectile& g : projectiles) {
        if (!g.landed || !(g.own || g.hostile) || g.kind != 4 || g.params.kind != "frag" ||
            !(g.params.indicator_distance > 0) || !(glm::distance(g.pos, player) <= g.params.indicator_distance))
            continue;
        const glm::vec3 off = g.pos - eye;
        out.emplace_back(std::atan2(glm::dot(off, right), glm::dot(off, forward)), glm::length(off));
    }
    return out;
}

namespace {

void crosshair(App& a, Quadro2d& q, const weapon::WeaponDef& w) {
    const float expand = w.expand > 0 ? w.expand : 6;
    hud::draw_crosshair(a.canvas, q.painter, a.match->recoil.spread, expand, a.input.target_under_crosshair,
                        w.class_name == "throw");
}

void kill_marks(App& a, Quadro2d&) { kill_marks_layer(a); }

void main_hud(App& a, Quadro2d& q, const weapon::WeaponDef& w) { hud::draw_hud(a.canvas, q.painter, hud_info(a, w)); }

}  // namespace

hud::HudInfo hud_info(const App& a, const weapon::WeaponDef& w) {
    const Match& m = *a.match;
    hud::HudInfo in;
    in.weapon_name = w.name;
    in.show_ammo = !w.melee && m.fp_view.has_value();
    if (m.fp_view) in.magazine = m.fp_view->mag_count, in.reserve = m.fp_view->reserve_count;
    if (a.session) {
        const online::OnlineSession& s = *a.session;
        in.time_left = whole_seconds_left(s.time_left);
        in.red_score = s.score[0], in.blue_score = s.score[1];
        // Training keeps its own health even with KV_BR's local royale session.
        in.health = a.mode == AppMode::Treino ? m.health : static_cast<float>(s.hp);
        // An infected player's bar runs to the zombie's health.
        if (s.mode == "zombie" && s.zumbi.me_infected) in.max_health = s.zumbi.me_alpha ? 2000 : 1000;
        if (s.mode == "escape" && s.dino.form)
            in.max_health = static_cast<float>(online::kDinoKinds[std::min<std::size_t>(*s.dino.form, 3)].hp);
        in.own_team = s.team;
        // The server counts the kills and deaths. The round shows ("R" and its number) from
        // the first one on, else the score goal; the escape mode has neither.
        if (const auto it = s.stats.find(s.my_id); it != s.stats.end()) {
            in.kills = static_cast<std::uint32_t>(std::max(it->second.first, 0));
            in.deaths = static_cast<std::uint32_t>(std::max(it->second.second, 0));
        }
        if (s.mode != "escape") {
            in.round_prefix = s.round >= 1;
            in.round = in.round_prefix ? s.round : s.kill_target;
        }
    } else {
        in.red_score = m.kills, in.blue_score = m.deaths;
        in.health = m.health;
        in.kills = m.kills, in.deaths = m.deaths;
    }
    in.minimap = minimap_block(a);
    if (const std::optional<ShownBomb> sb = shown_bomb(a)) {
        const online::BombState& b = *sb->state;
        in.bomb_planted = b.planted.has_value();
        if (b.planted) in.bomb_seconds = b.explode_at - sb->now;
        if (m.player) {
            const glm::vec3 p = m.player->mover.pos;
            in.plant_possible = !sb->dead && sb->team == 0 && bomb::plant_site(b.sites, {p.x, p.y, p.z});
        }
        if (in.minimap)
            for (const bomb::SiteMarker& s : bomb::site_markers(b)) in.minimap->labels.push_back({s.label, s.x, s.z, s.planted});
    }
    const std::string& nick = a.session ? a.session->account.nick : a.account.nick;
    in.kill_feed = recent_kill_lines(kill_feed_ring(a), nick, lib::relogio()->agora(),
                                     [&a](std::string_view n) { return team_of_player(a, n); });
    return in;
}

namespace {

// The white of a flash grenade, fading out quadratically.
void flash_blind(App& a, Quadro2d& q) {
    auto& [t, total] = a.match->blast_shake;
    if (!(t > 0)) return;
    const float T = std::max(total, 0.001f);
    const float alpha = std::clamp(1 - (1 - t / T) * (1 - t / T), 0.0f, 1.0f);
    q.painter.rect(0, 0, q.painter.width, q.painter.height, {1, 1, 1, alpha});
    t -= capped(q.interval);
}

void grenade_markers(App& a, Quadro2d& q) {
    const physics::LocalPlayer& p = *a.match->player;
    const glm::vec3 fwd(-std::sin(p.yaw), 0, -std::cos(p.yaw)), right(std::cos(p.yaw), 0, -std::sin(p.yaw));
    const auto alvos = grenade_warnings(a.match->projectiles, p.mover.pos, eye_point(p), right, fwd);
    hud::draw_grenade_markers(a.canvas, q.painter, alvos);
}

// 9 to 12: combat feedback and name tags.
void damage_events(App& a, Quadro2d&) { take_damage_events(a); }
void damage_indicators(App& a, Quadro2d& q) {
    a.canvas.draw_damage_indicators(q.painter.width, q.painter.height, a.match->player->yaw, q.dead,
                                    capped(q.interval));
}
void attacker_markers(App& a, Quadro2d& q) {
    a.canvas.fade_attackers(q.dead, capped(q.interval));
    draw_attacker_markers(a, q.painter);
}
void name_tags(App& a, Quadro2d& q) { draw_name_tags(a, q.painter); }

// 13. The respawn screen or the round countdown (app_marcas.cpp).

// The display name of a weapon code among the match's loaded definitions; empty when none.
std::string weapon_display_name(const App& a, std::string_view code) {
    if (!a.match || !a.match->world || code.empty()) return {};
    const world::World& w = *a.match->world;
    const std::string key = lib::to_lower(code);
    auto named = [&](const weapon::WeaponDef& d) {
        return lib::to_lower(d.code) == key || lib::to_lower(d.name) == key || std::to_string(d.item) == key;
    };
    for (const auto* list : {&w.others, &w.kit})
        for (const world::WeaponEntry& e : *list)
            if (named(e.def)) return e.def.name;
    if (named(w.primary)) return w.primary.name;
    for (const weapon::WeaponDef& d : a.match->loadout)
        if (named(d)) return d.name;
    return {};
}

// The spectator panel's rows: the watched player's side, and the own player on it.
std::vector<espectador::SpectatorRow> spectator_panel_rows(const App& a, const online::RemotePlayer& watched) {
    const online::OnlineSession& s = *a.session;
    const Match& m = *a.match;
    std::vector<espectador::SpectatorRow> rows;
    if (m.world) rows = team_roster(s, watched.team, *m.world, m.spectate, m.rules.obs.hp);
    if (s.team == watched.team) {
        espectador::SpectatorRow own;
        own.name = s.account.nick;
        own.weapon = weapon_display_name(a, s.weapon);
        if (const auto it = s.stats.find(s.my_id); it != s.stats.end())
            own.kills = static_cast<std::uint32_t>(std::max(it->second.first, 0));
        own.team = static_cast<std::uint32_t>(std::max(s.team, 0));
        own.show_hp = true;
        own.dead = s.dead;
        rows.push_back(std::move(own));
    }
    espectador::sort_rows(rows);
    return rows;
}

// 14. Online: the reconnect banner, then the killcam or the spectator overlay, each into the
// top painter.
void reconnect_killcam_spectator(App& a, Quadro2d& q) {
    draw_reconnect_banner(q.painter, *a.session, q.painter.width, q.painter.height);
    const online::OnlineSession& s = *a.session;
    const Match& m = *a.match;
    const espectador::Spectator& sp = m.spectator;
    if (sp.replaying) {
        const auto it = s.players.find(sp.killer);
        const std::string name = it != s.players.end() ? it->second.name : std::string();
        const float progress = std::clamp((sp.replay_now - sp.window_start) * 0.25f, 0.0f, 1.0f);
        espectador::draw_killcam_overlay(q.top(), name, progress);
        return;
    }
    if (!m.spectate.active || !m.spectate.target) return;
    const auto it = s.players.find(*m.spectate.target);
    if (it == s.players.end()) return;
    const online::RemotePlayer& p = it->second;
    const bool show_hp = (p.team == s.team && s.mode != "royale") || m.rules.obs.hp;
    const auto team = static_cast<std::uint32_t>(std::max(p.team, 0));
    espectador::draw_spectator_overlay(q.top(), p.name, team, show_hp, p.hp, {p.nc, p.fx}, spectator_panel_rows(a, p));
}

// 15. The mode widgets: bomb, domination / kill confirmed / gun game, infection, battle
// royale, escape; each later mode adds its own.
void mode_widgets(App& a, Quadro2d& q) {
    draw_bomb_widgets(a, q.painter);
    draw_modes_widgets(a, q.painter);
    draw_infection_widgets(a, q.painter);
    draw_royale_widgets(a, q.painter);
    draw_escape_widgets(a, q.painter);
}

// 16. The in-match windows, with the in-match windows, the touch controls and the HUD editor.
void scoreboard(App& a, Quadro2d& q) { draw_scoreboard(a.canvas, q.painter, scoreboard_data(a)); }
void chat_log(App& a, Quadro2d& q) { draw_chat_log(q.painter, a.session->chat_lines); }
void editor_dimming(App&, Quadro2d& q) { q.painter.rect(0, 0, q.painter.width, q.painter.height, {0, 0, 0, 0.4f}); }
void touch_controls(App& a, Quadro2d& q) {
    draw_touch_controls(a.canvas, q.painter, a.input, swap_label(a.match->loadout, a.match->weapon_index));
}
void hud_editor_panel(App& a, Quadro2d& q) { draw_hud_editor_panel(a, q.painter); }
void radio_menu(App& a, Quadro2d& q) { draw_radio_menu(a.chat, q.painter, touch_mode()); }
void chat_box(App& a, pintor::UiPainter& top) { draw_chat_box(a.chat, top, touch_mode()); }
void toast(App& a, Quadro2d& q) { draw_toast(a.chat, q.painter); }
// A new frame every time: the window is drawn from its state alone.
void options_window(App& a, Quadro2d& q) {
    telas::UiFrame frame;
    build_options_window(*a.match->options_window, frame);
    a.screens->draw_popup_layout(q.painter, q.painter.width, q.painter.height, "popup_option", std::move(frame));
    take_gui_batches(a, q);
}
void esc_menu(App& a, Quadro2d& q) { draw_esc_menu(a.canvas, q.painter); }
void weapon_swap_screen(App& a, Quadro2d& q) {
    troca::draw_screen(a.match->weapon_swap, q.painter, a.canvas);
}
// Whole seconds from the world's arrival to `to`, 0 before it.
std::uint64_t seconds_since_arrival(const App& a, lib::Instante to) {
    if (!a.match) return 0;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(to - a.match->match_started).count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// The session's result while playing, else the preview's. Either covers the whole frame: the
// main painter's boxes and texts under it (the HUD's) are emptied first.
void match_results(App& a, Quadro2d& q) {
    if (results_up(a) || a.preview_result) {
        q.painter.hit_boxes.clear();
        q.painter.glyphs.clear();
    }
    if (results_up(a)) {
        const partida::MatchResult& r = *a.session->result;
        results::draw_results_screen(q.painter, a.canvas, r, q.painter.width, q.painter.height,
                                     seconds_since_arrival(a, r.arrived));
    } else if (a.preview_result) {
        const std::uint64_t d = std::max<std::uint64_t>(seconds_since_arrival(a, lib::relogio()->agora()), 1);
        results::draw_results_screen(q.painter, a.canvas, *a.preview_result, q.painter.width, q.painter.height, d);
    }
}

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
    if (m.weapon_swap.is_open()) weapon_swap_screen(a, q);
    match_results(a, q);
}

void match_layers(App& a, Quadro2d& q) {
    frame_inputs(a, q);
    const weapon::WeaponDef& w = *a.current_weapon_def();
    const bool zoomed = a.match->recoil.zoom_level != 0;
    const bool scoped = zoomed && w.has_scope && w.scope_image;
    if (scoped) scope_picture(a, q, w);
    fps_counter(a, q);
    if (crosshair_shown(a, w, scoped, q.dead)) crosshair(a, q, w);
    kill_marks(a, q);
    main_hud(a, q, w);
    flash_blind(a, q);
    // The local player's record is needed from here to the name tags.
    if (a.match->player) {
        if (!q.dead) grenade_markers(a, q);
        if (a.session) damage_events(a, q);
        damage_indicators(a, q);
        // Offline the attackers only fade; the markers need remote players.
        if (a.session) attacker_markers(a, q);
        else a.canvas.fade_attackers(q.dead, capped(q.interval));
        if (!q.dead) name_tags(a, q);
    }
    respawn_or_countdown(a, q);
    if (a.session) reconnect_killcam_spectator(a, q);
    mode_widgets(a, q);
    match_windows(a, q);
}

// ---- Out-of-match pages: exactly one ------------------------------------------------------

// The native lobby pages arrive with the lobby pages.
void results_screen(App& a, Quadro2d& q) { match_results(a, q); }
void template_screens(App& a, Quadro2d& q) {
    a.screens->draw(q.painter, q.painter.width, q.painter.height);
    take_gui_batches(a, q);
}
// The native page of this frame: none while a map loads; the open create-room form whatever
// the mode; a preview run's room list or ready room; online, the session's room list or
// ready room (nothing while it connects, loads or fails); then the quick options, or the
// main menu's two faces by whether the account holds a session token.
std::optional<lobby::LobbyPage> native_page(const App& a) {
    if (map_loading(a)) return std::nullopt;
    // Online the title names the session's nick: the server's word (a guest gets his there).
    if (a.create_room)
        return lobby::CreateRoom{*a.create_room, a.session ? a.session->account.nick : a.account.nick,
                                 training_map(a.create_room->map_index)};
    if (a.preview_page == 1) {
        lobby::RoomList list{{}, lobby::kPreviewNick, {}};
        list.rooms = all_rooms(a.preview_rooms);
        return list;
    }
    if (a.preview_page == 2) return lobby::ReadyRoom{{}, &a.preview_room, false, false};
    if (a.mode == AppMode::Online && a.session) {
        const online::OnlineSession& s = *a.session;
        if (s.state == online::ClientState::Lobby) {
            lobby::RoomList list{{}, s.account.nick, s.error};
            list.rooms = all_rooms(s.rooms);
            return list;
        }
        if (s.state == online::ClientState::Room && s.room) return room_view(s, *s.room);
        return std::nullopt;
    }
    if (a.mode == AppMode::OpcoesRapidas)
        return lobby::QuickOptions{training_map(a.settings.mapa), a.settings.sens, a.settings.leve, a.settings.fps30};
    if (!a.account.tok.empty()) return lobby::TitleMenu{a.account.nick};
    return lobby::LinkCode{a.link_code};
}

// Whether a native lobby page was drawn.
bool native_lobby(App& a, Quadro2d& q) {
    const auto page = native_page(a);
    if (!page) return false;
    lobby::draw_native_lobby(q.skin_quads, q.painter, q.painter.width, q.painter.height, *page, a.load_error);
    return true;
}
void plain_pages(App& a, Quadro2d& q) { draw_plain_pages(a, q.painter); }

void menu_page(App& a, Quadro2d& q) {
    // The next match's HUD starts its timers afresh.
    a.canvas.hud_start.reset();
    if (results_up(a) || a.preview_result) results_screen(a, q);
    else if (a.template_screens_up()) template_screens(a, q);
    else if (!(a.lobby_skins.loaded && !map_loading(a) && native_lobby(a, q))) plain_pages(a, q);
}

// Over either. The screen is dropped when a hand-off match cannot be played or failed to
// load, when the session failed, and when nothing is loading any more (a start that led
// nowhere); otherwise it covers the frame: the main painter's shapes, texts and boxes are
// emptied and the screen draws itself (it ends its own activity after its fade).
constexpr auto kLoadingGrace = std::chrono::milliseconds(250);

carga::LoadingInfo loading_info(const App& a) {
    carga::LoadingInfo in;
    const online::OnlineSession* s = a.session ? &*a.session : nullptr;
    const partida::LaunchParams* lp = a.launch ? &a.launch->params : nullptr;
    if (s && !s->map.empty()) in.map = s->map;
    else if (auto m = lp ? lp->page_param("map") : std::nullopt) in.map = *m;
    else in.map = a.map_name;
    if (s && !s->mode.empty()) in.mode = s->mode;
    else if (auto m = lp ? lp->page_param("mode") : std::nullopt) in.mode = *m;
    else in.mode = "dm";
    in.caption = a.status_text;
    if (s && s->game)
        if (const lib::Json* ents = lib::member(*s->game, "ents"); ents && ents->is_array())
            in.players.assign(ents->begin(), ents->end());
    if (s) in.own_id = s->my_id;
    if (s) in.own_team = s->team;
    else if (auto t = lp ? lp->page_param("team") : std::nullopt) {
        const auto v = lib::parse_i64(*t);
        in.own_team = v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<std::int32_t>(*v) : 0;
    }
    return in;
}

void loading_screen(App& a, gfx::Renderer& r, Quadro2d& q) {
    carga::LoadingProgress& l = a.loading;
    const lib::Instante now = lib::relogio()->agora();
    if (a.launch && a.launch->notice) l.active = false;
    if (a.session && a.session->state == online::ClientState::Fail) l.active = false;
    const bool fresh = !l.finished || now - *l.finished < kLoadingGrace;
    if (l.active && fresh && !l.preview && !a.launch && !map_loading(a) && !(a.match && a.match->world))
        l.active = false;
    if (!l.active) return;
    q.painter.rects.clear();
    q.painter.glyphs.clear();
    q.painter.hit_boxes.clear();
    const carga::LoadingInfo info = loading_info(a);
    // The map's picture that came since the last frame goes up before the screen is laid out:
    // from the file cache a world is ready by the next frame, whose upload holds this one on
    // screen, and a picture laid out only from then on leaves that held frame black.
    a.canvas.take_arrived(r, carga::picture_name(info.map, info.own_team));
    carga::draw_loading_screen(l, q.painter, a.canvas, q.painter.width, q.painter.height, info);
}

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
        if (!results_up(a) && !a.preview_result && a.template_screens_up()) gui();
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
    // Until the template GUI can draw, the plain room list takes the lobby but for the built
    // screens reached from it.
    return screens->forced_visible || (screens->takes_lobby() && !create_room && !map_loading(*this) &&
                               mode == AppMode::Online && session && session->state == online::ClientState::Lobby);
}

void App::draw_overlay(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, bool in_match) {
    // Glyphs laid out in new atlas cells last frame become drawable.
    if (fonts && fonts->take_dirty()) r.upload_font_atlas(fonts->atlas());
    if (!in_match) {
        // The options window's layout is kept fetched, so that it opens at once in a match.
        screens->pump_resources(r);
        screens->request_layout("popup_option");
        if (!lobby_skins.loaded) {
            lobby_skins_requested = true;
            lobby_skins = load_lobby_skins(*this);
        }
    } else if (match && match->options_window) {
        screens->pump_resources(r);
    }
    // Fonts still loading: nothing is drawn and the last frame's boxes stay clickable.
    if (!fonts) return;

    Quadro2d q(*fonts, static_cast<float>(w), static_cast<float>(h));
    if (in_match) match_layers(*this, q);
    else menu_page(*this, q);
    if (test_layer) test_layer(q);
    if (loading.active) loading_screen(*this, r, q);
    flush(*this, r, w, h, q, in_match);
}

}  // namespace app
