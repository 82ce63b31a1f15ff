// The local game server's scripted players, on a clock the test moves and on the pack's own
// maps: their aim (cones, a shot against a body, the skill levels), their paths over the
// arena, a fair fight (a newcomer in the open lives several seconds, a good player wins, no
// shot without a line of sight, a reaction before the first shot, bursts that tighten), every
// mode's objective from either side, and the characters they wear.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "jogo_teste.hpp"

namespace {

using jogo::LinkId;
using teste::Partida;
using namespace std::chrono_literals;

const glm::vec3 kLonge(300, 0, 300);   // beyond any scripted player's sight and reach
const glm::vec3 kAberto(0, 0, 8);      // the arena's open middle, in sight of both sides

jogo::Config config_do_roteiro(std::uint64_t semente, std::int64_t nivel = jogo::kHabilidadePadrao) {
    jogo::Config c;
    c.pacote = TARVIX_PACOTE_DIR;
    c.ocioso = std::chrono::hours(1);
    c.semente_roteiros = semente;
    c.habilidade = nivel;
    return c;
}

bool roteiro(const std::string& id) { return id.size() > 1 && id[0] == 'r'; }

glm::vec3 v3(const lib::Json& v) {
    return v.is_array() && v.size() == 3 ? glm::vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>()) : glm::vec3(0);
}

// The arena as the server sees it.
const jogo::Mapa& arena_do_servidor() {
    static const jogo::Mapa m = *jogo::carregar_mapa(TARVIX_PACOTE_DIR, "arena");
    return m;
}

// Steps of 50 ms: ana and bia stand where `onde` says, `cada` sees ana's messages of the
// step (and `lugares`, when given, where the others' frames put them); stops when it returns
// true. The seconds played.
template <class Onde, class Cada>
double jogar(Partida& p, double segundos, Onde onde, Cada cada, std::map<std::string, glm::vec3>* lugares = nullptr) {
    double t = 0;
    for (int i = 0; t < segundos; ++i, t += 0.05) {
        if (i % 2 == 0) {
            const auto [a, b] = onde(t);
            p.em(p.ana, p.id_ana, a);
            p.em(p.bia, p.id_bia, b);
        }
        p.passo(50ms);
        if (lugares)
            for (const net::StateFrame& q : p.caixa.quadros(p.ana))
                for (const net::StateEntry& e : q.entries) (*lugares)[e.id] = glm::vec3(e.x, e.y, e.z);
        p.caixa.binarios.clear();
        p.caixa.de(p.bia);
        for (const lib::Json& m : p.caixa.de(p.ana))
            if (cada(t, m)) return t;
    }
    return t;
}

}  // namespace

// ---- Aim ------------------------------------------------------------------------------------

TEST(RoteiroMira, EachLevelReactsSoonerAndAimsTighterThanTheOneBelow) {
    for (std::int64_t n = jogo::kHabilidadeMin + 1; n <= jogo::kHabilidadeMax; ++n) {
        const jogo::Habilidade a = jogo::habilidade(n - 1), b = jogo::habilidade(n);
        EXPECT_LT(b.reacao, a.reacao) << n;
        EXPECT_LT(b.dispersao_inicial, a.dispersao_inicial) << n;
        EXPECT_LT(b.dispersao_minima, a.dispersao_minima) << n;
        EXPECT_LT(b.pausa, a.pausa) << n;
        EXPECT_LT(b.dispersao_minima, b.dispersao_inicial) << n;
        EXPECT_LT(b.aperto, 1.0f) << n;
    }
    // Outside 1..5 the nearest level.
    EXPECT_EQ(jogo::habilidade(0).reacao, jogo::habilidade(1).reacao);
    EXPECT_EQ(jogo::habilidade(99).reacao, jogo::habilidade(5).reacao);
}

TEST(RoteiroMira, AShotMeetsTheHeadTheBodyOrNothing) {
    struct Caso {
        glm::vec3 olho, alvo;   // the ray from the eye towards this point
        jogo::Parte parte;
    };
    const glm::vec3 pe(0, 0, -10);
    for (const Caso& c : std::vector<Caso>{
             {{0, 1.5f, 0}, {0, 1.62f, -10}, jogo::Parte::Cabeca},
             {{0, 1.5f, 0}, {0, 1.1f, -10}, jogo::Parte::Corpo},
             {{0, 1.5f, 0}, {0, 0.4f, -10}, jogo::Parte::Corpo},
             {{0, 1.5f, 0}, {0.5f, 1.1f, -10}, jogo::Parte::Nada},
             {{0, 1.5f, 0}, {0, 2.1f, -10}, jogo::Parte::Nada},
             {{0, 1.5f, 0}, {0, 1.1f, 10}, jogo::Parte::Nada},   // the other way
             {{3, 1.5f, -10}, {0, 1.1f, -10}, jogo::Parte::Corpo},
         }) {
        const auto [parte, t] = jogo::tiro_no_corpo(c.olho, glm::normalize(c.alvo - c.olho), pe);
        EXPECT_EQ(parte, c.parte) << c.alvo.x << " " << c.alvo.y << " " << c.alvo.z;
        if (parte != jogo::Parte::Nada) {
            EXPECT_GT(t, glm::length(c.alvo - c.olho) - 0.5f);
            EXPECT_LE(t, glm::length(c.alvo - c.olho) + 0.01f);
        }
    }
}

TEST(RoteiroMira, TheConeKeepsItsAngleAndFillsIt) {
    std::uint32_t s = 7;
    const glm::vec3 eixo = glm::normalize(glm::vec3(0.3f, -0.2f, -1));
    for (const float graus : {1.0f, 5.0f, 12.0f}) {
        float maior = 0, soma = 0;
        for (int i = 0; i < 4000; ++i) {
            const glm::vec3 d = jogo::desvio(eixo, graus, jogo::sortear(s), jogo::sortear(s));
            ASSERT_NEAR(glm::length(d), 1.0f, 1e-4f);
            const float a = glm::degrees(std::acos(std::clamp(glm::dot(d, eixo), -1.0f, 1.0f)));
            maior = std::max(maior, a);
            soma += a;
        }
        EXPECT_LE(maior, graus * 1.001f + 0.01f) << graus;
        EXPECT_GT(maior, graus * 0.95f) << graus;
        // Uniform over the disc: the mean angle is two thirds of the cone's.
        EXPECT_NEAR(soma / 4000, graus * 2 / 3, graus * 0.05f) << graus;
    }
}

