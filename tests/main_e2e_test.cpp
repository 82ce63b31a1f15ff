// The end-to-end runs: the program itself run with "--e2e" against the local service in this
// process, its guard against servers off this machine, and the harness's small pieces.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "ambiente_teste.hpp"
#include "cliente_teste.hpp"
#include "inicio/main.hpp"
#include "inicio/main_e2e_interno.hpp"
#include "nucleo/config.hpp"
#include "sessao/partida.hpp"
#include "pacote_servico.hpp"
#include "pasta_teste.hpp"
#include "plat/processo.hpp"
#include "servico.hpp"
#include "servico_do_run.hpp"

namespace {

namespace fs = std::filesystem;

struct SaidaE2e {
    std::string texto, erro;
    plat::FimFilho fim;
};

// The program in `pasta` as its working folder, by the shell line `linha`, its standard error
// kept in a file.
SaidaE2e rodar_linha(const fs::path& pasta, std::string linha) {
    linha += " 2>'" + (pasta / "erro.txt").string() + "'";
    plat::Comando c;
    c.programa = "/bin/sh";
    c.argumentos = {"-c", linha};
    c.saida_em_tubo = true;
    auto filho = plat::iniciar(c);
    EXPECT_TRUE(filho) << filho.error();
    SaidaE2e s;
    if (!filho) return s;
    char buf[4096];
    for (;;) {
        auto n = filho->ler(buf);
        if (!n || *n == 0) break;
        s.texto.append(buf, *n);
    }
    auto fim = filho->esperar();
    EXPECT_TRUE(fim) << fim.error();
    if (fim) s.fim = *fim;
    s.erro = lib::read_file(pasta / "erro.txt").value_or("");
    return s;
}

// The program with this process's environment (the in-process service's settings included)
// and none of a run's own variables; a guard ends a hung run.
SaidaE2e rodar(const fs::path& pasta, const std::vector<std::string>& args) {
    std::string linha = fmt::format("cd '{}' && unset KV_MODE KV_SERVER KV_LOGIN KV_PW KV_REG && exec timeout -s KILL 150 '{}'",
                                    pasta.string(), TARVIX_EXE);
    for (const auto& a : args) linha += " '" + a + "'";
    return rodar_linha(pasta, linha);
}

// The program against the service as ./run starts it, with `extra` settings of its own.
SaidaE2e rodar(const teste::ServicoDoRun& srv, const fs::path& pasta, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    return rodar_linha(pasta, srv.linha(pasta.string(), args, extra));
}

// The text of each step line, without its time.
std::vector<std::string> passos(const std::string& saida) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < saida.size()) {
        const std::size_t fim = saida.find('\n', i);
        const std::string l = saida.substr(i, fim == std::string::npos ? std::string::npos : fim - i);
        i = fim == std::string::npos ? saida.size() : fim + 1;
        const auto fecha = l.find("s] ");
        out.push_back(l.starts_with("[") && fecha != std::string::npos ? l.substr(fecha + 3) : l);
    }
    return out;
}

bool comeca(const std::vector<std::string>& linhas, std::string_view prefixo) {
    return std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) { return l.starts_with(prefixo); });
}

// A loopback port nothing listens on (it was free a moment ago).
std::uint16_t porta_fechada() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    ::close(s);
    return ntohs(a.sin_port);
}

// Every run below plays against the service as ./run starts it, scripted players and round
// freezes included: what a run needs it asks its room or queue for.
TEST(E2e, BasicRunPassesAgainstTheLocalServer) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e");

    const SaidaE2e s = rodar(srv, pasta.p, {"--e2e", srv.lobby + "/ws"});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (std::string_view esperado :
         {"A digita /app no chat", "codigo recebido: ", "cliente pareado: Lobby conta 'nata", "codigo reusado: Fail(",
          "os dois no lobby; A cria a sala", "sala #", "B na sala; vai para o outro time e PRONTO",
          "B de PRONTO; A inicia", "A start -> wss://", "B start -> wss://", "A game: mapa arena time 0",
          "B game: mapa arena time 1", "os dois na partida (A=", "A ve B pelo estado (pos Some(Vec3(0.0, 0.0, -5.0))); atira",
          "hit com a arma \"m4a1\" (item ", "B recebeu o dano: hp 68",
          "B recebeu o quebravel: Some((\"i18\", 30.5, Some(\"", "modo dm alvo 60 tempo ", "E2E OK"})
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
    EXPECT_EQ(linhas.back(), "E2E OK");
    // Every client kept its account in its own folder.
    std::size_t contas = 0;
    for (const auto& e : fs::directory_iterator(pasta.p / "cache_e2e")) contas += fs::exists(e.path() / "conta.json");
    EXPECT_GE(contas, 3u);
}

// Two clients play a bomb round against the local server: the RED one plants at the first
// site of the stage configuration, the BLUE one defuses, the round ends with BLUE's point
// and round 2 begins; both clients' holds come from their own bomb rules.
TEST(E2e, BombRunPlantsDefusesAndStartsRound2) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e_bomba");
    fs::create_directories(pasta.p / "cache_e2e");
    ASSERT_TRUE(lib::write_file_atomic(pasta.p / "cache_e2e" / "stagecfg.json", pacote::documento_stagecfg()));

    const SaidaE2e s = rodar(srv, pasta.p, {"--e2e-bomba", srv.lobby + "/ws"});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (std::string_view esperado :
         {"A cria a sala de bomba", "0 na partida: modo bomb time 0", "1 na partida: modo bomb time 1",
          "os dois na partida, round ", "0 manda {\"t\":\"arm\",\"id\":", "C4 plantada vista pelos dois (planted)",
          "1 manda {\"t\":\"disarm\",\"id\":", "rend: placar [0, 1] [0, 1]", "round 2 comecou, placar [0, 1]",
          "E2E BOMBA OK"})
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
}

// Three clients play an infection round against the local server: all human with the claw in
// the match's weapons, one alpha seen by the two others, the first human clawed down and back
// up infected, the second named last survivor with his refill, the infected side's win, and
// round 2 with everyone human again.
TEST(E2e, InfectionRunAlphaLastSurvivorAndRound2) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e_zumbi");
    const SaidaE2e s = rodar(srv, pasta.p, {"--e2e-zumbi", srv.lobby + "/ws"});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (std::string_view esperado :
         {"A cria a sala de Infectado", "0 na partida: modo zombie time 1 garra no carregamento true",
          "2 na partida: modo zombie time 1 garra no carregamento true", "os tres na partida, round ", "alfa = ",
          "humano 1 abatido", "humano 1 renasceu infectado (vida 1000)",
          "ultimo sobrevivente: banner Some(\"ÚLTIMO SOBREVIVENTE! +50% de dano\")", "rend: placar [1, 0], banner ",
          "round 2: todos humanos de novo, swap ", "E2E ZUMBI OK [true, true, true, true, true, true, true]"})
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
}

// Two clients play a battle royale against the local service's royale lobby path: the queue
// (asked for no scripted players: exactly the two of them alive), the plane, jump and landing,
// a weapon picked up that the other sees vanish, the zone's hit on oneself, the kill and both
// places.
TEST(E2e, RoyaleRunQueuePlaneLootZoneKillAndPlaces) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e_royale");
    const SaidaE2e s = rodar(srv, pasta.p, {"--e2e-royale", srv.lobby + "/br"});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (std::string_view esperado :
         {"os dois entram na fila do Battle Royale", "0 na partida: modo royale mapa Airbase armas carregadas ",
          "1 na partida: modo royale mapa Airbase armas carregadas ", "aviao: ", "os dois saltaram",
          "os dois pousaram (y ", "jogador 0 vai ate' o item ", "peguei ('", "jogador 1 fora da zona: hit proprio ",
          "servidor aplicou o dano da zona: vida do jogador 1 = ", "jogador 1 abatido: colocacao Some((2, 2)), vivos 1",
          "fim: colocacao do 0 = Some((1, 2)), banner ", "E2E ROYALE OK [true, true, true, true, true, true, true]"})
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
    EXPECT_EQ(linhas.back(), "E2E ROYALE OK [true, true, true, true, true, true, true]");
}

