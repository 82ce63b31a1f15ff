// Drawing helpers the HUD's widget files share; not part of the module's face.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "grafico/pintor.hpp"
#include "hud/hud.hpp"

namespace hud::interno {

inline constexpr Rgba kBranco{1, 1, 1, 1};
inline Rgba preto(float alpha) { return {0, 0, 0, alpha}; }

// A quad of a whole or partial image, axis-aligned, white-tinted by `cor`.
inline CanvasQuad quad(std::string_view nome, float x, float y, float w, float h, float u0, float v0, float u1,
                       float v1, const Rgba& cor) {
    CanvasQuad q;
    q.name = std::string(nome);
    q.quad.corners = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    q.quad.u_min = u0, q.quad.v_min = v0, q.quad.u_max = u1, q.quad.v_max = v1;
    q.quad.r = cor[0], q.quad.g = cor[1], q.quad.b = cor[2], q.quad.a = cor[3];
    return q;
}

// Text at a size already in window pixels, over a one-pixel shadow.
inline void sombreado(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const Rgba& cor) {
    p.text(t, x + 1, y + 1, px, preto(0.8f));
    p.text(t, x, y, px, cor);
}

// Text at a size in window pixels over five black copies.
inline void contornado(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const Rgba& cor) {
    for (const auto& [dx, dy] : {std::pair{1.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}})
        p.text(t, x + dx, y + dy, px, preto(cor[3]));
    p.text(t, x, y, px, cor);
}

// The three widgets of `draw_hud` that live in hud_painel.cpp; `dt` is the HUD's step.
void minimapa(Canvas& c, pintor::UiPainter& p, const MinimapBlock& m, float dt);
void feed(Canvas& c, pintor::UiPainter& p, const std::vector<KillFeedRow>& linhas);
void marcas(Canvas& c, pintor::UiPainter& p, float dt);

}  // namespace hud::interno
