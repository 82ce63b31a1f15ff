// The generated match hand-off: its page address read back by the game's own hand-off reader
// (every room rule, hostile texts included), and the two runs against the local service:
// "--gera-partida" hands A's seat over in a file, "--e2e-hibrido" plays that seat.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "inicio/main.hpp"
#include "nucleo/config.hpp"
#include "pasta_teste.hpp"
#include "plat/processo.hpp"
#include "sessao/partida.hpp"
#include "servico.hpp"
#include "servico_do_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes the page address for a room, wraps it in a hand-off record with a fixed battle target,
// and parses the dumped text with the game's own reader. The round trip is the point: writer and
// reader must agree on the encoding. The fixed values "s-1", "tok", "bk9" and "dev" are the ones
// the assertions below look for. An empty result means the reader refused the record.
std::optional<partida::LaunchParams> ler_de_volta(const std::optional<lib::Json>& sala, std::string_view mapa,
                                                  std::string_view modo, std::string_view nick,
                                                  const std::optional<std::string>& itens) {
    const std::string url = main::handoff_page_address(sala, mapa, modo, nick, itens);
    const lib::Json registro = main::handoff_record(url, "s-1", "tok", main::battle_target_text(sala, "wss://h/b1", "bk9"), "dev");
    return partida::LaunchParams::parse(lib::json_dump(registro));
}

TEST(PaginaGerada, EveryRoomRuleReadsBackThroughTheHandOffReader) {
    struct Caso {
        std::string titulo, mapa, modo, nick, sp, tag, fun;
        std::vector<std::string> ban;
        std::optional<std::string> itens;
    };
    // The strings hold separators on purpose: a title of "a&b=c#d e+f%20g?h/i" must come back byte
    // for byte, with "%20" still three characters and "+" still a plus.
    const std::vector<Caso> casos = {
        {"Sala de Ana", "arena", "dm", "ana", "sniper", "t1", "moon", {"ar", "smg"}, std::nullopt},
        // Every character the query gives a meaning to, and the reader's own "+" and "%".
        {"a&b=c#d e+f%20g?h/i", "de#x", "elim&x=1", "Zé & Co=1#2", "x&sp=knuckle", "t#1 2", "big+head",
         {"ar&ban=mg", "smg=1", "sni per#", "100%"}, "a,b&c"},
        // Non-ASCII text and a lone "%" at the very end.
        {"Sala 日本 ção 🎮", "mapa", "gungame", "敵Inimigo", "espécie", "régua", "lua%", {"ç"}, "1,2,3"},
    };
    for (const Caso& c : casos) {
        lib::Json ban = lib::Json::array();
        for (const auto& b : c.ban) ban.push_back(b);
        // A lock letter goes into the address when its member is false, so this room gives "s" and
        // "k", while "p" and "t" stay out.
        const lib::Json sala{{"id", 7},
                             {"title", c.titulo},
                             {"map", c.mapa},
                             {"mode", c.modo},
                             {"lock", {{"p", true}, {"s", false}, {"k", false}, {"t", true}}},
                             {"sp", c.sp},
                             {"tag", c.tag},
                             {"fun", c.fun},
                             {"ban", ban},
                             {"obs", {{"tp", true}, {"fc", false}, {"en", true}, {"hp", true}}}};
        // The map and mode arguments are only fallbacks. The room carries its own, so "outro" must
        // not show up in the parameters checked below.
        const auto p = ler_de_volta(sala, "outro", "dm", c.nick, c.itens);
        ASSERT_TRUE(p) << c.titulo;
        const std::string url = main::handoff_page_address(sala, "outro", "dm", c.nick, c.itens);
        // A raw "#" would start the fragment and cut off every parameter behind it, so it has to
        // be percent-encoded, as does a space.
        EXPECT_EQ(url.find('#'), std::string::npos) << url;
        EXPECT_EQ(url.find(' '), std::string::npos) << url;
        EXPECT_EQ(p->page_param("title"), c.titulo) << url;
        EXPECT_EQ(p->page_param("map"), c.mapa) << url;
        EXPECT_EQ(p->page_param("mode"), c.modo) << url;
        EXPECT_EQ(p->page_param("nick"), c.nick) << url;
        EXPECT_EQ(p->page_param("net"), "1");
        EXPECT_EQ(p->page_param("back"), "/sala");
        // Compared as optionals: a case without items must have no "items" parameter at all. That
        // is why the parameter count drops from 13 to 12 for the first case.
        EXPECT_EQ(p->page_param("items"), c.itens);
        // Nothing a value holds turns into a parameter of its own.
        EXPECT_EQ(p->params.size(), 13u - !c.itens) << url;

        const tagrules::Regras r = main::regras_from_page(*p);
        EXPECT_EQ(r.lock, (std::vector<char>{'s', 'k'}));
        EXPECT_EQ(r.sp, c.sp);
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.fun, c.fun);
        EXPECT_EQ(r.mode, c.modo);
        // No text in these cases holds a comma, since the comma is what separates the entries of a
        // list parameter.
        EXPECT_EQ(r.ban, c.ban) << url;
        EXPECT_TRUE(r.obs.tp && !r.obs.fc && r.obs.en && r.obs.hp);

        // The battle target rides along as JSON text; the reader takes it as the target.
        ASSERT_TRUE(p->bat);
        // The dump is compared as exact text, so the member order room, u, k matters too. The 7 is
        // the room's "id".
        EXPECT_EQ(lib::json_dump(*p->bat), R"({"room":7,"u":"wss://h/b1","k":"bk9"})");
        EXPECT_EQ(p->sid, "s-1");
        EXPECT_EQ(p->tok, "tok");
        EXPECT_EQ(p->dev, "dev");
        // The record carries "cross" as the text "0", which the reader has to take as false.
        EXPECT_FALSE(p->cross);
    }
}