// Started with no address the royale run goes to its own default, which nothing serves here:
// the failure line of a client, status 0.
TEST(E2e, RoyaleRunDefaultsToItsOwnPort) {
    const teste::Pasta pasta("e2e_royale_padrao");
    const SaidaE2e s = rodar(pasta.p, {"--e2e-royale"});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    // Both clients dial the closed port; whichever refusal the run reads first ends it.
    const auto linhas = passos(s.texto);
    EXPECT_TRUE(comeca(linhas, "0 FALHOU: ") || comeca(linhas, "1 FALHOU: ")) << s.texto << s.erro;
    EXPECT_EQ(main::royale_test_server(), "ws://127.0.0.1:8767");
}

// Two clients play each score mode against the local server and check its rule from both
// sides: kill confirmed scores only once the dog tag is picked up, standing alone in zone A
// captures it, a kill takes the gun-game killer one level up. Without a mode the run plays
// kill confirmed.
struct ModoDoTeste {
    std::string nome;
    std::vector<std::string> extra;
    std::vector<std::string> esperado;
};
class E2eModos : public testing::TestWithParam<ModoDoTeste> {};

TEST_P(E2eModos, RunChecksTheModesRule) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e_modos");
    std::vector<std::string> args{"--e2e-modos", srv.lobby + "/ws"};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const SaidaE2e s = rodar(srv, pasta.p, args);
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (const std::string& esperado : GetParam().esperado)
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
}

INSTANTIATE_TEST_SUITE_P(
    Modos, E2eModos,
    testing::Values(
        ModoDoTeste{"SemModoKconf", {},
                    {"A cria a sala {\"t\":\"create\",\"room\":{\"title\":\"Sala de nmma", "0 na partida: modo kconf time 0",
                     "1 na partida: modo kconf time 1", "os dois na partida: gg 0 zonas 0 tags 0",
                     "A manda {\"t\":\"ktake\",\"id\":", "plaqueta vista pelos dois: 1 (placar [0, 0])",
                     "plaqueta pega, placar [1, 0] [1, 0]", "E2E KCONF OK"}},
        ModoDoTeste{"Dom", {"dom"},
                    {"0 na partida: modo dom time 0", "os dois na partida: gg 0 zonas 3 tags 0", "captura andando: pr ",
                     "zona A capturada pelo time 0; placar ", "E2E DOM OK"}},
        ModoDoTeste{"Gungame", {"gungame"},
                    {"0 na partida: modo gungame time 0", "os dois na partida: gg 16 zonas 0 tags 0",
                     "A subiu: nivel 2 troca Some(", "E2E GUNGAME OK"}}),
    [](const testing::TestParamInfo<ModoDoTeste>& i) { return i.param.nome; });

// One client plays each mode against the service's own scripted players (three, asked for by
// the run) and sees them play its objective, then the match's end: a bomb planted by a
// scripted attacker and exploded, a human infected, a zone captured, a tag taken, a gun game
// level gained, escapes and the sides' swap, a royale placement at a scripted player's hand.
// The run asks for short rounds where the mode's end waits for the round's time.
struct RoteiroDoTeste {
    std::string nome;
    std::string caminho;
    std::vector<std::string> esperado;
};
class E2eRoteiros : public testing::TestWithParam<RoteiroDoTeste> {};

TEST_P(E2eRoteiros, TheScriptedPlayersPlayTheModesObjective) {
    const RoteiroDoTeste& c = GetParam();
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e_roteiros_" + c.nome);
    const SaidaE2e s = rodar(srv, pasta.p, {"--e2e-roteiros", srv.lobby + c.caminho, c.nome});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (const std::string& esperado : c.esperado)
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
}

