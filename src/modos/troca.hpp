// The weapon-swap window's state as the application holds it. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace troca {

inline constexpr std::size_t kColumns = 5;   // weapon categories shown side by side

struct WeaponSwap {
    bool open = false;
    bool apply_at_respawn = false;     // training: the loadout changes at the next respawn
    bool waiting_for_items = false;
    std::size_t owned_at_request = 0;
    bool drag_active = false;
    std::uint64_t drag_finger = 0;
    std::array<std::uint32_t, kColumns> scroll{};
    std::array<std::uint32_t, kColumns> cards{};
    std::optional<lib::Canal<lib::Json>> loader;   // the catalogue loader's channel

    // Closes the window: not open, not waiting, its loader dropped, the drag reset.
    void close();
    // The category column under a window point; none while nothing is drawn.
    std::optional<std::size_t> column_at(float x, float y) const;
};

}  // namespace troca
