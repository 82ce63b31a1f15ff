// The game server's rules: accounts, sessions, lobby rooms, the battle hand-over and the
// match played there. Chat texts never reach the log (they may carry a link code).
#include "jogo.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "rede/net.hpp"

namespace jogo {
namespace {

constexpr std::size_t kMaxMembros = 16;
constexpr std::size_t kMaxTitulo = 40;
constexpr std::size_t kMaxNick = 16;
constexpr std::size_t kMaxCampo = 32;
constexpr std::size_t kMaxChat = 80;
constexpr std::size_t kTamCodigo = 8;
constexpr std::size_t kMaxToks = 4;
constexpr std::int64_t kVidaCheia = 100;
// One hit takes at most this much (a knife in the back, a grenade at the feet); a client
// cannot end a match by sending one huge number.
constexpr double kMaxDanoPorAcerto = 300;
constexpr auto kRenascer = std::chrono::seconds(3);       // a dead player's next spawn
constexpr std::size_t kMaxQuebras = 256;                  // breakables followed per match
constexpr std::size_t kMaxEstado = 4096;                  // bytes of one client state message
constexpr std::int64_t kMaxFalsos = 8;                     // scripted players or bots of one room
constexpr std::size_t kMaxEquipados = 16;                  // items one account keeps equipped
// The scripted players: a loop of this radius at this speed, a state frame every 50 ms, a
// shot every 1.5 s at the nearest enemy within reach, every third one a hit.
constexpr float kRaioVolta = 3.5f, kVelocidade = 3.0f;
constexpr auto kQuadroRoteiro = std::chrono::milliseconds(50);
constexpr auto kRitmoTiro = std::chrono::milliseconds(1500);
constexpr float kAlcanceTiro = 40, kOlhos = 1.5f;
constexpr std::int64_t kDanoRoteiro = 10;
// The link code's characters: no I, O, 0 or 1 (the app's keypad has none of them).
constexpr std::string_view kCaracteresCodigo = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string aleatorio_hex(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) lib::fatal("jogo: sem bytes aleatorios");
    std::string s;
    for (unsigned char c : b) s += fmt::format("{:02x}", c);
    return s;
}

std::string novo_codigo() {
    std::array<unsigned char, kTamCodigo> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) lib::fatal("jogo: sem bytes aleatorios");
    std::string s;
    for (unsigned char c : b) s += kCaracteresCodigo[c % kCaracteresCodigo.size()];
    return s;
}

const lib::Json kNulo;
const lib::Json& em(const lib::Json& j, std::string_view k) {
    const lib::Json* v = lib::member(j, k);
    return v ? *v : kNulo;
}
std::string texto_de(const lib::Json& j, std::string_view k) {
    const lib::Json& v = em(j, k);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// A text from a client cut to `max` characters (whole UTF-8 sequences), blanks trimmed.
std::string limpo(std::string_view s, std::size_t max) {
    std::string t(lib::trim(s));
    if (!lib::is_utf8(t)) t = lib::utf8_lossy(t);
    std::size_t chars = 0, i = 0;
    for (; i < t.size(); ++i) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) break;
    }
    t.resize(i);
    return t;
}

std::int64_t inteiro_em(const lib::Json& v, std::int64_t def, std::int64_t lo, std::int64_t hi) {
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(hi) ? hi : std::max(lo, static_cast<std::int64_t>(u));
    }
    if (v.is_number_integer()) return std::clamp(v.get<std::int64_t>(), lo, hi);
    return def;
}

lib::Json msg(std::string_view t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

}  // namespace

bool caminho_de_batalha(std::string_view c) {
    if (!c.starts_with("/b")) return false;
    c.remove_prefix(2);
    return c.empty() || (c.size() == 1 && c[0] >= '0' && c[0] <= '9');
}

std::map<std::string, std::string> ler_contas_teste(std::string_view texto) {
    std::map<std::string, std::string> out;
    while (!texto.empty()) {
        const auto virgula = texto.find(',');
        const std::string_view par = lib::trim(texto.substr(0, virgula));
        if (const auto dois = par.find(':'); dois != std::string_view::npos && dois > 0 && dois + 1 < par.size())
            out.emplace(std::string(par.substr(0, dois)), std::string(par.substr(dois + 1)));
        if (virgula == std::string_view::npos) break;
        texto.remove_prefix(virgula + 1);
    }
    return out;
}

struct Servidor::Estado {
    struct Conta {
        std::string login, senha, nick, tok;
        std::vector<std::string> antigos;    // earlier devices' tokens, still valid
        std::optional<std::string> codigo;   // the pending link code
        std::set<std::string> equipados;     // item codes or ids, as "equip" named them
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
        std::int64_t kills = 0, deaths = 0, heads = 0, dmg = 0;
        double carimbo = 0;                  // last stamp of its relayed state frames
        std::optional<std::array<float, 3>> pos;   // feet, from its latest state entry
    };
    // A player the server puts in the match itself: a scripted one it moves, or a bot the
    // host client runs (`dono` its player id).
    struct Falso {
        std::string id, nick;
        std::int64_t team = 1;
        std::string dono;                    // empty: scripted here
        Jogador j;
        float angulo = 0, yaw = 0;
        std::array<float, 2> centro{};
        std::optional<lib::Instante> proximo_quadro, proximo_tiro;
        std::uint32_t tiros = 0;
    };
    // The match of a started room, on the process clock.
    struct Partida {
        std::map<std::string, Jogador> jogadores;   // by sid
        std::optional<lib::Instante> inicio, fim;   // set once every member loaded (or the wait ran out)
        lib::Instante criada{};
        std::int64_t rodada = 0;
        std::map<std::string, double> quebras;      // breakable id -> damage so far
        std::vector<Falso> falsos;
        bool acabou = false;
    };
    struct Sala {
        std::int64_t id = 0;
        std::string title, map, mode;
        std::int64_t kills = 60, time = 10;
        std::int64_t roteiro = 0;            // scripted players of its matches
        std::array<std::int64_t, 2> bots{};  // hosted bots of its matches, per team
        std::string host;                    // sid of the host
        std::vector<Membro> membros;
        bool jogando = false;
        std::optional<Partida> partida;
    };
    struct Link {
        bool batalha = false;
        bool pronto = false;                 // its first message was accepted
        std::optional<std::string> sid;
        bool relay = false;                  // state frames only, opened with the session's key
    };

    Config cfg;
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

    // ---- Output ----
    void enviar(LinkId para, const lib::Json& m) { saida.push_back({para, lib::json_dump(m), false, 1000}); }
    void fechar(LinkId para, std::uint16_t codigo, std::string razao) {
        saida.push_back({para, std::move(razao), true, codigo});
    }
    void para_sessao(const Sessao& s, const lib::Json& m) {
        if (s.lobby) enviar(*s.lobby, m);
    }

