/*
 * Builds the drop models of the weapons, ammunition, grenades, medical kit, helmets and vests, and
 * the plane, out of plain coloured solids. Each builder fills a Malha, which files boxes, tubes
 * and ellipsoids under their colour; bytes() then turns each colour into one part and serialises
 * them as TVX. Items meant for the ground end with assentar(), which must come after the last
 * shape and the last turn because it measures the finished mesh. modelos_royale() pairs the bytes
 * with their asset paths, and gerar_modelos_royale() writes those pairs under a directory.
 */
#include "royale_modelos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "armas_royale.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "tvx_escrita.hpp"

namespace pacote {

// The extension's case differs from weapon to weapon, so `minusculo` picks it. modelos_royale()
// names its weapon files through this function too, so a change here moves the written files as
// well.
std::string caminho_queda(const ArmaRoyale& a) {
    return fmt::format("{}Weapon/{}_BRMode_Drop.{}", PREFIXO_ROYALE, a.pasta, a.minusculo ? "q8s" : "Q8S");
}

namespace {

constexpr float kPi = 3.14159265f;

// Channels run from 0 to 1. Equality is exact float comparison, which suffices as a grouping key
// because the same integers put through rgb() give the same floats.
struct Cor {
    float r, g, b;
    bool operator==(const Cor&) const = default;
};
Cor rgb(int r, int g, int b) { return {static_cast<float>(r) / 255, static_cast<float>(g) / 255, static_cast<float>(b) / 255}; }
Cor rgb(const std::array<int, 3>& c) { return rgb(c[0], c[1], c[2]); }
// Nothing is clamped: a factor above 1 can push a channel past 1.
Cor escurecer(Cor c, float f) { return {c.r * f, c.g * f, c.b * f}; }

// Coloured solids gathered by colour, one part a colour. Triangles face the way their
// corners' normals say, whatever order they were given in, so every shape can be culled.
class Malha {
public:
    // The box is made round c with half-sizes h, and only then does m act, so a turn in m swings
    // the box about the origin unless c is zero. Callers wanting a turn about the box's own centre
    // pass c as zero and put the position in m.
    void caixa(Cor cor, const glm::mat4& m, glm::vec3 c, glm::vec3 h) {
        const ParteTvx b = pacote::caixa("", {c.x, c.y, c.z}, {h.x, h.y, h.z});
        Grupo& g = grupo(cor);
        // Indices coming from the box start at 0, while the group may already hold other shapes of
        // this colour; base shifts them to the vertices about to be appended.
        const auto base = static_cast<std::uint32_t>(g.pos.size());
        for (std::size_t i = 0; i < b.positions.size(); ++i) {
            const auto& p = b.positions[i];
            const auto& n = (*b.normals)[i];
            g.pos.push_back(glm::vec3(m * glm::vec4(p[0], p[1], p[2], 1)));
            // The inverse transpose keeps normals perpendicular to their faces even if m scales
            // unevenly, and the normalize removes the length that scaling would leave.
            g.nor.push_back(glm::normalize(glm::mat3(glm::inverseTranspose(m)) * glm::vec3(n[0], n[1], n[2])));
        }
        for (std::size_t t = 0; t + 2 < b.indices.size(); t += 3)
            tri(g, base + b.indices[t], base + b.indices[t + 1], base + b.indices[t + 2]);
    }
    void caixa(Cor cor, glm::vec3 c, glm::vec3 h) { caixa(cor, glm::mat4(1), c, h); }
    // A box between two corners.
    void bloco(Cor cor, glm::vec3 lo, glm::vec3 hi) { caixa(cor, (lo + hi) * 0.5f, (hi - lo) * 0.5f); }

    // A tube from a to b, radius ra at a and rb at b, closed at both ends unless `tampas` is
    // false (a band painted round a hull: closed, its ends would stand across the hull as
    // discs).
    void tubo(Cor cor, glm::vec3 a, glm::vec3 b, float ra, float rb, int lados = 14, bool tampas = true) {
        // a and b must differ: a zero-length axis cannot be normalised and would fill the tube
        // with NaN.
        const glm::vec3 d = glm::normalize(b - a);
        // The helper axis must not be parallel to d or the cross product vanishes. The plane's
        // fuselage runs along y, so d.y is 1 and x is taken instead.
        const glm::vec3 ref = std::fabs(d.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
        const glm::vec3 u = glm::normalize(glm::cross(ref, d)), v = glm::cross(d, u);
        Grupo& g = grupo(cor);
        const auto base = static_cast<std::uint32_t>(g.pos.size());
        // The loop runs one step past the last side, repeating the first pair of vertices, so the
        // side triangles need no wrap-around. Each step adds the a vertex, then the b vertex: 14
        // sides make 30 vertices, with a on even offsets and b on odd ones.
        for (int i = 0; i <= lados; ++i) {
            const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(lados);
            const glm::vec3 n = std::cos(t) * u + std::sin(t) * v;
            g.pos.push_back(a + ra * n);
            // The normal is purely radial even when ra and rb differ, so a cone is shaded as if it
            // were a straight tube.
            g.nor.push_back(n);
            g.pos.push_back(b + rb * n);
            g.nor.push_back(n);
        }
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(lados); ++i) {
            const std::uint32_t a0 = base + 2 * i, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
            tri(g, a0, a1, b1);
            tri(g, a0, b1, b0);
        }
        if (!tampas) return;
        // The caps get vertices of their own because their normals point along the axis; sharing
        // the side's vertices would smooth the shading over the rim. Here the ring has no repeated
        // vertex, so the fan closes with a modulo.
        for (const auto& [centro, r, n] : {std::tuple{a, ra, -d}, std::tuple{b, rb, d}}) {
            const auto c = static_cast<std::uint32_t>(g.pos.size());
            g.pos.push_back(centro);
            g.nor.push_back(n);
            for (int i = 0; i < lados; ++i) {
                const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(lados);
                g.pos.push_back(centro + r * (std::cos(t) * u + std::sin(t) * v));
                g.nor.push_back(n);
            }
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(lados); ++i)
                tri(g, c, c + 1 + i, c + 1 + (i + 1) % static_cast<std::uint32_t>(lados));
        }
    }

