// The hand-off watchdog, the first stage of every frame, on the real game window (Xvfb) with a
// fake clock: the exit deadline and which file it may delete, a match the server never
// delivers, a session id the server does not confirm, the fall-back from a failed battle
// server to the lobby (once), and the states that leave the watchdog silent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "laco_relogio.hpp"
#include "pasta_teste.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using online::ClientState;

// Tests set link, session and match by hand and move time with relogio->avancar, so a minute of
// waiting takes one call and one frame.
class Vigia : public teste::LacoComRelogio {
protected:
    Vigia() : LacoComRelogio("160x120") {}
    // Clears KV_SERVER so that a value left in the environment of the test run cannot reach the
    // app.
    void antes_da_janela() override { lib::env::unset("KV_SERVER"); }
    // The step stays 1/60 s however far the fake clock has moved, so the deadlines tested here
    // follow the clock and not the sum of frame steps.
    void frame() { a().frame(*t->s.gl->renderer, 160, 120, 1.0f / 60); }
    // A hand-off with a session in `state`, started now.
    void sessao(ClientState state, std::string_view sid = "s1") {
        // The link expects "s1" whatever sid the session gets, so passing another sid makes a
        // mismatch. The new link also drops any notice, deadline or fallback mark of an earlier
        // round, but match and exit_requested are left as they were.
        app::HandoffLink link;
        link.params.sid = "s1";
        link.started = relogio->agora();
        a().launch = std::move(link);
        a().session.emplace();
        a().session->state = state;
        a().session->sid = std::string(sid);
    }
    std::string log_of_frame() {
        ::testing::internal::CaptureStderr();
        frame();
        return ::testing::internal::GetCapturedStderr();
    }
};

