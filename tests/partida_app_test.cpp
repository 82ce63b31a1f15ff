// Match start and the weapon in hand on the App: the hand-off page's parameters, the
// training weapons, a newer start dropping an older load, the spawn choice by team, slot
// switching with per-slot ammunition, the dual toggle, the room's locked slots, the muzzle
// point, and the arrival of the real arena loaded from the in-process local service (under
// Xvfb: the arrival uploads the world).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "gl_teste.hpp"
#include "lobby/carga.hpp"
#include "lancador_teste.hpp"
#include "pasta_teste.hpp"
#include "rede/net.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"

using namespace std::chrono_literals;

namespace {

using teste::Ambiente;

weapon::WeaponDef arma(std::string name, std::uint8_t kind, std::uint32_t mag, std::uint32_t reserve) {
    weapon::WeaponDef w;
    w.code = lib::to_lower(name);
    w.name = std::move(name);
    w.kind = kind;
    w.mag = mag;
    w.reserve = reserve;
    return w;
}

scene::SpawnPoint ponto(float x, std::int64_t team) { return {x, 0, 0, 0.5f, team}; }

// ---- Page parameters ----------------------------------------------------------------------

TEST(PartidaPagina, SideSlotsTakeDefaultsOnlyWhenAbsent) {
    EXPECT_EQ(app::page_side_slots({}), (std::vector<std::string>{"k5", "m7", "k400", "508001"}));
    EXPECT_EQ(app::page_side_slots({{"w3", ""}, {"w2", "202001"}, {"w2", "x"}}),
              (std::vector<std::string>{"202001", "", "k400", "508001"}));
}

TEST(PartidaPagina, RoomRulesFromThePage) {
    struct Case {
        tagrules::PageParams params;
        std::vector<char> lock;
        tagrules::Observe obs;
    };
    const Case cases[] = {
        {{{"lock", "p,k,x,tt,s"}}, {'p', 'k', 's'}, {}},
        {{{"obs", "1011"}}, {}, {true, false, true, true}},
        {{{"obs", "1"}}, {}, {true, false, false, false}},
        {{{"obs", "2111x"}}, {}, {false, true, true, true}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const tagrules::Regras r = app::page_rules(c.params);
        EXPECT_EQ(r.lock, c.lock);
        EXPECT_EQ(std::tie(r.obs.tp, r.obs.fc, r.obs.en, r.obs.hp), std::tie(c.obs.tp, c.obs.fc, c.obs.en, c.obs.hp));
    }
    const tagrules::Regras r = app::page_rules(
        {{"sp", "sniper"}, {"ban", "ar,,smg"}, {"tag", "t1"}, {"mode", "dm"}, {"fun", "Bighead"}});
    EXPECT_EQ(r.sp, "sniper");
    EXPECT_EQ(r.ban, (std::vector<std::string>{"ar", "smg"}));
    EXPECT_EQ(r.tag, "t1");
    EXPECT_EQ(r.mode, "dm");
    EXPECT_EQ(r.fun, "Bighead");
}

TEST(PartidaPagina, ItemsWithEncodedCommas) {
    EXPECT_EQ(app::page_items({{"items", "30%2C44%2C79"}}), (tagrules::Codes{30, 44, 79}));
    EXPECT_EQ(app::page_items({{"items", "30,x,7"}}), (tagrules::Codes{30, 7}));
    EXPECT_TRUE(app::page_items({}).empty());
}

TEST(PartidaPagina, PoseListWeaponIds) {
    Ambiente amb;
    amb.set("KV_POSE", std::nullopt);
    EXPECT_TRUE(app::pose_weapon_codes().empty());
    amb.set("KV_POSE", "rifle:walk_f,,knife,123456:fire,Rifle, dualknife:stab");
    EXPECT_EQ(app::pose_weapon_codes(),
              (std::vector<std::string>{"103004", "301001", "123456", "Rifle", " dualknife"}));
}

// ---- Match start without a world ----------------------------------------------------------

class PartidaInicio : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(servico.cache);
        lib::open_log_file(servico.cache / "jogo.log");
    }
    std::vector<std::string> linhas(std::string_view prefixo) {
        std::vector<std::string> out;
        const std::string texto = lib::read_file(servico.cache / "jogo.log").value_or("");
        std::size_t at = 0;
        while (at < texto.size()) {
            const auto fim = texto.find('\n', at);
            const std::string linha = texto.substr(at, fim == std::string::npos ? std::string::npos : fim - at);
            if (linha.find(prefixo) != std::string::npos) out.push_back(linha);
            if (fim == std::string::npos) break;
            at = fim + 1;
        }
        return out;
    }
    // Waits until `n` loads have logged their end (bounded only against a hang: a loaded
    // machine may be slow).
    void esperar_cargas(std::size_t n) {
        teste::esperar([&] { return linhas("carga de ").size() >= n; }, 240s);
        ASSERT_EQ(linhas("carga de ").size(), n);
    }

    teste::ServicoTeste servico{"partida_inicio"};
    teste::Pasta pasta{"partida_inicio"};
    Ambiente amb;
};

