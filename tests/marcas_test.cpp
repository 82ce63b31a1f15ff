// The kill feed read back and the marks the own kills earn; the recent rows the HUD is
// given; the name-tag sight rule against a real collision grid; the round countdown.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/app.hpp"
#include "hud/hud.hpp"
#include "mundo/physics.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"

namespace {

using namespace std::chrono_literals;

// The sounds are compared as whole paths, so a change of folder in the announcer fails the rows
// that expect a sound, even if the file names stay the same.
const std::string kSnd = "/static/game/hud/snd/";

// Fields are parted by two spaces on each side of ">", with an optional "(tag)" and then an
// optional "@number" after the victim. "A > B" with single spaces is therefore no kill line at
// all.
TEST(LinhaDeAbate, CamposDeCadaForma) {
    struct Caso {
        std::string texto;
        bool valida;
        std::string killer, victim, tag;
        bool hs;
        std::int64_t numero;
    };
    // A bad suffix costs only its own field: "@x7", "@+" and a number too big for 64 bits all
    // leave 0, with killer and victim still read. Signs are taken, so "@+12" gives 12 and "@-5"
    // gives -5. The head-shot flag needs "HS" in capitals: "(hs)" stays a plain tag. An "  @"
    // ahead of the ">" makes the line invalid.
    const std::vector<Caso> casos{
        {"A  >  B", true, "A", "B", "", false, 0},
        {"A  >  B  (HS))", true, "A", "B", "HS", true, 0},
        {"A  >  B  @x7", true, "A", "B", "", false, 0},
        {"A  >  B  (HS)  @103004", true, "A", "B", "HS", true, 103004},
        {"A  >  B  @+12", true, "A", "B", "", false, 12},
        {"A  >  B  @-5", true, "A", "B", "", false, -5},
        {"A  >  B  @+", true, "A", "B", "", false, 0},
        {"A  >  B  @99999999999999999999", true, "A", "B", "", false, 0},
        {"Você  >  Bot 1  (faca)", true, "Você", "Bot 1", "faca", false, 0},
        {"A  >  B  (hs)", true, "A", "B", "hs", false, 0},
        {"A > B", false, "", "", "", false, 0},
        {"A  @  >  B", false, "", "", "", false, 0},
        {"", false, "", "", "", false, 0},
    };
    for (const Caso& c : casos) {
        const auto l = hud::parse_kill_line(c.texto);
        // An assertion, not an expectation: past it, presence and `valida` agree, so the blank
        // names in the invalid rows are never compared.
        ASSERT_EQ(l.has_value(), c.valida) << c.texto;
        if (!l) continue;
        EXPECT_EQ(l->killer, c.killer) << c.texto;
        EXPECT_EQ(l->victim, c.victim) << c.texto;
        EXPECT_EQ(l->tag, c.tag) << c.texto;
        EXPECT_EQ(l->head_shot, c.hs) << c.texto;
        EXPECT_EQ(l->number, c.numero) << c.texto;
    }
}

// The announcer and the mark a batch of own kills gets.
TEST(MarcaDeAbate, EscolhaDoLocutor) {
    // A `kind` of -1 is a mark with no banner. `steps` is compared in order, so a row fixes which
    // step comes first as well as the values.
    struct Caso {
        const char* nome;
        hud::KillBatch lote;
        std::int32_t kind, icon;
        std::vector<std::int32_t> steps;
        std::string som;   // empty: none
    };
    // The streak is the one held before the batch. `ajuste` has to run before the last two flags,
    // because they depend on the `grenade` it may set: three kills with a grenade become a mass
    // kill, two without one become piercing, and a single kill is neither.
    const auto lote = [](std::uint32_t streak, std::uint32_t count, auto&& ajuste) {
        hud::KillBatch b;
        b.streak = streak, b.count = count;
        ajuste(b);
        b.piercing = b.count > 1 && !b.grenade;
        b.mass_kill = b.count > 1 && b.grenade;
        return b;
    };
    const auto nada = [](hud::KillBatch&) {};
    // The last step follows the streak: 20 for each kill beyond the first, held at 60. So streak 1
    // with one kill gives 20, streak 2 gives 40, and streaks 3 and 4 both give 60. A chain, a
    // piercing or a mass kill puts a 20 in front, a stopper a 40. Three grenade kills from streak
    // 0 thus give {20, 40}. With one kill at streak 0 there is no streak step, which leaves the
    // stopper with {40} alone.
    const std::vector<Caso> casos{
        {"primeira", lote(0, 1, nada), -1, 0, {}, ""},
        {"dupla", lote(1, 1, nada), 2, 0, {20}, kSnd + "mv_ann_double_kill.wav"},
        {"tripla", lote(2, 1, nada), 4, 0, {40}, kSnd + "mv_ann_triple_kill.wav"},
        {"em cadeia", lote(3, 1, nada), 0, 0, {60}, kSnd + "mv_ann_chain_killer.wav"},
        {"em cadeia, no teto", lote(4, 1, nada), 0, 0, {60}, kSnd + "mv_ann_chain_killer.wav"},
        {"na cabeça", lote(1, 1, [](auto& b) { b.head_shot = true; }), 5, 1, {20}, kSnd + "mv_ann_headshot.wav"},
        {"cabeça após cabeça", lote(1, 1, [](auto& b) { b.head_shot = b.headshot_chain = true; }), 8, 1, {20, 20},
         kSnd + "mv_ann_chain_headshot.wav"},
        {"faca após faca", lote(0, 1, [](auto& b) { b.knife_chain = true, b.weapon_kind = 3; }), 6, 3, {20},
         kSnd + "mv_ann_chain_slugger.wav"},
        {"faca na cabeça", lote(0, 1, [](auto& b) { b.head_shot = true, b.weapon_kind = 3; }), 5, 2, {},
         kSnd + "mv_ann_headshot.wav"},
        {"quebra a cadeia", lote(0, 1, [](auto& b) { b.stopper = true; }), 3, 4, {40},
         kSnd + "mv_ann_chain_stopper.wav"},
        {"várias de uma vez", lote(0, 2, nada), 7, 0, {20, 20}, kSnd + "mv_ann_piercing.wav"},
        {"várias por granada", lote(0, 3, [](auto& b) { b.grenade = true; }), 1, 0, {20, 40},
         kSnd + "mv_ann_masskill.wav"},
        {"vingança", lote(0, 1, [](auto& b) { b.grenade = true, b.revenge = true; }), -1, 0, {},
         kSnd + "ui_hud_revenge_effect.wav"},
    };
    teste::Pasta pasta{"marcas"};
    for (const Caso& c : casos) {
        // A new canvas for each row keeps the queue at exactly one mark, so `back()` is the mark
        // of this row and not one left by the row before.
        hud::Canvas canvas = hud::Canvas::create(pasta.p);
        const auto som = hud::push_kill_mark(canvas, c.lote);
        ASSERT_EQ(canvas.pending_marks.size(), 1u) << c.nome;
        const hud::KillMark& m = canvas.pending_marks.back();
        EXPECT_EQ(m.kind, c.kind) << c.nome;
        EXPECT_EQ(m.icon, c.icon) << c.nome;
        EXPECT_EQ(m.steps, c.steps) << c.nome;
        EXPECT_EQ(m.count, static_cast<std::int32_t>(c.lote.count)) << c.nome;
        // No sound and an empty path count as the same here, which lets the table write "" for the
        // first kill.
        EXPECT_EQ(som.value_or(""), c.som) << c.nome;
    }
    // The table covers kinds 0 to 8; these are the values just outside that range, and they must
    // give an empty path.
    for (std::int32_t k : {-1, 9}) EXPECT_EQ(hud::announcer_sound(k), "");
}

// Plays a match one feed line at a time. `linha` adds to the ring, `passo` hands the whole ring to
// the tracker, and the outcome is read from the returned sounds and from the canvas queue. The
// ring is never emptied, so it is the tracker that must know which lines it has already counted.
class Marcas : public ::testing::Test {
protected:
    std::shared_ptr<teste::RelogioDoTeste> clock = std::make_shared<teste::RelogioDoTeste>();
    teste::Pasta pasta{"marcas"};
    std::optional<hud::Canvas> canvas;
    hud::KillTracker tracker;
    std::vector<std::pair<std::string, lib::Instante>> anel;
    // Several names stand for the player, and one may appear twice; a kill under either name is an
    // own kill.
    const std::vector<std::string> meus{"Você", "Eu", "Eu"};
    std::uint8_t slot = 1;
    bool melee = false, morto = false;