// Only the data folder's own "partida.json" is ever deleted: never another path given on the
// command line, never through a link, never without the data folder.
TEST_F(Vigia, TheExitDeletesOnlyTheDataFoldersOwnFile) {
    const teste::Pasta pasta("vigia");
    const fs::path dados = pasta.p / "dados", fora = pasta.p / "fora";
    fs::create_directories(dados);
    fs::create_directories(fora);
    const std::string pagina = R"({"url":"https://x.test/p?watch=1"})";   // a notice: no match starts
    struct Case {
        const char* nome;
        std::function<fs::path()> prepare;             // gives the path on the command line
        std::optional<fs::path> data_dir;
        std::vector<std::pair<fs::path, bool>> exists;   // after the exit
    };
    const std::vector<Case> cases{
        {"o arquivo da pasta", [&] { return dados / "partida.json"; }, dados, {{dados / "partida.json", false}}},
        {"sem a pasta de dados", [&] { return dados / "partida.json"; }, std::nullopt, {{dados / "partida.json", true}}},
        {"outro caminho da linha de comando", [&] { return fora / "partida.json"; }, dados,
         {{fora / "partida.json", true}, {dados / "partida.json", true}}},
        {"outro nome na pasta", [&] { return dados / "outra.json"; }, dados,
         {{dados / "outra.json", true}, {dados / "partida.json", true}}},
        {"um atalho para o arquivo da pasta",
         [&] {
             // fs::exists follows links, so once the target is deleted the dangling link also
             // reports false. The second expectation therefore says nothing about the link itself
             // being removed.
             fs::create_symlink(dados / "partida.json", fora / "atalho.json");
             return fora / "atalho.json";
         },
         dados, {{dados / "partida.json", false}, {fora / "atalho.json", false}}},
        {"o arquivo da pasta e um atalho para outro",
         [&] {
             fs::remove(dados / "partida.json");
             // Here the data folder's own name is a link. What matters is that the file it points
             // to survives.
             fs::create_symlink(fora / "vitima.json", dados / "partida.json");
             return dados / "partida.json";
         },
         dados, {{fora / "vitima.json", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        for (const fs::path& f : {dados / "partida.json", dados / "outra.json", fora / "partida.json",
                                  fora / "vitima.json"}) {
            // fs::remove takes away a link and not its target, so each case starts with regular
            // files under all four names.
            fs::remove(f);
            ASSERT_TRUE(lib::write_file_atomic(f, pagina));
        }
        // create_symlink throws when the name is already taken, so a link from an earlier case has
        // to go first.
        fs::remove(fora / "atalho.json");
        const fs::path dado = c.prepare();
        // Both are cleared so that an exit armed or requested by the previous case cannot satisfy
        // the checks of this one.
        a().launch.reset();
        a().exit_requested = false;
        a().apply_launch_params(dado, c.data_dir);
        ASSERT_TRUE(a().launch && a().launch->exit_at);
        relogio->avancar(3s);
        frame();
        EXPECT_TRUE(a().exit_requested);
        for (const auto& [f, kept] : c.exists) EXPECT_EQ(fs::exists(f), kept) << f;
    }
}

TEST_F(Vigia, NothingElseIsJudgedWhileTheExitIsArmed) {
    sessao(ClientState::Starting);
    // The deadline is placed beyond the 40 s limit on purpose: at 45 s an unarmed link would
    // already get its notice. At 45 + 5 = 50 s the deadline is met exactly, and that is enough to
    // exit.
    a().launch->exit_at = relogio->agora() + 50s;
    relogio->avancar(45s);   // past the 40 s a match may take
    frame();
    EXPECT_FALSE(a().launch->notice);
    EXPECT_FALSE(a().exit_requested);
    relogio->avancar(5s);
    frame();
    EXPECT_TRUE(a().exit_requested);
    EXPECT_FALSE(a().launch->notice);
}

TEST_F(Vigia, AMatchNotDeliveredWithinFortySecondsEndsTheGame) {
    sessao(ClientState::Starting);
    relogio->avancar(39s);
    frame();
    EXPECT_FALSE(a().launch->exit_at);
    // The limit includes its end: 39 s passes and 39 + 1 = 40 s fails. The exit is then set 4 s
    // ahead, so the notice stays up until 44 s.
    relogio->avancar(1s);
    EXPECT_NE(log_of_frame().find("hibrido: Partida não encontrada."), std::string::npos);
    EXPECT_EQ(a().launch->notice, "Partida não encontrada.");
    ASSERT_TRUE(a().launch->exit_at);
    EXPECT_EQ(*a().launch->exit_at - relogio->agora(), std::chrono::nanoseconds(4s));
    relogio->avancar(4s);
    frame();
    EXPECT_TRUE(a().exit_requested);
}

TEST_F(Vigia, AWorldLoadingOrLoadedKeepsTheWatchdogSilent) {
    for (bool loaded : {false, true}) {
        // Loading with a foreign sid would be judged at once, and 60 s is past the delivery limit.
        // A match holding a world or its loader must silence both checks.
        sessao(ClientState::Loading, "outro");
        a().match.emplace();
        if (loaded) a().match->world.emplace();
        else a().match->world_loader.emplace();
        relogio->avancar(60s);
        frame();
        EXPECT_FALSE(a().launch->exit_at) << loaded;
        a().match.reset();
    }
}

TEST_F(Vigia, LoadingWithAnotherSessionIdIsNotTheMatch) {
    // No time passes in these rows, so the sid alone decides. It counts in Loading; in Starting a
    // different sid is still accepted.
    struct Case { ClientState state; const char* sid; bool not_found; };
    for (auto c : std::initializer_list<Case>{{ClientState::Loading, "s2", true},
                                              {ClientState::Loading, "s1", false},
                                              {ClientState::Starting, "s2", false}}) {
        sessao(c.state, c.sid);
        frame();
        EXPECT_EQ(a().launch->notice.has_value(), c.not_found) << c.sid;
    }
}

TEST_F(Vigia, AFailedBattleFallsBackToTheLobbyOnce) {
    sessao(ClientState::Fail);
    // The battle ticket in bat and the lobby address in edge are both given, and no match exists,
    // so the first failure can move the session to the lobby.
    a().launch->params.bat = lib::Json{{"u", "wss://jogo.kv2.tarvix.test/b1"}, {"k", "kk"}};
    a().launch->params.edge = "wss://lobby.kv1.tarvix.test/ws";
    a().session->fail_text = "recusado";
    const std::string log = log_of_frame();
    EXPECT_NE(log.find("hibrido: batalha falhou (recusado), indo pelo principal wss://lobby.kv1.tarvix.test/ws"),
              std::string::npos)
        << log;
    EXPECT_TRUE(a().launch->lobby_fallback_tried);
    // The switch resumes on the lobby (the link goes to the test's closed port).
    EXPECT_EQ(a().session->state, ClientState::Starting);
    EXPECT_EQ(a().session->url, "wss://lobby.kv1.tarvix.test/ws");
    EXPECT_FALSE(a().session->ticket);
    EXPECT_FALSE(a().launch->exit_at);

    // The same link fails again with its fallback already used, so the session's own fail_text
    // becomes the notice and the exit is armed.
    a().session->state = ClientState::Fail;
    a().session->fail_text = "caiu de novo";
    frame();
    EXPECT_EQ(a().launch->notice, "caiu de novo");
    ASSERT_TRUE(a().launch->exit_at);
    EXPECT_EQ(*a().launch->exit_at - relogio->agora(), std::chrono::nanoseconds(4s));
}

TEST_F(Vigia, AFailureWithoutBattleTicketOrWithAWorldEndsTheGame) {
    for (bool world : {false, true}) {
        sessao(ClientState::Fail);
        // The first round has no battle ticket. The second has one but also a loaded world, and
        // must end the same way.
        if (world) {
            a().launch->params.bat = lib::Json{{"u", "wss://jogo.kv2.tarvix.test/b1"}, {"k", "kk"}};
            a().match.emplace();
            a().match->world.emplace();
        }
        a().session->fail_text = "sem servidor";
        frame();
        EXPECT_FALSE(a().launch->lobby_fallback_tried) << world;
        EXPECT_EQ(a().launch->notice, "sem servidor") << world;
        EXPECT_TRUE(a().launch->exit_at) << world;
        a().match.reset();
    }
}

TEST_F(Vigia, ConnectedStatesLeaveTheWatchdogSilent) {
    // Each state gets a foreign sid and 100 s of waiting, which would end the game in Loading or
    // Starting. Once connected, neither counts.
    for (ClientState s : {ClientState::Connecting, ClientState::Lobby, ClientState::Room, ClientState::Playing}) {
        sessao(s, "outro");
        relogio->avancar(100s);
        frame();
        EXPECT_FALSE(a().launch->exit_at) << static_cast<int>(s);
        EXPECT_FALSE(a().exit_requested);
    }
}

}  // namespace
