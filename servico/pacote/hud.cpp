/*
 * Draws the HUD's pictures from geometric shapes and text and writes them as PNG files, along with
 * a JSON list of nick colours. The pictograms are given in small design coordinates that Escala
 * turns into pixels, and pintar_pecas paints their pieces over one shared outline; the other
 * pictures use the drawing functions directly in pixels. Each picture is a Tela that escrever_png
 * encodes and stores. gerar_hud drives it all: it opens the font once, lends it to the functions
 * that write text, and ends at the first error.
 */
#include "hud.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace pacote {

using namespace desenho;

namespace {

constexpr float PI = std::numbers::pi_v<float>;
const Cor ESCURO = rgb(12, 14, 18, 0.92f);
// Must stay above FONTES, which copies it: globals of one source file are initialised from top to
// bottom.
const Cor BRANCO = rgb(246, 248, 250);

// Design coordinates (a 32-pixel box around the centre) to picture pixels.
struct Escala {
    // Centre in pixels and pixels per design unit: with cx = 60 and e = 2.4, x(-15) is 24.
    // Positions are shifted and scaled, while radii and line widths are only scaled.
    float cx, cy, e;
    float x(float v) const { return cx + v * e; }
    float y(float v) const { return cy + v * e; }
    Forma caixa(float x0, float y0, float x1, float y1, float r = 0) const {
        // The namespace has to be spelled out here and in the members below, because inside the
        // struct the plain name means the member itself.
        return desenho::caixa(x(x0), y(y0), x(x1), y(y1), r * e);
    }
    Forma circulo(float ox, float oy, float r) const { return desenho::circulo(x(ox), y(oy), r * e); }
    Forma anel(float ox, float oy, float r, float esp) const { return desenho::anel(x(ox), y(oy), r * e, esp * e); }
    Forma traco(float ax, float ay, float bx, float by, float esp) const {
        return desenho::traco(x(ax), y(ay), x(bx), y(by), esp * e);
    }
    // Takes the points by value, since it converts them in place before handing them on.
    Forma poligono(std::vector<std::array<float, 2>> p) const {
        for (auto& [px, py] : p) px = x(px), py = y(py);
        return desenho::poligono(std::move(p));
    }
};

// Paints the pieces with one dark outline around all of them.
void pintar_pecas(Tela& t, const std::vector<std::pair<Forma, Cor>>& pecas, float contorno) {
    // `tudo` collects the union of all pieces, and only that union is widened for the outline, so
    // no dark line appears between pieces that touch. Pieces are then painted in list order, a
    // later one covering an earlier one. `contorno` is in pixels, which is why the pictograms
    // multiply it by e.
    Mascara tudo(t.w, t.h);
    std::vector<Mascara> mascaras;
    for (const auto& [f, c] : pecas) {
        mascaras.push_back(mascara(t.w, t.h, f));
        somar(tudo, mascaras.back());
    }
    // Has to come before the pieces: the widened mask also covers their inside and would hide
    // them.
    t.pintar(dilatar(tudo, contorno), ESCURO);
    for (std::size_t i = 0; i < pecas.size(); ++i) t.pintar(mascaras[i], pecas[i].second);
}

}  // namespace

// ---- Pictograms ---------------------------------------------------------------------------

void pintar_caveira(Tela& t, float cx, float cy, float e) {
    // Eyes, nose and tooth gaps are cut out of the shape, not painted. The outline grows into the
    // cuts: an eye of radius 3.4 keeps a clear middle of radius 1.9 inside a dark ring, while the
    // gaps, 1.2 wide, fill up with dark.
    const Escala s{cx, cy, e};
    Forma cranio = uniao(s.circulo(0, -3, 11), s.caixa(-7, 3, 7, 12, 2));
    for (float ox : {-4.5f, 4.5f}) cranio = diferenca(cranio, s.circulo(ox, -2, 3.4f));
    cranio = diferenca(cranio, s.poligono({{0, 3}, {-2, 7}, {2, 7}}));
    // The cuts end at 12.5, just past the jaw's lower edge at 12, so that they open downwards.
    for (float ox : {-3.5f, 0.0f, 3.5f}) cranio = diferenca(cranio, s.caixa(ox - 0.6f, 9, ox + 0.6f, 12.5f));
    pintar_pecas(t, {{cranio, rgb(238, 236, 228)}}, 1.5f * e);
}

