/*
 * Paints a picture for each map in code, encodes it as JPEG and writes it into the pack, then does
 * the same with two team emblems as PNG. gerar_cargas drives the run: cena picks a scene painter
 * by the map's name and finishes the picture, and asset_jpeg or a direct file write stores the
 * result. Painters work back to front on one canvas, so the order of their calls decides what
 * covers what. Positions are mostly fractions of the canvas, which lets the same scene serve both
 * sizes. The first failure ends the run, and files already written stay.
 */
#include "carga.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "desenho.hpp"
#include "formatos/imagem.hpp"
#include "hud.hpp"
#include "pacote_servico.hpp"
#include "nucleo/lib.hpp"

namespace pacote {
namespace {

using namespace desenho;

// Both sizes are 16:9, so a scene laid out in fractions keeps its proportions in the thumbnail.
constexpr int W = 960, H = 540;                  // a loading picture
constexpr int kMiniW = 256, kMiniH = 144;        // a thumbnail

// A fixed sequence standing in for chance, so that the pack comes out the same every time.
struct Sequencia {
    // The whole state. Each call moves it on, so an added, removed or reordered draw changes
    // everything drawn after it from the same sequence.
    std::uint32_t s;
    float operator()() {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. Seed 3 gives
        // 1018897798, which comes out below as about 0.237.
        s = s * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
        // Callers that turn it into an array index depend on that.
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

// ---- Painting: boxes and bands straight into the canvas (most of a scene), shapes through
// masks for the few round or slanted things ----

void sobre(std::array<float, 4>& d, Cor c) {
    // Alpha is limited to 0..1, the colour channels are not.
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    // The canvas holds colour already multiplied by alpha, hence no division here. Red 1 at alpha
    // 0.25 over an opaque 0.5 gives 0.25 + 0.375 = 0.625, and the alpha stays 1.
    d = {c.r * a + d[0] * (1 - a), c.g * a + d[1] * (1 - a), c.b * a + d[2] * (1 - a), a + d[3] * (1 - a)};
}

// A box from (x0, y0) to (x1, y1) in fractions of the picture, in one colour.
void bloco(Tela& t, float x0, float y0, float x1, float y1, Cor c) {
    // Edges are rounded to whole pixels and the far edge is left out, so two boxes sharing an edge
    // neither overlap nor leave a gap. Clamping cuts off whatever lies outside the canvas.
    // Reversed edges draw nothing, and a box thinner than a pixel may round away.
    const int a = std::clamp(static_cast<int>(std::lround(x0 * static_cast<float>(t.w))), 0, t.w);
    const int b = std::clamp(static_cast<int>(std::lround(x1 * static_cast<float>(t.w))), 0, t.w);
    const int p = std::clamp(static_cast<int>(std::lround(y0 * static_cast<float>(t.h))), 0, t.h);
    const int q = std::clamp(static_cast<int>(std::lround(y1 * static_cast<float>(t.h))), 0, t.h);
    for (int y = p; y < q; ++y)
        for (int x = a; x < b; ++x) sobre(t.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.w) + x], c);
}

// A vertical gradient from `alto` at y0 to `baixo` at y1 (fractions), full width.
void faixa(Tela& t, float y0, float y1, Cor alto, Cor baixo) {
    const int p = std::clamp(static_cast<int>(y0 * static_cast<float>(t.h)), 0, t.h);
    const int q = std::clamp(static_cast<int>(y1 * static_cast<float>(t.h)), 0, t.h);
    for (int y = p; y < q; ++y) {
        // The first row is exactly `alto`; the last stops one step short of `baixo`, at 539/540
        // for a full band 540 rows high.
        const Cor c = mistura(alto, baixo, static_cast<float>(y - p) / static_cast<float>(std::max(q - p, 1)));
        for (int x = 0; x < t.w; ++x) sobre(t.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.w) + x], c);
    }
}

// A shape given in fractions of the picture.
void forma(Tela& t, const std::function<Forma(float sx, float sy)>& f, Cor c) {
    // The callback runs once, before this call returns, so scenes can capture loop variables by
    // reference and even draw from their sequence inside it.
    t.encher(f(static_cast<float>(t.w), static_cast<float>(t.h)), c);
}

// The whole picture washed towards a side's colour, a little; darker towards the bottom,
// where the loading screen lays its panel.
void acabamento(Tela& t, std::optional<Cor> lado) {
    // At alpha 0.16 each channel keeps 84% of the scene. The wash goes first, so that the
    // darkening below also covers the tint.
    if (lado) bloco(t, 0, 0, 1, 1, Cor{lado->r, lado->g, lado->b, 0.16f});
    faixa(t, 0.7f, 1.0f, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0.45f));
}

