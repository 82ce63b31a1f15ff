// Third-person body animation: clip choice, and the split body pose.
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "mundo/bots.hpp"
#include "nucleo/lib.hpp"

namespace bots {
namespace {

constexpr float kTorsoFade = 0.1f;
constexpr float kLegFade = 0.15f;
constexpr float kLandingTime = 0.22f;
// An input length of 0.1 is enough to move, while a direction word needs 0.3 on one axis. In
// between, as with forward 0.2 and strafe 0 (amount 0.04), the body moves with the "Front" clip.
constexpr float kMovingSq = 0.01f;     // forward^2 + strafe^2 from which a body moves
constexpr float kDirection = 0.3f;     // input share from which a direction word counts
constexpr float kDiagonal = 0.7071f;   // cos 45 degrees

constexpr std::string_view kJumpStart = "Low_JumpStart.q8a";
constexpr std::string_view kJumpEnd = "Low_JumpEnd.q8a";
constexpr std::string_view kDeathFallback = "Stand_DeathFrontA1.q8a";
// Deaths play under this one name whichever file was chosen, so the name in the player does not
// tell which clip it is.
constexpr std::string_view kDeathName = "morte";

// Compares the name the clip was requested under, which after a fallback is not the name of the
// clip that was bound.
bool plays(const anim::ClipPlayer& player, std::string_view name) {
    return player.current && player.current->name == name;
}

// The upper player's clip is a loop, or a one-shot that has reached its end.
bool torso_free(const anim::ClipPlayer& upper) {
    if (!upper.current) return true;
    return !upper.current->clamp || upper.current->time >= upper.current->binding.duration;
}

// "play" of a leg clip: unless it plays already, the clip of that name, looping; the current
// one goes on when there is none.
void play_legs(BodyAnimator& a, const world::ThirdPersonAnims& anims, const anim::Skeleton& skeleton,
               std::string_view name) {
    // Tested before the lookup, because this runs on every animated frame and the lookup scans the
    // whole clip list.
    if (plays(a.lower, name)) return;
    if (auto clip = find_clip_by_suffix(anims.lower, name))
        a.lower.play(std::string(name), anim::bind_clip(std::move(clip), skeleton), false, kLegFade, 1);
}

// The clips that are a death of this pattern: "stand_death" + word + letter, at most one
// digit, ".q8a" (file name lower-cased).
bool death_candidate(std::string_view clip_name, std::string_view pattern) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken as the
    // file name.
    const std::string file = lib::to_lower(clip_name.substr(clip_name.rfind('/') + 1));
    constexpr std::string_view ext = ".q8a";
    // The size test keeps the unsigned subtraction below from wrapping. For the pattern
    // "stand_deathfronta" (17 characters), "stand_deathfronta1.q8a" has 22, which leaves 22 - 17 -
    // 4 = 1 character that must be a digit; "stand_deathfronta12.q8a" leaves 2 and is refused.
    if (!file.starts_with(pattern) || !file.ends_with(ext) || file.size() < pattern.size() + ext.size()) return false;
    const std::size_t between = file.size() - pattern.size() - ext.size();
    return between == 0 || (between == 1 && file[pattern.size()] >= '0' && file[pattern.size()] <= '9');
}

// Replacements for one torso file name, best first. Rows with fewer than five leave empty views,
// which torso_fallbacks skips. Rows are not chained: an alternative's own row is not consulted, so
// each row must list everything it wants tried.
struct Fallbacks {
    std::string_view base;
    std::array<std::string_view, 5> alternatives;
};

constexpr std::array<Fallbacks, 5> kFallbacks{{
    {"Up_Move_AttackIdle.q8a",
     {"Up_Move_AttackIdle_Right.q8a", "Up_Move.q8a", "Up_AttackIdle.q8a", "Up_AttackIdle_Right.q8a", "Up_Idle.q8a"}},
    {"Up_AttackIdle.q8a", {"Up_AttackIdle_Right.q8a", "Up_Idle.q8a"}},
    {"Up_AttackStab.q8a", {"Up_Attack_Stab.q8a"}},
    {"Up_Attack.q8a", {"Up_Attack_A.q8a", "Up_Attack_Right.q8a", "Up_Install.q8a"}},
    {"Up_Reload.q8a", {"Up_ReloadA.q8a", "Up_ReloadB.q8a", "Up_Reload_Right.q8a"}},
}};

// Leg clip names by stance (Stand, Sit), gait (Move, Walk) and direction, built once.
struct MoveNames {
    // The order is bound to the index arithmetic in move_clip_name: plain directions first, then
    // the diagonals with front before back and right before left.
    static constexpr std::array<std::string_view, 8> kDirections{"Front",     "Back",     "Right",     "Left",
                                                                 "FrontRight", "FrontLeft", "BackRight", "BackLeft"};
    std::array<std::string, 32> names;
    std::array<std::string, 2> idle;
    MoveNames() {
        for (int stance = 0; stance < 2; ++stance) {
            const std::string_view s = stance ? "Sit" : "Stand";
            idle[stance] = fmt::format("Low_{}_Idle.q8a", s);
            for (int gait = 0; gait < 2; ++gait)
                for (std::size_t d = 0; d < kDirections.size(); ++d)
                    names[(stance * 2 + gait) * 8 + d] =
                        fmt::format("Low_{}_{}{}.q8a", s, gait ? "Walk" : "Move", kDirections[d]);
        }
    }
    // Built on the first call and never changed afterwards, which is what lets move_clip_name
    // return a view into it.
    static const MoveNames& get() {
        static const MoveNames n;
        return n;
    }
};

}  // namespace