    // ---- Accounts ----
    std::optional<std::size_t> nova_conta(std::string login, std::string senha, std::string nick) {
        if (contas.size() >= cfg.max_contas) return std::nullopt;
        contas.push_back({login, std::move(senha), std::move(nick), aleatorio_hex(16), {}, {}, {}});
        const std::size_t i = contas.size() - 1;
        por_tok[contas[i].tok] = i;
        if (!login.empty()) por_login[login] = i;
        return i;
    }
    // A paired device gets a token of its own; the account's other devices keep theirs (the
    // oldest beyond a few is retired).
    void novo_tok(std::size_t i) {
        Conta& c = contas[i];
        c.antigos.push_back(c.tok);
        if (c.antigos.size() > kMaxToks) {
            por_tok.erase(c.antigos.front());
            c.antigos.erase(c.antigos.begin());
        }
        c.tok = aleatorio_hex(16);
        por_tok[c.tok] = i;
    }

    // ---- Sessions ----
    Sessao* sessao(const std::optional<std::string>& sid) {
        if (!sid) return nullptr;
        auto it = sessoes.find(*sid);
        return it == sessoes.end() ? nullptr : &it->second;
    }
    Sessao* nova_sessao(std::size_t conta, const std::string& tok) {
        // At the bound the oldest session without links or room makes way.
        if (sessoes.size() >= cfg.max_sessoes) {
            auto it = std::find_if(ordem_sessoes.begin(), ordem_sessoes.end(), [&](const std::string& sid) {
                const Sessao& s = sessoes.at(sid);
                return !s.lobby && !s.batalha && !s.sala;
            });
            if (it == ordem_sessoes.end()) return nullptr;
            if (auto& b = sessoes.at(*it).bilhete) bilhetes.erase(*b);
            sessoes.erase(*it);
            ordem_sessoes.erase(it);
        }
        Sessao s;
        s.sid = "s-" + aleatorio_hex(8);
        s.conta = conta;
        s.tok = tok;
        s.jogador = fmt::format("p{}", proximo_jogador++);
        ordem_sessoes.push_back(s.sid);
        return &sessoes.emplace(s.sid, std::move(s)).first->second;
    }
    // The account's lobby links elsewhere are told and closed: one lobby link per account.
    void derrubar_duplicadas(std::size_t conta, const std::string& propria, LinkId novo) {
        for (auto& [sid, s] : sessoes) {
            if (s.conta != conta || sid == propria || !s.lobby || *s.lobby == novo) continue;
            enviar(*s.lobby, lib::Json{{"t", "dup"}, {"text", "Conta conectada em outro lugar."}});
            fechar(*s.lobby, 4000, "duplicada");
            links.erase(*s.lobby);
            s.lobby.reset();
            sair_da_sala_se_esperando(s);
        }
    }

    // ---- Rooms ----
    lib::Json sala_json(const Sala& r) const {
        lib::Json membros = lib::Json::array();
        for (const Membro& m : r.membros) {
            const Sessao& s = sessoes.at(m.sid);
            membros.push_back(lib::Json{{"id", s.jogador}, {"nick", contas[s.conta].nick}, {"team", m.team},
                                        {"ready", m.ready}});
        }
        lib::Json j = lib::Json::object();
        j["id"] = r.id;
        j["title"] = r.title;
        j["map"] = r.map;
        j["mode"] = r.mode;
        j["kills"] = r.kills;
        j["time"] = r.time;
        // The host is named by its nick: the clients compare it with their own nick.
        j["host"] = contas[sessoes.at(r.host).conta].nick;
        j["members"] = std::move(membros);
        j["bots"] = lib::Json::array({r.bots[0], r.bots[1]});
        j["roteiro"] = r.roteiro;
        // Each slot a member may use: a false one is locked.
        j["lock"] = lib::Json{{"p", true}, {"s", true}, {"k", true}, {"t", true}};
        j["sp"] = false;
        j["tag"] = false;
        j["fun"] = "";
        j["ban"] = lib::Json::array();
        j["obs"] = lib::Json{{"tp", false}, {"fc", false}, {"en", false}, {"hp", false}};
        j["pw"] = false;
        j["players"] = fmt::format("{}/{}", r.membros.size(), kMaxMembros);
        j["state"] = r.jogando ? "Jogando" : "Esperando";
        return j;
    }
    void difundir_sala(const Sala& r) {
        lib::Json m = msg("room");
        m["room"] = sala_json(r);
        for (const Membro& mb : r.membros) para_sessao(sessoes.at(mb.sid), m);
    }
    lib::Json lista_salas() const {
        lib::Json lista = lib::Json::array();
        for (const auto& [id, r] : salas)
            lista.push_back(lib::Json{{"id", r.id},
                                      {"reg", "am"},
                                      {"mode", r.mode},
                                      {"map", r.map},
                                      {"title", r.title},
                                      {"state", r.jogando ? "Jogando" : "Esperando"},
                                      {"players", fmt::format("{}/{}", r.membros.size(), kMaxMembros)},
                                      {"kills", r.kills},
                                      {"hostNick", contas[sessoes.at(r.host).conta].nick},
                                      {"time", r.time},
                                      {"pw", false}});
        lib::Json online = lib::Json::array();
        for (const auto& [sid, s] : sessoes)
            if (s.lobby) online.push_back(lib::Json{{"nick", contas[s.conta].nick}, {"rank", 1}});
        lib::Json m = msg("rooms");
        m["list"] = std::move(lista);
        m["online"] = std::move(online);
        return m;
    }
    Sala* sala_de(const Sessao& s) {
        if (!s.sala) return nullptr;
        auto it = salas.find(*s.sala);
        return it == salas.end() ? nullptr : &it->second;
    }
    void sair_da_sala(Sessao& s) {
        Sala* r = sala_de(s);
        s.sala.reset();
        s.em_batalha = false;
        if (!r) return;
        std::erase_if(r->membros, [&](const Membro& m) { return m.sid == s.sid; });
        if (r->membros.empty()) {
            salas.erase(r->id);
            return;
        }
        if (r->host == s.sid) r->host = r->membros.front().sid;   // the next member hosts
        difundir_sala(*r);
    }
    void sair_da_sala_se_esperando(Sessao& s) {
        if (Sala* r = sala_de(s); r && !r->jogando) sair_da_sala(s);
    }
    // A member back from the battle: the room waits again once nobody is left in it.
    void voltou_da_batalha(Sessao& s) {
        if (!s.em_batalha) return;
        s.em_batalha = false;
        s.ingame = false;
        Sala* r = sala_de(s);
        if (!r) return;
        const bool alguem = std::any_of(r->membros.begin(), r->membros.end(),
                                        [&](const Membro& m) { return sessoes.at(m.sid).em_batalha; });
        if (r->partida && !r->partida->acabou && r->partida->jogadores.erase(s.sid)) {
            lib::Json gone = msg("gone");
            gone["id"] = s.jogador;
            para_partida(*r, gone);
            comecar_se_todos(*r);
        }
        if (!alguem && r->jogando) {
            r->jogando = false;
            r->partida.reset();
            difundir_sala(*r);
        }
    }
    void entrar(Sessao& s, Sala& r) {
        std::int64_t vermelhos = 0;
        for (const Membro& m : r.membros) vermelhos += m.team == 0;
        const std::int64_t team = vermelhos * 2 <= static_cast<std::int64_t>(r.membros.size()) ? 0 : 1;
        r.membros.push_back({s.sid, team, false});
        s.sala = r.id;
    }

