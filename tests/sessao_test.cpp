// The online session against the in-process local game server on 127.0.0.1 (every service
// host reaches it through KV_DESTINO): the lifecycle from hello to failure, the drop of a
// playing link with its reconnects, the account link code once, two clients through a room to
// the battle server; and the general handler's message table on a link the test reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "cliente_teste.hpp"
#include "app/app.hpp"
#include "espera_teste.hpp"
#include "net_apoio.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"
#include "sessao/partida.hpp"

namespace {

using namespace std::chrono_literals;
using online::ClientState;
using online::OnlineSession;

using teste::Cliente;

class Sessao : public teste::ServicoDaSuite {
protected:
    void SetUp() override {
        ServicoDaSuite::SetUp();
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS"})
            amb.set(k, std::nullopt);
    }
    std::filesystem::path dir(const std::string& nome) {
        std::filesystem::create_directories(pasta.p / nome);
        return pasta.p / nome;
    }
    // A guest logged into the lobby.
    std::unique_ptr<Cliente> convidado(const std::string& nick) {
        auto c = std::make_unique<Cliente>();
        c->s = online::connect_account(dir(nick), online::Account{nick, "", "dev-" + nick}, std::nullopt);
        EXPECT_TRUE(c->estado(ClientState::Lobby)) << nick << " " << c->s.fail_text;
        return c;
    }
    // A guest that created a room and started it: switched to the battle server and loading.
    std::unique_ptr<Cliente> na_batalha(const std::string& nick) {
        auto c = convidado(nick);
        c->enviar(c->s.create_room("arena"));
        EXPECT_TRUE(c->estado(ClientState::Room));
        c->enviar(lib::Json{{"t", "start"}});
        EXPECT_TRUE(c->trocar());
        EXPECT_EQ(c->s.state, ClientState::Starting);
        EXPECT_TRUE(c->estado(ClientState::Loading)) << c->s.fail_text;
        return c;
    }