void pintar_faca(Tela& t, float cx, float cy, float e) {
    const Escala s{cx, cy, e};
    // The knife is laid out flat with its point to the right, and each piece is turned by 45
    // degrees about the same centre, so the pieces stay joined. A new piece must go through g too.
    auto g = [&](Forma f) { return girar(std::move(f), cx, cy, -PI / 4); };
    pintar_pecas(t,
                 {{g(s.poligono({{-2, -4}, {9, -4}, {15, -1.5f}, {16.5f, 0.5f}, {9, 3}, {-2, 3}})), rgb(222, 227, 234)},
                  {g(s.traco(0, -1.2f, 11, -1.2f, 1.2f)), rgb(170, 178, 190)},
                  {g(s.caixa(-5, -6, -2, 6, 1)), rgb(150, 155, 165)},
                  {g(s.caixa(-16, -3, -4, 3, 1.5f)), rgb(112, 76, 46)}},
                 1.5f * e);
}

void pintar_granada(Tela& t, float cx, float cy, float e) {
    const Escala s{cx, cy, e};
    // Kept in a variable because the two grooves are clipped to it; their ends would otherwise
    // stick out over the round edge. The body comes after ring, lever and neck to cover their
    // lower parts.
    Forma corpo = s.circulo(0, 4, 10);
    const Cor oliva = rgb(112, 134, 72), sulco = rgb(70, 86, 44), metal = rgb(168, 170, 176);
    pintar_pecas(t,
                 {{s.anel(-7.5f, -9.5f, 3.6f, 1.5f), metal},
                  {s.traco(4, -9, 9.5f, 2, 2.6f), metal},
                  {s.caixa(-4, -11, 4, -5, 1), metal},
                  {corpo, oliva},
                  {intersecao(s.traco(-10, 4, 10, 4, 1.3f), corpo), sulco},
                  {intersecao(s.traco(0, -6, 0, 14, 1.3f), corpo), sulco}},
                 1.5f * e);
}

void pintar_balas(Tela& t, float cx, float cy, float e) {
    const Escala s{cx, cy, e};
    std::vector<std::pair<Forma, Cor>> pecas;
    // Three equal cartridges, each painted as bullet, case, base and highlight. The case starts at
    // -4 and so hides the lower end of the bullet. Neighbouring bases are 1.1 apart, less than two
    // outlines of 1.4, so the space between them turns dark.
    for (float x : {-8.5f, 0.0f, 8.5f}) {
        pecas.push_back({s.traco(x, -11, x, -3, 6.4f), rgb(205, 122, 62)});
        pecas.push_back({s.caixa(x - 3.2f, -4, x + 3.2f, 12, 0.8f), rgb(226, 180, 82)});
        pecas.push_back({s.caixa(x - 3.7f, 10.5f, x + 3.7f, 13.5f, 0.8f), rgb(176, 132, 52)});
        pecas.push_back({s.traco(x - 1.3f, -2, x - 1.3f, 9, 1.1f), rgb(250, 222, 150)});
    }
    pintar_pecas(t, pecas, 1.4f * e);
}

void pintar_mira(Tela& t, float cx, float cy, float e, Cor cor) {
    const Escala s{cx, cy, e};
    Forma f = s.anel(0, 0, 13, 2.4f);
    // Four strokes run from 8 to 17 and cross the ring at 13, leaving the centre open. Joined into
    // a single shape, they share one colour and one outline.
    f = uniao(f, s.traco(0, -17, 0, -8, 2.4f));
    f = uniao(f, s.traco(0, 8, 0, 17, 2.4f));
    f = uniao(f, s.traco(-17, 0, -8, 0, 2.4f));
    f = uniao(f, s.traco(8, 0, 17, 0, 2.4f));
    pintar_pecas(t, {{f, cor}}, 1.0f * e);
}

