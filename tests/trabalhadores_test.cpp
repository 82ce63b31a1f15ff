#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "nucleo/trabalhadores.hpp"

using namespace std::chrono_literals;

// A loader counts while it runs, a throwing one still ends, and the wait gives up at its
// limit while one is held.
TEST(Trabalhadores, CountedUntilTheyEndAndTheWaitHasALimit) {
    ASSERT_TRUE(trabalhadores::esperar(5s));
    std::atomic<bool> solto{false};
    std::atomic<int> feitos{0};
    trabalhadores::iniciar([&] {
        while (!solto) std::this_thread::sleep_for(1ms);
        ++feitos;
    });
    trabalhadores::iniciar([] { throw std::runtime_error("falhou"); });
    EXPECT_GE(trabalhadores::vivos(), 1u);
    EXPECT_FALSE(trabalhadores::esperar(50ms));
    solto = true;
    EXPECT_TRUE(trabalhadores::esperar(5s));
    EXPECT_EQ(trabalhadores::vivos(), 0u);
    EXPECT_EQ(feitos, 1);
}
