/*
 * Draws each stage seen from above and collects the numbers that place a world point on its
 * picture. A stage document leads to its models, which `juntar` flattens into world-space
 * triangles; `desenhar` keeps the topmost surface under each of a fine grid of samples, then
 * colours and averages them into pixels. Bomb sites are painted last, over the finished picture,
 * using the placement carried in `Desenho`. Stage documents and meshes are read back from the pack
 * folder, so they must already be written there.
 */
#include "minimapa.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "desenho.hpp"
#include "formatos/tvx.hpp"
#include "hud.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"

namespace pacote {

using namespace desenho;

namespace {

// Stage codes looked at, in this order; a later code whose document is the same as an
// earlier one's shares its picture.
const char* const CODIGOS[] = {"arena",      "porto_cv3",  "patio",      "Library", "Warehouse",
                               "DinoValley", "DinoCanyon", "DinoTemple", "Downtown", "cidade"};

// Samples per pixel along each axis.
constexpr int AMOSTRAS = 4;

// The class picks a sample's colour, and a change of class between neighbouring samples draws an
// outline even where the heights agree.
enum class Classe : std::uint8_t { Nada, Chao, Suspenso, Prop, Vidro };

// Corners are in world metres with y up, already moved by the model's transform.
struct Triangulo {
    std::array<glm::vec3, 3> v;
    Classe classe;
};

// A missing file and an unparsable one both give nullopt. For the world model that drops the whole
// picture; for a prop it drops that prop alone.
std::optional<tvx::Model> modelo(const std::filesystem::path& dir, const std::string& path) {
    // The plain query's copy, else the one a world model is written under alone (the old
    // city's).
    auto bytes = lib::read_file(dir / caminho_asset("mesh", {{"path", path}}));
    if (!bytes) bytes = lib::read_file(dir / caminho_asset("mesh", {{"path", path}, {"rs", "1"}}));
    if (!bytes) return std::nullopt;
    auto m = tvx::parse_model(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!m) return std::nullopt;
    return std::move(*m);
}

// Drawn parts only: no collision parts, no light volumes, nothing below the floor (the
// horizon).
void juntar(const tvx::Model& m, const glm::mat4& para_mundo, bool prop, std::vector<Triangulo>& out) {
    for (const auto& p : m.parts) {
        if (p.collision || lib::to_lower(p.name).starts_with("volumelight")) continue;
        // Lowest world height of the whole part, which decides floor or overhead for all its
        // triangles together. A wall from 0 to 5 m stays `Chao` because it stands on the ground; a
        // roof slab from 3 to 3.2 m becomes `Suspenso`.
        float base = std::numeric_limits<float>::max();
        std::vector<glm::vec3> pos;
        for (const auto& v : p.positions) {
            pos.push_back(glm::vec3(para_mundo * glm::vec4(v[0], v[1], v[2], 1)));
            base = std::min(base, pos.back().y);
        }
        const Classe classe = prop ? (p.alpha && p.blend ? Classe::Vidro : Classe::Prop)
                                   : (base > 1.0f ? Classe::Suspenso : Classe::Chao);
        // A trailing group of fewer than three indices is ignored.
        for (std::size_t i = 0; i + 2 < p.indices.size(); i += 3) {
            Triangulo t{};
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                const auto idx = p.indices[i + k];
                // An index past the part's vertices discards its triangle instead of reading
                // outside `pos`.
                if (idx >= pos.size())
                    ok = false;
                else
                    t.v[k] = pos[idx];
            }
            // The highest corner decides: a slope from -5 m up to 0 is kept, a plane wholly under
            // -1 m is not.
            if (!ok || std::max({t.v[0].y, t.v[1].y, t.v[2].y}) < -1.0f) continue;
            t.classe = classe;
            out.push_back(t);
        }
    }
}

// Starting at minus infinity lets the first surface over a sample win whatever its height,
// negative ones included.
struct Amostra {
    float altura = -std::numeric_limits<float>::infinity();
    Classe classe = Classe::Nada;
};

// (cx, cy) is the pixel where the world's origin falls. It may lie outside the picture when the
// map doesn't surround the origin.
struct Desenho {
    Tela tela;
    float cx, cy;
    float r;   // pixels per metre
};

Cor cor_da_amostra(const Amostra& a, float x, float z, int sx, int sy) {
    switch (a.classe) {
        case Classe::Nada:
            return {0, 0, 0, 0};
        case Classe::Prop:
            return rgb(170, 128, 70);
        case Classe::Vidro:
            return rgb(120, 204, 236);
        case Classe::Suspenso:
            // Diagonal stripes, light for 2 pixels of every 6. Dividing by `AMOSTRAS` first keeps
            // the width in pixels: sx + sy = 24 gives 6, remainder 0, light; 20 gives 5, dark.
            return ((sx + sy) / AMOSTRAS) % 6 < 2 ? rgb(128, 138, 158) : rgb(66, 74, 90);
        case Classe::Chao:
            break;
    }
    // Only `Chao` gets here, so height alone tells walls from steps and floor. At 1.25 m the blend
    // factor is 0.5; anything under 0.05 m, sunken ground included, is drawn as floor.
    if (a.altura >= 2.5f) return rgb(210, 216, 226);
    if (a.altura >= 0.05f) return mistura(rgb(96, 108, 128), rgb(156, 168, 186), std::min(a.altura / 2.5f, 1.0f));
    // Distance in metres to the nearest multiple of 5, so a line is 0.18 m wide, about one pixel
    // at 6 pixels per metre. For v = 9.95 the distance is 0.05, on the line.
    auto na_grade = [](float v) { return std::abs(v / 5 - std::round(v / 5)) * 5 < 0.09f; };
    return na_grade(x) || na_grade(z) ? rgb(70, 80, 98) : rgb(48, 56, 68);
}

// `mundo` must not be empty, or the extent keeps its inverted starting limits. Props don't widen
// the extent; whatever part of them lies beyond the picture is cut off.
Desenho desenhar(const std::vector<Triangulo>& mundo, const std::vector<Triangulo>& props,
                 const std::vector<std::pair<glm::vec3, int>>& spawns) {
    float x0 = std::numeric_limits<float>::max(), z0 = x0, x1 = -x0, z1 = -x0;
    for (const auto& t : mundo)
        for (const auto& v : t.v)
            x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
    // A large map is drawn coarser, so that its picture stays a texture's size.
    const float r = std::min(MINIMAPA_PX_POR_METRO, MINIMAPA_LADO_MAX / std::max({x1 - x0, z1 - z0, 1.0f}));
    // A 100 m side would allow 7.6 pixels per metre, is held to 6 and gives 600 + 16 = 616 pixels.
    // A 200 m side gets 3.8 and gives 776.
    const int w = static_cast<int>(std::ceil((x1 - x0) * r)) + 2 * MINIMAPA_MARGEM;
    const int h = static_cast<int>(std::ceil((z1 - z0) * r)) + 2 * MINIMAPA_MARGEM;
    // Both axes are mirrored: the largest x lands on the left margin and the largest z on the top
    // one.
    const float cx = MINIMAPA_MARGEM + r * x1, cy = MINIMAPA_MARGEM + r * z1;

    // The topmost surface under each sample.
    const int sw = w * AMOSTRAS, sh = h * AMOSTRAS;
    std::vector<Amostra> amostras(static_cast<std::size_t>(sw) * sh);
    auto rasterizar = [&](const Triangulo& t) {
        std::array<glm::vec2, 3> p;
        for (int k = 0; k < 3; ++k) p[k] = {(cx - r * t.v[k].x) * AMOSTRAS, (cy - r * t.v[k].z) * AMOSTRAS};
        // Twice the signed area in sample units; the sign depends on the winding.
        const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-6f) return;  // seen edge-on from above
        // The box is clamped to the grid because props can reach past the world's extent, and the
        // write below has no bounds check of its own.
        const int i0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int i1 = std::min(sw - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int j0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int j1 = std::min(sh - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const glm::vec2 q{i + 0.5f, j + 0.5f};
                // Dividing by the signed area makes the weights positive inside for either
                // winding, so faces turned away from the viewer are drawn too.
                const float b0 = ((p[1].x - q.x) * (p[2].y - q.y) - (p[2].x - q.x) * (p[1].y - q.y)) / area;
                const float b1 = ((p[2].x - q.x) * (p[0].y - q.y) - (p[0].x - q.x) * (p[2].y - q.y)) / area;
                const float b2 = 1 - b0 - b1;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                const float y = b0 * t.v[0].y + b1 * t.v[1].y + b2 * t.v[2].y;
                auto& a = amostras[static_cast<std::size_t>(j) * sw + i];
                // On equal heights the later triangle wins, which is why the props are rasterized
                // after the world: one lying flush with the floor still shows.
                if (y >= a.altura) a = {y, t.classe};
            }
    };
    for (const auto& t : mundo) rasterizar(t);
    for (const auto& t : props) rasterizar(t);

    // Null outside the grid, which the outline test below treats as an edge.
    auto em = [&](int i, int j) -> const Amostra* {
        if (i < 0 || j < 0 || i >= sw || j >= sh) return nullptr;
        return &amostras[static_cast<std::size_t>(j) * sw + i];
    };
    Desenho d{Tela(w, h), cx, cy, r};
    const Cor linha = rgb(22, 26, 34);
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) {
            const Amostra& a = *em(i, j);
            // The inverse of the placement, taken at the sample's centre, so that the grid lines
            // fall on true world coordinates.
            const float x = (cx - (i + 0.5f) / AMOSTRAS) / r, z = (cy - (j + 0.5f) / AMOSTRAS) / r;
            Cor c = cor_da_amostra(a, x, z, i, j);
            if (a.classe != Classe::Nada) {
                // Half a pixel of dark line wherever the surface ends or steps; a ramp
                // rises evenly (no second difference) and stays unlined.
                bool borda = false;
                // Looks one and two samples to both sides along each axis. Heights 1.0, 1.1, 1.2
                // give 1.0 + 1.2 - 2.2 = 0, no line; 0, 0, 0.5 give 0.5, over the 0.15 limit, a
                // line.
                for (int k = 1; k <= 2 && !borda; ++k)
                    for (auto [di, dj] : {std::pair{k, 0}, {0, k}}) {
                        const Amostra *n = em(i + di, j + dj), *m = em(i - di, j - dj);
                        if (!n || !m || n->classe != a.classe || m->classe != a.classe ||
                            std::abs(n->altura + m->altura - 2 * a.altura) > 0.15f)
                            borda = true;
                    }
                if (borda) c = Cor{linha.r, linha.g, linha.b, 1};
            }
            auto& px = d.tela.px[static_cast<std::size_t>(j / AMOSTRAS) * w + i / AMOSTRAS];
            // Each sample adds a sixteenth of its alpha, and its colour scaled by that, so the
            // pixel holds premultiplied colour. With 8 of 16 samples covered by opaque surface the
            // alpha is 0.5, which softens the map's edge.
            const float peso = c.a / (AMOSTRAS * AMOSTRAS);
            px = {px[0] + c.r * peso, px[1] + c.g * peso, px[2] + c.b * peso, px[3] + peso};
        }
    // Drawn after the surfaces so that nothing hides a spawn, even one under a roof. Any team
    // other than 1 takes the second colour.
    for (const auto& [p, time] : spawns)
        d.tela.com_contorno(circulo(cx - r * p.x, cy - r * p.z, 2.4f), time == 1 ? rgb(70, 156, 246) : rgb(240, 84, 66),
                            1.0f);
    return d;
}