TEST(RoteiroMira, WeaponsFireByTheirKind) {
    struct Caso {
        const char* codigo;
        bool faca;
        int rajada_max;
        float alcance_min;
    };
    for (const Caso& c : std::vector<Caso>{{"m4a1", false, 5, 50},
                                           {"103004", false, 5, 50},    // a rifle's item id
                                           {"104006", false, 7, 30},    // sub-machine gun
                                           {"105003", false, 1, 80},    // sniper: one shot
                                           {"106001", false, 2, 10},    // shotgun, close
                                           {"202003", false, 3, 30},    // handgun
                                           {"301001", true, 1, 1.5f},   // knife
                                           {"301080", true, 1, 1.5f},
                                           {"k5", false, 3, 30},
                                           {"m7", true, 1, 1.5f},
                                           {"lixo", false, 5, 50}}) {
        const jogo::PerfilArma p = jogo::perfil_da_arma(c.codigo);
        EXPECT_EQ(p.corpo_a_corpo, c.faca) << c.codigo;
        EXPECT_EQ(p.rajada_max, c.rajada_max) << c.codigo;
        EXPECT_GE(p.alcance, c.alcance_min) << c.codigo;
        EXPECT_GT(p.dano, 0) << c.codigo;
    }
}

// ---- Paths ----------------------------------------------------------------------------------

namespace {

jogo::Navegacao navegacao() {
    static const auto mapa = std::make_shared<const jogo::Mapa>(arena_do_servidor());
    return jogo::Navegacao(std::shared_ptr<const physics::CollisionGrid>(mapa, &mapa->chao));
}

// Every leg of a path walkable, none inside the box x0..x1, z0..z1.
void caminho_livre(jogo::Navegacao& nav, glm::vec3 de, const std::vector<glm::vec3>& c, glm::vec4 caixa) {
    glm::vec3 a = de;
    for (const glm::vec3& b : c) {
        EXPECT_TRUE(nav.reto(a, b)) << a.x << "," << a.z << " -> " << b.x << "," << b.z;
        EXPECT_FALSE(b.x > caixa.x && b.x < caixa.y && b.z > caixa.z && b.z < caixa.w) << b.x << "," << b.z;
        a = b;
    }
}

}  // namespace

TEST(RoteiroCaminho, AroundTheRampUpTheLowStepNeverUpTheHighOne) {
    jogo::Navegacao nav = navegacao();
    // The ramp (x -12..-10, z -12..-8) is too steep to walk: the way goes round it.
    {
        const glm::vec3 de(-15, 0, -10), para(-7, 0, -10);
        const auto c = nav.caminho(de, para);
        ASSERT_FALSE(c.empty());
        EXPECT_LT(glm::length(c.back() - para), 0.3f);
        caminho_livre(nav, de, c, {-12.2f, -9.8f, -12.2f, -7.8f});
        EXPECT_FALSE(nav.reto(de, para));
    }
    // Onto the 0.3 m step.
    {
        const auto c = nav.caminho({6, 0, 0}, {6, 0.3f, -10});
        ASSERT_FALSE(c.empty());
        EXPECT_NEAR(c.back().y, 0.3f, 0.05f);
        EXPECT_LT(glm::length(glm::vec2(c.back().x - 6, c.back().z + 10)), 0.3f);
    }
    // Not onto the 0.5 m one: the way ends beside it, on the floor.
    {
        const auto c = nav.caminho({0, 0, 0}, {6, 0.5f, -4}, 2000);
        ASSERT_FALSE(c.empty());
        EXPECT_NEAR(c.back().y, 0.0f, 0.05f);
        EXPECT_LT(glm::length(glm::vec2(c.back().x - 6, c.back().z + 4)), 3.5f);
    }
    // Out of the walls: as near as the inside goes.
    {
        const auto c = nav.caminho({0, 0, 0}, {30, 0, 0}, 3000);
        ASSERT_FALSE(c.empty());
        EXPECT_GT(c.back().x, 17.0f);
        EXPECT_LT(c.back().x, 19.5f);
    }
    EXPECT_GT(nav.lembrados(), 0u);
}

TEST(RoteiroCaminho, LineOfSightStopsAtTheRampNotOverTheOpenFloor) {
    const jogo::Mapa& m = arena_do_servidor();
    EXPECT_TRUE(jogo::linha_de_visada(&m, {0, 1.5f, 10}, {0, 0, -10}));
    EXPECT_FALSE(jogo::linha_de_visada(&m, {-5, 1.5f, -10}, {-13.5f, 0, -10}));   // behind the ramp's back
    EXPECT_FALSE(jogo::linha_de_visada(&m, {0, 1.5f, 0}, {30, 0, 0}));            // beyond a wall
    EXPECT_TRUE(jogo::linha_de_visada(nullptr, {0, 1.5f, 0}, {30, 0, 0}));
}

// ---- A fair fight ---------------------------------------------------------------------------

