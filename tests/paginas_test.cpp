// The overlay's plain out-of-match pages, read back as the click boxes they record: the
// title menu or the account link by the account's token, the link code's "ENTRAR"
// highlight, the quick options, the connection states, the room list (rows that fit,
// password rooms, modes not played, id forms) and the room (the host's button by nick); the
// lost-link banner.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "app/app.hpp"
#include "fonte_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"

namespace {

using app::AppMode;
using online::ClientState;

using teste::fonte;

class Paginas : public ::testing::Test {
protected:
    void SetUp() override {
        lib::set_relogio(relogio);
        a.emplace(app::App::create(pasta.p, 512, 0, "arena"));
        a->account.tok.clear();
    }
    void TearDown() override {
        a.reset();
        lib::set_relogio(nullptr);
    }
    pintor::UiPainter desenhar(float w = 800, float h = 600) {
        pintor::UiPainter p(fonte(), w, h);
        app::draw_plain_pages(*a, p);
        return p;
    }
    std::vector<std::string> ids(float w = 800, float h = 600) {
        std::vector<std::string> out;
        for (const auto& b : desenhar(w, h).hit_boxes) out.push_back(b.action);
        return out;
    }
    void online(ClientState st) {
        a->mode = AppMode::Online;
        a->session.emplace();
        a->session->state = st;
        a->session->account.nick = "ana";
    }

