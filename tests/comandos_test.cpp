// The command dispatcher as a table of action ids and their effects: the settings steps and
// their file, the link code and its keypad ids, the radio group, the room form, exact ids over
// prefixes, ids that do nothing, leaving a match with and without a hand-off; the back action
// in each situation; the room view and the training map list. A real App on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "nucleo/config.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "telas/telas.hpp"
#include "treino_teste.hpp"

namespace {

using namespace std::chrono_literals;
using app::AppMode;

// Fixture for the dispatcher tests: GoogleTest builds a fresh one per test, so each test gets its
// own App, folder and clock. Members are destroyed in reverse order, so the App, declared last,
// goes before the folder it was created on.
class Comandos : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock goes in before the App is created, so deadlines the App computes can be
        // compared exactly with relogio->agora().
        lib::set_relogio(relogio);
        lib::env::unset("KV_ARMA");
        a.emplace(app::App::create(pasta.p, 512, 0, "arena"));
    }
    void TearDown() override {
        // The App is destroyed while the fake clock is still installed; only then is the clock
        // taken away.
        a.reset();
        lib::set_relogio(nullptr);
    }
    // Shares its name with the namespace. "app::App" still compiles inside the class because a
    // name before "::" is looked up only among namespaces, types and templates.
    app::App& app() { return *a; }
    // Sends the ids strictly in order, so a later id sees the state left by the earlier ones.
    void run(std::initializer_list<std::string_view> ids) {
        for (auto id : ids) app().dispatch_command(id);
    }
    // Reads the settings back from the folder rather than from the App, so a check on it proves
    // that a command wrote the file.
    app::Settings saved() const { return app::Settings::load(pasta.p); }
    // Puts the App online without connecting: a default session replaces whatever was there, and
    // only its state is set. Fields such as the result or the room must be filled by the test that
    // needs them.
    void online(online::ClientState state) {
        app().mode = AppMode::Online;
        app().session.emplace();
        app().session->state = state;
    }

    teste::Pasta pasta{"comandos"};
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    std::optional<app::App> a;
};

TEST_F(Comandos, SettingsStepsAreBoundedAndSaved) {
    // One row: a starting value set directly in memory, the ids to send, and a check applied to
    // both the live and the saved settings.
    struct Case {
        std::function<void(app::Settings&)> before;
        std::vector<std::string_view> ids;
        std::function<void(const app::Settings&)> check;
    };
    // The map index wraps within 0 to 15, while the sensitivity stops at its ends. Steps of 0.1
    // from 1.0 reach the floor of 0.2 after 8 of the 12 presses, and the ceiling of 4.0 after 30
    // of the 40. Three presses of "fps30" are an odd number of toggles, so it ends on.
    const std::vector<Case> cases{
        {[](auto& s) { s.mapa = 0; }, {"mapa-"}, [](auto& s) { EXPECT_EQ(s.mapa, 15u); }},
        {[](auto& s) { s.mapa = 15; }, {"mapa+"}, [](auto& s) { EXPECT_EQ(s.mapa, 0u); }},
        {[](auto& s) { s.mapa = 7; }, {"mapa+", "mapa+", "mapa-"}, [](auto& s) { EXPECT_EQ(s.mapa, 8u); }},
        {[](auto& s) { s.sens = 1.0f; }, std::vector<std::string_view>(12, "sens-"),
         [](auto& s) { EXPECT_FLOAT_EQ(s.sens, 0.2f); }},
        {[](auto& s) { s.sens = 1.0f; }, std::vector<std::string_view>(40, "sens+"),
         [](auto& s) { EXPECT_FLOAT_EQ(s.sens, 4.0f); }},
        {[](auto& s) { s.sens = 1.0f; }, {"sens+"}, [](auto& s) { EXPECT_FLOAT_EQ(s.sens, 1.1f); }},
        {[](auto& s) { s.leve = false; }, {"leve"}, [](auto& s) { EXPECT_TRUE(s.leve); }},
        {[](auto& s) { s.leve = true; }, {"leve"}, [](auto& s) { EXPECT_FALSE(s.leve); }},
        {[](auto& s) { s.fps30 = false; }, {"fps30", "fps30", "fps30"}, [](auto& s) { EXPECT_TRUE(s.fps30); }},
    };
    for (const auto& c : cases) {
        // Changes memory only, so the value found in the file afterwards must come from the
        // dispatched ids. The App is shared by the rows, so each one sets the field it checks.
        c.before(app().settings);
        for (auto id : c.ids) app().dispatch_command(id);
        c.check(app().settings);
        c.check(saved());   // every step is written at once
    }
}

