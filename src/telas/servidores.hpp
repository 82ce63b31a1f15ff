// The server list and the channel list: the service's three servers with their live player
// counts from the status document; choosing one sets the region the room list shows (the
// channel list also remembers the channel and opens the room list). The third server admits
// clan members only. Neither screen keeps state of its own. Main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "telas/telas.hpp"

namespace telas {

class ServerListScreen final : public Screen {
public:
    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
};

class ChannelListScreen final : public Screen {
public:
    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
    void on_enter(ScreenContext& ctx) override;
};

namespace servidores {

// The clan server's name, as the lists show it.
inline constexpr std::string_view kServidorDoCla = "Clã Tarvix";

// Row 0 "online" − "asia" (never below 0), row 1 "asia", row 2 "cf"; none before the first
// status document.
std::optional<std::int64_t> server_count(const lib::Json& status, std::uint64_t row);
// The row's name, and with a count "  ·  <n> online".
std::string server_label(const lib::Json& status, std::uint64_t row);

}  // namespace servidores
}  // namespace telas
