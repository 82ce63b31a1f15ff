// The first-person view's record and state machine: creation with the KV_FP override,
// state playing with sound cues and the weapon models' clips, the draw, the trigger logic,
// the timers, the return to a looping state and the per-frame update.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "mundo/fp.hpp"

namespace fp {
namespace {

// States KV_FP plays once as they are; any other unknown text plays "idle".
constexpr std::array<std::string_view, 9> kDebugPlays = {"idle",  "move", "fireB",  "bolt",  "fireBolt",
                                                         "jump",  "ready", "master", "extOff"};

// KV_FP's seconds: a decimal number, 0 when absent or not one.
float parse_seconds(std::string_view text) {
    // std::from_chars does not accept a leading plus sign.
    if (text.starts_with('+')) text.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "1.5" gives 1.5, but "1.5s" gives 0.
    return ec == std::errc() && end == text.data() + text.size() ? v : 0.0f;
}

// How much faster a clip plays so that it lasts the state's catalogue length: clips that
// disagree with their length by more than 0.02 s, but never idles and shots.
float length_factor(const StateLengths& lengths, std::string_view name, float clip_length) {
    const auto it = lengths.find(name);
    if (it == lengths.end()) return 1;
    const float s = it->second;
    // A 1.2 s clip with a catalogue length of 0.8 s plays at 1.5. The lower bounds keep tiny or
    // zero lengths from giving an extreme speed.
    if (s > 0.1f && clip_length > 0.05f && name != "idle" && name != "fire" && std::abs(s - clip_length) > 0.02f)
        return clip_length / s;
    return 1;
}

// The clip under `name`, else under "idle" (then `name` becomes "idle").
const anim::SharedClip* clip_or_idle(const anim::ClipMap& clips, std::string& name) {
    // `name` is changed so that the caller stores and compares the name of the clip really played;
    // otherwise a looping fallback would restart at each call.
    auto it = clips.find(name);
    if (it == clips.end() || !it->second) {
        it = clips.find("idle");
        name = "idle";
    }
    return it == clips.end() || !it->second ? nullptr : &it->second;
}

bool plays(const anim::ClipPlayer& p, std::string_view name) { return p.current && p.current->name == name; }

bool finished_once(const anim::ClipPlayer& p) {
    return p.current && p.current->clamp && p.current->time >= p.current->binding.duration;
}

}  // namespace

FirstPersonView FirstPersonView::create(const weapon::WeaponDef& weapon) {
    FirstPersonView v;
    if (auto kv = lib::env::get("KV_FP")) {
        const std::string_view text = *kv;
        const std::size_t colon = text.find(':');
        // "fire:0.5" gives the state "fire" and 0.5 s; without a colon the whole text is the state
        // and debug_time is left as it was.
        v.debug_state = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) v.debug_time = parse_seconds(text.substr(colon + 1));
    }
    v.effects = tagrules::item_effects();
    v.mag_size = std::max(weapon.mag, 1u);
    // The extra rounds go on top of mag_size, so mag_count may start above it; code that computes
    // free room must allow for that.
    v.mag_count = v.mag_size + (weapon.explosion_kind ? v.effects.extra_ammo : 0);
    v.reserve_count = weapon.reserve;
    v.fire_delay = std::max(weapon.delay, 0.01f);
    v.automatic = weapon.automatic;
    v.weapon = weapon;
    return v;
}

void FirstPersonView::set_anim_set(SharedWeaponAnimSet set) {
    preload_sounds.clear();
    // The sounds are read before the set is moved away. A null set is accepted: the next update
    // then builds one from the third-person clips.
    if (set)
        for (const auto& [state_name, sounds] : set->state_sounds)
            for (const auto& cue : sounds.cues) preload_sounds.push_back(cue.sound);
    anim_set = std::move(set);
}

