// Paths over the server's map for the scripted players: a passage between two one-metre
// cells is tried as the body's mover would walk it (knee and chest clear, a floor under each
// quarter metre no more than a step above the last, a head clear of the geometry), and A*
// searches the cells a body reaches from where it stands, remembering every passage tried.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include <glm/geometric.hpp>

#include "jogo/roteiro.hpp"

namespace jogo {
namespace {

constexpr float kSubida = 0.38f;       // the highest step the mover climbs (its probe starts 0.4 m up)
constexpr float kDescida = 3.0f;       // the deepest drop walked off on purpose
constexpr float kJoelho = 0.45f, kPeitoParede = 1.0f;   // the mover's wall checks above the feet
constexpr float kCabecaTopo = 1.515f, kCabecaAlcance = 1.095f;   // its axis check
constexpr float kPisoMinimo = 0.70710677f;        // the mover stands on surfaces this flat
constexpr float kPassinho = 0.25f;
constexpr float kDesconhecida = std::numeric_limits<float>::infinity();
constexpr std::array<std::array<int, 2>, 8> kDirecoes{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

std::int32_t celula(float v) { return static_cast<std::int32_t>(std::floor(std::clamp(v, -4.0e6f, 4.0e6f))); }

glm::vec3 centro(std::int32_t x, std::int32_t z, float y) {
    return {static_cast<float>(x) + 0.5f, y, static_cast<float>(z) + 0.5f};
}

}  // namespace

Navegacao::Navegacao(std::shared_ptr<const physics::CollisionGrid> chao) : chao_(std::move(chao)) {}

std::uint64_t Navegacao::chave(std::int32_t x, std::int32_t z, float y) {
    const auto hy = static_cast<std::int32_t>(std::lround(std::clamp(y, -8000.0f, 8000.0f) * 2));
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x) & 0xFFFFFFu) << 40) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(z) & 0xFFFFFFu) << 16) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hy)) & 0xFFFFu);
}