TEST_F(PartidaInicio, HandOffRulesFlagsAndTheLoaderRequest) {
    amb.set("KV_POSE", std::nullopt);
    app::App a = app::App::create(pasta.p, 512, 3, "arena");
    a.launch = app::HandoffLink{};
    a.launch->params.params = {{"fun", "moon"}, {"obs", "0010"}, {"items", "30%2C44%2C79"}, {"lock", "t"}};
    tagrules::set_tuning({{"speed", 2.0f}});
    a.match.emplace();
    a.match->player.emplace();
    a.match->bots.emplace_back();
    a.start_match("nao_existe", std::nullopt, {});
    EXPECT_TRUE(physics::MOON_MODE);
    EXPECT_FALSE(online::BIGHEAD_MODE);
    EXPECT_TRUE(a.match->spectate.enemies_allowed);
    EXPECT_EQ(a.match->rules.lock, std::vector<char>{'t'});
    EXPECT_EQ(tagrules::tuning_value("speed"), 0.0f);
    EXPECT_EQ(a.status_text, "Carregando nao_existe...");
    EXPECT_TRUE(a.loading.active);
    EXPECT_FALSE(a.match->world || a.match->player);
    EXPECT_TRUE(a.match->bots.empty());
    ASSERT_TRUE(a.match && a.match->world_loader);
    auto got = a.match->world_loader->recv();
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());   // no such map
    EXPECT_EQ(linhas("itens: "),
              std::vector<std::string>{"itens: [30, 44, 79] pedidos, valem (items_off da sala descontado) [30, 44, 79]"});
    EXPECT_EQ(linhas("carga de nao_existe: ").size(), 1u);

    // A match without a fun value clears both flags.
    a.launch->params.params = {{"fun", "Bighead"}};
    a.start_match("nao_existe", std::nullopt, {});
    EXPECT_FALSE(physics::MOON_MODE || online::BIGHEAD_MODE);
    EXPECT_FALSE(a.match->spectate.enemies_allowed);
    ASSERT_TRUE(a.match->world_loader->recv());
}

TEST_F(PartidaInicio, TrainingPreparesTheEightWeaponsThenThePoseList) {
    const std::vector<std::string> oito{"103004", "104006", "103003", "105003",
                                        "106001", "104008", "103015", "110001"};
    amb.set("KV_POSE", std::nullopt);
    EXPECT_EQ(app::training_weapon_codes(), oito);
    // The bots' table is the same list.
    EXPECT_TRUE(std::equal(oito.begin(), oito.end(), bots::kTrainingWeapons.begin()));
    amb.set("KV_POSE", "knife:stab,mg");
    std::vector<std::string> com_poses = oito;
    com_poses.insert(com_poses.end(), {"301001", "110001"});
    EXPECT_EQ(app::training_weapon_codes(), com_poses);
}

TEST_F(PartidaInicio, NewerStartDropsTheOlderResult) {
    app::App a = app::App::create(pasta.p, 512, 3, "arena");
    a.mode = app::AppMode::Treino;
    a.start_match("primeiro_inexistente", std::nullopt, {});
    a.start_match("segundo_inexistente", std::nullopt, {});
    ASSERT_TRUE(a.match && a.match->world_loader);
    auto got = a.match->world_loader->recv();
    ASSERT_TRUE(got && !got->has_value());
    EXPECT_FALSE(a.match->world_loader->recv().has_value());   // one result, then closed
    esperar_cargas(2);   // the older loader ended on its own; its result went nowhere
}

// ---- Spawn choice -------------------------------------------------------------------------

TEST(SpawnChoice, OwnTeamThenAnyTeamThenTheDefault) {
    teste::Pasta pasta("spawn");
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    app::App a = app::App::create(pasta.p, 512, 0, "arena");
    a.match.emplace();
    a.match->world.emplace();
    a.match->world->scene.default_spawn = {7, 8, 9, 1.25f};
    EXPECT_EQ(a.choose_spawn_point(0), std::pair(glm::vec3(7, 8, 9), 1.25f));

    a.match->world->scene.spawns = {ponto(1, 1), ponto(2, 0), ponto(3, 1), ponto(4, 0)};
    // frame_count picks the point: (0 xor frame_count x 7919) mod count.
    for (std::uint32_t f = 0; f < 4; ++f) {
        a.frame_count = f;
        const float team0 = a.choose_spawn_point(0).first.x, team1 = a.choose_spawn_point(1).first.x;
        EXPECT_EQ(team0, (f * 7919) % 2 == 0 ? 2 : 4) << f;
        EXPECT_EQ(team1, (f * 7919) % 2 == 0 ? 1 : 3) << f;
    }
    a.match->world->scene.spawns = {ponto(5, 1)};
    EXPECT_EQ(a.choose_spawn_point(0), std::pair(glm::vec3(5, 0, 0), 0.5f));
    lib::set_relogio(nullptr);
}

// In the escape mode the sides spawn by their role, whatever their team numbers: the
// dinosaurs on the team-0 points, the humans on the team-1 points; the bots this client hosts
// too. Other modes keep each team's own points.
TEST(SpawnChoice, EscapeSpawnsDinosaursOnTeam0PointsAndHumansOnTeam1Points) {
    teste::Pasta pasta("spawn_fuga");
    app::App a = app::App::create(pasta.p, 512, 0, "arena");
    a.match.emplace();
    a.match->world.emplace();
    a.match->world->scene.spawns = {ponto(1, 1), ponto(2, 0)};
    a.session.emplace();
    struct Caso {
        const char* modo;
        std::int32_t dinos, team;
        float x;   // 2: a team-0 point, 1: a team-1 point
    };
    for (const Caso& c : {Caso{"escape", 1, 1, 2}, Caso{"escape", 1, 0, 1}, Caso{"escape", 0, 0, 2},
                          Caso{"escape", 0, 1, 1}, Caso{"dm", 1, 1, 1}, Caso{"dm", 1, 0, 2}}) {
        SCOPED_TRACE(fmt::format("{} dinos {} time {}", c.modo, c.dinos, c.team));
        a.session->mode = c.modo;
        a.session->dino.dino_team = c.dinos;
        EXPECT_EQ(a.choose_spawn_point(c.team).first.x, c.x);
        EXPECT_EQ(app::pick_team_spawn(a.session->mode == "escape", c.dinos, a.match->world->scene, c.team, 7).x, c.x);
    }
}

// ---- Weapon in hand -----------------------------------------------------------------------

