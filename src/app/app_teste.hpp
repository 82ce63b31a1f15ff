// The developer self-test's two places in the game, filled by start-up (the runner lives
// above the App): once per match frame right after the scope zoom, and the nickname style
// of a name tag. Unset, both do nothing. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace app {

class App;

// (palette colour index, colour-effect code) of the name tag with this index, or nothing.
using NickStyleHook = std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(std::uint32_t)>;

void install_self_test(std::function<void(App&)> runner, NickStyleHook nick_style);
// The runner, when installed, for one frame of a match whose world is loaded.
void run_self_test(App& app);
// The installed nickname style of the tag `index`; nothing without one.
std::optional<std::pair<std::uint64_t, std::uint64_t>> self_test_nick_style(std::uint32_t index);

}  // namespace app
