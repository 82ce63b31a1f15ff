// Process entry: the choice of the program's shape from the command line.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inicio/laco.hpp"
#include "mundo/tagrules.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace content {
class ContentClient;
}

namespace main {

// The built-in test and diagnostic runs, chosen by an exact first argument.
inline constexpr std::array<std::string_view, 18> kOptions = {
    "--e2e",        "--rede",       "--foto",       "--sons",         "--armas",        "--teste",
    "--elenco",     "--manifest",   "--e2e-dino",   "--e2e-bomba",    "--e2e-zumbi",    "--e2e-modos",
    "--jogador-b",  "--e2e-royale", "--elenco-dino", "--e2e-hibrido", "--gera-partida", "--e2e-roteiros"};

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

// One line of a run's output on `out`, flushed; a failed write ends the process with a panic.
void print_line(std::FILE* out, std::string_view text);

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
// "--elenco-dino": the four dinosaurs loaded as an escape match loads them, one line each on
// whether its model, skeleton and clips are complete.
int run_elenco_dino(content::ContentClient& client, std::FILE* out);
// "--manifest": every map of the manifest list loaded whole, so that the content client
// writes a manifest line (KV_MANIFEST, else "manifest.tsv") for every converted asset.
int run_manifest(std::FILE* out);

// ---- End-to-end runs -------------------------------------------------------------------
// Test clients inside this process, each a whole online session without window, against a
// test game server on this machine; one step line per step on standard output.

// "ws://127.0.0.1:8766".
std::string default_test_server();
// Only a test server on this machine: "ws://" or "wss://" to 127.0.0.1, localhost or [::1]
// (an optional port, then a path or nothing), never an address naming the production domain.
bool local_test_address(std::string_view address);
// The shared opening: the address after the option (else `fallback`), refused with a panic
// when it is not a local test address; sets KV_SERVER to it and creates "cache_e2e".
std::string e2e_setup(const std::vector<std::string>& args, std::string_view fallback = "ws://127.0.0.1:8766");
// A name from a login or a server-given nick as one folder name: no separators, control
// characters or dot runs; at most 64 bytes, cut on a character boundary; never empty.
std::string folder_name(std::string_view name);
// The test password: KV_PW_TESTE, else the build's test-account setting.
std::string test_password();
// A session logging in (register included) as `login`, its account in the login's folder
// inside `run_dir`; the login completes as the runner pumps it.
online::OnlineSession e2e_client(const std::filesystem::path& run_dir, const std::string& login);
// "[" + seconds (width 5, 1 decimal) + "s] " + text.
std::string step_line(float seconds, std::string_view text);
// Prints the step line of `text` at the time since `start`.
void e2e_report(lib::Instante start, std::string text);
// The room's "members" holds an object whose "ready" is the boolean true.
bool any_member_ready(const lib::Json& room);
// The height of the loot item nearest the point on the ground plane (the first on a tie);
// none without loot.
std::optional<float> loot_ground_probe(const online::OnlineSession& session, glm::vec3 point);
// The account-link code of a chat line: what follows the first "Código do app: " up to the
// next such marker, at most 8 characters; empty without the marker.
std::string app_code(std::string_view chat_line);
// "--e2e [server]": the basic scenario; 0 whatever its outcome, a panic on a broken check.
int run_e2e(const std::vector<std::string>& args);
// "--e2e-bomba [server]": a bomb round between two clients, planted and defused, and the
// next round; the sites from KV_STAGECFG (else "cache_e2e/stagecfg.json"). 0 whatever its
// outcome, a panic on a broken check.
int run_e2e_bomba(const std::vector<std::string>& args);
// "--e2e-zumbi [server]": an infection round between three clients: the alpha, a human
// clawed back up infected, the last survivor, the infected side's win and round 2 with
// everyone human. 0 whatever its outcome, a panic on a broken check.
int run_e2e_zumbi(const std::vector<std::string>& args);
// "--e2e-modos [server [mode]]": kill confirmed ("kconf", the default), domination ("dom") or
// gun game ("gungame") between two clients, the mode's rule checked from both sides; prints
// "E2E <KCONF|DOM|GUNGAME> OK". 0 whatever its outcome, a panic on a broken check.
int run_e2e_modos(const std::vector<std::string>& args);
// Prints "E2E <label> OK", closes both clients' links and waits 0.3 s.
void modes_finish(std::array<std::unique_ptr<online::OnlineSession>, 2>& clients, std::string_view label);
// The first room whose "state" is "Esperando"; with `id`, the first whose "id" written as JSON
// text is `id`.
std::optional<lib::Json> first_waiting_room(const std::vector<lib::Json>& rooms, const std::optional<std::string>& id);
// "--jogador-b [server]": a fresh test account joins a waiting room (or KV_SALA's), takes the
// other team, gets ready and stands 4 m in front of the first player it sees, facing him, for
// 90 s.
int run_jogador_b(const std::vector<std::string>& args);
// "ws://127.0.0.1:8767".
std::string royale_test_server();
// "--e2e-roteiros [server [mode [team]]]": one client plays a mode ("bomb" by default, or
// "zombie", "dom", "kconf", "gungame", "escape", "royale") against the service's scripted
// players and reports their objective (a bomb planted, a human infected, a zone captured, a
// tag taken, a level gained, an escape and the sides' swap, its own royale placement) and
// the match's end. 0 whatever its outcome.
int run_e2e_roteiros(const std::vector<std::string>& args);
// "--e2e-royale [server]": a battle royale between two clients: the queue, the plane, the
// jump and landing, a pickup the other sees, the zone's damage, a kill and both placements;
// prints "E2E ROYALE OK [...]". 0 whatever its outcome, a panic on a broken check.
int run_e2e_royale(const std::vector<std::string>& args);
// "--e2e-dino [server]": an escape match between two clients: the sides and the T-Rex, the
// kill point, the human's respawn and escape, the blocking points and round 2's swap.
int run_e2e_dino(const std::vector<std::string>& args);

// ---- Match hand-off generator and hybrid run (main_partida.cpp) -------------------------

// The hand-off file both runs use when their command line names none.
inline constexpr std::string_view hibrido_test_file = "teste.json";
// The built-in map of a generated room.
std::string default_map();
// Every byte except ASCII letters, digits and "-._~" as "%XX" (upper-case hex): a page
// parameter that holds "&", "=", "#", "+", spaces or any non-ASCII text reads back whole.
std::string percent_encode(std::string_view text);
// The match page of a hand-off: "https://<service>/jogo?map=..&mode=..&net=1&nick=..
// &back=%2Fsala", then "items" (KV_ITENS), and from the room: "lock" (the letters p, s, k, t
// whose lock member is false), "sp", "tag", "fun", "ban" (its texts), "obs" (four 0/1
// characters) and "title"; every value percent-encoded, list items joined by "%2C". The map
// and mode are the room's when they are texts, else the ones given.
std::string handoff_page_address(const std::optional<lib::Json>& room, std::string_view map, std::string_view mode,
                                 std::string_view nick, const std::optional<std::string>& items);
// {"room": the room's "id" (null without), "u": address, "k": ticket} as compact JSON text.
std::string battle_target_text(const std::optional<lib::Json>& room, std::string_view address, std::string_view ticket);
// The hand-off object, members in the launcher's order: url, sid, tok, bat (a text, or null),
// dev, edge "" and cross "0".
lib::Json handoff_record(std::string url, std::string sid, std::string tok, std::optional<std::string> bat,
                         std::string dev);
// The room rules the hand-off's page address carries.
tagrules::Regras regras_from_page(const partida::LaunchParams& params);
// A page parameter split at every comma, empty pieces dropped; no parameter, no items.
std::vector<std::string> page_list_param(const partida::LaunchParams& params, std::string_view name);
// A JSON file of the map tool's game data folder; none when unreadable or no JSON.
std::optional<lib::Json> map_tool_json(std::string_view file);
// The rule's "label", null when the rule is no object or has none.
lib::Json rule_label(const lib::Json& rule);
// "--gera-partida [server [file [map]]]": clients A and B; A creates the room (KV_SALA,
// KV_KILLS, KV_EQUIP; KV_BR queues both for the royale instead), B joins and is readied, A
// starts and, sent to the battle server, writes the hand-off of its seat and drops out; B
// plays on as the opponent for up to 130 s.
int run_gera_partida(const std::vector<std::string>& args);
// "--e2e-hibrido [file]": the hand-off played by one session without a window: the page's
// rules, the match, a weapon of the room's inventory, shots at the first other player seen,
// the leave at the match's end.
int run_e2e_hibrido(const std::vector<std::string>& args);

// The whole start-up; returns the process's exit status (2 for an argument that is not
// UTF-8 text).
int main(int argc, char** argv);

}  // namespace main