INSTANTIATE_TEST_SUITE_P(
    Modos, E2eRoteiros,
    testing::Values(
        RoteiroDoTeste{"bomb", "/ws",
                       {"no time 1; inicia", "na partida: modo bomb mapa arena time 1 roteiros 3", "C4 plantada por r",
                        "rodada acabou: bombfire vence 0", "fim: 4 linhas (3 de roteiros), placar [1, 0]",
                        "E2E ROTEIROS BOMB OK"}},
        RoteiroDoTeste{"zombie", "/ws",
                       {"na partida: modo zombie mapa arena time 1 roteiros 3", "alfa: ", "humano infectado: ",
                        "fim: 4 linhas (3 de roteiros)", "E2E ROTEIROS ZOMBIE OK"}},
        RoteiroDoTeste{"dom", "/ws",
                       {"na partida: modo dom mapa Library time 0 roteiros 3", "zona ", "fim: 4 linhas (3 de roteiros), placar [0, ",
                        "E2E ROTEIROS DOM OK"}},
        RoteiroDoTeste{"kconf", "/ws",
                       {"na partida: modo kconf mapa arena time 0 roteiros 3", "plaqueta k1 pega por r",
                        "fim: 4 linhas (3 de roteiros), placar [0, 1]", "E2E ROTEIROS KCONF OK"}},
        RoteiroDoTeste{"gungame", "/ws",
                       {"na partida: modo gungame mapa arena time 0 roteiros 3", "nivel 2 para r",
                        "fim: 4 linhas (3 de roteiros)", "E2E ROTEIROS GUNGAME OK"}},
        RoteiroDoTeste{"escape", "/ws",
                       {"na partida: modo escape mapa DinoValley time 0 roteiros 3", "fuga de r", "rodada 2: dinos time 1 (antes 0)",
                        "fim: 4 linhas (3 de roteiros)", "E2E ROTEIROS ESCAPE OK"}},
        RoteiroDoTeste{"royale", "/br",
                       {"entra na fila do Battle Royale", "na partida: modo royale mapa Airbase", "saltou do aviao", "pousou em (",
                        // Scripted players may fall to each other first: any place, by a scripted hand.
                        "colocacao: ", "E2E ROTEIROS ROYALE OK"}}),
    [](const testing::TestParamInfo<RoteiroDoTeste>& i) { return i.param.nome; });

// The second player joins the room named by KV_SALA on the other team, gets ready, and in the
// match stands 4 m in front of the first player it sees, facing him.
TEST(E2e, SecondPlayerJoinsTheNamedRoomAndStandsInFrontOfThePlayer) {
    servico::Opcoes op;
    op.jogo.congelamento = std::chrono::milliseconds(0);
    auto srv = servico::Servico::iniciar(op);
    ASSERT_TRUE(srv) << srv.error();
    (*srv)->apontar_cliente();
    const teste::Pasta pasta("e2e_jogador_b");
    for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE"}) lib::env::unset(k);
    fs::create_directories(pasta.p / "ana");
    teste::Cliente a;
    a.s = online::connect_account(pasta.p / "ana", online::Account{"ana", "", "dev-ana"}, std::nullopt);
    ASSERT_TRUE(a.estado(online::ClientState::Lobby)) << a.s.fail_text;
    // A waiting room made before ana's, which B must not take.
    a.enviar(a.s.create_room("arena"));
    ASSERT_TRUE(a.estado(online::ClientState::Room));
    const std::string id = lib::json_dump((*a.s.room)["id"]);

    plat::Comando c;
    c.programa = "/bin/sh";
    c.argumentos = {"-c", fmt::format("cd '{}' && exec timeout -s KILL 60 '{}' --jogador-b 'ws://127.0.0.1:{}/ws' >saida.txt 2>erro.txt",
                                      pasta.p.string(), TARVIX_EXE, (*srv)->porta_http())};
    c.ambiente = {{"KV_SALA", id}};
    auto b = plat::iniciar(c);
    ASSERT_TRUE(b) << b.error();
    const auto membros = [&] {
        const lib::Json* m = a.s.room ? lib::member(*a.s.room, "members") : nullptr;
        return m && m->is_array() ? m->size() : 0u;
    };
    ASSERT_TRUE(a.ate([&] { return membros() == 2 && main::any_member_ready(*a.s.room); }));
    a.enviar(lib::Json{{"t", "start"}});
    ASSERT_TRUE(a.trocar());
    ASSERT_TRUE(a.ate([&] {
        return std::any_of(a.acoes.begin(), a.acoes.end(),
                           [](const auto& x) { return std::holds_alternative<online::action::Start>(x); });
    }));
    a.s.state = online::ClientState::Playing;
    a.enviar(lib::Json{{"t", "loaded"}});

    // ana at (2, 0, 3) facing yaw 0.5: B belongs at (2 - 4 sin 0.5, 0, 3 - 4 cos 0.5), facing back.
    const float yaw = 0.5f;
    const glm::vec3 posto(2 - 4 * std::sin(yaw), 0, 3 - 4 * std::cos(yaw));
    std::optional<net::StateEntry> visto;
    EXPECT_TRUE(a.ate([&] {
        a.em({2, 0, 3}, yaw);
        for (const auto& [pid, o] : a.s.players)
            if (!o.samples.empty()) visto = o.samples.back().entry;
        return visto && glm::distance(glm::vec3(visto->x, visto->y, visto->z), posto) < 0.01f;
    })) << (visto ? fmt::format("{} {} {}", visto->x, visto->y, visto->z) : "sem estado");
    if (visto) {
        EXPECT_NEAR(visto->yaw, yaw + 3.1415927f, 1e-4f);
    }
    for (const auto& [pid, o] : a.s.players) EXPECT_NE(o.team, a.s.team) << pid;

    ::kill(b->pid(), SIGTERM);
    (void)b->esperar();
    const auto saida = lib::read_file(pasta.p / "saida.txt").value_or("");
    EXPECT_NE(saida.find("B na partida\ne2e eu "), std::string::npos) << saida;
    EXPECT_EQ(saida.find("falhou"), std::string::npos) << saida;
}