class WeaponInHand : public ::testing::Test {
protected:
    void SetUp() override {
        a.mode = app::AppMode::Treino;
        a.match.emplace();
        a.match->loadout = {arma("M4", 1, 30, 90), arma("K5", 2, 12, 36), arma("M7", 3, 0, 0), arma("K400", 4, 1, 0)};
        a.match->loadout_models = {7, 8, std::nullopt, 9};
        a.reset_round_state();
        a.switch_weapon(0);
    }
    // The change sounds and preloads are fetched from the local service.
    teste::ServicoTeste servico{"arma"};
    teste::Pasta pasta{"arma"};
    app::App a = app::App::create(pasta.p, 512, 0, "arena");
};

TEST_F(WeaponInHand, FreshSlotsAndTheFallbackDefinition) {
    EXPECT_EQ(a.match->loadout_ammo,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{30, 90}, {12, 36}, {1, 0}, {1, 0}}));
    ASSERT_TRUE(a.match->fp_view);
    EXPECT_EQ(a.match->fp_view->mag_count, 30u);
    a.match->weapon_index = UINT32_MAX;
    EXPECT_EQ(a.current_weapon_def()->code, "m4a1");   // no world: the built-in rifle
    a.match->world.emplace();
    a.match->world->primary = arma("P", 1, 5, 5);
    EXPECT_EQ(a.current_weapon_def()->name, "P");
}

TEST_F(WeaponInHand, SwitchKeepsEachSlotsAmmunition) {
    a.match->fp_view->mag_count = 17;
    a.match->fp_view->reserve_count = 60;
    a.switch_weapon(1);
    EXPECT_EQ(a.match->loadout_ammo[0], std::pair(17u, 60u));
    EXPECT_EQ(a.match->previous_weapon, 0u);
    EXPECT_EQ(a.match->fp_view->weapon.name, "K5");
    EXPECT_EQ(a.match->fp_view->mag_count, 12u);
    a.match->recoil.zoom_level = 1;
    a.match->strike_t = 0.5f;
    a.switch_weapon(1);   // the same slot: the view is rebuilt, the previous slot stays
    EXPECT_EQ(a.match->previous_weapon, 0u);
    EXPECT_EQ(a.match->recoil.zoom_level, 0u);
    EXPECT_EQ(a.match->strike_t, -1.0f);
    a.switch_weapon(0);
    EXPECT_EQ(a.match->fp_view->mag_count, 17u);
    EXPECT_EQ(a.match->fp_view->reserve_count, 60u);
    EXPECT_EQ(a.match->previous_weapon, 1u);
}

TEST_F(WeaponInHand, DualToggleAndItsAmmunition) {
    a.match->world.emplace();
    weapon::WeaponDef dual = arma("M4 Dual", 1, 12, 48);
    a.match->world->duals["m4"] = world::WeaponEntry{dual, std::nullopt};
    a.match->second_hand_models["m4 dual"] = 42;

    a.match->ammo_by_name["m4"] = {0, 30};   // what the dual version had left last time
    a.match->fp_view->mag_count = 25;
    a.update_dual_weapon();
    EXPECT_EQ(a.match->loadout[0].name, "M4 Dual");
    EXPECT_EQ(a.match->loadout_models[0], 42u);
    EXPECT_EQ(a.match->loadout_ammo[0], std::pair(12u, 18u));
    EXPECT_EQ(a.match->fp_view->mag_count, 12u);
    ASSERT_TRUE(a.match->pending_weapon);
    EXPECT_EQ(a.match->pending_weapon->ammo, std::pair(25u, 90u));

    a.match->fp_view->mag_count = 3;
    a.update_dual_weapon();   // back: the dual's rounds remembered under the base name
    EXPECT_EQ(a.match->loadout[0].name, "M4");
    EXPECT_EQ(a.match->loadout_models[0], 7u);
    EXPECT_EQ(a.match->fp_view->mag_count, 25u);
    EXPECT_EQ(a.match->ammo_by_name["m4"], std::pair(3, 18));
    EXPECT_FALSE(a.match->pending_weapon);

    a.match->ammo_by_name["m4"] = {0, 0};
    a.update_dual_weapon();
    EXPECT_EQ(a.match->loadout[0].name, "M4");
    ASSERT_TRUE(a.chat.toast);
    EXPECT_EQ(a.chat.toast->first, "Sem munição para a dupla.");

    // A switch to another slot puts the doubled weapon back first.
    a.match->ammo_by_name.clear();
    a.update_dual_weapon();
    EXPECT_EQ(a.match->loadout_ammo[0], std::pair(12u, 48u));
    a.switch_weapon(1);
    EXPECT_EQ(a.match->loadout[0].name, "M4");
    EXPECT_EQ(a.match->loadout_ammo[0], std::pair(25u, 90u));
}

TEST_F(WeaponInHand, LockedSlotsAreDroppedExceptInGunGame) {
    a.match->rules.lock = {'s', 't'};
    a.match->rules.mode = "gungame";
    a.filter_loadout();
    EXPECT_EQ(a.match->loadout.size(), 4u);
    a.match->rules.mode = "dm";
    a.switch_weapon(2);
    a.filter_loadout();
    ASSERT_EQ(a.match->loadout.size(), 2u);
    EXPECT_EQ(a.match->loadout[1].name, "M7");
    EXPECT_EQ(a.match->loadout_models, (std::vector<std::optional<std::uint32_t>>{7, std::nullopt}));
    EXPECT_EQ(a.match->loadout_ammo, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{30, 90}, {1, 0}}));
    EXPECT_EQ(a.match->weapon_index, 0u);
    EXPECT_EQ(a.match->fp_view->weapon.name, "M4");
}

