// The overlay's own out-of-match pages, drawn when neither the template screens nor the
// skinned native lobby take the frame: the plain frame with the status texts, the title menu,
// the account link with its code keypad, the quick options, the room list and the room.
// Buttons only record action ids; the dispatcher acts on them in the next frame. Also the
// in-match banner of a lost link.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"

namespace app {
namespace {

using Rgba = pintor::Rgba;
constexpr Rgba kBackground{0.05f, 0.06f, 0.08f, 1};
constexpr Rgba kBrancoPagina{0.9f, 0.93f, 0.97f, 1};
constexpr Rgba kGold{1, 0.82f, 0.48f, 1};
constexpr Rgba kOrange{1, 0.6f, 0.4f, 1};
constexpr Rgba kFailRed{1, 0.5f, 0.45f, 1};
constexpr Rgba kGrey{0.6f, 0.65f, 0.72f, 1};
constexpr Rgba kRed{1, 0.45f, 0.4f, 1};
constexpr Rgba kBlue{0.45f, 0.7f, 1, 1};
constexpr Rgba kShadow{0, 0, 0, 0.8f};
// Sets both the number of slots on the entry line and the length at which ENTRAR's last argument
// turns true.
constexpr std::size_t kCodeLength = 8;

// A key read as text: its string, else empty.
std::string key_text(const lib::Json& j, std::string_view key) { return lib::json_str(j, key); }
// A key as JSON text: a number as its digits, a string in quotes.
std::string key_json(const lib::Json& j, std::string_view key) {
    // A missing key is turned into a JSON null before the dump, so the caller gets text in either
    // case and no null pointer is followed.
    const lib::Json* v = lib::member(j, key);
    return lib::json_dump(v ? *v : lib::Json(nullptr));
}

void back_button(pintor::UiPainter& p) {
    const float s = p.scale;
    p.button("VOLTAR", "menu", p.width / 2 - 70 * s, 0.55f * p.height, 140 * s, 34 * s, true);
}

// Reached when the account holds a token. The offsets stack the buttons by hand: the first is 40
// high and the next starts at 52, a gap of 12; the last starts at 134, which is 8 below the end of
// the third (98 + 28). Changing one height means moving all the offsets after it.
void title_menu(App& a, pintor::UiPainter& p) {
    const float s = p.scale, W = p.width;
    p.text_centered(fmt::format("Conta: {}", a.account.nick), W / 2, 64 * s, 14, kBrancoPagina);
    const float b = 200 * s, x = W / 2 - b / 2, y0 = 0.36f * p.height;
    p.button("JOGAR ONLINE", "online", x, y0, b, 40 * s, true);
    p.button("TREINO (OFFLINE)", "treino", x, y0 + 52 * s, b, 34 * s, false);
    p.button("TROCAR CONTA", "sair_conta", x, y0 + 98 * s, b, 28 * s, false);
    p.button("OPÇÕES", "opcoes", x, y0 + 134 * s, b, 28 * s, false);
}

void link_entry(App& a, pintor::UiPainter& p) {
    const float s = p.scale, W = p.width;
    p.text_centered("No site do jogo (já logado), digite /app no chat e coloque o código aqui:", W / 2, 56 * s, 12,
                    kBrancoPagina);
    // The code is typed from the keypad only: one byte per character.
    std::string line;
    // Slots not yet typed show as underscores, so the line keeps its eight places while it fills:
    // a code of "A7" reads "A 7 _ _ _ _ _ _". Characters past the eighth would not be shown.
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        line += i < a.link_code.size() ? a.link_code[i] : '_';
        line += ' ';
    }
    p.text_centered(line, W / 2, 80 * s, 22, kGold);
    const float k = std::min(0.7f * W, 420 * s), x0 = (W - k) / 2;
    p.code_keypad(x0, 118 * s, k);
    // The keypad's height is worked out here: four rows of k / 8 * 0.78 each, then a gap of 10.
    // With a scale of 1 and k at its cap of 420, a row is 40.95, so the buttons start at 118 +
    // 163.8 + 10 = 291.8. A change to the keypad's grid has to be matched here, or the buttons no
    // longer sit just below it.
    const float y1 = 118 * s + 4 * (k / 8 * 0.78f) + 10 * s;
    // Three buttons of 0.3 k with gaps of 0.05 k fill the keypad's width exactly.
    p.button("APAGAR", "apagar", x0, y1, 0.3f * k, 32 * s, false);
    p.button("ENTRAR", "entrar", x0 + 0.35f * k, y1, 0.3f * k, 32 * s, a.link_code.size() == kCodeLength);
    p.button("TREINO", "treino", x0 + 0.7f * k, y1, 0.3f * k, 32 * s, false);
    p.button("OPÇÕES", "opcoes", x0 + 0.35f * k, y1 + 40 * s, 0.3f * k, 28 * s, false);
}

void quick_options(App& a, pintor::UiPainter& p) {
    // x0 is the centre less half the panel, so the 95 must follow if the 190 changes.
    const float s = p.scale, c = p.width / 2, panel = 190 * s, x0 = c - 95 * s;
    const Settings& st = a.settings;
    p.text_centered("OPÇÕES", c, 48 * s, 16, kGold);
    p.text_centered(fmt::format("Sensibilidade: {:.1f}", st.sens), c, 70 * s, 13, kBrancoPagina);
    // Each pair splits the panel into 45% for a button, a 10% gap and 45% for the other; the map
    // arrows below use the same split.
    p.button("-", "sens-", x0, 92 * s, 0.45f * panel, 30 * s, false);
    p.button("+", "sens+", x0 + 0.55f * panel, 92 * s, 0.45f * panel, 30 * s, false);
    // The label names the setting in force, not the one a press would lead to.
    p.button(st.leve ? "QUALIDADE: LEVE (256)" : "QUALIDADE: NORMAL (512)", "leve", x0, 138 * s, panel, 30 * s, st.leve);
    p.button(st.fps30 ? "LIMITE: 30 FPS (esquenta menos)" : "LIMITE: 60 FPS", "fps30", x0, 178 * s, panel, 30 * s,
             st.fps30);
    p.text_centered(fmt::format("Mapa do treino: {}", training_map(st.mapa)), c, 224 * s, 13, kBrancoPagina);
    p.button("<", "mapa-", x0, 246 * s, 0.45f * panel, 30 * s, false);
    p.button(">", "mapa+", x0 + 0.55f * panel, 246 * s, 0.45f * panel, 30 * s, false);
    p.button("VOLTAR", "menu", x0, 296 * s, panel, 32 * s, true);
}

// The centred column shared by the room list and the room page: its width, left edge and right
// edge. Both unpack it by position, so the order of the fields matters.
struct ListFrame {
    float r, x0, x1;
};
ListFrame list_frame(const pintor::UiPainter& p) {
    // At scale 1, a 1280 wide frame hits the cap: r is 560 and the column runs from 360 to 920. A
    // 600 wide frame gives r = 516, from 42 to 558.
    const float r = std::min(0.86f * p.width, 560 * p.scale), x0 = (p.width - r) / 2;
    return {r, x0, x0 + r};
}

// Needs a session: it is dereferenced unchecked, and draw_plain_pages tests for it before taking
// this path.
void room_list(App& a, pintor::UiPainter& p) {
    const online::OnlineSession& ses = *a.session;
    const float s = p.scale, W = p.width, H = p.height;
    const auto [r, x0, x1] = list_frame(p);
    p.text_shadowed(fmt::format("Olá, {}", ses.account.nick), x0, 50 * s, 14, kBrancoPagina);
    p.button("CRIAR SALA", "criar", x1 - 350 * s, 46 * s, 110 * s, 26 * s, true);
    p.button("ATUALIZAR", "atualizar", x1 - 230 * s, 46 * s, 110 * s, 26 * s, false);
    p.button("SAIR", "menu", x1 - 110 * s, 46 * s, 110 * s, 26 * s, false);
    // Rows that fit, with 100 kept back for the header and the foot: at a height of 720 and scale
    // 1, 620 / 30 rounds down to 20. The floor of 1 also keeps a very low window from turning a
    // negative number into an unsigned one.
    const auto fit = static_cast<std::size_t>(std::max(std::floor((H - 100 * s) / (30 * s)), 1.0f));
    const auto rooms = open_rooms(ses.rooms, fit);
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        const lib::Json& room = *rooms[i];
        const std::string mode = key_text(room, "mode");
        const bool playable = partida::is_supported_mode(mode);
        const std::string id = key_json(room, "id");
        const std::string label =
            fmt::format("#{}  {}  —  {} ({})  {} jogadores  {}{}", id, key_text(room, "title"), key_text(room, "map"),
                        mode, key_json(room, "players"), key_text(room, "state"), playable ? "" : "  · ainda não no app");
        // The room's id travels inside the action id: room 12 gives "sala12" when its mode is
        // supported and "x12" when not, so the two kinds of row cannot be confused.
        p.button(label, (playable ? "sala" : "x") + id, x0, 82 * s + 30 * s * static_cast<float>(i), r, 26 * s, false);
    }
    if (rooms.empty()) p.text_centered("Nenhuma sala aberta agora. Toque em ATUALIZAR.", W / 2, 0.45f * H, 13, kGrey);
    // The room form has no page of its own without the lobby skins: its two answers sit
    // over the list while it is open.
    if (a.create_room) {
        // The strip runs from 66 to 26 above the bottom edge, which leaves the error text at 24
        // uncovered.
        const float y = H - 60 * s;
        p.rect(x0, y - 6 * s, r, 40 * s, {0, 0, 0, 0.7f});
        p.button(fmt::format("CRIAR: {}", lobby::room_title(*a.create_room, ses.account.nick)), "cr_ok", x0 + 6 * s,
                 y, r * 0.6f, 28 * s, true);
        p.button("CANCELAR", "cr_x", x1 - r * 0.35f, y, r * 0.35f - 6 * s, 28 * s, false);
    }
    if (!ses.error.empty()) p.text_centered(ses.error, W / 2, H - 24 * s, 12, kOrange);
}

void room_page(App& a, pintor::UiPainter& p) {
    const online::OnlineSession& ses = *a.session;
    const float s = p.scale, W = p.width, H = p.height;
    const auto [r, x0, x1] = list_frame(p);
    static const lib::Json kNone(nullptr);
    const lobby::ReadyRoom view = room_view(ses, ses.room ? *ses.room : kNone);
    const lib::Json& room = *view.room;
    p.text_shadowed(fmt::format("Sala #{}  {}  —  {} ({})", key_json(room, "id"), key_text(room, "title"),
                                key_text(room, "map"), key_text(room, "mode")),
                    x0, 50 * s, 14, kGold);
    if (const lib::Json* members = lib::member(room, "members"); members && members->is_array()) {
        float y = 80 * s;
        for (const lib::Json& m : *members) {
            const lib::Json* team = lib::member(m, "team");
            // Red needs an integer team of exactly 0; a missing team, another type or another
            // number counts as blue.
            const bool red = team && team->is_number_integer() && team->get<std::int64_t>() == 0;
            // "RED " carries a trailing space so that both labels have four characters.
            const std::string line = fmt::format("{}  {}{}", red ? "RED " : "BLUE", key_text(m, "nick"),
                                                 lib::json_bool(m, "ready", false) ? "   PRONTO" : "");
            p.text(line, x0 + 1, y + 1, 12 * s, kShadow);
            p.text(line, x0, y, 12 * s, red ? kRed : kBlue);
            y += 18 * s;
        }
    }
    const float by = H - 50 * s;
    // The host starts the match; the others toggle their readiness, and there the label names what
    // a press does: CANCELAR once ready.
    if (view.host) p.button("INICIAR", "iniciar", x0, by, 150 * s, 36 * s, true);
    else p.button(view.ready ? "CANCELAR" : "PRONTO", "pronto", x0, by, 150 * s, 36 * s, view.ready);
    p.button("SAIR DA SALA", "sair_sala", x1 - 150 * s, by, 150 * s, 36 * s, false);
    if (!ses.error.empty()) p.text_centered(ses.error, W / 2, H - 72 * s, 12, kOrange);
}