void pintar_estrela(Tela& t, float cx, float cy, float e, Cor cor) {
    std::vector<std::array<float, 2>> p;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between the outer radius 14.5 and the inner 6.
        // The first angle points straight up, because y grows downwards: corner 0 is at (cx, cy -
        // 14.5e).
        const float a = -PI / 2 + i * PI / 5, r = (i % 2 ? 6.0f : 14.5f) * e;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    pintar_pecas(t, {{poligono(p), cor}}, 1.4f * e);
}

void pintar_c4(Tela& t, float cx, float cy, float e) {
    const Escala s{cx, cy, e};
    // Body first, then straps, display, lamp and wires on top. The wires reach 18.5 to each side,
    // beyond the 16 of the usual design box, so callers have to leave more room at the sides.
    pintar_pecas(t,
                 {{s.caixa(-15, -9, 15, 11, 2), rgb(190, 170, 112)},
                  {s.caixa(-10, -9, -7, 11), rgb(74, 72, 62)},
                  {s.caixa(7, -9, 10, 11), rgb(74, 72, 62)},
                  {s.caixa(-5, -6, 5, 2, 1), rgb(28, 40, 30)},
                  {s.caixa(-3.5f, -4.5f, 3.5f, 0.5f, 0.5f), rgb(90, 200, 110)},
                  {s.circulo(0, 6, 1.7f), rgb(236, 44, 32)},
                  {s.traco(-15, -3, -18.5f, -12, 1.3f), rgb(220, 60, 40)},
                  {s.traco(15, -3, 18.5f, -12, 1.3f), rgb(60, 120, 220)}},
                 1.4f * e);
}

std::expected<void, std::string> escrever_png(const std::filesystem::path& dir, const std::string& caminho,
                                              const Tela& t) {
    // Encoding comes before the folders are made, so a picture that cannot be encoded leaves
    // nothing on disk.
    auto bytes = png(t);
    if (!bytes) return std::unexpected(caminho + ": " + bytes.error());
    const auto arquivo = dir / caminho;
    std::error_code ec;
    // `caminho` may contain folders, as "fx/blood.png" does, so they are created for each file;
    // existing ones are no error.
    std::filesystem::create_directories(arquivo.parent_path(), ec);
    if (ec) return std::unexpected("nao foi possivel criar " + arquivo.parent_path().string());
    return lib::write_file_atomic(arquivo, *bytes);
}