TEST_F(WeaponInHand, MuzzleSoundsAndNames) {
    EXPECT_EQ(a.muzzle_attachment("m4"), glm::vec3(0, 0, 0.6f));   // no world
    a.match->world.emplace();
    EXPECT_EQ(a.muzzle_attachment("nada"), glm::vec3(0, 0, 0.6f));   // no weapon model at all
    EXPECT_EQ(a.load_weapon_assets("desconhecida"), weapon::builtin_rifle("m4a1")->fire_sound);
    EXPECT_TRUE(a.match->world->fire_sounds.empty());   // never cached
    EXPECT_EQ(a.load_weapon_assets("K5"), weapon::builtin_equipment("k5")->fire_sound);
    EXPECT_EQ(a.match->world->fire_sounds.count("k5"), 1u);

    weapon::WeaponDef w = arma("AK-47", 1, 30, 90);
    w.item = 103015;
    EXPECT_TRUE(app::weapon_name_matches("ak-47", w));
    EXPECT_TRUE(app::weapon_name_matches("103015", w));
    EXPECT_FALSE(app::weapon_name_matches("AK-47", w));
    const app::ExplosionParams g = app::grenade_defaults();
    EXPECT_EQ(g.kind, "frag");
    EXPECT_GT(g.range, 0.0f);
}

// ---- World arrival of the real arena ------------------------------------------------------

class WorldArrival : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(servico.cache);
        lib::open_log_file(servico.cache / "jogo.log");
        auto c = teste::ContextoGl::criar(plat::TipoContexto::Gl21, 64, 48);
        ASSERT_TRUE(c) << c.error();
        gl = std::move(*c);
    }
    // The loader's result is taken whole, then handed to the frames of no time (nothing
    // moves after the arrival): the load's first, its loading screen, leaves it waiting; the
    // next takes it in.
    void chegar(app::App& a) {
        ASSERT_TRUE(a.match && a.match->world_loader);
        auto got = a.match->world_loader->recv();
        ASSERT_TRUE(got);
        lib::Canal<app::WorldLoad> canal;
        canal.sender().send(std::move(*got));
        a.match->world_loader = std::move(canal);
        a.frame(*gl->r, 64, 48, 0);
        EXPECT_FALSE(a.match->world);
        a.frame(*gl->r, 64, 48, 0);
    }
    // An online App (own id "p1") whose session took the server's "game" with the roster
    // `ents` and whose arena arrived; what the session sends goes to `saida`.
    app::App chegada_online(lib::Canal<net::NetCommand>& saida, std::string_view ents) {
        app::App a = app::App::create(servico.cache / "app", 256, 0, "arena");
        a.mode = app::AppMode::Online;
        a.session.emplace();
        a.session->conn.out = saida.sender();
        a.session->state = online::ClientState::Loading;
        auto acao = a.session->route_message(*lib::parse_json(
            fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","time":5,"ents":{}}}}})", ents)));
        EXPECT_TRUE(std::holds_alternative<online::action::Start>(acao));
        a.start_match("arena", std::nullopt, {"p2"});
        chegar(a);
        return a;
    }

    teste::ServicoTeste servico{"chegada"};
    std::unique_ptr<teste::ContextoGl> gl;
    Ambiente amb;
};

TEST_F(WorldArrival, TrainingArenaBecomesAMatch) {
    amb.set("KV_POSE", std::nullopt);
    amb.set("KV_ARMA", std::nullopt);
    app::App a = app::App::create(servico.cache / "app", 512, 15, "arena");
    a.dispatch_command("treino");
    chegar(a);
    ASSERT_TRUE(a.match->world) << a.load_error;
    EXPECT_TRUE(a.live_match());
    EXPECT_FALSE(a.match->world_loader);

    // Loadout: the primary then the side slots, each with a full magazine.
    ASSERT_GE(a.match->loadout.size(), 2u);
    EXPECT_EQ(a.match->loadout[0].name, a.match->world->primary.name);
    EXPECT_EQ(a.match->loadout.size(), 1 + a.match->world->kit.size());
    EXPECT_EQ(a.match->loadout_ammo.size(), a.match->loadout.size());
    EXPECT_EQ(a.match->loadout_models.size(), a.match->loadout.size());
    EXPECT_EQ(a.match->weapon_index, 0u);
    ASSERT_TRUE(a.match->fp_view);
    EXPECT_EQ(a.match->fp_view->weapon.name, a.match->world->primary.name);
    EXPECT_TRUE(a.match->fp_view->anim_set);
    EXPECT_EQ(a.match->world_model_ids.size(), a.match->world->character_models.size());
    EXPECT_TRUE(a.match->default_weapon_model.has_value());

    // The player at one of its team's points, raised 0.3 m.
    ASSERT_TRUE(a.match->player);
    const auto& spawns = a.match->world->scene.spawns;
    ASSERT_EQ(spawns.size(), 16u);
    bool at_point = false;
    for (const auto& s : spawns)
        if (s.team == 0 && glm::vec3(s.x, s.y + 0.3f, s.z) == a.match->player->mover.pos &&
            s.yaw == a.match->player->yaw)
            at_point = true;
    EXPECT_TRUE(at_point);
    EXPECT_EQ(a.match->player->eye_height, physics::kEyeStand);

    // Fifteen bots, none inside the player's body (where each stands is the training's own
    // rule); the ninth carries the first one's weapon.
    ASSERT_EQ(a.match->bots.size(), 15u);
    for (const auto& b : a.match->bots) {
        const glm::vec3 d = b.mover.pos - a.match->player->mover.pos;
        EXPECT_GE(std::hypot(d.x, d.z), 1.4f);
    }
    EXPECT_EQ(a.match->bots[8].weapon_name, a.match->bots[0].weapon_name);
    EXPECT_EQ(a.match->bots[0].weapon_name, "103004");
    EXPECT_EQ(a.match->bots[1].weapon_name, "104006");
    EXPECT_EQ(a.match->bots[9].model_index, 1u);   // entry 10 is a blue point

    // Every sound the arrival preloads is served: wait (bounded, real time) for the
    // mixer's loader to have asked for each of them.
    std::set<std::string> sons;
    for (const auto& w : a.match->loadout) sons.insert(w.fire_sound);
    for (const char* s : {"sound/voice/woman/death/wv_hit_death.wav", "sound/character/footstep/move/ch_concrete_left_2.wav"})
        sons.insert(s);
    const auto pedidos_de_som = [&] {
        std::size_t n = 0;
        for (const auto& p : servico.servico->pedidos())
            if (p.status != 0 && p.alvo.starts_with("/a/sound/")) ++n;
        return n;
    };
    for (int i = 0; i < 600 && pedidos_de_som() < sons.size(); ++i) std::this_thread::sleep_for(50ms);
    for (const auto& p : servico.servico->pedidos()) {
        // Name trials (team texture variants, a size the pack leaves out on purpose) and
        // the arena's deliberately missing prop may miss; nothing else.
        const bool tentativa = p.alvo.find("_red.q8i") != std::string::npos ||
                               p.alvo.find("_blue.q8i") != std::string::npos ||
                               p.alvo.find("placa_sem_tamanho") != std::string::npos ||
                               p.alvo.find("nao_existe") != std::string::npos;
        if (!tentativa) {
            EXPECT_NE(p.status, 404) << p.alvo;
        }
    }
}

