// Process entry: the choice of the program's shape from the command line.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "laco.hpp"

namespace main {

// The built-in test and diagnostic runs, chosen by an exact first argument.
inline constexpr std::array<std::string_view, 17> kOptions = {
    "--e2e",        "--rede",       "--foto",       "--sons",       "--armas",     "--teste",
    "--elenco",     "--manifest",   "--e2e-dino",   "--e2e-bomba",  "--e2e-zumbi", "--e2e-modos",
    "--jogador-b",  "--e2e-royale", "--elenco-dino", "--e2e-hibrido", "--gera-partida"};

enum class Forma { Lancador, Opcao, Jogo };

// What the command line asks for; a pure reading, nothing is started.
struct Escolha {
    Forma forma = Forma::Jogo;
    std::vector<std::string> args;          // program path first, hand-off pair removed
    std::optional<std::string> handoff;     // text after the first "--partida"
    std::string opcao;                      // the option name, for Forma::Opcao
    std::string map_code;                   // for Forma::Jogo
    std::uint32_t max_texture = 512;
    std::uint64_t bots = 15;
};

// Removes the first "--partida" pair and reads the shape, map, texture size and bots.
Escolha choose(std::vector<std::string> args, std::string_view default_map);

// KV_CACHE when given, else "cache" inside the data folder in hand-off mode, else "cache".
std::filesystem::path cache_dir(const std::optional<std::string>& kv_cache,
                                const std::optional<std::filesystem::path>& data_dir);

// "--foto [map [file]]": the run of a photo: the map (else `default_map`), the file (else
// "foto.png"), the hand-off when given, KV_BOTS bots (unsigned decimal, optional "+"; 8
// when absent or no number) and 512-pixel textures.
laco::RunConfig photo_config(const Escolha& e, std::filesystem::path cache, const std::optional<std::string>& kv_bots,
                            std::string_view default_map);

// The whole start-up; returns the process's exit status (2 for an argument that is not
// UTF-8 text).
int main(int argc, char** argv);

}  // namespace main
