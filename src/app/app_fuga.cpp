// The escape mode in the frame: the own form applied to the loadout and the body, the
// dinosaur's attacks started from fire and aim and resolved when due (the victims by the
// attack's kind, the hits sent), and the mode's turn of the frame (the tick, its sounds, the
// escape point reached by the own human).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "modos/dino.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using app::interno::kHitMarker;
using app::interno::kHitPulse;
constexpr float kVolumeAcertoFuga = 0.9f;
constexpr const char* kSonsAcertoFuga[2] = {"sound/weapon/common/hit/wm_hit_human_1.wav",
                                       "sound/weapon/common/hit/wm_hit_human_2.wav"};
// A dinosaur's jump: the height added and the rise time.
constexpr float kDinoJump = 2.1f, kDinoJumpTime = 0.35f;

const online::DinoKind& kind_of(std::uint8_t k) { return dino::KINDS[std::min<std::size_t>(k, dino::KINDS.size() - 1)]; }

// The knife standing in for a dinosaur's jaws and claws, named after the kind.
void become_dinosaur(App& a, std::uint8_t k) {
    Match& m = *a.match;
    std::optional<weapon::WeaponDef> jaws = weapon::builtin_equipment("m7");
    if (!jaws) return;
    jaws->name = std::string(kind_of(k).name);
    if (!m.human_loadout) m.human_loadout = Match::SavedLoadout{m.loadout, m.loadout_models, m.loadout_ammo};
    m.loadout = {std::move(*jaws)};
    m.loadout_models = {std::nullopt};
    m.loadout_ammo = {{1, 0}};
    a.input.fire_held = false;
    a.reequip();
}

void become_human(App& a) {
    Match& m = *a.match;
    if (!m.human_loadout) return;
    Match::SavedLoadout saved = std::move(*m.human_loadout);
    m.human_loadout.reset();
    m.loadout = std::move(saved.loadout);
    m.loadout_models = std::move(saved.models);
    m.loadout_ammo = std::move(saved.ammo);
    m.pending_weapon.reset();
    a.reset_round_state();
    a.reequip();
}

// The eye height of kind k: the loaded model's camera bone, else the table's.
float dino_eye(const Match& m, std::uint8_t k) {
    if (m.world && k < m.world->dino_models.size()) return m.world->dino_models[k].eye;
    return kind_of(k).eye;
}

}  // namespace

// A due attack's victims by its kind; the hits sent, the feedback given when someone was hit.
void App::resolve_dino_hit(std::uint8_t which) {
    Match& m = *match;
    online::OnlineSession& s = *session;
    if (!m.player || !s.dino.form) return;
    const std::uint8_t k = *s.dino.form;
    const online::DinoKind& kind = kind_of(k);
    const online::DinoAttack& atk = kind.attacks[which ? 1 : 0];
    const physics::LocalPlayer& p = *m.player;
    const glm::vec3 at = p.mover.pos;
    const glm::vec3 d(-std::sin(p.yaw) * std::cos(p.pitch), std::sin(p.pitch), -std::cos(p.yaw) * std::cos(p.pitch));
    glm::vec2 f(d.x, d.z);
    f = glm::length(f) > 1e-6f ? glm::normalize(f) : glm::vec2(0);

    struct Alvo {
        std::string id;
        float dist = 0;
        bool head = false;
    };
    std::vector<Alvo> hits;
    std::optional<Alvo> nearest;
    const float reach = atk.range + 0.6f;
    const glm::vec3 eye = at + glm::vec3(0, dino_eye(m, k), 0);
    float ray_reach = atk.range;
    if (atk.kind == dino::AttackKind::Ray && m.world)
        if (const auto wall = m.world->scene.shot_grid.raycast(eye, d, atk.range)) ray_reach = std::min(ray_reach, wall->distance);
    for (const auto& [id, r] : s.players) {
        if (r.team == s.team || r.dead || !r.visible || r.form || r.posed_bones.empty()) continue;
        const glm::vec3 there(r.pos[0], r.pos[1], r.pos[2]);
        const float dist = glm::length(there - at);
        glm::vec2 to(there.x - at.x, there.z - at.z);
        const float c = glm::length(to) > 1e-6f ? glm::dot(f, glm::normalize(to)) : 0.0f;
        switch (atk.kind) {
        case dino::AttackKind::Melee:
            if (dist <= reach && c > 0.4f && (!nearest || dist < nearest->dist)) nearest = Alvo{id, dist, false};
            break;
        case dino::AttackKind::Cone:
            if (dist <= reach && c > 0.6f) hits.push_back({id, dist, false});
            break;
        case dino::AttackKind::Ray:
            if (const online::HitResult h = online::ray_hit_remote(r, eye, d, ray_reach);
                h.hit && (!nearest || h.distance < nearest->dist))
                nearest = Alvo{id, h.distance, h.part == 0};
            break;
        case dino::AttackKind::Burst:
            if (dist <= atk.range) hits.push_back({id, dist, false});
            break;
        }
    }
    if (nearest) hits.push_back(*nearest);
    const bool ended = s.result.has_value();
    for (const Alvo& h : hits)
        if (!ended) send_json(s, hit_message(h.id, s.my_id, atk.damage, h.head, false, std::nullopt));
    if (atk.kind == dino::AttackKind::Burst && !ended)
        send_json(s, hit_message(s.my_id, s.my_id, kind.body_factor * 9999.0f, false, false, std::nullopt));
    if (hits.empty()) return;
    log_combat(fmt::format("dino {} {} em {} alvo(s)", kind.name, atk.label, hits.size()));
    m.hit_marker_t = kHitMarker;
    if (canvas.hit_effect || lib::env::get("KV_ACERTO")) canvas.hit_marker = kHitPulse;
    if (mixer.has_output()) mixer.play(kSonsAcertoFuga[frame_counter % 2], audio::SoundPos::flat(), kVolumeAcertoFuga);
}

