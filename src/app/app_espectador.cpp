// The killcam and the spectator in the frame: the replay's clock and skip, the other players
// and the own avatar posed at the replayed instant, the recording of every player's poses and
// action tags, the camera taken from the killer's eyes or the watched player's, the watched
// player's weapon in first person with its character's arms loaded on demand, and the shots
// of others shown live or from the recording.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "modelos/chara.hpp"
#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace app {
namespace {

constexpr float kSpectateAfter = 3.5f;
constexpr std::array<float, 3> kDefaultOffset{0.006f, 0.139f, -0.029f};
constexpr float kFemaleHeight = 0.088f;
constexpr std::uint32_t kArmsTextureLimit = 256;
constexpr std::chrono::milliseconds kArmsRetryFirst{1000}, kArmsRetryLast{30000};

bool spectating_mode(std::string_view mode) {
    return mode == "elim" || mode == "bomb" || mode == "royale" || mode == "escape" || mode == "zombie";
}

glm::vec3 look_direction(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

void send_skip(online::OnlineSession& s) { send_json(s, lib::Json{{"t", "kcskip"}}); }

online::PoseOverride override_of(const espectador::ReplayPose& p, bool dead) {
    return {p.move_dir[0], p.move_dir[1], {p.x, p.y, p.z}, p.yaw, p.pitch, p.crouched, dead};
}

const lib::Json* catalogue_entry(const lib::Json& catalogue, std::int64_t id) {
    const lib::Json* list = lib::member(catalogue, "charas");
    if (!list || !list->is_array()) return nullptr;
    for (const lib::Json& c : *list) {
        const lib::Json* cid = lib::member(c, "id");
        if (cid && cid->is_number_integer() && cid->get<std::int64_t>() == id) return &c;
    }
    return nullptr;
}

}  // namespace

// ---- The character loader -----------------------------------------------------------------

std::array<float, 3> catalogue_camera_offset(const lib::Json& catalogue, std::int64_t id) {
    const lib::Json* entry = catalogue_entry(catalogue, id);
    if (!entry) return kDefaultOffset;
    const lib::Json* cam = lib::member(*entry, "fpsCam");
    if (cam && cam->is_array() && cam->size() == 3) {
        std::array<float, 3> out = kDefaultOffset;
        for (std::size_t i = 0; i < 3; ++i)
            if ((*cam)[i].is_number()) out[i] = (*cam)[i].get<float>();
        return out;
    }
    std::array<float, 3> out = kDefaultOffset;
    if (lib::json_bool(*entry, "female", false)) out[1] = kFemaleHeight;
    return out;
}

void character_loader_thread(CharacterRequest req) {
    auto client = content::ContentClient::new_client(req.cache_dir);
    lib::Json parts = lib::parse_json(req.parts).value_or(lib::Json());
    const auto catalogue = chara::fetch_catalogue(client);
    if (!catalogue) {
        lib::log(fmt::format("bracos de personagem: {}", catalogue.error()));
        req.reply.send(std::nullopt);
        return;
    }
    const auto id = static_cast<std::uint64_t>(req.character_id);
    auto build = [&](const lib::Json& p) -> std::optional<chara::CharacterModel> {
        auto m = chara::build_character(client, *catalogue, id, req.team != 0, req.texture_limit, "0", p);
        if (!m) {
            lib::log(fmt::format("bracos de personagem {}: {}", req.character_id, m.error()));
            return std::nullopt;
        }
        // Without the right hand's point the weapon cannot be held in first person.
        if (!m->attach_points.contains("WeaponPointDummyRight")) return std::nullopt;
        return std::move(*m);
    };
    auto model = build(parts);
    if (!model && parts.is_object()) {
        lib::Json skinless = parts;
        skinless["Skin"] = 0;
        model = build(skinless);
    }
    if (!model) {
        req.reply.send(std::nullopt);
        return;
    }
    req.reply.send(CharacterArms{std::move(*model), catalogue_camera_offset(*catalogue, req.character_id)});
}

std::string spectated_key(std::string_view id, std::string_view weapon, bool loaded) {
    return fmt::format("{}|{}|{}", id, weapon, loaded ? "true" : "false");
}

std::string_view spectated_key_weapon(std::string_view key) {
    const auto a = key.find('|');
    const auto b = a == std::string_view::npos ? a : key.find('|', a + 1);
    if (b == std::string_view::npos) return {};
    return key.substr(a + 1, b - a - 1);
}

bool spectated_weapon_change(std::string_view old_key, std::string_view new_key) {
    // The id is the text before the first "|" (the whole key without one).
    const auto id = [](std::string_view k) { return k.substr(0, k.find('|')); };
    return id(old_key) == id(new_key) && spectated_key_weapon(old_key) != spectated_key_weapon(new_key);
}

// ---- 20. The killcam, the watched player, the sounds ---------------------------------------

// The killcam replays the killer's recording; a request with too little recording is
// declined at once, so that the server's spawn is not held back by it.
void App::stage_killcam(float dt) {
    trace(Stage::Killcam);
    FrameState& f = frame_state;
    f.hidden_players.clear();
    f.camera_override.reset();
    if (session && mode != AppMode::Treino) {
        Match& m = *match;
        espectador::Spectator& sp = m.spectator;
        online::OnlineSession& s = *session;
        const float now = s.elapsed();
        if (auto req = std::exchange(s.killcam, std::nullopt))
            if (!sp.start_killcam(now, s.died_at, req->killer, req->kind, req->weapon, s.my_id)) send_skip(s);
        const espectador::KillcamStep step = espectador::advance_killcam(sp, now, s.dead, f.snap.jump);
        if (step.send_skip && s.dead) send_skip(s);
        for (auto& [id, p] : s.players) {
            p.drive = online::kDriveNetwork;
            if (!sp.replaying) p.queued_clips.clear();
        }
        if (sp.replaying) replay_remote_players();
        else spectate_step(dt);
    }
    play_match_sounds(dt);
}

void App::replay_remote_players() {
    online::OnlineSession& s = *session;
    espectador::Spectator& sp = match->spectator;
    FrameState& f = frame_state;
    for (auto& [id, p] : s.players) {
        const auto pose = sp.pose_at(id, sp.replay_now);
        if (!pose || pose->hidden || !p.visible || p.dead) {
            f.hidden_players.insert(id);
            continue;
        }
        p.drive = pose->running ? 1 : 0;
        p.pose_override = override_of(*pose, false);
        for (std::string& tag : sp.tagged_event_in_window(id)) p.queued_clips.push_back(std::move(tag));
    }
    // The camera is inside the killer: his body would fill the view.
    f.hidden_players.insert(sp.killer);
    if (const auto k = sp.pose_at(sp.killer, sp.replay_now)) {
        f.view.eye = {k->x, k->y + k->eye, k->z};
        f.view.forward = look_direction(k->yaw, k->pitch);
    }
}

void App::spectate_step(float dt) {
    online::OnlineSession& s = *session;
    Match& m = *match;
    FrameState& f = frame_state;
    const float now = s.elapsed();
    const bool allowed = spectating_mode(s.mode) && s.dead && !s.result && now - s.died_at > kSpectateAfter;
    std::vector<espectador::SpectateCandidate> list;
    const bool royale = s.mode == "royale";
    // The session's table is ordered by id, byte by byte.
    for (const auto& [id, p] : s.players)
        if (p.visible) list.push_back({id, !royale && p.team == s.team, p.dead});
    std::optional<std::string> preferred;
    if (!s.killed_by.empty()) preferred = s.killed_by;
    m.spectate.update(allowed, list, preferred, f.snap.fire, f.snap.aim_toggle, dt);
    if (!m.spectate.active || !m.spectate.target) return;
    const auto it = s.players.find(*m.spectate.target);
    if (it == s.players.end()) return;
    const online::RemotePlayer& p = it->second;
    if (!m.spectate.third_person) f.hidden_players.insert(p.id.empty() ? it->first : p.id);
    f.view.eye = {p.pos[0], p.pos[1] + espectador::kEyeStanding, p.pos[2]};
    f.view.forward = look_direction(p.yaw, p.pitch);
}

// The shots others fired: every one recorded; during a replay the recorded ones of the
// replayed moment are shown instead of the live ones.
void App::show_others_shots(std::vector<online::RemoteShot> live) {
    Match& m = *match;
    online::OnlineSession& s = *session;
    espectador::Spectator& sp = m.spectator;
    const float now = s.elapsed();
    for (const online::RemoteShot& shot : live) sp.record_effect(now, shot);
    const std::vector<online::RemoteShot> shown = sp.replaying ? sp.effects_in_window() : std::move(live);
    const bool first_person = m.spectate.active && !m.spectate.third_person && m.spectate.target;
    for (const online::RemoteShot& shot : shown) {
        if ((sp.replaying && shot.shooter == sp.killer) ||
            (!sp.replaying && first_person && *m.spectate.target == shot.shooter))
            m.spectated_shot = true;
        std::optional<glm::vec3> muzzle;
        std::string weapon = shot.weapon;
        if (const auto p = s.players.find(shot.shooter); p != s.players.end()) {
            online::RemotePlayer& r = p->second;
            // The muzzle of the weapon in the drawn hand; a body not drawn (the killer whose eyes
            // the replay looks through, the watched player) fires from the eye.
            if (!r.palette.empty() && !r.dead && !frame_state.hidden_players.contains(shot.shooter))
                muzzle = glm::vec3(r.right_hand * glm::vec4(muzzle_attachment(r.weapon_text), 1));
            if (weapon.empty()) weapon = r.weapon_text;
            // A replayed body fires with its recorded shot.
            if (r.drive != online::kDriveNetwork)
                r.queued_clips.push_back(fmt::format("{}/Common/Up_Attack.q8a",
                                                     r.anim_folder.empty() ? default_weapon_class() : r.anim_folder));
        }
        show_remote_shot({shot.origin[0], shot.origin[1], shot.origin[2]}, {shot.dir[0], shot.dir[1], shot.dir[2]},
                         weapon, muzzle);
    }
}

// ---- 24. The recording, the own avatar in the replay, the camera ---------------------------

void App::stage_spectator_recording(float dt) {
    trace(Stage::SpectatorRecording);
    FrameState& f = frame_state;
    f.tags.clear();
    if (!session || mode == AppMode::Treino || !match->world) return;
    Match& m = *match;
    online::OnlineSession& s = *session;
    espectador::Spectator& sp = m.spectator;
    const float now = s.elapsed();
    // A session clock that started again (a new session in this match): the old recording's
    // times lie ahead of the new clock, so it starts again from nothing.
    if (!sp.replaying && now < sp.last_pose_time) sp.drop_recording();

    for (auto& [id, p] : s.players) {
        auto tag = std::exchange(p.action_tag, std::nullopt);
        if (!tag) continue;
        if (p.visible) sp.record_tagged_event(now, id, *tag);
        f.tags.emplace_back(id, std::move(*tag));
    }

    if (!sp.replaying && now - sp.last_pose_time >= espectador::kSampleEvery) {
        sp.last_pose_time = now;
        if (m.player) {
            const physics::LocalPlayer& pl = *m.player;
            const glm::vec3 at = pl.mover.pos;
            sp.record_pose(now, s.my_id, {at.x, at.y, at.z}, pl.yaw, pl.pitch, pl.mover.crouching ? 1 : 0,
                           s.dead ? 1 : 0);
        }
        for (const auto& [id, p] : s.players)
            if (p.visible) sp.record_pose(now, id, p.pos, p.yaw, p.pitch, p.crouched ? 1 : 0, p.dead ? 1 : 0);
        sp.prune_tracks([&](const std::string& name) { return name == s.my_id || s.players.contains(name); });
    }

    if (sp.replaying) {
        pose_own_actor(dt);
        if (const auto k = sp.pose_at(sp.killer, sp.replay_now))
            f.camera_override = espectador::CameraPlacement{{k->x, k->y + k->eye, k->z}, look_direction(k->yaw, k->pitch)};
    } else if (m.spectate.active && m.spectate.target) {
        if (const auto it = s.players.find(*m.spectate.target); it != s.players.end()) {
            const online::RemotePlayer& p = it->second;
            f.camera_override = espectador::orbit_camera(
                m.spectate, {{p.pos[0], p.pos[1], p.pos[2]}, p.yaw, p.pitch, p.crouched}, dt, world_raycast(*m.world));
        }
    }
}

void App::pose_own_actor(float dt) {
    Match& m = *match;
    online::OnlineSession& s = *session;
    espectador::Spectator& sp = m.spectator;
    const world::World& w = *m.world;
    if (!sp.own_actor) {
        online::RemotePlayer a;
        a.id = s.my_id;
        a.name = s.account.nick;
        a.team = s.team;
        a.chara = s.chara;
        a.parts = s.parts.value_or(lib::Json());
        a.weapon_text = s.weapon;
        a.model_index = w.character_model_index(a.chara, a.team, a.parts).value_or(0);
        a.weapon_class = a.anim_folder = weapon_class_folder(w, s.weapon);
        a.killer = sp.killer;
        a.death_kind = sp.kind;
        a.protected_until = s.protect_until;
        // In the form he had: an infected one in his zombie body with his arms raised, a
        // dinosaur as its kind, anybody else as his character with the weapon he held.
        if (s.mode == "zombie" && s.zumbi.me_infected) {
            a.chara = online::zombie_chara(a.id);
            a.team = 0;
            a.parts = lib::Json();
            a.infected = true;
            a.model_index = w.character_model_index(a.chara, a.team, a.parts).value_or(0);
        }
        if (s.mode == "escape" && s.dino.form && *s.dino.form < w.dino_models.size()) {
            a.form = s.dino.form;
            a.model_index = w.dino_models[*s.dino.form].model_index;
            a.weapon_class = a.anim_folder = "knife";
        }
        sp.own_actor = std::move(a);
    }
    online::RemotePlayer& a = *sp.own_actor;
    const auto killer = sp.pose_at(sp.killer, sp.replay_now);
    const auto pose = sp.pose_at(s.my_id, sp.replay_now);
    if (pose && !pose->hidden) sp.victim_seen = true;
    if (!pose || (pose->hidden && !sp.victim_seen)) {
        frame_state.hidden_players.insert(s.my_id);
        return;
    }
    for (std::string& tag : sp.tagged_event_in_window(s.my_id)) a.queued_clips.push_back(std::move(tag));
    a.drive = pose->running ? 1 : 0;
    a.pose_override = override_of(*pose, pose->hidden);
    a.pos = {pose->x, pose->y, pose->z};
    a.yaw = pose->yaw;
    a.pitch = pose->pitch;
    a.crouched = pose->crouched;
    std::optional<glm::vec3> killer_at;
    if (killer) killer_at = glm::vec3(killer->x, killer->y, killer->z);
    // The animation set of its character: a dinosaur's own clips, else the female or the default set.
    std::optional<world::ThirdPersonAnims> dino_set;
    for (const world::DinoModel& d : w.dino_models)
        if (d.model_index == a.model_index) {
            dino_set = world::ThirdPersonAnims{d.low_clips, d.body_clips, d.death_clips};
            break;
        }
    const bool female = a.model_index < w.female_flags.size() && w.female_flags[a.model_index] && w.female_anims;
    bots::pose_remote_player(a, s.elapsed(), dino_set ? *dino_set : female ? *w.female_anims : w.male_anims,
                             w.character_models, dt, w.weapon_classes, killer_at, world_raycast(w));
}

// ---- The watched player's weapon in first person --------------------------------------------

void App::stage_spectated_view(float dt) {
    trace(Stage::SpectatedView);
    FrameState& f = frame_state;
    Match& m = *match;
    struct Watched {
        std::string id, weapon, chara;
        std::int32_t team = 0;
        lib::Json parts;
        std::size_t model_index = 0;
        glm::vec3 pos{0};
        std::optional<bool> moving;        // given by the recording; else from the position change
        bool unarmed = false;              // a dinosaur form holds no weapon
    };
    std::optional<Watched> watched;
    if (session && mode != AppMode::Treino && m.world) {
        const online::OnlineSession& s = *session;
        const espectador::Spectator& sp = m.spectator;
        auto from = [&](const online::RemotePlayer& p, const std::string& id, glm::vec3 at) {
            return Watched{id, p.weapon_text, p.chara, p.team, p.parts, p.model_index, at, std::nullopt, p.no_weapon()};
        };
        if (sp.replaying) {
            const auto pose = sp.pose_at(sp.killer, sp.replay_now);
            const auto it = s.players.find(sp.killer);
            if (pose && it != s.players.end()) {
                watched = from(it->second, sp.killer, {pose->x, pose->y, pose->z});
                watched->moving = pose->running || pose->move_dir[0] != 0 || pose->move_dir[1] != 0;
            }
        } else if (m.spectate.active && !m.spectate.third_person && m.spectate.target) {
            // A dinosaur shows its own body below; anyone else the weapon in hand.
            if (const auto it = s.players.find(*m.spectate.target); it != s.players.end())
                watched = from(it->second, it->first, {it->second.pos[0], it->second.pos[1], it->second.pos[2]});
        }
    }
    // A watched player without a weapon shows no arms; a dinosaur shows its own body instead.
    if (!watched || watched->unarmed) {
        if (!watched || !watch_dinosaur(watched->id, watched->pos, watched->moving, dt)) m.watched_dino.reset();
        m.fp_view_second.reset();
        m.spectated_shot = false;
        if (f.camera_override) {
            f.view.eye = f.camera_override->eye;
            f.view.forward = f.camera_override->dir;
        }
        return;
    }
    m.watched_dino.reset();
    const world::World& w = *m.world;

    // The arms of the character the watched body wears (a team's default one too), loaded
    // once, one load at a time; one that failed waits its turn to be tried again.
    const bool loaded = m.arms_models_by_character.contains(watched->model_index);
    const auto retry = m.arms_retry.find(watched->model_index);
    const bool waiting = retry != m.arms_retry.end() && lib::relogio()->agora() < retry->second.next;
    if (!loaded && !m.model_loader && !waiting)
        if (const auto character = w.character_of_model(watched->model_index)) {
            const auto& [id, team, parts] = *character;
            ArmsLoad load;
            load.model_index = watched->model_index;
            CharacterRequest req{load.channel.sender(), cache_dir, parts, id, team,
                                 std::min(max_texture, kArmsTextureLimit)};
            trabalhadores::iniciar([req = std::move(req)]() mutable { character_loader_thread(std::move(req)); });
            m.model_loader = std::move(load);
        }

    const std::string key = spectated_key(watched->id, watched->weapon, loaded);
    if (!m.fp_view_second || m.fp_view_second->key != key) {
        const std::string name = lib::to_lower(watched->weapon);
        auto matches = [&](const weapon::WeaponDef& d) { return weapon_name_matches(name, d) || lib::to_lower(d.code) == name; };
        // The match's other weapons first, then the primary, then the own loadout.
        const weapon::WeaponDef* def = nullptr;
        for (const world::WeaponEntry& e : w.others)
            if (!def && matches(e.def)) def = &e.def;
        if (!def && matches(w.primary)) def = &w.primary;
        for (const weapon::WeaponDef& d : m.loadout)
            if (!def && matches(d)) def = &d;
        if (!def) {
            m.fp_view_second.reset();
        } else {
            const bool change = m.fp_view_second && spectated_weapon_change(m.fp_view_second->key, key);
            fp::FirstPersonView view = fp::FirstPersonView::create(*def);
            view.set_anim_set(w.weapon_assets(*def));
            view.draw_pending = change;
            view.preload_sounds.clear();
            m.fp_view_second = SpectatedView{std::move(view), key, {watched->pos.x, watched->pos.y, watched->pos.z},
                                             static_cast<std::uint8_t>(loaded ? 1 : 0), watched->model_index};
        }
    }

    if (m.fp_view_second) {
        SpectatedView& sv = *m.fp_view_second;
        bool reload = false;
        if (m.spectator.replaying) {
            for (const std::string& t : m.spectator.tagged_event_in_window(watched->id)) reload = reload || t == "Reload";
        } else {
            for (const auto& [id, t] : f.tags) reload = reload || (id == watched->id && t == "Reload");
        }
        const chara::SkinnedModel* arms = nullptr;
        glm::vec3 offset(0);
        if (sv.tag == 1)
            if (const auto it = m.arms_models_by_character.find(sv.model_index); it != m.arms_models_by_character.end()) {
                arms = &it->second.model;
                offset = {it->second.offset[0], it->second.offset[1], it->second.offset[2]};
            }
        if (!arms && w.arms_model) {
            arms = &*w.arms_model;
            offset = {w.camera_offset[0], w.camera_offset[1], w.camera_offset[2]};
        }
        if (arms) {
            const glm::vec3 last(sv.last_pos[0], sv.last_pos[1], sv.last_pos[2]);
            const float speed = glm::length(watched->pos - last) / std::max(dt, 0.001f);
            sv.last_pos = {watched->pos.x, watched->pos.y, watched->pos.z};
            // The watched player's ammunition is not known: the view never runs dry.
            if (reload) sv.view.mag_count = 1;
            else if (sv.view.mag_count < 6) sv.view.mag_count = 5;
            const bool moving = watched->moving ? *watched->moving : speed > 0.7f;
            const bool fired = std::exchange(m.spectated_shot, false);
            const std::uint64_t flags = (static_cast<std::uint64_t>(reload) << 32) |
                                        (static_cast<std::uint64_t>(fired) << 16) | fp::kInputOnGround |
                                        (moving ? fp::kInputMoving : 0);
            const bool shot = sv.view.update(w.arms_clips, *arms, offset, flags, dt);
            // Its sounds come from the shots replayed, not from the view.
            sv.view.due_sounds.clear();
            sv.view.preload_sounds.clear();
            sv.view.pending_action_clip.reset();
            if (shot) spectated_muzzle(sv, watched->weapon);
        }
    }
    if (f.camera_override) {
        f.view.eye = f.camera_override->eye;
        f.view.forward = f.camera_override->dir;
    }
}

void App::spectated_muzzle(SpectatedView& sv, const std::string& weapon_name) {
    const world::World& w = *match->world;
    const std::string name = lib::to_lower(weapon_name);
    const weapon::WeaponDef* def = nullptr;
    const world::WeaponModel* model = nullptr;
    for (const world::WeaponEntry& e : w.others)
        if (!def && (lib::to_lower(e.def.name) == name || std::to_string(e.def.item) == name) && e.model) {
            def = &e.def;
            model = &*e.model;
        }
    if (!def && w.primary_model) {
        def = &w.primary;
        model = &*w.primary_model;
    }
    if (!def || !model) return;
    const auto fx_of = keep_fire_effect(effects.weapon_effects(static_cast<std::int64_t>(def->item), def->name), *def);
    if (!fx_of) return;
    const auto dummy = find_fx_dummy(*model);
    if (!dummy) return;
    const glm::vec3 muzzle(mat4_mul(sv.view.weapon_attach, *dummy)[3]);
    effects.prepare(fx_of->fireEffect);
    const float s = std::clamp(glm::length(muzzle) / 0.83f, 0.5f, 1.0f) * 0.5f;
    effects.spawn(fx_of->fireEffect, muzzle, std::nullopt, s, 1.5f, true, true, true);
}

// Later in the frame: an arms model that arrived is uploaded; a load that gave nothing is
// tried again later, by a frame that still needs it once its wait is over.
void App::take_arms_models(gfx::Renderer& r) {
    Match& m = *match;
    if (!m.model_loader) return;
    auto got = m.model_loader->channel.try_recv();
    if (!got) return;
    const std::size_t index = m.model_loader->model_index;
    m.model_loader.reset();
    if (!*got) {
        ArmsRetry& again = m.arms_retry[index];
        again.wait = std::clamp(again.wait * 2, kArmsRetryFirst, kArmsRetryLast);
        again.next = lib::relogio()->agora() + again.wait;
        return;
    }
    m.arms_retry.erase(index);
    CharacterArms arms = std::move(**got);
    const std::uint32_t handle = r.upload_skinned_model(arms.model);
    m.arms_models_by_character.insert_or_assign(index, ArmsEntry{std::move(arms.model), handle, arms.offset});
}

}  // namespace app
