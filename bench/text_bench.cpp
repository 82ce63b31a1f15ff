// Laying out a typical HUD line with a warm glyph cache: the glyphs turned into quads per
// second by `FontCache::draw_text`, without a dictionary and with one installed (the line is
// then a cached pattern translation), and the same line measured.
#include <benchmark/benchmark.h>

#include <optional>

#include "grafico/i18n.hpp"
#include "grafico/text.hpp"
#include "nucleo/lib.hpp"

namespace {

// A kill-feed line of the HUD, with accented letters.
constexpr std::string_view kLinha = "Ana_Souza matou João com AK-47 (Rodada 2)";

const text::FontCache& fontes() {
    static text::FallbackList fallbacks;
    static std::optional<text::FontCache> f = [] {
        text::FontSources s;
        s.fallbacks = &fallbacks;
        s.start_loader = false;
        auto c = text::FontCache::load(s);
        if (!c) lib::fatal("text_bench: nenhuma fonte (fonts-dejavu-core)");
        return c;
    }();
    return *f;
}

void dictionary(bool on) {
    using Pares = std::vector<std::pair<std::string, std::string>>;
    i18n::Translator::install(on ? i18n::Translator::from_pairs("en", Pares{{"{} matou {} com {}", "{} killed {} with {}"},
                                                                            {"Jogar", "Play"}})
                                 : i18n::Translator{});
}

void BM_DrawHudLine(benchmark::State& state) {
    const auto& f = fontes();
    dictionary(state.range(0) != 0);
    std::vector<gfx::GlyphQuad> quads;
    f.draw_text(kLinha, 10, 10, 14, {1, 1, 1, 1}, quads);   // warms the caches
    const auto glyphs = static_cast<double>(quads.size());
    for (auto _ : state) {
        quads.clear();
        f.draw_text(kLinha, 10, 10, 14, {1, 1, 1, 1}, quads);
        benchmark::DoNotOptimize(quads.data());
    }
    state.counters["glyphs/s"] = benchmark::Counter(glyphs * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["glyphs"] = glyphs;
    dictionary(false);
}
BENCHMARK(BM_DrawHudLine)->ArgName("dicionario")->Arg(0)->Arg(1);

void BM_MeasureHudLine(benchmark::State& state) {
    const auto& f = fontes();
    dictionary(state.range(0) != 0);
    const auto chars = static_cast<double>(lib::utf8_to_u32(i18n::translate(kLinha).view()).size());
    for (auto _ : state) benchmark::DoNotOptimize(f.measure(kLinha, 14));
    state.counters["chars/s"] = benchmark::Counter(chars * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    dictionary(false);
}
BENCHMARK(BM_MeasureHudLine)->ArgName("dicionario")->Arg(0)->Arg(1);

}  // namespace
