// Inside the world module: the lenient catalogue readers its files share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib.hpp"

namespace world::interno {

// The member when it is text.
const lib::Json* text_member(const lib::Json& j, std::string_view key);
// The member's text, or the empty text when it is absent or not text.
std::string text_or_empty(const lib::Json& j, std::string_view key);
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

}  // namespace world::interno
