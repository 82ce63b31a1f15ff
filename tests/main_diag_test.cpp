// The command-line diagnostics against the in-process local service on 127.0.0.1: their
// lines written to real files, and the executable itself in a temporary working folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "inicio/main.hpp"
#include "modos/dino.hpp"
#include "mundo/world.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "rede/content.hpp"
#include "servico_teste.hpp"

namespace fs = std::filesystem;
using lib::Json;

namespace {

std::vector<std::string> linhas_de(const fs::path& arquivo) {
    std::vector<std::string> out;
    const std::string texto = lib::read_file(arquivo).value_or("");
    std::size_t i = 0;
    while (i < texto.size()) {
        const auto fim = texto.find('\n', i);
        out.push_back(texto.substr(i, fim - i));
        if (fim == std::string::npos) break;
        i = fim + 1;
    }
    return out;
}

std::vector<std::string> comecando(const std::vector<std::string>& linhas, std::string_view prefixo) {
    std::vector<std::string> out;
    for (const auto& l : linhas)
        if (l.starts_with(prefixo)) out.push_back(l);
    return out;
}

// A run's standard output: a real file in the test's folder.
struct Saida {
    fs::path caminho;
    std::FILE* f = nullptr;
    explicit Saida(const teste::Pasta& pasta) : caminho(pasta.p / "saida.txt"), f(std::fopen(caminho.c_str(), "w")) {}
    ~Saida() {
        if (f) std::fclose(f);
    }
    std::vector<std::string> linhas() const { return linhas_de(caminho); }
};

// The executable in `dir` with the service switches of this process; its status (-1 when it
// ended abnormally), standard output in "out.txt" and standard error in "err.txt".
int executar(const fs::path& dir, const std::string& args) {
    std::string env = "env -u KV_CACHE -u KV_ZUMBI -u KV_DET";
    for (const char* k : {"KV_DESTINO", "KV_CA", "KV_CHAVE_LISTA"})
        if (auto v = lib::env::get(k)) env += fmt::format(" {}='{}'", k, *v);
    const std::string cmd = fmt::format("cd '{}' && {} timeout -s KILL 120 {} {} >out.txt 2>err.txt", dir.string(), env,
                                        TARVIX_EXE, args);
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loading run against a local service of its own, its load log in the service's folder:
// the run's status and lines.
template <class Run>
std::pair<int, std::vector<std::string>> carregar(std::string_view nome, Run&& run,
                                                  std::optional<servico::Regra> regra = std::nullopt) {
    teste::ServicoTeste local(nome);
    if (regra) local.servico->regra(*regra);
    fs::create_directories(local.cache);
    lib::open_log_file(local.cache / "jogo.log");
    const teste::Pasta pasta(nome);
    Saida saida(pasta);
    auto cliente = local.cliente("conteudo");
    const int status = run(cliente, saida.f);
    lib::open_log_file("/dev/null");
    return {status, saida.linhas()};
}

Json ler_json(const fs::path& arquivo) {
    auto texto = lib::read_file(arquivo);
    if (!texto) return Json();
    return lib::parse_json(*texto).value_or(Json());
}

}  // namespace

// ---- "--rede" --------------------------------------------------------------------------------

TEST(Rede, RoomLineWritesEachMemberAsJsonText) {
    EXPECT_EQ(main::room_line(Json{{"id", 7}, {"map", "arena"}, {"mode", "tdm"}, {"players", "2/16"}}),
              R"(#7 "arena" "tdm" "2/16")");
    EXPECT_EQ(main::room_line(Json{{"id", "a"}}), R"(#"a" null null null)");
    EXPECT_EQ(main::room_line(Json::array({1, 2})), "#null null null null");
}

TEST(Rede, EachMessageGivesItsLineAndOnlyTheFirstWelcomeAsksForRooms) {
    struct Caso {
        Json msg;
        bool pedidas;
        std::string linha;
        bool pedir;
    };
    const Json sala = {{"id", 3}, {"map", "arena"}, {"mode", "tdm"}, {"players", "1/16"}};
    for (const Caso& c : std::vector<Caso>{
             {{{"t", "welcome"}, {"sid", "s1"}, {"nick", "N"}, {"bin", 2}}, false, R"(welcome: sid "s1" nick "N" bin 2)", true},
             {{{"t", "welcome"}, {"sid", "s1"}, {"nick", "N"}}, true, R"(welcome: sid "s1" nick "N" bin null)", false},
             {{{"t", "rooms"}, {"list", Json::array({sala, sala})}}, true, R"(salas: 2 (ex.: #3 "arena" "tdm" "1/16"))", false},
             {{{"t", "rooms"}}, true, "salas: 0 (ex.: )", false},
             {{{"t", "rooms"}, {"list", "x"}}, false, "salas: 0 (ex.: )", false},
             {{{"t", "chat"}}, false, "msg: chat", false},
             {{{"t", 5}}, false, "msg: ", false},
             {Json::array(), false, "msg: ", false},
         }) {
        const auto l = main::rede_line(c.msg, c.pedidas);
        EXPECT_EQ(l.linha, c.linha) << c.msg.dump();
        EXPECT_EQ(l.pedir_salas, c.pedir) << c.msg.dump();
    }
}

// Anonymous hello to the lobby of the active domain, the room list asked after the welcome,
// then the server drops the link and the run ends with the "fechou" line.
TEST(Rede, TalksToTheLocalLobbyUntilItCloses) {
    teste::ServicoTeste local("diag_rede");
    teste::Ambiente amb;
    amb.set("KV_SERVER", "wss://127.0.0.1:1/nao-usado");
    const teste::Pasta pasta("diag_rede");
    Saida saida(pasta);
    int status = -1;
    std::thread run([&] { status = main::run_rede(saida.f); });
    const bool salas = teste::esperar_ate([&] { return !comecando(saida.linhas(), "salas:").empty(); });
    local.servico->derrubar_jogo("/ws");
    run.join();
    ASSERT_TRUE(salas) << ::testing::PrintToString(saida.linhas());
    EXPECT_EQ(status, 0);
    const auto linhas = saida.linhas();
    ASSERT_GE(linhas.size(), 3u);
    EXPECT_TRUE(linhas[0].starts_with(R"(welcome: sid ")")) << linhas[0];
    EXPECT_TRUE(linhas[0].ends_with(R"(nick "Jogador" bin null)")) << linhas[0];
    EXPECT_EQ(linhas[1], "salas: 0 (ex.: )");
    EXPECT_TRUE(linhas.back().starts_with("fechou: ")) << linhas.back();
    EXPECT_EQ(comecando(linhas, "salas:").size(), 1u);
}

// ---- "--armas" -------------------------------------------------------------------------------

// The table written from the pack's catalogue files is the one the game computes for the
// same codes through the content service; the clip-list requests are listed once, sorted.
TEST(ArmasDoDiagnostico, TableMatchesTheGamesOwnSetUp) {
    teste::ServicoTeste local("diag_armas");
    const teste::Pasta pasta("diag_armas");
    Saida saida(pasta);
    const std::vector<std::string> codigos = {"103004", "105003", "ak47", "nao_existe", "103004"};
    std::vector<std::string> args = {"tarvix", "--armas", TARVIX_PACOTE_DIR, (pasta.p / "armas.json").string()};
    args.insert(args.end(), codigos.begin(), codigos.end());
    ASSERT_EQ(main::run_armas(args, saida.f), 0);
    EXPECT_EQ(saida.linhas(), std::vector<std::string>{"armas 5"});

    Json tabela = ler_json(pasta.p / "armas.json");
    ASSERT_TRUE(tabela.is_object());
    ASSERT_TRUE(tabela.contains("__req"));
    const auto req = tabela["__req"].get<std::vector<std::string>>();
    EXPECT_FALSE(req.empty());
    EXPECT_TRUE(std::is_sorted(req.begin(), req.end()));
    EXPECT_EQ(std::adjacent_find(req.begin(), req.end()), req.end());
    tabela.erase("__req");

    auto cliente = local.cliente();
    const Json do_jogo = world::setup_character_weapon_anims(cliente, codigos);
    EXPECT_EQ(tabela, do_jogo);
    EXPECT_EQ(tabela["nao_existe"], (Json{{"erro", "fora do catalogo"}}));
    EXPECT_EQ(tabela["105003"]["name"], "AWP-S");
}

TEST(ArmasDoDiagnostico, AllTakesEveryTextIdOfTheCatalogue) {
    const teste::Pasta pasta("diag_todas");
    fs::create_directories(pasta.p / "static" / "game");
    fs::copy_file(fs::path(TARVIX_PACOTE_DIR) / "static/game/weapon_anims.json", pasta.p / "static/game/weapon_anims.json");
    Json armas = ler_json(fs::path(TARVIX_PACOTE_DIR) / "static/game/weapons.json");
    ASSERT_TRUE(armas.contains("weapons"));
    std::vector<std::string> ids;
    for (const Json& w : armas["weapons"])
        if (w.contains("id") && w["id"].is_string()) ids.push_back(w["id"].get<std::string>());
    armas["weapons"].push_back(Json{{"id", 999001}, {"name", "Numero"}});
    pasta.write("static/game/weapons.json", armas.dump());

    Saida saida(pasta);
    ASSERT_EQ(main::run_armas(std::vector<std::string>{"t", "--armas", pasta.p.string(), (pasta.p / "o.json").string(),
                                                       "ak47", "--todas"},
                              saida.f),
              0);
    EXPECT_EQ(saida.linhas(), std::vector<std::string>{fmt::format("armas {}", ids.size())});
    const Json tabela = ler_json(pasta.p / "o.json");
    std::vector<std::string> chaves;
    for (const auto& [k, v] : tabela.items()) chaves.push_back(k);
    ids.push_back("__req");
    EXPECT_EQ(chaves, ids);
}

// Through the executable: no codes give an empty table; an unreadable catalogue is a panic
// naming it, and nothing is written.
TEST(ArmasDoDiagnostico, ExecutableWritesTheFileOrPanicsWithoutWriting) {
    const teste::Pasta pasta("diag_armas_exe");
    EXPECT_EQ(executar(pasta.p, fmt::format("--armas '{}'", TARVIX_PACOTE_DIR)), 0);
    EXPECT_EQ(pasta.read("out.txt"), "armas 0\n");
    EXPECT_EQ(ler_json(pasta.p / "armas_nativo.json"), (Json{{"__req", Json::array()}}));

    EXPECT_NE(executar(pasta.p, "--armas nao_ha saida.json ak47"), 0);
    EXPECT_NE(pasta.read("err.txt").find("/static/game/weapons.json"), std::string::npos) << pasta.read("err.txt");
    EXPECT_FALSE(fs::exists(pasta.p / "saida.json"));

    // A standard output that cannot be written is a panic, not a quiet success.
    const int status = std::system(fmt::format("cd '{}' && {} --armas '{}' >/dev/full 2>err.txt", pasta.p.string(),
                                               TARVIX_EXE, TARVIX_PACOTE_DIR)
                                       .c_str());
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(pasta.read("err.txt").find("nao foi possivel escrever na saida padrao"), std::string::npos)
        << pasta.read("err.txt");
}

// ---- "--teste" -------------------------------------------------------------------------------

TEST(Teste, ArenaReport) {
    teste::Ambiente amb;
    amb.set("KV_DET", std::nullopt);
    const auto [status, linhas] =
        carregar("diag_teste", [](content::ContentClient& c, std::FILE* f) { return main::run_teste(c, "arena", f); });
    ASSERT_EQ(status, 0);
    const std::string todas = ::testing::PrintToString(linhas);
    ASSERT_FALSE(linhas.empty());
    EXPECT_TRUE(linhas[0].starts_with("OK arena em ")) << linhas[0];
    EXPECT_NE(linhas[0].find(" blocos ("), std::string::npos) << linhas[0];
    EXPECT_NE(linhas[0].find("MB na GPU), nasce em Vec3("), std::string::npos) << linhas[0];
    EXPECT_TRUE(comecando(linhas, "  renascer").empty()) << todas;

    const auto quebraveis = comecando(linhas, "quebraveis: ");
    ASSERT_EQ(quebraveis.size(), 1u) << todas;
    EXPECT_NE(quebraveis[0].find("; grade do tiro "), std::string::npos);

    const auto vidros = comecando(linhas, "vidros que a bala atravessa: ");
    ASSERT_EQ(vidros.size(), 1u) << todas;
    unsigned passam = 0, total = 0;
    ASSERT_EQ(std::sscanf(vidros[0].c_str(), "vidros que a bala atravessa: %u de %u", &passam, &total), 2);
    EXPECT_GT(total, 0u) << todas;
    EXPECT_EQ(passam, total);
    const auto quebra = comecando(linhas, "quebra o vidro ");
    ASSERT_EQ(quebra.size(), 1u) << todas;
    // Broken, the pane leaves the shooting grid; a new round puts it back.
    EXPECT_TRUE(quebra[0].ends_with(": estados [1], faixa do tiro None")) << quebra[0];
    EXPECT_EQ(comecando(linhas, "  round novo: estado 0 faixa Some(").size(), 1u) << todas;

    const auto fisica = comecando(linhas, "fisica: ");
    ASSERT_EQ(fisica.size(), 1u) << todas;
    unsigned pousam = 0, renasceres = 0, falhas = 99;
    ASSERT_EQ(std::sscanf(fisica[0].c_str(), "fisica: %u de %u renasceres pousam e andam 3 s (%u", &pousam, &renasceres, &falhas), 3);
    EXPECT_GT(renasceres, 0u);
    EXPECT_EQ(pousam, renasceres) << fisica[0];
    EXPECT_EQ(falhas, 0u);

    const auto personagens = comecando(linhas, "personagem ");
    EXPECT_EQ(personagens.size(), 4u) << todas;   // the two team defaults, two clips each
    EXPECT_EQ(comecando(linhas, "  hitbox: ").size(), personagens.size());
    EXPECT_EQ(comecando(linhas, "  hitbox: 17 capsulas (web 17), cabeca Some((Vec3(").size(), personagens.size()) << todas;
    // Standing: the head well above the feet, the feet near the ground.
    for (const auto& p : personagens) {
        float cabeca = 0, pe = 0;
        const auto at = p.find(": cabeca Some(");
        ASSERT_NE(at, std::string::npos) << p;
        ASSERT_EQ(std::sscanf(p.c_str() + at, ": cabeca Some(%f) m, pe Some(%f) m", &cabeca, &pe), 2) << p;
        EXPECT_GT(cabeca, 1.2f) << p;
        EXPECT_LT(std::abs(pe), 0.5f) << p;
    }
    EXPECT_TRUE(personagens[0].starts_with("personagem 0 Low_Stand_Idle.q8a: ")) << personagens[0];
    EXPECT_EQ(comecando(linhas, "1a pessoa (parado): arma em Vec3(").size(), 1u) << todas;
    EXPECT_EQ(comecando(linhas, "1a pessoa (tiro): arma em Vec3(").size(), 1u) << todas;
}

// An unknown map through the executable: the "ERRO" line and status 1.
TEST(Teste, UnknownMapEndsWithStatus1) {
    teste::ServicoTeste local("diag_teste_erro");
    const teste::Pasta pasta("diag_teste_erro");
    EXPECT_EQ(executar(pasta.p, "--teste mapa_que_nao_existe"), 1) << pasta.read("err.txt");
    const std::string saida = pasta.read("out.txt");
    EXPECT_TRUE(saida.starts_with("ERRO: ")) << saida;
    EXPECT_EQ(std::count(saida.begin(), saida.end(), '\n'), 1) << saida;
}

// ---- "--elenco" ------------------------------------------------------------------------------

TEST(Elenco, StandardCastGetsItsModels) {
    const auto [status, linhas] =
        carregar("diag_elenco", [](content::ContentClient& c, std::FILE* f) { return main::run_elenco(c, false, f); });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(linhas.size(), 4u) << ::testing::PrintToString(linhas);
    EXPECT_TRUE(linhas[0].starts_with("601001 time 0 -> personagem #0 feminino false taxa [")) << linhas[0];
    EXPECT_TRUE(linhas[1].starts_with("602002 time 1 -> personagem #1 feminino false taxa [")) << linhas[1];
    EXPECT_TRUE(linhas[2].starts_with("601005 time 0 -> personagem #2 feminino true taxa [")) << linhas[2];
    EXPECT_TRUE(linhas[3].starts_with("animacoes femininas (pernas, tronco, morte): Some((")) << linhas[3];
}

// The zombie cast: the claw line first (the pack's claw in the loadout), then one line per
// zombie character, each with a model of its own after the two standard ones.
TEST(Elenco, ZombieCastPrintsTheClawLineFirst) {
    const auto [status, linhas] =
        carregar("diag_zumbi", [](content::ContentClient& c, std::FILE* f) { return main::run_elenco(c, true, f); });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(linhas.size(), 6u) << ::testing::PrintToString(linhas);
    EXPECT_TRUE(linhas[0].starts_with("garra: [")) << linhas[0];
    EXPECT_NE(linhas[0].find("323010"), std::string::npos) << linhas[0];
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(linhas[i + 1].starts_with(fmt::format("{} time 0 -> personagem #{} ", 602058 + i, 2 + i)))
            << linhas[i + 1];
    EXPECT_EQ(linhas[5], "animacoes femininas (pernas, tronco, morte): None");
}

// A load that fails (the character catalogue is missing) is reported, and the run still ends
// normally.
TEST(Elenco, FailedLoadIsReportedWithStatus0) {
    const auto [status, linhas] = carregar(
        "diag_elenco_erro", [](content::ContentClient& c, std::FILE* f) { return main::run_elenco(c, false, f); },
        servico::Regra{.caminho = "/static/game/charas.json", .status = 404});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(linhas.size(), 1u) << ::testing::PrintToString(linhas);
    EXPECT_TRUE(linhas[0].starts_with("ERRO ")) << linhas[0];
}

// ---- "--elenco-dino" -------------------------------------------------------------------------

// The four dinosaurs as an escape match loads them: the count line, then one line each with
// the camera bone and every clip the game asks for.
TEST(Elenco, DinosaurCast) {
    const auto [status, linhas] =
        carregar("diag_dino", [](content::ContentClient& c, std::FILE* f) { return main::run_elenco_dino(c, f); });
    EXPECT_EQ(status, 0);
    // The pack has all four dinosaurs: a cast that loads none is a fault, not a variant.
    ASSERT_EQ(linhas.size(), 5u) << ::testing::PrintToString(linhas);
    EXPECT_EQ(linhas[0], "dinos carregados: 4");
    for (std::size_t i = 1; i < linhas.size(); ++i) {
        EXPECT_TRUE(linhas[i].starts_with(fmt::format("{}: ", dino::KINDS[i - 1].name))) << linhas[i];
        EXPECT_NE(linhas[i].find("Pivot_Camera true"), std::string::npos) << linhas[i];
        EXPECT_EQ(linhas[i].find("false"), std::string::npos) << linhas[i];
    }
}