// ---- The scenes ----

// A skyline against the sky, windows lit or not, a sun or a moon.
void cidade(Tela& t, Cor ceu_alto, Cor ceu_baixo, Cor predios, bool noite, std::uint32_t semente) {
    faixa(t, 0, 1, ceu_alto, ceu_baixo);
    // Painted before the buildings, yet it stays clear of them: its lower edge is at 0.22 + 0.07 =
    // 0.29, and the tallest tower of the back row stops short of 0.35 + 0.35, a top edge at 0.3.
    forma(t, [&](float sx, float sy) { return circulo(sx * 0.78f, sy * 0.22f, sy * 0.07f); },
          noite ? rgb(235, 235, 250, 0.9f) : rgb(255, 236, 190, 0.9f));
    Sequencia r{semente};
    // The back row comes first, taller and faded 45% into the sky; the front row then covers its
    // foot.
    for (int fila = 0; fila < 2; ++fila) {
        const Cor cor = fila == 0 ? mistura(predios, ceu_baixo, 0.45f) : predios;
        float x = -0.02f * static_cast<float>(fila);
        while (x < 1) {
            // Width is drawn before height. It is never under 0.04, so the row always reaches the
            // right edge and the loop ends.
            const float largura = 0.04f + 0.07f * r(), altura = (fila == 0 ? 0.35f : 0.2f) + 0.35f * r();
            bloco(t, x, 1 - altura, x + largura - 0.004f, 1, mistura(cor, rgb(0, 0, 0), 0.12f * r()));
            // Every window position takes a number, lit or not, so a change to the window grid
            // also changes the buildings that follow.
            if (fila == 1)
                for (float wy = 1 - altura + 0.03f; wy < 0.97f; wy += 0.045f)
                    for (float wx = x + 0.008f; wx < x + largura - 0.014f; wx += 0.018f)
                        if (r() < (noite ? 0.45f : 0.25f))
                            bloco(t, wx, wy, wx + 0.008f, wy + 0.02f,
                                  noite ? rgb(255, 214, 120, 0.9f) : rgb(180, 200, 220, 0.6f));
            x += largura;
        }
    }
}

// A harbour: sea, a quay of stacked containers and two cranes.
void porto(Tela& t) {
    faixa(t, 0, 0.62f, rgb(120, 160, 200), rgb(220, 200, 170));
    faixa(t, 0.62f, 1, rgb(40, 80, 110), rgb(20, 40, 60));
    for (float y = 0.66f; y < 1; y += 0.05f) bloco(t, 0, y, 1, y + 0.004f, rgb(200, 220, 240, 0.25f));
    bloco(t, 0.3f, 0.7f, 1, 1, rgb(70, 70, 74));
    Sequencia r{41};
    const Cor cores[] = {rgb(180, 60, 40), rgb(40, 110, 160), rgb(200, 150, 40), rgb(60, 130, 70), rgb(120, 120, 130)};
    for (int pilha = 0; pilha < 7; ++pilha) {
        const float x = 0.34f + 0.09f * static_cast<float>(pilha);
        // One to four containers: the product stays below 3.9 and is cut to 0..3. A draw of 0.5
        // gives 1.95, cut to 1, so two containers.
        const int n = 1 + static_cast<int>(r() * 3.9f);
        for (int k = 0; k < n; ++k) {
            // The factor 4.99 keeps the index within the five colours, 0 to 4.
            const Cor c = cores[static_cast<std::size_t>(r() * 4.99f)];
            // The upper edge of container k, counted up from the quay at 0.7. A stack of four tops
            // out at 0.42.
            const float y = 0.7f - 0.07f * static_cast<float>(k + 1);
            bloco(t, x, y, x + 0.085f, y + 0.066f, c);
            for (float s = x + 0.01f; s < x + 0.08f; s += 0.012f) bloco(t, s, y + 0.008f, s + 0.003f, y + 0.058f, rgb(0, 0, 0, 0.18f));
        }
    }
    for (const float x : {0.42f, 0.75f}) {
        const Cor guindaste = rgb(210, 170, 40);
        bloco(t, x, 0.18f, x + 0.012f, 0.7f, guindaste);
        bloco(t, x - 0.12f, 0.18f, x + 0.16f, 0.2f, guindaste);
        // The last argument is not scaled by the canvas, unlike the end points, so it is the same
        // for a thumbnail as for a full picture.
        forma(t, [&](float sx, float sy) { return traco(sx * (x + 0.006f), sy * 0.18f, sx * (x + 0.14f), sy * 0.19f, 2); },
              rgb(60, 60, 60));
        // The cable hangs from the jib down to 0.42, the height of a full stack of four.
        bloco(t, x + 0.1f, 0.2f, x + 0.102f, 0.42f, rgb(40, 40, 40));
    }
}

