// Sound decoding (RIFF WAV with integer PCM, Ogg Vorbis through vorbisfile) and resampling.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio.hpp"

namespace audio {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether `n` samples at `taxa` would last longer than a sound may once resampled.
bool longo_demais(std::uint64_t n, std::uint32_t taxa) { return resampled_length(n, taxa, TAXA) > LIMITE_AMOSTRAS_SOM; }

// The resampled sequence, or nothing when it would pass the duration bound.
std::optional<std::vector<float>> para_44100(std::vector<float> mono, std::uint32_t taxa) {
    if (longo_demais(mono.size(), taxa)) return std::nullopt;
    if (taxa == 0 || taxa == TAXA || mono.empty()) return mono;
    return resample(mono, taxa, TAXA);
}

// ---- WAV ----

std::optional<std::vector<float>> decode_wav(std::span<const std::uint8_t> b) {
    // Without a usable "fmt " chunk: 22,050 Hz, mono, 16 bits.
    std::uint32_t taxa = 22050;
    std::uint16_t canais = 1, bits = 16;
    std::span<const std::uint8_t> dados;
    std::size_t pos = 12;
    while (b.size() >= 8 && pos <= b.size() - 8) {
        const std::uint8_t* h = b.data() + pos;
        const std::uint32_t declarado = le32(h + 4);
        const std::size_t inicio = pos + 8;
        const std::size_t tam = std::min<std::uint64_t>(declarado, b.size() - inicio);
        auto corpo = b.subspan(inicio, tam);
        if (std::memcmp(h, "fmt ", 4) == 0 && corpo.size() >= 16) {
            if (le16(corpo.data()) != 1) return std::nullopt;  // float and extensible files too
            canais = le16(corpo.data() + 2);
            taxa = le32(corpo.data() + 4);
            bits = le16(corpo.data() + 14);
        } else if (std::memcmp(h, "data", 4) == 0) {
            dados = corpo;
        }
        // The RIFF pad byte follows a chunk of odd size.
        const std::uint64_t prox = std::uint64_t{pos} + 8 + declarado + (declarado & 1);
        if (prox > b.size()) break;
        pos = static_cast<std::size_t>(prox);
    }
    const std::size_t c = canais == 0 ? 1 : canais;
    if (bits != 8 && bits != 16) return std::nullopt;
    const std::size_t quadro = c * (bits / 8);
    const std::size_t n = dados.size() / quadro;
    if (n > LIMITE_AMOSTRAS || longo_demais(n, taxa)) return std::nullopt;
    std::vector<float> mono;
    mono.reserve(n);
    const float fc = static_cast<float>(c);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* q = dados.data() + i * quadro;
        float soma = 0;
        if (bits == 8) {
            for (std::size_t k = 0; k < c; ++k) soma += static_cast<float>(static_cast<int>(q[k]) - 128) * 0.0078125f;
        } else {
            for (std::size_t k = 0; k < c; ++k)
                soma += static_cast<float>(static_cast<std::int16_t>(le16(q + 2 * k))) * 0.000030517578125f;
        }
        mono.push_back(soma / fc);
    }
    return para_44100(std::move(mono), taxa);
}

// ---- Ogg Vorbis ----

struct Memoria {
    std::span<const std::uint8_t> b;
    std::size_t pos = 0;
};

std::size_t ler_memoria(void* ptr, std::size_t tam, std::size_t n, void* fonte) {
    auto* m = static_cast<Memoria*>(fonte);
    const std::size_t pedido = tam * n;
    const std::size_t k = std::min(pedido, m->b.size() - m->pos);
    if (k) std::memcpy(ptr, m->b.data() + m->pos, k);
    m->pos += k;
    return tam ? k / tam : 0;
}

// The decoder's float scaled as a 16-bit sample: x 32,768, truncated, saturated.
float como_16_bits(float x) {
    float v = std::trunc(x * 32768.0f);
    if (!(v >= -32768.0f)) v = -32768.0f;  // NaN too
    if (v > 32767.0f) v = 32767.0f;
    return v;
}

