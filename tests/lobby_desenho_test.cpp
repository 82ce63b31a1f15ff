// The lobby's template screens through the real game window and overlay (Xvfb, Mesa), online
// against the in-process local service, by mouse clicks on what the frames drew from the
// pack's layouts: the home page with the service's live counts, the server and channel
// lists, the room list with another player's room joined, the create-room form, and the
// inventory equipping a character; then every screen of the preview command drawn and read
// back from GL; the native room pages on the lobby skins by their clicks: the preview's room
// list and ready room, the create-room form, and a live room created, hosted and left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "espera_teste.hpp"
#include "formatos/imagem.hpp"
#include "grafico/pintor.hpp"
#include "inicio/devmodes.hpp"
#include "gl_teste.hpp"
#include "laco_relogio.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"
#include "telas/inventario.hpp"
#include "telas/salas.hpp"
#include "telas/telas.hpp"
#include "telas_janela_teste.hpp"

namespace {

using namespace std::chrono_literals;

class LobbyNaJanela : public teste::TelasNaJanela {
protected:
    LobbyNaJanela() : TelasNaJanela("lobby_desenho") {}
    // A player of the service outside the window: its own session, driven here.
    struct Outro {
        online::OnlineSession s;
        void bombear() {
            (void)s.pump();
            s.ui_queue.clear();
        }
    };
    Outro outro(const std::string& nick) {
        std::filesystem::create_directories(srv->cache / nick);
        return Outro{online::connect_account(srv->cache / nick, online::Account{nick, "", "dev-" + nick}, std::nullopt)};
    }
};

TEST_F(LobbyNaJanela, FromHomeToARoomAndTheInventory) {
    std::filesystem::create_directories(srv->cache / "conta");
    telas::ScreenManager& m = *a().screens;
    // As the "online" command does: the GUI starts over and lands on the home page.
    m.reset();
    a().mode = app::AppMode::Online;
    a().session = online::connect_account(srv->cache / "conta", online::Account{"ana", "", "dev-ana"}, std::nullopt);
    capturar();
    ASSERT_TRUE(quadros_ate([&] {
        return m.current == telas::kHomeScreen && contem("Bem-vindoaoTarvix!") && contem("Jogadoresagora1") &&
               caixa("t:jogar");
    })) << texto;
    EXPECT_TRUE(a().template_screens_up());
    EXPECT_TRUE(contem("LogadocomoANA") || contem("Logadocomoana")) << texto;
    EXPECT_TRUE(contem("EVENTOATIVO")) << texto;

    // JOGAR: the server list with the service's count, then its first server and channel.
    ASSERT_TRUE(clicar("t:jogar"));
    ASSERT_TRUE(quadros_ate([&] { return contem("Brasil") && contem("1online") && caixa("t:ssServerSlot1"); })) << texto;
    ASSERT_TRUE(clicar("t:ssServerSlot1"));
    EXPECT_EQ(m.current, telas::kChannelsScreen);
    ASSERT_TRUE(quadros_ate([&] { return contem("Conectar") && caixa("t:ssSlot1"); })) << texto;
    ASSERT_TRUE(clicar("t:ssSlot1"));
    EXPECT_EQ(m.current, telas::kRoomsScreen);
    EXPECT_EQ(m.context.channel, 1u);

    // The inventory from the menu bar: the characters tab, the blue character equipped.
    ASSERT_TRUE(quadros_ate([&] { return caixa("t:mbInventory") && caixa("t:lbRefresh"); })) << texto;
    ASSERT_TRUE(clicar("t:mbInventory"));
    EXPECT_EQ(m.current, telas::kInventoryScreen);
    ASSERT_TRUE(quadros_ate([&] {
        return !m.context.catalogue.order.empty() && caixa("t:ivWeaponSlot1") && contem("Equipamentousado");
    })) << texto;
    ASSERT_TRUE(clicar("t:ivInvenCharaTab"));
    auto& inv = static_cast<telas::InventoryScreen&>(*m.screens[telas::kInventoryScreen]);
    const auto personagens = telas::inventario::character_list(inv, m.context);
    std::size_t azul = personagens.size();
    for (std::size_t i = 0; i < personagens.size(); ++i)
        if (personagens[i].get().slot == "blue") azul = i;
    ASSERT_LT(azul, 9u);
    ASSERT_TRUE(quadros_ate([&] { return caixa(fmt::format("t:ivCharacterSlot{}", azul + 1)) != nullptr; }));
    ASSERT_TRUE(clicar(fmt::format("t:ivCharacterSlot{}", azul + 1)));
    ASSERT_TRUE(clicar("t:ivCharacterEquip"));
    const std::string id_azul = std::to_string(personagens[azul].get().id);
    ASSERT_TRUE(quadros_ate([&] {
        const lib::Json* equip = lib::member(m.context.account, "equip");
        return equip && lib::json_str(*equip, "blue") == id_azul;
    }));
    ASSERT_TRUE(quadros_ate([&] { return contem("BLUE:"); })) << texto;
    if (auto pasta = lib::env::get("TARVIX_FOTOS_GUI")) {
        auto png = imagem::encode_png(t->s.gl->renderer->read_pixels(800, 600));
        ASSERT_TRUE(png);
        ASSERT_TRUE(lib::write_file_atomic(std::filesystem::path(*pasta) / "gui_inventario.png", *png));
    }
    ASSERT_TRUE(clicar("t:ivInvenLeave"));
    EXPECT_EQ(m.current, telas::kRoomsScreen);

    // Another player's room: on the list after a refresh, joined by two clicks on its row.
    Outro bia = outro("bia");
    ASSERT_TRUE(quadros_ate([&] {
        bia.bombear();
        return bia.s.state == online::ClientState::Lobby;
    }));
    bia.s.conn.send_json(lib::Json{{"t", "create"},
                                   {"room", {{"title", "Sala da bia"}, {"map", "arena"}, {"mode", "dm"}, {"kills", 60}, {"time", 10}}}});
    ASSERT_TRUE(quadros_ate([&] {
        bia.bombear();
        return bia.s.state == online::ClientState::Room;
    }));
    ASSERT_TRUE(clicar("t:lbRefresh"));
    ASSERT_TRUE(quadros_ate([&] { return contem("Saladabia") && caixa("t:lbSlot1"); })) << texto;
    EXPECT_TRUE(contem("ArenadeTreino")) << texto;
    ASSERT_TRUE(clicar("t:lbSlot1"));
    ASSERT_TRUE(quadros_ate([&] { return contem("Dono") && contem("60kills"); })) << texto;
    if (auto pasta = lib::env::get("TARVIX_FOTOS_GUI")) {
        auto png = imagem::encode_png(t->s.gl->renderer->read_pixels(800, 600));
        ASSERT_TRUE(png);
        ASSERT_TRUE(lib::write_file_atomic(std::filesystem::path(*pasta) / "gui_salas.png", *png));
    }
    ASSERT_TRUE(clicar("t:lbSlot1"));
    ASSERT_TRUE(quadros_ate([&] {
        bia.bombear();
        return a().session->state == online::ClientState::Room;
    }));
    EXPECT_FALSE(a().template_screens_up());
}

// Every screen of the preview command drawn in the window from the pack: its own texts on
// screen, no "Carregando..." left, and pixels that are not one flat colour.
TEST_F(LobbyNaJanela, EveryScreenOfThePreviewDraws) {
    struct Caso {
        std::string comando, texto;
    };
    const std::vector<Caso> casos{{"home", "Partidasrolando"},
                                  {"hub:tab1", "COMPRARKVCOIN"},
                                  {"servidores", "Brasil"},
                                  {"canais", "Conectar"},
                                  {"salas:lbSlot2", "Pipocoem"},
                                  {"inv", "Equipamentousado"},
                                  {"loja", "Loja"}};
    capturar();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.comando);
        ASSERT_TRUE(a().screens->open_preview(c.comando));
        ASSERT_TRUE(quadros_ate([&] { return !contem("Carregando") && contem(c.texto); })) << texto;
        quadro();
        const imagem::RgbaImage px = t->s.gl->renderer->read_pixels(800, 600);
        std::size_t diferentes = 0;
        for (std::size_t i = 4; i < px.pixels.size(); i += 4 * 97)
            if (px.pixels[i] != px.pixels[0] || px.pixels[i + 1] != px.pixels[1]) ++diferentes;
        EXPECT_GT(diferentes, 200u);
    }
}

