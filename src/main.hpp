// Process entry: the choice of the program's shape from the command line.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "laco.hpp"
#include "lib.hpp"

namespace content {
class ContentClient;
}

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

// ---- Diagnostics ----------------------------------------------------------------------
// Each prints its plain lines on `out` (standard output from main); a failed write ends the
// process with a panic. They return the exit status.

// "#" + id + " " + map + " " + mode + " " + players, each member as JSON text (null when it
// is missing or the room is no object).
std::string room_line(const lib::Json& room);

// What one lobby message prints in "--rede", and whether the room list is to be asked now
// (on the first welcome only, when it was not asked yet).
struct LinhaRede {
    std::string linha;
    bool pedir_salas = false;
};
LinhaRede rede_line(const lib::Json& message, bool salas_pedidas);

// "--rede": anonymous hello to the lobby of the active domain, then twelve seconds of what
// arrives (the first welcome asks for the room list), until the link closes.
int run_rede(std::FILE* out);
// "--armas [pasta [saida] codigos...]": the weapon animation table of the codes ("--todas":
// every catalogue id) computed from the two catalogue files of the source folder, written
// whole to the output file.
int run_armas(std::span<const std::string> args, std::FILE* out);
// "--teste [mapa]": loads the map as a match does and reports sizes, spawn physics,
// breakables, glass, characters and the first-person view; 1 when the map does not load.
int run_teste(content::ContentClient& client, const std::string& map_code, std::FILE* out);
// "--elenco": the cast check map with the standard cast (with `zumbi`, the four zombie
// characters) and which character model each member gets.
int run_elenco(content::ContentClient& client, bool zumbi, std::FILE* out);

// The whole start-up; returns the process's exit status (2 for an argument that is not
// UTF-8 text).
int main(int argc, char** argv);

}  // namespace main
