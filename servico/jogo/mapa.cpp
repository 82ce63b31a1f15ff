// The map as the server sees it: the pack's stage document and models read from the pack
// folder (where the content endpoints serve them from) and put into the program's own stage
// grids, so that the scripted players walk the floor the clients walk and shoot only where
// a client's bullet would pass.
#include <span>

#include <fmt/format.h>

#include "formatos/tvx.hpp"
#include "jogo/estado.hpp"
#include "mundo/scene.hpp"
#include "pacote_servico.hpp"

namespace jogo {
namespace {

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
    (void)grades.add_collision();
    (void)grades.add_hit_model(acerto ? &*acerto : nullptr);
    grades.finish();

    Mapa m;
    m.chao = std::move(grades.walk_grid);
    m.tiro = std::move(grades.shot_grid);
    for (const scene::SpawnPoint& s : doc.spawns) m.spawns.push_back({s.x, s.y, s.z, s.team});
    return m;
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
        lib::log(fmt::format("servidor: mapa {} com {} triangulos de chao e {} de tiro", codigo,
                             carregado->chao.triangle_count(), carregado->tiro.triangle_count()));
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
