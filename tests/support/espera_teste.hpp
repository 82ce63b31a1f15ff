// Waiting in tests for what other threads do: a condition polled in real time with a
// generous bound (never a timing assert), and a gate that holds jobs until the test opens
// it. Header-only.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace teste {

// Waits (real time, generously) until `pronto` holds; false if it never does.
inline bool esperar_ate(const std::function<bool()>& pronto, std::chrono::milliseconds d = std::chrono::seconds(20)) {
    auto fim = std::chrono::steady_clock::now() + d;
    while (!pronto()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Threads that call `esperar` stay there until `abrir`.
struct Portao {
    std::mutex m;
    std::condition_variable cv;
    bool aberto = false;
    void esperar() {
        std::unique_lock g(m);
        cv.wait(g, [&] { return aberto; });
    }
    void abrir() {
        {
            std::lock_guard g(m);
            aberto = true;
        }
        cv.notify_all();
    }
};

}  // namespace teste
