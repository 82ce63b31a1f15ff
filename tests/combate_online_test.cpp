// The fight of an online match on the App: the own death stops the body until the server's
// spawn, the damage the own bullet sends for each victim, the head protection's roll, the
// HUD's counters from the session; and, against the in-process local game server with two
// players in one match, the knife, the grenade and an exploding crate hurting the other
// player, a hosted bot shooting him, each wearing his own character, and nothing of one match
// in the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "ambiente_teste.hpp"
#include "cliente_teste.hpp"
#include "app/app.hpp"
#include "lobby/results.hpp"
#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "partida_gl_teste.hpp"
#include "pasta_teste.hpp"
#include "rede/net.hpp"
#include "servico_teste.hpp"
#include "modos/troca.hpp"
#include "sessao/online.hpp"
#include "sessao/partida.hpp"
#include "telas/telas.hpp"

using namespace std::chrono_literals;

namespace {

// The texts a session queued on its link since the last call: their "t" and the whole message.
struct Saida {
    lib::Canal<net::NetCommand> canal;
    std::vector<lib::Json> textos;
    std::size_t estados = 0;
    void ler() {
        while (auto c = canal.try_recv()) {
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) textos.push_back(*lib::parse_json(t->text));
            if (std::holds_alternative<net::NetCommand::Binary>(c->v)) ++estados;
        }
    }
    std::size_t contar(std::string_view tipo) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(textos, [&](const lib::Json& m) { return lib::json_str(m, "t") == tipo; }));
    }
};

class CombateOnline : public teste::PartidaGl {
protected:
    CombateOnline() : PartidaGl("combate_online") {}
    // An online App (own id "p1") whose session took the server's "game" with the roster
    // `ents` and whose arena arrived; what the session sends goes to `saida`.
    app::App chegada_online(Saida& saida, std::string_view ents) {
        app::App a = app::App::create(servico.cache / "app", 256, 0, "arena");
        a.mode = app::AppMode::Online;
        a.session.emplace();
        a.session->conn.out = saida.canal.sender();
        a.session->state = online::ClientState::Loading;
        auto acao = a.session->route_message(*lib::parse_json(
            fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","time":5,"ents":{}}}}})", ents)));
        EXPECT_TRUE(std::holds_alternative<online::action::Start>(acao));
        chegar(a, {"p2"});
        return a;
    }
    // The skinned models the renderer holds uploaded.
    std::ptrdiff_t modelos_vivos() const {
        return std::ranges::count_if(gl->r->skinned_models,
                                     [](const gfx::GpuSkinnedModel& g) { return !g.sub_meshes.empty(); });
    }
};

// The slot of the first loadout weapon that satisfies `pred`.
template <class P>
std::optional<std::uint32_t> slot_de(const app::App& a, P pred) {
    for (std::uint32_t i = 0; i < a.match->loadout.size(); ++i)
        if (pred(a.match->loadout[i])) return i;
    return std::nullopt;
}

// Killed online, the player stands still, cannot fire, zoom or throw and sees no weapon in
// hand until the server spawns him again; then everything works again.
TEST_F(CombateOnline, TheOwnDeathStopsEverythingUntilTheSpawn) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    const auto granada = slot_de(a, [](const weapon::WeaponDef& w) { return w.class_name == "throw"; });
    ASSERT_TRUE(granada);
    for (int i = 0; i < 120; ++i) quadro(a);   // the weapon drawn, the view idle
    ASSERT_TRUE(a.first_person_layer(64, 48).has_value());

    // Alive the zoom works (the rifle given a zoom): the check below means something.
    m.loadout[0].zoom_fov = 55;
    a.input.aim_toggle = true;
    quadro(a);
    EXPECT_NE(m.recoil.zoom_level, 0u);
    a.input.aim_toggle = true;
    quadro(a);
    EXPECT_EQ(m.recoil.zoom_level, 0u);

    a.session->route_message(*lib::parse_json(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"head":false})"));
    ASSERT_TRUE(a.session->dead);
    saida.ler();
    saida.textos.clear();
    const glm::vec3 parado = m.player->mover.pos;
    const std::size_t projeteis = m.projectiles.size();

    a.input.key_event(plat::Codigo::KeyW, true);
    a.input.fire_held = true;
    for (int i = 0; i < 90; ++i) {
        if (i % 10 == 0) a.input.aim_toggle = true;
        quadro(a);
        EXPECT_EQ(m.recoil.zoom_level, 0u) << i;
        EXPECT_FALSE(a.first_person_layer(64, 48).has_value()) << i;
    }
    // The grenade in hand and fire held: nothing is thrown either.
    a.switch_weapon(*granada);
    for (int i = 0; i < 90; ++i) quadro(a);
    saida.ler();
    EXPECT_LT(glm::distance(m.player->mover.pos, parado), 0.01f);
    EXPECT_EQ(saida.contar("fx"), 0u);
    EXPECT_EQ(saida.contar("hit"), 0u);
    EXPECT_EQ(m.projectiles.size(), projeteis);
    EXPECT_TRUE(m.own_dead);

    // The server's spawn gives it all back.
    a.input.fire_held = false;
    a.switch_weapon(0);
    a.session->route_message(*lib::parse_json(R"({"t":"spawn","id":"p1"})"));
    for (int i = 0; i < 60; ++i) quadro(a);
    EXPECT_FALSE(m.own_dead);
    EXPECT_TRUE(a.first_person_layer(64, 48).has_value());
    const glm::vec3 renascido = m.player->mover.pos;
    for (int i = 0; i < 30; ++i) quadro(a);
    a.input.key_event(plat::Codigo::KeyW, false);
    EXPECT_GT(glm::distance(m.player->mover.pos, renascido), 0.3f);
}

