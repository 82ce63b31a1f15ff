// The native lobby's room-creation form, as the application holds it.
#pragma once
#include <cstdint>

namespace lobby {

struct CreateRoomForm {
    bool open = false;
    std::uint32_t title = 0, map = 0, mode = 0, visibility = 0, team = 0;
};

}  // namespace lobby
