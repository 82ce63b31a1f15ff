/*
 * Draws anti-aliased 2D pictures in stages: distance functions become coverage masks, masks are
 * combined, grown or blurred, and colour is laid through them onto a premultiplied canvas that is
 * finally converted to 8-bit pixels. Shapes are closures that own the shapes they were built from,
 * so they nest freely. Text joins the same path, because glyph bitmaps are gathered into a mask
 * like any other. Painting order matters: later calls cover earlier ones, so outlines go down
 * before their fills.
 */
#include "desenho.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "nucleo/lib.hpp"

namespace pacote::desenho {

Cor rgb(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Cor mistura(Cor a, Cor b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// ---- Shapes -------------------------------------------------------------------------------

Forma circulo(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// The band is centred on radius r - e / 2. With r = 10 and e = 4 that is 8, and the distance is
// zero at radii 6 and 10.
Forma anel(float cx, float cy, float r, float e) {
    return [=](float x, float y) { return std::abs(std::hypot(x - cx, y - cy) - (r - e / 2)) - e / 2; };
}

Forma caixa(float x0, float y0, float x1, float y1, float raio) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The half sizes shrink by the radius here and the distance gives it back at the end, which
    // rounds the corners without moving the sides.
    const float hx = (x1 - x0) / 2 - raio, hy = (y1 - y0) / 2 - raio;
    return [=](float x, float y) {
        const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        // The hypot measures points outside the inner box, the min term those inside it. For a box
        // from 0 to 10 with radius 2, the centre gives 0 - 3 - 2 = -5.
        return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - raio;
    };
}

Forma traco(float ax, float ay, float bx, float by, float e) {
    return [=](float x, float y) {
        const float ex = bx - ax, ey = by - ay, wx = x - ax, wy = y - ay;
        const float l2 = ex * ex + ey * ey;
        // Projects the point onto the segment; clamping t to 0..1 makes the ends round. A stroke
        // of zero length takes t = 0 and becomes a dot of diameter e.
        const float t = l2 > 0 ? std::clamp((wx * ex + wy * ey) / l2, 0.0f, 1.0f) : 0.0f;
        return std::hypot(wx - ex * t, wy - ey * t) - e / 2;
    };
}

Forma poligono(std::vector<std::array<float, 2>> p) {
    return [p = std::move(p)](float x, float y) {
        float d = std::numeric_limits<float>::max();
        bool dentro = false;
        // j trails i by one and starts at the last vertex, which closes the outline. With no
        // points the loop never runs, and the huge positive d means "outside" everywhere.
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const auto [ax, ay] = p[j];
            const auto [bx, by] = p[i];
            const float ex = bx - ax, ey = by - ay, wx = x - ax, wy = y - ay;
            const float l2 = ex * ex + ey * ey;
            const float t = l2 > 0 ? std::clamp((wx * ex + wy * ey) / l2, 0.0f, 1.0f) : 0.0f;
            d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
            // Counts the edges crossed by a ray towards +x. The first test fails for horizontal
            // edges, so ey is not zero when it divides.
            if ((ay > y) != (by > y) && x < ex * (y - ay) / ey + ax) dentro = !dentro;
        }
        return dentro ? -d : d;
    };
}

// For this and the next two, the sign is exact but the magnitude can be smaller than the true
// distance away from the edge.
Forma uniao(Forma a, Forma b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return std::min(a(x, y), b(x, y)); };
}
Forma diferenca(Forma a, Forma b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}
Forma intersecao(Forma a, Forma b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return std::max(a(x, y), b(x, y)); };
}
Forma mover(Forma f, float dx, float dy) {
    return [f = std::move(f), dx, dy](float x, float y) { return f(x - dx, y - dy); };
}
// Samples f at the point turned back by the angle, which turns the picture forward. With y
// pointing down, a positive angle turns clockwise on screen.
Forma girar(Forma f, float cx, float cy, float angulo) {
    const float c = std::cos(angulo), s = std::sin(angulo);
    return [f = std::move(f), cx, cy, c, s](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        return f(cx + dx * c + dy * s, cy - dx * s + dy * c);
    };
}

