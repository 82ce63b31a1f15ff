/*
 * Paints square textures from formulas, without any source image. The two public functions turn
 * the base colour into 0..1 floats, choose a pattern by words in the file name and hand it to
 * `pintar`, which evaluates it once per pixel. Patterns are functions of u and v alone, with v
 * growing downwards, and take their irregularity from `hash` and `ruido`. Nothing is stored
 * between calls, so the same arguments give the same picture. The last argument of the noise calls
 * is a seed that keeps one pattern's noise from repeating another's.
 */
#include "pintura.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace pacote {
namespace {

using Cor = std::array<float, 3>;   // 0..1
using Pintor = std::function<Cor(float, float)>;

// Mixes a lattice point and a seed into a repeatable value from 0 to 1, both included. The
// arithmetic is unsigned because it is meant to wrap, which for signed integers would be
// undefined.
float hash(int x, int y, int s) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(s) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}
// Smooth noise from 0 to 1: random values on a lattice of `periodo` cells, blended between the
// four nearest points. With u = 0.1 and 6 cells, x is 0.6, and the smoothing turns that fraction
// into 0.36 * 1.8 = 0.648. `periodo` must be positive.
float ruido(float u, float v, int periodo, int s) {
    const float x = u * static_cast<float>(periodo), y = v * static_cast<float>(periodo);
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    // Wrapping the lattice makes opposite edges meet: with 6 cells, point 6 is point 0 again. The
    // added `periodo` keeps negative coordinates from giving a negative remainder.
    const auto w = [&](int i, int j) { return hash(((i % periodo) + periodo) % periodo, ((j % periodo) + periodo) % periodo, s); };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = w(x0, y0) + (w(x0 + 1, y0) - w(x0, y0)) * sx;
    const float b = w(x0, y0 + 1) + (w(x0 + 1, y0 + 1) - w(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}
// A soft line: 1 at `borda`, falling to 0 at a distance of `largura`. With a width of 0.01, a
// point 0.005 away gives 0.5.
float faixa(float x, float borda, float largura) { return std::clamp(1 - std::abs(x - borda) / largura, 0.0f, 1.0f); }
Cor escala(Cor c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }
// t is not clamped here, so callers keep it within 0..1; beyond that the colour would overshoot b.
Cor misturar(Cor a, Cor b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
bool tem(std::string_view nome, std::string_view palavra) { return nome.find(palavra) != std::string_view::npos; }
bool dentro(float u, float v, float u0, float v0, float u1, float v1) { return u >= u0 && u <= u1 && v >= v0 && v <= v1; }
// Outline of a rectangle, `l` wide.
float contorno(float u, float v, float u0, float v0, float u1, float v1, float l) {
    // `faixa` alone would draw each side across the whole texture; this test cuts the lines off at
    // the corners.
    if (!dentro(u, v, u0 - l, v0 - l, u1 + l, v1 + l)) return 0;
    return std::max({faixa(u, u0, l), faixa(u, u1, l), faixa(v, v0, l), faixa(v, v1, l)});
}

// Woven cloth: a fine diagonal twill over a soft mottling.
float trama(float u, float v, int s) {
    // The sine completes 24 cycles across the texture, a whole number, so the twill joins up at
    // the edges. The final factor stays between 0.85 and 1.02.
    const float diag = std::sin((u + v) * 3.14159f * 48) * 0.5f + 0.5f;
    return 0.9f + 0.07f * diag + 0.1f * (ruido(u, v, 6, s) - 0.5f);
}

// ---- Characters ----

Cor colete(Cor c, float u, float v) {
    // Later layers cover earlier ones: straps win over webbing, pouches over both, and the seams
    // darken whatever is there.
    Cor k = escala(c, trama(u, v, 1));
    // Shoulder straps and the rows of webbing across the chest.
    const bool alca = std::abs(u - 0.3f) < 0.05f || std::abs(u - 0.7f) < 0.05f;
    // One strip per seventh of the height, each 0.18 / 7 = 0.026 tall. Within the limits they
    // begin at v = 0.43, 0.57 and 0.71, plus the tail of the one that begins at 0.29.
    const float fita = std::fmod(v * 7, 1.0f) < 0.18f && v > 0.3f && v < 0.85f ? 1.0f : 0.0f;
    if (alca) k = escala(c, 0.62f + 0.05f * std::sin(v * 90));
    else if (fita > 0) k = escala(c, 0.72f);
    // Two magazine pouches low on the front, with their flaps.
    for (float u0 : {0.36f, 0.52f})
        if (dentro(u, v, u0, 0.55f, u0 + 0.12f, 0.82f)) k = escala(c, v < 0.6f ? 0.95f : 0.8f);
    // These rectangles repeat the pouches' corners from the loop above and must move together with
    // them.
    const float costura = std::max(contorno(u, v, 0.36f, 0.55f, 0.48f, 0.82f, 0.008f), contorno(u, v, 0.52f, 0.55f, 0.64f, 0.82f, 0.008f));
    return escala(k, 1 - 0.35f * costura - 0.25f * std::max({faixa(u, 0, 0.02f), faixa(u, 1, 0.02f)}));
}

Cor calca(Cor c, float u, float v) {
    Cor k = escala(c, trama(u, v, 2));
    if (dentro(u, v, 0.3f, 0.5f, 0.7f, 0.66f)) k = escala(misturar(c, {0.2f, 0.2f, 0.2f}, 0.5f), 0.9f);   // knee pad
    const float bolso = contorno(u, v, 0.15f, 0.2f, 0.45f, 0.42f, 0.01f);
    const float costura = std::max(faixa(u, 0.02f, 0.01f), faixa(u, 0.98f, 0.01f));
    // The larger of the two is taken, so pocket and seam darken by 0.3 at most and never add up.
    return escala(k, 1 - 0.3f * std::max(bolso, costura));
}

Cor luva(Cor c, float u, float v) {
    // Five dark bars across the height and four thin lines across the width. Where they cross, the
    // factors multiply to 0.75 * 0.7 = 0.525.
    const float nos = std::fmod(v * 5, 1.0f) < 0.2f ? 0.75f : 1.0f;
    const float dedos = std::fmod(u * 4, 1.0f) < 0.06f ? 0.7f : 1.0f;
    return escala(c, (0.9f + 0.15f * ruido(u, v, 16, 3)) * nos * dedos);
}

Cor bota(Cor c, float u, float v) {
    if (v > 0.82f) return escala({0.08f, 0.08f, 0.08f}, 0.9f + 0.2f * ruido(u, v, 32, 4));   // sole
    Cor k = escala(c, 0.85f + 0.25f * ruido(u, v, 8, 5));
    // Laces criss-crossing up the front.
    if (std::abs(u - 0.5f) < 0.12f && v < 0.7f) {
        // The lace strip from u = 0.38 to 0.62 is stretched to 0..1, and v adds six repeats, which
        // makes the lines slant. Since u is above 0.38 here, `fmod` gets no negative argument.
        const float x = std::abs(std::fmod((u - 0.38f) / 0.24f + v * 6, 1.0f) - 0.5f);
        if (x < 0.08f) k = {0.18f, 0.17f, 0.15f};
    }
    return escala(k, 1 - 0.3f * faixa(v, 0.8f, 0.015f));
}

// `cabelo` is the share of the height, from the top, that hair covers; 0 means none. `curto` draws
// it as stubble instead of strands.
Cor pele(Cor c, float u, float v, float cabelo, bool curto, bool zumbi) {
    Cor k = escala(c, 0.92f + 0.12f * ruido(u, v, 6, 6));
    if (zumbi) {
        // Taking a thin band around the noise value 0.5 traces its contour lines, which wander
        // like veins. The next blend uses the peaks instead: nothing up to 0.7, 0.3 at a noise
        // value of 0.8.
        const float veia = faixa(ruido(u, v, 5, 7), 0.5f, 0.03f);
        k = misturar(k, {0.25f, 0.32f, 0.22f}, veia * 0.7f);
        k = misturar(k, {0.45f, 0.2f, 0.18f}, std::clamp((ruido(u, v, 4, 8) - 0.7f) * 3, 0.0f, 1.0f));
    }
    if (v < cabelo) {
        const Cor fio = {0.2f, 0.14f, 0.09f};
        if (!curto) return escala(fio, 0.8f + 0.4f * std::abs(std::sin(u * 120 + ruido(u, v, 8, 9) * 6)));
        // About six in ten cells of a 200 by 200 grid are hair; the others let the skin through.
        return hash(static_cast<int>(u * 200), static_cast<int>(v * 200), 10) > 0.4f ? escala(fio, 1.2f) : k;
    }
    return k;
}

Cor capacete(Cor c, float u, float v) {
    Cor k = escala(c, 0.88f + 0.18f * ruido(u, v, 12, 11));
    const float aba = faixa(v, 0.9f, 0.04f);
    const bool rebite = (std::hypot(u - 0.15f, v - 0.75f) < 0.03f) || (std::hypot(u - 0.85f, v - 0.75f) < 0.03f);
    if (rebite) return {0.25f, 0.25f, 0.25f};
    return escala(k, 1 - 0.35f * aba);
}

Cor boina(Cor c, float u, float v) {
    if (std::hypot(u - 0.5f, v - 0.45f) < 0.08f) return escala({0.85f, 0.7f, 0.3f}, 0.8f + 0.4f * ruido(u, v, 16, 12));
    return escala(c, 0.9f + 0.15f * ruido(u, v, 32, 13));
}

Cor oculos(Cor c, float u, float v) {
    if (u < 0.06f || u > 0.94f || v < 0.1f || v > 0.9f) return escala(c, 0.7f);
    // The glare follows the line u = 0.3 + v / 2, so it slants from upper left to lower right.
    const float reflexo = faixa(u - v * 0.5f, 0.3f, 0.06f);
    return misturar({0.08f, 0.1f, 0.12f}, {0.7f, 0.78f, 0.85f}, reflexo * 0.7f);
}

Cor ghillie(Cor c, float u, float v) {
    // Unequal scaling stretches the noise: about 10 cells across against 72 down, so the fibres
    // are wide and thin. v * 3 goes past 1, which the lattice wrap in `ruido` handles.
    const float fio = ruido(u * 0.4f, v * 3, 24, 14), tom = ruido(u, v, 10, 15);
    const Cor verde = misturar(escala(c, 0.7f), escala(c, 1.2f), fio);
    return misturar(verde, {0.42f, 0.36f, 0.22f}, std::clamp((tom - 0.55f) * 3, 0.0f, 1.0f));
}

Cor faixa_time(Cor c, float, float v) {
    return std::abs(v - 0.3f) < 0.04f || std::abs(v - 0.7f) < 0.04f ? Cor{0.9f, 0.9f, 0.88f} : c;
}

Cor trapos(Cor c, float u, float v) {
    Cor k = escala(c, trama(u, v, 16));
    k = misturar(k, {0.3f, 0.22f, 0.14f}, std::clamp((ruido(u, v, 5, 17) - 0.6f) * 2.5f, 0.0f, 1.0f) * 0.8f);   // stains
    // Tears return at once, so they cover stains and cloth alike.
    if (ruido(u, v, 9, 18) > 0.78f) return {0.08f, 0.06f, 0.05f};                                                // tears
    return k;
}

// ---- Weapons ----

// Matte polymer: a fine stipple, machined panel lines, lighter worn edges.
Cor polimero(Cor c, float u, float v) {
    // The stipple has 64 cells a side, which is one per pixel in a 64-pixel texture.
    Cor k = escala(c, 0.9f + 0.1f * hash(static_cast<int>(u * 64), static_cast<int>(v * 64), 20) + 0.08f * (ruido(u, v, 6, 21) - 0.5f));
    const float painel = std::max({faixa(u, 0.33f, 0.008f), faixa(u, 0.66f, 0.008f), faixa(v, 0.5f, 0.01f)});
    const float borda = std::max({faixa(u, 0, 0.04f), faixa(u, 1, 0.04f), faixa(v, 0, 0.05f), faixa(v, 1, 0.05f)});
    // The pattern repeats three times in u, giving screws at u = 1/6, 1/2 and 5/6. Distance is
    // measured after that stretch, so each is three times as tall as it is wide in texture space.
    const bool parafuso = std::hypot(std::fmod(u * 3, 1.0f) - 0.5f, v - 0.2f) < 0.025f;
    if (parafuso) return {0.55f, 0.55f, 0.55f};
    return misturar(escala(k, 1 - 0.4f * painel), {0.5f, 0.5f, 0.48f}, borda * 0.35f);
}

Cor madeira(Cor c, float u, float v) {
    // Steel on the upper third (receiver), wood grain below.
    if (v < 0.3f) return polimero({0.16f, 0.16f, 0.17f}, u, v);
    const float veio = std::sin((v * 30 + 4 * ruido(u, v, 3, 22)) * 3.14159f) * 0.5f + 0.5f;
    return escala(c, 0.75f + 0.35f * veio);
}

Cor aco(Cor c, float u, float v, float brilho) {
    // u is squeezed to a twentieth, so the noise hardly changes along it and reads as brushed
    // streaks.
    const float escovado = 0.9f + 0.1f * ruido(u * 0.05f, v, 64, 23);
    const float fio = faixa(v, 0.85f, 0.08f) * brilho;   // the bevel of an edge
    return misturar(escala(c, escovado), {0.95f, 0.95f, 0.97f}, fio * 0.6f);
}

Cor garra(Cor c, float u, float v) { return pele(c, u, v, 0, false, true); }

Cor kit_medico(Cor c, float u, float v) {
    const bool cruz = (std::abs(u - 0.5f) < 0.08f && std::abs(v - 0.5f) < 0.25f) || (std::abs(v - 0.5f) < 0.08f && std::abs(u - 0.5f) < 0.25f);
    return cruz ? Cor{0.95f, 0.95f, 0.95f} : escala(c, 0.9f + 0.1f * ruido(u, v, 8, 24));
}

Cor c4(Cor c, float u, float v) {
    Cor k = escala(c, 0.85f + 0.2f * ruido(u, v, 12, 25));
    if (std::abs(u - 0.25f) < 0.06f || std::abs(u - 0.75f) < 0.06f) k = {0.18f, 0.18f, 0.2f};   // tape
    // The wire is blended in last, so it runs over the tape. It swings between v = 0.25 and 0.45.
    const float fio = std::min(faixa(v, 0.35f + 0.1f * std::sin(u * 12), 0.015f), 1.0f);
    return misturar(k, {0.8f, 0.1f, 0.1f}, fio);
}

Cor granada(Cor c, float u, float v) {
    Cor k = escala(c, 0.85f + 0.15f * ruido(u, v, 8, 26));
    if (std::abs(v - 0.35f) < 0.06f) k = {0.85f, 0.8f, 0.3f};   // the marking band
    return escala(k, 1 - 0.3f * faixa(v, 0.1f, 0.03f));
}

imagem::RgbaImage pintar(std::uint32_t lado, const Pintor& f) {
    imagem::RgbaImage img;
    img.width = img.height = lado;
    img.pixels.reserve(std::size_t{lado} * lado * 4);
    const float l = static_cast<float>(lado);
    for (std::uint32_t y = 0; y < lado; ++y)
        for (std::uint32_t x = 0; x < lado; ++x) {
            // Sampled at pixel centres, so u and v never reach 0 or 1: at 64 pixels the first is
            // 0.5 / 64 = 0.0078.
            const Cor c = f((static_cast<float>(x) + 0.5f) / l, (static_cast<float>(y) + 0.5f) / l);
            // Patterns may go above 1, so values are clamped before conversion; the added 0.5
            // rounds to the nearest byte. Each pixel is then made opaque.
            for (const float k : c) img.pixels.push_back(static_cast<std::uint8_t>(std::clamp(k, 0.0f, 1.0f) * 255 + 0.5f));
            img.pixels.push_back(255);
        }
    return img;
}

Cor de(std::array<int, 3> cor) { return {static_cast<float>(cor[0]) / 255, static_cast<float>(cor[1]) / 255, static_cast<float>(cor[2]) / 255}; }

// Drops the folders so that their words cannot choose a pattern: "Chara/Skins/Ghillie.q8i" would
// otherwise match "Skin" and be painted as skin.
std::string_view arquivo(std::string_view nome) {
    const auto barra = nome.find_last_of("/\\");
    return barra == std::string_view::npos ? nome : nome.substr(barra + 1);
}

}  // namespace

imagem::RgbaImage pintar_personagem(std::string_view nome, std::uint32_t lado, std::array<int, 3> cor) {
    const Cor c = de(cor);
    const std::string_view a = arquivo(nome);
    // The first match wins, so order counts: the infected's torn clothes also contain "Upper" or
    // "Lower" and must be tested before the vest and trousers. A name that matches nothing gets
    // plain cloth.
    Pintor f;
    if (tem(a, "Zombie") && (tem(a, "Upper") || tem(a, "Lower"))) f = [c](float u, float v) { return trapos(c, u, v); };
    else if (tem(a, "Upper")) f = [c](float u, float v) { return colete(c, u, v); };
    else if (tem(a, "Lower")) f = [c](float u, float v) { return calca(c, u, v); };
    else if (tem(a, "Glove")) f = [c](float u, float v) { return luva(c, u, v); };
    else if (tem(a, "Boots")) f = [c](float u, float v) { return bota(c, u, v); };
    else if (tem(a, "Skin")) f = [c](float u, float v) { return pele(c, u, v, 0, false, true); };
    else if (tem(a, "Head"))
        f = [c, curto = tem(a, "Short"), cabelo = tem(a, "_F") ? 0.32f : 0.18f](float u, float v) { return pele(c, u, v, cabelo, curto, false); };
    else if (tem(a, "Helmet")) f = [c](float u, float v) { return capacete(c, u, v); };
    else if (tem(a, "Beret")) f = [c](float u, float v) { return boina(c, u, v); };
    else if (tem(a, "Goggles")) f = [c](float u, float v) { return oculos(c, u, v); };
    else if (tem(a, "Ghillie")) f = [c](float u, float v) { return ghillie(c, u, v); };
    else if (tem(a, "TeamBand")) f = [c](float u, float v) { return faixa_time(c, u, v); };
    else f = [c](float u, float v) { return escala(c, trama(u, v, 19)); };
    return pintar(lado, f);
}

imagem::RgbaImage pintar_arma(std::string_view nome, std::uint32_t lado, std::array<int, 3> cor) {
    const Cor c = de(cor);
    const std::string_view a = arquivo(nome);
    // The first match wins here too, so a name with "Ouro" is painted as metal even if it also
    // names a wooden weapon. Unmatched names get the polymer finish.
    Pintor f;
    if (tem(a, "Ouro")) f = [c](float u, float v) { return aco(c, u, v, 1.0f); };
    else if (tem(a, "Prata") || tem(a, "M-7") || tem(a, "Bayonet")) f = [c](float u, float v) { return aco(c, u, v, 1.0f); };
    else if (tem(a, "Knuckle")) f = [c](float u, float v) { return aco(c, u, v, 0.6f); };
    else if (tem(a, "AK-47") || tem(a, "M870") || tem(a, "Madeira")) f = [c](float u, float v) { return madeira(c, u, v); };
    else if (tem(a, "Claw")) f = [c](float u, float v) { return garra(c, u, v); };
    else if (tem(a, "Nail")) f = [c](float, float v) { return escala(c, 0.8f + 0.4f * v); };
    else if (tem(a, "MedKit")) f = [c](float u, float v) { return kit_medico(c, u, v); };
    else if (tem(a, "C4")) f = [c](float u, float v) { return c4(c, u, v); };
    else if (tem(a, "Smoke") || tem(a, "Flash") || tem(a, "K-400")) f = [c](float u, float v) { return granada(c, u, v); };
    else f = [c](float u, float v) { return polimero(c, u, v); };
    return pintar(lado, f);
}

}  // namespace pacote
