// Auto-play: the step over the session's states as a table (what it sends at which frame of
// the App's counter), and a photo run of an online match played by it against the local
// service, with a remote player in the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "espera_teste.hpp"
#include "formatos/imagem.hpp"
#include "inicio/devmodes.hpp"
#include "laco_teste.hpp"
#include "pasta_teste.hpp"
#include "servico.hpp"

namespace {

using app::AppMode;
using online::ClientState;
using teste::Ambiente;
using V = std::vector<std::string>;

// A real App whose session (when a case gives it one) sends into the test's channel.
class Passo : public ::testing::Test {
protected:
    void SetUp() override {
        // "online" opens its link towards a closed local port: nothing answers.
        env.set("KV_DESTINO", "127.0.0.1:1");
        for (const char* k : {"KV_SERVER", "KV_EQUIP", "KV_AUTO_BOTS"}) env.set(k, std::nullopt);
        a.emplace(app::App::create(pasta.p, 512, 0, "arena"));
        a->settings.mapa = 0;
    }
    void TearDown() override { a.reset(); }

    void online(ClientState state) {
        a->mode = AppMode::Online;
        a->session.emplace();
        a->session->state = state;
        a->session->account.nick = "ana";
        a->session->conn.out = saida.sender();
    }
    // The step at each frame of the counter; what it sent, in order.
    V passos(const std::vector<std::uint32_t>& frames) {
        for (std::uint32_t f : frames) {
            a->frame_counter = f;
            devmodes::auto_play_step(*a);
        }
        return enviados();
    }
    V enviados() {
        V out;
        while (auto c = saida.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) out.push_back(t->text);
        return out;
    }