TEST_F(Comandos, LinkCodeKeysDeleteAndEnter) {
    run({"kA", "kB", "k2"});
    EXPECT_EQ(app().link_code, "AB2");
    run({"apagar", "apagar", "apagar", "apagar"});
    EXPECT_EQ(app().link_code, "");   // deleting an empty code leaves it empty
    // "É" takes two bytes in UTF-8. A delete that removed one byte would leave half a character
    // behind, and the code would not be empty after this single "apagar".
    run({"kÉ", "apagar"});
    EXPECT_EQ(app().link_code, "");   // a character goes whole, not byte by byte
    for (char c : std::string_view("ABCDEFGHJK")) app().dispatch_command("k" + std::string(1, c));
    EXPECT_EQ(app().link_code, "ABCDEFGH");   // keys past the eighth are ignored
    app().dispatch_command("apagar");
    run({"entrar"});
    EXPECT_EQ(app().link_code, "ABCDEFG");   // seven characters: nothing
    EXPECT_EQ(app().mode, AppMode::Menu);
    // The ninth key brings the seven characters back to eight ("ABCDEFG9"), the length "entrar"
    // requires. Accepting it empties the code, switches the mode and resets the screens.
    run({"k9", "entrar"});
    EXPECT_EQ(app().link_code, "");
    EXPECT_EQ(app().mode, AppMode::Online);
    EXPECT_TRUE(app().screens->just_reset);
}

TEST_F(Comandos, ExactIdsWinOverPrefixes) {
    teste::treino_vazio(app());
    // The window and the form are opened by hand first. Otherwise the checks that they are closed
    // would pass even if the ids did nothing.
    app().match->weapon_swap.open_flag = true;
    app().create_room.emplace();
    run({"kc_skip", "sw:ok", "cr_x"});
    EXPECT_EQ(app().link_code, "");                   // "kc_skip" is no key "c_skip"
    EXPECT_FALSE(app().match->weapon_swap.is_open()); // the swap confirmation, not a window command
    EXPECT_FALSE(app().create_room);                  // closing, not a form step
}

TEST_F(Comandos, RadioGroupNeedsANumberOfAGroup) {
    // An empty group means the id must leave the chat without a radio group.
    struct Case { std::string_view id; std::optional<std::uint8_t> group; };
    // Groups 0 to 2 are accepted. A leading plus or leading zeros are allowed ("+2" and "002" both
    // give 2), while a minus, a bare sign, trailing letters, 3 and a number too large to hold are
    // refused, as are other prefixes such as "rd:n".
    for (auto c : std::initializer_list<Case>{{"rd:l", {}}, {"rd:l+", {}}, {"rd:lx", {}}, {"rd:l-1", {}},
                                              {"rd:l+2", 2}, {"rd:l0", 0}, {"rd:l002", 2}, {"rd:l3", {}},
                                              {"rd:l99999999999999999999", {}}, {"rd:", {}}, {"rd:x1", {}},
                                              {"rd:n1", {}}}) {
        // Cleared before each id; otherwise the 2 from "rd:l+2" could still be there when a
        // refused id is checked.
        app().chat.radio_group.reset();
        app().dispatch_command(c.id);
        EXPECT_EQ(app().chat.radio_group, c.group) << c.id;
    }
}

