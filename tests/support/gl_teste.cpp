/*
 * Builds a hidden window with a current GL context and a renderer for tests, and picks and
 * compares single pixels of what was drawn. Each set-up step rests on the one before, so the first
 * failure returns its text and what was built so far is destroyed with it. A test draws, reads the
 * target back with `ler`, then checks it through `pixel` and `perto`.
 */
#include "gl_teste.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace teste {

std::expected<std::unique_ptr<ContextoGl>, std::string> ContextoGl::criar(plat::TipoContexto tipo,
                                                                          std::uint32_t largura,
                                                                          std::uint32_t altura) {
    auto laco = plat::Laco::criar();
    if (!laco) return std::unexpected(laco.error());
    auto c = std::make_unique<ContextoGl>(std::move(*laco));
    plat::AtributosJanela a;
    a.titulo = "gfx";
    a.largura = largura;
    a.altura = altura;
    a.oculta = true;
    a.redimensionavel = false;
    auto janela = plat::criar_janela(a, {0, 24});
    if (!janela) return std::unexpected(janela.error());
    c->janela = std::move(*janela);
    auto ctx = plat::criar_contexto(*c->janela, tipo);
    if (!ctx) return std::unexpected(ctx.error());
    c->contexto = std::move(*ctx);
    // The context must be current before the next step, which looks up GL functions and then
    // creates renderer objects in it.
    if (auto ok = plat::tornar_atual(*c->janela, c->contexto); !ok) return std::unexpected(ok.error());
    auto gl = gfx::Gl::load(&plat::proc_address);
    if (!gl) return std::unexpected(gl.error());
    auto r = gfx::Renderer::create(*gl);
    if (!r) return std::unexpected(r.error());
    c->r = std::move(*r);
    c->largura = largura;
    c->altura = altura;
    return c;
}

std::expected<std::unique_ptr<ContextoGl>, std::string> ContextoGl::criar_qualquer(std::uint32_t largura,
                                                                                   std::uint32_t altura) {
    auto c = criar(plat::TipoContexto::Es20, largura, altura);
    // The first error is dropped here: when both kinds fail, the caller sees only the text from
    // Gl21.
    if (!c) c = criar(plat::TipoContexto::Gl21, largura, altura);
    return c;
}

Cor pixel(const imagem::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * img.width + x) * 4;
    // Checking `x` by itself matters: in a 4-wide image x=4, y=0 gives offset 16, which is inside
    // the data but is the first pixel of row 1.
    if (x >= img.width || y >= img.height || at + 3 >= img.pixels.size()) {
        ADD_FAILURE() << "pixel fora da imagem: " << x << "," << y;
        // The test is already marked failed but goes on, with opaque black as the colour.
        return {};
    }
    return {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2], img.pixels[at + 3]};
}

::testing::AssertionResult perto(Cor o, Cor e, int tol) {
    const bool ok = std::abs(o.r - e.r) <= tol && std::abs(o.g - e.g) <= tol && std::abs(o.b - e.b) <= tol;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fmt::format("obtida ({}, {}, {}), esperada ({}, {}, {}) +-{}", o.r, o.g,
                                                        o.b, e.r, e.g, e.b, tol);
}

std::string nome_contexto(plat::TipoContexto tipo) { return tipo == plat::TipoContexto::Es20 ? "Es20" : "Gl21"; }

}  // namespace teste
