// The room list: the root screen of the template GUI. The lobby server's rooms of the region
// chosen on the server or channel list, ten rows at a time, the players waiting in the lobby
// beside them, eight at a time, and an information window for the selected room. Joins send
// the room's "id" as received; the server decides whether a room may be joined. Main thread.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "telas/telas.hpp"

namespace telas {

class RoomListScreen final : public Screen {
public:
    std::vector<lib::Json> room_list;     // the last "rooms" list, unfiltered
    std::vector<lib::Json> player_list;   // the last "online" list that came
    std::int64_t selected = -1;           // in the region-filtered list; -1 none
    std::uint64_t room_scroll = 0;        // filtered index of row 1
    std::uint64_t user_scroll = 0;        // player index of row 1

    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
    void on_server_message(ScreenContext& ctx, const lib::Json& message) override;
    void on_enter(ScreenContext& ctx) override;
};

namespace salas {
// The victory text of a room: " Pontos", " Round", " Kills", ... after its "kills".
std::string victory_text(std::string_view mode, std::int64_t kills);
}  // namespace salas

}  // namespace telas
