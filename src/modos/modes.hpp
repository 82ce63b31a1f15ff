// The game modes as the online session reaches them: the handlers each mode installs in a
// session's hook table when the session is made (the session sits below the modes and
// cannot name them itself).
#pragma once
#include "sessao/online.hpp"

namespace modes {

// Fills the session's hook table with the handlers of the modes built so far.
void install_hooks(online::OnlineSession& session);

}  // namespace modes
