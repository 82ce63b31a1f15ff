#include "estagio.hpp"

#include <webp/encode.h>

#include <nlohmann/json.hpp>
#include <set>

#include "content.hpp"
#include "imagem.hpp"
#include "pacote_servico.hpp"
#include "lib.hpp"
#include "tvx.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using Pares = content::Pairs;

std::expected<void, std::string> escrever_asset(const std::filesystem::path& dir, const std::string& endpoint,
                                                const Pares& pares, std::string_view bytes) {
    const auto caminho = dir / caminho_asset(endpoint, pares);
    std::error_code ec;
    std::filesystem::create_directories(caminho.parent_path(), ec);
    if (ec) return std::unexpected("nao foi possivel criar " + caminho.parent_path().string());
    return lib::write_file_atomic(caminho, bytes);
}

// Every model is served for the plain path and for the query pairs the stage loader
// tries first, so that each fetch succeeds on its first attempt.
std::expected<void, std::string> escrever_modelo(const std::filesystem::path& dir, const std::string& path,
                                                 const std::string& bytes) {
    for (const Pares& p : {Pares{{"path", path}}, Pares{{"path", path}, {"rs", "1"}, {"cv", "2"}},
                           Pares{{"path", path}, {"rs", "1"}}, Pares{{"path", path}, {"cv", "2"}}})
        if (auto ok = escrever_asset(dir, "mesh", p, bytes); !ok) return ok;
    return {};
}

// An axis-aligned box centred on `c` with half sizes `h`, one quad per face.
ParteTvx caixa(const std::string& nome, std::array<float, 3> c, std::array<float, 3> h, lib::Json extra) {
    ParteTvx p;
    p.name = nome;
    p.normals.emplace();
    p.uv.emplace();
    for (int eixo = 0; eixo < 3; ++eixo)
        for (int lado : {-1, 1}) {
            const int u = (eixo + 1) % 3, v = (eixo + 2) % 3;
            const auto base = static_cast<std::uint32_t>(p.positions.size());
            for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                std::array<float, 3> pos = c;
                pos[static_cast<std::size_t>(eixo)] += static_cast<float>(lado) * h[static_cast<std::size_t>(eixo)];
                pos[static_cast<std::size_t>(u)] += static_cast<float>(su) * h[static_cast<std::size_t>(u)];
                pos[static_cast<std::size_t>(v)] += static_cast<float>(sv) * h[static_cast<std::size_t>(v)];
                p.positions.push_back(pos);
                std::array<float, 3> n{0, 0, 0};
                n[static_cast<std::size_t>(eixo)] = static_cast<float>(lado);
                p.normals->push_back(n);
                p.uv->push_back({su > 0 ? 1.f : 0.f, sv > 0 ? 1.f : 0.f});
            }
            if (lado > 0)
                p.indices.insert(p.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else
                p.indices.insert(p.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    p.i16 = true;
    p.extra = std::move(extra);
    return p;
}

lib::Json solido(const std::string& tex) { return {{"tex", tex}, {"cull", 2}}; }
lib::Json colisao() { return {{"collision", true}}; }

// A small patterned image; `semente` tells the textures apart.
imagem::RgbaImage padrao(std::uint32_t lado, std::uint8_t semente) {
    imagem::RgbaImage img;
    img.width = img.height = lado;
    img.pixels.reserve(std::size_t{lado} * lado * 4);
    for (std::uint32_t y = 0; y < lado; ++y)
        for (std::uint32_t x = 0; x < lado; ++x) {
            const bool quadrado = ((x / 8) + (y / 8)) % 2 == 0;
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(quadrado ? semente : 255 - semente),
                                                 static_cast<std::uint8_t>(x * 255 / lado),
                                                 static_cast<std::uint8_t>(y * 255 / lado), 255});
        }
    return img;
}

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
    auto grande = codificar(nome, padrao(128, semente));
    if (!grande) return std::unexpected(grande.error());
    if (auto ok = escrever_asset(dir, "tex", {{"path", nome}}, *grande); !ok) return ok;
    if (nome == TEXTURA_SEM_TAMANHO) return {};
    auto pequena = codificar(nome, padrao(64, semente));
    if (!pequena) return std::unexpected(pequena.error());
    return escrever_asset(dir, "tex", {{"path", nome}, {"s", "512"}}, *pequena);
}

// Every texture and lightmap named by a model of the pack, so that each map's textures
// exist whoever wrote its models.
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

std::expected<void, std::string> escrever_estagios(const std::filesystem::path& dir) {
    auto modelo = [&](const std::string& path, const std::vector<ParteTvx>& partes) {
        return escrever_modelo(dir, path, escrever_tvx(partes));
    };
    std::vector<std::expected<void, std::string>> feitos;

    // Props of both maps and the damage stages of the breakable ones.
    feitos.push_back(modelo("props/arena/bloco", {caixa("bloco", {0, 1, 0}, {1, 1, 0.25f}, solido("textures/arena/bloco.jpg"))}));
    feitos.push_back(modelo("props/arena/vidro", {caixa("vidro", {0, 1, 0}, {1, 1, 0.005f}, solido("textures/arena/vidro.webp"))}));
    feitos.push_back(modelo("props/arena/caixa", {caixa("caixa", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, solido("textures/arena/caixa.png")),
                                                  caixa("caixa_col", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, colisao())}));
    feitos.push_back(modelo("props/arena/caixa_rachada",
                            {caixa("caixa_rachada", {0, 0.4f, 0}, {0.5f, 0.4f, 0.5f}, solido(TEXTURA_SEM_TAMANHO)),
                             caixa("caixa_rachada_col", {0, 0.4f, 0}, {0.5f, 0.4f, 0.5f}, colisao())}));
    // The arena's own models: a walled floor, its collision models and a sky.
    {
        ParteTvx chao = caixa("chao", {0, -0.5f, 0}, {15, 0.5f, 15}, solido("textures/arena/chao.png"));
        chao.uv2 = chao.uv;
        chao.extra["lux"] = "textures/arena/luz_chao.png";
        std::vector<ParteTvx> mundo = {chao};
        std::vector<ParteTvx> hero = {caixa("chao_col", {0, -0.5f, 0}, {15, 0.5f, 15}, colisao()),
                                      caixa("buraco__DeathObject", {0, -20, 0}, {50, 1, 50}, colisao())};
        std::vector<ParteTvx> hit = {caixa("chao terrain:1", {0, -0.5f, 0}, {15, 0.5f, 15}, colisao())};
        const std::array<std::array<float, 3>, 4> paredes = {{{15.5f, 2, 0}, {-15.5f, 2, 0}, {0, 2, 15.5f}, {0, 2, -15.5f}}};
        for (std::size_t i = 0; i < paredes.size(); ++i) {
            const std::array<float, 3> meio = i < 2 ? std::array<float, 3>{0.5f, 2, 16} : std::array<float, 3>{16, 2, 0.5f};
            mundo.push_back(caixa("parede", paredes[i], meio, solido("textures/arena/parede.jpg")));
            hero.push_back(caixa("parede_col", paredes[i], meio, colisao()));
            hit.push_back(caixa("parede terrain:2", paredes[i], meio, colisao()));
        }
        mundo.push_back(caixa("VolumeLight_sol", {0, 6, 0}, {2, 2, 2}, solido("textures/arena/parede.jpg")));
        hit.push_back(caixa("mato terrain:17", {10, 0.5f, 10}, {1, 0.5f, 1}, colisao()));
        feitos.push_back(modelo("mapas/arena/mundo", mundo));
        feitos.push_back(modelo("mapas/arena/col_hero", hero));
        feitos.push_back(modelo("mapas/arena/col_hit", hit));
        feitos.push_back(modelo("mapas/arena/ceu", {caixa("ceu", {0, 100, 0}, {500, 100, 500}, solido("textures/arena/ceu.webp"))}));
    }
    feitos.push_back(modelo("mapas/patio/chao", {caixa("chao", {0, -0.5f, 0}, {20, 0.5f, 20}, solido("textures/patio/chao.png"))}));
    feitos.push_back(modelo("props/patio/caixa_luz",
                            {caixa("VolumeLight_brilho", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, solido("textures/patio/brilho.png")),
                             caixa("caixa_luz_col", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, colisao())}));

    // Object classes are lower case here; the maps write them in any case.
    const lib::Json catalogo = {
        {"glass_pane", {{"hp", 10}, {"st", {lib::Json::object(), {{"hide", true}, {"r", 0}, {"fx", "vidro_quebra"}}}}}},
        {"caixa_explosiva",
         {{"hp", 100},
          {"st",
           {lib::Json::object(),
            {{"res", "props/arena/caixa_rachada"}, {"r", 0.6}, {"fx", "faisca"}},
            {{"hide", true}, {"r", 0}, {"fx", "explosao"}, {"exp", true}}}}}},
        {"caixa_luz", {{"hp", 50}, {"st", {lib::Json::object(), {{"res", "props/patio/caixa_luz"}, {"r", 0.5}}}}}},
        {"enfeite", {{"hp", 0}, {"st", {lib::Json::object()}}}},
    };
    {
        std::error_code ec;
        std::filesystem::create_directories(dir / "static" / "game", ec);
        feitos.push_back(lib::write_file_atomic(dir / "static" / "game" / "break_objs.json", catalogo.dump(1)));
    }

    lib::Json arena_ents = lib::Json::array();
    arena_ents.push_back(prop("props/arena/vidro", {0, 0, -6}, {{"obj", "Glass_Pane"}, {"id", "vidro1"}}));
    arena_ents.push_back(prop("props/arena/bloco", {0, 0, -8}));
    arena_ents.push_back(prop("props/arena/bloco", {4, 0, -8}, {{"obj", "enfeite"}}));
    arena_ents.push_back(prop("props/arena/caixa", {6, 0, 4}, {{"obj", "Caixa_Explosiva"}, {"id", 7}}));
    arena_ents.push_back(prop("props/arena/caixa", {-6, 0, 4}, {{"obj", "caixa_luz"}, {"id", "luz"}}));
    arena_ents.push_back(prop("props/arena/nao_existe", {8, 0, 8}, {{"obj", "caixa_explosiva"}}));
    arena_ents.push_back({{"kind", "luz"}, {"pos", {0, 5, 0}}});
    for (int i = 0; i < 16; ++i) {
        const float x = static_cast<float>(i % 8) * 2 - 7, z = i < 8 ? 10.f : -10.f;
        // Team 1 faces -z (no rotation); team 2 is turned a quarter turn about y, facing +x.
        arena_ents.push_back(i < 8 ? respawn({x, 0.1f, z}, 1)
                                   : respawn({x, 0.1f, z}, 2, {0, 0.70710678, 0, 0.70710678}));
    }
    const lib::Json arena = {
        {"stage",
         {{"world", "mapas/arena/mundo"},
          {"cols", {{"hero", "mapas/arena/col_hero"}, {"hit", "mapas/arena/col_hit"}}},
          {"sky", "mapas/arena/ceu"}}},
        {"entities", arena_ents}};
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "arena"}}, arena.dump(1)));

    const lib::Json patio = {
        {"stage", {{"world", "mapas/patio/chao"}}},
        {"entities",
         {prop("props/arena/caixa", {3, 0, 0}, {{"obj", "caixa_luz"}, {"id", "c1"}}),
          prop("props/arena/caixa", {-3, 0, 0}, {{"obj", "Caixa_Explosiva"}, {"id", "c2"}}),
          respawn({0, 0.1f, 5}, 1, {0, 0, 0, 1})}}};
    feitos.push_back(escrever_asset(dir, "stage", {{"name", "patio"}}, patio.dump(1)));

    std::uint8_t semente = 40;
    for (const auto& t : texturas_dos_modelos(dir)) feitos.push_back(escrever_textura(dir, t, semente += 37));
    for (auto& f : feitos)
        if (!f) return f;
    return {};
}

}  // namespace pacote
