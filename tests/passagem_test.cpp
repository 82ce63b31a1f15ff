// The match hand-off applied to the game: hand-off files as the launcher writes them, read
// by a real App against the in-process local service. A training page starts its match on
// the page's map, a page this game cannot play shows its notice and ends the run, an invalid
// file changes nothing; the bot count, the domain and language, and the touch layouts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "nucleo/config.hpp"
#include "pasta_teste.hpp"
#include "rede/dominios.hpp"
#include "rede/net.hpp"
#include "servico_teste.hpp"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using teste::Ambiente;

// The eleven keys the launcher writes, for a page address and its touch object.
std::string handoff(const std::string& url, lib::Json touch = nullptr, const std::string& lang = "pt") {
    lib::Json j = {{"url", url},   {"sid", nullptr},  {"tok", nullptr},  {"bat", nullptr},
                   {"dev", "d-1"}, {"edge", nullptr}, {"cross", nullptr}, {"opts", R"({"fov":75})"},
                   {"touch", std::move(touch)}, {"dir", ""}, {"lang", lang}};
    return lib::json_dump(j);
}

class Passagem : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* k : {"KV_LANG", "KV_CHARA", "KV_PARTS", "KV_POSE", "KV_ARMA"}) amb.set(k, std::nullopt);
        fs::create_directories(servico.cache);
        lib::open_log_file(servico.cache / "jogo.log");
    }

    fs::path cache() const { return pasta.p / "cache"; }
    app::App criar(std::uint64_t bots = 15) { return app::App::create(cache(), 256, bots, "arena"); }
    // Writes the hand-off file and applies it.
    void aplicar(app::App& a, const std::string& texto) {
        pasta.write("partida.json", texto);
        a.apply_launch_params(pasta.p / "partida.json");
    }
    std::vector<std::string> linhas(std::string_view prefixo) const {
        std::vector<std::string> out;
        const std::string texto = lib::read_file(servico.cache / "jogo.log").value_or("");
        for (std::size_t at = 0; at < texto.size();) {
            const auto fim = std::min(texto.find('\n', at), texto.size());
            if (std::string_view(texto).substr(at, fim - at).starts_with(prefixo)) out.push_back(texto.substr(at, fim - at));
            at = fim + 1;
        }
        return out;
    }
    // No match was started and the run goes on as before.
    static void sem_partida(const app::App& a) {
        EXPECT_EQ(a.mode, app::AppMode::Menu);
        EXPECT_FALSE(a.match);
        EXPECT_FALSE(a.session);
    }

    teste::ServicoTeste servico{"passagem"};
    teste::Pasta pasta{"passagem"};
    Ambiente amb;
};

TEST_F(Passagem, TrainingPageStartsItsMatchOnThePagesMap) {
    app::App a = criar();
    aplicar(a, handoff("http://127.0.0.1:1/jogo?map=arena&mode=dm&back=%2F&w3=&weapon=104006"));
    ASSERT_TRUE(a.launch);
    EXPECT_FALSE(a.launch->notice);
    EXPECT_FALSE(a.launch->exit_at);
    EXPECT_EQ(a.launch->path, pasta.p / "partida.json");
    EXPECT_EQ(a.mode, app::AppMode::Treino);
    EXPECT_EQ(a.status_text, "Carregando arena...");
    EXPECT_TRUE(a.loading.active);
    EXPECT_EQ(a.bot_count, 15u);
    // The hand-off's options are the match's.
    EXPECT_EQ(a.effective_options().value("fov", 0), 75);

    ASSERT_TRUE(a.match && a.match->world_loader);
    auto got = a.match->world_loader->recv();
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->has_value()) << got->error();
    EXPECT_EQ(linhas("carga de ").size(), 1u);
    EXPECT_TRUE(linhas("carga de ")[0].starts_with("carga de arena: ")) << linhas("carga de ")[0];
    // The page's weapon in hand, and its side slots: an empty knife slot stays empty.
    EXPECT_EQ((*got)->primary.item, 104006u);
    std::vector<std::string> kit;
    for (const auto& e : (*got)->kit) kit.push_back(e.def.code);
    EXPECT_EQ(kit, (std::vector<std::string>{"k5", "k400", "508001"}));
}