    void SetUp() override {
        // The test clock goes in before the canvas is created, and `TearDown` takes it out again
        // so that later tests don't run on a stopped clock.
        lib::set_relogio(clock);
        canvas.emplace(hud::Canvas::create(pasta.p));
    }
    void TearDown() override { lib::set_relogio(nullptr); }

    void linha(std::string t) {
        // The clock moves before each line, so lines with the same text, like the four equal ones
        // of the stopper test, still differ by their instant.
        clock->avancar(10ms);
        anel.emplace_back(std::move(t), clock->agora());
    }
    std::vector<std::string> passo() {
        std::vector<hud::FeedEntry> v;
        for (const auto& [t, w] : anel) v.push_back({t, w});
        // Everyone but "Amigo" is an enemy, so a team kill is written simply by naming him as the
        // victim.
        const auto inimigo = [](std::string_view n) { return n != "Amigo"; };
        return hud::update_kill_marks(tracker, *canvas, v, meus, slot, melee, morto, inimigo);
    }
    std::vector<std::int32_t> kinds() const {
        std::vector<std::int32_t> k;
        for (const auto& m : canvas->pending_marks) k.push_back(m.kind);
        return k;
    }
};

TEST_F(Marcas, LinhasAnterioresAPrimeiraChamadaNaoContam) {
    linha("Você  >  Bot 1");
    // The first call only takes note of what is already in the ring. The other tests therefore
    // begin with a bare `passo()`: without it, their first kills would be passed over as old
    // lines.
    EXPECT_TRUE(passo().empty());
    EXPECT_TRUE(canvas->pending_marks.empty());
    linha("Você  >  Bot 2");
    EXPECT_TRUE(passo().empty());
    ASSERT_EQ(canvas->pending_marks.size(), 1u);
    // The first own kill: a mark with no banner, the plain icon, no steps, no sound.
    const hud::KillMark& m = canvas->pending_marks.front();
    EXPECT_EQ(m.kind, -1);
    EXPECT_EQ(m.icon, 0);
    EXPECT_TRUE(m.steps.empty());
    EXPECT_EQ(m.count, 1);
    // Nothing new: nothing more.
    EXPECT_TRUE(passo().empty());
    EXPECT_EQ(canvas->pending_marks.size(), 1u);
}

TEST_F(Marcas, SequenciasDeUmaPartida) {
    passo();
    linha("Você  >  Bot 1");
    passo();
    linha("Você  >  Bot 2  (HS)");
    // The streak is 1 by now, which alone would be a double kill. The head shot takes over the
    // banner and the sound, while the streak still gives its step of 20.
    EXPECT_EQ(passo(), std::vector<std::string>{kSnd + "mv_ann_headshot.wav"});
    EXPECT_EQ(canvas->pending_marks.back().kind, 5);
    EXPECT_EQ(canvas->pending_marks.back().icon, 1);
    EXPECT_EQ(canvas->pending_marks.back().steps, std::vector<std::int32_t>{20});
    // Two kills in one call, the streak at 2 before: piercing, steps 20 and 60 (2 + 2 kills).
    linha("Você  >  Bot 3");
    linha("Você  >  Bot 4");
    EXPECT_EQ(passo(), std::vector<std::string>{kSnd + "mv_ann_piercing.wav"});
    EXPECT_EQ(canvas->pending_marks.back().kind, 7);
    EXPECT_EQ(canvas->pending_marks.back().steps, (std::vector<std::int32_t>{20, 60}));
    EXPECT_EQ(canvas->pending_marks.back().count, 2);
    // A team kill makes no mark; a kill by someone else neither.
    const auto antes = canvas->pending_marks.size();
    linha("Você  >  Amigo");
    linha("Bot 5  >  Bot 6");
    EXPECT_TRUE(passo().empty());
    EXPECT_EQ(canvas->pending_marks.size(), antes);
}

// All three lines reach the tracker in one call, so the death has to be applied at its place
// between the two kills. Were the kills simply counted, they would make one piercing mark of kind
// 7 with a count of 2.
TEST_F(Marcas, AMorteDoJogadorApagaAsMarcas) {
    passo();
    linha("Você  >  Bot 1");
    linha("Bot 2  >  Você");
    linha("Você  >  Bot 3");
    // The first kill is void: the second one alone, and as a first kill after dying.
    EXPECT_TRUE(passo().empty());
    ASSERT_EQ(canvas->pending_marks.size(), 1u);
    EXPECT_EQ(canvas->pending_marks.front().kind, -1);
    EXPECT_EQ(canvas->pending_marks.front().count, 1);
    // The death also leaves both slots free, even with the mark of the later kill already waiting
    // in the queue.
    EXPECT_TRUE(canvas->mark_slot_free && canvas->icon_slot_free);
}

TEST_F(Marcas, GranadaDepoisDeMorrerEVinganca) {
    passo();
    morto = true;
    linha("Você  >  Bot 1  (granada)");
    EXPECT_EQ(passo(), std::vector<std::string>{kSnd + "ui_hud_revenge_effect.wav"});
    // A grenade kill while dead queues two marks, the extra one (36, with icon 11) ahead of the
    // ordinary one, yet only one sound comes back.
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{36, -1}));
    EXPECT_EQ(canvas->pending_marks.front().icon, 11);
    // A knife kill while holding a secondary: no "GUNNER" for a knife; a slugger chain next.
    morto = false, slot = 2, melee = true;
    // Clearing the queue leaves the streak alone, since that lives in the tracker: the next two
    // kills are still the second and third, kinds 2 and 4.
    canvas->pending_marks.clear();
    linha("Você  >  Bot 2");
    passo();
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{2}));
    canvas->pending_marks.clear();
    melee = false;
    linha("Você  >  Bot 3");
    passo();
    // With the secondary in hand and no melee, the extra mark 34 is queued before the triple kill.
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{34, 4}));
    // Dying resets the own streak; ending another's four in a row is a stopper.
    linha("Bot 5  >  Você");
    for (int i = 0; i < 4; ++i) linha("Bot 9  >  Amigo");
    passo();
    canvas->pending_marks.clear();
    // Back to slot 1, so that no extra mark 34 joins the stopper and the list holds just kind 3.
    slot = 1;
    linha("Eu  >  Bot 9");
    EXPECT_EQ(passo(), std::vector<std::string>{kSnd + "mv_ann_chain_stopper.wav"});
    ASSERT_EQ(kinds(), std::vector<std::int32_t>{3});
    EXPECT_EQ(canvas->pending_marks.front().icon, 4);
    EXPECT_EQ(canvas->pending_marks.front().steps, std::vector<std::int32_t>{40});
    // The kill that ends a streak also puts the victim's count back to zero, so killing "Bot 9"
    // again at once would not be another stopper.
    EXPECT_EQ(tracker.kill_streaks["Bot 9"], 0u);
}

