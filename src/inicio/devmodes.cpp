#include "inicio/devmodes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "nucleo/lib.hpp"
#include "telas/telas.hpp"

namespace devmodes {
namespace {

constexpr float kRowSpacing = 1.1f;        // metres between staged bots
constexpr float kPhotoPitch = -0.08f;      // radians: the camera looks slightly down
constexpr float kOutOfPicture = 500;       // metres below the map for unstaged bots
constexpr float kNeverFires = 1e9f;        // seconds: the staged bots' shot countdown
constexpr float kMuzzleFlash = 0.06f;      // seconds, as a shot sets it
constexpr float kPendingThrow = 0.1f;      // seconds, as a throwing weapon's attack sets it
// Auto-play's rhythms in frames: a room request (and the bots) and a start request.
constexpr std::uint32_t kRoomEvery = 60, kStartEvery = 30;

// KV_DIST: a finite decimal number, the whole text.
std::optional<float> photo_distance() {
    auto text = lib::env::get("KV_DIST");
    if (!text || text->empty()) return std::nullopt;
    float v = 0;
    auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc{} || p != text->data() + text->size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The pose override of an animation name "action[_direction words]".
bots::StagedPose staged_pose_of(std::string_view animation, std::string_view anim_class, std::string_view folder) {
    const auto cut = animation.find('_');
    const std::string_view action = animation.substr(0, cut);
    const std::string_view words = cut == std::string_view::npos ? std::string_view{} : animation.substr(cut + 1);
    const auto has = [&](std::string_view w) { return words.find(w) != std::string_view::npos; };
    const float forward = has("back") ? 1.0f : has("front") ? -1.0f : 0.0f;
    const float side = has("right") ? 1.0f : has("left") ? -1.0f : 0.0f;

    bots::StagedPose p;
    if (action == "walk" || action == "run" || action == "crouch") {
        p.strafe = side;
        p.forward = forward;
        p.running = action != "walk";
        p.crouched = action == "crouch";
    } else if (action == "jump") {
        p.airborne = true;
    } else if (action == "fire") {
        p.torso_clip = fmt::format("{}/Common/Up_Attack.q8a", anim_class);
    } else if (action == "reload") {
        p.torso_clip = fmt::format("{}/{}/Up_Reload.q8a", anim_class, folder);
    } else if (action == "stab") {
        p.torso_clip = "knife/Common/Up_AttackStab.q8a";
    } else if (action == "slash") {
        p.torso_clip = "knife/Common/Up_Attack.q8a";
    } else if (action == "throw") {
        p.torso_clip = "throw/Common/Up_AttackC.q8a";
    } else if (action == "pin") {
        p.torso_clip = "throw/Common/Up_AttackA.q8a";
    } else if (action == "plant") {
        p.torso_clip = "c4/Common/Up_Install.q8a";
    }
    return p;
}

// The torso clips of the bot's body (the female set for a female character when loaded).
const std::vector<anim::SharedClip>& torso_clips(const bots::Bot& bot, const world::World& w) {
    const bool female = bot.model_index < w.female_flags.size() && w.female_flags[bot.model_index];
    return female && w.female_anims ? w.female_anims->upper : w.male_anims.upper;
}

std::string_view clip_check(const bots::Bot& bot, const world::World& w, std::string_view suffix) {
    return bots::find_clip_by_suffix(torso_clips(bot, w), suffix) ? "ok" : "FALTA";
}

// Stands bot i of a row of n entries: weapon, fresh animation, place, heading and pose.
void stage_bot(bots::Bot& bot, std::size_t i, const PoseEntry& e, const world::World& w, glm::vec3 b0, float h,
               float centre) {
    std::string anim_class = "assultrifle", folder = "Common";
    if (auto it = w.weapon_classes.find(e.weapon_id); it != w.weapon_classes.end()) {
        anim_class = it->second.class_folder;
        folder = it->second.anim_folder;
    }
    bot.set_weapon(e.weapon_id, anim_class);
    bot.animator.reset();
    bot.hit_source.reset();
    bot.death_letter = 'A';
    bot.health = 100;
    bot.holding = true;
    bot.action_countdown = kNeverFires;

    const float o = static_cast<float>(i) - centre;
    bot.mover.pos = b0 + glm::vec3(o * kRowSpacing * std::cos(h), 0, -o * kRowSpacing * std::sin(h));
    bot.mover.prev_pos = bot.mover.pos;
    const float facing = h + std::numbers::pi_v<float>;
    bot.heading = lib::env::get("KV_COSTAS") ? h : facing;

    bot.staged_pose = staged_pose_of(e.animation, anim_class, folder);
    const auto& gesture = bot.staged_pose->torso_clip;
    lib::log(fmt::format("pose {} {}:{} ucls {} uanim {} | idle {} move {} gesto {} {}", i, e.weapon_id, e.animation,
                         anim_class, folder, clip_check(bot, w, fmt::format("{}/Common/Up_AttackIdle.q8a", anim_class)),
                         clip_check(bot, w, fmt::format("{}/Common/Up_Move_AttackIdle.q8a", anim_class)),
                         lib::debug_opt(gesture), gesture ? clip_check(bot, w, *gesture) : "-"));

    if (e.animation.size() >= 5 && e.animation.starts_with("death")) {
        bot.death_letter = 'X';   // dies at counter 150
        bot.hit_source.reset();
    }
}

// The bots auto-play asks a room for.
const lib::Json& wanted_bots() {
    static const lib::Json bots = lib::Json::array({1, 2});
    return bots;
}

// The room's "bots" as auto-play asked for them; a missing value is not.
bool room_has_bots(const lib::Json& room) {
    const auto it = room.find("bots");
    return it != room.end() && *it == wanted_bots();
}

// A member of the room has "ready" true (a room without "members" has nobody ready).
bool anyone_ready(const lib::Json& room) {
    const auto members = room.find("members");
    if (members == room.end() || !members->is_array()) return false;
    return std::ranges::any_of(*members, [](const lib::Json& m) {
        const auto ready = m.find("ready");
        return ready != m.end() && *ready == true;
    });
}

lib::Json typed(std::string_view t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

// In the lobby: equip, then the native create-room form opened and confirmed.
void request_room(app::App& app) {
    if (const auto item = lib::env::get("KV_EQUIP")) {
        lib::Json equip = typed("equip");
        equip["item"] = *item;
        app::send_json(*app.session, std::move(equip));
    }
    // The native create-room form, its mode stepper pressed until it shows the session's
    // mode (KV_MODE), then confirmed; a mode the form does not offer is asked for with that
    // mode's defaults, on the map the game opened with.
    const std::string& mode = app.session->create_mode;
    app.dispatch_command("criar");
    if (app.create_room) {
        const std::string first(app.create_room->mode_code());
        while (app.create_room->mode_code() != mode) {
            app.dispatch_command("cr_mo+");
            if (app.create_room->mode_code() == first) break;
        }
        if (app.create_room->mode_code() == mode) {
            app.dispatch_command("cr_ok");
            return;
        }
        app.dispatch_command("cr_x");
    }
    app::send_json(*app.session, app.session->create_room(app.map_name));
}

// In a room: the bots asked for until the room has them, the start once somebody is ready.
void room_step(app::App& app, std::uint32_t frame) {
    online::OnlineSession& s = *app.session;
    const bool want_bots = lib::env::get("KV_AUTO_BOTS").has_value();
    const bool has_bots = s.room && room_has_bots(*s.room);
    if (want_bots && s.room && !has_bots && frame % kRoomEvery == 1) {
        lib::Json cfg = typed("cfg");
        cfg["bots"] = wanted_bots();
        app::send_json(s, std::move(cfg));
    }
    // KV_AUTO_TIME: the side this player takes in the room (alone in it, its only member).
    if (const auto side = lib::env::get("KV_AUTO_TIME"); side && s.room && frame % kRoomEvery == 1) {
        const std::int64_t want = *side == "1" ? 1 : 0;
        const auto members = s.room->find("members");
        if (members != s.room->end() && members->is_array() && members->size() == 1 &&
            lib::json_i64(members->front(), "team") != want) {
            lib::Json set = typed("set");
            set["team"] = want;
            app::send_json(s, std::move(set));
        }
    }
    const bool ready = s.room && anyone_ready(*s.room);
    if (ready && (!want_bots || has_bots) && frame % kStartEvery == 1) app.dispatch_command("iniciar");
}

}  // namespace

void auto_play_step(app::App& app) {
    if (app.mode == app::AppMode::Menu && !app.session) {
        app.dispatch_command("online");
        return;
    }
    if (!app.session) return;
    const std::uint32_t frame = app.frame_counter;
    switch (app.session->state) {
        case online::ClientState::Lobby:
            // Once the server refused, no further room is asked for.
            if (app.session->error.empty() && frame % kRoomEvery == 1) request_room(app);
            break;
        case online::ClientState::Room: room_step(app, frame); break;
        default: break;
    }
}

namespace {

// The camera `d` metres in front of a body at `b0` with heading `h`, facing it.
void face(physics::LocalPlayer& p, glm::vec3 b0, float h, float d) {
    p.mover.pos = b0 + glm::vec3(d * std::sin(h), 0, d * std::cos(h));
    p.mover.prev_pos = p.mover.pos;
    p.mover.vel = glm::vec3(0);
    p.yaw = std::atan2(p.mover.pos.x - b0.x, p.mover.pos.z - b0.z);
    p.pitch = kPhotoPitch;
}

float camera_distance(std::size_t poses) {
    return photo_distance().value_or(poses >= 2 ? 2.5f + 0.6f * static_cast<float>(poses) : 4.0f);
}

// Online the other bodies belong to the match and nothing is staged, but the picture gets
// one: a bot this client runs for the server is brought `d` metres ahead of the camera,
// facing it and held there (the player stands where the match put him, looking into the
// map); otherwise the camera goes onto the line from the first remote player drawn towards
// the player, `d` metres from that player, facing him.
void face_remote_player(app::App& app) {
    app::Match& m = *app.match;
    if (!m.player || !app.session) return;
    physics::LocalPlayer& me = *m.player;
    const auto& players = app.session->players;
    const auto drawn = [&](const std::string& id) {
        const auto it = players.find(id);
        return it != players.end() && it->second.visible && !it->second.palette.empty();
    };
    const float d = camera_distance(parse_pose_list().size());
    for (auto& [id, bot] : m.hosted_bots)
        if (drawn(id)) {
            me.pitch = kPhotoPitch;
            bot.mover.pos = me.mover.pos + glm::vec3(-std::sin(me.yaw) * d, 0, -std::cos(me.yaw) * d);
            bot.mover.prev_pos = bot.mover.pos;
            bot.mover.vel = glm::vec3(0);
            bot.heading = me.yaw + std::numbers::pi_v<float>;
            bot.holding = true;
            return;
        }
    for (const auto& [id, p] : players)
        if (drawn(id)) {
            const glm::vec3 target(p.pos[0], p.pos[1], p.pos[2]);
            const glm::vec2 away(me.mover.pos.x - target.x, me.mover.pos.z - target.z);
            // Standing on the player already: the camera goes out along his heading.
            const float h = glm::length(away) > 1e-3f ? std::atan2(away.x, away.y) : p.yaw;
            face(me, target, h, d);
            return;
        }
}

}  // namespace

void stage_photo_bots(app::App& app) {
    if (!app.match) return;
    if (app.match->bots.empty()) return face_remote_player(app);
    app::Match& m = *app.match;
    const std::vector<PoseEntry> poses = parse_pose_list();
    const std::size_t n = poses.size();
    // Read before anything moves: the row and the camera are laid out around it.
    const glm::vec3 b0 = m.bots.front().mover.pos;
    const float h = m.bots.front().heading;

    if (m.player) {
        m.bots.front().holding = true;
        face(*m.player, b0, h, camera_distance(n));
    }

    if (!m.world) return;
    const float centre = (static_cast<float>(n) - 1) / 2;
    for (std::size_t i = 0; i < n && i < m.bots.size(); ++i) stage_bot(m.bots[i], i, poses[i], *m.world, b0, h, centre);
    for (std::size_t i = std::max<std::size_t>(n, 1); i < m.bots.size(); ++i) {
        bots::Bot& b = m.bots[i];
        b.mover.pos.y -= kOutOfPicture;
        b.mover.prev_pos = b.mover.pos;
        b.holding = true;
        // A posed bot is not stepped: the mover would put a body that far down back above
        // the same place, into the picture.
        b.staged_pose = bots::StagedPose{};
    }
}

void apply_photo_poses(app::App& app) {
    const auto die = [](bots::Bot& b) {
        b.health = 0;
        b.time_dead = 0;
    };
    if (!app.match) return;
    std::vector<bots::Bot>& all = app.match->bots;
    if (!lib::env::get("KV_POSE")) {
        if (!all.empty()) die(all.front());
        return;
    }
    for (bots::Bot& b : all)
        if (b.death_letter == 'X') {
            b.death_letter = 'A';
            die(b);
        }
}

void select_photo_slot(app::App& app, std::uint64_t slot) {
    if (!app.match || slot >= app.match->loadout.size()) return;
    const auto index = static_cast<std::uint32_t>(slot);
    app.switch_weapon(index);
    if (app.match->loadout[index].class_name == "throw") app.match->throw_t = kPendingThrow;
}

void fire_photo_impacts(app::App& app) {
    if (!app.match || !app.match->player) return;
    app::Match& m = *app.match;
    const glm::vec3 eye = app::eye_point(*m.player);
    if (lib::env::get("KV_FX") == "2") {
        m.muzzle_flash_t = kMuzzleFlash;
        return;
    }
    // Ten shots spread around the aim, so that the photo shows impacts on several surfaces.
    static constexpr std::array<std::array<float, 2>, 10> kSpread{{{0, 0.12f},
                                                                   {0.16905007f, -0.015461345f},
                                                                   {-0.24908441f, -0.11601578f},
                                                                   {0.19795974f, 0.045357369f},
                                                                   {-0.042596593f, 0.10432769f},
                                                                   {-0.13519639f, -0.072241426f},
                                                                   {0.24179988f, -0.085711814f},
                                                                   {-0.22108005f, 0.094328478f},
                                                                   {0.083947435f, 0.061404441f},
                                                                   {0.097388886f, -0.1101517f}}};
    const float yaw = m.player->yaw, pitch = m.player->pitch;
    for (const auto& [dy, dp] : kSpread) {
        const float y = yaw + dy, p = pitch + dp;
        app.spawn_bullet_impact(eye, {-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)});
    }
    m.muzzle_flash_t = kMuzzleFlash;
    const glm::vec3 blast(eye.x - 6 * std::sin(yaw), eye.y - 1.2f, eye.z - 6 * std::cos(yaw));
    app.explode_grenade(blast, false, app::grenade_defaults(), 0);
}

void open_start_screen(app::App& app, std::string_view name) {
    // The native room pages over the demo rooms: the list, the ready room, the form (their
    // names take no actions; the template GUI's room list is "lista_salas").
    const std::string_view base = name.substr(0, name.find(':'));
    if (base == "salas" || base == "sala") {
        app.preview_page = base == "salas" ? 1 : 2;
        lobby::PreviewLobby demo = lobby::preview_state();
        app.preview_rooms = std::move(demo.rooms);
        app.preview_room = std::move(demo.room);
        return;
    }
    if (base == "criar") {
        app.dispatch_command("criar");
        app.preview_page = 0;
        return;
    }
    if (app.screens->open_preview(name)) return;
    if (name == "opcoes") {
        app.mode = app::AppMode::OpcoesRapidas;
        return;
    }
    if (name == "codigo") {
        // Logged out for this run only: the stored account file keeps its token.
        app.account.tok.clear();
        app.link_code = "QW7N";
        return;
    }
    if (name == "resultado") {
        app.preview_result = partida::demo_end_message();
        return;
    }
    if (name == "carga") {
        app.loading.start();
        app.loading.preview = true;
        return;
    }
    // No start screen by that name: the run goes on without one.
    lib::log(fmt::format("tela inicial {}: ainda nao disponivel nesta versao", lib::debug_str(name)));
}

}  // namespace devmodes
