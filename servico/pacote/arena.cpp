/*
 * Builds seven small 3D models out of quads, triangles and boxes and writes them as .tvx files.
 * `Forma` gathers the geometry of one part; the shape helpers fill it, and one function per model
 * collects the finished parts and hands them to `escrever_tvx`. The world, hero and hit models
 * repeat the same floor, walls, steps, ramp and ceiling slab, so a shape moved in one has to move
 * in all three. `gerar_arena` drives the building and writing; the prop and spawn lists are fixed
 * tables that it doesn't read.
 */
#include "arena.hpp"

#include <cmath>

#include "nucleo/lib.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;

// Accumulates quads and boxes into one part (normals and planar uv per face).
struct Forma {
    // Faces share no vertices, so each keeps its own flat normal and uv: a box costs 24 vertices
    // and 36 indices. Positions, normals and uv must stay the same length.
    ParteTvx p;

    // Both streams are optional in the part; they are created here because `quad` and `tri` write
    // through them without checking.
    explicit Forma(std::string name, lib::Json extra = lib::Json::object()) {
        p.name = std::move(name);
        p.normals.emplace();
        p.uv.emplace();
        p.extra = std::move(extra);
    }
    // a, b, c, d counter-clockwise seen from the side `n` points to.
    Forma& quad(V3 a, V3 b, V3 c, V3 d, V3 n) {
        // Taken before the pushes, so the indices count from the part's current end: a second quad
        // gets 4, 5, 6 and 4, 6, 7.
        auto base = static_cast<std::uint32_t>(p.positions.size());
        for (const V3& v : {a, b, c, d}) {
            p.positions.push_back(v);
            p.normals->push_back(n);
        }
        p.uv->insert(p.uv->end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        p.indices.insert(p.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        return *this;
    }
    // Same winding rule as `quad`.
    Forma& tri(V3 a, V3 b, V3 c, V3 n) {
        auto base = static_cast<std::uint32_t>(p.positions.size());
        for (const V3& v : {a, b, c}) {
            p.positions.push_back(v);
            p.normals->push_back(n);
        }
        p.uv->insert(p.uv->end(), {{0, 0}, {1, 0}, {1, 1}});
        p.indices.insert(p.indices.end(), {base, base + 1, base + 2});
        return *this;
    }
    // An axis-aligned box with outward faces.
    Forma& box(V3 lo, V3 hi) {
        // `lo` must be the smaller corner on every axis; with one axis swapped the faces would be
        // wound inwards.
        const auto [x0, y0, z0] = lo;
        const auto [x1, y1, z1] = hi;
        quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0, 1, 0});   // top
        quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});  // bottom
        quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
        quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {0, 0, -1});
        quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {1, 0, 0});
        quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0});
        return *this;
    }
    // Returns the shape so that it can be chained before `fim`. `chao` and `paredes` take the same
    // key through their `extra` argument instead.
    Forma& colisao() {
        p.extra["collision"] = true;
        return *this;
    }
    // Moves the part out, so a `Forma` serves for one part and is spent after this call.
    ParteTvx fim() { return std::move(p); }
};

// nlohmann turns a list of pairs that start with a string into an object, so this is {"tex": name}
// and not an array.
lib::Json tex(const char* name) { return {{"tex", name}}; }

// Floor in 5 m squares, lightmap coordinates over the whole square.
ParteTvx chao(std::string name, lib::Json extra) {
    Forma f(std::move(name), std::move(extra));
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            // `i` steps along x and `k` along z; the last square starts at 15 and ends at 20.
            const float x0 = -20.0f + 5.0f * i, z0 = -20.0f + 5.0f * k;
            f.quad({x0, 0, z0}, {x0, 0, z0 + 5}, {x0 + 5, 0, z0 + 5}, {x0 + 5, 0, z0}, {0, 1, 0});
        }
    f.p.uv2.emplace();
    // Maps -20..20 to 0..1, so x = -15 gives 0.125. It reads the finished positions, hence after
    // the loop and before `fim` moves them out.
    for (const auto& v : f.p.positions) f.p.uv2->push_back({(v[0] + 20) / 40, (v[2] + 20) / 40});
    return f.fim();
}

// The two walls across z take the full 40 m and the other two fit between them, so the corners
// don't overlap.
ParteTvx paredes(std::string name, lib::Json extra) {
    Forma f(std::move(name), std::move(extra));
    f.box({-20, 0, -20}, {20, 4, -19.5f});
    f.box({-20, 0, 19.5f}, {20, 4, 20});
    f.box({-20, 0, -19.5f}, {-19.5f, 4, 19.5f});
    f.box({19.5f, 0, -19.5f}, {20, 4, 19.5f});
    return f.fim();
}

// Both steps as one part for the collision models. `mundo` draws the same boxes as two parts, with
// the numbers written out again.
void degraus(Forma& f) {
    f.box({4, 0, -12}, {8, 0.3f, -8});
    f.box({4, 0, -6}, {8, 0.5f, -2});
}

