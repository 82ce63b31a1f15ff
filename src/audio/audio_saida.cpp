// The output thread over the platform's sound device, and the WAV dump.
#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "audio/audio.hpp"
#include "audio/audio_interno.hpp"
#include "plat/som.hpp"

namespace audio {

std::atomic<int> g_threads_vivas{0};

namespace {

using namespace std::chrono_literals;

// Runs one stream until the run flag is cleared (nothing) or it fails (the error text).
std::optional<std::string> rodar_fluxo(const std::atomic<bool>& run, const OutputCallback& cb, std::uint32_t taxa) {
    // 30 ms of device buffer bounds the output latency.
    auto fluxo = plat::FluxoSom::abrir(taxa, taxa * 3 / 100);
    if (!fluxo) return fluxo.error();
    const std::function<void(std::span<float>)> encher = [&cb](std::span<float> b) { cb(b); };
    while (run.load()) {
        if (auto r = (*fluxo)->servir(500ms, encher); !r) return r.error();
    }
    return std::nullopt;
}

void por_le(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int live_threads() { return g_threads_vivas.load(); }

// ---- Output thread ----

OutputHandle::~OutputHandle() {
    if (run_) run_->store(false);
}

std::optional<OutputHandle> start_output(OutputCallback callback, std::uint32_t taxa) {
    auto run = std::make_shared<std::atomic<bool>>(true);
    if (!lancar([run, callback = std::move(callback), taxa]() mutable {
            wasapi_thread(std::move(run), std::move(callback), taxa);
        }))
        return std::nullopt;
    return OutputHandle(std::move(run));
}

void wasapi_thread(std::shared_ptr<std::atomic<bool>> run, OutputCallback callback, std::uint32_t taxa) {
    plat::nomear_thread(kNomeSaida);
    plat::prioridade_tempo_critico();
    auto relogio = lib::relogio();
    while (run->load()) {
        auto erro = rodar_fluxo(*run, callback, taxa);
        if (!erro) break;
        lib::log(fmt::format("audio: {} {}", kNomeSaida, *erro));
        // With no device the plays would pile up for as long as the program runs.
        callback.discard_pending();
        for (int i = 0; i < 10 && run->load(); ++i) relogio->dormir(100ms);
    }
    plat::fim_thread_som();
}

// ---- WAV dump ----

std::array<std::uint8_t, 44> wav_header(std::uint32_t data_size) {
    std::array<std::uint8_t, 44> h{};
    auto* p = h.data();
    std::memcpy(p, "RIFF", 4);
    por_le(p + 4, data_size + 36, 4);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    por_le(p + 16, 16, 4);
    por_le(p + 20, 1, 2);
    por_le(p + 22, 2, 2);
    por_le(p + 24, TAXA, 4);
    por_le(p + 28, TAXA * 4, 4);
    por_le(p + 32, 4, 2);
    por_le(p + 34, 16, 2);
    std::memcpy(p + 36, "data", 4);
    por_le(p + 40, data_size, 4);
    return h;
}

std::int16_t amostra_wav(float x) {
    if (!(x == x)) return 0;
    x = std::clamp(x, -1.0f, 1.0f);
    return static_cast<std::int16_t>(x * 32767.0f);
}

void wav_dump_thread(lib::Canal<Bloco> blocos, std::string path) {
    const auto arquivo = lib::Arquivo::criar(path);
    if (!arquivo) return;  // the blocks sent meanwhile are dropped with the channel
    auto h = wav_header(0);
    (void)arquivo->escrever_em(h, 0);
    std::uint32_t dados = 0;
    std::vector<std::uint8_t> buf;
    while (auto b = blocos.recv()) {
        buf.resize(b->size() * 2);
        for (std::size_t i = 0; i < b->size(); ++i) {
            const auto v = static_cast<std::uint16_t>(amostra_wav((*b)[i]));
            buf[2 * i] = static_cast<std::uint8_t>(v);
            buf[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        // The header's 32-bit size is full: later blocks are dropped, the file stays valid.
        const std::size_t cabe = std::numeric_limits<std::uint32_t>::max() - dados;
        const std::size_t n = std::min(buf.size(), cabe - cabe % 4);
        if (n == 0) continue;
        // Only whole frames that reached the file are counted, so the header never claims
        // missing bytes and the next block starts on a frame.
        const std::size_t escrito = arquivo->escrever_em(std::span(buf.data(), n), std::uint64_t{44} + dados);
        dados += static_cast<std::uint32_t>(escrito - escrito % 4);
        h = wav_header(dados);
        (void)arquivo->escrever_em(h, 0);
    }
}

}  // namespace audio