    // An ellipsoid of radii r about c, turned by m; `corte` (-1..1) cuts it below that
    // height of its unit sphere (0: the upper half, closed by a flat bottom).
    void elipsoide(Cor cor, const glm::mat4& m, glm::vec3 c, glm::vec3 r, float corte = -1, int aneis = 8,
                   int lados = 16) {
        Grupo& g = grupo(cor);
        const auto base = static_cast<std::uint32_t>(g.pos.size());
        // The cut height becomes the latitude of the lowest ring: -1 gives -90 degrees, the whole
        // ellipsoid; 0 gives the equator; 0.2 gives about 11.5 degrees. The clamp keeps asin
        // within its domain.
        const float f0 = std::asin(std::clamp(corte, -1.0f, 1.0f));
        const glm::mat3 nm = glm::mat3(glm::inverseTranspose(m));
        for (int i = 0; i <= aneis; ++i) {
            const float f = f0 + (kPi / 2 - f0) * static_cast<float>(i) / static_cast<float>(aneis);
            for (int k = 0; k <= lados; ++k) {
                const float l = 2 * kPi * static_cast<float>(k) / static_cast<float>(lados);
                const glm::vec3 s(std::cos(f) * std::cos(l), std::sin(f), std::cos(f) * std::sin(l));
                g.pos.push_back(glm::vec3(m * glm::vec4(c + r * s, 1)));
                // Dividing the unit-sphere point by the radii gives the ellipsoid's true normal
                // direction, where s alone would be wrong for unequal radii. No radius may be
                // zero.
                g.nor.push_back(glm::normalize(nm * (s / r)));
            }
        }
        // Each ring holds lados + 1 vertices, the last repeating the first, so adding `linha` to
        // an index reaches the same meridian one ring up. At a pole the ring shrinks to a point
        // and one triangle of each quad has practically no area.
        const auto linha = static_cast<std::uint32_t>(lados + 1);
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(aneis); ++i)
            for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(lados); ++k) {
                const std::uint32_t a = base + i * linha + k;
                tri(g, a, a + 1, a + linha + 1);
                tri(g, a, a + linha + 1, a + linha);
            }
        if (corte > -1) {   // the flat bottom
            const auto centro = static_cast<std::uint32_t>(g.pos.size());
            const glm::vec3 n = glm::normalize(nm * glm::vec3(0, -1, 0));
            g.pos.push_back(glm::vec3(m * glm::vec4(c + glm::vec3(0, r.y * corte, 0), 1)));
            g.nor.push_back(n);
            for (int k = 0; k < lados; ++k) {
                // The bottom reuses the positions of the lowest ring, the first lados vertices
                // after base, but as copies, since they need a downward normal. They are already
                // transformed by m and must not be transformed again.
                g.pos.push_back(g.pos[base + static_cast<std::uint32_t>(k)]);
                g.nor.push_back(n);
            }
            for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(lados); ++k)
                tri(g, centro, centro + 1 + k, centro + 1 + (k + 1) % static_cast<std::uint32_t>(lados));
        }
    }
    void elipsoide(Cor cor, glm::vec3 c, glm::vec3 r, float corte = -1) { elipsoide(cor, glm::mat4(1), c, r, corte); }

    // Everything built so far moved by m (no mirroring).
    void transformar(const glm::mat4& m) {
        // Only positions and normals change; the indices keep the winding tri() chose. A mirroring
        // matrix would reverse that winding against the normals, hence the restriction to turns
        // and moves.
        const glm::mat3 nm = glm::mat3(glm::inverseTranspose(m));
        for (Grupo& g : grupos) {
            for (auto& p : g.pos) p = glm::vec3(m * glm::vec4(p, 1));
            for (auto& n : g.nor) n = glm::normalize(nm * n);
        }
    }
    // Lying on the ground: the lowest point at y 0, centred on x and z.
    void assentar() {
        // The limits start inside out so that the first vertex replaces both. With no vertices
        // they stay that way, but then there is nothing to move either.
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        for (const Grupo& g : grupos)
            for (const auto& p : g.pos) {
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
        transformar(glm::translate(glm::mat4(1), glm::vec3(-(lo.x + hi.x) / 2, -lo.y, -(lo.z + hi.z) / 2)));
    }
    std::string bytes() const {
        std::vector<ParteTvx> partes;
        for (const Grupo& g : grupos) {
            ParteTvx p;
            // Parts are numbered in the order their colours first appeared, so reordering the
            // shapes in a builder can rename them.
            p.name = fmt::format("cor{}", partes.size());
            p.normals.emplace();
            for (std::size_t i = 0; i < g.pos.size(); ++i) {
                p.positions.push_back({g.pos[i].x, g.pos[i].y, g.pos[i].z});
                p.normals->push_back({g.nor[i].x, g.nor[i].y, g.nor[i].z});
            }
            p.indices = g.idx;
            // Indices count from 0, so 65535 vertices reach 65534 at most and still fit in 16
            // bits. The limit applies to each colour group, not to the whole mesh.
            p.i16 = g.pos.size() <= 65535;
            p.extra = {{"color", {g.cor.r, g.cor.g, g.cor.b}}, {"cull", 2}};
            partes.push_back(std::move(p));
        }
        return escrever_tvx(partes);
    }

private:
    struct Grupo {
        Cor cor;
        std::vector<glm::vec3> pos, nor;
        std::vector<std::uint32_t> idx;
    };
    std::vector<Grupo> grupos;

    // The reference points into `grupos` and may dangle once another colour is added. The shape
    // methods fetch it once and finish with it before the next shape starts.
    Grupo& grupo(Cor cor) {
        for (Grupo& g : grupos)
            if (g.cor == cor) return g;
        grupos.push_back({cor, {}, {}, {}});
        return grupos.back();
    }
    // Counter-clockwise seen from where the corners' normals point.
    static void tri(Grupo& g, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // All three vertices and their normals must already be in the group. For corners (0,0,0),
        // (1,0,0), (0,1,0) the cross product is (0,0,1); if the normals say (0,0,-1) the dot
        // product is -3 and b and c are swapped. A zero-area triangle gives 0 and is kept as it
        // came.
        const glm::vec3 f = glm::cross(g.pos[b] - g.pos[a], g.pos[c] - g.pos[a]);
        if (glm::dot(f, g.nor[a] + g.nor[b] + g.nor[c]) < 0) std::swap(b, c);
        g.idx.insert(g.idx.end(), {a, b, c});
    }
};

