// Every weapon the pack sells or hands out (the shop's goods, the starting loadout, the gun
// game's levels, the royale's loot and knife, the infection's claw) is drawn with a model of
// its own: resolved as the game resolves a weapon in a player's hands, its model loads and is
// not the rifle that stands in for a missing one, and it is told apart at a glance from every
// other weapon's, by its outlines seen from the side and from above or by its paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "armas.hpp"
#include "armas_royale.hpp"
#include "jogo/economia.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"

namespace teste_modelos_armas {

constexpr const char* kModeloDoFuzil = "Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S";

// The model seen from its right side and from above on a 1 cm grid: barrel or blade along
// +y, top along +z, right side along +x.
constexpr float kCelula = 0.01f, kY0 = -0.6f, kZ0 = -0.3f;
constexpr int kColunas = 200, kLinhas = 60;

struct Vista {
    std::vector<bool> cheia = std::vector<bool>(2 * kColunas * kLinhas, false);   // side, then top
    glm::vec3 cor{0};   // the paint's mean colour, 0..255, weighted by the area it covers
};

glm::vec3 cor_media(const imagem::RgbaImage& img) {
    glm::dvec3 soma(0);
    const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
    for (std::size_t i = 0; i < n; ++i) soma += glm::dvec3(img.pixels[4 * i], img.pixels[4 * i + 1], img.pixels[4 * i + 2]);
    return n ? glm::vec3(soma / static_cast<double>(n)) : glm::vec3(0);
}

// Each triangle filled where it covers a cell's centre, in both views; the colour weighted by
// the cells each part fills.
Vista vista_das_armas(const chara::SkinnedModel& m) {
    Vista v;
    glm::dvec3 soma(0);
    double peso = 0;
    for (const auto& s : m.sub_meshes) {
        const auto& mat = m.materials.at(s.material);
        glm::vec3 cor(128);
        if (mat.tex)
            if (auto t = m.textures.find(*mat.tex); t != m.textures.end()) cor = cor_media(t->second);
        for (int plano = 0; plano < 2; ++plano) {
            const int outro = plano == 0 ? 2 : 0;   // z from the side, x from above
            auto ponto = [&](std::uint16_t i) {
                const float* p = &s.vertices[static_cast<std::size_t>(i) * chara::kSkinnedFloats];
                return glm::vec2((p[1] - kY0) / kCelula, (p[outro] - kZ0) / kCelula);
            };
            for (std::size_t k = 0; k + 2 < s.indices.size(); k += 3) {
                const glm::vec2 a = ponto(s.indices[k]), b = ponto(s.indices[k + 1]), c = ponto(s.indices[k + 2]);
                const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
                if (std::abs(area) < 1e-4f) continue;   // a face seen edge-on
                const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
                const int x1 = std::min(kColunas - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
                const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
                const int y1 = std::min(kLinhas - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                        const float w0 = (b.x - p.x) * (c.y - p.y) - (b.y - p.y) * (c.x - p.x);
                        const float w1 = (c.x - p.x) * (a.y - p.y) - (c.y - p.y) * (a.x - p.x);
                        const float w2 = (a.x - p.x) * (b.y - p.y) - (a.y - p.y) * (b.x - p.x);
                        const bool dentro = area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0);
                        if (!dentro) continue;
                        const std::size_t celula = static_cast<std::size_t>((plano * kLinhas + y) * kColunas + x);
                        if (!v.cheia[celula]) {
                            v.cheia[celula] = true;
                            soma += glm::dvec3(cor);
                            peso += 1;
                        }
                    }
            }
        }
    }
    if (peso > 0) v.cor = glm::vec3(soma / peso);
    return v;
}

std::size_t cheias(const Vista& v) { return static_cast<std::size_t>(std::count(v.cheia.begin(), v.cheia.end(), true)); }

std::size_t diferenca(const Vista& a, const Vista& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.cheia.size(); ++i) n += a.cheia[i] != b.cheia[i];
    return n;
}

// Told apart at a glance: at least this much of the outlines differs (cm² of the two views,
// a finger's width along a hand's length), or the paint is plainly another colour.
constexpr std::size_t kOutlineDiferente = 40;
constexpr float kCorDiferente = 60;

