// The translation dictionaries of the pack: "static/i18n/en.json" and "static/i18n/es.json",
// one JSON object each from Portuguese source texts to translations, with exact entries and
// "{}" pattern entries.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

std::expected<void, std::string> escrever_dicionarios(const std::filesystem::path& dir);

}  // namespace pacote
