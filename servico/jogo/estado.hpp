// Inside the game server: the state behind `Servidor` (accounts, sessions, links, rooms and
// their matches) and the steps its files share. Every member runs under the server's mutex.
//   jogo.cpp     the public operations, accounts, sessions, the first message and the dispatch
//   salas.cpp    the lobby: the room list, rooms, the room's members and their messages
//   partida.cpp  the match on the battle links: roster, spawns, hits, the clock, the end
//   roteiro.cpp  the players the server adds: scripted players and the host's bots
//   limites.cpp  what keeps a client from growing or stalling the server: clean texts, the
//                room's mode and map, relayed effects rebuilt, per-link rates and idle
//                links, guests that expire, a room whose step fails dropped alone
//   economia.cpp the account economy: purchases, stored days, equipment
//   modo_bomba.cpp the bomb mode's rounds: RED plants at a site, BLUE defuses, the server
//                referees the holds, the fuse, the round ends and the next round
//   modo_zumbi.cpp the infection mode's rounds: everyone human, the alphas after the
//                countdown, claws that turn humans, the last survivor, the round ends
//   modo_dominacao.cpp domination: the map's three zones, captures from the players' places,
//                points from the zones held
//   modo_confirmado.cpp kill confirmed: a dog tag at every death, taken to score or to deny
//   modo_gungame.cpp gun game: a weapon level per kill, the knife last, its kill wins
//   modo_royale.cpp battle royale: the lobby's queue, the plane, jumps and landings, loot and
//                its pickups, supply boxes, the shrinking zone, bombardments, placements
//   modo_fuga.cpp the escape mode's rounds: one side plays dinosaurs (one of them the T-Rex),
//                the other runs for the map's escape points; sides swap every round
//   modo_eliminacao.cpp elimination's rounds: nobody comes back within a round, the last
//                side standing takes it, rounds won to the room's goal
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "jogo/economia.hpp"
#include "jogo/jogo.hpp"
#include "jogo/roteiro.hpp"
#include "mundo/physics.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"

namespace net {
struct StateEntry;
}