// ---- Masks --------------------------------------------------------------------------------

Mascara::Mascara(int largura, int altura)
    : w(largura), h(altura), v(static_cast<std::size_t>(std::max(largura, 0)) * std::max(altura, 0), 0.0f) {}

// Unlike at, this accepts any coordinates, which lets dilatar and borrar read past the borders.
float Mascara::em(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return v[static_cast<std::size_t>(y) * w + x];
}

// Samples at pixel centres. A distance of 0 gives 0.5 coverage, -0.5 or less gives 1, and 0.5 or
// more gives 0.
Mascara mascara(int w, int h, const Forma& f) {
    Mascara m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at(x, y) = std::clamp(0.5f - f(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
    return m;
}

// Cells are paired by their index in v, here and in the next two, so they are the same pixel only
// when both masks have the same width.
void somar(Mascara& a, const Mascara& b) {
    for (std::size_t i = 0; i < a.v.size() && i < b.v.size(); ++i) a.v[i] = std::max(a.v[i], b.v[i]);
}
void tirar(Mascara& a, const Mascara& b) {
    for (std::size_t i = 0; i < a.v.size() && i < b.v.size(); ++i) a.v[i] *= 1 - b.v[i];
}
void multiplicar(Mascara& a, const Mascara& b) {
    for (std::size_t i = 0; i < a.v.size() && i < b.v.size(); ++i) a.v[i] *= b.v[i];
}

Mascara dilatar(const Mascara& m, float raio) {
    const int r = static_cast<int>(std::ceil(raio)) + 1;
    std::vector<std::array<float, 3>> nucleo;  // dx, dy, weight
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            // The weight falls from 1 to 0 across one pixel around the radius: for raio = 2, an
            // offset at distance 1 weighs 1 and one at distance 2 weighs 0.5. A raio of 0 leaves
            // just the centre at 0.5.
            const float peso = std::clamp(raio + 0.5f - std::hypot(float(dx), float(dy)), 0.0f, 1.0f);
            if (peso > 0) nucleo.push_back({float(dx), float(dy), peso});
        }
    Mascara out(m.w, m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float v = 0;
            for (const auto& [dx, dy, peso] : nucleo) {
                v = std::max(v, m.em(x + int(dx), y + int(dy)) * peso);
                // Coverage and weights stop at 1, so no later offset could raise v.
                if (v >= 1) break;
            }
            out.at(x, y) = v;
        }
    return out;
}

// Each pass averages rows from a into b, then columns from b back into a; the second buffer keeps
// sums from reading pixels already blurred. Pixels outside count as 0 while the divisor stays n,
// so coverage fades near the borders.
Mascara borrar(const Mascara& m, int raio) {
    Mascara a = m, b(m.w, m.h);
    const float n = 2.0f * raio + 1;
    for (int passo = 0; passo < 3; ++passo) {
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                float s = 0;
                for (int k = -raio; k <= raio; ++k) s += a.em(x + k, y);
                b.at(x, y) = s / n;
            }
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                float s = 0;
                for (int k = -raio; k <= raio; ++k) s += b.em(x, y + k);
                a.at(x, y) = s / n;
            }
    }
    return a;
}

Mascara degraus(Mascara m, int n) {
    // n steps give n + 1 levels, and n must be at least 1. With n = 4, 0.6 becomes round(2.4) / 4
    // = 0.5.
    for (float& v : m.v) v = std::round(v * n) / n;
    return m;
}

// ---- Canvas -------------------------------------------------------------------------------

Tela::Tela(int largura, int altura)
    : w(largura), h(altura), px(static_cast<std::size_t>(std::max(largura, 0)) * std::max(altura, 0)) {}

namespace {

// The canvas pixel is premultiplied and the colour is not, so only the colour is multiplied by a.
// White at half coverage over opaque black gives 0.5 grey with alpha 1.
void sobre(std::array<float, 4>& d, Cor c, float cobertura) {
    const float a = std::clamp(c.a * cobertura, 0.0f, 1.0f);
    if (a <= 0) return;
    d = {c.r * a + d[0] * (1 - a), c.g * a + d[1] * (1 - a), c.b * a + d[2] * (1 - a), a + d[3] * (1 - a)};
}

}  // namespace

