// The battle royale's models: the drop model of every kind of loot, the parachute canopy's
// geometry, the weapon names read from the catalogue, the loader started once, requests as
// loot comes near (one thread per path, three a frame, the 80 square), deliveries measured
// and queued for the upload; and real loads from the local service's pack.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "modos/royale.hpp"
#include "nucleo/trabalhadores.hpp"
#include "servico_teste.hpp"

namespace {

using online::LootEntry;

LootEntry loot(char k, std::string v, float x = 0, float z = 0, std::string id = "l") {
    LootEntry e;
    e.id = std::move(id);
    e.k = k;
    e.v = std::move(v);
    e.p = {x, 0, z};
    return e;
}

// Receives until `done` holds or 15 s passed (the loaders fetch from the local service).
template <class F>
bool receber_ate(online::RoyaleModels& m, F done) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < fim) {
        royale::receive(m, {}, {1e6f, 0, 1e6f});
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(RoyaleModelos, DropModelPaths) {
    const std::string p = "Object/cgame/BattleRoyal/";
    struct Case {
        char k;
        const char* v;
        std::optional<std::string> path;
    };
    for (const Case& c : std::initializer_list<Case>{
             {'a', "ar", p + "Magazine/Magazine_Assault_BRMode_Drop.q8s"},
             {'a', "smg", p + "Magazine/Magazine_SMG_BRMode_Drop.q8s"},
             {'a', "sr", p + "Magazine/Magazine_Sniper_BRMode_Drop.q8s"},
             {'a', "sg", p + "Magazine/Magazine_Shotgun_BRMode_Drop.q8s"},
             {'a', "hg", p + "Magazine/Magazine_Pistol_BRMode_Drop.q8s"},
             {'a', "AR", std::nullopt},
             {'a', "", std::nullopt},
             {'g', "407001", p + "Grenade/K-400_BRMode_Drop.q8s"},
             {'s', "", p + "Grenade/SmokeGrenade_BRMode_Drop.q8s"},
             {'m', "x", p + "HP_Box_Drop/HP_Box_Drop.q8s"},
             {'h', "1", p + "A_H_Helmet_BRMode_LV1_Drop/A_H_Helmet_BRMode_LV1_Drop.q8s"},
             {'h', "2", p + "A_H_Helmet_BRMode_LV2_Drop/A_H_Helmet_BRMode_LV2_Drop.Q8S"},
             {'h', "+3", p + "A_H_Helmet_BRMode_LV3_Drop/A_H_Helmet_BRMode_LV3_Drop.Q8S"},
             {'h', "4", p + "A_H_Helmet_BRMode_LV4_Drop/A_H_Helmet_BRMode_LV4_Drop.q8s"},
             {'h', "5", std::nullopt},
             {'h', "2a", std::nullopt},
             {'h', "", std::nullopt},
             {'h', "0", std::nullopt},
             {'v', "3", p + "Vest_BRMode_LV3_Drop/Vest_BRMode_LV3_Drop.q8s"},
             {'v', "-1", std::nullopt},
             {'w', "103059", p + "Weapon/AK47_BRMode_Drop.Q8S"},
             {'w', "202011", p + "Weapon/Beretta_BRMode_Drop.Q8S"},
             {'w', "202007", p + "Weapon/Glock18_BRMode_Drop.q8s"},
             {'w', "104026", p + "Weapon/Bizon_BRMode_Drop.q8s"},
             {'w', "103016", std::nullopt},
             {'w', "301080", std::nullopt},
             {'w', "abc", std::nullopt},
             {'x', "1", std::nullopt},
         })
        EXPECT_EQ(royale::loot_model_path(loot(c.k, c.v)), c.path) << c.k << " " << c.v;
    // Every folder of both tables, with its own extension.
    for (const royale::DropFolder& f : royale::kDropFoldersUpper)
        EXPECT_EQ(royale::loot_model_path(loot('w', std::to_string(f.item))),
                  fmt::format("{}Weapon/{}_BRMode_Drop.Q8S", p, f.name));
    for (const royale::DropFolder& f : royale::kDropFoldersLower)
        EXPECT_EQ(royale::loot_model_path(loot('w', std::to_string(f.item))),
                  fmt::format("{}Weapon/{}_BRMode_Drop.q8s", p, f.name));
}

TEST(RoyaleModelos, CanopyGeometry) {
    const chara::SkinnedModel m = royale::build_canopy();
    ASSERT_EQ(m.skeleton.names.size(), 1u);
    EXPECT_EQ(m.skeleton.names[0], "obj");
    ASSERT_EQ(m.materials.size(), 3u);
    EXPECT_EQ(m.materials[0].color, (std::array<std::uint16_t, 3>{204, 251, 165}));
    EXPECT_EQ(m.materials[2].color, (std::array<std::uint16_t, 3>{361, 290, 149}));
    EXPECT_EQ(m.materials[1].cull, 0);
    EXPECT_FALSE(m.materials[1].tex);
    EXPECT_TRUE(m.textures.empty());
    ASSERT_EQ(m.sub_meshes.size(), 3u);
    // Panels 0, 2, 6 / 1, 5, 7 / 3, 4; each two surfaces of 28 vertices and 36 triangles.
    const std::size_t panels[3] = {3, 3, 2};
    std::size_t up = 0, down = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const chara::SkinnedSubMesh& s = m.sub_meshes[k];
        EXPECT_EQ(s.material, k);
        EXPECT_EQ(s.palette, std::vector<std::uint16_t>{0});
        EXPECT_EQ(s.vertices.size(), panels[k] * 2 * 28 * chara::kSkinnedFloats);
        EXPECT_EQ(s.indices.size(), panels[k] * 2 * 36 * 3);
        for (std::uint16_t i : s.indices) EXPECT_LT(i, s.vertices.size() / chara::kSkinnedFloats);
        for (std::size_t v = 0; v < s.vertices.size(); v += chara::kSkinnedFloats) {
            const float* q = &s.vertices[v];
            (q[4] > 0 ? up : down) += 1;
            EXPECT_FLOAT_EQ(std::fabs(q[4]), 1);
            EXPECT_EQ((std::array<float, 4>{q[12], q[13], q[14], q[15]}), (std::array<float, 4>{1, 0, 0, 0}));
            // The front and back edges have no bulge: on the arc's radius.
            const float z = q[2];
            if (std::fabs(z + 1.305f) < 1e-4f || std::fabs(z - 1.595f) < 1e-4f) {
                EXPECT_NEAR(std::hypot(q[0], q[1] - 3.9f + 4.9032259f), 4.9032259f, 1e-4f);
            }
        }
    }
    EXPECT_EQ(up, 224u);
    EXPECT_EQ(down, 224u);
    // The first triangle of a surface: (a, a+1, a+7), then (a+1, a+8, a+7).
    const auto& ix = m.sub_meshes[0].indices;
    EXPECT_EQ((std::vector<std::uint16_t>(ix.begin(), ix.begin() + 6)), (std::vector<std::uint16_t>{0, 1, 7, 1, 8, 7}));
    const online::ModelBounds b = royale::model_bounds(m);
    EXPECT_NEAR(b[2], -1.305f, 1e-4f);
    EXPECT_NEAR(b[5], 1.595f, 1e-4f);
    // The side edges bulge (no scallop there) to about 4.9032259 + 0.32 at -0.775 rad.
    EXPECT_NEAR(b[0], -(4.9032259f + 0.32f) * std::sin(0.775f), 5e-3f);
    EXPECT_NEAR(b[3], -b[0], 1e-4f);
    EXPECT_GT(b[4], 3.9f + 0.32f);   // bulge and scallop rise above the top
    EXPECT_LT(b[4], 3.9f + 0.32f + 0.13f);
    // A model without vertices keeps the inverted box.
    const online::ModelBounds e = royale::model_bounds(chara::SkinnedModel{});
    EXPECT_EQ(e[0], std::numeric_limits<float>::max());
    EXPECT_EQ(e[3], -std::numeric_limits<float>::max());
}

TEST(RoyaleModelos, ItemNamesFromTheCatalogue) {
    const online::ItemNames n = royale::parse_item_names(R"({"weapons":[
        {"item":103059,"name":"AK-47"}, {"item":1.5,"name":"meio"}, {"item":"103004","name":"texto"},
        {"item":104004}, {"item":104010,"name":7}, 3, {"item":18446744073709551615,"name":"grande"},
        {"item":-5,"name":"negativo"}, {"item":103059,"name":"AK-47 Ouro"}]})");
    EXPECT_EQ(n, (online::ItemNames{{-5, "negativo"}, {103059, "AK-47 Ouro"}}));
    for (const char* bad : {"", "{", R"({"weapons":{}})", R"({"armas":[]})", "[]"})
        EXPECT_TRUE(royale::parse_item_names(bad).empty()) << bad;
}

// Two match starts in one session: one canopy, one plane request, one name loader; a path
// is asked for once, whatever the number of pieces of loot showing it.
TEST(RoyaleModelos, StartOnceAndRequestsNearLoot) {
    teste::ServicoTeste servico("royale_modelos_pedidos");
    online::RoyaleModels m;
    royale::request(m, "Item/Caixa_Municao.q8s");   // not started: nothing
    EXPECT_TRUE(m.requested.empty());
    royale::update(m, servico.cache);
    ASSERT_TRUE(m.config && m.model_tx && m.model_rx && m.names_rx);
    m.names_rx.reset();
    royale::update(m, servico.cache / "outra");
    EXPECT_EQ(*m.config, servico.cache);
    EXPECT_FALSE(m.names_rx);   // no second name loader
    ASSERT_EQ(m.uploads.size(), 1u);
    EXPECT_EQ(m.uploads[0].first, "chute");
    EXPECT_EQ(m.requested, (std::set<std::string>{std::string(royale::kPlaneModel)}));

    // Ten ammunition boxes of one class: one path. The 80 square: 79.9 on both axes is in,
    // 80.0 on one axis is out.
    std::map<std::string, LootEntry> l;
    for (int i = 0; i < 10; ++i) l.emplace(fmt::format("a{}", i), loot('a', "ar", 1, 1));
    l.emplace("h", loot('h', "1", 79.9f, -79.9f));
    l.emplace("v", loot('v', "1", 80.0f, 0));
    l.emplace("w", loot('w', "103016"));
    royale::receive(m, l, {0, 0, 0});
    const std::string caixa = *royale::loot_model_path(loot('a', "ar"));
    EXPECT_EQ(m.requested.size(), 2u);
    EXPECT_TRUE(m.requested.contains(caixa));
    royale::receive(m, l, {0, 0, 0});
    EXPECT_EQ(m.requested.size(), 3u);
    EXPECT_TRUE(m.requested.contains(*royale::loot_model_path(loot('h', "1"))));
    EXPECT_FALSE(m.requested.contains(*royale::loot_model_path(loot('v', "1"))));
    // The player moves: the vest comes within reach.
    royale::receive(m, l, {1, 0, 0});
    EXPECT_TRUE(m.requested.contains(*royale::loot_model_path(loot('v', "1"))));

    // At most three new paths a frame.
    std::map<std::string, LootEntry> cinco;
    for (const char* c : {"ar", "smg", "sr", "sg", "hg"}) cinco.emplace(c, loot('a', c));
    online::RoyaleModels n;
    royale::update(n, servico.cache);
    royale::receive(n, cinco, {0, 0, 0});
    EXPECT_EQ(n.requested.size(), 4u);
    royale::receive(n, cinco, {0, 0, 0});
    EXPECT_EQ(n.requested.size(), 6u);
    ASSERT_TRUE(trabalhadores::esperar(std::chrono::seconds(30)));
}