// Returns the clip's own length, not divided by `speed`, so callers that pass another speed divide
// it themselves. Without a clip it returns 0 and leaves the state, the players and the waiting
// sounds untouched.
float FirstPersonView::play_state(std::string_view s, bool once, const anim::Skeleton& arms, float speed) {
    const anim::SharedClip* clip = set_clip(anim_set.get(), extension_on, s);
    if (!clip) return 0;
    const float length = (*clip)->duration;
    // Lets settle ask for the same looping state every frame without restarting it.
    if (plays(arms_player, s) && !once) return length;
    arms_player.play(std::string(s), anim::bind_clip(*clip, arms), once, once ? 0.04f : 0.15f, speed);
    state = std::string(s);
    one_shot = once;

    // Cues of the state being left that have not sounded yet are dropped.
    scheduled_sounds.clear();
    if (once && s != "fireB") {
        const std::string_view key = state_event_name(s);
        auto it = anim_set->state_sounds.find(key);
        if (it == anim_set->state_sounds.end() && key == "fireBolt") it = anim_set->state_sounds.find("bolt");
        if (it != anim_set->state_sounds.end()) {
            float k = 1;
            if (s != "fire" && s != "stab" && it->second.len > 0.1f)
                k = length / std::max(std::abs(speed), 0.001f) / it->second.len;
            for (const auto& cue : it->second.cues) scheduled_sounds.push_back({now + cue.time * k, cue.sound});
        }
    }

    play_weapon_model(s, once);
    if (dual()) {
        // In a pair "fire" is the right hand's shot, so the left model idles; "fireB" is the left
        // hand's, so the left model fires.
        std::string_view left = s == "fire" ? "idle" : s == "fireB" ? "fire" : state_event_name(s);
        play_left_weapon(left, once && left != "idle");
    }
    return length;
}

void FirstPersonView::play_weapon_model(std::string_view s, bool once) {
    // play_state calls this only after finding a clip in the set, so the set exists; a new caller
    // would have to check for null first.
    const WeaponAnimSet& set = *anim_set;
    const std::string_view canonical = state_event_name(s);
    std::string name(canonical);
    if (name == "fireBolt" && !set.weapon_clips.contains("fireBolt")) name = "bolt";
    float speed = 1;
    // The arms' speed is not passed in; the model takes the item bonus here, and settle later
    // matches its length to the arms' clip.
    if (name == "reload" || name == "master")
        speed = 1 + effects.reload_speed;
    else if (name == "change")
        speed = 1 + effects.change_speed;
    // The left hand is shooting, so the right model stays at rest.
    if (s == "fireB" && dual()) name = "idle";
    const bool model_once = once && canonical != "idle";
    if (!set.skeleton || set.weapon_clips.empty()) return;
    const anim::SharedClip* clip = clip_or_idle(set.weapon_clips, name);
    if (!clip) return;
    if (plays(weapon_player, name) && !model_once) return;
    const float factor = length_factor(set.state_lengths, name, (*clip)->duration);
    weapon_player.play(name, anim::bind_clip(*clip, *set.skeleton), model_once, model_once ? 0.04f : 0.15f,
                       speed * factor);
}

void FirstPersonView::play_left_weapon(std::string_view name, bool once) {
    if (!anim_set || !anim_set->left_skeleton) return;
    std::string n(name);
    const anim::SharedClip* clip = clip_or_idle(anim_set->left_weapon_clips, n);
    if (!clip) return;
    if (plays(left_weapon_player, n) && !once) return;
    const float factor = length_factor(anim_set->left_state_lengths, n, (*clip)->duration);
    left_weapon_player.play(n, anim::bind_clip(*clip, *anim_set->left_skeleton), once, once ? 0.04f : 0.15f, factor);
}

// Leaves `state` and one_shot alone, since those describe arms_player only.
void FirstPersonView::play_left(std::string_view name, bool once, const anim::Skeleton& arms) {
    if (!anim_set) return;
    std::string n(name);
    const anim::SharedClip* clip = clip_or_idle(anim_set->left_arm_clips, n);
    if (!clip) return;
    // Stopped first and started with a blend time of 0, so a quick second shot begins from the
    // clip's start.
    left_arms_player.stop();
    left_arms_player.play(n, anim::bind_clip(*clip, arms), once, 0, 1);
    play_left_weapon(name == "fire" ? "fire" : "idle", once && name == "fire");
}

// ---- Update ----

