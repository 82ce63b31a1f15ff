// Binary state messages from the game server (a record or a batch of records), and each
// decoded frame sent back out as the client would.
#include "apoio.hpp"
#include "rede/net.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::span<const std::uint8_t> msg(d, n);
    for (const auto& f : net::decode_frames(msg)) {
        const auto eco = net::encode_state_message(f.time, f.entries);
        (void)net::decode_frames(eco);
    }
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, n / 2, n})
        (void)net::decode_frame_record(msg, at);
    return 0;
}