namespace {

// How long ana, standing in the open, lives from the first shot fired at her (none: she
// was never killed within 90 s).
std::optional<double> vida_parada(std::uint64_t semente, std::int64_t nivel) {
    Partida p({{"mode", "dm"}, {"roteiro", 3}, {"kills", 100}, {"time", 10}}, true, config_do_roteiro(semente, nivel));
    std::optional<double> primeiro, morte;
    jogar(
        p, 90, [](double) { return std::pair{kAberto, kLonge}; },
        [&](double t, const lib::Json& m) {
            const std::string tipo = lib::json_str(m, "t");
            if (tipo == "fx" && lib::json_str(m, "k") == "shot" && roteiro(lib::json_str(m, "id")) && !primeiro) primeiro = t;
            if (tipo == "kill" && lib::json_str(m, "victim") == p.id_ana) {
                morte = t;
                // The M4A1 by its item number: the kill feed draws its icon.
                EXPECT_EQ(m["w"], 103060) << m;
            }
            return morte.has_value();
        });
    if (!morte || !primeiro) return std::nullopt;
    return *morte - *primeiro;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Three scripted players of the default level against one who stands in the open: she lives
// several seconds, and they do get her.
TEST(RoteiroLuta, ANewcomerStandingInTheOpenLivesSeveralSeconds) {
    std::vector<double> vidas;
    for (std::uint64_t s = 1; s <= 8; ++s) {
        const auto v = vida_parada(s, jogo::kHabilidadePadrao);
        ASSERT_TRUE(v) << "semente " << s;
        vidas.push_back(*v);
    }
    EXPECT_GE(mediana(vidas), 4.0) << ::testing::PrintToString(vidas);
    EXPECT_GE(*std::min_element(vidas.begin(), vidas.end()), 2.0) << ::testing::PrintToString(vidas);
    EXPECT_LE(mediana(vidas), 15.0) << ::testing::PrintToString(vidas);
}

// Killed in the open, ana comes back where they see her (bia is far out of their sight):
// none of them fires while every client shows her spawn protection, and they do hurt her
// after it.
TEST(RoteiroLuta, NoScriptedShotAtANewLifeUnderItsSpawnProtection) {
    const double protecao = std::chrono::duration<double>(jogo::kProtecao).count();
    for (std::uint64_t s = 21; s <= 26; ++s) {
        SCOPED_TRACE(s);
        Partida p({{"mode", "dm"}, {"roteiro", 3}, {"kills", 100}, {"time", 10}}, true, config_do_roteiro(s));
        bool morreu = false;
        std::optional<double> nasceu, tiro, ferida;
        jogar(
            p, 90, [](double) { return std::pair{kAberto, kLonge}; },
            [&](double t, const lib::Json& m) {
                const std::string tipo = lib::json_str(m, "t");
                if (tipo == "kill" && lib::json_str(m, "victim") == p.id_ana) morreu = true;
                if (tipo == "spawn" && lib::json_str(m, "id") == p.id_ana && morreu && !nasceu) nasceu = t;
                if (!nasceu) return false;
                if (tipo == "fx" && lib::json_str(m, "k") == "shot" && roteiro(lib::json_str(m, "id")) && !tiro) tiro = t;
                if (tipo == "hp" && lib::json_str(m, "id") == p.id_ana && roteiro(lib::json_str(m, "from"))) ferida = t;
                return ferida.has_value();
            });
        ASSERT_TRUE(nasceu);
        ASSERT_TRUE(tiro && ferida);
        EXPECT_GE(*tiro - *nasceu, protecao - 0.06);
    }
}

TEST(RoteiroLuta, VeteransKillSoonerThanBeginners) {
    std::vector<double> novatos, veteranos;
    for (std::uint64_t s = 11; s <= 16; ++s) {
        const auto a = vida_parada(s, jogo::kHabilidadeMin), b = vida_parada(s, jogo::kHabilidadeMax);
        ASSERT_TRUE(a) << s;
        ASSERT_TRUE(b) << s;
        novatos.push_back(*a);
        veteranos.push_back(*b);
    }
    EXPECT_GT(mediana(novatos), 1.5 * mediana(veteranos))
        << ::testing::PrintToString(novatos) << " " << ::testing::PrintToString(veteranos);
}

// Ana comes into sight of a scripted player who faces her: its first shot comes after its
// reaction, not at once; and every shot any of them fires has one of the two in its sight.
TEST(RoteiroLuta, AReactionBeforeTheFirstShotAndNoShotWithoutASight) {
    Partida p({{"mode", "dm"}, {"roteiro", 3}, {"kills", 100}, {"time", 10}}, true, config_do_roteiro(3));
    const jogo::Mapa& m = arena_do_servidor();
    // Hidden behind the ramp's back first, then out in the open.
    const glm::vec3 escondida(-13.5f, 0, -10);
    std::optional<double> saiu, tiro;
    std::size_t tiros = 0;
    glm::vec3 ana = escondida;
    jogar(
        p, 20,
        [&](double t) {
            if (t >= 6 && !saiu) saiu = t;
            ana = t < 6 ? escondida : kAberto;
            return std::pair{ana, kLonge};
        },
        [&](double t, const lib::Json& msg) {
            if (lib::json_str(msg, "t") != "fx" || lib::json_str(msg, "k") != "shot" || !roteiro(lib::json_str(msg, "id")))
                return false;
            ++tiros;
            EXPECT_TRUE(jogo::linha_de_visada(&m, v3(msg["o"]), ana)) << "tiro em " << t;
            if (saiu && !tiro) tiro = t;
            return false;
        });
    ASSERT_TRUE(saiu && tiro);
    EXPECT_GE(*tiro - *saiu, 0.5 * jogo::habilidade(jogo::kHabilidadePadrao).reacao);
    EXPECT_GT(tiros, 5u);
}

// The shots of a burst close in on the target: the later ones fly nearer the line to her
// chest than the first.
TEST(RoteiroLuta, ABurstTightensItsCone) {
    Partida p({{"mode", "dm"}, {"roteiro", 3}, {"kills", 100}, {"time", 10}}, true, config_do_roteiro(5));
    std::map<std::string, std::pair<double, int>> ultimo;   // shooter -> last shot time, its place in the burst
    std::map<int, std::vector<float>> erros;                // place in the burst -> angle off her chest
    jogar(
        p, 60, [](double) { return std::pair{kAberto, kLonge}; },
        [&](double t, const lib::Json& m) {
            if (lib::json_str(m, "t") != "fx" || lib::json_str(m, "k") != "shot" || !roteiro(lib::json_str(m, "id"))) return false;
            auto& [quando, n] = ultimo[lib::json_str(m, "id")];
            n = t - quando < 0.3 ? n + 1 : 0;
            quando = t;
            const glm::vec3 o = v3(m["o"]), d = glm::normalize(v3(m["d"]));
            const glm::vec3 para = glm::normalize(kAberto + glm::vec3(0, jogo::kPeito, 0) - o);
            erros[std::min(n, 3)].push_back(glm::degrees(std::acos(std::clamp(glm::dot(d, para), -1.0f, 1.0f))));
            return false;
        });
    const auto media = [](const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f) / static_cast<float>(v.size()); };
    ASSERT_GE(erros[0].size(), 5u);
    ASSERT_GE(erros[3].size(), 5u);
    EXPECT_GT(media(erros[0]), 1.5f * media(erros[3]));
}

// Ana plays well: she keeps moving and puts most of her shots into the scripted player she
// sees first; she wins a deathmatch to ten.
TEST(RoteiroLuta, AGoodPlayerWinsTheMatch) {
    Partida p({{"mode", "dm"}, {"roteiro", 3}, {"kills", 10}, {"time", 10}}, true, config_do_roteiro(21));
    const jogo::Mapa& m = arena_do_servidor();
    std::map<std::string, glm::vec3> onde;   // the scripted players, by their frames
    std::set<std::string> mortos;
    std::uint32_t sorte = 99;
    double ultimo_tiro = 0;
    std::optional<lib::Json> fim;
    glm::vec3 ana = kAberto;
    jogar(
        p, 240,
        [&](double t) {
            // Side to side at 5 m/s across the middle.
            const double fase = std::fmod(t, 4.8);
            ana = glm::vec3(static_cast<float>(fase < 2.4 ? -6 + 5 * fase : 6 - 5 * (fase - 2.4)), 0, 8);
            return std::pair{ana, kLonge};
        },
        [&](double t, const lib::Json& msg) {
            const std::string tipo = lib::json_str(msg, "t");
            if (tipo == "kill") mortos.insert(lib::json_str(msg, "victim"));
            if (tipo == "spawn") mortos.erase(lib::json_str(msg, "id"));
            if (tipo == "end") fim = msg;
            if (t - ultimo_tiro >= 0.12) {
                ultimo_tiro = t;
                for (const auto& [id, pe] : onde) {
                    if (!roteiro(id) || mortos.contains(id)) continue;
                    if (!jogo::linha_de_visada(&m, ana + glm::vec3(0, 1.5f, 0), pe) || glm::length(pe - ana) > 40) continue;
                    if (jogo::sortear(sorte) < 0.7f) p.enviar(p.ana, p.acerto(p.id_ana, id, 25));
                    break;
                }
            }
            return fim.has_value();
        },
        &onde);
    ASSERT_TRUE(fim);
    std::map<std::string, std::int64_t> abates;
    for (const lib::Json& e : (*fim)["ents"]) abates[lib::json_str(e, "id")] = lib::json_i64(e, "kills");
    EXPECT_EQ(abates[p.id_ana], 10) << fim->dump();
}

// ---- The modes' objectives ------------------------------------------------------------------

// Ana and bia on BLUE far away: the scripted RED carry the bomb to a site and plant it; it
// explodes.
TEST(RoteiroModos, BombAttackersCarryPlantAndTheBombExplodes) {
    Partida p({{"mode", "bomb"}, {"roteiro", 3}, {"kills", 1}, {"time", 3}}, true, config_do_roteiro(31), 1);
    std::optional<lib::Json> plantada, fim;
    const double t = jogar(
        p, 120, [](double) { return std::pair{kLonge, kLonge + glm::vec3(5, 0, 0)}; },
        [&](double, const lib::Json& m) {
            if (lib::json_str(m, "t") == "planted") plantada = m;
            if (lib::json_str(m, "t") == "rend") fim = m;
            return fim.has_value();
        });
    ASSERT_TRUE(plantada) << t;
    EXPECT_TRUE(roteiro(lib::json_str(*plantada, "id")));
    const auto sitios = jogo::sitios_do_pacote(TARVIX_PACOTE_DIR, "arena");
    const glm::vec3 onde = v3((*plantada)["pos"]);
    EXPECT_TRUE(jogo::sitio_de(sitios, {onde.x, onde.y, onde.z}, jogo::kFolgaAlcance));
    ASSERT_TRUE(fim);
    EXPECT_EQ(lib::json_str(*fim, "type"), "bombfire");
}

// Ana on RED (bia with her, far off) plants at the site nearest the scripted defenders' way in
// the first seconds, then runs far off: they come to the bomb and defuse it.
TEST(RoteiroModos, BombDefendersDefuseWhatTheHostPlanted) {
    Partida p({{"mode", "bomb"}, {"roteiro", 3}, {"kills", 1}, {"time", 3}, {"habilidade", 1}}, true, config_do_roteiro(32));
    const auto sitios = jogo::sitios_do_pacote(TARVIX_PACOTE_DIR, "arena");
    ASSERT_FALSE(sitios.empty());
    const glm::vec3 sitio(sitios[0][0] + 0.3f, sitios[0][1], sitios[0][2]);
    bool plantou = false;
    double ultimo = -1;
    std::optional<lib::Json> fim, desarme;
    jogar(
        p, 120,
        [&](double t) {
            // Her hold as her client sends it, once a second.
            if (!plantou && t - ultimo >= 1.0) {
                ultimo = t;
                p.enviar(p.ana, {{"t", "arm"}, {"id", p.id_ana}, {"on", true}});
            }
            return std::pair{plantou ? kLonge : sitio, kLonge + glm::vec3(5, 0, 0)};
        },
        [&](double, const lib::Json& m) {
            if (lib::json_str(m, "t") == "planted") plantou = true;
            if (lib::json_str(m, "t") == "disarm" && roteiro(lib::json_str(m, "id"))) desarme = m;
            if (lib::json_str(m, "t") == "rend") fim = m;
            return fim.has_value();
        });
    ASSERT_TRUE(plantou);
    ASSERT_TRUE(desarme);
    ASSERT_TRUE(fim);
    EXPECT_EQ(lib::json_str(*fim, "type"), "uninstall");
}

// Ana and bia on RED never go for a site (ana waits by her spawn, bia far off): the scripted
// defenders do not wait out the round at their posts but go out to meet them, well before
// its time runs out.
TEST(RoteiroModos, BombDefendersNobodyAttacksGoOutToMeetTheAttackers) {
    jogo::Config cfg = config_do_roteiro(33);
    cfg.rodada = 60s;
    Partida p({{"mode", "bomb"}, {"roteiro", 3}, {"kills", 1}, {"time", 3}}, true, cfg);
    const auto sitios = jogo::sitios_do_pacote(TARVIX_PACOTE_DIR, "arena");
    ASSERT_EQ(sitios.size(), 2u);
    const glm::vec3 ana(0, 0, 16);
    // Metres from the nearest site.
    const auto do_sitio = [&](glm::vec3 q) {
        float d = 1e9f;
        for (const auto& c : sitios) d = std::min(d, glm::length(glm::vec2(q.x - c[0], q.z - c[2])));
        return d;
    };
    std::set<std::string> no_posto;   // defenders seen at a site's post
    std::optional<double> saiu, fim;
    double t = 0;
    for (int i = 0; t < 62 && !saiu && !fim; ++i, t += 0.05) {
        if (i % 2 == 0) p.em(p.ana, p.id_ana, ana), p.em(p.bia, p.id_bia, kLonge);
        p.passo(50ms);
        for (const net::StateFrame& q : p.caixa.quadros(p.ana))
            for (const net::StateEntry& e : q.entries) {
                if (!roteiro(e.id)) continue;
                const float d = do_sitio({e.x, e.y, e.z});
                if (d < 6) no_posto.insert(e.id);
                else if (d > 12 && no_posto.contains(e.id)) saiu = t;
            }
        p.caixa.binarios.clear();
        p.caixa.de(p.bia);
        for (const lib::Json& m : p.caixa.de(p.ana))
            if (lib::json_str(m, "t") == "rend") fim = t;
    }
    EXPECT_EQ(no_posto.size(), 3u);
    ASSERT_TRUE(saiu) << "nenhum defensor deixou o posto; fim da rodada em " << fim.value_or(-1);
    EXPECT_FALSE(fim);
    EXPECT_LT(*saiu, 45.0);
}

// Seven scripted players and the two far off: in every round whose alpha is scripted, the
// infected claw humans into their side; the humans shoot the infected.
TEST(RoteiroModos, InfectedChaseAndClawHumansShootThem) {
    jogo::Config cfg = config_do_roteiro(41);
    cfg.rodada = 40s;
    Partida p({{"mode", "zombie"}, {"roteiro", 7}, {"kills", 99}, {"time", 3}}, true, cfg);
    std::string alfa;
    std::set<std::int64_t> rodadas_roteiro, rodadas_com_garra;
    std::int64_t rodada = 1;
    bool tiro_no_infectado = false;
    std::set<std::string> infectados;
    jogar(
        p, 6 * 52, [](double) { return std::pair{kLonge, kLonge + glm::vec3(5, 0, 0)}; },
        [&](double, const lib::Json& m) {
            const std::string t = lib::json_str(m, "t");
            if (t == "round") rodada = lib::json_i64(m, "n"), infectados.clear();
            if (t == "zinf")
                for (const auto& id : m["ids"]) {
                    infectados.insert(id.get<std::string>());
                    if (lib::member(m, "alpha") && roteiro(id.get<std::string>())) rodadas_roteiro.insert(rodada);
                }
            if (t == "kill" && m["w"] == jogo::kItemGarra && roteiro(lib::json_str(m, "killer"))) rodadas_com_garra.insert(rodada);
            if (t == "hp" && roteiro(lib::json_str(m, "from")) && !infectados.contains(lib::json_str(m, "from")) &&
                infectados.contains(lib::json_str(m, "id")))
                tiro_no_infectado = true;
            return false;
        });
    ASSERT_FALSE(rodadas_roteiro.empty());
    for (std::int64_t r : rodadas_roteiro) EXPECT_TRUE(rodadas_com_garra.contains(r)) << "rodada " << r;
    EXPECT_TRUE(tiro_no_infectado);
}

// Ana and bia far off: the scripted players take zones for their side, more than one.
TEST(RoteiroModos, DominationPlayersTakeAndHoldZones) {
    Partida p({{"mode", "dom"}, {"map", "Library"}, {"roteiro", 3}, {"kills", 999}, {"time", 10}}, true, config_do_roteiro(51));
    std::set<std::int64_t> zonas;
    std::optional<double> primeira;
    jogar(
        p, 120, [](double) { return std::pair{kLonge, kLonge + glm::vec3(5, 0, 0)}; },
        [&](double t, const lib::Json& m) {
            if (lib::json_str(m, "t") != "dom") return false;
            for (const auto& c : m["cap"])
                if (c[1] == 1) {
                    zonas.insert(c[0].get<std::int64_t>());
                    if (!primeira) primeira = t;
                }
            return zonas.size() >= 2;
        });
    ASSERT_TRUE(primeira);
    EXPECT_LT(*primeira, 60);
    EXPECT_GE(zonas.size(), 2u);
}

namespace {

// Ana alone in a domination room on "Library" on side `lado`, against the default three
// scripted players (one with her, two against). `anda`: she plays as a newcomer told to take
// the zones would, walking straight from her side's spawn to the nearest zone her side does
// not hold and standing in it, never shooting; otherwise she stands far off. Played to the end
// (at most ten minutes): the "end" message and every capture ([zone, team]).
struct Dominio {
    lib::Json fim;
    std::vector<lib::Json> capturas;
};
Dominio dominacao_sozinha(std::int64_t lado, std::uint64_t semente, bool anda) {
    Partida p({{"mode", "dom"}, {"map", "Library"}, {"roteiro", 3}, {"kills", 100}, {"time", 10}}, true,
              config_do_roteiro(semente), lado, false);
    p.enviar(p.ana, {{"t", "ingame"}});
    lib::Json zonas;
    for (const lib::Json& m : p.caixa.de(p.ana))
        if (lib::json_str(m, "t") == "game") zonas = m["game"]["dom"];
    std::vector<std::int64_t> dono(zonas.size(), -1);
    const glm::vec3 base(0, 0, lado == 0 ? 17.0f : -18.0f);
    glm::vec3 ana = anda ? base : kLonge;
    bool morta = false;
    Dominio out;
    for (int i = 0; i < 20 * 600 && out.fim.is_null(); ++i) {
        if (anda && !morta) {
            std::optional<glm::vec3> alvo;
            for (std::size_t z = 0; z < zonas.size(); ++z)
                if (dono[z] != lado && (!alvo || glm::length(v3(zonas[z]["p"]) - ana) < glm::length(*alvo - ana)))
                    alvo = v3(zonas[z]["p"]);
            if (alvo && glm::length(*alvo - ana) > 0.5f) ana += glm::normalize(*alvo - ana) * 0.2f;
        }
        if (i % 2 == 0 && !morta) p.em(p.ana, p.id_ana, ana);
        p.passo(50ms);
        p.caixa.binarios.clear();
        for (const lib::Json& m : p.caixa.de(p.ana)) {
            const std::string t = lib::json_str(m, "t");
            if (t == "dom") {
                for (std::size_t z = 0; z < dono.size() && z < m["z"].size(); ++z) dono[z] = m["z"][z][0].get<std::int64_t>();
                for (const lib::Json& c : m["cap"]) out.capturas.push_back(c);
            }
            if (t == "kill" && lib::json_str(m, "victim") == p.id_ana) {
                morta = true;
                p.enviar(p.ana, {{"t", "kcskip"}});
            }
            if (t == "spawn" && lib::json_str(m, "id") == p.id_ana) morta = false, ana = anda ? base : kLonge;
            if (t == "end") out.fim = m;
        }
    }
    return out;
}

}  // namespace

// A newcomer alone on either side goes for the zones: her scripted mate backs her up in the
// zone she is taking (into it under fire) and takes part in her side's captures, and her
// side scores, whichever side she took.
TEST(RoteiroModos, DominationMateBacksUpALonePlayerOnEitherSide) {
    for (const std::int64_t lado : {0, 1})
        for (const std::uint64_t semente : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "lado " << lado << " semente " << semente);
            const Dominio d = dominacao_sozinha(lado, semente, true);
            ASSERT_FALSE(d.fim.is_null());
            EXPECT_GT(d.fim["score"][lado].get<std::int64_t>(), 0);
            std::size_t colegas = 0;
            for (const lib::Json& e : d.fim["ents"]) {
                if (!roteiro(lib::json_str(e, "id")) || lib::json_i64(e, "team") != lado) continue;
                ++colegas;
                EXPECT_GT(lib::json_i64(e, "missions"), 0) << e.dump();
            }
            EXPECT_EQ(colegas, 1u);
        }
}