// Angles are in radians. In em(t) * girar(...) the turn applies first and the move second, so a
// shape built round the origin turns in place.
glm::mat4 girar(float ang, glm::vec3 eixo) { return glm::rotate(glm::mat4(1), ang, eixo); }
glm::mat4 em(glm::vec3 t) { return glm::translate(glm::mat4(1), t); }

const Cor kMetal = rgb(36, 37, 40), kMetalClaro = rgb(120, 122, 126), kCorMadeira = rgb(118, 72, 38),
          kLatao = rgb(196, 160, 72), kBranco = rgb(236, 236, 232), kVermelho = rgb(200, 30, 30), kVidro = rgb(30, 44, 70);

// ---- Weapons ----------------------------------------------------------------------------

// A gun built from its butt (x 0) to its muzzle (x = length), y up, then laid on its side.
Malha arma_no_chao(const ArmaRoyale& a) {
    // Positions along x are mostly fractions of L while heights and widths are fixed, so a longer
    // weapon is stretched along the barrel without getting thicker.
    Malha m;
    const float L = a.comprimento;
    const bool ouro = (a.forma & kOuro) != 0;
    const Cor corpo = rgb(a.cor), metal = ouro ? rgb(150, 116, 40) : kMetal;
    const Cor guarnicao = (a.forma & kMadeira) ? kCorMadeira : corpo;
    // Hangs the magazine below the receiver at x. A drum takes precedence over a curved shape and
    // ignores both length and width.
    auto pente_em = [&](float x, float comprimento, float largura) {
        if (a.forma & kTambor) {
            m.tubo(metal, {x, -0.07f, -0.03f}, {x, -0.07f, 0.03f}, 0.075f, 0.075f, 18);
            return;
        }
        if (a.forma & kCurvo) {
            // The curve is two boxes, the lower one tilted with its foot towards the muzzle. For a
            // length of 0.15, meio is 0.075: the upper box spans y -0.025 to -0.11 and the lower
            // is centred at -0.139, so they overlap and leave no gap at the bend.
            const float meio = comprimento / 2;
            m.caixa(metal, em({x, -0.03f - meio / 2, 0}), {0, 0, 0}, {largura, meio / 2 + 0.005f, 0.014f});
            m.caixa(metal, em({x + 0.025f, -0.03f - meio * 1.45f, 0}) * girar(0.35f, {0, 0, 1}), {0, 0, 0},
                    {largura, meio / 2, 0.014f});
            return;
        }
        m.caixa(metal, {x, -0.03f - comprimento / 2, 0}, {largura, comprimento / 2, 0.014f});
    };
    if (a.classe == ClasseRoyale::pistola) {
        m.bloco(corpo, {0, 0.012f, -0.014f}, {L, 0.05f, 0.014f});                      // slide
        m.bloco(metal, {0.25f * L, -0.005f, -0.012f}, {0.95f * L, 0.014f, 0.012f});    // frame
        m.caixa(metal, em({0.2f * L, -0.05f, 0}) * girar(0.28f, {0, 0, 1}), {0, 0, 0}, {0.017f, 0.052f, 0.015f});
        m.bloco(metal, {0.45f * L, -0.03f, -0.003f}, {0.52f * L, -0.005f, 0.003f});   // trigger guard
        m.tubo(metal, {L, 0.03f, 0}, {L + 0.006f, 0.03f, 0}, 0.007f, 0.007f, 10);
        m.bloco(metal, {0.9f * L, 0.05f, -0.003f}, {0.95f * L, 0.058f, 0.003f});       // front sight
    } else if (a.forma & kBullpup) {
        m.bloco(corpo, {0, -0.04f, -0.03f}, {0.68f * L, 0.05f, 0.03f});              // stock and receiver in one
        m.bloco(guarnicao, {0.68f * L, -0.02f, -0.028f}, {0.86f * L, 0.04f, 0.028f});
        m.tubo(metal, {0.86f * L, 0.015f, 0}, {L, 0.015f, 0}, 0.011f, 0.011f);
        m.caixa(corpo, em({0.55f * L, -0.08f, 0}) * girar(0.2f, {0, 0, 1}), {0, 0, 0}, {0.018f, 0.045f, 0.018f});
        // The magazine sits at a quarter of the length, behind the grip at 0.55 L, which is what
        // sets this layout apart from the one below.
        pente_em(0.25f * L, 0.14f, 0.024f);
        m.bloco(corpo, {0.35f * L, 0.05f, -0.012f}, {0.75f * L, 0.085f, 0.012f});    // carry handle
        if (ouro) m.bloco(kMetal, {0.4f * L, 0.085f, -0.01f}, {0.5f * L, 0.1f, 0.01f});
    } else {
        const bool precisao = a.classe == ClasseRoyale::precisao;
        // r0, r1 and h1 are the ends of the stock, receiver and handguard as fractions of L;
        // neighbouring parts share them and so stay joined. An ordinary rifle has its receiver
        // from 0.3 to 0.6 and handguard up to 0.82, leaving 0.18 L of bare barrel; a precision
        // rifle leaves 0.28 L.
        const float r0 = (a.forma & kSemCoronha) ? 0.2f : 0.3f, r1 = precisao ? 0.52f : 0.6f, h1 = precisao ? 0.72f : 0.82f;
        if (!(a.forma & kSemCoronha)) {
            m.bloco(guarnicao, {0, -0.07f, -0.022f}, {0.06f * L, 0.04f, 0.022f});       // butt
            m.bloco(guarnicao, {0.06f * L, -0.035f, -0.02f}, {r0 * L, 0.035f, 0.02f});
        } else {
            m.bloco(metal, {0.08f * L, -0.02f, -0.006f}, {r0 * L, 0.01f, 0.006f});      // a folded brace
        }
        m.bloco(corpo, {r0 * L, -0.025f, -0.028f}, {r1 * L, 0.05f, 0.028f});          // receiver
        m.bloco(guarnicao, {r1 * L, -0.015f, -0.03f}, {h1 * L, 0.038f, 0.03f});        // handguard
        // Item 105132 is singled out by its number: it gets a barrel as thick as a shotgun's, and
        // the muzzle brake below.
        const float cano = a.classe == ClasseRoyale::escopeta ? 0.016f : (a.item == 105132 ? 0.016f : 0.011f);
        m.tubo(metal, {h1 * L, 0.02f, 0}, {L, 0.02f, 0}, cano, cano);
        if (a.item == 105132) m.bloco(metal, {L - 0.06f, 0.0f, -0.03f}, {L, 0.04f, 0.03f});   // muzzle brake
        m.caixa(metal, em({(r0 + 0.04f) * L, -0.07f, 0}) * girar(0.3f, {0, 0, 1}), {0, 0, 0}, {0.018f, 0.05f, 0.018f});
        // A shotgun with a drum goes to the other branch, where pente_em draws the drum; otherwise
        // it would get both a tube and no visible drum.
        if (a.classe == ClasseRoyale::escopeta && !(a.forma & kTambor)) {
            m.tubo(metal, {r1 * L, -0.015f, 0}, {0.95f * L, -0.015f, 0}, 0.015f, 0.015f);   // the tube under the barrel
            m.bloco(corpo, {0.7f * L, -0.04f, -0.034f}, {0.85f * L, 0.005f, 0.034f});      // pump
        } else {
            pente_em((r0 + 0.12f) * L, a.classe == ClasseRoyale::precisao ? 0.07f : 0.15f, 0.024f);
        }
        if (a.forma & kLancador) m.tubo(metal, {r1 * L, -0.045f, 0}, {0.8f * L, -0.045f, 0}, 0.026f, 0.026f);
        if (a.forma & kFerrolho) {
            // The handle sticks out towards +z, the side that faces up once the gun is laid down,
            // so it stays visible on the ground.
            m.tubo(kMetalClaro, {(r0 + 0.1f) * L, 0.03f, 0.028f}, {(r0 + 0.1f) * L, 0.03f, 0.08f}, 0.006f, 0.006f, 8);
            m.elipsoide(kMetalClaro, {(r0 + 0.1f) * L, 0.03f, 0.085f}, glm::vec3(0.012f));
        }
        // The front sight stands on the end of the handguard and is left out when a scope is
        // fitted.
        if (!(a.forma & kLuneta)) m.bloco(metal, {(h1 - 0.02f) * L, 0.038f, -0.004f}, {h1 * L, 0.06f, 0.004f});
    }
    if (a.forma & kLuneta) {
        // Only the scope's position follows L; its size is fixed, the main tube being 0.3 long
        // whatever the gun.
        const float x0 = a.classe == ClasseRoyale::precisao ? 0.32f * L : 0.36f * L, x1 = x0 + 0.3f;
        m.tubo(kMetal, {x0, 0.1f, 0}, {x1, 0.1f, 0}, 0.02f, 0.02f);
        m.tubo(kMetal, {x0 - 0.04f, 0.1f, 0}, {x0, 0.1f, 0}, 0.026f, 0.02f);
        m.tubo(kMetal, {x1, 0.1f, 0}, {x1 + 0.06f, 0.1f, 0}, 0.02f, 0.03f);
        // The glass reaches 0.002 past the end of the flared tube, whose own closed end would
        // otherwise hide it, and its smaller radius leaves a dark rim round it.
        m.tubo(kVidro, {x1 + 0.06f, 0.1f, 0}, {x1 + 0.062f, 0.1f, 0}, 0.027f, 0.027f);
        // The mounts start at y 0.04, inside a receiver whose top is at 0.05, and end at 0.085,
        // inside the tube whose underside is at 0.08, so no gap shows.
        m.bloco(kMetal, {x0 + 0.04f, 0.04f, -0.01f}, {x0 + 0.07f, 0.085f, 0.01f});
        m.bloco(kMetal, {x1 - 0.07f, 0.04f, -0.01f}, {x1 - 0.04f, 0.085f, 0.01f});
    }
    // On its left side, the right side up.
    m.transformar(girar(-kPi / 2, {1, 0, 0}));
    // The turn sends +z to +y, so the lowest point is known only after it; settling the gun first
    // would leave it sunk or floating.
    m.assentar();
    return m;
}

// ---- Ammunition, grenades, the medical kit ------------------------------------------------

// A magazine lying flat along x: body, a band in the class's colour, cartridges on top.
void pente_deitado(Malha& m, float z, float comprimento, bool curvo, Cor faixa) {
    const glm::vec3 h(comprimento / 2, 0.014f, 0.022f);
    // The curved form is two overlapping halves. With a length of 0.2 the first spans x -0.103 to
    // 0.003, and the second is centred at 0.046 and turned towards -z.
    if (curvo) {
        m.caixa(kMetal, em({-comprimento / 4, h.y, z}), {0, 0, 0}, {comprimento / 4 + 0.003f, h.y, h.z});
        m.caixa(kMetal, em({comprimento / 4 - 0.004f, h.y, z - 0.012f}) * girar(0.3f, {0, 1, 0}), {0, 0, 0},
                {comprimento / 4, h.y, h.z});
    } else {
        m.caixa(kMetal, {0, h.y, z}, h);
    }
    // The band is 0.002 larger than the body in height and width, so its faces stand clear of the
    // metal instead of lying in the same plane and flickering.
    m.caixa(faixa, {-comprimento * 0.1f, h.y, z}, {0.012f, h.y + 0.002f, h.z + 0.002f});
    m.tubo(kLatao, {-comprimento / 2 - 0.02f, h.y, z}, {-comprimento / 2, h.y, z}, 0.006f, 0.008f, 8);
}

// The comparison is exact and case-sensitive. Any word other than \"Shotgun\" and \"Sniper\"
// yields a pair of magazines, and one that is also not \"Assault\", \"SMG\" or \"Pistol\" gets the
// yellow band and a length of 0.2.
Malha municao(std::string_view classe) {
    Malha m;
    if (classe == "Shotgun") {
        m.bloco(rgb(150, 108, 64), {-0.06f, 0, -0.045f}, {0.06f, 0.05f, 0.045f});   // a box of shells
        m.bloco(rgb(60, 40, 24), {-0.061f, 0.03f, -0.046f}, {0.061f, 0.038f, 0.046f});
        for (int i = 0; i < 3; ++i) {
            const float z = -0.03f + 0.03f * static_cast<float>(i);
            m.tubo(kVermelho, {0.07f, 0.011f, z}, {0.125f, 0.011f, z}, 0.0105f, 0.0105f, 10);
            m.tubo(kLatao, {0.125f, 0.011f, z}, {0.142f, 0.011f, z}, 0.011f, 0.011f, 10);
        }
    } else if (classe == "Sniper") {
        m.bloco(kMetal, {-0.05f, 0, -0.02f}, {0.05f, 0.028f, 0.02f});                // a five-round box
        m.bloco(kVermelho, {-0.01f, 0, -0.021f}, {0.01f, 0.03f, 0.021f});
        for (int i = 0; i < 3; ++i) {
            // The loose rounds lie beside the box at z 0.04, 0.058 and 0.076. Their centres are
            // one radius above the ground, so they rest on it, and the 0.018 spacing exceeds their
            // 0.013 diameter.
            const float z = 0.04f + 0.018f * static_cast<float>(i);
            m.tubo(kLatao, {-0.045f, 0.0065f, z}, {0.02f, 0.0065f, z}, 0.0065f, 0.0065f, 8);
            m.tubo(rgb(184, 100, 50), {0.02f, 0.0065f, z}, {0.045f, 0.0065f, z}, 0.005f, 0.001f, 8);
        }
    } else {
        const bool pistola = classe == "Pistol";
        const Cor faixa = classe == "Assault" ? rgb(120, 170, 60) : classe == "SMG" ? rgb(60, 130, 220) : rgb(230, 190, 40);
        const float comprimento = pistola ? 0.12f : classe == "SMG" ? 0.24f : 0.2f;
        // The two magazines lie 0.052 apart between centres; each is 0.044 wide, so straight ones
        // leave a gap of 0.008, or 0.004 between the bands.
        pente_deitado(m, -0.026f, comprimento, classe == "Assault", faixa);
        pente_deitado(m, 0.026f, comprimento, classe == "Assault", faixa);
    }
    m.assentar();
    return m;
}