TEST(E2eHarness, FirstWaitingRoom) {
    const auto salas = [](const char* texto) {
        auto j = lib::parse_json(texto);
        EXPECT_TRUE(j) << texto;
        return j && j->is_array() ? std::vector<lib::Json>(j->begin(), j->end()) : std::vector<lib::Json>{};
    };
    struct Caso {
        const char* lista;
        std::optional<std::string> id;
        std::optional<std::string> achada;   // the found room's "id" as JSON text
    };
    for (const auto& c : std::vector<Caso>{
             {R"([{"id":1,"state":"Jogando"},{"id":2,"state":"Esperando"},{"id":3,"state":"Esperando"}])", {}, "2"},
             {R"([{"id":1,"state":"Jogando"}])", {}, {}},
             {R"([{"id":1,"state":"Esperando"},{"id":7,"state":"Jogando"}])", "7", "7"},
             {R"([{"id":"7","state":"Esperando"}])", "7", {}},
             {R"([{"id":"ab","state":"Esperando"}])", "\"ab\"", "\"ab\""},
             {R"([{"id":1,"state":"Esperando"}])", "2", {}},
             {R"([{"state":"Esperando"},3,null])", {}, "null"},
             {"[]", {}, {}},
         }) {
        const auto sala = main::first_waiting_room(salas(c.lista), c.id);
        EXPECT_EQ(sala.has_value(), c.achada.has_value()) << c.lista;
        if (sala && c.achada) {
            EXPECT_EQ(lib::json_dump(sala->value("id", lib::Json())), *c.achada) << c.lista;
        }
    }
}

// Without sites for the test map the run stops before any client is made.
TEST(E2e, BombRunWithoutSitesStops) {
    const teste::Pasta pasta("e2e_bomba_sem");
    fs::create_directories(pasta.p / "cache_e2e");
    ASSERT_TRUE(lib::write_file_atomic(pasta.p / "cache_e2e" / "stagecfg.json", R"({"outro":{"bombA":[0,0,0]}})"));
    const SaidaE2e s = rodar(pasta.p, {"--e2e-bomba", "ws://127.0.0.1:9/ws"});
    EXPECT_TRUE(s.fim.por_sinal || s.fim.valor != 0);
    EXPECT_NE(s.erro.find("sem sitios"), std::string::npos) << s.erro;
    EXPECT_EQ(s.texto, "");
}

TEST(E2e, ServerRefusingTheLinkEndsWithTheFailureLineAndStatus0) {
    const teste::Pasta pasta("e2e_recusa");
    const SaidaE2e s = rodar(pasta.p, {"--e2e", fmt::format("ws://127.0.0.1:{}/ws", porta_fechada())});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    ASSERT_EQ(linhas.size(), 1u) << s.texto;
    EXPECT_TRUE(linhas[0].starts_with("A FALHOU: ")) << s.texto;
}