    teste::Pasta pasta{"autojogo"};
    Ambiente env;
    lib::Canal<net::NetCommand> saida;
    std::optional<app::App> a;
};

TEST_F(Passo, WhatEachStateSendsAtWhichFrame) {
    const std::string criar = fmt::format(
        R"({{"t":"create","room":{{"title":"Sala de ana","map":"{}","mode":"dm","kills":60,"time":10}}}})",
        app::training_map(0));
    const std::string equipar = R"({"t":"equip","item":"103004"})";
    const std::string bots = R"({"t":"cfg","bots":[1,2]})";
    const std::string comecar = R"({"t":"start"})";
    const lib::Json pronto = lib::Json::parse(R"({"members":[{"ready":false},{"ready":true}]})");
    const auto sala = [&](const char* extra) {
        lib::Json r = pronto;
        r.update(lib::Json::parse(extra));
        return r;
    };
    struct Case {
        const char* nome;
        std::optional<ClientState> state;   // none: no session
        lib::Json room;                     // null: no current room
        std::string error;
        std::optional<std::string> equip, auto_bots;
        std::vector<std::uint32_t> frames;
        V want;
    };
    const Case cases[] = {
        {"lobby: a room every 60 frames", ClientState::Lobby, {}, "", {}, {}, {1, 2, 31, 60, 61, 121}, {criar, criar, criar}},
        {"lobby: KV_EQUIP before every room request", ClientState::Lobby, {}, "", "103004", {}, {1, 30, 61, 121},
         {equipar, criar, equipar, criar, equipar, criar}},
        {"lobby: an empty KV_EQUIP is sent as it stands", ClientState::Lobby, {}, "", "", {}, {1},
         {R"({"t":"equip","item":""})", criar}},
        {"lobby: after the server's error nothing more", ClientState::Lobby, {}, "Limite de salas atingido.", "1", "",
         {1, 61}, {}},
        {"room: start every 30 frames once somebody is ready", ClientState::Room, pronto, "", {}, {}, {1, 2, 30, 31, 61},
         {comecar, comecar, comecar}},
        {"room: nobody ready, nothing", ClientState::Room, lib::Json::parse(R"({"members":[{"ready":false},{"ready":1},"x"]})"),
         "", {}, {}, {1, 31}, {}},
        {"room: no members, nothing", ClientState::Room, lib::Json::parse(R"({"members":{"ready":true}})"), "", {}, {},
         {1}, {}},
        {"room: bots [2,1] asked again for [1,2], no start", ClientState::Room, sala(R"({"bots":[2,1]})"), "", {}, "",
         {1, 31, 61}, {bots, bots}},
        {"room: bots missing are asked for", ClientState::Room, sala("{}"), "", {}, "1", {1}, {bots}},
        {"room: bots as a number are not [1,2]", ClientState::Room, sala(R"({"bots":3})"), "", {}, "1", {1}, {bots}},
        {"room: with its bots and somebody ready, start", ClientState::Room, sala(R"({"bots":[1,2]})"), "", {}, "1",
         {1, 31}, {comecar, comecar}},
        {"room: bots wanted, no room object, nothing", ClientState::Room, {}, "", {}, "1", {1, 31}, {}},
        {"connecting", ClientState::Connecting, pronto, "", "1", {}, {1, 31}, {}},
        {"starting", ClientState::Starting, pronto, "", {}, {}, {1, 31}, {}},
        {"playing", ClientState::Playing, pronto, "", {}, {}, {1, 31}, {}},
        {"failed login", ClientState::Fail, pronto, "", {}, {}, {1, 31}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        env.set("KV_EQUIP", c.equip);
        env.set("KV_AUTO_BOTS", c.auto_bots);
        online(*c.state);
        if (!c.room.is_null()) a->session->room = c.room;
        a->session->error = c.error;
        EXPECT_EQ(passos(c.frames), c.want);
    }
}

// The room auto-play creates is of the session's mode (KV_MODE): for every mode the
// create-room form's stepper goes through, the form's room with that mode's own victory and
// time; for a mode the form lacks, the session's create message as it stands.
TEST_F(Passo, RoomIsOfTheSessionsModeForEveryModeOfTheForm) {
    struct Modo {
        std::string code;
        std::uint32_t kills = 0, time = 0;
    };
    std::vector<Modo> modos;
    a->dispatch_command("criar");
    ASSERT_TRUE(a->create_room);
    for (int i = 0; i < 16; ++i) {
        const lobby::CreateRoomForm& f = *a->create_room;
        if (!modos.empty() && modos.front().code == f.mode_code()) break;
        modos.push_back({std::string(f.mode_code()), f.victory_value(), f.time_value()});
        a->dispatch_command("cr_mo+");
    }
    a->dispatch_command("cr_x");
    std::vector<std::string> codes;
    for (const Modo& m : modos) codes.push_back(m.code);
    ASSERT_NE(std::find(codes.begin(), codes.end(), "elim"), codes.end()) << "the form offers no elimination";

    for (const Modo& m : modos) {
        SCOPED_TRACE(m.code);
        online(ClientState::Lobby);
        a->session->create_mode = m.code;
        const V sent = passos({1});
        ASSERT_EQ(sent.size(), 1u);
        const lib::Json msg = lib::Json::parse(sent[0]);
        EXPECT_EQ(msg.value("t", ""), "create");
        const lib::Json& room = msg["room"];
        EXPECT_EQ(room.value("mode", ""), m.code);
        EXPECT_EQ(room.value("kills", 0u), m.kills);
        EXPECT_EQ(room.value("time", 0u), m.time);
        EXPECT_EQ(room.value("map", ""), app::training_map(0));
        EXPECT_FALSE(a->create_room) << "the form stays open";
    }
    // The form's modes are its own: another mode is not stepped to but asked for directly.
    online(ClientState::Lobby);
    a->session->create_mode = "bomb";
    const std::string direct = lib::json_dump(a->session->create_room(a->map_name));
    EXPECT_EQ(passos({1}), V{direct});
    EXPECT_FALSE(a->create_room);
}

TEST_F(Passo, TitleMenuGoesOnlineTrainingDoesNothing) {
    a->mode = AppMode::Treino;
    passos({1, 31, 61});
    EXPECT_FALSE(a->session);
    EXPECT_EQ(a->mode, AppMode::Treino);

    // At the title menu, at any frame: the same as the "JOGAR ONLINE" button.
    a->mode = AppMode::Menu;
    passos({7});
    ASSERT_TRUE(a->session);
    EXPECT_EQ(a->mode, AppMode::Online);
    EXPECT_EQ(a->session->state, ClientState::Connecting);
}

// The first start request comes at the first frame F with F mod 30 = 1 after a member is
// ready, and then every 30 frames while the session stays in the room.
TEST_F(Passo, StartFollowsReadinessAtItsRhythm) {
    online(ClientState::Room);
    a->session->room = lib::Json::parse(R"({"members":[{"ready":false}]})");
    std::vector<std::uint32_t> starts;
    for (std::uint32_t f = 0; f < 130; ++f) {
        if (f == 40) (*a->session->room)["members"][0]["ready"] = true;
        a->frame_counter = f;
        devmodes::auto_play_step(*a);
        if (!enviados().empty()) starts.push_back(f);
    }
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{61, 91, 121}));
}

