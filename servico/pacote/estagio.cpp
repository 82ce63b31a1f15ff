#include "estagio.hpp"

#include <webp/encode.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "arena.hpp"
#include "formatos/imagem.hpp"
#include "formatos/tvx.hpp"
#include "materiais.hpp"
#include "pacote_servico.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using Pares = content::Pairs;

// Every model is served for the plain path and for the query pairs the stage loader
// tries first, so that each fetch succeeds on its first attempt.
std::expected<void, std::string> escrever_modelo(const std::filesystem::path& dir, const std::string& path,
                                                 const std::string& bytes) {
    for (const Pares& p : {Pares{{"path", path}}, Pares{{"path", path}, {"rs", "1"}, {"cv", "2"}},
                           Pares{{"path", path}, {"rs", "1"}}, Pares{{"path", path}, {"cv", "2"}}})
        if (auto ok = escrever_asset(dir, "mesh", p, bytes); !ok) return ok;
    return {};
}

lib::Json colisao() { return {{"collision", true}}; }

// A small patterned image; `semente` tells the textures apart.
std::expected<std::string, std::string> codificar(const std::string& nome, const imagem::RgbaImage& img) {
    if (nome.ends_with(".jpg")) return imagem::encode_jpeg(img, 90);
    if (nome.ends_with(".webp")) {
        std::uint8_t* out = nullptr;
        const auto n = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width),
                                              static_cast<int>(img.height), static_cast<int>(img.width) * 4, &out);
        if (n == 0) return std::unexpected(std::string("falha ao codificar WebP"));
        std::string bytes(reinterpret_cast<const char*>(out), n);
        WebPFree(out);
        return bytes;
    }
    return imagem::encode_png(img);
}

// The sized answer (64 px) and the plain one (128 px); the named texture gets only the latter.
std::expected<void, std::string> escrever_textura(const std::filesystem::path& dir, const std::string& nome,
                                                  std::uint8_t semente) {
    auto grande = codificar(nome, material(nome, 128, semente));
    if (!grande) return std::unexpected(grande.error());
    if (auto ok = escrever_asset(dir, "tex", {{"path", nome}}, *grande); !ok) return ok;
    if (nome == TEXTURA_SEM_TAMANHO) return {};
    auto pequena = codificar(nome, material(nome, 64, semente));
    if (!pequena) return std::unexpected(pequena.error());
    return escrever_asset(dir, "tex", {{"path", nome}, {"s", "512"}}, *pequena);
}

lib::Json prop(const std::string& res, std::array<float, 3> pos, lib::Json extra = lib::Json::object()) {
    lib::Json p = {{"kind", "prop"}, {"res", res}, {"pos", {pos[0], pos[1], pos[2]}}};
    for (const auto& [k, v] : extra.items()) p[k] = v;
    return p;
}

lib::Json respawn(std::array<float, 3> pos, int team, lib::Json quat = nullptr) {
    lib::Json r = {{"kind", "respawn"}, {"pos", {pos[0], pos[1], pos[2]}}, {"team", team}};
    if (!quat.is_null()) r["quat"] = quat;
    return r;
}

}  // namespace

std::set<std::string> texturas_dos_modelos(const std::filesystem::path& dir) {
    std::set<std::string> nomes;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir / "a" / "mesh", ec)) {
        auto bytes = lib::read_file(e.path());
        if (!bytes) continue;
        auto modelo = tvx::parse_model(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (!modelo) continue;
        for (const auto& p : modelo->parts) {
            if (p.tex) nomes.insert(*p.tex);
            if (p.lux) nomes.insert(*p.lux);
        }
    }
    return nomes;
}

std::expected<void, std::string> escrever_estagios(const std::filesystem::path& dir) {
    auto modelo = [&](const std::string& path, const std::vector<ParteTvx>& partes) {
        return escrever_modelo(dir, path, escrever_tvx(partes));
    };
    std::vector<std::expected<void, std::string>> feitos;

    // Props of both maps and the damage stages of the breakable ones.
    feitos.push_back(modelo("props/arena/bloco",
                            {caixa("bloco", {0, 1, 0}, {1, 1, 0.25f}, solido("textures/arena/bloco.jpg")),
                             caixa("placa", {0, 1.5f, 0.3f}, {0.3f, 0.2f, 0.05f}, solido(TEXTURA_SEM_TAMANHO))}));
    feitos.push_back(modelo("props/patio/caixa",
                            {caixa("caixa", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, solido("textures/patio/caixa.png")),
                             caixa("caixa_col", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, colisao())}));
    // The arena's models, written as plain files by the arena writer, served through the
    // "mesh" endpoint like every converted model.
    for (const char* nome : {"mundo", "heroi", "acerto", "vidro", "caixa", "caixa_quebrada", "ceu"}) {
        auto bytes = lib::read_file(dir / "arena" / (std::string(nome) + ".tvx"));
        if (!bytes) return std::unexpected(std::string("falta o modelo da arena ") + nome);
        feitos.push_back(escrever_modelo(dir, std::string("arena/") + nome, *bytes));
    }
    feitos.push_back(
        modelo("mapas/patio/chao", {caixa("chao", {0, -0.5f, 0}, {20, 0.5f, 20}, solido("textures/patio/chao.png"))}));
    feitos.push_back(
        modelo("props/patio/caixa_luz",
               {caixa("VolumeLight_brilho", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, solido("textures/patio/brilho.webp")),
                caixa("caixa_luz_col", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, colisao())}));

    // Object classes are lower case here; the maps write them in any case.
    const lib::Json catalogo = {
        {"glass_pane", {{"hp", 10}, {"st", {lib::Json::object(), {{"hide", true}, {"r", 0}, {"fx", "vidro_quebra"}}}}}},
        {"caixa_explosiva",
         {{"hp", 100},
          {"st",
           {lib::Json::object(),
            {{"res", "arena/caixa_quebrada"}, {"r", 0.6}, {"fx", "faisca"}},
            {{"hide", true}, {"r", 0}, {"fx", "explosao"}, {"exp", true}}}}}},
        {"caixa_luz", {{"hp", 50}, {"st", {lib::Json::object(), {{"res", "props/patio/caixa_luz"}, {"r", 0.5}}}}}},
        {"enfeite", {{"hp", 0}, {"st", {lib::Json::object()}}}},
        {"sem_estagios", {{"hp", 5}, {"st", lib::Json::array()}}},
    };
    {
        std::error_code ec;
        std::filesystem::create_directories(dir / "static" / "game", ec);
        feitos.push_back(lib::write_file_atomic(dir / "static" / "game" / "break_objs.json", catalogo.dump(1)));
    }

    // The arena's props and spawns, then a few more: a prop whose damage stage is only a
    // light volume, an ordinary block used twice (one of them naming a class of no health),
    // a prop whose model does not exist and an entity of another kind.
    lib::Json arena_ents = lib::Json::array();
    const char* classes[] = {"Glass_Pane", "Caixa_Explosiva", "CAIXA_EXPLOSIVA"};
    const char* ids[] = {"vidro", "caixa_a", nullptr};
    for (std::size_t i = 0; i < props_arena().size(); ++i) {
        const auto& p = props_arena()[i];
        lib::Json extra = {{"quat", {0, std::sin(p.yaw / 2), 0, std::cos(p.yaw / 2)}}};
        if (p.breakable) extra["obj"] = classes[i % 3];
        if (ids[i % 3])
            extra["id"] = ids[i % 3];
        else
            extra["id"] = 7;
        arena_ents.push_back(prop(p.res, {p.x, p.y, p.z}, extra));
    }
    arena_ents.push_back(prop("arena/caixa", {-8, 0, 0}, {{"obj", "caixa_luz"}, {"id", "luz"}}));
    arena_ents.push_back(prop("props/arena/bloco", {14, 0, 0}));
    arena_ents.push_back(prop("props/arena/bloco", {14, 0, 4}, {{"obj", "enfeite"}}));
    arena_ents.push_back(prop("props/arena/nao_existe", {16, 0, -4}, {{"obj", "caixa_explosiva"}}));
    arena_ents.push_back({{"kind", "luz"}, {"pos", {0, 5, 0}}});
    // Facing -z needs no rotation; facing +z is the identity rotation.
    for (const auto& sp : spawns_arena())
        arena_ents.push_back(sp.yaw == 0 ? respawn({sp.x, sp.y, sp.z}, sp.team)
                                         : respawn({sp.x, sp.y, sp.z}, sp.team, {0, 0, 0, 1}));
    const lib::Json arena = {{"stage",
                              {{"world", "arena/mundo"},
                               {"cols", {{"hero", "arena/heroi"}, {"hit", "arena/acerto"}}},
                               {"sky", "arena/ceu"}}},
                             {"entities", arena_ents}};
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "arena"}}, arena.dump(1)));
    // The same arena under a code of the cv3 list: its models answer only the plain query,
    // so the loader's cv3 requests fall back to it.
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "porto_cv3"}}, arena.dump(1)));
    // The domination maps: the arena's walls and floor with the props of a hall of shelves
    // (rows of blocks between the zones, the zones themselves in the stage configuration).
    for (const char* codigo : MAPAS_DOMINACAO) {
        lib::Json ents = lib::Json::array();
        // The block at (6, -9) stands on the arena's 0.3 m step: set on the floor it would
        // stand in the step, its foot in the plane of the step's.
        for (float x : {-6.0f, 6.0f})
            for (float z : {-9.0f, 9.0f})
                ents.push_back(prop("props/arena/bloco", {x, x > 0 && z < 0 ? 0.3f : 0.0f, z}));
        for (const auto& sp : spawns_arena())
            ents.push_back(sp.yaw == 0 ? respawn({sp.x, sp.y, sp.z}, sp.team)
                                       : respawn({sp.x, sp.y, sp.z}, sp.team, {0, 0, 0, 1}));
        lib::Json doc = arena;
        doc["entities"] = std::move(ents);
        feitos.push_back(escrever_asset(dir, "stage", {{"name", codigo}}, doc.dump(1)));
    }

    const lib::Json patio = {{"stage", {{"world", "mapas/patio/chao"}}},
                             {"entities",
                              {prop("props/patio/caixa", {3, 0, 0}, {{"obj", "caixa_luz"}, {"id", "c1"}}),
                               prop("props/patio/caixa", {-3, 0, 0}, {{"obj", "Caixa_Explosiva"}, {"id", "c2"}}),
                               prop("props/patio/caixa", {0, 0, -6}, {{"obj", "sem_estagios"}, {"id", "vazia"}}),
                               respawn({0, 0.1f, 5}, 1, {0, 0, 0, 1})}}};
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "patio"}}, patio.dump(1)));
    const auto aninhado = [&](std::size_t niveis) {
        std::string doc = patio.dump();
        doc.pop_back();   // its closing brace: one more member goes in
        return doc + ",\"extra\":" + std::string(niveis - 1, '[') + std::string(niveis - 1, ']') + "}";
    };
    feitos.push_back(
        escrever_asset(dir, "stage", {{"name", PATIO_NO_LIMITE}}, aninhado(lib::JSON_PROFUNDIDADE_MAX)));
    feitos.push_back(
        escrever_asset(dir, "stage", {{"name", PATIO_ALEM_DO_LIMITE}}, aninhado(lib::JSON_PROFUNDIDADE_MAX + 1)));
    // Documents the loader must refuse.
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "sem_mundo"}}, R"({"stage":{"world":5},"entities":[]})"));
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "sem_estagio"}}, R"({"entities":[]})"));
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "quebrado"}}, R"({"stage":{"world":"arena/mundo"})"));

    std::uint8_t semente = 40;
    for (const auto& t : texturas_dos_modelos(dir)) feitos.push_back(escrever_textura(dir, t, semente += 37));
    for (auto& f : feitos)
        if (!f) return f;
    return {};
}

}  // namespace pacote