// Dead, the player keeps the weapon he held: a slot key picks nothing, a reload he started
// does not fill the magazine while he waits. Once the match has its result, T opens no
// weapon swap.
TEST_F(CombateOnline, ADeadPlayerNeitherSwitchesNorReloadsAndTheResultClosesTheSwap) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    a.session->state = online::ClientState::Playing;
    for (int i = 0; i < 120; ++i) quadro(a);
    ASSERT_TRUE(m.fp_view);
    ASSERT_EQ(m.weapon_index, 0u);
    ASSERT_GE(m.loadout.size(), 2u);
    // Alive a reload runs; the player dies in it.
    m.fp_view->mag_count = 3;
    a.input.key_event(plat::Codigo::KeyR, true);
    quadro(a);
    a.input.key_event(plat::Codigo::KeyR, false);
    ASSERT_GT(m.fp_view->reload_timer, 0) << "the reload did not start";
    a.session->route_message(*lib::parse_json(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    ASSERT_TRUE(a.session->dead);
    for (int i = 0; i < 60; ++i) {
        if (i % 10 == 0) {
            a.input.key_event(plat::Codigo::Digit2, true);
            a.input.key_event(plat::Codigo::Digit2, false);
        }
        if (i == 30) {
            a.input.key_event(plat::Codigo::KeyR, true);
            a.input.key_event(plat::Codigo::KeyR, false);
        }
        quadro(a, 0.1f);
        EXPECT_EQ(m.weapon_index, 0u) << i;
    }
    ASSERT_TRUE(m.fp_view);
    EXPECT_EQ(m.fp_view->mag_count, 3u);

    // The spawn gives a full weapon, and the keys work again.
    a.session->route_message(*lib::parse_json(R"({"t":"spawn","id":"p1"})"));
    quadro(a);
    a.input.key_event(plat::Codigo::Digit2, true);
    a.input.key_event(plat::Codigo::Digit2, false);
    quadro(a);
    EXPECT_NE(m.weapon_index, 0u);

    const plat::Tecla t{0, plat::Codigo::KeyT, true, false, "t"};
    a.session->result = partida::demo_end_message();
    EXPECT_FALSE(a.on_key(t));
    EXPECT_FALSE(m.weapon_swap.is_open());
    a.session->result.reset();
    EXPECT_TRUE(a.on_key(t));
    EXPECT_TRUE(m.weapon_swap.is_open());
}

// A swapped weapon takes the place of the one it replaces on the GPU too: that model is
// freed, the others keep their uploads, and swap after swap the renderer holds as many.
TEST_F(CombateOnline, ASwapFreesTheReplacedModelAndKeepsTheOthers) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    const gfx::Renderer& r = *gl->r;
    // Another weapon with a model (a kit one does: the kit stays as it is, slot 0 is swapped).
    const auto com_modelo = [&](const world::WeaponEntry& e) { return e.model && e.def.item != m.world->primary.item; };
    const world::WeaponEntry* achada = nullptr;
    for (const auto* lista : {&m.world->others, &m.world->kit})
        for (const world::WeaponEntry& e : *lista)
            if (!achada && com_modelo(e)) achada = &e;
    ASSERT_TRUE(achada);
    // Under a code of its own: a slot takes the model of its code, and a kit weapon of the
    // same code would take the new one too.
    world::WeaponEntry copia = *achada;
    copia.def.code = "troca_propria";
    const world::WeaponEntry* outra = &copia;
    ASSERT_TRUE(m.default_weapon_model);
    const std::vector<std::optional<std::uint32_t>> kit = m.kit_models;
    ASSERT_FALSE(kit.empty());
    ASSERT_TRUE(std::ranges::any_of(kit, [](const auto& h) { return h.has_value(); }));
    const auto antes = modelos_vivos();
    for (int vez = 0; vez < 3; ++vez) {
        const std::uint32_t velho = *m.default_weapon_model;
        troca::SwapLoadedWeapon nova{{outra->def, outra->model, nullptr}, 0};
        m.weapon_swap.delivered = {{std::move(nova)}};
        m.weapon_swap.apply_now = true;
        quadro(a);
        ASSERT_TRUE(m.default_weapon_model) << vez;
        EXPECT_NE(*m.default_weapon_model, velho) << vez;
        EXPECT_TRUE(r.skinned_models.at(velho).sub_meshes.empty()) << vez;
        EXPECT_TRUE(r.skinned_models.at(velho).textures.empty()) << vez;
        EXPECT_EQ(m.kit_models, kit) << vez;
        EXPECT_EQ(modelos_vivos(), antes) << vez;
        EXPECT_EQ(m.loadout[0].item, outra->def.item);
        EXPECT_EQ(m.loadout_models[0], m.default_weapon_model);
    }
}

// A swapped weapon of a slot the loadout did not have is appended to the world's kit and takes
// its slot's place there: the loadout stays in slot order. Its reload sound is asked for with
// its fire sound.
TEST_F(CombateOnline, ASwappedWeaponOfANewSlotTakesItsPlaceInTheLoadout) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    ASSERT_TRUE(a.mixer.has_output());
    app::Match& m = *a.match;
    world::World& w = *m.world;
    const auto lateral = std::ranges::find_if(w.kit, [](const world::WeaponEntry& e) { return e.def.kind == weapon::kSecondary; });
    ASSERT_NE(lateral, w.kit.end());
    ASSERT_NE(lateral + 1, w.kit.end());   // a later slot follows it
    world::WeaponEntry pistola = *lateral;
    m.kit_models.erase(m.kit_models.begin() + (lateral - w.kit.begin()));
    w.kit.erase(lateral);
    pistola.def.reload_sound = "Sound/Weapon/Teste/Recarga_Nova.wav";
    m.weapon_swap.delivered = {{troca::SwapLoadedWeapon{{pistola.def, pistola.model, nullptr}, 1}}};
    m.weapon_swap.apply_now = true;
    quadro(a);
    std::vector<unsigned> tipos;
    for (const weapon::WeaponDef& d : m.loadout) tipos.push_back(d.kind);
    EXPECT_TRUE(std::ranges::is_sorted(tipos)) << fmt::format("{}", fmt::join(tipos, ","));
    EXPECT_EQ(m.loadout.at(1).item, pistola.def.item);
    ASSERT_EQ(m.kit_models.size(), w.kit.size());
    EXPECT_EQ(m.loadout_models.at(1), m.kit_models.at(0));
    std::lock_guard g(a.mixer.cache()->m);
    EXPECT_TRUE(a.mixer.cache()->entries.contains("sound/weapon/teste/recarga_nova.wav"));
}