// Ana stands in zone C, contested by bia, who stands there for the other side: her one scripted
// mate comes to back her up there first, not to the zone nearest its spawn, nor to one it
// would take unopposed.
TEST(RoteiroModos, DominationMateGoesToTheZoneItsPlayerIsTaking) {
    Partida p({{"mode", "dom"}, {"map", "Library"}, {"roteiro", 1}, {"roteiro_time", 0}, {"kills", 100}, {"time", 10}}, false,
              config_do_roteiro(91));
    p.enviar(p.ana, {{"t", "ingame"}});
    lib::Json zonas;
    for (const lib::Json& m : p.caixa.de(p.ana))
        if (lib::json_str(m, "t") == "game") zonas = m["game"]["dom"];
    ASSERT_EQ(zonas.size(), 3u);
    const glm::vec3 c = v3(zonas[2]["p"]);
    std::optional<double> chegou, capturou;
    std::map<std::string, glm::vec3> onde;
    jogar(
        p, 30, [&](double) { return std::pair{c, c + glm::vec3(1, 0, 0)}; },
        [&](double t, const lib::Json& m) {
            if (onde.contains("r1") && glm::length(glm::vec2(onde["r1"].x - c.x, onde["r1"].z - c.z)) < 4 && !chegou) chegou = t;
            if (lib::json_str(m, "t") == "dom" && !m["cap"].empty() && !capturou) capturou = t;
            return chegou.has_value() || capturou.has_value();
        },
        &onde);
    ASSERT_TRUE(chegou) << "primeira captura em " << capturou.value_or(-1);
    EXPECT_FALSE(capturou);
}