// Deliveries: a model is measured and queued for the upload; a failed load is dropped.
TEST(RoyaleModelos, DeliveriesMeasuredAndQueued) {
    online::RoyaleModels m;
    lib::Canal<online::RoyaleModelMsg> canal;
    m.model_tx = canal.sender();
    const auto tx = *m.model_tx;
    m.model_rx = std::move(canal);
    tx.send({"caiu", std::nullopt});
    tx.send({"copa", royale::build_canopy()});
    tx.send({"vazio", chara::SkinnedModel{}});
    royale::receive(m, {}, {0, 0, 0});
    ASSERT_EQ(m.uploads.size(), 2u);
    EXPECT_EQ(m.uploads[0].first, "copa");
    EXPECT_EQ(m.bounds.size(), 2u);
    EXPECT_FALSE(m.bounds.contains("caiu"));
    EXPECT_NEAR(m.bounds.at("copa")[5], 1.595f, 1e-4f);
    // Not started: nothing asked for, whatever the loot.
    royale::receive(m, {{"a", loot('a', "ar")}}, {0, 0, 0});
    EXPECT_TRUE(m.requested.empty());
}

// Against the pack: the weapon names arrive once, a model the pack has loads and is
// measured (the plane too), one it lacks is logged and never asked for again.
TEST(RoyaleModelos, LoadsFromThePack) {
    teste::ServicoTeste servico("royale_modelos_pacote");
    std::filesystem::create_directories(servico.cache);
    lib::open_log_file(servico.cache / "jogo.log");
    online::RoyaleModels m;
    royale::update(m, servico.cache / "c");
    royale::request(m, "Item/Caixa_Municao.q8s");
    ASSERT_TRUE(receber_ate(m, [&] { return !m.names_rx && m.bounds.contains("Item/Caixa_Municao.q8s"); }));
    EXPECT_GT(m.item_names.size(), 5u);
    // The box: 0.4 x 0.24 x 0.24 standing on its base.
    const online::ModelBounds b = m.bounds.at("Item/Caixa_Municao.q8s");
    EXPECT_NEAR(b[3] - b[0], 0.4f, 0.01f);
    EXPECT_NEAR(b[1], 0, 0.01f);
    EXPECT_NEAR(b[4], 0.24f, 0.01f);
    ASSERT_TRUE(trabalhadores::esperar(std::chrono::seconds(30)));
    royale::receive(m, {}, {0, 0, 0});
    // The plane, asked for by the start, arrives measured like any drop model.
    EXPECT_TRUE(m.bounds.contains(std::string(royale::kPlaneModel)));
    // A model the pack lacks: logged, no model, still counted as asked for and never again.
    const std::string falta = std::string(royale::kModelPrefix) + "Weapon/Nenhuma_BRMode_Drop.Q8S";
    royale::request(m, falta);
    ASSERT_TRUE(trabalhadores::esperar(std::chrono::seconds(30)));
    royale::receive(m, {}, {0, 0, 0});
    EXPECT_FALSE(m.bounds.contains(falta));
    EXPECT_TRUE(m.requested.contains(falta));
    std::size_t enviados = m.uploads.size();
    royale::request(m, falta);
    ASSERT_TRUE(trabalhadores::esperar(std::chrono::seconds(30)));
    royale::receive(m, {}, {0, 0, 0});
    EXPECT_EQ(m.uploads.size(), enviados);
    std::ifstream f(servico.cache / "jogo.log");
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find(fmt::format("royale: modelo {}: ", falta)), std::string::npos) << ss.str();
}

// A new game of the same session rebuilds the royale's record but keeps its models whole:
// nothing loads twice.
TEST(RoyaleModelos, KeptAcrossGames) {
    online::OnlineSession s;
    s.mode = "royale";
    s.my_id = "p1";
    online::RoyaleModels& m = s.royale.models;
    m.config = std::filesystem::path("c");
    m.requested.insert("p");
    m.handles["chute"] = 7;
    m.bounds["p"] = {0, 0, 0, 1, 1, 1};
    m.item_names[103059] = "AK-47";
    s.royale.loot["x"] = loot('a', "ar");
    royale::handle_message(s.royale, s, *lib::parse_json(R"({"t":"game","you":"p1","game":{"br":{"loot":[]}}})"), 1);
    EXPECT_TRUE(s.royale.loot.empty());
    const online::RoyaleModels& k = s.royale.models;
    EXPECT_TRUE(k.config);
    EXPECT_EQ(k.requested, std::set<std::string>{"p"});
    EXPECT_EQ(k.handles.at("chute"), 7u);
    EXPECT_TRUE(k.bounds.contains("p"));
    EXPECT_EQ(royale::loot_label(s.royale, loot('w', "103059")), "AK-47");
}
