// The mixer front end (classes, the 35 ms filter, gains, pan, low-pass, requests) with a
// fake clock, the sound loader against the local service, and the "--sons" diagnostic.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "audio/audio.hpp"
#include "audio_apoio.hpp"
#include "net_apoio.hpp"
#include "rede/content.hpp"
#include "rede/dominios.hpp"
#include "servico.hpp"
#include "sons.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using audio::SoundPos;

// Keeps one local service per test suite in a static pointer and clears its rules and recorded
// requests before each test, so a count such as contar(...) == 1 speaks of that test alone. MixerT
// inherits the suite hooks, so its suite starts and deletes a service of its own.
class ComServico : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = servico::Servico::iniciar();
        ASSERT_TRUE(s) << s.error();
        srv_ = s->release();
        srv_->apontar_cliente();
    }
    static void TearDownTestSuite() {
        delete srv_;
        srv_ = nullptr;
    }
    void SetUp() override {
        srv_->limpar_regras();
        srv_->limpar_pedidos();
        dominios::set_active("kv1.tarvix.test");
        // SDL's dummy driver needs no sound hardware. The log switch must be unset and not just
        // empty: an empty KV_SNDLOG turns the log on, as SoundLogLineBeforeAnythingElse shows.
        lib::env::set("SDL_AUDIODRIVER", "dummy");
        lib::env::unset("KV_WAV");
        lib::env::unset("KV_SNDLOG");
    }
    static servico::Servico* srv_;
};
servico::Servico* ComServico::srv_ = nullptr;

// The mixer with a fake clock; the test holds the core's lock while it plays, so the output
// thread leaves every command in the channel for the test to read.
class MixerT : public ComServico {
protected:
    void SetUp() override {
        ComServico::SetUp();
        lib::set_relogio(relogio);
    }
    // The mixers of a test are gone by now: their threads end before the next test.
    void TearDown() override {
        EXPECT_TRUE(apoio::esperar_ate([] { return audio::live_threads() == 0; }));
        lib::set_relogio(nullptr);
    }

    audio::Mixer criar() { return audio::Mixer::create(pasta.p / "cache"); }
    // Puts a ready sound in the cache, so that play can send a voice without the loader. The name
    // must be in lower case, since play looks it up that way.
    static void carregar(audio::Mixer& m, const std::string& nome, std::size_t n = 44100) {
        std::lock_guard g(m.cache()->m);
        m.cache()->entries[nome] = apoio::som_constante(0.5f, n);
    }
    // The commands that one call of `tocar` sent.
    static std::vector<audio::Voice> enviados(audio::Mixer& m, const std::function<void()>& tocar) {
        // Taken before `tocar` runs: with the lock free, the output thread could drain a command
        // before it is read here.
        std::lock_guard g(m.core()->m);
        tocar();
        std::vector<audio::Voice> out;
        while (auto v = m.core()->core.commands.try_recv()) out.push_back(std::move(*v));
        return out;
    }
    static std::size_t quantos(audio::Mixer& m, std::string_view nome, SoundPos p, float vol = 1) {
        return enviados(m, [&] { m.play(nome, p, vol); }).size();
    }

    std::shared_ptr<lib::RelogioFalso> relogio = std::make_shared<lib::RelogioFalso>();
    apoio::PastaTemp pasta;
};

TEST(Classes, FirstRowThenFirstSubstringDecides) {
    struct Caso {
        const char* nome;
        float ref, alcance;
    };
    // Rows with two telling words show the order: "step_fire" counts as a footstep (1 m, 25 m) and
    // "explo_hit" as an explosion (4 m, 120 m). "x_shoot" is a shot, but a bare "shoot.wav" is not
    // and gets the same 2 m and 50 m as "run.wav".
    for (auto c : {Caso{"sound/character/footstep/move/ch_concrete_right_1.wav", 1, 25},
                   Caso{"sound/weapon/throw/smoke/wm_smoke_explosion.wav", 4, 120},
                   Caso{"sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav", 2.5f, 90},
                   Caso{"sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav", 1, 30},
                   Caso{"sound/weapon/assaultrifle/m4a1/wm_m4a1_reload.wav", 2, 50},
                   Caso{"step_fire.wav", 1, 25}, Caso{"explo_hit.wav", 4, 120}, Caso{"c4.wav", 4, 120},
                   Caso{"x_shoot.wav", 2.5f, 90}, Caso{"shoot.wav", 2, 50}, Caso{"run.wav", 2, 50}}) {
        auto k = audio::sound_class(c.nome);
        EXPECT_EQ(k.reference, c.ref) << c.nome;
        EXPECT_EQ(k.range, c.alcance) << c.nome;
    }
}