TEST_F(Comandos, RoomFormOpensWithTheMapAndClosesWithoutSending) {
    // The form takes its first map from the settings, so a value other than zero tells this apart
    // from a plain default.
    app().settings.mapa = 5;
    run({"criar"});
    ASSERT_TRUE(app().create_room);
    // This reference is valid only while this form exists. "cr_ok" and "cr_x" destroy it, so the
    // checks after the steps go through app().create_room again.
    const lobby::CreateRoomForm& f = *app().create_room;
    EXPECT_FALSE(f.mode);
    EXPECT_EQ(f.map_index, 5u);
    EXPECT_EQ(f.time_index, 2u);
    EXPECT_EQ(f.title_choice + f.victory_index, 0u);
    // The form holds indexes and converts them on request: victory index 0 gives 60 and time index
    // 2 gives 10.
    EXPECT_EQ(std::pair(f.victory_value(), f.time_value()), std::pair(60u, 10u));
    // Form steps while it is open; a step of another length or an unknown field is nothing.
    run({"cr_ma+", "cr_ma+", "cr_mapa+", "cr_zz+", "cr_ti-"});
    // Only the two "cr_ma+" count, 5 to 6 to 7; "cr_mapa+" is ignored even though it begins like a
    // valid step.
    EXPECT_EQ(app().create_room->map_index, 7u);
    // One step down from title 0 wraps round to 4, the last title.
    EXPECT_EQ(app().create_room->title_choice, 4u);
    // With no session there is nobody to send the room to, yet the form still closes and no
    // session is created.
    run({"cr_ok"});
    EXPECT_FALSE(app().create_room);
    EXPECT_FALSE(app().session);
    run({"cr_ma+"});   // closed: nothing to step
    EXPECT_FALSE(app().create_room);
    // The step takes the form to map 4, but the second "criar" starts again at 5. Stepping the
    // form therefore never alters settings.mapa.
    run({"criar", "cr_ma-", "criar"});   // a new form replaces the open one
    EXPECT_EQ(app().create_room->map_index, 5u);
    run({"cr_x"});
    EXPECT_FALSE(app().create_room);
}

TEST_F(Comandos, SmallStateActions) {
    teste::treino_vazio(app());
    app().match->esc_menu = true;
    // The three ids touch separate state: the scoreboard toggle, the match's escape menu and the
    // mode.
    run({"placar", "esc_cancel", "opcoes"});
    EXPECT_TRUE(app().input.scoreboard_toggle);
    EXPECT_FALSE(app().match->esc_menu);
    EXPECT_EQ(app().mode, AppMode::OpcoesRapidas);
    run({"placar"});
    EXPECT_FALSE(app().input.scoreboard_toggle);

    app().account = {"Nick", "segredo", "dev-1"};
    // Saved with its token first, so the empty token read back below can only be the work of
    // "sair_conta". The command clears the token in memory and on disk but keeps nick and dev.
    app().account.save(pasta.p);
    run({"sair_conta"});
    const online::Account stored = online::Account::load(pasta.p);
    EXPECT_EQ(stored.tok, "");
    EXPECT_EQ(stored.nick, "Nick");
    EXPECT_EQ(stored.dev, "dev-1");
    EXPECT_EQ(app().account.tok, "");
}

TEST_F(Comandos, ResultTabNumberOrZero) {
    run({"rs_aba4"});   // no session: nothing to select
    online(online::ClientState::Playing);
    // Selecting a tab must not create a result when the session has none.
    run({"rs_aba3"});   // no result yet
    EXPECT_FALSE(app().session->result);
    app().session->result = online::MatchResult{};
    // The tab is a 64-bit number: only an overflow of that gives 0.
    struct Case { std::string_view id; std::uint64_t tab; };
    // 99999999999 is beyond 32 bits and must survive whole. Text that is not a number gives 0
    // instead of being ignored: "rs_abax" comes right after tab 2, so its 0 was written and not
    // left over. One leading plus is accepted, two are not.
    for (auto c : std::initializer_list<Case>{{"rs_aba3", 3}, {"rs_aba", 0}, {"rs_aba+2", 2}, {"rs_abax", 0},
                                              {"rs_aba99999999999", 99999999999}, {"rs_aba99999999999999999999", 0},
                                              {"rs_aba-1", 0}, {"rs_aba+", 0}, {"rs_aba++1", 0}}) {
        app().dispatch_command(c.id);
        EXPECT_EQ(app().session->result->tab, c.tab) << c.id;
    }
}