// Swapped weapons take their models by their codes, letter case aside: two arrivals whose
// codes differ only in case both show the later one's model, and the earlier one's upload
// is freed with the replaced ones.
TEST_F(CombateOnline, TwoCodesThatDifferInCaseShareTheLaterModel) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    const gfx::Renderer& r = *gl->r;
    const world::WeaponEntry* com_modelo = nullptr;
    for (const world::WeaponEntry& e : m.world->others)
        if (!com_modelo && e.model) com_modelo = &e;
    ASSERT_TRUE(com_modelo);
    const auto lateral = std::ranges::find_if(m.world->kit, [](const world::WeaponEntry& e) { return e.def.kind == weapon::kSecondary; });
    ASSERT_NE(lateral, m.world->kit.end());
    weapon::WeaponDef primaria = m.world->primary, pistola = lateral->def;
    primaria.code = "Dupla";
    pistola.code = "dUPLA";
    const auto antes = modelos_vivos();
    const std::size_t i_lateral = static_cast<std::size_t>(lateral - m.world->kit.begin());
    const long velhos = (m.default_weapon_model ? 1 : 0) + (m.kit_models.at(i_lateral) ? 1 : 0);
    m.weapon_swap.delivered = {{troca::SwapLoadedWeapon{{primaria, com_modelo->model, nullptr}, 0},
                                troca::SwapLoadedWeapon{{pistola, com_modelo->model, nullptr}, 1}}};
    m.weapon_swap.apply_now = true;
    quadro(a);
    ASSERT_GE(m.loadout.size(), 2u);
    EXPECT_EQ(m.loadout[0].code, "Dupla");
    EXPECT_EQ(m.loadout[1].code, "dUPLA");
    ASSERT_TRUE(m.loadout_models[0].has_value());
    EXPECT_EQ(m.loadout_models[0], m.loadout_models[1]);
    EXPECT_EQ(m.default_weapon_model, m.loadout_models[0]);
    EXPECT_FALSE(r.skinned_models.at(*m.loadout_models[0]).sub_meshes.empty());
    // The replaced uploads (the primary's and the handgun's) freed, two made, the earlier freed.
    EXPECT_EQ(modelos_vivos(), antes - velhos + 1);
}

// The round and the own kills and deaths on the HUD are the session's: the kill message's
// count and the server's round.
TEST_F(CombateOnline, TheHudCountsTheSessionsKillsDeathsAndRound) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1,"kills":2,"deaths":1},{"id":"p2","team":0}])");
    ASSERT_TRUE(a.match->world) << a.load_error;
    a.session->route_message(*lib::parse_json(R"({"t":"round","n":3,"el":0})"));
    a.session->route_message(*lib::parse_json(R"({"t":"kill","victim":"p2","killer":"p1","w":103004})"));
    a.session->route_message(*lib::parse_json(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    const hud::HudInfo in = app::hud_info(a, *a.current_weapon_def());
    EXPECT_EQ(in.kills, 3u);
    EXPECT_EQ(in.deaths, 2u);
    EXPECT_EQ(in.round, 3);
    EXPECT_TRUE(in.round_prefix);
    // The killcam the server offers is declined at once (nothing is recorded to replay), so
    // the respawn screen is not held back.
    a.session->route_message(*lib::parse_json(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})"));
    ASSERT_TRUE(a.session->killcam);
    saida.ler();
    saida.textos.clear();
    quadro(a);
    saida.ler();
    EXPECT_FALSE(a.session->killcam);
    EXPECT_EQ(saida.contar("kcskip"), 1u);
}

// The match's end as the server sends it: the reward first, then the rows. The next frame
// shows the results screen over the match, with the rows, the reward and its regions; a tab
// click changes the body, and "Sair" leaves.
TEST_F(CombateOnline, TheEndShowsTheResultsWithTheServersRows) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0}])");
    ASSERT_TRUE(a.match->world) << a.load_error;
    a.session->state = online::ClientState::Playing;
    a.session->route_message(*lib::parse_json(
        R"({"t":"evres","rewards":[{"item":1600006,"name":"Bônus de EXP 2x","days":1,"reason":"Partida concluída"}]})"));
    a.session->route_message(*lib::parse_json(
        R"({"t":"end","score":[1,3],"ents":[{"id":"p2","name":"bia","team":0,"kills":1,"deaths":3,"exp":60,"point":25},)"
        R"({"id":"p1","name":"ana","team":1,"kills":3,"deaths":1,"exp":80,"point":95}]})"));
    ASSERT_TRUE(a.session->result);
    const partida::MatchResult& r = *a.session->result;
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].name, "ana");
    EXPECT_TRUE(r.rows[0].is_me);
    EXPECT_EQ(r.rows[0].exp, 80);
    ASSERT_TRUE(r.event_result);
    a.loading.active = false;   // the loading screen's fade after the arrival is over
    quadro(a);
    std::vector<std::string> acoes;
    for (const auto& h : a.hit_boxes) acoes.push_back(h.action);
    EXPECT_EQ(acoes, (std::vector<std::string>{"rs_aba0", "rs_aba1", "rs_aba2", "voltar_sala"}));
    const results::Derived d = results::derive(r, 0, r.arrived);
    EXPECT_EQ(d.exp, 80);
    EXPECT_EQ(d.points, 95);
    EXPECT_EQ(results::reward_items(r.rank_result, r.event_result).size(), 1u);
    a.dispatch_command("rs_aba2");
    EXPECT_EQ(a.session->result->tab, 2u);
    a.dispatch_command("voltar_sala");
    EXPECT_FALSE(a.match);
}

