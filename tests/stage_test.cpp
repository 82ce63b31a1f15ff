// Stage loading and breakables against the in-process local service and its content pack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <set>

#include "cidade.hpp"
#include "estagio.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

// A rule for how the local service answers a path. The tests give exact paths or ones ending in
// "*", and use status 0 for a rule that only delays the answer.
servico::Regra rule(std::string path, int status, int delay_ms = 0) {
    servico::Regra r;
    r.caminho = std::move(path);
    r.status = status;
    r.atraso_ms = delay_ms;
    return r;
}

// One service and a fresh content cache per test; the cache folder is unique per process.
class Stage : public ::testing::Test {
protected:
    void SetUp() override {
        local.emplace("stage");
        // A borrowed pointer into local, valid until TearDown resets it. Clients made inside a
        // test body are gone by then.
        service = local->servico.get();
        cache = local->cache;
    }
    void TearDown() override { local.reset(); }

    // Tests that count requests or compare arrival orders pass a new sub for each load, so that
    // the content is asked for again instead of coming from the cache of an earlier client.
    content::ContentClient client(const std::string& sub = "c") { return local->cliente(sub); }

    // The progress lines are kept beside the result, so a failed load still shows how far it got
    // before the error.
    struct Loaded {
        std::expected<scene::Scene, std::string> scene;
        std::vector<std::string> lines;
    };
    // max_texture comes back as the "s" value of the texture requests, which is why the tests look
    // for "512" there.
    Loaded load(content::ContentClient& c, const std::string& map, std::uint32_t max_texture = 512) {
        Loaded out;
        out.scene = scene::load_stage(c, map, max_texture, [&](std::string l) { out.lines.push_back(std::move(l)); });
        return out;
    }

    std::optional<teste::ServicoTeste> local;
    servico::Servico* service = nullptr;
    fs::path cache;
};

// Every value of a Scene that a load produces, as bytes: equal loads give equal texts.
template <class T>
void put(std::string& out, const T& v) {
    // T must hold its values directly. A type with a pointer inside, such as a string, would add
    // an address that differs between equal loads, so strings are appended as text instead.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
void put_list(std::string& out, const std::vector<T>& v) {
    // The size goes first so that items cannot move between neighbouring lists unseen: {1},{2,3}
    // and {1,2},{3} would otherwise give the same bytes.
    put(out, v.size());
    if (!v.empty()) out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}
void put_grid(std::string& out, const physics::CollisionGrid& g) {
    put_list(out, g.triangles);
    put_list(out, g.boxes);
}
// The order of materials, meshes and triangles is part of the text, so two scenes with the same
// parts in another order differ. That is what the arrival-order test depends on. A new Scene field
// goes unnoticed by the comparisons until it is added here.
std::string digest(const scene::Scene& s) {
    std::string out;
    for (const auto& m : s.materials) {
        // "-" stands for a missing name, and the bars keep the texture and lightmap names apart.
        out += m.tex.value_or("-") + "|" + m.lux.value_or("-") + "|";
        put(out, m.cull);
        put(out, m.color);
        put(out, m.alpha);
        put(out, m.blend);
    }
    for (const auto* list : {&s.meshes, &s.sky_meshes})
        for (const auto& m : *list) {
            put_list(out, m.vertices);
            put_list(out, m.indices);
            put(out, m.material);
            put(out, m.visibility);
        }
    put_grid(out, s.walk_grid);
    put_grid(out, s.shot_grid);
    if (s.hit_grid) put_grid(out, *s.hit_grid);
    for (const auto& t : s.terrain_grids) {
        put(out, t.terrain);
        put_grid(out, t.grid);
    }
    for (const auto& sp : s.spawns) put(out, sp);
    for (const auto& b : s.breakables) {
        out += b.id;
        // The empty range {9, 9} stands in for a missing one, so that having no range still leaves
        // its mark in the text.
        for (const auto& r : {b.shot_range, b.walk_range, b.hit_range}) put(out, r.value_or(scene::GridRange{9, 9}));
        for (const auto& st : b.stages)
            for (const auto* list : {&st.solid_triangles, &st.collision_triangles, &st.walk_triangles})
                for (const auto& t : *list) put(out, t);
    }
    for (const auto& [name, img] : s.textures) {
        out += name;
        put(out, img.width);
        put_list(out, img.pixels);
    }
    put(out, s.default_spawn);
    return out;
}

std::size_t breakable_named(const scene::Scene& s, const std::string& id) {
    for (std::size_t i = 0; i < s.breakables.size(); ++i)
        if (s.breakables[i].id == id) return i;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and the caller goes on with index 0.
    ADD_FAILURE() << "sem quebravel " << id;
    return 0;
}

// The query pairs of a logged request target, decoded enough to read "path" and "s".
std::map<std::string, std::string> query_of(const std::string& target) {
    // Values stay encoded just as they were logged, which is why callers look paths up through
    // content::form_encode. A target without "?" gives an empty map.
    std::map<std::string, std::string> out;
    auto q = target.find('?');
    if (q == std::string::npos) return out;
    std::string rest = target.substr(q + 1);
    std::size_t at = 0;
    // The test is <= so that a trailing "&" ends cleanly: for "a=1&" the second round starts at 4,
    // the size of the string, reads an empty pair, skips it and stops.
    while (at <= rest.size()) {
        auto amp = rest.find('&', at);
        std::string pair = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        auto eq = pair.find('=');
        // The pair splits at its first "=", so "a=b=c" gives "b=c" for a. A pair without "=" is
        // dropped, and a repeated key keeps its last value.
        if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return out;
}

// ---- Stage document ------------------------------------------------------------------------

TEST(StageDoc, EntityFieldsFallBackAllOrNothing) {
    auto root = lib::parse_json(R"({"entities":[
        {"kind":"prop","res":"a","pos":[1,2],"scale":[2,2,"x"],"id":null},
        {"kind":"prop","res":"b","pos":[1,2,3,9],"scale":[2,3,4],"obj":"Glass_X","id":7},
        {"kind":"prop","pos":[1,2,3]},
        {"kind":"Prop","res":"c"},
        {"kind":"respawn","team":2.0},
        {"kind":"respawn","team":2,"pos":[1,2,3]},
        {"kind":"respawn","team":-1},
        {"kind":"respawn","team":18446744073709551615},
        {"kind":"respawn","team":"2"}]})");
    ASSERT_TRUE(root);
    auto doc = scene::parse_stage_doc(*root);
    // Of the four prop-like entities two survive: one has no "res", and "Prop" does not match
    // because the kind is case-sensitive.
    ASSERT_EQ(doc.props.size(), 2u);
    // Two numbers are too few for a position, so the whole vector falls back to zero instead of
    // keeping the 1 and the 2. The other prop has four numbers, of which the first three count.
    EXPECT_EQ(doc.props[0].pos, glm::vec3(0));
    EXPECT_EQ(doc.props[0].transform, (tvx::Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));  // bad scale: 1
    EXPECT_EQ(doc.props[0].id, "");
    EXPECT_FALSE(doc.props[0].obj);
    EXPECT_EQ(doc.props[1].pos, glm::vec3(1, 2, 3));
    // The matrix is stored by columns: the scale sits at 0, 5 and 10 and the position at 12 to 14.
    EXPECT_EQ(doc.props[1].transform[0], 2);
    EXPECT_EQ(doc.props[1].transform[5], 3);
    EXPECT_EQ(doc.props[1].transform[10], 4);
    EXPECT_EQ((std::array{doc.props[1].transform[12], doc.props[1].transform[13], doc.props[1].transform[14]}),
              (std::array{1.f, 2.f, 3.f}));
    // A numeric id becomes text, so breakables can be looked up by strings such as "7".
    EXPECT_EQ(doc.props[1].id, "7");
    EXPECT_EQ(doc.props[1].obj, "Glass_X");
    std::vector<std::int64_t> teams;
    for (const auto& s : doc.spawns) teams.push_back(s.team);
    // Only a whole number that fits in 64 signed bits counts as a team. 2.0, the huge value and
    // the string "2" all become 0, but their spawns are kept, and -1 is let through.
    EXPECT_EQ(teams, (std::vector<std::int64_t>{0, 2, -1, 0, 0}));
    EXPECT_EQ(doc.spawns[1].x, 1);
    EXPECT_EQ(doc.spawns[1].z, 3);
    // The document has no stage entry, yet the result is still an object that can be read without
    // a check.
    EXPECT_TRUE(doc.stage.is_object());
}

