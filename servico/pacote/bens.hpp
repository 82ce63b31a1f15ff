// The shop's goods: "goods.json" (purchase options per item as rows [goods id, days, gold,
// cash, mark], the category of every item of the pack's weapons, characters and parts, names
// for goods the catalogues do not name, and a few sets), a picture under "rml/items/" for
// every goods item the weapon icons do not cover (characters, parts, accessories, items), and
// the name-card banners under "rml/namecards/". The local game server prices purchases from
// this same document. Reads the weapon and character catalogues: runs after their writers.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

std::expected<void, std::string> gerar_bens(const std::filesystem::path& dir);

}  // namespace pacote
