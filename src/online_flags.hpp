// The two process-wide session flags. The online session writes them when a session
// starts or falls back; the network layer only reads them, so it needs nothing else of
// the session.
#pragma once
#include <atomic>

namespace online {

// Cross-play flag of the launch parameters; sent as "cross" in the resume message.
inline std::atomic<bool> cross_play{false};
// On while the session is connected straight to a regional battle server; complete
// relay addresses are then rewritten to the main domain.
inline std::atomic<bool> direct_mode{false};

}  // namespace online
