// The modes' handlers installed in a session.
#include "modos/modes.hpp"

#include "modos/bomb.hpp"
#include "modos/dino.hpp"
#include "modos/infection.hpp"
#include "modos/royale.hpp"

namespace modes {

// Each assignment replaces the handler in that slot. The lambdas capture nothing, so they depend
// only on the arguments passed at each call.
void install_hooks(online::OnlineSession& session) {
    session.hooks.bomb = bomb::handle_message;
    // This handler is a method of the state itself and gets time, identity, team and name lookup
    // as arguments instead of the session.
    session.hooks.modes = [](online::ModesState& state, const lib::Json& message, float now, const std::string& own_id,
                             std::int32_t team, const std::function<std::string(const std::string&)>& name_of) {
        return state.handle_message(message, now, own_id, team, name_of);
    };
    // The infection handler is overloaded; the lambda selects the form without `now`, which uses
    // the session's time.
    session.hooks.infection = [](online::InfectionState& state, online::OnlineSession& s, const lib::Json& message) {
        infection::handle_message(state, s, message);
    };
    session.hooks.royale = [](online::RoyaleState& state, online::OnlineSession& s, const lib::Json& message) {
        royale::handle_message(state, s, message);
    };
    session.hooks.escape = [](online::DinoState& state, online::OnlineSession& s, const lib::Json& message) {
        dino::handle_message(state, s, message);
    };
}

}  // namespace modes
