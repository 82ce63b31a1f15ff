// The first-person layer as a player sees it: the pack's arms posed by the first-person view
// of a training match (the real loader, the view's update and pose), each class's weapon
// raised before the eye with the hands where a shooter holds them; and, on Mesa, the layer
// alone through the real first-person projection, with and without the left-hand mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "mundo/fp.hpp"
#include "mundo/world.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

constexpr float kDt = 1.0f / 60;
constexpr float kFov = 70;   // the game's default vertical field of view

// The training match's world (male arms) with the weapons of every class loaded.
struct Mundo {
    teste::ServicoTeste local{"primeira_pessoa"};
    std::optional<world::World> w;

    Mundo() {
        auto client = local.cliente();
        const world::CharacterChoice own{"601001", 0, lib::Json()};
        const std::vector<std::string> others = {"104006", "105003", "106001", "110001", "202003", "202010"};
        auto loaded = world::load_match_world(client, "arena", 64, std::string("103004"), std::span(&own, 1), {}, others,
                                              own, std::nullopt);
        if (loaded) w = std::move(*loaded);
        else ADD_FAILURE() << loaded.error();
    }
    static Mundo& um() {
        static Mundo m;
        return m;
    }

    std::optional<weapon::WeaponDef> def(std::string_view code) const {
        if (code == "c4") return weapon::builtin_equipment("c4");
        if (w->primary.code == code) return w->primary;
        for (const auto* list : {&w->kit, &w->others})
            for (const auto& e : *list)
                if (e.def.code == code) return e.def;
        return std::nullopt;
    }
    const chara::SkinnedModel* model(std::string_view code) const {
        if (w->primary.code == code && w->primary_model) return &*w->primary_model;
        for (const auto* list : {&w->kit, &w->others})
            for (const auto& e : *list)
                if (e.def.code == code && e.model) return &*e.model;
        return nullptr;
    }
};

// A weapon in hand, driven at 60 fps from its draw.
struct Vista {
    const world::World& w;
    fp::FirstPersonView v;

    Vista(const Mundo& m, const weapon::WeaponDef& d) : w(*m.w), v(fp::FirstPersonView::create(d)) {
        v.set_anim_set(w.weapon_assets(d));
    }
    void frame(std::uint64_t input) {
        const auto& c = w.camera_offset;
        v.update(w.arms_clips, *w.arms_model, {c[0], c[1], c[2]}, input, kDt);
    }
    // Past the draw, then `extra` seconds of idling.
    void ready(float extra = 0.5f) {
        frame(fp::kInputOnGround);
        while (v.now < v.busy_until) frame(fp::kInputOnGround);
        for (float t = 0; t < extra; t += kDt) frame(fp::kInputOnGround);
    }
    // The held weapon's model space in the view (its grip at the origin), whichever hand
    // holds it.
    glm::mat4 grip() const {
        const anim::Skeleton* k = v.anim_set ? v.anim_set->skeleton.get() : nullptr;
        const auto body = k ? k->find("Body") : std::nullopt;
        return body && *body < v.weapon_palette.size() ? v.weapon_palette[*body] : v.weapon_attach;
    }
    // A point of the arms in the view: the pose moved by the neck and the camera offset.
    glm::mat4 arms_point(const std::string& name) const {
        const auto& a = w.arms_model->attach_points.at(name);
        return glm::translate(glm::mat4(1), -v.neck_position) * v.arms_pose[a.bone] * a.offset;
    }
};

struct Classe {
    const char* code;
    const char* what;
    bool two_hands;   // the left hand on the handguard
};
const Classe kClasses[] = {{"103004", "rifle", true},    {"104006", "smg", true},       {"105003", "sniper", true},
                           {"106001", "shotgun", true},  {"110001", "mg", true},        {"202003", "pistol", false},
                           {"202010", "dual", false},    {"m7", "knife", false},        {"k400", "grenade", false},
                           {"c4", "bomb", false}};

bool near(const glm::mat4& a, const glm::mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > 1e-4f) return false;
    return true;
}

// Where the weapon's grip may be while the weapon is raised, from the eye (the hand wraps
// it from a few centimetres below).
::testing::AssertionResult raised(glm::vec3 p) {
    if (p.y < -0.33f || p.y > -0.12f || p.z < -0.52f || p.z > -0.27f || p.x < 0.05f || p.x > 0.22f)
        return ::testing::AssertionFailure() << "hand at " << p.x << ", " << p.y << ", " << p.z;
    return ::testing::AssertionSuccess();
}

