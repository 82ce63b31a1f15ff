// The match of a started room on the battle links: the roster each member is sent, spawns
// once every member loaded, the round and the clock, hits and deaths as the server keeps
// them, healing, breakables, relayed effects and state frames, and the end with its rows.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "rede/net.hpp"

namespace jogo {

Servidor::Estado::Jogador* Servidor::Estado::jogador_de(Sala& r, const std::string& sid) {
    if (!r.partida) return nullptr;
    auto it = r.partida->jogadores.find(sid);
    return it == r.partida->jogadores.end() ? nullptr : &it->second;
}

Servidor::Estado::Sessao* Servidor::Estado::sessao_do_jogador(Sala& r, std::string_view jogador) {
    if (!r.partida) return nullptr;
    for (auto& [sid, j] : r.partida->jogadores)
        if (Sessao* o = sessao(sid); o && o->jogador == jogador) return o;
    return nullptr;
}

void Servidor::Estado::para_partida(Sala& r, const lib::Json& m, const std::string& exceto) {
    if (!r.partida) return;
    for (const auto& [sid, j] : r.partida->jogadores) {
        const Sessao* o = sessao(sid);
        if (sid != exceto && o && o->batalha) enviar(*o->batalha, m);
    }
}

std::int64_t Servidor::Estado::time_de(const Sala& r, const std::string& sid) const {
    // In the infection mode the side is the player's state this round: infected 0, human 1.
    if (r.mode == "zombie") {
        const Sessao* o = achar(sid);
        return o && infectado(r, o->jogador) ? 0 : 1;
    }
    for (const Membro& mb : r.membros)
        if (mb.sid == sid) return mb.team;
    return 0;
}

lib::Json Servidor::Estado::placar(const Sala& r) const {
    // The bomb mode counts rounds won.
    if (r.partida->bomba) return lib::Json::array({r.partida->bomba->vitorias[0], r.partida->bomba->vitorias[1]});
    if (r.partida->zumbi) return lib::Json::array({r.partida->zumbi->vitorias[0], r.partida->zumbi->vitorias[1]});
    if (r.partida->elim) return lib::Json::array({r.partida->elim->vitorias[0], r.partida->elim->vitorias[1]});
    // Domination counts the zones' points, kill confirmed the tags taken.
    if (r.partida->dom) return lib::Json::array({r.partida->dom->pontos[0], r.partida->dom->pontos[1]});
    if (r.partida->kconf) return lib::Json::array({r.partida->kconf->pontos[0], r.partida->kconf->pontos[1]});
    // The escape mode counts escapes, dinosaurs' kills and exits held.
    if (r.partida->fuga) return lib::Json::array({r.partida->fuga->pontos[0], r.partida->fuga->pontos[1]});
    std::array<std::int64_t, 2> p{};
    for (const auto& [sid, j] : r.partida->jogadores) p[time_de(r, sid) == 1 ? 1 : 0] += j.kills;
    for (const Falso& f : r.partida->falsos) p[f.team == 1 ? 1 : 0] += f.j.kills;
    return lib::Json::array({p[0], p[1]});
}

double Servidor::Estado::segundos(lib::Instante t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

lib::Json Servidor::Estado::ents(const Sala& r) const {
    lib::Json out = lib::Json::array();
    for (const auto& [sid, j] : r.partida->jogadores) {
        const Sessao* o = achar(sid);
        if (!o) continue;
        lib::Json e{{"id", o->jogador},      {"name", nick_de(sid)},     {"team", time_de(r, sid)},
                    {"kills", j.kills},      {"deaths", j.deaths},       {"assists", j.assists},
                    {"missions", j.missoes}, {"rank", patente_de(*o)},   {"weapon", "m4a1"},
                    {"bot", false}};
        if (j.equipamento.is_object())
            for (const auto& [k, v] : j.equipamento.items()) e[k] = v;
        else if (o->conta < contas.size())
            equipamento_json(contas[o->conta], time_de(r, sid), e);
        // The level's weapon overrides whatever the loadout carries.
        if (r.partida->gungame) {
            e["gg"] = gungame_nivel(r, o->jogador);
            e["weapon"] = gungame_arma(r, o->jogador);
        }
        out.push_back(std::move(e));
    }
    for (const Falso& f : r.partida->falsos) {
        lib::Json e{{"id", f.id},           {"name", f.nick},          {"team", f.team},
                    {"kills", f.j.kills},   {"deaths", f.j.deaths},    {"assists", f.j.assists},
                    {"missions", f.j.missoes}, {"rank", 1},            {"weapon", "m4a1"},
                    {"bot", !f.dono.empty()}};
        if (!f.dono.empty()) e["owner"] = f.dono;
        if (!f.chara.empty()) e["chara"] = f.chara;
        if (f.partes.is_object()) e["parts"] = f.partes;
        if (r.partida->gungame) {
            e["gg"] = gungame_nivel(r, f.id);
            e["weapon"] = gungame_arma(r, f.id);
        }
        out.push_back(std::move(e));
    }
    return out;
}

void Servidor::Estado::enviar_game(LinkId id, Sessao& s, Sala& r) {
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
    if (r.partida->bomba) g["rnd"] = bomba_rodada(r);
    if (r.partida->zumbi) g["rnd"] = zumbi_rodada(r);
    if (r.partida->fuga) g["rnd"] = fuga_rodada(r);
    if (r.partida->elim) g["rnd"] = elim_rodada(r);
    if (r.partida->dom) g["dom"] = dom_zonas(r);
    if (r.partida->kconf) g["tags"] = kconf_plaquetas(r);
    if (r.partida->gungame) g["gg"] = r.partida->gungame->armas;
    if (r.partida->royale) royale_game(r, g);
    lib::Json m = msg("game");
    m["you"] = s.jogador;
    m["now"] = segundos(agora);
    m["game"] = std::move(g);
    enviar(id, m);
    // The room's bots run on one client: the host named after the roster.
    for (const Falso& f : r.partida->falsos)
        if (!f.dono.empty()) return enviar(id, lib::Json{{"t", "host"}, {"id", f.dono}});
}

void Servidor::Estado::tomar_equipamento(const Sala& r, const Sessao& o, Jogador& j) const {
    if (o.conta >= contas.size()) return;
    lib::Json e{{"weapon", "m4a1"}};
    equipamento_json(contas[o.conta], time_de(r, o.sid), e);
    j.equipamento = std::move(e);
}

void Servidor::Estado::nascer(Sala& r, const Sessao& o, Jogador& j) {
    tomar_equipamento(r, o, j);
    j.hp = vida_de(r, o.jogador);
    j.morto = false;
    j.espera_killcam = false;
    j.renasce.reset();
    j.protegido_ate = lib::relogio()->agora() + kProtecao;
    para_partida(r, lib::Json{{"t", "spawn"}, {"id", o.jogador}});
}

void Servidor::Estado::estado(Sessao& s, std::string_view dados) {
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
    if (r->partida->royale) royale_pousar(*r, s.jogador);
    for (const auto& [sid, o] : r->partida->jogadores) {
        const Sessao* x = sessao(sid);
        if (sid == s.sid || !x) continue;
        if (const std::optional<LinkId> para = x->relay ? x->relay : x->batalha)
            saida.push_back({*para, reg, false, 1000, true});
    }
}

void Servidor::Estado::comecar_se_todos(Sala& r, bool espera_acabou) {
    Partida& p = *r.partida;
    if (p.inicio || p.jogadores.empty()) return;
    const auto prontos = std::count_if(p.jogadores.begin(), p.jogadores.end(),
                                       [](const auto& par) { return par.second.carregou; });
    if (prontos == 0 || (!espera_acabou && prontos < static_cast<std::ptrdiff_t>(p.jogadores.size()))) return;
    const lib::Instante agora = lib::relogio()->agora();
    p.inicio = agora + cfg.congelamento;
    p.fim = *p.inicio + duracao_da_rodada(r);
    p.rodada = 1;
    if (r.mode == "bomb") bomba_comecar(r);
    if (r.mode == "zombie") zumbi_comecar(r);
    if (r.mode == "escape") fuga_comecar(r);
    if (r.mode == "elim") elim_comecar(r);
    for (auto& [sid, j] : p.jogadores)
        if (const Sessao* o = achar(sid); o && j.carregou) nascer(r, *o, j);
    for (Falso& f : p.falsos) nascer_falso(r, f);
    const auto congela = std::chrono::duration<double>(cfg.congelamento).count();
    lib::Json rodada{{"t", "round"}, {"n", p.rodada}, {"score", placar(r)}, {"el", -congela}};
    // The royale's plane takes off when the freeze ends.
    if (p.royale) {
        royale_decolar(r, *p.inicio);
        rodada["br"] = royale_br(r);
    }
    if (p.fuga) rodada["esc"] = fuga_esc(r);
    para_partida(r, rodada);
    para_partida(r, lib::Json{{"t", "go"}, {"left", std::chrono::duration<double>(*p.fim - agora).count()}});
}

void Servidor::Estado::carregou(Sala& r, Sessao& s, Jogador& j) {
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

bool Servidor::Estado::em_jogo_agora(const Partida& p) const {
    return p.inicio && !p.acabou && lib::relogio()->agora() >= *p.inicio;
}

void Servidor::Estado::acerto(Sala& r, Sessao& s, const lib::Json& m) {
    if (!rodada_aberta(r)) return;
    Partida& p = *r.partida;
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
    // No friendly fire where there are sides: a hit on a team mate changes nothing (one's
    // own blast still hurts oneself).
    if (alvo != de && !modo_sem_times(r.mode) && time_do_id(r, alvo) == time_do_id(r, de)) return;
    // In a royale nobody in the plane or in the air hits or is hit.
    if (p.royale && !royale_acerto(r, de, alvo)) return;
    const lib::Json& d = em(m, "dmg");
    double dano = d.is_number() ? std::clamp(d.get<double>(), 0.0, kMaxDanoPorAcerto) : 0.0;
    // A dinosaur's bite within what its form does at that distance.
    if (r.partida->fuga) {
        const auto bound = fuga_dano(r, de, alvo, d.is_number() ? d.get<double>() : 0.0);
        if (!bound) return;
        dano = *bound;
    }
    const bool cabeca = em(m, "head").is_boolean() && em(m, "head").get<bool>();
    const bool capacete = em(m, "helm").is_boolean() && em(m, "helm").get<bool>();
    const lib::Json arma = em(m, "w").is_string() || em(m, "w").is_number() ? em(m, "w") : lib::Json("");
    // A dinosaur's bite was bounded above; every other hit by the weapon's table, its reach
    // and the server's own line of sight.
    if (!dinossauro(r, de)) {
        const auto julgado = julgar(r, de, *atirador, alvo, *j, arma, dano, cabeca);
        if (!julgado) return;
        dano = *julgado;
    }
    ferir(r, *atirador, de, *j, alvo, dano, cabeca, capacete, arma);
}

void Servidor::Estado::ferir(Sala& r, Jogador& atirador, const std::string& de, Jogador& j, const std::string& alvo, double dano,
           bool cabeca, bool capacete, const lib::Json& arma) {
    if (j.morto || !rodada_aberta(r)) return;
    // The infected hold nothing but the claw.
    if (infectado(r, de)) dano = std::min(dano, kDanoGarra);
    const auto pontos = static_cast<std::int64_t>(std::ceil(dano));
    j.hp = std::max<std::int64_t>(0, j.hp - pontos);
    if (&j != &atirador) {
        atirador.dmg += pontos;
        if (pontos > 0 && (j.feridores.contains(de) || j.feridores.size() < kMaxMembros + static_cast<std::size_t>(kMaxFalsos)))
            j.feridores[de] = lib::relogio()->agora();
    }
    para_partida(r, lib::Json{{"t", "hp"}, {"id", alvo}, {"hp", j.hp}, {"from", de}, {"helm", capacete}});
    if (j.hp > 0) return;
    j.morto = true;
    j.renasce = lib::relogio()->agora() + kRenascer;
    // A player (not one of the server's own) killed by another watches the killcam first.
    // A human the infection takes stands up again at once: no replay for him.
    const bool vira = r.partida->zumbi && r.partida->zumbi->comecou && !r.partida->zumbi->acabou && !infectado(r, alvo);
    const bool killcam = &j != &atirador && sessao_do_jogador(r, alvo) != nullptr && !vira;
    j.espera_killcam = killcam;
    ++j.deaths;
    if (&j != &atirador) {
        ++atirador.kills;
        if (cabeca) ++atirador.heads;
    }
    assistencias(r, j, de);
    if (r.partida->fuga && &j != &atirador) fuga_abate(r, de, alvo);
    para_partida(r, lib::Json{{"t", "kill"},
                              {"victim", alvo},
                              {"killer", de},
                              {"w", arma},
                              {"head", cabeca},
                              {"kc", killcam ? 1 : 0},
                              {"score", placar(r)}});
    if (r.partida->royale) return royale_morte(r, j, alvo);
    if (r.partida->bomba) return bomba_morte(r, j);
    if (r.partida->elim) return elim_morte(r, j);
    if (r.partida->zumbi) return zumbi_morte(r, j, alvo);
    if (r.partida->kconf) return kconf_morte(r, alvo);
    // The escape mode is won on points.
    if (r.partida->fuga) return fuga_meta(r);
    // Domination is won on zone points; gun game on the last level's knife.
    if (r.partida->dom) return;
    if (r.partida->gungame) return &j != &atirador ? gungame_morte(r, de, alvo, arma) : void();
    if (&j != &atirador && atirador.kills >= r.kills) terminar(r);
}

void Servidor::Estado::curar(Sala& r, Sessao& s, const lib::Json& m) {
    Partida& p = *r.partida;
    Jogador* quem = jogador_de(r, s.sid);
    if (!em_jogo_agora(p) || !quem || quem->morto) return;
    const lib::Json& alvo_id = em(m, "target");
    if (!alvo_id.is_string()) return;
    const std::string id = alvo_id.get<std::string>();
    // The sender itself, or a bot it runs: a game tells only of kits picked up by those.
    Jogador* j = nullptr;
    if (id == s.jogador) j = quem;
    else if (Falso* f = falso(r, id); f && !f->dono.empty() && f->dono == s.jogador) j = &f->j;
    if (!j || j->morto) return;
    // A kit brings a soldier back to full health; it never lowers a zombie's or a dinosaur's.
    j->hp = std::max(j->hp, kVidaCheia);
    para_partida(r, lib::Json{{"t", "hp"}, {"id", id}, {"hp", j->hp}, {"heal", true}});
}

void Servidor::Estado::terminar(Sala& r) {
    Partida& p = *r.partida;
    if (p.acabou) return;
    p.acabou = true;
    lib::Json linhas = lib::Json::array();
    const lib::Json score = placar(r);
    const std::array<std::int64_t, 2> pontos{score[0].get<std::int64_t>(), score[1].get<std::int64_t>()};
    // What the match gave a row of this side: experience by kills, assists and objectives,
    // gold by kills, objectives and the team's result.
    const auto ganhos = [&](const Jogador& j, std::int64_t time) {
        const std::int64_t abates = std::clamp<std::int64_t>(j.kills, 0, 100000);
        const std::int64_t ajudas = std::clamp<std::int64_t>(j.assists, 0, 100000);
        const std::int64_t missoes = std::clamp<std::int64_t>(j.missoes, 0, 100000);
        const std::size_t lado = time == 1 ? 1 : 0;
        const std::int64_t bonus = pontos[0] == pontos[1] ? kOuroEmpate
                                   : pontos[lado] > pontos[lado ^ 1] ? kOuroVitoria
                                                                      : kOuroDerrota;
        return std::pair{kExpPorPartida + kExpPorAbate * abates + kExpPorAssistencia * ajudas + kExpPorMissao * missoes,
                         kOuroPorAbate * abates + kOuroPorMissao * missoes + bonus};
    };
    for (const auto& [sid, j] : p.jogadores) {
        const Sessao* o = achar(sid);
        if (!o) continue;
        // What the match gave its players: the home page's ranking and their rank, gold by
        // kills and result, and the reward item, told in "evres" before "end".
        Conta& conta = contas[o->conta];
        const std::int64_t time = time_de(r, sid);
        const auto [exp, ouro] = ganhos(j, time);
        const std::int64_t antes = patente_de(*o);
        conta.abates = std::min(conta.abates + std::clamp<std::int64_t>(j.kills, 0, 100000), kAcumuladoMax);
        conta.exp = std::min(conta.exp + exp, kAcumuladoMax);
        conta.carteira.gold = std::min(conta.carteira.gold + ouro, kAcumuladoMax);
        premiar(conta.carteira, kItemDaPartida, kDiasDoPremio);
        if (o->batalha)
            enviar(*o->batalha, lib::Json{{"t", "evres"},
                                          {"rewards", lib::Json::array({lib::Json{{"item", kItemDaPartida},
                                                                                  {"name", "Bônus de EXP 2x"},
                                                                                  {"days", kDiasDoPremio},
                                                                                  {"reason", "Partida concluída"}}})},
                                          {"next", "Jogue outra partida para ganhar mais um bônus."}});
        // The level the account reached with this match, "up" when it rose.
        const std::int64_t nivel = patente_de(*o);
        linhas.push_back(lib::Json{{"id", o->jogador}, {"name", nick_de(sid)}, {"team", time},
                                   {"kills", j.kills},  {"deaths", j.deaths},  {"assists", j.assists},
                                   {"heads", j.heads},  {"dmg", j.dmg},        {"rank", nivel},
                                   {"missions", j.missoes}, {"exp", exp},      {"point", ouro},
                                   {"up", nivel > antes}});
    }
    // The players the server added are in the rows too, the bots marked as such.
    for (const Falso& f : p.falsos) {
        const auto [exp, ouro] = ganhos(f.j, f.team);
        linhas.push_back(lib::Json{{"id", f.id},           {"name", f.nick},      {"team", f.team},
                                   {"kills", f.j.kills},   {"deaths", f.j.deaths}, {"assists", f.j.assists},
                                   {"heads", f.j.heads},   {"dmg", f.j.dmg},      {"rank", 1},
                                   {"missions", f.j.missoes}, {"exp", exp},       {"point", ouro},
                                   {"bot", !f.dono.empty()}});
    }
    if (p.royale) royale_linhas(r, linhas);
    if (p.gungame) gungame_linhas(r, linhas);
    lib::Json fim = msg("end");
    fim["ents"] = std::move(linhas);
    fim["score"] = score;
    para_partida(r, fim);
}

void Servidor::Estado::mensagem_de_partida(LinkId id, Sessao& s, const std::string& t, const lib::Json& m) {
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
    if (t == "kcskip") {
        // The replay is over or skipped: the spawn no longer waits (never before its time).
        j->espera_killcam = false;
        return;
    }
    if ((t == "arm" || t == "disarm") && r->partida->bomba) return bomba_mensagem(*r, s, t, m);
    if (t == "ktake" && r->partida->kconf) return kconf_mensagem(*r, s, m);
    if ((t == "brjump" || t == "brland" || t == "brpick") && r->partida->royale) return royale_mensagem(*r, s, t, m);
    if (t == "touch" && r->partida->fuga) return fuga_toque(*r, s, m);
    if (t == "fx") {
        // Rebuilt from the protocol's keys, for the sender itself or a bot it runs.
        auto copia = fx_repassado(m, s.jogador);
        if (!copia) return;
        const std::string quem = texto_de(*copia, "id");
        const Falso* f = falso(*r, quem);
        if (quem != s.jogador && !(f && f->dono == s.jogador)) return;
        if (r->partida->fuga) fuga_efeito(*r, quem, *copia);
        return para_partida(*r, *copia, s.sid);
    }
    if (t == "brk") {
        const std::string q = limpo(texto_de(m, "id"), kMaxCampo);
        const lib::Json& d = em(m, "dmg");
        const double dano = d.is_number() ? std::clamp(d.get<double>(), 0.0, kMaxDanoPorAcerto) : 0.0;
        if (q.empty()) return;
        auto& quebras = r->partida->quebras;
        if (quebras.contains(q) || quebras.size() < kMaxQuebras) {
            quebras[q] += dano;
            quebrar(*r, q, quebras[q], s.jogador);
        }
        // Everyone, the sender included: its own copy breaks by the server's word.
        return para_partida(*r, lib::Json{{"t", "brk"}, {"id", q}, {"d", dano}, {"by", s.jogador}});
    }
}

void Servidor::Estado::relogio_da_sala(Sala& r, lib::Instante agora) {
    if (r.partida && !r.partida->inicio && !r.partida->acabou && agora - r.partida->criada >= cfg.espera_carga)
        comecar_se_todos(r, true);
    if (!r.partida || !r.partida->inicio || r.partida->acabou) return;
    Partida& p = *r.partida;
    for (auto& [sid, j] : p.jogadores)
        if (const Sessao* o = achar(sid); o && j.morto && j.renasce && agora >= *j.renasce &&
                                          (!j.espera_killcam || agora >= *j.renasce + kEsperaKillcam))
            nascer(r, *o, j);
    for (Falso& f : p.falsos)
        if (f.j.morto && f.j.renasce && agora >= *f.j.renasce) nascer_falso(r, f);
    // Between a round's end and the next round's start the scripted players stand still.
    if (rodada_aberta(r))
        for (Falso& f : p.falsos)
            if (f.dono.empty()) roteiro(r, f, agora);
    if (p.bomba) return bomba_passo(r, agora);
    if (p.zumbi) return zumbi_passo(r, agora);
    if (p.fuga) return fuga_passo(r, agora);
    if (p.elim) return elim_passo(r, agora);
    if (p.dom && agora >= *p.inicio) dom_passo(r, agora);
    if (p.kconf) kconf_passo(r, agora);
    if (p.royale) royale_passo(r, agora);
    if (!p.acabou && p.fim && agora >= *p.fim) terminar(r);
}

std::optional<std::int64_t> Servidor::Estado::time_do_id(Sala& r, std::string_view id) {
    if (const Sessao* o = sessao_do_jogador(r, id)) return time_de(r, o->sid);
    if (const Falso* f = falso(r, id)) return f->team;
    return std::nullopt;
}

void Servidor::Estado::batalhas_abandonadas() {
    const lib::Instante agora = lib::relogio()->agora();
    std::vector<Sessao*> foram;
    for (auto& [id, r] : salas) {
        if (!r.partida || r.partida->acabou) continue;
        for (auto& [sid, j] : r.partida->jogadores) {
            Sessao* s = sessao(sid);
            if (!j.caiu || agora - *j.caiu < cfg.espera_volta || !s || s->batalha) continue;
            j.caiu.reset();
            foram.push_back(s);
        }
    }
    for (Sessao* s : foram) {
        lib::log(fmt::format("servidor: {} nao voltou a batalha; sai da partida", s->jogador));
        voltou_da_batalha(*s);
    }
}

}  // namespace jogo
