// The account file "conta.json".
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plat/processo.hpp"
#include "sessao/online.hpp"

namespace online {
namespace {

// Keeps the account's nick, token and device id in one JSON file. Loading reads at most this many
// bytes, and whatever cannot be read or parsed leaves the JSON null before the fields are taken
// from it. A load that finds no device id makes one and saves at once, so later loads can find the
// same one.
constexpr std::size_t kAccountLimit = 64 * 1024;

}  // namespace

std::string new_device_id() {
    const auto since = lib::relogio()->parede().time_since_epoch();
    // 100-ns resolution, expressed in nanoseconds; 0 before 1970.
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since).count();
    // 64 bits of nanoseconds last until the year 2554.
    const std::uint64_t ns = ticks > 0 ? static_cast<std::uint64_t>(ticks) * 100 : 0;
    // Both numbers are in hex: 16 ticks make 1600 ns, so process id 4096 gives nat-640-1000.
    return fmt::format("nat-{:x}-{:x}", ns, static_cast<unsigned>(plat::id_processo()));
}

Account Account::load(const std::filesystem::path& dir) {
    Account a;
    lib::Json j;
    if (auto text = lib::read_file(dir / "conta.json", kAccountLimit))
        if (auto parsed = lib::parse_json(*text)) j = std::move(*parsed);
    a.nick = lib::json_str(j, "nick");
    a.tok = lib::json_str(j, "tok");
    a.dev = lib::json_str(j, "dev");
    if (a.dev.empty()) {
        a.dev = new_device_id();
        a.save(dir);
    }
    return a;
}

void Account::save(const std::filesystem::path& dir) const {
    lib::Json j = lib::Json::object();
    j["nick"] = nick;
    j["tok"] = tok;
    j["dev"] = dev;
    // Holds a session token: owner-only.
    (void)lib::write_file_atomic(dir / "conta.json", lib::json_dump(j), 0600);
}

}  // namespace online
