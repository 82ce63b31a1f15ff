// The frame tick: every stage of one frame in a fixed order. Stages 1 to 10 and 25 to 29 run
// in every frame; the gameplay block (11 to 24) only in a live match. A stage whose
// subsystem is not built yet keeps its place and its gate, and does what can be done now.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "modos/dino.hpp"
#include "sessao/partida.hpp"
#include "telas/telas.hpp"

namespace app {
namespace {

using Segundos = std::chrono::duration<float>;

constexpr float kStatsWindow = 0.5f;
constexpr auto kMatchNotFound = std::chrono::seconds(40);
constexpr float kGaugeMargin = 23.0f;   // reference pixels each side of a slider's track
constexpr float kReferenceW = 1024.0f, kReferenceH = 768.0f;
constexpr float kRespawnSeconds = 3.0f;
constexpr const char* kShellSound = "sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav";
constexpr float kShellVolume = 0.25f;
constexpr const char* kJumpSound = "sound/character/footstep/jump/ch_concrete_jump.wav";
constexpr const char* kLandSound = "sound/character/footstep/jump/ch_concrete_jumpend.wav";
constexpr const char* kStepSounds[4] = {"sound/character/footstep/move/ch_concrete_right_1.wav",
                                        "sound/character/footstep/move/ch_concrete_right_2.wav",
                                        "sound/character/footstep/move/ch_concrete_left_1.wav",
                                        "sound/character/footstep/move/ch_concrete_left_2.wav"};
constexpr const char* kHeadShotSound = "sound/character/action/ch_head_hit_1.wav";
constexpr const char* kWomanDeath = "sound/voice/woman/death/wv_hit_death.wav";
constexpr const char* kManDeath = "sound/voice/man/death/mv_hit_death.wav";
constexpr float kJumpVolume = 0.48f, kLandVolume = 0.54f, kStepVolume = 0.55f;
constexpr float kFirstStep = 0.214452f, kSecondStep = 0.54745203f, kStepCycle = 0.666f;

float seconds_since(lib::Instante t) {
    const auto d = lib::relogio()->agora() - t;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    return static_cast<float>(static_cast<double>(s.count()) + static_cast<double>(ns.count()) / 1e9);
}

// A countdown lowered by dt and never below 0.
void lower(float& t, float dt) { t = std::max(t - dt, 0.0f); }

// A cheap random fraction 0.0 .. 0.9: the last decimal digit of the wall clock in 100-ns units.
float clock_fraction() {
    const auto since = lib::relogio()->parede().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since);
    return static_cast<float>(std::abs(ticks.count() % 10)) / 10.0f;
}

// Outside a match nothing aims or recoils: the look factors read a fresh weapon state.
const aim::RecoilState& idle_recoil() {
    static const aim::RecoilState r;
    return r;
}

}  // namespace

// Sniper-class weapons aim through a scope: bolt or pump action, or class 5 items.
bool scope_weapon(const weapon::WeaponDef& w) {
    if (w.melee || w.kind == weapon::kThrowable || w.code == "throw" || w.zoom_fov <= 0) return false;
    const std::uint64_t cls = w.item % 100000;
    return w.bolt || w.pump || (cls >= 5000 && cls <= 5999);
}

bool is_gauge(std::string_view option) {
    for (std::string_view g :
         {"opControlFovBg", "opSoundBgmGageBg", "opSoundEffectGageBg", "opControlMouseGageBg", "opControlScrollFrame"})
        if (option == g) return true;
    return false;
}