void FirstPersonView::apply_debug(const anim::Skeleton& arms, bool& fire, bool& secondary, bool& reload, float& dt) {
    if (!debug_state) return;
    const std::string& s = *debug_state;
    if (!debug_started) {
        if (s == "change") {
            debug_started = true;   // the draw plays it anyway
            return;
        }
        // Waits for the draw to end; now > 0 also holds it back while the clock stands at zero,
        // before draw_weapon has set ready_at.
        if (!(now > 0 && now >= ready_at)) return;
        debug_started = true;
        if (s == "pin" || s == "fire") {
            fire = true;
        } else if (s == "stab") {
            secondary = true;
        } else if (s == "extOn") {
            toggle_extension(arms);
        } else if (s == "reload") {
            if (mag_count >= mag_size && mag_count > 0) --mag_count;   // room for the reload to start
            reload = true;
        } else {
            const bool known = std::find(kDebugPlays.begin(), kDebugPlays.end(), s) != kDebugPlays.end();
            play_state(known ? std::string_view(s) : "idle", true, arms, 1);
        }
        return;
    }
    // Held down every frame, because a release would throw the grenade and end the pose.
    if (s == "pin") fire = true;
    // Clip time runs at the clip's speed, so debug_time is scaled: 0.5 s at speed 2 stops at clip
    // time 1.0. With dt at 0 the clock, the timers and all players stand still.
    if (plays(arms_player, s) && arms_player.current->time >= debug_time * arms_player.current->speed) dt = 0;
}

void FirstPersonView::draw_weapon(const anim::Skeleton& arms) {
    arms_player.stop();
    weapon_player.stop();
    left_arms_player.stop();
    left_weapon_player.stop();
    state = "idle";
    one_shot = false;
    // A negative value means the timer is off; this keeps a bolt cycle begun before the draw from
    // playing over it.
    bolt_timer = bolt_event_timer = -1;
    const float speed = 1 + effects.change_speed;
    const float d = play_state("change", true, arms, speed);
    if (dual()) play_left("idle", false, arms);
    // A 1.2 s clip with a change_speed of 0.5 takes 0.8 s; without a clip 0.5 s is assumed before
    // the speed is applied.
    float t = (d > 0 ? d : 0.5f) / speed;
    if (!anim_set || !anim_set->in_catalogue) t = std::min(t, 0.8f);
    // busy_until blocks attacks, while ready_at also blocks reloads and planting, which do not
    // look at busy_until.
    busy_until = ready_at = now + t;
}

