// Offline bots and the third-person animation of every character seen from outside. For
// now: the bot record, and the lookup by which body, weapon and arm animations find a clip
// by the ending of its name. Pure; any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "anim.hpp"
#include "physics.hpp"

namespace bots {

// The first clip (list order) whose name ends with `suffix`, both lower-cased (full
// Unicode); empty when none does. Allocates while it compares: call it on state changes,
// not per bone.
anim::SharedClip find_clip_by_suffix(std::span<const anim::SharedClip> clips, std::string_view suffix);

// A bot simulated by this client (a training bot, or a bot hosted in an online match).
struct Bot {
    physics::Mover mover;
    std::uint8_t state = 0;       // 1: in play
    std::int32_t team = 1;        // 1: the training player's enemy
    float heading = 0, pitch = 0;
    float health = 100;
    float muzzle_flash_t = 0;     // countdown set at each shot
    std::string weapon;
};

}  // namespace bots