// ---- The damage the own bullet sends ------------------------------------------------------

online::RemotePlayer vitima(std::int32_t team, std::size_t modelo) {
    online::RemotePlayer p;
    p.id = "v";
    p.team = team;
    p.model_index = modelo;
    return p;
}

TEST(DanoOnline, TheSentDamageByVictimTablePartAndForm) {
    world::World w = world::default_weapon();
    w.red_multipliers = {5, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    w.blue_multipliers = {4, 2.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    w.hit_multipliers = {{7, 3.0f, 0.5f, 0.5f, 0.5f, 0.5f}};
    online::OnlineSession s;
    s.zumbi.infected = {"zumbi"};

    struct Caso {
        const char* nome;
        online::RemotePlayer p;
        std::uint64_t parte;
        float base, penetracao, auto_, esperado;
    };
    auto infectado = vitima(1, 5);
    infectado.id = "zumbi";
    auto forma0 = vitima(1, 0), trex = vitima(1, 0);
    forma0.form = 0;
    trex.form = 3;
    const Caso casos[] = {
        {"cabeca pela tabela do personagem", vitima(0, 0), 0, 30, 1, 1, 210},
        {"corpo pela tabela do personagem", vitima(0, 0), 1, 30, 1, 1, 90},
        {"corpo atras de duas placas, fogo automatico de mira", vitima(0, 0), 1, 30, 0.81f, 0.7f, 90 * 0.81f * 0.7f},
        {"sem tabela: a do time vermelho", vitima(0, 5), 0, 30, 1, 1, 150},
        {"sem tabela: a do time azul", vitima(1, 5), 1, 30, 1, 1, 60},
        {"infectado: a tabela padrao", infectado, 0, 30, 1, 1, 180},
        {"dinossauro: cabeca", forma0, 0, 30, 1, 1, 30 * 3.9f},
        {"dinossauro: perna pelo corpo", forma0, 4, 30, 1, 1, 30 * 0.9f},
        {"menos de um ponto vale um", vitima(1, 5), 2, 1, 1, 1, 1},
    };
    for (const Caso& c : casos) {
        const auto d = app::remote_shot_damage(s, w, c.p, c.parte, c.base, c.penetracao, c.auto_);
        ASSERT_TRUE(d) << c.nome;
        EXPECT_NEAR(*d, c.esperado, 1e-3) << c.nome;
    }
    // The T-Rex takes nothing from a bullet: no message at all.
    EXPECT_FALSE(app::remote_shot_damage(s, w, trex, 0, 30, 1, 1));
    EXPECT_FALSE(app::remote_shot_damage(s, w, trex, 1, 30, 1, 1));
}

// Whom the own bullet may hurt: an enemy, not a team mate (except in a mode where everyone is
// an enemy), and nobody under spawn protection; what it meets is sent, nothing else.
TEST_F(CombateOnline, TheBulletSparesTeamMatesAndTheSpawnProtected) {
    Saida saida;
    app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"},)"
                                       R"({"id":"p3","team":1,"name":"Bia"}])");
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    a.session->state = online::ClientState::Playing;
    // Each stands alone in a lane of his own, posed by his state frames.
    const auto estado = [](const char* id, float x) {
        net::StateEntry e;
        e.id = id;
        e.text = "103004";
        e.x = x;
        e.flag1 = true;
        return e;
    };
    for (int i = 0; i < 20; ++i) {
        a.session->apply_remote_state(estado("p2", 2));
        a.session->apply_remote_state(estado("p3", -2));
        quadro(a);
    }
    ASSERT_FALSE(a.session->players.at("p2").hitboxes.empty());
    ASSERT_FALSE(a.session->players.at("p3").hitboxes.empty());
    struct Caso {
        const char* nome;
        const char* modo;
        const char* alvo;
        float x;
        bool protegido;
        bool acerta;
    };
    for (const Caso c : {Caso{"inimigo", "dm", "p2", 2, false, true}, Caso{"companheiro", "dm", "p3", -2, false, false},
                         Caso{"inimigo protegido", "dm", "p2", 2, true, false},
                         Caso{"companheiro no royale", "royale", "p3", -2, false, true},
                         Caso{"protegido no royale", "royale", "p3", -2, true, false}}) {
        a.session->mode = c.modo;
        a.session->players.at(c.alvo).protected_until = c.protegido ? a.session->elapsed() + 60 : 0;
        saida.ler();
        saida.textos.clear();
        a.fire_shot({c.x, 1.2f, 8}, {0, 0, -1});
        saida.ler();
        std::vector<std::string> alvos;
        for (const lib::Json& m : saida.textos)
            if (lib::json_str(m, "t") == "hit") alvos.push_back(lib::json_str(m, "target"));
        EXPECT_EQ(alvos, c.acerta ? std::vector<std::string>{c.alvo} : std::vector<std::string>{}) << c.nome;
    }
}

// With KV_PREDICT the own bullets that add up to an enemy's health show him fallen at once,
// by the own hand, before the server says so; without it he stands until the server says.
TEST_F(CombateOnline, OwnBulletsPredictTheKillWithKvPredict) {
    for (const bool prever : {false, true}) {
        SCOPED_TRACE(prever);
        amb.set("KV_PREDICT", prever ? std::optional<std::string>("1") : std::nullopt);
        Saida saida;
        app::App a = chegada_online(saida, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
        ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
        a.session->state = online::ClientState::Playing;
        net::StateEntry e;
        e.id = "p2";
        e.text = "103004";
        e.x = 2;
        e.flag1 = true;
        for (int i = 0; i < 20; ++i) {
            a.session->apply_remote_state(e);
            quadro(a);
        }
        online::RemotePlayer& rui = a.session->players.at("p2");
        ASSERT_FALSE(rui.hitboxes.empty());
        int tiros = 0;
        for (; tiros < 20 && !rui.dead; ++tiros) a.fire_shot({2, 1.2f, 8}, {0, 0, -1});
        saida.ler();
        const std::size_t acertos = saida.contar("hit");
        ASSERT_GE(acertos, 1u);
        EXPECT_EQ(rui.dead, prever);
        if (prever) {
            EXPECT_EQ(rui.killer, "p1");
            EXPECT_EQ(rui.damage_window.size(), acertos);
            EXPECT_LT(tiros, 20);
        }
    }
}

// The head protection: used up once a life, cancelling by the draw against penetration over
// protect, never cancelling a blast, and cancelling everything inside its immune window.
TEST(DanoOnline, HeadProtectionRollBothWays) {
    world::World w = world::default_weapon();
    w.character_catalogue = *lib::parse_json(R"({"charas":[{"id":601001,"parts":{}}],
        "parts":{"900":{"protect":0.5,"protTime":2},"901":{"protect":1000,"protTime":2},"950":{"pen":0.5}}})");
    online::OnlineSession s;
    s.chara = "601001";
    s.parts = *lib::parse_json(R"({"Body":"950"})");
    const auto com_capacete = [&](const char* id, const char* peca) {
        online::RemotePlayer p;
        p.id = id;
        p.chara = "601001";
        p.parts = lib::Json{{"Head", peca}};
        s.players[id] = p;
    };
    weapon::WeaponDef rifle = weapon::builtin_rifle("m4a1").value();
    rifle.helmet = 0;
    weapon::WeaponDef granada = rifle;
    granada.explosion_kind = "frag";

    // Penetration 0.5 against protect 0.5: never cancelled, the protection used up.
    com_capacete("forte", "900");
    auto r = app::hit_avoid_roll(w, s, "forte", rifle, true, 1);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.helmet);
    r = app::hit_avoid_roll(w, s, "forte", rifle, true, 2);   // once a life
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.helmet);
    // Against protect 1000 nearly every draw cancels: whatever the draws, the one that does
    // starts the immune window, in which the next hit is cancelled without the protection.
    int canceladas = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
        com_capacete("duro", "901");
        r = app::hit_avoid_roll(w, s, "duro", rifle, true, i);
        EXPECT_TRUE(r.helmet);
        if (!r.cancelled) continue;
        ++canceladas;
        EXPECT_GT(s.players["duro"].protected_until, s.elapsed());
        const auto dentro = app::hit_avoid_roll(w, s, "duro", rifle, true, i);
        EXPECT_TRUE(dentro.cancelled);
        EXPECT_FALSE(dentro.helmet);
    }
    EXPECT_GE(canceladas, 7);
    // A blast uses the protection up and is never cancelled; a body hit never rolls.
    com_capacete("duro", "901");
    r = app::hit_avoid_roll(w, s, "duro", granada, true, 3);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.helmet);
    com_capacete("duro", "901");
    r = app::hit_avoid_roll(w, s, "duro", rifle, false, 3);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.helmet);
    // Unknown or dead: nothing.
    EXPECT_FALSE(app::hit_avoid_roll(w, s, "ninguem", rifle, true, 1).helmet);
}

