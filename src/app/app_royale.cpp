// The battle royale in the frame: the flight instead of the walk while the own player rides
// the plane, falls or hangs under the parachute; the mode's rules each frame with their
// messages sent and sounds played; the items the server granted put into the loadout; the
// offline scenario of KV_BR; the mode's models loaded, uploaded and placed in the scene.
#include <algorithm>
#include <cmath>
#include <deque>

#include <fmt/format.h>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "modos/modes.hpp"
#include "modos/royale.hpp"
#include "mundo/tagrules.hpp"
#include "nucleo/aviso.hpp"

namespace app {
namespace {

// In radians, about 80 degrees, so the view stops short of straight up and straight down.
constexpr float kPitchLimit = 1.4f;

// Callers dereference session as soon as this returns true, so the null test has to stay first.
bool royale_mode(const App& a) { return a.session && a.session->mode == "royale"; }

// Shots and explosions of the bombardment, heard where the own player stands.
void play_royale_sounds(App& a, online::RoyaleState& r, glm::vec3 at) {
    // The queue is emptied before the output test: without an audio device the sounds are dropped
    // instead of piling up.
    std::vector<std::string> sounds = std::exchange(r.sounds, {});
    if (!a.mixer.has_output()) return;
    for (const std::string& s : sounds) a.mixer.play(s, audio::SoundPos::at(at), 1.0f);
}

// Reserve added by one ammunition box: two magazines, at least ten rounds each.
std::uint32_t ammo_box(const weapon::WeaponDef& w) { return 2 * std::max<std::uint32_t>(w.mag, 10); }

}  // namespace

// Returns true when the flight moved the player this frame, the landing frame included. Every
// false return comes before the first change to the player, so the walk finds view and position
// untouched. Needs match and its world whenever an online royale session is in flight.
bool App::royale_flight(physics::LocalPlayer& player, const input::InputSnapshot& snap, float dt) {
    if (!royale_mode(*this) || mode == AppMode::Treino) return false;
    online::RoyaleState& r = session->royale;
    if (r.phase == online::RoyalePhase::Fora) return false;
    player.yaw -= snap.yaw_delta;
    player.pitch = std::clamp(player.pitch - snap.pitch_delta, -kPitchLimit, kPitchLimit);
    glm::vec3& pos = player.mover.pos;
    // The jump position is used once, since the exchange clears it. It must be applied before p is
    // copied from pos, or this frame's flight would start from the old place.
    if (auto at = std::exchange(r.jump_pos, std::nullopt)) pos = glm::vec3((*at)[0], (*at)[1], (*at)[2]);
    const float c = std::cos(player.yaw), s = std::sin(player.yaw);
    // Turns the stick into a world direction on the ground plane. At yaw 0, forward 1 gives (0,
    // -1) and strafe 1 gives (1, 0); at a quarter turn, forward gives (-1, 0). It is not
    // normalised here: both keys at once give a length of about 1.41.
    const std::array<float, 2> dir{c * snap.strafe - s * snap.forward, -s * snap.strafe - c * snap.forward};
    royale::Vec3 p{pos.x, pos.y, pos.z};
    const world::World& w = *match->world;
    // The flight works on the copy p and may change r.phase, which is why the phase is tested
    // again below before p is written back.
    royale::update_flight(r, p, dir, dt, session->elapsed(), snap.jump, snap.use,
                          [&](royale::Vec3 q) { return ground_probe(r, w, {q[0], q[1], q[2]}); });
    // Landed: walking starts from rest where the body touched down.
    if (r.phase == online::RoyalePhase::Fora) player.mover = physics::Mover(glm::vec3(p[0], p[1], p[2]));
    else pos = glm::vec3(p[0], p[1], p[2]);
    return true;
}

std::optional<glm::vec3> App::plane_eye(glm::vec3 forward) const {
    // in_plane() also proves that session is set, which the dereference below relies on.
    if (!in_plane() || !match || !match->player) return std::nullopt;
    const glm::vec3 at = match->player->mover.pos;
    const auto e = royale::plane_view_eye(session->royale, {at.x, at.y, at.z}, {forward.x, forward.y, forward.z});
    if (!e) return std::nullopt;
    return glm::vec3((*e)[0], (*e)[1], (*e)[2]);
}

bool App::in_plane() const {
    return royale_mode(*this) && mode != AppMode::Treino && session->royale.phase == online::RoyalePhase::Aviao;
}

// Plays one frame of the mode's rules. Session, match and player are dereferenced without a test,
// so the caller must have all three.
void App::royale_turn() {
    online::OnlineSession& s = *session;
    online::RoyaleState& r = s.royale;
    const Match& m = *match;
    const float now = s.elapsed();
    // Offline the match keeps the own health; online the server does.
    const bool offline = mode == AppMode::Treino;
    const float hp = offline ? m.health : static_cast<float>(s.hp);
    const weapon::LoadoutSummary summary = weapon::loadout_classes(m.loadout, hp);
    // The index can lie past the loadout, as UINT32_MAX does while a switch is forced; the held
    // item is then the empty string.
    const std::string held = m.weapon_index < m.loadout.size() ? std::to_string(m.loadout[m.weapon_index].item) : "";
    const glm::vec3 at = m.player->mover.pos;
    royale::update(r, now, {at.x, at.y, at.z}, !own_alive(), s.result.has_value(), summary, held,
                   frame_state.snap.use);
    // Sent after the update, so messages it queues leave in the same frame, and the exchange makes
    // each go out once.
    for (lib::Json& msg : std::exchange(r.outbox, {})) s.conn.send_json(std::move(msg));
    play_royale_sounds(*this, r, at);
}

// Applies the queued loadout reset first and the grants after it, so items granted along with a
// reset land in the new loadout instead of being wiped by it.
void App::take_royale_pickups() {
    if (!royale_mode(*this) || !match) return;
    online::RoyaleState& r = session->royale;
    if (!match->world) return;   // both wait for the world
    const bool reset = std::exchange(r.reset_loadout, false);
    std::vector<online::PickupGrant> grants = std::exchange(r.pickups, {});
    if (!reset && grants.empty()) return;
    Match& m = *match;
    const world::World& w = *m.world;
    // The catalogue: every weapon of the world, each with its uploaded model.
    struct Candidate {
        // Points into the world's list or into alias_defs below, so a candidate is valid only
        // during this call.
        const weapon::WeaponDef* def;
        std::optional<std::uint32_t> model;
    };
    std::vector<Candidate> catalogue;
    const auto model_of = [&](std::size_t i) {
        // Entry i of weapon_models is taken as the model of others[i]. Models of remote players'
        // weapons are appended to the same list, so the world's own must already stand at its
        // front.
        return i < m.weapon_models.size() ? std::get<2>(m.weapon_models[i]) : std::nullopt;
    };
    for (std::size_t i = 0; i < w.others.size(); ++i) catalogue.push_back({&w.others[i].def, model_of(i)});
    // Items drawn with another item's model (the pack repaints one gun for several) keep
    // their own definition from the catalogue.
    std::deque<weapon::WeaponDef> alias_defs;
    if (w.weapons_catalogue)
        for (const world::WeaponAlias& al : w.other_aliases)
            if (al.index < w.others.size())
                if (auto d = weapon::parse_weapon_def(*w.weapons_catalogue, al.item)) {
                    // A deque keeps its elements in place when it grows at the end; in a vector
                    // the pointers already in the catalogue would dangle.
                    alias_defs.push_back(std::move(*d));
                    catalogue.push_back({&alias_defs.back(), model_of(al.index)});
                }
    // The first match wins, and the world's own entries come before the aliases.
    const auto find = [&](std::int64_t item) -> const Candidate* {
        for (const Candidate& c : catalogue)
            if (static_cast<std::int64_t>(c.def->item) == item) return &c;
        return nullptr;
    };
    // The held slot, clamped to the last one: index 4 with three weapons gives 2, and an empty
    // loadout gives 0.
    const std::uint32_t cur = std::min<std::uint32_t>(m.weapon_index, std::max<std::size_t>(m.loadout.size(), 1) - 1);

    if (reset)
        if (const Candidate* knife = find(royale::kStartWeapon)) {
            std::vector<weapon::WeaponDef> loadout{*knife->def};
            std::vector<std::optional<std::uint32_t>> models{knife->model};
            // Slot 0 is left out because the start weapon takes it; of the rest, only weapons of
            // kind below 4 are carried over.
            for (std::size_t i = 1; i < m.loadout.size(); ++i)
                if (m.loadout[i].kind < 4) {
                    loadout.push_back(m.loadout[i]);
                    models.push_back(i < m.loadout_models.size() ? m.loadout_models[i] : std::nullopt);
                }
            m.pending_weapon.reset();
            m.loadout = std::move(loadout);
            m.loadout_models = std::move(models);
            reset_round_state();
            // No slot has this index, so slot 0 cannot pass for the weapon already held when the
            // switch runs.
            m.weapon_index = UINT32_MAX;
            switch_weapon(0);
        }

    for (const online::PickupGrant& g : grants) {
        if (g.kind == 'a') {
            // Ammunition only goes to the first two slots.
            const std::size_t slots = std::min<std::size_t>(m.loadout.size(), 2);
            for (std::size_t i = 0; i < slots; ++i) {
                const auto cls = weapon::ammo_class(m.loadout[i].item);
                if (!cls || *cls != g.value) continue;
                // A magazine of 30 adds 60 rounds; one of 5 counts as 10 and adds 20.
                const std::uint32_t add = ammo_box(m.loadout[i]);
                // The held weapon's reserve is counted in its first-person view, the others' in
                // loadout_ammo.
                if (i == m.weapon_index && m.fp_view) m.fp_view->reserve_count += add;
                else if (i != m.weapon_index && i < m.loadout_ammo.size()) m.loadout_ammo[i].second += add;
                // One box feeds one gun, even when both slots take the same class.
                break;
            }
            continue;
        }
        if (g.kind != 'g' && g.kind != 's' && g.kind != 'w') continue;
        const Candidate* c = find(g.amount);
        if (!c) {
            // A server may grant such items by the hundred: a line a second at most.
            static aviso::Repetido ausente;
            ausente.registrar(fmt::format("royale: arma {} nao carregou", g.amount));
            continue;
        }
        // A copy, because the reserve is changed below while the catalogue entry belongs to the
        // world or may serve a later grant.
        weapon::WeaponDef def = *c->def;
        const std::uint32_t bonus = def.explosion_kind ? tagrules::item_effects().extra_ammo : 0;
        const std::uint32_t reserve = g.kind == 'w' ? 0 : def.reserve;
        def.reserve = reserve;
        // Loaded rounds, then reserve. A magazine of 30 with reserve 90 gives {30, 90}, but {30,
        // 0} for kind 'w', which brings no reserve. An item without a magazine counts as one
        // round, and explosives add the bonus.
        const std::pair<std::uint32_t, std::uint32_t> ammo{bonus + def.mag + (def.mag == 0 ? 1 : 0), reserve};
        std::optional<std::size_t> slot;
        const bool handgun = g.amount >= 202000 && g.amount <= 202999;
        // A 'w' weapon outside the handgun range replaces slot 0, or is appended if the loadout is
        // empty.
        if (g.kind == 'w' && !handgun) {
            if (!m.loadout.empty()) slot = 0;
        } else {
            // A 'w' handgun replaces the first handgun carried; kinds 'g' and 's' replace the same
            // item, so a repeated grant sets its ammunition anew instead of adding a second copy.
            for (std::size_t i = 0; i < m.loadout.size(); ++i)
                if (g.kind == 'w' ? m.loadout[i].class_name == "handgun" : m.loadout[i].item == def.item) {
                    slot = i;
                    break;
                }
        }
        if (slot) {
            m.loadout[*slot] = def;
            // The model and ammunition lists may be shorter than the loadout, so each is grown
            // before it is indexed.
            if (m.loadout_models.size() <= *slot) m.loadout_models.resize(*slot + 1);
            m.loadout_models[*slot] = c->model;
            if (m.loadout_ammo.size() <= *slot) m.loadout_ammo.resize(*slot + 1);
            m.loadout_ammo[*slot] = ammo;
            // The weapon in hand was replaced, so the same slot is selected again, after its
            // definition, model and ammunition are in place.
            if (*slot == cur) {
                m.weapon_index = UINT32_MAX;
                switch_weapon(cur);
            }
        } else {
            m.loadout.push_back(def);
            // The loadout has already grown, so size - 1 is the new weapon's index. Cutting or
            // padding to it keeps the lists aligned: with four weapons and two models, one empty
            // model is added before the new one.
            m.loadout_models.resize(m.loadout.size() - 1);
            m.loadout_models.push_back(c->model);
            m.loadout_ammo.resize(m.loadout.size() - 1);
            m.loadout_ammo.push_back(ammo);
        }
    }
}

void App::start_local_royale() {
    // The session test also keeps a later call from starting the scenario again.
    if (mode != AppMode::Treino || session || !live_match() || !lib::env::get("KV_BR")) return;
    // A loopback address, so the offline session is not aimed at a game server; mode, id and state
    // are filled in by hand below.
    lib::env::set("KV_SERVER", "ws://127.0.0.1:1");
    session = online::connect_account(cache_dir, account, std::nullopt);
    online::OnlineSession& s = *session;
    modes::install_hooks(s);
    s.mode = "royale";
    s.my_id = "a";
    s.state = online::ClientState::Playing;
    if (match->player) {
        const physics::LocalPlayer& p = *match->player;
        const glm::vec3 at = p.mover.pos;
        const float cp = std::cos(p.pitch);
        // The unit view direction from yaw and pitch: both at 0 give (0, 0, -1).
        royale::run_local_scenario(s.royale, {at.x, at.y, at.z},
                                   {-std::sin(p.yaw) * cp, std::sin(p.pitch), -std::cos(p.yaw) * cp}, s.elapsed());
    }
    start_royale_models();
}

void App::start_royale_models() {
    if (session) royale::update(session->royale.models, cache_dir);
}

void App::take_royale_models(gfx::Renderer& r) {
    if (!royale_mode(*this)) return;
    online::RoyaleModels& m = session->royale.models;
    for (auto& [name, model] : std::exchange(m.uploads, {})) {
        // The canopy is altered while its data is still on the CPU, so this must come before the
        // upload.
        if (name == royale::kChuteModel) model = royale::lit_canopy(std::move(model));
        // A name that arrives again replaces its earlier handle.
        m.handles.insert_or_assign(name, r.upload_skinned_model(model));
    }
}

void App::royale_instances(std::vector<gfx::SkinnedInstance>& out) const {
    if (!royale_mode(*this) || !match || !match->player) return;
    const glm::vec3 eye = frame_state.camera.eye, own = match->player->mover.pos;
    for (const royale::RoyaleInstance& i : royale::build_world_draw_list(session->royale, session->elapsed(),
                                                                        {eye.x, eye.y, eye.z}, {own.x, own.y, own.z}))
        out.push_back({i.model, {i.world}, 1});
}

void App::royale_markers() {
    if (!royale_mode(*this)) return;
    const glm::vec3 eye = frame_state.camera.eye;
    // The meshes are temporaries, so their vertices are moved out, and they are added to whatever
    // markers the frame already holds.
    for (modes::MarkerMesh& mesh : royale::build_loot_markers(session->royale, session->elapsed(), {eye.x, eye.y, eye.z}))
        frame_state.mode_markers.push_back(std::move(mesh.vertices));
}

// Overlay step 15's royale share: online, and in a training match with KV_BR's local session.
void draw_royale_widgets(App& a, pintor::UiPainter& painter) {
    if (!royale_mode(a) || !a.match || !a.match->player) return;
    const online::OnlineSession& s = *a.session;
    const Match& m = *a.match;
    const float hp = a.mode == AppMode::Treino ? m.health : static_cast<float>(s.hp);
    const auto it = s.stats.find(s.my_id);
    // Until the statistics hold an entry for the own id, the count shown is 0.
    const std::int32_t kills = it == s.stats.end() ? 0 : it->second.first;
    const glm::vec3 at = m.player->mover.pos;
    royale::draw_hud(s.royale, painter, s.elapsed(), {at.x, at.y, at.z}, kills, weapon::loadout_classes(m.loadout, hp));
}

}  // namespace app