    teste::Ambiente amb;
    teste::Pasta pasta{"sessao"};
};

// From hello to the lobby or to a failure, by what the account carries.
TEST_F(Sessao, LifecycleFromHelloToLobbyOrFailure) {
    auto ana = convidado("ana");
    EXPECT_FALSE(ana->s.sid.empty());
    // The welcome's token is kept in the account file, owner-only.
    const auto conta = online::Account::load(dir("ana"));
    EXPECT_EQ(conta.tok, ana->s.account.tok);
    EXPECT_FALSE(conta.tok.empty());
    EXPECT_EQ(std::filesystem::status(dir("ana") / "conta.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The lobby was asked for its rooms after the welcome.
    EXPECT_TRUE(ana->ate([&] { return !ana->s.ui_queue.empty() && lib::json_str(ana->s.ui_queue.back(), "t") == "rooms"; }));

    struct Caso {
        const char* nome;
        std::string tok;
        std::string falha;
    };
    const Caso casos[] = {
        {"token recusado", "nao-existe", "Acesso recusado: esta sessão expirou ou foi aberta em outro lugar. Entre de novo."},
        {"mesma conta em outro lugar", ana->s.account.tok, ""},
    };
    for (const auto& c : casos) {
        Cliente outro;
        outro.s = online::connect_account(dir(c.nome), online::Account{"x", c.tok, "dev-x"}, std::nullopt);
        if (c.falha.empty()) {
            // The newer login wins: the first link is told and fails.
            ASSERT_TRUE(outro.estado(ClientState::Lobby)) << c.nome;
            ASSERT_TRUE(ana->estado(ClientState::Fail)) << c.nome;
            EXPECT_EQ(ana->s.fail_text, "Conta conectada em outro lugar.");
        } else {
            ASSERT_TRUE(outro.estado(ClientState::Fail)) << c.nome;
            EXPECT_EQ(outro.s.fail_text, c.falha);
            // The refused token is cleared in the account file.
            EXPECT_EQ(online::Account::load(dir(c.nome)).tok, "");
        }
    }
    // A later close keeps the first failure text.
    ana->s.on_closed("outra coisa");
    EXPECT_EQ(ana->s.fail_text, "Conta conectada em outro lugar.");
}

// A playing link the server closes is resumed 2 s later with the battle ticket and the same
// session id; a server that keeps refusing ends the session after 8 tries.
TEST_F(Sessao, APlayingLinkTheServerClosesIsResumedAndEightFailuresEndIt) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    auto c = na_batalha("rui");
    const std::string sid = c->s.sid;
    const auto bk = c->s.ticket;
    ASSERT_TRUE(bk);
    c->s.state = ClientState::Playing;   // the world arrived

    srv_->derrubar_jogo("/b");
    ASSERT_TRUE(c->ate([&] { return c->s.reconnect_at.has_value(); }));
    EXPECT_TRUE(c->s.link_lost());
    EXPECT_EQ(c->s.reconnects, 1u);
    EXPECT_EQ(c->s.state, ClientState::Playing);
    c->s.pump();
    EXPECT_TRUE(c->s.reconnect_at) << "not before 2 s";
    relogio->avancar(2s + 1ms);
    ASSERT_TRUE(c->ate([&] { return !c->s.link_lost(); }));
    ASSERT_FALSE(c->s.messages.empty());
    EXPECT_EQ(c->s.messages.back().first, "Conexão restabelecida");
    EXPECT_EQ(c->s.sid, sid);
    EXPECT_EQ(c->s.state, ClientState::Playing);
    EXPECT_EQ(c->s.ticket, bk);
    // The count of reconnects in a row starts again once the link has stayed up a while.
    EXPECT_EQ(c->s.reconnects, 1u);
    relogio->avancar(std::chrono::seconds(static_cast<int>(online::kStableLink)) + 1ms);
    c->s.pump();
    EXPECT_EQ(c->s.reconnects, 0u);
    EXPECT_EQ(c->s.state, ClientState::Playing);

    // Now the battle server refuses every link.
    srv_->limpar_pedidos();
    servico::Regra r;
    r.caminho = "/b1";
    r.recusar = true;
    srv_->regra(r);
    srv_->derrubar_jogo("/b");
    for (std::uint32_t n = 1; n <= 8; ++n) {
        ASSERT_TRUE(c->ate([&] { return c->s.reconnect_at.has_value(); })) << n;
        EXPECT_EQ(c->s.reconnects, n);
        relogio->avancar(2s + 1ms);   // past the float session time's rounding
        c->s.pump();
    }
    ASSERT_TRUE(c->estado(ClientState::Fail))
        << online::state_name(c->s.state) << " " << c->s.reconnects << " " << c->s.reconnecting << " "
        << c->s.reconnect_at.has_value() << " " << srv_->contar("/b1");
    EXPECT_FALSE(c->s.link_lost());
    EXPECT_EQ(srv_->contar("/b1"), 8u);
    lib::set_relogio(nullptr);
}

// The code asked with "/app" logs the app into that account once; chat texts stay out of the log.
TEST_F(Sessao, TheLinkCodePairsOnceAndNeverReachesTheLog) {
    apoio::LogTemp log;
    // The web page's link, a guest, asks for a code in chat.
    auto pagina = net::connect(net::server_url(), lib::Json{{"t", "hello"}, {"nick", "bia"}, {"login", ""}, {"pw", ""}});
    std::string codigo;
    for (int i = 0; i < 400 && codigo.empty(); ++i) {
        auto m = apoio::mensagem(pagina, 50ms);
        if (!m) continue;
        if (lib::json_str(*m, "t") == "welcome") pagina.send_json(lib::Json{{"t", "chat"}, {"text", "/app"}});
        const std::string texto = lib::json_str(*m, "text");
        const std::string prefixo = "Código do app: ";
        if (lib::json_str(*m, "t") == "chat" && texto.starts_with(prefixo)) codigo = texto.substr(prefixo.size());
    }
    ASSERT_EQ(codigo.size(), 8u);

    Cliente app;
    app.s = online::connect_account(dir("app"), online::Account{"", "", "dev-app"}, codigo);
    ASSERT_TRUE(app.estado(ClientState::Lobby)) << app.s.fail_text;
    EXPECT_EQ(app.s.account.nick, "bia");
    EXPECT_EQ(online::Account::load(dir("app")).nick, "bia");
    EXPECT_FALSE(online::Account::load(dir("app")).tok.empty());

    Cliente de_novo;
    de_novo.s = online::connect_account(dir("de_novo"), online::Account{"", "", "dev-2"}, codigo);
    ASSERT_TRUE(de_novo.estado(ClientState::Fail));
    EXPECT_EQ(de_novo.s.fail_text, "Acesso recusado: código do app inválido ou já usado.");

    EXPECT_TRUE(log.esperar("net: <- welcome", 1));
    for (const auto& l : log.linhas()) EXPECT_EQ(l.find(codigo), std::string::npos) << l;
}

// Two clients: one creates, the other joins and marks ready, the host leaves and hands the
// room over, the new host starts and reaches the battle server's welcome.
TEST_F(Sessao, TwoClientsThroughARoomToTheBattleServer) {
    auto ana = convidado("ana");
    auto rui = convidado("rui");
    ana->enviar(ana->s.create_room("arena"));
    ASSERT_TRUE(ana->estado(ClientState::Room));
    const lib::Json id = (*ana->s.room)["id"];
    EXPECT_EQ(lib::json_str(*ana->s.room, "host"), "ana");

    rui->enviar(lib::Json{{"t", "rooms"}});
    ASSERT_TRUE(rui->ate([&] {
        return std::any_of(rui->s.rooms.begin(), rui->s.rooms.end(), [&](const lib::Json& r) { return r["id"] == id; });
    }));
    rui->enviar(lib::Json{{"t", "join"}, {"id", id}});
    ASSERT_TRUE(rui->estado(ClientState::Room));
    rui->enviar(lib::Json{{"t", "set"}, {"ready", true}});
    ASSERT_TRUE(ana->ate([&] {
        const lib::Json& m = (*ana->s.room)["members"];
        return m.size() == 2 && m[1]["ready"] == true;
    }));

    ana->enviar(lib::Json{{"t", "leave"}});
    ASSERT_TRUE(rui->ate([&] { return lib::json_str(*rui->s.room, "host") == "rui"; }));
    const std::size_t em_jogo = srv_->jogo().em_jogo();
    rui->enviar(lib::Json{{"t", "start"}});
    ASSERT_TRUE(rui->trocar());
    ASSERT_TRUE(rui->estado(ClientState::Loading)) << rui->s.fail_text;
    EXPECT_EQ(lib::json_str(*rui->s.room, "state"), "Jogando");
    EXPECT_TRUE(rui->s.url.ends_with("/b1"));
    // The client said "ingame" on the battle server's welcome.
    EXPECT_TRUE(teste::esperar_ate([&] { return srv_->jogo().em_jogo() == em_jogo + 1; }));
}

// A hand-off with a direct battle address goes there first; when that link closes while it
// starts, the session goes by the hand-off's own address with its ticket, and direct links
// are skipped for a day ("nodir"). The next hand-off, "nodir" ahead, goes by the hand-off's
// address at once, with nothing to fall back to.
TEST_F(Sessao, ADirectBattleLinkThatClosesFallsBackAndNodirSkipsItForADay) {
    auto ana = convidado("ana");
    ana->enviar(ana->s.create_room("arena"));
    ASSERT_TRUE(ana->estado(ClientState::Room));
    ana->enviar(lib::Json{{"t", "start"}});
    ASSERT_TRUE(ana->ate([&] { return !ana->acoes.empty(); }));
    const auto* batalha = std::get_if<online::action::Battle>(&ana->acoes.back());
    ASSERT_TRUE(batalha && batalha->target.ticket);
    // The same battle server on a regional host, whose direct address (the main domain's
    // partner) refuses every link.
    const std::string& u = batalha->target.address;
    const std::string alvo = "wss://br.kv2.tarvix.test" + u.substr(u.find('/', 6));
    srv_->regra({.host = "bra.kv1.tarvix.test", .recusar = true});
    const lib::Json h{{"url", "https://kv1.tarvix.test/jogo?mode=dm"},
                      {"sid", ana->s.sid},
                      {"tok", ana->s.account.tok},
                      {"bat", {{"u", alvo}, {"k", *batalha->target.ticket}}},
                      {"dev", ana->s.account.dev},
                      {"dir", "1"}};
    const auto p = partida::LaunchParams::parse(lib::json_dump(h));
    ASSERT_TRUE(p && p->direct_url());
    const std::filesystem::path d = dir("entrega");

    const apoio::LogTemp log;
    Cliente c;
    c.s = online::start_from_launch(d, *p, "ana");
    EXPECT_EQ(c.s.url, *p->direct_url());
    EXPECT_EQ(c.s.fallback, alvo);
    EXPECT_TRUE(net::direct_mode);
    const double antes = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    ASSERT_TRUE(c.ate([&] { return c.s.url == alvo; })) << c.s.fail_text;
    EXPECT_FALSE(c.s.fallback);
    EXPECT_FALSE(net::direct_mode);
    ASSERT_TRUE(c.estado(ClientState::Loading)) << c.s.fail_text;
    const auto ate = lib::parse_u64(lib::read_file(d / "nodir").value_or(""));
    ASSERT_TRUE(ate);
    EXPECT_NEAR(static_cast<double>(*ate), antes + 86'400'000, 60'000);
    EXPECT_EQ(log.linhas("net: partida direto ").size(), 1u);
    const auto falhou = log.linhas("net: direto falhou (");
    ASSERT_EQ(falhou.size(), 1u);
    EXPECT_TRUE(falhou[0].ends_with("), indo por " + alvo)) << falhou[0];

    // "+" before the time counts as well.
    ASSERT_TRUE(lib::write_file_atomic(d / "nodir", "+" + std::to_string(*ate)));
    Cliente outro;
    outro.s = online::start_from_launch(d, *p, "ana");
    EXPECT_EQ(outro.s.url, alvo);
    EXPECT_FALSE(outro.s.fallback);
    EXPECT_FALSE(net::direct_mode);
    EXPECT_EQ(log.linhas("net: partida direto ").size(), 1u);
}

// ---- The match against the local game server, on the test's clock ------------------------

class PartidaOnline : public Sessao {
protected:
    void SetUp() override {
        Sessao::SetUp();
        lib::set_relogio(relogio);
    }
    void TearDown() override { lib::set_relogio(nullptr); }

    // The world arrives as the frame makes it: "acct", then `Playing` and "loaded".
    static bool chegar(Cliente& c) {
        if (!c.ate([&] {
                return std::any_of(c.acoes.begin(), c.acoes.end(),
                                   [](const auto& a) { return std::holds_alternative<online::action::Start>(a); });
            }))
            return false;
        c.acoes.clear();
        c.enviar(lib::Json{{"t", "acct"}});
        c.s.state = ClientState::Playing;
        c.enviar(lib::Json{{"t", "loaded"}});
        return true;
    }
    // Two guests in one room of `kills` and `minutos` (and the room options of `extra`),
    // started, both in the loaded match.
    std::pair<std::unique_ptr<Cliente>, std::unique_ptr<Cliente>> em_partida(std::int64_t kills, std::int64_t minutos,
                                                                             const lib::Json& extra = lib::Json::object(),
                                                                             bool mesmo_time = false) {
        auto ana = convidado("ana");
        auto rui = convidado("rui");
        lib::Json criar = ana->s.create_room("arena");
        criar["room"]["kills"] = kills;
        criar["room"]["time"] = minutos;
        for (const auto& [k, v] : extra.items()) criar["room"][k] = v;
        ana->enviar(criar);
        EXPECT_TRUE(ana->estado(ClientState::Room));
        rui->enviar(lib::Json{{"t", "join"}, {"id", (*ana->s.room)["id"]}});
        EXPECT_TRUE(rui->estado(ClientState::Room));
        if (mesmo_time) {
            const auto time_de = [](const Cliente& c, std::size_t i) {
                const lib::Json& m = (*c.s.room)["members"];
                return m.is_array() && m.size() > i ? m[i].value("team", -1) : -1;
            };
            rui->enviar(lib::Json{{"t", "set"}, {"team", time_de(*ana, 0)}});
            // The start must find rui's team already changed.
            EXPECT_TRUE(ana->ate([&] { return ana->s.room && time_de(*ana, 1) == time_de(*ana, 0); }));
        }
        ana->enviar(lib::Json{{"t", "start"}});
        for (Cliente* c : {ana.get(), rui.get()}) {
            EXPECT_TRUE(c->trocar());
            EXPECT_TRUE(c->estado(ClientState::Loading)) << c->s.fail_text;
        }
        EXPECT_TRUE(chegar(*ana));
        // Nobody spawns before every member loaded.
        EXPECT_FALSE(ana->ate([&] { return ana->s.spawned; }, 300ms));
        EXPECT_TRUE(chegar(*rui));
        for (Cliente* c : {ana.get(), rui.get()}) EXPECT_TRUE(c->ate([&] { return c->s.spawned && c->s.round == 1; }));
        return {std::move(ana), std::move(rui)};
    }
    // What `de` sent so far has been handled by the server once `para` sees this chat line.
    static bool em_ordem(Cliente& de, Cliente& para) {
        static int n = 0;
        const std::string texto = fmt::format("marca {}", ++n);
        de.enviar(lib::Json{{"t", "chat"}, {"text", texto}});
        return para.ate([&] { return !para.s.chat_lines.empty() && para.s.chat_lines.back().text == texto; });
    }
    static lib::Json tiro(const Cliente& de, const Cliente& em, int dano, bool cabeca = false) {
        return lib::Json{{"t", "hit"},  {"target", em.s.my_id}, {"from", de.s.my_id}, {"dmg", dano},
                         {"head", cabeca}, {"helm", false},     {"w", "103004"}};
    }

    // The two 10 m apart in the open of the arena, as the server sees them: the referee judges
    // a hit by where shooter and target stand.
    static bool frente_a_frente(Cliente& a, Cliente& b) {
        a.em({0, 0, 5});
        b.em({0, 0, -5});
        return em_ordem(a, b) && em_ordem(b, a);
    }

    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
};

// Both load, spawn after the freeze, one shoots and kills the other (health on both sides and
// on the server), effects, breakables and state frames reach the other side, the kill goal
// ends the match with its rows, and both go back to the room.
TEST_F(PartidaOnline, ALoadedMatchFromSpawnsToTheRowsAndBackToTheRoom) {
    auto [ana, rui] = em_partida(2, 10);
    for (Cliente* c : {ana.get(), rui.get()}) {
        EXPECT_EQ(c->s.mode, "dm");
        EXPECT_EQ(c->s.map, "arena");
        EXPECT_EQ(c->s.kill_target, 2);
        EXPECT_EQ(c->s.players.size(), 1u);
        EXPECT_EQ(c->s.hp, 100);
        // The round's freeze: play starts 3 s later; the match clock counts 10 minutes from there.
        EXPECT_GT(c->s.round_start, c->s.elapsed() + 2.5f);
        EXPECT_NEAR(c->s.end_at - c->s.elapsed(), 603, 1);
        ASSERT_FALSE(c->s.breaks.empty());
        EXPECT_TRUE(c->s.breaks.front().id.empty());   // the reset mark of the match
        c->s.breaks.clear();
    }
    EXPECT_EQ(ana->s.players.begin()->first, rui->s.my_id);
    EXPECT_EQ(ana->s.players.begin()->second.name, "rui");

    // A hit during the freeze counts for nothing.
    ASSERT_TRUE(frente_a_frente(*ana, *rui));
    ana->enviar(tiro(*ana, *rui, 30));
    ASSERT_TRUE(em_ordem(*ana, *rui));
    EXPECT_EQ(rui->s.chat_lines.back().nick, "ana");
    relogio->avancar(3s);
    ana->enviar(tiro(*ana, *rui, 30));
    ASSERT_TRUE(rui->ate([&] { return rui->s.hp == 70; }));
    ASSERT_TRUE(ana->ate([&] { return ana->s.players.at(rui->s.my_id).hp == 70; }));
    EXPECT_EQ(srv_->jogo().vida(rui->s.my_id), 70);
    ASSERT_EQ(rui->s.damage_taken.size(), 1u);
    EXPECT_EQ(rui->s.damage_taken.front().old_hp, 100);
    EXPECT_EQ(rui->s.damage_taken.front().from, ana->s.my_id);

    // Effects go to the others with the sender's id; a breakable to everyone; state frames
    // arrive as records of the sender.
    ana->enviar(lib::Json{{"t", "fx"}, {"k", "shot"}, {"id", ana->s.my_id}, {"ts", 0}, {"o", {0, 1, 0}},
                          {"d", {0, 0, 2}}, {"w", "m4a1"}});
    ana->enviar(lib::Json{{"t", "brk"}, {"id", "caixa1"}, {"dmg", 25}, {"from", ana->s.my_id}});
    ana->s.weapon = "m4a1";
    ana->s.send_state({1, 2, 3}, 0, 0, false, true, 0, 0, true, {});
    // The frame at (1, 2, 3), not the one that placed her before the hits.
    const auto chegou_em_123 = [&] {
        const auto it = rui->s.players.find(ana->s.my_id);
        return it != rui->s.players.end() && !it->second.samples.empty() && it->second.samples.back().entry.x == 1;
    };
    ASSERT_TRUE(rui->ate([&] { return !rui->s.events.empty() && !rui->s.breaks.empty() && chegou_em_123(); }));
    const auto& shot = std::get<online::RemoteEvent::Shot>(rui->s.events.front().body);
    EXPECT_EQ(shot.shooter, ana->s.my_id);
    EXPECT_FLOAT_EQ(shot.dir[2], 1);
    EXPECT_EQ(rui->s.breaks.front().by, ana->s.my_id);
    EXPECT_FLOAT_EQ(rui->s.breaks.front().damage, 25);
    ASSERT_FALSE(rui->s.players.at(ana->s.my_id).samples.empty());
    const net::StateEntry& chegou = rui->s.players.at(ana->s.my_id).samples.back().entry;
    EXPECT_EQ((std::array<float, 3>{chegou.x, chegou.y, chegou.z}), (std::array<float, 3>{1, 2, 3}));
    ASSERT_TRUE(ana->ate([&] { return !ana->s.breaks.empty(); }));
    EXPECT_TRUE(ana->s.events.empty());   // its own shot does not come back
    // Each client opened the relay link the server offered with the match.
    EXPECT_TRUE(teste::esperar_ate([&] { return srv_->contar("/b1/rly?k=") >= 2; }));

    // A kill, a respawn 3 s later, then the second kill reaches the goal.
    ana->enviar(tiro(*ana, *rui, 80, true));
    ASSERT_TRUE(rui->ate([&] { return rui->s.dead; }));
    ASSERT_TRUE(ana->ate([&] { return ana->s.players.at(rui->s.my_id).dead; }));
    EXPECT_EQ(ana->s.stats[ana->s.my_id].first, 1);
    EXPECT_EQ(rui->s.stats[rui->s.my_id].second, 1);
    EXPECT_EQ(rui->s.killed_by, ana->s.my_id);
    EXPECT_EQ(ana->s.messages.back().first, "ana  >  rui  (HS)  @103004");
    ana->enviar(tiro(*ana, *rui, 50));   // a dead target takes no more
    // The victim is offered the killcam; with nothing recorded its game declines it, and the
    // spawn waits for that word.
    ASSERT_TRUE(rui->s.killcam);
    rui->enviar(lib::Json{{"t", "kcskip"}});
    ASSERT_TRUE(em_ordem(*ana, *rui));
    relogio->avancar(3s);
    ASSERT_TRUE(rui->ate([&] { return !rui->s.dead && rui->s.respawn_pending; }));
    EXPECT_EQ(rui->s.hp, 100);
    // A hundred in one K-2 bullet is a head shot's (the body's is a third of it).
    ana->enviar(tiro(*ana, *rui, 100, true));
    for (Cliente* c : {ana.get(), rui.get()}) ASSERT_TRUE(c->ate([&] { return c->s.result.has_value(); }));

    const online::MatchResult& r = *rui->s.result;
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].name, "ana");
    EXPECT_EQ(r.rows[0].kills, 2);
    EXPECT_EQ(r.rows[0].heads, 2);
    EXPECT_EQ(r.rows[0].dmg, 210);
    EXPECT_EQ(r.rows[1].deaths, 2);
    EXPECT_TRUE(r.rows[1].is_me);
    EXPECT_EQ(r.mode, "dm");
    EXPECT_EQ(rui->s.messages.back().first, "Fim da partida");

    // 36 s after the result each goes back to the lobby server and lands in its room.
    relogio->avancar(36s);
    for (Cliente* c : {ana.get(), rui.get()}) {
        ASSERT_TRUE(c->ate([&] {
            return std::any_of(c->acoes.begin(), c->acoes.end(),
                               [](const auto& a) { return std::holds_alternative<online::action::Leave>(a); });
        }));
        c->s.back_to_lobby();
        ASSERT_TRUE(c->estado(ClientState::Room)) << c->s.fail_text;
    }
    ASSERT_TRUE(ana->ate([&] { return lib::json_str(*ana->s.room, "state") == "Esperando"; }));
}

// The clocks of a match run on the process clock: the go of the start, the time limit ending
// a match nobody won, and a link dropped in the middle resumed with the ticket.
TEST_F(PartidaOnline, TheTimeLimitEndsTheMatchAndADroppedLinkResumesIt) {
    auto [ana, rui] = em_partida(50, 1);
    EXPECT_NEAR(ana->s.end_at - ana->s.elapsed(), 63, 1);
    ASSERT_TRUE(frente_a_frente(*ana, *rui));
    relogio->avancar(3s);
    ana->enviar(tiro(*ana, *rui, 10));
    ASSERT_TRUE(rui->ate([&] { return rui->s.hp == 90; }));

    const std::string sid = rui->s.sid;
    srv_->derrubar_jogo("/b");
    for (Cliente* c : {ana.get(), rui.get()}) ASSERT_TRUE(c->ate([&] { return c->s.reconnect_at.has_value(); }));
    relogio->avancar(2s + 1ms);
    for (Cliente* c : {ana.get(), rui.get()}) {
        ASSERT_TRUE(c->ate([&] { return !c->s.link_lost(); }));
        EXPECT_EQ(c->s.messages.back().first, "Conexão restabelecida");
        EXPECT_EQ(c->s.state, ClientState::Playing);
    }
    EXPECT_EQ(rui->s.sid, sid);
    // The match went on without them: the health stays and hits count again.
    EXPECT_EQ(srv_->jogo().vida(rui->s.my_id), 90);
    ana->enviar(tiro(*ana, *rui, 15));
    ASSERT_TRUE(rui->ate([&] { return rui->s.hp == 75; }));

    relogio->avancar(40s);
    EXPECT_FALSE(ana->ate([&] { return ana->s.result.has_value(); }, 300ms));
    relogio->avancar(20s);
    for (Cliente* c : {ana.get(), rui.get()}) ASSERT_TRUE(c->ate([&] { return c->s.result.has_value(); }));
    EXPECT_EQ(ana->s.result->rows[0].kills, 0);
    EXPECT_EQ(ana->s.result->rows.size(), 2u);
}

// ---- The general handler, message by message, on a link the test reads -----------------

// The own state 20 times a second reaches the other side as samples of a remote player, in
// order, and played out they move it along the path it walked: both ways.
TEST_F(PartidaOnline, TwoClientsSeeEachOtherMove) {
    auto [ana, rui] = em_partida(50, 10);
    relogio->avancar(3s);
    for (auto [de, para] : {std::pair{ana.get(), rui.get()}, std::pair{rui.get(), ana.get()}}) {
        for (int i = 1; i <= 6; ++i) {
            de->s.send_state({static_cast<float>(i), 0, 2}, 0.5f, 0, false, true, 0, -1, true, {});
            const std::size_t n = static_cast<std::size_t>(i);
            ASSERT_TRUE(para->ate([&] {
                const auto it = para->s.players.find(de->s.my_id);
                return it != para->s.players.end() && it->second.samples.size() == n;
            })) << i;
            // The first sample places the body; the later ones are played out behind it.
            if (i == 1) (void)para->s.players.at(de->s.my_id).interpolate(para->s.elapsed(), 1.0f / 60, {});
            relogio->avancar(60ms);
        }
        online::RemotePlayer& visto = para->s.players.at(de->s.my_id);
        EXPECT_TRUE(visto.visible);
        for (std::size_t k = 1; k < visto.samples.size(); ++k)
            EXPECT_LT(visto.samples[k - 1].time, visto.samples[k].time);
        // Played out a little behind the newest sample, between two of the path's points;
        // once the samples stop, at its end.
        (void)visto.interpolate(para->s.elapsed(), 1.0f / 60, {});
        const float antes = visto.pos[0];
        EXPECT_GT(antes, 4);
        relogio->avancar(1s);
        for (int f = 0; f < 60; ++f) (void)visto.interpolate(para->s.elapsed(), 1.0f / 60, {});
        EXPECT_NEAR(visto.pos[0], 6, 0.01);
        EXPECT_LT(antes, visto.pos[0]);
        EXPECT_NEAR(visto.yaw, 0.5f, 1e-4);
    }
}

// A radio phrase chosen in one player's game reaches a teammate's game through the battle
// server: logged there under the caller's name.
TEST_F(PartidaOnline, ARadioPhraseReachesTheTeammatesGame) {
    auto [ana, rui] = em_partida(50, 10, lib::Json::object(), true);
    app::App de = app::App::create(dir("jogo_ana"), 512, 0, "arena");
    de.mode = app::AppMode::Online;
    de.session = std::move(ana->s);
    de.open_radio_menu(1);
    de.select_radio_message(3);
    ana->s = std::move(*de.session);
    de.session.reset();
    ASSERT_TRUE(rui->ate([&] { return !rui->s.radio.empty(); }));
    EXPECT_EQ(rui->s.radio.front().call, 13);

    app::App para = app::App::create(dir("jogo_rui"), 512, 0, "arena");
    para.mode = app::AppMode::Online;
    para.session = std::move(rui->s);
    para.take_radio_calls();
    ASSERT_FALSE(para.session->chat_lines.empty());
    EXPECT_EQ(para.session->chat_lines.back().nick, "ana");
    EXPECT_EQ(para.session->chat_lines.back().text, "[Rádio] Vai vai vai");
    rui->s = std::move(*para.session);
    para.session.reset();
}

// A room's bots go to its host: the host reports their states beside its own, and the other
// client sees them as remote players; the host's own records of them take the same states.
TEST_F(PartidaOnline, HostedBotsAreReportedInTheHostsStates) {
    auto [ana, rui] = em_partida(50, 10, {{"bots", 2}, {"roteiro", 0}});
    EXPECT_EQ(ana->s.own_bots, (std::set<std::string>{"b1", "b2"}));
    EXPECT_TRUE(rui->s.own_bots.empty());
    ASSERT_TRUE(rui->s.players.contains("b1"));
    relogio->avancar(3s);
    net::StateEntry bot;
    bot.id = "b1";
    bot.text = "103004";
    bot.x = 5;
    bot.z = -4;
    bot.flag1 = true;
    ana->s.apply_remote_state(bot);
    ana->s.send_state({0, 0, 0}, 0, 0, false, true, 0, 0, true, {bot});
    ASSERT_TRUE(rui->ate([&] { return !rui->s.players.at("b1").samples.empty(); }));
    const net::StateEntry& visto = rui->s.players.at("b1").samples.back().entry;
    EXPECT_FLOAT_EQ(visto.x, 5);
    EXPECT_EQ(visto.text, "103004");
    EXPECT_EQ(ana->s.players.at("b1").samples.size(), 1u);
    // The host's own state came in the same frame; the bot not sent stays unseen.
    EXPECT_FALSE(rui->s.players.at(ana->s.my_id).samples.empty());
    EXPECT_TRUE(rui->s.players.at("b2").samples.empty());
}

// A scripted player of the room walks its loop in state frames, shoots the nearest enemy at
// its rhythm (every third shot hurts) and can be shot dead.
TEST_F(PartidaOnline, ScriptedPlayersWalkShootAndDie) {
    auto [ana, rui] = em_partida(50, 10, {{"roteiro", 1}});
    ASSERT_TRUE(ana->s.players.contains("r1"));
    EXPECT_EQ(ana->s.players.at("r1").name, "Roteiro 1");
    relogio->avancar(3s);
    ana->s.send_state({0, 0, 0}, 0, 0, false, true, 0, 0, true, {});
    rui->s.send_state({0, 0, 15}, 0, 0, false, true, 0, 0, true, {});
    std::set<std::pair<float, float>> lugares;
    // Each step waits for a newer sample (the list keeps only the latest few).
    const auto ultimo = [&] {
        const auto& v = ana->s.players.at("r1").samples;
        return v.empty() ? -1.0f : v.back().time;
    };
    for (int i = 0; i < 400 && !(lugares.size() >= 3 && !ana->s.events.empty()); ++i) {
        relogio->avancar(60ms);
        const float antes = ultimo();
        ASSERT_TRUE(ana->ate([&] { return ultimo() != antes; })) << i;
        const net::StateEntry& e = ana->s.players.at("r1").samples.back().entry;
        lugares.emplace(e.x, e.z);
        EXPECT_EQ(e.text, "m4a1");
    }
    EXPECT_GE(lugares.size(), 3u);
    // Its shot comes as an effect of its own.
    ASSERT_TRUE(ana->ate([&] { return !ana->s.events.empty(); }));
    EXPECT_EQ(std::get<online::RemoteEvent::Shot>(ana->s.events.front().body).shooter, "r1");

    EXPECT_NE(ana->s.team, ana->s.players.at("r1").team);
    // Shot point-blank, wherever its loop has taken it: the referee weighs a hit by its reach
    // and line of sight.
    const net::StateEntry& ali = ana->s.players.at("r1").samples.back().entry;
    ana->s.send_state({ali.x + 0.8f, ali.y, ali.z}, 0, 0, false, true, 0, 0, true, {});
    ana->enviar(lib::Json{{"t", "hit"}, {"target", "r1"}, {"from", ana->s.my_id}, {"dmg", 120}, {"head", true},
                          {"helm", false}, {"w", "103004"}});
    ASSERT_TRUE(rui->ate([&] { return rui->s.players.at("r1").dead; }));
    EXPECT_EQ(rui->s.stats[ana->s.my_id].first, 1);
    // 3 s later it is back.
    relogio->avancar(3s);
    ASSERT_TRUE(rui->ate([&] { return !rui->s.players.at("r1").dead; }));
}

struct Ligacao {
    lib::Canal<net::NetCommand> saida;
    OnlineSession s;
    Ligacao() { s.conn.out = saida.sender(); }
    // The JSON texts sent since the last call.
    std::vector<std::string> enviados() {
        std::vector<std::string> out;
        while (auto c = saida.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) out.push_back(t->text);
        return out;
    }
};

online::SessionAction msg(Ligacao& l, std::string_view texto) { return l.s.route_message(*lib::parse_json(texto)); }

TEST(Mensagens, WelcomeByStateAndReconnection) {
    struct Caso {
        const char* nome;
        ClientState antes;
        bool reconectando;
        std::string texto;
        ClientState depois;
        std::vector<std::string> enviados;
        bool sai;
        std::string linha;
    };
    const Caso casos[] = {
        {"lobby sem sala", ClientState::Connecting, false, R"({"t":"welcome","sid":"s2","tok":"k","nick":"n"})",
         ClientState::Lobby, {R"({"t":"rooms"})"}, false, ""},
        {"sala", ClientState::Connecting, false, R"({"t":"welcome","sid":"s2","room":{"id":3}})", ClientState::Room, {},
         false, ""},
        {"na sala, sem sala", ClientState::Room, false, R"({"t":"welcome","sid":"s2"})", ClientState::Lobby,
         {R"({"t":"rooms"})"}, false, ""},
        {"batalha", ClientState::Starting, false, R"({"t":"welcome","sid":"s2","room":null})", ClientState::Loading,
         {R"({"t":"ingame"})"}, false, ""},
        {"reconexao, mesma sessao", ClientState::Playing, true, R"({"t":"welcome","sid":"s1","room":null})",
         ClientState::Playing, {}, false, "Conexão restabelecida"},
        {"reconexao, outra sessao", ClientState::Playing, true, R"({"t":"welcome","sid":"s9"})", ClientState::Playing, {},
         true, ""},
    };
    for (const auto& c : casos) {
        Ligacao l;
        l.s.state = c.antes;
        l.s.sid = "s1";
        l.s.reconnecting = c.reconectando;
        l.s.reconnects = 3;
        l.s.room = lib::Json{{"id", 1}};
        l.s.fallback = "wss://x/b1";
        const auto a = msg(l, c.texto);
        EXPECT_EQ(l.s.state, c.depois) << c.nome;
        EXPECT_EQ(l.enviados(), c.enviados) << c.nome;
        EXPECT_EQ(std::holds_alternative<online::action::Leave>(a), c.sai) << c.nome;
        EXPECT_FALSE(l.s.fallback) << c.nome;
        EXPECT_EQ(l.s.messages.empty() ? "" : l.s.messages.back().first, c.linha) << c.nome;
        if (c.reconectando) {
            EXPECT_FALSE(l.s.reconnecting) << c.nome;
            // The count goes back to zero only once the link has stayed up a while.
            EXPECT_EQ(l.s.reconnects, 3u) << c.nome;
            EXPECT_TRUE(l.s.link_up_at) << c.nome;
            EXPECT_EQ(l.s.sid, c.sai ? "s9" : "s1") << c.nome;
        } else {
            EXPECT_EQ(l.s.sid, "s2") << c.nome;
        }
    }
    // The battle server's welcome without a room keeps the room the lobby gave.
    Ligacao l;
    l.s.state = ClientState::Starting;
    l.s.room = lib::Json{{"id", 1}};
    msg(l, R"({"t":"welcome","sid":"s","room":null})");
    EXPECT_EQ(*l.s.room, (lib::Json{{"id", 1}}));
}

TEST(Mensagens, FailuresErrorsAndLists) {
    Ligacao l;
    l.s.account.tok = "tk";
    msg(l, R"({"t":"authfail"})");
    EXPECT_EQ(l.s.state, ClientState::Fail);
    EXPECT_EQ(l.s.fail_text, "Acesso recusado.");
    EXPECT_EQ(l.s.account.tok, "");

    Ligacao d;
    msg(d, R"({"t":"dup","text":""})");
    EXPECT_EQ(d.s.state, ClientState::Fail);
    EXPECT_EQ(d.s.fail_text, "");

    Ligacao e;
    e.s.state = ClientState::Room;
    msg(e, R"({"t":"error","text":"Sala cheia."})");
    EXPECT_EQ(e.s.error, "Sala cheia.");
    EXPECT_EQ(e.s.state, ClientState::Room);

    Ligacao r;
    r.s.state = ClientState::Lobby;
    msg(r, R"({"t":"rooms","list":[{"id":1},{"id":2}]})");
    msg(r, R"({"t":"acct","acct":{}})");
    EXPECT_EQ(r.s.rooms.size(), 2u);
    ASSERT_EQ(r.s.ui_queue.size(), 2u);
    msg(r, R"({"t":"rooms","list":"x"})");
    EXPECT_TRUE(r.s.rooms.empty());
    msg(r, R"({"t":"room","room":{"id":1}})");
    EXPECT_EQ(r.s.state, ClientState::Room);
    r.s.ready = true;
    msg(r, R"({"t":"kicked"})");
    EXPECT_EQ(r.s.state, ClientState::Lobby);
    EXPECT_FALSE(r.s.room);
    EXPECT_FALSE(r.s.ready);
    EXPECT_EQ(r.enviados(), std::vector<std::string>{R"({"t":"rooms"})"});

    msg(r, R"({"t":"pings","l":{"a":5,"b":2.5,"c":"x"}})");
    EXPECT_EQ(r.s.pings, (std::map<std::string, std::int64_t>{{"a", 5}}));

    const std::size_t fila = r.s.ui_queue.size();
    for (const char* nada : {R"({"t":7})", R"([1])", R"({"x":1})", R"({"t":"desconhecido"})"})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(msg(r, nada))) << nada;
    EXPECT_EQ(r.s.ui_queue.size(), fila);
}

