// The effect catalogue: "/static/game/fx/effects.json" and "/static/game/weapons.json" as
// the effects loader reads them (two documents cut at a NUL byte), then every effect of it
// spawned and run for a few frames, so that the layer values the document chose (counts,
// curves with short time lists, sprite sheets, blend lists) drive the emitters too.
#include "apoio.hpp"
#include "hud/fx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto docs = fuzz::partes(d, n, 2);
    auto loaded = fx::parse_effects(docs[0], docs[1].empty() ? std::nullopt : std::optional(docs[1]));
    if (!loaded) return 0;
    for (const auto& [name, def] : loaded->effects)
        for (const fx::EffectLayer& l : def->layers)
            if (l.tex_index < fx::BUILTIN_TEXTURES || l.tex_index >= loaded->textures.size() || l.seq_columns == 0)
                __builtin_trap();
    std::vector<std::string> names;
    for (const auto& [name, def] : loaded->effects)
        if (names.size() < 8) names.push_back(name);
    fx::Effects fx = fx::Effects::create({});
    fx.install(std::move(*loaded));
    for (std::size_t i = 0; i < fx.textures().size(); ++i) fx.install_texture(i, fx::builtin_texture(2));
    for (const std::string& name : names) {
        fx.spawn(name, glm::vec3(0), glm::vec3(0, 0, 1), 1, 2, true, false, false);
        fx.spawn(name, glm::vec3(0), std::nullopt, 0.5f, 2, true, true, true);
    }
    for (std::int32_t terrain : {-1, 0, 2, 11}) fx.spawn_impact(glm::vec3(1), glm::vec3(0, 1, 0), 13, false, 2, terrain);
    fx.muzzle = fx::MuzzleFrame{};
    std::size_t vertices = 0;
    for (int i = 0; i < 6; ++i) {
        const auto lists = fx.update(0.07f, glm::vec3(0, 1, 5));
        for (const auto* list : {&lists.world, &lists.view})
            for (const gfx::ParticleBatch& b : *list) {
                if (b.vertices.size() % (6 * 9) != 0 || b.texture >= fx.textures().size()) __builtin_trap();
                vertices += b.vertices.size();
            }
    }
    // At most 96 emitters of layers with at most 64 particles each.
    if (vertices > std::size_t{6} * 96 * 64 * 6 * 9 * 64) __builtin_trap();
    return 0;
}
