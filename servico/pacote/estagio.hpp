// The pack's maps for the stage loader: the arena's "stage" document (the arena writer's
// models, props and spawns, plus a few props of its own) and the small "patio" map without
// collision models (also nested to the JSON depth limit and past it), the breakable catalogue "static/game/break_objs.json", the extra props
// and damage stages, and a texture for every texture or lightmap any pack model names (PNG,
// JPEG or WebP by the name's ending; one exists only without the size pair). Every model
// is served through the "mesh" endpoint for each query the stage loader tries first.
#pragma once
#include <expected>
#include <filesystem>
#include <set>
#include <string>

namespace pacote {

// Texture that exists only without the size pair: its sized request answers 404.
inline constexpr const char* TEXTURA_SEM_TAMANHO = "textures/arena/placa_sem_tamanho.png";

// The patio's document with one more member nested to the JSON depth limit, and the same
// one level deeper: the first loads, the second is refused.
inline constexpr const char* PATIO_NO_LIMITE = "patio_fundo";
inline constexpr const char* PATIO_ALEM_DO_LIMITE = "patio_fundo_demais";

// Every texture and lightmap named by a model written into `dir`, so that each map's
// textures exist whoever wrote its models.
std::set<std::string> texturas_dos_modelos(const std::filesystem::path& dir);

// Runs after every other model writer, whose textures it makes.
std::expected<void, std::string> escrever_estagios(const std::filesystem::path& dir);

}  // namespace pacote