// Ana alone on either side stands far off: her scripted mate, one against two, does not stand
// trading shots outside the zones while the other side holds more of them, but goes on into
// its zone under fire and takes zones for her side in most matches.
TEST(RoteiroModos, DominationSideBehindOnZonesGoesIntoThem) {
    for (const std::int64_t lado : {0, 1}) {
        std::size_t partidas = 0;
        for (const std::uint64_t semente : {1, 2, 3, 4}) {
            const Dominio d = dominacao_sozinha(lado, semente, false);
            ASSERT_FALSE(d.fim.is_null()) << lado << " " << semente;
            partidas += std::any_of(d.capturas.begin(), d.capturas.end(), [&](const lib::Json& c) { return c[1] == lado; });
        }
        EXPECT_GE(partidas, 2u) << "lado " << lado;
    }
}

namespace {

// Ana alone in a bomb room on side `lado` against the default three scripted players (one
// with her, two against), played to the end (at most 25 minutes). `anda`: she walks from her
// side's spawn to site A and stands there, never shooting, as a newcomer told to go to the
// site would; otherwise she stands far off. The rounds' ends and who of the scripted players
// planted or started a defuse (only RED plant and only BLUE defuse: on her side, her mate).
struct RodadasDeBomba {
    lib::Json fim;
    std::vector<lib::Json> rodadas;
    std::vector<std::string> plantas, desarmes;
};
RodadasDeBomba bomba_sozinha(const std::string& mapa, std::int64_t lado, std::uint64_t semente, bool anda) {
    Partida p({{"mode", "bomb"}, {"map", mapa}, {"roteiro", 3}, {"kills", 5}, {"time", 3}}, true, config_do_roteiro(semente), lado, false);
    p.enviar(p.ana, {{"t", "ingame"}});
    const auto sitios = jogo::sitios_do_pacote(TARVIX_PACOTE_DIR, mapa);
    glm::vec3 base(0);
    const auto m = jogo::carregar_mapa(TARVIX_PACOTE_DIR, mapa);
    if (m.has_value())
        for (const jogo::Mapa::Ponto& s : m->spawns)
            if (s.team == lado) base = glm::vec3(s.x, s.y, s.z);
    const glm::vec3 sitio = sitios.empty() ? base : v3(lib::Json(sitios[0])) + glm::vec3(0.5f, 0, 0.5f);
    glm::vec3 ana = anda ? base : kLonge;
    bool morta = false;
    RodadasDeBomba out;
    for (int i = 0; i < 20 * 60 * 25 && out.fim.is_null(); ++i) {
        if (anda && !morta && glm::length(sitio - ana) > 0.3f) ana += glm::normalize(sitio - ana) * 0.2f;
        if (i % 2 == 0 && !morta) p.em(p.ana, p.id_ana, ana);
        p.passo(50ms);
        p.caixa.binarios.clear();
        for (const lib::Json& m : p.caixa.de(p.ana)) {
            const std::string t = lib::json_str(m, "t");
            const std::string id = lib::json_str(m, "id");
            if (t == "planted" && roteiro(id)) out.plantas.push_back(id);
            if (t == "disarm" && roteiro(id) && m.value("on", false)) out.desarmes.push_back(id);
            if (t == "kill" && lib::json_str(m, "victim") == p.id_ana) morta = true;
            if (t == "spawn" && id == p.id_ana) morta = false, ana = anda ? base : kLonge;
            if (t == "rend") out.rodadas.push_back(m);
            if (t == "end") out.fim = m;
        }
    }
    return out;
}

}  // namespace

