/*
 * Keeps two callbacks in one function-local static, created on first use. Installing replaces both
 * together, and each call tests its callback first, so an empty one means no action or no style.
 */
#include "app/app_teste.hpp"

#include <utility>

namespace app {

namespace {

struct Ganchos {
    std::function<void(App&)> runner;
    NickStyleHook nick_style;
};

Ganchos& ganchos() {
    static Ganchos g;
    return g;
}

}  // namespace

void install_self_test(std::function<void(App&)> runner, NickStyleHook nick_style) {
    ganchos() = {std::move(runner), std::move(nick_style)};
}

void run_self_test(App& app) {
    if (ganchos().runner) ganchos().runner(app);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> self_test_nick_style(std::uint32_t index) {
    return ganchos().nick_style ? ganchos().nick_style(index) : std::nullopt;
}

}  // namespace app