// ---- The recent rows of the HUD ------------------------------------------------------------

TEST(FeedRecente, OrdemEValidade) {
    const lib::Instante agora = lib::Instante{} + 100s;
    const std::vector<std::string> textos{"Velho  >  X", "Você  >  Bot 1  (HS)  @103004", "lixo",
                                          "Bot 2  >  Eu  (granada)", "Fulano  >  Beltrano"};
    // The first two lines sit on either side of the limit: an age of 5 s is out, 4999 ms is in.
    // The rows that remain keep the order of the ring, oldest first.
    const std::vector<lib::Instante> quando{agora - 5s, agora - 4999ms, agora - 3s, agora - 2s, agora};
    std::vector<hud::FeedEntry> anel;
    for (std::size_t i = 0; i < textos.size(); ++i) anel.push_back({textos[i], quando[i]});
    const auto time = [](std::string_view n) { return n.starts_with("Bot") ? 1 : 0; };
    const auto rows = app::recent_kill_lines(anel, "Eu", agora, time);
    ASSERT_EQ(rows.size(), 3u);   // exactly 5 s old and unparsable lines are left out
    EXPECT_EQ(rows[0].killer, "Você");
    EXPECT_EQ(rows[0].victim, "Bot 1");
    EXPECT_EQ(rows[0].item, 103004);
    EXPECT_TRUE(rows[0].head_shot);
    // The nickname given is "Eu", yet this row is lit too: "Você" counts as the player whatever
    // the nickname.
    EXPECT_TRUE(rows[0].highlight);
    EXPECT_EQ(rows[0].killer_team, 0);
    EXPECT_EQ(rows[0].victim_team, 1);
    EXPECT_EQ(rows[1].tag, "granada");
    EXPECT_TRUE(rows[1].highlight);   // the own nickname as victim
    EXPECT_FALSE(rows[2].highlight);
}

