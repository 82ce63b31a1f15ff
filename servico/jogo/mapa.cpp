// The map as the server sees it: the pack's stage document and models read from the pack
// folder (where the content endpoints serve them from) and put into the program's own stage
// grids the way the client's stage loader puts them (world, props, breakables, collision and
// hit models), so that the scripted players walk the floor the clients walk, bodies and
// bullets stop where they stop on a client, and the referee's line of sight is the client's.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "formatos/tvx.hpp"
#include "jogo/estado.hpp"
#include "pacote_servico.hpp"

namespace jogo {
namespace {

// Bullets go no farther (the client's shot ray).
constexpr float kAlcanceBala = 200;
// The breakable catalogue is small; a larger file is no catalogue of ours.
constexpr std::size_t kMaxCatalogo = 1u << 20;

std::expected<std::string, std::string> ler(const std::filesystem::path& p) {
    auto bytes = lib::read_file(p);
    if (!bytes) return std::unexpected(fmt::format("{}: nao lido", p.string()));
    return std::move(*bytes);
}

// A model as the stage loader asks for it: the queries it tries, in its order.
std::expected<tvx::Model, std::string> modelo(const std::filesystem::path& pacote, const std::string& caminho) {
    const std::vector<content::Pairs> tentativas{{{"path", caminho}, {"rs", "1"}},
                                                 {{"path", caminho}, {"cv", "2"}},
                                                 {{"path", caminho}, {"rs", "1"}, {"cv", "2"}},
                                                 {{"path", caminho}}};
    std::string erro = "sem modelo";
    for (const content::Pairs& q : tentativas) {
        auto bytes = ler(pacote / pacote::caminho_asset("mesh", q));
        if (!bytes) {
            erro = bytes.error();
            continue;
        }
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes->data());
        auto m = tvx::parse_model(std::span(p, bytes->size()));
        if (m) return m;
        erro = m.error();
    }
    return std::unexpected(fmt::format("{}: {}", caminho, erro));
}

std::optional<std::string> texto(const lib::Json* j, std::string_view k) {
    const lib::Json* v = j ? lib::member(*j, k) : nullptr;
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool verdadeiro(const lib::Json* v) { return v && v->is_boolean() && v->get<bool>(); }

// The catalogue entry of a prop's class (lower-cased), when it has one.
const lib::Json* entrada(const std::optional<lib::Json>& catalogo, const std::optional<std::string>& obj) {
    if (!catalogo || !catalogo->is_object() || !obj || obj->empty()) return nullptr;
    return lib::member(*catalogo, lib::to_lower(*obj));
}

// A class with stages and health breaks; others are plain props.
bool quebra(const lib::Json* e) {
    if (!e) return false;
    const lib::Json* st = lib::member(*e, "st");
    const lib::Json* hp = lib::member(*e, "hp");
    return st && st->is_array() && hp && hp->is_number() && hp->get<double>() > 0;
}

// The models of an entry's later stages that show one.
std::vector<std::string> modelos_dos_estagios(const lib::Json* e) {
    std::vector<std::string> out;
    const lib::Json* st = e ? lib::member(*e, "st") : nullptr;
    if (!st || !st->is_array()) return out;
    for (std::size_t k = 1; k < st->size(); ++k)
        if (auto res = texto(&(*st)[k], "res"); res && !verdadeiro(lib::member((*st)[k], "hide"))) out.push_back(*res);
    return out;
}

void juntar(std::vector<scene::Triangle>& a, const std::vector<scene::Triangle>& b) { a.insert(a.end(), b.begin(), b.end()); }

// A stage's triangles from its model, routed as the client routes them: collision parts for
// the hit grid, shot-eligible drawn parts for shots, every drawn part for walking.
void triangulos(const tvx::Model& m, const tvx::Mat4& t, const std::string& caminho, bool cv3, scene::BreakStage& s) {
    for (const auto& p : m.parts) {
        auto tris = scene::part_triangles(p, t);
        if (p.collision) {
            juntar(s.collision_triangles, tris);
            continue;
        }
        if (scene::is_shot_eligible(p, caminho, cv3)) juntar(s.solid_triangles, tris);
        juntar(s.walk_triangles, tris);
    }
}

glm::vec3 centro(const std::vector<scene::Triangle>& tris) {
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const auto& t : tris)
        for (const auto& p : {t.a, t.b, t.c}) lo = glm::min(lo, p), hi = glm::max(hi, p);
    return (lo + hi) * 0.5f;
}

// A breakable prop with every stage's triangles and where its first stage lies in the grids.
scene::Breakable quebravel_de(const scene::PropEntity& prop, const lib::Json& e, const tvx::Model& m,
                              const std::map<std::string, tvx::Model>& modelos, const scene::PropRanges& faixas,
                              const scene::StageGrids& grades) {
    scene::Breakable b;
    b.id = prop.id;
    b.health = static_cast<float>(lib::member(e, "hp")->get<double>());
    b.glass = lib::to_lower(*prop.obj).find("glass") != std::string::npos;
    const lib::Json& st = *lib::member(e, "st");
    for (std::size_t k = 0; k < st.size(); ++k) {
        const lib::Json& sj = st[k];
        scene::BreakStage s;
        if (k == 0) {
            triangulos(m, prop.transform, prop.res, grades.cv3_map, s);
        } else if (auto res = texto(&sj, "res"); res && !verdadeiro(lib::member(sj, "hide"))) {
            if (auto it = modelos.find(*res); it != modelos.end()) triangulos(it->second, prop.transform, *res, grades.cv3_map, s);
        }
        if (grades.has_hero) s.walk_triangles = s.collision_triangles;
        s.r = static_cast<float>(lib::json_f64(sj, "r", 0));
        if (auto fx = texto(&sj, "fx")) s.fx = *fx;
        if (const lib::Json* x = lib::member(sj, "exp"); x && !x->is_null()) s.exp = !x->is_boolean() || x->get<bool>();
        b.stages.push_back(std::move(s));
    }
    b.centre = faixas.shot_triangles.empty() ? glm::vec3(prop.transform[12], prop.transform[13], prop.transform[14])
                                             : centro(faixas.shot_triangles);
    b.shot_range = faixas.shot;
    if (!grades.has_hero) b.walk_range = faixas.walk;
    b.placed.resize(b.stages.size());
    return b;
}

}  // namespace

