#include "plat/som.hpp"

#include <SDL.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "nucleo/lib.hpp"

namespace plat {

// The hand-over between SDL's device thread and the output thread: SDL posts its buffer
// and waits until the output thread has filled it, or until the stream is closing.
struct FluxoSom::Ponte {
    enum class Estado { Livre, Pedido, Enchendo, Feito };
    std::mutex m;
    std::condition_variable cv;
    Estado estado = Estado::Livre;
    float* bloco = nullptr;
    std::size_t n = 0;
    bool fechando = false;
};

namespace {

// SDL's subsystem counts are no thread-safe: every stream opens and closes under this.
std::mutex g_sdl_m;

void SDLCALL pedir_amostras(void* dados, Uint8* stream, int len) {
    auto* p = static_cast<FluxoSom::Ponte*>(dados);
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) / sizeof(float) : 0;
    std::unique_lock g(p->m);
    if (p->fechando) {
        std::memset(stream, 0, static_cast<std::size_t>(len > 0 ? len : 0));
        return;
    }
    p->bloco = reinterpret_cast<float*>(stream);
    p->n = n;
    p->estado = FluxoSom::Ponte::Estado::Pedido;
    p->cv.notify_all();
    // No time limit: the output thread answers, or sets `fechando` before it closes.
    p->cv.wait(g, [p] { return p->estado == FluxoSom::Ponte::Estado::Feito || p->fechando; });
    if (p->estado != FluxoSom::Ponte::Estado::Feito) std::memset(stream, 0, static_cast<std::size_t>(len));
    p->estado = FluxoSom::Ponte::Estado::Livre;
    p->bloco = nullptr;
}

std::string erro_sdl() {
    const char* e = SDL_GetError();
    return e && *e ? e : "erro desconhecido do SDL";
}

}  // namespace

std::expected<std::unique_ptr<FluxoSom>, std::string> FluxoSom::abrir(std::uint32_t taxa, std::uint32_t quadros) {
    std::lock_guard g(g_sdl_m);
    // The driver setting comes through the program's environment view, so that in-process
    // changes reach SDL too.
    if (auto driver = lib::env::get("SDL_AUDIODRIVER"))
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver->c_str(), SDL_HINT_OVERRIDE);
    else
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(erro_sdl());

    std::unique_ptr<FluxoSom> f(new FluxoSom());
    f->ponte_ = std::make_unique<Ponte>();
    SDL_AudioSpec quero{};
    quero.freq = static_cast<int>(taxa);
    quero.format = AUDIO_F32SYS;
    quero.channels = 2;
    quero.samples = static_cast<Uint16>(std::min<std::uint32_t>(quadros, 32768));
    quero.callback = &pedir_amostras;
    quero.userdata = f->ponte_.get();
    SDL_AudioSpec tenho{};
    // No changes allowed: SDL 2.26 corrupts its heap when a driver rounds a buffer size it was
    // allowed to change; it converts and rebuffers for the device itself instead.
    f->dispositivo_ = SDL_OpenAudioDevice(nullptr, 0, &quero, &tenho, 0);
    if (f->dispositivo_ == 0) {
        auto e = erro_sdl();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::unexpected(e);
    }
    SDL_PauseAudioDevice(f->dispositivo_, 0);
    return f;
}

FluxoSom::~FluxoSom() {
    if (dispositivo_ == 0) return;
    {
        std::lock_guard g(ponte_->m);
        ponte_->fechando = true;
    }
    ponte_->cv.notify_all();
    std::lock_guard g(g_sdl_m);
    SDL_CloseAudioDevice(dispositivo_);  // joins SDL's device thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::expected<void, std::string> FluxoSom::servir(std::chrono::milliseconds limite,
                                                   const std::function<void(std::span<float>)>& encher) {
    auto& p = *ponte_;
    std::unique_lock g(p.m);
    if (!p.cv.wait_for(g, limite, [&p] { return p.estado == Ponte::Estado::Pedido; })) {
        g.unlock();
        if (SDL_GetAudioDeviceStatus(dispositivo_) == SDL_AUDIO_STOPPED) return std::unexpected("dispositivo perdido");
        return std::unexpected(fmt::format("o dispositivo nao pediu amostras em {} ms", limite.count()));
    }
    p.estado = Ponte::Estado::Enchendo;
    std::span<float> bloco(p.bloco, p.n);
    g.unlock();
    // SDL's thread keeps waiting meanwhile, so the buffer stays ours until handed back.
    encher(bloco);
    g.lock();
    p.estado = Ponte::Estado::Feito;
    p.cv.notify_all();
    return {};
}

void nomear_thread(const char* nome) {
    char curto[16] = {};
    std::strncpy(curto, nome, sizeof curto - 1);
    pthread_setname_np(pthread_self(), curto);
}

void prioridade_tempo_critico() { (void)SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL); }

void fim_thread_som() { SDL_TLSCleanup(); }

}  // namespace plat
