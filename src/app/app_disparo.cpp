// The weapon stages of the frame: which weapon to hold, the loadout changes made outside
// the weapon in hand, and what the weapon in hand's attack of this frame is (a gun shot with
// its pellets, a melee start, a throw) with the view's one-shot events as sounds and zoom.
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using app::interno::kMuzzleFlash;
using app::interno::kZoomOut;
constexpr float kShellDelay = 0.35f;
constexpr float kPendingThrow = 0.1f;
constexpr float kLauncherAhead = 0.5f, kLauncherSpeed = 40, kLauncherFuse = 1.5f;
constexpr float kStrikeA = 0.18f, kStrikeB = 0.31f;
constexpr float kFireVolume = 1.0f, kMeleeVolume = 0.8f, kLauncherVolume = 0.9f, kZoomOutVolume = 0.6f;
constexpr float kDeg = std::numbers::pi_v<float> / 180;
constexpr const char* kDryClick = "sound/weapon/common/emptybullet/wm_bullet_empty_1.wav";

glm::vec3 direction(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

std::uint32_t xorshift(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

float spread_draw(std::uint32_t r) { return static_cast<float>(r % 10000) / 10000.0f * 2 - 1; }

// The first loadout position of a slot category.
std::optional<std::uint32_t> first_of(const std::vector<weapon::WeaponDef>& loadout, std::uint8_t category) {
    for (std::uint32_t i = 0; i < loadout.size(); ++i)
        if (loadout[i].kind == category) return i;
    return std::nullopt;
}

}  // namespace

// 12. Weapon selection: the pick of this frame's inputs, the selectable categories, the bomb
// in bomb mode and the extension key.
void App::stage_weapon_selection() {
    trace(Stage::WeaponSelection);
    Match& m = *match;
    const input::InputSnapshot& snap = frame_state.snap;
    const std::uint32_t current = m.weapon_index;
    const std::uint8_t category = current < m.loadout.size() ? m.loadout[current].kind : 0;
    const std::optional<std::uint32_t> mag = m.fp_view ? std::optional(m.fp_view->mag_count) : std::nullopt;
    const std::vector<std::uint32_t> selectable = selectable_slots(m.loadout, current, mag, m.loadout_ammo);
    const auto is_selectable = [&](std::uint32_t i) {
        return std::find(selectable.begin(), selectable.end(), i) != selectable.end();
    };
    const auto n = static_cast<std::uint32_t>(m.loadout.size());
    const bool previous_ok = m.previous_weapon < n && m.previous_weapon != current;

    std::optional<std::uint32_t> target;
    bool by_pick = false;
    if (snap.slot_pick != 0 || snap.equipment_pick != 0) {
        target = first_of(m.loadout, snap.slot_pick != 0 ? snap.slot_pick : snap.equipment_pick);
        by_pick = true;
    } else if (snap.swap && n != 0) {
        const auto next = (current + 1) % n;
        if (category != 1) target = first_of(m.loadout, 1);
        if (!target) target = first_of(m.loadout, 2);
        if (!target) target = next;
    } else if (snap.switch_back) {
        if (previous_ok) target = m.previous_weapon;
    } else if (snap.cycle_steps != 0 && n != 0) {
        // In slot-number order: a weapon appended later (a picked-up handgun) still comes
        // where its slot puts it.
        std::vector<std::uint32_t> sorted = selectable;
        order_slots_by_number(sorted, m.loadout);
        const auto it = std::find(sorted.begin(), sorted.end(), current);
        const std::int32_t pos = it == sorted.end() ? -1 : static_cast<std::int32_t>(it - sorted.begin());
        const auto len = static_cast<std::int32_t>(std::max<std::size_t>(sorted.size(), 1));
        const std::int32_t at = wrap_index(pos + snap.cycle_steps, len);
        if (at < static_cast<std::int32_t>(sorted.size())) target = sorted[static_cast<std::size_t>(at)];
    }
    // The knife, grenade, kit or bomb key pressed again goes back to the weapon before it.
    if (target == current) target = by_pick && category >= 3 && category <= 6 && previous_ok
                                         ? std::optional(m.previous_weapon)
                                         : std::nullopt;
    // A dead player holds what he held until the spawn: no key picks another weapon.
    const bool alive = own_alive();
    if (alive && target && *target < n && *target != current && is_selectable(*target)) switch_weapon(*target);

    input.slot_available.fill(false);
    for (std::uint8_t c = 0; c < input.slot_available.size(); ++c)
        if (auto i = first_of(m.loadout, c)) input.slot_available[c] = is_selectable(*i);

    carry_bomb();

    const weapon::WeaponDef* w = current_weapon_def();
    frame_state.view.c4_in_hand = w && w->code == "c4";
    const bool dual = m.world && (m.world->duals.contains(lib::to_lower(w->code)) ||
                                  m.world->duals.contains(lib::to_lower(w->name)));
    input.extension_available = m.pending_weapon || w->ext_type || w->laser || dual;
    if (!snap.extension || m.pending_weapon || !alive) return;
    if (dual) {
        update_dual_weapon();
    } else if (w->laser && !w->ext_type) {
        chat.show_toast(m.special_aim ? "Opção de mira especial ativada." : "Opção de mira especial desativada.");
        m.special_aim = !m.special_aim;
    } else if (m.fp_view && m.world && m.world->arms_model) {
        m.fp_view->toggle_extension(m.world->arms_model->skeleton);
    }
}

// 15. Loadout changes made outside the weapon in hand, always in this order: the swap
// window's loadout (at the respawn that asked for it, once its weapons are loaded), the
// infection's claw or cure, the royale's pick-ups. The claw comes last of the two, so that an
// infection arriving with the swap's respawn keeps the swapped loadout for the cure; and it
// comes before movement and firing, so that nothing of this frame acts with the human weapon.
void App::stage_loadout_changes(gfx::Renderer* gpu) {
    trace(Stage::LoadoutChanges);
    match->weapon_swap.poll_weapons();
    install_swap_weapons(gpu);
    if (session && session->mode == "zombie") take_infection_weapons();
    take_royale_pickups();
}

// 17. Firing: the attack the first-person view reported, the launcher's grenade and the
// view's one-shot events.
void App::stage_firing(float /*dt*/) {
    trace(Stage::Firing);
    Match& m = *match;
    if (!m.fp_view) return;
    fp::FirstPersonView& view = *m.fp_view;
    const FrameView& v = frame_state.view;
    const weapon::WeaponDef weapon = *current_weapon_def();

    const std::int32_t stab = std::exchange(view.melee_hit, false) ? 1 : 0;
    if (std::exchange(view.launcher_fired, false) && own_alive()) {
        if (mixer.has_output()) mixer.play(v.fire_sound, audio::SoundPos::flat(), kLauncherVolume);
        const float speed = weapon.ext_type && weapon.ext_mode != 2 ? weapon.ext_throw_speed : kLauncherSpeed;
        Projectile p;
        p.params = grenade_defaults();
        p.params.kind = "touch";
        p.pos = p.start = v.eye + kLauncherAhead * v.forward;
        p.dir = v.forward;
        p.speed = speed;
        p.fuse = kLauncherFuse;
        // The player fired it: its blast hurts what it reaches, as the thrown grenade's does.
        p.own = true;
        if (m.projectiles.size() < kMaxProjectiles) m.projectiles.push_back(std::move(p));
    }
    if (m.pending_weapon && view.mag_count == 0) update_dual_weapon();

    // A dead player attacks with nothing, whatever the weapon's view had under way; a
    // dinosaur's attacks are its own (stage 13).
    const bool dinosaur = own_dinosaur();
    if (v.attack_due && own_alive() && !dinosaur) {
        if (weapon.class_name == "throw") m.throw_t = kPendingThrow;
        else if (stab == 0 && !weapon.melee) fire_gun(weapon);
        else start_melee(weapon, stab);
    }

    if (!m.fp_view) return;   // a dual toggle above rebuilt the view
    fp::FirstPersonView& now = *m.fp_view;
    if (now.dry_click && mixer.has_output()) mixer.play(kDryClick, audio::SoundPos::flat(), kFireVolume);
    if (std::exchange(now.leave_scope, false)) m.recoil.zoom_level = 0;
    if (std::exchange(now.reload_started, false)) {
        if (m.recoil.zoom_level != 0) {
            m.recoil.zoom_level = 0;
            if (mixer.has_output()) mixer.play(kZoomOut, audio::SoundPos::flat(), kZoomOutVolume);
        }
        if (mixer.has_output() && !weapon.reload_sound.empty())
            mixer.play(weapon.reload_sound, audio::SoundPos::flat(), kFireVolume);
    }
}

void App::fire_gun(const weapon::WeaponDef& weapon) {
    Match& m = *match;
    FrameView& v = frame_state.view;
    m.muzzle_flash_t = kMuzzleFlash;
    if (mixer.has_output()) mixer.play(v.fire_sound, audio::SoundPos::flat(), kFireVolume);
    m.shell_timers.push_back(kShellDelay);

    const float yaw0 = m.player ? m.player->yaw : 0.0f;
    const float pitch0 = m.player ? m.player->pitch : 0.0f;
    const float spread = m.recoil.spread * 0.25f * kDeg * std::max(0.0f, 1 + tagrules::item_effects().spread_change);
    const float kick = m.recoil.v_kick * kDeg;
    const auto [dyaw, dpitch] = aim::recoil_shot(m.recoil, weapon, yaw0);
    const glm::vec3 dir = direction(yaw0 + dyaw, pitch0 + kick + dpitch);

    if (lib::env::get("KV_TESTE") == "mira") {
        const float off = std::acos(std::clamp(glm::dot(dir, glm::normalize(v.forward)), -1.0f, 1.0f)) / kDeg;
        lib::log(fmt::format("mira: tiro {} a {:.3} graus do centro da camera (desvio {:.3}, recuo {:.3}); ponto do laser "
                             "depois do tiro a {:.3} graus do centro",
                             m.recoil.shot_count, off, spread * 4 / kDeg, kick / kDeg, kick * (1 - weapon.camSync) / kDeg));
    }

    fire_shot(v.eye, dir);
    spawn_bullet_impact(v.eye, dir);
    if (weapon.pellets >= 2) {
        // The pattern hangs on the frame count alone: the same count, the same pattern.
        std::uint32_t x = (frame_count * 0x9E3779B1u) | 1u;
        for (std::uint32_t i = 1; i < weapon.pellets; ++i) {
            const std::uint32_t r1 = xorshift(x), r2 = xorshift(x);
            const glm::vec3 pellet = direction(yaw0 + spread * spread_draw(r1), pitch0 + kick + spread * spread_draw(r2));
            fire_shot(v.eye, pellet);
            spawn_bullet_impact(v.eye, pellet);
        }
    }
    v.forward = view_forward(yaw0, pitch0, m.recoil.v_kick, weapon.camSync);
}

void App::start_melee(const weapon::WeaponDef& weapon, std::int32_t stab) {
    Match& m = *match;
    if (mixer.has_output()) mixer.play(weapon.fire_sound, audio::SoundPos::flat(), kMeleeVolume);
    if (stab != 0 || !m.fp_view) {
        m.strike_t = weapon.attack_time_a > 0 ? weapon.attack_time_a : kStrikeA;
        m.strike_kind = stab % 2 != 0 ? 1 : 0;
        m.strike_damage = m.fp_view ? m.fp_view->melee_damage : 0;
        m.strike_range = m.fp_view ? m.fp_view->melee_range : 0;
    } else if (m.fp_view->secondary_attack) {
        m.strike_t = weapon.attack_time_b > 0 ? weapon.attack_time_b : kStrikeB;
        m.strike_kind = 1;
        m.strike_damage = weapon.attack_damage_b > 0 ? weapon.attack_damage_b : 2 * weapon.damage;
        m.strike_range = weapon.range;
    } else {
        m.strike_t = weapon.attack_time_a > 0 ? weapon.attack_time_a : kStrikeA;
        m.strike_kind = 0;
    }
}

}  // namespace app