TEST(Mensagens, ServerSwitchesAndTheAddressRule) {
    teste::Ambiente amb;
    amb.set("KV_SERVER", std::nullopt);
    amb.set("KV_TESTE_WS", std::nullopt);
    const auto alvo = [](const online::SessionAction& a) -> std::optional<online::BattleTarget> {
        if (auto* b = std::get_if<online::action::Battle>(&a)) return b->target;
        return std::nullopt;
    };
    Ligacao l;
    l.s.state = ClientState::Room;
    // "start" without "u" goes to the lobby address with the ticket; state is not checked.
    auto t = alvo(msg(l, R"({"t":"start","battle":{"k":"bk1"}})"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->address, net::server_url());
    EXPECT_EQ(t->ticket, "bk1");
    t = alvo(msg(l, R"({"t":"start","battle":{"u":"wss://jogo.kv2.tarvix.test/b2"}})"));
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->ticket);
    // An address outside the rule is not followed.
    for (const char* ruim : {R"({"t":"start","battle":{"u":"ws://jogo.kv2.tarvix.test/b1","k":"k"}})",
                             R"({"t":"start","battle":{"u":"wss://evil.example/x?y","k":"k"}})",
                             R"({"t":"start","battle":{"u":"wss://a b/b1","k":"k"}})"})
        EXPECT_FALSE(alvo(msg(l, ruim))) << ruim;

    // "battle": only while starting or loading, both strings, twice per session.
    const char* battle = R"({"t":"battle","battle":{"u":"wss://jogo.kv2.tarvix.test/b3","k":"k3"}})";
    EXPECT_FALSE(alvo(msg(l, battle)));
    l.s.state = ClientState::Starting;
    EXPECT_FALSE(alvo(msg(l, R"({"t":"battle","battle":{"u":"wss://jogo.kv2.tarvix.test/b3"}})")));
    EXPECT_TRUE(alvo(msg(l, battle)));
    l.s.state = ClientState::Loading;
    EXPECT_TRUE(alvo(msg(l, battle)));
    EXPECT_FALSE(alvo(msg(l, battle)));
    EXPECT_EQ(l.s.switches, 2u);
}

// ---- Reports and small operations ---------------------------------------------------------

TEST(Relatorios, StateMessagesTwentyASecondAndTheInputReport) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    Ligacao l;
    l.s.clock = relogio->agora();
    ASSERT_EQ(l.s.next_inp, 60);
    l.s.my_id = "p1";
    l.s.weapon = "m4a1";
    const auto contar = [&] {
        std::size_t bin = 0;
        std::vector<std::string> textos;
        while (auto c = l.saida.try_recv()) {
            if (std::holds_alternative<net::NetCommand::Binary>(c->v)) ++bin;
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) textos.push_back(t->text);
        }
        return std::pair{bin, textos};
    };
    const auto quadro = [&] { l.s.send_state({1.234f, 0.005f, -2.5f}, 0.123456f, 0, false, true, 0, 0, false, {}); };

    quadro();   // not playing: only the position is kept
    EXPECT_EQ(contar().first, 0u);
    EXPECT_FLOAT_EQ(l.s.pos[0], 1.234f);

    l.s.state = ClientState::Playing;
    std::size_t enviados = 0;
    for (int i = 0; i < 100; ++i) {   // 3 s at 0.03 s a frame
        quadro();
        enviados += contar().first;
        relogio->avancar(30ms);
    }
    EXPECT_GE(enviados, 59u);
    EXPECT_LE(enviados, 61u);

    // The first state message carries the own entry rounded to centimetres.
    Ligacao p;
    p.s.state = ClientState::Playing;
    p.s.my_id = "p1";
    p.s.weapon = "m4a1";
    p.s.send_state({1.234f, 0.005f, -2.5f}, 0.123456f, 0, false, true, 0, 0, false, {});
    auto c = p.saida.try_recv();
    ASSERT_TRUE(c);
    auto* bin = std::get_if<net::NetCommand::Binary>(&c->v);
    ASSERT_TRUE(bin);
    const net::Bytes& b = bin->bytes;
    ASSERT_GT(b.size(), 12u + 2 + 12);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[9], 1);   // one entry
    ASSERT_EQ(b[10], 2);  // "p1"
    float xyz[3];
    std::memcpy(xyz, b.data() + 13, sizeof xyz);
    EXPECT_FLOAT_EQ(xyz[0], 1.23f);
    EXPECT_FLOAT_EQ(xyz[1], 0.01f);
    EXPECT_FLOAT_EQ(xyz[2], -2.5f);

    // A dead player without bots sends nothing; the input report goes out once fire was held.
    l.s.dead = true;
    relogio->avancar(60s);
    quadro();
    auto [sem, textos] = contar();
    EXPECT_EQ(sem, 0u);
    EXPECT_TRUE(textos.empty());   // no fire held: no report, the timer moves on
    l.s.inp_count = 7;
    relogio->avancar(61s);
    quadro();
    textos = contar().second;
    EXPECT_EQ(textos, std::vector<std::string>{R"({"t":"inp","tc":7,"kb":0,"ms":0})"});
    EXPECT_EQ(l.s.inp_count, 0u);

    // After the result nothing more goes out.
    l.s.dead = false;
    l.s.result = online::MatchResult{};
    l.s.inp_count = 3;
    relogio->avancar(60s);
    quadro();
    EXPECT_EQ(contar().first, 0u);
    lib::set_relogio(nullptr);
}

TEST(Relatorios, RoomCreationModeDefaultsAndNames) {
    struct Caso {
        std::string modo, mapa, mapa_enviado;
        std::int64_t kills, tempo;
    };
    const Caso casos[] = {
        {"dm", "arena", "arena", 60, 10},        {"bomb", "patio", "Downtown", 5, 3},
        {"bomb", "arena", "arena", 5, 3},        {"bomb", "DOWNTOWN", "DOWNTOWN", 5, 3},
        {"dom", "arena", "Library", 100, 10},    {"dom", "Warehouse", "Warehouse", 100, 10},
        {"escape", "arena", "DinoValley", 100, 3}, {"royale", "arena", "arena", 1, 20},
    };
    for (const auto& c : casos) {
        teste::Ambiente amb;
        amb.set("KV_MODE", c.modo);
        OnlineSession s = OnlineSession::create({}, online::Account{"ana", "", ""}, net::Connection{});
        const lib::Json m = s.create_room(c.mapa);
        EXPECT_EQ(lib::json_dump(m), lib::json_dump(lib::Json{{"t", "create"},
                                                              {"room",
                                                               {{"title", "Sala de ana"},
                                                                {"map", c.mapa_enviado},
                                                                {"mode", c.modo},
                                                                {"kills", c.kills},
                                                                {"time", c.tempo}}}}))
            << c.modo;
    }
    teste::Ambiente amb;
    amb.set("KV_MODE", "ctf");
    EXPECT_EQ(OnlineSession::create({}, {}, net::Connection{}).create_mode, "dm");
    EXPECT_EQ(partida::mode_defaults("Dom"), std::make_pair(60u, 10u));
    EXPECT_EQ(partida::mode_display_name("zombie"), "Infectado");
    EXPECT_EQ(partida::mode_display_name("ctf"), "ctf");
}

TEST(Relatorios, HelloOfAnAccountACodeOrATestLogin) {
    teste::Ambiente amb;
    for (const char* k : {"KV_LOGIN", "KV_PW", "KV_REG"}) amb.set(k, std::nullopt);
    const online::Account a{"ana", "tk", "d1"};
    lib::Json h = online::account_hello(a, std::nullopt);
    EXPECT_EQ(lib::json_str(h, "nick"), "ana");
    EXPECT_EQ(lib::json_str(h, "login"), "");
    EXPECT_EQ(lib::json_str(h, "tok"), "tk");
    EXPECT_FALSE(lib::member(h, "pair"));
    h = online::account_hello(a, std::string("ABCDEFGH"));
    EXPECT_EQ(lib::json_str(h, "pair"), "ABCDEFGH");
    EXPECT_FALSE(lib::member(h, "tok"));
    amb.set("KV_LOGIN", "teste1");
    EXPECT_EQ(lib::json_str(online::account_hello(a, std::nullopt), "tok"), "tk") << "login without password";
    amb.set("KV_PW", "segredo");
    amb.set("KV_REG", "1");
    h = online::account_hello(a, std::nullopt);
    EXPECT_EQ(lib::json_str(h, "login"), "teste1");
    EXPECT_EQ(lib::json_str(h, "pw"), "segredo");
    EXPECT_EQ(lib::json_i64(h, "register"), 1);
    EXPECT_EQ(lib::json_str(h, "email"), "teste1@teste.tarvix.test");
    EXPECT_FALSE(lib::member(h, "tok"));
}

TEST(Mensagens, ReadersOfTheMatchHandlers) {
    const auto j = [](std::string_view t) { return *lib::parse_json(t); };
    EXPECT_EQ(online::you_text(j(R"({"you":"p1"})")), R"("p1")");
    EXPECT_EQ(online::you_text(j(R"({"you":7})")), "7");
    EXPECT_EQ(online::you_text(j(R"({})")), "null");
    struct Caso {
        const char* v;
        std::optional<std::array<float, 3>> esperado;
    };
    for (const auto& c : std::initializer_list<Caso>{{"[1,2.5,-3]", std::array<float, 3>{1, 2.5f, -3}},
                                                     {R"([1,"x",null])", std::array<float, 3>{1, 0, 0}},
                                                     {"[1,2]", std::nullopt},
                                                     {"[1,2,3,4]", std::nullopt},
                                                     {R"({"x":1})", std::nullopt}})
        EXPECT_EQ(online::vec3_from_json(j(c.v)), c.esperado) << c.v;
    EXPECT_EQ(online::message_mode(j(R"({"mode":"dm"})")), "dm");
    EXPECT_FALSE(online::message_mode(j(R"({"mode":1})")));
}

// A server cannot make the client follow more than a bounded number of frame senders.
TEST(Relatorios, FrameSendersAreBoundedAndStaleFramesDropped) {
    OnlineSession s;
    for (std::size_t i = 0; i < online::kMaxSenders + 10; ++i)
        s.on_frame(net::StateFrame{fmt::format("p{}", i), 5, {}, 1000});
    EXPECT_EQ(s.last_sent.size(), online::kMaxSenders);
    EXPECT_EQ(s.netstat.size(), online::kMaxSenders);
    s.on_frame(net::StateFrame{"p0", 5, {}, 1100});   // same time stamp: dropped whole
    EXPECT_EQ(s.netstat["p0"].count, 0u);
    s.on_frame(net::StateFrame{"p0", 6, {}, 1150});
    EXPECT_EQ(s.netstat["p0"].count, 1u);
    EXPECT_DOUBLE_EQ(s.netstat["p0"].largest, 150);
}

}  // namespace

// ---- The match messages, message by message -----------------------------------------------

// "game": ids, map, timers, the own entry, the roster and the weapons to load.
TEST(MensagensDaPartida, GameBuildsTheRosterTimersAndWeaponsToLoad) {
    Ligacao l;
    l.s.chara = "c1";
    auto a = msg(l, R"({"t":"game","now":1000,"game":{"time":2,"ends":1100,"kills":30,
        "brk":{"caixa":12.5,"vidro":"x"},"score":[1,2],
        "ents":[{"id":7,"team":1,"kills":3,"deaths":1,"chara":"","parts":null,"items":[29],"kit":["h1",null,"","x9"]},
                {"id":"b1","bot":true,"weapon":"null","owner":7,"name":"Robô","kit":["k5","ak47"]},
                {"id":"p2","nick":"Rui","weapon":"ak47","team":0}]},"you":7})");
    ASSERT_TRUE(std::holds_alternative<online::action::Start>(a));
    EXPECT_EQ(std::get<online::action::Start>(a).map, "Downtown");
    EXPECT_EQ(l.s.my_id, "7");
    EXPECT_EQ(l.s.mode, "dm");
    EXPECT_EQ(l.s.kill_target, 30);
    EXPECT_NEAR(l.s.end_at - l.s.elapsed(), 100, 0.5);   // "ends" wins over "time"
    EXPECT_EQ(l.s.team, 1);
    EXPECT_EQ(l.s.chara, "c1");                           // an empty "chara" keeps the old one
    EXPECT_EQ(l.s.side_slots, (std::array<std::string, 4>{"h1", "m7", "k400", "x9"}));
    EXPECT_EQ(l.s.preload, (std::vector<std::string>{"m4a1", "ak47", "k5"}));
    EXPECT_EQ(l.s.own_bots, std::set<std::string>{"b1"});
    EXPECT_EQ(l.s.bot_weapons.at("b1"), "m4a1");
    EXPECT_EQ(l.s.players.size(), 2u);
    EXPECT_EQ(l.s.players.at("p2").name, "Rui");
    EXPECT_EQ(l.s.stats.at("7"), (std::pair<std::int32_t, std::int32_t>{3, 1}));
    EXPECT_EQ(l.s.score, (std::array<std::int64_t, 2>{1, 2}));
    ASSERT_EQ(l.s.breaks.size(), 3u);
    EXPECT_TRUE(l.s.breaks[0].id.empty());
    EXPECT_FLOAT_EQ(l.s.breaks[1].damage, 12.5f);
    EXPECT_FLOAT_EQ(l.s.breaks[2].damage, 0);

    struct Caso {
        const char* jogo;
        const char* id;
        std::int64_t rodada;
        float fim;   // end_at - now
    };
    const Caso casos[] = {
        {R"({"t":"game","game":{"time":1,"map":""}})", "null", 0, 60},
        {R"({"t":"game","now":1000,"game":{"time":1,"ends":1000000000000}})", "null", 0, 60},
        {R"({"t":"game","game":{"time":1,"rnd":{"n":0,"el":20}},"you":"p1"})", "p1", 1, 40},
        {R"({"t":"game","game":{"time":1,"rnd":{"n":-3}}})", "null", 1, 60},
        {R"({"t":"game","game":{"time":1,"rnd":{"n":2.0}}})", "null", 0, 60},
    };
    for (const auto& c : casos) {
        Ligacao x;
        msg(x, c.jogo);
        EXPECT_EQ(x.s.my_id, c.id) << c.jogo;
        EXPECT_EQ(x.s.round, c.rodada) << c.jogo;
        EXPECT_NEAR(x.s.end_at - x.s.elapsed(), c.fim, 0.5) << c.jogo;
    }
    Ligacao vazio;
    msg(vazio, R"({"t":"game","game":{"map":""}})");
    EXPECT_EQ(vazio.s.map, "");
}

// Roster changes, spawns, rounds, timers; health, kills, effects and chat.
TEST(MensagensDaPartida, SpawnsRoundsCombatEffectsAndChat) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    Ligacao l;
    l.s.clock = relogio->agora();
    l.s.account.nick = "Ana";
    msg(l, R"({"t":"game","you":"p1","game":{"time":3,"ents":[{"id":"p1","items":[167]},{"id":"p2","name":"Rui"},
        {"id":"b1","bot":true,"owner":"p1"}]}})");
    msg(l, R"({"t":"joined","ent":{"id":"p1","name":"eu"}})");
    msg(l, R"({"t":"joined","ent":{"id":""}})");
    EXPECT_EQ(l.s.players.size(), 2u);
    msg(l, R"({"t":"host","id":"p9"})");
    EXPECT_TRUE(l.s.own_bots.empty());
    msg(l, R"({"t":"host","id":"p1"})");
    EXPECT_EQ(l.s.own_bots, std::set<std::string>{"b1"});

    // Round with a 5 s freeze; "go" only takes numbers.
    msg(l, R"({"t":"round","n":0,"el":-5,"score":[4]})");
    EXPECT_EQ(l.s.round, 1);
    EXPECT_FLOAT_EQ(l.s.round_start, 5);
    EXPECT_FLOAT_EQ(l.s.end_at, 185);
    EXPECT_FLOAT_EQ(l.s.protect_until, 4);   // 3 s and the item's second
    EXPECT_EQ(l.s.bot_respawns, std::deque<std::string>{"b1"});
    msg(l, R"({"t":"go","left":"10"})");
    EXPECT_FLOAT_EQ(l.s.end_at, 185);
    msg(l, R"({"t":"go","left":10})");
    EXPECT_FLOAT_EQ(l.s.end_at, 10);

    // Health: the own hit by p2 (rounded up), a heal without a player, a remote helmet.
    l.s.players.at("p2").pos = {1, 0, 2};
    msg(l, R"({"t":"hp","id":"p1","hp":41.2,"from":"p2"})");
    EXPECT_EQ(l.s.hp, 42);
    ASSERT_EQ(l.s.damage_taken.size(), 1u);
    EXPECT_EQ(l.s.hurt_from.front(), (std::array<float, 3>{1, 0, 2}));
    msg(l, R"({"t":"hp","id":"p1","hp":50})");
    EXPECT_EQ(l.s.damage_taken.size(), 1u);
    msg(l, R"({"t":"hp","id":"zz","heal":true})");
    EXPECT_EQ(l.s.heals, std::deque<std::string>{"zz"});
    msg(l, R"({"t":"hp","id":"p2","helm":true,"from":"b1"})");
    EXPECT_TRUE(l.s.players.at("p2").helmet_lost);
    EXPECT_FLOAT_EQ(l.s.players.at("p2").hp, 100);
    msg(l, R"({"t":"hp","id":"p2","hp":60,"from":"b1"})");
    EXPECT_EQ(l.s.blood.size(), 1u);

    // Kills: the feed line, the death kinds, the counts, the killcam of the own death.
    struct Caso {
        const char* kill;
        const char* linha;
        std::uint32_t kind;
    };
    const Caso casos[] = {
        {R"({"t":"kill","victim":"p2","killer":"p1","w":"103004","head":true})", "Ana  >  Rui  (HS)  @103004", 'H'},
        {R"({"t":"kill","victim":"p2","killer":"p1","w":"401001","head":true})", "Ana  >  Rui  (HS)  @401001", 'B'},
        {R"({"t":"kill","victim":"p2","killer":"p2"})", "Rui  >  Rui", 'H'},
        {R"({"t":"kill","victim":"p2","killer":"p1"})", "Ana  >  Rui", 'A'},
    };
    l.s.weapon = "k5";
    for (const auto& c : casos) {
        msg(l, c.kill);
        EXPECT_EQ(l.s.messages.back().first, c.linha) << c.kill;
        EXPECT_EQ(l.s.players.at("p2").death_kind, c.kind) << c.kill;
    }
    EXPECT_EQ(l.s.players.at("p2").killer, "p1");
    msg(l, R"({"t":"kill","victim":"p2","killer":"p2"})");
    EXPECT_FALSE(l.s.players.at("p2").killer.has_value());
    EXPECT_EQ(l.s.stats.at("p1").first, 3);
    EXPECT_EQ(l.s.stats.at("p2"), (std::pair<std::int32_t, std::int32_t>{0, 5}));
    msg(l, R"({"t":"kill","victim":"p1","killer":"p2","kc":0})");
    EXPECT_TRUE(l.s.dead);
    EXPECT_FALSE(l.s.killcam);
    msg(l, R"({"t":"kill","victim":"p1","killer":"p2","kc":1,"w":"5"})");
    ASSERT_TRUE(l.s.killcam);
    EXPECT_EQ(l.s.killcam->weapon, "5");
    msg(l, R"({"t":"spawn","id":"p1"})");
    EXPECT_FALSE(l.s.dead);
    EXPECT_TRUE(l.s.respawn_pending);

    // Effects: the own echo is dropped; radio, grenade, shot and clip by their rules.
    l.s.state = ClientState::Playing;
    const char* efeitos[] = {
        R"({"t":"fx","from":"p1","k":"radio","id":"p2","r":3})",
        R"({"t":"fx","from":"p2","k":"radio","id":"p2","r":40})",
        R"({"t":"fx","from":"p2","k":"radio","id":"p2","r":39})",
        R"({"t":"fx","from":"p2","k":"nade","id":"p2","p":[1,2],"v":[0,0,0]})",
        R"({"t":"fx","from":"p2","k":"nade","id":"p2","p":[1,2,3],"v":[0,0,0],"sl":"5","wi":"401001"})",
        R"({"t":"fx","from":"p2","k":"shot","id":"p2","o":[0,0,0],"d":[0,0,0]})",
        R"({"t":"fx","from":"p2","k":"up","id":"p2","a":"x.q8b"})",
        R"({"t":"fx","from":"p2","k":"up","id":"p2","a":"Upper/Throw.q8a"})",
    };
    for (const char* e : efeitos) msg(l, e);
    ASSERT_EQ(l.s.radio.size(), 1u);
    EXPECT_EQ(l.s.radio.front().call, 39);
    ASSERT_EQ(l.s.grenades.size(), 1u);
    EXPECT_EQ(l.s.grenades.front().slot, 4);
    EXPECT_EQ(l.s.grenades.front().item, 401001);
    ASSERT_EQ(l.s.events.size(), 2u);
    EXPECT_EQ(std::get<online::RemoteEvent::Shot>(l.s.events[0].body).dir, (std::array<float, 3>{0, 0, 0}));

    // Chat: a whisper only changes the last line; the ninth line drops the oldest.
    msg(l, R"({"t":"chat","nick":"Rui","text":"psst","whisper":true})");
    EXPECT_EQ(l.s.last_chat, "Rui: psst");
    EXPECT_TRUE(l.s.chat_lines.empty());
    for (int i = 0; i < 9; ++i) msg(l, fmt::format(R"({{"t":"chat","nick":"Rui","text":"{}","tm":1}})", i));
    ASSERT_EQ(l.s.chat_lines.size(), 8u);
    EXPECT_EQ(l.s.chat_lines.front().text, "1");
    msg(l, R"({"t":"chat","nick":"Rui","audio":true})");
    EXPECT_EQ(l.s.chat_lines.back().text, "mensagem de áudio (ouça no lobby)");

    msg(l, R"({"t":"gone","id":"b1"})");
    EXPECT_TRUE(l.s.own_bots.empty());
    lib::set_relogio(nullptr);
}