namespace {

// Ends in a slash because file names are simply appended to it.
const std::string OFICIAL = "static/game/hud/oficial/";

// ---- Digit fonts --------------------------------------------------------------------------

struct FonteDigitos {
    // `nome` is also the folder the digits go into; w and h are the size of each picture, px the
    // size of the lettering and `contorno` the outline width.
    const char* nome;
    int w, h;
    float px, contorno;
    Cor cor;
};

// Sizes are twice the reference size the HUD draws them at, so they stay sharp when scaled up.
const FonteDigitos FONTES[] = {
    {"Num_W36", 72, 64, 66, 3.0f, BRANCO},
    {"Num_G18", 36, 36, 31, 2.0f, rgb(206, 212, 222)},
    {"Num_W24", 48, 48, 42, 2.5f, BRANCO},
    {"Num_R36", 72, 64, 66, 3.0f, rgb(240, 64, 52)},
};

Tela caractere(const Fonte& f, std::string_view c, int w, int h, float px, float contorno, Cor cor) {
    Tela t(w, h);
    // Centred in a picture of fixed size, so all characters of one font take the same width and a
    // changing number does not jump.
    escrever(t, f, c, px, w / 2.0f, h / 2.0f, cor, contorno);
    return t;
}

std::expected<void, std::string> gerar_digitos(const std::filesystem::path& dir, const Fonte& f) {
    for (const auto& d : FONTES) {
        for (char c = '0'; c <= '9'; ++c) {
            const std::string s(1, c);
            auto ok = escrever_png(dir, OFICIAL + d.nome + "/ss_" + s + ".png",
                                   caractere(f, s, d.w, d.h, d.px, d.contorno, d.cor));
            if (!ok) return ok;
        }
    }
    // Chosen by position in FONTES: 1 must remain Num_G18 and 2 Num_W24, whose folder names are
    // written out below. The slash cannot be part of a file name, hence the special names for the
    // two signs.
    const auto& g = FONTES[1];
    if (auto ok = escrever_png(dir, OFICIAL + "Num_G18/ss__.png", caractere(f, "/", g.w, g.h, g.px, g.contorno, g.cor));
        !ok)
        return ok;
    const auto& w = FONTES[2];
    if (auto ok =
            escrever_png(dir, OFICIAL + "Num_W24/ss_etc.png", caractere(f, ":", w.w, w.h, w.px, w.contorno, w.cor));
        !ok)
        return ok;
    // The round counter: "00" + digit for a digit, "010" for the letter R.
    for (int i = 0; i <= 10; ++i) {
        // Ten stands for the letter, so the loop makes eleven pictures, ss_000 to ss_010.
        const std::string c = i < 10 ? std::string(1, static_cast<char>('0' + i)) : "R";
        auto ok = escrever_png(dir, OFICIAL + "Ingame10_num02/ss_0" + (i < 10 ? "0" : "") + std::to_string(i) + ".png",
                               caractere(f, c, 30, 42, 33, 2.0f, rgb(240, 242, 246)));
        if (!ok) return ok;
    }
    return {};
}

// ---- Status icons -------------------------------------------------------------------------

Tela icone_hp(const Fonte& f) {
    Tela t(62, 32);
    pintar_pecas(t,
                 {{caixa(2, 2, 30, 30, 6), rgb(64, 160, 72)},
                  {uniao(caixa(12.5f, 6, 19.5f, 26, 1.5f), caixa(6, 12.5f, 26, 19.5f, 1.5f)), BRANCO}},
                 1.5f);
    // Text size is fitted to the space beside the tile: a width of 27 centred on 47 spans 33.5 to
    // 60.5, between the tile's edge at 30 and the picture's at 62.
    const float px = f.caber("HP", 26, 27, 22);
    escrever(t, f, "HP", px, 47, 16, BRANCO, 1.5f);
    return t;
}

Tela icone_bala() {
    Tela t(42, 44);
    // At 1.25 the outlined cartridges reach 17 pixels to each side of the centre, which leaves 4
    // free in a picture 42 wide.
    pintar_balas(t, 21, 22, 1.25f);
    return t;
}

// Only its alpha counts: the HUD whitens the colour to tint it.
Tela icone_infinito(const Fonte& f) {
    Tela t(54, 32);
    // Drawn without an outline: a dark rim would count in the alpha, take the tint as well and
    // only thicken the sign.
    escrever(t, f, "\u221E", f.caber("\u221E", 48, 50, 28), 27, 16, BRANCO, 0);
    return t;
}

Tela icone_capacete() {
    Tela t(90, 90);
    // A circle cut off at y = 58; the brim, painted later from 54 to 64, covers the cut. The shine
    // is an arc of a smaller ring, limited to the upper left by its box.
    const Forma cupula = intersecao(circulo(45, 56, 34), caixa(0, 0, 90, 58));
    const Forma aba = caixa(5, 54, 85, 64, 4);
    const Forma brilho = intersecao(anel(45, 56, 27, 4), caixa(20, 0, 48, 44));
    pintar_pecas(t,
                 {{cupula, rgb(112, 128, 92)},
                  {aba, rgb(86, 100, 70)},
                  {brilho, rgb(170, 186, 140)},
                  {traco(14, 58, 76, 58, 1.6f), rgb(60, 70, 48)}},
                 3.0f);
    return t;
}

// The blood flash: red from the left, top and bottom edges towards the screen centre
// (the HUD draws the picture on the left half and turned half a turn on the right half).
Tela sangue() {
    // The red is drawn in the top 768 rows only, and its lower edge is row 767; the rows below are
    // left untouched.
    Tela t(512, 1024);
    // Last column and last painted row, not sizes, so the distances below reach their ends
    // exactly.
    const float w = 511, h = 767;
    // Smooth value noise (two octaves) that frays the edge of the red.
    auto grade = [](int x, int y) {
        // Unsigned, so the products wrap around and negative coordinates hash as well. The result
        // depends on the coordinates alone and is the same in every run.
        std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
        v = (v ^ (v >> 13)) * 1274126177u;
        return ((v >> 8) & 0xFFFF) / 65535.0f;
    };
    auto ruido = [&](float x, float y) {
        const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
        const float fx = x - i, fy = y - j, sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = grade(i, j) + (grade(i + 1, j) - grade(i, j)) * sx;
        const float b = grade(i, j + 1) + (grade(i + 1, j + 1) - grade(i, j + 1)) * sx;
        return a + (b - a) * sy;
    };
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 512; ++x) {
            // Patches of 48 pixels with finer ones of 14 over them; the weights add up to 1. The
            // offsets keep the two grids from starting at the same lattice point.
            const float n = 0.65f * ruido(x / 48.0f, y / 48.0f) + 0.35f * ruido(x / 14.0f + 17, y / 14.0f + 5);
            // Distance to the nearest of the left, top and bottom edges. The right edge is left
            // out, because there the picture meets its turned twin in the middle of the screen.
            // Noise moves the limit by up to 0.08 either way.
            const float d = std::min({x / w * 1.3f, y / h * 2.0f, (h - y) / h * 2.0f}) + 0.16f * (n - 0.5f);
            // In 32 steps of alpha and of colour: the flash is soft and faint, and the file stays small.
            const float a = std::round(std::pow(std::clamp(1 - d / 0.42f, 0.0f, 1.0f), 1.8f) * 0.95f * 32) / 32;
            // From a distance of about 0.42 on, the rounded alpha is 0 and the pixel keeps its
            // initial value. Half way there, at 0.21, the alpha is 9/32.
            if (a <= 0) continue;
            // Bright red at the edge, darker inwards, in eight steps.
            const float tom = std::round(std::clamp(1 - d * 2.2f, 0.0f, 1.0f) * 8) / 8;
            const Cor c = mistura(rgb(110, 0, 0), rgb(200, 14, 10), tom);
            // Pixels are stored with the colour already multiplied by alpha, so a direct write
            // like this one must do the multiplication itself.
            t.px[static_cast<std::size_t>(y) * t.w + x] = {c.r * a, c.g * a, c.b * a, a};
        }
    return t;
}

