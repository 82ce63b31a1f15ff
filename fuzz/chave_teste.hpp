// The fuzzers' own domain-list key pair: the seed program signs its seed lists with the
// private half, the list target verifies with the public half. A test key, nothing else.
#pragma once
#include <string_view>

namespace fuzz {
inline constexpr std::string_view kChavePrivadaHex = "bcaeebc96a5df2be04c3a39e67c75d231d3e0ee8a942d1a06051faf7c1670f37";
inline constexpr std::string_view kChavePublicaHex = "fea62f819f9bdfe89a0eb51627f29621a48a2462c630a830a226ef41dce4dc95";
}  // namespace fuzz