// The end: the result from the rows and the result messages collected before it; a second
// end replaces it with no extras; "Fim da partida" even without rows.
TEST(MensagensDaPartida, EndKeepsTheResultWithItsCollectedMessages) {
    Ligacao l;
    msg(l, R"({"t":"game","you":"p1","game":{"map":"arena","ents":[{"id":"p1","team":1}]}})");
    msg(l, R"({"t":"rkres","r":1})");
    msg(l, R"({"t":"evres","e":2})");
    msg(l, R"({"t":"end","score":[1,5],"ents":[{"id":"p2","kills":1},{"id":"p1","kills":4}]})");
    ASSERT_TRUE(l.s.result);
    EXPECT_EQ(l.s.messages.back().first, "Fim da partida");
    EXPECT_EQ(l.s.result->rows[0].id, "p1");
    EXPECT_EQ(l.s.result->team, 1);
    EXPECT_EQ(l.s.result->map, "arena");
    EXPECT_TRUE(l.s.result->rank_result && l.s.result->event_result);
    EXPECT_TRUE(l.s.extras.empty());
    msg(l, R"({"t":"end"})");
    EXPECT_TRUE(l.s.result->rows.empty());
    EXPECT_FALSE(l.s.result->rank_result);
    msg(l, R"({"t":"evres"})");
    EXPECT_EQ(l.s.extras.size(), 1u);
    msg(l, R"({"t":"game","game":{}})");
    EXPECT_FALSE(l.s.result);
    EXPECT_EQ(l.s.extras.size(), 1u);   // it belongs to the next end
}