// ---- Minimap pieces -----------------------------------------------------------------------

Tela minimapa_fundo(const Fonte& f) {
    Tela t(328, 362);
    painel(t, 0, 0, 328, 362, 12, 2, rgb(150, 172, 205, 0.85f), rgb(12, 17, 26, 0.78f));
    // The map window (the HUD clips the map to it).
    painel(t, 6, 6, 316, 316, 4, 2, rgb(110, 132, 165, 0.7f), rgb(5, 8, 13, 0.88f));
    t.encher(traco(14, 326, 236, 326, 1.2f), rgb(110, 132, 165, 0.35f));
    escrever(t, f, "MAPA", 20, 56, 342, rgb(170, 184, 206), 0);
    return t;
}

Tela seta(int w, int h, Cor cor, float contorno) {
    Tela t(w, h);
    // Margin that keeps the outline inside the picture; for the 40 x 80 arrow it is 3.5.
    const float m = contorno + 1;
    // Points up: tip, right corner, notch, left corner. The notch at 74 percent of the height
    // makes it an arrowhead rather than a plain triangle.
    const Forma f = poligono({{w / 2.0f, m}, {w - m, h - m}, {w / 2.0f, h * 0.74f}, {m, h - m}});
    t.com_contorno(f, cor, contorno, ESCURO);
    return t;
}