// 13. Escape mode: the pending form change, the form's body, the attacks and their hits.
void App::stage_escape_forms(float dt) {
    trace(Stage::EscapeForms);
    if (!session || session->mode != "escape" || !match) return;
    online::OnlineSession& s = *session;
    online::DinoState& st = s.dino;
    Match& m = *match;
    const float now = s.elapsed();

    // 1. The form change the handler asked for.
    if (auto swap = std::exchange(st.swap, std::nullopt)) {
        if (*swap) become_dinosaur(*this, **swap);
        else become_human(*this);
    }
    // 2. The body of the form, or the human's.
    if (m.player) {
        physics::LocalPlayer& p = *m.player;
        if (st.form) {
            const online::DinoKind& k = kind_of(*st.form);
            p.body_speed = k.speed;
            p.body_eye = dino_eye(m, *st.form);
            p.body_kind = *st.form == dino::TREX ? 0 : 1;
            p.mover.jump_bonus = kDinoJump;
            p.mover.jump_time_override = kDinoJumpTime;
        } else {
            p.body_kind = 2;
            p.mover.jump_bonus = 0;
            p.mover.jump_time_override = 0;
        }
    }
    if (!st.form) return;
    // 3. A dead dinosaur attacks with nothing, and a hit it had under way is lost.
    if (s.dead) {
        st.pending_hit.reset();
        return;
    }
    const input::InputSnapshot& snap = frame_state.snap;
    const bool fire = snap.fire || input.fire_held;
    std::optional<std::uint8_t> which;
    if (fire) which = 0;
    else if (snap.aim_toggle) which = 1;
    if (which && st.start_attack(now, *which)) {
        const online::DinoAttack& a = kind_of(*st.form).attacks[*which];
        send_json(s, lib::Json{{"t", "fx"}, {"k", "up"}, {"id", s.my_id}, {"a", std::string(a.up_clip)}, {"ts", wall_ms()}});
    }
    if (st.pending_hit && now >= st.pending_hit->first) {
        const std::uint8_t due = st.pending_hit->second;
        st.pending_hit.reset();
        resolve_dino_hit(due);
    }
    pose_own_dinosaur(now, dt);
}

