// A small drawing kit for the pack's 2D pictures: shapes given as signed distances (so
// every edge is anti-aliased), coverage masks that can be grown into outlines or blurred
// into glows, a premultiplied RGBA canvas they are painted on, and text rasterised with
// FreeType from DejaVu Sans Bold. Deterministic; single-threaded (the generator's).
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formatos/imagem.hpp"

namespace pacote::desenho {

struct Cor {  // straight alpha, every channel 0..1
    float r = 0, g = 0, b = 0, a = 1;
};
// A colour from 0..255 components.
Cor rgb(int r, int g, int b, float a = 1);
// a + (b - a) * t on all four channels.
Cor mistura(Cor a, Cor b, float t);

// A shape: the signed distance in pixels from a point to its edge, negative inside.
using Forma = std::function<float(float x, float y)>;
Forma circulo(float cx, float cy, float r);
// A ring of outer radius r and thickness e.
Forma anel(float cx, float cy, float r, float e);
// An axis-aligned box from (x0, y0) to (x1, y1) with corners rounded by `raio`.
Forma caixa(float x0, float y0, float x1, float y1, float raio = 0);
// A stroke from a to b, `e` thick, with round ends.
Forma traco(float ax, float ay, float bx, float by, float e);
// A closed polygon (any winding; even-odd inside test).
Forma poligono(std::vector<std::array<float, 2>> pontos);
Forma uniao(Forma a, Forma b);
Forma diferenca(Forma a, Forma b);
Forma intersecao(Forma a, Forma b);
// The shape moved by (dx, dy), or turned by `angulo` radians about (cx, cy).
Forma mover(Forma f, float dx, float dy);
Forma girar(Forma f, float cx, float cy, float angulo);

// Coverage 0..1 per pixel, rows from the top.
struct Mascara {
    int w = 0, h = 0;
    std::vector<float> v;
    Mascara(int largura, int altura);
    float em(int x, int y) const;  // 0 outside
    float& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
};
// The coverage of a shape (one-pixel soft edge).
Mascara mascara(int w, int h, const Forma& f);
// a = max(a, b) / a = a (1 - b) / a = a b, pixel by pixel.
void somar(Mascara& a, const Mascara& b);
void tirar(Mascara& a, const Mascara& b);
void multiplicar(Mascara& a, const Mascara& b);
// The mask grown by `raio` pixels (soft edge kept): what an outline is painted from.
Mascara dilatar(const Mascara& m, float raio);
// Three box blurs of `raio` (close to a Gaussian of about raio pixels).
Mascara borrar(const Mascara& m, int raio);
// The coverage rounded to `n` steps: soft shading that compresses well.
Mascara degraus(Mascara m, int n);

// Premultiplied RGBA, rows from the top; starts transparent.
struct Tela {
    int w = 0, h = 0;
    std::vector<std::array<float, 4>> px;
    Tela(int largura, int altura);
    // Paints `cor` through the mask's coverage, the mask's (0, 0) at (dx, dy).
    void pintar(const Mascara& m, Cor cor, int dx = 0, int dy = 0);
    // The same with a colour per pixel (a gradient, a pattern).
    void pintar(const Mascara& m, const std::function<Cor(int x, int y)>& cor);
    void encher(const Forma& f, Cor cor);
    // Paints the shape with a dark outline `contorno` pixels wide under it.
    void com_contorno(const Forma& f, Cor cor, float contorno, Cor escuro = rgb(12, 14, 18, 0.9f));
    // Another canvas over this one, its (0, 0) at (x, y).
    void colar(const Tela& t, int x, int y);
    // Straight-alpha RGBA8.
    imagem::RgbaImage imagem() const;
};

// A panel: a rounded box in `cor_borda` with the same box `borda` pixels smaller painted
// over it in `fundo`.
void painel(Tela& t, float x0, float y0, float x1, float y1, float raio, float borda, Cor cor_borda, Cor fundo);

// DejaVu Sans Bold through FreeType.
class Fonte {
public:
    static std::expected<Fonte, std::string> abrir(const std::filesystem::path& arquivo = caminho_padrao());
    static std::filesystem::path caminho_padrao();
    // The text's coverage at `px` pixels per em, cropped to its ink; empty for blank text.
    Mascara tinta(std::string_view utf8, float px) const;
    // The largest size up to `px` whose ink fits w x h.
    float caber(std::string_view utf8, float px, float w, float h) const;
    Fonte(Fonte&&) noexcept;
    Fonte& operator=(Fonte&&) noexcept;
    ~Fonte();

private:
    struct Impl;
    explicit Fonte(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The ink mask of the text placed with its centre at (cx, cy) in a w x h mask.
Mascara texto_centrado(const Fonte& f, std::string_view utf8, float px, int w, int h, float cx, float cy);
// Text with a dark outline `contorno` pixels wide and an optional drop shadow, centred.
void escrever(Tela& t, const Fonte& f, std::string_view utf8, float px, float cx, float cy, Cor cor, float contorno,
              Cor escuro = rgb(10, 12, 16, 0.95f));

// PNG bytes of a canvas.
std::expected<std::string, std::string> png(const Tela& t);

}  // namespace pacote::desenho