// Yaw 0 faces -z, and forward is (-sin yaw, -cos yaw). The identity leaves +z where it is, so its
// yaw is half a turn, and the table expects it with the minus sign although +pi would face the
// same way.
TEST(StageDoc, SpawnYawFacesWhereTheRotationTurnsPlusZ) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* quat;
        float yaw;
    };
    for (const auto& c : std::vector<Case>{
             {"null", 0},                                // no rotation: faces -z
             {"[0,0,0,1]", -std::numbers::pi_v<float>},  // identity: faces +z
             {"[0,0,0]", 0},                             // too short: as if absent
             {"[0,1,0,0]", 0},                           // half turn about y: -z again
             {"[\"x\",0,0,1]", -std::numbers::pi_v<float>},
         }) {
        // A JSON null goes in as a null pointer, which is how a spawn without a rotation reaches
        // spawn_yaw.
        auto q = lib::parse_json(c.quat);
        ASSERT_TRUE(q);
        EXPECT_NEAR(scene::spawn_yaw(q->is_null() ? nullptr : &*q), c.yaw, 1e-6) << c.quat;
    }
    // A quarter turn about y turns +z into +x: forward (-sin yaw, -cos yaw) is +x.
    auto quarter = lib::Json::array({0, h, 0, h});
    // Half of the 90 degree turn goes into the quaternion, so its y and w are both sqrt(0.5). The
    // result is compared through its direction, which holds whatever full turns the angle
    // contains.
    const float yaw = scene::spawn_yaw(&quarter);
    EXPECT_NEAR(-std::sin(yaw), 1, 1e-6);
    EXPECT_NEAR(-std::cos(yaw), 0, 1e-6);
}