void Tela::pintar(const Mascara& m, Cor cor, int dx, int dy) {
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const int tx = x + dx, ty = y + dy;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
            sobre(px[static_cast<std::size_t>(ty) * w + tx], cor, m.v[static_cast<std::size_t>(y) * m.w + x]);
        }
}

// The callback receives canvas coordinates and is not called where coverage is 0.
void Tela::pintar(const Mascara& m, const std::function<Cor(int x, int y)>& cor) {
    for (int y = 0; y < std::min(h, m.h); ++y)
        for (int x = 0; x < std::min(w, m.w); ++x) {
            const float c = m.v[static_cast<std::size_t>(y) * m.w + x];
            if (c > 0) sobre(px[static_cast<std::size_t>(y) * w + x], cor(x, y), c);
        }
}

void Tela::encher(const Forma& f, Cor cor) { pintar(mascara(w, h, f), cor); }

// The grown mask also covers the shape's interior, so a translucent cor lets the dark colour show
// through.
void Tela::com_contorno(const Forma& f, Cor cor, float contorno, Cor escuro) {
    const Mascara m = mascara(w, h, f);
    pintar(dilatar(m, contorno), escuro);
    pintar(m, cor);
}

void Tela::colar(const Tela& t, int x0, int y0) {
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            const int tx = x + x0, ty = y + y0;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
            const auto& s = t.px[static_cast<std::size_t>(y) * t.w + x];
            auto& d = px[static_cast<std::size_t>(ty) * w + tx];
            // Both canvases are premultiplied, so the source is added as it is and one formula
            // serves colour and alpha.
            for (int c = 0; c < 4; ++c) d[c] = s[c] + d[c] * (1 - s[3]);
        }
}

imagem::RgbaImage Tela::imagem() const {
    imagem::RgbaImage img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.pixels.reserve(px.size() * 4);
    auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    for (const auto& p : px) {
        // Colour is divided by alpha to undo the premultiplication; the threshold below also keeps
        // that division away from zero.
        const float a = p[3];
        // Fully transparent pixels are written black so that they compress to nothing.
        if (a < 0.5f / 255) {
            img.pixels.insert(img.pixels.end(), {0, 0, 0, 0});
            continue;
        }
        img.pixels.insert(img.pixels.end(), {q(p[0] / a), q(p[1] / a), q(p[2] / a), q(a)});
    }
    return img;
}

// The inner radius is reduced by the border so that both corners share a centre: 8 with a border
// of 2 gives 6. The first fill is a whole box, so a translucent fundo shows cor_borda beneath.
void painel(Tela& t, float x0, float y0, float x1, float y1, float raio, float borda, Cor cor_borda, Cor fundo) {
    t.encher(caixa(x0, y0, x1, y1, raio), cor_borda);
    t.encher(caixa(x0 + borda, y0 + borda, x1 - borda, y1 - borda, std::max(raio - borda, 0.0f)), fundo);
}

std::expected<std::string, std::string> png(const Tela& t) { return imagem::encode_png(t.imagem()); }

// ---- Text ---------------------------------------------------------------------------------

struct Fonte::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The face goes first because closing the library also destroys its faces. The null checks
    // cover an abrir that returned early.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

Fonte::Fonte(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Fonte::Fonte(Fonte&&) noexcept = default;
Fonte& Fonte::operator=(Fonte&&) noexcept = default;
// Defaulted here, after Impl is complete, because unique_ptr needs the full type to delete it.
Fonte::~Fonte() = default;

std::filesystem::path Fonte::caminho_padrao() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

std::expected<Fonte, std::string> Fonte::abrir(const std::filesystem::path& arquivo) {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->lib) != 0) return std::unexpected(std::string("FreeType nao iniciou"));
    if (FT_New_Face(impl->lib, arquivo.c_str(), 0, &impl->face) != 0)
        return std::unexpected("fonte ilegivel: " + arquivo.string() + " (fonts-dejavu-core)");
    return Fonte(std::move(impl));
}

