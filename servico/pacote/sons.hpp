// The pack's sounds: synthetic tones and noise bursts written as WAV (8- and 16-bit PCM,
// mono and stereo, 22,050 Hz), Ogg Vorbis (mono and stereo, 44,100 and 48,000 Hz, encoded
// here with libvorbisenc), a float WAV and a WAV without "data" (both not playable), all
// served through the "sound" endpoint (with the weapon states' cue sounds); one announcer
// sound under "/static/game/snd/"; the HUD's announcer lines and countdown beeps under
// "/static/game/hud/snd/" (16-bit WAV, notes); the radio's male and female voice lines (16-bit
// WAV, hums); and one sound name the service answers with 404.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pacote {

enum class FormatoSom { Wav8, Wav16, WavFloat, WavSemDados, Ogg };

struct SomPacote {
    std::string nome;       // the sound's name (the "path" of the "sound" asset, or a "/static/" path)
    FormatoSom formato;
    std::uint16_t canais;
    std::uint32_t taxa;     // Hz
    std::uint32_t quadros;  // frames of the source signal
};

// Every sound of the pack; the "--sons" diagnostic's six come first, in its order.
const std::vector<SomPacote>& sons_pacote();
// A name the pack does not hold: its "sound" asset answers 404.
inline constexpr const char* SOM_404 = "sound/weapon/common/hit/wm_hit_metal_2.wav";
// The announcer sound served as a plain file.
inline constexpr const char* SOM_ESTATICO = "/static/game/snd/rodada_inicio.ogg";
// The folder of the HUD's sounds.
inline constexpr const char* SONS_HUD = "/static/game/hud/snd/";

// The source signal of a sound, interleaved, full scale -1..1.
std::vector<float> sinal(const SomPacote& s);
// The 16-byte body of a "fmt " chunk (format tag 1 is integer PCM, 3 float).
std::string corpo_fmt(std::uint16_t tag, std::uint16_t canais, std::uint32_t taxa, std::uint16_t bits);
// A RIFF WAV of integer PCM (8 or 16 bits) from interleaved samples in -1..1.
std::string wav_pcm(std::span<const float> intercalado, std::uint16_t canais, std::uint32_t taxa,
                    std::uint16_t bits);
// Ogg Vorbis (quality 0.4) of interleaved samples; `serial` names the logical stream.
std::expected<std::string, std::string> ogg_vorbis(std::span<const float> intercalado, std::uint16_t canais,
                                                   std::uint32_t taxa, int serial = 0x7a58);
// The file bytes of a pack sound.
std::expected<std::string, std::string> bytes_som(const SomPacote& s);
// Writes every pack sound where the service serves it.
std::expected<void, std::string> gerar_sons(const std::filesystem::path& dir);

}  // namespace pacote
