// The local service's game server, without its sockets: accounts (guest, registered, test
// accounts of the settings, tokens, the app link code asked with "/app" in chat), sessions,
// the account economy (economia.cpp: balances, purchases of goods and sets, stored days,
// equipment per category), the lobby (room list, create, join, ready and team, the host's
// bots per side ("cfg"), start, leave with host hand-over), the
// battle endpoint a started room's members resume on with their ticket, the match played
// there (partida.cpp: "game" for each member, spawns once every member loaded, rounds,
// health and kills, relayed effects, breakables and state frames, the end with its rows),
// keep-alive pings and "sts" batches. The WebSocket side (https.cpp) hands it every text of every link and sends
// what it answers. Thread-safe: one mutex around everything. What one client can make it keep
// or do is bounded: per-link rates and idle links, guests that expire, fields cut or refused,
// relayed effects rebuilt, a room whose step fails closed alone (estado.hpp, limites.cpp).
//
// Paths: "/ws" (any path not naming a battle server) is the lobby; "/b" and "/b0".."/b9" are
// battle servers, and "<battle path>/rly" their relay. Battle royale matches are played on
// their own battle path (`kCaminhoRoyale`), which takes no other match; "/br" is a lobby
// path of their own too (the royale run's address), where "brq" queues as on "/ws". The first text of a lobby or battle
// link must be "hello" (lobby) or "resume".
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/lib.hpp"

namespace jogo {

using LinkId = std::uint64_t;

struct Config {
    // Host of the battle addresses handed out in "start": a name the client reaches through
    // its KV_DESTINO and that passes its address rule ("wss://<host>/b1").
    std::string host_batalha = "jogo.kv2.tarvix.test";
    // Test accounts, login to password: a setting (KV_CONTAS_TESTE "login:senha,..."), none
    // built in.
    std::map<std::string, std::string> contas_teste;
    std::size_t max_contas = 4096;
    // Guest accounts (no login) one client address may hold at a time: one client cannot
    // keep every other guest out.
    std::size_t convidados_por_endereco = 256;
    std::size_t max_sessoes = 4096;
    std::size_t max_salas = 64;
    // The running event's name, shown on the home page (none: no event line).
    std::string evento = "Semana do Gun Game";
    // Scripted players put in every room that does not say otherwise ("roteiro" of the room):
    // they walk the map, fight what they see and play the mode's objective, and send state
    // frames like a client.
    std::int64_t roteirizados = 0;
    // How well they play in a room that does not say ("habilidade" of the room): 1 (beginners)
    // to 5 (veterans); 3, the default, is what a newcomer can live with and a good player beats.
    std::int64_t habilidade = 3;
    // Tests only: the scripted players draw from this seed (with their room and number), so
    // that a match plays the same every run; none: from the clock.
    std::optional<std::uint64_t> semente_roteiros;
    // How long a started match waits for every member's "loaded": a member whose game never
    // reaches the battle server must not hold the others back; he joins late if he comes.
    std::chrono::seconds espera_carga{20};
    // The freeze of a round before its play: hits sent then are not counted. Runs whose
    // shots follow their own timing (the end-to-end runs' tests) may shorten it.
    std::chrono::milliseconds congelamento{3000};
    // A round's play instead of the room's minutes: the end-to-end runs' tests, which wait
    // for a round's end, may shorten it.
    std::optional<std::chrono::seconds> rodada;
    // A guest account (no login: the demo page's nick) goes this long after its sessions'
    // last link closed: a reconnect, the match's battle link or a hand-off comes within it.
    // The page hands its guest to the game's own menus, which connect only when the player
    // asks to play online: minutes, not seconds. The cap of guests per address bounds what
    // the wait keeps.
    std::chrono::seconds espera_convidado{std::chrono::minutes(10)};
    // A link that sends nothing for this long is closed (a client answers every "pg").
    std::chrono::seconds ocioso{60};
    // Texts and binary messages a link may send per second, and the burst beyond that rate;
    // what comes beyond is dropped unread, and a link that goes on past a second burst of
    // drops is closed.
    double textos_por_segundo = 100, binarios_por_segundo = 60;
    double rajada = 200;
    // Tests only: called before each room's clock step; what it throws is that room's fault.
    std::function<void(std::int64_t)> ao_passar_sala;
    // The goods document ("/goods.json" of the content pack): what the shop sells and at which
    // prices. Empty: nothing is for sale.
    std::string bens;
    // The content pack whose map geometry the scripted players see and walk; empty: they
    // walk a flat floor and see through everything.
    std::filesystem::path pacote;
    // A member whose battle link dropped and did not come back in this time has left the
    // match: a room cannot stay "Jogando" for a player who is gone. One with no lobby link
    // while his room waits has as long to come back on a new one before he leaves the room:
    // a page that reconnects, a slow return from a match, or a game's last link closing just
    // before the page's comes back, keeps the room.
    std::chrono::seconds espera_volta{30};
    // Battle royale: the places of a match the lobby's queue ("brq") fills, and how long the
    // queue waits for players before the places left go to scripted players (when
    // `roteirizados` allows any) and the match starts with whoever is there (two at least).
    std::int64_t royale_lugares = 8;
    std::chrono::seconds royale_espera{8};
    // The map of the queue's matches: the pack's royale map (`pacote::ROYALE_MAPA`).
    std::string royale_mapa = "Airbase";
};

// "login:senha" pairs separated by commas; malformed pairs are skipped.
std::map<std::string, std::string> ler_contas_teste(std::string_view texto);

// One thing to do on a link: send a text (or binary bytes), or close it with a code and a
// reason.
struct Envio {
    LinkId para = 0;
    std::string texto;
    bool fechar = false;
    std::uint16_t codigo = 1000;
    bool binario = false;
};

class Servidor {
public:
    explicit Servidor(Config c = {});
    ~Servidor();