// Holding W walks the player along its view on the arena floor, the weapon stays in hand
// and the bots go on about their business.
TEST_F(WorldArrival, HeldForwardKeyWalksAmongTheBots) {
    app::App a = app::App::create(servico.cache / "app", 256, 4, "arena");
    a.dispatch_command("treino");
    chegar(a);
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    // Settle on the floor first (spawned 0.3 m up).
    for (int i = 0; i < 30; ++i) a.frame(*gl->r, 64, 48, 1.0f / 60);
    const glm::vec3 start = a.match->player->mover.pos;
    const glm::vec3 ahead(-std::sin(a.match->player->yaw), 0, -std::cos(a.match->player->yaw));
    std::vector<glm::vec3> bots_before;
    for (const auto& b : a.match->bots) bots_before.push_back(b.mover.pos);

    a.input.key_event(plat::Codigo::KeyW, true);
    for (int i = 0; i < 30; ++i) a.frame(*gl->r, 64, 48, 1.0f / 60);
    a.input.key_event(plat::Codigo::KeyW, false);

    const glm::vec3 moved = a.match->player->mover.pos - start;
    EXPECT_GT(glm::dot(moved, ahead), 0.5f) << moved.x << " " << moved.z;   // half a second at a walk or better
    EXPECT_LT(std::abs(moved.y), 0.05f);                                  // still on the floor
    ASSERT_TRUE(a.match->fp_view);
    EXPECT_EQ(a.match->fp_view->weapon.name, a.match->loadout[0].name);
    EXPECT_FALSE(a.match->fp_view->arms_palette.empty());
    bool a_bot_moved = false;
    for (std::size_t i = 0; i < a.match->bots.size(); ++i)
        a_bot_moved = a_bot_moved || glm::distance(a.match->bots[i].mover.pos, bots_before[i]) > 0.05f;
    EXPECT_TRUE(a_bot_moved);
}

