// What the battle royale's files share; not part of the module's face.
#pragma once
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace royale::interno {

// A JSON number as f32 through a double; `def` for anything else.
inline float number_or(const lib::Json* v, float def) { return v ? online::float_in(*v).value_or(def) : def; }

// A JSON integer in the signed range; 0 for fractions, texts, absent values or an unsigned
// value beyond it.
inline std::int64_t integer_or_zero(const lib::Json& v) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 0
                   : static_cast<std::int64_t>(v.get<std::uint64_t>());
    return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

inline bool handgun(std::int64_t id) { return id >= 202000 && id <= 202999; }

}  // namespace royale::interno
