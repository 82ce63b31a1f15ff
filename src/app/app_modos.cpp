// The game modes in the frame: each online mode's turn of the frame (the own player's data fed
// to its rules, the messages they return sent, the sounds they queue played), the bomb's C4 in
// the loadout and its model, and the bomb mode's HUD.
#include <algorithm>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "modos/espectador.hpp"
#include "modos/infection.hpp"
#include "modos/modes.hpp"
#include "mundo/tagrules.hpp"
#include "nucleo/aviso.hpp"

namespace app {
namespace {

bool bomb_mode(const App& a) { return a.session && a.session->mode == "bomb"; }

// Sends each message in order on the session's link; the list is consumed.
void send_all(online::OnlineSession& s, std::vector<lib::Json> messages) {
    for (lib::Json& m : messages) s.conn.send_json(std::move(m));
}

// Plays the bomb's queued sounds (dropped without an output); the queue is left empty.
void play_bomb_sounds(App& a, online::BombState& b) {
    std::vector<online::BombSound> sounds = std::exchange(b.sounds, {});
    if (!a.mixer.has_output()) return;
    for (const online::BombSound& s : sounds) {
        const audio::SoundPos at =
            s.pos ? audio::SoundPos::at({(*s.pos)[0], (*s.pos)[1], (*s.pos)[2]}) : audio::SoundPos::flat();
        a.mixer.play(s.path, at, s.volume);
    }
}

constexpr float kAlphaSpeed = 1.15f, kAlphaJump = 0.35f;

// The claw's slot among the match's other weapons, with its uploaded model.
std::optional<std::pair<weapon::WeaponDef, std::optional<std::uint32_t>>> claw_weapon(const Match& m) {
    if (!m.world) return std::nullopt;
    const std::string item(infection::kClaw);
    for (std::size_t i = 0; i < m.world->others.size(); ++i) {
        const weapon::WeaponDef& d = m.world->others[i].def;
        if (std::to_string(d.item) != item && lib::to_lower(d.code) != item) continue;
        std::optional<std::uint32_t> model;
        if (i < m.weapon_models.size()) model = std::get<2>(m.weapon_models[i]);
        return std::pair{d, model};
    }
    return std::nullopt;
}

// The infection's turn of the mode ticks: the countdown, and the queued announcements whose
// time has come. Its weapons are the loadout stage's (`App::take_infection_weapons`).
void infection_turn(App& a, online::OnlineSession& s) {
    online::InfectionState& z = s.zumbi;
    const float now = s.elapsed();
    z.tick(now);
    // Without sound output nothing waits to be played.
    if (!a.mixer.has_output()) z.sounds.clear();
    play_due_sounds(z.sounds, now, a.mixer);
}

// The display names of the match's weapons, by item id, by code and by name.
void fill_weapon_names(online::ModesState& st, const world::World& w) {
    const auto add = [&](const weapon::WeaponDef& d) {
        st.weapon_names.try_emplace(std::to_string(d.item), d.name);
        if (!d.code.empty()) st.weapon_names.try_emplace(d.code, d.name);
        if (!d.name.empty()) st.weapon_names.try_emplace(lib::to_lower(d.name), d.name);
    };
    add(w.primary);
    for (const world::WeaponEntry& e : w.kit) add(e.def);
    for (const world::WeaponEntry& e : w.others) add(e.def);
}

// Domination, kill confirmed and gun game: tags set on the floor, the weapon names, then the
// rules with the own player first and the hosted bots after it.
void modes_turn(App& a, online::OnlineSession& s) {
    Match& m = *a.match;
    online::ModesState& st = s.modos;
    if (m.world) {
        modes::ground_tags(st, m.world->scene.walk_grid);
        if (st.weapon_names.empty()) fill_weapon_names(st, *m.world);
    }
    std::vector<modes::PlayerEntry> players;
    const glm::vec3 me = m.player->mover.pos;
    players.push_back({s.my_id, {me.x, me.y, me.z}, s.dead});
    for (const auto& [id, b] : m.hosted_bots) {
        const auto rec = s.players.find(id);
        players.push_back({id, {b.mover.pos.x, b.mover.pos.y, b.mover.pos.z}, rec != s.players.end() && rec->second.dead});
    }
    send_all(s, modes::update(st, s.elapsed(), s.team, players));
}

// The first world entry a gun-game weapon name (lower case) stands for: the other weapons in
// order, then the main one; by name, item id or code.
const weapon::WeaponDef* gungame_entry(const world::World& w, const std::string& name) {
    const auto matches = [&](const weapon::WeaponDef& d) {
        return weapon_name_matches(name, d) || (!d.code.empty() && lib::to_lower(d.code) == name);
    };
    for (const world::WeaponEntry& e : w.others)
        if (matches(e.def)) return &e.def;
    return matches(w.primary) ? &w.primary : nullptr;
}

}  // namespace

// 22. The modes' turn: only online with the own player; the "use" control first, then the
// mode the session plays. Each later mode adds its own step here.
void App::stage_mode_ticks(float dt) {
    trace(Stage::ModeTicks);
    if (!session || !match || !match->player) return;
    online::OnlineSession& s = *session;
    const physics::LocalPlayer& p = *match->player;
    const input::InputSnapshot& snap = frame_state.snap;

    // Step 1: domination, kill confirmed and gun game.
    if (s.modos.active) modes_turn(*this, s);

    // Step 2: the "use" control shows where a use is possible.
    if (s.mode == "bomb") input.use_available = s.team == 1 && s.bomb.planted.has_value();
    else if (s.mode == "royale") input.use_available = s.royale.focus || s.royale.phase == online::RoyalePhase::Queda;
    else input.use_available = false;

    // Step 3: the battle royale.
    if (s.mode == "royale") royale_turn();

    // Step 6: the bomb.
    if (s.mode == "bomb") {
        online::BombState& b = s.bomb;
        const weapon::WeaponDef* w = current_weapon_def();
        b.c4_selected = w && w->class_name == "c4";
        const bool holding = s.team == 1 ? snap.use : (snap.fire || input.fire_held) && b.c4_selected;
        const glm::vec3 at = p.mover.pos;
        send_all(s, bomb::update_player(b, s.elapsed(), dt, s.my_id, s.team, s.dead, s.hp, {at.x, at.y, at.z},
                                        p.mover.grounded, holding));
        play_bomb_sounds(*this, b);
        // The C4 in hand shows its installing while the plant is held.
        if (match->fp_view) match->fp_view->plant_allowed = b.action == online::BombAction::Arm;
    }
    // Every bomb or elimination round starts from the own side's spawn, the living included.
    if ((s.mode == "bomb" || s.mode == "elim") && s.round > match->bomb_round) {
        if (match->bomb_round > 0) s.respawn_pending = true;
        match->bomb_round = s.round;
    }

    // Step 4: the escape mode.
    if (s.mode == "escape") escape_turn(*this, s);

    // Step 5: the infection.
    if (s.mode == "zombie") infection_turn(*this, s);
}

// 15's share: the infected's claw (his human loadout set aside once), the human loadout back
// at the cure, the last survivor's refill and the alpha's speed and jump. Without the claw
// an infected player keeps what he has, and neither the refill nor the alpha's bonus comes
// this frame.
void App::take_infection_weapons() {
    Match& m = *match;
    online::InfectionState& z = session->zumbi;
    const bool refill = std::exchange(z.refill, false);
    const online::InfectionSwap swap = std::exchange(z.swap, online::InfectionSwap::None);
    if (swap == online::InfectionSwap::Zombie) {
        auto claw = claw_weapon(m);
        if (!claw) return;
        if (!m.human_loadout) m.human_loadout = Match::SavedLoadout{m.loadout, m.loadout_models, m.loadout_ammo};
        m.loadout = {claw->first};
        m.loadout_models = {claw->second};
        m.loadout_ammo = {{1, 0}};
        input.fire_held = false;
        reequip();
    } else if (swap == online::InfectionSwap::Human && m.human_loadout) {
        Match::SavedLoadout saved = std::move(*m.human_loadout);
        m.human_loadout.reset();
        m.pending_weapon.reset();
        m.loadout = std::move(saved.loadout);
        m.loadout_models = std::move(saved.models);
        m.loadout_ammo = std::move(saved.ammo);
        reset_round_state();
        reequip();
    }
    // The last survivor's refill: every magazine and reserve full again, the weapon in hand too.
    if (refill) {
        m.loadout_ammo.clear();
        for (const weapon::WeaponDef& w : m.loadout) {
            const std::uint32_t bonus = w.explosion_kind ? tagrules::item_effects().extra_ammo : 0;
            m.loadout_ammo.emplace_back(w.mag + (w.mag == 0 ? 1 : 0) + bonus, w.reserve);
        }
        if (m.fp_view && m.weapon_index < m.loadout_ammo.size()) {
            m.fp_view->mag_count = m.loadout_ammo[m.weapon_index].first;
            m.fp_view->reserve_count = m.loadout_ammo[m.weapon_index].second;
        }
    }
    // The alpha runs faster and jumps higher.
    if (m.player) {
        m.player->speed_factor = z.me_alpha ? kAlphaSpeed : 1.0f;
        m.player->mover.jump_bonus = z.me_alpha ? kAlphaJump : 0.0f;
    }
}

// 11b's share: a gun-game level hands the own player its weapon, which becomes the whole
// loadout. A weapon the world lacks changes nothing (the level is the server's anyway).
void App::take_gungame_weapon() {
    if (!match || !match->world || !session) return;
    online::ModesState& st = session->modos;
    auto wanted = std::exchange(st.level_weapon, std::nullopt);
    if (!wanted) return;
    const bool quiet = st.from_game, demoted = st.down;
    Match& m = *match;
    const world::World& w = *m.world;
    const std::string name = lib::to_lower(*wanted);
    const weapon::WeaponDef* found = gungame_entry(w, name);
    if (!found) {
        // A server may name such a weapon every frame: a line a second at most.
        static aviso::Repetido ausente;
        ausente.registrar(fmt::format("gungame: arma {} nao carregou", *wanted));
        return;
    }
    const weapon::WeaponDef def = *found;
    std::optional<std::uint32_t> model;
    for (const auto& [model_name, item, handle] : m.weapon_models)
        if (lib::to_lower(model_name) == name || item == name) {
            model = handle;
            break;
        }
    if (!model && def.item == w.primary.item) model = m.default_weapon_model;
    if (!quiet) {
        const std::size_t count = st.gg.size();
        const std::uint64_t level = st.own_level + 1;
        st.status_text = demoted ? fmt::format("Rebaixado! Nível {}/{}", level, count)
                                 : fmt::format("Nível {}/{}: {}", level, count, def.name);
        st.status_until = session->elapsed() + 2.0f;
    }
    const std::uint32_t bonus = def.explosion_kind ? tagrules::item_effects().extra_ammo : 0;
    m.loadout = {def};
    m.loadout_models = {model};
    m.loadout_ammo = {{def.mag + (def.mag == 0 ? 1 : 0) + bonus, def.reserve}};
    m.previous_weapon = UINT32_MAX;
    m.weapon_index = UINT32_MAX;
    m.pending_weapon.reset();
    input.fire_held = false;
    switch_weapon(0);   // the view, the aim state, the weapon in hand in the state reports
    m.recoil = aim::RecoilState{};
    m.strike_t = -1;
    if (mixer.has_output() && !def.fire_sound.empty()) mixer.preload(lib::to_lower(def.fire_sound));
}

// Stage 27's share: the C4 model, once delivered, uploaded for this match.
void App::take_c4_model(gfx::Renderer& r) {
    if (!session || !match) return;
    if (auto model = std::exchange(session->bomb.c4_model, std::nullopt)) match->c4_model = r.upload_skinned_model(*model);
}

// Stage 12's share: the own player carries the C4 while the model is there, in the bomb mode,
// on RED, alive, in a running round with no bomb down. Never the loadout's first entry.
void App::carry_bomb() {
    Match& m = *match;
    const bool carry = m.c4_model && bomb_mode(*this) && session->team == 0 && !session->dead &&
                       !session->bomb.over && !session->bomb.planted;
    std::optional<std::uint32_t> at;
    for (std::uint32_t i = 1; i < m.loadout.size(); ++i)
        if (m.loadout[i].code == "c4") {
            at = i;
            break;
        }
    if (at && !carry) {
        const bool in_hand = m.weapon_index == *at;
        m.loadout.erase(m.loadout.begin() + *at);
        if (*at < m.loadout_models.size()) m.loadout_models.erase(m.loadout_models.begin() + *at);
        if (*at < m.loadout_ammo.size()) m.loadout_ammo.erase(m.loadout_ammo.begin() + *at);
        if (m.previous_weapon == *at) m.previous_weapon = UINT32_MAX;
        else if (m.previous_weapon != UINT32_MAX && m.previous_weapon > *at) --m.previous_weapon;
        if (in_hand) {
            input.fire_held = false;
            m.weapon_index = UINT32_MAX;
            switch_weapon(0);
        } else if (*at < m.weapon_index) {
            --m.weapon_index;
        }
    } else if (!at && carry) {
        if (auto c4 = weapon::builtin_equipment("c4")) {
            m.loadout.push_back(std::move(*c4));
            m.loadout_models.resize(m.loadout.size() - 1);
            m.loadout_models.push_back(m.c4_model);
            m.loadout_ammo.resize(m.loadout.size() - 1);
            m.loadout_ammo.push_back({1, 0});
        }
    }
}

float match_clock(const App& a) {
    if (!a.match) return 0;
    return std::chrono::duration<float>(lib::relogio()->agora() - a.match->match_started).count();
}

std::optional<ShownBomb> shown_bomb(const App& a) {
    if (bomb_mode(a)) {
        const online::OnlineSession& s = *a.session;
        return ShownBomb{&s.bomb, s.elapsed(), s.team, s.dead};
    }
    if (!a.own_bomb) return std::nullopt;
    const bool dead = a.session ? a.session->dead : !a.own_alive();
    return ShownBomb{&a.own_bomb->state, match_clock(a), a.own_bomb->team, dead};
}

// Overlay step 15's bomb share: the bomb HUD seen from the own eye.
void draw_bomb_widgets(App& a, pintor::UiPainter& painter) {
    const std::optional<ShownBomb> b = shown_bomb(a);
    if (!b || !a.match || !a.match->player) return;
    const physics::LocalPlayer& p = *a.match->player;
    const glm::vec3 eye = eye_point(p);
    const world::World* w = a.match->world ? &*a.match->world : nullptr;
    const bomb::LineOfSight seen = [&](glm::vec3 point) { return !w || clear_line(*w, eye, point); };
    const glm::vec3 at = p.mover.pos;
    bomb::draw_hud(*b->state, painter, b->now, a.frame_state.view_proj, b->team, b->dead, {at.x, at.y, at.z}, seen);
}

}  // namespace app

namespace app {

void draw_modes_widgets(App& a, pintor::UiPainter& painter) {
    if (!a.session || !a.session->modos.active || !a.match || !a.match->world) return;
    const online::OnlineSession& s = *a.session;
    const glm::vec3 at = a.match->player ? a.match->player->mover.pos : glm::vec3(s.pos[0], s.pos[1], s.pos[2]);
    modes::draw_hud(s.modos, painter, s.elapsed(), a.frame_state.view_proj, s.team, {at.x, at.y, at.z});
}

void draw_infection_widgets(App& a, pintor::UiPainter& painter) {
    if (!a.session || a.session->mode != "zombie" || !a.match) return;
    infection::draw_banner(a.session->zumbi, painter, a.session->elapsed());
}

}  // namespace app