// "hide": the server moved that player (a respawn's teleport), so his samples go and his next
// state puts him there at once, where another with the same jump in his states is taken to
// have run there and is carried on past it; an unknown id changes nothing.
TEST(MensagensDaPartida, HideMakesThePlayersNextStatePlaceHimAtOnce) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    Ligacao l;
    l.s.clock = relogio->agora();
    msg(l, R"({"t":"game","you":"p1","game":{"ents":[{"id":"p1"},{"id":"p2"},{"id":"p3"}]}})");
    const auto estado = [&](const char* id, float x) {
        net::StateEntry e;
        e.id = id;
        e.x = x;
        e.flag1 = true;
        l.s.apply_remote_state(e);
    };
    // A frame: the session's step, then each player's place as the pose step takes it.
    const auto passa = [&](float s) {
        relogio->avancar(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(s)));
        l.s.update_remote_players(s);
        for (auto& [id, p] : l.s.players)
            if (!p.samples.empty()) (void)p.interpolate(l.s.elapsed(), s, {});
    };
    for (int i = 0; i < 20; ++i) {
        estado("p2", 0);
        estado("p3", 0);
        passa(0.05f);
    }
    msg(l, R"({"t":"hide","id":"p2"})");
    msg(l, R"({"t":"hide","id":"p9"})");
    EXPECT_TRUE(l.s.players.at("p2").samples.empty());
    EXPECT_FALSE(l.s.players.at("p2").visible);
    EXPECT_EQ(l.s.players.at("p3").samples.size(), 20u);
    EXPECT_FALSE(l.s.players.contains("p9"));
    estado("p2", 2);
    estado("p3", 2);
    passa(0.05f);
    EXPECT_FLOAT_EQ(l.s.players.at("p2").pos[0], 2);
    EXPECT_GT(l.s.players.at("p3").pos[0], 2.5f);
    lib::set_relogio(nullptr);
}