// ---- Two players in one match of the local game server ------------------------------------

using teste::Cliente;

class DoisJogadores : public teste::ServidorLocalGl {
protected:
    DoisJogadores() : ServidorLocalGl("dois_jogadores") {}
    std::filesystem::path dir(const std::string& nome) {
        std::filesystem::create_directories(pasta.p / nome);
        return pasta.p / nome;
    }
    void quadro(app::App& a) { a.frame(*gl->r, 64, 48, 1.0f / 60); }
    // Frames of the App (and pumps of the other player) until `pronto`, in real time.
    bool ate(app::App& a, Cliente* outro, const std::function<bool()>& pronto, std::chrono::milliseconds d = 60s) {
        return teste::esperar_ate(
            [&] {
                quadro(a);
                if (outro) {
                    online::SessionAction x = outro->s.pump();
                    if (!std::holds_alternative<std::monostate>(x)) outro->acoes.push_back(std::move(x));
                }
                return pronto();
            },
            d);
    }
    // "ana" plays in the App and hosts a room with `extra` (equipped with `personagem` when
    // given); "rui", a plain session, joins it on the other side; both are in the loaded
    // match, spawned, past the spawn protection.
    void partida(const lib::Json& extra, const std::string& personagem_rui = {}) {
        ana = std::make_unique<app::App>(app::App::create(dir("ana"), 256, 0, "arena"));
        app::App& a = *ana;
        a.mode = app::AppMode::Online;
        a.session = online::connect_account(dir("ana_conta"), online::Account{"ana", "", "dev-ana"}, std::nullopt);
        ASSERT_TRUE(ate(a, nullptr, [&] { return a.session->state == online::ClientState::Lobby; }));
        lib::Json criar = a.session->create_room("arena");
        criar["room"]["roteiro"] = 0;
        for (const auto& [k, v] : extra.items()) criar["room"][k] = v;
        a.session->conn.send_json(criar);
        ASSERT_TRUE(ate(a, nullptr, [&] { return a.session->state == online::ClientState::Room; }));

        rui = std::make_unique<Cliente>();
        rui->s = online::connect_account(dir("rui"), online::Account{"rui", "", "dev-rui"}, std::nullopt);
        ASSERT_TRUE(rui->ate([&] { return rui->s.state == online::ClientState::Lobby; }));
        // A character is worn once bought: its first option (30 days) is its id and "1".
        if (!personagem_rui.empty()) {
            rui->enviar(lib::Json{{"t", "buy"}, {"goods", std::stoll(personagem_rui + "1")}});
            rui->enviar(lib::Json{{"t", "equip"}, {"item", personagem_rui}});
        }
        rui->enviar(lib::Json{{"t", "join"}, {"id", (*a.session->room)["id"]}});
        ASSERT_TRUE(rui->ate([&] { return rui->s.state == online::ClientState::Room; }));
        if (const lib::Json* b = lib::member(extra, "bots"))
            a.session->conn.send_json(lib::Json{{"t", "cfg"}, {"bots", *b}});
        ASSERT_TRUE(ate(a, rui.get(), [&] { return a.session->room && rui->s.room; }));
        a.session->conn.send_json(lib::Json{{"t", "start"}});

        // rui goes to the battle server as the frame would and loads nothing.
        ASSERT_TRUE(ate(a, rui.get(), [&] {
            for (auto& x : rui->acoes)
                if (auto* b = std::get_if<online::action::Battle>(&x)) {
                    rui->s.switch_server(b->target.address, b->target.ticket);
                    rui->acoes.clear();
                    break;
                }
            return std::any_of(rui->acoes.begin(), rui->acoes.end(),
                               [](const auto& x) { return std::holds_alternative<online::action::Start>(x); });
        }));
        rui->acoes.clear();
        rui->enviar(lib::Json{{"t", "acct"}});
        rui->s.state = online::ClientState::Playing;
        rui->enviar(lib::Json{{"t", "loaded"}});
        ASSERT_TRUE(ate(a, rui.get(), [&] {
            return a.match && a.match->world && a.match->player && a.session->state == online::ClientState::Playing &&
                   a.session->spawned && rui->s.spawned;
        })) << a.load_error;
        id_rui = rui->s.my_id;
        ASSERT_NE(a.session->team, rui->s.team);
    }
    // rui stands at `p` until ana's game shows him there, posed, and past his protection.
    bool rui_em(glm::vec3 p) {
        app::App& a = *ana;
        return ate(a, rui.get(), [&] {
            rui->em(p);
            const auto it = a.session->players.find(id_rui);
            if (it == a.session->players.end()) return false;
            const online::RemotePlayer& r = it->second;
            return r.visible && !r.posed_bones.empty() && !r.dead && a.session->elapsed() > r.protected_until &&
                   glm::distance(glm::vec3(r.pos[0], r.pos[1], r.pos[2]), p) < 0.05f;
        });
    }
    // ana turned towards a point, from where she stands.
    void olhar(glm::vec3 alvo) {
        physics::LocalPlayer& pl = *ana->match->player;
        const glm::vec3 d = alvo - app::eye_point(pl);
        pl.yaw = std::atan2(-d.x, -d.z);
        pl.pitch = std::atan2(d.y, std::hypot(d.x, d.z));
    }
    std::int64_t vida_rui() { return srv->jogo().vida(id_rui).value_or(-1); }