Malha granada() {
    Malha m;
    const Cor oliva = rgb(76, 92, 56);
    m.elipsoide(oliva, {0, 0, 0}, {0.05f, 0.034f, 0.034f});
    // Thin discs slightly wider than the body, 0.035 against 0.034, so only their edges show, as
    // grooves round it.
    for (float x : {-0.02f, 0.0f, 0.02f}) m.tubo(escurecer(oliva, 0.7f), {x - 0.002f, 0, 0}, {x + 0.002f, 0, 0}, 0.035f, 0.035f, 14);
    m.tubo(kMetalClaro, {0.045f, 0, 0}, {0.075f, 0, 0}, 0.012f, 0.012f, 10);           // fuse
    m.bloco(kMetalClaro, {-0.02f, 0.03f, -0.006f}, {0.07f, 0.036f, 0.006f});           // spoon
    m.tubo(kMetalClaro, {0.065f, -0.002f, 0.012f}, {0.065f, 0.002f, 0.012f}, 0.012f, 0.012f, 10);   // pin ring
    m.assentar();
    return m;
}

Malha fumaca() {
    Malha m;
    const Cor lata = rgb(120, 128, 120);
    m.tubo(lata, {-0.07f, 0, 0}, {0.07f, 0, 0}, 0.031f, 0.031f, 16);
    // The band clears the can by only 0.0005, so both need the same 16 sides: with matching
    // corners one polygon nests in the other, while a different count would let the can's corners
    // poke through.
    m.tubo(kBranco, {-0.02f, 0, 0}, {0.02f, 0, 0}, 0.0315f, 0.0315f, 16);
    m.tubo(kMetalClaro, {0.07f, 0, 0}, {0.09f, 0, 0}, 0.012f, 0.012f, 10);
    m.bloco(kMetalClaro, {-0.03f, 0.03f, -0.006f}, {0.085f, 0.036f, 0.006f});
    m.assentar();
    return m;
}

Malha kit_medico() {
    Malha m;
    m.bloco(kBranco, {-0.2f, 0, -0.14f}, {0.2f, 0.13f, 0.14f});
    m.bloco(rgb(90, 92, 96), {-0.202f, 0.095f, -0.142f}, {0.202f, 0.102f, 0.142f});      // the lid's seam
    // The two bars overlap in the middle with their tops at the same height, which does not show
    // because they share a colour.
    m.bloco(kVermelho, {-0.09f, 0.13f, -0.025f}, {0.09f, 0.134f, 0.025f});               // the cross
    m.bloco(kVermelho, {-0.025f, 0.13f, -0.09f}, {0.025f, 0.134f, 0.09f});
    m.bloco(kVermelho, {-0.025f, 0.04f, 0.14f}, {0.025f, 0.09f, 0.143f});
    m.bloco(rgb(60, 62, 66), {-0.07f, 0.055f, -0.16f}, {0.07f, 0.07f, -0.148f});         // handle
    // These two posts bridge the gap between the box's wall at z -0.14 and the grip, which starts
    // at -0.148.
    m.bloco(rgb(60, 62, 66), {-0.07f, 0.04f, -0.15f}, {-0.055f, 0.07f, -0.14f});
    m.bloco(rgb(60, 62, 66), {0.055f, 0.04f, -0.15f}, {0.07f, 0.07f, -0.14f});
    m.assentar();
    return m;
}

// ---- Armour, tinted by level ---------------------------------------------------------------

Cor tinta(int nivel) {
    // Gold covers level 4 and also any number outside 1 to 3.
    switch (nivel) {
        case 1: return rgb(150, 136, 100);   // sand
        case 2: return rgb(82, 104, 62);     // olive
        case 3: return rgb(54, 70, 104);     // steel blue
        default: return rgb(190, 148, 52);   // gold
    }
}