// "b" is used by the world and the sky but asked for once. "t" is a lightmap in one material and a
// texture in another, and the single request must treat it as a texture.
TEST(StageDoc, TextureRequestsAreSortedOnceAndTexturesWinOverLightmaps) {
    std::vector<malha::MeshMaterial> world(3), sky(1);
    world[0].tex = "b";
    world[0].lux = "t";
    world[1].tex = "t";
    world[2].lux = "a";
    sky[0].tex = "b";
    auto reqs = scene::texture_requests(world, sky);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].name, "a");
    EXPECT_TRUE(reqs[0].lightmap);
    EXPECT_EQ(reqs[1].name, "b");
    EXPECT_EQ(reqs[2].name, "t");
    EXPECT_FALSE(reqs[2].lightmap);
}

// The map name decides which loading rules apply, so the spelling of its case must not matter. An
// empty name counts as an ordinary map.
TEST(StageDoc, Cv3ListIgnoresCase) {
    EXPECT_TRUE(scene::is_cv3_map("PORTO_CV3"));
    EXPECT_TRUE(scene::is_cv3_map("usina_cv3"));
    EXPECT_FALSE(scene::is_cv3_map("arena"));
    EXPECT_FALSE(scene::is_cv3_map(""));
}

// ---- Loading the arena ---------------------------------------------------------------------

TEST_F(Stage, ArenaProgressLinesInOrder) {
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "mapa arena: cenario arena/mundo",
                           "7 objetos (6 modelos)",  // props share models; a missing one still counts
                           "colisao: 267 triangulos; tiro: 326; 4 materiais de terreno; 4 quebraveis",
                           "11 texturas",  // one lightmap among them; the unsized retry succeeds
                           "pronto: 11 materiais, 26 blocos de desenho",
                       }));
}

TEST_F(Stage, FailedCollisionModelsAreReportedAndTheLoadGoesOn) {
    // Rebuilds the address the client will ask for: the hash covers the whole query, so each
    // combination of parameters has its own path and needs its own rule.
    auto asset_path = [](const content::Pairs& pairs) {
        return "/a/mesh/" + content::asset_hash("mesh?" + content::asset_query("mesh", pairs));
    };
    // The hero model is refused both with cv=2 and plain, because a load whose first request fails
    // goes on to the plain one and would still find the model.
    for (const auto& pairs : {content::Pairs{{"path", "arena/heroi"}, {"cv", "2"}},
                              content::Pairs{{"path", "arena/heroi"}}, content::Pairs{{"path", "arena/acerto"}}})
        service->regra(rule(asset_path(pairs), 404));
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    // The five usual lines plus one for each failed model. The hero line comes before the object
    // count and the hit line after it, so the order of the steps shows too.
    ASSERT_EQ(r.lines.size(), 7u);
    EXPECT_TRUE(r.lines[1].starts_with("Col_Hero: ")) << r.lines[1];
    EXPECT_EQ(r.lines[2], "7 objetos (6 modelos)");
    EXPECT_TRUE(r.lines[3].starts_with("Col_Hit: ")) << r.lines[3];
    // Without a hero model every drawn world and prop triangle walks, light volume included.
    EXPECT_EQ(r.lines[4], "colisao: 338 triangulos; tiro: 326; 0 materiais de terreno; 4 quebraveis");
    EXPECT_FALSE(r.scene->hit_grid);
}

TEST_F(Stage, Cv3MapsAskForTheirOwnModelsAndRouteTrianglesByTheirRules) {
    auto c = client();
    auto plain = load(c, "arena");
    ASSERT_TRUE(plain.scene) << plain.scene.error();
    // Forgets the requests of the arena load, which serves only as the baseline, so that the tries
    // below belong to the second map.
    service->limpar_pedidos();
    auto fresh = client("cv3");
    auto r = load(fresh, "porto_cv3");
    ASSERT_TRUE(r.scene) << r.scene.error();
    EXPECT_TRUE(r.scene->cv3_map);
    EXPECT_FALSE(plain.scene->cv3_map);
    std::map<std::string, std::vector<std::string>> tries;  // model path -> queries in order
    for (const auto& p : service->pedidos())
        if (p.alvo.starts_with("/a/mesh/")) {
            auto q = query_of(p.alvo);
            // Turns each request into a short label such as "rs cv3", or an empty text for a plain
            // one, in the order the service saw them.
            tries[q["path"]].push_back((q.count("rs") ? "rs " : "") + (q.count("cv") ? "cv" + q["cv"] : ""));
        }
    // The pack has no cv3 variant of these models, so the load steps down from the most specific
    // query to the plain one. The lists fix that order.
    EXPECT_EQ(tries[content::form_encode("arena/mundo")], (std::vector<std::string>{"rs cv3", "cv3", ""}));
    EXPECT_EQ(tries[content::form_encode("arena/heroi")], (std::vector<std::string>{"cv3", ""}));
    EXPECT_EQ(tries[content::form_encode("arena/acerto")], (std::vector<std::string>{"cv3", ""}));
    EXPECT_EQ(tries[content::form_encode("arena/vidro")], std::vector<std::string>{"rs cv2"});  // props as anywhere
    // The 90 m lamp leaves the shot grid; hit-model parts other than the bush and the leaves walk.
    EXPECT_EQ(plain.scene->shot_grid.triangle_count() - r.scene->shot_grid.triangle_count(), 12u);
    EXPECT_GT(r.scene->walk_grid.triangle_count(), plain.scene->walk_grid.triangle_count());
    EXPECT_EQ(r.scene->meshes.size(), plain.scene->meshes.size());  // drawn either way
}

