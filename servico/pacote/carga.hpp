// The loading screen's and the results screen's pictures: a team-tinted loading picture of
// the training arena (red and blue), the old town's picture on the map-number endpoint, a
// minimap thumbnail of every map, and the two team emblems of the results header.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

std::expected<void, std::string> gerar_cargas(const std::filesystem::path& dir);

}  // namespace pacote