Malha capacete(int nivel) {
    Malha m;
    const Cor c = tinta(nivel), borda = escurecer(c, 0.6f);
    // The cut at 0 keeps the upper half and closes it with a flat bottom. The front faces -z: the
    // mount and visor go there and the stripes on +z.
    m.elipsoide(c, {0, 0, 0}, {0.125f, 0.135f, 0.145f}, 0.0f);
    m.tubo(borda, {0, 0, 0}, {0, 0.014f, 0}, 0.132f, 0.128f, 20);          // rim
    // Equipment accumulates: a higher level keeps what the lower ones have and adds to it.
    if (nivel >= 2) {
        m.bloco(kMetal, {-0.134f, 0.03f, -0.06f}, {-0.118f, 0.05f, 0.06f});   // rails
        m.bloco(kMetal, {0.118f, 0.03f, -0.06f}, {0.134f, 0.05f, 0.06f});
    }
    if (nivel >= 3) {
        m.bloco(kMetal, {-0.03f, 0.07f, -0.15f}, {0.03f, 0.1f, -0.12f});     // a mount in front
        m.tubo(kMetal, {-0.14f, 0.0f, 0.01f}, {-0.12f, 0.0f, 0.01f}, 0.045f, 0.045f, 14);   // ear cups
        m.tubo(kMetal, {0.12f, 0.0f, 0.01f}, {0.14f, 0.0f, 0.01f}, 0.045f, 0.045f, 14);
    }
    if (nivel >= 4)   // a visor over the front
        m.elipsoide(kVidro, girar(-0.4f, {1, 0, 0}), {0, 0.02f, -0.06f}, {0.118f, 0.09f, 0.1f}, 0.2f);
    for (int i = 0; i < nivel; ++i) {   // one stripe a level at the back
        // Centres the row of stripes whatever their number: level 2 puts them at x -0.015 and
        // 0.015, level 3 at -0.03, 0 and 0.03.
        const float x = -0.03f * static_cast<float>(nivel - 1) / 2 + 0.03f * static_cast<float>(i);
        m.bloco(kBranco, {x - 0.008f, 0.05f, 0.133f}, {x + 0.008f, 0.1f, 0.142f});
    }
    m.assentar();
    return m;
}

Malha colete(int nivel) {
    Malha m;
    const Cor c = tinta(nivel), escuro = escurecer(c, 0.65f);
    // The vest is modelled already lying on its back: y is its thickness, the shoulders point to
    // -z and the waist to +z, so no turn is needed before settling.
    m.bloco(escuro, {-0.23f, 0, -0.27f}, {0.23f, 0.03f, 0.27f});                    // back panel
    m.bloco(c, {-0.21f, 0.03f, -0.25f}, {0.21f, 0.08f, 0.25f});                     // front plate
    m.bloco(escuro, {-0.17f, 0.03f, -0.36f}, {-0.09f, 0.06f, -0.25f});             // shoulder straps
    m.bloco(escuro, {0.09f, 0.03f, -0.36f}, {0.17f, 0.06f, -0.25f});
    if (nivel >= 2)
        for (int i = 0; i < 3; ++i) {   // magazine pouches
            const float x = -0.12f + 0.12f * static_cast<float>(i);
            m.bloco(escuro, {x - 0.05f, 0.08f, 0.02f}, {x + 0.05f, 0.125f, 0.2f});
        }
    if (nivel >= 3) {   // side armour
        m.bloco(escuro, {-0.3f, 0, -0.15f}, {-0.23f, 0.05f, 0.15f});
        m.bloco(escuro, {0.23f, 0, -0.15f}, {0.3f, 0.05f, 0.15f});
    }
    if (nivel >= 4) {   // collar and a groin flap
        m.bloco(c, {-0.16f, 0.08f, -0.28f}, {0.16f, 0.12f, -0.22f});
        m.bloco(c, {-0.09f, 0.03f, 0.25f}, {0.09f, 0.07f, 0.38f});
    }
    for (int i = 0; i < nivel; ++i) {   // one stripe a level on the chest
        const float x = -0.035f * static_cast<float>(nivel - 1) / 2 + 0.035f * static_cast<float>(i);
        // The stripes stop at z -0.1, clear of the pouches that begin at 0.02, and start at -0.2,
        // clear of the collar that ends at -0.22.
        m.bloco(kBranco, {x - 0.01f, 0.08f, -0.2f}, {x + 0.01f, 0.085f, -0.1f});
    }
    // Centring depends on the level, since the groin flap lengthens the vest: level 1 spans z
    // -0.36 to 0.27 and moves by 0.045, level 4 reaches 0.38 and moves by -0.01.
    m.assentar();
    return m;
}

// ---- The plane -----------------------------------------------------------------------------

