// Sound decoding and resampling, the mixing core, and the WAV dump.
#include "audio/audio.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>
#include <thread>

#include "audio_apoio.hpp"
#include "net_apoio.hpp"
#include "sons.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Amostras = std::vector<float>;

// ---- WAV files built by hand ----

void por(Bytes& b, std::uint32_t v, int n) {
    // Writes the n lowest bytes, least significant first: por(b, 0x1234, 2) adds 0x34 and then
    // 0x12. n goes up to 4, since a wider shift of a 32-bit value is undefined.
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds a RIFF file chunk by chunk. The methods append to `b` in the order they are called and
// return the object, so calls can be chained and `b` taken at the end. The order is part of a
// case: one row below puts a fmt after the data.
struct Riff {
    Bytes b;
    explicit Riff(std::string_view forma = "WAVE") {
        b = {'R', 'I', 'F', 'F'};
        // The file size stays 0: the rows below that decode show that the decoder does not depend
        // on it.
        por(b, 0, 4);
        b.insert(b.end(), forma.begin(), forma.end());
    }
    // A chunk with a declared size (the body's own by default) and the pad byte when odd.
    Riff& chunk(std::string_view id, const Bytes& corpo, std::optional<std::uint32_t> declarado = {}, bool pad = true) {
        b.insert(b.end(), id.begin(), id.end());
        por(b, declarado.value_or(static_cast<std::uint32_t>(corpo.size())), 4);
        b.insert(b.end(), corpo.begin(), corpo.end());
        if (pad && corpo.size() % 2) b.push_back(0);
        return *this;
    }
    // Tag 1 is PCM, 3 is float and 65534 is the extensible form; the table below expects the last
    // two to be refused.
    Riff& fmt(std::uint16_t tag, std::uint16_t canais, std::uint32_t taxa, std::uint16_t bits) {
        auto corpo = pacote::corpo_fmt(tag, canais, taxa, bits);
        return chunk("fmt ", Bytes(corpo.begin(), corpo.end()));
    }
};

Bytes pcm16(std::initializer_list<int> v) {
    Bytes b;
    // Goes through int16 to uint16, so a negative value keeps its 16-bit pattern: -16384 is 0xC000
    // and is written 00 C0.
    for (int x : v) por(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(x)), 2);
    return b;
}