TEST_F(Passagem, PageWeaponCharacterAndMapDefaults) {
    amb.set("KV_CHARA", "do_ambiente");
    app::App a = criar();
    aplicar(a, handoff("http://127.0.0.1:1/jogo?map=&chara=c9&parts=%7B%22h%22%3A2%7D"));
    EXPECT_EQ(a.status_text, "Carregando ...");   // a present but empty map stays empty
    EXPECT_EQ(a.chara_env, "c9");
    EXPECT_EQ(a.parts_env, lib::Json({{"h", 2}}));
    ASSERT_TRUE(a.match && a.match->world_loader);
    EXPECT_TRUE(a.match->world_loader->recv());

    app::App b = criar();
    aplicar(b, handoff("http://127.0.0.1:1/jogo?parts=nao-json"));
    EXPECT_EQ(b.status_text, fmt::format("Carregando {}...", config::mapa_padrao));
    EXPECT_EQ(b.chara_env, "");   // the page wins over KV_CHARA, even when it names none
    EXPECT_TRUE(b.parts_env.is_null());
    ASSERT_TRUE(b.match && b.match->world_loader);
    EXPECT_TRUE(b.match->world_loader->recv());
}

// Pages this game cannot play: the notice, the end of the run, no match and no session.
TEST_F(Passagem, PagesItCannotPlayShowANoticeAndEnd) {
    struct Caso {
        std::string query;
        std::string aviso;
        std::chrono::seconds fim;
    };
    const Caso casos[] = {
        {"watch=abc", "Assistir partida ainda não está no app nativo.", 3s},
        {"watch=abc&net=1&mode=dm", "Assistir partida ainda não está no app nativo.", 3s},
        {"net=1&mode=ctf", "O modo ctf ainda não está no app nativo.", 3s},
    };
    for (const auto& c : casos) {
        app::App a = criar();
        aplicar(a, handoff("http://127.0.0.1:1/jogo?" + c.query));
        ASSERT_TRUE(a.launch) << c.query;
        EXPECT_EQ(a.launch->notice, c.aviso) << c.query;
        ASSERT_TRUE(a.launch->exit_at) << c.query;
        EXPECT_EQ(*a.launch->exit_at - a.launch->started, std::chrono::nanoseconds(c.fim)) << c.query;
        EXPECT_TRUE(a.loading.active) << c.query;
        sem_partida(a);
    }
    // A notice is shown, not logged.
    EXPECT_TRUE(linhas("hibrido: ").empty());

    // A training page plays any mode.
    app::App a = criar();
    aplicar(a, handoff("http://127.0.0.1:1/jogo?map=nao_existe&mode=ctf"));
    EXPECT_FALSE(a.launch->notice);
    EXPECT_EQ(a.mode, app::AppMode::Treino);
    ASSERT_TRUE(a.match && a.match->world_loader);
    EXPECT_TRUE(a.match->world_loader->recv());
}

