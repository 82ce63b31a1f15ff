// Who the dead player watches: what the camera and the keys read until the spectator and
// the killcam are built. Main thread only.
#pragma once
#include <optional>
#include <string>

namespace espectador {

// Whom a dead player is watching, and from where.
struct SpectateTarget {
    bool active = false;
    std::optional<std::string> target;   // player id
    bool third_person = false;   // KeyV flips it
    bool same_team_only = false; // set at match start from the room rules
};

}  // namespace espectador
