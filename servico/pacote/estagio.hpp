// The pack's maps for the stage loader: the arena's "stage" document and the small
// "patio" map without collision models, the breakable catalogue, the props and damage
// stages they place, and their textures (PNG, JPEG and WebP; one only without a size).
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

// Texture that exists only without the size pair: its sized request answers 404.
inline constexpr const char* TEXTURA_SEM_TAMANHO = "textures/arena/placa_sem_tamanho.png";

std::expected<void, std::string> escrever_estagios(const std::filesystem::path& dir);

}  // namespace pacote