namespace jogo {

inline constexpr std::size_t kMaxMembros = 16;
// A room's title and a nick in characters: short enough for the game's room list and user
// list boxes ("Sala de " and the longest nick is a page's room title).
inline constexpr std::size_t kMaxTitulo = 18;
inline constexpr std::size_t kMaxNick = 10;
inline constexpr std::size_t kMaxCampo = 32;
inline constexpr std::size_t kMaxChat = 80;
inline constexpr std::size_t kTamCodigo = 8;
inline constexpr std::size_t kMaxToks = 4;
inline constexpr std::int64_t kVidaCheia = 100;
// One hit takes at most this much (a knife in the back, a grenade at the feet); a client
// cannot end a match by sending one huge number.
inline constexpr double kMaxDanoPorAcerto = 300;
inline constexpr auto kRenascer = std::chrono::seconds(3);       // a dead player's next spawn
// A new life is this long under the spawn protection every client shows (it blinks and
// no client hits it): the scripted players hold their fire at it too.
inline constexpr auto kProtecao = std::chrono::seconds(3);
// A victim asked to watch the killcam spawns once it says "kcskip", or this long after its
// earliest spawn when it never does (a replay lasts under 5 s).
inline constexpr auto kEsperaKillcam = std::chrono::seconds(5);
inline constexpr std::size_t kMaxQuebras = 256;                  // breakables followed per match
inline constexpr std::size_t kMaxEstado = 4096;                  // bytes of one client state message
inline constexpr std::int64_t kMaxFalsos = 8;                     // scripted players or bots of one room
inline constexpr std::size_t kMaxLogin = 32;                      // characters of a registered login
inline constexpr std::size_t kMaxSenha = 64;                      // bytes of a password
inline constexpr std::size_t kMaxOnline = 100;                    // nicks in the room list's "online"
// Experience: a finished match gives its players a share and each kill more; a rank (the
// lobby's badge 1..9) every `kExpPorPatente`.
inline constexpr std::int64_t kExpPorPartida = 50, kExpPorAbate = 10;
// Gold a finished match gives: per kill, and by the team's result.
inline constexpr std::int64_t kOuroPorAbate = 5, kOuroVitoria = 80, kOuroDerrota = 20, kOuroEmpate = 50;
// The reward item every finished match grants (a day of double EXP).
inline constexpr std::int64_t kItemDaPartida = 1600006, kDiasDoPremio = 1;
inline constexpr std::int64_t kExpPorPatente = 1000, kPatenteMax = 9;
inline constexpr std::int64_t kAcumuladoMax = std::int64_t{1} << 50;   // far from overflow
// The modes a room may be created with.
inline constexpr std::array<std::string_view, 9> kModos{"dm",     "elim",   "bomb",   "dom",    "kconf",
                                                        "gungame", "zombie", "escape", "royale"};
inline constexpr std::size_t kMaxMapas = 32;                      // map geometries the server keeps
// The scripted players: a state frame every 50 ms; without a map a loop of this radius at
// this speed; how long they keep facing whom they last struck; their eyes and the chest they
// aim at, above the feet; the reach of a gun game knife's chase.
inline constexpr float kRaioVolta = 3.5f, kVelocidade = 3.0f;
inline constexpr auto kQuadroRoteiro = std::chrono::milliseconds(50);
inline constexpr auto kMira = std::chrono::milliseconds(3000);
inline constexpr float kAlcanceTiro = 40, kOlhos = 1.5f, kPeito = 1.2f;
// A body's head above its feet, as the referee and the scripted players' aim see it.
inline constexpr float kAlturaCabeca = 1.6f;

inline double segundos_ate(lib::Instante de, lib::Instante ate) { return std::chrono::duration<double>(ate - de).count(); }
inline glm::vec3 v3(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }
// On a known map: a point counts as reached this near; the speed ramps up over kRampa s;
// below kQuedaMaxima it fell off the map. A line of sight needs the line clear from the eye
// to kFolga short of the target's chest or head (no line within kPerto).
inline constexpr float kChegou = 0.6f, kRampa = 0.2f, kQuedaMaxima = -30;
inline constexpr float kPerto = 0.3f, kFolga = 0.2f;
// The link code's characters: no I, O, 0 or 1 (the app's keypad has none of them).
// The bomb mode: holds the server judges complete (the client's bar shows the same), the fuse,
// the reach of a site and of the bomb (the client's, with a margin for the state frames'
// lag), how long a hold lives without its repeated message, the pause between rounds.
inline constexpr auto kPlantar = std::chrono::milliseconds(5500);
inline constexpr auto kDesarmar = std::chrono::milliseconds(7000);
inline constexpr double kPavio = 42.5;
inline constexpr float kFolgaAlcance = 0.5f;
inline constexpr auto kValidadeSegurar = std::chrono::milliseconds(1600);
inline constexpr auto kEntreRodadas = std::chrono::seconds(6);
// The infection mode: the countdown to the first infection (the client counts the same), the
// claw's damage (an infected player has nothing else), infected health (an alpha's double),
// one alpha for every so many players.
inline constexpr auto kContagemInfeccao = std::chrono::seconds(15);
inline constexpr double kDanoGarra = 40;
inline constexpr std::int64_t kItemGarra = 323010;
inline constexpr std::int64_t kVidaInfectado = 1000, kVidaAlfa = 2000;
inline constexpr std::size_t kJogadoresPorAlfa = 8;
inline constexpr float kAlcanceGarra = 1.6f, kAlturaGarra = 1.5f;
inline constexpr auto kRitmoGarra = std::chrono::milliseconds(500);
// A human the claw killed lies dead this long, then stands up infected.
inline constexpr auto kVirarInfectado = std::chrono::milliseconds(1000);
// Domination: how long a capture from neutral takes alone (a second one speeds it up by a
// quarter, up to double), the step of the zones' clock, a point per zone held every
// `kPontoZona`, a "dom" at least this often when nothing moved.
inline constexpr double kCapturaSegundos = 5.0;
inline constexpr auto kPassoZonas = std::chrono::milliseconds(250);
inline constexpr auto kPontoZona = std::chrono::seconds(5);
inline constexpr auto kDomParado = std::chrono::seconds(2);
inline constexpr float kRaioZona = 4.0f, kAlturaZona = 1.8f;
// Kill confirmed: a tag lies this long; the reach a take is judged with (the client's, with
// the frames' lag as margin); tags on the ground at once.
inline constexpr auto kVidaPlaqueta = std::chrono::seconds(30);
inline constexpr float kAlcancePlaqueta = 1.6f + 0.9f, kAlturaPlaqueta = 2.0f + 0.5f;
inline constexpr std::size_t kMaxPlaquetas = 64;
// Gun game: a scripted player's knife strikes this near for this much (the knife's heavy blow).
inline constexpr float kAlcanceFacada = 2.0f;
inline constexpr double kDanoFacada = 95;
// The escape mode: points for an escape and for a dinosaur's kill; the dinosaurs' points for
// holding every exit this long; the reach of an escape point (the client's, with a margin for
// the state frames' lag); the pause a player's touches keep (the client's 10 s, less a margin
// for the clocks); the scripted dinosaurs' bite.
inline constexpr std::int64_t kPontosFuga = 5, kPontosAbateDino = 1, kPontosBloqueio = 5;
inline constexpr auto kBloqueio = std::chrono::seconds(60);
inline constexpr float kAlcanceFuga = 3.0f + 1.0f, kAlturaFuga = 2.5f + 0.5f;
inline constexpr auto kPausaToque = std::chrono::milliseconds(9500);
// A dinosaur's hit reaches this much past its attack's range (the client's 0.6 plus the lag).
inline constexpr float kFolgaMordida = 0.6f + 1.5f;
// The first site whose plant zone holds `p` (|dy| < 1, horizontal < 2, 3D < 3; plus `folga`).
std::optional<std::size_t> sitio_de(const std::vector<std::array<float, 3>>& sitios, const std::array<float, 3>& p,
                                    float folga);
// The entry of `mapa` (any case) in the pack's stage configuration; null without one.
lib::Json configuracao_do_mapa(const std::filesystem::path& pacote, std::string_view mapa);
// The bomb sites of `mapa` in the pack's stage configuration; none without.
std::vector<std::array<float, 3>> sitios_do_pacote(const std::filesystem::path& pacote, std::string_view mapa);

inline constexpr std::string_view kCaracteresCodigo = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Random bytes as lower-case hexadecimal; the program ends when the system has none.
std::string aleatorio_hex(std::size_t bytes);
// A fresh app link code of the code alphabet.
std::string novo_codigo();
// Lenient readers of a client's message: a missing key reads as null, a text of another
// type as the empty text.
const lib::Json& em(const lib::Json& j, std::string_view k);
std::string texto_de(const lib::Json& j, std::string_view k);
// A text from a client cut to `max` characters (whole UTF-8 sequences), without control,
// bidirectional or invisible formatting characters, blanks trimmed.
std::string limpo(std::string_view s, std::size_t max);
// A map code a room may name: 1 to 32 ASCII letters, digits, "_" or "-".
bool mapa_valido(std::string_view mapa);
// The effect a client sent, as the others get it: only the keys of its kind, each of its
// type and bounded, "from" the sender; none when its kind or its values are not the
// protocol's.
std::optional<lib::Json> fx_repassado(const lib::Json& m, const std::string& de);
// An integer of a message within lo..hi (clamped); `def` when it is no integer.
std::int64_t inteiro_em(const lib::Json& v, std::int64_t def, std::int64_t lo, std::int64_t hi);
// A message of type `t` ("t" first).
lib::Json msg(std::string_view t);

// What the server knows of a map: the program's own stage grids built as the client's loader
// builds them (the world, every prop with its collision parts, the breakables in their first
// stage, the hit and terrain grids), the breakables that change them, and the spawn points.
// `chao` and `tiro` are the scene's walking and shooting grids.
struct Mapa {
    scene::Scene cena;                                 // geometry only: no meshes, no textures
    physics::CollisionGrid& chao = cena.walk_grid;
    physics::CollisionGrid& tiro = cena.shot_grid;
    struct Ponto {
        float x = 0, y = 0, z = 0;
        std::int64_t team = 0;
    };
    std::vector<Ponto> spawns;

    Mapa() = default;
    // A copy has grids of its own (a match whose breakables break changes its copy only).
    Mapa(const Mapa& o) : cena(o.cena), spawns(o.spawns) {}
    Mapa(Mapa&& o) noexcept : cena(std::move(o.cena)), spawns(std::move(o.spawns)) {}
    Mapa& operator=(const Mapa&) = delete;

