// The battle royale's content in the pack, loaded the way the game loads it from the local
// service: every drop model and the plane (first query with "rs" 1; lying on the ground, real
// sizes, coloured, faces wound the way their normals point; the plane nose first and upright
// after the game's turn), every loot id named in the weapons catalogue with a first-person
// model that loads, and the royale map (its size, walkable loot spots under the sky or a
// floor, its triangle count and ray queries).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "mapa_royale.hpp"
#include "mundo/scene.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"

namespace {

const std::string kBR = "Object/cgame/BattleRoyal/";
const std::string kAviao = "Accessory/Top/Acc_T_D520/Acc_T_D520.q8s";

// The drop paths the game asks for, spelled out here as the game forms them.
std::vector<std::string> caminhos_de_queda() {
    std::vector<std::string> out;
    for (const char* c : {"Assault", "SMG", "Sniper", "Shotgun", "Pistol"})
        out.push_back(fmt::format("{}Magazine/Magazine_{}_BRMode_Drop.q8s", kBR, c));
    out.push_back(kBR + "Grenade/K-400_BRMode_Drop.q8s");
    out.push_back(kBR + "Grenade/SmokeGrenade_BRMode_Drop.q8s");
    out.push_back(kBR + "HP_Box_Drop/HP_Box_Drop.q8s");
    for (int n = 1; n <= 4; ++n) {
        out.push_back(fmt::format("{0}A_H_Helmet_BRMode_LV{1}_Drop/A_H_Helmet_BRMode_LV{1}_Drop.{2}", kBR, n,
                                  n == 2 || n == 3 ? "Q8S" : "q8s"));
        out.push_back(fmt::format("{0}Vest_BRMode_LV{1}_Drop/Vest_BRMode_LV{1}_Drop.q8s", kBR, n));
    }
    for (const char* w : {"M4A1_M203", "SCAR_L", "AUG_A3_Gold", "AK47", "M4A1", "FAMAS", "G36K", "QBZ95", "UMP45",
                          "Vector", "MP7", "Thompson", "Uzi", "PP19", "MP5K", "Kriss_Gold", "P90_Gold", "M24", "Dragunov",
                          "Kar98k", "AWM", "Barrett", "SPAS12", "AA12", "Desert_Eagle", "Beretta"})
        out.push_back(fmt::format("{}Weapon/{}_BRMode_Drop.Q8S", kBR, w));
    for (const char* w : {"Bizon", "VSK94", "Glock18"}) out.push_back(fmt::format("{}Weapon/{}_BRMode_Drop.q8s", kBR, w));
    return out;
}

struct Caixa {
    glm::vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
};

Caixa caixa_de(const chara::SkinnedModel& m, const glm::mat4& t = glm::mat4(1)) {
    Caixa c;
    for (const auto& s : m.sub_meshes)
        for (std::size_t v = 0; v + chara::kSkinnedFloats <= s.vertices.size(); v += chara::kSkinnedFloats) {
            const glm::vec3 p = glm::vec3(t * glm::vec4(s.vertices[v], s.vertices[v + 1], s.vertices[v + 2], 1));
            c.lo = glm::min(c.lo, p);
            c.hi = glm::max(c.hi, p);
        }
    return c;
}

glm::vec3 posicao(const chara::SkinnedSubMesh& s, std::size_t i) {
    const std::size_t v = i * chara::kSkinnedFloats;
    return {s.vertices[v], s.vertices[v + 1], s.vertices[v + 2]};
}
glm::vec3 normal(const chara::SkinnedSubMesh& s, std::size_t i) {
    const std::size_t v = i * chara::kSkinnedFloats;
    return {s.vertices[v + 3], s.vertices[v + 4], s.vertices[v + 5]};
}

// Triangles facing away from their corners' normals (culled when they should show).
int mal_voltados(const chara::SkinnedModel& m) {
    int n = 0;
    for (const auto& s : m.sub_meshes)
        for (std::size_t t = 0; t + 2 < s.indices.size(); t += 3) {
            const glm::vec3 a = posicao(s, s.indices[t]), b = posicao(s, s.indices[t + 1]), c = posicao(s, s.indices[t + 2]);
            const glm::vec3 f = glm::cross(b - a, c - a);
            if (glm::length(f) < 1e-9f) continue;
            const glm::vec3 nm = normal(s, s.indices[t]) + normal(s, s.indices[t + 1]) + normal(s, s.indices[t + 2]);
            if (glm::dot(f, nm) < 0) ++n;
        }
    return n;
}

class RoyalePacote : public teste::ServicoDaSuite {};

// Every drop model: served at its first query, parsed, coloured (no texture, not white),
// every face culled the right way, lying on the ground centred on its place, at a real size.
TEST_F(RoyalePacote, EveryDropModelLoadsLyingOnTheGroundAtItsSize) {
    const auto pasta = std::filesystem::temp_directory_path() / fmt::format("tarvix_royale_pacote_{}", ::getpid());
    auto cliente = content::ContentClient::new_client(pasta);
    std::set<std::vector<std::array<std::uint16_t, 3>>> cores_de_nivel;
    for (const std::string& caminho : caminhos_de_queda()) {
        SCOPED_TRACE(caminho);
        srv_->limpar_pedidos();
        const auto m = weapon::load_weapon_model(cliente, caminho, 256);
        ASSERT_TRUE(m) << m.error();
        ASSERT_FALSE(m->sub_meshes.empty());
        EXPECT_EQ(mal_voltados(*m), 0);
        bool colorido = false;
        for (const auto& mat : m->materials) {
            EXPECT_FALSE(mat.tex);
            EXPECT_EQ(mat.cull, 2);
            colorido = colorido || mat.color != std::array<std::uint16_t, 3>{1000, 1000, 1000};
        }
        EXPECT_TRUE(colorido);
        const Caixa c = caixa_de(*m);
        EXPECT_NEAR(c.lo.y, 0, 1e-3);
        EXPECT_NEAR(c.lo.x + c.hi.x, 0, 1e-3);
        EXPECT_NEAR(c.lo.z + c.hi.z, 0, 1e-3);
        const float maior = std::max({c.hi.x - c.lo.x, c.hi.y - c.lo.y, c.hi.z - c.lo.z});
        float de = 0.08f, ate = 0.45f;   // magazines, grenades, smokes, the kit, helmets
        if (caminho.find("Vest_") != std::string::npos) de = 0.5f, ate = 0.9f;
        if (caminho.find("/Weapon/") != std::string::npos) de = 0.18f, ate = 1.7f;
        EXPECT_GE(maior, de);
        EXPECT_LE(maior, ate);
        // Lying down: never taller than it is long.
        EXPECT_LE(c.hi.y - c.lo.y, maior + 1e-4f);
        if (caminho.find("/Weapon/") != std::string::npos) { EXPECT_LT(c.hi.y - c.lo.y, 0.25f); }
        if (caminho.find("Helmet") != std::string::npos) {
            std::vector<std::array<std::uint16_t, 3>> cores;
            for (const auto& mat : m->materials) cores.push_back(mat.color);
            cores_de_nivel.insert(cores);
        }
    }
    // Four helmet levels, four tints.
    EXPECT_EQ(cores_de_nivel.size(), 4u);
    std::filesystem::remove_all(pasta);
}

// The plane after the game's turn (centred on its box, -pi/2 about x, pi about y, 34 m over
// its largest side, yawed along the flight line, here +z): the nose leads, the fin stands up,
// the wings spread sideways.
TEST_F(RoyalePacote, ThePlaneFliesNoseFirstAndUpright) {
    const auto pasta = std::filesystem::temp_directory_path() / fmt::format("tarvix_royale_aviao_{}", ::getpid());
    auto cliente = content::ContentClient::new_client(pasta);
    const auto m = weapon::load_weapon_model(cliente, kAviao, 256);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(mal_voltados(*m), 0);
    const Caixa b = caixa_de(*m);
    const glm::vec3 e = b.hi - b.lo;
    const float s = 34 / std::max({e.x, e.y, e.z});
    const float pi = 3.14159265f;
    const glm::mat4 giro = glm::rotate(glm::mat4(1), pi, {0, 1, 0}) * glm::rotate(glm::mat4(1), -pi / 2, {1, 0, 0});
    const glm::mat4 t = glm::scale(glm::mat4(1), glm::vec3(s)) * giro * glm::translate(glm::mat4(1), -(b.lo + b.hi) * 0.5f);
    const Caixa w = caixa_de(*m, t);
    EXPECT_NEAR(std::max({w.hi.x - w.lo.x, w.hi.y - w.lo.y, w.hi.z - w.lo.z}), 34, 0.01);
    EXPECT_GT(w.hi.x - w.lo.x, 0.9f * (w.hi.z - w.lo.z));   // wingspan across the flight line
    EXPECT_LT(w.hi.y - w.lo.y, 0.5f * (w.hi.z - w.lo.z));  // flat, not standing on its tail
    // The nose is the front-most point on the flight line; the fin the highest, at the rear.
    glm::vec3 frente(0, 0, -1e9f), topo(0, -1e9f, 0);
    for (const auto& sm : m->sub_meshes)
        for (std::size_t i = 0; i * chara::kSkinnedFloats < sm.vertices.size(); ++i) {
            const glm::vec3 p = glm::vec3(t * glm::vec4(posicao(sm, i), 1));
            if (p.z > frente.z) frente = p;
            if (p.y > topo.y) topo = p;
        }
    EXPECT_LT(std::fabs(frente.x), 1.0f);   // on the fuselage's axis
    EXPECT_LT(topo.z, 0);                   // the fin behind the middle
    EXPECT_GT(topo.y, 0.2f * (w.hi.y - w.lo.y));
    // Nothing stands across the inside of the hull (its model's axis y, radius 2.1, from -11
    // to 10; the nose's rounded back reaches in from 6.4): a band painted round it has no
    // discs at its ends.
    std::size_t dentro = 0;
    for (const auto& sm : m->sub_meshes)
        for (std::size_t i = 0; i * chara::kSkinnedFloats < sm.vertices.size(); ++i) {
            const glm::vec3 p = posicao(sm, i);
            dentro += p.y > -10.5f && p.y < 6.0f && std::hypot(p.x, p.z) < 1.5f;
        }
    EXPECT_EQ(dentro, 0u);
    std::filesystem::remove_all(pasta);
}

// The loot ids and the knife: named in the catalogue (the item-name map's "weapons"
// [{"item", "name"}]), each weapon resolved by its code with a class and a first-person model
// that loads; the gun game's list still resolves.
TEST_F(RoyalePacote, EveryLootIdIsACatalogueWeaponWithAModel) {
    const auto pasta = std::filesystem::temp_directory_path() / fmt::format("tarvix_royale_armas_{}", ::getpid());
    auto cliente = content::ContentClient::new_client(pasta);
    const auto cat = weapon::fetch_catalog(cliente);
    ASSERT_TRUE(cat);
    const lib::Json& armas = (*cat)["weapons"];
    const std::vector<std::string> ids{"103059", "103015", "103060", "103094", "103236", "104004", "104010", "104011",
                                       "104043", "105068", "105072", "105002", "106003", "106005", "202002", "202007",
                                       "202011", "103036", "103249", "104134", "105030", "104075", "104026", "105144",
                                       "103037", "104136", "105132", "104794", "104792", "301080", "407001", "508001"};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const auto item = std::stoll(id);
        std::string nome;
        for (const auto& w : armas)
            if (w.is_object() && w.contains("item") && w["item"].is_number_integer() && w["item"].get<std::int64_t>() == item &&
                w.contains("name") && w["name"].is_string())
                nome = w["name"].get<std::string>();
        EXPECT_FALSE(nome.empty());
        if (id == "103060") continue;   // the built-in M4A1 stands in for it
        const auto def = weapon::parse_weapon_def(*cat, id);
        ASSERT_TRUE(def);
        EXPECT_EQ(def->item, static_cast<std::uint64_t>(item));
        const std::int64_t classe = item / 1000;
        if (classe == 202) { EXPECT_EQ(def->class_name, "handgun"); }
        if (classe == 301) { EXPECT_TRUE(def->melee); }
        if (classe >= 103 && classe <= 106) { EXPECT_GT(def->mag, 0u); }
        const auto modelo = weapon::build_weapon_model(cliente, def->model, def->tex_swap, 256);
        ASSERT_TRUE(modelo) << def->model << ": " << modelo.error();
        EXPECT_FALSE(modelo->sub_meshes.empty());
        if (classe != 301 && classe != 407 && classe != 508) { EXPECT_TRUE(modelo->attach_points.contains("FXDummy")); }
    }
    for (const auto& codigo : (*cat)["gungame"]) {
        const std::string c = codigo.get<std::string>();
        if (c == "m4a1") continue;
        EXPECT_TRUE(weapon::parse_weapon_def(*cat, c)) << c;
    }
    std::filesystem::remove_all(pasta);
}