Tela marca_morto() {
    Tela t(24, 24);
    // Both strokes are joined before the outline is made, so that it does not cut across the
    // middle of the X.
    t.com_contorno(uniao(traco(5, 5, 19, 19, 3.5f), traco(19, 5, 5, 19, 3.5f)), rgb(205, 208, 214), 1.5f);
    return t;
}

Tela botao_zoom(bool mais) {
    Tela t(28, 28);
    painel(t, 1, 1, 27, 27, 6, 1.5f, rgb(150, 172, 205, 0.9f), rgb(18, 24, 36, 0.9f));
    // The minus is the plus without its upright stroke; both bars are 12 long and centred on 14,
    // so the two signs line up.
    Forma sinal = traco(8, 14, 20, 14, 3);
    if (mais) sinal = uniao(sinal, traco(14, 8, 14, 20, 3));
    t.encher(sinal, BRANCO);
    return t;
}

// ---- Bomb panels --------------------------------------------------------------------------

// The HUD writes the bomb timer over the right part (centred 264 px from the left edge,
// 43..71 px from the top), so that part stays clear.
Tela bomba_plantada(const Fonte& f) {
    Tela t(380, 106);
    painel(t, 0, 0, 380, 106, 12, 2.5f, rgb(236, 70, 56, 0.9f), rgb(34, 8, 8, 0.82f));
    t.encher(caixa(8, 8, 112, 98, 8), rgb(80, 16, 14, 0.7f));
    // At 2.4 the wires with their outline come to about 11 pixels from the left edge, still within
    // the dark backing that runs from 8 to 112.
    pintar_c4(t, 60, 54, 2.4f);
    // Title and rule are centred on 264 like the timer, and both stay above row 43, where the
    // timer begins.
    escrever(t, f, "BOMBA PLANTADA", 17, 264, 22, rgb(255, 120, 100), 0);
    t.encher(traco(172, 36, 356, 36, 1.2f), rgb(236, 70, 56, 0.5f));
    return t;
}

Tela bomba_possivel(const Fonte& f) {
    Tela t(158, 106);
    painel(t, 0, 0, 158, 106, 12, 2.5f, rgb(126, 220, 96, 0.9f), rgb(12, 28, 12, 0.8f));
    // The bomb's outlined lower edge is near row 67, which leaves the rows below for the word
    // centred on 88.
    pintar_c4(t, 79, 42, 2.0f);
    escrever(t, f, "PLANTAR", f.caber("PLANTAR", 20, 136, 20), 79, 88, rgb(190, 250, 170), 1.2f);
    return t;
}

// ---- ESC menu pictures --------------------------------------------------------------------

Tela placa_menu(int w, int h) {
    Tela t(w, h);
    painel(t, 0, 0, float(w), float(h), 12, 2.5f, rgb(80, 140, 215, 0.95f), rgb(14, 20, 32, 0.95f));
    // A faint light over the upper 45 percent. It is inset by 2.5, the width of the border, so
    // that it does not lighten the border.
    t.encher(caixa(2.5f, 2.5f, w - 2.5f, h * 0.45f, 10), rgb(255, 255, 255, 0.05f));
    return t;
}

Tela esc_opcoes(const Fonte& f) {
    Tela t = placa_menu(144, 132);
    Forma engrenagem = circulo(72, 52, 19);
    // One tooth is drawn above the hub and turned in eight steps of 45 degrees about the gear's
    // centre. It starts 16 from the centre, inside the hub's radius of 19, so no gap shows between
    // them.
    for (int i = 0; i < 8; ++i) engrenagem = uniao(engrenagem, girar(caixa(67, 23, 77, 36, 2), 72, 52, i * PI / 4));
    engrenagem = diferenca(engrenagem, circulo(72, 52, 8));
    t.com_contorno(engrenagem, rgb(214, 222, 234), 2);
    escrever(t, f, "Opções", f.caber("Opções", 22, 124, 22), 72, 108, BRANCO, 1.5f);
    return t;
}

