// The sound of the native game: decoding and resampling of fetched sound files, the sound
// loader thread, the mixing core with its voice limits and limiter, the output thread over
// the platform's sound device, the WAV dump, and the `Mixer` through which gameplay code
// plays named sounds in 2D or at a 3D position.
//
// Threads: the main thread calls the `Mixer`; the loader thread fetches and decodes; the
// output thread (`kNomeSaida`) runs the output callback, which only try-locks the core; the
// optional dump thread writes the WAV file. Mixing does no trigonometry and copies no
// samples: a `Sound` is shared by every voice that plays it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "nucleo/lib.hpp"

namespace audio {

// The one rate of every `Sound`, of the mixer and of the output.
inline constexpr std::uint32_t TAXA = 44100;
// Most samples one decode may read from a file, at the file's rate (128 MiB of floats): a
// sound file's declared length never makes a bigger allocation.
inline constexpr std::size_t LIMITE_AMOSTRAS = std::size_t{1} << 25;
// Longest sound one decode may give, after resampling. Every sound is a one-shot effect
// (the game plays no music) of a few seconds at most; without this bound a file declaring
// a rate of a few hertz would resample a few kilobytes into minutes of samples.
inline constexpr std::uint32_t LIMITE_SEGUNDOS = 60;
inline constexpr std::size_t LIMITE_AMOSTRAS_SOM = std::size_t{LIMITE_SEGUNDOS} * TAXA;

// ---- Decoding and resampling ----------------------------------------------------------

// Mono samples at 44,100 Hz, nominally -1..1 (not clamped), never changed after creation.
struct Sound {
    std::vector<float> samples;
};
using SoundRef = std::shared_ptr<const Sound>;

// Ogg Vorbis ("OggS") or RIFF WAV with 8- or 16-bit integer PCM, mixed down to mono and
// resampled to 44,100 Hz; nothing when the bytes are no sound decoded here, hold more than
// LIMITE_AMOSTRAS samples or would last more than LIMITE_SEGUNDOS once resampled (refused
// before resampling). A WAV without "data" gives an empty sequence. No log line.
std::optional<std::vector<float>> decode_sound(std::span<const std::uint8_t> bytes);
// Catmull-Rom resampling from rate `de` to rate `para`; a copy when the input is empty,
// `de` is 0 or the rates are equal. The output has resampled_length(...) samples.
std::vector<float> resample(std::span<const float> in, std::uint32_t de, std::uint32_t para);
// floor(n x para / de) in double precision (n when `de` is 0 or the rates are equal).
std::uint64_t resampled_length(std::uint64_t n, std::uint32_t de, std::uint32_t para);

// ---- Sound cache and loader thread ----------------------------------------------------

// Lower-cased sound name -> sound; a null entry is pending or failed (never retried).
struct SoundCache {
    std::mutex m;
    std::unordered_map<std::string, SoundRef> entries;
};

// The loader thread's body: for each name received, "/static/..." through
// `ContentClient::get`, anything else through the "sound" asset with ("path", name);
// decodes it and stores the result (null when the fetch or the decode failed) under the
// name. Ends when every sender of `pedidos` is gone.
void load_sounds_thread(lib::Canal<std::string> pedidos, std::filesystem::path cache_dir,
                        std::shared_ptr<SoundCache> cache);

// ---- Mixing core ----------------------------------------------------------------------

// Second-order low-pass (transposed direct form II); coefficients divided by a0, b2 = b0.
struct Biquad {
    float b0 = 1, b1 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
};

// One playing sound; `Mixer::play` sends it in its starting state as the play command.
struct Voice {
    lib::Instante start{};           // when it was played (latency statistics only)
    std::uint64_t pos = 0;           // next sample to play
    SoundRef sound;
    float left = 0, right = 0;       // gains
    std::uint32_t fade = 0;          // fade-out countdown; 0 = not fading
    std::optional<Biquad> filter;    // 3D voices only
};
using PlayCommand = Voice;
using Bloco = std::vector<float>;    // interleaved stereo samples, left first

inline constexpr std::size_t MAX_VOZES = 96;        // voices in the list at most
inline constexpr std::size_t VOZES_CHEIAS = 48;     // voices at full level before stealing
inline constexpr std::uint32_t FADE_ROUBO = 256;    // fade-out of a stolen voice, frames

// The mixing state, shared by the `Mixer` (which never locks it) and the output callback.
class MixerCore {
public:
    MixerCore(lib::Canal<PlayCommand> commands, std::optional<lib::Canal<Bloco>::Sender> dump);

    // Fills the whole block (n floats, n / 2 frames): takes the queued voices (stealing
    // the longest-playing one when 48 play at full level, dropping beyond 96), mixes them
    // with fade-in, fade-out and filter, drops the ended ones, limits the peaks to 0.98,
    // sends a copy to the dump and keeps the statistics (a line every 2 s with a dump).
    void mix(std::span<float> block);
    // Drops every queued play command: the output thread's answer to a missing device.
    void discard_pending();