    // ---- Messages ----
    void erro(LinkId id, std::string_view texto) { enviar(id, lib::Json{{"t", "error"}, {"text", texto}}); }

    void boas_vindas(LinkId id, Sessao& s, bool com_sala) {
        lib::Json m = msg("welcome");
        m["sid"] = s.sid;
        m["tok"] = s.tok;
        m["nick"] = contas[s.conta].nick;
        const Sala* r = com_sala ? sala_de(s) : nullptr;
        m["room"] = r ? sala_json(*r) : lib::Json(nullptr);
        enviar(id, m);
    }

    void hello(LinkId id, Link& l, const lib::Json& m) {
        const std::string tok = texto_de(m, "tok");
        const std::string pair = texto_de(m, "pair");
        const std::string login = texto_de(m, "login");
        const std::string pw = texto_de(m, "pw");
        std::optional<std::size_t> conta;
        if (!tok.empty()) {
            if (auto it = por_tok.find(tok); it != por_tok.end()) conta = it->second;
        } else if (!pair.empty()) {
            // A code pairs one device once; a second use is refused like a bad token.
            if (auto it = por_codigo.find(pair); it != por_codigo.end()) {
                conta = it->second;
                por_codigo.erase(it);
                contas[*conta].codigo.reset();
                novo_tok(*conta);
            }
        } else if (!login.empty() && !pw.empty()) {
            if (auto it = por_login.find(login); it != por_login.end()) {
                if (contas[it->second].senha == pw) conta = it->second;
            } else if (auto t = cfg.contas_teste.find(login); t != cfg.contas_teste.end() && t->second == pw) {
                conta = nova_conta(login, pw, limpo(login, kMaxNick));
            } else if (inteiro_em(em(m, "register"), 0, 0, 1) == 1) {
                conta = nova_conta(login, pw, limpo(login, kMaxNick));
            }
        } else {
            // A guest of the demo page: an account made for the nick.
            std::string nick = limpo(texto_de(m, "nick"), kMaxNick);
            if (nick.empty()) nick = "Jogador";
            conta = nova_conta("", "", std::move(nick));
        }
        if (!conta) {
            enviar(id, lib::Json{{"t", "authfail"}, {"text", "Acesso recusado."}});
            return;
        }
        Sessao* s = nova_sessao(*conta, tok.empty() ? contas[*conta].tok : tok);
        if (!s) {
            erro(id, "Servidor cheio.");
            fechar(id, 4001, "cheio");
            return;
        }
        derrubar_duplicadas(*conta, s->sid, id);
        s->lobby = id;
        l.sid = s->sid;
        l.pronto = true;
        boas_vindas(id, *s, false);
    }

    void resume(LinkId id, Link& l, const lib::Json& m) {
        const std::string sid = texto_de(m, "sid");
        const std::string tok = texto_de(m, "tok");
        const auto c = por_tok.find(tok);
        if (tok.empty() || c == por_tok.end()) {
            if (l.batalha) fechar(id, 4003, "bilhete invalido");
            else enviar(id, lib::Json{{"t", "authfail"}, {"text", "Acesso recusado."}});
            return;
        }
        Sessao* s = sessao(sid);
        if (s && s->conta != c->second) s = nullptr;
        if (l.batalha) {
            // The battle server takes only a member of a started room with its ticket.
            const std::string bk = texto_de(m, "bk");
            const auto b = bilhetes.find(bk);
            if (!s || bk.empty() || b == bilhetes.end() || b->second != s->sid || !sala_de(*s)) {
                fechar(id, 4003, "bilhete invalido");
                return;
            }
            if (s->batalha && *s->batalha != id) {
                fechar(*s->batalha, 4000, "substituida");
                links.erase(*s->batalha);
            }
            s->batalha = id;
            s->em_batalha = true;
            batalhas.push_back(id);
        } else {
            if (!s) s = nova_sessao(c->second, tok);
            if (!s) {
                erro(id, "Servidor cheio.");
                fechar(id, 4001, "cheio");
                return;
            }
            // The session's own older lobby link is replaced without leaving its room.
            if (s->lobby && *s->lobby != id) {
                fechar(*s->lobby, 4000, "substituida");
                links.erase(*s->lobby);
            }
            derrubar_duplicadas(s->conta, s->sid, id);
            s->lobby = id;
            voltou_da_batalha(*s);
        }
        l.sid = s->sid;
        l.pronto = true;
        boas_vindas(id, *s, true);
    }

    void criar(LinkId id, Sessao& s, const lib::Json& m) {
        // A room this client is alone in goes when it creates another: it does not count.
        const Sala* propria = sala_de(s);
        const std::size_t contadas = salas.size() - (propria && propria->membros.size() == 1 ? 1 : 0);
        if (contadas >= cfg.max_salas) return erro(id, "Limite de salas atingido.");
        const lib::Json& o = em(m, "room");
        sair_da_sala(s);
        Sala r;
        r.id = proxima_sala++;
        r.title = limpo(texto_de(o, "title"), kMaxTitulo);
        if (r.title.empty()) r.title = fmt::format("Sala de {}", contas[s.conta].nick);
        r.map = limpo(texto_de(o, "map"), kMaxCampo);
        if (r.map.empty()) r.map = "arena";
        r.mode = limpo(texto_de(o, "mode"), kMaxCampo);
        if (r.mode.empty()) r.mode = "dm";
        r.kills = inteiro_em(em(o, "kills"), 60, 1, 999);
        r.time = inteiro_em(em(o, "time"), 10, 1, 60);
        r.roteiro = inteiro_em(em(o, "roteiro"), std::clamp<std::int64_t>(cfg.roteirizados, 0, kMaxFalsos), 0, kMaxFalsos);
        // A number of bots alternates their sides, the first on side 0.
        const std::int64_t bots = inteiro_em(em(o, "bots"), 0, 0, kMaxFalsos - r.roteiro);
        r.bots = {(bots + 1) / 2, bots / 2};
        r.host = s.sid;
        Sala& nova = salas.emplace(r.id, std::move(r)).first->second;
        entrar(s, nova);
        difundir_sala(nova);
    }

