// The fuzz build's stand-in for the socket code of rede/net.cpp: no target opens a link,
// and a link that a fuzzed message asks for (a server switch, a relay offer) must not dial
// anything. A connection made here has no network thread: its commands go nowhere and its
// events are none, as after a link that closed at once. (The socket code takes minutes to
// build with the sanitizers and is exercised by the test suite against the local service.)
#include "rede/net.hpp"

namespace net {

Connection connect(std::string, lib::Json) { return Connection{}; }

int live_threads() { return 0; }

void relay_thread(RelayArgs a) { a.run->store(false); }

}  // namespace net