std::string_view death_direction(glm::vec3 pos, float heading, const std::optional<glm::vec3>& source) {
    if (!source) return "Front";
    const float dx = source->x - pos.x, dz = source->z - pos.z;
    // The floor avoids a division by zero when the source is right at the body. Both shares are
    // then 0, and the answer falls through to "Right".
    const float l = std::max(std::sqrt(dx * dx + dz * dz), 0.000001f);
    const float s = std::sin(heading), c = std::cos(heading);
    const float ahead = (-s * dx - c * dz) / l;
    if (ahead > kDiagonal) return "Front";
    if (ahead < -kDiagonal) return "Back";
    // Projects the source onto the body's right axis (cos, -sin). At heading 0 a source at dx = 3,
    // dz = 0 gives ahead = 0 and a side of 1, so the body falls "Left", away from it.
    return (c * dx - s * dz) / l > 0 ? "Left" : "Right";
}

void death_clip(BodyAnimator& a, const world::ThirdPersonAnims& anims, const anim::Skeleton& skeleton, glm::vec3 pos,
                float heading, const std::optional<glm::vec3>& source, char letter, std::uint32_t random) {
    // Lower-cased because death_candidate compares it with a lower-cased file name. The letter is
    // passed as a view of length 1, since a lone char has no terminator.
    const std::string pattern =
        lib::to_lower(fmt::format("stand_death{}{}", death_direction(pos, heading, source), std::string_view(&letter, 1)));
    std::vector<const anim::SharedClip*> candidates;
    for (const anim::SharedClip& c : anims.death)
        if (c && death_candidate(c->name, pattern)) candidates.push_back(&c);
    anim::SharedClip chosen;
    // The modulo is reached only with at least one candidate, so it never divides by zero.
    if (!candidates.empty()) chosen = *candidates[random % candidates.size()];
    if (!chosen) chosen = find_clip_by_suffix(anims.death, kDeathFallback);
    if (!chosen && !anims.death.empty()) chosen = anims.death.front();
    a.lower.stop();
    a.upper.stop();
    // Set even when no clip was found: update_bot starts a death only while this is false, so the
    // search is made once per death. From here on locomotion_clip leaves the torso and the jump
    // state alone until the animator is reset.
    a.whole_body = true;
    if (chosen) a.lower.play(std::string(kDeathName), anim::bind_clip(std::move(chosen), skeleton), true, 0, 1);
}

