// The first-person view's weapon actions: shots with their rhythm, dry click and bolt
// scheduling, bursts, knife attacks, magazine and shell-by-shell reloads, the extension
// switch and the extension's launcher and blade attacks.
#include <algorithm>

#include <fmt/format.h>

#include "mundo/fp.hpp"

namespace fp {

// Returns true only when a round leaves the magazine; a pump, a dry click or a started reload
// returns false.
bool FirstPersonView::try_fire(const anim::Skeleton& arms) {
    // Fire cuts a shell reload short once something is in the tube; a pending pump comes first.
    if (shell_reload && mag_count >= 1) {
        // Clearing the timer drops the shell still being inserted: finish_reload counts it only
        // when the timer runs out, so neither the tube nor the reserve changes.
        shell_reload = false;
        reload_timer = 0;
        if (pump_pending && weapon.pump && has_clip("bolt")) {
            pump_pending = false;
            busy_until = std::max(busy_until, now + play_state("bolt", true, arms, 1));
            return false;
        }
        play_state("idle", false, arms, 1);
    }
    if (reload_timer > 0 || now < busy_until) return false;
    // Read before the flag is set below, so the rhythm can tell continued fire from a new press.
    const bool was_held = trigger_held;
    trigger_held = true;
    if (mag_count == 0) {
        if (reserve_count == 0 && now > next_dry_click) {
            dry_click = true;
            next_dry_click = now + 0.3f;
        }
        start_reload(arms);
        return false;
    }

    const float d = std::max(tagrules::tuning_value("WeaponFireSpeed") + fire_delay, 0.01f);
    --mag_count;
    // Held automatic fire counts from the previous shot time, not the frame's, for an even rhythm.
    const float base = automatic && was_held && now - busy_until < d ? busy_until : now;
    // With d = 0.1, a previous limit of 2.00 and a held frame at 2.01, automatic fire is next
    // allowed at about 2.117, not 2.127. A gap of d or more restarts the count from now.
    busy_until = base + d + (automatic ? 1.0f / 60 : 0.0f);

    float f = 0;
    if (dual()) {
        const bool left = !dual_alternate;   // the left hand shoots first
        dual_alternate = !dual_alternate;
        if (left) {
            // play_left returns no length, so the length is taken from the set's ordinary "fire"
            // arm clip.
            play_left("fire", true, arms);
            const auto it = anim_set->arm_clips.find("fire");
            f = it != anim_set->arm_clips.end() && it->second ? it->second->duration : 0;
        } else {
            f = play_state("fire", true, arms, 1);
        }
    } else {
        f = play_state("fire", true, arms, 1);
    }
    // run_timers ends the scope view at this time if the magazine is still empty: a 0.25 s clip
    // waits 0.25 s, a 0.9 s one only 0.4 s.
    if (mag_count == 0) empty_timer = now + (f > 0 ? std::min(f, 0.4f) : 0.3f);

    // The last round cycles no bolt. Otherwise the weapon stays busy for the shot plus the bolt:
    // 0.3 s and 0.9 s block fire for 1.2 s, while bolt_timer makes run_timers start the bolt clip
    // after the first 0.3 s.
    if (mag_count > 0 && weapon.bolt && !(anim_set && anim_set->no_bolt_cycle)) {
        bolt_state = has_clip("fireBolt") ? "fireBolt" : "bolt";
        const anim::SharedClip* clip = set_clip(anim_set.get(), extension_on, bolt_state);
        const float m = clip ? (*clip)->duration : weapon.loadBulletTime > 0 ? weapon.loadBulletTime : 1.0f;
        const float t = f > 0 ? f : 0.3f;
        busy_until = std::max(busy_until, now + t + m);
        bolt_timer = t;
    }
    return true;
}

bool FirstPersonView::burst_shot(const anim::Skeleton& arms) {
    const std::uint32_t before = mag_count;
    const bool fired = try_fire(arms);
    trigger_held = true;
    // An unchanged count means try_fire refused the shot, which cancels the rest of the burst and
    // also ends the loop in trigger.
    if (mag_count == before) {
        burst_left = 0;
        return fired;
    }
    if (--burst_left > 0)
        next_burst_shot = now + fire_delay;
    else
        busy_until = std::max(busy_until, now + weapon.autoDelay);
    return fired;
}

bool FirstPersonView::melee(const anim::Skeleton& arms, bool secondary) {
    if (now < busy_until) return false;
    if (secondary) {
        busy_until = now + std::max(weapon.delay2, 0.01f);
        secondary_attack = true;
        play_state(has_clip("stab") ? "stab" : "fire", true, arms, 1);
        pending_action_clip = "knife/Common/Up_AttackStab.q8a";
        return true;
    }
    busy_until = now + weapon.delay;
    secondary_attack = false;
    const float played = play_state("fire", true, arms, 1);
    pending_action_clip = "knife/Common/Up_Attack.q8a";
    const float g = std::max(played, anim_set ? anim_set->knife_attack_length : 0.0f);
    // The longer of delay and animation wins: a delay of 0.5 with a 0.8 s clip blocks the next
    // strike for 0.8 s.
    if (g > 0) busy_until = std::max(busy_until, now + g);
    return true;
}

void FirstPersonView::start_reload(const anim::Skeleton& arms) {
    if (weapon.melee || weapon.class_name == "throw") return;
    if (reload_timer > 0 || mag_count >= mag_size || reserve_count == 0 || now < ready_at) return;
    reload_started = true;
    if (weapon.single_reload) {
        shell_step(arms, true);
        return;
    }
    // With the left player stopped, pose lets the reload clip drive both arms; finish_reload
    // brings the left idle back.
    if (dual()) left_arms_player.stop();
    float b = 1 + effects.reload_speed;
    // A clip without length cannot set the pace: a speed of 0 would never end the reload.
    const float length = set_reload_length(anim_set.get());
    // A 3 s clip, a reloadTime of 2 and a reload_speed of 0.25 give b = 1.25 * 1.5 = 1.875.
    // play_state returns the unscaled 3 s, so the timer becomes 3 / 1.875 = 1.6 s, which is 2 /
    // 1.25.
    if (weapon.reloadTime > 0 && set_has_reload(anim_set.get()) && length > 0) b *= length / weapon.reloadTime;
    const float c = play_state("reload", true, arms, b);
    // Drops a bolt cycle still waiting from the last shot, which would otherwise end the scope
    // view and raise the bolt event during the reload.
    bolt_timer = -1;
    reload_timer = (c > 0 ? c : 2.5f) / b;
    const WeaponAnimSet* set = anim_set.get();
    pending_action_clip = set && !set->class_folder.empty()
                              ? fmt::format("{}/{}/Up_Reload.q8a", set->class_folder, set->anim_folder)
                              : fmt::format("{}/{}/Up_Reload.q8a", weapon.class_name, weapon.anim_set);
}

// Rounds move only when the timer runs out, so an interrupted reload costs nothing.
void FirstPersonView::finish_reload(const anim::Skeleton& arms, float dt) {
    if (reload_timer <= 0) return;
    reload_timer -= dt;
    if (reload_timer > 0) return;
    reload_timer = 0;
    if (shell_reload) {
        // shell_loaded is false after the opening "ready" step, which takes time but brings no
        // round.
        if (shell_loaded && reserve_count > 0) {
            ++mag_count;
            --reserve_count;
        }
        shell_loaded = false;
        shell_step(arms, false);
        return;
    }
    // The counts are unsigned and create can load more than mag_size, so a plain subtraction could
    // wrap. With 12 of 30 loaded and 10 in reserve, room is 18 and n is 10.
    const std::uint32_t room = mag_size > mag_count ? mag_size - mag_count : 0;
    const std::uint32_t n = std::min(reserve_count, room);
    mag_count += n;
    reserve_count -= n;
    if (dual()) play_left("idle", false, arms);
}

// Picks the next step of a shell reload: the end, the opening "ready" clip or one more shell.
// finish_reload calls it again after each step until the tube is full or the reserve is empty.
void FirstPersonView::shell_step(const anim::Skeleton& arms, bool first) {
    if (mag_count >= mag_size || reserve_count == 0) {
        shell_reload = false;
        reload_timer = 0;
        if (weapon.pump && (reload_from_empty || (weapon.magReady && pump_pending)) && has_clip("bolt"))
            busy_until = now + play_state("bolt", true, arms, 1);
        else
            play_state("idle", false, arms, 1);
        pump_pending = false;
        return;
    }
    shell_reload = true;
    if (first) {
        // Remembered for the whole reload, because by the last step mag_count no longer tells
        // whether the tube began empty and needs the pump.
        reload_from_empty = mag_count == 0;
        if (weapon.magReady && has_clip("ready")) {
            const float d = play_state("ready", true, arms, 1);
            reload_timer = d > 0 ? d : 0.3f;
            shell_loaded = false;
            pump_pending = true;
            return;
        }
    }
    const float b = 1 + effects.reload_speed;
    const float r = weapon.reloadTime;
    if (r > 0) {
        // The clip is fitted to one shell: r = 0.6, b = 1.5 and a 0.9 s clip give speed 2.25 and
        // 0.4 s per shell.
        const float length = set_reload_length(anim_set.get());
        play_state("reload", true, arms, length > 0 ? b * (length / r) : b);
        reload_timer = r / b;
    } else {
        float c = play_state("reload", true, arms, b);
        if (!(c > 0)) c = 0.5f;
        reload_timer = c / b;
    }
    shell_loaded = true;
}

bool FirstPersonView::toggle_extension(const anim::Skeleton& arms) {
    if (!weapon.ext_type || reload_timer > 0 || now < busy_until) return false;
    // Flipped before play_state, so the lookup for "extOn" already prefers the extension's own
    // clips.
    extension_on = !extension_on;
    arms_player.stop();
    weapon_player.stop();
    state = "idle";
    one_shot = false;
    const float d = play_state(extension_on ? "extOn" : "extOff", true, arms, 1);
    busy_until = now + (d > 0 ? d : 0.4f);
    // Hands out the extension's rounds once; while launcher_loaded is set, later toggles keep the
    // counts.
    if (weapon.ext_mode != 2 && !launcher_loaded) {
        launcher_loaded = true;
        launcher_count = weapon.ext_mag;
        launcher_spare = weapon.ext_reserve;
    }
    return true;
}

// One press either fires or, with no round in, loads one from the spares. The shot is reported
// through launcher_fired, which update clears at the next frame.
void FirstPersonView::launcher_attack(const anim::Skeleton& arms) {
    if (reload_timer > 0 || now < busy_until) return;
    if (launcher_loaded && launcher_count > 0) {
        --launcher_count;
        busy_until = now + 1;
        trigger_held = true;
        play_state("fire", true, arms, 1);
        launcher_fired = true;
    } else if (launcher_spare > 0) {
        launcher_loaded = true;
        launcher_count = 1;
        --launcher_spare;
        busy_until = now + 2.5f;
        play_state("reload", true, arms, 1);
    }
}

bool FirstPersonView::blade_attack(const anim::Skeleton& arms) {
    if (now < busy_until) return false;
    trigger_held = true;
    busy_until = now + std::max(weapon.bayonet_time, 0.05f);
    play_state(has_clip("stab") ? "stab" : "fire", true, arms, 1);
    // Damage and range keep their values after the strike, so they count only in the frame where
    // melee_hit is set.
    melee_hit = true;
    melee_damage = weapon.bayonet_damage;
    melee_range = weapon.bayonet_range;
    return true;
}

}  // namespace fp