bool modo_sem_times(std::string_view modo) { return modo == "gungame" || modo == "royale" || modo == "ffa"; }

std::expected<Mapa, std::string> carregar_mapa(const std::filesystem::path& pacote, std::string_view codigo) {
    auto doc_texto = ler(pacote / pacote::caminho_asset("stage", {{"name", std::string(codigo)}}));
    if (!doc_texto) return std::unexpected(doc_texto.error());
    auto raiz = lib::parse_json(*doc_texto);
    if (!raiz) return std::unexpected(raiz.error());
    scene::StageDoc doc = scene::parse_stage_doc(*raiz);
    const auto mundo_res = texto(&doc.stage, "world");
    if (!mundo_res) return std::unexpected(std::string("mapa sem world"));
    auto mundo = modelo(pacote, *mundo_res);
    if (!mundo) return std::unexpected(mundo.error());

    const lib::Json* cols = lib::member(doc.stage, "cols");
    std::optional<tvx::Model> heroi, acerto;
    if (auto p = texto(cols, "hero"))
        if (auto m = modelo(pacote, *p)) heroi = std::move(*m);
    if (auto p = texto(cols, "hit"))
        if (auto m = modelo(pacote, *p)) acerto = std::move(*m);

    scene::StageGrids grades(scene::is_cv3_map(codigo));
    grades.add_world(*mundo, *mundo_res, heroi ? &*heroi : nullptr);

    std::optional<lib::Json> catalogo;
    if (auto t = lib::read_file(pacote / "static" / "game" / "break_objs.json", kMaxCatalogo))
        if (auto j = lib::parse_json(*t)) catalogo = std::move(*j);
    std::map<std::string, tvx::Model> modelos;
    for (const scene::PropEntity& prop : doc.props) {
        std::vector<std::string> caminhos{prop.res};
        for (auto& c : modelos_dos_estagios(entrada(catalogo, prop.obj))) caminhos.push_back(std::move(c));
        for (const std::string& c : caminhos)
            if (!modelos.contains(c))
                if (auto m = modelo(pacote, c)) modelos.emplace(c, std::move(*m));
    }

    Mapa m;
    // Props in entity order, as the client adds them: the order of triangles in each grid.
    for (const scene::PropEntity& prop : doc.props) {
        const auto it = modelos.find(prop.res);
        if (it == modelos.end()) continue;
        const lib::Json* e = entrada(catalogo, prop.obj);
        const bool quebravel = quebra(e);
        const std::size_t b = m.cena.breakables.size();
        const scene::PropRanges faixas =
            grades.add_prop(it->second, prop.transform, prop.res, quebravel ? std::optional(b) : std::nullopt);
        if (quebravel) m.cena.breakables.push_back(quebravel_de(prop, *e, it->second, modelos, faixas, grades));
    }
    // Each breakable's collision instances lie in one block of each grid.
    const auto faixas_das_instancias = [&](const std::vector<scene::GridRange>& por_instancia,
                                           std::optional<scene::GridRange> scene::Breakable::*membro) {
        for (std::size_t i = 0; i < grades.instances.size() && i < por_instancia.size(); ++i) {
            const auto dono = grades.instances[i].breakable;
            if (!dono) continue;
            auto& faixa = m.cena.breakables[*dono].*membro;
            if (!faixa) faixa = por_instancia[i];
            else faixa->end = por_instancia[i].end;
        }
    };
    {
        auto andar = grades.add_collision();
        if (grades.has_hero) faixas_das_instancias(andar, &scene::Breakable::walk_range);
    }
    {
        auto no_acerto = grades.add_hit_model(acerto ? &*acerto : nullptr);
        if (grades.hit_grid) faixas_das_instancias(no_acerto, &scene::Breakable::hit_range);
    }
    grades.finish();

    m.cena.cv3_map = grades.cv3_map;
    m.cena.walk_grid = std::move(grades.walk_grid);
    m.cena.shot_grid = std::move(grades.shot_grid);
    m.cena.hit_grid = std::move(grades.hit_grid);
    m.cena.terrain_grids = std::move(grades.terrain_grids);
    for (const scene::SpawnPoint& s : doc.spawns) m.spawns.push_back({s.x, s.y, s.z, s.team});
    return m;
}

bool Mapa::linha_livre(glm::vec3 de, glm::vec3 ate, float folga) const {
    const float d = glm::distance(de, ate);
    if (!(d < kAlcanceBala)) return false;
    if (d <= folga) return true;
    const scene::SceneRayHit h = cena.raycast(de, (ate - de) / d);
    return !h.hit || !(h.hit->distance < d - folga);
}

std::optional<float> Mapa::chao_sob(glm::vec3 p, float acima, float abaixo) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    const auto h = chao.raycast(p + glm::vec3(0, acima, 0), glm::vec3(0, -1, 0), acima + abaixo);
    if (!h) return std::nullopt;
    return h->point.y;
}

std::optional<std::size_t> Mapa::quebravel(std::string_view id) const {
    for (std::size_t i = 0; i < cena.breakables.size(); ++i)
        if (cena.breakables[i].id == id) return i;
    return std::nullopt;
}

lib::Json configuracao_do_mapa(const std::filesystem::path& pacote, std::string_view mapa) {
    if (pacote.empty()) return nullptr;
    const auto texto = lib::read_file(pacote / pacote::caminho_asset("stagecfg", {}), 1u << 20);
    if (!texto) return nullptr;
    const auto doc = lib::parse_json(*texto);
    if (!doc || !doc->is_object()) return nullptr;
    for (const auto& [chave, v] : doc->items())
        if (lib::to_lower(chave) == lib::to_lower(mapa)) return v;
    return nullptr;
}

std::shared_ptr<const Mapa> Servidor::Estado::mapa_de(const std::string& codigo) {
    if (cfg.pacote.empty()) return nullptr;
    if (auto it = mapas.find(codigo); it != mapas.end()) return it->second;
    std::shared_ptr<const Mapa> m;
    if (auto carregado = carregar_mapa(cfg.pacote, codigo)) {
        lib::log(fmt::format("servidor: mapa {} com {} triangulos de chao, {} de tiro e {} quebraveis", codigo,
                             carregado->chao.triangle_count(), carregado->tiro.triangle_count(),
                             carregado->cena.breakables.size()));
        m = std::make_shared<const Mapa>(std::move(*carregado));
    } else {
        lib::log(fmt::format("servidor: mapa {} sem geometria ({})", codigo, carregado.error()));
    }
    // A map that failed is not read again for every match; the names a client can give are
    // bounded so that the cache is too.
    if (mapas.size() < kMaxMapas) mapas.emplace(codigo, m);
    return m;
}

}  // namespace jogo
