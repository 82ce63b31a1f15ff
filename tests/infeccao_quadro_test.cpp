// The infection mode in the App's frame, on the arena with the pack's content: the claw the
// match loads put in the own player's hands when he is infected (the human loadout kept), the
// alpha's speed and jump, the scream played, the last survivor's full magazines, and at the
// next round the human loadout back with plain speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "gl_teste.hpp"
#include "modos/infection.hpp"
#include "modos/modes.hpp"
#include "modos/troca.hpp"
#include "mundo/weapon.hpp"
#include "partida_gl_teste.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"

namespace {

class InfeccaoQuadro : public teste::PartidaGl {
protected:
    InfeccaoQuadro() : PartidaGl("infeccao_quadro") {}
    void rota(app::App& a, const std::string& m) { a.session->route_message(*lib::parse_json(m)); }
    // An online App (own id "p1") in an infection match on the arena with "p2", its world
    // arrived and its player standing; what it sends goes nowhere.
    std::unique_ptr<app::App> chegada(std::string_view mais = "") {
        return online_na_arena("zombie",
                               fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","mode":"zombie","time":3,"rnd":{{"el":0}},
                    "ents":[{{"id":"p1","name":"ana","team":1}},{{"id":"p2","name":"rui","team":1}}{}]}}}})",
                                           mais),
                               {"p2"});
    }
    static std::vector<std::int64_t> itens(const app::App& a) {
        std::vector<std::int64_t> out;
        for (const auto& w : a.match->loadout) out.push_back(static_cast<std::int64_t>(w.item));
        return out;
    }

};

TEST_F(InfeccaoQuadro, ClawForTheAlphaThenTheHumanLoadoutAtTheNextRound) {
    amb.set("KV_SNDLOG", "");   // every sound played goes to the log
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    ASSERT_TRUE(a.mixer.has_output()) << "the tests' sound device (SDL_AUDIODRIVER=dummy)";
    EXPECT_TRUE(std::ranges::find(a.session->preload, "323010") != a.session->preload.end());
    const std::vector<std::int64_t> humano = itens(a);
    ASSERT_FALSE(humano.empty());
    ASSERT_NE(humano, std::vector<std::int64_t>{323010});
    // A claw that read a magazine from its entry still holds one strike and nothing more.
    for (world::WeaponEntry& e : a.match->world->others)
        if (e.def.item == 323010) e.def.mag = 30, e.def.reserve = 90;

    rota(a, R"({"t":"zinf","ids":["p1"],"alpha":true})");
    EXPECT_FALSE(a.session->zumbi.sounds.empty());   // the scream, due now
    quadro(a);
    EXPECT_EQ(itens(a), std::vector<std::int64_t>{323010});
    EXPECT_EQ(a.match->loadout_ammo, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}}));
    ASSERT_TRUE(a.match->fp_view);
    EXPECT_EQ(a.match->fp_view->mag_count, 1u);
    EXPECT_EQ(a.match->fp_view->reserve_count, 0u);
    ASSERT_EQ(a.match->loadout_models.size(), 1u);
    EXPECT_TRUE(a.match->loadout_models[0].has_value());   // the pack's claw model
    EXPECT_EQ(a.match->weapon_index, 0u);
    EXPECT_EQ(a.match->loadout[0].class_name, "knife");
    EXPECT_TRUE(a.match->human_loadout.has_value());
    EXPECT_EQ(a.session->hp, 2000);
    EXPECT_EQ(a.session->team, 0);
    EXPECT_FLOAT_EQ(a.match->player->speed_factor, 1.15f);
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_bonus, 0.35f);
    EXPECT_TRUE(a.session->zumbi.sounds.empty());   // played and gone
    // Played, not dropped: the mixer logged it.
    bool tocou = false;
    std::istringstream log(lib::read_file(servico.cache / "jogo.log").value_or(""));
    for (std::string l; std::getline(log, l);)
        tocou = tocou || (l.find("som-play ") != std::string::npos && l.find(infection::kScream) != std::string::npos);
    EXPECT_TRUE(tocou) << "the scream was not played";

    // A plain infection later in the round keeps the alpha's bonus and loadout.
    rota(a, R"({"t":"zinf","ids":["p1"]})");
    quadro(a);
    EXPECT_EQ(itens(a), std::vector<std::int64_t>{323010});
    EXPECT_EQ(a.session->hp, 2000);

    // No weapon came before the claw: only the cure's re-equip names one, not a plain switch.
    a.match->previous_weapon = UINT32_MAX;
    rota(a, R"({"t":"round","n":2,"el":0})");
    quadro(a);
    EXPECT_EQ(itens(a), humano);
    EXPECT_FALSE(a.match->human_loadout.has_value());
    EXPECT_EQ(a.match->weapon_index, 0u);
    // The second slot is the weapon before it: the last-weapon key goes there.
    EXPECT_EQ(a.match->previous_weapon, humano.size() > 1 ? 1u : UINT32_MAX);
    EXPECT_EQ(a.session->team, 1);
    EXPECT_FLOAT_EQ(a.match->player->speed_factor, 1.0f);
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_bonus, 0.0f);
    // Full magazines for the new round.
    for (std::size_t i = 0; i < a.match->loadout.size(); ++i)
        EXPECT_EQ(a.match->loadout_ammo[i].second, a.match->loadout[i].reserve) << i;
}

