// The first-person view of the weapon in hand, as the application holds it.
#pragma once
#include <cstdint>

#include "weapon.hpp"

namespace fp {

struct FirstPersonView {
    weapon::WeaponDef weapon;
    std::uint32_t magazine = 0, reserve = 0;
    float reload_time = 0;        // above 0 while reloading
};

}  // namespace fp