    std::unique_ptr<app::App> ana;
    std::unique_ptr<Cliente> rui;
    std::string id_rui;
};

// The knife, the own grenade and a crate the own shots blow up hurt the other player: the
// server takes each hit and both games hear of it.
TEST_F(DoisJogadores, KnifeGrenadeAndExplodingCrateHurtTheOtherPlayer) {
    ASSERT_NO_FATAL_FAILURE(partida(lib::Json{{"kills", 50}}));
    app::App& a = *ana;
    app::Match& m = *a.match;

    // The knife, one metre ahead.
    const glm::vec3 eu = m.player->mover.pos;
    const glm::vec3 perto = eu + glm::vec3(0, 0, -1.0f);
    ASSERT_TRUE(rui_em(perto));
    const auto faca = slot_de(a, [](const weapon::WeaponDef& w) { return w.melee; });
    ASSERT_TRUE(faca);
    a.switch_weapon(*faca);
    const std::int64_t antes = vida_rui();
    ASSERT_EQ(antes, 100);
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        m.player->mover.pos = eu;
        olhar(perto + glm::vec3(0, 1.2f, 0));
        rui->em(perto);
        a.input.fire_held = true;
        return vida_rui() < antes;
    }));
    a.input.fire_held = false;
    EXPECT_TRUE(rui->ate([&] { return rui->s.hp < 100; }));

    // The own grenade at his feet.
    const std::int64_t ferido = vida_rui();
    app::ExplosionParams nade = app::grenade_defaults();
    nade.kind = "frag";
    // The frag of her own loadout: the server judges the blast by that item's table.
    const auto granada = slot_de(a, [](const weapon::WeaponDef& w) {
        return w.class_name == "throw" && w.explosion_kind.value_or("frag") == "frag";
    });
    ASSERT_TRUE(granada);
    a.explode_grenade(perto + glm::vec3(0.5f, 0.1f, 0), true, nade, m.loadout[*granada].item);
    ASSERT_TRUE(ate(a, rui.get(), [&] { return vida_rui() < ferido || rui->s.dead; }));

    // Back after his death (or the grenade's), a crate that blows up beside him kills him.
    auto& quebraveis = m.world->scene.breakables;
    const auto caixa = std::find_if(quebraveis.begin(), quebraveis.end(), [](const scene::Breakable& b) {
        return std::any_of(b.stages.begin(), b.stages.end(), [](const scene::BreakStage& s) { return s.exp; });
    });
    ASSERT_NE(caixa, quebraveis.end());
    const std::size_t indice = static_cast<std::size_t>(caixa - quebraveis.begin());
    const glm::vec3 junto(caixa->centre.x + 1.5f, 0, caixa->centre.z);
    if (rui->s.dead || vida_rui() <= 0) {
        ASSERT_TRUE(rui->ate([&] { return !rui->s.dead && rui->s.hp == 100; }));
    }
    ASSERT_TRUE(rui_em(junto));
    const std::int64_t mortes = a.session->stats[id_rui].second;
    a.hit_breakable(indice, caixa->health);
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        rui->em(junto);
        return a.session->stats[id_rui].second > mortes;
    }));
    EXPECT_TRUE(rui->ate([&] { return rui->s.stats[id_rui].second > mortes; }));
    EXPECT_GT(a.session->stats[a.session->my_id].first, 0);
}

