// The HUD writer's kill-feed pieces, kill-mark banners and badges, the countdown digits, the
// two atlases and the scoreboard.
#include <algorithm>
#include <cmath>
#include <string>

#include "hud.hpp"
#include "sessao/partida.hpp"

namespace pacote {

using namespace desenho;

namespace {

const Cor ESCURO = rgb(12, 14, 18, 0.92f);
const Cor BRANCO = rgb(246, 248, 250);
const std::string KM = "static/game/hud/km/";

// ---- Kill feed ----------------------------------------------------------------------------

// Behind the lines that involve the player: fades in from the left.
Tela feed_fundo() {
    Tela t(320, 28);
    t.pintar(mascara(320, 28, caixa(0, 0, 320, 28)), [](int x, int y) {
        const float a = std::clamp(x / 90.0f, 0.0f, 1.0f);
        if (y < 2 || y > 25) return rgb(255, 196, 70, 0.85f * a);
        return mistura(rgb(96, 64, 14, 0.62f * a), rgb(60, 40, 8, 0.5f * a), (y - 2) / 23.0f);
    });
    return t;
}

// A head with a red crosshair on it.
Tela feed_headshot() {
    Tela t(110, 76);
    const Forma cabeca = uniao(circulo(55, 34, 17), intersecao(caixa(26, 52, 84, 90, 16), caixa(0, 0, 110, 74)));
    t.com_contorno(cabeca, rgb(232, 234, 238), 2.5f);
    pintar_mira(t, 55, 34, 1.55f, rgb(238, 48, 40));
    return t;
}

// ---- Banners ------------------------------------------------------------------------------

struct Faixa {
    int folha, celula;
    const char* texto;
    Cor destaque;
};

// Sheet 1 holds the announcer kinds 0..8, sheet 2 the special marks 34 and 36 (cells 14
// and 16); every other cell stays empty.
const Faixa FAIXAS[] = {
    {1, 0, "MATADOR EM SÉRIE", rgb(255, 150, 40)}, {1, 1, "ABATE EM MASSA", rgb(255, 120, 30)},
    {1, 2, "ABATE DUPLO", rgb(255, 176, 48)},      {1, 3, "FIM DA SEQUÊNCIA", rgb(186, 110, 255)},
    {1, 4, "ABATE TRIPLO", rgb(255, 160, 40)},     {1, 5, "TIRO NA CABEÇA", rgb(240, 56, 48)},
    {1, 6, "FACA EM SÉRIE", rgb(80, 214, 236)},    {1, 7, "TIRO PERFURANTE", rgb(255, 200, 60)},
    {1, 8, "CABEÇAS EM SÉRIE", rgb(255, 60, 80)},  {2, 14, "ATIRADOR", rgb(240, 200, 70)},
    {2, 16, "ABATE EXPLOSIVO", rgb(255, 106, 40)},
};

Tela faixa(const Fonte& f, const Faixa& fx) {
    Tela t(512, 102);
    const Forma placa = poligono({{44, 16}, {500, 16}, {468, 86}, {12, 86}});
    t.pintar(mascara(512, 102, placa), [&](int x, int) {
        // Stepped rather than smooth: the same look in a much smaller file.
        const float borda = std::round(std::abs(x - 256) / 244.0f * 24) / 24;
        return mistura(rgb(14, 16, 22, 0.86f),
                       Cor{fx.destaque.r * 0.5f, fx.destaque.g * 0.5f, fx.destaque.b * 0.5f, 0.9f}, borda * borda);
    });
    t.encher(uniao(traco(46, 17, 498, 17, 3), traco(14, 85, 466, 85, 3)), fx.destaque);
    const float px = f.caber(fx.texto, 52, 420, 54);
    const Mascara tinta = texto_centrado(f, fx.texto, px, 512, 102, 256, 51);
    t.pintar(degraus(borrar(dilatar(tinta, 4), 4), 24), Cor{fx.destaque.r, fx.destaque.g, fx.destaque.b, 0.75f});
    t.pintar(dilatar(tinta, 2.5f), ESCURO);
    t.pintar(tinta, [](int, int y) { return mistura(rgb(255, 255, 255), rgb(255, 236, 190), (y - 24) / 54.0f); });
    return t;
}

// ---- Badges -------------------------------------------------------------------------------

enum class Insignia { Caveira, CaveiraMira, FacaMira, Faca, Estrela, Balas, Granada };

Tela insignia(Insignia tipo, Cor borda, Cor estrela) {
    Tela t(52, 56);
    const Forma escudo = poligono({{4, 3}, {47, 3}, {47, 33}, {25.5f, 53}, {4, 33}});
    const Mascara m = mascara(52, 56, escudo);
    t.pintar(dilatar(m, 1.2f), ESCURO);
    t.pintar(m, borda);
    const Mascara dentro = mascara(52, 56, poligono({{7, 6}, {44, 6}, {44, 31.5f}, {25.5f, 49}, {7, 31.5f}}));
    t.pintar(dentro, [](int, int y) { return mistura(rgb(44, 48, 58), rgb(16, 18, 24), y / 50.0f); });
    switch (tipo) {
        case Insignia::Caveira:
            pintar_caveira(t, 25.5f, 25, 0.95f);
            break;
        case Insignia::CaveiraMira:
            pintar_caveira(t, 25.5f, 25, 0.8f);
            pintar_mira(t, 25.5f, 23, 0.95f, rgb(240, 52, 44));
            break;
        case Insignia::FacaMira:
            pintar_faca(t, 25.5f, 25, 0.85f);
            pintar_mira(t, 25.5f, 23, 0.95f, rgb(240, 52, 44));
            break;
        case Insignia::Faca:
            pintar_faca(t, 25.5f, 25, 0.95f);
            break;
        case Insignia::Estrela:
            pintar_estrela(t, 25.5f, 24, 1.0f, estrela);
            break;
        case Insignia::Balas:
            pintar_balas(t, 25.5f, 24, 0.85f);
            break;
        case Insignia::Granada:
            pintar_granada(t, 25.5f, 25, 1.0f);
            break;
    }
    return t;
}

// Cells by index: the kill icons 0..3 (plain, head shot, head shot with a knife, knife),
// the same with the chain-stopper's red rim (4..7), stars (8, 9 for badge 17, 11, 13..23),
// the gunner's bullets (10, badge 9) and the bomb shot's grenade (12, badge 11).
Tela folha_insignias() {
    Tela t(416, 168);
    const Cor ouro = rgb(232, 186, 70), vermelho = rgb(232, 62, 50);
    const Cor tons[] = {rgb(150, 156, 168), rgb(94, 178, 98),   rgb(64, 176, 176),  rgb(80, 138, 230),
                        rgb(156, 104, 230), rgb(196, 126, 62),  rgb(206, 210, 220), rgb(240, 196, 64),
                        rgb(226, 76, 64),   rgb(255, 255, 255), rgb(255, 150, 210)};
    for (int c = 0; c < 24; ++c) {
        Tela celula(52, 56);
        if (c < 8) {
            const Insignia tipos[] = {Insignia::Caveira, Insignia::CaveiraMira, Insignia::FacaMira, Insignia::Faca};
            celula = insignia(tipos[c % 4], c < 4 ? ouro : vermelho, ouro);
        } else if (c == 10) {
            celula = insignia(Insignia::Balas, ouro, ouro);
        } else if (c == 12) {
            celula = insignia(Insignia::Granada, rgb(255, 120, 40), ouro);
        } else {
            celula = insignia(Insignia::Estrela, ouro,
                              c == 8   ? ouro
                              : c == 9 ? rgb(255, 236, 140)
                                       : tons[(c - 11) % 11]);
        }
        t.colar(celula, (c % 8) * 52, (c / 8) * 56);
    }
    return t;
}

Tela contagem(const Fonte& f) {
    Tela t(330, 110);
    for (int n = 1; n <= 3; ++n) {
        Tela c(110, 110);
        const Mascara tinta = texto_centrado(f, std::to_string(n), 112, 110, 110, 55, 55);
        c.pintar(borrar(dilatar(tinta, 5), 3), rgb(255, 140, 30, 0.8f));
        c.pintar(dilatar(tinta, 3.5f), ESCURO);
        c.pintar(tinta, [](int, int y) { return mistura(rgb(255, 255, 255), rgb(255, 214, 120), (y - 15) / 80.0f); });
        t.colar(c, (n - 1) * 110, 0);
    }
    return t;
}

Tela brilho_marca() {
    Tela t(112, 112);
    t.pintar(mascara(112, 112, caixa(0, 0, 112, 112)), [](int x, int y) {
        const float d = std::hypot(x + 0.5f - 56, y + 0.5f - 56) / 56;
        const float raio = 0.5f + 0.5f * std::cos(8 * std::atan2(y + 0.5f - 56, x + 0.5f - 56));
        const float a = std::clamp(1 - d, 0.0f, 1.0f);
        return rgb(255, 220, 120, std::clamp(a * (0.75f + 0.6f * raio * a), 0.0f, 1.0f));
    });
    return t;
}

// ---- The HUD atlas ------------------------------------------------------------------------

// Regions: marker disc (0, 0, 64, 64), marker arrow (0, 64, 32, 32) pointing up, damage
// sprite (1, 203, 160, 202) and hit marker (286, 122, 33, 32).
Tela atlas_hud() {
    Tela t(512, 512);
    Tela disco(64, 64);
    disco.encher(circulo(32, 32, 31), rgb(255, 226, 210, 0.95f));
    disco.encher(circulo(32, 32, 28.5f), rgb(150, 22, 16, 0.86f));
    pintar_granada(disco, 32, 33, 1.35f);
    t.colar(disco, 0, 0);

    Tela seta(32, 32);
    seta.com_contorno(poligono({{16, 2.5f}, {29.5f, 28}, {16, 21}, {2.5f, 28}}), rgb(255, 92, 60), 1.5f);
    t.colar(seta, 0, 64);

    // The sprite sits above the screen centre, which lies 140 px below its own centre: an
    // arc around that point.
    Tela dano(160, 202);
    dano.pintar(mascara(160, 202, caixa(0, 0, 160, 202)), [](int x, int y) {
        const float dx = x + 0.5f - 80, dy = y + 0.5f - 241;
        const float r = std::hypot(dx, dy), ang = std::abs(std::atan2(dx, -dy));
        // Thickest straight ahead, tapering to the sides.
        const float lado = std::clamp(1 - ang / 0.62f, 0.0f, 1.0f);
        const float banda = std::clamp(1 - std::abs(r - 168) / (12 + 34 * lado), 0.0f, 1.0f);
        const float a = std::pow(banda, 1.3f) * std::sqrt(lado) * 0.92f;
        return mistura(rgb(170, 8, 8, a), rgb(255, 64, 40, a), banda * banda);
    });
    t.colar(dano, 1, 203);

    Tela acerto(33, 32);
    Forma x = traco(5.5f, 5, 12, 11.5f, 3);
    x = uniao(x, traco(27.5f, 5, 21, 11.5f, 3));
    x = uniao(x, traco(5.5f, 27, 12, 20.5f, 3));
    x = uniao(x, traco(27.5f, 27, 21, 20.5f, 3));
    acerto.com_contorno(x, BRANCO, 1.3f);
    t.colar(acerto, 286, 122);
    return t;
}

// 100 ranks on a 24-pixel grid of 10 columns: a shield in the colour of its tens with the
// rank number on it.
Tela atlas_niveis(const Fonte& f) {
    Tela t(240, 240);
    const Cor tons[] = {rgb(150, 156, 168), rgb(90, 176, 92),  rgb(56, 170, 172),  rgb(72, 132, 226),
                        rgb(152, 100, 226), rgb(196, 124, 60), rgb(204, 208, 218), rgb(238, 190, 58),
                        rgb(224, 70, 60),   rgb(40, 40, 44)};
    for (int r = 0; r < 100; ++r) {
        Tela c(22, 22);
        const Forma escudo = poligono({{2, 1.5f}, {20, 1.5f}, {20, 13}, {11, 20.5f}, {2, 13}});
        const Cor borda = r >= 90 ? rgb(240, 196, 64) : rgb(18, 20, 26);
        c.encher(escudo, borda);
        c.encher(poligono({{3.4f, 2.9f}, {18.6f, 2.9f}, {18.6f, 12.3f}, {11, 18.7f}, {3.4f, 12.3f}}), tons[r / 10]);
        const std::string n = std::to_string(r);
        escrever(c, f, n, f.caber(n, 12, 13, 9), 11, 9.5f, BRANCO, 1.2f);
        t.colar(c, (r % 10) * 24, (r / 10) * 24);
    }
    return t;
}

// ---- Scoreboard ---------------------------------------------------------------------------

// The 776 x 576 board on the reference screen: team columns at x 40..385 (red) and 415..760
// (blue), totals in the band at y 95..111, eight rows of 26.125 from y 117, the header lines
// from y 439. Beside it, the ping bars: bar k at x 783 + 6 k, 5 wide, all in rows 155..169.
// Under it, from y 576, the same board for a match without sides: both columns in one
// neutral tone, no side titled.
void quadro(Tela& t, const Fonte& f, float oy, bool lados) {
    painel(t, 6, oy + 6, 770, 570, 16, 2, rgb(130, 150, 182, 0.8f), rgb(9, 13, 21, 0.88f));
    t.encher(caixa(8, oy + 8, 768, oy + 76, 14), rgb(255, 255, 255, 0.05f));
    escrever(t, f, "PLACAR", 30, 388, oy + 44, BRANCO, 1.5f);
    for (int lado = 0; lado < 2; ++lado) {
        const float x0 = 40 + 375.0f * lado, x1 = x0 + 345;
        const Cor time = !lados ? rgb(96, 112, 140) : lado == 0 ? rgb(200, 52, 52) : rgb(44, 110, 210);
        t.pintar(mascara(t.w, t.h, caixa(x0, oy + 88, x1, oy + 114, 3)), [&](int x, int) {
            return Cor{time.r, time.g, time.b, 0.9f - 0.6f * (x - x0) / 345};
        });
        if (lados) escrever(t, f, partida::NOMES_DOS_LADOS[static_cast<std::size_t>(lado)], 14, x0 + 26, oy + 101, BRANCO, 1);
        escrever(t, f, "K", 12, x0 + 248, oy + 101, rgb(220, 226, 236), 1);
        escrever(t, f, "D", 12, x0 + 286.5f, oy + 101, rgb(220, 226, 236), 1);
        for (int i = 0; i < 8; ++i) {
            const float y = oy + 117 + 26.125f * i;
            t.encher(caixa(x0, y + 1, x1, y + 26.125f - 1, 2), rgb(255, 255, 255, i % 2 ? 0.03f : 0.07f));
            t.encher(caixa(x0, y + 1, x0 + 3, y + 26.125f - 1), Cor{time.r, time.g, time.b, 0.85f});
        }
        for (float x : {x0 + 226.0f, x0 + 266.0f, x0 + 307.0f})
            t.encher(caixa(x, oy + 117, x + 1, oy + 326), rgb(255, 255, 255, 0.12f));
    }
    painel(t, 40, oy + 428, 760, oy + 524, 6, 1, rgb(150, 170, 200, 0.35f), rgb(8, 12, 20, 0.9f));
}

Tela placar(const Fonte& f) {
    Tela t(808, 2 * 576);
    quadro(t, f, 0, true);
    quadro(t, f, 576, false);
    for (int k = 0; k < 3; ++k) {
        const float x = 783 + 6.0f * k, topo = 169 - (6 + 4.0f * k);
        t.encher(caixa(x, topo, x + 5, 169, 1), rgb(112, 224, 92));
    }
    return t;
}

}  // namespace

std::expected<void, std::string> gerar_hud_marcas(const std::filesystem::path& dir, const Fonte& f) {
    if (auto ok = escrever_png(dir, KM + "feed_bg.png", feed_fundo()); !ok) return ok;
    if (auto ok = escrever_png(dir, KM + "feed_hs.png", feed_headshot()); !ok) return ok;
    for (int folha = 1; folha <= 3; ++folha) {
        Tela t(1024, 1024);
        for (const auto& fx : FAIXAS)
            if (fx.folha == folha) t.colar(faixa(f, fx), (fx.celula % 2) * 512, (fx.celula / 2) * 102);
        if (auto ok = escrever_png(dir, KM + "loc_kill_message_0" + std::to_string(folha) + ".png", t); !ok) return ok;
    }
    if (auto ok = escrever_png(dir, KM + "marks.png", folha_insignias()); !ok) return ok;
    if (auto ok = escrever_png(dir, KM + "count_110.png", contagem(f)); !ok) return ok;
    if (auto ok = escrever_png(dir, KM + "mark_bg.png", brilho_marca()); !ok) return ok;
    if (auto ok = escrever_png(dir, "static/game/hud/oficial/fx/score.png", placar(f)); !ok) return ok;
    if (auto ok = escrever_png(dir, "static/v37/atlas/hud.png", atlas_hud()); !ok) return ok;
    return escrever_png(dir, "static/v37/atlas/level_icon.png", atlas_niveis(f));
}

}  // namespace pacote
