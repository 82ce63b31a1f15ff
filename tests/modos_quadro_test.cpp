// Gun game and kill confirmed in the App's frame, on the arena with the pack's content: each
// own level hands the loadout its weapon (names matched in any case) with the level's banner,
// a demotion says so, a weapon the world lacks is logged and changes nothing; a dog tag is set
// on the floor and reported once the own player stands on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "gl_teste.hpp"
#include "partida_gl_teste.hpp"
#include "modos/modes.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"

namespace {

class ModosQuadro : public teste::PartidaGl {
protected:
    ModosQuadro() : PartidaGl("modos_quadro") {}
    void rota(app::App& a, const std::string& m) { a.session->route_message(*lib::parse_json(m)); }
    // An online App (own id "p1") in a match of `mode` on the arena, its world arrived.
    std::unique_ptr<app::App> chegada(std::string_view mode, std::string_view game) {
        auto a = online_na_arena(mode,
                                 fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","mode":"{}","time":3,{}
                    "ents":[{{"id":"p1","name":"ana","team":1}},{{"id":"p2","name":"rui","team":0}}]}}}})",
                                             mode, game),
                                 {"p2"});
        a->session->state = online::ClientState::Playing;
        return a;
    }
    std::vector<lib::Json> enviadas(std::string_view tipo) {
        std::vector<lib::Json> out;
        while (auto c = saidas.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(t->text); m && lib::json_str(*m, "t") == tipo) out.push_back(*m);
        return out;
    }
    std::string log() const {
        std::ifstream f(servico.cache / "jogo.log");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

};

TEST_F(ModosQuadro, GunGameLevelsSwitchTheWeapon) {
    auto ap = chegada("gungame", R"("gg":["m4a1","323010","sumida"],)");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    // The match starts on level 1's weapon, without a level banner (the rules show instead).
    quadro(a);
    ASSERT_EQ(a.match->loadout.size(), 1u);
    EXPECT_EQ(lib::to_lower(a.match->loadout[0].code), "m4a1");
    EXPECT_EQ(a.session->modos.status_text,
              "GUN GAME: cada abate troca sua arma. Abate de FACA no nível 16 vence!");
    EXPECT_FALSE(a.session->modos.level_weapon);

    const float antes = a.session->elapsed();
    rota(a, R"({"t":"gg","id":"p1","lvl":1,"w":"323010"})");
    quadro(a);
    const float depois = a.session->elapsed();
    ASSERT_EQ(a.match->loadout.size(), 1u);
    EXPECT_EQ(a.match->loadout[0].item, 323010u);
    EXPECT_EQ(a.match->weapon_index, 0u);
    EXPECT_GE(a.match->loadout_ammo[0].first, 1u);
    EXPECT_EQ(a.session->modos.status_text, fmt::format("Nível 2/3: {}", a.match->loadout[0].name));
    // Two seconds from when the message was taken, on the session's running clock.
    EXPECT_GE(a.session->modos.status_until, antes + 2 - 1e-3f);
    EXPECT_LE(a.session->modos.status_until, depois + 2 + 1e-3f);
    EXPECT_EQ(a.session->weapon, a.match->loadout[0].name);

    rota(a, R"({"t":"gg","id":"p1","lvl":0,"w":"M4A1","down":true})");
    quadro(a);
    EXPECT_EQ(lib::to_lower(a.match->loadout[0].code), "m4a1");
    EXPECT_EQ(a.session->modos.status_text, "Rebaixado! Nível 1/3");

    rota(a, R"({"t":"gg","id":"p1","lvl":2,"w":"sumida"})");
    quadro(a);
    EXPECT_EQ(lib::to_lower(a.match->loadout[0].code), "m4a1");
    EXPECT_NE(log().find("gungame: arma sumida nao carregou"), std::string::npos);
}

// In gun game the level decides the weapon: T (or the arms control) opens no swap window but
// says why, and asks the server for nothing.
TEST_F(ModosQuadro, GunGameRefusesTheWeaponSwap) {
    auto ap = chegada("gungame", R"("gg":["m4a1","323010"],)");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    (void)enviadas("acct");
    EXPECT_TRUE(a.on_key(plat::Tecla{0, plat::Codigo::KeyT, true, false, "t"}));
    EXPECT_FALSE(a.match->weapon_swap.is_open());
    ASSERT_TRUE(a.chat.toast);
    EXPECT_EQ(a.chat.toast->first, "Gun Game: a arma é a do seu nível");
    a.chat.toast.reset();
    a.input.arms_tap = true;
    quadro(a);
    EXPECT_FALSE(a.match->weapon_swap.is_open());
    ASSERT_TRUE(a.chat.toast);
    EXPECT_TRUE(enviadas("acct").empty());
    // In another mode the same key opens it.
    a.session->mode = "dm";
    EXPECT_TRUE(a.on_key(plat::Tecla{0, plat::Codigo::KeyT, true, false, "t"}));
    EXPECT_TRUE(a.match->weapon_swap.is_open());
}

TEST_F(ModosQuadro, DogTagGroundedAndReported) {
    auto ap = chegada("kconf", R"("tags":[],)");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    const glm::vec3 pe = a.match->player->mover.pos;
    // Dropped 1 m above the own feet: set down on the floor below, then reported as taken.
    rota(a, fmt::format(R"({{"t":"ktag","id":"k1","p":[{},{},{}],"team":0}})", pe.x + 0.5f, pe.y + 1.0f, pe.z));
    (void)enviadas("ktake");
    quadro(a);
    const online::DogTag& t = a.session->modos.tags.at("k1");
    EXPECT_TRUE(t.grounded);
    EXPECT_LT(t.y, pe.y + 1.0f);
    const auto ktake = enviadas("ktake");
    ASSERT_EQ(ktake.size(), 1u);
    EXPECT_EQ(lib::json_str(ktake[0], "id"), "k1");
    EXPECT_EQ(lib::json_str(ktake[0], "by"), "p1");
    quadro(a);
    EXPECT_TRUE(enviadas("ktake").empty());   // not again within 1.5 s
    rota(a, R"({"t":"ktake","id":"k1","by":"p1","conf":true})");
    EXPECT_FALSE(a.session->modos.tags.contains("k1"));
    EXPECT_EQ(a.session->modos.status_text, "+1 KILL CONFIRMADA");
}

}  // namespace
