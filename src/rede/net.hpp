// The game-server link: one WebSocket per `Connection`, owned by its own network thread
// (TLS, handshake, first message, keep-alive answers, batches, relay offers), the binary
// state messages both ways, the relay link, and the lobby addresses with the hello and
// resume messages. Boost stays out of this header: the socket code lives in net.cpp.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace net {

using Bytes = std::vector<std::uint8_t>;

// ---- Session flags ---------------------------------------------------------------------
// Written by the online session when it starts or falls back, read here: the network
// layer needs nothing else of the session (which sits above it).
// Cross-play flag of the launch parameters; sent as "cross" in the resume message.
inline std::atomic<bool> cross_play{false};
// On while the session is connected straight to a regional battle server; complete relay
// addresses are then rewritten to the main domain.
inline std::atomic<bool> direct_mode{false};

// ---- Records -------------------------------------------------------------------------

// One participant's state. `a` and `b` travel in hundredths within -1.27..1.27.
struct StateEntry {
    std::string id;
    std::string text;   // received entries may carry the decimal form of a number here
    float a = 0, b = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    bool flag0 = false, flag1 = false, flag2 = false;
};

// One decoded record of a server state message.
struct StateFrame {
    std::string sender;
    double time = 0;                 // as sent
    std::vector<StateEntry> entries;
    double arrival = 0;              // local wall clock at decoding, ms since the epoch
};

// What the game queues for the network thread.
struct NetCommand {
    struct Text { std::string text; };
    struct Binary { Bytes bytes; };
    struct Close {};
    std::variant<Text, Binary, Close> v;
};

// What the network thread (and its relays) hand to the game.
struct NetEvent {
    struct Message { lib::Json value; };
    struct Frame { StateFrame frame; };
    struct Closed { std::string reason; };   // always the last event of a link
    std::variant<Message, Frame, Closed> v;
    std::size_t weight = 0;                  // bytes of the server message it came from (its share of a batch)
};

// The largest server message taken whole (text or binary, a batch included): no message of
// the protocol comes near it. A larger one is read through and dropped whole, the link kept.
inline constexpr std::size_t kMaxServerMessage = 512u << 10;
// The most messages one "sts" batch may carry; a longer batch is dropped whole.
inline constexpr std::size_t kMaxBatch = 256;
// What the network threads handed to the game and it has not taken yet. Beyond these bounds
// they stop reading the socket until the game catches up: a server that floods the link
// fills the sockets' buffers, not the game's memory.
inline constexpr std::size_t kMaxPendingBytes = 1u << 20;
inline constexpr std::size_t kMaxPendingEvents = 4096;
struct Backlog {
    // Signed: an event queued by hand (a test) and then taken only goes below zero.
    std::atomic<std::int64_t> bytes{0}, events{0};
    bool full() const {
        return bytes.load() > static_cast<std::int64_t>(kMaxPendingBytes) ||
               events.load() > static_cast<std::int64_t>(kMaxPendingEvents);
    }
    // An event of this weight counted in before it is queued, and out when the game takes it.
    void add(std::size_t weight) {
        bytes += static_cast<std::int64_t>(weight);
        ++events;
    }
    void take(std::size_t weight) {
        bytes -= static_cast<std::int64_t>(weight);
        --events;
    }
};

// The relay link's sender while it is connected; empty otherwise.
struct RelaySlot {
    std::mutex m;
    std::optional<lib::Canal<Bytes>::Sender> sender;
    std::function<void()> wake;    // cuts the relay's read wait short after a send
    const void* owner = nullptr;   // the relay that put the sender there
};

using Flag = std::shared_ptr<std::atomic<bool>>;

// Lets the game cut the network thread's read wait short once a command is queued; the
// thread installs `fn` while it runs and removes it before it ends.
struct Wake {
    std::mutex m;
    std::function<void()> fn;
    void operator()() {
        std::lock_guard g(m);
        if (fn) fn();
    }
};

// The game's handle of one link. Sending never blocks; dropping it makes the network
// thread send a close frame and end without a `Closed` event.
class Connection {
public:
    // Compact JSON as one text frame; dropped silently once the link has ended.
    void send_json(lib::Json value);
    // Encodes a state message and sends it on the relay when one takes it, else on the link.
    void send_state(double time, const std::vector<StateEntry>& entries);
    // Queues a close; nothing happens once the link has ended.
    void close();
    // Next event without waiting.
    std::optional<NetEvent> try_recv();
    // Next event, waiting at most `d` of real time (tests and diagnostics).
    std::optional<NetEvent> recv_for(std::chrono::milliseconds d);
    // Every producer has ended and every event was taken.
    bool disconnected() const;

    lib::Canal<NetCommand>::Sender out;
    lib::Canal<NetEvent> in;
    std::shared_ptr<RelaySlot> relay = std::make_shared<RelaySlot>();
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
    std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
};

// ---- Link ----------------------------------------------------------------------------

// Starts the network thread for `url` ("ws" or "wss") with the first message (hello or
// resume) and returns at once; the connection is made in the background.
Connection connect(std::string url, lib::Json first);

// The fixed "User-Agent" of every link and relay (ends with the client build number).
std::string user_agent();
// The "Origin" header: "https://" + the active domain at the moment of the call.
std::string origin();

// What a relay thread is given by the network thread that starts it.
struct RelayArgs {
    lib::Canal<NetEvent>::Sender events;
    std::shared_ptr<Backlog> backlog;
    std::string url;
    std::shared_ptr<RelaySlot> slot;
    Flag run;          // cleared to replace this relay; the relay clears it when it ends
    Flag link_alive;   // cleared when the main link ends
    Flag ended = nullptr;   // set by the thread as it ends (the link starts no second one before)
};
// The relay thread's body: up to nine attempts with growing waits, state frames both ways.
void relay_thread(RelayArgs args);
// Link and relay threads still running (a test waits for 0 before its process ends).
int live_threads();

// ---- Binary state messages -----------------------------------------------------------

// The client's message: kind 1, time, at most 40 entries (ids cut to 40 bytes, texts to 255).
Bytes encode_state_message(double time, const std::vector<StateEntry>& entries);
// The server's message (kind 1 or a kind-2 batch); invalid records are left out.
std::vector<StateFrame> decode_frames(std::span<const std::uint8_t> msg);
// One record starting at `offset`, read at most to the end of `msg`; nothing when short.
std::optional<StateFrame> decode_frame_record(std::span<const std::uint8_t> msg, std::size_t offset);

// ---- Addresses, hello and resume -----------------------------------------------------

// KV_SERVER when set (even empty), else the lobby address of the active domain.
std::string server_url();
// "wss://" + active domain + "/ws", whatever KV_SERVER says.
std::string default_server_url();
// A regional battle-server address moved to the main domain; nothing when not regional.
std::optional<std::string> regional_host_url(std::string_view url);
lib::Json hello_message(const std::string& login, const std::string& pw, const std::string& dev);
lib::Json resume_message(const std::string& sid, const std::string& tok, const std::string& nick,
                         const std::string& dev, const std::optional<std::string>& ticket);
// The relay address for an offer {"u","k"} received on the link `main_url`.
std::string relay_url(std::string_view main_url, std::string_view u, std::string_view k);
// A relay address that may be used beside `main_url`: the same scheme and the same host and
// port as the main link (a relay goes nowhere a server could choose), and a path of plain
// segments with a plain query (no "..", no blanks, controls or other bytes a request line
// or a header could be bent with).
bool relay_allowed(std::string_view main_url, std::string_view relay);
// Every byte visible ASCII: no blank, control, DEL or byte above 0x7F.
bool address_bytes_ok(std::string_view url);

}  // namespace net
