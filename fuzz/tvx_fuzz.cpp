// Model containers as every loader takes them: the container itself, then the same model
// as a skinned model (characters, weapons) and as stage geometry (render chunks and the
// collision grids), where the container's indices, bone numbers and positions are used.
#include "apoio.hpp"
#include "chara.hpp"
#include "scene.hpp"
#include "tvx.hpp"

namespace {

constexpr tvx::Mat4 kIdentidade{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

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
    (void)grids.add_hit_model(&m);
    grids.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    if (!fuzz::json_aceito(fuzz::texto(d, n))) return -1;
    const std::span<const std::uint8_t> b(d, n);
    (void)tvx::is_complete(b);
    auto m = tvx::parse_model(b);
    if (!m) return 0;
    como_modelo_animado(*m);
    como_cenario(*m);
    return 0;
}
