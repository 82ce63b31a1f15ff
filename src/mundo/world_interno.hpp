// Inside the world module: the lenient catalogue readers its files share, and the steps of
// the match-world load that live in another file than its order.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mundo/world.hpp"
#include "nucleo/lib.hpp"

namespace world::interno {

// The member when it is text.
const lib::Json* text_member(const lib::Json& j, std::string_view key);
// An integral JSON number that fits a signed 64-bit value.
std::optional<std::int64_t> integer(const lib::Json* j);
// A JSON number as a 32-bit float (saturating instead of overflowing).
std::optional<float> number(const lib::Json* j);
// The "weapons" array of a weapons catalogue, or nullptr.
const lib::Json* weapons_array(const lib::Json* weapons);
// The first element of "weapons" whose "id" is exactly `id`, or nullptr.
const lib::Json* entry_by_id(const lib::Json* weapons, std::string_view id);
// The value under the folder, else under "SWAT_Male", else "SWAT_Female"; nullptr when the
// set has none of them.
const lib::Json* character_entry(const lib::Json& set, std::string_view folder);
// A clip's name as requests spell clip paths: lower case, "/" separators.
std::string clip_key(std::string_view name);
// Component n of a path split at every "/" (empty components count).
std::optional<std::string> path_part(std::string_view path, std::size_t n);

// A plain document through the content cache, parsed; nothing on any failure.
std::optional<lib::Json> fetch_json(content::ContentClient& client, const std::string& path);
// The element of the catalogue's "charas" whose "id" is this integer, or nullptr.
const lib::Json* character_entry_by_id(const lib::Json& catalogue, std::int64_t id);
// The entry's "female" is the boolean true.
bool is_female(const lib::Json* character);
// ["a", "b"]: texts in their debug form, as log lines show lists.
std::string debug_list(std::span<const std::string> items);
// The six class packs of a body folder for a view ("3pv" torso, "1pv" arms), the rifle
// pack chosen by `rifle_prefixes`, concatenated in pack order. Blocks.
std::vector<anim::SharedClip> class_pack_clips(content::ContentClient& client, std::string_view folder,
                                               std::string_view view, std::string_view rifle_prefixes);

// The documents the weapon steps share, fetched once after the characters.
struct Documents {
    lib::Json recoil_extra;                 // null when unreachable
    std::optional<lib::Json> weapons;       // the weapons catalogue
    std::optional<lib::Json> tag_rule;      // the room's tag rule, resolved
};

struct LoadoutRequest {                     // what the caller asked for
    std::uint32_t max_texture = 0;
    const std::optional<std::string>& primary;
    std::span<const std::string> equipment;
    std::span<const std::string> other_weapons;
    const CharacterChoice& own;
    const std::optional<tagrules::Regras>& rules;
};

// The own loadout with arms and models, the other participants' weapons, the camera offset,
// every first-person set and the left-hand models, in that order. Never fails.
void load_weapons(World& w, content::ContentClient& client, const Documents& docs, const LoadoutRequest& request);

}  // namespace world::interno