    // A link was upgraded on `caminho` (the request path, without the query; `consulta` is
    // the query) from the client address `endereco`. A battle path followed by "/rly" with
    // "k=<key>" is the relay link of the session that key was given to in "srly": state
    // frames go both ways over it; a wrong key is closed with 4003.
    std::vector<Envio> abrir(LinkId id, std::string_view caminho, std::string_view consulta = {},
                             std::string_view endereco = {});
    // A text message of a link; what the server sends in answer (texts for one link in one
    // step are batched into one "sts").
    std::vector<Envio> texto(LinkId id, std::string_view dados);
    // The link is gone (closed or dropped).
    std::vector<Envio> fechou(LinkId id);
    // A binary state message of a link: in a running match, re-wrapped as a record of the
    // sender's player id with a stamp above its last one, for every other player there.
    std::vector<Envio> binario(LinkId id, std::string_view dados);
    // The keep-alive round: {"t":"pg","s":n} to every link past its first message.
    std::vector<Envio> tique();
    // The matches' clocks (the process clock, `lib::relogio`): respawns that fell due and
    // matches whose time ran out. The service calls it often; tests move the clock.
    std::vector<Envio> passo();

    // A game master redefines the domination zones of a room's running match ("dom" as in
    // "domz": zone objects "n", "p", "r", "h"); every player gets "domz". Nothing for a
    // room with no domination match or no valid zone.
    std::vector<Envio> redefinir_zonas(std::int64_t sala, const lib::Json& dom);

    // ---- Inspection (tests) ----
    // Links on battle paths that resumed with a valid ticket, in order of arrival.
    std::vector<LinkId> links_de_batalha() const;
    // Sessions whose battle link sent "ingame".
    std::size_t em_jogo() const;
    std::size_t salas() const;
    // The side (0 RED, 1 BLUE) of the room member with that nick; none outside a room.
    std::optional<std::int64_t> time_na_sala(std::string_view apelido) const;
    // Accounts held (a guest's slot, once expired, no longer counts).
    std::size_t contas() const;
    // Links open, and sessions held.
    std::size_t links() const;
    std::size_t sessoes() const;
    // What the status document shows: sessions with a lobby or battle link open, rooms,
    // and of those sessions the ones between "start" and their return to the lobby.
    struct Contagens {
        std::int64_t online = 0, salas = 0, jogando = 0;
    };
    Contagens contagens() const;
    // The status document "/home.json": the counts above ("online" and "pc" alike, "mobile"
    // 0), the rooms by region ("asia", "cf"), the accounts that scored most ("top": nick, exp
    // and kills, by experience then kills, at most `kTopo`) and the running event.
    static constexpr std::size_t kTopo = 12;
    lib::Json documento_de_status() const;
    // Health of a player in the running match of its room; none outside one.
    std::optional<std::int64_t> vida(std::string_view jogador) const;
    // Where a player (a scripted one too) stands in the running match of its room, from its
    // latest state entry; none outside one or before its first entry.
    std::optional<std::array<float, 3>> posicao(std::string_view jogador) const;
    // The weapon the match roster gives a player (what he carries this life); none outside a
    // running match.
    std::optional<std::string> arma(std::string_view jogador) const;
    // Whether a bullet passes from `de` to `ate` on the map of a player's running match, its
    // breakables as they stand in that match; none outside a match or on a map without
    // geometry.
    std::optional<bool> linha_livre(std::string_view jogador, std::array<float, 3> de, std::array<float, 3> ate) const;

    struct Estado;

private:
    mutable std::mutex m_;
    std::unique_ptr<Estado> e_;
};

// Whether a request path is a battle server's ("/b", "/b0".."/b9").
bool caminho_de_batalha(std::string_view caminho);
// The battle path of the battle royale matches.
inline constexpr std::string_view kCaminhoRoyale = "/b8";

}  // namespace jogo
