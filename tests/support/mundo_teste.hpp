// The arena's match world with the training weapons of the others, loaded from the
// in-process local service, for tests and benchmarks that run bots and bodies on it.
// Header-only: only the test and benchmark programs link the service.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mundo/bots.hpp"
#include "mundo/world.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"

namespace teste {

struct ArenaTeste {
    ServicoTeste local;
    std::optional<world::World> world;

    // The load's log lines go to a file in the service's cache folder. A failed load fails
    // the test and ends the process: nothing can go on.
    ArenaTeste(std::string_view nome, std::uint32_t max_texture) : local(nome) {
        std::filesystem::create_directories(local.cache);
        lib::open_log_file(local.cache / "jogo.log");
        auto client = local.cliente("conteudo");
        const std::vector<std::string> weapons(bots::kTrainingWeapons.begin(), bots::kTrainingWeapons.end());
        auto w = world::load_match_world(client, "arena", max_texture, std::nullopt, {}, {}, weapons,
                                         {"601001", 0, lib::Json()}, std::nullopt);
        if (!w) {
            ADD_FAILURE() << w.error();
            std::abort();
        }
        world = std::move(*w);
    }
};

}  // namespace teste