// The royale map: large enough for the plane's line and a zone closing over minutes; its
// spots stand on a floor (under the sky or under the floor above), the triangle count stays
// near the city's, and rays find the floors.
TEST_F(RoyalePacote, TheRoyaleMapIsLargeWalkableAndWithinTheRayBudget) {
    const auto pasta = std::filesystem::temp_directory_path() / fmt::format("tarvix_royale_mapa_{}", ::getpid());
    auto cliente = content::ContentClient::new_client(pasta);
    const auto antes = std::chrono::steady_clock::now();
    auto cena = scene::load_stage(cliente, pacote::ROYALE_MAPA, 512, [](std::string) {});
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
    ASSERT_TRUE(cena) << cena.error();
    std::cout << fmt::format("[ mapa     ] {}: {} triangulos, carregado em {:.2f} s\n", pacote::ROYALE_MAPA,
                             cena->walk_grid.triangle_count(), segundos);
    EXPECT_GE(cena->walk_grid.triangle_count(), 60000u);
    EXPECT_LE(cena->walk_grid.triangle_count(), 130000u);
    EXPECT_FALSE(cena->spawns.empty());

    const auto zona = pacote::zona_royale(pacote::ROYALE_MAPA);
    ASSERT_TRUE(zona);
    // The plane's line (1.5 zone radii each side of the centre) stays over the map.
    EXPECT_LE(1.5f * (*zona)[2], pacote::ROYALE_MEIO);
    EXPECT_GE((*zona)[2], 250.0f);

    const auto spots = pacote::saque_royale(pacote::ROYALE_MAPA);
    EXPECT_GE(spots.size(), 120u);
    EXPECT_TRUE(pacote::saque_royale("cidade").empty());
    int sob_teto = 0;
    for (const auto& p : spots) {
        SCOPED_TRACE(fmt::format("{} {} {}", p[0], p[1], p[2]));
        // The floor under the spot, within a hand's breadth.
        const auto chao = cena->walk_grid.raycast({p[0], p[1] + 1.0f, p[2]}, {0, -1, 0}, 3);
        ASSERT_TRUE(chao);
        EXPECT_NEAR(chao->point.y, p[1], 0.1f);
        // Room to stand: nothing within 1.7 m above, unless a floor of a building.
        const auto cima = cena->walk_grid.raycast({p[0], p[1] + 0.1f, p[2]}, {0, 1, 0}, 1.6f);
        EXPECT_FALSE(cima);
        if (cena->walk_grid.raycast({p[0], p[1] + 0.1f, p[2]}, {0, 1, 0}, 400)) ++sob_teto;
    }
    EXPECT_GE(sob_teto, 60);   // most loot inside
    // The edges rise: the ground at a corner stands well above the middle.
    EXPECT_GT(pacote::altura_royale(480, 480), 20.0f);
    // The middle is flat: level 0, or 0.3 m lower under a house's floor slab.
    EXPECT_GE(pacote::altura_royale(0, 0), -0.3f - 1e-4f);
    EXPECT_LE(pacote::altura_royale(0, 0), 0.0f);
    std::filesystem::remove_all(pasta);
}

}  // namespace