TEST_F(Stage, FailuresThatEndTheLoad) {
    auto c = client();
    auto missing = load(c, "nao_ha");
    ASSERT_FALSE(missing.scene);
    // The document itself was not found, so the load stopped before its first progress line.
    EXPECT_TRUE(missing.lines.empty());
    for (const char* map : {"sem_mundo", "sem_estagio"}) {
        auto r = load(c, map);
        ASSERT_FALSE(r.scene);
        // A document without a world and one without a stage end in the same error.
        EXPECT_EQ(r.scene.error(), "mapa sem world");
        EXPECT_TRUE(r.lines.empty());
    }
    auto broken = load(c, "quebrado");
    ASSERT_FALSE(broken.scene);
    EXPECT_TRUE(broken.scene.error().starts_with("JSON invalido")) << broken.scene.error();
    // Here the document is fine but every model is refused. Losing the world model ends the load
    // after its first line, whereas the hero and hit models above could fail and the load went on.
    service->regra(rule("/a/mesh/*", 500));
    auto no_world = load(c, "patio");
    ASSERT_FALSE(no_world.scene);
    EXPECT_EQ(no_world.lines, std::vector<std::string>{"mapa patio: cenario mapas/patio/chao"});
}

// A document nested to the JSON depth limit loads like its plain form; one level more is
// refused with the depth error before anything is built.
TEST_F(Stage, DocumentNestedPastTheDepthLimitIsRefused) {
    auto c = client();
    auto plain = load(c, "patio");
    ASSERT_TRUE(plain.scene) << plain.scene.error();
    auto limit = load(c, pacote::PATIO_NO_LIMITE);
    ASSERT_TRUE(limit.scene) << limit.scene.error();
    // Being equal to the plain map shows that the deep part was read and ignored, not that it cut
    // the document short.
    EXPECT_EQ(digest(*limit.scene), digest(*plain.scene));
    auto past = load(c, pacote::PATIO_ALEM_DO_LIMITE);
    ASSERT_FALSE(past.scene);
    EXPECT_TRUE(past.scene.error().starts_with(
        fmt::format("JSON aninhado demais: mais de {} niveis", lib::JSON_PROFUNDIDADE_MAX)))
        << past.scene.error();
    EXPECT_TRUE(past.lines.empty());
}

TEST_F(Stage, LargeMapLoadsAndItsStairsAreClimbed) {
    auto c = client();
    auto city = load(c, pacote::CIDADE_CODIGO);
    ASSERT_TRUE(city.scene) << city.scene.error();
    const scene::Scene& s = *city.scene;
    EXPECT_GE(s.shot_grid.triangle_count(), 100000u);
    // Without collision models both grids are filled from the same drawn triangles, so their
    // counts must match.
    EXPECT_EQ(s.walk_grid.triangle_count(), s.shot_grid.triangle_count());   // no collision models
    ASSERT_EQ(s.spawns.size(), 16u);
    for (const auto& sp : s.spawns) {
        // The ray starts 1 m above the spawn so that a point lying exactly on the floor still has
        // the floor below it.
        const auto h = s.walk_grid.raycast({sp.x, sp.y + 1, sp.z}, {0, -1, 0}, 3);
        ASSERT_TRUE(h);
        EXPECT_NEAR(h->point.y, 0, 1e-2);
        EXPECT_EQ(sp.yaw, 0);   // facing the door
    }
    // From the foot of the flight in the building at (20, 20), walking towards -z: ten
    // 0.3 m steps up to the first floor, 3 m up.
    physics::Mover m({25, 0, 20.5f});
    // 200 steps of 1/60 s give the walker about 3.3 s. Ending at 3 m shows it climbed the flight
    // and stayed on the upper floor, and z below 14.5 shows it covered more than 6 m from its
    // start at 20.5.
    for (int i = 0; i < 200; ++i) m.step(s.walk_grid, {0, 0, -1}, 6.695f, 1.0f / 60, 0.2f);
    EXPECT_NEAR(m.pos.y, 3, 0.02);
    EXPECT_LT(m.pos.z, 14.5f);
}

TEST_F(Stage, SpawnsTeamsAndYaw) {
    auto c = client();
    auto arena = load(c, "arena");
    ASSERT_TRUE(arena.scene) << arena.scene.error();
    const auto& spawns = arena.scene->spawns;
    ASSERT_EQ(spawns.size(), 16u);
    // The first eight spawns belong to team 0 and the rest to team 1. The second group is compared
    // by absolute value because -pi and +pi are the same heading.
    for (std::size_t i = 0; i < spawns.size(); ++i) {
        EXPECT_EQ(spawns[i].team, i < 8 ? 0 : 1);
        if (i < 8)
            EXPECT_EQ(spawns[i].yaw, 0);  // no "quat": faces -z
        else
            EXPECT_NEAR(std::fabs(spawns[i].yaw), std::numbers::pi_v<float>, 1e-6);  // identity: faces +z
    }
    // The map names no default spawn of its own in this check: the position is that of the first
    // spawn, with yaw 0.
    EXPECT_EQ(arena.scene->default_spawn, (std::array<float, 4>{spawns[0].x, spawns[0].y, spawns[0].z, 0}));
    auto patio = load(c, "patio");
    ASSERT_TRUE(patio.scene) << patio.scene.error();
    ASSERT_EQ(patio.scene->spawns.size(), 1u);
    EXPECT_NEAR(std::fabs(patio.scene->spawns[0].yaw), std::numbers::pi_v<float>, 1e-6);  // identity: faces +z
}

