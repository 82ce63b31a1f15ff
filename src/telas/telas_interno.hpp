// Helpers the screens' files share; not part of the module's face.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "telas/gui.hpp"
#include "telas/telas.hpp"

namespace telas::interno {

// base + delta, held at 0 and at the largest value instead of wrapping.
inline std::uint64_t somar_sem_negativo(std::uint64_t base, std::int64_t delta) {
    if (delta >= 0) {
        const auto d = static_cast<std::uint64_t>(delta);
        return base > std::numeric_limits<std::uint64_t>::max() - d ? std::numeric_limits<std::uint64_t>::max()
                                                                    : base + d;
    }
    const std::uint64_t d = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    return base < d ? 0 : base - d;
}

// One of the buttons is checked, the others not, all clickable.
template <std::size_t N>
void marcar_um(UiFrame& f, const std::array<std::string_view, N>& botoes, std::uint64_t atual) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::string b(botoes[i]);
        if (i == atual)
            f.overrides.checked.insert(b);
        else
            f.overrides.checked.erase(b);
        f.overrides.clickable.insert(b);
    }
}

inline void rotulo(UiFrame& f, std::string_view botao, std::string_view texto) {
    f.set_text(gui::label_key(botao), texto, "c lbl");
}

}  // namespace telas::interno