TEST(PaginaGerada, PartsThatAreLeftOutAndTheirExactForms) {
    // Lock letters in p, s, k, t order, joined by an encoded comma.
    const lib::Json sala{{"lock", {{"t", false}, {"p", true}, {"k", false}, {"s", false}}}};
    // The members above stand in the order t, p, k, s, yet the address must list s, k, t: the
    // order is fixed by the writer, not by the JSON. With no "obs" member the four flags are
    // written as 0000.
    const std::string url = main::handoff_page_address(sala, "arena", "dm", "ana", std::string("a,b"));
    EXPECT_NE(url.find("/jogo?map=arena&mode=dm&net=1&nick=ana&back=%2Fsala&items=a%2Cb&lock=s%2Ck%2Ct&obs=0000"),
              std::string::npos)
        << url;
    EXPECT_TRUE(url.starts_with("https://")) << url;
    // A room with nothing but "ban": [1, true] (no texts) gives an empty ban; no room, no rules.
    const std::string so_ban = main::handoff_page_address(lib::Json{{"ban", {1, true}}}, "arena", "dm", "a", std::nullopt);
    // The number and the boolean are dropped but "ban=" is still written, unlike an empty array,
    // which leaves the parameter out altogether (see the room further down).
    EXPECT_TRUE(so_ban.ends_with("&back=%2Fsala&ban=&obs=0000")) << so_ban;
    const std::string sem_sala = main::handoff_page_address(std::nullopt, "arena", "bomb", "a", std::nullopt);
    // Without a room even "obs" is missing; with one it is written even if the room holds no
    // flags.
    EXPECT_TRUE(sem_sala.ends_with("/jogo?map=arena&mode=bomb&net=1&nick=a&back=%2Fsala")) << sem_sala;
    // No lock member false and empty or non-text rules: no parts for them.
    const lib::Json vazia{{"lock", {{"p", true}}}, {"sp", false}, {"tag", ""}, {"ban", lib::Json::array()}, {"map", 3}};
    // The room's map is the number 3, not text, so the "arena" argument is used instead.
    const std::string u = main::handoff_page_address(vazia, "arena", "dm", "a", std::nullopt);
    EXPECT_TRUE(u.ends_with("map=arena&mode=dm&net=1&nick=a&back=%2Fsala&obs=0000")) << u;

    // Without a ticket "bat" is null; the members keep the launcher's order.
    const lib::Json r = main::handoff_record("u", "s", "t", std::nullopt, "d");
    EXPECT_EQ(lib::json_dump(r), R"({"url":"u","sid":"s","tok":"t","bat":null,"dev":"d","edge":"","cross":"0"})");
    EXPECT_EQ(main::battle_target_text(std::nullopt, "wss://h/b", "k"), R"({"room":null,"u":"wss://h/b","k":"k"})");
    // Encoding works on UTF-8 bytes: "é" is two bytes and becomes %C3%A9. Letters, digits and
    // "-._~" pass through unchanged.
    EXPECT_EQ(main::percent_encode("Az09-._~ &=#+%/é"), "Az09-._~%20%26%3D%23%2B%25%2F%C3%A9");
}

TEST(PaginaGerada, PageRulesFromAnAddressTheLauncherWrote) {
    // Here the commas are not encoded, and the record has nothing but "url"; the reader must
    // accept both. The flags in "obs" stand in the order tp, fc, en, hp.
    const auto p = partida::LaunchParams::parse(R"({"url":"https://x/jogo?lock=p,,xx,s&obs=1011&ban=ar,,mg"})");
    ASSERT_TRUE(p);
    const tagrules::Regras r = main::regras_from_page(*p);
    // The rules keep only single known letters, so "xx" is dropped here, whereas page_list_param
    // below still returns it and skips just the empty piece.
    EXPECT_EQ(r.lock, (std::vector<char>{'p', 's'}));
    EXPECT_TRUE(r.obs.tp && !r.obs.fc && r.obs.en && r.obs.hp);
    EXPECT_EQ(main::page_list_param(*p, "lock"), (std::vector<std::string>{"p", "xx", "s"}));
    EXPECT_EQ(main::page_list_param(*p, "nada"), std::vector<std::string>{});
    const auto q = partida::LaunchParams::parse(R"({"url":"https://x/jogo?obs=1"})");
    const tagrules::Regras s = main::regras_from_page(*q);
    // A short "obs" is allowed: positions past its end count as false.
    EXPECT_TRUE(s.obs.tp && !s.obs.fc && !s.obs.en && !s.obs.hp);
    EXPECT_EQ(main::rule_label(lib::Json{{"label", "Só facas"}}), "Só facas");
    // Anything without a "label", be it an array or an object with other members, gives null.
    EXPECT_TRUE(main::rule_label(lib::Json::array()).is_null());
    EXPECT_TRUE(main::rule_label(lib::Json{{"id", "x"}}).is_null());
}

// ---- The two runs against the local service ----

std::string linha_de_comando(const fs::path& pasta, const std::vector<std::string>& args, const std::string& env,
                             const fs::path& saida) {
    // The inherited KV_ variables are cleared first so the caller's shell cannot steer the run;
    // those in env are set afterwards. exec replaces the shell, so the process started is timeout
    // itself, which kills the run after 170 seconds.
    std::string l = fmt::format("cd '{}' && unset KV_MODE KV_SERVER KV_LOGIN KV_PW KV_REG KV_SALA KV_BR KV_ITENS && {} exec "
                                "timeout -s KILL 170 '{}'",
                                pasta.string(), env, TARVIX_EXE);
    // Arguments are wrapped in single quotes as they are, so they must not contain one.
    for (const auto& a : args) l += " '" + a + "'";
    return l + " >'" + saida.string() + "' 2>'" + saida.string() + ".erro'";
}

// The same against the service as ./run starts it.
std::string linha_no_servico(const teste::ServicoDoRun& srv, const fs::path& pasta, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env, const fs::path& saida) {
    return srv.linha(pasta.string(), args, env, 170) + " >'" + saida.string() + "' 2>'" + saida.string() + ".erro'";
}

// The line goes through a shell because it relies on cd, variable assignments and redirections.
// The caller owns the returned process and has to wait for it.
plat::Filho iniciar(const std::string& linha) {
    plat::Comando c;
    c.programa = "/bin/sh";
    c.argumentos = {"-c", linha};
    auto f = plat::iniciar(c);
    if (!f) ADD_FAILURE() << f.error();
    return std::move(*f);
}

// A missing file reads as empty text, so logs can be added to a failure message without checking
// for them first.
std::string ler(const fs::path& p) { return lib::read_file(p).value_or(""); }

// Takes the first entry of the comma-separated list. With no comma, find gives npos and substr
// keeps the whole text.
std::string dominio_de_producao() {
    const std::string_view todos = config::dominios;
    return std::string(lib::trim(todos.substr(0, todos.find(','))));
}

// Against the service as ./run starts it: the generator's room asks for no scripted players,
// so the seat's one opponent is B.
TEST(PartidaGerada, GeneratorHandsItsSeatToTheHybridRunWhichPlaysItThrough) {
    const teste::ServicoDoRun srv;
    const teste::Pasta pasta("gera_partida");
    const std::string servidor = srv.lobby + "/ws";

    // One kill ends the match; the room's rules ride in the page address.
    const std::string sala = R"({"title":"Sala & amigos #1","lock":{"t":false},"fun":"moon","ban":["mg"]})";
    plat::Filho gerador = iniciar(linha_no_servico(srv, pasta.p, {"--gera-partida", servidor, "entrega.json"},
                                                   {{"KV_KILLS", "1"}, {"KV_SALA", sala}}, pasta.p / "gera.txt"));
    // The generator keeps running after the hand-off because it also plays B, so the test waits
    // for the file to appear, not for the process to end.
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(pasta.p / "entrega.json") && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(pasta.p / "entrega.json")) << ler(pasta.p / "gera.txt") << ler(pasta.p / "gera.txt.erro");
    // The file carries the seat's session and token, so the group must not be able to read it.
    EXPECT_EQ(fs::status(pasta.p / "entrega.json").permissions() & fs::perms::group_read, fs::perms::none);

    // Read as soon as the name exists, so the generator must have the full content in place by
    // then.
    const auto p = partida::LaunchParams::parse(ler(pasta.p / "entrega.json"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->page_param("title"), "Sala & amigos #1");
    EXPECT_EQ(p->page_param("lock"), "t");
    EXPECT_EQ(p->page_param("fun"), "moon");
    EXPECT_EQ(p->page_param("ban"), "mg");
    ASSERT_TRUE(p->battle_target()) << p->url;

    // Started while the generator is still alive: the hybrid run takes A's seat and needs B as its
    // opponent.
    plat::Filho hibrido = iniciar(linha_no_servico(srv, pasta.p, {"--e2e-hibrido", "entrega.json"}, {}, pasta.p / "hib.txt"));
    auto fim = hibrido.esperar();
    ASSERT_TRUE(fim);
    EXPECT_FALSE(fim->por_sinal);
    EXPECT_EQ(fim->valor, 0);
    // B is no longer needed once the seat was played.
    ::kill(gerador.pid(), SIGTERM);
    (void)gerador.esperar();

    // Both processes have ended by now, so the logs are complete.
    const std::string h = ler(pasta.p / "hib.txt");
    const std::string g = ler(pasta.p / "gera.txt");
    const std::string tudo = "--- hibrido\n" + h + ler(pasta.p / "hib.txt.erro") + "--- gerador\n" + g;
    EXPECT_NE(g.find("A saiu do lobby: entrega.json escrito (sid s-"), std::string::npos) << tudo;
    EXPECT_NE(g.find(", bilhete true)"), std::string::npos) << tudo;
    EXPECT_NE(g.find("B na partida"), std::string::npos) << tudo;
    // The rules line shows the whole path from KV_SALA through the address: lock t being false
    // becomes ['t'], and absent "obs" flags become four falses. The line breaks around the last
    // text demand a line of its own.
    for (std::string_view esperado :
         {"contrato: destino wss://", "bilhete true", "regras da URL: Regras { lock: ['t'], sp: None, ban: [\"mg\"], tag: None, mode: Some(\"dm\"), fun: Some(\"moon\"), obs: [false, false, false, false] }",
          "game: mapa arena eu ", "loaded enviado", "inventario pela sala: [(1, \"", "ve o outro pelo 'st' (",
          "end: placar ", "SAIR: conexao fechada; feed [", "\nE2E HIBRIDO OK\n"})
        EXPECT_NE(h.find(esperado), std::string::npos) << esperado << "\n" << tudo;
}

TEST(PartidaGerada, HybridRunRefusesAFileItCannotUseBeforeConnecting) {
    const teste::Pasta pasta("hibrido_recusa");
    struct Caso {
        std::string arquivo, esperado;
    };
    // Three refusals at different stages: no file, JSON that is not a record, and a readable
    // record whose target lies on the first domain in config::dominios.
    for (const Caso& c : std::vector<Caso>{
             {"", "partida.json"},
             {"[1,2]", "contrato"},
             {R"({"url":"https://x/jogo","bat":{"u":"wss://)" + dominio_de_producao() +
                  R"(/b1","k":"bk"}})",
              "so' servidor de teste"}}) {
        std::error_code ec;
        // The cases share one folder, so the previous file is removed; otherwise a case meant to
        // have none could find a leftover.
        fs::remove(pasta.p / "teste.json", ec);
        if (!c.arquivo.empty()) {
            ASSERT_TRUE(lib::write_file_atomic(pasta.p / "teste.json", c.arquivo));
        }
        // No file name is passed, so the run has to pick up teste.json from its working folder by
        // itself.
        plat::Filho f = iniciar(linha_de_comando(pasta.p, {"--e2e-hibrido"}, "", pasta.p / "saida.txt"));
        auto fim = f.esperar();
        ASSERT_TRUE(fim);
        const std::string erro = ler(pasta.p / "saida.txt.erro");
        EXPECT_TRUE(fim->por_sinal || fim->valor != 0) << c.esperado;
        EXPECT_NE(erro.find(c.esperado), std::string::npos) << erro;
        // The missing cache folder shows that the run stopped before it got to work.
        EXPECT_FALSE(fs::exists(pasta.p / "cache_e2e")) << c.esperado;
    }
}

}  // namespace
