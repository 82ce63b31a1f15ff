// The shop through the real game window and overlay (Xvfb, Mesa), online against the
// in-process local service: the menu bar's shop button opens it, the pack's layout and
// pictures draw it, mouse clicks on its cells, options and buttons buy a weapon with gold,
// the balance on the menu bar drops, the item is equipped from the dialog, and "SAIR" hands
// the lobby back to the room list.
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
#include "gl_teste.hpp"
#include "laco_relogio.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"
#include "telas/loja.hpp"
#include "telas/telas.hpp"
#include "telas_janela_teste.hpp"

namespace {

using namespace std::chrono_literals;

class LojaNaJanela : public teste::TelasNaJanela {
protected:
    LojaNaJanela() : TelasNaJanela("loja_desenho") {}
    telas::ShopScreen& loja() { return static_cast<telas::ShopScreen&>(*a().screens->screens[6]); }
};

TEST_F(LojaNaJanela, BuyAWeaponWithGoldAndEquipIt) {
    std::filesystem::create_directories(srv->cache / "conta");
    a().mode = app::AppMode::Online;
    a().session = online::connect_account(srv->cache / "conta", online::Account{"ana", "", "dev-ana"}, std::nullopt);
    capturar();
    telas::ScreenManager& m = *a().screens;
    ASSERT_TRUE(quadros_ate([&] {
        return a().session->state == online::ClientState::Lobby && m.context.account.is_object() &&
               !m.context.catalogue.order.empty() && caixa("t:mbShop");
    }));
    EXPECT_TRUE(a().template_screens_up());

    // The menu bar's shop button, over the room list.
    ASSERT_TRUE(clicar("t:mbShop"));
    EXPECT_EQ(m.current, 6);
    EXPECT_TRUE(a().template_screens_up());
    ASSERT_TRUE(quadros_ate([&] { return !contem("Carregando") && contem("Loja") && caixa("t:shopWeaponSlot1"); }))
        << texto;
    EXPECT_TRUE(contem("30000")) << texto;   // the gold on the menu bar
    EXPECT_GT(lotes, 3u);
    // The weapons tab's K-2, picked in the grid.
    const auto lista = telas::loja::goods_list(loja(), m.context);
    const auto k2 = std::find_if(lista.begin(), lista.end(), [](const telas::ShopEntry& e) { return e.name == "K-2"; });
    ASSERT_NE(k2, lista.end());
    const auto indice = static_cast<std::size_t>(k2 - lista.begin());
    ASSERT_LT(indice, 6u);
    ASSERT_TRUE(clicar(fmt::format("t:shopWeaponSlot{}", indice + 1)));
    EXPECT_EQ(loja().selected_key, "w|K-2");
    EXPECT_TRUE(contem("K-2")) << texto;
    EXPECT_TRUE(contem("7Dias")) << texto;
    EXPECT_TRUE(contem("1200")) << texto;

    // Its 7-day option, "Comprar", the dialog's confirmation.
    ASSERT_TRUE(clicar("t:shopWeaponGoodsRadio01"));
    ASSERT_TRUE(clicar("t:shopWeaponGoodsBuy"));
    ASSERT_TRUE(m.context.popup);
    EXPECT_EQ(m.context.popup->window, "shopBuyPopup");
    ASSERT_TRUE(quadros_ate([&] { return caixa("t:shopBuyOk") != nullptr; }));
    EXPECT_TRUE(contem("28800")) << texto;   // what would remain
    // The dialog is modal: what lies under it takes no click.
    const app::HitBox* comprar = caixa("t:shopWeaponGoodsBuy");
    ASSERT_TRUE(comprar);
    EXPECT_EQ(pintor::box_at(a().hit_boxes, comprar->x + comprar->w / 2, comprar->y + comprar->h / 2)->action,
              "t:modal");
    ASSERT_TRUE(clicar("t:shopBuyOk"));

    // The server's answer: the balance drops, the item is owned, the dialog offers to equip.
    ASSERT_TRUE(quadros_ate([&] { return contem("Desejaequiparagora?"); })) << texto;
    EXPECT_EQ(m.context.gold_balance(), 28800);
    EXPECT_TRUE(telas::shop_catalog::owned_expiry(m.context.account, 103004));
    ASSERT_TRUE(quadros_ate([&] { return caixa("t:lbJoinConfirm") != nullptr; })) << texto;
    ASSERT_TRUE(clicar("t:lbJoinConfirm"));
    ASSERT_TRUE(quadros_ate([&] {
        const lib::Json* equip = lib::member(m.context.account, "equip");
        return equip && lib::json_str(*equip, "1") == "k2";
    }));
    // The new balance on the menu bar, the rental's days left on the K-2's cell.
    ASSERT_TRUE(quadros_ate([&] { return contem("28800") && contem("7d"); })) << texto;

    // The README's picture of the shop, into the folder TARVIX_FOTOS_GUI names.
    if (auto pasta = lib::env::get("TARVIX_FOTOS_GUI")) {
        quadro();
        auto png = imagem::encode_png(t->s.gl->renderer->read_pixels(800, 600));
        ASSERT_TRUE(png);
        ASSERT_TRUE(lib::write_file_atomic(std::filesystem::path(*pasta) / "gui_loja.png", *png));
    }

    // "SAIR": back to the room list.
    ASSERT_TRUE(quadros_ate([&] { return caixa("t:shopLeave") != nullptr; }));
    ASSERT_TRUE(clicar("t:shopLeave"));
    EXPECT_EQ(m.current, telas::kRoomsScreen);
    EXPECT_TRUE(a().template_screens_up());
    ASSERT_TRUE(quadros_ate([&] { return caixa("t:lbRefresh") != nullptr; }));
}

}  // namespace