// A walled yard of crates.
void patio(Tela& t) {
    faixa(t, 0, 0.45f, rgb(110, 150, 200), rgb(200, 215, 225));
    // Covers the lower part of the sky band, and ends where the ground begins at 0.55.
    bloco(t, 0, 0.25f, 1, 0.55f, rgb(150, 140, 125));
    for (float x = 0; x < 1; x += 0.08f) bloco(t, x, 0.25f, x + 0.004f, 0.55f, rgb(0, 0, 0, 0.15f));
    faixa(t, 0.55f, 1, rgb(120, 112, 100), rgb(80, 74, 66));
    for (float y = 0.6f; y < 1; y += 0.06f) bloco(t, 0, y, 1, y + 0.003f, rgb(0, 0, 0, 0.2f));
    Sequencia r{7};
    for (int i = 0; i < 9; ++i) {
        const float x = 0.04f + 0.105f * static_cast<float>(i) + 0.02f * r(), base = 0.62f + 0.25f * r();
        // A crate standing lower in the picture is nearer, so it is larger: 0.062 wide with its
        // base at 0.62, up to about 0.087 at 0.87.
        const float lado = 0.06f + 0.05f * (base - 0.6f) * 2;
        bloco(t, x, base - lado * 1.6f, x + lado, base, rgb(150, 110, 60));
        // The lighter face is set in from the box above, whose edge remains as a frame.
        bloco(t, x + 0.005f, base - lado * 1.6f + 0.01f, x + lado - 0.005f, base - 0.01f, rgb(176, 132, 76));
        forma(t, [&](float sx, float sy) {
            return traco(sx * (x + 0.006f), sy * (base - 0.012f), sx * (x + lado - 0.006f), sy * (base - lado * 1.6f + 0.012f), 3);
        }, rgb(120, 86, 46));
    }
}

// A hall seen down its middle: a floor running away, walls at the sides, and rows either
// side (shelves of books, or stacks of crates).
void salao(Tela& t, Cor parede, Cor chao, bool livros, std::uint32_t semente) {
    faixa(t, 0, 0.5f, mistura(parede, rgb(0, 0, 0), 0.3f), parede);
    faixa(t, 0.5f, 1, chao, mistura(chao, rgb(0, 0, 0), 0.35f));
    for (int k = 0; k < 6; ++k) {   // lamps down the ceiling
        // Scale by distance, 1 for the nearest lamp and 0.25 for the sixth. The lamps shrink and
        // close in on the horizon at 0.5: from y 0.08 to y 0.395.
        const float d = 1.0f / (1.0f + 0.6f * static_cast<float>(k));
        forma(t, [&](float sx, float sy) { return circulo(sx * 0.5f, sy * (0.5f - 0.42f * d), sy * 0.03f * d); },
              rgb(255, 240, 200, 0.9f));
    }
    Sequencia r{semente};
    const Cor capas[] = {rgb(150, 40, 40), rgb(40, 80, 140), rgb(50, 110, 60), rgb(170, 140, 60), rgb(90, 60, 110)};
    // Near rows must come last, as they cover the far ones.
    for (int k = 7; k >= 0; --k) {   // rows, far to near
        const float d = 1.0f / (1.0f + 0.45f * static_cast<float>(k));
        // Top, bottom and width all shrink towards the horizon: 0.14 to 0.9 at d 1, about 0.41 to
        // 0.60 for the farthest row.
        const float alto = 0.5f - 0.36f * d, baixo = 0.5f + 0.4f * d, largura = 0.07f * d;
        for (const float lado : {-1.0f, 1.0f}) {
            // Left edge of the row. The left side also subtracts the width, which makes the two
            // mirror each other: for k 1, d is about 0.69 and the rows span 0.870..0.918 and
            // 0.082..0.130.
            const float x0 = 0.5f + lado * (0.08f + 0.42f * d) - (lado > 0 ? 0 : largura);
            const Cor sombra = mistura(rgb(60, 44, 30), rgb(0, 0, 0), 0.4f * (1 - d));
            bloco(t, x0, alto, x0 + largura, baixo, sombra);
            const int prateleiras = livros ? 5 : 3;
            for (int p = 0; p < prateleiras; ++p) {
                const float y0 = alto + (baixo - alto) * static_cast<float>(p) / static_cast<float>(prateleiras);
                const float y1 = y0 + (baixo - alto) / static_cast<float>(prateleiras) - 0.01f * d;
                if (livros) {
                    // Each step is wider than the cover drawn in it, 0.008 against 0.006 at d 1,
                    // so the dark shelf shows between books.
                    for (float x = x0 + 0.003f; x < x0 + largura - 0.004f; x += 0.006f * d + 0.002f)
                        bloco(t, x, y0 + 0.012f * d * r(), x + 0.005f * d + 0.001f, y1, capas[static_cast<std::size_t>(r() * 4.99f)]);
                } else {
                    bloco(t, x0 + 0.004f, y0 + 0.01f * d, x0 + largura - 0.004f, y1, mistura(rgb(176, 132, 76), rgb(0, 0, 0), 0.3f * (1 - d)));
                }
            }
        }
    }
}

// The dinosaurs' maps: a valley, a canyon and ruins in a jungle.
void natureza(Tela& t, Cor ceu_alto, Cor ceu_baixo, Cor morros, Cor mato, bool ruinas, std::uint32_t semente) {
    faixa(t, 0, 0.6f, ceu_alto, ceu_baixo);
    Sequencia r{semente};
    for (int fila = 0; fila < 3; ++fila) {
        // Nearer ridges take less of the sky's colour: 0.5, then 0.3, then 0.1.
        const Cor c = mistura(morros, ceu_baixo, 0.5f - 0.2f * static_cast<float>(fila));
        const float base = 0.45f + 0.1f * static_cast<float>(fila);
        // The outline starts and ends in the bottom corners, so the shape fills everything under
        // its 13 ridge points.
        std::vector<std::array<float, 2>> pontos{{0, 1}};
        for (int i = 0; i <= 12; ++i) pontos.push_back({static_cast<float>(i) / 12, base - 0.18f * r()});
        pontos.push_back({1, 1});
        // Scales a fresh copy on each call, since poligono takes its points by move and `pontos`
        // has to stay whole.
        forma(t, [&](float sx, float sy) {
            std::vector<std::array<float, 2>> p;
            for (const auto& [x, y] : pontos) p.push_back({x * sx, y * sy});
            return poligono(std::move(p));
        }, c);
    }
    // Starts below the lowest possible ridge point, 0.65, so hills show above it all the way
    // across.
    faixa(t, 0.75f, 1, mato, mistura(mato, rgb(0, 0, 0), 0.4f));
    if (ruinas) {
        // Two pairs of columns, painted after the undergrowth so that they stand in it; each
        // lintel below spans one pair with a small overhang.
        for (const float x : {0.3f, 0.38f, 0.62f, 0.7f}) bloco(t, x, 0.38f, x + 0.035f, 0.8f, rgb(150, 150, 130));
        bloco(t, 0.28f, 0.33f, 0.42f, 0.39f, rgb(160, 160, 140));
        bloco(t, 0.6f, 0.33f, 0.74f, 0.39f, rgb(160, 160, 140));
    }
    for (int i = 0; i < 14; ++i) {   // ferns in front
        const float x = r(), y = 0.82f + 0.15f * r();
        // The colour's number is drawn first, as an argument; the radius is drawn later, when
        // forma runs the callback.
        forma(t, [&](float sx, float sy) { return circulo(sx * x, sy * y, sy * (0.04f + 0.04f * r())); },
              mistura(mato, rgb(120, 200, 90), 0.3f * r()));
    }
}