std::vector<std::string> torso_fallbacks(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view folder = slash == name.npos ? std::string_view() : name.substr(0, slash);
    const std::string_view base = slash == name.npos ? name : name.substr(slash + 1);
    std::vector<std::string> out;
    for (const Fallbacks& f : kFallbacks) {
        if (f.base != base) continue;
        for (const std::string_view alt : f.alternatives)
            if (!alt.empty()) out.push_back(fmt::format("{}/{}", folder, alt));
    }
    // Needs a folder of at least two levels. "ak/Single/Up_Reload.q8a" first yields its three
    // alternatives in "ak/Single", then "ak/Common/Up_Reload.q8a".
    if (base == "Up_Reload.q8a" && folder.find('/') != folder.npos)
        out.push_back(fmt::format("{}/Common/Up_Reload.q8a", folder.substr(0, folder.find('/'))));
    if (base.find("AttackIdle") != base.npos) out.push_back(fmt::format("assultrifle/Common/{}", base));
    return out;
}

void attack_clip(BodyAnimator& a, const world::ThirdPersonAnims& anims, std::string_view name, bool restart,
                 const anim::Skeleton& skeleton) {
    if (!restart && plays(a.upper, name)) return;
    anim::SharedClip clip = find_clip_by_suffix(anims.upper, name);
    if (!clip)
        for (const std::string& alt : torso_fallbacks(name))
            if ((clip = find_clip_by_suffix(anims.upper, alt))) break;
    if (!clip) return;
    // Stored under the requested name even when a fallback was bound. Otherwise the idle that
    // locomotion_clip asks for each frame would not be recognised as playing, and would start over
    // every time. `restart` also makes the clip a one-shot, which torso_free waits for.
    a.upper.play(std::string(name), anim::bind_clip(std::move(clip), skeleton), restart, kTorsoFade, 1);
}

std::string_view move_clip_name(float strafe, float forward, bool running, bool crouched) {
    // Index into MoveNames::kDirections: front/back first, then the side.
    std::size_t d = 0;
    const bool front = forward < -kDirection, back = forward > kDirection;
    const bool right = strafe > kDirection, left = strafe < -kDirection;
    // The last term steps over the two front diagonals: back and right is 1 + 4 + 1 = 6,
    // "BackRight"; back and left is 1 + 5 + 1 = 7, "BackLeft".
    if (front || back) d = (front ? 0 : 1) + (right ? 4 : left ? 5 : 0) + (back && (right || left) ? 1 : 0);
    else if (right || left) d = right ? 2 : 3;
    // Same layout as the MoveNames constructor: crouched, walking, back and left is 16 + 8 + 7 =
    // 31, the last entry.
    return MoveNames::get().names[(crouched ? 2 : 0) * 8 + (running ? 0 : 8) + d];
}

