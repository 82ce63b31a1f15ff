// The game's side of a link: queueing commands and taking events, never blocking.
#include "rede/net.hpp"

namespace net {

void Connection::send_json(lib::Json value) {
    if (out.send(NetCommand{NetCommand::Text{lib::json_dump(value)}})) (*wake)();
}

void Connection::send_state(double time, const std::vector<StateEntry>& entries) {
    auto bytes = encode_state_message(time, entries);
    {
        std::lock_guard g(relay->m);
        // A relay whose thread has gone refuses the bytes; they then go on the main link.
        if (relay->sender && relay->sender->send(bytes)) {
            if (relay->wake) relay->wake();
            return;
        }
    }
    if (out.send(NetCommand{NetCommand::Binary{std::move(bytes)}})) (*wake)();
}

void Connection::close() {
    if (out.send(NetCommand{NetCommand::Close{}})) (*wake)();
}

std::optional<NetEvent> Connection::try_recv() {
    auto e = in.try_recv();
    if (e) backlog->take(e->weight);
    return e;
}

std::optional<NetEvent> Connection::recv_for(std::chrono::milliseconds d) {
    auto e = in.recv_for(d);
    if (e) backlog->take(e->weight);
    return e;
}

bool Connection::disconnected() const { return in.fechado(); }

}  // namespace net