// Ana alone on BLUE on the lobby's bomb map walks to site A and stands there: her one
// scripted mate, beside her, defuses what the two attackers plant, under their fire, and
// wins rounds for her side that way.
TEST(RoteiroModos, BombMateDefusesForALoneDefender) {
    std::size_t desarmes = 0, vitorias = 0;
    std::string rodadas;   // what the rounds were, for a failure's message
    for (const std::uint64_t semente : {1, 2, 3, 4}) {
        const RodadasDeBomba b = bomba_sozinha("Downtown", 1, semente, true);
        ASSERT_FALSE(b.fim.is_null()) << semente << " " << lib::Json(b.rodadas).dump();
        desarmes += b.desarmes.size();
        for (const lib::Json& rd : b.rodadas) {
            rodadas += lib::json_str(rd, "type") + "/" + std::to_string(lib::json_i64(rd, "win")) + " ";
            vitorias += lib::json_str(rd, "type") == "uninstall";
        }
    }
    EXPECT_GE(desarmes, 4u) << rodadas;
    EXPECT_GE(vitorias, 1u) << rodadas;
}

// Ana alone on RED, far off or at site A, on the lobby's bomb map: her one scripted mate
// carries the bomb and plants it, one against the two defenders. (Not on the arena: both its
// sites lie at the defenders' door, in one open room, where one attacker against two falls as
// any player would.)
TEST(RoteiroModos, BombMatePlantsForALoneAttacker) {
    for (const std::string mapa : {"Downtown"})
        for (const bool anda : {false, true}) {
            std::size_t plantas = 0;
            for (const std::uint64_t semente : {1, 2, 3, 4}) {
                const RodadasDeBomba b = bomba_sozinha(mapa, 0, semente, anda);
                ASSERT_FALSE(b.fim.is_null()) << mapa << " " << semente;
                plantas += b.plantas.size();
            }
            EXPECT_GE(plantas, 4u) << mapa << " anda " << anda;
        }
}

