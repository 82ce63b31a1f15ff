#include "lobby/carga.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "rede/content.hpp"

namespace carga {
namespace {

// Counts this small are stub or cache-only loads: they say nothing about the next one.
constexpr std::uint32_t kMinWorthKeeping = 19;
constexpr float kUnknownLoad = 300;
constexpr float kSmallestLoad = 20;
constexpr float kCreepLimit = 97;
constexpr float kPreviewPercent = 63;

// A decimal float with an optional sign, fraction, exponent, "inf" or "nan"; the whole text.
std::optional<float> as_float(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
        // A second sign is no number.
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    // Read wide, then narrowed: a value beyond the float range becomes infinite or zero.
    double v = 0;
    const auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Out of range still names a number: the largest or zero, as a float reader gives.
    if (ec == std::errc::result_out_of_range) {
        if (fim != t.data() + t.size()) return std::nullopt;
        v = 0;
        for (const char c : t) {
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') v = HUGE_VAL;
        }
        // An exponent sign decides whether it overflowed or underflowed.
        if (const auto e = t.find_first_of("eE"); e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-')
            v = 0;
    } else if (ec != std::errc() || fim != t.data() + t.size()) {
        return std::nullopt;
    }
    const auto f = static_cast<float>(v);
    return negative ? -f : f;
}

}  // namespace

float expected_from_text(const std::optional<std::string>& text) {
    if (!text || !lib::is_utf8(*text)) return kUnknownLoad;
    const auto n = as_float(lib::trim(*text));
    if (!n) return kUnknownLoad;
    if (std::isnan(*n)) return kSmallestLoad;
    return std::max(*n, kSmallestLoad);
}

LoadingProgress LoadingProgress::create(const std::filesystem::path& cache_dir) {
    LoadingProgress p;
    p.path = cache_dir / "carga_n.txt";
    p.started = lib::relogio()->agora();
    return p;
}

void LoadingProgress::start() {
    content::fetch_count.store(0);
    expected = expected_from_text(lib::read_file(path, 4096));
    const auto desde = lib::relogio()->parede().time_since_epoch();
    if (desde.count() < 0) {
        tip = 0;
    } else {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(desde) -
                        std::chrono::duration_cast<std::chrono::seconds>(desde);
        tip = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns.count()) % kTips);
    }
    started = lib::relogio()->agora();
    active = true;
    shown = 0;
    finished.reset();
}

void LoadingProgress::finish() {
    if (!active || finished) return;
    if (const std::uint32_t n = content::fetch_count.load(); n > kMinWorthKeeping)
        (void)lib::write_file_atomic(path, std::to_string(n));
    finished = lib::relogio()->agora();
}

float LoadingProgress::percentage() {
    if (finished) return 100;
    if (preview) return kPreviewPercent;
    const float c = static_cast<float>(content::fetch_count.load());
    const float d = std::isnan(expected) ? c + 1 : std::max(expected, c + 1);
    const float p = std::min(c / d * 100, kCreepLimit);
    shown = std::max(shown, p);
    return shown;
}

}  // namespace carga