    void juntar(LinkId id, Sessao& s, const lib::Json& m) {
        // The id as the lists give it: an integer, or its decimal text.
        const lib::Json& v = em(m, "id");
        std::optional<std::int64_t> sala;
        if (v.is_number_integer()) sala = inteiro_em(v, -1, INT64_MIN, INT64_MAX);
        else if (v.is_string()) sala = lib::parse_i64(lib::trim(v.get<std::string>()));
        auto it = sala ? salas.find(*sala) : salas.end();
        if (it == salas.end()) return erro(id, "Sala não encontrada.");
        Sala& r = it->second;
        if (s.sala == r.id) return difundir_sala(r);
        if (r.jogando) return erro(id, "A partida desta sala já começou.");
        if (r.membros.size() >= kMaxMembros) return erro(id, "Sala cheia.");
        sair_da_sala(s);
        entrar(s, r);
        difundir_sala(r);
    }

    void ajustar(LinkId id, Sessao& s, const lib::Json& m) {
        Sala* r = sala_de(s);
        if (!r) return erro(id, "Você não está numa sala.");
        for (Membro& mb : r->membros) {
            if (mb.sid != s.sid) continue;
            if (const lib::Json& ready = em(m, "ready"); ready.is_boolean()) mb.ready = ready.get<bool>();
            if (const lib::Json& team = em(m, "team"); team.is_number_integer()) mb.team = inteiro_em(team, 0, 0, 1);
        }
        difundir_sala(*r);
    }

    void comecar(LinkId id, Sessao& s) {
        Sala* r = sala_de(s);
        if (!r) return erro(id, "Você não está numa sala.");
        if (r->host != s.sid) return erro(id, "Só o dono da sala pode começar.");
        r->jogando = true;
        r->partida.emplace();
        r->partida->criada = lib::relogio()->agora();
        for (const Membro& mb : r->membros) r->partida->jogadores[mb.sid] = Jogador{};
        por_falsos(*r);
        const std::string u = fmt::format("wss://{}/b1", cfg.host_batalha);
        for (const Membro& mb : r->membros) {
            Sessao& o = sessoes.at(mb.sid);
            if (o.bilhete) bilhetes.erase(*o.bilhete);
            o.bilhete = "bk" + aleatorio_hex(12);
            bilhetes[*o.bilhete] = o.sid;
            o.em_batalha = true;
            lib::Json start = msg("start");
            start["battle"] = lib::Json{{"u", u}, {"k", *o.bilhete}};
            para_sessao(o, start);
        }
        difundir_sala(*r);
    }

    // The host sets the room's bots per side: "bots" [side 0, side 1], within the room's room
    // for players the server adds. Not once its match started.
    void configurar(LinkId id, Sessao& s, const lib::Json& m) {
        Sala* r = sala_de(s);
        if (!r) return erro(id, "Você não está numa sala.");
        if (r->host != s.sid) return erro(id, "Só o dono da sala pode mudar a sala.");
        if (r->jogando) return erro(id, "A partida desta sala já começou.");
        const lib::Json& b = em(m, "bots");
        if (!b.is_array() || b.size() != 2 || !b[0].is_number_integer() || !b[1].is_number_integer())
            return erro(id, "Bots inválidos.");
        const std::int64_t livres = kMaxFalsos - r->roteiro;
        const std::array<std::int64_t, 2> pedidos{inteiro_em(b[0], 0, 0, livres), inteiro_em(b[1], 0, 0, livres)};
        if (pedidos[0] + pedidos[1] > livres) return erro(id, "Bots demais para esta sala.");
        r->bots = pedidos;
        difundir_sala(*r);
    }

    // An item equipped on the account (a code or an id, as a JSON string); the answer is the
    // account, with the request's "req" when it has one.
    void equipar(LinkId id, Sessao& s, const lib::Json& m) {
        const lib::Json& item = em(m, "item");
        const std::string codigo = item.is_string() ? limpo(item.get<std::string>(), kMaxCampo) : std::string();
        Conta& c = contas[s.conta];
        if (codigo.empty()) return erro(id, "Item inválido.");
        if (!c.equipados.contains(codigo) && c.equipados.size() >= kMaxEquipados)
            return erro(id, "Itens equipados demais.");
        c.equipados.insert(codigo);
        lib::Json resposta{{"t", "acct"}};
        if (const lib::Json& req = em(m, "req"); req.is_number_integer()) resposta["req"] = req;
        resposta["acct"] = conta_json(s);
        enviar(id, std::move(resposta));
    }

    void chat(LinkId id, Sessao& s, const lib::Json& m) {
        const std::string texto = limpo(texto_de(m, "text"), kMaxChat);
        if (texto.empty()) return;
        Conta& conta = contas[s.conta];
        if (texto == "/app") {
            if (conta.codigo) por_codigo.erase(*conta.codigo);
            std::string codigo = novo_codigo();
            while (por_codigo.contains(codigo)) codigo = novo_codigo();
            conta.codigo = codigo;
            por_codigo[codigo] = s.conta;
            enviar(id, lib::Json{{"t", "chat"},
                                 {"nick", "Tarvix"},
                                 {"text", fmt::format("Código do app: {}", codigo)},
                                 {"team", false},
                                 {"tm", 0},
                                 {"whisper", true},
                                 {"audio", false}});
            return;
        }
        const bool so_time = em(m, "team").is_boolean() && em(m, "team").get<bool>();
        const Sala* r = sala_de(s);
        std::int64_t time = 0;
        if (r)
            for (const Membro& mb : r->membros)
                if (mb.sid == s.sid) time = mb.team;
        const lib::Json linha{{"t", "chat"}, {"nick", conta.nick}, {"text", texto}, {"team", so_time},
                              {"tm", time},  {"whisper", false},   {"audio", false}};
        const bool batalha = links.at(id).batalha;
        for (auto& [sid, o] : sessoes) {
            const std::optional<LinkId> destino = batalha ? o.batalha : o.lobby;
            if (!destino || o.sala != s.sala) continue;
            if (so_time && r) {
                const auto mb = std::find_if(r->membros.begin(), r->membros.end(),
                                             [&](const Membro& x) { return x.sid == o.sid; });
                if (mb == r->membros.end() || mb->team != time) continue;
            }
            enviar(*destino, linha);
        }
    }