// Only a missing or unusable world gives nullopt; a malformed entity is skipped and the rest of
// the map is still drawn.
std::optional<Desenho> desenhar_estagio(const std::filesystem::path& dir, const lib::Json& doc) {
    if (!doc.is_object() || !doc.contains("stage") || !doc["stage"].is_object()) return std::nullopt;
    const auto& est = doc["stage"];
    if (!est.contains("world") || !est["world"].is_string()) return std::nullopt;
    auto mundo_modelo = modelo(dir, est["world"].get<std::string>());
    if (!mundo_modelo) return std::nullopt;
    std::vector<Triangulo> mundo, props;
    juntar(*mundo_modelo, glm::mat4(1), false, mundo);
    if (mundo.empty()) return std::nullopt;
    std::vector<std::pair<glm::vec3, int>> spawns;
    // All or nothing: the array must have exactly `n` entries, each a number.
    auto numeros = [](const lib::Json& e, const char* k, std::size_t n) -> std::optional<std::vector<float>> {
        if (!e.contains(k) || !e[k].is_array() || e[k].size() != n) return std::nullopt;
        std::vector<float> v;
        for (const auto& x : e[k]) {
            if (!x.is_number()) return std::nullopt;
            v.push_back(x.get<float>());
        }
        return v;
    };
    if (doc.contains("entities") && doc["entities"].is_array())
        for (const auto& e : doc["entities"]) {
            if (!e.is_object() || !e.contains("kind")) continue;
            const auto pos = numeros(e, "pos", 3);
            if (!pos) continue;
            const glm::vec3 p{(*pos)[0], (*pos)[1], (*pos)[2]};
            if (e["kind"] == "respawn") {
                spawns.push_back({p, e.contains("team") && e["team"].is_number_integer() ? e["team"].get<int>() : 0});
            } else if (e["kind"] == "prop" && e.contains("res") && e["res"].is_string()) {
                auto m = modelo(dir, e["res"].get<std::string>());
                if (!m) continue;
                glm::quat q(1, 0, 0, 0);
                // The document stores x, y, z, w while glm's constructor takes w first.
                // Normalizing keeps a quaternion of another length from distorting the prop;
                // without a valid one the prop stays unrotated.
                if (auto v = numeros(e, "quat", 4)) q = glm::normalize(glm::quat((*v)[3], (*v)[0], (*v)[1], (*v)[2]));
                // Rotation applies first, about the model's own origin, then the move to `p`.
                juntar(*m, glm::translate(glm::mat4(1), p) * glm::mat4_cast(q), true, props);
            }
        }
    return desenhar(mundo, props, spawns);
}

