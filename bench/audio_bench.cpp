// Mixing cost per second of output with 48 and 96 voices, 2D and 3D (low-pass), as a
// fraction of real time: "fracao_tempo_real" is the thread's CPU seconds spent per second of
// sound ("6.3m" is 0.0063), "pct_tempo_real" the same in percent.
// And the cost of decoding a sound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include "audio/audio.hpp"
#include "sons.hpp"

namespace {

// One second of output in the blocks a 10 ms device period asks for.
constexpr std::size_t kQuadrosBloco = 441;
constexpr std::size_t kBlocos = audio::TAXA / kQuadrosBloco;

double cpu_da_thread() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_MixUmSegundo(benchmark::State& st) {
    const auto vozes = static_cast<std::size_t>(st.range(0));
    const bool tres_d = st.range(1) != 0;
    // Two seconds of a tone: no voice ends inside the measured second.
    std::vector<float> amostras(2 * audio::TAXA);
    for (std::size_t i = 0; i < amostras.size(); ++i) amostras[i] = 0.2f * std::sin(static_cast<float>(i) * 0.05f);
    auto som = std::make_shared<const audio::Sound>(audio::Sound{std::move(amostras)});

    audio::MixerCore core(lib::Canal<audio::PlayCommand>(), std::nullopt);
    for (std::size_t i = 0; i < vozes; ++i) {
        audio::Voice v;
        v.sound = som;
        if (tres_d) {
            auto p = audio::place_3d({0, 0, 0}, {1, 0, 0}, {static_cast<float>(i % 7) - 3, 0, -static_cast<float>(i % 20)},
                                     0.02f, {2, 50});
            v.left = p.left, v.right = p.right, v.filter = p.filter;
        } else {
            v.left = v.right = 0.02f;
        }
        // Voices placed directly: the 48-voice rule applies only to arriving commands.
        core.voices.push_back(v);
    }
    std::vector<float> bloco(2 * kQuadrosBloco);
    double cpu = 0;
    for (auto _ : st) {
        const double antes = cpu_da_thread();
        for (std::size_t b = 0; b < kBlocos; ++b) core.mix(bloco);
        benchmark::DoNotOptimize(bloco.data());
        cpu += cpu_da_thread() - antes;
        st.PauseTiming();
        for (auto& v : core.voices) v.pos = 0;
        st.ResumeTiming();
    }
    const double por_segundo = st.iterations() ? cpu / static_cast<double>(st.iterations()) : 0;
    st.counters["fracao_tempo_real"] = por_segundo;
    st.counters["pct_tempo_real"] = 100 * por_segundo;
}
BENCHMARK(BM_MixUmSegundo)->ArgNames({"vozes", "3d"})->ArgsProduct({{48, 96}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_DecodeSom(benchmark::State& st) {
    const auto& s = pacote::sons_pacote()[static_cast<std::size_t>(st.range(0))];
    auto b = pacote::bytes_som(s);
    std::vector<std::uint8_t> bytes(b->begin(), b->end());
    for (auto _ : st) benchmark::DoNotOptimize(audio::decode_sound(bytes));
    st.SetLabel(s.nome);
}
// A 16-bit WAV at 22,050 Hz and an Ogg Vorbis at 48,000 Hz, both resampled.
BENCHMARK(BM_DecodeSom)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace
