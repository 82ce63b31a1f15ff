/*
 * Runs each job on a detached thread of its own and keeps a shared count of those unfinished,
 * which `esperar` polls until it reaches zero or the time limit passes.
 */
#include "nucleo/trabalhadores.hpp"

#include <atomic>
#include <thread>
#include <utility>

#include "nucleo/lib.hpp"

namespace trabalhadores {
namespace {

std::atomic<std::size_t> g_vivos{0};

}  // namespace

void iniciar(std::move_only_function<void()> corpo) {
    // Counted before the thread exists, so a wait begun right after this call cannot miss the job.
    ++g_vivos;
    try {
        std::thread([corpo = std::move(corpo)]() mutable {
            try {
                corpo();
            } catch (...) {
            }
            corpo = nullptr;   // what the job held goes before the count drops
            --g_vivos;
        }).detach();
    } catch (...) {
        // No thread started, so nothing else would take this one off the count.
        --g_vivos;
        throw;
    }
}

std::size_t vivos() { return g_vivos.load(); }

bool esperar(std::chrono::milliseconds limite) {
    const auto real = lib::relogio_real();
    const lib::Instante fim = real->agora() + limite;
    while (g_vivos.load() > 0) {
        if (real->agora() >= fim) return false;
        real->dormir(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace trabalhadores
