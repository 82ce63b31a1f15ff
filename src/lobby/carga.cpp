#include "lobby/carga.hpp"

#include <string>

#include "rede/content.hpp"

namespace carga {
namespace {

constexpr std::uint32_t kMinWorthKeeping = 19;

}  // namespace

LoadingProgress LoadingProgress::create(const std::filesystem::path& cache_dir) {
    LoadingProgress p;
    p.path = cache_dir / "carga_n.txt";
    p.started = lib::relogio()->agora();
    return p;
}

void LoadingProgress::start() {
    content::fetch_count = 0;
    expected = 0;
    if (auto text = lib::read_file(path, 64))
        if (auto n = lib::parse_u32(lib::trim(*text))) expected = *n;
    active = true;
    started = lib::relogio()->agora();
    finished.reset();
}

void LoadingProgress::finish() {
    if (finished) return;
    finished = lib::relogio()->agora();
    if (const std::uint32_t n = content::fetch_count.load(); n > kMinWorthKeeping)
        (void)lib::write_file_atomic(path, std::to_string(n));
}

}  // namespace carga