// ---- Name tags -------------------------------------------------------------------------------

TEST(EtiquetaDeNome, RaioNoCorpo) {
    const glm::vec3 olho(0, 1.6f, 0), frente(0, 0, -1);
    struct Caso {
        const char* nome;
        glm::vec3 dir, pes;
        bool agachado;
        std::optional<float> distancia;
    };
    // The body reaches 0.38 m out from its axis, so feet 10 m ahead are met at 10 - 0.38 = 9.62,
    // and an eye inside the body gets the 0.38 to the way out. One metre to the side is a miss. A
    // crouched body is lower than the 1.6 m eye, but a step of 0.5 m brings it back into the ray.
    // Looking straight up or down finds nobody, even with the body right there.
    const std::vector<Caso> casos{
        {"de frente", frente, {0, 0, -10}, false, 9.62f},
        {"ao lado do raio", frente, {1, 0, -10}, false, std::nullopt},
        {"agachado: a cabeça abaixo do olho", frente, {0, 0, -10}, true, std::nullopt},
        {"agachado num degrau", frente, {0, 0.5f, -10}, true, 9.62f},
        {"além de 200 m", frente, {0, 0, -201}, false, std::nullopt},
        {"atrás", frente, {0, 0, 10}, false, std::nullopt},
        {"olhando para cima", {0, 1, 0}, {0, 0, 0}, false, std::nullopt},
        {"olhando para baixo", {0, -1, 0}, {0, -5, 0}, false, std::nullopt},
        {"dentro do corpo", frente, {0, 0, 0}, false, 0.38f},
    };
    for (const Caso& c : casos) {
        const auto d = app::tag_ray_distance(olho, c.dir, c.pes, c.agachado);
        ASSERT_EQ(d.has_value(), c.distancia.has_value()) << c.nome;
        if (d) {
            EXPECT_NEAR(*d, *c.distancia, 1e-3f) << c.nome;
        }
    }
}