std::optional<std::vector<float>> decode_ogg(std::span<const std::uint8_t> b) {
    Memoria fonte{b, 0};
    // Read as a stream (no seeking): the headers first, then packet after packet, so a
    // file broken in the middle keeps what came before the break.
    ov_callbacks cb{&ler_memoria, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&fonte, &vf, nullptr, 0, cb) != 0) return std::nullopt;
    struct Fechar {
        OggVorbis_File* f;
        ~Fechar() { ov_clear(f); }
    } fechar{&vf};
    const vorbis_info* vi = ov_info(&vf, -1);
    if (!vi) return std::nullopt;
    // Channel count and rate of the first stream hold for the whole file.
    const std::size_t c = vi->channels <= 0 ? 1 : static_cast<std::size_t>(vi->channels);
    const auto taxa = static_cast<std::uint32_t>(vi->rate < 0 ? 0 : vi->rate);
    const float fc = static_cast<float>(c);

    std::vector<float> mono;
    std::vector<float> intercalado;
    int secao = 0;
    while (true) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &secao);
        if (n <= 0) break;  // end of stream, or an error that ends the decode quietly
        const vorbis_info* atual = ov_info(&vf, -1);
        const std::size_t canais_pacote = atual && atual->channels > 0 ? static_cast<std::size_t>(atual->channels) : 1;
        // The packet's interleaved values, taken in groups of the first stream's count.
        intercalado.clear();
        for (long i = 0; i < n; ++i)
            for (std::size_t k = 0; k < canais_pacote; ++k)
                intercalado.push_back(como_16_bits(pcm[k][i]));
        const std::size_t total = mono.size() + intercalado.size() / c;
        if (total > LIMITE_AMOSTRAS || longo_demais(total, taxa)) return std::nullopt;
        for (std::size_t g = 0; g + c <= intercalado.size(); g += c) {
            float soma = 0;
            for (std::size_t k = 0; k < c; ++k) soma += intercalado[g + k] * (1.0f / 32768.0f);
            mono.push_back(soma / fc);
        }
    }
    return para_44100(std::move(mono), taxa);
}

}  // namespace

std::optional<std::vector<float>> decode_sound(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    if (std::memcmp(bytes.data(), "OggS", 4) == 0) return decode_ogg(bytes);
    // 45, not 44: a bare header without any sample byte is no sound.
    if (std::memcmp(bytes.data(), "RIFF", 4) == 0 && bytes.size() >= 45) return decode_wav(bytes);
    return std::nullopt;
}

std::uint64_t resampled_length(std::uint64_t n, std::uint32_t de, std::uint32_t para) {
    if (n == 0 || de == 0 || de == para) return n;
    return static_cast<std::uint64_t>(static_cast<double>(n) * static_cast<double>(para) / static_cast<double>(de));
}

std::vector<float> resample(std::span<const float> in, std::uint32_t de, std::uint32_t para) {
    if (in.empty() || de == 0 || de == para) return {in.begin(), in.end()};
    const std::uint64_t saida = resampled_length(in.size(), de, para);
    std::vector<float> out;
    out.reserve(saida);
    const auto ultimo = static_cast<std::int64_t>(in.size()) - 1;
    auto em = [&](std::int64_t i) { return in[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, ultimo))]; };
    const double passo_de = de, passo_para = para;
    for (std::uint64_t i = 0; i < saida; ++i) {
        const double p = static_cast<double>(i) * passo_de / passo_para;
        const auto g = static_cast<std::int64_t>(p);
        const auto t = static_cast<float>(p - static_cast<double>(g));
        const float p0 = em(g - 1), p1 = em(g), p2 = em(g + 1), p3 = em(g + 2);
        const float a = 3.0f * (p1 - p2) + p3 - p0;
        const float b = 4.0f * p2 + (2.0f * p0 - 5.0f * p1) - p3;
        const float d = p2 - p0;
        out.push_back(((a * t + b) * t + d) * (0.5f * t) + p1);
    }
    return out;
}

}  // namespace audio