Tela esc_denunciar(const Fonte& f) {
    Tela t = placa_menu(144, 132);
    t.com_contorno(poligono({{72, 20}, {102, 78}, {42, 78}}), rgb(250, 196, 52), 2);
    t.encher(uniao(caixa(69, 38, 75, 62, 2), circulo(72, 70, 3.6f)), rgb(30, 24, 10));
    escrever(t, f, "Denunciar", f.caber("Denunciar", 22, 124, 22), 72, 108, BRANCO, 1.5f);
    return t;
}

Tela esc_sair(const Fonte& f) {
    Tela t = placa_menu(144, 132);
    // The opening reaches the same bottom line, 84, as the frame, so the door frame is open below.
    const Forma porta = diferenca(caixa(40, 22, 76, 84, 3), caixa(46, 28, 70, 84));
    t.com_contorno(porta, rgb(214, 222, 234), 2);
    // Starts inside the doorway and crosses the right post. Painted after the frame with an
    // outline of its own, the arrow stays readable where they overlap.
    t.com_contorno(uniao(traco(60, 53, 98, 53, 6), poligono({{110, 53}, {94, 40}, {94, 66}})), rgb(240, 90, 74), 2);
    escrever(t, f, "Sair", 22, 72, 108, BRANCO, 1.5f);
    return t;
}

Tela esc_cancelar(const Fonte& f) {
    Tela t = placa_menu(180, 70);
    escrever(t, f, "Cancelar", f.caber("Cancelar", 28, 160, 30), 90, 35, BRANCO, 1.5f);
    return t;
}

// ---- Panels of the respawn and mission screens ----------------------------------------------

// A 56 x 56 panel cut into nine pieces: 20-pixel corners, 16-pixel edges and centre, in
// the order top-left, top, top-right, left, centre, right, bottom-left, bottom, bottom-right.
std::expected<void, std::string> nove_pecas(const std::filesystem::path& dir, const std::string& base, Cor borda,
                                            Cor fundo) {
    Tela quadro(56, 56);
    // Painted whole and cut afterwards, so that border and rounding match at the seams. The radius
    // of 10 fits into the 20-pixel corners, and the edge pieces hold straight border only, which
    // can be stretched.
    painel(quadro, 0, 0, 56, 56, 10, 2.5f, borda, fundo);
    // Cut positions, shared by both axes; the difference of neighbours is a piece's size: 20, 16,
    // 20.
    const int corte[4] = {0, 20, 36, 56};
    for (int i = 0; i < 9; ++i) {
        const int cx = i % 3, cy = i / 3;
        Tela p(corte[cx + 1] - corte[cx], corte[cy + 1] - corte[cy]);
        // Negative offsets bring the wanted part to the piece's origin. Piece 5 is column 2, row
        // 1: 20 x 16, with the panel moved by -36 and -20.
        p.colar(quadro, -corte[cx], -corte[cy]);
        if (auto ok = escrever_png(dir, base + "/ss_" + std::to_string(i) + ".png", p); !ok) return ok;
    }
    return {};
}

std::expected<void, std::string> gerar_paineis(const std::filesystem::path& dir) {
    const std::string base = "rml/gen/gen_assets/";
    if (auto ok = nove_pecas(dir, base + "Frame_33", rgb(150, 176, 214, 0.95f), rgb(8, 12, 20, 0.84f)); !ok) return ok;
    if (auto ok = nove_pecas(dir, base + "Frame_34", rgb(232, 182, 64, 0.95f), rgb(20, 14, 6, 0.84f)); !ok) return ok;
    // Squeezed sideways by the progress, so it changes only from top to bottom.
    Tela barra(64, 30);
    // The colour function is given the pixel position and ignores x, so each row has one colour:
    // three light rows on top, then a gradient over the remaining 27.
    barra.pintar(mascara(64, 30, caixa(0, 0, 64, 30)), [](int, int y) {
        return y < 3 ? rgb(236, 255, 170) : mistura(rgb(204, 255, 50), rgb(104, 170, 16), (y - 3) / 27.0f);
    });
    if (auto ok = escrever_png(dir, base + "4T_Progress01/ss_1.png", barra); !ok) return ok;
    Tela linha(256, 4);
    linha.pintar(mascara(256, 4, caixa(0, 1, 256, 3)), [](int x, int) {
        // Fades in over the first 64 columns and out over the last: 0 at x = 0 and x = 255, full
        // from 64 to 191.
        const float borda = std::min(x, 255 - x) / 64.0f;
        return rgb(200, 216, 236, std::clamp(borda, 0.0f, 1.0f) * 0.9f);
    });
    return escrever_png(dir, base + "Line_01/ss_0.png", linha);
}