TEST_F(MixerT, RecentPlaysWithinThirtyFiveMillisecondsAreDropped) {
    auto m = criar();
    carregar(m, "sound/a.wav");
    const auto perto = SoundPos::at({1, 0, 0});
    EXPECT_EQ(quantos(m, "Sound/A.WAV", SoundPos::flat()), 1u);
    relogio->avancar(20ms);
    EXPECT_EQ(quantos(m, "sound/a.wav", SoundPos::flat()), 0u);  // the same entry and window
    EXPECT_EQ(quantos(m, "sound/a.wav", perto), 1u);             // 3D is another key
    // The play dropped at 20 ms did not restart the window: if it had, only 20 ms would have
    // passed and the next one would be dropped too.
    relogio->avancar(20ms);
    EXPECT_EQ(quantos(m, "sound/a.wav", SoundPos::flat()), 1u);  // 40 ms after the first
    // Two 3D plays at different places: the window is per name and kind only.
    relogio->avancar(100ms);
    EXPECT_EQ(quantos(m, "sound/a.wav", SoundPos::at({0, 0, 3})), 1u);
    relogio->avancar(10ms);
    EXPECT_EQ(quantos(m, "sound/a.wav", SoundPos::at({0, 0, -3})), 0u);
    // One out of range records nothing.
    relogio->avancar(100ms);
    // 60 m is past the 50 m of this sound's class. The next play comes at the same instant and
    // still passes, so no window was opened.
    EXPECT_EQ(quantos(m, "sound/a.wav", SoundPos::at({60, 0, 0})), 0u);
    EXPECT_EQ(quantos(m, "sound/a.wav", perto), 1u);
}

TEST_F(MixerT, GainsPanAndRange) {
    auto m = criar();
    for (auto n : {"sound/outro.wav", "sound/character/footstep/move/passo.wav",
                   "sound/weapon/throw/smoke/wm_smoke_explosion.wav"})
        carregar(m, n);
    m.listener_pos = {10, 1, 10};
    // With right along -z, a negative z in the table is to the right and the x axis runs straight
    // ahead.
    m.listener_right = {0, 0, -1};
    auto toca = [&](std::string_view nome, std::optional<glm::vec3> rel, float vol = 1) {
        // Past the 35 ms window, so repeated plays of one name are not dropped.
        relogio->avancar(100ms);
        auto p = rel ? SoundPos::at(m.listener_pos + *rel) : SoundPos::flat();
        auto v = enviados(m, [&] { m.play(nome, p, vol); });
        return v.empty() ? std::optional<audio::Voice>() : std::optional(v.front());
    };
    const float g = 0.8f * 0.55f;
    // 2D: the same gain on both sides, no filter.
    auto v = toca("sound/outro.wav", std::nullopt, 0.8f);
    ASSERT_TRUE(v);
    EXPECT_FLOAT_EQ(v->left, g);
    EXPECT_FLOAT_EQ(v->right, g);
    EXPECT_FALSE(v->filter);
    struct Caso {
        const char* nome;
        glm::vec3 rel;
        float left, right;  // in units of the gain
    };
    const float c45 = std::cos(std::numbers::pi_v<float> / 4);
    // The reference is 2 m and the range 50 m. At 5 m to the right the gain is 2/5 = 0.4, all on
    // one side; straight ahead each side gets cos 45° of it. At 37.5 m only 2/d applies, and at
    // 43.75 m, halfway from there to the range, it is also halved: 0.7071 * 0.5 * 2 / 43.75 =
    // 0.0162.
    for (auto c : {Caso{"no ouvinte: centrado", {0, 0, 0}, c45, c45},
                   Caso{"a direita, alem da referencia (2 m): 1/d", {0, 0, -5}, 0, 0.4f},
                   Caso{"a esquerda", {0, 0, 4}, 0.5f, 0},
                   Caso{"a frente, a 3/4 do alcance", {37.5f, 0, 0}, c45 * 2 / 37.5f, c45 * 2 / 37.5f},
                   Caso{"a 7/8 do alcance: meia borda", {43.75f, 0, 0}, c45 * 0.5f * 2 / 43.75f, c45 * 0.5f * 2 / 43.75f}}) {
        SCOPED_TRACE(c.nome);
        v = toca("sound/outro.wav", c.rel, 0.8f);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->left, g * c.left, 1e-6f);
        EXPECT_NEAR(v->right, g * c.right, 1e-6f);
        EXPECT_TRUE(v->filter);
    }
    // Range by class: a footstep at 24.9 m is heard, at 25 m not; a smoke explosion at 100 m is.
    EXPECT_TRUE(toca("sound/character/footstep/move/passo.wav", glm::vec3{0, 0, 24.9f}));
    EXPECT_FALSE(toca("sound/character/footstep/move/passo.wav", glm::vec3{0, 0, 25}));
    // Height counts in the distance: 50 m straight up is already out of range.
    EXPECT_FALSE(toca("sound/outro.wav", glm::vec3{0, 50, 0}));
    EXPECT_TRUE(toca("sound/weapon/throw/smoke/wm_smoke_explosion.wav", glm::vec3{100, 0, 0}));
    // Effects off: still queued and mixed, at gain 0.
    m.effects_volume = 0;
    v = toca("sound/outro.wav", std::nullopt);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->left, 0.0f);
}