void locomotion_clip(BodyAnimator& a, const world::ThirdPersonAnims& anims, const anim::Skeleton& skeleton,
                     float strafe, float forward, bool running, bool crouched, bool on_ground,
                     std::string_view weapon_class, float dt) {
    if (a.whole_body) {
        a.lower.advance(dt);
        return;
    }
    const float amount = forward * forward + strafe * strafe;
    const bool moving = amount >= kMovingSq;
    // Only the change from air to ground starts the landing timer, and that frame's dt is already
    // taken off: at dt 0.02 it starts at 0.20.
    if (a.airborne && on_ground) {
        a.airborne = false;
        a.landing_timer = kLandingTime - dt;
    } else {
        a.airborne = !on_ground;
        if (a.landing_timer > 0) a.landing_timer -= dt;
    }

    // Movement outranks the landing, but the timer keeps running under it, so a body that lands
    // running and stops 0.1 s later still shows the rest of the landing. The landing branch also
    // checks that its clip exists; otherwise play_legs would leave the jump start looping.
    if (!on_ground) {
        play_legs(a, anims, skeleton, kJumpStart);
    } else if (moving) {
        play_legs(a, anims, skeleton, move_clip_name(strafe, forward, running, crouched));
    } else if (a.landing_timer > 0 && (plays(a.lower, kJumpEnd) || find_clip_by_suffix(anims.lower, kJumpEnd))) {
        play_legs(a, anims, skeleton, kJumpEnd);
    } else {
        play_legs(a, anims, skeleton, MoveNames::get().idle[crouched ? 1 : 0]);
    }

    // A shot or reload keeps the torso until its end. It reaches that end in the advance below, so
    // the idle takes over on the following call.
    if (torso_free(a.upper)) {
        // One buffer for the idle's name: it is asked for on every frame of a looping torso.
        static thread_local std::string idle;
        idle.assign(weapon_class);
        idle += amount > kMovingSq ? "/Common/Up_Move_AttackIdle.q8a" : "/Common/Up_AttackIdle.q8a";
        attack_clip(a, anims, idle, false, skeleton);
    }
    // Advanced after the choice, so a clip started in this call already moves by dt.
    a.lower.advance(dt);
    a.upper.advance(dt);
}

void spine_overrides(const anim::Skeleton& skeleton, float heading, float pitch, std::vector<anim::BoneOverride>& out) {
    if (pitch == 0 || skeleton.index_by_name.empty()) return;
    static const std::array<std::string, 3> kSpine{"Spine1", "Spine2", "Spine3"};
    std::array<std::uint32_t, 3> bones{};
    std::size_t n = 0;
    for (const std::string& name : kSpine)
        if (const auto it = skeleton.index_by_name.find(name); it != skeleton.index_by_name.end()) bones[n++] = it->second;
    if (n == 0) return;
    // Divided by the bones actually found, so the total stays the same: a pitch of 0.6 over three
    // bones is 0.2 each, over two 0.3. A quaternion takes half the angle, here 0.1 or 0.15.
    const float half = pitch / static_cast<float>(n) / 2;
    const glm::vec3 axis(std::cos(heading), 0, -std::sin(heading));
    const glm::quat q(std::cos(half), axis * std::sin(half));
    for (std::size_t i = 0; i < n; ++i) out.push_back({bones[i], q});
}

glm::mat4 body_root(glm::vec3 pos, float heading) {
    // Applied from right to left: the quarter turn about x brings model +z to world +y and model
    // +y to -z, then the heading turns that -z to (-sin, 0, -cos), the forward used elsewhere. The
    // translation must come last.
    return glm::translate(glm::mat4(1), pos) * glm::rotate(glm::mat4(1), heading, glm::vec3(0, 1, 0)) *
           glm::rotate(glm::mat4(1), -std::numbers::pi_v<float> / 2, glm::vec3(1, 0, 0));
}

void split_body_pose(const BodyAnimator& a, const anim::Skeleton& skeleton, glm::vec3 pos, float heading, float pitch,
                     std::span<const anim::BoneOverride> overrides, std::vector<glm::mat4>& out) {
    const glm::mat4 root = body_root(pos, heading);
    if (a.whole_body) {
        anim::pose_upper_lower(skeleton, root, a.lower.layers(), {}, {}, out);
        return;
    }
    std::span<const anim::BoneOverride> all = overrides;
    static thread_local std::vector<anim::BoneOverride> with_spine;
    if (pitch != 0) {
        // The buffer is reused between calls, and assign drops the previous body's overrides. The
        // span may be taken only after spine_overrides has appended, because growing the vector
        // can move its storage.
        with_spine.assign(overrides.begin(), overrides.end());
        spine_overrides(skeleton, heading, pitch, with_spine);
        all = with_spine;
    }
    anim::pose_upper_lower(skeleton, root, a.lower.layers(), a.upper.layers(), all, out);
}

}  // namespace bots