Bytes de_texto(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Decoding ----

TEST(Decodifica, WavTable) {
    const Amostras vinte = [] {
        Amostras a;
        for (int i = 0; i < 20; ++i) a.push_back(static_cast<float>(i * 1000) / 32768.0f);
        return a;
    }();
    Bytes vinte_pcm;
    for (int i = 0; i < 20; ++i) por(vinte_pcm, static_cast<std::uint32_t>(i * 1000), 2);
    // 12 bytes of RIFF header, 24 of fmt and 8 of an empty data chunk make 44; the next file has
    // one byte more, without its pad.
    Bytes cabecalho_vazio = Riff().fmt(1, 1, 44100, 8).chunk("data", {}).b;
    Bytes um_byte = Riff().fmt(1, 1, 44100, 8).chunk("data", {255}, 1, false).b;
    Bytes declarado_grande = Riff().fmt(1, 1, 44100, 16).chunk("data", pcm16({1000, 2000, 3000}), 1000).b;
    // A 3-byte chunk at 12 is padded to 4: the "data" chunk after it starts at 24.
    Bytes pad = Riff().chunk("junk", {1, 2, 3}).chunk("data", pcm16({16384, 8192}), {}, false).b;
    pad.insert(pad.end(), 20, 0);  // chunks of zeros after it are skipped
    Bytes outra_magica = Riff().fmt(1, 1, 44100, 8).chunk("data", Bytes(40, 128)).b;
    outra_magica[0] = 'X';

    struct Caso {
        const char* nome;
        Bytes bytes;
        // nullopt means refused; an empty list means accepted with no samples.
        std::optional<Amostras> esperado;
    };
    // 8-bit samples are (x - 128) / 128, so 255 gives 0.9921875. Stereo is averaged: 16384 and
    // -16384 give 0, and the lone 7 is dropped as part of a frame. Without a usable fmt the format
    // is 16-bit mono at 22050 Hz. A fmt after the data still decides: 0, 128, 255, 1 are read as
    // four 8-bit mono samples. In the last row 1000 samples at 1 Hz would last 1000 s.
    const std::vector<Caso> casos = {
        {"tres bytes", {'R', 'I', 'F'}, std::nullopt},
        {"outra magica", outra_magica, std::nullopt},
        {"cabecalho de 44 bytes sem dados", cabecalho_vazio, std::nullopt},
        {"8 bits mono com um byte", um_byte, Amostras{0.9921875f}},
        {"forma qualquer", Riff("XYZW").fmt(1, 1, 44100, 8).chunk("data", {0, 128, 255}).b,
         Amostras{-1.0f, 0.0f, 0.9921875f}},
        {"float", Riff().fmt(3, 1, 44100, 32).chunk("data", Bytes(40, 0)).b, std::nullopt},
        {"extensivel", Riff().fmt(65534, 1, 44100, 16).chunk("data", Bytes(40, 0)).b, std::nullopt},
        {"24 bits", Riff().fmt(1, 1, 44100, 24).chunk("data", Bytes(42, 0)).b, std::nullopt},
        {"sem fmt: 16 bits mono a 22050", Riff().chunk("data", vinte_pcm).b, audio::resample(vinte, 22050, 44100)},
        {"sem data", Riff().fmt(1, 2, 44100, 16).chunk("LIST", Bytes(12, 'x')).b, Amostras{}},
        {"dados menores que um quadro", Riff().fmt(1, 2, 44100, 16).chunk("data", {1, 2, 3}).b, Amostras{}},
        {"tamanho declarado alem do fim", declarado_grande,
         Amostras{1000 / 32768.0f, 2000 / 32768.0f, 3000 / 32768.0f}},
        {"byte de enchimento", pad, audio::resample(Amostras{0.5f, 0.25f}, 22050, 44100)},
        {"zero canais conta como um", Riff().fmt(1, 0, 44100, 16).chunk("data", pcm16({16384, -16384})).b,
         Amostras{0.5f, -0.5f}},
        {"16 bits estereo", Riff().fmt(1, 2, 44100, 16).chunk("data", pcm16({16384, -16384, 32767, 32767, 7})).b,
         Amostras{0.0f, 0.999969482421875f}},
        {"fmt posterior vale", Riff().fmt(1, 2, 44100, 16).chunk("data", {0, 128, 255, 1}).fmt(1, 1, 44100, 8).b,
         Amostras{-1.0f, 0.0f, 0.9921875f, -0.9921875f}},
        {"fmt curto e ignorado", Riff().chunk("fmt ", Bytes(14, 0)).chunk("data", pcm16({16384, 16384})).b,
         audio::resample(Amostras{0.5f, 0.5f}, 22050, 44100)},
        // A declared rate that would make the output absurdly long is refused.
        {"taxa absurda", Riff().fmt(1, 1, 1, 16).chunk("data", Bytes(2000, 0)).b, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto r = audio::decode_sound(c.bytes);
        ASSERT_EQ(r.has_value(), c.esperado.has_value());
        if (r) {
            EXPECT_EQ(*r, *c.esperado);
        }
    }
    EXPECT_EQ(um_byte.size(), 45u);
    EXPECT_EQ(cabecalho_vazio.size(), 44u);
}

// Every cut of a valid file decodes or refuses without reading past the end.
TEST(Decodifica, EveryTruncationStaysInside) {
    Bytes b = Riff().chunk("junk", {1, 2, 3}).fmt(1, 2, 22050, 16).chunk("data", pcm16({1, 2, 3, 4, 5, 6})).b;
    for (std::size_t n = 0; n <= b.size(); ++n) {
        // A copy of n bytes, so a read past the cut leaves the vector's data, where a memory
        // checker can see it. The result is ignored, since a cut may decode or be refused.
        Bytes corte(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        (void)audio::decode_sound(corte);
    }
}

// Gives n frames of interleaved samples, with the same tone at half scale in each channel.
Amostras seno(std::size_t n, std::uint32_t taxa, double f, std::uint16_t canais) {
    Amostras x;
    for (std::size_t i = 0; i < n; ++i)
        for (std::uint16_t c = 0; c < canais; ++c)
            x.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / taxa)));
    return x;
}