// The distance low-pass against the cookbook formula in double precision.
TEST(Posicionamento, LowPassFollowsDistance) {
    const audio::SoundClass k{2, 50};
    struct Caso {
        float d, fc;
    };
    // The cutoff is 20000 * (1 - d/50)^2.2 Hz with a floor of 900: about 4353 Hz at 25 m, while at
    // 49 m the formula would give under 4 Hz and the floor takes over.
    for (auto c : {Caso{0, 20000}, Caso{25, 20000 * std::pow(0.5f, 2.2f)}, Caso{49, 900}}) {
        SCOPED_TRACE(c.d);
        auto p = audio::place_3d({0, 0, 0}, {1, 0, 0}, {0, 0, -c.d}, 1, k);
        const double w0 = 2 * std::numbers::pi * c.fc / 44100, q = 2.1185074 / 2;
        const double alpha = std::sin(w0) / (2 * q), a0 = 1 + alpha;
        // The coefficients are divided by a0. In this low-pass b2 equals b0, so checking b0 covers
        // both.
        EXPECT_NEAR(p.filter.b0, (1 - std::cos(w0)) / 2 / a0, 1e-5);
        EXPECT_NEAR(p.filter.b1, (1 - std::cos(w0)) / a0, 1e-5);
        EXPECT_NEAR(p.filter.a1, -2 * std::cos(w0) / a0, 1e-5);
        EXPECT_NEAR(p.filter.a2, (1 - alpha) / a0, 1e-5);
        EXPECT_EQ(p.filter.z1, 0.0f);
    }
    // A zero right axis leaves every sound centred.
    auto p = audio::place_3d({0, 0, 0}, {0, 0, 0}, {3, 0, 0}, 1, k);
    EXPECT_FLOAT_EQ(p.left, p.right);
}

TEST_F(MixerT, FirstPlayRequestsOnceAndLaterPlaysAreHeard) {
    const std::string nome = "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav";
    auto m = criar();
    EXPECT_EQ(quantos(m, "SOUND/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav", SoundPos::flat()), 0u);
    // Neither this second play nor the preload may send another request for the same name; the
    // count below must be 1.
    EXPECT_EQ(quantos(m, nome, SoundPos::flat()), 0u);
    m.preload(nome);
    ASSERT_TRUE(apoio::esperar_ate([&] {
        std::lock_guard g(m.cache()->m);
        auto it = m.cache()->entries.find(nome);
        // An entry can be present and null, as for a sound that failed, so both are tested.
        return it != m.cache()->entries.end() && it->second;
    }));
    // The clock has not moved since the silent plays above, so they did not open the 35 ms window.
    EXPECT_EQ(quantos(m, nome, SoundPos::flat()), 1u);
    EXPECT_EQ(srv_->contar("/a/sound/"), 1u);
    // A name the service does not have stays silent and is not asked for again.
    for (int i = 0; i < 2; ++i) {
        m.preload(pacote::SOM_404);
        ASSERT_TRUE(apoio::esperar_ate([&] { return srv_->contar("/a/sound/") == 2; }));
    }
    relogio->avancar(1s);
    EXPECT_EQ(quantos(m, pacote::SOM_404, SoundPos::flat()), 0u);
    EXPECT_EQ(srv_->contar("/a/sound/"), 2u);
}

TEST_F(MixerT, SoundLogLineBeforeAnythingElse) {
    apoio::LogTemp log;
    lib::env::set("KV_SNDLOG", "");
    auto m = criar();
    relogio->avancar(std::chrono::microseconds(12345600));
    // Must stay directly above the first play, with the second right below that one: the log shows
    // each caller's line, expected as linha and linha + 1. Neither sound is loaded, so the log
    // line does not depend on finding one, and it already has the name in lower case.
    const auto linha = std::source_location::current().line() + 1;
    m.play("Sound/Nao/Carregado.wav", SoundPos::at({1, 2, 3}), 1);
    m.play("sound/b.wav", SoundPos::flat(), 1);
    EXPECT_EQ(log.linhas("som-play"),
              (std::vector<std::string>{
                  fmt::format("som-play 12.346 sound/nao/carregado.wav tests/audio_mixer_test.cpp:{} 3d", linha),
                  fmt::format("som-play 12.346 sound/b.wav tests/audio_mixer_test.cpp:{} 2d", linha + 1)}));
}

