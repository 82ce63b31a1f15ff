// The part of the content pack the content client and domain tests need: the domain list
// data, a catalogue, a model container and a few converted assets.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "rede/content.hpp"

namespace pacote {

// "static/dominios_dados.json" (the list data the service signs) and the assets of
// `ASSETS_SERVICO` under "a/<endpoint>/<canonical query>".
std::expected<void, std::string> gerar_servico(const std::filesystem::path& dir);
// A model container "TVX1" with this JSON header and `area` bytes of stream area.
std::string container_tvx(const std::string& header, std::size_t area);
// Where an asset goes in the pack: "a/<endpoint>/<canonical query>", or
// "a/<endpoint>/<16 hash digits>" when the query is longer than 200 bytes. Writers of other
// assets (stage documents, meshes, textures) write their files at this path.
std::filesystem::path caminho_asset(const std::string& endpoint, const content::Pairs& pairs);

// The stage configuration ("stagecfg"): the two bomb sites of every map of the bomb mode,
// on open floor each side's way crosses (the arena, the city and "Downtown", the city played
// for the bomb).
// The domination maps also name their three zones ("dom": A, B, C with "n", "p", "r", "h")
// and where they move halfway through a match ("dom2").
std::string documento_stagecfg();
// The two maps a domination room may be created on, the first its default.
inline constexpr const char* MAPAS_DOMINACAO[] = {"Library", "Warehouse"};
// The escape mode's three dinosaur maps, the first its default.
inline constexpr const char* MAPAS_DINOSSAURO[] = {"DinoValley", "DinoCanyon", "DinoTemple"};

// Writes one asset at its `caminho_asset` under `dir`, creating the folders.
std::expected<void, std::string> escrever_asset(const std::filesystem::path& dir, const std::string& endpoint,
                                                const content::Pairs& pares, std::string_view bytes);

// The fixture assets, by endpoint and query.
inline const content::Pairs MODELO_SOLDADO = {{"path", "chars/soldado/corpo.glb"}, {"lod", "1"}};
inline const content::Pairs MODELO_CORTADO = {{"path", "chars/cortado.glb"}, {"lod", "1"}};  // stream past the end
inline const content::Pairs TEXTURA_LOGO = {{"path", "textures/ui/logo.png"}, {"s", "512"}};
// A query longer than a file name allows: stored under its hash.
inline const content::Pairs TEXTURA_LONGA = {{"path", "textures/" + std::string(220, 'x') + ".png"}};

}  // namespace pacote
