/*
 * Turns one JSON value into the plain text that callers show or store.
 */
#include "online.hpp"

#include <nlohmann/json.hpp>

namespace online {

std::string value_text(const lib::Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return lib::json_dump(v);
}

}  // namespace online