// Everything of a match goes with it: what one match changed is back to a fresh match's
// value in the next, whether the first was left or replaced by a newer start.
TEST_F(WorldArrival, NothingOfOneMatchReachesTheNext) {
    amb.set("KV_ARMA", std::nullopt);
    app::App a = app::App::create(servico.cache / "app", 256, 2, "arena");
    const auto sujar = [&](app::Match& m) {
        m.health = 0;
        m.dead_time = 4;
        app::Projectile thrown;
        thrown.item = 407001;
        thrown.pos = glm::vec3(1);
        thrown.fuse = 2;
        m.projectiles.push_back(thrown);
        m.shell_timers = {0.3f};
        m.pending_weapon = app::PendingWeapon{m.loadout.at(0), 0, std::nullopt, {1, 2}};
        m.ammo_by_name["m4a1"] = {3, 4};
        m.loadout_ammo.at(0) = {0, 0};
        m.weapon_index = 1;
        m.previous_weapon = 0;
        m.recoil.zoom_level = 1;
        m.recoil.spread = 5;
        m.hit_marker_t = m.muzzle_flash_t = m.damage_flash_t = 0.5f;
        m.strike_t = m.throw_t = m.throw_cooldown = 0.2f;
        m.esc_menu = true;
        m.options_window = opcoes::OptionsWindowState{};
        m.weapon_swap.open_flag = true;
        m.bob_base = 9.5f;
        m.was_grounded = 7;
        a.effects.shake.active = true;
        a.effects.last_own_health = 10;
    };
    // The arrival's frame moves the player once: these start from what the first match had.
    float spread = 0;
    std::optional<float> bob;
    std::uint8_t grounded = 2;
    const auto fresh = [&](const char* how) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(a.match && a.match->world && a.match->player) << a.load_error;
        const app::Match& m = *a.match;
        EXPECT_EQ(m.health, 100.0f);
        EXPECT_EQ(m.dead_time, 0.0f);
        EXPECT_TRUE(m.projectiles.empty());
        EXPECT_TRUE(m.shell_timers.empty());
        EXPECT_FALSE(m.pending_weapon);
        EXPECT_TRUE(m.ammo_by_name.empty());
        ASSERT_FALSE(m.loadout_ammo.empty());
        EXPECT_EQ(m.loadout_ammo[0], std::pair(m.loadout[0].mag, m.loadout[0].reserve));
        EXPECT_EQ(m.weapon_index, 0u);
        EXPECT_EQ(m.previous_weapon, UINT32_MAX);
        EXPECT_EQ(m.recoil.zoom_level, 0u);
        EXPECT_EQ(m.recoil.spread, spread);
        EXPECT_EQ(m.hit_marker_t + m.muzzle_flash_t + m.damage_flash_t, 0.0f);
        EXPECT_EQ(m.strike_t, -1.0f);
        EXPECT_EQ(m.throw_t, -1.0f);
        EXPECT_EQ(m.throw_cooldown, -1.0f);
        EXPECT_FALSE(m.esc_menu || m.options_window || m.weapon_swap.is_open());
        EXPECT_EQ(m.bob_base, bob);
        EXPECT_EQ(m.was_grounded, grounded);
        EXPECT_EQ(m.bots.size(), 2u);
        EXPECT_FALSE(a.effects.shake.active);
        EXPECT_EQ(a.effects.last_own_health, 100.0f);
    };

    a.dispatch_command("treino");
    chegar(a);
    ASSERT_TRUE(a.match);
    spread = a.match->recoil.spread;
    bob = a.match->bob_base;
    grounded = a.match->was_grounded;
    fresh("first match");
    sujar(*a.match);
    a.dispatch_command("sair_jogo");
    EXPECT_FALSE(a.match);
    a.dispatch_command("treino");
    chegar(a);
    fresh("after leaving");

    sujar(*a.match);
    a.start_match("arena", std::nullopt, {});   // a newer start replaces the running match
    EXPECT_FALSE(a.match->world || a.match->player || !a.match->bots.empty());
    chegar(a);
    fresh("after a newer start");

    // Left while loading: the load ends on its own and its world goes nowhere.
    a.dispatch_command("sair_jogo");
    a.dispatch_command("treino");
    a.dispatch_command("sair_jogo");
    EXPECT_FALSE(a.match);
    const auto cargas = [&] {
        const std::string log = lib::read_file(servico.cache / "jogo.log").value_or("");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("carga de arena", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    teste::esperar([&] { return cargas() >= 4; }, 240s);   // bounded only against a hang
    EXPECT_EQ(cargas(), 4u);
    a.frame(*gl->r, 64, 48, 0);
    EXPECT_FALSE(a.match);
}

TEST_F(WorldArrival, BotCountCapsTheBots) {
    app::App a = app::App::create(servico.cache / "app", 256, 3, "arena");
    a.dispatch_command("treino");
    chegar(a);
    ASSERT_TRUE(a.match->world) << a.load_error;
    EXPECT_EQ(a.match->bots.size(), 3u);
}

// The failure's notice stays 4 s on screen, even when an earlier exit was already armed.
TEST_F(WorldArrival, FailureIsReportedAndEndsAHandOff) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    for (const std::optional<std::chrono::nanoseconds> armed : {std::optional<std::chrono::nanoseconds>(), {300ms}}) {
        app::App a = app::App::create(servico.cache / "app", 256, 3, "nao_existe");
        a.launch = app::HandoffLink{};
        if (armed) a.launch->exit_at = relogio->agora() + *armed;
        a.dispatch_command("treino");
        chegar(a);
        EXPECT_FALSE(a.match->world);
        EXPECT_TRUE(a.load_error.starts_with("Erro na carga: ")) << a.load_error;
        EXPECT_EQ(a.launch->notice, a.load_error);
        ASSERT_TRUE(a.launch->exit_at);
        EXPECT_EQ(*a.launch->exit_at - relogio->agora(), std::chrono::nanoseconds(4s)) << armed.has_value();
    }
    lib::set_relogio(nullptr);
}

