// The template screens' preview on the pack's documents, read from its folder.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "espera_teste.hpp"
#include "nucleo/lib.hpp"
#include "telas/registro.hpp"
#include "telas/telas.hpp"

namespace teste {

struct PreviaTelas {
    telas::ScreenManager m = telas::ScreenManager::create(
        [](const std::string& path, bool) -> std::expected<std::vector<std::uint8_t>, std::string> {
            auto texto = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / path.substr(1));
            if (!texto) return std::unexpected(std::string("sem arquivo"));
            return std::vector<std::uint8_t>(texto->begin(), texto->end());
        });
    PreviaTelas() { telas::registro::register_screens(m); }
    // The screen a preview command opens, drawn once its catalogue and documents are in;
    // empty if it did not open.
    telas::UiFrame abrir(std::string_view comando) {
        telas::UiFrame f;
        if (!m.open_preview(comando)) return f;
        EXPECT_TRUE(esperar_ate([&] {
            m.take_catalogue();
            return m.catalogue_arrived && m.preview_waiting.empty();
        }));
        m.screens[m.current]->draw(m.context, f);
        return f;
    }
};

}  // namespace teste