// Returns true when a shot, a throw or a blade strike happened. Launcher shots are not in the
// result; launcher_fired reports them.
bool FirstPersonView::trigger(const anim::Skeleton& arms, bool fire, bool secondary, bool reload) {
    bool result = false;
    const std::string& cls = weapon.class_name;
    if (!fire) {
        trigger_held = false;
        if (pin_pulled) {
            // Cleared even when the throw below is refused, so a release uses up the pulled pin in
            // either case.
            pin_pulled = false;
            // The grenade leaves the hand on release.
            if (cls == "throw" && mag_count > 0 && now >= busy_until) {
                busy_until = now + 1.2f;
                --mag_count;
                play_state("fire", true, arms, 1);
                pending_action_clip = "throw/Common/Up_AttackC.q8a";
                result = true;
            }
        }
    }
    if (cls == "c4") {
        // Planting follows plant_allowed, not the fire button, and the state check keeps the clip
        // from restarting each frame. The early return keeps this class out of bursts, knife
        // attacks and reloads.
        if (plant_allowed && state != "fire" && now >= ready_at) {
            play_state("fire", true, arms, 1);
            pending_action_clip = "c4/Common/Up_Install.q8a";
        } else if (!plant_allowed && state == "fire") {
            play_state("idle", false, arms, 1);
        }
        return result;
    }
    if (fire) {
        bool special = false;
        // Mode 0 hands fire to a launcher only, and modes other than 0 and 2 to the launcher or
        // the blade. Mode 2, or mode 0 without a launcher, falls through to the weapon's own fire.
        if (extension_on && weapon.ext_type) {
            const bool launcher = weapon.ext_type->find("launcher") != std::string::npos;
            if (weapon.ext_mode == 0 && launcher) {
                launcher_attack(arms);
                special = true;
            } else if (weapon.ext_mode != 0 && weapon.ext_mode != 2) {
                if (launcher)
                    launcher_attack(arms);
                else
                    result |= blade_attack(arms);
                special = true;
            }
        }
        if (!special) {
            if (weapon.melee) {
                result |= melee(arms, false);
            } else if (cls != "throw") {
                if (weapon.burst < 2) {
                    // try_fire marks the trigger as held only once it gets past its busy check, so
                    // a press made slightly early still fires when the weapon is free, if it is
                    // kept down.
                    if (automatic || !trigger_held) result |= try_fire(arms);   // one shot per press otherwise
                } else if (!trigger_held && burst_left == 0 && now >= busy_until) {
                    // Set before the call, because burst_shot counts its own shot off. Later shots
                    // come from the loop below, even after the trigger is released.
                    burst_left = weapon.burst;
                    result |= burst_shot(arms);
                }
            } else if (!pin_pulled && now >= busy_until && mag_count > 0) {
                pin_pulled = true;
                if (has_clip("pin")) play_state("pin", true, arms, 1);
                pending_action_clip = "throw/Common/Up_AttackA.q8a";
            }
        }
    }
    while (burst_left > 0 && now >= next_burst_shot) result |= burst_shot(arms);
    // Comes after the primary attack, so with both buttons down the primary strike takes the turn
    // and melee refuses this one while busy_until lies ahead.
    if (secondary && weapon.melee) result |= melee(arms, true);
    if (reload) start_reload(arms);
    return result;
}

// bolt_timer counts down by dt, while bolt_event_timer and empty_timer hold points on the `now`
// clock; in all three a negative value means off.
void FirstPersonView::run_timers(const anim::Skeleton& arms, float dt) {
    if (bolt_timer >= 0) {
        bolt_timer -= dt;
        if (bolt_timer < 0) {
            bolt_timer = -1;
            // A shell reload does not cancel bolt_timer as a magazine reload does, so this check
            // keeps the bolt clip from replacing the shell being inserted.
            const float length = reload_timer <= 0 ? play_state(bolt_state, true, arms, 1) : 0;
            bolt_end = now + (length > 0 ? length : weapon.loadBulletTime > 0 ? weapon.loadBulletTime : 0);
            leave_scope = true;
            bolt_event_timer = now + 0.25f;
        }
    }
    if (bolt_event_timer >= 0 && now >= bolt_event_timer) {
        bolt_event_timer = -1;
        bolt_event = true;
    }
    if (empty_timer >= 0 && now >= empty_timer) {
        empty_timer = -1;
        // Checked again because a reload may have filled the magazine since the last shot.
        if (mag_count == 0) leave_scope = true;
    }
}