// The lines of the log that start with `prefix`.
V lines_starting(const std::string& text, std::string_view prefix) {
    V out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

// A photo run with KV_AUTO (empty: still on) and KV_AUTO_BOTS against the local service: the
// game goes online, creates a room, asks for its bots; a second client of the test joins and
// is ready, so the game starts the match; the bots the server gives the game to run are the
// remote players that open the photo's gate, and the camera turns onto one of them.
TEST(AutojogoFoto, OnlineMatchWithARemotePlayerInThePicture) {
    using namespace std::chrono_literals;
    teste::Pasta pasta("autojogo_foto");
    servico::Opcoes op;
    op.jogo.roteirizados = 0;
    // The second client never goes to the battle server: the match does not wait for it.
    op.jogo.espera_carga = 1s;
    auto srv = servico::Servico::iniciar(op);
    ASSERT_TRUE(srv) << srv.error();
    (*srv)->apontar_cliente();

    Ambiente env;
    for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_EQUIP", "KV_TELA", "KV_CLIQUE",
                          "KV_POSE", "KV_DIST", "KV_FX", "KV_SLOT", "KV_SLOT_Q", "KV_VIDRO"})
        env.set(k, std::nullopt);
    env.set("KV_AUTO", "");
    env.set("KV_AUTO_BOTS", "1");
    env.set("KV_WH", "240x160");
    env.set("KV_FOTO_TESTE", "1");

    std::filesystem::create_directories(pasta.p / "rui");
    online::OnlineSession rui =
        online::connect_account(pasta.p / "rui", online::Account{"rui", "", "dev-rui"}, std::nullopt);

    laco::RunConfig cfg = teste::LacoTeste::config();
    cfg.cache_dir = pasta.p / "jogo";
    cfg.map_code = "arena";
    const std::filesystem::path photo = pasta.p / "online.png";
    cfg.photo = photo.string();
    teste::LacoTeste t(cfg);
    ASSERT_TRUE(t.s.auto_play);
    EXPECT_FALSE(t.s.app.match);   // no training match of its own
    t.abrir();

    ::testing::internal::CaptureStderr();
    bool joined = false, ready = false;
    const bool ended = teste::esperar_ate(
        [&] {
            t.evento(plat::Ocioso{});
            (void)rui.pump();
            const app::App& a = t.s.app;
            if (!joined && rui.state == ClientState::Lobby && a.session && a.session->state == ClientState::Room &&
                a.session->room) {
                rui.conn.send_json(lib::Json{{"t", "join"}, {"id", (*a.session->room)["id"]}});
                joined = true;
            }
            if (joined && !ready && rui.state == ClientState::Room) {
                rui.conn.send_json(lib::Json{{"t", "set"}, {"ready", true}});
                ready = true;
            }
            return t.c.sair;
        },
        180s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "no photo; the game's session: "
                       << (t.s.app.session ? online::state_name(t.s.app.session->state) : "none") << "\n"
                       << err;

    EXPECT_EQ(t.s.exit_status, 0);
    EXPECT_EQ(t.s.photo_frames, 240u);
    ASSERT_EQ(lines_starting(err, "foto salva: " + photo.string()).size(), 1u) << err;
    // The three bots asked for, run here and drawn through their remote records.
    EXPECT_EQ(lines_starting(err, "online: 3 jogadores/bots na tela, 3 bots simulados aqui").size(), 1u) << err;
    // At least one body is in the camera's view (the own player is not among them).
    const V scene = lines_starting(err, "foto cena: ");
    ASSERT_EQ(scene.size(), 1u) << err;
    EXPECT_FALSE(scene[0].starts_with("foto cena: 0 ")) << scene[0];

    auto bytes = lib::read_file(photo);
    ASSERT_TRUE(bytes);
    auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 240u);
    EXPECT_EQ(img->height, 160u);
    // Kept for the eye.
    std::filesystem::create_directories(std::filesystem::path(TARVIX_BUILD_DIR) / "fotos");
    std::error_code ec;
    std::filesystem::copy_file(photo, std::filesystem::path(TARVIX_BUILD_DIR) / "fotos" / "foto_online.png",
                               std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace
