// The scripted players' aim, apart from any match: the skill levels' numbers, how each kind
// of weapon fires, a cone of spread and a shot against a standing body.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "jogo/roteiro.hpp"

namespace jogo {
namespace {

// Every skill level, 1 to 5. Level 3 is the rooms' default: a newcomer who stands in the
// open against three of them lives several seconds, and one who moves, takes cover and
// aims wins the match.
//                                reacao  cone  min   aperto pausa alcance dano  passo
constexpr std::array<Habilidade, 5> kNiveis{{
    {1.10f, 10.0f, 3.6f, 0.80f, 1.50f, 40.0f, 0.70f, 3.8f},
    {0.90f, 8.5f, 2.8f, 0.76f, 1.25f, 45.0f, 0.85f, 4.1f},
    {0.70f, 7.0f, 2.1f, 0.72f, 1.00f, 50.0f, 1.00f, 4.4f},
    {0.52f, 5.5f, 1.5f, 0.68f, 0.80f, 58.0f, 1.15f, 4.7f},
    {0.38f, 4.2f, 1.0f, 0.64f, 0.60f, 65.0f, 1.30f, 5.0f},
}};

// By weapon: damage of a body hit, seconds between shots, shots a burst, reach, melee, cone.
constexpr PerfilArma kFuzil{20, 0.10f, 3, 5, 60, false, 1.0f};
constexpr PerfilArma kSubmetralhadora{14, 0.075f, 4, 7, 35, false, 1.15f};
constexpr PerfilArma kPrecisao{70, 1.3f, 1, 1, 90, false, 0.35f};
constexpr PerfilArma kEspingarda{55, 0.9f, 1, 2, 14, false, 1.0f};
constexpr PerfilArma kMetralhadora{16, 0.09f, 5, 8, 55, false, 1.2f};
constexpr PerfilArma kPistola{16, 0.30f, 2, 3, 35, false, 1.1f};
constexpr PerfilArma kFaca{50, 0.70f, 1, 1, 2.0f, true, 1.0f};

// The body the shots meet: a capsule from the shins to the shoulders, the head above it.
constexpr float kCapsulaBaixo = 0.30f, kCapsulaAlto = 1.35f, kCapsulaRaio = 0.28f;
constexpr float kCabecaAltura = 1.62f, kCabecaRaio = 0.14f;

// The ray's distance where it passes nearest to the segment a..b, and how near.
std::pair<float, float> mais_perto(glm::vec3 o, glm::vec3 d, glm::vec3 a, glm::vec3 b) {
    const glm::vec3 s = b - a, w = o - a;
    const float ss = glm::dot(s, s), ds = glm::dot(d, s), dw = glm::dot(d, w), sw = glm::dot(s, w);
    const float den = ss - ds * ds;
    float u = den > 1e-8f ? std::clamp((sw - ds * dw) / den, 0.0f, 1.0f) : 0.0f;
    float t = std::max(0.0f, ds * u - dw);
    u = ss > 1e-8f ? std::clamp((glm::dot(o + d * t - a, s)) / ss, 0.0f, 1.0f) : 0.0f;
    t = std::max(0.0f, glm::dot(a + s * u - o, d));
    return {t, glm::length(o + d * t - (a + s * u))};
}

}  // namespace

Habilidade habilidade(std::int64_t nivel) {
    return kNiveis[static_cast<std::size_t>(std::clamp(nivel, kHabilidadeMin, kHabilidadeMax) - kHabilidadeMin)];
}

PerfilArma perfil_da_arma(std::string_view codigo) {
    if (codigo == "m7") return kFaca;
    if (codigo == "k5") return kPistola;
    if (codigo == "m4a1" || codigo == "ak47" || codigo == "aug" || codigo == "k2") return kFuzil;
    const auto id = lib::parse_i64(codigo);
    if (!id || *id <= 0) return kFuzil;
    const std::int64_t categoria = (*id % 10000000) / 100000, classe = (*id % 100000) / 1000;
    if (categoria == 2) return kPistola;
    if (categoria == 3) return kFaca;
    switch (classe) {
        case 4: return kSubmetralhadora;
        case 5: return kPrecisao;
        case 6: return kEspingarda;
        case 10: return kMetralhadora;
        default: return kFuzil;
    }
}

lib::Json item_da_arma(std::string_view codigo) {
    // The built-in weapons' codes, as the state frames carry them, and their items.
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 7> kItens{{{"m4a1", 103060},
                                                                                      {"k2", 103004},
                                                                                      {"ak47", 103119},
                                                                                      {"aug", 103036},
                                                                                      {"k5", 202003},
                                                                                      {"m7", 301001},
                                                                                      {"k400", 407001}}};
    for (const auto& [c, item] : kItens)
        if (c == codigo) return item;
    if (const auto id = lib::parse_i64(codigo); id && *id > 0) return *id;
    return std::string(codigo);
}

std::pair<Parte, float> tiro_no_corpo(glm::vec3 olho, glm::vec3 dir, glm::vec3 pe) {
    std::pair<Parte, float> out{Parte::Nada, 0.0f};
    const glm::vec3 cabeca = pe + glm::vec3(0, kCabecaAltura, 0);
    const auto [tc, dc] = mais_perto(olho, dir, cabeca, cabeca);
    if (dc < kCabecaRaio) out = {Parte::Cabeca, tc - std::sqrt(kCabecaRaio * kCabecaRaio - dc * dc)};
    const auto [tb, db] = mais_perto(olho, dir, pe + glm::vec3(0, kCapsulaBaixo, 0), pe + glm::vec3(0, kCapsulaAlto, 0));
    if (db < kCapsulaRaio) {
        const float t = tb - std::sqrt(kCapsulaRaio * kCapsulaRaio - db * db);
        if (out.first == Parte::Nada || t < out.second) out = {Parte::Corpo, t};
    }
    out.second = std::max(out.second, 0.0f);
    return out;
}

glm::vec3 desvio(glm::vec3 dir, float graus, float u1, float u2) {
    const glm::vec3 lado = std::fabs(dir.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 u = glm::normalize(glm::cross(dir, lado));
    const glm::vec3 v = glm::cross(dir, u);
    const float a = graus * std::numbers::pi_v<float> / 180.0f * std::sqrt(std::clamp(u1, 0.0f, 1.0f));
    const float fi = 2 * std::numbers::pi_v<float> * u2;
    return glm::normalize(dir * std::cos(a) + (u * std::cos(fi) + v * std::sin(fi)) * std::sin(a));
}

float sortear(std::uint32_t& x) {
    if (x == 0) x = 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

}  // namespace jogo