// A weapon picked in the swap window as a human (loaded, waiting for the respawn), then the
// infection: whether the swap comes in with the infection's own respawn or at a respawn
// before it, the zombie holds the claw, keeps the swapped loadout aside and gets it back at
// the cure. In the infection's frame the state report already names the claw: no stage after
// the loadout's acts with the human weapon.
TEST_F(InfeccaoQuadro, ASwapThenTheInfectionThenTheCureGivesTheSwappedWeapons) {
    for (const bool mesmo_quadro : {true, false}) {
        SCOPED_TRACE(mesmo_quadro ? "a troca no quadro da infeccao" : "a troca num respawn antes");
        auto ap = chegada();
        app::App& a = *ap;
        ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
        quadro(a);
        app::Match& m = *a.match;
        const world::World& w = *m.world;
        // Another gun with a model, under a code of its own, for the primary slot.
        const world::WeaponEntry* achada = nullptr;
        for (const auto* lista : {&w.others, &w.kit})
            for (const world::WeaponEntry& e : *lista)
                if (!achada && e.model && !e.def.melee && e.def.class_name != "throw" && e.def.item != w.primary.item &&
                    e.def.item != 323010)
                    achada = &e;
        ASSERT_TRUE(achada);
        world::WeaponEntry nova = *achada;
        nova.def.code = "troca_propria";
        const std::uint64_t trocada = nova.def.item;
        m.weapon_swap.pending = troca::PendingLoadout{};
        m.weapon_swap.delivered = {{troca::SwapLoadedWeapon{{nova.def, nova.model, nullptr}, 0}}};
        if (!mesmo_quadro) {
            a.session->respawn_pending = true;
            quadro(a);
            ASSERT_EQ(m.loadout.at(0).item, trocada);
            quadro(a);
        }
        while (saidas.try_recv()) {
        }
        a.session->next_state = 0;   // this frame's state report goes out
        rota(a, R"({"t":"zinf","ids":["p1"]})");
        quadro(a);
        EXPECT_EQ(itens(a), std::vector<std::int64_t>{323010});
        ASSERT_TRUE(m.human_loadout.has_value());
        EXPECT_EQ(m.human_loadout->loadout.at(0).item, trocada);
        bool relatou = false;
        while (auto c = saidas.try_recv())
            if (auto* b = std::get_if<net::NetCommand::Binary>(&c->v)) {
                const std::string bytes(b->bytes.begin(), b->bytes.end());
                relatou = true;
                EXPECT_NE(bytes.find(m.loadout.at(0).name), std::string::npos) << "the report names another weapon";
            }
        EXPECT_TRUE(relatou);
        quadro(a);
        EXPECT_EQ(itens(a), std::vector<std::int64_t>{323010});

        rota(a, R"({"t":"round","n":2,"el":0})");
        quadro(a);
        EXPECT_FALSE(m.human_loadout.has_value());
        ASSERT_FALSE(m.loadout.empty());
        EXPECT_EQ(m.loadout[0].item, trocada);
        EXPECT_EQ(m.weapon_index, 0u);
        EXPECT_EQ(a.current_weapon_def()->item, trocada);
    }
}

// An infection in a match without the claw leaves the loadout as it is, and the last
// survivor's refill that came in the same frame is not made; the next frame's refill is.
TEST_F(InfeccaoQuadro, NoRefillWithoutTheClaw) {
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    app::Match& m = *a.match;
    std::erase_if(m.world->others, [](const world::WeaponEntry& e) { return e.def.item == 323010; });
    ASSERT_TRUE(m.fp_view.has_value());
    for (auto& par : m.loadout_ammo) par = {1, 0};
    m.fp_view->mag_count = 1;
    m.fp_view->reserve_count = 0;
    const std::uint32_t cheio = std::max<std::uint32_t>(a.current_weapon_def()->mag, 1);
    ASSERT_GT(cheio, 1u);

    // Only the loadout's inputs, without the respawn an infection message also asks for.
    a.session->zumbi.swap = online::InfectionSwap::Zombie;
    a.session->zumbi.refill = true;
    quadro(a);
    EXPECT_FALSE(a.session->zumbi.refill);
    EXPECT_EQ(m.fp_view->mag_count, 1u);
    EXPECT_EQ(m.fp_view->reserve_count, 0u);
    for (const auto& par : m.loadout_ammo) EXPECT_EQ(par, (std::pair<std::uint32_t, std::uint32_t>{1, 0}));

    a.session->zumbi.refill = true;
    quadro(a);
    EXPECT_EQ(m.fp_view->mag_count, cheio);
}