// Ana in the open: the scripted players kill her and take her tag for their side.
TEST(RoteiroModos, KillConfirmedPlayersTakeTheTags) {
    Partida p({{"mode", "kconf"}, {"roteiro", 3}, {"kills", 99}, {"time", 10}}, true, config_do_roteiro(61));
    std::optional<lib::Json> pega;
    jogar(
        p, 90, [](double) { return std::pair{kAberto, kLonge}; },
        [&](double, const lib::Json& m) {
            if (lib::json_str(m, "t") == "ktake" && roteiro(lib::json_str(m, "by"))) pega = m;
            return pega.has_value();
        });
    ASSERT_TRUE(pega);
    EXPECT_TRUE((*pega)["conf"].get<bool>());
}

// Which tag a scripted player of RED (team 0) at the origin goes for: its side's points
// before a denial, unless the denial lies at under half the distance; nothing beyond 30 m.
TEST(RoteiroModos, KillConfirmedPlayersGoForTheirPointsBeforeDenying) {
    using Plaquetas = std::map<std::string, jogo::Servidor::Estado::Plaqueta>;
    const auto em = [](float x, std::int64_t time) { return jogo::Servidor::Estado::Plaqueta{{x, 0, 0}, time, {}}; };
    const struct {
        Plaquetas plaquetas;
        std::optional<std::string> esperada;
    } casos[]{
        {{{"propria", em(5, 0)}, {"inimiga", em(8, 1)}}, "inimiga"},
        {{{"propria", em(3, 0)}, {"inimiga", em(20, 1)}}, "propria"},
        {{{"propria", em(20, 0)}}, std::nullopt},
        {{{"inimiga", em(25, 1)}, {"longe", em(31, 1)}}, "inimiga"},
        {{{"longe", em(31, 1)}}, std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(jogo::Servidor::Estado::kconf_escolha(c.plaquetas, {0, 0, 0}, 0), c.esperada)
            << c.plaquetas.begin()->first;
}

// Gun game: a scripted player's kill takes it a level up, and its frames then carry the new
// level's weapon.
TEST(RoteiroModos, GunGamePlayersFightWithTheirLevelsWeapon) {
    Partida p({{"mode", "gungame"}, {"roteiro", 3}, {"kills", 3}, {"time", 10}}, true, config_do_roteiro(71));
    std::map<std::string, std::string> armas;   // by the latest "gg"
    std::map<std::string, std::string> nos_quadros;
    double t = 0;
    for (int i = 0; i < 20 * 90 && armas.empty(); ++i, t += 0.05) {
        if (i % 2 == 0) p.em(p.ana, p.id_ana, kAberto), p.em(p.bia, p.id_bia, kLonge);
        p.passo(50ms);
        for (const lib::Json& m : p.caixa.de(p.ana))
            if (lib::json_str(m, "t") == "gg" && roteiro(lib::json_str(m, "id"))) armas[lib::json_str(m, "id")] = lib::json_str(m, "w");
        p.caixa.quadros(p.bia);
        p.caixa.de(p.bia);
        if (armas.empty()) p.caixa.quadros(p.ana);
    }
    ASSERT_FALSE(armas.empty());
    for (int i = 0; i < 4; ++i) p.passo(50ms);
    for (const net::StateFrame& q : p.caixa.quadros(p.ana))
        for (const net::StateEntry& e : q.entries) nos_quadros[e.id] = e.text;
    for (const auto& [id, arma] : armas) EXPECT_EQ(nos_quadros[id], arma) << id;
}

// The demo's escape room (150 points, three-minute rounds) with ana as round 1's T-Rex and bia
// a dinosaur with her, both off to one side: the scripted humans get out through the exits,
// and round 2 swaps the sides before the match is won.
TEST(RoteiroModos, EscapeHumansRunForTheExitsAndRound2Swaps) {
    Partida p({{"mode", "escape"}, {"roteiro", 3}, {"kills", 150}, {"time", 3}}, true, config_do_roteiro(81));
    std::set<std::string> fugiram;
    std::optional<std::int64_t> dinos_2;
    bool fim = false;
    jogar(
        p, 3 * 60 + 20, [](double) { return std::pair{kLonge, kLonge + glm::vec3(5, 0, 0)}; },
        [&](double, const lib::Json& m) {
            const std::string t = lib::json_str(m, "t");
            if (t == "touch" && roteiro(lib::json_str(m, "id"))) fugiram.insert(lib::json_str(m, "id"));
            if (t == "round" && lib::json_i64(m, "n") == 2) dinos_2 = lib::json_i64(m["esc"], "dino");
            if (t == "end") fim = true;
            return dinos_2.has_value() || fim;
        });
    EXPECT_GE(fugiram.size(), 2u);
    EXPECT_FALSE(fim);
    ASSERT_TRUE(dinos_2);
    EXPECT_EQ(*dinos_2, 1);
}

// ---- Sides ----------------------------------------------------------------------------------

namespace {

// A guest alone in a room of `sala`, on side `lado`, starts it: the teams of its match by
// player id as its "game" gives them (the guest's own under "eu").
std::map<std::string, std::int64_t> times_sozinho(lib::Json sala, std::int64_t lado) {
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    jogo::Config cfg;
    cfg.congelamento = 0ms;
    jogo::Servidor srv(std::move(cfg));
    teste::Caixa caixa;
    caixa.por(srv.abrir(1, "/ws"));
    const auto enviar = [&](LinkId id, const lib::Json& m) { caixa.por(srv.texto(id, lib::json_dump(m))); };
    enviar(1, {{"t", "hello"}, {"nick", "ana"}, {"login", ""}, {"pw", ""}});
    const lib::Json w = caixa.tipo(1, "welcome").at(0);
    sala["map"] = "arena";
    enviar(1, {{"t", "create"}, {"room", sala}});
    if (lado != 0) enviar(1, {{"t", "set"}, {"team", lado}});
    if (const lib::Json* b = lib::member(sala, "bots")) enviar(1, {{"t", "cfg"}, {"bots", *b}});
    enviar(1, {{"t", "start"}});
    const auto start = caixa.tipo(1, "start");
    std::map<std::string, std::int64_t> times;
    if (start.size() == 1) {
        caixa.por(srv.abrir(2, "/b1"));
        enviar(2, {{"t", "resume"}, {"sid", w["sid"]}, {"tok", w["tok"]}, {"bk", start[0]["battle"]["k"]}});
        enviar(2, {{"t", "ingame"}});
        const lib::Json game = caixa.um(2, "game");
        for (const auto& e : game["game"]["ents"])
            times[lib::json_str(e, "id") == lib::json_str(game, "you") ? "eu" : lib::json_str(e, "id")] = lib::json_i64(e, "team");
    }
    lib::set_relogio(nullptr);
    return times;
}

}  // namespace

// A player alone in a room of a team mode has scripted mates against a side of his size,
// whichever side he took; the host's bots count on their side. The infection starts everyone
// human, and gun game keeps its scripted players together (everyone is everyone's enemy).
TEST(RoteiroLados, AlonePlayerGetsMatesAgainstAnEqualSide) {
    struct Caso {
        const char* modo;
        std::int64_t lado, roteiro;
        lib::Json bots;
        std::array<std::int64_t, 2> por_time;   // players of each team, him and his bots included
    };
    std::vector<Caso> casos;
    for (const char* modo : {"dm", "elim", "bomb", "dom", "kconf", "escape"})
        for (std::int64_t lado : {0, 1}) casos.push_back({modo, lado, 3, nullptr, {2, 2}});
    casos.push_back({"dm", 0, 3, lib::Json::array({1, 0}), {2, 3}});   // his bot: all three against
    casos.push_back({"dm", 1, 6, nullptr, {4, 3}});                    // odd: the extra one against him
    casos.push_back({"zombie", 0, 3, nullptr, {0, 4}});
    casos.push_back({"gungame", 0, 3, nullptr, {1, 3}});
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.modo << " lado " << c.lado << " roteiro " << c.roteiro);
        lib::Json sala{{"mode", c.modo}, {"roteiro", c.roteiro}};
        if (!c.bots.is_null()) sala["bots"] = c.bots;
        const auto times = times_sozinho(sala, c.lado);
        ASSERT_TRUE(times.contains("eu"));
        if (std::string_view(c.modo) != "zombie") {
            EXPECT_EQ(times.at("eu"), c.lado);
        }
        std::array<std::int64_t, 2> por_time{};
        for (const auto& [id, t] : times) ++por_time[t == 1 ? 1 : 0];
        EXPECT_EQ(por_time, c.por_time);
    }
}