// Ids no one handles yet, or unknown, or needing a session that is not there: nothing moves.
TEST_F(Comandos, UnhandledIdsChangeNothing) {
    // Takes a snapshot by value, so the first one is not altered by later changes. Settings are
    // compared as JSON text, which covers every field that to_json writes.
    const auto estado = [&] {
        return std::tuple(lib::json_dump(app().settings.to_json()), app().mode, app().link_code, app().create_room.has_value(),
                          app().session.has_value(), app().match.has_value(), app().chat.radio_group,
                          app().input.scoreboard_toggle, app().account.tok);
    };
    // A token is present so that an unwanted sign-out would show in the comparison.
    app().account.tok = "t";
    const auto antes = estado();
    // "sala12", "pronto", "iniciar" and "sair_sala" do act when a session exists, as
    // SessionIdsSendTheirMessages shows; here there is none. "MENU" checks that letter case
    // matters.
    run({"", "xyz", "MENU", "sala12", "salax", "dn7", "dn", "dn12", "brpick:3", "brfold", "kc_skip", "cht:a", "ed:open",
         "sw:up", "t:btn", "atualizar", "pronto", "iniciar", "sair_sala", "esc_opcoes", "esc_report", "cr_step",
         "esc_cancel", "rd:n2"});
    EXPECT_EQ(estado(), antes);
}

TEST_F(Comandos, MenuEndsEverythingWithoutHandOffAndOnlyArmsTheExitWithOne) {
    online(online::ClientState::Lobby);
    teste::treino_vazio(app());
    app().mode = AppMode::Online;
    // Memory and file hold different nicks, so the check below shows that "menu" reloads the
    // account from the file.
    app().account.nick = "em memoria";
    online::Account{"do arquivo", "tok", "dev"}.save(pasta.p);
    run({"menu"});
    EXPECT_EQ(app().mode, AppMode::Menu);
    EXPECT_FALSE(app().session);
    EXPECT_FALSE(app().match);
    EXPECT_EQ(app().account.nick, "do arquivo");

    teste::treino_vazio(app());
    // A default hand-off carries no exit time. Its presence alone changes "menu" from ending the
    // match to setting exit_at.
    app().launch = app::HandoffLink{};
    run({"menu"});
    EXPECT_TRUE(app().match);   // the match runs on until the exit
    ASSERT_TRUE(app().launch->exit_at);
    // Exact equality is possible because the fake clock moves only when a test advances it.
    EXPECT_EQ(*app().launch->exit_at - relogio->agora(), std::chrono::nanoseconds(300ms));
}

TEST_F(Comandos, LeavingATrainingMatch) {
    // Without a hand-off "sair_jogo" in training is "menu": back to the title with no match.
    teste::treino_vazio(app());
    app().match->esc_menu = true;
    run({"sair_jogo"});
    EXPECT_EQ(app().mode, AppMode::Menu);
    EXPECT_FALSE(app().match);

    // "voltar_sala" leaves the match and stays in the mode.
    teste::treino_vazio(app());
    app().mode = AppMode::Online;
    run({"voltar_sala"});
    EXPECT_FALSE(app().match);
    EXPECT_EQ(app().mode, AppMode::Online);

    // With a hand-off: the exit 0.3 s ahead, and leaving again keeps the first deadline.
    teste::treino_vazio(app());
    app().match->esc_menu = true;
    app().launch = app::HandoffLink{};
    run({"sair_jogo"});
    EXPECT_FALSE(app().match->esc_menu);
    EXPECT_TRUE(app().match->world);
    const lib::Instante first = *app().launch->exit_at;
    EXPECT_EQ(first - relogio->agora(), std::chrono::nanoseconds(300ms));
    // After 100 ms a freshly computed deadline would fall 400 ms after the start. Finding the
    // first one unchanged proves that none of the three further calls pushed it back.
    relogio->avancar(100ms);
    run({"voltar_sala", "sair_jogo"});
    app().leave_match();
    EXPECT_EQ(*app().launch->exit_at, first);
    // An earlier deadline armed elsewhere stays.
    app().launch->exit_at = relogio->agora() + 10ms;
    app().schedule_exit();
    EXPECT_EQ(*app().launch->exit_at - relogio->agora(), std::chrono::nanoseconds(10ms));
}