TEST(EtiquetaDeNome, ParedeNoMeio) {
    physics::CollisionGrid grade(4, 4096);
    // A wall across the view at z = -5, from x -3 to 3 and y 0 to 3.
    ASSERT_TRUE(grade.add_triangle({-3, 0, -5}, {3, 0, -5}, {3, 3, -5}));
    // The two triangles share the diagonal, which is at y = 1.5 where x = 0. The view ray passes
    // at 1.6, so this upper triangle is the one that hides the body.
    ASSERT_TRUE(grade.add_triangle({-3, 0, -5}, {3, 3, -5}, {-3, 3, -5}));
    const glm::vec3 olho(0, 1.6f, 0), frente(0, 0, -1);
    EXPECT_FALSE(app::enemy_tag_visible(grade, olho, frente, {0, 0, -10}, false));   // behind the wall
    // The body's far side is at 4.38 m, still short of the wall at 5 m.
    EXPECT_TRUE(app::enemy_tag_visible(grade, olho, frente, {0, 0, -4}, false));     // before it
    const glm::vec3 lado(1, 0, 0);
    EXPECT_TRUE(app::enemy_tag_visible(grade, olho, lado, {10, 0, 0}, false));       // clear side
    EXPECT_FALSE(app::enemy_tag_visible(grade, olho, lado, {10, 0, 3}, false));      // off the ray
}