// A hosted bot the infection takes hunts the own player and claws him: 40 with the claw's
// item; while human it never strikes a human.
TEST_F(InfeccaoQuadro, InfectedHostedBotClaws) {
    auto ap = chegada(R"(,{"id":"b1","name":"Bot 1","team":1,"bot":true,"owner":"p1"})");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    std::vector<lib::Json> garras;
    const auto passos = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (auto it = a.match->hosted_bots.find("b1"); it != a.match->hosted_bots.end())
                it->second.mover.pos = a.match->player->mover.pos + glm::vec3(1.0f, 0, 0);
            quadro(a);
            while (auto c = saidas.try_recv())
                if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                    if (auto m = lib::parse_json(t->text); m && lib::json_str(*m, "t") == "hit") garras.push_back(*m);
        }
    };
    passos(40);
    ASSERT_TRUE(a.match->hosted_bots.contains("b1"));
    EXPECT_TRUE(garras.empty());
    rota(a, R"({"t":"zinf","ids":["b1"],"alpha":true})");
    passos(40);
    ASSERT_FALSE(garras.empty());
    EXPECT_EQ(lib::json_str(garras[0], "target"), "p1");
    EXPECT_EQ(lib::json_str(garras[0], "from"), "b1");
    EXPECT_EQ(garras[0]["dmg"], 40);
    EXPECT_EQ(garras[0]["w"], 323010);
    EXPECT_EQ(garras[0]["head"], false);
    EXPECT_LE(garras.size(), 2u);   // one strike every half second
}

// The last survivor's refill: every slot and the weapon in hand full again, once.
TEST_F(InfeccaoQuadro, LastSurvivorGetsFullMagazines) {
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_TRUE(a.match->fp_view.has_value());
    ASSERT_LT(a.match->weapon_index, a.match->loadout.size());
    const weapon::WeaponDef w = a.match->loadout[a.match->weapon_index];
    ASSERT_GT(w.mag, 1u);
    for (auto& par : a.match->loadout_ammo) par = {1, 0};
    a.match->fp_view->mag_count = 1;
    a.match->fp_view->reserve_count = 0;

    rota(a, R"({"t":"zlast","id":"p1"})");
    ASSERT_TRUE(a.session->zumbi.refill);
    quadro(a);
    EXPECT_FALSE(a.session->zumbi.refill);
    EXPECT_EQ(a.match->fp_view->mag_count, w.mag);
    EXPECT_EQ(a.match->fp_view->reserve_count, w.reserve);
    for (std::size_t i = 0; i < a.match->loadout.size(); ++i)
        EXPECT_GE(a.match->loadout_ammo[i].first, std::max<std::uint32_t>(a.match->loadout[i].mag, 1)) << i;
    ASSERT_TRUE(a.session->zumbi.banner.has_value());
    EXPECT_EQ(a.session->zumbi.banner->text, "ÚLTIMO SOBREVIVENTE! +50% de dano");
}

// A match without the claw leaves the infected player's loadout as it is, and this frame brings
// no alpha's bonus (the infection's respawn fills the magazines anyway, so the refill's share
// is not told apart here).
TEST_F(InfeccaoQuadro, WithoutTheClawTheLoadoutTurnEndsThere) {
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    std::erase_if(a.match->world->others, [](const world::WeaponEntry& e) { return e.def.item == 323010; });
    const std::vector<std::int64_t> humano = itens(a);

    rota(a, R"({"t":"zinf","ids":["p1"],"alpha":true})");
    a.session->zumbi.refill = true;
    quadro(a);
    EXPECT_EQ(itens(a), humano);
    EXPECT_FALSE(a.match->human_loadout.has_value());
    EXPECT_FALSE(a.session->zumbi.refill);
    EXPECT_FLOAT_EQ(a.match->player->speed_factor, 1.0f);
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_bonus, 0.0f);
    // The next frame has no swap to make: the alpha's bonus comes with it.
    quadro(a);
    EXPECT_FLOAT_EQ(a.match->player->speed_factor, 1.15f);
}

}  // namespace
