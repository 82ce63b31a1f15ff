// The model container "TVX1": magic, header length, JSON header, stream area.
// Pure functions, safe on any thread.
#pragma once
#include <cstdint>
#include <span>

namespace tvx {

// False only for bytes that start with "TVX1" and whose header or some stream lies past
// the end, or whose header is not valid JSON; true for anything else (other formats too).
bool is_complete(std::span<const std::uint8_t> bytes);

}  // namespace tvx
