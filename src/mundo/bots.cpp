// Offline bots: creation, the per-frame wander and walk, the bot's pose, and the pose list.
#include <cmath>

#include "mundo/bots.hpp"
#include "nucleo/lib.hpp"

namespace bots {
namespace {

constexpr float kSpawnLift = 0.3f;          // bots appear above the spawn point and drop onto it
constexpr std::uint32_t kSeedStep = 7919;
constexpr float kSpeedRamp = 0.2f;          // seconds
constexpr float kStandTail = 0.4f;          // the last part of a wander leg is spent standing
constexpr float kFrozenLeg = 0.2f;
constexpr float kLegTurn = 3.0f;            // a new leg turns up to half of this either way
constexpr float kJumpShare = 0.15f;         // of the wander legs start with a jump
constexpr float kStuckDistance = 0.02f;     // metres a walking step must cover
constexpr float kStuckWander = 1.0f;        // seconds of wandering before the target again
constexpr std::string_view kFireClip = "/Common/Up_Attack.q8a";
constexpr std::string_view kDefaultClass = "assultrifle";

float draw(std::uint32_t x) { return static_cast<float>(x % 10000) / 10000.0f; }

void place(Bot& bot, const scene::SpawnPoint& spawn) {
    bot.mover = physics::Mover(glm::vec3(spawn.x, spawn.y + kSpawnLift, spawn.z));
    bot.heading = spawn.yaw;
}

}  // namespace

void Bot::set_weapon(std::string name, std::string animation_class) {
    weapon_name = std::move(name);
    weapon_class = std::move(animation_class);
    animator.upper.stop();
}

std::uint32_t next_random(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

Bot new_bot(std::uint64_t number, const scene::SpawnPoint& spawn, const world::World& world) {
    Bot bot;
    place(bot, spawn);
    bot.state = 1;
    // The spawn's team read as unsigned: a negative team takes the last model.
    const std::size_t models = world.character_models.size();
    bot.model_index = models == 0 ? 0 : std::min<std::uint64_t>(models - 1, static_cast<std::uint64_t>(spawn.team));
    const auto seed = static_cast<std::uint32_t>(kSeedStep * (number + 1));
    bot.random_state = seed == 0 ? kSeedStep : seed;   // a zero state would never change
    bot.frame_counter = seed;
    const std::string_view weapon = kTrainingWeapons[number % kTrainingWeapons.size()];
    const auto cls = world.weapon_classes.find(weapon);
    bot.set_weapon(std::string(weapon),
                   cls != world.weapon_classes.end() ? cls->second.class_folder : std::string(kDefaultClass));
    return bot;
}

void respawn(Bot& bot, const scene::SpawnPoint& spawn) {
    place(bot, spawn);
    bot.health = 100;
    bot.time_dead = 0;
    bot.animator.reset();
    bot.hit_source.reset();
    bot.death_letter = 'A';
}

const chara::CharacterModel* character_of(const Bot& bot, const world::World& world) {
    return bot.model_index < world.character_models.size() ? &world.character_models[bot.model_index] : nullptr;
}

void update_bot(Bot& bot, const physics::CollisionGrid& grid, const world::ThirdPersonAnims& anims,
                const chara::CharacterModel* model, float dt, bool visible, float camera_distance) {
    BodyAnimator& a = bot.animator;
    physics::Mover& m = bot.mover;

    if (bot.health <= 0) {
        // The death plays whether or not it is seen; the state is read, not stepped.
        if (model && !a.whole_body)
            death_clip(a, anims, model->skeleton, m.pos, bot.heading, bot.hit_source, bot.death_letter,
                       bot.random_state);
        bot.time_dead += dt;
        if (model) {
            locomotion_clip(a, anims, model->skeleton, 0, 0, false, false, true, bot.weapon_class, dt);
            bot_pose(bot, *model);
        }
        return;
    }
    if (a.whole_body) a.reset();   // health restored without a respawn

    if (bot.staged_pose) {
        if (!model) return;
        const StagedPose& s = *bot.staged_pose;
        const auto& upper = a.upper.current;
        if (s.torso_clip && (!upper || !upper->clamp || upper->time >= upper->binding.duration))
            attack_clip(a, anims, *s.torso_clip, true, model->skeleton);
        locomotion_clip(a, anims, model->skeleton, s.strafe, s.forward, s.running, s.crouched, !s.airborne,
                        bot.weapon_class, dt);
        bot_pose(bot, *model);
        return;
    }

    bot.action_countdown -= dt;
    if (bot.frozen) bot.wander_timer = kFrozenLeg;
    else bot.wander_timer -= dt;
    bot.target_timer -= dt;

    // A bot with a target keeps aiming at it every frame until it gets stuck.
    bool to_target = false;
    if (bot.target_timer <= 0 && bot.target && !bot.frozen && !bot.holding) {
        bot.heading = std::atan2(-(bot.target->x - m.pos.x), -(bot.target->z - m.pos.z));
        bot.wander_timer = 1;
        to_target = true;
    }
    if (bot.wander_timer <= 0 && !bot.frozen && !to_target) {
        const std::uint32_t r1 = next_random(bot.random_state);
        const std::uint32_t r2 = next_random(bot.random_state);
        bot.heading += (draw(r2) - 0.5f) * kLegTurn;
        bot.wander_timer = 1 + draw(r1) * 2;
        if (draw(next_random(bot.random_state)) < kJumpShare) m.start_jump(0);
    }

    const bool walking = bot.wander_timer > kStandTail && !bot.holding;
    const glm::vec3 before = m.pos;
    const glm::vec3 wish = walking ? glm::vec3(-std::sin(bot.heading), 0, -std::cos(bot.heading)) : glm::vec3(0);
    m.step(grid, wish, kBotSpeed, dt, kSpeedRamp);
    // Measured against the step's own speed as well: ramping up from a stand, a leg covers
    // well under 0.02 m in its first frames at 60 frames a second and more, and that is no
    // wall; at full speed a step covers 0.11 m at 60 and 0.05 m at 144.
    const float asked = std::hypot(m.vel.x, m.vel.z) * dt;
    if (walking && glm::distance(before, m.pos) < std::min(kStuckDistance, asked / 2)) {
        bot.wander_timer = 0;
        if (to_target) {
            bot.target_timer = kStuckWander;
            m.start_jump(0);
        }
    }

    if (bot.fire_request) {
        bot.fire_request = false;
        if (model) attack_clip(a, anims, bot.weapon_class + std::string(kFireClip), true, model->skeleton);
    }

    const std::uint32_t frame = bot.frame_counter++;
    bot.anim_time += dt;
    if (!visible || !model || (camera_distance > kFarDistance && frame % 2 == 0)) return;
    locomotion_clip(a, anims, model->skeleton, 0, walking ? -1.0f : 0.0f, true, m.crouching, m.grounded,
                    bot.weapon_class, bot.anim_time);
    bot.anim_time = 0;
    bot_pose(bot, *model);
}

void bot_pose(Bot& bot, const chara::CharacterModel& model) {
    const anim::Skeleton& k = model.skeleton;
    split_body_pose(bot.animator, k, bot.mover.pos, bot.heading, 0, {}, bot.world_matrices);
    anim::skinning_matrices(k, bot.world_matrices, bot.skinning);
    online::build_hitboxes(k, bot.world_matrices, bot.hit_spheres);
    hand_points(model, bot.world_matrices, bot.right_hand, bot.left_hand);
}

void hand_points(const chara::CharacterModel& model, std::span<const glm::mat4> bones, glm::mat4& right_hand,
                 glm::mat4& left_hand) {
    if (model.attach_points.empty()) return;
    // A point on a bone the pose does not reach is bad model data: it moves nothing.
    auto at = [&](std::string_view name) -> std::optional<glm::mat4> {
        const auto it = model.attach_points.find(name);
        if (it == model.attach_points.end() || it->second.bone >= bones.size()) return std::nullopt;
        return bones[it->second.bone] * it->second.offset;
    };
    const auto right = at("WeaponPointDummyRight");
    if (right) right_hand = *right;
    if (const auto left = at("WeaponPointDummyLeft")) left_hand = *left;
    else if (right) left_hand = *right;
}

std::vector<PoseEntry> pose_list_from(std::string_view text) {
    std::vector<PoseEntry> out;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (piece.empty()) continue;
        const auto colon = piece.find(':');
        std::string_view cls = piece.substr(0, colon);
        const std::string_view animation = colon == std::string_view::npos ? "idle" : piece.substr(colon + 1);
        for (const auto& [name, item] : kPoseClasses)
            if (cls == name) {
                cls = item;
                break;
            }
        out.push_back({std::string(cls), std::string(animation)});
    }
    return out;
}

std::vector<PoseEntry> parse_pose_list() {
    auto text = lib::env::get("KV_POSE");
    return text ? pose_list_from(*text) : std::vector<PoseEntry>{};
}

}  // namespace bots
