// The modes' handlers installed in a session.
#include "modos/modes.hpp"

#include "modos/bomb.hpp"

namespace modes {

void install_hooks(online::OnlineSession& session) { session.hooks.bomb = bomb::handle_message; }

}  // namespace modes