TEST(ContagemDaRodada, ArredondaParaCimaESatura) {
    struct Caso {
        float inicio, relogio;
        std::int32_t valor;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The value is start minus clock, rounded up: 10 - 7.5 = 2.5 gives 3. It isn't held at zero,
    // so a start 2 s in the past gives -2. NaN gives 0 and the infinities give the ends of the
    // range, since converting such floats straight to an integer is undefined in C++.
    for (const Caso& c : std::vector<Caso>{{10, 7.5f, 3}, {10, 10, 0}, {10, 12, -2}, {nan, 1, 0}, {inf, 0, INT32_MAX},
                                           {-inf, 0, INT32_MIN}, {2.01f, 0, 3}})
        EXPECT_EQ(app::round_countdown(c.inicio, c.relogio), c.valor) << c.inicio << " " << c.relogio;
}

// One call serves both displays. Only "dm" can have respawn progress, and its countdown stays 0;
// the other modes listed get the countdown alone, dead or not.
TEST(ContagemDaRodada, TelaDeRenascerOuContagemOnline) {
    struct Caso {
        const char* nome;
        std::string modo;
        bool morto, killcam, resultado;
        std::optional<float> progresso;
        std::int32_t contagem;
    };
    // Died at 10 s; now 11.5 s; the round started (or starts) at 13.2 s.
    const std::vector<Caso> casos{
        {"dm, morto", "dm", true, false, false, 0.5f, 0},
        {"dm, vivo", "dm", false, false, false, std::nullopt, 0},
        {"dm, killcam pendente", "dm", true, true, false, std::nullopt, 0},
        {"dm, com resultado", "dm", true, false, true, std::nullopt, 0},
        {"elim, morto", "elim", true, false, false, std::nullopt, 2},
        {"bomb", "bomb", false, false, false, std::nullopt, 2},
        {"royale", "royale", true, true, true, std::nullopt, 2},
        {"escape", "escape", false, false, false, std::nullopt, 2},
        {"zombie", "zombie", false, false, false, std::nullopt, 2},
    };
    for (const Caso& c : casos) {
        // Progress is 1.5 s since death over a 3 s wait, so 0.5. The countdown is 13.2 - 11.5 =
        // 1.7, rounded up to 2. The "royale" row sets all three flags to show that they don't
        // touch the countdown.
        const auto r = app::online_respawn_or_countdown(c.modo, c.morto, c.killcam, c.resultado, 11.5f, 10, 13.2f);
        ASSERT_EQ(r.progress.has_value(), c.progresso.has_value()) << c.nome;
        if (r.progress) {
            EXPECT_FLOAT_EQ(*r.progress, *c.progresso) << c.nome;
        }
        EXPECT_EQ(r.countdown, c.contagem) << c.nome;
    }
}

}  // namespace
