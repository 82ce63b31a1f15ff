// The service-domain list: the built-in list, the signed document "/static/dominios.json"
// and its verification (Ed25519, strict Base64), the process-wide `DomainState` with its
// files "lista.json" and "ativo.txt", the refresh by parallel probes, and the link, host
// and update rules. Every operation is safe on any thread.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/config.hpp"
#include "nucleo/lib.hpp"

namespace dominios {

inline constexpr const char* APK_PADRAO = "/baixar/Tarvix.apk";
inline constexpr std::size_t LIMITE_SONDA = 16384;   // bytes of a probe's body

// The service-domain list.
struct DomainConfig {
    std::vector<std::string> d{};        // service domains, in order of preference
    std::uint64_t v = 0;                 // list version
    std::uint64_t min = 0;               // minimum client build (0: none)
    std::string apk = APK_PADRAO;        // download path or https address of the client
    std::vector<std::string> m{};        // extra probe addresses
    bool operator==(const DomainConfig&) const = default;
};

using PublicKey = std::array<std::uint8_t, 32>;

// ---- List format and verification ----------------------------------------------------

DomainConfig default_config();
// KV_CHAVE_LISTA when it holds 64 hex digits, else the built-in key.
PublicKey decode_public_key();
std::optional<PublicKey> parse_public_key(std::string_view hex);
std::optional<DomainConfig> parse_config(const lib::Json& j);
bool validate_config(const DomainConfig& c);
bool host_rule(std::string_view host);
bool address_rule(std::string_view addr);
// Strict standard Base64 (exact padding, zero spare bits, nothing else).
std::optional<std::vector<std::uint8_t>> base64_strict(std::string_view s);
std::optional<DomainConfig> verify_list(const PublicKey& key, std::string_view document);

// ---- Domain state and its files ------------------------------------------------------

void load(const std::filesystem::path& data_dir);
std::string active_domain();
DomainConfig config();
void set_active(const std::string& domain);
std::string site_url();
std::optional<DomainConfig> read_cached_list(const std::filesystem::path& data_dir);
bool accept_list(const PublicKey& key, const std::filesystem::path& data_dir, std::string_view document);
// The data folder given to `load`, if any.
std::optional<std::filesystem::path> data_dir();
// Compact "lista.json" content: "v", "min", "apk", "d", "m" in that order.
std::string serialize_config(const DomainConfig& c);

// ---- Refresh -------------------------------------------------------------------------

// Time limits of a refresh, in the clock seam's time (`lib::relogio()`).
struct RefreshLimits {
    std::chrono::milliseconds probe{3000};   // whole request of one probe
    std::chrono::milliseconds wait{3500};    // after the last probe started; and the second wait
};
struct ProbeResult {
    std::size_t index = 0;
    std::optional<std::string> body;
};

// Probes every candidate in parallel, chooses, stores and gives back the active domain.
std::string refresh();
// The body of one probe thread.
void probe_thread(std::string url, std::size_t index, lib::Canal<ProbeResult>::Sender tx,
                  std::chrono::milliseconds limit = RefreshLimits{}.probe);

// ---- Links, hosts and update gate ----------------------------------------------------

inline constexpr std::uint32_t CLIENT_BUILD = config::build;   // 20261047

std::optional<std::string> url_host(std::string_view url);
std::optional<std::string> find_host(std::string_view host, const std::vector<std::string>& domains);
bool is_known_host(std::string_view host);
bool adopt_url_host(std::string_view url);
std::string resolve_link(std::string_view link);
std::optional<std::string> update_url();

}  // namespace dominios
