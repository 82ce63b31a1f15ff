// The mixing core and the output callback. Runs on the output thread only.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"

namespace audio {
namespace {

using namespace std::chrono;

float ms_desde(lib::Instante de, lib::Instante ate) {
    if (ate <= de) return 0;  // a clock that went backwards counts as no delay
    return duration<float, std::milli>(ate - de).count();
}

// Adds one voice into `out` (frames x 2 floats) from its position on. The first 48
// samples and a fade-out take the per-sample road; the rest is a plain multiply-add.
template <bool Filtro>
void misturar_voz(Voice& v, float* out, std::size_t quadros) {
    const float* s = v.sound->samples.data();
    const std::uint64_t fim = v.sound->samples.size();
    Biquad f = Filtro ? *v.filter : Biquad{};
    const float gl = v.left, gr = v.right;
    auto filtrar = [&f](float x) {
        const float y = f.b0 * x + f.z1;
        f.z1 = f.b1 * x - f.a1 * y + f.z2;
        f.z2 = f.b0 * x - f.a2 * y;
        return y;
    };
    std::size_t k = 0;
    for (; k < quadros && v.pos < fim && (v.pos <= 47 || v.fade != 0); ++k) {
        float x = s[v.pos];
        if constexpr (Filtro) x = filtrar(x);
        // The first sample of every sound is silent: the ramp starts at 0/48.
        float w = v.pos <= 47 ? static_cast<float>(v.pos) / 48.0f : 1.0f;
        if (v.fade != 0) {
            if (--v.fade == 0) {
                v.pos = fim;
                break;
            }
            w *= static_cast<float>(v.fade) / 256.0f;
        }
        const float a = w * x;
        out[2 * k] += a * gl;
        out[2 * k + 1] += a * gr;
        ++v.pos;
    }
    if (k < quadros && v.pos < fim && v.fade == 0) {
        const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(quadros - k, fim - v.pos));
        const float* p = s + v.pos;
        float* o = out + 2 * k;
        for (std::size_t i = 0; i < m; ++i) {
            float x = p[i];
            if constexpr (Filtro) x = filtrar(x);
            o[2 * i] += x * gl;
            o[2 * i + 1] += x * gr;
        }
        v.pos += m;
    }
    if constexpr (Filtro) *v.filter = f;
}

}  // namespace

MixerCore::MixerCore(lib::Canal<PlayCommand> cmds, std::optional<lib::Canal<Bloco>::Sender> d)
    : commands(std::move(cmds)), dump(std::move(d)) {
    voices.reserve(MAX_VOZES);
}

void MixerCore::discard_pending() {
    while (commands.try_recv()) {
    }
}

void MixerCore::mix(std::span<float> block) {
    auto relogio = lib::relogio();
    const lib::Instante inicio = relogio->agora();

    while (auto cmd = commands.try_recv()) {
        // At most 48 voices at full level: a new one fades out the one that has played
        // longest (the later one in the list on a tie), even when it is then dropped.
        std::size_t cheias = 0;
        Voice* mais_longa = nullptr;
        for (auto& v : voices) {
            if (v.fade != 0) continue;
            ++cheias;
            if (!mais_longa || v.pos >= mais_longa->pos) mais_longa = &v;
        }
        if (cheias >= VOZES_CHEIAS) mais_longa->fade = FADE_ROUBO;
        if (voices.size() >= MAX_VOZES || !cmd->sound) continue;
        const float lat = ms_desde(cmd->start, inicio);
        latency_total_ms += lat;
        latency_max_ms = std::max(latency_max_ms, lat);
        ++latency_count;
        voices.push_back(std::move(*cmd));
    }

    std::fill(block.begin(), block.end(), 0.0f);
    const std::size_t quadros = block.size() / 2;
    for (auto& v : voices) {
        if (v.filter)
            misturar_voz<true>(v, block.data(), quadros);
        else
            misturar_voz<false>(v, block.data(), quadros);
    }
    std::erase_if(voices, [](const Voice& v) { return v.pos >= v.sound->samples.size(); });

    float g = limiter_gain;
    for (std::size_t k = 0; k < quadros; ++k) {
        g += (1.0f - g) * RECUPERACAO;
        float& l = block[2 * k];
        float& r = block[2 * k + 1];
        const float pico = std::max(std::fabs(l), std::fabs(r));
        if (g * pico > 0.98f) {
            g = 0.98f / pico;
            ++limited_frames;
        }
        l = std::clamp(l * g, -1.0f, 1.0f);
        r = std::clamp(r * g, -1.0f, 1.0f);
    }
    limiter_gain = g;

    if (dump) (void)dump->send(Bloco(block.begin(), block.end()));

    const float us = duration<float, std::micro>(std::max(relogio->agora() - inicio, lib::Instante::duration{0})).count();
    callback_max_us = std::max(callback_max_us, us);

    if (dump) {
        stats_timer += static_cast<float>(block.size()) * 0.5f / static_cast<float>(TAXA);
        if (stats_timer >= 2.0f) {
            stats_timer = 0;
            const float media = latency_total_ms / static_cast<float>(latency_count == 0 ? 1 : latency_count);
            lib::log(fmt::format(
                "som: vozes {} jogo->mixer media {:.1f} ms max {:.1f} ms ({} sons), callback max {:.0f} us, "
                "amostras limitadas {}",
                voices.size(), media, latency_max_ms, latency_count, callback_max_us, limited_frames));
        }
    }
}

void OutputCallback::operator()(std::span<float> block) const {
    std::unique_lock g(core_->m, std::try_to_lock);
    if (!g.owns_lock()) {
        // Never wait on the device thread: a busy core gives one block of silence.
        std::fill(block.begin(), block.end(), 0.0f);
        return;
    }
    core_->core.mix(block);
}

void OutputCallback::discard_pending() const {
    std::unique_lock g(core_->m, std::try_to_lock);
    if (g.owns_lock()) core_->core.discard_pending();
}

}  // namespace audio
