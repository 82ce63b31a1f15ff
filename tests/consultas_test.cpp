// The frame's small queries: index wrapping, selectable slots, the stable slot order, the
// bow test, due sounds played, the weapon view's input, and the ray queries against the
// arena's walls.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "espera_teste.hpp"
#include "mundo/fp.hpp"
#include "mundo_teste.hpp"
#include "net_apoio.hpp"
#include "pasta_teste.hpp"

namespace {

const world::World& arena() {
    static const teste::ArenaTeste a("consultas", 64);
    return *a.world;
}

weapon::WeaponDef def(std::string code, std::uint8_t kind, std::string cls = "assultrifle") {
    weapon::WeaponDef w;
    w.code = std::move(code);
    w.kind = kind;
    w.class_name = std::move(cls);
    return w;
}

}  // namespace

TEST(Consultas, WrapIndexIsEuclidean) {
    struct Caso {
        std::int32_t v, n, r;
    };
    for (const Caso c : {Caso{-1, 5, 4}, {7, 5, 2}, {0, 5, 0}, {5, 5, 0}, {-10, 5, 0}, {-6, 5, 4}, {3, 1, 0}})
        EXPECT_EQ(app::wrap_index(c.v, c.n), c.r) << c.v << " mod " << c.n;
}

// Empty grenades are skipped; the slot in hand reads its own magazine, and a magazine that
// cannot be read counts as full.
TEST(Consultas, SelectableSlotsSkipEmptyThrownWeapons) {
    const std::vector<weapon::WeaponDef> l = {def("m4a1", 1), def("frag", 4, "throw"), def("smoke", 5, "throw"),
                                              def("flash", 6, "throw"), def("knife", 3, "knife")};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ammo = {{30, 90}, {0, 0}, {1, 0}};
    // In hand: the rifle. frag is empty, smoke has one, flash has no ammunition record.
    EXPECT_EQ(app::selectable_slots(l, 0, 30u, ammo), (std::vector<std::uint32_t>{0, 2, 3, 4}));
    // In hand: frag with one in the view, whatever its stored record says.
    EXPECT_EQ(app::selectable_slots(l, 1, 1u, ammo), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(app::selectable_slots(l, 2, 0u, ammo), (std::vector<std::uint32_t>{0, 3, 4}));
    EXPECT_EQ(app::selectable_slots(l, 1, std::nullopt, ammo), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(Consultas, SlotOrderIsStable) {
    const std::vector<weapon::WeaponDef> l = {def("b", 2), def("a", 1), def("c", 2), def("d", 1)};
    std::vector<std::uint32_t> slots = {0, 1, 2, 3};
    app::order_slots_by_number(slots, l);
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{1, 3, 0, 2}));
}

TEST(Consultas, BowByCodeOrItemNumber) {
    weapon::WeaponDef bow = def("Arco01", 1);
    bow.model = "Bow/arco.q8s";
    bow.item = 107001;
    EXPECT_TRUE(app::is_bow_named(bow, "arco01"));
    EXPECT_TRUE(app::is_bow_named(bow, "ARCO01"));
    EXPECT_TRUE(app::is_bow_named(bow, "107001"));
    EXPECT_FALSE(app::is_bow_named(bow, "107002"));
    EXPECT_FALSE(app::is_bow_named(bow, "arco"));
    bow.model = "bow/arco.q8s";   // the folder's case counts
    EXPECT_FALSE(app::is_bow_named(bow, "arco01"));
}

TEST(Consultas, Mat4MulIsColumnByColumn) {
    const glm::mat4 a = glm::translate(glm::rotate(glm::mat4(1), 0.3f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 3));
    const glm::mat4 b = glm::scale(glm::rotate(glm::mat4(1), -1.1f, glm::vec3(1, 0, 0)), glm::vec3(2, 1, 0.5f));
    const glm::mat4 got = app::mat4_mul(a, b), want = a * b;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-6f);
    EXPECT_NE(app::mat4_mul(a, b), app::mat4_mul(b, a));
}

