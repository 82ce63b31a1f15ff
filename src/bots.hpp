// A bot simulated by this client (a training bot, or a bot hosted in an online match).
#pragma once
#include <cstdint>
#include <string>

#include "physics.hpp"

namespace bots {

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
