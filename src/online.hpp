// The online session's module. So far only what the map loader needs of it.
#pragma once
#include <string>

#include "lib.hpp"

namespace online {

// A JSON value as text: a string's content, "" for null, otherwise its JSON text (7 -> "7").
std::string value_text(const lib::Json& v);

}  // namespace online
