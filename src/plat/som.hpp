// Sound output over SDL2 audio. SDL's device thread asks for each block and waits while
// the caller's own output thread fills it, so that the mixing runs on the program's thread
// and the block written is exactly the block mixed. Nothing of SDL leaks out of this header.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace plat {

// One stream on the default output device: 32-bit float stereo at the rate asked for
// (SDL converts when the device differs). Used by one thread, the one that opened it.
class FluxoSom {
public:
    // Starts the audio layer (driver from SDL_AUDIODRIVER read through lib::env), opens the
    // default device with a buffer of `quadros` frames and starts it. Errors are SDL's texts.
    static std::expected<std::unique_ptr<FluxoSom>, std::string> abrir(std::uint32_t taxa, std::uint32_t quadros);
    // Stops and closes the device, then lets go of the audio layer.
    ~FluxoSom();
    FluxoSom(const FluxoSom&) = delete;
    FluxoSom& operator=(const FluxoSom&) = delete;

    // Waits at most `limite` for the device to ask for samples, calls `encher` with the
    // block it asked for (frames x 2 floats, left first) and hands the block back. An error
    // when no request came in time (the text says whether the device was lost).
    std::expected<void, std::string> servir(std::chrono::milliseconds limite,
                                            const std::function<void(std::span<float>)>& encher);

    struct Ponte;

private:
    FluxoSom() = default;
    std::unique_ptr<Ponte> ponte_;
    std::uint32_t dispositivo_ = 0;
};

// Names the calling thread as the system shows it (at most 15 bytes are kept).
void nomear_thread(const char* nome);
// Asks for time-critical priority for the calling thread; a refusal is ignored.
void prioridade_tempo_critico();
// Frees what SDL keeps per thread (its error text) for a thread SDL did not create: the last
// call of a thread that used FluxoSom.
void fim_thread_som();

}  // namespace plat
