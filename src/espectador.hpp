// The killcam recorder and the spectated-player choice as the application holds them.
// Main thread only.
#pragma once
#include <optional>
#include <string>

namespace espectador {

// The spectated-player choice.
struct SpectateTarget {
    bool active = false;
    std::optional<std::string> target;
    bool third_person = false;   // KeyV flips it
    bool same_team_only = false; // set at match start from the room rules
};

// The killcam recorder.
struct Spectator {
    bool armed = false;
    bool replaying = false;
    // Ends a running killcam; whether one was running.
    bool stop_replay();
};

}  // namespace espectador