    // ---- The match (battle links) ----
    Jogador* jogador_de(Sala& r, const std::string& sid) {
        if (!r.partida) return nullptr;
        auto it = r.partida->jogadores.find(sid);
        return it == r.partida->jogadores.end() ? nullptr : &it->second;
    }
    // The session of a player id in the room's match.
    Sessao* sessao_do_jogador(Sala& r, std::string_view jogador) {
        if (!r.partida) return nullptr;
        for (auto& [sid, j] : r.partida->jogadores)
            if (Sessao* o = sessao(sid); o && o->jogador == jogador) return o;
        return nullptr;
    }
    void para_partida(Sala& r, const lib::Json& m, const std::string& exceto = {}) {
        if (!r.partida) return;
        for (const auto& [sid, j] : r.partida->jogadores) {
            const Sessao* o = sessao(sid);
            if (sid != exceto && o && o->batalha) enviar(*o->batalha, m);
        }
    }
    std::int64_t time_de(const Sala& r, const std::string& sid) const {
        for (const Membro& mb : r.membros)
            if (mb.sid == sid) return mb.team;
        return 0;
    }
    // Team scores: the kills of each side.
    lib::Json placar(const Sala& r) const {
        std::array<std::int64_t, 2> p{};
        for (const auto& [sid, j] : r.partida->jogadores) p[time_de(r, sid) == 1 ? 1 : 0] += j.kills;
        for (const Falso& f : r.partida->falsos) p[f.team == 1 ? 1 : 0] += f.j.kills;
        return lib::Json::array({p[0], p[1]});
    }
    static double segundos(lib::Instante t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    }
    lib::Json ents(const Sala& r) const {
        lib::Json out = lib::Json::array();
        for (const auto& [sid, j] : r.partida->jogadores) {
            const Sessao& o = sessoes.at(sid);
            out.push_back(lib::Json{{"id", o.jogador},   {"name", contas[o.conta].nick}, {"team", time_de(r, sid)},
                                    {"kills", j.kills},  {"deaths", j.deaths},          {"rank", 1},
                                    {"weapon", "m4a1"}, {"bot", false}});
        }
        for (const Falso& f : r.partida->falsos) {
            lib::Json e{{"id", f.id},         {"name", f.nick},   {"team", f.team},   {"kills", f.j.kills},
                        {"deaths", f.j.deaths}, {"rank", 1},        {"weapon", "m4a1"}, {"bot", !f.dono.empty()}};
            if (!f.dono.empty()) e["owner"] = f.dono;
            out.push_back(std::move(e));
        }
        return out;
    }

    void enviar_game(LinkId id, Sessao& s, Sala& r) {
        const lib::Instante agora = lib::relogio()->agora();
        if (s.chave_relay.empty()) s.chave_relay = aleatorio_hex(12);
        enviar(id, lib::Json{{"t", "srly"}, {"u", "/rly"}, {"k", s.chave_relay}});
        lib::Json g = lib::Json::object();
        g["map"] = r.map;
        g["mode"] = r.mode;
        g["kills"] = r.kills;
        g["time"] = r.time;
        g["ents"] = ents(r);
        g["score"] = placar(r);
        lib::Json brk = lib::Json::object();
        for (const auto& [q, d] : r.partida->quebras) brk[q] = d;
        g["brk"] = std::move(brk);
        if (r.partida->fim) g["ends"] = segundos(*r.partida->fim);
        lib::Json m = msg("game");
        m["you"] = s.jogador;
        m["now"] = segundos(agora);
        m["game"] = std::move(g);
        enviar(id, m);
        // The room's bots run on one client: the host named after the roster.
        for (const Falso& f : r.partida->falsos)
            if (!f.dono.empty()) return enviar(id, lib::Json{{"t", "host"}, {"id", f.dono}});
    }

    void nascer(Sala& r, const Sessao& o, Jogador& j) {
        j.hp = kVidaCheia;
        j.morto = false;
        j.renasce.reset();
        para_partida(r, lib::Json{{"t", "spawn"}, {"id", o.jogador}});
    }

    // ---- Scripted players and hosted bots ----
    Falso* falso(Sala& r, std::string_view id) {
        if (!r.partida) return nullptr;
        for (Falso& f : r.partida->falsos)
            if (f.id == id) return &f;
        return nullptr;
    }
    Jogador* jogador_por_id(Sala& r, std::string_view id) {
        if (Sessao* o = sessao_do_jogador(r, id)) return jogador_de(r, o->sid);
        if (Falso* f = falso(r, id)) return &f->j;
        return nullptr;
    }
    // The room's scripted players (on the side the host is not on, each with a loop of its
    // own across the middle of the map) and its bots, given to the host to run.
    void por_falsos(Sala& r) {
        const std::int64_t contra = time_de(r, r.host) == 1 ? 0 : 1;
        const std::string dono = sessoes.at(r.host).jogador;
        for (std::int64_t i = 0; i < r.roteiro; ++i) {
            Falso f;
            f.id = fmt::format("r{}", i + 1);
            f.nick = fmt::format("Roteiro {}", i + 1);
            f.team = contra;
            f.centro = {-6.0f + 6.0f * static_cast<float>(i % 3), i < 3 ? 0.0f : -8.0f};
            f.angulo = static_cast<float>(i);
            r.partida->falsos.push_back(std::move(f));
        }
        std::int64_t numero = 0;
        for (std::int64_t time = 0; time < 2; ++time)
            for (std::int64_t i = 0; i < r.bots[static_cast<std::size_t>(time)]; ++i) {
                Falso f;
                f.id = fmt::format("b{}", ++numero);
                f.nick = fmt::format("Bot {}", numero);
                f.team = time;
                f.dono = dono;
                r.partida->falsos.push_back(std::move(f));
            }
    }
    void nascer_falso(Sala& r, Falso& f) {
        f.j.hp = kVidaCheia;
        f.j.morto = false;
        f.j.renasce.reset();
        para_partida(r, lib::Json{{"t", "spawn"}, {"id", f.id}});
    }
    // One step of a scripted player: along its loop while alive, a state frame every 50 ms to
    // every player, and at its rhythm a shot (turned to the nearest enemy) that every third
    // time hits.
    void roteiro(Sala& r, Falso& f, lib::Instante agora) {
        if (f.proximo_quadro && agora < *f.proximo_quadro) return;
        const float passo = std::chrono::duration<float>(kQuadroRoteiro).count();
        f.proximo_quadro = agora + kQuadroRoteiro;
        if (f.j.morto) return;
        f.angulo += kVelocidade / kRaioVolta * passo;
        const float x = f.centro[0] + kRaioVolta * std::cos(f.angulo);
        const float z = f.centro[1] + kRaioVolta * std::sin(f.angulo);
        // Walking along the loop: the velocity is (-sin, cos) of the angle; forward is (-sin yaw, -cos yaw).
        f.yaw = std::atan2(std::sin(f.angulo), -std::cos(f.angulo));
        f.j.pos = std::array<float, 3>{x, 0, z};

        Partida& p = *r.partida;
        if (!f.proximo_tiro) f.proximo_tiro = agora + kRitmoTiro;
        if (agora >= *f.proximo_tiro) {
            f.proximo_tiro = agora + kRitmoTiro;
            atirar_roteiro(r, f);
        }

        net::StateEntry e;
        e.id = f.id;
        e.text = "m4a1";
        e.b = -1;
        e.x = x;
        e.z = z;
        e.yaw = f.yaw;
        e.flag1 = true;
        e.flag2 = true;
        const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
        f.j.carimbo = std::max(std::floor(ms), f.j.carimbo + 1);
        const net::Bytes corpo = net::encode_state_message(f.j.carimbo, {e});
        std::string reg;
        reg.push_back(1);
        reg.push_back(static_cast<char>(f.id.size()));
        reg += f.id;
        reg.append(reinterpret_cast<const char*>(corpo.data() + 1), corpo.size() - 1);
        for (const auto& [sid, o] : p.jogadores) {
            const Sessao* x2 = sessao(sid);
            if (!x2) continue;
            if (const std::optional<LinkId> para = x2->relay ? x2->relay : x2->batalha)
                saida.push_back({*para, reg, false, 1000, true});
        }
    }
    void atirar_roteiro(Sala& r, Falso& f) {
        Partida& p = *r.partida;
        const std::array<float, 3> eu = *f.j.pos;
        Sessao* alvo = nullptr;
        float melhor = kAlcanceTiro;
        for (auto& [sid, j] : p.jogadores) {
            Sessao* o = sessao(sid);
            if (!o || j.morto || !j.pos || time_de(r, sid) == f.team) continue;
            const float d = std::hypot((*j.pos)[0] - eu[0], (*j.pos)[1] - eu[1], (*j.pos)[2] - eu[2]);
            if (d < melhor) {
                melhor = d;
                alvo = o;
            }
        }
        if (!alvo) return;
        Jogador& j = *jogador_de(r, alvo->sid);
        const std::array<float, 3> o{eu[0], eu[1] + kOlhos, eu[2]};
        std::array<float, 3> d{(*j.pos)[0] - o[0], (*j.pos)[1] + 1.2f - o[1], (*j.pos)[2] - o[2]};
        const float l = std::max(std::hypot(d[0], d[1], d[2]), 0.001f);
        for (float& c : d) c /= l;
        f.yaw = std::atan2(-d[0], -d[2]);
        const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
        para_partida(r, lib::Json{{"t", "fx"}, {"k", "shot"}, {"id", f.id}, {"ts", std::floor(ms)},
                                  {"o", {o[0], o[1], o[2]}}, {"d", {d[0], d[1], d[2]}}, {"w", "m4a1"}, {"from", f.id}});
        if (++f.tiros % 3 == 0) ferir(r, f.j, f.id, j, alvo->jogador, kDanoRoteiro, false, false, lib::Json("m4a1"));
    }

