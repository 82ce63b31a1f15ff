// Model containers as every loader takes them: the container itself, then the same model
// as a skinned model (characters, weapons) and as stage geometry (render chunks and the
// collision grids), where the container's indices, bone numbers and positions are used.
#include <cmath>

#include "apoio.hpp"
#include "formatos/tvx.hpp"
#include "modelos/chara.hpp"
#include "mundo/scene.hpp"

namespace {

constexpr tvx::Mat4 kIdentidade{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Cell entries past which the hit grid is left out. Filling it is bounded by the grid itself
// (2^21 entries, with its own tests), but a model that nears that bound costs seconds under
// ASan, and the fuzzer, finding such models cheap to make, spent most of its time there.
constexpr std::uint64_t kTopoAcerto = std::uint64_t{1} << 15;

// The cell entries the hit grid would take (4 m cells), counted up to `kTopoAcerto`.
std::uint64_t entradas_de_acerto(const tvx::Model& m) {
    std::uint64_t total = 0;
    auto celula = [](float v) { return std::isnan(v) ? 0.0 : std::floor(static_cast<double>(v) / 4.0); };
    for (const auto& part : m.parts) {
        if (!part.collision) continue;
        const auto& idx = part.indices;
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
            if (idx[i] >= part.positions.size() || idx[i + 1] >= part.positions.size() ||
                idx[i + 2] >= part.positions.size())
                continue;
            const auto& a = part.positions[idx[i]];
            const auto& b = part.positions[idx[i + 1]];
            const auto& c = part.positions[idx[i + 2]];
            auto lado = [&](std::size_t k) {
                return celula(std::fmax(a[k], std::fmax(b[k], c[k]))) - celula(std::fmin(a[k], std::fmin(b[k], c[k]))) + 1;
            };
            const double n = lado(0) * lado(2);
            if (!(n < static_cast<double>(kTopoAcerto - total))) return kTopoAcerto;
            total += static_cast<std::uint64_t>(n);
        }
    }
    return total;
}

void como_modelo_animado(const tvx::Model& m) {
    chara::SkinnedModel model;
    for (const auto& b : m.bones)
        anim::decompose_matrix(model.skeleton, b.name, b.parent, b.local, b.inv.value_or(kIdentidade));
    for (const auto& part : m.parts)
        if (!part.collision) chara::build_skinned_mesh(model, part, chara::Remap{}, std::nullopt);
    chara::add_attach_points(model, m, chara::Remap{});
}

void como_cenario(const tvx::Model& m) {
    const float cell = scene::render_cell_size(m);
    scene::ChunkBuilder builder;
    for (const auto& p : m.parts)
        if (!p.collision) builder.add_part(p, kIdentidade, cell, 0);
    // World, prop and hit model at once; as a hero model it would only fill one more grid
    // the same way the hit model does, at the same cost.
    scene::StageGrids grids(false);
    grids.add_world(m, "fuzz/mundo", nullptr);
    (void)grids.add_prop(m, kIdentidade, "fuzz/objeto", 0);
    (void)grids.add_collision();
    (void)grids.add_hit_model(entradas_de_acerto(m) < kTopoAcerto ? &m : nullptr);
    grids.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::span<const std::uint8_t> b(d, n);
    (void)tvx::is_complete(b);
    auto m = tvx::parse_model(b);
    if (!m) return 0;
    como_modelo_animado(*m);
    como_cenario(*m);
    return 0;
}