// KV_PREDICT: the own hits on a player are kept for 1.5 s, and when they add up to his health
// he falls at once by the own hand. The server's "hp" of each own hit ("from" the own id)
// takes one off; the window emptied while he still has health withdraws the death; a
// prediction nobody confirms is withdrawn 1.5 s later. Others' hits take nothing off. Without
// KV_PREDICT nothing is predicted.
TEST(MensagensDaPartida, OwnHitsPredictAKillThatTheServersHealthConfirmsOrWithdraws) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    teste::Ambiente env;
    Ligacao l;
    l.s.clock = relogio->agora();
    msg(l, R"({"t":"game","you":"p1","game":{"ents":[{"id":"p1"},{"id":"p2"},{"id":"p3","items":[79]}]}})");
    online::RemotePlayer& p2 = l.s.players.at("p2");

    env.set("KV_PREDICT", std::nullopt);
    l.s.predict_kill("p2", 500, true);
    EXPECT_FALSE(p2.dead);
    EXPECT_TRUE(p2.damage_window.empty());

    env.set("KV_PREDICT", "1");
    l.s.predict_kill("p2", 60, false);
    EXPECT_FALSE(p2.dead);
    l.s.predict_kill("p2", 60, true);
    ASSERT_TRUE(p2.dead);
    EXPECT_EQ(p2.killer, "p1");
    EXPECT_EQ(p2.death_kind, static_cast<std::uint32_t>('H'));
    // Someone else's hit confirms none of the own; the server's answers to the own hits, the
    // player still standing, withdraw the death once the last is answered.
    msg(l, R"({"t":"hp","id":"p2","hp":80,"from":"p3"})");
    EXPECT_EQ(p2.damage_window.size(), 2u);
    msg(l, R"({"t":"hp","id":"p2","hp":40,"from":"p1"})");
    EXPECT_EQ(p2.damage_window.size(), 1u);
    EXPECT_TRUE(p2.dead);
    msg(l, R"({"t":"hp","id":"p2","hp":5,"from":"p1"})");
    EXPECT_TRUE(p2.damage_window.empty());
    EXPECT_FALSE(p2.dead);
    EXPECT_FALSE(p2.killer);

    // Hits older than 1.5 s no longer count; the protection of the target's items lowers them
    // (79: a fifth); one hit counts 400 at the most.
    p2.hp = 100;
    l.s.predict_kill("p2", 60, false);
    relogio->avancar(1600ms);
    l.s.predict_kill("p2", 60, false);
    EXPECT_FALSE(p2.dead);
    EXPECT_EQ(p2.damage_window.size(), 1u);
    online::RemotePlayer& p3 = l.s.players.at("p3");
    l.s.predict_kill("p3", 120, false);
    EXPECT_FALSE(p3.dead);
    EXPECT_FLOAT_EQ(p3.damage_window.back().second, 96);
    l.s.predict_kill("p3", 1e9f, false);
    EXPECT_FLOAT_EQ(p3.damage_window.back().second, 320);
    ASSERT_TRUE(p3.dead);
    // Nobody confirms it: he stands again 1.5 s later.
    relogio->avancar(1400ms);
    l.s.update_remote_players(0.016f);
    EXPECT_TRUE(p3.dead);
    relogio->avancar(200ms);
    l.s.update_remote_players(0.016f);
    EXPECT_FALSE(p3.dead);
    EXPECT_TRUE(p3.damage_window.empty());
    lib::set_relogio(nullptr);
}

