// The in-game option object (`GameOptions`): its 23 fixed keys with their defaults, and the
// merge of its three sources (defaults, the hand-off's "opts", the player's stored
// overrides) into the effective object, recomputed whenever it is needed; the edits the
// options window makes on a copy of it, and the comparison that keeps only what the player
// changed. Pure functions, main thread.
#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace opcoes {

using GameOptions = lib::Json;

// The defaults, in the fixed key order.
GameOptions default_options();
// An object as it is, a text holding an object parsed; anything else null.
lib::Json options_object(const lib::Json& source);
// The frame counter: the stored "showFps" when it is a boolean, else the hand-off's when that
// is one, else off (merged options would let a stored non-boolean hide the hand-off's choice).
bool show_fps(const lib::Json& stored, const lib::Json& handed);
// Defaults, then the hand-off object, then the stored overrides (existing keys keep their
// place, new keys are appended); "fov" (35..80, else 70) and "sens" (0.1..3, else 0.5)
// normalised and written as floats. A zero counts as missing.
GameOptions effective_options(const lib::Json& launch, const lib::Json& overrides);
// The entries of `edited` that differ from `current`, in `edited`'s order: two numbers are
// equal within 1e-9 (70 equals 70.0); other values must match in kind and content (inside
// arrays and objects an integer and a float differ); a key `current` lacks always differs.
lib::Json options_diff(const lib::Json& current, const lib::Json& edited);
// Writes `value` under `key` (in place, or appended), then normalises the scale options
// the options window edits: "sens" to two decimals in 0.1..3, "fov" whole in 35..80, "bgm"
// and "sfx" whole in 0..100, all four written as floats (absent ones are added).
void set_option(GameOptions& options, std::string_view key, lib::Json value);
// "leftHand" negated when it is a boolean, else true; through `set_option`.
void toggle_left_hand(GameOptions& options);

}  // namespace opcoes
