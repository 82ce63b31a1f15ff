// The in-game option object (`GameOptions`): its 23 fixed keys with their defaults, and the
// merge of its three sources (defaults, the hand-off's "opts", the player's stored
// overrides) into the effective object, recomputed whenever it is needed. Pure functions.
#pragma once
#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace opcoes {

using GameOptions = lib::Json;

// The defaults, in the fixed key order.
GameOptions default_options();
// An object as it is, a text holding an object parsed; anything else null.
lib::Json options_object(const lib::Json& source);
// Defaults, then the hand-off object, then the stored overrides (existing keys keep their
// place, new keys are appended); "fov" (35..80, else 70) and "sens" (0.1..3, else 0.5)
// normalised and written as floats. A zero counts as missing.
GameOptions effective_options(const lib::Json& launch, const lib::Json& overrides);
// The entries of `edited` that differ from `current` (numbers equal within 1e-9).
lib::Json options_diff(const lib::Json& current, const lib::Json& edited);

}  // namespace opcoes