// The loading picture stays in the canvas through the world's arrival (the screen fading
// out keeps it), and the next load of the same map shows it from its first frame: fetched
// once for both loads.
TEST_F(WorldArrival, TheLoadingPictureOutlivesTheArrival) {
    app::App a = app::App::create(servico.cache / "app", 256, 0, "arena");
    a.dispatch_command("treino");
    ASSERT_TRUE(a.match && a.match->world_loader);
    // The world waits aside until the picture is in.
    auto mundo = a.match->world_loader->recv();
    ASSERT_TRUE(mundo);
    a.match->world_loader = lib::Canal<app::WorldLoad>();
    const std::string nome = carga::picture_name("arena", 0);
    for (int i = 0; i < 2000 && !a.canvas.loaded(nome); ++i) {
        a.frame(*gl->r, 64, 48, 1.0f / 60);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(a.canvas.loaded(nome));
    a.canvas.mark_attacker("antigo");
    lib::Canal<app::WorldLoad> canal;
    canal.sender().send(std::move(*mundo));
    a.match->world_loader = std::move(canal);
    a.frame(*gl->r, 64, 48, 0);
    ASSERT_TRUE(a.match->world) << a.load_error;
    EXPECT_TRUE(a.canvas.loaded(nome));
    EXPECT_TRUE(a.canvas.attackers.empty());   // the match's HUD state starts afresh

    a.leave_match();
    std::this_thread::sleep_for(300ms);
    a.dispatch_command("treino");
    EXPECT_TRUE(a.loading.active);
    EXPECT_TRUE(a.canvas.loaded(nome));
    std::size_t buscas = 0;
    for (const auto& p : servico.servico->pedidos()) buscas += p.alvo.find("Load_arena_Red") != std::string::npos;
    EXPECT_EQ(buscas, 1u);
}

// A world from the file cache is ready by the load's second frame, whose upload holds the
// first one on screen for a while: a map picture that came before that first frame is drawn
// in it (it was laid out only from the next frame on, and the held frame was black), and the
// world still comes in on the second frame.
TEST(LoadingPictureInTime, APictureThatCameBeforeTheFrameIsDrawnInIt) {
    constexpr std::uint32_t W = 320, H = 240;
    teste::ServicoTeste servico{"carga_a_tempo"};
    std::filesystem::create_directories(servico.cache);
    lib::open_log_file(servico.cache / "jogo.log");
    auto c = teste::ContextoGl::criar(plat::TipoContexto::Gl21, W, H);
    ASSERT_TRUE(c) << c.error();
    gfx::Renderer& r = *(*c)->r;
    gfx::set_display_scale(1);
    app::App a = app::App::create(servico.cache / "app", 256, 0, "arena");
    a.dispatch_command("treino");
    ASSERT_TRUE(a.match && a.match->world_loader);
    auto mundo = a.match->world_loader->recv();   // the whole load, done before the first frame
    ASSERT_TRUE(mundo);
    lib::Canal<app::WorldLoad> canal;
    canal.sender().send(std::move(*mundo));
    a.match->world_loader = std::move(canal);
    const std::string nome = carga::picture_name("arena", 0);
    a.canvas.requested.insert(nome);   // no loader of its own: the picture is handed over here
    hud::CanvasImage verde{nome, 8, 8, {}};
    for (int i = 0; i < 64; ++i) verde.pixels.insert(verde.pixels.end(), {0, 200, 0, 255});
    a.canvas.image_tx.send(std::move(verde));

    a.frame(r, W, H, 0);
    EXPECT_FALSE(a.match->world);
    // Above the cards and the panel: the picture's green, not the black behind it.
    const auto px = teste::pixel((*c)->ler(), W / 2, H / 6);
    EXPECT_TRUE(px.g > 150 && px.r < 20 && px.b < 20) << px.r << "," << px.g << "," << px.b;
    a.frame(r, W, H, 0);
    EXPECT_TRUE(a.match->world) << a.load_error;
}

TEST_F(WorldArrival, GpuRecreationWithAndWithoutAWorld) {
    app::App a = app::App::create(servico.cache / "app", 512, 0, "arena");
    a.match.emplace();
    a.match->world_model_ids = {5, 6};
    a.match->default_weapon_model = 9;
    a.lobby_skins = app::LobbySkins{true, {1, 2, 3, 4}};
    a.lobby_skins_requested = true;
    a.recreate_gpu_resources(*gl->r);
    EXPECT_EQ(a.match->world_model_ids, (std::vector<std::uint32_t>{5, 6}));   // no world: kept
    EXPECT_EQ(a.match->default_weapon_model, 9u);
    EXPECT_EQ(a.lobby_skins, app::LobbySkins{});
    EXPECT_FALSE(a.lobby_skins_requested);

    a.match->world.emplace();
    weapon::WeaponDef k5 = arma("K-5", 2, 12, 36);
    k5.item = 202001;
    a.match->world->kit = {{k5, std::nullopt}, {arma("M-7", 3, 0, 0), std::nullopt}};
    a.match->world->others = {{k5, std::nullopt}};
    a.match->world->other_aliases = {{"k5x", "202009", 0}, {"fora", "1", 1}};
    a.recreate_gpu_resources(*gl->r);
    EXPECT_TRUE(a.match->world_model_ids.empty());
    EXPECT_FALSE(a.match->default_weapon_model || a.match->arms_model);
    EXPECT_EQ(a.match->loadout_models, (std::vector<std::optional<std::uint32_t>>(3, std::nullopt)));
    using Entrada = std::tuple<std::string, std::string, std::optional<std::uint32_t>>;
    EXPECT_EQ(a.match->weapon_models,
              (std::vector<Entrada>{{"K-5", "202001", std::nullopt}, {"k5x", "202009", std::nullopt}}));
}

// ---- An online match's world arrival and what the server orders in it ----------------------

// The session's "game" starts the match; the arrival tells the server ("acct", then
// "loaded") and the frame reports the player's state; the server's breakable events, the
// respawn it orders, the round freeze and another player's throw reach the world.
TEST_F(WorldArrival, AnOnlineArrivalReportsAndFollowsTheServersOrders) {
    lib::Canal<net::NetCommand> saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    EXPECT_EQ(a.session->state, online::ClientState::Playing);
    EXPECT_TRUE(a.live_match());
    std::vector<std::string> textos;
    std::size_t estados = 0;
    const auto ler = [&] {
        while (auto c = saida.try_recv()) {
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) textos.push_back(lib::json_str(*lib::parse_json(t->text), "t"));
            if (std::holds_alternative<net::NetCommand::Binary>(c->v)) ++estados;
        }
    };
    ler();
    EXPECT_EQ(textos, (std::vector<std::string>{"acct", "loaded"}));
    EXPECT_EQ(estados, 1u);   // the arrival's frame already reported
    EXPECT_EQ(a.session->weapon, a.match->loadout[0].name);

    const auto em_ponto_do_time = [&](std::int32_t time) {
        for (const auto& s : a.match->world->scene.spawns)
            if (s.team == time && glm::distance(glm::vec3(s.x, s.y + 0.3f, s.z), a.match->player->mover.pos) < 1e-4f)
                return true;
        return false;
    };
    EXPECT_TRUE(em_ponto_do_time(1));

    // Breakables: the server's damage breaks one; the reset of a round restores it.
    auto& quebraveis = a.match->world->scene.breakables;
    ASSERT_FALSE(quebraveis.empty());
    const std::string alvo = quebraveis[0].id;
    a.session->breaks.push_back({"nao_existe", 5, "p2"});
    a.session->breaks.push_back({alvo, quebraveis[0].health, "p2"});
    a.frame(*gl->r, 64, 48, 0);
    EXPECT_EQ(quebraveis[0].damage, quebraveis[0].health);
    EXPECT_TRUE(a.session->breaks.empty());
    a.session->breaks.push_back({});
    a.frame(*gl->r, 64, 48, 0);
    EXPECT_EQ(quebraveis[0].damage, 0);

    // The ordered respawn puts the body back on a point of the own team.
    a.match->player->mover.pos += glm::vec3(3, 0, 3);
    a.session->respawn_pending = true;
    a.frame(*gl->r, 64, 48, 0);
    EXPECT_FALSE(a.session->respawn_pending);
    EXPECT_TRUE(em_ponto_do_time(1));

    // The freeze: the held key moves nothing before the round's play.
    for (int i = 0; i < 30; ++i) a.frame(*gl->r, 64, 48, 1.0f / 60);
    const glm::vec3 parado = a.match->player->mover.pos;
    a.session->round_start = a.session->elapsed() + 1000;
    a.input.key_event(plat::Codigo::KeyW, true);
    for (int i = 0; i < 30; ++i) a.frame(*gl->r, 64, 48, 1.0f / 60);
    EXPECT_LT(glm::distance(a.match->player->mover.pos, parado), 0.01f);
    a.session->round_start = 0;
    for (int i = 0; i < 30; ++i) a.frame(*gl->r, 64, 48, 1.0f / 60);
    a.input.key_event(plat::Codigo::KeyW, false);
    EXPECT_GT(glm::distance(a.match->player->mover.pos, parado), 0.3f);

    // Another player's grenade flies in the world: an enemy's is hostile.
    const std::size_t antes = a.match->projectiles.size();
    online::GrenadeThrow g;
    g.from = "p2";
    g.item = 401001;
    g.p = {0, 2, 0};
    g.v = {0, 5, 0};
    a.session->grenades.push_back(g);
    a.frame(*gl->r, 64, 48, 1.0f / 60);
    ASSERT_EQ(a.match->projectiles.size(), antes + 1);
    EXPECT_TRUE(a.match->projectiles.back().hostile);
    EXPECT_FALSE(a.match->projectiles.back().own);
    EXPECT_TRUE(a.session->grenades.empty());
    ler();
    EXPECT_GT(estados, 1u);
}

