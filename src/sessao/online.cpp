/*
 * Reads loosely typed JSON into plain values: text from any value, and six damage factors from a
 * rates object.
 */
#include "sessao/online.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace online {

std::string value_text(const lib::Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return lib::json_dump(v);
}

HitParts hit_part_multiplier(const lib::Json& rates) {
    if (!rates.is_object()) return kDefaultHitParts;
    // Same order as the `HitParts` indices, one name per slot.
    static constexpr const char* kParts[] = {"head", "body", "arm", "hand", "leg", "foot"};
    HitParts out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const lib::Json* v = lib::member(rates, kParts[i]);
        const double d = v && v->is_number() ? v->get<double>() : 0;
        // Beyond the float range the value saturates instead of overflowing the conversion.
        constexpr double kMax = std::numeric_limits<float>::max();
        constexpr float kInf = std::numeric_limits<float>::infinity();
        const float f = std::abs(d) > kMax ? (d > 0 ? kInf : -kInf) : static_cast<float>(d);
        // Tests `d`, not `f`: a missing or non-numeric rate became 0 and gives 1, while 1e-60
        // rounds to 0.0f and stays 0.
        out[i] = d != 0 ? f : 1.0f;
    }
    return out;
}

}  // namespace online
