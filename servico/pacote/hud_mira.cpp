// The HUD writer's scope pictures: one for every scope the weapon catalogue names, plus the
// game's two built-in ones. The HUD draws rows 0..767 as the left half of a 4:3 view and
// mirrors them for the right half, stretches column 0 over the sides, and takes the small
// reticle from (0, 768, 32, 32) for the scope kinds that have one.
#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "hud.hpp"
#include "nucleo/lib.hpp"

namespace pacote {

using namespace desenho;

namespace {

const Cor PRETO = rgb(6, 7, 9);

// The names of the catalogue's scopes ("ScopeType" cut before ".q8i"), the default of a
// 3D scope and the built-in dot sight.
std::set<std::string> nomes_de_miras(const std::filesystem::path& dir) {
    std::set<std::string> nomes = {"Scope_G36C", "Dotsight_SG550"};
    auto texto = lib::read_file(dir / "static" / "game" / "weapons.json");
    if (!texto) return nomes;
    auto doc = lib::parse_json(*texto);
    if (!doc || !doc->contains("weapons")) return nomes;
    for (const auto& arma : (*doc)["weapons"])
        if (arma.is_object() && arma.contains("ext") && arma["ext"].is_array())
            for (const auto& e : arma["ext"])
                if (e.is_object() && e.contains("ScopeType") && e["ScopeType"].is_string()) {
                    std::string n = e["ScopeType"].get<std::string>();
                    n = n.substr(0, n.find(".q8i"));
                    n = n.substr(0, n.find(".Q8I"));
                    if (!n.empty()) nomes.insert(n);
                }
    return nomes;
}

Tela mira(const std::string& nome) {
    Tela t(512, 832);
    const float cx = 512, cy = 384;
    const bool ponto = nome.starts_with("Dotsight");
    const bool sniper = !ponto && nome != "Scope_G36C";
    const float r = ponto ? 320 : sniper ? 372 : 350;
    // Black beyond the lens, a soft shadow inside its rim.
    Mascara fora = mascara(512, 768, diferenca(caixa(-1, -1, 513, 769), circulo(cx, cy, r)));
    t.pintar(fora, PRETO);
    t.pintar(mascara(512, 768, anel(cx, cy, r, 36)), [&](int x, int y) {
        const float d = std::clamp((std::hypot(x + 0.5f - cx, y + 0.5f - cy) - (r - 36)) / 36, 0.0f, 1.0f);
        return Cor{PRETO.r, PRETO.g, PRETO.b, d * d * 0.85f};
    });
    if (ponto) {
        t.encher(anel(cx, cy, r + 2, 14), rgb(44, 46, 52));
        t.encher(circulo(cx, cy, r - 30), rgb(60, 90, 70, 0.06f));
    } else if (sniper) {
        // Fine hairs near the centre, heavy posts towards the rim, dots along the level.
        t.encher(caixa(cx - r, cy - 1, cx, cy + 1), PRETO);
        t.encher(caixa(cx - r, cy - 4, cx - r * 0.42f, cy + 4, 1), PRETO);
        t.encher(caixa(cx - 1, cy - r, cx, cy + r), PRETO);
        t.encher(caixa(cx - 4, cy - r, cx, cy - r * 0.42f), PRETO);
        t.encher(caixa(cx - 4, cy + r * 0.42f, cx, cy + r), PRETO);
        for (int i = 1; i <= 5; ++i) {
            t.encher(circulo(cx - 26.0f * i, cy, 2.6f), PRETO);
            t.encher(caixa(cx - 4, cy - 26.0f * i - 1.5f, cx, cy - 26.0f * i + 1.5f), PRETO);
            t.encher(caixa(cx - 4, cy + 26.0f * i - 1.5f, cx, cy + 26.0f * i + 1.5f), PRETO);
        }
    } else {
        t.encher(caixa(cx - r, cy - 1.5f, cx - 40, cy + 1.5f), PRETO);
        t.encher(caixa(cx - 1.5f, cy - r, cx, cy - 40), PRETO);
        t.encher(caixa(cx - 1.5f, cy + 40, cx, cy + r), PRETO);
    }
    // The reticle sprite: a red dot in a thin ring.
    Tela reticulo(32, 32);
    reticulo.encher(anel(16, 16, 11, 1.6f), rgb(255, 40, 30, 0.9f));
    reticulo.encher(circulo(16, 16, 3.2f), rgb(255, 70, 50));
    reticulo.encher(circulo(16, 16, 1.4f), rgb(255, 210, 190));
    t.colar(reticulo, 0, 768);
    return t;
}

}  // namespace

std::expected<void, std::string> gerar_hud_miras(const std::filesystem::path& dir) {
    for (const auto& nome : nomes_de_miras(dir))
        if (auto ok = escrever_png(dir, "static/game/hud/" + nome + ".png", mira(nome)); !ok) return ok;
    return {};
}

}  // namespace pacote
