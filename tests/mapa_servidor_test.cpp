// The game server's map against the client's own: the same stage loaded by the client's
// stage loader over the local service and by the server from the pack folder blocks the same
// bullets and holds up the same bodies (every solid prop, breakables until they break), and a
// match's breakables break on that match's copy alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include <glm/geometric.hpp>

#include "jogo/estado.hpp"
#include "jogo_teste.hpp"
#include "mundo/scene.hpp"
#include "servico_teste.hpp"

namespace {

using namespace std::chrono_literals;

// Whether the client's shot ray from `a` reaches `b` short of the server's margin.
bool cliente_ve(const scene::Scene& s, glm::vec3 a, glm::vec3 b) {
    const float d = glm::distance(a, b);
    const scene::SceneRayHit h = s.raycast(a, (b - a) / d);
    return !h.hit || !(h.hit->distance < d - jogo::kFolga);
}

std::optional<float> cliente_chao(const scene::Scene& s, glm::vec3 p) {
    const auto h = s.walk_grid.raycast(p + glm::vec3(0, 2, 0), {0, -1, 0}, 4);
    if (!h) return std::nullopt;
    return h->point.y;
}

// Seeded segments and ground probes over `meia` metres each side of the origin, at body
// heights: the server's answer is the client's, and some of them are blocked.
void iguais(const scene::Scene& cliente, const jogo::Mapa& servidor, float meia, std::uint32_t semente,
            std::size_t* bloqueadas = nullptr) {
    std::mt19937 g(semente);
    std::uniform_real_distribution<float> xz(-meia, meia), y(0.3f, 1.8f);
    std::size_t diferentes = 0, fechadas = 0, chaos = 0;
    for (int i = 0; i < 3000; ++i) {
        const glm::vec3 a(xz(g), y(g), xz(g)), b(xz(g), y(g), xz(g));
        const bool c = cliente_ve(cliente, a, b);
        diferentes += c != servidor.linha_livre(a, b);
        fechadas += !c;
        const glm::vec3 p(a.x, 0.5f, a.z);
        chaos += cliente_chao(cliente, p) != servidor.chao_sob(p);
    }
    EXPECT_EQ(diferentes, 0u);
    EXPECT_EQ(chaos, 0u);
    EXPECT_GT(fechadas, 0u);
    if (bloqueadas) *bloqueadas = fechadas;
}

}  // namespace

// Stage by stage (the arena with its glass, crates and blocks, a domination hall of shelves, a
// dinosaur map), the server's line of sight and floor are the client loader's; on the arena
// the props are in (a line through the 2 m block at (14, 0, 0) is blocked on both), and once
// the explosive crate is broken on both, both let the same lines through again.
TEST(MapaServidor, LineOfSightAndFloorAreTheClientLoaders) {
    teste::ServicoTeste local("mapa_servidor");
    auto cliente_http = local.cliente();
    for (const char* codigo : {"arena", "Library", "DinoValley"}) {
        SCOPED_TRACE(codigo);
        auto cliente = scene::load_stage(cliente_http, codigo, 16, [](std::string) {});
        ASSERT_TRUE(cliente) << cliente.error();
        auto servidor = jogo::carregar_mapa(TARVIX_PACOTE_DIR, codigo);
        ASSERT_TRUE(servidor) << servidor.error();
        EXPECT_EQ(servidor->cena.breakables.size(), cliente->breakables.size());
        iguais(*cliente, *servidor, 21, 7);
        if (std::string_view(codigo) != "arena") continue;

        const glm::vec3 antes(14, 1.2f, -3), depois(14, 1.2f, 3);
        EXPECT_FALSE(servidor->linha_livre(antes, depois));
        // The crate "caixa_a" at (-4, 0, -15): a knee-high line through it, and its floor.
        const auto i = servidor->quebravel("caixa_a");
        ASSERT_TRUE(i);
        const glm::vec3 c = servidor->cena.breakables[*i].centre;
        const glm::vec3 a(c.x, 0.4f, c.z - 3), b(c.x, 0.4f, c.z + 3);
        EXPECT_FALSE(servidor->linha_livre(a, b));
        EXPECT_TRUE(servidor->chao.blocked(a, glm::normalize(b - a), 6));
        jogo::Mapa quebrado(*servidor);
        EXPECT_FALSE(quebrado.cena.damage_breakable(*i, 100).empty());
        EXPECT_FALSE(cliente->damage_breakable(*i, 100).empty());
        EXPECT_TRUE(quebrado.linha_livre(a, b));
        EXPECT_FALSE(quebrado.chao.blocked(a, glm::normalize(b - a), 6));
        // The copy broke, not the map it was made from.
        EXPECT_FALSE(servidor->linha_livre(a, b));
        iguais(*cliente, quebrado, 21, 11);
    }
}

// A match's breakables break on that match's copy of the map alone, by the damage its
// players' "brk" messages add up; a new round has them whole again (the map the server
// shares among its matches never broke).
TEST(MapaServidor, AMatchBreaksItsOwnCopyOfTheMap) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);
    cfg.rodada = std::chrono::seconds(5);
    teste::Partida p({{"mode", "bomb"}, {"roteiro", 0}, {"kills", 5}}, false, cfg);
    auto mapa = jogo::carregar_mapa(TARVIX_PACOTE_DIR, "arena");
    ASSERT_TRUE(mapa);
    const glm::vec3 c = mapa->cena.breakables.at(*mapa->quebravel("caixa_a")).centre;
    const std::array<float, 3> a{c.x, 0.4f, c.z - 3}, b{c.x, 0.4f, c.z + 3};
    EXPECT_EQ(p.srv->linha_livre(p.id_ana, a, b), false);
    p.enviar(p.ana, {{"t", "brk"}, {"id", "caixa_a"}, {"dmg", 30}, {"from", p.id_ana}});
    EXPECT_EQ(p.srv->linha_livre(p.id_ana, a, b), false);
    p.enviar(p.bia, {{"t", "brk"}, {"id", "caixa_a"}, {"dmg", 70}, {"from", p.id_bia}});
    EXPECT_EQ(p.srv->linha_livre(p.id_ana, a, b), true);
    // The round ends on its time; the next one has the crate whole.
    p.caixa.de(p.ana);
    p.passo(5100ms);
    EXPECT_EQ(p.srv->linha_livre(p.id_ana, a, b), true);
    p.passo(6100ms);
    ASSERT_EQ(p.caixa.tipo(p.ana, "round").size(), 1u);
    EXPECT_EQ(p.srv->linha_livre(p.id_ana, a, b), false);
}