// The due ones are played (the mixer logs each), the later ones stay in their order.
TEST(Consultas, DueSoundsArePlayedAndTheLaterOnesStayInOrder) {
    (void)arena();   // the service the mixer's loader asks for what it has not got
    lib::env::set("SDL_AUDIODRIVER", "dummy");
    lib::env::set("KV_SNDLOG", "");
    apoio::LogTemp log;
    // The mixer's loader threads write the sounds they fetch into its cache folder, and may
    // still do so once the mixer is gone: the folder goes only when they have all ended.
    teste::Pasta pasta("consultas_sons");
    struct EsperaOsSons {
        ~EsperaOsSons() { EXPECT_TRUE(teste::esperar_ate([] { return audio::live_threads() == 0; })); }
    } espera_os_sons;
    {
        audio::Mixer mixer = audio::Mixer::create(pasta.p);
        ASSERT_TRUE(mixer.has_output());
        std::vector<online::QueuedSound> list = {
            {"sound/a.wav", 1.0f}, {"sound/tarde.wav", 3.0f}, {"sound/b.wav", 2.0f}, {"sound/depois.wav", 2.5f}};
        app::play_due_sounds(list, 2.0f, mixer);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].path, "sound/tarde.wav");
        EXPECT_EQ(list[1].path, "sound/depois.wav");
        app::play_due_sounds(list, 2.4f, mixer);
        EXPECT_EQ(list.size(), 2u);
    }
    lib::env::unset("KV_SNDLOG");
    // "som-play <time> <name> <where> 2d"
    std::vector<std::string> tocados;
    for (const std::string& l : log.linhas("som-play ")) {
        std::istringstream campos(l);
        std::string som, tempo, nome;
        campos >> som >> tempo >> nome;
        tocados.push_back(nome);
    }
    EXPECT_EQ(tocados, (std::vector<std::string>{"sound/a.wav", "sound/b.wav"}));
}

// The first-person view's input of one frame: fire and the secondary attack only while alive;
// the swap, scoreboard and aim bytes pass whatever the player's state.
TEST(Consultas, ViewInputFlags) {
    struct Caso {
        const char* nome;
        input::InputSnapshot snap;
        bool chao, vivo;
        std::uint64_t bits;
    };
    input::InputSnapshot andando, atirando, mirando, trocando, placar, recarga;
    andando.strafe = 0.5f;
    atirando.fire = true;
    mirando.aim_toggle = true;
    trocando.swap = true;
    placar.scoreboard = true;
    recarga.reload = true;
    const Caso casos[] = {
        {"parado no chao", {}, true, true, fp::kInputOnGround},
        {"andando no ar", andando, false, true, fp::kInputMoving},
        {"atirando", atirando, true, true, fp::kInputOnGround | fp::kInputFire},
        {"atirando morto", atirando, true, false, fp::kInputOnGround},
        {"mirando", mirando, false, true, fp::kInputSecondary | fp::kInputAimToggle},
        {"mirando morto", mirando, false, false, fp::kInputAimToggle},
        {"troca", trocando, false, false, fp::kInputSwap},
        {"placar", placar, false, true, fp::kInputScoreboard},
        {"recarga morto", recarga, false, false, fp::kInputReload},
    };
    for (const Caso& c : casos) EXPECT_EQ(app::view_input_flags(c.snap, c.chao, c.vivo), c.bits) << c.nome;
}

TEST(Consultas, TextsAndRooms) {
    std::vector<std::string> texts;
    app::collect_text(texts, "um");
    app::collect_text(texts, "dois");
    EXPECT_EQ(texts, (std::vector<std::string>{"um", "dois"}));

    const std::vector<lib::Json> rooms = {{{"n", "a"}, {"pw", true}}, {{"n", "b"}}, {{"n", "c"}, {"pw", false}},
                                          {{"n", "d"}, {"pw", 1}},    {{"n", "e"}}, lib::Json("nao objeto")};
    EXPECT_EQ(app::all_rooms(rooms).size(), rooms.size());
    auto open = app::open_rooms(rooms, 3);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ((*open[0])["n"], "b");
    EXPECT_EQ((*open[1])["n"], "c");
    EXPECT_EQ((*open[2])["n"], "d");   // only a true "pw" hides a room
    EXPECT_EQ(app::open_rooms(rooms, 0).size(), 0u);
    EXPECT_EQ(app::open_rooms(rooms, 99).size(), 5u);
}

// The arena's west wall stands from x = -20 to -19.5.
TEST(Consultas, RayQueriesOnTheArena) {
    const world::World& w = arena();
    EXPECT_TRUE(app::clear_line(w, {-19.48f, 1, 5}, {-19.52f, 1, 5}));   // 0.04 apart, through the wall face
    EXPECT_FALSE(app::clear_line(w, {-18, 1, 5}, {-21, 1, 5}));
    EXPECT_TRUE(app::clear_line(w, {-15, 1, 5}, {-17, 1, 6}));
    // The limit stops 0.05 short of the target: a target on the wall's face is in sight.
    EXPECT_TRUE(app::clear_line(w, {-15, 1, 5}, {-19.5f, 1, 5}));

    const auto hit = app::world_raycast(w, {-15, 1, 5}, {-1, 0, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_FALSE(app::world_raycast(w, {-15, 1, 5}, {-1, 0, 0}, 4.4f));
    // The callback the posing takes answers the same hit's distance.
    const online::RayCast ray = app::world_raycast(w);
    EXPECT_NEAR(ray({-15, 1, 5}, {-1, 0, 0}, 10).value_or(-1), 4.5f, 1e-3f);
    EXPECT_FALSE(ray({-15, 1, 5}, {-1, 0, 0}, 4.4f));

    // The royale's probe: with no loot from 2 m above the point straight down.
    const online::RoyaleState royale;
    EXPECT_NEAR(app::ground_probe(royale, w, {0, 5, 0}).value_or(-99), 0.0f, 1e-3f);
    EXPECT_NEAR(app::ground_probe(royale, w, {6, 5, -10}).value_or(-99), 0.3f, 1e-3f);   // the low step
    EXPECT_NEAR(app::ground_probe(royale, w, {6, 0.1f, -10}).value_or(-99), 0.3f, 1e-3f);  // just under its top
    EXPECT_FALSE(app::ground_probe(royale, w, {1000, 5, 1000}));
}

// A muzzle flash comes from a named effect of a weapon that shoots: not from a melee weapon,
// nor from one of class "throw", nor from an entry without an effect name.
TEST(Consultas, KeepFireEffect) {
    fx::WeaponFx com;
    com.fireEffect = "fx_fogo";
    struct Caso {
        std::optional<fx::WeaponFx> entrada;
        std::string classe;
        bool melee;
        bool fica;
    };
    for (const Caso& c : {Caso{com, "assultrifle", false, true}, Caso{com, "throw", false, false},
                          Caso{com, "knife", true, false}, Caso{fx::WeaponFx{}, "assultrifle", false, false},
                          Caso{std::nullopt, "assultrifle", false, false}}) {
        weapon::WeaponDef w = def("x", 1, c.classe);
        w.melee = c.melee;
        const auto r = app::keep_fire_effect(c.entrada, w);
        EXPECT_EQ(r.has_value(), c.fica) << c.classe << " " << c.melee;
        if (r) {
            EXPECT_EQ(r->fireEffect, "fx_fogo");
        }
    }
}

// The weapon names of the other players whose fire sound is not known yet, as they spell
// them, in the table's order: empty names left out, a name held twice collected twice.
TEST(Consultas, MissingWeaponNames) {
    std::map<std::string, online::RemotePlayer> jogadores;
    for (const auto& [id, arma] : std::initializer_list<std::pair<std::string, std::string>>{
             {"a", "M4A1"}, {"b", ""}, {"c", "K-2"}, {"d", "k-2"}, {"e", "103004"}})
        jogadores[id].weapon_text = arma;
    const std::map<std::string, std::string, std::less<>> sons{{"m4a1", "s1"}, {"103004", "s2"}};
    EXPECT_EQ(app::missing_weapon_names(jogadores, sons), (std::vector<std::string>{"K-2", "k-2"}));
    EXPECT_TRUE(app::missing_weapon_names({}, sons).empty());
}

// The team list: the players of one side who spawned or died, each with his weapon's name
// among the world's, his kills, whether he is the one watched, and his health shown for the
// own side (not in the royale) or when the room's observers see it.
TEST(Consultas, TeamRoster) {
    const world::World& w = arena();
    online::OnlineSession s;
    s.team = 1;
    s.mode = "elim";
    const auto jogador = [&](std::string id, std::int32_t time, bool visto, bool morto, std::string arma) {
        online::RemotePlayer& p = s.players[id];
        p.name = "N" + id;
        p.team = time;
        p.visible = visto;
        p.dead = morto;
        p.hp = 70;
        p.weapon_text = std::move(arma);
    };
    jogador("a", 1, true, false, std::to_string(w.primary.item));
    jogador("b", 1, false, true, "sem_arma");
    jogador("c", 1, false, false, "");   // not spawned yet
    jogador("d", 0, true, false, "");
    s.stats["b"] = {3, 1};
    espectador::SpectateTarget alvo;
    alvo.target = "b";
    auto linhas = app::team_roster(s, 1, w, alvo, false);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].name, "Na");
    EXPECT_EQ(linhas[0].weapon, w.primary.name);
    EXPECT_EQ(linhas[0].kills, 0u);
    EXPECT_TRUE(linhas[0].show_hp);
    EXPECT_FALSE(linhas[0].is_target);
    EXPECT_EQ(linhas[1].name, "Nb");
    EXPECT_EQ(linhas[1].weapon, "");
    EXPECT_EQ(linhas[1].kills, 3u);
    EXPECT_TRUE(linhas[1].dead);
    EXPECT_TRUE(linhas[1].is_target);
    // The other side's health only with the observers' rule; in the royale, nobody's without it.
    linhas = app::team_roster(s, 0, w, alvo, false);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_FALSE(linhas[0].show_hp);
    EXPECT_TRUE(app::team_roster(s, 0, w, alvo, true)[0].show_hp);
    s.mode = "royale";
    EXPECT_FALSE(app::team_roster(s, 1, w, alvo, false)[0].show_hp);
}