// Only a test server on this machine: anything else stops before a folder is made.
TEST(E2e, ServerOffThisMachineIsRefusedBeforeAnythingIsWritten) {
    for (std::string endereco : {"wss://kv1.tarvix.test/ws", "ws://10.0.0.7:8766/ws", "ws://127.0.0.1.exemplo.test/ws"}) {
        const teste::Pasta pasta("e2e_guarda");
        const SaidaE2e s = rodar(pasta.p, {"--e2e", endereco});
        EXPECT_TRUE(s.fim.por_sinal || s.fim.valor != 0) << endereco;
        EXPECT_NE(s.erro.find("o teste de ponta a ponta nao roda na producao"), std::string::npos) << endereco << s.erro;
        EXPECT_EQ(s.texto, "") << endereco;
        EXPECT_FALSE(fs::exists(pasta.p / "cache_e2e")) << endereco;
    }
}

TEST(E2eHarness, LocalTestAddresses) {
    struct Caso {
        std::string endereco;
        bool aceito;
    };
    for (const auto& c : std::vector<Caso>{
             {"ws://127.0.0.1:8766", true},
             {"ws://127.0.0.1:8766/ws", true},
             {"wss://localhost/ws", true},
             {"ws://[::1]:9/b1", true},
             {"ws://127.0.0.1:8766/ws?x=1", true},
             {"wss://kv1.tarvix.test/ws", false},
             {"ws://127.0.0.1:8766/ws?d=KV1.TARVIX.TEST", false},
             {"ws://10.0.0.7:8766/ws", false},
             {"ws://127.0.0.1.exemplo.test/ws", false},
             {"ws://127.0.0.1@exemplo.test/ws", false},
             {"ws://127.0.0.1:0/ws", false},
             {"ws://127.0.0.1:65536/ws", false},
             {"ws://127.0.0.1:+80/ws", false},
             {"http://127.0.0.1/ws", false},
             {"127.0.0.1:8766", false},
             {"", false},
         })
        EXPECT_EQ(main::local_test_address(c.endereco), c.aceito) << c.endereco;
    EXPECT_EQ(main::default_test_server(), "ws://127.0.0.1:8766");
    EXPECT_TRUE(main::local_test_address(main::default_test_server()));
}

TEST(E2eHarness, StepLineFormat) {
    struct Caso {
        float segundos;
        std::string linha;
    };
    for (const auto& c : std::vector<Caso>{{0.04f, "[  0.0s] x"},
                                           {12.34f, "[ 12.3s] x"},
                                           {0.0f, "[  0.0s] x"},
                                           {44.96f, "[ 45.0s] x"},
                                           {123456.0f, "[123456.0s] x"}})
        EXPECT_EQ(main::step_line(c.segundos, "x"), c.linha) << c.segundos;
}

TEST(E2eHarness, AnyMemberReady) {
    struct Caso {
        const char* sala;
        bool pronto;
    };
    for (const auto& c : std::vector<Caso>{
             {R"({"members":[{"ready":false},{"ready":true}]})", true},
             {R"({"members":[{"ready":true}]})", true},
             {R"({"members":[{"ready":false},{"ready":false}]})", false},
             {R"({"members":[{"ready":"true"}]})", false},
             {R"({"members":[{"ready":1}]})", false},
             {R"({"members":[true, null, 3]})", false},
             {R"({"members":[]})", false},
             {R"({"members":{"ready":true}})", false},
             {R"({"id":3})", false},
             {R"([{"ready":true}])", false},
         }) {
        auto j = lib::parse_json(c.sala);
        ASSERT_TRUE(j) << c.sala;
        EXPECT_EQ(main::any_member_ready(*j), c.pronto) << c.sala;
    }
}

TEST(E2eHarness, AppCodeFromTheChatLine) {
    struct Caso {
        std::string linha, codigo;
    };
    for (const auto& c : std::vector<Caso>{
             {"Tarvix: Código do app: 12345678", "12345678"},
             {"Tarvix: Código do app: 1234567890", "12345678"},
             {"Tarvix: Código do app: 1234Código do app: 5678", "1234"},
             {"Tarvix: Código do app:12345678", ""},
             {"Tarvix: Código do app: ", ""},
             {"Tarvix: nada aqui", ""},
             {"Código do app: ÁÉÍÓÚÇÃÕ99", "ÁÉÍÓÚÇÃÕ"},
         })
        EXPECT_EQ(main::app_code(c.linha), c.codigo) << c.linha;
}

