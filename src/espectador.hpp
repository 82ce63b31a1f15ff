// Who the dead player watches, and the killcam's arm and replay flags. Nothing records
// poses or replays a death yet: these flags are what the camera and the keys read until
// the killcam is built. Main thread only.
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

// The killcam: armed by a death, replaying while that death is shown again.
struct Spectator {
    bool armed = false;
    bool replaying = false;
    // Ends a running killcam; whether one was running.
    bool stop_replay();
};

}  // namespace espectador