void session_page(App& a, pintor::UiPainter& p) {
    const online::OnlineSession& ses = *a.session;
    const float W = p.width, H = p.height;
    switch (ses.state) {
    case online::ClientState::Connecting: p.text_centered("Conectando ao servidor...", W / 2, 0.45f * H, 16, kBrancoPagina); break;
    case online::ClientState::Lobby: room_list(a, p); break;
    case online::ClientState::Room: room_page(a, p); break;
    case online::ClientState::Starting:
    case online::ClientState::Loading:
        p.text_centered(a.status_text.empty() ? "Entrando na partida..." : a.status_text, W / 2, 0.45f * H, 16, kBrancoPagina);
        break;
    // Leaves just the background and title that draw_plain_pages has already laid down.
    case online::ClientState::Playing: break;
    case online::ClientState::Fail:
        p.text_centered(ses.fail_text, W / 2, 0.38f * H, 13, kFailRed);
        back_button(p);
        break;
    }
}

}  // namespace

// The branches are in order of precedence: a launch notice hides a loading map, which hides the
// session's page, which hides the options and the account pages. An empty notice does not count
// and falls through to the next test.
void draw_plain_pages(App& a, pintor::UiPainter& p) {
    const float s = p.scale, W = p.width, H = p.height;
    p.rect(0, 0, W, H, kBackground);
    p.text_centered("TARVIX", W / 2, 14 * s, 26, kGold);
    if (a.launch && a.launch->notice && !a.launch->notice->empty()) {
        p.text_centered(*a.launch->notice, W / 2, 0.38f * H, 14, kOrange);
        back_button(p);
    } else if (a.match && a.match->world_loader) {
        // This comes before the session's page, so while a map loads online the status text is
        // shown as it is, without that page's "Entrando na partida..." fallback for an empty one.
        p.text_centered(a.status_text, W / 2, 0.45f * H, 16, kBrancoPagina);
    } else if (a.mode == AppMode::Online && a.session) {
        session_page(a, p);
    } else if (a.mode == AppMode::OpcoesRapidas) {
        quick_options(a, p);
    } else {
        if (!a.account.tok.empty()) title_menu(a, p);
        else link_entry(a, p);
        // Sits inside the last branch, so a load error is not shown over the notice, loading,
        // session or options pages.
        if (!a.load_error.empty()) p.text_centered(a.load_error, W / 2, H - 22 * s, 11, kOrange);
    }
}

void draw_reconnect_banner(pintor::UiPainter& p, const online::OnlineSession& session, float width, float height) {
    if (!session.link_lost()) return;
    constexpr std::string_view kText = "Conexão perdida. Reconectando...";
    const float s = p.scale;
    p.rect(0, 0.4f * height, width, 40 * s, {0, 0, 0, 0.7f});
    const float px = 16 * s;
    // Measured at the same pixel size as it is drawn, or the text would be off centre: a text 300
    // wide in a 1280 frame starts at 640 - 150 = 490.
    const float x = width / 2 - p.measure(kText, px) / 2;
    const float y = 0.4f * height + 10 * s;
    // The dark copy, one pixel down and right, goes first so that the coloured text lands on top
    // of it.
    p.text(kText, x + 1, y + 1, px, {0, 0, 0, 0.8f});
    p.text(kText, x, y, px, {1, 0.8f, 0.4f, 1});
}

}  // namespace app
