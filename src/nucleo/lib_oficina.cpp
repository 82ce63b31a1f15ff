// The bounded worker pool.
#include <atomic>
#include <thread>
#include <utility>

#include "nucleo/lib.hpp"

namespace lib {
namespace {

std::atomic<std::size_t> g_vivas{0};

}  // namespace

struct Oficina::Estado {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Tarefa> fila;
    bool fechada = false;
};

void Oficina::trabalhar(std::shared_ptr<Estado> e) {
    while (true) {
        Tarefa t;
        {
            std::unique_lock g(e->m);
            e->cv.wait(g, [&] { return e->fechada || !e->fila.empty(); });
            if (e->fechada) break;
            t = std::move(e->fila.front());
            e->fila.pop_front();
        }
        // A job that throws loses its own result, never the worker.
        try {
            t();
        } catch (...) {
        }
        t = nullptr;   // what the job held goes before the next wait
    }
    e.reset();
    --g_vivas;
}

Oficina::Oficina(std::size_t trabalhadores, std::size_t capacidade)
    : e_(std::make_shared<Estado>()), trabalhadores_(std::max<std::size_t>(trabalhadores, 1)),
      capacidade_(capacidade) {
    for (std::size_t i = 0; i < trabalhadores_; ++i) {
        ++g_vivas;
        try {
            std::thread(trabalhar, e_).detach();
        } catch (...) {
            --g_vivas;
            lib::fatal("failed to spawn thread");
        }
    }
}

Oficina::~Oficina() {
    std::deque<Tarefa> largadas;
    {
        std::lock_guard g(e_->m);
        e_->fechada = true;
        largadas.swap(e_->fila);
    }
    e_->cv.notify_all();
    // The dropped jobs release their channels and clients here, outside the lock.
}

bool Oficina::enviar(Tarefa t) {
    {
        std::lock_guard g(e_->m);
        if (e_->fechada || e_->fila.size() >= capacidade_) return false;
        e_->fila.push_back(std::move(t));
    }
    e_->cv.notify_one();
    return true;
}

std::size_t Oficina::em_espera() const {
    std::lock_guard g(e_->m);
    return e_->fila.size();
}

std::size_t oficina_threads_vivas() { return g_vivas.load(); }

}  // namespace lib