void FirstPersonView::settle(const chara::SkinnedModel& arms, bool moving, bool on_ground, float dt) {
    const anim::Skeleton& skeleton = arms.skeleton;
    const bool reloading = reload_timer > 0;
    const bool arms_playing = arms_player.current &&
                              (!arms_player.current->clamp || arms_player.current->time < arms_player.current->binding.duration);
    // A one-shot state stays while a reload runs, a bolt is due or its clip is unfinished; a
    // pulled pin and a running plant also hold. Anything else returns to jump, move or idle.
    const bool keep = pin_pulled || (weapon.class_name == "c4" && plant_allowed && state == "fire") ||
                      (one_shot && (reloading || bolt_timer >= 0 || arms_playing));
    if (!keep) play_state(!on_ground ? "jump" : moving ? "move" : "idle", false, skeleton, 1);
    if (dual()) {
        if (finished_once(left_arms_player) && !reloading) play_left("idle", false, skeleton);
        if (finished_once(left_weapon_player)) play_left_weapon("idle", false);
    }
    arms_player.advance(dt);
    left_arms_player.advance(dt);
    left_weapon_player.advance(dt);

    // The weapon model's clip ends with the arms' one.
    if (one_shot && state != "fire" && state != "fireB" && arms_player.current && weapon_player.current) {
        // Only when both play the same action, so an idle fallback is not stretched. Arms of 1.5 s
        // at speed 1.5 last 1 s, so a 2 s weapon clip gets speed 2.
        const std::string& w = weapon_player.current->name;
        if (w == state_event_name(state) || (state == "fireBolt" && w == "bolt")) {
            const float a = arms_player.current->binding.duration / std::max(std::abs(arms_player.current->speed), 0.001f);
            if (a > 0.05f) weapon_player.current->speed = weapon_player.current->binding.duration / a;
        }
    }

    bool left = false;
    if (!dual() && arms.attach_points.contains("WeaponPointDummyLeft")) {
        // Shell reloads are left out: there the weapon stays in the right hand and only the shell
        // moves, apart from the "ready" step.
        const bool magazine_reload = reloading && !shell_reload;
        left = (weapon.magLeft && state != "master" && (magazine_reload || state == "ready")) ||
               (weapon.bulletLeft && (state == "bolt" || state == "fireBolt")) || weapon.anims.starts_with("Bow/");
    }
    // weapon_in_left_hand still holds the last frame's answer here, which reveals the change back
    // to the right hand. The leftover hand clip is then cut to idle without a blend, since it was
    // made for the other attach point.
    if (weapon_in_left_hand && !left && weapon_player.current) {
        static constexpr std::array<std::string_view, 5> kHandStates = {"bolt", "ready", "reload", "master", "fireBolt"};
        const std::string& w = weapon_player.current->name;
        if (std::find(kHandStates.begin(), kHandStates.end(), w) != kHandStates.end() && anim_set && anim_set->skeleton) {
            if (auto it = anim_set->weapon_clips.find("idle"); it != anim_set->weapon_clips.end() && it->second)
                weapon_player.play("idle", anim::bind_clip(it->second, *anim_set->skeleton), false, 0, 1);
        }
    }
    weapon_in_left_hand = left;
    // Advanced last, so the speed and clip changes above already count in the pose of this frame.
    weapon_player.advance(dt);
}

// The steps depend on their order: input and clock, then the draw, the trigger, the reload and
// other timers, the choice of state, and last the pose, which reads the players after they have
// advanced.
bool FirstPersonView::update(std::span<const anim::SharedClip> third_person, const chara::SkinnedModel& arms,
                             glm::vec3 offset, std::uint64_t input, float dt) {
    if (!anim_set) {
        auto fallback = std::make_shared<WeaponAnimSet>();
        fallback->arm_clips = class_clip_table(weapon, third_person);
        anim_set = std::move(fallback);
    }
    const anim::Skeleton& skeleton = arms.skeleton;
    const bool moving = input & kInputMoving, on_ground = input & kInputOnGround;
    bool fire = input & kInputFire, secondary = input & kInputSecondary, reload = input & kInputReload;
    apply_debug(skeleton, fire, secondary, reload, dt);

    // apply_debug may have set dt to 0, so the clock must not move before it has run.
    now += dt;
    // In place: a stable partition would take a scratch buffer every frame a cue waits.
    const auto is_due = [&](const ScheduledSound& s) { return s.time <= now; };
    for (ScheduledSound& s : scheduled_sounds)
        if (is_due(s)) due_sounds.push_back(std::move(s.sound));
    // The sounds were moved out just above, but is_due reads only the time, so the same entries
    // are matched. Cues scheduled later in this update wait for the next one, even at time 0.
    std::erase_if(scheduled_sounds, is_due);

    // These flags last one frame, so the caller must read them before the next update; others,
    // such as bolt_event and leave_scope, are not cleared here.
    melee_hit = launcher_fired = secondary_attack = dry_click = false;
    if (draw_pending) {
        draw_pending = false;
        draw_weapon(skeleton);
    }
    const bool result = trigger(skeleton, fire, secondary, reload);
    finish_reload(skeleton, dt);
    run_timers(skeleton, dt);
    settle(arms, moving, on_ground, dt);
    pose(arms, offset);
    return result;
}

}  // namespace fp