// Every class holds its weapon raised before the eye, pointing ahead and a little inward,
// two-handed weapons with the left hand on the handguard; idling, moving and firing keep
// the hold, and a reload comes back to it.
TEST(Segura, EveryClassHoldsItsWeaponRaisedBeforeTheEye) {
    const Mundo& m = Mundo::um();
    ASSERT_TRUE(m.w && m.w->arms_model);
    for (const Classe& c : kClasses) {
        SCOPED_TRACE(c.what);
        const auto d = m.def(c.code);
        ASSERT_TRUE(d);
        Vista s(m, *d);
        ASSERT_TRUE(s.v.anim_set);
        s.ready();
        const glm::mat4 hand = s.grip();
        EXPECT_TRUE(near(hand, s.v.weapon_attach));   // in the right hand
        EXPECT_TRUE(raised(glm::vec3(hand[3])));
        const glm::vec3 ahead = glm::normalize(glm::vec3(hand[1]));
        EXPECT_GT(-ahead.z, 0.95f);                       // pointing ahead
        EXPECT_LT(ahead.x, 0.01f);                        // and toward the middle
        EXPECT_GT(glm::normalize(glm::vec3(hand[2])).y, 0.9f);   // top up
        if (c.two_hands) {
            // The left hand in the weapon's axes: under the barrel, ahead of the grip.
            const glm::vec3 left(glm::inverse(hand) * s.arms_point("WeaponPointDummyLeft")[3]);
            EXPECT_NEAR(left.x, 0, 0.04f);
            EXPECT_GT(left.y, 0.15f);
            EXPECT_LT(left.y, 0.35f);
            EXPECT_NEAR(left.z, -0.02f, 0.04f);
        }
        // The weapon moves smoothly from frame to frame, also when a bolt or a magazine
        // hands it to the left hand.
        glm::vec3 last(s.grip()[3]);
        auto step = [&](std::uint64_t input) {
            s.frame(input);
            const glm::vec3 now(s.grip()[3]);
            EXPECT_LT(glm::distance(now, last), 0.03f) << s.v.state << " at " << s.v.now;
            last = now;
        };
        // Idling, moving and firing keep the hold within a few centimetres.
        for (const std::uint64_t input : {fp::kInputOnGround, fp::kInputOnGround | fp::kInputMoving,
                                          fp::kInputOnGround | fp::kInputFire}) {
            if (input & fp::kInputFire && (d->melee || d->class_name != "assultrifle")) continue;
            for (int i = 0; i < 40; ++i) {
                step(input);
                EXPECT_TRUE(raised(last)) << input << " at " << i;
            }
        }
        auto settle = [&] {
            for (int i = 0; i < 600 && (s.v.reload_timer > 0 || s.v.now < s.v.busy_until); ++i) step(fp::kInputOnGround);
            for (int i = 0; i < 30; ++i) step(fp::kInputOnGround);
        };
        if (d->class_name == "assultrifle" || d->class_name == "handgun") {
            settle();
            s.v.mag_count = 1;
            step(fp::kInputOnGround | fp::kInputReload);
            settle();
            EXPECT_TRUE(raised(last)) << "after the reload";
        }
    }
}

// The rifle's muzzle lies in the view: ahead of the camera, below and right of the middle,
// inside the real projection's frustum; mirrored, left of the middle.
TEST(Segura, RifleMuzzleIsInTheLowerRightOfTheView) {
    const Mundo& m = Mundo::um();
    ASSERT_TRUE(m.w && m.w->primary_model);
    Vista s(m, m.w->primary);
    s.ready();
    const auto fx = weapon::attachment_matrix(*m.w->primary_model, "FXDummy");
    ASSERT_TRUE(fx);
    const glm::vec3 muzzle(s.v.weapon_attach * (*fx)[3]);
    EXPECT_LT(muzzle.z, -0.8f);
    EXPECT_GT(muzzle.x, 0.0f);
    EXPECT_LT(muzzle.y, 0.0f);
    for (const bool mirror : {false, true}) {
        const glm::vec4 c = app::first_person_projection(kFov, 1280, 720, mirror, 0, 1) * glm::vec4(muzzle, 1);
        ASSERT_GT(c.w, 0.0f);
        const glm::vec3 ndc = glm::vec3(c) / c.w;
        EXPECT_GT(ndc.x * (mirror ? -1.0f : 1.0f), 0.02f) << mirror;
        EXPECT_LT(std::abs(ndc.x), 0.6f) << mirror;
        EXPECT_LT(ndc.y, -0.1f) << mirror;
        EXPECT_GT(ndc.y, -0.8f) << mirror;
        EXPECT_GT(ndc.z, -1.0f);
        EXPECT_LT(ndc.z, 1.0f);
    }
}