    // Whether a bullet from `de` reaches `ate` short of `folga`: panes and the surfaces shots
    // pass through let it by, walls, props and unbroken breakables stop it, and none goes
    // beyond the shot's 200 m. Up to 7 casts of the shooting grid.
    bool linha_livre(glm::vec3 de, glm::vec3 ate, float folga = kFolga) const;
    // The height of the walking floor under `p`, looked for from `acima` over it down to
    // `abaixo` under it; none when there is no floor there.
    std::optional<float> chao_sob(glm::vec3 p, float acima = 2.0f, float abaixo = 2.0f) const;
    // The breakable of a stage document's prop id; none for an id no breakable has.
    std::optional<std::size_t> quebravel(std::string_view id) const;
};
// The geometry of `codigo` from the pack at `pacote`: its stage document, the world, walking
// and hit models it names, and its props (each breakable one in its first stage).
std::expected<Mapa, std::string> carregar_mapa(const std::filesystem::path& pacote, std::string_view codigo);
// What a scripted player sees: a clear line on the map's shooting grid from `olho` to the
// head or the trunk of a body standing at `pe` (everything without a map).
bool linha_de_visada(const Mapa* mapa, glm::vec3 olho, glm::vec3 pe);
// Modes where every player is everyone's enemy: a hit on anyone counts there.
bool modo_sem_times(std::string_view modo);

// ---- The referee (arbitro.cpp) ----
// What the referee knows of one weapon of the catalogue: what one hit of it can take, and
// from how far.
struct ArmaJulgada {
    float bala = 0;                       // a bullet's (a pellet's) damage at the muzzle; 0: no gun
    float alcance = 0, queda = 0;         // the range and the share of damage lost at it
    float golpe = 0, alcance_golpe = 0;   // its strongest melee strike and the strike's reach; 0: none
    float estilhaco = 0;                  // a throwable's blast at its centre; 0: none
};
struct TabelaDeArmas {
    std::map<std::uint64_t, ArmaJulgada> por_item;
    // The largest part factors of the pack's characters (and the defaults), the head's and
    // any other part's.
    float cabeca = 6.0f, corpo = 1.2f;
};
// The weapons of the catalogue document "weapons.json" and the built-in ones, by item, with
// the part factors of the character document "charas.json" (either may be empty).
TabelaDeArmas tabela_de_armas(std::string_view armas, std::string_view personagens);
// How far the server's copy of two places may lie from where the shooter's game saw them (a
// few state frames of two running players); how much farther than its weapon's reach a strike
// may land; how far from its thrower a grenade may burst; a breakable's blast (the client's
// 255 within 5 m) with its margin and how long after it its hits may come; the largest part
// factor of a dinosaur; how long a hurt counts toward an assist.
inline constexpr float kFolgaPosicao = 3.0f, kFolgaGolpe = 2.5f, kAlcanceGranada = 120.0f;
inline constexpr double kDanoEstouro = 255;
inline constexpr float kAlcanceEstouro = 5.0f + 2.0f;
inline constexpr auto kJanelaEstouro = std::chrono::seconds(3);
inline constexpr std::size_t kMaxEstouros = 16;
inline constexpr float kFatorDino = 3.9f;
inline constexpr auto kJanelaAssistencia = std::chrono::seconds(10);
// Experience and gold an objective gives (a plant, a defuse, a zone, a tag, an escape), and
// experience an assist gives.
inline constexpr std::int64_t kExpPorMissao = 40, kOuroPorMissao = 40, kExpPorAssistencia = 2;

struct Servidor::Estado {
    struct Conta {
        std::string login, senha, nick, tok;
        std::vector<std::string> antigos;    // earlier devices' tokens, still valid
        std::optional<std::string> codigo;   // the pending link code
        Carteira carteira;                   // balances, items, equipment
        std::int64_t exp = 0, abates = 0;    // gathered from the matches it finished
        bool livre = false;                  // an expired guest's slot, free for the next account
        std::optional<lib::Instante> sem_links;   // a guest with no link open since then
        std::string origem;                  // a guest's: the client address that made it
    };
    struct Sessao {
        std::string sid;
        std::size_t conta = 0;
        std::string jogador;                 // the player id in rooms and matches
        std::string tok;                     // the token this session logged in with
        std::optional<LinkId> lobby, batalha;
        std::optional<std::int64_t> sala;
        std::optional<std::string> bilhete;
        bool em_batalha = false;             // between "start" and its return to the lobby
        bool ingame = false;
        // In a room, his lobby link dropped (or he came back from its match without one) then,
        // and no other has come since: after the wait he leaves the room if it is waiting.
        std::optional<lib::Instante> sem_lobby;
        std::string chave_relay;             // given in "srly" with the match's "game"
        std::optional<LinkId> relay;
    };
    struct Membro {
        std::string sid;
        std::int64_t team = 0;
        bool ready = false;
    };
    // One player of a running match.
    struct Jogador {
        std::int64_t hp = kVidaCheia;
        bool carregou = false;               // said "loaded" on its battle link
        bool morto = false;
        std::optional<lib::Instante> renasce;
        bool espera_killcam = false;         // its killcam is running: the spawn waits for "kcskip"
        std::optional<lib::Instante> protegido_ate;   // this life's spawn protection ends
        std::int64_t kills = 0, deaths = 0, heads = 0, dmg = 0;
        std::int64_t assists = 0, missoes = 0;   // kills helped, objectives done
        // Who hurt him this life, by id, and when last: a kill by another is their assist.
        std::map<std::string, lib::Instante> feridores;
        // His battle link dropped then and has not come back: after the wait he leaves this
        // match (a new match starts with none).
        std::optional<lib::Instante> caiu;
        double carimbo = 0;                  // last stamp of its relayed state frames
        std::optional<std::array<float, 3>> pos;   // feet, from its latest state entry
        // What he carries this life (weapon, kit, character, parts), taken from the account
        // when the match starts and again at each spawn: an item equipped mid-life waits for
        // the next one. Null until taken.
        lib::Json equipamento;
    };
    // A player the server puts in the match itself: a scripted one it moves, or a bot the
    // host client runs (`dono` its player id).
    struct Falso {
        std::string id, nick;
        std::int64_t team = 1;
        std::string dono;                    // empty: scripted here
        Jogador j;
        float angulo = 0, yaw = 0, pitch = 0;
        // Whom it last shot at, and when: it keeps facing him for a while, as a player in a
        // fight does (the victim's killcam shows him in its sights).
        std::string mira;
        std::optional<lib::Instante> mirou;
        std::array<float, 2> centro{};
        std::size_t numero = 0;              // among its side's scripted players: its spawn point, its post
        std::optional<physics::Mover> corpo; // on the map's floor, when the map is known
        std::optional<lib::Instante> proximo_quadro, proxima_garra;
        Mente mente;                         // what it remembers of its fight and its walk
        // The character of the catalogue it wears, and the parts over it (null: its own).
        std::string chara;
        lib::Json partes;
    };
    // A plant or a defuse held: who, since when, its last "on" message.
    struct Segurar {
        std::string id;
        lib::Instante desde{}, ultimo{};
    };
    // The bomb mode's rounds of one match.
    struct Bomba {
        std::vector<std::array<float, 3>> sitios;
        std::array<std::int64_t, 2> vitorias{};      // rounds won, the match's score
        bool acabou = false;                          // this round ended; the next one is due at `proxima`
        std::optional<lib::Instante> proxima;
        std::optional<std::array<float, 3>> plantada;
        lib::Instante explode{};
        std::optional<Segurar> armando, desarmando;
        std::optional<std::string> ultimo_tipo;       // of the round's end
    };
    // The infection mode's rounds of one match (players by id).
    struct Zumbi {
        std::set<std::string> infectados, alfas;
        std::array<std::int64_t, 2> vitorias{};      // rounds won: infected, humans
        lib::Instante infeccao{};                     // the alphas' turn
        bool comecou = false;                         // the alphas were named this round
        std::optional<std::string> ultimo;            // the last survivor named this round
        std::map<std::string, lib::Instante> virando; // killed humans by id: when they stand up infected
        bool acabou = false;                          // this round ended; the next one is due at `proxima`
        std::optional<lib::Instante> proxima;
    };
    // One domination zone: its place, reach, owner (-1 nobody), progress -1 (RED) .. +1 (BLUE).
    struct Zona {
        std::string n;
        std::array<float, 3> p{};
        float r = kRaioZona, h = kAlturaZona;
        std::int64_t dono = -1;
        double progresso = 0;
        bool disputa = false;
    };
    struct Dominacao {
        std::vector<Zona> zonas;
        std::array<std::int64_t, 2> pontos{};
        std::vector<std::array<std::int64_t, 2>> capturas;   // [zone, team] since the last "dom"
        std::optional<lib::Instante> passo, ponto, envio;
        bool mudou = true;
        // The map's zones for the match's second half, when its configuration names them:
        // they take the first ones' place halfway through ("domz").
        std::vector<Zona> segundas;
        bool trocou = false;
    };
    // A dog tag on the ground: where, the dead player's team, until when.
    struct Plaqueta {
        std::array<float, 3> p{};
        std::int64_t team = 0;
        lib::Instante expira{};
    };
    struct Confirmado {
        std::map<std::string, Plaqueta> plaquetas;
        std::uint64_t proxima = 1;
        std::array<std::int64_t, 2> pontos{};
    };
    // The escape mode's rounds of one match (players by id).
    struct Fuga {
        std::int64_t dino = 0;                        // the dinosaurs' team this round
        std::string trex;                             // the round's T-Rex
        std::array<std::int64_t, 2> pontos{};         // the match's points by team
        std::array<std::int64_t, 2> da_rodada{};      // this round's
        std::map<std::string, std::size_t> formas;    // a dinosaur's kind as its attacks tell (absent: 0)
        std::map<std::string, lib::Instante> toque;   // a human's next touch not before
        std::map<std::string, std::size_t> ultima;    // the escape point a human last scored at
        std::vector<std::array<float, 3>> saidas;     // the map's escape points
        lib::Instante bloqueio{};                     // the dinosaurs' next holding points
        bool acabou = false;                          // this round ended; the next one is due at `proxima`
        std::optional<lib::Instante> proxima;
    };
    // Elimination's rounds of one match.
    struct Eliminacao {
        std::array<std::int64_t, 2> vitorias{};      // rounds won, the match's score
        bool acabou = false;                          // this round ended; the next one is due at `proxima`
        std::optional<lib::Instante> proxima;
    };
    struct GunGame {
        std::vector<std::string> armas;           // one per level, the knife last
        std::map<std::string, std::int64_t> niveis;   // by player id; absent: 0
    };
    // ---- Battle royale (modo_royale.cpp) ----
    // One loot item on the ground: kind letter ('w' weapon, 'a' ammunition of a class, 'g'
    // grenade, 's' smoke, 'h' helmet, 'v' vest, 'm' medical kit), value, place.
    struct Saque {
        char k = 'w';
        std::string v;
        std::array<float, 3> p{};
    };
    // One zone phase: circle, damage per second, when its ring moves (zone time).
    struct FaseZona {
        float x = 0, z = 0, r = 0, dano = 0, de = 0, ate = 0;
    };
    // A player in the royale: in the plane (1), falling (2) or on foot (0, landed), what he
    // carries that the server granted, his place once out.
    struct NoRoyale {
        int fase = 1;
        bool pousando = false;                        // said "brland"; on foot once near the ground
        std::int64_t capacete = 0, colete = 0;
        std::string primaria, secundaria;
        std::optional<std::int64_t> lugar;
        std::optional<lib::Instante> pegou;          // his last pickup (the rate)
        double tocou = 0;                             // zone time of his last zone damage (scripted)
        // A scripted player's flight: when it jumps (share of the flight), where it lands.
        float salto = 0.5f;
        std::array<float, 2> pouso{};
        std::optional<lib::Instante> caiu;            // when it left the plane
        std::string buscando;                         // the loot it walks to
    };
    struct Explosao {
        lib::Instante t{};
        float x = 0, z = 0;
    };
    struct Royale {
        std::map<std::string, Saque> saque;
        std::uint64_t proximo_saque = 1;
        std::array<float, 3> a{}, b{};                // the plane's line
        double dur = 30;                              // its flight, seconds
        std::array<float, 3> zc{};                    // the zone's first circle: x, z, radius
        std::uint32_t semente = 1;
        double atraso = 20;                           // from the flight's end to zone time 0
        std::vector<FaseZona> fases;
        std::optional<lib::Instante> voo;             // when the plane took off
        std::map<std::string, NoRoyale> quem;         // by player id
        std::int64_t entrantes = 0;
        std::vector<std::string> fora;                // out of the match, first out first
        std::size_t caixas = 0, bombardeios = 0;      // those already dropped
        bool avisou_caixa = false;
        std::vector<Explosao> explosoes;              // the bombardment's, for the scripted players
        std::uint32_t sorteio = 1;                    // the server's own draws
    };
    // A breakable that blew up, where and by whose hand (his client sends the blast's hits).
    struct Estouro {
        glm::vec3 centro{0};
        lib::Instante t{};
        std::string por;
    };
    // The match of a started room, on the process clock.
    struct Partida {
        std::map<std::string, Jogador> jogadores;   // by sid
        std::optional<lib::Instante> inicio, fim;   // set once every member loaded (or the wait ran out)
        lib::Instante criada{};
        std::int64_t rodada = 0;
        std::map<std::string, double> quebras;      // breakable id -> damage so far
        std::vector<Falso> falsos;
        std::shared_ptr<const Mapa> mapa;      // the map's geometry, when the pack has it
        // The match's own copy of it once something in it broke (`mapa` then points to it);
        // a new round goes back to the shared one.
        std::shared_ptr<Mapa> mapa_proprio;
        std::deque<Estouro> estouros;          // the newest few, for their blast hits
        std::set<std::string> recusou;         // shooters whose refused hit was logged
        bool acabou = false;
        std::optional<Bomba> bomba;            // in the bomb mode only
        std::optional<Zumbi> zumbi;            // in the infection mode only
        std::optional<Dominacao> dom;          // in domination only
        std::optional<Confirmado> kconf;       // in kill confirmed only
        std::optional<GunGame> gungame;        // in gun game only
        std::optional<Royale> royale;          // in battle royale only
        std::optional<Fuga> fuga;              // in the escape mode only
        std::optional<Eliminacao> elim;        // in elimination only
    };
    struct Sala {
        std::int64_t id = 0;
        std::string title, map, mode;
        std::int64_t kills = 60, time = 10;
        std::int64_t roteiro = 0;            // scripted players of its matches
        // A round's play (the whole match where there are no rounds) instead of the room's
        // minutes: "rodada" of the create message, in seconds.
        std::optional<std::chrono::seconds> rodada;
        std::int64_t habilidade = kHabilidadePadrao;   // how well they play (`jogo::habilidade`)
        // Every scripted player on this side instead of shared between the two (runs that
        // watch them play an objective against one client); none: shared.
        std::optional<std::int64_t> lado_roteiro;
        std::array<std::int64_t, 2> bots{};  // hosted bots of its matches, per team
        std::string host;                    // sid of the host
        std::vector<Membro> membros;
        bool jogando = false;
        bool fila = false;                   // the battle royale queue's: joined by "brq" only
        std::optional<Partida> partida;
        lib::Json regras;                    // lock, sp, tag, fun, ban, obs as the room shows them
    };
    // A link's allowance of messages: `fichas` grow at the rate up to the burst; each
    // message takes one.
    struct Balde {
        double fichas = -1;                  // below 0: full at first use
        lib::Instante em{};
        double largadas = 0;                 // messages dropped for want of one
        bool tomar(lib::Instante agora, double por_segundo, double rajada);
    };
    struct Link {
        bool batalha = false;
        bool pronto = false;                 // its first message was accepted
        std::optional<std::string> sid;
        bool relay = false;                  // state frames only, opened with the session's key
        lib::Instante ultima = lib::relogio()->agora();   // its last message
        Balde textos, binarios;
        bool fechando = false;               // closed by the server: nothing more is read
        bool royale = false;                 // on the battle royale's battle path
        std::string endereco;                // the client's address (guests per address)
    };
    Config cfg;
    Loja loja;                               // what "buy" and "buyset" sell, from `cfg.bens`
    // The damage tables the referee judges hits by, from the pack; none without a pack (a hit
    // then takes at most `kMaxDanoPorAcerto`).
    std::optional<TabelaDeArmas> armas;
    std::vector<Conta> contas;
    std::map<std::string, std::size_t> por_tok, por_login, por_codigo;
    std::map<std::string, Sessao> sessoes;
    std::deque<std::string> ordem_sessoes;   // oldest first, for pruning
    std::map<LinkId, Link> links;
    std::map<std::int64_t, Sala> salas;
    std::map<std::string, std::string> bilhetes;   // ticket -> sid
    std::vector<LinkId> batalhas;
    std::int64_t proxima_sala = 1;
    std::uint64_t proximo_jogador = 1;
    std::uint64_t proximo_pg = 0;
    std::vector<Envio> saida;
    std::vector<std::size_t> livres;         // free account slots
    std::map<std::string, std::size_t> convidados;   // guest accounts held, by client address
    std::optional<lib::Instante> proxima_varredura;