// The bomb sites of a stage code in the service's "stagecfg" document ("bombA", "bombB").
std::vector<glm::vec3> sitios_de(const lib::Json& cfg, const std::string& codigo) {
    // A missing or malformed site is left out without affecting the other. The order, A then B, is
    // fixed, and the caller's sharing key relies on it.
    std::vector<glm::vec3> out;
    if (!cfg.is_object() || !cfg.contains(codigo) || !cfg[codigo].is_object()) return out;
    for (const char* k : {"bombA", "bombB"}) {
        const lib::Json& e = cfg[codigo];
        if (!e.contains(k) || !e[k].is_array() || e[k].size() != 3 ||
            !std::ranges::all_of(e[k], [](const lib::Json& v) { return v.is_number(); }))
            continue;
        out.push_back({e[k][0].get<float>(), e[k][1].get<float>(), e[k][2].get<float>()});
    }
    return out;
}

// Each site painted on the floor as its plant zone, in road paint with a dark rim, large
// enough that the letter the HUD writes over it stands on it.
void pintar_sitios(Desenho& d, const std::vector<glm::vec3>& sitios) {
    // At 6 pixels per metre the radius is 12 pixels; at 3.8 it would be 7.6, so the minimum of 9
    // applies.
    const float raio = std::max(MINIMAPA_RAIO_SITIO * d.r, MINIMAPA_RAIO_SITIO_MIN);
    const auto [r, g, b] = MINIMAPA_RGB_SITIO;
    for (const glm::vec3& s : sitios) d.tela.com_contorno(circulo(d.cx - d.r * s.x, d.cy - d.r * s.z, raio), rgb(r, g, b), 1.5f);
}

}  // namespace