TEST(E2eHarness, FolderNameIsOneSafeFolder) {
    struct Caso {
        std::string nome, pasta;
    };
    for (const auto& c : std::vector<Caso>{
             {"nata123", "nata123"},
             {"../../etc", "______etc"},
             {"..", "__"},
             {".", "_"},
             {".oculto", "_oculto"},
             {"a..b", "a__b"},
             {"a.b", "a.b"},
             {"a/b\\c", "a_b_c"},
             {std::string("a\0b\n\x7f", 5), "a_b__"},
             {"", "_"},
             {"João", "João"},
             {"\xff", "\xEF\xBF\xBD"},
             {std::string(70, 'x'), std::string(64, 'x')},
             // 63 bytes and a two-byte letter: the letter does not fit and is left out whole.
             {std::string(63, 'x') + "é", std::string(63, 'x')},
         })
        EXPECT_EQ(main::folder_name(c.nome), c.pasta) << c.nome;
}

TEST(E2eHarness, ClientFolderAndLoginSettings) {
    const teste::Pasta pasta("e2e_cliente");
    lib::env::set("KV_SERVER", fmt::format("ws://127.0.0.1:{}/ws", porta_fechada()));
    lib::env::unset("KV_PW_TESTE");
    {
        auto a = main::e2e_client(pasta.p, "nata1");
        auto b = main::e2e_client(pasta.p, "nata1");
        EXPECT_EQ(a.dir, pasta.p / "nata1");
        EXPECT_EQ(a.account.dev, b.account.dev);   // one folder, one account file
        EXPECT_TRUE(fs::exists(pasta.p / "nata1" / "conta.json"));
    }
    EXPECT_EQ(lib::env::get("KV_LOGIN"), "nata1");
    EXPECT_EQ(lib::env::get("KV_REG"), "1");
    EXPECT_EQ(lib::env::get("KV_PW"), main::test_password());
    EXPECT_EQ(main::test_password().size(), 11u);
    lib::env::set("KV_PW_TESTE", "outra");
    EXPECT_EQ(main::test_password(), "outra");
    lib::env::unset("KV_PW_TESTE");
}

// A match that ended keeps its result, and the pump leaves in every frame after it: the run
// tells "fim" once per match end, not once a frame.
TEST(E2eHarness, TheEndOfAMatchIsToldOncePerEnd) {
    online::OnlineSession s;
    std::vector<std::string> linhas;
    const auto bombear = [&](int vezes) {
        for (int i = 0; i < vezes; ++i)
            EXPECT_TRUE(main::interno::bombear_cliente(
                s, "0", [&](std::string t) { linhas.push_back(std::move(t)); }, [](const online::action::Start&) {}));
    };
    bombear(3);
    EXPECT_TRUE(linhas.empty());
    partida::MatchResult r;
    r.arrived = lib::relogio()->agora() - std::chrono::seconds(40);
    s.result = r;
    bombear(5);
    EXPECT_EQ(linhas, std::vector<std::string>{"0 fim"});
    r.arrived += std::chrono::seconds(1);   // the next match's end
    s.result = r;
    bombear(5);
    EXPECT_EQ(linhas, (std::vector<std::string>{"0 fim", "0 fim"}));
}

TEST(E2eHarness, LootGroundProbe) {
    online::OnlineSession s;
    EXPECT_EQ(main::loot_ground_probe(s, {0, 0, 0}), std::nullopt);
    s.royale.loot["a"] = {.id = "a", .v = "m4a1", .k = 'w', .p = {10, 1, 0}};
    s.royale.loot["b"] = {.id = "b", .v = "k5", .k = 'w', .p = {0, 2, 3}};
    s.royale.loot["c"] = {.id = "c", .v = "k5", .k = 'w', .p = {0, 7, -3}};   // as near as "b", met later
    EXPECT_EQ(main::loot_ground_probe(s, {0, 50, 0}), 2.0f);
    EXPECT_EQ(main::loot_ground_probe(s, {9, -50, 0}), 1.0f);
}

}  // namespace