    // Every member still in the match loaded (or, once the wait ran out, at least one):
    // spawns of those loaded, the first round with its freeze, the clock. The others spawn
    // when their "loaded" comes.
    void comecar_se_todos(Sala& r, bool espera_acabou = false) {
        Partida& p = *r.partida;
        if (p.inicio || p.jogadores.empty()) return;
        const auto prontos = std::count_if(p.jogadores.begin(), p.jogadores.end(),
                                           [](const auto& par) { return par.second.carregou; });
        if (prontos == 0 || (!espera_acabou && prontos < static_cast<std::ptrdiff_t>(p.jogadores.size()))) return;
        const lib::Instante agora = lib::relogio()->agora();
        p.inicio = agora + cfg.congelamento;
        p.fim = *p.inicio + std::chrono::minutes(r.time);
        p.rodada = 1;
        for (auto& [sid, j] : p.jogadores)
            if (j.carregou) nascer(r, sessoes.at(sid), j);
        for (Falso& f : p.falsos) nascer_falso(r, f);
        const auto congela = std::chrono::duration<double>(cfg.congelamento).count();
        para_partida(r, lib::Json{{"t", "round"}, {"n", p.rodada}, {"score", placar(r)}, {"el", -congela}});
        para_partida(r, lib::Json{{"t", "go"}, {"left", std::chrono::duration<double>(*p.fim - agora).count()}});
    }

    void carregou(Sala& r, Sessao& s, Jogador& j) {
        j.carregou = true;
        Partida& p = *r.partida;
        if (!p.inicio) return comecar_se_todos(r);
        // A late arrival (a reload after a new "game") joins the running match.
        nascer(r, s, j);
        if (s.batalha && p.fim) {
            const double falta = std::chrono::duration<double>(*p.fim - lib::relogio()->agora()).count();
            enviar(*s.batalha, lib::Json{{"t", "go"}, {"left", std::max(0.0, falta)}});
        }
    }

    bool em_jogo_agora(const Partida& p) const {
        return p.inicio && !p.acabou && lib::relogio()->agora() >= *p.inicio;
    }

    // The shooter computes the damage by weapon, part, armour and head shot; the server bounds
    // it, keeps the health and decides the death.
    void acerto(Sala& r, Sessao& s, const lib::Json& m) {
        Partida& p = *r.partida;
        if (!em_jogo_agora(p)) return;
        // The shooter: the sender itself, or a bot it runs for the room.
        const std::string de = texto_de(m, "from");
        Jogador* atirador = nullptr;
        if (de == s.jogador) atirador = jogador_de(r, s.sid);
        else if (Falso* f = falso(r, de); f && !f->dono.empty() && f->dono == s.jogador) atirador = &f->j;
        lib::Json alvo_id = em(m, "target");
        if (alvo_id.is_null()) alvo_id = em(m, "targ");
        if (!atirador || atirador->morto || !alvo_id.is_string()) return;
        const std::string alvo = alvo_id.get<std::string>();
        Jogador* j = jogador_por_id(r, alvo);
        if (!j) return;
        const lib::Json& d = em(m, "dmg");
        const double dano = d.is_number() ? std::clamp(d.get<double>(), 0.0, kMaxDanoPorAcerto) : 0.0;
        const bool cabeca = em(m, "head").is_boolean() && em(m, "head").get<bool>();
        const bool capacete = em(m, "helm").is_boolean() && em(m, "helm").get<bool>();
        ferir(r, *atirador, de, *j, alvo, dano, cabeca, capacete,
              em(m, "w").is_string() || em(m, "w").is_number() ? em(m, "w") : lib::Json(""));
    }

    // The server keeps the health and decides the death: "hp" to everyone, then "kill".
    void ferir(Sala& r, Jogador& atirador, const std::string& de, Jogador& j, const std::string& alvo, double dano,
               bool cabeca, bool capacete, const lib::Json& arma) {
        if (j.morto) return;
        const auto pontos = static_cast<std::int64_t>(std::ceil(dano));
        j.hp = std::max<std::int64_t>(0, j.hp - pontos);
        if (&j != &atirador) atirador.dmg += pontos;
        para_partida(r, lib::Json{{"t", "hp"}, {"id", alvo}, {"hp", j.hp}, {"from", de}, {"helm", capacete}});
        if (j.hp > 0) return;
        j.morto = true;
        j.renasce = lib::relogio()->agora() + kRenascer;
        ++j.deaths;
        if (&j != &atirador) {
            ++atirador.kills;
            if (cabeca) ++atirador.heads;
        }
        para_partida(r, lib::Json{{"t", "kill"},
                                  {"victim", alvo},
                                  {"killer", de},
                                  {"w", arma},
                                  {"head", cabeca},
                                  {"kc", 0},
                                  {"score", placar(r)}});
        if (&j != &atirador && atirador.kills >= r.kills) terminar(r);
    }

