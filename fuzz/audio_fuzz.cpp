// Sound files as the loader thread takes them: RIFF WAV or Ogg Vorbis, mixed to mono and
// resampled to the mixer's rate within the sample and duration limits.
#include "apoio.hpp"
#include "audio/audio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    auto som = audio::decode_sound(std::span<const std::uint8_t>(d, n));
    if (som && som->size() > audio::LIMITE_AMOSTRAS_SOM) __builtin_trap();
    return 0;
}
