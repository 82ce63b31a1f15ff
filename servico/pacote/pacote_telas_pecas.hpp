// The pieces the placed layouts share: a layout under construction, the shop atlas's pieces,
// nine-piece windows, button faces, scroll bars and the weapon statistic rows.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pacote_telas.hpp"

namespace pacote {

using lib::Json;

struct LayoutPosto {
    Json lista = Json::array();

    // A widget with the common atlas's pieces of its class, or `pecas` when given (an empty
    // array: a widget that only holds text or an image).
    void w(std::string_view nome, char classe, std::string_view pai, float x, float y, float lw, float lh,
           std::optional<Json> pecas = std::nullopt) {
        Json e = {{"name", nome}, {"cls", nome_da_classe(classe)}};
        if (!pai.empty()) e["parent"] = pai;
        e["x"] = x;
        e["y"] = y;
        e["w"] = lw;
        e["h"] = lh;
        e["shapes"] = pecas ? *pecas : pecas_da_classe(classe, nome, lw, lh);
        lista.push_back(std::move(e));
    }
    // A text (or image) holder.
    void t(std::string_view nome, std::string_view pai, float x, float y, float lw, float lh) {
        w(nome, 'S', pai, x, y, lw, lh, Json::array());
    }
    std::string texto(std::string_view nome) const { return "var " + std::string(nome) + "=" + lib::json_dump(lista) + ";\n"; }
};

inline Json loja(float x, float y, float u, float v, float lw, float lh, float dw, float dh) {
    Json p = peca_comum(x, y, u, v, lw, lh, dw, dh);
    p["atlas"] = ATLAS_LOJA;
    return p;
}

// A window in nine pieces of the common atlas's window (64 x 64: a 14-row title band, thin
// borders, round corners), so that its corners and borders keep their size however large it
// is drawn; the title band 28 rows high.
inline Json janela(float lw, float lh) {
    constexpr float c = 6;
    const std::array<float, 4> sy{0, 14, 64 - c, 64}, dy{0, 28, lh - c, lh};
    const std::array<float, 4> sx{0, c, 64 - c, 64}, dx{0, c, lw - c, lw};
    Json s = Json::array();
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 3; ++k)
            s.push_back(peca_comum(dx[k], dy[r], sx[k], sy[r], sx[k + 1] - sx[k], sy[r + 1] - sy[r], dx[k + 1] - dx[k],
                                   dy[r + 1] - dy[r]));
    return s;
}

// The four faces a button draws from (normal, hover, pressed, disabled).
inline Json faces(float u0, float v0, float u1, float v1, float lw, float lh, float dw, float dh) {
    Json s = Json::array();
    for (int i = 0; i < 4; ++i) s.push_back(i == 2 ? loja(0, 0, u1, v1, lw, lh, dw, dh) : loja(0, 0, u0, v0, lw, lh, dw, dh));
    return s;
}

// A scroll bar: background, track (the page step), thumb, up arrow, down arrow.
inline Json rolagem(float h) {
    return Json::array({loja(0, 0, 192, 16, 16, 16, 16, h), loja(0, 18, 224, 0, 16, 64, 16, h - 36),
                        loja(0, 18, 240, 0, 16, 40, 16, 40), loja(0, 0, 192, 0, 16, 16, 16, 16),
                        loja(0, h - 16, 208, 0, 16, 16, 16, 16)});
}

constexpr std::array<std::string_view, 8> kEstatisticas{"Damage",     "Rapid",      "HitRate", "Bullet",
                                                        "VertRecoil", "HorzRecoil", "Speed",   "Range"};

// Eight statistic rows from (x, y): label, gauge over its track, value.
inline void estatisticas(LayoutPosto& l, std::string_view prefixo, std::string_view pai, float x, float y, float largura) {
    for (std::size_t k = 0; k < kEstatisticas.size(); ++k) {
        const float yy = y + 25.0f * static_cast<float>(k);
        const std::string base = fmt::format("{}{}", prefixo, kEstatisticas[k]);
        const float g = largura - 250;
        l.t(base + "Key", pai, x, yy, 100, 22);
        l.w(base + "Trilho", 'S', pai, x + 104, yy + 5, g, 12, Json::array({loja(0, 0, 192, 96, 64, 12, g, 12)}));
        l.w(base + "Gage", 'S', pai, x + 104, yy + 5, g, 12, Json::array({loja(0, 0, 192, 112, 64, 12, g, 12)}));
        l.t(base + "Value", pai, x + 110 + g, yy, 136, 22);
    }
}


}  // namespace pacote