// Rises along +x at 60 degrees: 2 m across, 2 x tan(60) high.
void rampa(Forma& f) {
    // `h` is about 3.46. The slope runs along (0.5, 0.866), so (-c, s) = (-0.866, 0.5) is the unit
    // normal at right angles to it.
    const float h = 2.0f * std::sqrt(3.0f), s = 0.5f, c = std::sqrt(3.0f) / 2;
    f.quad({-12, 0, -12}, {-12, 0, -8}, {-10, h, -8}, {-10, h, -12}, {-c, s, 0});
    // The upright back and two triangular sides close the ramp; it has no underside, which would
    // lie in the floor plane.
    f.quad({-10, 0, -8}, {-10, 0, -12}, {-10, h, -12}, {-10, h, -8}, {1, 0, 0});
    f.tri({-12, 0, -8}, {-10, 0, -8}, {-10, h, -8}, {0, 0, 1});
    f.tri({-10, 0, -12}, {-12, 0, -12}, {-10, h, -12}, {0, 0, -1});
}

// Wound to face up, 20 m below the playing floor and reaching far outside the walls on all sides.
void horizonte(Forma& f) { f.tri({-150, -20, -150}, {0, -20, 250}, {150, -20, -150}, {0, 1, 0}); }

std::string mundo() {
    std::vector<ParteTvx> partes;
    lib::Json chao_extra = tex("arena/chao.png");
    chao_extra["lux"] = "arena/chao_lm.png";
    auto c = chao("chao", chao_extra);
    // The floor has 64 squares of 4 vertices, so its highest index is 255 and 16 bits are enough.
    // The other two models leave these flags at their defaults.
    c.quantizar_pos = c.quantizar_uv = true;
    c.i16 = true;
    partes.push_back(std::move(c));
    partes.push_back(paredes("paredes", tex("arena/parede.png")));
    Forma d30("degrau_30", tex("arena/degrau.png"));
    d30.box({4, 0, -12}, {8, 0.3f, -8});
    partes.push_back(d30.fim());
    Forma d50("degrau_50", tex("arena/degrau.png"));
    d50.box({4, 0, -6}, {8, 0.5f, -2});
    partes.push_back(d50.fim());
    Forma r("rampa", tex("arena/degrau.png"));
    rampa(r);
    partes.push_back(r.fim());
    Forma t("teto", tex("arena/parede.png"));
    t.box({-6, 2.2f, 8}, {-2, 2.4f, 12});
    partes.push_back(t.fim());
    Forma luz("VolumeLight_01", {{"tex", "arena/luz.png"}, {"alpha", true}, {"blend", true}, {"cull", 0}});
    luz.box({0, 0, 14}, {1, 3, 15});
    partes.push_back(luz.fim());
    Forma lamp("lampada", {{"tex", "arena/parede.png"}, {"cd", 90.0}, {"color", {1.5, 1.4, 1.0}}});
    lamp.box({10, 2, 10}, {10.5f, 2.5f, 10.5f});
    partes.push_back(lamp.fim());
    Forma hz("horizonte", tex("arena/chao.png"));
    horizonte(hz);
    partes.push_back(hz.fim());
    Forma col("colisao_mundo");
    col.box({15, 0, 15}, {16, 2, 16}).colisao();
    partes.push_back(col.fim());
    return escrever_tvx(partes);
}

std::string heroi() {
    std::vector<ParteTvx> partes;
    auto c = chao("heroi_chao", {{"collision", true}});
    // `chao` always makes the lightmap stream; this floor names no lightmap, so the stream is
    // dropped.
    c.uv2.reset();
    partes.push_back(std::move(c));
    partes.push_back(paredes("heroi_paredes", {{"collision", true}}));
    Forma d("heroi_degraus");
    degraus(d);
    partes.push_back(d.colisao().fim());
    Forma r("heroi_rampa");
    rampa(r);
    partes.push_back(r.colisao().fim());
    Forma t("heroi_teto");
    t.box({-6, 2.2f, 8}, {-2, 2.4f, 12});
    partes.push_back(t.colisao().fim());
    Forma hz("heroi_horizonte");
    horizonte(hz);
    partes.push_back(hz.colisao().fim());
    // It carries the same collision key as the real ground, so only the ending of its name tells
    // it apart.
    Forma morte("queda__DeathObject");
    morte.box({-2, 0, -2}, {2, 0.1f, 2});
    partes.push_back(morte.colisao().fim());
    Forma vis("heroi_visual");
    vis.box({-1, 0, -1}, {1, 1, 1});
    partes.push_back(vis.fim());
    return escrever_tvx(partes);
}

std::string acerto() {
    std::vector<ParteTvx> partes;
    // The terrain number travels inside the part name; the extra keys say nothing of it.
    auto c = chao("chao terrain:1", {{"collision", true}});
    c.uv2.reset();
    partes.push_back(std::move(c));
    partes.push_back(paredes("paredes terrain:2", {{"collision", true}}));
    Forma arbusto("arbusto terrain:11");
    arbusto.box({12, 0, -14}, {14, 1.5f, -12});
    partes.push_back(arbusto.colisao().fim());
    Forma pedra("pedra terrain:17");
    pedra.box({-14, 0, 12}, {-12, 1, 14});
    partes.push_back(pedra.colisao().fim());
    // Thrown things fly on this model: it has the ramp, the steps and the ceiling too.
    Forma degraus_a("degraus_acerto");
    degraus(degraus_a);
    partes.push_back(degraus_a.colisao().fim());
    Forma rampa_a("rampa_acerto");
    rampa(rampa_a);
    partes.push_back(rampa_a.colisao().fim());
    Forma teto_a("teto_acerto");
    teto_a.box({-6, 2.2f, 8}, {-2, 2.4f, 12});
    partes.push_back(teto_a.colisao().fim());
    Forma galhos("galhos,leaf_a");
    galhos.box({12, 2, 12}, {14, 3, 14});
    partes.push_back(galhos.colisao().fim());
    Forma morte("x__deathobject terrain:5");
    morte.box({-2, 0, -2}, {2, 0.1f, 2});
    partes.push_back(morte.colisao().fim());
    Forma vis("acerto_visual");
    vis.box({-1, 0, -1}, {1, 1, 1});
    partes.push_back(vis.fim());
    return escrever_tvx(partes);
}

// The drawn and the collision box are equal but separate parts, so the material keys stay off the
// collision one. The origin is at the middle of the base: placed at y = 0, the pane stands on the
// floor.
std::string vidro() {
    Forma f("vidro", {{"tex", "arena/vidro.png"}, {"alpha", true}, {"blend", true}, {"cull", 0}});
    f.box({-1, 0, -0.025f}, {1, 2, 0.025f});
    Forma col("vidro_col");
    col.box({-1, 0, -0.025f}, {1, 2, 0.025f});
    return escrever_tvx({f.fim(), col.colisao().fim()});
}

std::string caixa() {
    Forma f("caixa", tex("arena/caixa.png"));
    f.box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    Forma col("caixa_col");
    col.box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    return escrever_tvx({f.fim(), col.colisao().fim()});
}

// Wider and lower than the whole crate (1.2 m by 0.3 m), and with no collision part.
std::string caixa_quebrada() {
    Forma f("caixa_quebrada", tex("arena/caixa.png"));
    f.box({-0.6f, 0, -0.6f}, {0.6f, 0.3f, 0.6f});
    return escrever_tvx({f.fim()});
}

// A box seen from inside: the faces of an outward box with their order reversed.
std::string ceu() {
    Forma f("ceu", {{"tex", "arena/ceu.png"}, {"cull", 0}});
    f.box({-200, -150, -200}, {200, 250, 200});
    // Swapping the last two corners of each triangle turns its winding round; the normals are
    // negated below to agree with it.
    for (std::size_t i = 0; i + 2 < f.p.indices.size(); i += 3) std::swap(f.p.indices[i + 1], f.p.indices[i + 2]);
    for (auto& n : *f.p.normals)
        for (auto& v : n) v = -v;
    return escrever_tvx({f.fim()});
}

}  // namespace

const std::vector<PropArena>& props_arena() {
    static const std::vector<PropArena> props = {
        {"arena/vidro", 0, 0, -15, 0, true},
        {"arena/caixa", -4, 0, -15, 0.5f, true},
        {"arena/caixa", 8, 0, 14, 0, true},
    };
    return props;
}

const std::vector<SpawnArena>& spawns_arena() {
    static const std::vector<SpawnArena> spawns = [] {
        std::vector<SpawnArena> s;
        // Team 0 fills the first eight places and team 1 the last eight, at x = -14, -10 and so on
        // to 14.
        for (int team = 0; team < 2; ++team)
            for (int i = 0; i < 8; ++i)
                s.push_back({-14.0f + 4.0f * i, 0, team == 0 ? 17.0f : -18.0f,
                             team == 0 ? 0.0f : 3.14159265f, team});
        return s;
    }();
    return spawns;
}

std::expected<void, std::string> gerar_arena(const std::filesystem::path& dir) {
    const auto pasta = dir / "arena";
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec) return std::unexpected("nao foi possivel criar " + pasta.string());
    // Every model is built in memory before the first write. A failed write returns at once and
    // leaves the files already written in place.
    const std::pair<const char*, std::string> arquivos[] = {
        {"mundo.tvx", mundo()}, {"heroi.tvx", heroi()},   {"acerto.tvx", acerto()},
        {"vidro.tvx", vidro()}, {"caixa.tvx", caixa()},   {"caixa_quebrada.tvx", caixa_quebrada()},
        {"ceu.tvx", ceu()},
    };
    for (const auto& [nome, bytes] : arquivos)
        if (auto r = lib::write_file_atomic(pasta / nome, bytes); !r) return r;
    return {};
}

}  // namespace pacote
