// The fake clock of tests that step an App's time themselves. Header-only.
#pragma once
#include <chrono>

#include "nucleo/lib.hpp"

namespace teste {

// Only the test moves it. The App's workers pause on the process clock too (the sound
// output waits a second between device retries); on a plain fake clock such a pause moves
// the time the test measures frames and delays with, so here it waits real time instead.
class RelogioDoTeste : public lib::RelogioFalso {
public:
    void dormir(std::chrono::nanoseconds d) const override { lib::relogio_real()->dormir(d); }
};

}  // namespace teste