    // ---- Output ----
    void enviar(LinkId para, const lib::Json& m) { saida.push_back({para, lib::json_dump(m), false, 1000}); }
    void fechar(LinkId para, std::uint16_t codigo, std::string razao);
    void para_sessao(const Sessao& s, const lib::Json& m);

    // ---- Lookups that never throw ----
    const Sessao* achar(const std::string& sid) const;
    // The nick of a session's account; empty for a session that is gone.
    std::string nick_de(const std::string& sid) const;

    // ---- Accounts ----
    std::optional<std::size_t> nova_conta(std::string login, std::string senha, std::string nick);
    // A paired device gets a token of its own; the account's other devices keep theirs (the
    // oldest beyond a few is retired).
    void novo_tok(std::size_t i);

    // ---- Sessions ----
    Sessao* sessao(const std::optional<std::string>& sid);
    Sessao* nova_sessao(std::size_t conta, const std::string& tok);
    // A session in no room, with no link, and in no match: one that may be dropped.
    bool dispensavel(const Sessao& s) const;
    // The account's lobby links elsewhere are told and closed: one lobby link per account.
    void derrubar_duplicadas(std::size_t conta, const std::string& propria, LinkId novo);

    // ---- Rooms ----
    lib::Json sala_json(const Sala& r) const;
    void difundir_sala(const Sala& r);
    lib::Json lista_salas() const;
    Sala* sala_de(const Sessao& s);
    // Out of his room (the next member hosts); a room left empty goes, logged with `porque`.
    void sair_da_sala(Sessao& s, std::string_view porque);
    // A member out of the room's match ("gone" to the others); a match no member plays any
    // more ends and the room waits again.
    void largar_da_partida(Sala& r, Sessao& s, bool mesmo_no_fim);
    void sair_da_sala_se_esperando(Sessao& s, std::string_view porque);
    // A member back from the battle: the room waits again once nobody is left in it.
    void voltou_da_batalha(Sessao& s);
    // Members whose lobby link dropped longer ago than the wait, in a waiting room, leave it.
    void lobbies_abandonados();
    void entrar(Sessao& s, Sala& r);