// ---- Loader thread ----

TEST_F(ComServico, LoaderFetchesByNameShapeAndStoresWhatDecodes) {
    apoio::LogTemp log;
    apoio::PastaTemp pasta;
    auto cache = std::make_shared<audio::SoundCache>();
    lib::Canal<std::string> pedidos;
    auto tx = pedidos.sender();
    // The thread takes the channel itself; `tx` stays here as the sender, and dropping it is what
    // ends the thread.
    std::thread t(audio::load_sounds_thread, std::move(pedidos), pasta.p / "c", cache);
    const std::string wav = "sound/weapon/assaultrifle/m4a1/wm_m4a1_reload.wav";
    const std::string sem_dados = "sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav";
    const std::string flutuante = "sound/weapon/common/zoom/wm_zoom_out.wav";
    // These go through the sound endpoint: a leading "/static/" selects the other route, and
    // neither "/static" nor "static/..." has it.
    const std::vector<std::string> pela_sound = {wav, sem_dados, flutuante, pacote::SOM_404, "/static",
                                                 "static/game/snd/rodada_inicio.ogg"};
    const auto antes = content::fetch_count.load();
    for (const auto& n : pela_sound) tx.send(n);
    tx.send(pacote::SOM_ESTATICO);
    tx = {};
    t.join();  // the closed channel ends the thread

    auto som = [&](const std::string& n) {
        // The loader has been joined, so nothing else touches the cache and no lock is needed.
        auto it = cache->entries.find(n);
        EXPECT_NE(it, cache->entries.end()) << n;
        return it == cache->entries.end() ? nullptr : it->second;
    };
    auto esperado = [](const std::string& n) {
        // Decodes the pack's own bytes without the service, so a change made on the way would
        // show.
        for (const auto& s : pacote::sons_pacote())
            if (s.nome == n) {
                auto b = pacote::bytes_som(s);
                return audio::decode_sound(std::vector<std::uint8_t>(b->begin(), b->end()));
            }
        return std::optional<std::vector<float>>();
    };
    ASSERT_TRUE(som(wav));
    EXPECT_EQ(som(wav)->samples, *esperado(wav));
    ASSERT_TRUE(som(pacote::SOM_ESTATICO));
    EXPECT_EQ(som(pacote::SOM_ESTATICO)->samples, *esperado(pacote::SOM_ESTATICO));
    // A file that decodes to nothing is stored as a sound with no samples; one that fails is
    // stored as a null entry, checked below.
    ASSERT_TRUE(som(sem_dados));
    EXPECT_TRUE(som(sem_dados)->samples.empty());
    for (const auto& n : {flutuante, std::string(pacote::SOM_404), std::string("/static"),
                          std::string("static/game/snd/rodada_inicio.ogg")})
        EXPECT_FALSE(som(n)) << n;
    // Every name but the "/static/" one went through the sound endpoint, and only those count.
    EXPECT_EQ(srv_->contar("/a/sound/"), pela_sound.size());
    EXPECT_EQ(srv_->contar(pacote::SOM_ESTATICO), 1u);
    EXPECT_EQ(content::fetch_count.load() - antes, pela_sound.size());
    EXPECT_TRUE(log.linhas().empty());
}

// ---- The "--sons" diagnostic ----

TEST_F(ComServico, SonsReportsSizeMagicAndLength) {
    apoio::PastaTemp pasta;
    // KV_CACHE names another folder, yet the last check expects the cache inside the test's own
    // folder: the diagnostic does not follow the variable.
    auto [status, saida] = apoio::executar({TARVIX_EXE, "--sons"}, pasta.p, {"KV_CACHE=/nao/usada"});
    EXPECT_EQ(status, 0);
    std::string esperado;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& s = pacote::sons_pacote()[i];
        auto b = pacote::bytes_som(s);
        auto n = audio::resampled_length(s.quadros, s.taxa, 44100);
        esperado += fmt::format("{}: {} bytes ({}) -> {:.2f} s\n", s.nome, b->size(), b->substr(0, 4),
                                static_cast<double>(n) / 44100);
    }
    EXPECT_EQ(saida, esperado);
    EXPECT_TRUE(fs::exists(pasta.p / "cache"));
}

}  // namespace