// The escape mode's turn of the frame (stage 22): the tick, its sounds, and the own human at
// an escape point.
void escape_turn(App& a, online::OnlineSession& s) {
    online::DinoState& st = s.dino;
    const float now = s.elapsed();
    st.tick(now);
    // Without sound output nothing waits to be played.
    if (!a.mixer.has_output()) st.sounds.clear();
    play_due_sounds(st.sounds, now, a.mixer);
    if (!st.form && !s.dead && a.match && a.match->player) {
        const glm::vec3 at = a.match->player->mover.pos;
        if (auto msg = dino::touch_escape_point(st, now, s.my_id, {at.x, at.y, at.z})) send_json(s, std::move(*msg));
    }
}

}  // namespace app

namespace app {

// Overlay step 15's escape share.
void draw_escape_widgets(App& a, pintor::UiPainter& painter) {
    if (!a.session || a.session->mode != "escape" || !a.match) return;
    const online::OnlineSession& s = *a.session;
    const bool is_trex = s.dino.trex && *s.dino.trex == s.my_id;
    dino::draw_hud(s.dino, painter, s.elapsed(), s.team, s.dead, is_trex);
}

// The first-person dinosaur's pose for this frame, with the loaded models only.
void App::pose_own_dinosaur(float now, float dt) {
    Match& m = *match;
    const online::DinoState& st = session->dino;
    if (!st.form || !m.world || !m.player || *st.form >= m.world->dino_models.size()) return;
    const world::DinoModel& model = m.world->dino_models[*st.form];
    if (model.model_index >= m.world->character_models.size()) return;
    const physics::Mover& mv = m.player->mover;
    const bool moving = mv.grounded && glm::length(glm::vec2(mv.vel.x, mv.vel.z)) > 0.3f;
    const bool swinging = st.swing && now < st.swing->second;
    dino::pose_dinosaur(m.dino_pose, dino::KINDS[*st.form], model, m.world->character_models[model.model_index], moving,
                        swinging, swinging ? st.swing->first : 0, dt);
}

bool App::watch_dinosaur(const std::string& id, glm::vec3 at, std::optional<bool> moving, float dt) {
    Match& m = *match;
    const online::OnlineSession& s = *session;
    const auto it = s.players.find(id);
    if (s.mode != "escape" || !m.world || it == s.players.end() || !it->second.form ||
        *it->second.form >= m.world->dino_models.size()) {
        m.watched_dino.reset();
        return false;
    }
    const std::uint8_t k = *it->second.form;
    const world::DinoModel& model = m.world->dino_models[k];
    if (model.model_index >= m.world->character_models.size()) {
        m.watched_dino.reset();
        return false;
    }
    if (!m.watched_dino || m.watched_dino->id != id || m.watched_dino->kind != k)
        m.watched_dino = Match::WatchedDino{id, k, at, std::nullopt, {}};
    Match::WatchedDino& wd = *m.watched_dino;
    const float now = s.elapsed();
    const online::DinoKind& kind = kind_of(k);
    // Its attacks come as the clips the others play: in the recording while a killcam runs,
    // among this frame's tags otherwise.
    const auto attack = [&](const std::string& clip) {
        for (std::uint8_t i = 0; i < 2; ++i)
            if (clip == kind.attacks[i].up_clip && !(wd.swing && wd.swing->first == i && now < wd.swing->second)) {
                const std::string file = "/" + std::string(kind.attacks[i].view_clip) + ".q8a";
                const anim::SharedClip c = anim::find_clip_by_suffix(model.fp_clips, file);
                wd.swing = std::pair{i, now + (c && c->duration > 0 ? c->duration : 0.6f)};
            }
    };
    if (m.spectator.replaying) {
        for (const std::string& t : m.spectator.tagged_event_in_window(id)) attack(t);
    } else {
        for (const auto& [who, t] : frame_state.tags)
            if (who == id) attack(t);
    }
    const float speed = glm::length(glm::vec2(at.x - wd.last_pos.x, at.z - wd.last_pos.z)) / std::max(dt, 0.001f);
    wd.last_pos = at;
    const bool swinging = wd.swing && now < wd.swing->second;
    dino::pose_dinosaur(wd.pose, kind, model, m.world->character_models[model.model_index],
                        moving ? *moving : speed > 0.7f, swinging, swinging ? wd.swing->first : 0, dt);
    return true;
}

}  // namespace app
