/*
 * Stopping clears both flags and returns the old value of replaying.
 */
#include "espectador.hpp"

#include <utility>

namespace espectador {

bool Spectator::stop_replay() {
    armed = false;
    return std::exchange(replaying, false);
}

}  // namespace espectador