    void curar(Sala& r, Sessao& s, const lib::Json& m) {
        Partida& p = *r.partida;
        Jogador* quem = jogador_de(r, s.sid);
        if (!em_jogo_agora(p) || !quem || quem->morto) return;
        const lib::Json& alvo_id = em(m, "target");
        Sessao* alvo = alvo_id.is_string() ? sessao_do_jogador(r, alvo_id.get<std::string>()) : nullptr;
        if (!alvo) return;
        Jogador& j = *jogador_de(r, alvo->sid);
        if (j.morto) return;
        j.hp = kVidaCheia;
        para_partida(r, lib::Json{{"t", "hp"}, {"id", alvo->jogador}, {"hp", j.hp}, {"heal", true}});
    }

    void terminar(Sala& r) {
        Partida& p = *r.partida;
        if (p.acabou) return;
        p.acabou = true;
        lib::Json linhas = lib::Json::array();
        for (const auto& [sid, j] : p.jogadores) {
            const Sessao& o = sessoes.at(sid);
            linhas.push_back(lib::Json{{"id", o.jogador}, {"name", contas[o.conta].nick}, {"team", time_de(r, sid)},
                                       {"kills", j.kills}, {"deaths", j.deaths}, {"assists", 0}, {"heads", j.heads},
                                       {"dmg", j.dmg}, {"rank", 1}, {"missions", 0}});
        }
        lib::Json fim = msg("end");
        fim["ents"] = std::move(linhas);
        fim["score"] = placar(r);
        para_partida(r, fim);
    }

    void mensagem_de_partida(LinkId id, Sessao& s, const std::string& t, const lib::Json& m) {
        Sala* r = sala_de(s);
        if (t == "leavegame") return voltou_da_batalha(s);
        if (!r || !r->partida) return;
        Jogador* j = jogador_de(*r, s.sid);
        if (!j) return;
        if (t == "ingame") {
            s.ingame = true;
            return enviar_game(id, s, *r);
        }
        if (t == "loaded") return carregou(*r, s, *j);
        if (r->partida->acabou) return;
        if (t == "hit") return acerto(*r, s, m);
        if (t == "heal") return curar(*r, s, m);
        if (t == "fx") {
            lib::Json copia = m;
            copia["from"] = s.jogador;
            return para_partida(*r, copia, s.sid);
        }
        if (t == "brk") {
            const std::string q = limpo(texto_de(m, "id"), kMaxCampo);
            const lib::Json& d = em(m, "dmg");
            const double dano = d.is_number() ? std::clamp(d.get<double>(), 0.0, kMaxDanoPorAcerto) : 0.0;
            if (q.empty()) return;
            auto& quebras = r->partida->quebras;
            if (quebras.contains(q) || quebras.size() < kMaxQuebras) quebras[q] += dano;
            // Everyone, the sender included: its own copy breaks by the server's word.
            return para_partida(*r, lib::Json{{"t", "brk"}, {"id", q}, {"d", dano}, {"by", s.jogador}});
        }
    }

    void relogio_das_partidas() {
        const lib::Instante agora = lib::relogio()->agora();
        for (auto& [id, r] : salas) {
            if (r.partida && !r.partida->inicio && !r.partida->acabou && agora - r.partida->criada >= cfg.espera_carga)
                comecar_se_todos(r, true);
            if (!r.partida || !r.partida->inicio || r.partida->acabou) continue;
            Partida& p = *r.partida;
            for (auto& [sid, j] : p.jogadores)
                if (j.morto && j.renasce && agora >= *j.renasce) nascer(r, sessoes.at(sid), j);
            for (Falso& f : p.falsos)
                if (f.j.morto && f.j.renasce && agora >= *f.j.renasce) nascer_falso(r, f);
            if (agora >= *p.inicio)
                for (Falso& f : p.falsos)
                    if (f.dono.empty() && !p.acabou) roteiro(r, f, agora);
            if (p.fim && agora >= *p.fim) terminar(r);
        }
    }

    // A client's state message (kind 1: time, count, entries) as a server record of its
    // player: kind, sender, a stamp above the sender's last, the entries as they came.
    void estado(Sessao& s, std::string_view dados) {
        Sala* r = sala_de(s);
        if (!r || !r->partida || r->partida->acabou || dados.size() < 10 || dados.size() > kMaxEstado) return;
        Jogador* j = jogador_de(*r, s.sid);
        if (!j || static_cast<std::uint8_t>(dados[0]) != 1 || s.jogador.size() > 255) return;
        double t = 0;
        std::memcpy(&t, dados.data() + 1, sizeof t);
        if (!std::isfinite(t)) return;
        t = std::max(t, j->carimbo + 1);
        j->carimbo = t;
        std::string reg;
        reg.reserve(dados.size() + s.jogador.size() + 2);
        reg.push_back(1);
        reg.push_back(static_cast<char>(s.jogador.size()));
        reg += s.jogador;
        reg.append(reinterpret_cast<const char*>(&t), sizeof t);
        reg.append(dados.substr(9));
        // Only a message that decodes whole, with its count of entries, goes on.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(reg.data()), reg.size());
        const auto quadro = net::decode_frame_record(bytes, 0);
        if (!quadro || quadro->entries.size() != static_cast<std::uint8_t>(dados[9])) return;
        for (const net::StateEntry& e : quadro->entries) {
            if (e.id == s.jogador) j->pos = std::array<float, 3>{e.x, e.y, e.z};
            else if (Falso* f = falso(*r, e.id); f && f->dono == s.jogador) f->j.pos = std::array<float, 3>{e.x, e.y, e.z};
        }
        for (const auto& [sid, o] : r->partida->jogadores) {
            const Sessao* x = sessao(sid);
            if (sid == s.sid || !x) continue;
            if (const std::optional<LinkId> para = x->relay ? x->relay : x->batalha)
                saida.push_back({*para, reg, false, 1000, true});
        }
    }

    lib::Json conta_json(const Sessao& s) const {
        const Conta& c = contas[s.conta];
        lib::Json equip = lib::Json::object();
        for (const std::string& item : c.equipados) equip[item] = true;
        return lib::Json{{"name", c.nick}, {"cash", 0},     {"gold", 0},    {"cross", false}, {"staff", false},
                         {"stats", lib::Json{{"exp", 0}, {"base", 0}, {"next", 100}, {"rank", 1}}},
                         {"owned", lib::Json::object()}, {"pending", lib::Json::object()}, {"equip", std::move(equip)}};
    }