// Weapons by the code a player's state or the service names them with.
std::map<std::string, std::string> armas_entregues(content::ContentClient& cliente, const lib::Json& catalogo) {
    std::map<std::string, std::string> armas;   // code -> where it comes from
    auto codigo = [](std::int64_t item) { return jogo::chave_do_item(item); };
    // The shop's goods of the five weapon slots.
    const auto bytes = cliente.get("/goods.json");
    EXPECT_TRUE(bytes);
    if (bytes) {
        const auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        EXPECT_TRUE(doc);
        if (doc)
            for (const auto& [id, linhas] : (*doc)["goods"].items()) {
                const std::string slot = (*doc)["slot"].value(id, "");
                if (slot.size() == 1 && slot[0] >= '1' && slot[0] <= '5') armas.emplace(codigo(std::stoll(id)), "loja");
            }
    }
    // Every account's starting loadout, and its default side slots.
    for (std::int64_t item : {103060, 202003, 301001, 407001, 508001}) armas.emplace(codigo(item), "inicial");
    for (const char* c : {"k5", "m7", "k400", "508001"}) armas.emplace(c, "inicial");
    // The gun game's levels.
    for (const auto& c : catalogo["gungame"]) armas.emplace(c.get<std::string>(), "gun game");
    // The royale's loot, its grenade and smoke, and the knife every player lands with.
    for (const pacote::ArmaRoyale& a : pacote::ARMAS_ROYALE) armas.emplace(codigo(a.item), "royale");
    for (const char* c : {"301080", "407001", "508001"}) armas.emplace(c, "royale");
    // The infected's claw.
    armas.emplace("323010", "infecção");
    return armas;
}

// The definition a player's weapon resolves to, as the match world finds the weapons others
// hold: a built-in rifle, a built-in piece of equipment, else the catalogue's entry.
std::optional<weapon::WeaponDef> definicao(const lib::Json& catalogo, const std::string& codigo) {
    if (auto d = weapon::builtin_rifle(codigo)) return d;
    if (auto d = weapon::builtin_equipment(codigo)) return d;
    return weapon::parse_weapon_def(catalogo, codigo);
}

struct Carregada {
    std::string codigo;
    weapon::WeaponDef def;
    Vista vista;
};

class ModelosDasArmas : public teste::ServicoDaSuite {};

TEST_F(ModelosDasArmas, EveryWeaponHandedOutHasItsOwnModelToldApartFromTheOthers) {
    const auto pasta = std::filesystem::temp_directory_path() / fmt::format("tarvix_modelos_armas_{}", ::getpid());
    auto cliente = content::ContentClient::new_client(pasta);
    const auto catalogo = weapon::fetch_catalog(cliente);
    ASSERT_TRUE(catalogo);
    const auto armas = armas_entregues(cliente, *catalogo);
    ASSERT_GT(armas.size(), 40u);

    // Items the game names two ways (a code and its item id) are one weapon.
    std::map<std::uint64_t, Carregada> por_item;
    for (const auto& [codigo, origem] : armas) {
        SCOPED_TRACE(fmt::format("{} ({})", codigo, origem));
        const auto def = definicao(*catalogo, codigo);
        ASSERT_TRUE(def) << "nenhuma definição";
        EXPECT_FALSE(def->model.empty());
        // The rifle's model is the M4A1's alone: no other weapon stands in with it.
        if (def->item != 103060) { EXPECT_NE(def->model, kModeloDoFuzil); }
        const auto modelo = weapon::build_weapon_model(cliente, def->model, def->tex_swap, 256);
        ASSERT_TRUE(modelo) << def->model << ": " << modelo.error();
        Vista v = vista_das_armas(*modelo);
        EXPECT_GT(cheias(v), 20u) << def->model;
        por_item.insert_or_assign(def->item, Carregada{codigo, *def, std::move(v)});
    }

    std::vector<const Carregada*> lista;
    for (const auto& [item, c] : por_item) lista.push_back(&c);
    for (std::size_t i = 0; i < lista.size(); ++i)
        for (std::size_t j = i + 1; j < lista.size(); ++j) {
            const Carregada& a = *lista[i];
            const Carregada& b = *lista[j];
            const std::size_t fora = diferenca(a.vista, b.vista);
            const float cor = glm::distance(a.vista.cor, b.vista.cor);
            EXPECT_TRUE(fora >= kOutlineDiferente || cor >= kCorDiferente)
                << fmt::format("{} ({}, {}) e {} ({}, {}) parecem iguais: {} cm² de contorno diferente, cor a {:.0f}",
                               a.def.name, a.codigo, a.def.model, b.def.name, b.codigo, b.def.model, fora, cor);
        }
    std::filesystem::remove_all(pasta);
}

}  // namespace teste_modelos_armas