TEST_F(Comandos, ScheduleExitWithoutHandOffDoesNothing) {
    // Neither call may create a hand-off, and leave_match must also cope with there being no
    // match.
    app().schedule_exit();
    app().leave_match();
    EXPECT_FALSE(app().launch);
}

TEST_F(Comandos, BackInEverySituation) {
    // "ends" is the value expected from on_back: true when the back action should close the
    // program, false when it was used up by something inside it.
    struct Case {
        const char* nome;
        std::function<void(app::App&)> set;
        bool ends;
        std::function<void(const app::App&)> check;
    };
    const auto& clock = relogio;
    // The rows fix an order of precedence. A hand-off schedules the exit, with or without a match.
    // In the lobby a popup closes before the drawer, one layer per press. An open room form, or a
    // session outside the lobby, makes back leave the session even if a popup is set.
    const std::vector<Case> cases{
        {"menu principal", [](app::App&) {}, true, [](const app::App&) {}},
        {"passagem sem partida", [](app::App& a) { a.launch = app::HandoffLink{}; }, false,
         [&](const app::App& a) { EXPECT_EQ(*a.launch->exit_at - clock->agora(), std::chrono::nanoseconds(300ms)); }},
        {"passagem em treino",
         [](app::App& a) {
             teste::treino_vazio(a);
             a.launch = app::HandoffLink{};
         },
         false, [&](const app::App& a) { EXPECT_TRUE(a.match && a.launch->exit_at); }},
        {"treino", [](app::App& a) { teste::treino_vazio(a); }, false,
         [](const app::App& a) { EXPECT_TRUE(!a.match && a.mode == AppMode::Menu); }},
        {"opcoes rapidas", [](app::App& a) { a.mode = AppMode::OpcoesRapidas; }, false,
         [](const app::App& a) { EXPECT_EQ(a.mode, AppMode::Menu); }},
        {"popup no lobby",
         [](app::App& a) {
             a.mode = AppMode::Online;
             a.session.emplace();
             a.session->state = online::ClientState::Lobby;
             a.screens->context.popup = telas::Popup{};
             a.screens->drawer_open = true;
         },
         false, [](const app::App& a) { EXPECT_TRUE(!a.screens->context.popup && a.screens->drawer_open && a.session); }},
        {"gaveta no lobby",
         [](app::App& a) {
             a.mode = AppMode::Online;
             a.session.emplace();
             a.session->state = online::ClientState::Lobby;
             a.screens->drawer_open = true;
         },
         false, [](const app::App& a) { EXPECT_TRUE(!a.screens->drawer_open && a.session); }},
        {"historico na previa",
         [](app::App& a) {
             a.screens->forced_visible = true;
             // The last entry is the screen being shown. Back drops 7, leaving {4, 2}, and shows 2
             // without touching the mode.
             a.screens->history = {4, 2, 7};
             a.screens->current = 7;
         },
         false,
         [](const app::App& a) {
             EXPECT_EQ(a.screens->current, 2u);
             EXPECT_EQ(a.screens->history.size(), 2u);
             EXPECT_EQ(a.mode, AppMode::Menu);
         }},
        {"tela raiz na previa: o menu principal encerra",
         [](app::App& a) {
             a.screens->forced_visible = true;
             // Screen 4 is a root, so back ends the program although 2 lies before it, and the
             // history keeps both entries.
             a.screens->history = {2, 4};
             a.screens->current = 4;
         },
         true, [](const app::App& a) { EXPECT_EQ(a.screens->history.size(), 2u); }},
        {"sala com formulario aberto: volta ao menu",
         [](app::App& a) {
             a.mode = AppMode::Online;
             a.session.emplace();
             a.session->state = online::ClientState::Lobby;
             a.screens->context.popup = telas::Popup{};
             a.create_room.emplace();
         },
         false, [](const app::App& a) { EXPECT_TRUE(!a.session && a.mode == AppMode::Menu); }},
        {"popup fora do lobby nao e das telas",
         [](app::App& a) {
             a.mode = AppMode::Online;
             a.session.emplace();
             a.session->state = online::ClientState::Room;
             a.screens->context.popup = telas::Popup{};
         },
         false, [](const app::App& a) { EXPECT_TRUE(!a.session && a.mode == AppMode::Menu); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        // One App for every case (making one waits for its audio threads): back to the title.
        app().launch.reset();
        // Whatever the previous row left must go, since a remaining session, match or form would
        // send back down another branch. The two screen flags below are cleared explicitly as well
        // as calling reset.
        app().session.reset();
        app().match.reset();
        app().mode = AppMode::Menu;
        app().create_room.reset();
        app().screens->reset();
        app().screens->forced_visible = false;
        app().screens->drawer_open = false;
        // The template GUI's pages are drawable in these cases.
        app().screens->drawable = true;
        c.set(app());
        EXPECT_EQ(app().on_back(), c.ends);
        c.check(app());
    }
}

// The session's ids send their lobby messages on its link (read here by the test), and the
// ways into a session open one; every link goes to a closed local port.
TEST_F(Comandos, SessionIdsSendTheirMessages) {
    teste::Ambiente amb;
    // Set before any id that connects, so "sair_jogo", "online" and "entrar" find this address
    // when they open their link.
    amb.set("KV_DESTINO", "127.0.0.1:1");
    amb.set("KV_SERVER", std::nullopt);
    lib::Canal<net::NetCommand> saida;
    // Swaps the session's outgoing link for this test's channel, so messages can be read here
    // without a network. The nick matters because the default room title is built from it.
    const auto ligar = [&](online::ClientState st) {
        online(st);
        app().session->account.nick = "ana";
        app().session->conn.out = saida.sender();
    };
    // Empties the channel, so each check sees only what was sent since the previous one. Texts are
    // kept word for word, a close becomes "close", and other kinds are dropped.
    const auto enviados = [&] {
        std::vector<std::string> out;
        while (auto c = saida.try_recv()) {
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) out.push_back(t->text);
            else if (std::holds_alternative<net::NetCommand::Close>(c->v)) out.push_back("close");
        }
        return out;
    };
    using V = std::vector<std::string>;
    ligar(online::ClientState::Lobby);
    // Room ids must be plain digits: "sala007" joins room 7, but a sign, a fraction, letters, no
    // digits or an overflow send nothing. This is stricter than the radio group and the result
    // tab, which accept a plus.
    run({"atualizar", "sala12", "sala-3", "sala+3", "salax", "sala", "sala1.5", "sala007", "x12",
         "sala99999999999999999999", "iniciar"});
    EXPECT_EQ(enviados(), (V{R"({"t":"rooms"})", R"({"t":"join","id":12})", R"({"t":"join","id":7})",
                             R"({"t":"start"})"}));
    // Each press flips the flag and sends the new value, not a request to toggle.
    run({"pronto"});
    EXPECT_TRUE(app().session->ready);
    run({"pronto"});
    EXPECT_FALSE(app().session->ready);
    EXPECT_EQ(enviados(), (V{R"({"t":"set","ready":true})", R"({"t":"set","ready":false})"}));

    app().settings.mapa = 0;
    run({"criar", "cr_ok"});
    const std::string mapa(app::training_map(0));
    // Title 0 is "Sala de " plus the nick. The doubled braces are fmt's escapes for single ones;
    // the text must match exactly, key order included.
    EXPECT_EQ(enviados(), V{fmt::format(R"({{"t":"create","room":{{"title":"Sala de ana","map":"{}","mode":"dm","kills":60,"time":10}}}})", mapa)});
    // The mode is stepped first because the victory value depends on it: after the change to
    // "elim", "cr_vi-" gives 3 kills. "cr_te-" moves the time from 10 to the option before it, 7.
    run({"criar", "cr_mo+", "cr_vi-", "cr_te-", "cr_ti+", "cr_ma+"});
    run({"cr_ok", "cr_ok"});   // the second finds the form closed
    EXPECT_EQ(enviados(), V{fmt::format(R"({{"t":"create","room":{{"title":"Lista de frag inside","map":"{}","mode":"elim","kills":3,"time":7}}}})",
                                        app::training_map(1))});

    app().session->state = online::ClientState::Room;
    // Room and ready flag are filled in so that their clearing can be seen. Leaving also asks for
    // the room list again, since the player is back in the lobby.
    app().session->room = lib::Json{{"id", 1}};
    app().session->ready = true;
    run({"sair_sala"});
    EXPECT_EQ(enviados(), (V{R"({"t":"leave"})", R"({"t":"rooms"})"}));
    EXPECT_EQ(app().session->state, online::ClientState::Lobby);
    EXPECT_FALSE(app().session->room);
    EXPECT_FALSE(app().session->ready);

    // Leaving a running online match tells the server, closes the link and resumes the same
    // session on the lobby.
    app().session->state = online::ClientState::Playing;
    app().session->sid = "s1";
    app().session->result = online::MatchResult{};
    teste::treino_vazio(app());
    app().mode = AppMode::Online;
    // The goodbye must be queued before the close, or the server would not get it. The old session
    // is then replaced by a connecting one that carries over the sid but not the result, and the
    // mode's session stays present throughout.
    run({"sair_jogo"});
    EXPECT_EQ(enviados(), (V{R"({"t":"leavegame"})", "close"}));
    ASSERT_TRUE(app().session);
    EXPECT_FALSE(app().match);
    EXPECT_EQ(app().session->state, online::ClientState::Connecting);
    EXPECT_EQ(app().session->sid, "s1");
    EXPECT_FALSE(app().session->result);

    // "online" and "entrar" (with a whole code) open a new session.
    app().session.reset();
    run({"online"});
    ASSERT_TRUE(app().session);
    EXPECT_EQ(app().mode, AppMode::Online);
    EXPECT_EQ(app().session->state, online::ClientState::Connecting);
    app().session.reset();
    app().mode = AppMode::Menu;
    // Two characters are refused and stay in the code, so the six keys sent next complete it to
    // eight.
    run({"kA", "kB", "entrar"});
    EXPECT_FALSE(app().session);
    run({"kC", "kD", "kE", "kF", "kG", "kH", "entrar"});
    EXPECT_TRUE(app().session);
    EXPECT_EQ(app().link_code, "");
}

// The host test compares text exactly with the nick: different case, the player's own id "p7", a
// number, a missing field or a room that is not an object all mean not the host.
TEST(RoomView, HostIsTheRoomsHostTextEqualToTheNick) {
    online::OnlineSession s;
    s.account.nick = "Ana";
    s.ready = true;
    s.my_id = "p7";
    s.error = "Sala cheia";
    struct Case { lib::Json room; bool host; };
    for (const auto& c : std::vector<Case>{{{{"host", "Ana"}, {"id", 3}}, true},
                                           {{{"host", "ana"}}, false},
                                           {{{"host", "p7"}}, false},
                                           {{{"host", 5}}, false},
                                           {lib::Json::object(), false},
                                           {lib::Json::array(), false}}) {
        const lobby::ReadyRoom v = app::room_view(s, c.room);
        EXPECT_EQ(v.host, c.host) << c.room.dump();
        // The view points at the caller's JSON instead of copying it, so the room must outlive the
        // view.
        EXPECT_EQ(v.room, &c.room);
        // The ready flag and the notice come from the session, so they hold even when the room is
        // malformed.
        EXPECT_TRUE(v.ready);
        EXPECT_EQ(v.notice, "Sala cheia");
    }
}

TEST(TrainingMaps, SixteenEntriesFromTheDefaultMap) {
    EXPECT_EQ(app::training_map(0), config::mapa_padrao);
    // Indexes past the end wrap by their low four bits: 16 gives entry 0 and 39 gives entry 7.
    // This agrees with the settings, whose map index runs from 0 to 15.
    for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(app::training_map(i), app::training_map(i & 15)) << i;
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_FALSE(app::training_map(i).empty()) << i;
}

}  // namespace