    // ---- Messages ----
    void erro(LinkId id, std::string_view texto) { enviar(id, lib::Json{{"t", "error"}, {"text", texto}}); }
    void boas_vindas(LinkId id, Sessao& s, bool com_sala);
    void hello(LinkId id, Link& l, const lib::Json& m);
    void resume(LinkId id, Link& l, const lib::Json& m);
    void criar(LinkId id, Sessao& s, const lib::Json& m);
    void juntar(LinkId id, Sessao& s, const lib::Json& m);
    void ajustar(LinkId id, Sessao& s, const lib::Json& m);
    void comecar(LinkId id, Sessao& s);
    // The room's match begins: its roster, the players the server adds, the mode's state, a
    // ticket and the battle address ("start") for every member.
    void iniciar_partida(Sala& r);
    // The host sets the room's bots per side: "bots" [side 0, side 1], within the room's room
    // for players the server adds. Not once its match started.
    void configurar(LinkId id, Sessao& s, const lib::Json& m);
    void chat(LinkId id, Sessao& s, const lib::Json& m);

    // ---- The match (battle links) ----
    Jogador* jogador_de(Sala& r, const std::string& sid);
    // The session of a player id in the room's match.
    Sessao* sessao_do_jogador(Sala& r, std::string_view jogador);
    void para_partida(Sala& r, const lib::Json& m, const std::string& exceto = {});
    // How long a round of the room plays: the room's own length, else the configured one,
    // else the room's minutes.
    std::chrono::steady_clock::duration duracao_da_rodada(const Sala& r) const {
        if (r.rodada) return *r.rodada;
        if (cfg.rodada) return *cfg.rodada;
        return std::chrono::minutes(r.time);
    }
    std::int64_t time_de(const Sala& r, const std::string& sid) const;
    // Team scores: the kills of each side.
    lib::Json placar(const Sala& r) const;
    static double segundos(lib::Instante t);
    lib::Json ents(const Sala& r) const;
    void enviar_game(LinkId id, Sessao& s, Sala& r);
    // The account's equipment becomes what the player carries (at the start and each spawn).
    void tomar_equipamento(const Sala& r, const Sessao& o, Jogador& j) const;
    void nascer(Sala& r, const Sessao& o, Jogador& j);
    // Every member still in the match loaded (or, once the wait ran out, at least one):
    // spawns of those loaded, the first round with its freeze, the clock. The others spawn
    // when their "loaded" comes.
    void comecar_se_todos(Sala& r, bool espera_acabou = false);
    void carregou(Sala& r, Sessao& s, Jogador& j);
    bool em_jogo_agora(const Partida& p) const;
    // The shooter computes the damage by weapon, part, armour and head shot; the server bounds
    // it, keeps the health and decides the death.
    void acerto(Sala& r, Sessao& s, const lib::Json& m);
    // The server keeps the health and decides the death: "hp" to everyone, then "kill".
    void ferir(Sala& r, Jogador& atirador, const std::string& de, Jogador& j, const std::string& alvo, double dano,
               bool cabeca, bool capacete, const lib::Json& arma);
    void curar(Sala& r, Sessao& s, const lib::Json& m);
    void terminar(Sala& r);
    void mensagem_de_partida(LinkId id, Sessao& s, const std::string& t, const lib::Json& m);
    // One room's clock: the load wait, respawns, scripted players and the time limit.
    void relogio_da_sala(Sala& r, lib::Instante agora);
    // Every room's, each on its own: a room whose step throws is logged and dropped.
    void relogio_das_partidas();
    // A client's state message (kind 1: time, count, entries) as a server record of its
    // player: kind, sender, a stamp above the sender's last, the entries as they came.
    void estado(Sessao& s, std::string_view dados);