// ---- Nick palette -------------------------------------------------------------------------

std::expected<void, std::string> gerar_paleta(const std::filesystem::path& dir) {
    // Entry 0 is never used for a name (indices start at 1); the others are bright enough
    // to read on the dark HUD panels.
    const char* cores[] = {
        "#FFFFFF", "#FF5A4E", "#FF9F2E", "#FFD93B", "#B8F03C", "#4CDB6A", "#2ED3B7", "#38C8F4",
        "#4C8DFF", "#8E7BFF", "#C46CFF", "#FF6EDB", "#FF8FA3", "#E8C48A", "#FFE9A8", "#A8FFE0",
        "#9FD4FF", "#D0B8FF", "#FF3B3B", "#FF7A00", "#F2E600", "#00E676", "#00B8D4", "#2979FF",
        "#D500F9", "#FF4081", "#C6FF00", "#64FFDA", "#FFAB40", "#B0BEC5", "#FFD700", "#40C4FF",
    };
    // A colour's index is its position among the 32 entries, so inserting or reordering would
    // recolour existing names; add new ones at the end.
    lib::Json lista = lib::Json::array();
    for (const char* c : cores) lista.push_back(c);
    std::error_code ec;
    std::filesystem::create_directories(dir / "static" / "game", ec);
    return lib::write_file_atomic(dir / "static" / "game" / "nickpalette.json", lista.dump(1));
}

}  // namespace

std::expected<void, std::string> gerar_hud(const std::filesystem::path& dir) {
    auto fonte = Fonte::abrir();
    if (!fonte) return std::unexpected(fonte.error());
    // Only borrowed by the drawing functions; `fonte` owns the font and lives until the end of
    // this function.
    const Fonte& f = *fonte;
    if (auto ok = gerar_digitos(dir, f); !ok) return ok;
    // All these pictures are drawn and held in memory before the first is written. The names are
    // paths below OFICIAL, and escrever_png makes the "fx" folder.
    const std::pair<std::string, Tela> figuras[] = {
        {"T_HP.png", icone_hp(f)},
        {"Ico_Bullet.png", icone_bala()},
        {"infinite.png", icone_infinito(f)},
        {"headgear.png", icone_capacete()},
        {"fx/blood.png", sangue()},
        {"mm_bg.png", minimapa_fundo(f)},
        {"mm_me.png", seta(40, 80, rgb(255, 214, 58), 2.5f)},
        {"mm_ally.png", seta(20, 44, rgb(84, 204, 255), 1.5f)},
        {"mm_dead.png", marca_morto()},
        {"plus.png", botao_zoom(true)},
        {"minus.png", botao_zoom(false)},
        {"c4_installed.png", bomba_plantada(f)},
        {"c4_available.png", bomba_possivel(f)},
        {"esc_options.png", esc_opcoes(f)},
        {"esc_report.png", esc_denunciar(f)},
        {"esc_exit.png", esc_sair(f)},
        {"esc_cancel.png", esc_cancelar(f)},
    };
    for (const auto& [nome, tela] : figuras)
        if (auto ok = escrever_png(dir, OFICIAL + nome, tela); !ok) return ok;
    // These panels go to a folder of their own, not below OFICIAL.
    if (auto ok = gerar_paineis(dir); !ok) return ok;
    if (auto ok = gerar_hud_marcas(dir, f); !ok) return ok;
    if (auto ok = gerar_hud_miras(dir); !ok) return ok;
    if (auto ok = gerar_icones_de_itens(dir); !ok) return ok;
    return gerar_paleta(dir);
}

}  // namespace pacote
