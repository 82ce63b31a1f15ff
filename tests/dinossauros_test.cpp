// The escape mode's content in the pack, read by the game's own loaders through the local
// service: the four dinosaurs as whole skinned models (skeleton with "Pivot_Camera" at the
// eye height of their kind, drawn parts, decoded hides) whose clip packs hold the third- and
// first-person clips the game asks for, every one bound to the skeleton and moving it; and
// the three dinosaur maps as the server loads them, with six escape points each on open,
// walkable floor and spawns for both sides.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>
#include <nlohmann/json.hpp>

#include "dinossauros.hpp"
#include "jogo/estado.hpp"
#include "mapas_dino.hpp"
#include "pacote_servico.hpp"
#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"

namespace {

// The model's z-up axes turned into the game's y-up ones.
const glm::mat4 kDeZParaY(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 0, 1));

std::vector<glm::mat4> pose(const anim::Skeleton& e, const anim::BoundClip* clip, float t) {
    std::vector<glm::mat4> mundo;
    anim::pose_clip(e, kDeZParaY, clip, t, clip, t, {}, mundo);
    return mundo;
}

bool tem_clipe(const std::vector<anim::SharedClip>& l, std::string_view fim) { return anim::find_clip_by_suffix(l, fim) != nullptr; }

}  // namespace

TEST(Dinossauros, EveryKindLoadsWholeWithItsCameraBoneAndClips) {
    teste::ServicoTeste local{"dinossauros"};
    auto client = local.cliente();
    // The eye heights of the kinds (the T-Rex's about its 3.8 m).
    const float olhos[] = {1.4f, 1.4f, 1.4f, 3.8f};
    const std::array<std::pair<const char*, const char*>, 4> ataques3{
        {{"/Up_Attack_A.q8a", "/Up_Attack_B.q8a"}, {"/Up_Escape_Attack_A.q8a", "/Up_Escape_Attack_B.q8a"},
         {"/Up_Attack_A.q8a", "/Up_Attack_B.q8a"}, {"/Up_Attack_1.q8a", "/Up_Attack_2.q8a"}}};
    const std::array<std::pair<const char*, const char*>, 4> ataques1{
        {{"/Attack_A.q8a", "/Attack_B.q8a"}, {"/Escape_Attack_A.q8a", "/Escape_Attack_B.q8a"},
         {"/Attack_A.q8a", "/Attack_B.q8a"}, {"/Attack1.q8a", "/Attack2.q8a"}}};
    for (std::size_t k = 0; k < pacote::DINOSSAUROS.size(); ++k) {
        const auto& d = pacote::DINOSSAUROS[k];
        SCOPED_TRACE(d.nome);
        auto m = chara::load_skinned_model(client, pacote::modelo_dinossauro(d.pasta), 512);
        ASSERT_TRUE(m) << m.error();
        EXPECT_GE(m->sub_meshes.size(), 3u);
        ASSERT_FALSE(m->materials.empty());
        for (const auto& mat : m->materials) {
            ASSERT_TRUE(mat.tex);
            const auto t = m->textures.find(*mat.tex);
            ASSERT_NE(t, m->textures.end()) << *mat.tex;
            EXPECT_GT(t->second.width, 0u);
        }
        const auto pivo = m->skeleton.find("Pivot_Camera");
        ASSERT_TRUE(pivo);
        const auto bind = pose(m->skeleton, nullptr, 0);
        // The T-Rex's camera sits higher than its eye, keeping its big skull low in the view.
        EXPECT_NEAR(bind[*pivo][3].y, olhos[k], olhos[k] * (k == 3 ? 0.2f : 0.08f));
        // The feet stand on the ground, the head forward (-z).
        EXPECT_NEAR(bind[*m->skeleton.find("R Foot")][3].y, 0, 0.1f * olhos[k]);
        EXPECT_LT(bind[*m->skeleton.find("Head")][3].z, bind[*m->skeleton.find("Pelvis")][3].z);

        const auto tres = anim::fetch_clips(client, pacote::clipes_dinossauro(d.pasta), "3pv/");
        const auto um = anim::fetch_clips(client, pacote::clipes_dinossauro(d.pasta), "1pv/");
        for (const char* c : {"/Low_Stand_Idle.q8a", "/Low_Stand_MoveFront.q8a", "/Low_Stand_Move_Front.q8a",
                              "/Low_Stand_WalkBackLeft.q8a",
                              "/Low_JumpStart.q8a", "/Stand_DeathFrontA1.q8a", ataques3[k].first, ataques3[k].second})
            EXPECT_TRUE(tem_clipe(tres, c)) << c;
        for (const char* c : {"/AttackIdle.q8a", "/Move_AttackIdle.q8a", ataques1[k].first, ataques1[k].second})
            EXPECT_TRUE(tem_clipe(um, c)) << c;
        EXPECT_FALSE(tem_clipe(um, "/Low_Stand_Idle.q8a"));
        std::size_t mortes = 0;
        for (const auto& c : tres) {
            const auto b = anim::bind_clip(c, m->skeleton);
            for (const auto& t : c->tracks) EXPECT_TRUE(m->skeleton.find(t.bone)) << c->name << " " << t.bone;
            EXPECT_GT(b.duration, 0) << c->name;
            mortes += lib::to_lower(c->name).find("death") != std::string::npos;
        }
        EXPECT_EQ(mortes, 4u);
        // The attack (a bite, or the sting's spit) opens the jaw at some point of its clip;
        // the death lays the body down.
        const auto mordida = anim::bind_clip(anim::find_clip_by_suffix(um, ataques1[k].second), m->skeleton);
        const auto boca = *m->skeleton.find("Jaw");
        float abertura = 0;
        for (float u = 0.1f; u < 1.0f; u += 0.1f) {
            const auto aberta = pose(m->skeleton, &mordida, mordida.duration * u);
            abertura = std::max(abertura, glm::length(glm::vec3(aberta[boca][1]) - glm::vec3(bind[boca][1])));
        }
        EXPECT_GT(abertura, 0.1f);
        const auto queda = anim::bind_clip(anim::find_clip_by_suffix(tres, "/Stand_DeathLeftA1.q8a"), m->skeleton);
        const auto caido = pose(m->skeleton, &queda, queda.duration);
        const auto pelve = *m->skeleton.find("Pelvis");
        EXPECT_LT(caido[pelve][3].y, bind[pelve][3].y * 0.5f);
    }
}