namespace {

// Ana on RED and bia on BLUE stand far off in an elimination room with one scripted player on
// each side, for `rodadas` rounds: the duels each side's scripted player won, by side.
std::array<std::size_t, 2> duelos_de_eliminacao(const std::string& mapa, std::uint64_t semente, int rodadas) {
    jogo::Config cfg = config_do_roteiro(semente);
    cfg.rodada = std::chrono::seconds(50);
    Partida p({{"mode", "elim"}, {"map", mapa}, {"roteiro", 2}, {"kills", 99}, {"time", 1}}, false, cfg, 0);
    p.enviar(p.ana, {{"t", "ingame"}});
    std::map<std::string, std::int64_t> times;
    for (const lib::Json& m : p.caixa.de(p.ana))
        if (lib::json_str(m, "t") == "game")
            for (const lib::Json& e : m["game"]["ents"]) times[lib::json_str(e, "id")] = lib::json_i64(e, "team");
    EXPECT_EQ(times[p.id_ana], 0);
    EXPECT_EQ(times[p.id_bia], 1);
    EXPECT_NE(times["r1"], times["r2"]);
    std::array<std::size_t, 2> out{};
    int vistas = 0;
    for (int i = 0; vistas < rodadas && i < 20 * 60 * rodadas; ++i) {
        if (i % 2 == 0) p.em(p.ana, p.id_ana, kLonge), p.em(p.bia, p.id_bia, kLonge + glm::vec3(5, 0, 0));
        p.passo(50ms);
        p.caixa.binarios.clear();
        p.caixa.de(p.bia);
        for (const lib::Json& m : p.caixa.de(p.ana)) {
            const std::string t = lib::json_str(m, "t");
            const std::string quem = lib::json_str(m, "killer");
            if (t == "kill" && roteiro(quem) && roteiro(lib::json_str(m, "victim"))) ++out[times[quem] == 1 ? 1 : 0];
            if (t == "rend") ++vistas;
        }
    }
    EXPECT_EQ(vistas, rodadas);
    return out;
}

}  // namespace

// One scripted player against one of the other side, round after round of elimination on
// the maps the rooms offer: neither side's is the better fighter (same aim, reaction and
// health, spawns as fair), so each wins a fair share of the duels.
TEST(RoteiroLados, EliminationDuelsAreWonBySidesAlike) {
    for (const std::string mapa : {"arena", "Downtown"}) {
        std::array<std::size_t, 2> vitorias{};
        for (const std::uint64_t semente : {1, 2, 3, 4}) {
            const auto v = duelos_de_eliminacao(mapa, semente, 6);
            vitorias[0] += v[0], vitorias[1] += v[1];
        }
        const std::size_t total = vitorias[0] + vitorias[1];
        SCOPED_TRACE(testing::Message() << mapa << " VERMELHO " << vitorias[0] << " AZUL " << vitorias[1]);
        EXPECT_GE(total, 16u);
        EXPECT_GE(vitorias[0] * 10, total * 3);
        EXPECT_GE(vitorias[1] * 10, total * 3);
    }
}

// ---- Characters -----------------------------------------------------------------------------

TEST(RoteiroPersonagens, EachWearsALookOfTheCatalogue) {
    Partida p({{"mode", "dm"}, {"roteiro", 6}, {"kills", 100}, {"time", 10}}, true, config_do_roteiro(1));
    p.enviar(p.ana, {{"t", "ingame"}});
    const lib::Json game = p.caixa.um(p.ana, "game");
    const auto texto = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "static/game/charas.json");
    ASSERT_TRUE(texto);
    const lib::Json catalogo = *lib::parse_json(*texto);
    std::set<std::string> jogaveis;
    for (const auto& c : catalogo["charas"])
        if (c["ok"].get<bool>()) jogaveis.insert(std::to_string(c["id"].get<std::int64_t>()));
    std::set<std::string> visuais, corpos;
    std::size_t n = 0;
    for (const auto& e : game["game"]["ents"]) {
        if (!roteiro(lib::json_str(e, "id"))) continue;
        ++n;
        const std::string chara = lib::json_str(e, "chara");
        EXPECT_TRUE(jogaveis.contains(chara)) << e.dump();
        corpos.insert(chara);
        visuais.insert(chara + (lib::member(e, "parts") ? e["parts"].dump() : ""));
        if (const lib::Json* partes = lib::member(e, "parts")) {
            for (const auto& [cat, id] : partes->items()) {
                EXPECT_TRUE(catalogo["parts"].contains(std::to_string(id.get<std::int64_t>()))) << cat;
            }
        }
    }
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(visuais.size(), 6u);
    EXPECT_EQ(corpos.size(), std::min<std::size_t>(jogaveis.size(), 6));
}
