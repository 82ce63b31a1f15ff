// The modes' handlers installed in a session.
#include "modos/modes.hpp"

#include "modos/bomb.hpp"
#include "modos/infection.hpp"

namespace modes {

void install_hooks(online::OnlineSession& session) {
    session.hooks.bomb = bomb::handle_message;
    session.hooks.infection = [](online::InfectionState& state, online::OnlineSession& s, const lib::Json& message) {
        infection::handle_message(state, s, message);
    };
}

}  // namespace modes
