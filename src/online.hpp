// The online session's module. So far only what the map and match-world loaders need of it.
#pragma once
#include <array>
#include <string>

#include "lib.hpp"

namespace online {

// Damage multipliers by hit part: head, body, arm, hand, leg, foot.
using HitParts = std::array<float, 6>;
// Those of a character without a "dmgRate" object.
inline constexpr HitParts kDefaultHitParts{6.0f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f};

// A JSON value as text: a string's content, "" for null, otherwise its JSON text (7 -> "7").
std::string value_text(const lib::Json& v);
// A character's "dmgRate": anything but an object gives the defaults; an object gives each
// part's number when it is a non-zero number, else 1.
HitParts hit_part_multiplier(const lib::Json& rates);

}  // namespace online