// An online page: the session resumes on the battle server with the page's session and
// ticket and reaches its welcome (the client says "ingame" and loads); the hand-off's
// account file stays in a folder of its own that only the owner may enter.
TEST_F(Passagem, AnOnlinePageResumesOnTheBattleServer) {
    amb.set("KV_SERVER", std::nullopt);
    // The web lobby's side: a guest creates and starts a room, which gives its ticket.
    net::Connection lobby =
        net::connect(net::server_url(), lib::Json{{"t", "hello"}, {"nick", "ana"}, {"login", ""}, {"pw", ""}});
    std::string sid, tok;
    lib::Json battle;
    for (int i = 0; i < 400 && battle.is_null(); ++i) {
        auto e = lobby.recv_for(50ms);
        auto* m = e ? std::get_if<net::NetEvent::Message>(&e->v) : nullptr;
        if (!m) continue;
        const std::string t = lib::json_str(m->value, "t");
        if (t == "welcome") {
            sid = lib::json_str(m->value, "sid");
            tok = lib::json_str(m->value, "tok");
            lobby.send_json(lib::Json{{"t", "create"}, {"room", {{"map", "arena"}, {"mode", "dm"}}}});
        } else if (t == "room" && m->value["room"]["state"] == "Esperando") {
            lobby.send_json(lib::Json{{"t", "start"}});
        } else if (t == "start") {
            battle = m->value["battle"];
        }
    }
    ASSERT_TRUE(battle.is_object());

    const lib::Json j = {{"url", "http://127.0.0.1:1/jogo?net=1&nick=ana&mode=dm&chara=m1"},
                         {"sid", sid}, {"tok", tok}, {"bat", battle}, {"dev", "d-1"}, {"edge", nullptr},
                         {"cross", nullptr}, {"opts", nullptr}, {"touch", nullptr}, {"dir", ""}, {"lang", "pt"}};
    app::App a = criar();
    aplicar(a, lib::json_dump(j));
    EXPECT_FALSE(a.launch->notice);
    EXPECT_FALSE(a.launch->exit_at);
    EXPECT_EQ(a.mode, app::AppMode::Online);
    EXPECT_EQ(a.status_text, "Entrando na partida...");
    ASSERT_TRUE(a.session);
    online::OnlineSession& s = *a.session;
    EXPECT_EQ(s.state, online::ClientState::Starting);
    EXPECT_EQ(s.url, battle["u"]);
    EXPECT_EQ(s.ticket, battle["k"]);
    EXPECT_EQ(s.sid, sid);
    EXPECT_EQ(s.page_mode, "dm");
    EXPECT_EQ(s.chara, "m1");

    const std::size_t antes = servico.servico->jogo().em_jogo();
    for (int i = 0; i < 4000 && s.state == online::ClientState::Starting; ++i) {
        s.pump();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(s.state, online::ClientState::Loading) << s.fail_text;
    EXPECT_EQ(lib::json_str(s.room.value_or(lib::Json()), "state"), "Jogando");
    for (int i = 0; i < 4000 && servico.servico->jogo().em_jogo() == antes; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(servico.servico->jogo().em_jogo(), antes + 1);

    const fs::path dir = cache() / "partida";
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(online::Account::load(dir).nick, "ana");
    EXPECT_EQ(fs::status(dir / "conta.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Passagem, InvalidFileChangesNothing) {
    const fs::path arquivo = pasta.p / "partida.json";
    const std::string casos[] = {"", "{", "[1,2]", R"({"url":7})", R"({"sid":"s"})", "\xff\xfe"};
    for (const auto& texto : casos) {
        app::App a = criar(4);
        const toque::TouchLayout antes = a.input.layout;
        aplicar(a, texto);
        EXPECT_FALSE(a.launch) << texto;
        EXPECT_EQ(a.bot_count, 4u);
        EXPECT_FALSE(a.loading.active);
        EXPECT_EQ(a.input.layout.to_json(), antes.to_json());
        sem_partida(a);
    }
    app::App a = criar();
    a.apply_launch_params(pasta.p / "nao_existe.json");
    EXPECT_FALSE(a.launch);
    EXPECT_FALSE(fs::exists(cache() / "toque_web_atual.json"));
    const auto invalido = linhas("partida.json invalido: ");
    ASSERT_EQ(invalido.size(), std::size(casos) + 1);
    EXPECT_EQ(invalido.front(), "partida.json invalido: " + arquivo.string());
    EXPECT_EQ(invalido.back(), "partida.json invalido: " + (pasta.p / "nao_existe.json").string());
}

TEST(PassagemBots, CountFromThePage) {
    struct Caso {
        tagrules::PageParams page;
        std::uint64_t bots;
    };
    const Caso casos[] = {
        {{{"bots", "0"}}, 1},
        {{{"bots", "40"}}, 15},
        {{{"bots", "15"}}, 15},
        {{{"bots", "+7"}}, 7},
        {{{"bots", "x"}}, 9},
        {{{"bots", ""}}, 9},
        {{{"bots", "-2"}}, 9},
        {{{"bots", "99999999999999999999999"}}, 9},
        {{{"bots", "9"}, {"blue", "3"}}, 3},
        {{{"blue", "0"}, {"bots", "5"}}, 1},
        {{{"blue", "x"}, {"bots", "5"}}, 9},   // "blue" is the value, even when it is no number
        {{{"bots", "2"}, {"bots", "6"}}, 2},
        {{}, 9},
    };
    for (const auto& c : casos) EXPECT_EQ(app::handoff_bot_count(c.page, 9), c.bots) << lib::Json(c.page).dump();
}

// The page's bots reach the match: 0 gives one bot, 40 the fifteen there are room for.
TEST_F(Passagem, BotsOfThePageReachTheMatch) {
    for (const auto& [query, bots] : {std::pair{"bots=0", 1u}, {"bots=40", 15u}, {"blue=3&bots=9", 3u}, {"bots=x", 6u}}) {
        app::App a = criar(6);
        aplicar(a, handoff(fmt::format("http://127.0.0.1:1/jogo?map=nao_existe&{}", query)));
        EXPECT_EQ(a.bot_count, bots) << query;
        ASSERT_TRUE(a.match && a.match->world_loader);
        EXPECT_TRUE(a.match->world_loader->recv());
    }
}

// The lobby page's host becomes the active domain; a language other than "pt" fetches its
// dictionary from there.
TEST_F(Passagem, DomainAndLanguageOfThePage) {
    teste::Pasta dados("passagem_dados");
    dominios::load(dados.p);
    const auto dicionarios = [&](const std::string& host) {
        std::size_t n = 0;
        for (const auto& p : servico.servico->pedidos())
            if (p.alvo.starts_with("/static/i18n/") && p.host == host) ++n;
        return n;
    };
    app::App a = criar();
    aplicar(a, handoff("https://kv3.tarvix.test/jogo?watch=1", nullptr, "pt"));
    EXPECT_EQ(dominios::active_domain(), "kv3.tarvix.test");

    app::App b = criar();
    aplicar(b, handoff("https://outro.example/jogo?watch=1", nullptr, "en"));
    EXPECT_EQ(dominios::active_domain(), "kv3.tarvix.test");   // not a listed domain: kept
    for (int i = 0; i < 600 && dicionarios("kv3.tarvix.test") == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dicionarios("kv3.tarvix.test"), 1u);
    std::size_t todos = 0;
    for (const auto& p : servico.servico->pedidos()) todos += p.alvo.starts_with("/static/i18n/");
    EXPECT_EQ(todos, 1u);   // "pt" fetched nothing
    dominios::load(dados.p);   // the built-in list again for the tests after this one
}

// The web lobby's layout against the player's own ("toque_lay.json") and the one last
// accepted ("toque_web.json").
TEST_F(Passagem, TouchLayoutReconciliation) {
    const lib::Json proprio = {{"btn", {{"fire", {{"x", 0.1}, {"y", 0.2}, {"s", 0.1}}}}}};
    const lib::Json web = {{"btn", {{"fire", {{"x", 0.8}, {"y", 0.7}, {"s", 0.2}}}}}, {"alpha", 0.9}, {"novo", 1}};
    const lib::Json vazio = {{"alpha", 0.4}};
    const auto web_json = [](const lib::Json& t) { return toque::TouchLayout::from_json(&t).to_json(); };
    struct Caso {
        std::string nome;
        bool proprio_existe;
        std::optional<lib::Json> aceito;   // "toque_web.json"
        lib::Json touch;
        bool fica_o_proprio;
    };
    const Caso casos[] = {
        {"vazio com o proprio", true, std::nullopt, vazio, true},
        {"vazio sem o proprio", false, std::nullopt, vazio, false},
        {"nulo com o proprio", true, std::nullopt, nullptr, true},
        {"igual ao aceito", true, web_json(web), web, true},
        {"igual ao aceito sem o proprio", false, web_json(web), web, false},
        {"diferente do aceito", true, web_json(vazio), web, false},
        {"sem aceito", true, std::nullopt, web, false},
        {"texto com JSON", true, std::nullopt, lib::Json(lib::json_dump(web)), false},
    };
    for (const auto& c : casos) {
        // The last App's detached loaders may still be writing into its cache for a moment.
        for (int tentativa = 0; tentativa < 100; ++tentativa) {
            std::error_code ec;
            fs::remove_all(cache(), ec);
            if (!ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fs::create_directories(cache());
        if (c.proprio_existe) {
            ASSERT_TRUE(lib::write_file_atomic(cache() / "toque_lay.json", lib::json_dump(proprio)));
        }
        if (c.aceito) {
            ASSERT_TRUE(lib::write_file_atomic(cache() / "toque_web.json", lib::json_dump(*c.aceito)));
        }
        app::App a = criar();
        const lib::Json antes = a.input.layout.to_json();
        aplicar(a, handoff("http://127.0.0.1:1/jogo?watch=1", c.touch));
        const lib::Json esperado = web_json(c.touch);
        EXPECT_EQ(a.input.layout.to_json(), c.fica_o_proprio ? antes : esperado) << c.nome;
        // The current web layout, compact, in every case.
        EXPECT_EQ(lib::read_file(cache() / "toque_web_atual.json"), lib::json_dump(esperado)) << c.nome;
    }
    // The unknown key of the web layout survives into the player's layout and the file.
    EXPECT_EQ(web_json(web).value("novo", 0), 1);
}

// A hand-off plays one match: a page that names "lobby", with the page's session, is a
// training page like any other (it has no "net"); the game keeps its hand-off link, so that
// leaving the match ends the run instead of showing the menus, and the player's own account
// stays his, no other written beside it.
TEST_F(Passagem, EveryPageIsAMatchNeverTheMenus) {
    const online::Account proprio{"eu", "tok-do-jogador", "d-eu"};
    fs::create_directories(cache());
    proprio.save(cache());
    lib::Json j = lib::parse_json(handoff("http://127.0.0.1:1/jogo?lobby=1&nick=ana&back=%2F")).value();
    j["sid"] = "s1";
    j["tok"] = "tok-da-pagina";
    app::App a = criar();
    aplicar(a, lib::json_dump(j));
    ASSERT_TRUE(a.launch);
    EXPECT_EQ(a.mode, app::AppMode::Treino);
    EXPECT_TRUE(a.loading.active);
    ASSERT_TRUE(a.match && a.match->world_loader);
    EXPECT_TRUE(a.match->world_loader->recv());
    EXPECT_EQ(std::tuple(a.account.nick, a.account.tok, a.account.dev), std::tuple("eu", "tok-do-jogador", "d-eu"));
    EXPECT_FALSE(fs::exists(cache() / "partida" / "conta.json"));
    EXPECT_TRUE(linhas("hibrido: menus do jogo").empty());
    a.dispatch_command("menu");
    ASSERT_TRUE(a.launch);
    EXPECT_TRUE(a.launch->exit_at);
}

}  // namespace
