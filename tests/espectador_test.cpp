// The killcam recorder (tracks, rings, blended poses, the replay's clock), the choice of the
// watched player and the spectator camera, and the overlays' layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ambiente_teste.hpp"
#include "fonte_teste.hpp"
#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "grafico/text.hpp"
#include "modos/espectador.hpp"
#include "texto_teste.hpp"

namespace {

using espectador::SpectateCandidate;
using espectador::SpectateTarget;
using espectador::Spectator;

// `n` samples of `name` every 0.05 s from `t0`, walking +x at `speed` m/s.
void trilha(Spectator& s, const std::string& name, int n, float t0 = 0, float speed = 0) {
    for (int i = 0; i < n; ++i) {
        const float t = t0 + 0.05f * static_cast<float>(i);
        s.record_pose(t, name, {speed * (t - t0), 0, 0}, 0, 0, 0, 0);
    }
}

}  // namespace

TEST(Gravador, TracksKeepTheNewestHundredAndFlagsFromTheLowByte) {
    Spectator s;
    for (int i = 0; i < 101; ++i) EXPECT_EQ(s.record_pose(0.05f * i, "a", {}, 0, 0, 0, 0), std::min(i + 1, 100));
    EXPECT_FLOAT_EQ(s.tracks["a"].front().t, 0.05f);
    // Only the low byte of each flag counts (a 256 is 0), dead adds 2.
    s.record_pose(6, "b", {}, 0, 0, 1, 3);
    EXPECT_FLOAT_EQ(s.tracks["b"].back().state, 3);
    s.record_pose(6.05f, "b", {}, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(s.tracks["b"].back().state, 0);
}

TEST(Gravador, PoseAtBlendsBetweenSamplesAndStopsAtTheEdges) {
    Spectator s;
    s.record_pose(1.0f, "a", {0, 0, 0}, 3.1f, 0.0f, 0, 0);
    s.record_pose(1.1f, "a", {1, 0, 0}, -3.1f, 0.2f, 1, 0);
    struct Caso {
        float t;
        bool presente;
        float x, eye;
    };
    for (const Caso c : std::initializer_list<Caso>{{0.99f, false, 0, 0},
                                                    {1.0f, true, 0, 1.648f},
                                                    {1.05f, true, 0.5f, (1.648f + 1.101f) / 2},
                                                    {1.1f, true, 1, 1.101f},
                                                    {1.3f, true, 1, 1.101f},
                                                    {1.3001f, false, 0, 0}}) {
        const auto p = s.pose_at("a", c.t);
        ASSERT_EQ(p.has_value(), c.presente) << c.t;
        if (!p) continue;
        EXPECT_NEAR(p->x, c.x, 1e-4f) << c.t;
        EXPECT_NEAR(p->eye, c.eye, 1e-4f) << c.t;
    }
    // Across the +-pi seam the yaw goes the short way round (and leaves the range).
    const auto meio = s.pose_at("a", 1.05f);
    const float d = 2 * std::numbers::pi_v<float> - 6.2f;
    EXPECT_NEAR(meio->yaw, 3.1f + d / 2, 1e-4f);
    EXPECT_GT(s.pose_at("a", 1.09f)->yaw, std::numbers::pi_v<float>);
    EXPECT_NEAR(meio->pitch, 0.1f, 1e-5f);
    EXPECT_FALSE(meio->crouched);   // the earlier sample's
    EXPECT_FALSE(meio->hidden);
    // 10 m/s along +x seen from yaw ~pi: the movement runs along the player's own right/back.
    EXPECT_TRUE(meio->running);
    EXPECT_NEAR(std::hypot(meio->move_dir[0], meio->move_dir[1]), 1, 1e-4f);
    EXPECT_FALSE(s.pose_at("nobody", 1.05f));
}

TEST(Gravador, CloseSamplesGapsAndDeathsAsTheReplaySeesThem) {
    struct Caso {
        const char* nome;
        float dt;
        std::uint8_t morto;
        bool hidden;
        float u;   // the blend expected halfway
    };
    for (const Caso c : std::initializer_list<Caso>{{"quase juntas", 0.0005f, 0, false, 0},
                                                    {"normal", 0.05f, 0, false, 0.5f},
                                                    {"lacuna", 0.31f, 0, true, 0.5f},
                                                    {"morto", 0.05f, 1, true, 0.5f}}) {
        Spectator s;
        s.record_pose(10, "a", {0, 0, 0}, 0, 0, 0, c.morto);
        s.record_pose(10 + c.dt, "a", {2, 0, 0}, 0, 0, 0, c.morto);
        const auto p = s.pose_at("a", 10 + c.dt / 2);
        ASSERT_TRUE(p) << c.nome;
        EXPECT_NEAR(p->x, 2 * c.u, 1e-3f) << c.nome;
        EXPECT_EQ(p->hidden, c.hidden) << c.nome;
        if (c.u == 0) {
            EXPECT_EQ(p->move_dir, (std::array<float, 2>{0, 0})) << c.nome;
        }
    }
}

TEST(Gravador, RingsKeepSixSecondsAndNothingWhileReplaying) {
    Spectator s;
    s.record_tagged_event(0, "a", "x");
    s.record_tagged_event(6, "a", "y");   // 6.0 s old: kept
    EXPECT_EQ(s.tagged_events.size(), 2u);
    s.record_tagged_event(6.01f, "a", "z");
    EXPECT_EQ(s.tagged_events.size(), 2u);
    EXPECT_EQ(s.tagged_events.front().tag, "y");
    s.record_effect(1, {"m4a1", {}, {}, "a"});
    s.record_effect(8, {"m4a1", {}, {}, "b"});
    EXPECT_EQ(s.effects.size(), 1u);
    s.replaying = true;
    s.record_effect(9, {"m4a1", {}, {}, "c"});
    s.record_tagged_event(9, "a", "w");
    EXPECT_EQ(s.effects.size(), 1u);
    EXPECT_EQ(s.tagged_events.size(), 2u);
    // The window is (prev, now]: the event at its opening edge was shown last frame.
    s.replay_prev = 6;
    s.replay_now = 8;
    EXPECT_EQ(s.effects_in_window().size(), 1u);
    EXPECT_EQ(s.tagged_event_in_window("a"), (std::vector<std::string>{"z"}));
    s.replay_prev = 8;
    s.replay_now = 9;
    EXPECT_TRUE(s.effects_in_window().empty());
}

// A flood of shots inside the six seconds keeps only the newest ones, in their order.
TEST(Gravador, TheShotRingHasACountCapBesideItsWindow) {
    Spectator s;
    const std::size_t n = espectador::kMaxEffects + 500;
    for (std::size_t i = 0; i < n; ++i) s.record_effect(1 + static_cast<float>(i) * 1e-4f, {"m4a1", {}, {}, std::to_string(i)});
    ASSERT_EQ(s.effects.size(), espectador::kMaxEffects);
    EXPECT_EQ(s.effects.front().second.shooter, std::to_string(n - espectador::kMaxEffects));
    EXPECT_EQ(s.effects.back().second.shooter, std::to_string(n - 1));
}

TEST(Gravador, AKillcamNeedsTenSamplesOfBothAndAnotherKiller) {
    struct Caso {
        const char* nome;
        int assassino, vitima;
        std::string quem;
        bool aceita;
    };
    for (const Caso& c : std::initializer_list<Caso>{{"dez e dez", 10, 10, "k", true},
                                                     {"nove do assassino", 9, 10, "k", false},
                                                     {"nove da vitima", 10, 9, "k", false},
                                                     {"suicidio", 10, 10, "v", false},
                                                     {"sem assassino", 10, 10, "", false}}) {
        Spectator s;
        trilha(s, "k", c.assassino);
        trilha(s, "v", c.vitima);
        EXPECT_EQ(s.start_killcam(101, 100, c.quem, 'H', "103004", "v"), c.aceita) << c.nome;
        EXPECT_EQ(s.pending, c.aceita) << c.nome;
    }
    EXPECT_FALSE(Spectator{}.start_killcam(1, 1, "k", 'A', "", "v"));
}

// Death at 100, request at 101: the replay runs from 101.8, shows 96.5 to 100.5 and ends at
// 105.8 with one skip; jump skips, a respawn ends it silently.
TEST(Gravador, TheReplayClockFromStartToEnd) {
    Spectator s;
    trilha(s, "k", 20, 96);
    trilha(s, "v", 20, 96);
    ASSERT_TRUE(s.start_killcam(101, 100, "k", 'A', "", "v"));
    EXPECT_FLOAT_EQ(s.start_time, 101.8f);
    EXPECT_FLOAT_EQ(s.window_start, 96.5f);
    EXPECT_FLOAT_EQ(s.window_end, 100.5f);
    int skips = 0;
    float ended = 0;
    for (float now = 101; now < 107; now += 0.01f) {
        const bool was = s.replaying;
        if (espectador::advance_killcam(s, now, true, false).send_skip) {
            ++skips;
            ended = now;
        }
        if (!was && s.replaying) {
            EXPECT_NEAR(now, 101.8f, 0.011f);
        }
    }
    EXPECT_EQ(skips, 1);
    EXPECT_NEAR(ended, 105.8f, 0.011f);
    EXPECT_FALSE(s.pending || s.replaying);

    // Jump before the start cancels; a respawn during the replay says nothing.
    ASSERT_TRUE(s.start_killcam(101, 100, "k", 'A', "", "v"));
    EXPECT_TRUE(espectador::advance_killcam(s, 101.2f, true, true).send_skip);
    EXPECT_FALSE(s.pending);
    ASSERT_TRUE(s.start_killcam(101, 100, "k", 'A', "", "v"));
    (void)espectador::advance_killcam(s, 102, true, false);
    ASSERT_TRUE(s.replaying);
    EXPECT_FALSE(espectador::advance_killcam(s, 102.5f, false, false).send_skip);
    EXPECT_FALSE(s.replaying);
    EXPECT_FALSE(s.stop_replay());
}

TEST(Gravador, TracksOfPlayersWhoLeftArePrunedOnlyBeyondTheBound) {
    Spectator s;
    for (std::size_t i = 0; i < espectador::kMaxTracks + 5; ++i) s.record_pose(0, std::to_string(i), {}, 0, 0, 0, 0);
    s.prune_tracks([](const std::string& n) { return n == "3"; });
    EXPECT_EQ(s.tracks.size(), 1u);
    s.record_pose(0, "x", {}, 0, 0, 0, 0);
    s.prune_tracks([](const std::string&) { return false; });
    EXPECT_EQ(s.tracks.size(), 2u);   // within the bound nothing goes
}

// ---- The watched player -------------------------------------------------------------------

TEST(Espectar, CandidatesStepsAndWrapping) {
    const std::vector<SpectateCandidate> lista{
        {"a", true, false}, {"b", false, false}, {"c", true, true}, {"d", true, false}, {"e", false, false}};
    EXPECT_EQ(SpectateTarget::candidates(lista, false), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(SpectateTarget::candidates(lista, true), (std::vector<std::string>{"a", "d", "b", "e"}));
    const std::vector<SpectateCandidate> sem_time{{"a", true, true}, {"b", false, false}};
    EXPECT_EQ(SpectateTarget::candidates(sem_time, false), (std::vector<std::string>{"b"}));

    struct Caso {
        std::optional<std::string> de;
        int passo;
        std::string para;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {std::nullopt, +1, "a"}, {std::nullopt, -1, "d"}, {"a", +1, "d"}, {"d", +1, "a"}, {"a", -1, "d"}, {"c", +1, "a"}}) {
        SpectateTarget t;
        t.target = c.de;
        t.cam_valid = 1;
        t.eye_height = 1.6f;
        t.step(lista, c.passo);
        EXPECT_EQ(t.target, c.para);
        const bool mudou = c.de != c.para;
        EXPECT_EQ(t.cam_valid, mudou ? 0u : 1u);
    }
}

TEST(Espectar, AWatchedMateWhoDiesStaysThreeSecondsThenTheNextLivingOne) {
    std::vector<SpectateCandidate> lista{{"a", true, false}, {"b", true, false}, {"c", true, false}, {"k", false, false}};
    SpectateTarget t;
    EXPECT_FALSE(t.update(false, lista, "k", false, false, 0.1f));
    EXPECT_FALSE(t.active);
    ASSERT_TRUE(t.update(true, lista, "k", false, false, 0.1f));
    EXPECT_EQ(t.target, "a");   // a living mate before the killer
    lista[0].dead = true;
    for (int i = 0; i < 30; ++i) t.update(true, lista, "k", false, false, 0.1f);
    EXPECT_EQ(t.target, "a");
    t.update(true, lista, "k", false, false, 0.11f);
    EXPECT_EQ(t.target, "b");
    // Every mate dead: the killer.
    lista[1].dead = lista[2].dead = true;
    for (int i = 0; i < 40; ++i) t.update(true, lista, "k", false, false, 0.1f);
    EXPECT_EQ(t.target, "k");
    // Held fire steps once; the right button once per press; switched off, all is forgotten.
    lista[1].dead = false;
    t.target = "b";
    for (int i = 0; i < 5; ++i) t.update(true, lista, "k", true, false, 0.1f);
    EXPECT_EQ(t.target, "b");   // "b" is the only mate alive: the step stays on it
    t.enemies_allowed = true;
    t.update(true, lista, "k", false, false, 0.1f);
    t.update(true, lista, "k", true, false, 0.1f);
    EXPECT_EQ(t.target, "k");
    t.update(true, lista, "k", true, false, 0.1f);
    EXPECT_EQ(t.target, "k");
    t.update(true, lista, "k", false, true, 0.1f);
    EXPECT_EQ(t.target, "b");
    EXPECT_FALSE(t.update(false, lista, "k", false, false, 0.1f));
    EXPECT_FALSE(t.target);
    EXPECT_FALSE(t.active);
}

TEST(Espectar, TheCameraThroughTheEyesAndBehindTheShoulder) {
    SpectateTarget t;
    espectador::SpectatedPose p{{1, 0, 2}, 0, 0, false};
    // First person: the eye, looking along -z at yaw 0.
    auto c = espectador::orbit_camera(t, p, 0.016f, {});
    EXPECT_NEAR(c.eye.y, 1.648f, 1e-5f);
    EXPECT_NEAR(c.dir.z, -1, 1e-5f);
    // Crouching lowers the eye over 0.15 s.
    p.crouched = true;
    for (int i = 0; i < 5; ++i) c = espectador::orbit_camera(t, p, 0.015f, {});
    EXPECT_GT(t.eye_height, 1.101f + 0.1f);
    for (int i = 0; i < 6; ++i) c = espectador::orbit_camera(t, p, 0.015f, {});
    EXPECT_NEAR(t.eye_height, 1.101f, 1e-5f);

    // Third person: 1.5 m behind, placed exactly first, then smoothed; a wall 1 m along the
    // ray puts it at 0.9 m; a jump of 3 m or more is not smoothed.
    p.crouched = false;
    t = {};
    t.third_person = true;
    c = espectador::orbit_camera(t, p, 0.016f, {});
    EXPECT_NEAR(c.eye.z, 3.5f, 1e-4f);
    EXPECT_NEAR(c.eye.y, 1.7f, 1e-4f);
    p.feet.x += 0.5f;
    c = espectador::orbit_camera(t, p, 0.016f, {});
    EXPECT_NEAR(c.eye.x, 1 + 0.5f * 15 * 0.016f, 1e-4f);
    t.cam_valid = 0;
    const espectador::RayCast parede = [](glm::vec3, glm::vec3, float) -> std::optional<float> { return 1.0f; };
    c = espectador::orbit_camera(t, p, 0.016f, parede);
    const glm::vec3 olho(p.feet.x, 1.648f, p.feet.z);
    EXPECT_NEAR(glm::length(c.eye - olho), 0.9f, 1e-4f);
    p.feet.x += 10;
    c = espectador::orbit_camera(t, p, 0.016f, {});
    EXPECT_NEAR(c.eye.x, p.feet.x, 1e-4f);
}

// ---- The overlays -------------------------------------------------------------------------

TEST(Espectar, TheRowsAndTheTouchUnit) {
    std::vector<espectador::SpectatorRow> rows(4);
    rows[0] = {"morto", "", {}, 9, 0, 0, true, true, false};
    rows[1] = {"um", "", {}, 1, 50, 0, true, false, false};
    rows[2] = {"tres", "", {}, 3, 50, 0, true, false, false};
    rows[3] = {"outro um", "", {}, 1, 50, 0, true, false, false};
    espectador::sort_rows(rows);
    EXPECT_EQ(rows[0].name, "tres");
    EXPECT_EQ(rows[1].name, "um");
    EXPECT_EQ(rows[2].name, "outro um");
    EXPECT_EQ(rows[3].name, "morto");

    teste::Ambiente amb;
    gfx::set_display_scale(1);
    amb.set("KV_TOQUE", std::nullopt);
    EXPECT_FLOAT_EQ(espectador::layout_unit(822), 1);
    amb.set("KV_TOQUE", "1");
    EXPECT_FLOAT_EQ(espectador::layout_unit(411), 1);
    EXPECT_FLOAT_EQ(espectador::layout_unit(822), 2);
}

TEST(Espectar, TheKillcamBannerSkipButtonAndBar) {
    teste::Ambiente amb;
    gfx::set_display_scale(1);
    struct Caso {
        bool toque;
        float progresso;
    };
    float largura_desktop = 0, largura_toque = 0;
    for (const Caso c : std::initializer_list<Caso>{{false, 0}, {false, 1}, {true, 0.5f}, {false, 7}}) {
        amb.set("KV_TOQUE", c.toque ? std::optional<std::string>("1") : std::nullopt);
        pintor::UiPainter p(teste::fonte(), 1000, 411);
        espectador::draw_killcam_overlay(p, "Rui", c.progresso);
        ASSERT_EQ(p.hit_boxes.size(), 1u);
        const pintor::HitBox& b = p.hit_boxes[0];
        EXPECT_EQ(b.action, "kc_skip");
        EXPECT_NEAR(b.y, 0.14f * 411 + 6 * espectador::layout_unit(411), 1e-3f);
        (c.toque ? largura_toque : largura_desktop) = b.w;
        // The bar: its dark back and a gold fill never longer than it.
        const float barra = std::min(0.7f * 1000, 260 * espectador::layout_unit(411));
        std::optional<float> fundo, ouro;
        for (const gfx::UiShape& r : p.rects) {
            if (std::abs(r.h - 4 * espectador::layout_unit(411)) > 1e-3f) continue;
            if (std::abs(r.w - barra) < 1e-3f && !fundo) fundo = r.w;
            else ouro = r.w;
        }
        ASSERT_TRUE(fundo);
        EXPECT_EQ(ouro.has_value(), c.progresso > 0);
        if (ouro) {
            EXPECT_LE(*ouro, *fundo + 1e-3f);
        }
    }
    EXPECT_GT(largura_desktop, largura_toque);   // "[Espaço]" beside the button on the desktop
}

namespace {

// The alpha of each run of glyphs that lays out `texto` (a shadow first, then the text).
std::vector<float> alfas(const std::vector<gfx::GlyphQuad>& glifos, std::string_view texto) {
    std::vector<gfx::GlyphQuad> ref;
    teste::fonte().draw_text(texto, 0, 0, 12, {1, 1, 1, 1}, ref);
    std::vector<float> out;
    for (std::size_t i = 0; !ref.empty() && i + ref.size() <= glifos.size(); ++i) {
        std::size_t k = 0;
        while (k < ref.size() && glifos[i + k].u_min == ref[k].u_min && glifos[i + k].v_min == ref[k].v_min) ++k;
        if (k == ref.size()) out.push_back(glifos[i].a);
    }
    return out;
}

}  // namespace

// The spectator panel: its hints (three on the desktop, one on a touch screen), the watched
// player's health " (HP n)" only where it is shown (rounded, never below 0), the survivors
// counted, and a dead row faded to 0.4 (its shadow with it) without a health bar.
TEST(Espectar, ThePanelsHintsHealthAndRows) {
    teste::Ambiente amb;
    gfx::set_display_scale(1);
    std::vector<espectador::SpectatorRow> rows(2);
    rows[0] = {"Vivo", "", {}, 3, 80, 1, true, false, true};
    rows[1] = {"Caido", "", {}, 5, 60, 1, true, true, false};
    const std::vector<std::string> dicas{"Próximo jogador: botão esquerdo do mouse", "Jogador anterior: botão direito do mouse",
                                         "Mudar visão (1ª / 3ª pessoa): V"};
    const std::string toque = "Toque em ATIRAR: próximo jogador";
    struct Caso {
        bool toque, mostra;
        float hp;
        std::optional<std::string> vida;
    };
    for (const Caso& c : {Caso{false, true, 99.5f, " (HP 100)"}, Caso{false, true, -5, " (HP 0)"},
                          Caso{false, false, 80, std::nullopt}, Caso{true, true, 42.4f, " (HP 42)"}}) {
        SCOPED_TRACE(c.hp);
        amb.set("KV_TOQUE", c.toque ? std::optional<std::string>("1") : std::nullopt);
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        espectador::draw_spectator_overlay(p, "Alvo", 1, c.mostra, c.hp, {}, rows);
        for (const std::string& d : dicas) EXPECT_EQ(teste::desenhou(p.glyphs, d), !c.toque) << d;
        EXPECT_EQ(teste::desenhou(p.glyphs, toque), c.toque);
        EXPECT_TRUE(teste::desenhou(p.glyphs, "Alvo"));
        EXPECT_EQ(teste::desenhou(p.glyphs, " (HP"), c.vida.has_value());
        if (c.vida) {
            EXPECT_TRUE(teste::desenhou(p.glyphs, *c.vida));
        }
        EXPECT_TRUE(teste::desenhou(p.glyphs, "Sobreviventes: 1"));
        EXPECT_EQ(alfas(p.glyphs, "Caido"), (std::vector<float>{0.8f * 0.4f, 0.4f}));
        EXPECT_EQ(alfas(p.glyphs, "Vivo"), (std::vector<float>{0.8f, 1.0f}));
        // A blue bar's top strip (its colour whole, alpha 0.7) for the living row only.
        EXPECT_EQ(std::ranges::count_if(p.rects, [](const gfx::UiShape& r) { return r.b == 0.76078f && r.a == 0.7f; }), 1);
    }
}