// A code whose document is absent, unparsable or has no drawable world is left out of the manifest
// without an error; a failed write ends the run.
std::expected<void, std::string> gerar_minimapas(const std::filesystem::path& dir) {
    lib::Json minfo = lib::Json::object();
    const auto cfg = lib::parse_json(documento_stagecfg());
    // Stage document and the sites painted on it -> manifest entry: a bomb map's picture
    // is its own, even where another code shares its document.
    std::map<std::string, lib::Json> ja_feitos;
    for (const char* codigo : CODIGOS) {
        auto texto = lib::read_file(dir / caminho_asset("stage", {{"name", codigo}}));
        if (!texto) continue;
        // Without a readable configuration the maps are still drawn, just without sites.
        const std::vector<glm::vec3> sitios = cfg ? sitios_de(*cfg, codigo) : std::vector<glm::vec3>{};
        std::string chave = *texto;
        for (const glm::vec3& v : sitios) chave += fmt::format("|{} {} {}", v.x, v.y, v.z);
        // The shared entry still names the first code's picture in "imgs", so no second file is
        // written.
        if (auto it = ja_feitos.find(chave); it != ja_feitos.end()) {
            minfo[codigo] = it->second;
            continue;
        }
        auto doc = lib::parse_json(*texto);
        if (!doc) continue;
        auto d = desenhar_estagio(dir, *doc);
        if (!d) continue;
        pintar_sitios(*d, sitios);
        if (auto ok = escrever_png(dir, std::string("static/game/hud/minimap/") + codigo + ".png", d->tela); !ok)
            return ok;
        // r = baked / scale: written as a quotient so that a reader that skips the division
        // lands visibly off.
        const lib::Json entrada = {
            {"imgs", {codigo}}, {"baked", d->r * 100}, {"scale", 100}, {"cx", d->cx}, {"cy", d->cy}};
        minfo[codigo] = entrada;
        // Recorded only after the picture is written, so a shared entry never points at one that
        // failed.
        ja_feitos.emplace(std::move(chave), entrada);
    }
    std::error_code ec;
    // Made here as well, so the manifest has its folder even when no map was drawn.
    std::filesystem::create_directories(dir / "static" / "game" / "hud" / "minimap", ec);
    return lib::write_file_atomic(dir / "static" / "game" / "hud" / "minimap" / "minfo.json", minfo.dump(1));
}

}  // namespace pacote