// Compares only the common length, so the caller has to check the sizes apart.
float maior_diferenca(const Amostras& a, const Amostras& b) {
    float m = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TEST(Decodifica, OggMonoAndStereoAtTheirRates) {
    struct Caso {
        std::uint16_t canais;
        std::uint32_t taxa;
        std::size_t quadros, esperado;
    };
    // 24000 frames at 48000 Hz last half a second, so 22050 samples come out at 44100.
    for (auto c : {Caso{1, 44100, 44100, 44100}, Caso{2, 44100, 22050, 22050}, Caso{1, 48000, 48000, 44100},
                   Caso{2, 48000, 24000, 22050}}) {
        SCOPED_TRACE(testing::Message() << c.canais << " canais a " << c.taxa);
        auto x = seno(c.quadros, c.taxa, 440, c.canais);
        auto ogg = pacote::ogg_vorbis(x, c.canais, c.taxa);
        ASSERT_TRUE(ogg) << ogg.error();
        auto r = audio::decode_sound(de_texto(*ogg));
        ASSERT_TRUE(r);
        // The decoder trims the last packet to the stream's final position.
        EXPECT_EQ(r->size(), c.esperado);
        // Both channels hold the same tone, so the mix-down is the tone itself.
        auto mono = seno(c.quadros, c.taxa, 440, 1);
        // Vorbis is lossy, so the tone is compared within a tolerance.
        EXPECT_LT(maior_diferenca(*r, audio::resample(mono, c.taxa, 44100)), 0.05f);
    }
}

TEST(Decodifica, BrokenOgg) {
    // Noise, so that the stream spans many pages.
    Amostras ruido;
    std::uint32_t e = 12345;
    for (int i = 0; i < 2 * 44100; ++i) {
        e = e * 1664525u + 1013904223u;
        ruido.push_back(static_cast<float>(e >> 8) / static_cast<float>(1 << 24) * 0.6f - 0.3f);
    }
    auto ogg = pacote::ogg_vorbis(ruido, 1, 44100);
    ASSERT_TRUE(ogg);
    auto inteiro = audio::decode_sound(de_texto(*ogg));
    ASSERT_TRUE(inteiro);
    EXPECT_EQ(inteiro->size(), ruido.size());
    // Garbage after the magic, or a stream cut inside its headers: nothing.
    EXPECT_FALSE(audio::decode_sound(de_texto("OggS" + std::string(200, '\x5a'))));
    EXPECT_FALSE(audio::decode_sound(de_texto(ogg->substr(0, 1000))));
    // Cut in the middle, or garbage from the middle on: what came before stays.
    for (bool com_lixo : {false, true}) {
        SCOPED_TRACE(com_lixo ? "lixo" : "corte");
        std::string quebrado = ogg->substr(0, ogg->size() / 2);
        if (com_lixo) quebrado += std::string(ogg->size() / 2, '\x33');
        auto r = audio::decode_sound(de_texto(quebrado));
        ASSERT_TRUE(r);
        EXPECT_GT(r->size(), 4410u);
        EXPECT_LT(r->size(), inteiro->size());
        // Exact equality: the damage must not change a sample decoded before it.
        EXPECT_TRUE(std::equal(r->begin(), r->end(), inteiro->begin()));
    }
}

TEST(Decodifica, PackSoundsDecodeToTheirLengths) {
    for (const auto& s : pacote::sons_pacote()) {
        SCOPED_TRACE(s.nome);
        auto b = pacote::bytes_som(s);
        ASSERT_TRUE(b);
        auto r = audio::decode_sound(de_texto(*b));
        // The decoder refuses float WAV, so for these sounds the refusal is the expected result.
        if (s.formato == pacote::FormatoSom::WavFloat) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), audio::resampled_length(s.quadros, s.taxa, 44100));
    }
}