    teste::Pasta pasta{"paginas"};
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    std::optional<app::App> a;
};

bool tem(const std::vector<std::string>& v, std::string_view id) { return std::find(v.begin(), v.end(), id) != v.end(); }

// How many rectangles of two drawings of one page differ (their lists must be as long).
std::size_t diferentes(const std::vector<gfx::UiShape>& x, const std::vector<gfx::UiShape>& y) {
    EXPECT_EQ(x.size(), y.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        const auto& p = x[i];
        const auto& q = y[i];
        n += std::tie(p.x, p.y, p.w, p.h, p.r, p.g, p.b, p.a, p.disc) != std::tie(q.x, q.y, q.w, q.h, q.r, q.g, q.b, q.a, q.disc);
    }
    return n;
}

TEST_F(Paginas, TitleMenuOrAccountLinkByTheToken) {
    auto v = ids();
    EXPECT_EQ(v.size(), 32u + 4u);   // the keypad, then APAGAR, ENTRAR, TREINO and OPÇÕES: no way in but a code
    EXPECT_EQ(v.front(), "kA");
    EXPECT_EQ(std::vector<std::string>(v.end() - 4, v.end()), (std::vector<std::string>{"apagar", "entrar", "treino", "opcoes"}));

    a->account.tok = "tk";
    EXPECT_EQ(ids(), (std::vector<std::string>{"online", "treino", "sair_conta", "opcoes"}));
    a->dispatch_command("sair_conta");
    EXPECT_TRUE(tem(ids(), "entrar"));
}

// "ENTRAR" lights only with a whole code: its fill is the only rectangle that changes.
TEST_F(Paginas, EnterLightsAtEightCharacters) {
    a->link_code = "ABCDEFG";
    const auto sete = desenhar().rects;
    a->link_code = "ABCDEFGH";
    EXPECT_EQ(diferentes(sete, desenhar().rects), 1u);
}

TEST_F(Paginas, QuickOptionsAndConnectionStates) {
    a->mode = AppMode::OpcoesRapidas;
    EXPECT_EQ(ids(), (std::vector<std::string>{"sens-", "sens+", "leve", "fps30", "mapa-", "mapa+", "menu"}));

    for (ClientState st : {ClientState::Connecting, ClientState::Starting, ClientState::Loading, ClientState::Playing}) {
        online(st);
        EXPECT_TRUE(ids().empty()) << online::state_name(st);
    }
    online(ClientState::Fail);
    a->session->fail_text = "Acesso recusado.";
    EXPECT_EQ(ids(), std::vector<std::string>{"menu"});
    // A hand-off's notice takes the page whatever the session says.
    a->launch = app::HandoffLink{};
    a->launch->notice = "Partida não encontrada.";
    a->session->state = ClientState::Lobby;
    EXPECT_EQ(ids(), std::vector<std::string>{"menu"});
}

TEST_F(Paginas, RoomListRowsThatFitPasswordRoomsAndModesNotPlayed) {
    online(ClientState::Lobby);
    // The three buttons, and the empty-list text.
    EXPECT_EQ(ids(), (std::vector<std::string>{"criar", "atualizar", "menu"}));
    std::vector<lib::Json>& rooms = a->session->rooms;
    rooms.push_back({{"id", 12}, {"title", "a"}, {"mode", "dm"}, {"players", "1/16"}});
    rooms.push_back({{"id", "ab"}, {"mode", "elim"}});
    rooms.push_back({{"id", 13}, {"mode", "ctf"}});
    rooms.push_back({{"id", 14}, {"mode", "dm"}, {"pw", true}});
    auto v = ids();
    EXPECT_EQ(std::vector<std::string>(v.begin() + 3, v.end()),
              (std::vector<std::string>{"sala12", "sala\"ab\"", "x13"}));

    rooms.clear();
    for (int i = 0; i < 40; ++i) rooms.push_back({{"id", i}, {"mode", "dm"}});
    EXPECT_EQ(ids(400, 800).size(), 3u + 23u);   // 800 pixels high at scale 1: 23 rows
    EXPECT_EQ(ids(400, 60).size(), 3u + 1u);     // nothing fits: still one

    // An open room form shows its answers over the list.
    a->dispatch_command("criar");
    v = ids();
    EXPECT_EQ(std::vector<std::string>(v.end() - 2, v.end()), (std::vector<std::string>{"cr_ok", "cr_x"}));
}

TEST_F(Paginas, TheRoomsButtonsByHostAndReadyMark) {
    online(ClientState::Room);
    EXPECT_EQ(ids(), (std::vector<std::string>{"pronto", "sair_sala"}));   // no room object: empty fields
    a->session->room = lib::Json{{"id", 3}, {"host", "ana"}, {"members", {{{"nick", "ana"}, {"team", 0}}}}};
    a->session->my_id = "p1";
    EXPECT_EQ(ids(), (std::vector<std::string>{"iniciar", "sair_sala"}));
    (*a->session->room)["host"] = "p1";   // the own player id is not the host's name
    EXPECT_EQ(ids(), (std::vector<std::string>{"pronto", "sair_sala"}));
    // A guest who is ready sees CANCELAR lit: one fill differs from the same page not ready.
    const auto nao = desenhar().rects;
    a->session->ready = true;
    EXPECT_EQ(diferentes(nao, desenhar().rects), 1u);
}

// The lost-link banner: nothing while the link is healthy, from the first frame after a close
// schedules a reconnect, and while that reconnect is under way.
TEST_F(Paginas, TheLostLinkBannerWhileReconnecting) {
    online::OnlineSession s;
    const auto desenha = [&] {
        pintor::UiPainter p(fonte(), 800, 600);
        app::draw_reconnect_banner(p, s, 800, 600);
        return p;
    };
    EXPECT_TRUE(desenha().rects.empty());
    s.state = ClientState::Playing;
    s.sid = "s1";
    s.on_closed("caiu");
    auto p = desenha();
    ASSERT_EQ(p.rects.size(), 1u);
    EXPECT_FLOAT_EQ(p.rects[0].y, 240);
    EXPECT_FALSE(p.glyphs.empty());
    s.reconnect_at.reset();
    s.reconnecting = true;
    EXPECT_EQ(desenha().rects.size(), 1u);
    s.reconnecting = false;
    EXPECT_TRUE(desenha().rects.empty());
}

}  // namespace