    // ---- The referee (arbitro.cpp) ----
    // Whether the round is being played: past its freeze, not ended, and (in the round modes)
    // not between a round's end and the next round. No hit, kill or score counts otherwise.
    bool rodada_aberta(const Sala& r) const;
    // The damage a player's (or his bot's) hit on another may take: the weapon's damage table
    // at the distance between the two on the server (the strongest part factor, armour never
    // counted), within the weapon's reach and with the server's own line of sight; a
    // breakable's blast near its breaker; none when the hit cannot be. One's own damage, and
    // any damage without the pack's tables, as sent.
    std::optional<double> julgar(Sala& r, const std::string& de, const Jogador& atirador, const std::string& alvo,
                                 const Jogador& j, const lib::Json& arma, double dano, bool cabeca);
    // Whether a bullet could pass between two players' bodies (eyes standing or crouched to
    // head, chest, legs and the chest's sides) on the match's map; true without one.
    bool linha_entre(const Partida& p, const std::array<float, 3>& de, const std::array<float, 3>& para) const;
    // A player's objective: counted in his row ("missions") and his match's experience.
    void missao(Sala& r, std::string_view id);
    // A kill's assists: everyone else who hurt the victim in the last `kJanelaAssistencia`.
    void assistencias(Sala& r, Jogador& vitima, const std::string& killer);
    // A breakable's damage so far reached by the brk of `por`: its stages on the match's own
    // copy of the map (bodies and bullets pass what broke), its blast remembered.
    void quebrar(Sala& r, const std::string& id, double total, const std::string& por);
    // A new round: breakables whole again (the shared map back).
    void quebraveis_da_rodada(Sala& r);

    // ---- The bomb mode (modo_bomba.cpp) ----
    // The match's first round set up: sites, rounds of the room's minutes, the score of
    // rounds won (the room's "kills" of them win the match).
    void bomba_comecar(Sala& r);
    // The round's clock: holds that ran out or completed, the fuse, the round's time, the
    // next round.
    void bomba_passo(Sala& r, lib::Instante agora);
    // "arm" and "disarm" of a player (or of a bot it runs).
    void bomba_mensagem(Sala& r, Sessao& s, const std::string& t, const lib::Json& m);
    // A death: no respawn within a round; a side all dead may end the round.
    void bomba_morte(Sala& r, Jogador& j);
    // The round's state for a player who joins it: "rnd" of "game".
    lib::Json bomba_rodada(const Sala& r) const;
    // The scripted players' holds, judged as a client's would be.
    void bomba_roteiro(Sala& r, lib::Instante agora);

    // ---- The infection mode (modo_zumbi.cpp) ----
    // The match's first round: everyone human, the countdown from the round's start.
    void zumbi_comecar(Sala& r);
    // The round's clock: the alphas, the round's time, the next round.
    void zumbi_passo(Sala& r, lib::Instante agora);
    // A death: a human killed once the infection began stands up infected a moment later
    // ("zinf"); the round may then end or have its last survivor.
    void zumbi_morte(Sala& r, Jogador& j, const std::string& id);
    // The round's state for a player who joins it: "rnd" of "game".
    lib::Json zumbi_rodada(const Sala& r) const;
    // Where an infected scripted player goes: the nearest human; none: its usual loop.
    std::optional<std::array<float, 3>> zumbi_destino(Sala& r, const Falso& f);
    // An infected scripted player's claw on a human within reach.
    void zumbi_garra(Sala& r, Falso& f, lib::Instante agora);
    // Whether the player of that id is infected this round.
    bool infectado(const Sala& r, std::string_view id) const;
    // The health a player of that id spawns with.
    std::int64_t vida_de(const Sala& r, std::string_view id) const;