TEST_F(Stage, EachModelAndTextureIsRequestedOnceAndTheUnsizedRetryIsUsed) {
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    std::map<std::string, std::vector<std::string>> sizes;  // path -> the "s" of each request
    for (const auto& p : service->pedidos()) {
        if (!p.alvo.starts_with("/a/tex/")) continue;
        auto q = query_of(p.alvo);
        // A request without a size is recorded as an empty text, which tells the retry apart from
        // the sized request.
        sizes[q["path"]].push_back(q.count("s") ? q["s"] : "");
    }
    // Without this an empty log would let the loop below pass with nothing checked.
    ASSERT_FALSE(sizes.empty());
    for (const auto& [path, list] : sizes) {
        if (path == content::form_encode(pacote::TEXTURA_SEM_TAMANHO))
            EXPECT_EQ(list, (std::vector<std::string>{"512", ""})) << path;
        else
            EXPECT_EQ(list, std::vector<std::string>{"512"}) << path;
    }
    // As many paths as textures means that nothing requested was lost on the way into the scene,
    // the retried one included.
    EXPECT_EQ(sizes.size(), r.scene->textures.size());
    const auto& unsized = r.scene->textures.at(pacote::TEXTURA_SEM_TAMANHO);
    EXPECT_EQ(unsized.width, 128u);  // the plain answer is the larger one
    std::set<imagem::Formato> formats;
    for (const auto& [name, img] : r.scene->textures) {
        // Pixels are held as four bytes each. The width is widened first so that the product is
        // not computed in 32 bits.
        EXPECT_EQ(img.pixels.size(), std::size_t{img.width} * img.height * 4) << name;
        if (name.ends_with(".png")) formats.insert(imagem::Formato::Png);
        if (name.ends_with(".jpg")) formats.insert(imagem::Formato::Jpeg);
        if (name.ends_with(".webp")) formats.insert(imagem::Formato::Webp);
    }
    EXPECT_EQ(formats.size(), 3u);

    // Models too: one request for a model shared by three props; three tries for a missing one.
    std::map<std::string, int> meshes;
    // Counts requests per model whatever their other parameters, so a 1 also says that the first
    // form of the query was answered.
    for (const auto& p : service->pedidos())
        if (p.alvo.starts_with("/a/mesh/")) ++meshes[query_of(p.alvo)["path"]];
    EXPECT_EQ(meshes[content::form_encode("arena/caixa")], 1);
    EXPECT_EQ(meshes[content::form_encode("props/arena/bloco")], 1);
    EXPECT_EQ(meshes[content::form_encode("props/arena/nao_existe")], 3);
}

TEST_F(Stage, FailedTexturesGiveOneLineEachAndNoEntry) {
    auto c = client();
    service->regra(rule("/a/tex/*", 404));
    auto r = load(c, "patio");
    ASSERT_TRUE(r.scene) << r.scene.error();
    EXPECT_TRUE(r.scene->textures.empty());
    std::vector<std::string> failed;
    // Cuts each line at the colon, since what follows is the reason for the failure and not part
    // of what is compared.
    for (const auto& l : r.lines)
        if (l.starts_with("textura ")) failed.push_back(l.substr(0, l.find(':')));
    EXPECT_EQ(failed,
              (std::vector<std::string>{"textura arena/caixa.png", "textura textures/patio/brilho.webp",
                                        "textura textures/patio/caixa.png", "textura textures/patio/chao.png"}));
    // Missing textures do not end the load; it still reports that it is ready.
    EXPECT_TRUE(r.lines.back().starts_with("pronto: "));
}

TEST_F(Stage, SameSceneWhateverTheArrivalOrder) {
    auto first = client("a");
    auto calm = load(first, "arena");
    ASSERT_TRUE(calm.scene) << calm.scene.error();
    std::set<std::string> paths;
    // The query is cut off so that one rule covers every request for the path, and the set keeps
    // one copy of each.
    for (const auto& p : service->pedidos()) paths.insert(p.alvo.substr(0, p.alvo.find('?')));
    // A fixed seed gives the same delays on every run, from 0 to 39 ms, so a failure can be
    // repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 2; ++round) {
        service->limpar_regras();
        for (const auto& p : paths) service->regra(rule(p, 0, static_cast<int>(rng() % 40)));
        auto c = client("r" + std::to_string(round));
        auto shaken = load(c, "arena");
        ASSERT_TRUE(shaken.scene) << shaken.scene.error();
        EXPECT_EQ(shaken.lines, calm.lines);
        // Compared inside EXPECT_TRUE so that a failure does not print two long strings of raw
        // bytes.
        EXPECT_TRUE(digest(*shaken.scene) == digest(*calm.scene)) << "round " << round;
    }
}

// ---- Breakables and the world ray cast -----------------------------------------------------
const glm::vec3 kPlusZ(0, 0, 1), kMinusZ(0, 0, -1);