// The menu bar's section buttons as the pack draws them, read back from GL: each with its
// icon in light ink over its caption in gold, the shop's unlike the inventory's. The drawer
// holds its fourteen entries and nothing more; the menu bar's shop opens the shop.
TEST_F(LobbyNaJanela, MenuBarAndDrawerShowTheirIconsAndCaptions) {
    capturar();
    ASSERT_TRUE(a().screens->open_preview("inv"));
    ASSERT_TRUE(quadros_ate([&] { return !contem("Carregando") && caixa("t:mbShop") && caixa("t:tt_tab"); })) << texto;
    quadro();
    const auto conta = [](const imagem::RgbaImage& px, const app::HitBox& b, float de, float ate, auto&& cor) {
        std::size_t n = 0;
        const auto y0 = static_cast<std::uint32_t>(b.y + b.h * de), y1 = static_cast<std::uint32_t>(b.y + b.h * ate);
        for (std::uint32_t y = y0; y < y1; ++y)
            for (auto x = static_cast<std::uint32_t>(b.x); x < static_cast<std::uint32_t>(b.x + b.w); ++x) {
                const std::uint8_t* p = px.pixels.data() + (std::size_t{y} * px.width + x) * 4;
                if (cor(p)) ++n;
            }
        return n;
    };
    const auto tinta = [](const std::uint8_t* p) { return p[0] > 190 && p[1] > 190 && p[2] > 190; };
    const auto ouro = [](const std::uint8_t* p) { return p[0] > 190 && p[1] > 150 && p[2] < 160 && p[0] > p[2] + 60; };
    imagem::RgbaImage px = t->s.gl->renderer->read_pixels(800, 600);
    for (const char* w : {"mbProfile", "mbInventory", "mbShop", "mbCommunity", "mbOption", "mbClan", "mbExit"}) {
        SCOPED_TRACE(w);
        const app::HitBox* b = caixa(fmt::format("t:{}", w));
        ASSERT_TRUE(b);
        EXPECT_GT(conta(px, *b, 0.1f, 0.6f, tinta), 6u);   // the icon
        EXPECT_GT(conta(px, *b, 0.6f, 0.95f, ouro), 6u);   // the caption
        EXPECT_EQ(conta(px, *b, 0.1f, 0.6f, ouro), 0u);
    }
    const app::HitBox loja = *caixa("t:mbShop"), inv = *caixa("t:mbInventory");
    std::size_t diferentes = 0;
    for (auto y = static_cast<std::uint32_t>(loja.y); y < static_cast<std::uint32_t>(loja.y + loja.h); ++y)
        for (std::uint32_t dx = 0; dx < static_cast<std::uint32_t>(loja.w); ++dx) {
            const std::uint8_t* p = px.pixels.data() + (std::size_t{y} * px.width + static_cast<std::uint32_t>(loja.x) + dx) * 4;
            const std::uint8_t* q = px.pixels.data() + (std::size_t{y} * px.width + static_cast<std::uint32_t>(inv.x) + dx) * 4;
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) ++diferentes;
        }
    EXPECT_GT(diferentes, 40u);

    ASSERT_TRUE(clicar("t:tt_tab"));
    ASSERT_TRUE(a().screens->drawer_open);
    quadro();
    EXPECT_TRUE(caixa("t:tt:home") && caixa("t:tt:den"));
    EXPECT_FALSE(caixa("t:ir_inv") || caixa("t:ir_shop"));
    ASSERT_TRUE(clicar("t:tt_x"));
    EXPECT_FALSE(a().screens->drawer_open);
    quadro();
    ASSERT_TRUE(clicar("t:mbShop"));
    EXPECT_EQ(a().screens->current, telas::kShopScreen);
}