    // ---- Domination (modo_dominacao.cpp) ----
    // The room map's three zones (the pack's, else three across the middle).
    void dom_comecar(Sala& r);
    // The zones' clock: presence from the players' places, progress, captures, points, "dom".
    void dom_passo(Sala& r, lib::Instante agora);
    // The zones as "game" and "domz" give them.
    lib::Json dom_zonas(const Sala& r) const;
    // New zones for the running match (a game master's): progress and owners reset, "domz".
    void dom_redefinir(Sala& r, std::vector<Zona> zonas);
    // What a scripted player does: a zone its side does not hold safely (the one a player of
    // its side is taking, else one near it and not already the goal of its mates), gone into
    // under fire when backing that player up or behind on zones; held zones guarded.
    Plano dom_plano(Sala& r, Falso& f);

    // ---- Kill confirmed (modo_confirmado.cpp) ----
    void kconf_comecar(Sala& r);
    // A death drops a tag where the dead stood ("ktag").
    void kconf_morte(Sala& r, const std::string& id);
    // Tags that lay too long ("kgone").
    void kconf_passo(Sala& r, lib::Instante agora);
    // "ktake" of a player (or of a bot it runs) within reach of a tag.
    void kconf_mensagem(Sala& r, Sessao& s, const lib::Json& m);
    // The take judged: an enemy tag scores for the taker's side, an own one denies.
    void kconf_pegar(Sala& r, const std::string& tag, const std::string& por);
    lib::Json kconf_plaquetas(const Sala& r) const;
    // Where a scripted player goes: the tag `kconf_escolha` picks; it takes one within reach.
    std::optional<std::array<float, 3>> kconf_destino(Sala& r, Falso& f);
    // The tag a scripted player of `time` standing at `eu` goes for, if any: the nearest
    // within 30 m, a tag of its own side (a denial) counted at twice its distance, so that it
    // goes for its side's points first and denies what lies on its way.
    static std::optional<std::string> kconf_escolha(const std::map<std::string, Plaqueta>& plaquetas,
                                                    const std::array<float, 3>& eu, std::int64_t time);

    // ---- Elimination (modo_eliminacao.cpp) ----
    void elim_comecar(Sala& r);
    // A death: no respawn within the round; the last of a side falling ends it.
    void elim_morte(Sala& r, Jogador& j);
    // The round's state for a player who joins it: "rnd" of "game".
    lib::Json elim_rodada(const Sala& r) const;
    // The round's time running out, the next round.
    void elim_passo(Sala& r, lib::Instante agora);

    // ---- Gun game (modo_gungame.cpp) ----
    void gungame_comecar(Sala& r);
    // A kill: the killer one level up ("gg"), a knife kill takes the victim one down; a
    // knife kill on the last level wins the match.
    void gungame_morte(Sala& r, const std::string& killer, const std::string& vitima, const lib::Json& arma);
    std::int64_t gungame_nivel(const Sala& r, const std::string& id) const;
    // The end's rows: each player's level ("gg", from 0).
    void gungame_linhas(const Sala& r, lib::Json& linhas) const;
    // The weapon a player of that id holds now ("m4a1" outside gun game).
    std::string gungame_arma(const Sala& r, const std::string& id) const;
    // Where a scripted player on the knife's level goes: the nearest living player.
    std::optional<std::array<float, 3>> gungame_destino(Sala& r, const Falso& f);

    // ---- The escape mode (modo_fuga.cpp) ----
    // The match's first round: the map's escape points, the first sides and T-Rex.
    void fuga_comecar(Sala& r);
    // The sides and the T-Rex, as "round" and "game" carry them ("esc").
    lib::Json fuga_esc(const Sala& r) const;
    // The round's state for a player who joins it: "rnd" of "game".
    lib::Json fuga_rodada(const Sala& r) const;
    // The round's clock: the dinosaurs' holding points, the round's time, the next round.
    void fuga_passo(Sala& r, lib::Instante agora);
    // "touch" of a human (or of a bot it runs) at an escape point.
    void fuga_toque(Sala& r, Sessao& s, const lib::Json& m);
    // A "fx" of a dinosaur: its attack's clip tells the server its kind.
    void fuga_efeito(Sala& r, const std::string& id, const lib::Json& fx);
    // A hit's damage as the server takes it: a dinosaur's within what its kind's attacks do at
    // that distance (none when no attack reaches), the self-blast whole; others as sent.
    std::optional<double> fuga_dano(Sala& r, const std::string& de, const std::string& alvo, double dano);
    // A kill, before "kill" goes out: a dinosaur's scores for its side.
    void fuga_abate(Sala& r, const std::string& de, const std::string& alvo);
    // After "kill" went out: the goal reached by that kill ends the match (see modo_fuga.cpp).
    void fuga_meta(Sala& r);
    // Whether that id plays a dinosaur this round, and the health it spawns with.
    bool dinossauro(const Sala& r, std::string_view id) const;
    std::int64_t fuga_vida(const Sala& r, std::string_view id) const;
    // Where a scripted player goes: a human to the nearest escape point, then each time to
    // the one farthest from where it got out; a dinosaur to the nearest human; and what it
    // does there (the touch, the bite).
    std::optional<std::array<float, 3>> fuga_destino(Sala& r, const Falso& f);
    void fuga_roteiro(Sala& r, Falso& f, lib::Instante agora);

    // ---- Scripted players and hosted bots (roteiro*.cpp) ----
    Falso* falso(Sala& r, std::string_view id);
    Jogador* jogador_por_id(Sala& r, std::string_view id);
    // The room's scripted players (shared between the sides in team modes, each in a
    // character of the catalogue) and its bots, given to the host to run.
    void por_falsos(Sala& r);
    void nascer_falso(Sala& r, Falso& f);
    // One step of a scripted player, every 50 ms while alive: what it sees, what the mode
    // asks of it, its walk, its strikes and shots, its state frame to every player.
    void roteiro(Sala& r, Falso& f, lib::Instante agora);
    // A player the scripted one may fight: an enemy (anyone where there are no sides),
    // alive, placed, on foot in a royale.
    struct Adversario {
        std::string id;
        Jogador* j = nullptr;
        glm::vec3 pe{0};
    };
    std::vector<Adversario> adversarios(Sala& r, const Falso& f);
    // Whom it fights: the one it fought while still in sight, else the nearest it notices
    // (ahead, close, or anyone once it was hurt), with its reaction time from the first sight.
    void perceber(Sala& r, Falso& f, lib::Instante agora, const Habilidade& h);
    // What the mode asks of it now: where to go, whether that cannot wait for a fight,
    // whether it holds the objective's action.
    Plano plano_do_roteiro(Sala& r, Falso& f, lib::Instante agora);
    Plano bomba_plano(Sala& r, Falso& f);
    // Where a bomb defender nobody attacks goes once the round has run a while: to the
    // nearest attacker; none while it is early, it fights or was hurt a moment ago.
    std::optional<glm::vec3> ao_encontro(Sala& r, const Falso& f);
    Plano zumbi_plano(Sala& r, Falso& f);
    // Walks the plan (or, without one, to its fight or its own wandering) along a path of the
    // map; sets its place and facing. False when it fell off the map and came back.
    bool andar_roteiro(Sala& r, Falso& f, const Plano& plano, const Habilidade& h, const PerfilArma& perfil,
                       lib::Instante agora, bool& andando);
    // Its shots (bursts whose cone tightens, each a ray against the target's body and the
    // map) or its knife's strikes at the one it fights.
    void disparar_roteiro(Sala& r, Falso& f, lib::Instante agora, const Habilidade& h, const std::string& arma);
    // The weapon it holds: the claw, a dinosaur's bite, the gun game level's, a royale's
    // pickup (the knife until then), else the rifle.
    std::string arma_do_roteiro(Sala& r, const Falso& f);
    // The paths of a match's map, made once per map code; none without a map.
    Navegacao* navegacao_de(Sala& r);
    std::map<std::string, std::shared_ptr<Navegacao>> navegacoes;
    // The looks of the pack's character catalogue the scripted players wear, read once.
    std::optional<std::vector<std::pair<std::string, lib::Json>>> visuais;
    // The map of a match, loaded once per map code and shared by its matches; none when the
    // pack has no geometry for it.
    std::shared_ptr<const Mapa> mapa_de(const std::string& codigo);
    std::map<std::string, std::shared_ptr<const Mapa>> mapas;
    // The team of a player id in the room's match (a session's, a scripted player's or a
    // bot's); none for an unknown id.
    std::optional<std::int64_t> time_do_id(Sala& r, std::string_view id);
    // Members whose battle link dropped longer ago than the wait leave their match.
    void batalhas_abandonadas();

    // ---- Battle royale (modo_royale.cpp) ----
    // The queues' rooms being filled, one per "roteiro" asked for (the scripted players the
    // places left go to; `kFilaPadrao` for the service's setting): "brq" of a lobby session
    // puts it in the one of its option, so a run that asked for none gets none.
    static constexpr std::int64_t kFilaPadrao = -1;
    struct FilaRoyale {
        std::int64_t sala = 0;
        lib::Instante desde{};
    };
    std::map<std::int64_t, FilaRoyale> filas_royale;
    void royale_fila(LinkId id, Sessao& s, const lib::Json& m);
    // The queues' clock: a full room, or one whose wait ran out, starts.
    void royale_fila_passo(lib::Instante agora);
    // The match set up when its room starts: map, plane, zone, loot, the players in the plane.
    void royale_comecar(Sala& r);
    // The setup object "br" of "game" and "round".
    lib::Json royale_br(const Sala& r) const;
    // What "game" carries in royale: "br", "waiting", "rnd", ents' "dead".
    void royale_game(const Sala& r, lib::Json& g) const;
    // The plane takes off (the round's start).
    void royale_decolar(Sala& r, lib::Instante quando);
    // "brjump", "brland", "brpick" of a player.
    void royale_mensagem(Sala& r, Sessao& s, const std::string& t, const lib::Json& m);
    // A falling player who said "brland" is on foot once his place is near the ground under
    // him (the map's walking floor, else the flat floor at 0): no pickups or hits from the air.
    void royale_pousar(Sala& r, const std::string& id);
    // A pickup asked by player `id` of loot `saque`: reach and once-only checked.
    void royale_pegar(Sala& r, const std::string& id, const std::string& saque);
    // Whether a hit between these two counts: both on foot (one's own damage too).
    bool royale_acerto(Sala& r, const std::string& de, const std::string& alvo);
    // A death or a leave: the place, no respawn, the end when one is left.
    void royale_morte(Sala& r, Jogador& j, const std::string& id);
    void royale_saiu(Sala& r, const std::string& id);
    // The clock: forced jumps at the flight's end, supply boxes, bombardments, the scripted
    // players' zone and explosion damage.
    void royale_passo(Sala& r, lib::Instante agora);
    // The end's rows: each player's "place", ordered by it.
    void royale_linhas(const Sala& r, lib::Json& linhas) const;
    // A scripted player's turn: false while it is in the plane or falling (it moved itself).
    bool royale_no_ar(Sala& r, Falso& f, lib::Instante agora);
    // Where a scripted player on foot goes: loot nearby, else into the zone.
    std::optional<std::array<float, 3>> royale_destino(Sala& r, Falso& f);
    bool royale_em_pe(const Sala& r, const std::string& id) const;
    // A scripted player's state frame to every player.
    void quadro_falso(Sala& r, Falso& f, const net::StateEntry& e);

    // ---- Bounds (limites.cpp) ----
    // A room closed by the server: its members back in the lobby ("left"), their battle
    // links closed, its tickets void.
    void derrubar_sala(std::int64_t id, std::string_view porque);
    // Links silent beyond `cfg.ocioso` closed; guests whose links all closed
    // `cfg.espera_convidado` ago dropped with their sessions. At most once a second, or
    // at once with `ja`.
    void varrer(lib::Instante agora, bool ja = false);
    void expirar_convidado(std::size_t conta);
    // The allowance of a link for one more message; false drops it (and closes a link that
    // keeps on).
    bool permitir(LinkId id, Link& l, bool binario);
    // ---- The account economy (economia.cpp) ----
    // "buy", "buyset", "activate", "equip" and "unequip", each answered with the account in an
    // "acct" that carries the request's "req" (and "err" when refused); false for any other
    // type.
    bool economia(LinkId id, Sessao& s, std::string_view t, const lib::Json& m);
    // The account's "gold", "cash", "owned", "pending" and "equip".
    void carteira_json(const Conta& c, lib::Json& acct) const;
    // What a match player holds and wears from the account's equipment: "weapon", "kit",
    // "chara" (its team's, else the other team's it equipped), "parts".
    void equipamento_json(const Conta& c, std::int64_t team, lib::Json& ent) const;

    // ---- The account and the dispatch ----
    lib::Json conta_json(const Sessao& s) const;
    // The rank of an account's experience, 1..`kPatenteMax`.
    std::int64_t patente_de(const Sessao& s) const;
    void mensagem(LinkId id, Link& l, const lib::Json& m);
};

// Up to three domination zones from zone objects ("n", "p" [x, y, z], "r", "h"); a zone whose
// place is not three finite numbers is skipped.
std::vector<Servidor::Estado::Zona> zonas_de_json(const lib::Json& dom);

}  // namespace jogo
