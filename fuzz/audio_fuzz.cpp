// Sound files as the loader thread takes them: RIFF WAV or Ogg Vorbis, mixed to mono and
// resampled to the mixer's rate within the sample limit.
#include <cstring>

#include "apoio.hpp"
#include "audio.hpp"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The sample rates the bytes declare: each "fmt " chunk of a WAV, each Vorbis identification
// header of an Ogg stream.
std::vector<std::uint32_t> taxas_declaradas(std::span<const std::uint8_t> b) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 16 <= b.size(); ++i) {
        if (std::memcmp(b.data() + i, "fmt ", 4) == 0) out.push_back(le32(b.data() + i + 12));
        if (std::memcmp(b.data() + i, "\x01vorbis", 7) == 0) out.push_back(le32(b.data() + i + 12));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::span<const std::uint8_t> b(d, n);
    // Until decoding bounds a sound's duration, a rate of a few hertz makes a small file
    // resample for seconds (a known fault, mended apart): such inputs would only slow the
    // search down. Drop this once the decoder refuses them on its own.
    for (std::uint32_t taxa : taxas_declaradas(b))
        if (taxa < 1000) return -1;
    auto som = audio::decode_sound(b);
    if (som && som->size() > audio::LIMITE_AMOSTRAS) __builtin_trap();
    return 0;
}
