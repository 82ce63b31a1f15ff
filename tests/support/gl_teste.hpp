// A GL context for renderer tests: a hidden window of the real window layer (Xvfb) with a
// current context of the asked kind and a renderer built on it, plus pixel helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "grafico/gfx.hpp"
#include "plat/janela.hpp"

namespace teste {

struct ContextoGl {
    // Members go in this order so that the renderer goes first and the video layer last.
    plat::Laco laco;
    std::unique_ptr<plat::Janela> janela;
    plat::Contexto contexto;
    std::optional<gfx::Renderer> r;
    std::uint32_t largura = 0, altura = 0;

    explicit ContextoGl(plat::Laco l) : laco(std::move(l)) {}
    // Window, context made current, function table and renderer; any failure as text.
    static std::expected<std::unique_ptr<ContextoGl>, std::string> criar(plat::TipoContexto tipo,
                                                                         std::uint32_t largura,
                                                                         std::uint32_t altura);
    // The same on an OpenGL ES 2.0 context, or on OpenGL 2.1 when that cannot be had.
    static std::expected<std::unique_ptr<ContextoGl>, std::string> criar_qualquer(std::uint32_t largura,
                                                                                  std::uint32_t altura);
    // The whole target as drawn so far (back buffer), first row at the top.
    imagem::RgbaImage ler() const { return r->read_pixels(largura, altura); }
};

struct Cor {
    int r = 0, g = 0, b = 0, a = 255;
};
Cor pixel(const imagem::RgbaImage& img, std::uint32_t x, std::uint32_t y);
// Red, green and blue each within `tolerancia` of the expected (the target may lack alpha).
::testing::AssertionResult perto(Cor obtida, Cor esperada, int tolerancia);
// The name of a context kind, for parameterised test names.
std::string nome_contexto(plat::TipoContexto tipo);

}  // namespace teste
