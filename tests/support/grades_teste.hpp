// The collision grids of the pack's maps as a stage load fills them, built once per process:
// the arena (world with its hero model, props, collision and hit models) and the large map
// (world model only, as the loader fills it without "cols"). A model that cannot be read is
// empty. Header-only; for tests and benches alike.
#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "arena.hpp"
#include "cidade.hpp"
#include "formatos/tvx.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"

namespace teste {

inline tvx::Model modelo_do_pacote(const std::filesystem::path& relativo) {
    auto b = lib::read_file((std::filesystem::path(TARVIX_PACOTE_DIR) / relativo).string());
    if (!b) return {};
    auto m = tvx::parse_model({reinterpret_cast<const std::uint8_t*>(b->data()), b->size()});
    return m ? std::move(*m) : tvx::Model{};
}

inline const scene::StageGrids& grades_arena() {
    static const scene::StageGrids grids = [] {
        auto da_arena = [](const char* nome) { return modelo_do_pacote(std::string("arena/") + nome + ".tvx"); };
        scene::StageGrids g(false);
        const auto world = da_arena("mundo"), hero = da_arena("heroi"), hit = da_arena("acerto");
        const auto vidro = da_arena("vidro"), caixa = da_arena("caixa");
        g.add_world(world, "arena/mundo", &hero);
        std::size_t b = 0;
        for (const auto& p : pacote::props_arena()) {
            const float c = std::cos(p.yaw), s = std::sin(p.yaw);
            g.add_prop(p.res == "arena/vidro" ? vidro : caixa, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, p.x, p.y, p.z, 1},
                       p.res, p.breakable ? std::optional(b++) : std::nullopt);
        }
        g.add_collision();
        g.add_hit_model(&hit);
        g.finish();
        return g;
    }();
    return grids;
}

inline const scene::StageGrids& grades_cidade() {
    static const scene::StageGrids grids = [] {
        scene::StageGrids g(false);
        const auto world =
            modelo_do_pacote(pacote::caminho_asset("mesh", {{"path", pacote::CIDADE_MUNDO}, {"rs", "1"}}));
        g.add_world(world, pacote::CIDADE_MUNDO, nullptr);
        g.add_collision();
        g.add_hit_model(nullptr);
        g.finish();
        return g;
    }();
    return grids;
}

}  // namespace teste