// Another player's states make a body in the 3D pass whose capsules the crosshair test and the
// own shot meet where it stands; a bot the server gives this client walks and goes out in
// the own state messages beside the own entry.
TEST_F(WorldArrival, RemotePlayersAreDrawnAndHitWhereTheyStandAndHostedBotsReported) {
    lib::Canal<net::NetCommand> saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"},)"
                                       R"({"id":"b1","team":0,"bot":true,"owner":"p1","weapon":"103004"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    EXPECT_EQ(a.session->own_bots, (std::set<std::string>{"b1"}));
    const std::size_t sem_remotos = a.instance_list().size();

    net::StateEntry e;
    e.id = "p2";
    e.text = "103004";
    e.x = 2;
    e.z = 0;
    e.flag1 = true;
    for (int i = 0; i < 20; ++i) {
        a.session->apply_remote_state(e);
        a.frame(*gl->r, 64, 48, 1.0f / 60);
    }
    const online::RemotePlayer& p2 = a.session->players.at("p2");
    ASSERT_FALSE(p2.hitboxes.empty());
    EXPECT_NEAR(p2.pos[0], 2, 1e-4);
    // The body and its weapon are drawn (the camera looks at it from behind the own body).
    a.match->player->mover.pos = {2, 0, 8};
    a.match->player->yaw = 0;
    a.frame(*gl->r, 64, 48, 1.0f / 60);
    EXPECT_GE(a.instance_list().size(), sem_remotos + 2);

    EXPECT_TRUE(a.ray_hit_players({2, 1.2f, 8}, {0, 0, -1}, 100));
    EXPECT_FALSE(a.ray_hit_players({3.5f, 1.2f, 8}, {0, 0, -1}, 100));
    EXPECT_FALSE(a.ray_hit_players({2, 1.2f, 8}, {0, 0, -1}, 5));   // out of reach

    std::vector<lib::Json> textos;
    std::vector<net::Bytes> estados;
    const auto ler = [&] {
        while (auto c = saida.try_recv()) {
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) textos.push_back(*lib::parse_json(t->text));
            if (auto* b = std::get_if<net::NetCommand::Binary>(&c->v)) estados.push_back(b->bytes);
        }
    };
    ler();
    textos.clear();
    a.fire_shot({2, 1.2f, 8}, {0, 0, -1});
    ler();
    const auto acerto = std::find_if(textos.begin(), textos.end(), [](const lib::Json& m) { return lib::json_str(m, "t") == "hit"; });
    ASSERT_NE(acerto, textos.end());
    EXPECT_EQ(lib::json_str(*acerto, "target"), "p2");
    EXPECT_EQ(lib::json_str(*acerto, "from"), "p1");

    // The hosted bot: in play, reported beside the own entry, and posed through its record.
    // The report is paced by the session's own clock (20 a second), not by frames: small
    // frames can run 30 in less than one interval.
    estados.clear();
    for (int i = 0; i < 30 || (estados.size() < 2 && i < 3000); ++i) {
        a.frame(*gl->r, 64, 48, 1.0f / 60);
        ler();
    }
    ASSERT_GE(estados.size(), 2u);
    ASSERT_GE(estados.back().size(), 10u);
    EXPECT_EQ(estados.back()[9], 2);   // own entry and the bot's
    EXPECT_TRUE(a.match->hosted_bots.contains("b1"));
    EXPECT_FALSE(a.session->players.at("b1").samples.empty());
    EXPECT_FALSE(a.session->players.at("b1").palette.empty());
    // Gone from the server's list, it stops.
    a.session->own_bots.clear();
    a.frame(*gl->r, 64, 48, 1.0f / 60);
    EXPECT_TRUE(a.match->hosted_bots.empty());
}

}  // namespace
