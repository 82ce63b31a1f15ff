// The escape mode's dinosaur models: a failed kind leaves the world with none (and the log
// names it), and the first-person pose of a small skinned model built here: the clip chosen
// by state (case-insensitive, the idle as fallback, kept when nothing matches), looped, and
// the camera at the "Pivot_Camera" bone plus the kind's view offset (or the eye height
// without that bone).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <glm/vec4.hpp>

#include "modos/dino.hpp"
#include "pasta_teste.hpp"

namespace {

// A two-bone model (z up, as the pack's): "Root" at the origin and "Pivot_Camera" 2 m above
// it (z), unless `pivot` is false ("Head" then).
chara::SkinnedModel modelo(bool pivot) {
    chara::SkinnedModel m;
    const auto osso = [&](const std::string& nome, std::int32_t pai, float z) {
        const tvx::Mat4 local{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1};
        const tvx::Mat4 inv{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -z, 1};
        anim::decompose_matrix(m.skeleton, nome, pai, local, inv);
    };
    osso("Root", -1, 0);
    osso(pivot ? "Pivot_Camera" : "Head", 0, 2);
    return m;
}

// A clip named `nome` that lifts the root by `z` (z up) for `dur` seconds.
anim::SharedClip clipe(const std::string& nome, float z, float dur = 1) {
    auto c = std::make_shared<anim::Clip>();
    c->name = nome;
    anim::ClipTrack t;
    t.bone = "Root";
    t.times = {0, dur};
    t.translations = {{0, 0, z}, {0, 0, z}};
    t.rotations = {glm::quat(1, 0, 0, 0), glm::quat(1, 0, 0, 0)};
    c->tracks.push_back(t);
    c->duration = dur;
    return c;
}

// The camera-space position of the pivot bone's rest point after the pose.
glm::vec3 ponto(const dino::DinoViewPose& p, std::size_t osso, glm::vec3 repouso) {
    return glm::vec3(p.palette.at(osso) * glm::vec4(repouso, 1));
}

}  // namespace

TEST(FugaModelos, AFailedKindLeavesNone) {
    teste::Pasta pasta("fuga_modelos_log");
    const auto dir = pasta.p;
    lib::open_log_file(dir / "jogo.log");
    world::World w;
    w.dino_models.push_back({});
    auto client = content::ContentClient::new_stub({});
    dino::load_dinosaur_models(w, client, 256);
    EXPECT_TRUE(w.dino_models.empty());
    EXPECT_TRUE(w.character_models.empty());
    std::ifstream f(dir / "jogo.log");
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find("dino Raptor: "), std::string::npos) << ss.str();
}

TEST(FugaModelos, FirstPersonPose) {
    const chara::SkinnedModel m = modelo(true);
    world::DinoModel dm;
    dm.eye = 1.4f;
    dm.fp_clips = {clipe("Raptor/1pv/attackidle.q8a", 0), clipe("Raptor/1pv/Move_AttackIdle.q8a", 0.5f),
                   clipe("Raptor/1pv/Attack_B.q8a", 1.0f)};
    const dino::DinoKind& k = dino::KINDS[0];
    dino::DinoViewPose p;
    // Idle: matched in lower case; the pivot (2 m up, y after the root turn) sits at minus the
    // view offset in camera space.
    dino::pose_dinosaur(p, k, dm, m, false, false, 0, 0.1f);
    EXPECT_EQ(p.current, "/AttackIdle.q8a");
    const glm::vec3 off(k.view_offset[0], k.view_offset[1], k.view_offset[2]);
    const glm::vec3 piv = ponto(p, 1, glm::vec3(0, 0, 2));
    EXPECT_NEAR(piv.x, -off.x, 1e-4f);
    EXPECT_NEAR(piv.y, -off.y, 1e-4f);
    EXPECT_NEAR(piv.z, -off.z, 1e-4f);
    // Moving switches at once and restarts the time; swinging overrides it.
    dino::pose_dinosaur(p, k, dm, m, true, false, 0, 0.1f);
    EXPECT_EQ(p.current, "/Move_AttackIdle.q8a");
    EXPECT_FLOAT_EQ(p.time, 0.1f);
    dino::pose_dinosaur(p, k, dm, m, true, true, 1, 0.1f);
    EXPECT_EQ(p.current, "/Attack_B.q8a");
    // Attack A is missing: the idle clip plays under the requested name.
    dino::pose_dinosaur(p, k, dm, m, false, true, 0, 0.1f);
    EXPECT_EQ(p.current, "/Attack_A.q8a");
    ASSERT_TRUE(p.bound);
    EXPECT_EQ(p.bound->clip->name, "Raptor/1pv/attackidle.q8a");
    // Looping: the time grows, the sample wraps.
    dino::pose_dinosaur(p, k, dm, m, false, true, 0, 2.5f);
    EXPECT_NEAR(p.time, 2.6f, 1e-5f);

    // Without any idle clip the previous clip stays.
    world::DinoModel sem;
    sem.fp_clips = {clipe("x/Attack_B.q8a", 0)};
    dino::DinoViewPose q;
    dino::pose_dinosaur(q, k, sem, m, false, true, 1, 0.1f);
    dino::pose_dinosaur(q, k, sem, m, true, false, 0, 0.1f);
    EXPECT_EQ(q.current, "/Attack_B.q8a");

    // Without the camera bone the pivot is the eye height.
    const chara::SkinnedModel sem_pivo = modelo(false);
    dino::DinoViewPose r;
    dino::pose_dinosaur(r, dino::KINDS[dino::TREX], dm, sem_pivo, false, false, 0, 0.1f);
    const glm::vec3 o(dino::KINDS[3].view_offset[0], dino::KINDS[3].view_offset[1], dino::KINDS[3].view_offset[2]);
    const glm::vec3 raiz = ponto(r, 0, glm::vec3(0));
    EXPECT_NEAR(raiz.y, -(1.4f + o.y), 1e-4f);
    EXPECT_NEAR(raiz.z, -o.z, 1e-4f);
}