// The manifest run loads every listed map through a fresh cache and leaves one manifest line
// per converted asset; a map the service lacks is reported and the next one still loads.
TEST(E2e, ManifestRunWritesTheAssetsOfEveryMap) {
    auto srv = servico::Servico::iniciar(servico::Opcoes{});
    ASSERT_TRUE(srv) << srv.error();
    (*srv)->apontar_cliente();
    const teste::Pasta pasta("e2e_manifesto");
    ASSERT_TRUE(lib::write_file_atomic(pasta.p / "manifest.tsv", "velho\n"));
    const SaidaE2e s = rodar(pasta.p, {"--manifest"});
    EXPECT_EQ(s.fim.valor, 0) << s.erro;
    // Every map of the list, in its order and numbered: the pack serves them all, so each loads.
    std::vector<std::string> mapas;
    for (std::string_view resto = config::mapas_manifesto; !resto.empty();) {
        const std::size_t virgula = resto.find(',');
        if (!resto.substr(0, virgula).empty()) mapas.emplace_back(resto.substr(0, virgula));
        resto = virgula == std::string_view::npos ? std::string_view{} : resto.substr(virgula + 1);
    }
    ASSERT_GE(mapas.size(), 2u);
    std::string esperado;
    for (std::size_t i = 0; i < mapas.size(); ++i) esperado += fmt::format("[{}/{}] {} ok\n", i + 1, mapas.size(), mapas[i]);
    EXPECT_EQ(s.texto, esperado + "manifesto bruto em manifest.tsv\n") << s.erro;
    const std::string manifesto = lib::read_file(pasta.p / "manifest.tsv").value_or("");
    EXPECT_EQ(manifesto.find("velho"), std::string::npos);
    EXPECT_GT(std::count(manifesto.begin(), manifesto.end(), '\n'), 10) << manifesto;
    EXPECT_NE(manifesto.find("skinned\t"), std::string::npos) << manifesto.substr(0, 400);
    // One stage document a map.
    std::size_t palcos = 0;
    for (std::size_t at = manifesto.find("stage\t"); at != std::string::npos; at = manifesto.find("stage\t", at + 1))
        palcos += at == 0 || manifesto[at - 1] == '\n';
    EXPECT_GE(palcos, mapas.size()) << manifesto.substr(0, 400);
}

// Two clients play an escape match against the local server: the T-Rex and the human, the
// kill point, the respawn, the escape with its banner, the blocking points and round 2's swap.
TEST(E2e, DinoRunEscapeAndSwap) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("e2e_dino");
    const fs::path objs = fs::path(TARVIX_PACOTE_DIR) / "static/game/mission_objs.json";
    const SaidaE2e s = rodar(srv, pasta.p, {"--e2e-dino", srv.lobby + "/ws"}, {{"KV_MISSION_OBJS", objs.string()}});
    EXPECT_FALSE(s.fim.por_sinal);
    EXPECT_EQ(s.fim.valor, 0);
    const auto linhas = passos(s.texto);
    for (std::string_view esperado :
         {"A cria a sala de Escape", "dino = ", "humano abatido; placar ", "humano renasceu; corre ate' o portal",
          "fuga: placar ", "bloqueio: placar ", "rodada 2: dino time ",
          "E2E DINO OK [true, true, true, true, true, true, true, false]"})
        EXPECT_TRUE(comeca(linhas, esperado)) << esperado << "\n" << s.texto << s.erro;
}

// A mission-objects file with five escape points for the test map stops the run before any
// client is made.
TEST(E2e, DinoRunNeedsSixEscapePoints) {
    const teste::Pasta pasta("e2e_dino_cinco");
    std::string doc = R"({"DinoValley":[)";
    for (int i = 0; i < 5; ++i) doc += fmt::format(R"({}{{"type":"escape","pos":[{},0,0]}})", i ? "," : "", i);
    ASSERT_TRUE(lib::write_file_atomic(pasta.p / "objs.json", doc + "]}"));
    teste::Ambiente amb;
    amb.set("KV_MISSION_OBJS", (pasta.p / "objs.json").string());
    const SaidaE2e s = rodar(pasta.p, {"--e2e-dino", "ws://127.0.0.1:9/ws"});
    EXPECT_NE(s.fim.valor, 0);
    EXPECT_NE(s.erro.find("pontos de fuga do DinoValley"), std::string::npos) << s.erro;
    EXPECT_EQ(s.texto.find("na partida"), std::string::npos) << s.texto;
}
