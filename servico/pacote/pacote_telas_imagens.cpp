// The menu screens' pictures: the nine-slice skins, the common atlas the packed layouts cut
// their pieces from, the menu background and a few rank badges. All drawn here from shapes.
#include <algorithm>
#include <cmath>
#include <string>

#include "desenho.hpp"
#include "hud.hpp"
#include "nucleo/lib.hpp"
#include "pacote_telas.hpp"

namespace pacote {

using namespace desenho;

namespace {

const Cor BORDA = rgb(120, 150, 190);
const Cor BORDA_ESCURA = rgb(18, 22, 30);
const Cor FUNDO = rgb(22, 28, 38, 0.94f);
const Cor TITULO_ALTO = rgb(58, 92, 140);
const Cor TITULO_BAIXO = rgb(30, 50, 82);
const Cor RODAPE = rgb(30, 36, 48, 0.96f);

// A vertical gradient from `alto` to `baixo` through the shape, rows y0..y1.
void gradiente(Tela& t, const Forma& f, float y0, float y1, Cor alto, Cor baixo) {
    t.pintar(mascara(t.w, t.h, f), [&](int, int y) {
        return mistura(alto, baixo,
                       std::clamp((static_cast<float>(y) + 0.5f - y0) / std::max(y1 - y0, 1.0f), 0.0f, 1.0f));
    });
}

// A window: border, a title band `titulo` rows high, a body, and a footer `rodape` rows high.
void janela(Tela& t, float x0, float y0, float x1, float y1, float titulo, float rodape, float borda) {
    t.encher(caixa(x0, y0, x1, y1, 5), BORDA_ESCURA);
    t.encher(caixa(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 4), BORDA);
    t.encher(caixa(x0 + borda, y0 + titulo, x1 - borda, y1 - rodape), FUNDO);
    gradiente(t, caixa(x0 + 2, y0 + 2, x1 - 2, y0 + titulo - 1, 3), y0, y0 + titulo, TITULO_ALTO, TITULO_BAIXO);
    t.encher(caixa(x0 + 2, y0 + titulo - 1, x1 - 2, y0 + titulo), rgb(150, 190, 235));
    if (rodape > 0) {
        t.encher(caixa(x0 + 2, y1 - rodape, x1 - 2, y1 - 2, 3), RODAPE);
        t.encher(caixa(x0 + borda, y1 - rodape, x1 - borda, y1 - rodape + 1), rgb(70, 90, 120));
    }
}

// A button face: a rounded box with a light top and a dark bottom.
void botao(Tela& t, float x0, float y0, float x1, float y1, Cor alto, Cor baixo, Cor borda) {
    t.encher(caixa(x0, y0, x1, y1, 4), BORDA_ESCURA);
    t.encher(caixa(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 3), borda);
    gradiente(t, caixa(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 2), y0 + 2, y1 - 2, alto, baixo);
    t.encher(caixa(x0 + 3, y0 + 2, x1 - 3, y0 + 3), rgb(255, 255, 255, 0.25f));
}

struct Face {
    Cor alto, baixo, borda;
};
const Face NORMAL{rgb(74, 98, 132), rgb(38, 52, 74), rgb(110, 140, 180)};
const Face SOBRE{rgb(96, 128, 170), rgb(50, 70, 100), rgb(160, 190, 230)};
const Face APERTADO{rgb(150, 96, 30), rgb(210, 140, 40), rgb(250, 200, 110)};
const Face APAGADO{rgb(64, 66, 70), rgb(44, 46, 50), rgb(80, 82, 88)};
const Face LARGO{rgb(214, 170, 64), rgb(150, 104, 24), rgb(250, 220, 140)};

void botao(Tela& t, float x0, float y0, float x1, float y1, const Face& f) {
    botao(t, x0, y0, x1, y1, f.alto, f.baixo, f.borda);
}

Tela skin_botao(int w, int h, const Face& f) {
    Tela t(w, h);
    botao(t, 0, 0, static_cast<float>(w), static_cast<float>(h), f);
    return t;
}

// The atlas "gui_comum": every region a packed layout names (pacote_telas.cpp's pieces).
Tela atlas_comum() {
    Tela t(256, 256);
    janela(t, 0, 0, 64, 64, 14, 0, 3);                       // window (0, 0, 64, 64)
    t.encher(caixa(64, 0, 80, 16), rgb(16, 20, 28, 0.75f));  // static tile
    t.encher(caixa(80, 0, 112, 16, 2), rgb(90, 110, 140));   // edit box
    t.encher(caixa(81, 1, 111, 15, 2), rgb(10, 12, 18, 0.9f));
    t.encher(caixa(80, 16, 128, 32, 3), rgb(90, 110, 140));  // drop-down list
    t.encher(caixa(81, 17, 127, 31, 2), rgb(28, 34, 46));
    t.encher(poligono({{112, 21}, {122, 21}, {117, 27}}), rgb(200, 215, 235));
    t.encher(caixa(160, 0, 172, 64, 4), rgb(14, 18, 24, 0.9f));  // list track
    t.encher(caixa(164, 3, 168, 61, 2), rgb(50, 60, 76));
    botao(t, 176, 0, 188, 24, SOBRE);                                                      // list thumb
    gradiente(t, caixa(192, 0, 256, 16, 3), 0, 16, rgb(120, 220, 110), rgb(40, 140, 50));  // gauge
    const Face faces[] = {NORMAL, SOBRE, APERTADO, APAGADO};                               // buttons, 24 rows each
    for (int i = 0; i < 4; ++i) botao(t, 0, 64.0f + 24 * i, 64, 88.0f + 24 * i, faces[i]);
    for (int i = 0; i < 5; ++i) {  // check boxes
        const float x = 64.0f + 16 * i;
        const bool marcada = i == 2 || i == 4;
        const bool apagada = i >= 3;
        t.encher(caixa(x + 1, 65, x + 15, 79, 2), apagada ? rgb(70, 72, 76) : i == 1 ? rgb(170, 200, 240) : BORDA);
        t.encher(caixa(x + 2.5f, 66.5f, x + 13.5f, 77.5f, 1.5f), rgb(12, 14, 20));
        if (marcada)
            t.encher(uniao(traco(x + 4.5f, 72, x + 7, 75, 1.8f), traco(x + 7, 75, x + 12, 68.5f, 1.8f)),
                     apagada ? rgb(120, 120, 120) : rgb(120, 230, 120));
    }
    // Tabs, plain and chosen: a raised top edge, open at the bottom.
    for (int i = 0; i < 2; ++i) {
        const float x = 64.0f + 64 * i;
        const Face& f = i == 0 ? NORMAL : APERTADO;
        t.encher(caixa(x, 88, x + 64, 116, 5), BORDA_ESCURA);
        t.encher(caixa(x + 1, 89, x + 63, 116, 4), f.borda);
        gradiente(t, caixa(x + 2, 90, x + 62, 112), 90, 112, f.alto, f.baixo);
    }
    return t;
}

// A synthetic dusk over a skyline: sky, sun, hills, towers with lit windows, a road.
Tela fundo_do_menu(int w, int h) {
    Tela t(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    gradiente(t, caixa(-1, -1, fw + 1, fh + 1), 0, fh * 0.7f, rgb(16, 22, 48), rgb(200, 110, 70));
    t.pintar(mascara(w, h, circulo(fw * 0.68f, fh * 0.58f, fh * 0.5f)), [&](int x, int y) {
        const float d =
            std::hypot(static_cast<float>(x) - fw * 0.68f, static_cast<float>(y) - fh * 0.58f) / (fh * 0.5f);
        return rgb(255, 190, 120, 0.45f * (1 - d) * (1 - d));
    });
    t.encher(circulo(fw * 0.68f, fh * 0.58f, fh * 0.07f), rgb(255, 214, 150));
    t.encher(uniao(circulo(fw * 0.2f, fh * 1.25f, fh * 0.6f), circulo(fw * 0.85f, fh * 1.3f, fh * 0.65f)),
             rgb(40, 36, 56));
    // Towers of a fixed, varied skyline; windows lit on a simple pattern.
    for (int i = 0; i < 22; ++i) {
        const float x0 = fw * (static_cast<float>(i) / 22.0f);
        const float larg = fw / 22.0f * (0.7f + 0.25f * static_cast<float>((i * 7) % 3));
        const float alt = fh * (0.18f + 0.05f * static_cast<float>((i * 5) % 7));
        const float topo = fh * 0.78f - alt;
        t.encher(caixa(x0, topo, x0 + larg, fh * 0.8f), rgb(14 + i % 3 * 4, 16, 26));
        for (float y = topo + 10; y < fh * 0.76f; y += 18)
            for (float x = x0 + 6; x < x0 + larg - 8; x += 14)
                if ((static_cast<int>(x * 3 + y * 7) / 13) % 4 == 0)
                    t.encher(caixa(x, y, x + 6, y + 8), rgb(250, 210, 120, 0.8f));
    }
    gradiente(t, caixa(-1, fh * 0.8f, fw + 1, fh + 1), fh * 0.8f, fh, rgb(30, 30, 38), rgb(8, 8, 12));
    for (float x = 0; x < fw; x += 120) t.encher(caixa(x, fh * 0.9f, x + 60, fh * 0.9f + 4), rgb(220, 200, 120, 0.7f));
    return t;
}

// A rank badge: a chevron count and a star past every fifth rank, on a shield.
Tela patente(int n) {
    Tela t(32, 32);
    const Forma escudo = poligono({{4, 3}, {28, 3}, {28, 18}, {16, 30}, {4, 18}});
    t.com_contorno(escudo, n >= 5 ? rgb(190, 150, 50) : rgb(90, 110, 140), 1.5f);
    const int divisas = n % 5;
    for (int i = 0; i < divisas; ++i) {
        const float y = 20.0f - 4.5f * static_cast<float>(i);
        t.encher(uniao(traco(9, y - 3, 16, y + 1, 1.6f), traco(16, y + 1, 23, y - 3, 1.6f)), rgb(240, 240, 250));
    }
    if (n >= 5) t.encher(circulo(16, 8, 2.5f + static_cast<float>(std::min(n / 5, 3))), rgb(255, 240, 160));
    return t;
}

// A tab of the shop's atlas: a raised top edge, open at the bottom, its caption written in.
void aba_com_texto(Tela& t, const Fonte& f, float x, float y, std::string_view texto, bool escolhida) {
    const Face& face = escolhida ? APERTADO : NORMAL;
    const Forma corte = caixa(x, y, x + 96, y + 28);
    t.encher(intersecao(caixa(x, y, x + 96, y + 36, 6), corte), BORDA_ESCURA);
    t.encher(intersecao(caixa(x + 1, y + 1, x + 95, y + 36, 5), corte), face.borda);
    gradiente(t, intersecao(caixa(x + 2, y + 2, x + 94, y + 36, 4), corte), y + 2, y + 28, face.alto, face.baixo);
    escrever(t, f, texto, f.caber(texto, 13, 86, 18), x + 48, y + 15, rgb(245, 245, 250), 1.5f);
}

void botao_com_texto(Tela& t, const Fonte& f, float x, float y, float w, float h, std::string_view texto, const Face& face) {
    botao(t, x, y, x + w, y + h, face);
    escrever(t, f, texto, f.caber(texto, 13, w - 10, h - 8), x + w / 2, y + h / 2, rgb(245, 245, 250), 1.5f);
}

// The shop's own pieces (256 x 256): tab captions plain and chosen, its buttons, the price
// rows' bars, the grid cells, the scroll bars' arrows, track and thumb, a coin, gauges.
Tela atlas_loja(const Fonte& f) {
    Tela t(256, 256);
    const char* abas[] = {"ARMAS", "PERSONAGENS", "ITENS", "PACOTES"};
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < 2; ++e)
            aba_com_texto(t, f, static_cast<float>(i % 2) * 96, static_cast<float>(i / 2) * 56 + 28.0f * e, abas[i], e == 1);
    botao_com_texto(t, f, 0, 112, 96, 28, "SAIR", NORMAL);
    botao_com_texto(t, f, 96, 112, 96, 28, "SAIR", APERTADO);
    botao_com_texto(t, f, 0, 140, 96, 28, "TIME", NORMAL);
    botao_com_texto(t, f, 96, 140, 96, 28, "TIME", APERTADO);
    // Price rows: a dark bar, and the chosen one lit.
    t.encher(caixa(0, 168, 128, 198, 4), rgb(70, 90, 120));
    t.encher(caixa(1, 169, 127, 197, 3), rgb(16, 20, 28, 0.92f));
    t.encher(caixa(128, 168, 256, 198, 4), rgb(250, 200, 110));
    gradiente(t, caixa(129, 169, 255, 197, 3), 169, 197, rgb(120, 80, 24, 0.95f), rgb(70, 46, 14, 0.95f));
    // Grid cells: plain, chosen, unavailable.
    const Cor celulas[] = {rgb(24, 30, 42, 0.95f), rgb(40, 56, 84, 0.95f), rgb(30, 30, 32, 0.9f)};
    for (int i = 0; i < 3; ++i) {
        const float x = 64.0f * static_cast<float>(i);
        t.encher(caixa(x, 200, x + 64, 248, 5), i == 1 ? rgb(160, 190, 230) : rgb(70, 86, 110));
        t.encher(caixa(x + 1.5f, 201.5f, x + 62.5f, 246.5f, 4), celulas[i]);
    }
    // Scroll bar: up and down arrows, track, thumb, background.
    for (int i = 0; i < 2; ++i) {
        const float x = 192.0f + 16 * static_cast<float>(i);
        botao(t, x, 0, x + 16, 16, NORMAL);
        t.encher(i == 0 ? poligono({{x + 4, 11}, {x + 12, 11}, {x + 8, 5}}) : poligono({{x + 4, 5}, {x + 12, 5}, {x + 8, 11}}),
                 rgb(230, 236, 245));
    }
    t.encher(caixa(224, 0, 240, 64, 4), rgb(14, 18, 24, 0.9f));
    t.encher(caixa(229, 3, 235, 61, 2), rgb(50, 60, 76));
    botao(t, 240, 0, 256, 40, SOBRE);
    t.encher(caixa(192, 16, 208, 32), rgb(10, 12, 18, 0.6f));
    // A coin for cash prices.
    t.com_contorno(circulo(204, 76, 10), rgb(250, 200, 80), 1.5f);
    escrever(t, f, "C", 13, 204, 76, rgb(120, 70, 10), 0.5f);
    // Gauges: the empty track and the fill.
    t.encher(caixa(192, 96, 256, 108, 3), rgb(12, 16, 22, 0.9f));
    gradiente(t, caixa(192, 112, 256, 124, 3), 112, 124, rgb(120, 220, 110), rgb(40, 140, 50));
    // The grid's frame.
    t.encher(caixa(192, 200, 256, 256, 6), rgb(70, 86, 110));
    t.encher(caixa(194, 202, 254, 254, 5), rgb(8, 10, 14, 0.85f));
    return t;
}

// The icon of a menu bar button, in light ink, centred on (cx, cy) within about 36 pixels.
Forma icone_do_menu(std::string_view widget, float cx, float cy) {
    const auto pessoa = [](float x, float y, float k) {
        return uniao(circulo(x, y - 8 * k, 6.5f * k),
                     intersecao(circulo(x, y + 14 * k, 13 * k), caixa(x - 14 * k, y - 1 * k, x + 14 * k, y + 12 * k)));
    };
    if (widget == "mbProfile") return pessoa(cx, cy, 1.1f);
    if (widget == "mbInventory") {   // a backpack: a rounded body with its flap, pocket and loop
        const Forma corpo = caixa(cx - 13, cy - 11, cx + 13, cy + 17, 9);
        const Forma alca = diferenca(caixa(cx - 6, cy - 18, cx + 6, cy - 8, 5), caixa(cx - 3, cy - 15, cx + 3, cy - 8, 2));
        const Forma aba = caixa(cx - 14, cy - 2, cx + 14, cy, 0);
        const Forma bolso = caixa(cx - 8, cy + 5, cx + 8, cy + 7, 0);
        return diferenca(uniao(corpo, alca), uniao(aba, bolso));
    }
    if (widget == "mbShop") {   // a cart: handle, basket, two wheels
        const Forma cesto = poligono({{cx - 12, cy - 8}, {cx + 15, cy - 8}, {cx + 11, cy + 6}, {cx - 8, cy + 6}});
        const Forma cabo = uniao(traco(cx - 18, cy - 14, cx - 12, cy - 14, 2.5f), traco(cx - 12, cy - 14, cx - 7, cy + 10, 2.5f));
        return uniao(uniao(cesto, cabo), uniao(circulo(cx - 5, cy + 14, 3.5f), circulo(cx + 9, cy + 14, 3.5f)));
    }
    if (widget == "mbCommunity") return uniao(pessoa(cx - 8, cy + 2, 0.85f), pessoa(cx + 9, cy - 1, 0.95f));
    if (widget == "mbOption") {   // a gear
        Forma g = circulo(cx, cy, 11);
        for (int i = 0; i < 8; ++i)
            g = uniao(g, girar(caixa(cx - 3, cy - 17, cx + 3, cy - 8, 1), cx, cy, static_cast<float>(i) * 0.785398f));
        return diferenca(g, circulo(cx, cy, 5));
    }
    if (widget == "mbClan") {   // a shield with a stripe
        const Forma escudo = poligono({{cx - 14, cy - 15}, {cx + 14, cy - 15}, {cx + 14, cy + 2}, {cx, cy + 17}, {cx - 14, cy + 2}});
        return diferenca(escudo, traco(cx - 10, cy + 6, cx + 10, cy - 10, 2.2f));
    }
    // mbExit: a door and an arrow leaving through it
    const Forma porta = diferenca(caixa(cx - 14, cy - 16, cx + 2, cy + 16, 2), caixa(cx - 11, cy - 13, cx - 1, cy + 16));
    const Forma seta = uniao(traco(cx - 4, cy, cx + 12, cy, 2.5f),
                             poligono({{cx + 9, cy - 8}, {cx + 18, cy}, {cx + 9, cy + 8}}));
    return uniao(porta, seta);
}

// The atlas "menubar": per button a plain and a pressed face with its icon over its caption,
// and the icon alone.
Tela atlas_do_menu(const Fonte& f) {
    const auto& botoes = botoes_do_menu();
    Tela t(MENU_PLACA_X + MENU_PLACA_L, MENU_ALTURA * static_cast<int>(botoes.size()));
    const float px = MENU_PLACA_X, pl = MENU_PLACA_L, pa = MENU_PLACA_A;
    t.encher(caixa(px, 0, px + pl, pa, 5), BORDA_ESCURA);
    gradiente(t, caixa(px + 1.5f, 1.5f, px + pl - 1.5f, pa - 1.5f, 4), 1.5f, pa - 1.5f, rgb(236, 239, 244), rgb(196, 204, 216));
    const float lw = MENU_LARGURA, la = MENU_ALTURA, li = MENU_ICONE;
    for (std::size_t k = 0; k < botoes.size(); ++k) {
        const float y = la * static_cast<float>(k);
        for (int e = 0; e < 2; ++e) {
            const float x = lw * static_cast<float>(e);
            botao(t, x + 1, y + 1, x + lw - 1, y + la - 1, e == 0 ? NORMAL : APERTADO);
            t.com_contorno(icone_do_menu(botoes[k].widget, x + lw / 2, y + 24), rgb(236, 242, 250), 1.5f);
            const std::string_view legenda = botoes[k].legenda;
            escrever(t, f, legenda, f.caber(legenda, 19, lw - 16, 20), x + lw / 2, y + 56, rgb(250, 214, 120), 1.5f);
        }
        t.com_contorno(icone_do_menu(botoes[k].widget, 2 * lw + li / 2, y + li / 2), rgb(236, 242, 250), 1.5f);
    }
    return t;
}

}  // namespace

std::expected<void, std::string> gerar_atlas_da_loja(const std::filesystem::path& dir) {
    auto fonte = Fonte::abrir();
    if (!fonte) return std::unexpected(fonte.error());
    if (auto ok = escrever_png(dir, "static/v37/atlas/" + std::string(ATLAS_LOJA) + ".png", atlas_loja(*fonte)); !ok)
        return ok;
    // The lobby's buttons that carry their captions: plain on the left, pressed on the right.
    Tela lobby(192, 56);
    const char* legendas[] = {"ATUALIZAR", "ENTRAR"};
    for (int i = 0; i < 2; ++i) {
        botao_com_texto(lobby, *fonte, 0, 28.0f * static_cast<float>(i), 96, 28, legendas[i], NORMAL);
        botao_com_texto(lobby, *fonte, 96, 28.0f * static_cast<float>(i), 96, 28, legendas[i], APERTADO);
    }
    if (auto ok = escrever_png(dir, "static/v37/atlas/" + std::string(ATLAS_LOBBY) + ".png", lobby); !ok) return ok;
    return escrever_png(dir, "static/v37/atlas/" + std::string(ATLAS_MENU) + ".png", atlas_do_menu(*fonte));
}

std::expected<void, std::string> gerar_imagens_das_telas(const std::filesystem::path& dir) {
    const std::string skins = "static/v37/skin/";
    Tela win(67, 152);
    janela(win, 0, 0, 67, 152, 32, 50, 10);
    Tela frame(17, 17);
    frame.encher(caixa(0, 0, 17, 17, 3), BORDA_ESCURA);
    frame.encher(caixa(1, 1, 16, 16, 3), BORDA);
    frame.encher(caixa(4, 4, 13, 13, 1), rgb(14, 18, 26, 0.85f));
    // The shop's drawn tab: plain in the top half, chosen in the bottom half.
    Tela aba(96, 64);
    for (int i = 0; i < 2; ++i) {
        const float y = 32.0f * static_cast<float>(i);
        const Face& f = i == 0 ? NORMAL : APERTADO;
        aba.encher(intersecao(caixa(0, y, 96, y + 40, 8), caixa(0, y, 96, y + 32)), BORDA_ESCURA);
        aba.encher(intersecao(caixa(1, y + 1, 95, y + 40, 7), caixa(0, y, 96, y + 32)), f.borda);
        gradiente(aba, intersecao(caixa(2, y + 2, 94, y + 40, 6), caixa(0, y, 96, y + 32)), y + 2, y + 32, f.alto,
                  f.baixo);
    }
    const std::pair<const char*, const Tela*> arquivos[] = {{"win", &win}, {"frame", &frame}, {"shop_tab_blank", &aba}};
    for (const auto& [nome, tela] : arquivos)
        if (auto ok = escrever_png(dir, skins + nome + ".png", *tela); !ok) return ok;
    const std::pair<const char*, Tela> botoes[] = {{"btn", skin_botao(61, 24, NORMAL)},
                                                   {"btn_p", skin_botao(61, 24, APERTADO)},
                                                   {"wide_b", skin_botao(82, 24, LARGO)}};
    for (const auto& [nome, tela] : botoes)
        if (auto ok = escrever_png(dir, skins + nome + ".png", tela); !ok) return ok;
    if (auto ok = escrever_png(dir, "static/v37/atlas/" + std::string(ATLAS_GUI) + ".png", atlas_comum()); !ok)
        return ok;
    if (auto ok = escrever_png(dir, "static/v37/atlas/menu_bg.png", fundo_do_menu(1280, 720)); !ok) return ok;
    if (auto ok = gerar_atlas_da_loja(dir); !ok) return ok;
    for (int n = 0; n < PATENTES; ++n)
        if (auto ok = escrever_png(dir, "rml/patentes_nativas/" + std::to_string(n) + ".png", patente(n)); !ok)
            return ok;
    return {};
}

}  // namespace pacote
