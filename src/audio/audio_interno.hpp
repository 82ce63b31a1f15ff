// What the audio module's files share and nobody else needs.
#pragma once
#include <atomic>
#include <thread>
#include <utility>

namespace audio {

// The module's threads started and not yet ended (`live_threads`).
extern std::atomic<int> g_threads_vivas;

// Starts a detached thread running `corpo`, counted from before its start to its end so
// that a count of 0 means none is running or about to run; false when it cannot be created.
template <class F>
bool lancar(F corpo) {
    ++g_threads_vivas;
    try {
        std::thread([corpo = std::move(corpo)]() mutable {
            {
                auto f = std::move(corpo);  // what it holds goes before the count drops
                f();
            }
            --g_threads_vivas;
        }).detach();
        return true;
    } catch (...) {
        --g_threads_vivas;
        return false;
    }
}

}  // namespace audio
