#include "materiais.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace pacote {
namespace {

using Cor = std::array<float, 4>;   // 0..1, straight alpha

// A repeatable hash of a lattice point into 0..1.
float hash(int x, int y, int s) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(s) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

// Smooth value noise with `periodo` cells across the tile, wrapping so that the tile repeats.
float ruido(float u, float v, int periodo, int s) {
    const float x = u * static_cast<float>(periodo), y = v * static_cast<float>(periodo);
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const auto w = [&](int i, int j) { return hash(((i % periodo) + periodo) % periodo, ((j % periodo) + periodo) % periodo, s); };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = w(x0, y0) + (w(x0 + 1, y0) - w(x0, y0)) * sx;
    const float b = w(x0, y0 + 1) + (w(x0 + 1, y0 + 1) - w(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Three octaves, about 0..1.
float fractal(float u, float v, int periodo, int s) {
    return (ruido(u, v, periodo, s) * 4 + ruido(u, v, periodo * 2, s + 1) * 2 + ruido(u, v, periodo * 4, s + 2)) / 7;
}

Cor escala(Cor c, float k) { return {c[0] * k, c[1] * k, c[2] * k, c[3]}; }
Cor misturar(Cor a, Cor b, float t) {
    Cor r;
    for (std::size_t i = 0; i < 4; ++i) r[i] = a[i] + (b[i] - a[i]) * t;
    return r;
}
float faixa(float x, float borda, float largura) {   // 1 inside [borda, borda + largura] softened
    return std::clamp(1 - std::abs(x - borda) / largura, 0.0f, 1.0f);
}

Cor concreto(float u, float v, int s) {
    const float n = fractal(u, v, 8, s);
    Cor c = escala({0.56f, 0.55f, 0.52f, 1}, 0.8f + 0.35f * n);
    // Slab seams at the tile's edges and a saw cut through its middle.
    const float junta = std::max({faixa(u, 0, 0.012f), faixa(u, 1, 0.012f), faixa(v, 0, 0.012f), faixa(v, 1, 0.012f)});
    const float corte = std::max(faixa(u, 0.5f, 0.005f), faixa(v, 0.5f, 0.005f)) * 0.5f;
    const float mancha = std::clamp((ruido(u, v, 3, s + 7) - 0.6f) * 2, 0.0f, 1.0f) * 0.25f;
    return escala(c, 1 - 0.45f * std::max(junta, corte) - mancha);
}

// The wall faces stretch one tile over 40 m x 4 m: horizontal bands read well stretched.
Cor parede(float u, float v, int s) {
    const float n = fractal(u * 0.25f, v, 6, s);
    Cor tinta = escala({0.78f, 0.74f, 0.64f, 1}, 0.9f + 0.15f * n);
    if (v > 0.78f) tinta = escala({0.32f, 0.36f, 0.40f, 1}, 0.85f + 0.2f * n);   // dark skirting
    const float friso = std::max(faixa(v, 0.78f, 0.012f), faixa(v, 0.3f, 0.02f) * 0.6f);
    if (v < 0.3f) tinta = escala({0.60f, 0.66f, 0.70f, 1}, 0.9f + 0.15f * n);    // upper band
    const float sujeira = std::clamp((v - 0.6f) * 1.5f, 0.0f, 1.0f) * 0.2f * ruido(u, v, 16, s + 3);
    return escala(tinta, 1 - 0.35f * friso - sujeira);
}

Cor tijolo(float u, float v, int s) {
    const int linhas = 8, colunas = 4;
    const float y = v * linhas;
    const int linha = static_cast<int>(y);
    const float x = u * colunas + (linha % 2 ? 0.5f : 0.0f);
    const int coluna = static_cast<int>(std::floor(x));
    const float fx = x - std::floor(x), fy = y - static_cast<float>(linha);
    const bool argamassa = fx < 0.04f || fx > 0.96f || fy < 0.08f || fy > 0.92f;
    if (argamassa) return escala({0.62f, 0.60f, 0.56f, 1}, 0.85f + 0.2f * ruido(u, v, 32, s));
    const float tom = hash(coluna, linha, s);
    const Cor base = misturar({0.55f, 0.22f, 0.15f, 1}, {0.68f, 0.34f, 0.22f, 1}, tom);
    return escala(base, 0.8f + 0.3f * fractal(u, v, 16, s + 1));
}

Cor madeira(float u, float v, int s) {
    // Planks across, a frame around the face and a diagonal brace.
    const float tabua = std::floor(v * 5);
    const float veio = std::sin((u * 40 + 6 * ruido(u, v, 4, s + static_cast<int>(tabua))) * 3.14159f) * 0.5f + 0.5f;
    Cor c = misturar({0.55f, 0.38f, 0.20f, 1}, {0.68f, 0.50f, 0.29f, 1}, veio * 0.6f + 0.4f * hash(0, static_cast<int>(tabua), s));
    const float fresta = faixa(v * 5 - tabua, 0, 0.06f);
    const bool moldura = u < 0.1f || u > 0.9f || v < 0.1f || v > 0.9f;
    const float diag = std::abs(u - v);
    if (moldura || diag < 0.07f) c = escala({0.50f, 0.34f, 0.17f, 1}, 0.9f + 0.2f * veio);
    const float borda = std::max({faixa(u, 0.1f, 0.01f), faixa(u, 0.9f, 0.01f), faixa(v, 0.1f, 0.01f), faixa(v, 0.9f, 0.01f),
                                  faixa(diag, 0.07f, 0.01f)});
    const bool prego = (std::abs(u - 0.05f) < 0.015f || std::abs(u - 0.95f) < 0.015f) &&
                       (std::abs(v - 0.05f) < 0.015f || std::abs(v - 0.95f) < 0.015f);
    if (prego) return {0.25f, 0.25f, 0.27f, 1};
    return escala(c, 1 - 0.45f * std::max(borda, moldura ? 0.0f : fresta));
}

Cor metal(float u, float v, int s) {
    // Diamond plate: raised lozenges in alternating directions over brushed steel.
    const float n = fractal(u, v * 0.2f, 12, s);
    Cor c = escala({0.52f, 0.54f, 0.57f, 1}, 0.85f + 0.2f * n);
    const float gx = u * 8, gy = v * 8;
    const int cx = static_cast<int>(gx), cy = static_cast<int>(gy);
    float lx = gx - static_cast<float>(cx) - 0.5f, ly = gy - static_cast<float>(cy) - 0.5f;
    if ((cx + cy) % 2) std::swap(lx, ly);
    const float r = std::abs(lx + ly) * 0.3f + std::abs(lx - ly) * 1.4f;
    if (r < 0.35f) c = escala(c, 1.25f - r);
    const float borda = std::max({faixa(u, 0, 0.02f), faixa(u, 1, 0.02f), faixa(v, 0, 0.02f), faixa(v, 1, 0.02f)});
    return escala(c, 1 - 0.3f * borda);
}

Cor vidro(float u, float v, int s) {
    const bool caixilho = u < 0.04f || u > 0.96f || v < 0.04f || v > 0.96f;
    if (caixilho) return {0.30f, 0.32f, 0.35f, 1};
    const float reflexo = faixa(u + v * 0.6f, 0.45f, 0.08f) * 0.5f + faixa(u + v * 0.6f, 0.65f, 0.03f) * 0.4f;
    const float n = ruido(u, v, 8, s) * 0.05f;
    return {0.62f + reflexo * 0.3f, 0.78f + reflexo * 0.2f, 0.86f + reflexo * 0.1f, 0.28f + reflexo * 0.4f + n};
}

Cor ceu(float u, float v, int s) {
    const Cor azul{0.38f, 0.58f, 0.86f, 1}, nevoa{0.80f, 0.86f, 0.92f, 1};
    const float nuvem = std::clamp((fractal(u, v, 4, s) - 0.5f) * 3, 0.0f, 1.0f);
    return misturar(misturar(azul, nevoa, 0.25f), {0.97f, 0.97f, 0.98f, 1}, nuvem * 0.8f);
}

Cor brilho(float u, float v, int) {
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
    const float a = std::clamp(1 - d, 0.0f, 1.0f);
    return {1, 0.95f, 0.8f, a * a};
}

Cor luz_assada(float u, float v, int s) {
    // Soft light from the middle of the room, darker towards the walls.
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
    const float k = std::clamp(1.05f - 0.35f * d * d + 0.1f * (ruido(u, v, 4, s) - 0.5f), 0.5f, 1.0f);
    return {k, k, k * 0.97f, 1};
}

// ---- The dinosaur maps: grass, sand, rock, bark, leaves, ruin stone and the exits' glow ----

Cor grama(float u, float v, int s) {
    const float n = fractal(u, v, 8, s);
    Cor c = misturar({0.24f, 0.42f, 0.16f, 1}, {0.40f, 0.56f, 0.22f, 1}, n);
    // Blades: short dark and light streaks; bare earth in patches.
    const float lamina = ruido(u * 3, v * 0.6f, 48, s + 1);
    c = escala(c, 0.85f + 0.3f * lamina);
    const float terra = std::clamp((ruido(u, v, 4, s + 2) - 0.68f) * 4, 0.0f, 1.0f);
    return misturar(c, escala({0.42f, 0.33f, 0.22f, 1}, 0.9f + 0.2f * n), terra * 0.8f);
}

Cor areia(float u, float v, int s) {
    const float n = fractal(u, v, 8, s);
    const float ondas = std::sin((v * 14 + 1.5f * ruido(u, v, 4, s + 1)) * 3.14159f) * 0.5f + 0.5f;
    return escala({0.80f, 0.66f, 0.45f, 1}, 0.82f + 0.16f * n + 0.08f * ondas);
}

// Strata across the face, cracks and lichen; the canyon's in reds.
Cor rocha(float u, float v, int s, bool canion) {
    const float n = fractal(u, v, 6, s);
    const float estrato = std::sin((v * 9 + 1.2f * ruido(u, v, 3, s + 1)) * 3.14159f) * 0.5f + 0.5f;
    Cor c = canion ? misturar({0.62f, 0.36f, 0.24f, 1}, {0.78f, 0.52f, 0.34f, 1}, estrato)
                   : misturar({0.42f, 0.40f, 0.37f, 1}, {0.58f, 0.55f, 0.50f, 1}, estrato);
    c = escala(c, 0.8f + 0.35f * n);
    const float fenda = faixa(ruido(u, v, 5, s + 2), 0.5f, 0.02f);
    const float liquen = canion ? 0.0f : std::clamp((ruido(u, v, 10, s + 3) - 0.7f) * 4, 0.0f, 1.0f);
    return misturar(escala(c, 1 - 0.5f * fenda), {0.45f, 0.52f, 0.30f, 1}, liquen * 0.6f);
}

Cor casca(float u, float v, int s) {
    const float sulco = std::pow(std::abs(std::sin((u * 10 + 0.8f * ruido(u, v, 4, s)) * 3.14159f)), 0.3f);
    const float n = fractal(u, v * 0.3f, 8, s + 1);
    return escala({0.36f, 0.26f, 0.17f, 1}, 0.55f + 0.45f * sulco * (0.8f + 0.4f * n));
}

Cor folhas(float u, float v, int s) {
    const float a = ruido(u, v, 12, s), b = ruido(u, v, 24, s + 1);
    Cor c = misturar({0.12f, 0.30f, 0.10f, 1}, {0.30f, 0.52f, 0.18f, 1}, a);
    return escala(c, b > 0.62f ? 1.25f : (b < 0.3f ? 0.7f : 1.0f));
}

// Big cut blocks in courses, weathered, moss in the joints.
Cor pedra(float u, float v, int s) {
    const int linhas = 4;
    const float y = v * linhas;
    const int linha = static_cast<int>(y);
    const float x = u * 2 + (linha % 2 ? 0.5f : 0.0f);
    const float fx = x - std::floor(x), fy = y - static_cast<float>(linha);
    const float junta = std::max({faixa(fx, 0, 0.03f), faixa(fx, 1, 0.03f), faixa(fy, 0, 0.05f), faixa(fy, 1, 0.05f)});
    const float tom = hash(static_cast<int>(std::floor(x)), linha, s);
    Cor c = escala(misturar({0.52f, 0.50f, 0.44f, 1}, {0.66f, 0.63f, 0.55f, 1}, tom), 0.8f + 0.3f * fractal(u, v, 12, s + 1));
    c = misturar(c, {0.30f, 0.42f, 0.22f, 1}, junta * 0.8f);
    return escala(c, 1 - 0.25f * junta);
}

Cor portal(float u, float v, int s) {
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
    const float aneis = std::sin(d * 18) * 0.5f + 0.5f;
    const float n = ruido(u, v, 8, s) * 0.15f;
    return {0.35f + 0.4f * aneis * (1 - d) + n, 0.85f + 0.15f * aneis, 0.95f, 1};
}

// ---- The city played for the bomb: asphalt, window facades, a site's painted letter ----

Cor asfalto(float u, float v, int s) {
    const float n = fractal(u, v, 8, s);
    const float grao = hash(static_cast<int>(u * 128), static_cast<int>(v * 128), s + 5);
    Cor c = escala({0.25f, 0.25f, 0.26f, 1}, 0.82f + 0.25f * n + (grao > 0.93f ? 0.25f : 0.0f));
    // Patches laid later, a shade darker, and a crack here and there.
    const float remendo = std::clamp((ruido(u, v, 3, s + 7) - 0.62f) * 5, 0.0f, 1.0f);
    const float fenda = faixa(ruido(u, v, 6, s + 9), 0.5f, 0.012f);
    return escala(c, 1 - 0.18f * remendo - 0.35f * fenda);
}

// One tile is one window of one storey: the wall's paint (by the seed), a frame, the glass
// with the sky's reflection, a sill and a band at the floor's line.
Cor fachada(float u, float v, int s) {
    static constexpr std::array<Cor, 3> kTintas{{{0.72f, 0.66f, 0.56f, 1}, {0.56f, 0.60f, 0.64f, 1}, {0.68f, 0.48f, 0.38f, 1}}};
    const Cor tinta = kTintas[static_cast<std::size_t>(s) % kTintas.size()];
    Cor c = escala(tinta, 0.88f + 0.18f * fractal(u, v, 8, s));
    if (v > 0.9f) c = escala(tinta, 0.7f);                                         // the band at the floor
    const bool moldura = u > 0.16f && u < 0.84f && v > 0.16f && v < 0.74f;
    const bool janela = u > 0.2f && u < 0.8f && v > 0.2f && v < 0.7f;
    if (moldura && !janela) c = {0.30f, 0.31f, 0.33f, 1};
    if (janela) {
        const float reflexo = faixa(u + v * 0.5f, 0.55f, 0.1f) * 0.35f;
        const float cruz = std::max(faixa(u, 0.5f, 0.012f), faixa(v, 0.42f, 0.012f));
        c = misturar({0.16f, 0.24f, 0.34f, 1}, {0.55f, 0.68f, 0.80f, 1}, reflexo + 0.25f * (1 - v));
        c = misturar(c, {0.30f, 0.31f, 0.33f, 1}, cruz);
    }
    if (u > 0.14f && u < 0.86f && v > 0.74f && v < 0.78f) c = {0.80f, 0.79f, 0.76f, 1};   // the sill
    return c;
}

// 5 x 7 dots of the site letters.
constexpr std::array<std::array<const char*, 7>, 2> kLetras{{
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},
}};

// A site painted on the asphalt: a ring and its letter in road paint. The street's top face
// runs u along +z and v along +x, so the letter reads from the north, where RED comes from.
Cor alvo(float u, float v, int s, std::size_t letra) {
    const Cor base = asfalto(u, v, s);
    const Cor tinta{0.92f, 0.58f, 0.12f, 1};
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
    const float anel = std::max(faixa(d, 0.86f, 0.05f), faixa(d, 0.74f, 0.015f));
    // The letter's square, across x (its columns) and along z (its rows).
    const float lx = (v - 0.32f) / 0.36f, ly = (u - 0.25f) / 0.5f;
    float pinta = std::min(anel * 1.4f, 1.0f);
    if (lx >= 0 && lx < 1 && ly >= 0 && ly < 1) {
        const auto col = static_cast<std::size_t>(lx * 5), lin = static_cast<std::size_t>(ly * 7);
        if (kLetras[letra][lin][col] == '#') pinta = 1;
    }
    // Worn paint: the asphalt shows through here and there.
    pinta *= 0.8f + 0.2f * ruido(u, v, 16, s + 3);
    return misturar(base, tinta, pinta);
}

Cor placa(float u, float v, int s) {
    // A warning sign: yellow face, black and yellow stripes round its edge, a little wear.
    const float borda = std::min({u, 1 - u, v, 1 - v});
    Cor c = {0.93f, 0.74f, 0.12f, 1};
    if (borda < 0.16f && static_cast<int>((u + v) * 10) % 2 == 0) c = {0.08f, 0.08f, 0.08f, 1};
    return escala(c, 0.88f + 0.12f * fractal(u, v, 8, s));
}

Cor municao(float u, float v, int s) {
    // An ammunition can: olive drab steel with a yellow stencil band.
    Cor c = escala({0.33f, 0.36f, 0.2f, 1}, 0.85f + 0.2f * fractal(u, v, 8, s));
    if (v > 0.42f && v < 0.58f) c = {0.85f, 0.72f, 0.2f, 1};
    return c;
}

Cor xadrez(float u, float v, int s, std::uint32_t lado) {
    const auto x = static_cast<std::uint32_t>(u * static_cast<float>(lado)), y = static_cast<std::uint32_t>(v * static_cast<float>(lado));
    const bool quadrado = ((x / 8) + (y / 8)) % 2 == 0;
    const float sf = static_cast<float>(s) / 255;
    return {quadrado ? sf : 1 - sf, u, v, 1};
}

bool tem(std::string_view nome, std::string_view palavra) { return nome.find(palavra) != std::string_view::npos; }

}  // namespace

imagem::RgbaImage material(std::string_view nome, std::uint32_t lado, std::uint8_t semente) {
    const std::string_view arquivo = nome.substr(nome.rfind('/') == std::string_view::npos ? 0 : nome.rfind('/') + 1);
    std::function<Cor(float, float, int)> f;
    if (tem(arquivo, "_lm")) f = luz_assada;
    else if (tem(arquivo, "chao")) f = concreto;
    else if (tem(arquivo, "parede")) f = parede;
    else if (tem(arquivo, "bloco") || tem(arquivo, "tijolo")) f = tijolo;
    else if (tem(arquivo, "Municao")) f = municao;
    else if (tem(arquivo, "caixa")) f = madeira;
    else if (tem(arquivo, "grama")) f = grama;
    else if (tem(arquivo, "areia")) f = areia;
    else if (tem(arquivo, "rocha")) f = [canion = tem(arquivo, "canion")](float u, float v, int s) { return rocha(u, v, s, canion); };
    else if (tem(arquivo, "casca")) f = casca;
    else if (tem(arquivo, "folhas")) f = folhas;
    else if (tem(arquivo, "pedra")) f = pedra;
    else if (tem(arquivo, "portal")) f = portal;
    else if (tem(arquivo, "degrau") || tem(arquivo, "metal")) f = metal;
    else if (tem(arquivo, "vidro")) f = vidro;
    else if (tem(arquivo, "ceu")) f = ceu;
    else if (tem(arquivo, "luz") || tem(arquivo, "brilho")) f = brilho;
    else if (tem(arquivo, "asfalto")) f = asfalto;
    else if (tem(arquivo, "placa")) f = placa;
    else if (tem(arquivo, "terreno")) f = concreto;
    else if (tem(arquivo, "predio")) f = [](float u, float v, int s) { return fachada(u, v, s - s % 3); };
    else if (tem(arquivo, "concreto")) f = concreto;
    else if (tem(arquivo, "fachada")) {
        // The paint by the texture's number ("fachada_2" the second), the seed for the grain.
        const std::size_t n = arquivo.find_first_of("0123456789");
        const int tinta = n == std::string_view::npos ? 0 : arquivo[n] - '0';
        f = [tinta](float u, float v, int s) { return fachada(u, v, s - s % 3 + tinta % 3); };
    } else if (tem(arquivo, "alvo_")) {
        const std::size_t letra = tem(arquivo, "alvo_b") ? 1 : 0;
        f = [letra](float u, float v, int s) { return alvo(u, v, s, letra); };
    }
    else f = [lado](float u, float v, int s) { return xadrez(u, v, s, lado); };

    imagem::RgbaImage img;
    img.width = img.height = lado;
    img.pixels.reserve(std::size_t{lado} * lado * 4);
    const float l = static_cast<float>(lado);
    for (std::uint32_t y = 0; y < lado; ++y)
        for (std::uint32_t x = 0; x < lado; ++x) {
            const Cor c = f((static_cast<float>(x) + 0.5f) / l, (static_cast<float>(y) + 0.5f) / l, semente);
            for (const float k : c) img.pixels.push_back(static_cast<std::uint8_t>(std::clamp(k, 0.0f, 1.0f) * 255 + 0.5f));
        }
    return img;
}

}  // namespace pacote