    lib::Canal<PlayCommand> commands;
    std::optional<lib::Canal<Bloco>::Sender> dump;
    std::vector<Voice> voices;             // arrival order, at most MAX_VOZES
    float limiter_gain = 1.0f;
    static constexpr float RECUPERACAO = 0.00045341253f;  // 1 - e^(-1 / (0.05 s x 44,100))
    float latency_max_ms = 0, latency_total_ms = 0;
    std::uint32_t latency_count = 0;
    float callback_max_us = 0;
    std::uint32_t limited_frames = 0;
    float stats_timer = 0;                 // seconds of output since the last statistics line
};

struct SharedCore {
    explicit SharedCore(MixerCore c) : core(std::move(c)) {}
    std::mutex m;
    MixerCore core;
};

// What the output thread calls: fills a block from the core when its lock is free, else
// with silence, never waiting. Holds one reference to the core.
class OutputCallback {
public:
    explicit OutputCallback(std::shared_ptr<SharedCore> core) : core_(std::move(core)) {}
    void operator()(std::span<float> block) const;
    // Drops the queued plays (when the lock is free): called while no device runs.
    void discard_pending() const;

private:
    std::shared_ptr<SharedCore> core_;
};

// ---- Output thread and WAV dump -------------------------------------------------------

// Kept by the `Mixer`; letting it go tells the output thread to stop (nothing joins it).
class OutputHandle {
public:
    explicit OutputHandle(std::shared_ptr<std::atomic<bool>> run) : run_(std::move(run)) {}
    OutputHandle(OutputHandle&&) noexcept = default;
    OutputHandle& operator=(OutputHandle&&) = delete;
    ~OutputHandle();

private:
    std::shared_ptr<std::atomic<bool>> run_;
};

// The output's own name, as the thread list and the log show it: the sound goes out through
// SDL's audio.
inline constexpr const char* kNomeSaida = "sdl";
// Starts the output thread `kNomeSaida` with the callback; nothing when the thread cannot be
// created. It does not wait for the device.
std::optional<OutputHandle> start_output(OutputCallback callback, std::uint32_t taxa);
// The output thread's body: opens the default device (float stereo at `taxa`, a 30 ms
// buffer) and fills every block it asks for until `run` is cleared; a failure (no device,
// no request for 500 ms, a lost device) logs "audio: sdl <error>", drops the queued
// plays and retries a second later.
void wasapi_thread(std::shared_ptr<std::atomic<bool>> run, OutputCallback callback, std::uint32_t taxa);

// The 44-byte header of a 16-bit stereo PCM WAV at 44,100 Hz with `data_size` data bytes.
std::array<std::uint8_t, 44> wav_header(std::uint32_t data_size);
// A float sample as the dump writes it: clamped to -1..1, x 32,767, truncated (NaN: 0).
std::int16_t amostra_wav(float x);
// The dump thread's body: creates `path` (nothing, silently, when it cannot), then appends
// each block received and rewrites the header after each, counting the bytes actually
// written; stops appending at the 4 GiB the header can describe. Ends when the channel closes.
void wav_dump_thread(lib::Canal<Bloco> blocos, std::string path);

// Loader, output and dump threads still running (tests wait for 0 before exiting).
int live_threads();

// ---- Mixer front end ------------------------------------------------------------------

// Where a sound plays: on both channels (2D) or at a world position (3D, metres, y up).
struct SoundPos {
    std::optional<glm::vec3> pos;
    static SoundPos flat() { return {}; }
    static SoundPos at(glm::vec3 p) { return {p}; }
};

// Reference distance (full level inside it) and audible range, metres.
struct SoundClass {
    float reference = 2.0f;
    float range = 50.0f;
};
// The class of a lower-cased sound name: footsteps, explosions, fire, impacts, or other.
SoundClass sound_class(std::string_view nome);

// Gains and distance low-pass of a 3D sound of gain `g` at `pos`, heard from `ouvinte`
// with right axis `direita`; assumes the distance is below the class's range.
struct Posicionamento {
    float left = 0, right = 0;
    Biquad filter;
};
Posicionamento place_3d(glm::vec3 ouvinte, glm::vec3 direita, glm::vec3 pos, float g, SoundClass c);

// The one door to sound. Main thread only; plays never wait for the audio thread.
class Mixer {
public:
    // Starts the dump (with KV_WAV), the output and the loader threads; reads KV_SNDLOG.
    // Never fails: a missing output is logged ("audio: sem saida de som") and tolerated.
    static Mixer create(std::filesystem::path cache_dir);
    Mixer(Mixer&&) noexcept = default;
    Mixer& operator=(Mixer&&) = delete;
    ~Mixer();

    // Plays the named sound (case does not matter) at `volume` x effects volume, in 2D or
    // at a 3D position; a sound not loaded yet is requested and skipped, one out of range
    // or let through less than 35 ms ago (same name and kind) is dropped.
    void play(std::string_view nome, SoundPos pos, float volume,
              std::source_location onde = std::source_location::current());
    // Makes sure the sound is requested once.
    void preload(std::string_view nome);
    // False when no output thread runs: callers may skip their sounds.
    bool has_output() const { return output_.has_value(); }

    // Written by the frame tick; read by `play`.
    glm::vec3 listener_pos{0, 0, 0};
    glm::vec3 listener_right{1, 0, 0};   // unit vector or zero
    float effects_volume = 0.55f;

    // The shared state, for diagnostics and tests.
    const std::shared_ptr<SharedCore>& core() const { return core_; }
    const std::shared_ptr<SoundCache>& cache() const { return cache_; }

private:
    Mixer() = default;
    struct Recentes {
        std::mutex m;
        std::array<std::unordered_map<std::string, lib::Instante>, 2> ultima;  // [2D, 3D]
    };
    // Released in this order (see the destructor).
    std::optional<lib::Canal<PlayCommand>::Sender> commands_;
    std::shared_ptr<SharedCore> core_;
    std::optional<OutputHandle> output_;
    std::shared_ptr<SoundCache> cache_;
    std::unique_ptr<Recentes> recentes_;
    std::optional<lib::Canal<std::string>::Sender> pedidos_;
    lib::Instante criado_{};
    bool sound_log_ = false;
};

}  // namespace audio