// A declared rate of a few hertz would turn a small file into minutes of samples: the
// decode is bounded by the duration a sound may last once resampled, refused before any
// resampling, whatever the file's own sample count.
TEST(Decodifica, TinyRatesAreBoundedByTheLongestSound) {
    const std::size_t max = audio::LIMITE_AMOSTRAS_SOM;
    // 60 s at 44100 Hz is 2,646,000 samples, counted after resampling: 1,020 samples at 17 Hz give
    // 1020 * 44100 / 17, exactly that many.
    ASSERT_EQ(max, std::size_t{60} * 44100);
    const auto wav = [](std::uint32_t taxa, std::size_t amostras) {
        return Riff().fmt(1, 1, taxa, 16).chunk("data", Bytes(2 * amostras, 0)).b;
    };
    struct Caso {
        const char* nome;
        Bytes bytes;
        std::optional<std::size_t> tamanho;
    };
    for (const auto& c : std::vector<Caso>{
             // 17 Hz: 1,020 samples last exactly the longest sound; one more does not fit.
             {"17 Hz no limite", wav(17, 1020), max},
             {"17 Hz alem", wav(17, 1021), std::nullopt},
             {"17 KB a 17 Hz", wav(17, 8500), std::nullopt},
             {"44100 Hz no limite", wav(44100, max), max},
             {"44100 Hz alem", wav(44100, max + 1), std::nullopt},
             {"taxa 0 conta como 44100", wav(0, max + 1), std::nullopt},
         }) {
        SCOPED_TRACE(c.nome);
        const auto r = audio::decode_sound(c.bytes);
        ASSERT_EQ(r.has_value(), c.tamanho.has_value());
        if (r) {
            EXPECT_EQ(r->size(), *c.tamanho);
        }
    }
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection, starting at 0).
std::uint32_t crc_ogg(std::span<const std::uint8_t> b) {
    std::uint32_t crc = 0;
    for (std::uint8_t x : b) {
        // Each byte enters at the top of the register, and each set bit shifted out there brings
        // in the polynomial.
        crc ^= std::uint32_t{x} << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The Ogg Vorbis file with another rate in its identification header, the first page,
// which holds that packet alone; the page's CRC is made again.
Bytes com_taxa(const std::string& ogg, std::uint32_t taxa) {
    Bytes b = de_texto(ogg);
    // An Ogg page header has 27 bytes, the last being the number of segments, and the segment
    // lengths follow. A Vorbis identification packet has 30 bytes in one segment, so pacote is 28
    // and the page ends at 58.
    const std::size_t segmentos = b.at(26), pacote = 27 + segmentos;
    std::size_t fim = pacote;
    for (std::size_t i = 0; i < segmentos; ++i) fim += b.at(27 + i);
    // The rate is at byte 12 of the packet, after the type (1), "vorbis" (6), the version (4) and
    // the channels (1), least significant byte first.
    for (int i = 0; i < 4; ++i) b.at(pacote + 12 + i) = static_cast<std::uint8_t>(taxa >> (8 * i));
    // The CRC is computed over the page with its own four bytes at zero, so they are cleared
    // first.
    std::fill(b.begin() + 22, b.begin() + 26, 0);
    const std::uint32_t crc = crc_ogg(std::span(b).first(fim));
    for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return b;
}

TEST(Decodifica, OggWithATinyRateIsBoundedToo) {
    auto ogg = pacote::ogg_vorbis(seno(44100, 44100, 440, 1), 1, 44100);
    ASSERT_TRUE(ogg) << ogg.error();
    ASSERT_TRUE(audio::decode_sound(com_taxa(*ogg, 44100)));   // the rewrite alone changes nothing
    // 44,100 samples at 735 Hz last exactly the longest sound; at 734 Hz, or 17 Hz, longer.
    auto limite = audio::decode_sound(com_taxa(*ogg, 735));
    ASSERT_TRUE(limite);
    EXPECT_EQ(limite->size(), audio::LIMITE_AMOSTRAS_SOM);
    EXPECT_FALSE(audio::decode_sound(com_taxa(*ogg, 734)));
    EXPECT_FALSE(audio::decode_sound(com_taxa(*ogg, 17)));
}

// ---- Resampling ----

TEST(Reamostra, CatmullRomTable) {
    struct Caso {
        Amostras in;
        std::uint32_t de, para;
        Amostras esperado;
    };
    // Halfway between two samples the value is (-p0 + 9 p1 + 9 p2 - p3) / 16, with the end samples
    // repeated past the ends: 9/16 = 0.5625 after the first sample and (9 + 1)/16 = 0.625 after
    // the second. The last, (-9 - 9 + 1)/16 = -1.0625, goes beyond the input's range. Equal rates,
    // or a rate of 0, return the input as it is. Three samples at half the rate give one, since
    // the length is rounded down.
    const std::vector<Caso> casos = {
        {{0, 1, 0, -1}, 22050, 44100, {0, 0.5625f, 1, 0.625f, 0, -0.5625f, -1, -1.0625f}},
        {{0.1f, 0.2f}, 44100, 44100, {0.1f, 0.2f}},
        {{0.1f, 0.2f}, 0, 44100, {0.1f, 0.2f}},
        {{}, 22050, 44100, {}},
        {{1, 2, 3}, 44100, 22050, {1}},
        {{0.25f}, 11025, 44100, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    for (const auto& c : casos) EXPECT_EQ(audio::resample(c.in, c.de, c.para), c.esperado);
    EXPECT_EQ(audio::resample(Amostras(48000, 0.5f), 48000, 44100).size(), 44100u);
    EXPECT_EQ(audio::resampled_length(3, 44100, 22050), 1u);
}

// ---- Mixing core ----

struct Nucleo {
    // Declared before core, and members are built in that order: the sender must be taken from the
    // channel before the channel is moved into the core.
    lib::Canal<audio::PlayCommand>::Sender tx;
    audio::MixerCore core;
    explicit Nucleo(bool com_dump = false, lib::Canal<audio::Bloco>* dump = nullptr)
        : Nucleo(lib::Canal<audio::PlayCommand>(), com_dump ? std::optional(dump->sender()) : std::nullopt) {}
    Nucleo(lib::Canal<audio::PlayCommand> c, std::optional<lib::Canal<audio::Bloco>::Sender> d)
        : tx(c.sender()), core(std::move(c), std::move(d)) {}
    Amostras mix(std::size_t floats) {
        // Filled with 7 so that a value which mix leaves unwritten shows in the checks.
        Amostras b(floats, 7.0f);
        core.mix(b);
        return b;
    }
    // Counts the voices that are not fading out; a stolen one has fade above 0 and stays in the
    // list until it ends.
    std::size_t cheias() const {
        return static_cast<std::size_t>(
            std::count_if(core.voices.begin(), core.voices.end(), [](auto& v) { return v.fade == 0; }));
    }
};

TEST(Mistura, FadeInRamp) {
    Nucleo n;
    n.tx.send(apoio::voz(apoio::som_constante(0.5f, 1000)));
    auto b = n.mix(2 * 64);
    struct Caso {
        std::size_t quadro;
        float valor;
    };
    // The gain is frame / 48: frame 0 is silent, frame 1 has 1/48 of the level, and from frame 48
    // on the voice is at its full 0.5.
    for (auto c : {Caso{0, 0.0f}, Caso{1, 0.5f / 48}, Caso{2, 2 * 0.5f / 48}, Caso{47, 47 * 0.5f / 48},
                   Caso{48, 0.5f}, Caso{63, 0.5f}}) {
        EXPECT_FLOAT_EQ(b[2 * c.quadro], c.valor) << c.quadro;
        EXPECT_FLOAT_EQ(b[2 * c.quadro + 1], c.valor) << c.quadro;
    }
    // pos counts frames of the mono sound, not floats of the stereo buffer: 128 floats moved it by
    // 64.
    EXPECT_EQ(n.core.voices.front().pos, 64u);
}

TEST(Mistura, GainsFilterAndOddBlocks) {
    Nucleo n;
    // 60 samples from position 48 leave 12 to play: 3 in the first block and 9 in the second.
    auto v = apoio::voz(apoio::som_constante(0.5f, 60), 0.25f, 0.75f);
    v.pos = 48;  // past the fade-in
    n.tx.send(v);
    // 7 floats: 3 frames and a last value left at 0.
    auto b = n.mix(7);
    EXPECT_EQ(b, (Amostras{0.125f, 0.375f, 0.125f, 0.375f, 0.125f, 0.375f, 0.0f}));
    // The sound ends inside the next block: nothing of it after its last sample, and it goes.
    b = n.mix(2 * 20);
    for (std::size_t k = 0; k < 20; ++k) EXPECT_FLOAT_EQ(b[2 * k], k < 9 ? 0.125f : 0.0f) << k;
    EXPECT_TRUE(n.core.voices.empty());
    // A sound with no samples adds nothing and goes in the same mix.
    n.tx.send(apoio::voz(apoio::som_constante(0.5f, 0)));
    EXPECT_EQ(n.mix(4), Amostras(4, 0.0f));
    EXPECT_TRUE(n.core.voices.empty());
    // A low-pass voice: y = b0 x + z1 ... on a constant, against the same recursion here.
    audio::Biquad f{0.2f, 0.4f, -0.3f, 0.1f};
    auto w = apoio::voz(apoio::som_constante(0.5f, 1000));
    // Past the 48-frame fade-in, so the filter alone shapes the constant.
    w.pos = 100;
    w.filter = f;
    n.tx.send(w);
    b = n.mix(2 * 10);
    for (std::size_t k = 0; k < 10; ++k) {
        float y = f.b0 * 0.5f + f.z1;
        f.z1 = f.b1 * 0.5f - f.a1 * y + f.z2;
        f.z2 = f.b0 * 0.5f - f.a2 * y;
        EXPECT_FLOAT_EQ(b[2 * k], y) << k;
    }
}

TEST(Mistura, FortyEighthVoiceStealsTheLongestPlaying) {
    struct Caso {
        const char* nome;
        std::size_t juntas;  // voices sent in the first batch (they tie for the longest)
        std::size_t roubada;
    };
    for (auto c : {Caso{"mais longa", 1, 0}, Caso{"empate: a mais ao fim", 2, 1}}) {
        SCOPED_TRACE(c.nome);
        Nucleo n;
        for (std::size_t i = 0; i < c.juntas; ++i) n.tx.send(apoio::voz(apoio::som_constante(0.01f, 5000)));
        // Each batch is followed by one frame, so the voices end up at different positions and the
        // first batch has played the longest.
        n.mix(2);
        for (std::size_t i = c.juntas; i < 48; ++i) {
            n.tx.send(apoio::voz(apoio::som_constante(0.01f, 5000)));
            n.mix(2);
        }
        ASSERT_EQ(n.cheias(), 48u);
        n.tx.send(apoio::voz(apoio::som_constante(0.01f, 5000)));
        // A mix of no floats still takes the commands and steals, but plays nothing, so fade is
        // seen at its initial 256.
        n.mix(0);
        // The stolen voice stays in the list to fade out: 48 at full and 1 fading.
        EXPECT_EQ(n.core.voices.size(), 49u);
        EXPECT_EQ(n.cheias(), 48u);
        // On a tie the later voice in the list goes: index 1 of the two.
        EXPECT_EQ(n.core.voices[c.roubada].fade, 256u);
    }
}

TEST(Mistura, NinetySeventhVoiceIsDroppedAfterStealing) {
    Nucleo n;
    // From the 49th on, each new voice steals one, so 96 leave 48 full and 48 fading.
    for (int i = 0; i < 96; ++i) n.tx.send(apoio::voz(apoio::som_constante(0.01f, 5000)));
    n.mix(0);
    ASSERT_EQ(n.core.voices.size(), 96u);
    EXPECT_EQ(n.cheias(), 48u);
    EXPECT_EQ(n.core.latency_count, 96u);
    n.tx.send(apoio::voz(apoio::som_constante(0.01f, 5000)));
    n.mix(0);
    EXPECT_EQ(n.core.voices.size(), 96u);
    // The steal comes before the limit of 96 is applied: one more voice starts to fade, although
    // the new one is then dropped and not counted.
    EXPECT_EQ(n.cheias(), 47u);
    EXPECT_EQ(n.core.latency_count, 96u);
}

TEST(Mistura, StolenVoiceFadesOverTwoHundredFiftyFiveFrames) {
    Nucleo n;
    auto v = apoio::voz(apoio::som_constante(1.0f, 5000), 0.5f, 0.5f);
    v.pos = 100;
    // Set by hand to the value that stealing gives. The count goes down before the gain is taken,
    // so frame 0 plays at 255/256, frame 254 at 1/256, and frame 255 is silent.
    v.fade = 256;
    n.tx.send(v);
    auto b = n.mix(2 * 300);
    for (std::size_t k = 0; k < 300; ++k) {
        const float esperado = k < 255 ? 0.5f * static_cast<float>(255 - k) / 256.0f : 0.0f;
        ASSERT_FLOAT_EQ(b[2 * k], esperado) << k;
    }
    EXPECT_TRUE(n.core.voices.empty());
}

TEST(Mistura, LimiterHoldsTwoLoudVoicesAtPointNineEight) {
    Nucleo n;
    n.tx.send(apoio::voz(apoio::som_constante(0.6f, 100)));
    n.tx.send(apoio::voz(apoio::som_constante(0.6f, 100)));
    auto b = n.mix(2 * 200);
    // During the fade-in the sum is 1.2 * k / 48: 0.975 at frame 39, still under 0.98, and 1.0 at
    // frame 40, where the limiter begins.
    for (std::size_t k = 0; k < 40; ++k) EXPECT_FLOAT_EQ(b[2 * k], 2 * (0.6f * (static_cast<float>(k) / 48.0f)));
    for (std::size_t k = 40; k < 100; ++k) {
        EXPECT_FLOAT_EQ(b[2 * k], 0.98f) << k;
        EXPECT_FLOAT_EQ(b[2 * k + 1], 0.98f) << k;
    }
    EXPECT_EQ(n.core.limited_frames, 60u);
    // At the full 1.2 the gain is 0.98 / 1.2; after the sounds it recovers by 0.045 % of the gap a frame.
    float g = 0.98f / 1.2f;
    for (int k = 0; k < 100; ++k) g += (1.0f - g) * audio::MixerCore::RECUPERACAO;
    EXPECT_NEAR(n.core.limiter_gain, g, 1e-4f);
    EXPECT_LT(n.core.limiter_gain, 0.83f);
}

TEST(Mistura, BusyCoreGivesSilenceAndNoVoiceMoves) {
    auto partilhado = std::make_shared<audio::SharedCore>(audio::MixerCore(lib::Canal<audio::PlayCommand>(), {}));
    audio::OutputCallback cb(partilhado);
    auto v = apoio::voz(apoio::som_constante(0.5f, 1000));
    v.pos = 100;
    partilhado->core.voices.push_back(v);
    Amostras b(8, 7.0f);
    {
        std::lock_guard g(partilhado->m);
        cb(b);
    }
    // Zeros replaced the 7s and pos stayed at 100, so the sound is delayed and not skipped: the
    // next call plays 4 frames from there and ends at 104.
    EXPECT_EQ(b, Amostras(8, 0.0f));
    EXPECT_EQ(partilhado->core.voices.front().pos, 100u);
    cb(b);
    EXPECT_EQ(b, Amostras(8, 0.5f));
    EXPECT_EQ(partilhado->core.voices.front().pos, 104u);
}

TEST(Mistura, DumpGetsEveryBlockAndTheStatisticsLineEveryTwoSeconds) {
    apoio::LogTemp log;
    auto relogio = std::make_shared<lib::RelogioFalso>();
    // Installed before the voice is made, so both ends of the latency are read on the same clock.
    lib::set_relogio(relogio);
    lib::Canal<audio::Bloco> dump;
    Nucleo n(true, &dump);
    n.tx.send(apoio::voz(apoio::som_constante(0.5f, 100)));
    // These 5.3 ms pass between the send and the first mix and are the latency in the expected
    // line. The clock then stands still, so the callback time is 0.
    relogio->avancar(std::chrono::microseconds(5300));
    // Blocks of a quarter second: the 8th ends the first 2 s of output.
    auto b = n.mix(2 * 11025);
    auto copia = dump.try_recv();
    ASSERT_TRUE(copia);
    EXPECT_EQ(*copia, b);
    // Six more make seven blocks, 1.75 s, still short of the line.
    for (int i = 1; i < 7; ++i) n.mix(2 * 11025);
    EXPECT_TRUE(log.linhas("som: ").empty());
    n.mix(2 * 11025);
    lib::set_relogio(nullptr);
    EXPECT_EQ(log.linhas("som: "),
              (std::vector<std::string>{"som: vozes 0 jogo->mixer media 5.3 ms max 5.3 ms (1 sons), callback max 0 us, "
                                        "amostras limitadas 0"}));
    // Without a dump nothing is written.
    Nucleo sem;
    for (int i = 0; i < 10; ++i) sem.mix(2 * 11025);
    EXPECT_EQ(log.linhas("som: ").size(), 1u);
}

// ---- WAV dump ----

TEST(Wav, HeaderBytes) {
    // With no data the RIFF size is 36, the 44 bytes less the first 8. 44 AC is 44100 Hz, 10 B1 02
    // is 176400 bytes a second, and 4 is the size of a frame of two 16-bit channels.
    const Bytes zero = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                        2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    auto h = audio::wav_header(0);
    EXPECT_EQ(Bytes(h.begin(), h.end()), zero);
    h = audio::wav_header(176400);
    std::uint32_t riff, dados;
    std::memcpy(&riff, h.data() + 4, 4);
    std::memcpy(&dados, h.data() + 40, 4);
    EXPECT_EQ(riff, 176436u);
    EXPECT_EQ(dados, 176400u);
}

TEST(Wav, SampleConversion) {
    struct Caso {
        float x;
        std::int16_t v;
    };
    // The value is x * 32767 cut towards zero: -0.5 gives -16383.5 and so -16383. Values past full
    // scale are clamped, and NaN becomes 0.
    for (auto c : {Caso{1.0f, 32767}, Caso{-1.0f, -32767}, Caso{2.0f, 32767}, Caso{0.99999f, 32766},
                   Caso{-0.5f, -16383}, Caso{NAN, 0}})
        EXPECT_EQ(audio::amostra_wav(c.x), c.v) << c.x;
}

// Reads the data size at byte 40 of the header; it is 0 also when the file is too short to have
// one.
std::uint32_t dados_do_cabecalho(const std::string& f) {
    std::uint32_t d = 0;
    if (f.size() >= 44) std::memcpy(&d, f.data() + 40, 4);
    return d;
}

TEST(Wav, DumpThreadWritesBlocksAndKeepsTheHeaderTrue) {
    apoio::PastaTemp pasta;
    const auto arq = pasta.p / "dump.wav";
    lib::Canal<audio::Bloco> blocos;
    auto tx = blocos.sender();
    std::thread t(audio::wav_dump_thread, std::move(blocos), arq.string());
    // 441 stereo frames, or 10 ms: 882 samples of 2 bytes are 1764 bytes. The first frame is
    // marked, so the start of the second block can be found in the file.
    audio::Bloco b(882, 0.0f);
    b[0] = 1.0f, b[1] = -0.5f;
    tx.send(b);
    tx.send(b);
    // Dropping the last sender closes the channel; the blocks already sent are still written
    // before the thread ends.
    tx = {};
    t.join();
    auto f = lib::read_file(arq);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 44u + 2 * 1764);
    EXPECT_EQ(dados_do_cabecalho(*f), 3528u);
    std::int16_t v[2];
    std::memcpy(v, f->data() + 44 + 1764, 4);
    EXPECT_EQ(v[0], 32767);
    EXPECT_EQ(v[1], -16383);

    // A folder that does not exist: no file, and the thread ends with the channel.
    lib::Canal<audio::Bloco> outros;
    auto tx2 = outros.sender();
    std::thread t2(audio::wav_dump_thread, std::move(outros), (pasta.p / "nao" / "x.wav").string());
    tx2.send(b);
    tx2 = {};
    t2.join();
    EXPECT_FALSE(fs::exists(pasta.p / "nao"));
}

// A disk that takes only part of a block: the header counts the whole frames that were
// written, never the bytes that were meant to be.
TEST(Wav, HeaderCountsOnlyWhatReachedTheFile) {
    apoio::PastaTemp pasta;
    const auto arq = pasta.p / "cheio.wav";
    struct rlimit antes;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    // By default SIGXFSZ ends the process when a write passes the limit; with the signal ignored,
    // the write fails with an error instead.
    auto sinal_antes = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = antes;
    // Room for 1002 data bytes: 250 whole frames of 4 bytes and 2 bytes over, so the header must
    // say 1000. Only the soft limit is lowered, which lets the old one be put back.
    limite.rlim_cur = 44 + 1002;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    lib::Canal<audio::Bloco> blocos;
    auto tx = blocos.sender();
    std::thread t(audio::wav_dump_thread, std::move(blocos), arq.string());
    tx.send(audio::Bloco(882, 0.25f));
    tx.send(audio::Bloco(882, 0.25f));
    tx = {};
    // Joined before the limit and the signal are restored, since both belong to the whole process.
    t.join();
    ::setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, sinal_antes);
    auto f = lib::read_file(arq);
    ASSERT_TRUE(f);
    EXPECT_EQ(dados_do_cabecalho(*f), 1000u);
    // The file may keep the two bytes of the cut frame, so its size is only bounded from below.
    EXPECT_GE(f->size(), 44u + 1000);
}

}  // namespace