// A high-winged four-engined transport, z up, nose along +y, span along x.
Malha aviao() {
    Malha m;
    const Cor casco = rgb(110, 122, 104), asa = rgb(92, 102, 88), escuro = rgb(40, 42, 44), faixa = rgb(180, 40, 36);
    m.tubo(casco, {0, -11, 0}, {0, 10, 0}, 2.1f, 2.1f, 24);                                       // fuselage
    m.elipsoide(casco, girar(0, {0, 0, 1}), {0, 10, -0.2f}, {2.1f, 3.6f, 1.9f});                  // nose (y is its long axis)
    m.tubo(casco, {0, -11, 0}, {0, -18, 1.3f}, 2.1f, 0.5f, 24);                                   // tail cone, rising
    // Left open at the ends, and 0.02 wider than the fuselage so that it shows over it.
    m.tubo(faixa, {0, 2.5f, 0}, {0, 3.3f, 0}, 2.12f, 2.12f, 24, false);                           // a red band
    for (float x : {-0.55f, 0.55f}) m.caixa(kVidro, em({x, 11.4f, 1.35f}) * girar(0.5f, {1, 0, 0}), {0, 0, 0}, {0.45f, 0.5f, 0.25f});
    // Windows fall at y -8, -5.5, -3, -0.5, 2, 4.5 and 7. The red band from 2.5 to 3.3 lies
    // between two of them; moving either means checking that they still miss each other.
    for (float y = -8; y < 8; y += 2.5f)   // side windows
        for (float x : {-2.08f, 2.08f}) m.bloco(kVidro, {x - 0.04f, y - 0.3f, 0.4f}, {x + 0.04f, y + 0.3f, 0.9f});
    // Wings on top of the fuselage, thinner and narrower to the tips.
    m.bloco(asa, {-8, -1.2f, 1.7f}, {8, 3.4f, 2.3f});
    // The two sides are made by changing the sign of x, not with a mirroring matrix, which
    // transformed shapes do not allow for. The outer panel runs from 8, where the centre section
    // ends, to 19, and the chord narrows from 4.6 to 4.0 and then 3.2 at the tip.
    for (float s : {-1.0f, 1.0f}) {
        m.caixa(asa, em({s * 13.5f, 0.9f, 2.0f}), {0, 0, 0}, {5.5f, 2.0f, 0.25f});
        m.caixa(asa, em({s * 19.0f, 0.7f, 2.0f}), {0, 0, 0}, {0.2f, 1.6f, 0.22f});
        for (float x : {6.5f, 12.0f}) {   // engines under the wing, propellers in front
            m.tubo(escuro, {s * x, -2.0f, 1.2f}, {s * x, 4.6f, 1.2f}, 0.75f, 0.6f, 16);
            // A cowling in the fuselage's colour over the middle of the dark nacelle, which stays
            // visible at both ends.
            m.tubo(casco, {s * x, 0.5f, 1.2f}, {s * x, 4.3f, 1.2f}, 0.8f, 0.7f, 16);
            m.elipsoide(escuro, {s * x, 4.9f, 1.2f}, {0.3f, 0.5f, 0.3f});
            // Two crossed bars make four blades, turned about y, the direction of flight. They
            // reach 2.0 from the hub and the engines are 5.5 apart, so neighbouring propellers do
            // not touch.
            m.caixa(escuro, em({s * x, 4.9f, 1.2f}) * girar(0.3f, {0, 1, 0}), {0, 0, 0}, {2.0f, 0.08f, 0.18f});
            m.caixa(escuro, em({s * x, 4.9f, 1.2f}) * girar(0.3f + kPi / 2, {0, 1, 0}), {0, 0, 0}, {2.0f, 0.08f, 0.18f});
        }
    }
    m.bloco(asa, {-7, -18.2f, 1.0f}, {7, -15.6f, 1.35f});                                    // tailplane
    m.caixa(asa, em({0, -16.2f, 4.4f}) * girar(-0.35f, {1, 0, 0}), {0, 0, 0}, {0.18f, 1.7f, 3.2f});   // fin
    m.bloco(faixa, {-0.2f, -17.4f, 6.2f}, {0.2f, -16.3f, 7.1f});
    for (float x : {-2.2f, 2.2f}) m.bloco(escuro, {x - 0.6f, -3.0f, -2.1f}, {x + 0.6f, 2.0f, -1.2f});   // gear pods
    // Returned without assentar(), which takes y as height: here y is the length, so it would lay
    // the tail at 0 instead of the belly. The origin stays on the fuselage's axis.
    return m;
}

}  // namespace

// Builds the whole set in memory, as pairs of asset path and file contents; nothing is written
// here.
std::vector<std::pair<std::string, std::string>> modelos_royale() {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string p = PREFIXO_ROYALE;
    // The same word names the file and selects the shape in municao(), so the spelling must match
    // in both.
    for (const char* classe : {"Assault", "SMG", "Sniper", "Shotgun", "Pistol"})
        out.emplace_back(fmt::format("{}Magazine/Magazine_{}_BRMode_Drop.q8s", p, classe), municao(classe).bytes());
    out.emplace_back(p + "Grenade/K-400_BRMode_Drop.q8s", granada().bytes());
    out.emplace_back(p + "Grenade/SmokeGrenade_BRMode_Drop.q8s", fumaca().bytes());
    out.emplace_back(p + "HP_Box_Drop/HP_Box_Drop.q8s", kit_medico().bytes());
    for (int n = 1; n <= 4; ++n) {
        // Levels 2 and 3 take the upper-case extension and 1 and 4 the lower-case one; the level
        // appears in both the folder and the file name.
        out.emplace_back(fmt::format("{0}A_H_Helmet_BRMode_LV{1}_Drop/A_H_Helmet_BRMode_LV{1}_Drop.{2}", p, n,
                                     n == 2 || n == 3 ? "Q8S" : "q8s"),
                         capacete(n).bytes());
        out.emplace_back(fmt::format("{0}Vest_BRMode_LV{1}_Drop/Vest_BRMode_LV{1}_Drop.q8s", p, n), colete(n).bytes());
    }
    for (const ArmaRoyale& a : ARMAS_ROYALE) out.emplace_back(caminho_queda(a), arma_no_chao(a).bytes());
    out.emplace_back(AVIAO_ROYALE, aviao().bytes());
    return out;
}

std::expected<void, std::string> gerar_modelos_royale(const std::filesystem::path& dir) {
    // Stops at the first failed write and hands its error back; files written before it are not
    // removed here.
    for (const auto& [caminho, bytes] : modelos_royale())
        if (auto ok = escrever_asset(dir, "mesh", {{"path", caminho}, {"rs", "1"}}, bytes); !ok) return ok;
    return {};
}

}  // namespace pacote