    void mensagem(LinkId id, Link& l, const lib::Json& m) {
        const std::string t = texto_de(m, "t");
        if (!l.pronto) {
            if (t == "hello" && !l.batalha) return hello(id, l, m);
            if (t == "resume") return resume(id, l, m);
            fechar(id, 4002, "primeira mensagem invalida");
            return;
        }
        Sessao* s = sessao(l.sid);
        if (!s || t == "po") return;
        if (t == "chat") return chat(id, *s, m);
        if (t == "acct") return enviar(id, lib::Json{{"t", "acct"}, {"acct", conta_json(*s)}});
        if (t == "equip") return equipar(id, *s, m);
        if (l.batalha) return mensagem_de_partida(id, *s, t, m);
        if (t == "rooms") return enviar(id, lista_salas());
        if (t == "create") return criar(id, *s, m);
        if (t == "join") return juntar(id, *s, m);
        if (t == "set") return ajustar(id, *s, m);
        if (t == "start") return comecar(id, *s);
        if (t == "cfg") return configurar(id, *s, m);
        if (t == "leave") return sair_da_sala(*s);
        if (t == "leavegame") return voltou_da_batalha(*s);
    }
};

Servidor::Servidor(Config c) : e_(std::make_unique<Estado>()) { e_->cfg = std::move(c); }
Servidor::~Servidor() = default;

std::vector<Envio> Servidor::abrir(LinkId id, std::string_view caminho, std::string_view consulta) {
    std::lock_guard g(m_);
    constexpr std::string_view kRelay = "/rly";
    if (caminho.ends_with(kRelay) && caminho_de_batalha(caminho.substr(0, caminho.size() - kRelay.size()))) {
        std::string chave;
        for (std::string_view resto = consulta; !resto.empty();) {
            const std::string_view par = resto.substr(0, resto.find('&'));
            if (par.starts_with("k=")) chave = std::string(par.substr(2));
            resto.remove_prefix(std::min(resto.size(), par.size() + 1));
        }
        for (auto& [sid, s] : e_->sessoes) {
            if (chave.empty() || s.chave_relay != chave || !s.batalha) continue;
            if (s.relay) e_->fechar(*s.relay, 4000, "substituida");
            s.relay = id;
            e_->links[id] = Estado::Link{true, true, sid, true};
            return std::exchange(e_->saida, {});
        }
        e_->links[id] = Estado::Link{true, false, {}, true};
        e_->fechar(id, 4003, "chave invalida");
        return std::exchange(e_->saida, {});
    }
    e_->links[id] = Estado::Link{caminho_de_batalha(caminho), false, {}, false};
    return {};
}

namespace {

// Texts for one link in one step go as one batch, in order.
std::vector<Envio> em_lotes(std::vector<Envio> saida) {
    std::vector<Envio> out;
    std::map<LinkId, std::size_t> lote;   // link -> index in `out` of its batch
    for (Envio& e : saida) {
        // A relay offer goes alone: the client's transport takes it only outside a batch.
        const bool sozinha = e.texto.starts_with(R"({"t":"srly")");
        if (e.fechar || e.binario || sozinha) {
            lote.erase(e.para);
            out.push_back(std::move(e));
            continue;
        }
        auto it = lote.find(e.para);
        if (it == lote.end()) {
            lote[e.para] = out.size();
            out.push_back(std::move(e));
            continue;
        }
        Envio& b = out[it->second];
        auto primeira = lib::parse_json(b.texto);
        auto esta = lib::parse_json(e.texto);
        if (!primeira || !esta) continue;
        if (lib::json_str(*primeira, "t") != "sts") {
            lib::Json sts = msg("sts");
            sts["l"] = lib::Json::array({std::move(*primeira)});
            *primeira = std::move(sts);
        }
        (*primeira)["l"].push_back(std::move(*esta));
        b.texto = lib::json_dump(*primeira);
    }
    return out;
}

}  // namespace

std::vector<Envio> Servidor::texto(LinkId id, std::string_view dados) {
    std::lock_guard g(m_);
    auto it = e_->links.find(id);
    if (it == e_->links.end()) return {};
    auto j = lib::parse_json(dados);
    if (j && j->is_object() && !it->second.relay) e_->mensagem(id, it->second, *j);
    return em_lotes(std::exchange(e_->saida, {}));
}

std::vector<Envio> Servidor::fechou(LinkId id) {
    std::lock_guard g(m_);
    auto it = e_->links.find(id);
    if (it == e_->links.end()) return {};
    const Estado::Link l = it->second;
    e_->links.erase(it);
    std::erase(e_->batalhas, id);
    if (Estado::Sessao* s = e_->sessao(l.sid)) {
        if (l.relay && s->relay == id) s->relay.reset();
        if (!l.relay && l.batalha && s->batalha == id) {
            s->batalha.reset();
            s->ingame = false;
        }
        if (!l.batalha && s->lobby == id) {
            s->lobby.reset();
            e_->sair_da_sala_se_esperando(*s);
        }
    }
    return em_lotes(std::exchange(e_->saida, {}));
}

std::vector<Envio> Servidor::binario(LinkId id, std::string_view dados) {
    std::lock_guard g(m_);
    auto it = e_->links.find(id);
    if (it == e_->links.end() || !it->second.batalha || !it->second.pronto) return {};   // relay links count
    if (Estado::Sessao* s = e_->sessao(it->second.sid)) e_->estado(*s, dados);
    return std::exchange(e_->saida, {});
}

std::vector<Envio> Servidor::passo() {
    std::lock_guard g(m_);
    e_->relogio_das_partidas();
    return em_lotes(std::exchange(e_->saida, {}));
}

std::optional<std::int64_t> Servidor::vida(std::string_view jogador) const {
    std::lock_guard g(m_);
    for (auto& [id, r] : e_->salas)
        if (Estado::Sessao* s = e_->sessao_do_jogador(r, jogador))
            if (auto* j = e_->jogador_de(r, s->sid); j && r.partida->inicio) return j->hp;
    return std::nullopt;
}

std::vector<Envio> Servidor::tique() {
    std::lock_guard g(m_);
    const std::uint64_t n = ++e_->proximo_pg;
    for (const auto& [id, l] : e_->links)
        if (l.pronto && !l.relay) e_->enviar(id, lib::Json{{"t", "pg"}, {"s", n}});
    return std::exchange(e_->saida, {});
}

std::vector<LinkId> Servidor::links_de_batalha() const {
    std::lock_guard g(m_);
    return e_->batalhas;
}

std::size_t Servidor::em_jogo() const {
    std::lock_guard g(m_);
    return static_cast<std::size_t>(
        std::count_if(e_->sessoes.begin(), e_->sessoes.end(), [](const auto& p) { return p.second.ingame; }));
}

std::size_t Servidor::salas() const {
    std::lock_guard g(m_);
    return e_->salas.size();
}

Servidor::Contagens Servidor::contagens() const {
    std::lock_guard g(m_);
    Contagens c;
    for (const auto& [sid, s] : e_->sessoes) {
        if (!s.lobby && !s.batalha) continue;
        ++c.online;
        if (s.em_batalha) ++c.jogando;
    }
    c.salas = static_cast<std::int64_t>(e_->salas.size());
    return c;
}

std::size_t Servidor::contas() const {
    std::lock_guard g(m_);
    return e_->contas.size();
}

}  // namespace jogo