std::optional<float> Navegacao::chao_em(glm::vec3 p) const {
    if (!chao_ || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    const auto h = chao_->raycast({p.x, p.y + 0.4f, p.z}, {0, -1, 0}, 0.4f + kDescida + 1.0f);
    if (!h || std::fabs(h->normal.y) < kPisoMinimo) return std::nullopt;
    return h->point.y;
}

std::optional<float> Navegacao::atravessar(glm::vec3 de, glm::vec3 para) const {
    if (!chao_) return std::nullopt;
    const glm::vec2 total(para.x - de.x, para.z - de.z);
    const float l = glm::length(total);
    if (!std::isfinite(l)) return std::nullopt;
    const int n = std::max(1, static_cast<int>(std::ceil(l / kPassinho)));
    glm::vec3 p = de;
    for (int i = 1; i <= n; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(n);
        const glm::vec3 q(de.x + total.x * u, p.y, de.z + total.y * u);
        const glm::vec3 d(q.x - p.x, 0, q.z - p.z);
        const float s = glm::length(d);
        if (s > 1e-5f && chao_->blocked_either({p.x, p.y + kJoelho, p.z}, {p.x, p.y + kPeitoParede, p.z}, d / s, s))
            return std::nullopt;
        const auto h = chao_->raycast({q.x, p.y + kSubida + 0.02f, q.z}, {0, -1, 0}, kSubida + 0.02f + kDescida);
        if (!h || std::fabs(h->normal.y) < kPisoMinimo) return std::nullopt;
        const float y = h->point.y;
        if (chao_->blocked({q.x, y + kCabecaTopo, q.z}, {0, -1, 0}, kCabecaAlcance)) return std::nullopt;
        p = {q.x, y, q.z};
    }
    return p.y;
}

bool Navegacao::reto(glm::vec3 a, glm::vec3 b) const {
    const auto y = atravessar(a, b);
    return y && std::fabs(*y - b.y) < 1.0f;
}

std::optional<float> Navegacao::passo(const No& n, int dx, int dz) {
    const std::uint64_t k = chave(n.x, n.z, n.y);
    auto [it, novo] = arestas_.try_emplace(k);
    if (novo) it->second.fill(kDesconhecida);
    std::size_t i = 0;
    while (i < kDirecoes.size() && (kDirecoes[i][0] != dx || kDirecoes[i][1] != dz)) ++i;
    if (i == kDirecoes.size()) return std::nullopt;
    float& lembrado = it->second[i];
    if (lembrado == kDesconhecida) {
        const auto y = atravessar(centro(n.x, n.z, n.y), centro(n.x + dx, n.z + dz, n.y));
        lembrado = y ? *y : std::numeric_limits<float>::quiet_NaN();
    }
    if (std::isnan(lembrado)) return std::nullopt;
    return lembrado;
}

std::vector<glm::vec3> Navegacao::caminho(glm::vec3 de, glm::vec3 para, std::size_t max_nos) {
    std::vector<glm::vec3> out;
    if (!chao_ || !std::isfinite(para.x) || !std::isfinite(para.y) || !std::isfinite(para.z)) return out;
    if (arestas_.size() > kMaxLembrados) arestas_.clear();
    const auto y0 = chao_em(de);
    if (!y0) return out;
    const std::int32_t gx = celula(para.x), gz = celula(para.z);
    const float gy = chao_em(para).value_or(para.y);

    struct Aberto {
        No no;
        float g = 0;
        std::int32_t pai = -1;
        bool fechado = false;
    };
    std::vector<Aberto> nos;
    std::unordered_map<std::uint64_t, std::int32_t> indice;
    using Item = std::pair<float, std::int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> fila;
    const auto h = [&](const No& n) {
        const float ax = std::fabs(static_cast<float>(n.x - gx)), az = std::fabs(static_cast<float>(n.z - gz));
        return std::max(ax, az) + 0.41421356f * std::min(ax, az) + std::fabs(n.y - gy);
    };
    // The search leans on the estimate (weight 1.3): a path found fast rather than the
    // shortest one; players do not walk the shortest either.
    const auto por = [&](const No& n, float g, std::int32_t pai) {
        const std::uint64_t k = chave(n.x, n.z, n.y);
        const auto it = indice.find(k);
        if (it != indice.end() && nos[static_cast<std::size_t>(it->second)].g <= g) return;
        std::int32_t i;
        if (it == indice.end()) {
            i = static_cast<std::int32_t>(nos.size());
            nos.push_back({n, g, pai, false});
            indice.emplace(k, i);
        } else {
            i = it->second;
            nos[static_cast<std::size_t>(i)] = {n, g, pai, false};
        }
        fila.push({g + 1.3f * h(n), i});
    };
    por(No{celula(de.x), celula(de.z), *y0}, 0, -1);
    std::int32_t melhor = 0, chegou = -1;
    float melhor_h = h(nos[0].no);
    std::size_t abertos = 0;
    while (!fila.empty() && abertos < max_nos) {
        const std::int32_t i = fila.top().second;
        fila.pop();
        if (nos[static_cast<std::size_t>(i)].fechado) continue;
        nos[static_cast<std::size_t>(i)].fechado = true;
        ++abertos;
        const No n = nos[static_cast<std::size_t>(i)].no;
        const float g = nos[static_cast<std::size_t>(i)].g;
        const float hn = h(n);
        if (hn < melhor_h) melhor_h = hn, melhor = i;
        if (n.x == gx && n.z == gz && std::fabs(n.y - gy) < 1.5f) {
            chegou = i;
            break;
        }
        std::array<std::optional<float>, 8> vizinhos;
        bool parede = false;
        for (std::size_t d = 0; d < 4; ++d) {
            vizinhos[d] = passo(n, kDirecoes[d][0], kDirecoes[d][1]);
            parede |= !vizinhos[d];
        }
        // A diagonal only where both sides are open: no cutting a corner's edge.
        for (std::size_t d = 4; d < 8; ++d) {
            const int dx = kDirecoes[d][0], dz = kDirecoes[d][1];
            const bool lado_x = vizinhos[dx > 0 ? 0 : 1].has_value(), lado_z = vizinhos[dz > 0 ? 2 : 3].has_value();
            if (lado_x && lado_z) vizinhos[d] = passo(n, dx, dz);
        }
        // Beside a wall costs a little more: paths keep to the middle of a passage.
        const float junto = parede ? 0.6f : 0.0f;
        for (std::size_t d = 0; d < 8; ++d) {
            if (!vizinhos[d]) continue;
            const No v{n.x + kDirecoes[d][0], n.z + kDirecoes[d][1], *vizinhos[d]};
            por(v, g + (d < 4 ? 1.0f : 1.41421356f) + junto + std::max(0.0f, v.y - n.y), i);
        }
    }
    const std::int32_t fim = chegou >= 0 ? chegou : melhor;
    for (std::int32_t i = fim; i > 0 && nos[static_cast<std::size_t>(i)].pai >= 0; i = nos[static_cast<std::size_t>(i)].pai) {
        const No& n = nos[static_cast<std::size_t>(i)].no;
        out.push_back(centro(n.x, n.z, n.y));
    }
    std::reverse(out.begin(), out.end());
    if (chegou >= 0) {
        const glm::vec3 ultimo = out.empty() ? glm::vec3(de.x, *y0, de.z) : out.back();
        const glm::vec3 alvo(para.x, gy, para.z);
        if (reto(ultimo, alvo)) out.push_back(alvo);
    }
    return out;
}

}  // namespace jogo