// ---- On Mesa ----------------------------------------------------------------------------------

class Camada : public ::testing::TestWithParam<plat::TipoContexto> {};

// The layer alone over the clear colour for the rifle, a pistol and a knife: the arms and
// the weapon cover a fair share of the view, mostly its lower half and right side, nothing
// in the upper left; with the left-hand mirror they move to the left. Written as
// build/fotos/primeira_pessoa_<what>[_esquerda]_<context>.png for the eye.
TEST_P(Camada, RaisedWeaponFillsTheLowerRightAndMirrors) {
    constexpr std::uint32_t W = 640, H = 360;
    const Mundo& m = Mundo::um();
    ASSERT_TRUE(m.w && m.w->arms_model);
    auto ctx = teste::ContextoGl::criar(GetParam(), W, H);
    ASSERT_TRUE(ctx) << ctx.error();
    gfx::Renderer& r = *(*ctx)->r;
    const std::uint32_t arms = r.upload_skinned_model(*m.w->arms_model);

    for (const auto& [code, what] : {std::pair{"103004", "rifle"}, {"202003", "pistol"}, {"m7", "knife"}}) {
        SCOPED_TRACE(what);
        const auto d = m.def(code);
        const chara::SkinnedModel* gun = m.model(code);
        ASSERT_TRUE(d && gun);
        Vista s(m, *d);
        s.ready();
        const std::uint32_t model = r.upload_skinned_model(*gun);
        const std::vector<gfx::SkinnedInstance> layer = {
            {arms, s.v.arms_palette, static_cast<std::uint32_t>(s.v.arms_palette.size())},
            s.v.weapon_palette.empty()
                ? gfx::SkinnedInstance{model, {s.v.weapon_attach}, 1}
                : gfx::SkinnedInstance{model, s.v.weapon_palette, static_cast<std::uint32_t>(s.v.weapon_palette.size())}};

        for (const bool mirror : {false, true}) {
            const glm::mat4 proj = app::first_person_projection(kFov, W, H, mirror, 0, 1);
            r.draw_world(W, H, glm::vec3(0), glm::mat4(1), proj, {});
            r.draw_first_person(proj, layer, mirror);
            const auto img = (*ctx)->ler();
            if (auto png = imagem::encode_png(img)) {
                const fs::path file = fs::path(TARVIX_BUILD_DIR) / "fotos" /
                                      fmt::format("primeira_pessoa_{}{}_{}.png", what, mirror ? "_esquerda" : "",
                                                  teste::nome_contexto(GetParam()));
                fs::create_directories(file.parent_path());
                EXPECT_TRUE(lib::write_file_atomic(file, *png));
            }
            std::size_t covered = 0, lower = 0, near_side = 0, far_upper = 0;
            for (std::uint32_t y = 0; y < H; ++y)
                for (std::uint32_t x = 0; x < W; ++x) {
                    if (teste::perto(teste::pixel(img, x, y), {115, 140, 166}, 6)) continue;
                    ++covered;
                    const bool right = x >= W / 2;
                    lower += y >= H / 2;
                    near_side += right != mirror;
                    far_upper += y < H / 2 && right == mirror;
                }
            const std::string where = mirror ? "mirrored" : "plain";
            const std::size_t all = std::size_t{W} * H;
            EXPECT_GT(covered, all * 3 / 100) << where;
            EXPECT_LT(covered, all * 35 / 100) << where;
            EXPECT_GT(lower, covered * 8 / 10) << where;
            EXPECT_GT(near_side, covered * 6 / 10) << where;
            EXPECT_EQ(far_upper, 0u) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Contextos, Camada, ::testing::Values(plat::TipoContexto::Es20, plat::TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
