// The native lobby's pages drawn on the skins: the entry point, the title menu, the
// account-link code entry and the quick options (the room pages are in lobby_salas.cpp).
// Every button records the action id the dispatcher carries out.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lobby/lobby.hpp"
#include "lobby/lobby_interno.hpp"

namespace lobby {
namespace {

using Rgba = pintor::Rgba;

constexpr Rgba kFundo{0.04f, 0.05f, 0.07f, 1};
using lobby::interno::kRotulo;
using lobby::interno::kTexto;
using lobby::interno::kOuro;
using lobby::interno::kAviso;

using lobby::interno::sombra_centrada;

// The i-th UTF-8 character of a text; empty past its end.
std::string_view caractere(std::string_view s, std::size_t i) {
    // Walks from the start, joining each lead byte with its continuation bytes, so "aé" at index 1
    // yields both bytes of "é". The view points into `s`.
    std::size_t pos = 0;
    for (std::size_t n = 0; pos < s.size(); ++n) {
        std::size_t fim = pos + 1;
        while (fim < s.size() && (static_cast<unsigned char>(s[fim]) & 0xC0) == 0x80) ++fim;
        if (n == i) return s.substr(pos, fim - pos);
        pos = fim;
    }
    return {};
}

// The rows sit at fixed offsets inside a window of 300 by 262 units, so a new button needs the
// offsets below it and the window height adjusted together.
void title_menu(SkinQuads& q, pintor::UiPainter& p, float W, float H, const TitleMenu& t) {
    const float s = p.scale;
    const float x0 = (W - 300 * s) / 2, y0 = (H - 262 * s) / 2;
    skin_window(q, p, x0, y0, 300 * s, 262 * s, "TARVIX");
    sombra_centrada(p, fmt::format("Conta: {}", t.nick), W / 2, y0 + 44 * s, 12 * s, kOuro);
    skin_button(q, p, "online", "JOGAR ONLINE", x0 + 40 * s, y0 + 66 * s, 220 * s, 36 * s, 1);
    skin_button(q, p, "treino", "TREINO (OFFLINE)", x0 + 40 * s, y0 + 110 * s, 220 * s, 28 * s, 0);
    skin_button(q, p, "opcoes", "OPÇÕES", x0 + 40 * s, y0 + 146 * s, 220 * s, 28 * s, 0);
    skin_button(q, p, "sair_conta", "TROCAR CONTA", x0 + 40 * s, y0 + 182 * s, 220 * s, 24 * s, 0);
}

void link_code(SkinQuads& q, pintor::UiPainter& p, float W, float H, const LinkCode& c) {
    const float s = p.scale;
    // On a narrow screen the window shrinks to leave 10 units free on each side; the keys and
    // bottom buttons derive their widths from it.
    const float pw = std::min(440 * s, W - 20 * s);
    const float x0 = (W - pw) / 2, y0 = (H - 262 * s) / 2;
    skin_window(q, p, x0, y0, pw, 262 * s, "ENTRAR NA CONTA");
    sombra_centrada(p, "No site do jogo (já logado), digite /app no chat", W / 2, y0 + 40 * s, 11 * s, kTexto);
    sombra_centrada(p, "e coloque o código aqui:", W / 2, y0 + 54 * s, 11 * s, kTexto);
    // Eight cells of 26 units and seven gaps of 4 make 236 in all, which is why the cells advance
    // by 30.
    const float bx = (W - (8 * 26 * s + 7 * 4 * s)) / 2;
    for (std::size_t i = 0; i < 8; ++i) {
        const float x = bx + static_cast<float>(i) * 30 * s;
        push_nine_slice(q, kFrame, {5, 5, 5, 5}, x, y0 + 72 * s, 26 * s, 26 * s, {5 * s, 5 * s, 5 * s, 5 * s});
        // Positions not typed yet give an empty view, which draws no text and leaves the bare
        // frame.
        sombra_centrada(p, caractere(c.code, i), x + 13 * s, y0 + 77 * s, 16 * s, kOuro);
    }
    // Keys are 36 units wide if eight fit, else an eighth of the window less 28 units: a window of
    // 300 gives 34.
    const float kw = std::min(36 * s, (pw - 28 * s) / 8);
    const float kx = (W - 8 * kw) / 2;
    for (std::size_t k = 0; k < pintor::kCodeChars.size(); ++k) {
        const std::string_view ch = pintor::kCodeChars.substr(k, 1);
        // The id is "k" followed by the character. Keys run eight to a row, so k = 9 is the second
        // key of the second row, and the +1 and -2 leave a gap of two pixels between neighbours.
        skin_button(q, p, fmt::format("k{}", ch), ch, kx + static_cast<float>(k % 8) * kw + 1,
                    y0 + 104 * s + static_cast<float>(k / 8) * 22 * s, kw - 2, 22 * s - 2, 0);
    }
    // The step from one button to the next; each is drawn 4 units narrower to leave a gap. A
    // window of 440 units gives steps of 101 and buttons of 97.
    const float bq = (pw - 36 * s) / 4;
    const struct {
        std::string_view rotulo, id;
        // The wide skin marks the enter button once the code has 8 bytes. Only the look changes:
        // its click region is recorded at any length.
        std::uint8_t estilo;
    } botoes[4] = {{"APAGAR", "apagar", 0},
                   {"ENTRAR", "entrar", static_cast<std::uint8_t>(c.code.size() == 8 ? 1 : 0)},
                   {"TREINO", "treino", 0},
                   {"OPÇÕES", "opcoes", 0}};
    for (std::size_t j = 0; j < 4; ++j)
        skin_button(q, p, botoes[j].id, botoes[j].rotulo, x0 + 14 * s + static_cast<float>(j) * bq, y0 + 222 * s,
                    bq - 4 * s, 28 * s, botoes[j].estilo);
}

void quick_options(SkinQuads& q, pintor::UiPainter& p, float W, float H, const QuickOptions& o) {
    const float s = p.scale;
    const float pw = std::min(400 * s, W - 20 * s);
    // On a low screen the centred position would be negative: 240 units of height give -9, so the
    // window is held 4 units from the top and keeps its title visible.
    const float x0 = (W - pw) / 2, y0 = std::max(4 * s, (H - 258 * s) / 2);
    skin_window(q, p, x0, y0, pw, 258 * s, "OPÇÕES");
    stepper_row(q, p, "sens-", "sens+", "Sensibilidade", fmt::format("{:.1f}", o.sens), x0, pw, y0 + 44 * s);
    // Both arrows carry the same id because the setting has two states, so either direction means
    // a switch. The frame rate row works the same way.
    stepper_row(q, p, "leve", "leve", "Qualidade", o.leve ? "LEVE (256)" : "NORMAL (512)", x0, pw, y0 + 78 * s);
    stepper_row(q, p, "fps30", "fps30", "Limite de FPS", o.fps30 ? "30 FPS" : "60 FPS", x0, pw, y0 + 112 * s);
    stepper_row(q, p, "mapa-", "mapa+", "Mapa do treino", o.map, x0, pw, y0 + 146 * s);
    // The hint has its own space above the button, so switching the limit does not move the
    // layout.
    if (o.fps30) sombra_centrada(p, "30 FPS esquenta menos o aparelho.", W / 2, y0 + 178 * s, 10 * s, kRotulo);
    skin_button(q, p, "menu", "VOLTAR", x0 + 40 * s, y0 + 196 * s, pw - 80 * s, 30 * s, 1);
}

}  // namespace

void draw_native_lobby(SkinQuads& quads, pintor::UiPainter& painter, float W, float H, const LobbyPage& page,
                       std::string_view status) {
    painter.rect(0, 0, W, H, kFundo);
    std::visit(
        [&](const auto& pg) {
            using T = std::decay_t<decltype(pg)>;
            // The page type is chosen at compile time. The last branch takes whatever is not named
            // before it, so a new page type needs its own branch here or it is passed to
            // quick_options.
            if constexpr (std::is_same_v<T, TitleMenu>) title_menu(quads, painter, W, H, pg);
            else if constexpr (std::is_same_v<T, LinkCode>) link_code(quads, painter, W, H, pg);
            else if constexpr (std::is_same_v<T, CreateRoom>) draw_create_room(quads, painter, W, H, pg);
            else if constexpr (std::is_same_v<T, RoomList>) draw_room_list(quads, painter, W, H, pg);
            else if constexpr (std::is_same_v<T, ReadyRoom>) draw_ready_room(quads, painter, W, H, pg);
            else quick_options(quads, painter, W, H, pg);
        },
        page);
    // The room list and the ready room carry their own `notice`, so the shared status line is kept
    // to these two pages.
    const bool com_status = std::holds_alternative<TitleMenu>(page) || std::holds_alternative<LinkCode>(page);
    if (com_status && !status.empty()) sombra_centrada(painter, status, W / 2, H - 22 * painter.scale, 11 * painter.scale, kAviso);
}

}  // namespace lobby
