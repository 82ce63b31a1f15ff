// Background loaders on detached threads of their own, counted while they run, so that the
// end of the program (or of a test's App) can wait for them instead of tearing down what they
// still use (the log, the cache folder, the process's statics).
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace trabalhadores {

// Runs `corpo` on a new detached thread; what it throws is dropped with it. Throws
// std::system_error when no thread can be started.
void iniciar(std::move_only_function<void()> corpo);
// Loaders started by `iniciar` that have not ended yet.
std::size_t vivos();
// Waits, on the real clock, until none runs or `limite` passed; true when none is left.
bool esperar(std::chrono::milliseconds limite);

}  // namespace trabalhadores