// Distance of the nearest hit of a horizontal ray in one grid, or -1.
float grid_hit(const physics::CollisionGrid& g, glm::vec3 from, glm::vec3 dir = kPlusZ) {
    // The reach is 50, so -1 also means that the nearest surface lies farther away than that. No
    // real hit can have a negative distance.
    auto h = g.raycast(from, dir, 50);
    return h ? h->distance : -1.f;
}

TEST_F(Stage, ShotPassesTheGlassPaneOnceAndStopsAtTheWallBehind) {
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    const std::size_t pane = breakable_named(*r.scene, "vidro");
    EXPECT_TRUE(r.scene->breakables[pane].glass);
    auto hit = r.scene->raycast({0, 1, -10}, kMinusZ);
    ASSERT_TRUE(hit.hit);
    // The distance runs from the start of the shot, not from the pane it went through: from z =
    // -10 to z = -19.5 is 9.5.
    EXPECT_NEAR(hit.hit->distance, 9.5f, 1e-4);  // the wall's inner face at z = -19.5
    EXPECT_NEAR(hit.hit->point.z, -19.5f, 1e-4);
    ASSERT_EQ(hit.passed.size(), 1u);  // both faces of the pane, one record
    EXPECT_NEAR(hit.passed[0].distance, 4.975f, 1e-4);
    // Broken, the pane no longer shows up at all.
    EXPECT_EQ(r.scene->damage_breakable(pane, 10), std::vector<std::uint32_t>{1});
    auto after = r.scene->raycast({0, 1, -10}, kMinusZ);
    ASSERT_TRUE(after.hit);
    EXPECT_TRUE(after.passed.empty());
    EXPECT_NEAR(after.hit->distance, 9.5f, 1e-4);
    // Into open sky: nothing blocks.
    EXPECT_FALSE(r.scene->raycast({0, 1, 0}, glm::vec3(0, 1, 0)).hit);
}