TEST(Dinossauros, MapsHaveSixEscapePointsOnOpenFloorAndBothSidesSpawns) {
    const auto texto = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "static/game/mission_objs.json");
    ASSERT_TRUE(texto);
    const auto doc = lib::parse_json(*texto);
    ASSERT_TRUE(doc && doc->is_object());
    std::set<std::string> nomes;
    for (const char* codigo : pacote::MAPAS_DINOSSAURO) {
        SCOPED_TRACE(codigo);
        nomes.insert(codigo);
        const lib::Json* pontos = lib::member(*doc, codigo);
        ASSERT_TRUE(pontos && pontos->is_array());
        ASSERT_EQ(pontos->size(), 6u);
        EXPECT_EQ(pacote::saidas_dino(codigo).size(), 6u);
        auto mapa = jogo::carregar_mapa(TARVIX_PACOTE_DIR, codigo);
        ASSERT_TRUE(mapa) << mapa.error();
        std::set<std::int64_t> times;
        for (const auto& s : mapa->spawns) times.insert(s.team);
        EXPECT_EQ(times, (std::set<std::int64_t>{0, 1}));
        for (const auto& o : *pontos) {
            EXPECT_EQ(lib::json_str(o, "type"), "escape");
            const glm::vec3 p(o["pos"][0].get<float>(), o["pos"][1].get<float>(), o["pos"][2].get<float>());
            // Floor right under it, nothing overhead up to the gate's lintel, and open ground
            // a player walks in from.
            const auto chao = mapa->chao.raycast(p + glm::vec3(0, 3, 0), {0, -1, 0}, 6);
            ASSERT_TRUE(chao);
            EXPECT_NEAR(chao->point.y, p.y, 0.1f);
            EXPECT_FALSE(mapa->tiro.raycast(p + glm::vec3(0, 0.5f, 0), {0, 1, 0}, 2.5f));
            const glm::vec3 dentro = glm::normalize(glm::vec3(-p.x, 0, -p.z));
            EXPECT_FALSE(mapa->chao.raycast(p + glm::vec3(0, 1, 0) + dentro * 1.5f, dentro, 3.0f));
        }
    }
    for (const auto& [k, v] : doc->items()) EXPECT_TRUE(nomes.contains(k)) << k;
}