// A bot the server gives ana's game to run sees rui in the open and shoots him; rui wears
// the character he equipped in ana's game; leaving the match leaves nobody of it behind.
TEST_F(DoisJogadores, HostedBotShootsCharactersShowAndTheNextMatchStartsEmpty) {
    ASSERT_NO_FATAL_FAILURE(partida(lib::Json{{"kills", 50}, {"bots", {1, 0}}}, "601005"));
    app::App& a = *ana;
    ASSERT_EQ(a.session->team, 0);
    ASSERT_EQ(a.session->own_bots, (std::set<std::string>{"b1"}));

    // rui's own character in ana's game: a model of it was loaded, and he wears it.
    const online::RemotePlayer& r = a.session->players.at(id_rui);
    EXPECT_EQ(r.chara, "601005");
    const world::World& w = *a.match->world;
    const auto indice = w.character_model_index("601005", r.team, r.parts);
    ASSERT_TRUE(indice);
    EXPECT_TRUE(w.female_flags.at(*indice));
    ASSERT_TRUE(rui_em({0, 0, 0}));
    EXPECT_EQ(a.session->players.at(id_rui).model_index, *indice);

    // The bot finds him and hurts him.
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        rui->em({0, 0, 0});
        return std::any_of(rui->s.damage_taken.begin(), rui->s.damage_taken.end(),
                           [](const online::DamageTaken& d) { return d.from == "b1"; });
    }));
    EXPECT_LT(vida_rui(), 100);

    // Leaving drops the players of this match; the next one has only its own.
    ASSERT_TRUE(a.session->room);
    const lib::Json sala_velha = (*a.session->room)["id"];
    a.leave_match();
    EXPECT_TRUE(a.session->players.empty());
    EXPECT_TRUE(a.session->own_bots.empty());
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        return a.session->state == online::ClientState::Lobby || a.session->state == online::ClientState::Room;
    }));
    lib::Json criar = a.session->create_room("arena");
    criar["room"]["roteiro"] = 0;
    a.session->conn.send_json(criar);
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        return a.session->state == online::ClientState::Room && a.session->room && (*a.session->room)["id"] != sala_velha;
    }));
    a.session->conn.send_json(lib::Json{{"t", "start"}});
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        return a.match && a.match->world && a.session->state == online::ClientState::Playing && a.session->spawned;
    }));
    EXPECT_FALSE(a.session->players.contains(id_rui));
    EXPECT_FALSE(a.session->players.contains("b1"));
}

// In ana's game rui holds his weapon, whatever his state calls it: the code in either case
// or the item number find the model the match loaded; a weapon the match did not load is
// fetched once and held as soon as it arrives.
TEST_F(DoisJogadores, TheOtherPlayerHoldsHisWeaponWhateverItsName) {
    ASSERT_NO_FATAL_FAILURE(partida(lib::Json{{"kills", 50}}));
    app::App& a = *ana;
    app::Match& m = *a.match;
    const glm::vec3 ali = m.player->mover.pos + glm::vec3(0, 0, -3);
    olhar(ali + glm::vec3(0, 1, 0));
    const auto m4a1 = app::find_weapon_model(m, "103060");
    ASSERT_TRUE(m4a1 && std::get<2>(*m4a1)) << "the match loads the rifle every player starts with";
    // rui's body with the model `arma` at his right hand, in the scene of ana's last frame.
    const auto segura = [&](std::uint32_t arma) {
        const online::RemotePlayer& r = a.session->players.at(id_rui);
        bool corpo = false, na_mao = false;
        for (const gfx::SkinnedInstance& i : a.instance_list()) {
            corpo = corpo || (i.model == m.world_model_ids.at(r.model_index) && i.bones == r.palette);
            na_mao = na_mao || (i.model == arma && i.bones == std::vector<glm::mat4>{r.right_hand});
        }
        return corpo && na_mao;
    };
    for (const char* nome : {"m4a1", "M4A1", "103060"}) {
        rui->s.weapon = nome;
        ASSERT_TRUE(ate(a, rui.get(), [&] {
            rui->em(ali);
            return a.session->players.at(id_rui).weapon_text == nome && segura(*std::get<2>(*m4a1));
        })) << nome;
    }

    // The K-2 is no weapon of this match: asked once, held when it comes.
    srv->limpar_pedidos();
    rui->s.weapon = "103004";
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        rui->em(ali);
        const auto k2 = app::find_weapon_model(m, "103004");
        return k2 && std::get<2>(*k2) && segura(*std::get<2>(*k2));
    }));
    for (int i = 0; i < 30; ++i) {
        rui->em(ali);
        quadro(a);
    }
    EXPECT_EQ(m.weapons_asked, std::set<std::string>{"103004"});
    std::size_t buscas = 0;
    for (const auto& p : srv->pedidos()) buscas += p.alvo.find("K-2.q8s") != std::string::npos;
    EXPECT_EQ(buscas, 1u);
}