// The airbase: hills, the runway, hangars and a transport plane overhead.
void base_aerea(Tela& t) {
    faixa(t, 0, 0.6f, rgb(90, 130, 180), rgb(215, 205, 170));
    // Begins above the sky's end at 0.6 and paints over it, which puts the horizon at 0.55.
    faixa(t, 0.55f, 1, rgb(120, 140, 90), rgb(70, 90, 56));
    forma(t, [](float sx, float sy) {
        return poligono({{{0, sy * 0.72f}, {sx, sy * 0.66f}, {sx, sy * 0.74f}, {0, sy * 0.86f}}});
    }, rgb(60, 62, 66));
    // Each dash is level but sits higher than the one to its left, following the runway's slope: y
    // 0.7275 at x 0.05, 0.6825 at x 0.95.
    for (float x = 0.05f; x < 1; x += 0.1f) bloco(t, x, 0.73f - 0.05f * x, x + 0.04f, 0.735f - 0.05f * x, rgb(230, 230, 220));
    for (const float x : {0.12f, 0.3f, 0.48f}) {
        bloco(t, x, 0.48f, x + 0.15f, 0.62f, rgb(112, 120, 132));
        // The radius is taken from the width, half the hangar's 0.15, so the arch meets both
        // walls. The dark door is painted last, over its lower half.
        forma(t, [&](float sx, float sy) { return circulo(sx * (x + 0.075f), sy * 0.5f, sx * 0.075f); }, rgb(100, 108, 120));
        bloco(t, x + 0.02f, 0.53f, x + 0.13f, 0.62f, rgb(30, 32, 36));
    }
    bloco(t, 0.72f, 0.36f, 0.745f, 0.62f, rgb(150, 150, 156));   // the control tower
    bloco(t, 0.705f, 0.33f, 0.76f, 0.37f, rgb(80, 140, 170));
    const Cor casco = rgb(70, 80, 66);
    bloco(t, 0.52f, 0.17f, 0.78f, 0.2f, casco);   // fuselage, wings, tail
    forma(t, [](float sx, float sy) {
        return poligono({{{sx * 0.6f, sy * 0.17f}, {sx * 0.66f, sy * 0.17f}, {sx * 0.6f, sy * 0.06f}, {sx * 0.57f, sy * 0.06f}}});
    }, casco);
    forma(t, [](float sx, float sy) {
        return poligono({{{sx * 0.6f, sy * 0.2f}, {sx * 0.66f, sy * 0.2f}, {sx * 0.6f, sy * 0.31f}, {sx * 0.57f, sy * 0.31f}}});
    }, casco);
    forma(t, [](float sx, float sy) {
        return poligono({{{sx * 0.76f, sy * 0.17f}, {sx * 0.79f, sy * 0.17f}, {sx * 0.8f, sy * 0.1f}, {sx * 0.78f, sy * 0.1f}}});
    }, casco);
}

// One map's picture, tinted towards a side's colour when given.
Tela cena(std::string_view mapa, std::optional<Cor> lado, int w, int h) {
    Tela t(w, h);
    // Names must match MAPAS_DO_PACOTE exactly, case included. An unmatched name raises no error
    // and gets only the finishing pass, so a map added to that list needs a branch here too.
    if (mapa == "arena") cidade(t, rgb(60, 50, 70), rgb(230, 150, 100), rgb(34, 22, 28), false, 3);
    else if (mapa == "porto_cv3") porto(t);
    else if (mapa == "patio") patio(t);
    else if (mapa == "cidade") cidade(t, rgb(40, 50, 60), rgb(200, 180, 140), rgb(30, 28, 26), false, 5);
    // Dusk, not deep night: a night sky this dark reads as a black screen.
    else if (mapa == "Downtown") cidade(t, rgb(44, 50, 104), rgb(170, 110, 130), rgb(22, 22, 34), true, 9);
    else if (mapa == "Library") salao(t, rgb(120, 90, 60), rgb(110, 70, 40), true, 13);
    else if (mapa == "Warehouse") salao(t, rgb(110, 114, 120), rgb(90, 90, 86), false, 17);
    else if (mapa == "DinoValley") natureza(t, rgb(70, 120, 150), rgb(150, 200, 110), rgb(40, 80, 50), rgb(30, 90, 30), false, 11);
    else if (mapa == "DinoCanyon") natureza(t, rgb(150, 90, 60), rgb(240, 180, 110), rgb(160, 80, 50), rgb(120, 90, 50), false, 12);
    else if (mapa == "DinoTemple") natureza(t, rgb(60, 90, 80), rgb(190, 200, 150), rgb(40, 70, 50), rgb(30, 70, 36), true, 13);
    else if (mapa == "Airbase") base_aerea(t);
    // Has to follow the scene, since the tint and the shade blend over what is already painted.
    acabamento(t, lado);
    return t;
}

std::expected<std::string, std::string> jpeg(const Tela& t) { return imagem::encode_jpeg(t.imagem(), 85); }

std::expected<void, std::string> asset_jpeg(const std::filesystem::path& dir, const std::string& endpoint,
                                            const content::Pairs& pares, const Tela& t) {
    // Encoded before any writing, so a failed encode leaves no asset behind.
    auto bytes = jpeg(t);
    if (!bytes) return std::unexpected(bytes.error());
    return escrever_asset(dir, endpoint, pares, *bytes);
}

// The map numbers the game looks the pictures of these maps up by (it asks for the tinted
// pictures first and falls back to these).
std::optional<int> numero_do_mapa(std::string_view mapa) {
    static constexpr std::pair<std::string_view, int> kNumeros[] = {
        {"cidade", 2},      {"Downtown", 3},    {"Library", 5},     {"Warehouse", 7},
        {"DinoValley", 11}, {"DinoCanyon", 12}, {"DinoTemple", 13}, {"Airbase", 34}};
    for (const auto& [m, n] : kNumeros)
        if (m == mapa) return n;
    // Not a failure: it sends the caller to the red and blue pictures instead, as for arena,
    // porto_cv3 and patio.
    return std::nullopt;
}

// A shield with a star, in the team's colour.
Tela emblema(Cor cor, Cor claro) {
    // The emblem is laid out in pixels, not fractions, so a change of this size means redrawing
    // the points below.
    constexpr int L = 128;
    Tela t(L, L);
    const Forma escudo = poligono({{{16, 14}, {112, 14}, {112, 62}, {64, 118}, {16, 62}}});
    t.com_contorno(escudo, cor, 4);
    t.encher(mover(poligono({{{22, 20}, {106, 20}, {106, 60}, {64, 110}, {22, 60}}}), 0, 0), mistura(cor, claro, 0.25f));
    std::vector<std::array<float, 2>> estrela;
    // Ten corners 36 degrees apart, alternating between radius 30 and 12, make five points. The
    // start at -90 degrees puts the first tip straight up, at (64, 26), because y grows downwards.
    for (int i = 0; i < 10; ++i) {
        const float r = i % 2 == 0 ? 30.0f : 12.0f;
        const float ang = -1.5707963f + static_cast<float>(i) * 3.14159265f / 5;
        estrela.push_back({64 + r * std::cos(ang), 56 + r * std::sin(ang)});
    }
    t.encher(poligono(std::move(estrela)), claro);
    return t;
}

}  // namespace

std::expected<void, std::string> gerar_cargas(const std::filesystem::path& dir) {
    const struct {
        const char* nome;
        Cor cor;
    } lados[] = {{"Red", rgb(220, 40, 52)}, {"Blue", rgb(30, 110, 230)}};
    for (const char* mapa : MAPAS_DO_PACOTE) {
        if (const auto n = numero_do_mapa(mapa)) {
            // A numbered map gets one untinted picture; the others get one for each side.
            if (auto ok = asset_jpeg(dir, "mapimg", {{"uid", std::to_string(*n)}}, cena(mapa, std::nullopt, W, H)); !ok)
                return ok;
        } else {
            for (const auto& l : lados) {
                // The map's name goes in twice, as in
                // World/arena/Images_NoText/Load_arena_Red.q8i. The content stored under this path
                // is JPEG all the same.
                const std::string caminho = fmt::format("World/{0}/Images_NoText/Load_{0}_{1}.q8i", mapa, l.nome);
                if (auto ok = asset_jpeg(dir, "tex", {{"path", caminho}}, cena(mapa, l.cor, W, H)); !ok) return ok;
            }
        }
        // Painted anew at the small size rather than scaled down, and without a tint for every
        // map.
        auto bytes = jpeg(cena(mapa, std::nullopt, kMiniW, kMiniH));
        if (!bytes) return std::unexpected(bytes.error());
        const auto arquivo = dir / "static/game/hud/minimap" / (std::string("thumb_") + mapa + ".jpg");
        // With an error code the call does not throw. The code is not read; the result of the
        // write below decides whether the run goes on.
        std::error_code ec;
        std::filesystem::create_directories(arquivo.parent_path(), ec);
        if (auto ok = lib::write_file_atomic(arquivo, *bytes); !ok) return ok;
    }
    // The same red and blue as in `lados`, repeated here by hand: a changed team colour has to be
    // changed in both places.
    if (auto ok = escrever_png(dir, "rml/gen/gen_assets/Bt_teamC_F02/ss_0.png", emblema(rgb(220, 40, 52), rgb(255, 210, 120)));
        !ok)
        return ok;
    return escrever_png(dir, "rml/gen/gen_assets/Bt_teamC_C02/ss_0.png", emblema(rgb(30, 110, 230), rgb(200, 230, 255)));
}

}  // namespace pacote