// Nothing drains the combat queues while the player watches (dead, spectating, a stalled
// frame): each keeps its newest events instead of growing with every message.
TEST(MensagensDaPartida, CombatQueuesKeepOnlyTheirNewestEvents) {
    Ligacao l;
    msg(l, R"({"t":"game","you":"p1","game":{"ents":[{"id":"p2"}]}})");
    for (int i = 0; i < 1000; ++i) {
        msg(l, fmt::format(R"({{"t":"hp","id":"p1","hp":{},"from":"p2"}})", 1000 - i));
        msg(l, fmt::format(R"({{"t":"brk","id":"c{}","d":1}})", i));
        msg(l, R"({"t":"kill","victim":"p2","killer":"p1"})");
        msg(l, R"({"t":"rkres"})");
    }
    EXPECT_EQ(l.s.damage_taken.size(), online::kMaxQueued);
    EXPECT_EQ(l.s.damage_taken.back().new_hp, 1);   // the newest kept
    EXPECT_EQ(l.s.breaks.size(), online::kMaxQueued);
    EXPECT_EQ(l.s.breaks.back().id, "c999");
    EXPECT_EQ(l.s.deaths.size(), online::kMaxQueued);
    EXPECT_EQ(l.s.extras.size(), online::kMaxResults);
}

// The delay estimator: the first frame eases from 0.12 s towards its target; events of a
// sender without one, or stamped 0, are due at once.
TEST(MensagensDaPartida, DelayEstimatorAndEventDelay) {
    online::DelayEstimator e;
    const auto [play, delay] = e.observe(1000, 1000, 20);
    EXPECT_NEAR(delay, 0.1142, 1e-9);
    EXPECT_NEAR(play, 1000, 1e-6);   // the stamp plus the smallest offset; the delay apart
    EXPECT_EQ(online::DelayEstimator::percentile({}, 0.5), 0);
    EXPECT_EQ(online::DelayEstimator::percentile({3, 1, 2}, 0.75), 3);

    Ligacao l;
    EXPECT_EQ(l.s.event_delay("x", 5000), 0);
    l.s.delays["x"] = e;
    EXPECT_EQ(l.s.event_delay("x", 0), 0);
    // Stamped now on the sender's clock: due after the smoothed delay.
    const double agora = l.s.t0_ms + static_cast<double>(l.s.elapsed()) * 1000;
    EXPECT_NEAR(l.s.event_delay("x", agora), 0.1142, 0.01);
}
