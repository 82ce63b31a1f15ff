// The output thread on SDL's audio drivers: mixing on a running device, retries without
// one, and the bytes a device receives against the WAV dump.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio/audio.hpp"
#include "audio_apoio.hpp"
#include "net_apoio.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::shared_ptr<audio::SharedCore> nucleo(std::optional<lib::Canal<audio::Bloco>::Sender> dump = {}) {
    return std::make_shared<audio::SharedCore>(audio::MixerCore(lib::Canal<audio::PlayCommand>(), std::move(dump)));
}

std::size_t pendentes(audio::SharedCore& c) {
    std::lock_guard g(c.m);
    return c.core.voices.size();
}

// Names of this process's threads, as the system shows them.
std::vector<std::string> threads() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "comm");
        std::string nome;
        std::getline(f, nome);
        out.push_back(nome);
    }
    return out;
}

TEST(Saida, MixesOnARunningDeviceAndStopsWhenReleased) {
    lib::env::set("SDL_AUDIODRIVER", "dummy");
    auto c = nucleo();
    auto tx = c->core.commands.sender();
    auto handle = audio::start_output(audio::OutputCallback(c), audio::TAXA);
    ASSERT_TRUE(handle);
    tx.send(apoio::voz(apoio::som_constante(0.1f, 2000)));
    // The voice arrives and plays to its end on the device's requests.
    ASSERT_TRUE(apoio::esperar_ate([&] {
        std::lock_guard g(c->m);
        return c->core.latency_count == 1 && c->core.voices.empty();
    }));
    EXPECT_NE(std::ranges::count(threads(), "sdl"), 0);
    handle.reset();
    ASSERT_TRUE(apoio::esperar_ate([] { return audio::live_threads() == 0; }));
    // The thread let go of its reference to the core.
    EXPECT_EQ(c.use_count(), 1);
}

// No device: one failure line and one retry per second of the (fake) clock, and the plays
// sent meanwhile are dropped instead of piling up.
TEST(Saida, WithoutDeviceRetriesOncePerSecondAndDropsThePlays) {
    apoio::LogTemp log;
    lib::env::set("SDL_AUDIODRIVER", "nenhum");
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    const auto inicio = relogio->agora();
    auto c = nucleo();
    auto tx = c->core.commands.sender();
    for (int i = 0; i < 5; ++i) tx.send(apoio::voz(apoio::som_constante(0.1f, 100)));
    auto handle = audio::start_output(audio::OutputCallback(c), audio::TAXA);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(log.esperar("audio: sdl ", 3, 20s));
    {
        std::lock_guard g(c->m);
        EXPECT_FALSE(c->core.commands.try_recv());
    }
    handle.reset();
    ASSERT_TRUE(apoio::esperar_ate([] { return audio::live_threads() == 0; }));
    const auto linhas = log.linhas("audio: sdl ");
    const double segundos = std::chrono::duration<double>(relogio->agora() - inicio).count();
    lib::set_relogio(nullptr);
    EXPECT_GE(segundos, static_cast<double>(linhas.size() - 1) - 1e-6);
    EXPECT_LE(segundos, static_cast<double>(linhas.size()) + 1e-6);
    for (const auto& l : linhas) EXPECT_NE(l.find("nenhum"), std::string::npos) << l;
    EXPECT_EQ(pendentes(*c), 0u);
}

// The dump holds exactly what the device was given: SDL's disk driver writes every block it
// receives to a file, in a child process whose environment names the driver and the files.
TEST(Saida, DiskDriverBytesMatchTheWavDump) {
    const auto pasta_filho = lib::env::get("TARVIX_TESTE_DISCO");
    if (pasta_filho) {
        // The child: one loud sound played through a real mixer, then everything let go.
        auto mixer = audio::Mixer::create(fs::path(*pasta_filho) / "cache");
        ASSERT_TRUE(mixer.has_output());
        std::vector<float> s;
        for (int i = 0; i < 6000; ++i) s.push_back(0.9f * static_cast<float>((i % 200) - 100) / 100.0f);
        {
            std::lock_guard g(mixer.cache()->m);
            mixer.cache()->entries["um.wav"] = std::make_shared<const audio::Sound>(audio::Sound{s});
        }
        mixer.play("um.wav", audio::SoundPos::flat(), 2.0f);
        ASSERT_TRUE(apoio::esperar_ate([&] {
            std::lock_guard g(mixer.core()->m);
            return mixer.core()->core.latency_count == 1 && mixer.core()->core.voices.empty();
        }));
        { auto fim = std::move(mixer); }
        ASSERT_TRUE(apoio::esperar_ate([] { return audio::live_threads() == 0; }));
        return;
    }
    apoio::PastaTemp pasta;
    const auto disco = pasta.p / "disco.raw", wav = pasta.p / "dump.wav";
    const std::string filtro = "--gtest_filter=Saida.DiskDriverBytesMatchTheWavDump";
    auto [status, saida] =
        apoio::executar({"/proc/self/exe", filtro}, pasta.p,
                        {"TARVIX_TESTE_DISCO=" + pasta.p.string(), "SDL_AUDIODRIVER=disk",
                         "SDL_DISKAUDIOFILE=" + disco.string(), "SDL_DISKAUDIODELAY=2", "KV_WAV=" + wav.string()});
    ASSERT_EQ(status, 0) << saida;
    ASSERT_NE(saida.find("[  PASSED  ] 1 test"), std::string::npos) << saida;

    auto bruto = lib::read_file(disco, 1u << 30);
    auto dump = lib::read_file(wav, 1u << 30);
    ASSERT_TRUE(bruto && dump);
    ASSERT_GE(dump->size(), 44u);
    std::uint32_t declarado = 0;
    std::memcpy(&declarado, dump->data() + 40, 4);
    ASSERT_EQ(declarado, dump->size() - 44);
    // The device's floats in the dump's form.
    std::vector<std::int16_t> dev(bruto->size() / 4), wavs(declarado / 2);
    for (std::size_t i = 0; i < dev.size(); ++i) {
        float x;
        std::memcpy(&x, bruto->data() + 4 * i, 4);
        dev[i] = audio::amostra_wav(x);
    }
    std::memcpy(wavs.data(), dump->data() + 44, wavs.size() * 2);
    // The device also got silence while it was paused and while it closed: line them up on
    // the first sound and compare everything.
    auto primeiro = [](const std::vector<std::int16_t>& v) {
        return std::ranges::find_if(v, [](std::int16_t x) { return x != 0; }) - v.begin();
    };
    const auto a = primeiro(wavs), b = primeiro(dev);
    ASSERT_LT(a, static_cast<std::ptrdiff_t>(wavs.size()));
    ASSERT_GE(b, a);
    const auto deslocado = static_cast<std::size_t>(b - a);
    ASSERT_LE(deslocado + wavs.size(), dev.size());
    EXPECT_TRUE(std::equal(wavs.begin(), wavs.end(), dev.begin() + static_cast<std::ptrdiff_t>(deslocado)));
    EXPECT_TRUE(std::all_of(dev.begin(), dev.begin() + static_cast<std::ptrdiff_t>(deslocado), [](auto x) { return x == 0; }));
    EXPECT_TRUE(std::all_of(dev.begin() + static_cast<std::ptrdiff_t>(deslocado + wavs.size()), dev.end(),
                            [](auto x) { return x == 0; }));
    // The limiter held the doubled sound under full scale.
    EXPECT_LE(*std::ranges::max_element(wavs), 32113);
}

}  // namespace
