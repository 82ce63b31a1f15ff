// The lobby of the game server: the room list, creating, joining and leaving rooms, the
// members' settings, the start of a room's match, items equipped and chat.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "pacote_servico.hpp"

namespace jogo {

namespace {

// Banned classes a room keeps (there are five classes).
constexpr std::size_t kMaxBanidas = 8;
// A room's own round length, in seconds, within these bounds.
constexpr std::int64_t kRodadaMin = 10, kRodadaMax = 3600;

// The rules a new room keeps from its create message, each bounded, every other value the
// default: the slots a member may use (a false one is locked), the special mode, the tag
// rule, the fun mode, the banned classes and the spectating flags.
lib::Json regras_da_sala(const lib::Json& o) {
    lib::Json lock = lib::Json::object();
    for (const char* l : {"p", "s", "k", "t"}) {
        const lib::Json& v = em(em(o, "lock"), l);
        lock[l] = v.is_boolean() ? v.get<bool>() : true;
    }
    auto texto_ou_falso = [&](std::string_view chave) {
        const std::string t = limpo(texto_de(o, chave), kMaxCampo);
        return t.empty() ? lib::Json(false) : lib::Json(t);
    };
    lib::Json ban = lib::Json::array();
    if (const lib::Json& b = em(o, "ban"); b.is_array())
        for (const lib::Json& item : b) {
            if (ban.size() >= kMaxBanidas) break;
            if (std::string t = item.is_string() ? limpo(item.get<std::string>(), kMaxCampo) : ""; !t.empty()) ban.push_back(t);
        }
    lib::Json obs = lib::Json::object();
    for (const char* f : {"tp", "fc", "en", "hp"}) {
        const lib::Json& v = em(em(o, "obs"), f);
        obs[f] = v.is_boolean() && v.get<bool>();
    }
    return lib::Json{{"lock", std::move(lock)}, {"sp", texto_ou_falso("sp")},   {"tag", texto_ou_falso("tag")},
                     {"fun", limpo(texto_de(o, "fun"), kMaxCampo)}, {"ban", std::move(ban)}, {"obs", std::move(obs)}};
}

}  // namespace

lib::Json Servidor::Estado::sala_json(const Sala& r) const {
    lib::Json membros = lib::Json::array();
    for (const Membro& m : r.membros) {
        const Sessao* s = achar(m.sid);
        if (!s) continue;
        membros.push_back(lib::Json{{"id", s->jogador}, {"nick", nick_de(m.sid)}, {"team", m.team},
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
    j["host"] = nick_de(r.host);
    j["members"] = std::move(membros);
    j["bots"] = lib::Json::array({r.bots[0], r.bots[1]});
    j["roteiro"] = r.roteiro;
    j["habilidade"] = r.habilidade;
    j["rodada"] = r.rodada ? lib::Json(r.rodada->count()) : lib::Json();
    // A room made without a create message (the royale's queue) shows the defaults.
    static const lib::Json kPadrao = regras_da_sala(lib::Json());
    const lib::Json& regras = r.regras.is_object() ? r.regras : kPadrao;
    for (auto it = regras.begin(); it != regras.end(); ++it) j[it.key()] = it.value();
    j["pw"] = false;
    j["players"] = fmt::format("{}/{}", r.membros.size(), kMaxMembros);
    j["state"] = r.jogando ? "Jogando" : "Esperando";
    return j;
}

void Servidor::Estado::difundir_sala(const Sala& r) {
    lib::Json m = msg("room");
    m["room"] = sala_json(r);
    for (const Membro& mb : r.membros)
        if (const Sessao* s = achar(mb.sid)) para_sessao(*s, m);
}

lib::Json Servidor::Estado::lista_salas() const {
    lib::Json lista = lib::Json::array();
    for (const auto& [id, r] : salas)
        if (!r.fila)
            lista.push_back(lib::Json{{"id", r.id},
                                  {"reg", "am"},
                                  {"mode", r.mode},
                                  {"map", r.map},
                                  {"title", r.title},
                                  {"state", r.jogando ? "Jogando" : "Esperando"},
                                  {"players", fmt::format("{}/{}", r.membros.size(), kMaxMembros)},
                                  {"kills", r.kills},
                                  {"hostNick", nick_de(r.host)},
                                  {"time", r.time},
                                  {"pw", false}});
    // The players online, as many as a list shows.
    lib::Json online = lib::Json::array();
    for (const auto& [sid, s] : sessoes)
        if (s.lobby && online.size() < kMaxOnline) online.push_back(lib::Json{{"nick", nick_de(sid)}, {"rank", patente_de(s)}});
    lib::Json m = msg("rooms");
    m["list"] = std::move(lista);
    m["online"] = std::move(online);
    return m;
}

Servidor::Estado::Sala* Servidor::Estado::sala_de(const Sessao& s) {
    if (!s.sala) return nullptr;
    auto it = salas.find(*s.sala);
    return it == salas.end() ? nullptr : &it->second;
}

void Servidor::Estado::sair_da_sala(Sessao& s, std::string_view porque) {
    Sala* r = sala_de(s);
    s.sala.reset();
    s.sem_lobby.reset();
    s.em_batalha = false;
    if (!r) return;
    std::erase_if(r->membros, [&](const Membro& m) { return m.sid == s.sid; });
    if (r->membros.empty()) {
        lib::log(fmt::format("jogo: sala {} fechada: {} saiu ({}) e era o último", r->id, nick_de(s.sid), porque));
        salas.erase(r->id);
        return;
    }
    if (r->host == s.sid) r->host = r->membros.front().sid;   // the next member hosts
    // Out of the room is out of its match: the match keeps only members it can reach.
    largar_da_partida(*r, s, true);
    difundir_sala(*r);
}

void Servidor::Estado::largar_da_partida(Sala& r, Sessao& s, bool mesmo_no_fim) {
    if (r.partida && (mesmo_no_fim || !r.partida->acabou) && r.partida->jogadores.erase(s.sid)) {
        lib::Json gone = msg("gone");
        gone["id"] = s.jogador;
        para_partida(r, gone);
        if (r.partida->royale) royale_saiu(r, s.jogador);
        comecar_se_todos(r);
    }
    const bool alguem = std::any_of(r.membros.begin(), r.membros.end(), [&](const Membro& m) {
        const Sessao* o = achar(m.sid);
        return m.sid != s.sid && o && o->em_batalha;
    });
    if (!alguem && r.jogando) {
        r.jogando = false;
        r.partida.reset();
    }
}

void Servidor::Estado::sair_da_sala_se_esperando(Sessao& s, std::string_view porque) {
    if (Sala* r = sala_de(s); r && !r->jogando) sair_da_sala(s, porque);
}

void Servidor::Estado::voltou_da_batalha(Sessao& s) {
    if (!s.em_batalha) return;
    s.em_batalha = false;
    s.ingame = false;
    Sala* r = sala_de(s);
    if (!r) return;
    // The page closed its link when it handed the match over: its wait to come back starts
    // now, however long the match was.
    if (!s.lobby) s.sem_lobby = lib::relogio()->agora();
    const bool jogando = r->jogando;
    largar_da_partida(*r, s, false);
    if (jogando && !r->jogando) difundir_sala(*r);
}

void Servidor::Estado::lobbies_abandonados() {
    const lib::Instante agora = lib::relogio()->agora();
    std::vector<Sessao*> foram;
    for (auto& [sid, s] : sessoes) {
        if (!s.sem_lobby || agora - *s.sem_lobby < cfg.espera_volta) continue;
        const Sala* r = sala_de(s);
        if (s.lobby || !r) s.sem_lobby.reset();
        else if (!r->jogando) foram.push_back(&s);
    }
    for (Sessao* s : foram)
        sair_da_sala(*s, fmt::format("o link do lobby caiu e não voltou em {} s", cfg.espera_volta.count()));
}

void Servidor::Estado::entrar(Sessao& s, Sala& r) {
    std::int64_t vermelhos = 0;
    for (const Membro& m : r.membros) vermelhos += m.team == 0;
    const std::int64_t team = vermelhos * 2 <= static_cast<std::int64_t>(r.membros.size()) ? 0 : 1;
    r.membros.push_back({s.sid, team, false});
    s.sala = r.id;
}

void Servidor::Estado::criar(LinkId id, Sessao& s, const lib::Json& m) {
    // A room this client is alone in goes when it creates another: it does not count.
    const Sala* propria = sala_de(s);
    const std::size_t contadas = salas.size() - (propria && propria->membros.size() == 1 ? 1 : 0);
    if (contadas >= cfg.max_salas) return erro(id, "Limite de salas atingido.");
    const lib::Json& o = em(m, "room");
    Sala r;
    r.id = proxima_sala++;
    r.title = limpo(texto_de(o, "title"), kMaxTitulo);
    if (r.title.empty()) r.title = fmt::format("Sala de {}", contas[s.conta].nick);
    r.map = limpo(texto_de(o, "map"), kMaxCampo);
    if (r.map.empty()) r.map = "arena";
    r.mode = limpo(texto_de(o, "mode"), kMaxCampo);
    if (r.mode.empty()) r.mode = "dm";
    if (std::find(kModos.begin(), kModos.end(), r.mode) == kModos.end()) return erro(id, "Modo de jogo desconhecido.");
    if (!mapa_valido(r.map)) return erro(id, "Mapa inválido.");
    // An escape room plays on one of the dinosaur maps (the first unless it names another).
    if (r.mode == "escape" && std::none_of(std::begin(pacote::MAPAS_DINOSSAURO), std::end(pacote::MAPAS_DINOSSAURO),
                                           [&](const char* m) { return r.map == m; }))
        r.map = pacote::MAPAS_DINOSSAURO[0];
    r.regras = regras_da_sala(o);
    r.kills = inteiro_em(em(o, "kills"), 60, 1, 999);
    r.time = inteiro_em(em(o, "time"), 10, 1, 60);
    // A short round on request (tests that must see a match's end); nothing else is shorter.
    if (const std::int64_t rodada = inteiro_em(em(o, "rodada"), 0, 0, kRodadaMax); rodada > 0)
        r.rodada = std::chrono::seconds(std::max(rodada, kRodadaMin));
    r.roteiro = inteiro_em(em(o, "roteiro"), std::clamp<std::int64_t>(cfg.roteirizados, 0, kMaxFalsos), 0, kMaxFalsos);
    r.habilidade = inteiro_em(em(o, "habilidade"), std::clamp(cfg.habilidade, kHabilidadeMin, kHabilidadeMax),
                              kHabilidadeMin, kHabilidadeMax);
    if (em(o, "roteiro_time").is_number_integer()) r.lado_roteiro = inteiro_em(em(o, "roteiro_time"), 0, 0, 1);
    // A number of bots alternates their sides, the first on side 0.
    const std::int64_t bots = inteiro_em(em(o, "bots"), 0, 0, kMaxFalsos - r.roteiro);
    r.bots = {(bots + 1) / 2, bots / 2};
    sair_da_sala(s, "criou outra sala");
    r.host = s.sid;
    Sala& nova = salas.emplace(r.id, std::move(r)).first->second;
    entrar(s, nova);
    difundir_sala(nova);
}

void Servidor::Estado::juntar(LinkId id, Sessao& s, const lib::Json& m) {
    // The id as the lists give it: an integer, or its decimal text.
    const lib::Json& v = em(m, "id");
    std::optional<std::int64_t> sala;
    if (v.is_number_integer()) sala = inteiro_em(v, -1, INT64_MIN, INT64_MAX);
    else if (v.is_string()) sala = lib::parse_i64(lib::trim(v.get<std::string>()));
    auto it = sala ? salas.find(*sala) : salas.end();
    if (it == salas.end()) return erro(id, "Sala não encontrada.");
    Sala& r = it->second;
    if (r.fila) return erro(id, "Sala não encontrada.");
    if (s.sala == r.id) return difundir_sala(r);
    if (r.jogando) return erro(id, "A partida desta sala já começou.");
    if (r.membros.size() >= kMaxMembros) return erro(id, "Sala cheia.");
    // The room names its host by nick: two members never share one.
    const std::string nick = nick_de(s.sid);
    if (std::any_of(r.membros.begin(), r.membros.end(), [&](const Membro& mb) { return nick_de(mb.sid) == nick; }))
        return erro(id, "Já há um jogador com este apelido na sala.");
    sair_da_sala(s, "entrou em outra sala");
    entrar(s, r);
    difundir_sala(r);
}

void Servidor::Estado::ajustar(LinkId id, Sessao& s, const lib::Json& m) {
    Sala* r = sala_de(s);
    if (!r) return erro(id, "Você não está numa sala.");
    for (Membro& mb : r->membros) {
        if (mb.sid != s.sid) continue;
        if (const lib::Json& ready = em(m, "ready"); ready.is_boolean()) mb.ready = ready.get<bool>();
        if (const lib::Json& team = em(m, "team"); team.is_number_integer()) mb.team = inteiro_em(team, 0, 0, 1);
    }
    difundir_sala(*r);
}

void Servidor::Estado::comecar(LinkId id, Sessao& s) {
    Sala* r = sala_de(s);
    if (!r) return erro(id, "Você não está numa sala.");
    if (r->host != s.sid || r->fila) return erro(id, "Só o dono da sala pode começar.");
    // Once a match is over the next may start at once, whoever still looks at its results.
    if (r->jogando && !(r->partida && r->partida->acabou)) return erro(id, "A partida desta sala já começou.");
    iniciar_partida(*r);
}

void Servidor::Estado::iniciar_partida(Sala& sala) {
    Sala* r = &sala;
    r->jogando = true;
    // Assigned, not emplaced: clang does not take the nested record for default-constructible.
    r->partida = Partida{};
    r->partida->criada = lib::relogio()->agora();
    // The referee's line of sight and the breakables need the map in every match.
    r->partida->mapa = mapa_de(r->map);
    for (const Membro& mb : r->membros) {
        Jogador& j = r->partida->jogadores[mb.sid] = Jogador{};
        if (const Sessao* o = achar(mb.sid)) tomar_equipamento(*r, *o, j);
    }
    por_falsos(*r);
    // The score modes' state goes in the first "game" each member gets.
    if (r->mode == "dom") dom_comecar(*r);
    if (r->mode == "kconf") kconf_comecar(*r);
    if (r->mode == "gungame") gungame_comecar(*r);
    if (r->mode == "royale") royale_comecar(*r);
    if (r->mode == "escape") fuga_comecar(*r);
    // A royale is played on its own battle path.
    const std::string u = fmt::format("wss://{}{}", cfg.host_batalha, r->mode == "royale" ? kCaminhoRoyale : "/b1");
    for (const Membro& mb : r->membros) {
        auto it = sessoes.find(mb.sid);
        if (it == sessoes.end()) continue;
        Sessao& o = it->second;
        if (o.bilhete) bilhetes.erase(*o.bilhete);
        o.bilhete = "bk" + aleatorio_hex(12);
        bilhetes[*o.bilhete] = o.sid;
        o.em_batalha = true;
        o.ingame = false;
        lib::Json start = msg("start");
        start["battle"] = lib::Json{{"u", u}, {"k", *o.bilhete}};
        // One still on the last match's battle link (its results on screen) gets it there.
        if (o.lobby) para_sessao(o, start);
        else if (o.batalha) enviar(*o.batalha, start);
    }
    difundir_sala(*r);
}

void Servidor::Estado::configurar(LinkId id, Sessao& s, const lib::Json& m) {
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

void Servidor::Estado::chat(LinkId id, Sessao& s, const lib::Json& m) {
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
    const auto link = links.find(id);
    const bool batalha = link != links.end() && link->second.batalha;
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

}  // namespace jogo