TEST_F(Stage, DamageStagesMoveForwardOnly) {
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    auto& s = *r.scene;
    const std::size_t crate = breakable_named(s, "7");
    const auto& b = s.breakables[crate];
    ASSERT_EQ(b.stages.size(), 3u);
    EXPECT_EQ(b.health, 100);
    EXPECT_FALSE(b.glass);
    EXPECT_EQ(b.stages[1].fx, "faisca");
    EXPECT_FALSE(b.stages[1].exp);
    EXPECT_EQ(b.stages[2].fx, "explosao");
    EXPECT_TRUE(b.stages[2].exp);
    EXPECT_NEAR(b.centre.x, 8, 1e-5);
    EXPECT_NEAR(b.centre.y, 0.5, 1e-5);
    EXPECT_NEAR(b.centre.z, 14, 1e-5);
    const glm::vec3 eye(8, 0.5f, 10);
    // The crate is centred on z = 14 and its near face is at 13.5, 3.5 m from the eye.
    EXPECT_NEAR(s.raycast(eye, kPlusZ).hit->distance, 3.5f, 1e-4);

    struct Step {
        float total;
        std::vector<std::uint32_t> entered;
        std::uint32_t stage;
        float damage;
    };
    // The argument is the total damage so far, not an addition. 50 enters stage 1; a lower total
    // of 20 is stored but the stage stays at 1; 150 is held to the health of 100 and enters stage
    // 2.
    for (const auto& st : std::vector<Step>{{10, {}, 0, 10}, {50, {1}, 1, 50}, {20, {}, 1, 20}, {150, {2}, 2, 100}}) {
        EXPECT_EQ(s.damage_breakable(crate, st.total), st.entered) << st.total;
        EXPECT_EQ(b.stage, st.stage) << st.total;
        EXPECT_EQ(b.damage, st.damage) << st.total;
    }
    // Hidden: neither shots nor walking meet it.
    auto through = s.raycast(eye, kPlusZ);
    // Something farther off may still be hit, so the check asks only that the crate's face at 3.5
    // m is gone.
    EXPECT_TRUE(!through.hit || through.hit->distance > 3.6f);
    EXPECT_NE(grid_hit(s.walk_grid, eye), 3.5f);
    // Both stages at once when the damage jumps past them.
    s.reset_breakables();
    // A total that is not a number counts as full damage: the crate goes through both stages and
    // its damage reads 100.
    EXPECT_EQ(s.damage_breakable(crate, std::nanf("")), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(b.damage, 100);
}

TEST_F(Stage, ResetBringsStageZeroBackWithoutGrowingTheGrids) {
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    auto& s = *r.scene;
    const std::size_t crate = breakable_named(s, "7"), pane = breakable_named(s, "vidro");
    const glm::vec3 eye(8, 0.5f, 10);
    const float walk_before = grid_hit(s.walk_grid, eye);
    EXPECT_NEAR(walk_before, 3.5f, 1e-4);
    std::array<std::size_t, 3> sizes{};
    // Goes through every stage and back twenty times. A reset that added the triangles again
    // instead of reusing their places would pass the ray checks but make the grids larger each
    // time.
    for (int cycle = 0; cycle < 20; ++cycle) {
        s.damage_breakable(crate, 50);
        s.damage_breakable(crate, 100);
        s.damage_breakable(pane, 10);
        s.reset_breakables();
        EXPECT_EQ(s.breakables[crate].stage, 0u);
        EXPECT_EQ(s.breakables[crate].damage, 0);
        EXPECT_NEAR(s.raycast(eye, kPlusZ).hit->distance, 3.5f, 1e-4);
        EXPECT_NEAR(grid_hit(s.walk_grid, eye), walk_before, 1e-4);
        EXPECT_EQ(s.raycast({0, 1, -10}, kMinusZ).passed.size(), 1u);
        const std::array<std::size_t, 3> now{s.shot_grid.triangles.size(), s.walk_grid.triangles.size(),
                                             s.hit_grid ? s.hit_grid->triangles.size() : 0};
        // The first cycle only records the sizes, so whatever growth it brings is accepted; from
        // the second on they must stay the same.
        if (cycle > 0) {
            EXPECT_EQ(now, sizes) << "cycle " << cycle;
        }
        sizes = now;
    }
}

TEST_F(Stage, LightVolumeStageKeepsItsWalkingCollision) {
    auto c = client();
    auto r = load(c, "arena");
    ASSERT_TRUE(r.scene) << r.scene.error();
    auto& s = *r.scene;
    const std::size_t lamp = breakable_named(s, "luz");
    const glm::vec3 eye(-8, 0.5f, -4);
    EXPECT_EQ(s.damage_breakable(lamp, 25), std::vector<std::uint32_t>{1});
    // The broken stage has nothing solid to draw into the shot grid, but its collision box is
    // kept, so walking and shooting give different answers at the same spot.
    EXPECT_TRUE(s.breakables[lamp].stages[1].solid_triangles.empty());
    EXPECT_NEAR(grid_hit(s.walk_grid, eye), 3.5f, 1e-4);  // its collision box still stands
    ASSERT_TRUE(s.hit_grid);
    EXPECT_NEAR(grid_hit(*s.hit_grid, eye), 3.5f, 1e-4);
    // The box stands 3.5 m ahead for the walker, so a shot must either meet nothing or stop beyond
    // 3.6.
    auto shot = s.raycast(eye, kPlusZ);  // a light volume stops no bullet
    EXPECT_TRUE(!shot.hit || shot.hit->distance > 3.6f);
}

TEST_F(Stage, BrokenPropLeavesNoInvisibleWallOnAMapWithoutCollisionModel) {
    auto c = client();
    auto r = load(c, "patio");
    ASSERT_TRUE(r.scene) << r.scene.error();
    auto& s = *r.scene;
    // This map has neither a hit model nor terrain, so walking uses the drawn triangles, and
    // breaking the crate has to take them out of the walk grid too.
    EXPECT_FALSE(s.hit_grid);
    EXPECT_TRUE(s.terrain_grids.empty());
    const std::size_t crate = breakable_named(s, "c2");
    const glm::vec3 eye(-3, 0.5f, -3);
    EXPECT_NEAR(grid_hit(s.walk_grid, eye), 2.5f, 1e-4);
    EXPECT_EQ(s.damage_breakable(crate, 100), (std::vector<std::uint32_t>{1, 2}));
    // With the crate gone nothing else stands within 50 m along this ray, hence exactly -1.
    EXPECT_EQ(grid_hit(s.walk_grid, eye), -1.f);
    s.reset_breakables();
    EXPECT_NEAR(grid_hit(s.walk_grid, eye), 2.5f, 1e-4);
    // A class with health but no stages is a breakable that never changes.
    const std::size_t empty = breakable_named(s, "vazia");
    EXPECT_TRUE(s.breakables[empty].stages.empty());
    EXPECT_NEAR(s.breakables[empty].centre.z, -6, 1e-5);
    EXPECT_TRUE(s.damage_breakable(empty, 5).empty());
    // Setting stage 0 where there are no stages must leave the shape alone. It is still met 2.5 m
    // from z = -9.
    s.set_breakable_stage(empty, 0);
    EXPECT_NEAR(grid_hit(s.shot_grid, {0, 0.5f, -9}), 2.5f, 1e-4);
}

// ---- Hand-built scenes -----------------------------------------------------------------

// A 2 m x 2 m wall square to the ray along -z at depth z (two triangles).
std::vector<scene::Triangle> wall_at(float z) {
    // The tests shoot at x = 0, y = 1, which lies on the diagonal the two triangles share. Both
    // can be met at the same distance, and the wall must still count once.
    return {{{-1, 0, z}, {1, 0, z}, {1, 2, z}}, {{-1, 0, z}, {1, 2, z}, {-1, 2, z}}};
}

// Adds a wall to the shot grid; as a glass breakable when asked.
void add_wall(scene::Scene& s, float z, bool glass) {
    // The range runs from the grid's size before the wall to its size after it, so nothing else
    // may be added between the two.
    scene::GridRange r{s.shot_grid.triangles.size(), 0};
    for (const auto& t : wall_at(z)) s.shot_grid.add_triangle(t.a, t.b, t.c);
    r.end = s.shot_grid.triangles.size();
    if (!glass) return;
    scene::Breakable b;
    b.shot_range = r;
    b.glass = true;
    b.health = 1;
    b.stages.resize(1);
    // Stage 0 keeps its own copy of the triangles, which is what a reset puts back.
    b.stages[0].solid_triangles = wall_at(z);
    // placed needs one entry per stage, so the two lists must be resized together.
    b.placed.resize(1);
    s.breakables.push_back(std::move(b));
}

// A terrain grid stops no shot by itself; it tells which kind of surface lies at a hit. A test
// therefore adds a wall at the same depth for the shot to meet.
void add_terrain(scene::Scene& s, std::int32_t n, float z) {
    scene::TerrainGrid t;
    t.terrain = n;
    for (const auto& tri : wall_at(z)) t.grid.add_triangle(tri.a, tri.b, tri.c);
    s.terrain_grids.push_back(std::move(t));
}

TEST(SceneRay, AtMostThreePanesAreRecordedAndTheFourthBlocks) {
    scene::Scene s;
    // Five panes at distances 2 to 6. The first three are recorded, the one at 5 stops the shot,
    // and the last is never reached.
    for (float z : {-2.f, -3.f, -4.f, -5.f, -6.f}) add_wall(s, z, true);
    auto hit = s.raycast({0, 1, 0}, kMinusZ);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.hit->distance, 5, 1e-4);
    ASSERT_EQ(hit.passed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(hit.passed[i].distance, 2 + static_cast<float>(i), 1e-4);
}

// A pass-through surface in front never lets the wall behind it through.
TEST(SceneRay, SurfacesLetShotsThroughByTerrainNumber) {
    struct Case {
        std::int32_t terrain;
        bool cv3;
        bool passes;
    };
    // Number 11 is the row that depends on the map: it blocks on an ordinary one and lets the shot
    // through on a cv3 one.
    for (const auto& c : std::vector<Case>{{17, false, true},
                                           {31, false, true},
                                           {35, false, true},
                                           {34, false, false},
                                           {11, false, false},
                                           {11, true, true},
                                           {2, true, false}}) {
        scene::Scene s;
        s.cv3_map = c.cv3;
        add_wall(s, -2, false);
        add_wall(s, -6, false);
        add_terrain(s, c.terrain, -2);
        // The rear wall gets terrain 2, which blocks under both rule sets, so a shot that passes
        // the front one ends at 6 and records one surface, while a blocked shot ends at 2 with
        // none.
        add_terrain(s, 2, -6);
        auto hit = s.raycast({0, 1, 0}, kMinusZ);
        ASSERT_TRUE(hit.hit);
        EXPECT_NEAR(hit.hit->distance, c.passes ? 6.f : 2.f, 1e-4) << c.terrain << " cv3 " << c.cv3;
        EXPECT_EQ(hit.passed.size(), c.passes ? 1u : 0u);
    }
    // No terrain grid at all: every surface blocks.
    scene::Scene bare;
    add_wall(bare, -2, false);
    EXPECT_NEAR(bare.raycast({0, 1, 0}, kMinusZ).hit->distance, 2, 1e-4);
}

TEST(SceneRay, PassThroughHitsCloserThanFifteenCentimetresCountOnce) {
    scene::Scene s;
    // Two pass-through surfaces 10 cm apart, at 2 and 2.1. Both let the shot on, but the second is
    // too close to the first to get a record of its own, and the nearer distance is kept.
    add_terrain(s, 17, -2);
    add_terrain(s, 31, -2.1f);
    add_wall(s, -2, false);
    add_wall(s, -2.1f, false);
    auto hit = s.raycast({0, 1, 0}, kMinusZ);
    EXPECT_FALSE(hit.hit);  // nothing behind: open sky
    ASSERT_EQ(hit.passed.size(), 1u);
    EXPECT_NEAR(hit.passed[0].distance, 2, 1e-4);
}

TEST(SceneBreakable, RisingThresholdsAreEnteredTogether) {
    scene::Scene s;
    add_wall(s, -2, true);
    auto& b = s.breakables[0];
    // add_wall makes a pane of glass. Turning that off makes the ray stop at it, and a health of
    // 100 lets the damage values read as percentages.
    b.glass = false;
    b.health = 100;
    b.stages.resize(3);
    b.placed.resize(3);
    // A stage is entered once the share of health left has fallen to its r, and the walk ends at
    // the first stage not yet due. At 50 the share is 0.5, above 0.2, so the 0.8 stage behind is
    // not looked at. At 80 it is 0.2, which opens the first and then the second.
    b.stages[1].r = 0.2f;
    b.stages[2].r = 0.8f;
    EXPECT_TRUE(s.damage_breakable(0, 50).empty());  // ratio 0.5: the 0.2 stage stops the walk
    EXPECT_EQ(s.damage_breakable(0, 80), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(s.damage_breakable(0, -10).empty());  // stages never go back
    // The total is stored as given even below zero, while the stage stays where it was.
    EXPECT_EQ(b.damage, -10);
    EXPECT_EQ(b.stage, 2u);
    // An empty stage leaves nothing to hit.
    EXPECT_FALSE(s.raycast({0, 1, 0}, kMinusZ).hit);
    // Only a reset leads back to stage 0, and the wall is then hit at its old distance.
    s.reset_breakables();
    EXPECT_NEAR(s.raycast({0, 1, 0}, kMinusZ).hit->distance, 2, 1e-4);
    EXPECT_EQ(s.shot_grid.triangles.size(), 18u);  // stage 0 came back in place
}

}  // namespace