// A layout the service refuses is no endless silent wait: the GUI says the load failed and is
// tried again, and draws the screen once the service answers.
TEST_F(LobbyNaJanela, AFailedLayoutSaysSoAndIsTriedAgain) {
    srv->servico->regra({.caminho = "/static/v37/screens/ready_phaseserver.js", .status = 500});
    // Not from an earlier test's file cache either.
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(a().cache_dir, ec))
        if (f.path().filename().string().find("ready_phaseserver") != std::string::npos) std::filesystem::remove(f.path(), ec);
    capturar();
    ASSERT_TRUE(a().screens->open_preview("canais"));
    ASSERT_TRUE(quadros_ate([&] { return contem("Carregando...") && contem("Falhaaocarregar;tentandodenovo..."); }))
        << texto;
    srv->servico->limpar_regras();
    relogio->avancar(6s);
    ASSERT_TRUE(quadros_ate([&] { return !contem("Carregando") && contem("Conectar"); })) << texto;
}

// The native room pages drawn by the overlay on the lobby skins and worked by mouse clicks:
// the preview's room list, the create-room form over it with its steps, the preview's ready
// room; then online, the template list's create command opens the native form, whose
// confirmation creates a live room that the player hosts, and leaving it returns to the list.
TEST_F(LobbyNaJanela, NativeRoomPagesByTheirClicks) {
    capturar();
    devmodes::open_start_screen(a(), "salas");
    ASSERT_TRUE(quadros_ate([&] { return a().lobby_skins.loaded && caixa("sala12") && contem("Treinodemira"); }))
        << texto;
    for (const char* id : {"sala13", "sala14", "sala15", "criar", "atualizar", "menu"}) EXPECT_TRUE(caixa(id)) << id;
    EXPECT_TRUE(contem("SALAS")) << texto;
    EXPECT_TRUE(contem("Zodiv")) << texto;   // "Olá, RO_Zodiv"
    EXPECT_FALSE(a().template_screens_up());

    // CRIAR SALA: the form, whatever the page under it; its steps by their arrows.
    ASSERT_TRUE(clicar("criar"));
    ASSERT_TRUE(a().create_room);
    EXPECT_FALSE(caixa("sala12"));
    EXPECT_TRUE(contem("Deathmatch") && contem("60Kills") && contem("10min")) << texto;
    ASSERT_TRUE(clicar("cr_mo+"));
    ASSERT_TRUE(clicar("cr_ti+"));
    EXPECT_TRUE(contem("Eliminar") && contem("5Round") && contem("3min") && contem("Listadefraginside")) << texto;
    ASSERT_TRUE(clicar("cr_x"));
    EXPECT_FALSE(a().create_room);
    EXPECT_TRUE(caixa("sala12"));

    // The ready room of the preview: the demo players by team, never the host.
    devmodes::open_start_screen(a(), "sala");
    quadro();
    quadro();
    EXPECT_TRUE(contem("SALA#12") && contem("RED(3)") && contem("BLUE(2)") && contem("Capivara")) << texto;
    EXPECT_TRUE(caixa("pronto") && caixa("sair_sala"));
    EXPECT_FALSE(caixa("iniciar"));
    a().preview_page = 0;

    // Online: the template room list's create command opens the native form; its
    // confirmation creates the room on the service, which the player then hosts.
    std::filesystem::create_directories(srv->cache / "conta");
    a().screens->reset();
    a().mode = app::AppMode::Online;
    a().session = online::connect_account(srv->cache / "conta", online::Account{"ana", "", "dev-ana"}, std::nullopt);
    ASSERT_TRUE(quadros_ate([&] { return a().session->state == online::ClientState::Lobby && a().template_screens_up(); }));
    a().screens->switch_to(telas::kRoomsScreen);
    a().screens->on_action("lbCreate");
    quadro();
    quadro();
    ASSERT_TRUE(a().create_room);
    EXPECT_FALSE(a().template_screens_up());
    ASSERT_TRUE(quadros_ate([&] { return caixa("cr_ok") && contem("Salade"); })) << texto;
    ASSERT_TRUE(clicar("cr_vi+"));
    ASSERT_TRUE(clicar("cr_ok"));
    EXPECT_FALSE(a().create_room);
    ASSERT_TRUE(quadros_ate([&] { return a().session->state == online::ClientState::Room && caixa("iniciar"); }))
        << texto;
    EXPECT_TRUE(contem("Abates:80")) << texto;
    EXPECT_TRUE(contem("RED(1)")) << texto;
    EXPECT_FALSE(caixa("pronto"));
    ASSERT_TRUE(clicar("sair_sala"));
    EXPECT_EQ(a().session->state, online::ClientState::Lobby);
    EXPECT_FALSE(a().session->room);
    EXPECT_TRUE(a().template_screens_up());
}

}  // namespace