// Two passes: the first renders each glyph and finds the bounds of the ink, the second copies the
// glyphs into a mask of that size. Though const, it changes the size and glyph slot of the shared
// face.
Mascara Fonte::tinta(std::string_view utf8, float px) const {
    FT_Face face = impl_->face;
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 20.5 px becomes 1312.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(px * 64)), 72, 72);
    struct Glifo {
        int x, y, w, h;
        std::vector<std::uint8_t> cob;
    };
    std::vector<Glifo> glifos;
    long caneta = 0;  // 26.6
    FT_UInt anterior = 0;
    // The bounds start inverted so that the first inked glyph sets all four.
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = std::numeric_limits<int>::min(), y1 = x1;
    for (char32_t c : lib::utf8_to_u32(utf8)) {
        const FT_UInt g = FT_Get_Char_Index(face, c);
        if (anterior && g && FT_HAS_KERNING(face)) {
            FT_Vector k;
            if (FT_Get_Kerning(face, anterior, g, FT_KERNING_DEFAULT, &k) == 0) caneta += k.x;
        }
        anterior = g;
        if (FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
        const FT_GlyphSlot s = face->glyph;
        const auto& b = s->bitmap;
        // The shift drops the fraction for placement only; caneta keeps it, so rounding does not
        // build up along the line. A pen at 100 is 1.56 px and places at 1.
        Glifo gl{static_cast<int>(caneta >> 6) + s->bitmap_left,
                 -s->bitmap_top,
                 static_cast<int>(b.width),
                 static_cast<int>(b.rows),
                 {}};
        for (int y = 0; y < gl.h; ++y)
            for (int x = 0; x < gl.w; ++x) gl.cob.push_back(b.buffer[y * b.pitch + x]);
        // A space has no bitmap and is not stored, but it still advances the pen below.
        if (gl.w > 0 && gl.h > 0) {
            x0 = std::min(x0, gl.x);
            y0 = std::min(y0, gl.y);
            x1 = std::max(x1, gl.x + gl.w);
            y1 = std::max(y1, gl.y + gl.h);
            glifos.push_back(std::move(gl));
        }
        caneta += s->advance.x;
    }
    // Without this, the inverted bounds would be subtracted for blank text.
    if (glifos.empty()) return Mascara(0, 0);
    Mascara m(x1 - x0, y1 - y0);
    for (const auto& g : glifos)
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                float& d = m.at(g.x - x0 + x, g.y - y0 + y);
                // Neighbouring glyph boxes can overlap, and max keeps one from erasing the other.
                d = std::max(d, g.cob[static_cast<std::size_t>(y) * g.w + x] / 255.0f);
            }
    return m;
}

// Tries sizes downwards in half pixels, rasterising the text each time. Once px reaches 4 or less
// it is returned untested, so the result may not fit.
float Fonte::caber(std::string_view utf8, float px, float w, float h) const {
    for (; px > 4; px -= 0.5f) {
        const Mascara m = tinta(utf8, px);
        if (m.w <= w && m.h <= h) return px;
    }
    return px;
}

Mascara texto_centrado(const Fonte& f, std::string_view utf8, float px, int w, int h, float cx, float cy) {
    const Mascara t = f.tinta(utf8, px);
    Mascara m(w, h);
    // Centres the ink box rather than the baseline, rounded to whole pixels: ink 7 wide at cx = 50
    // starts at 47.
    const int dx = static_cast<int>(std::lround(cx - t.w / 2.0f)), dy = static_cast<int>(std::lround(cy - t.h / 2.0f));
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x)
            if (x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h)
                m.at(x + dx, y + dy) = t.v[static_cast<std::size_t>(y) * t.w + x];
    return m;
}

void escrever(Tela& t, const Fonte& f, std::string_view utf8, float px, float cx, float cy, Cor cor, float contorno,
              Cor escuro) {
    const Mascara m = texto_centrado(f, utf8, px, t.w, t.h, cx, cy);
    // The outline is painted first so that the letters stay on top.
    if (contorno > 0) t.pintar(dilatar(m, contorno), escuro);
    t.pintar(m, cor);
}

}  // namespace pacote::desenho