std::optional<float> gauge_fraction(std::string_view option, Ponto click, float width, float height,
                                    const telas::gui::WidgetRect& rect) {
    const float rx = click.x / std::max(1.0f, width) * kReferenceW;
    const float ry = click.y / std::max(1.0f, height) * kReferenceH;
    float value = 0;
    // A widget too small for its track would divide by zero or less.
    if (option == "opControlScrollFrame") {
        if (!(rect.h > 0)) return std::nullopt;
        value = (ry - rect.y) / rect.h;
    } else {
        const float track = rect.w - 2 * kGaugeMargin;
        if (!(track > 0)) return std::nullopt;
        value = (rx - rect.x - kGaugeMargin) / track;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

float respawn_progress(float timer, float reduction) {
    const float duration = kRespawnSeconds * (1 - reduction);
    if (!(duration > 0)) return 1;
    const float p = timer / duration;
    if (!(p > 0)) return 0;
    return std::min(p, 1.0f);
}

void App::trace(Stage s) {
    if (stage_trace) stage_trace->push_back(s);
}

void App::frame(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, float dt) {
    if (launch) stage_handoff_watchdog();
    if (!pending_clicks.empty()) stage_clicks();
    std::optional<online::SessionAction> action;
    if (session) action = stage_session_pump();
    stage_screen_outbox();
    if (action && !std::holds_alternative<std::monostate>(*action)) stage_session_action(std::move(*action));
    if (match && match->world_loader) stage_world_arrival(r);
    stage_input_snapshot(w, h);
    stage_frame_options();
    stage_match_controls();
    stage_timers(dt);

    const bool live = live_match();
    if (live) gameplay_stages(dt, &r);
    stage_camera(w, h, live, dt);
    stage_effects(dt);
    stage_model_intake(r);
    stage_render_pass(r, w, h);
    stage_overlay_and_stats(r, w, h, live);
}

void App::gameplay_stages(float dt, gfx::Renderer* gpu) {
    if (mode == AppMode::Treino) stage_training_combat(dt);
    else stage_online_step(dt);
    stage_weapon_selection();
    if (session && session->mode == "escape") stage_escape_forms(dt);
    stage_aim_zoom(dt);
    stage_loadout_changes(gpu);
    stage_movement(dt);
    stage_firing(dt);
    stage_melee(dt);
    stage_throwing(dt);
    stage_killcam(dt);
    stage_bots_and_remotes(dt);
    stage_mode_ticks(dt);
    stage_spectator_recording(dt);
    stage_spectated_view(dt);
}

// 1. The hand-off watchdog: the exit deadline ends the program (deleting the data folder's
// own hand-off file when asked); a match the server never delivers, or a failed session,
// arms that deadline. While a deadline is armed nothing else is judged.
void App::stage_handoff_watchdog() {
    trace(Stage::HandoffWatchdog);
    HandoffLink& link = *launch;
    const lib::Instante now = lib::relogio()->agora();
    if (link.exit_at) {
        if (now < *link.exit_at) return;
        if (link.delete_file) {
            std::error_code ec;
            std::filesystem::remove(*link.delete_file, ec);
        }
        if (session) session->close();
        exit_requested = true;
        return;
    }
    if (!session) return;
    online::OnlineSession& s = *session;
    const bool world_pending = match && (match->world || match->world_loader);
    switch (s.state) {
    case online::ClientState::Starting:
    case online::ClientState::Loading:
        if (world_pending) break;
        if (now - link.started >= kMatchNotFound ||
            (s.state == online::ClientState::Loading && s.sid != link.params.sid))
            log_hybrid_status(now, link, "Partida não encontrada.");
        break;
    case online::ClientState::Fail:
        // A battle server that fails is given up for the lobby, once.
        if (!(match && match->world) && !link.lobby_fallback_tried) {
            if (partida::ServerTarget target = link.params.server_target(); target.ticket) {
                link.lobby_fallback_tried = true;
                std::string lobby = link.params.lobby_url();
                lib::log(fmt::format("hibrido: batalha falhou ({}), indo pelo principal {}", s.fail_text, lobby));
                s.switch_server(std::move(lobby), std::nullopt);
                break;
            }
        }
        log_hybrid_status(now, link, s.fail_text);
        break;
    case online::ClientState::Connecting:
    case online::ClientState::Lobby:
    case online::ClientState::Room:
    case online::ClientState::Playing: break;
    }
}

// 2. Clicks against the boxes of the frame that was on screen, in the order they came; the
// last box drawn under the point wins. Option ids go to the options window, the rest to the
// dispatcher.
void App::stage_clicks() {
    trace(Stage::Clicks);
    for (const Ponto& p : std::exchange(pending_clicks, {})) {
        const HitBox* box = pintor::box_at(hit_boxes, p.x, p.y);
        if (!box) continue;
        // Copied: the action may replace the boxes (a match start, the options window).
        const std::string id = box->action;
        std::string_view option = id;
        if (option.starts_with("t:op:")) option.remove_prefix(5);
        else if (option.starts_with("op:")) option.remove_prefix(3);
        else {
            dispatch_command(id);
            continue;
        }
        click_option(option, p);
    }
}

void App::click_option(std::string_view option, Ponto click) {
    if (!match || !match->options_window) return;   // a closed window takes no clicks
    auto state = std::move(*match->options_window);
    match->options_window.reset();
    std::optional<float> value;
    if (is_gauge(option))
        if (auto rect = screens->widget_rect("popup_option", option))
            value = gauge_fraction(option, click, input.screen_w, input.screen_h, *rect);
    std::vector<std::string> toasts;
    const auto outcome =
        opcoes::handle_action(state, option, value, [&](std::string_view t) { collect_text(toasts, t); });
    for (const std::string& t : toasts) screens->context.show_toast(t);
    switch (outcome) {
    case opcoes::OptionsOutcome::Keep: match->options_window = std::move(state); break;
    case opcoes::OptionsOutcome::Apply: apply_options_state(state); break;
    case opcoes::OptionsOutcome::Close: break;
    case opcoes::OptionsOutcome::ApplyAndEditHud:
        apply_options_state(state);
        hud_editor_command("open");
        break;
    }
}

// 3. The session's network events; the lobby messages it set aside go to the screens, and
// the screens' messages (including their answers to those) go out on its link.
std::optional<online::SessionAction> App::stage_session_pump() {
    trace(Stage::SessionPump);
    online::SessionAction a = session->pump();
    for (const lib::Json& m : std::exchange(session->ui_queue, {})) screens->on_server_message(m);
    for (lib::Json& m : std::exchange(screens->context.outgoing, {})) session->conn.send_json(std::move(m));
    return a;
}

// 4. The screens' outbox as commands.
void App::stage_screen_outbox() {
    trace(Stage::ScreenOutbox);
    for (telas::Outbox code : std::exchange(screens->context.outbox, {})) dispatch_command(telas::outbox_command(code));
}

// 5. What the pump asked for: a battle switch, a match start, leaving.
void App::stage_session_action(online::SessionAction action) {
    trace(Stage::SessionAction);
    if (auto* b = std::get_if<online::action::Battle>(&action)) {
        if (!session) return;
        session->switch_server(std::move(b->target.address), std::move(b->target.ticket));
        status_text = "Entrando na partida...";
    } else if (auto* st = std::get_if<online::action::Start>(&action)) {
        // The escape, royale and bomb loaders start here with their modes. The other players'
        // characters load by their ids; their bodies come with the remote players.
        std::optional<std::string> weapon;
        std::vector<std::string> ids;
        if (session) {
            // The own weapon the server sent in the roster (the account's equipped primary), else
            // the room's.
            if (session->loadout && !session->loadout->is_null()) weapon = online::value_text(*session->loadout);
            else if (session->room)
                if (const lib::Json* w = lib::member(*session->room, "weapon")) weapon = online::value_text(*w);
            if (weapon && weapon->empty()) weapon.reset();
            for (const auto& [id, p] : session->players) ids.push_back(id);
        }
        // The bomb's sites and C4 model load beside the world; its sounds are asked for now.
        if (session && session->mode == "bomb") {
            bomb::spawn_loaders(session->bomb, cache_dir, st->map);
            if (mixer.has_output())
                for (const std::string& p : bomb::sound_paths()) mixer.preload(p);
        }
        // The royale's models and weapon names, once a session.
        if (session && session->mode == "royale") start_royale_models();
        // The escape points load beside the world; the mission announcements are asked for now.
        if (session && session->mode == "escape") {
            dino::spawn_escape_points_loader(session->dino, cache_dir, st->map);
            if (mixer.has_output())
                for (const std::string& p : dino::mission_sound_paths()) mixer.preload(p);
        }
        start_match(std::move(st->map), std::move(weapon), std::move(ids));
    } else if (std::holds_alternative<online::action::Leave>(action)) {
        leave_match();
    }
}

// 7. Window size, look factors, the snapshot and the fire button.
void App::stage_input_snapshot(std::uint32_t w, std::uint32_t h) {
    trace(Stage::InputSnapshot);
    input.screen_w = static_cast<float>(w);
    input.screen_h = static_cast<float>(h);
    FrameState& f = frame_state;
    // The options cannot change before the next frame's snapshot: later stages read these.
    f.frame_opts = effective_options();
    f.frame_launch = partida::options_from_launch(f.frame_opts, settings_json());
    const partida::LaunchOptions& lo = f.frame_launch;
    const weapon::WeaponDef* weapon = current_weapon_def();
    const aim::RecoilState& recoil = match ? match->recoil : idle_recoil();
    const float fov_ratio = recoil.fov_current / lo.fov;
    const float base = fov_ratio * lo.sens * settings.sens;
    float m = lo.touch_sens;
    if (weapon && recoil.zoom_level != 0) m = scope_weapon(*weapon) ? lo.touch_scope_sens : lo.touch_ads_sens;
    input.mouse_factor = base * 0.005f;
    input.touch_factor = base * 0.0085f * m;
    input.fov_ratio = fov_ratio;
    input.invert_y = lo.invert;
    input.aiming = recoil.zoom_level != 0;

    f.snap = input.snapshot();

    const float t = match ? seconds_since(match->match_started) : 0.0f;
    const bool staff = lib::json_bool(screens->context.account, "staff", false);
    const bool automatic = weapon && weapon->automatic;
    // By class: a grenade is of class "throw" whatever its code, and automatic fire never throws one.
    const bool can_fire = !weapon || !(weapon->melee || weapon->class_name == "c4" || weapon->class_name == "throw");
    if (input.fire_button_state(t, clock_fraction(), staff, automatic, can_fire)) f.snap.fire = true;
}

// 8. The Esc menu gate and the options the HUD, the effects and the mixer read each frame.
void App::stage_frame_options() {
    trace(Stage::FrameOptions);
    if (match) {
        Match& m = *match;
        if (m.world && frame_state.snap.menu && live_match()) m.esc_menu = true;
        if (!m.world || (mode != AppMode::Treino && !live_match())) {
            m.esc_menu = false;
            m.weapon_swap.close();
        }
        if (!m.esc_menu) m.options_window.reset();
    }

    const lib::Json& opts = frame_state.frame_opts;
    canvas.hit_effect = lib::json_bool(opts, "hitEffect", false);
    canvas.crosshair = lib::json_i64(opts, "crosshair", 0);
    const lib::Json* mm = lib::member(opts, "minimap");
    canvas.minimap = mm && mm->is_number_integer() && mm->get<std::int64_t>() != 0;
    effects.smoke_off =
        !lib::json_bool(opts, "bulletSmoke", true) || !lib::json_bool(opts, "bulletTrace", true);
    effects.terrain_fx_off = !lib::json_bool(opts, "terrainFx", true);
    if (mixer.has_output()) mixer.effects_volume = effects_volume(opts);
}

// 9. Match controls that are not movement or firing, and the input-blocking rule.
void App::stage_match_controls() {
    const bool live = live_match();
    if (live) trace(Stage::MatchControls);
    const bool esc_menu = match && match->esc_menu;
    input::InputSnapshot& snap = frame_state.snap;
    // The account's items asked for on opening arrived: the catalogue is built again.
    if (match && match->weapon_swap.is_open()) {
        input.held_keys.clear();
        input.fire_held = false;
        input.forget_touch_and_fire();
        if (owned_items().size() != match->weapon_swap.owned_count) {
            match->weapon_swap.close();
            open_weapon_swap();
        }
    }
    const bool arms = std::exchange(input.arms_tap, false);
    if (arms && live && !esc_menu) open_weapon_swap();
    input.chat_available = session.has_value() || lib::env::get("KV_TESTE").value_or("").find("hudon") != std::string::npos;
    input.radio_open = chat.radio_group.has_value();

    input.input_blocked = esc_menu || chat.draft.has_value() || (match && match->weapon_swap.is_open());
    if (input.input_blocked) input.forget_touch_and_fire();
    if (input.input_blocked || input.edit_mode) snap = input::blocked(snap);

    if (live && !input.edit_mode && !esc_menu) {
        if (snap.chat && input.chat_available) open_chat_line();
        if (snap.radio && input.chat_available) open_radio_menu(chat.radio_group.value_or(0));
        if (snap.hand) {
            const bool left = settings.mao.value_or(frame_state.frame_launch.leftHand);
            settings.mao = !left;
            save_options(settings, cache_dir);
            chat.show_toast(!left ? "Mão esquerda" : "Mão direita");
        }
    }
    if (!live) {
        chat.draft.reset();
        chat.radio_group.reset();
        input.edit_mode = false;
    }

    take_radio_calls();

    input.exclusion_rects.clear();
    for (const auto& b : hit_boxes)
        if (b.action.starts_with("rd:")) input.exclusion_rects.push_back({b.x, b.y, b.w, b.h});
    // Touches on the HUD editor's panel press its buttons, never the controls under it.
    if (input.edit_mode) input.exclusion_rects.push_back(hud_editor_rect(input.screen_w, input.screen_h));
}

// 10. The scoreboard flag, the short countdowns and the shell-casing sounds.
void App::stage_timers(float dt) {
    trace(Stage::Timers);
    frame_state.scoreboard_held = frame_state.snap.scoreboard;
    if (!match) return;
    Match& m = *match;
    lower(m.hit_marker_t, dt);
    if (m.world && session) apply_break_events();
    lower(m.muzzle_flash_t, dt);
    lower(m.damage_flash_t, dt);
    std::erase_if(m.shell_timers, [&](float& t) {
        t -= dt;
        if (t > 0) return false;
        if (mixer.has_output()) mixer.play(kShellSound, audio::SoundPos::flat(), kShellVolume);
        return true;
    });
    for (auto& b : m.bots) lower(b.muzzle_flash_t, dt);
    // The remote players' flash countdowns come with the remote players.
}

// The server's breakable events in order: the empty one (a match or round begins) puts
// every breakable back, the others damage or break the breakable of that name.
void App::apply_break_events() {
    world::World& w = *match->world;
    std::deque<online::BreakEvent> events = std::exchange(session->breaks, {});
    if (w.scene.breakables.empty()) return;
    for (const online::BreakEvent& e : events) {
        if (e.id.empty()) {
            w.scene.reset_breakables();
            continue;
        }
        const auto& list = w.scene.breakables;
        const auto it = std::find_if(list.begin(), list.end(), [&](const scene::Breakable& b) { return b.id == e.id; });
        if (it == list.end()) continue;
        const auto index = static_cast<std::size_t>(it - list.begin());
        if (e.by) break_breakable(index, e.damage, *e.by == session->my_id);
        else (void)w.scene.damage_breakable(index, e.damage);
    }
}

// 11b. The online match step: the own dead flag of this frame, hosted bots and the gun-game
// weapon.
void App::stage_online_step(float /*dt*/) {
    trace(Stage::OnlineStep);
    if (!session) return;
    match->own_dead = session->dead;
    if (session->state == online::ClientState::Playing && !session->result) take_gungame_weapon();
}

// 13. Escape mode: dinosaur forms and attacks, in app_fuga.cpp.

// 20 to 24: killcam, bots and remote players, mode ticks, the spectator's recording and the
// spectated first-person view. Weapon selection, loadout changes and firing are in
// app_disparo.cpp; aim, melee and the training fight in app_combate.cpp; throwing in
// app_granada.cpp.
// The own steps and jumps, and online the deaths and the other players' steps. Without an
// output nothing plays, and the queues are emptied all the same so that they never grow.
void App::play_match_sounds(float dt) {
    if (!mixer.has_output()) {
        if (session && mode != AppMode::Treino) {
            session->deaths.clear();
            for (auto& [id, p] : session->players) p.sound_events.clear();
        }
        return;
    }
    Match& m = *match;
    if (m.player) {
        const physics::Mover& mv = m.player->mover;
        const std::uint8_t g = mv.grounded ? 1 : 0;
        const bool audible = frame_state.footsteps_audible;
        bool steps = true;
        if (m.was_grounded == 2 || m.was_grounded == g || m.own_dead) {
            m.was_grounded = g;
            if (!g || !audible) {
                m.footstep_phase = 0;
                steps = false;
            }
        } else if (!g) {
            if (mv.jump_t >= 0 || mv.vy > 0) mixer.play(kJumpSound, audio::SoundPos::flat(), kJumpVolume);
            m.was_grounded = 0;
            m.footstep_phase = 0;
            steps = false;
        } else {
            mixer.play(kLandSound, audio::SoundPos::flat(), kLandVolume);
            m.was_grounded = 1;
            if (!audible) {
                m.footstep_phase = 0;
                steps = false;
            }
        }
        if (steps) {
            if (mv.crouching) {
                m.footstep_phase = 0;
            } else {
                const float before = m.footstep_phase, after = before + dt;
                if (before < kFirstStep && kFirstStep <= after)
                    mixer.play(kStepSounds[frame_count % 2], audio::SoundPos::flat(), kStepVolume);
                if (before < kSecondStep && kSecondStep <= after)
                    mixer.play(kStepSounds[2 + frame_count % 2], audio::SoundPos::flat(), kStepVolume);
                m.footstep_phase = after >= kStepCycle ? after - kStepCycle : after;
            }
        }
    }
    if (!session || mode == AppMode::Treino) return;
    m.own_dead = session->dead;
    const world::World* w = m.world ? &*m.world : nullptr;
    for (const online::DeathEvent& d : std::exchange(session->deaths, {})) {
        // The own death has no place: it is heard in the head.
        const audio::SoundPos at = d.point ? audio::SoundPos::at({(*d.point)[0], (*d.point)[1], (*d.point)[2]})
                                           : audio::SoundPos::flat();
        if (d.head) mixer.play(kHeadShotSound, at, 1.0f);
        // A dinosaur has no soldier's voice.
        if (w && d.model && w->special_model(*d.model)) continue;
        bool female = false;
        if (w && d.model) {
            female = *d.model < w->female_flags.size() && w->female_flags[*d.model];
        } else if (w && !d.model) {
            female = w->arms_folder == "SWAT_Female";
        }
        mixer.play(female ? kWomanDeath : kManDeath, at, 1.0f);
    }
    for (auto& [id, p] : session->players) {
        const glm::vec3 at(p.pos[0], p.pos[1] + 0.1f, p.pos[2]);
        for (const std::uint8_t code : std::exchange(p.sound_events, {})) {
            if (code == 4) mixer.play(kJumpSound, audio::SoundPos::at(at), 0.8f);
            else if (code == 5) mixer.play(kLandSound, audio::SoundPos::at(at), 0.9f);
            else mixer.play(kStepSounds[std::min<std::uint8_t>(code, 3)], audio::SoundPos::at(at), 0.9f);
        }
    }
}
// The offline bots step every frame, culled against the last frame's camera; online the
// remote players are played out and posed, the hosted bots step, and the own state with
// theirs goes to the server (the session sends it 20 times a second).
void App::stage_bots_and_remotes(float dt) {
    trace(Stage::BotsAndRemotes);
    const world::World& w = *match->world;
    // The fire sounds of the weapons the other players hold, asked for before they shoot.
    if (session)
        for (const std::string& name : missing_weapon_names(session->players, w.fire_sounds)) (void)load_weapon_assets(name);
    for (bots::Bot& b : match->bots) {
        const glm::vec3 p = b.mover.pos;
        const bool visible =
            gfx::box_in_frustum(frame_state.frustum, {p.x - 1, p.y, p.z - 1}, {p.x + 1, p.y + 2, p.z + 1});
        bots::update_bot(b, w.scene.walk_grid, w.male_anims, bots::character_of(b, w), dt, visible,
                         glm::length(p - frame_state.view.eye));
    }
    if (mode == AppMode::Treino) keep_bodies_apart();
    if (!session) return;
    std::vector<net::StateEntry> hosted;
    if (session->state == online::ClientState::Playing) {
        step_remote_players(dt);
        if (!session->result) step_hosted_bots(dt, hosted);
    }
    if (!match->player) return;
    const physics::LocalPlayer& pl = *match->player;
    const input::InputSnapshot& snap = frame_state.snap;
    if (snap.fire) ++session->inp_count;
    const glm::vec3 p = pl.mover.pos;
    session->send_state({p.x, p.y, p.z}, pl.yaw, pl.pitch, pl.mover.crouching, pl.mover.grounded, snap.strafe,
                        -snap.forward, !snap.walk, hosted);
}

// 27. Models loaded on demand: the royale's, the remote players' weapons and the watched
// characters' arms. The swap window's weapons are uploaded by the loadout stage, which
// installs them.
void App::stage_model_intake(gfx::Renderer& r) {
    trace(Stage::ModelIntake);
    take_c4_model(r);
    take_royale_models(r);
    if (!match) return;
    take_remote_weapons(r);
    take_arms_models(r);
}

// 29. The overlay, then the frame statistics over windows of half a second; every fourth
// window reaches the log.
void App::stage_overlay_and_stats(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, bool live) {
    trace(Stage::Overlay);
    draw_overlay(r, w, h, live);
    if (match && match->world_loader) ++match->load_frame;
    ++frame_count;
    ++frame_counter;
    if (seconds_since(fps_window_start) >= kStatsWindow) {
        fps = static_cast<float>(frame_count) / seconds_since(fps_window_start);
        ++fps_windows;
        if (fps_windows % 4 == 0) lib::log(stats_line(fps, r.draw_calls, w, h));
        frame_count = 0;
        fps_window_start = lib::relogio()->agora();
    }
    frame_state.particles = {};
    frame_state.mode_markers.clear();
}

}  // namespace app