// ana buys a K-2 in the match and picks it as her primary in the swap window: the server
// takes the "equip" at once, but she and the match roster keep the M4A1 until her next
// life; after the server's spawn she holds the K-2, and the roster gives it to her.
TEST_F(DoisJogadores, SwappedPrimaryIsHeldAfterTheNextSpawn) {
    ASSERT_NO_FATAL_FAILURE(partida(lib::Json{{"kills", 50}}));
    app::App& a = *ana;
    app::Match& m = *a.match;
    const std::string eu = a.session->my_id;
    ASSERT_EQ(m.loadout.front().code, "m4a1");
    ASSERT_EQ(srv->jogo().arma(eu), "m4a1");
    const auto possui_k2 = [&]() -> bool { return std::ranges::count(a.owned_items(), std::string("k2")) > 0; };
    ASSERT_FALSE(possui_k2());
    a.session->conn.send_json(lib::Json{{"t", "buy"}, {"goods", 1030041}});
    ASSERT_TRUE(ate(a, rui.get(), possui_k2));

    // T opens the window; its catalogue offers the K-2 among the primaries.
    ASSERT_TRUE(a.on_key(plat::Tecla{0, plat::Codigo::KeyT, true, false, {}}));
    ASSERT_TRUE(m.weapon_swap.is_open());
    ASSERT_TRUE(ate(a, rui.get(), [&] { return m.weapon_swap.categories.has_value(); }));
    const auto& primarias = (*m.weapon_swap.categories)[0];
    const auto k2 = std::ranges::find_if(primarias, [](const troca::SwapEntry& e) { return e.item == 103004; });
    ASSERT_NE(k2, primarias.end());
    a.dispatch_command(fmt::format("sw:c:0:{}", k2 - primarias.begin()));
    a.dispatch_command("sw:ok");
    EXPECT_FALSE(m.weapon_swap.is_open());
    ASSERT_TRUE(m.weapon_swap.pending);
    // The server equips it now; the weapon waits, loaded, for the next life.
    ASSERT_TRUE(ate(a, rui.get(), [&] {
        const lib::Json* eq = lib::member(a.screens->context.account, "equip");
        return eq && lib::json_str(*eq, "1") == "k2" && !m.weapon_swap.weapons_rx && m.weapon_swap.delivered;
    }));
    for (int i = 0; i < 30; ++i) quadro(a);
    EXPECT_EQ(m.loadout.front().code, "m4a1");
    EXPECT_EQ(a.current_weapon_def()->code, "m4a1");
    EXPECT_EQ(srv->jogo().arma(eu), "m4a1");

    // Her own blast kills her; the server spawns her again.
    a.session->conn.send_json(lib::Json{{"t", "hit"}, {"target", eu}, {"from", eu}, {"dmg", 300}, {"w", "401001"}});
    ASSERT_TRUE(ate(a, rui.get(), [&] { return a.session->dead; }));
    EXPECT_EQ(m.loadout.front().code, "m4a1");
    ASSERT_TRUE(ate(a, rui.get(), [&] { return !a.session->dead && !m.own_dead; }));
    for (int i = 0; i < 5; ++i) quadro(a);
    EXPECT_FALSE(m.weapon_swap.pending);
    const std::string codigo = m.loadout.front().code;
    EXPECT_NE(codigo, "m4a1");
    EXPECT_EQ(m.loadout.front().name, "K-2");
    EXPECT_EQ(a.current_weapon_def()->code, codigo);
    EXPECT_EQ(srv->jogo().arma(eu), "k2");
}

// A frag grenade warns once it lies still within its indicator distance, own or an enemy's;
// flying, beyond that distance, a smoke or a team mate's give nothing.
TEST(AvisosDeGranada, LandedFragsWithinTheirDistance) {
    const auto granada = [](glm::vec3 pos, bool landed, bool own, bool hostile, std::string kind) {
        app::Projectile p;
        p.kind = 4;
        p.params.kind = std::move(kind);
        p.params.indicator_distance = 8;
        p.pos = pos;
        p.landed = landed;
        p.own = own;
        p.hostile = hostile;
        return p;
    };
    const std::vector<app::Projectile> lista{
        granada({0, 0, -4}, true, false, true, "frag"),    // ahead, 4 m: one warning
        granada({3, 0, 0}, true, true, false, "frag"),     // to the right, own
        granada({0, 0, -4}, false, false, true, "frag"),   // still flying
        granada({0, 0, -9}, true, false, true, "frag"),    // beyond 8 m
        granada({0, 0, 2}, true, false, false, "frag"),    // a team mate's
        granada({0, 0, 2}, true, false, true, "smoke"),
    };
    const glm::vec3 pe(0), olho(0, 1.6f, 0), direita(1, 0, 0), frente(0, 0, -1);
    const auto avisos = app::grenade_warnings(lista, pe, olho, direita, frente);
    ASSERT_EQ(avisos.size(), 2u);
    EXPECT_NEAR(avisos[0].first, 0, 1e-5);
    EXPECT_NEAR(avisos[0].second, std::hypot(4.0f, 1.6f), 1e-4);   // from the eye
    EXPECT_NEAR(avisos[1].first, std::numbers::pi_v<float> / 2, 1e-5);
}

// The touch "swap" control names where it goes: from the primary to the secondary, from
// anything else back to the primary.
TEST(RotuloDaTroca, NamesTheWeaponTheControlSwitchesTo) {
    const auto arma = [](std::string nome, std::uint8_t kind) {
        weapon::WeaponDef w;
        w.name = std::move(nome);
        w.kind = kind;
        return w;
    };
    const std::vector<weapon::WeaponDef> completo{arma("M4A1", 1), arma("Glock", 2), arma("Faca", 3)};
    const std::vector<weapon::WeaponDef> sem_pistola{arma("M4A1", 1), arma("Faca", 3)};
    const std::vector<weapon::WeaponDef> sem_primaria{arma("Glock", 2), arma("Faca", 3)};
    EXPECT_EQ(app::swap_label(completo, 0), "Glock");
    EXPECT_EQ(app::swap_label(completo, 1), "M4A1");
    EXPECT_EQ(app::swap_label(completo, 2), "M4A1");
    EXPECT_EQ(app::swap_label(completo, 9), "M4A1");
    EXPECT_EQ(app::swap_label(sem_pistola, 0), "M4A1");
    EXPECT_EQ(app::swap_label(sem_primaria, 0), "");
}

}  // namespace
