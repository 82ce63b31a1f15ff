// The home and hub screens.
#include "telas/home.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace telas {

namespace {

using home::Cor;

// Paints two tabbed screens by adding fills, texts and click regions to the frame, and turns the
// names of those regions back into tab changes, navigation or a toast. The state kept between
// frames is a tab number per screen: draw uses it to choose the content and writes it into names
// such as "tab1", and on_action parses it back out. Figures come from ctx.status and are read
// again at each draw, with a fallback text when a member is absent. Backgrounds are added before
// what lies on them, so the order of the add calls matters.
constexpr Cor kAzul{0.29f, 0.455f, 0.7f, 1};
constexpr Cor kCinza{0.18f, 0.2f, 0.24f, 1};
constexpr Cor kAbaAtiva{0.29f, 0.43f, 0.66f, 1};
constexpr Cor kSeparador{0.227f, 0.255f, 0.3f, 1};
constexpr Cor kCartao{0.06f, 0.07f, 0.09f, 1};

// Drawn 22 apart from y 145, so the fourth line ends at 231, just above the event banner at 245. A
// fifth would run from 233 to 253 and overlap it.
constexpr std::array<std::string_view, 4> kLinhas{
    "O Korvel clássico, salas reais com outros jogadores.",
    "Toque em JOGAR, escolha o servidor e o canal e entre numa sala.",
    "Monte o seu arsenal no Inventário e compre itens na Loja.",
    "Entre no grupo do WhatsApp da comunidade: avisos, eventos e gente pra jogar.",
};

struct Modo {
    std::string_view titulo, descricao;
};
constexpr std::array<Modo, 6> kModos{{
    {"Mata-Mata", "RED contra BLUE: vence o time que chegar primeiro ao limite de abates. Morreu, renasce na hora."},
    {"Destruição", "RED planta a C4 num dos dois pontos, BLUE defende e desarma. Quem morre espera o próximo round."},
    {"Gun Game", "16 armas: cada abate troca a arma; vence quem abater com a faca no último nível."},
    {"Kill Confirmed", "Confirme as plaquetas dos abatidos; vence quem confirmar mais."},
    {"Dominação", "Capture e segure as zonas A/B/C para pontuar."},
    {"Battle Royale", "Todos no avião: o último vivo vence."},
}};

struct LinhaDeStatus {
    std::string_view rotulo, chave;
};
// `chave` names the member of the status document to show. The first row has none because
// HomeScreen::draw writes a fixed text for row 0, so that row must stay first.
constexpr std::array<LinhaDeStatus, 6> kStatus{{{"Status", ""},
                                                {"Jogadores agora", "online"},
                                                {"No PC", "pc"},
                                                {"No celular", "mobile"},
                                                {"Salas abertas", "rooms"},
                                                {"Partidas rolando", "playing"}}};

struct Cartao {
    std::string_view titulo, descricao;
};
struct AbaDoHub {
    std::string_view titulo;
    std::array<Cartao, 4> cartoes;
};
// The position of a card sets both its place in the grid and its action number. A card with an
// empty title fills an unused slot and is skipped when drawing.
constexpr std::array<AbaDoHub, 2> kHub{{
    {"Destaques",
     {{{"MODOS NOVOS", "Gun Game, Kill Confirmed e Dominação"},
       {"CAIXAS", "Caixas aleatórias: ganhe fichas por partida"},
       {"CAMPEONATO", "Campeonato de clãs: chave e partidas"},
       {"PASSE", "Passe de Batalha e missões diárias"}}}},
    {"Loja",
     {{{"COMPRAR KV COIN", "Compre KV Coin: cai na hora na sua conta"},
       {"LOJA PREMIUM", "Pacotes exclusivos (arsenais, personagens)"},
       {"\u2605 SEJA VIP", "VIP Básico e Premium"},
       {"", ""}}}},
}};

// A count of the status document: a whole number in decimal, else a dash.
std::string valor_de_status(const lib::Json& status, std::string_view chave) {
    if (!status.is_object()) return "\u2014";
    const auto n = json_integer(lib::member(status, chave));
    return n ? std::to_string(*n) : std::string("\u2014");
}

// `i` goes into the action name and comes back through tab_number, so it must be the value the
// screen compares its tab with. `ativa` changes the fill alone; the active tab stays clickable.
void aba(UiFrame& f, float x, float y, float w, float h, std::string_view rotulo, bool ativa, std::uint64_t i) {
    f.add_fill(x, y, w, h, ativa ? kAbaAtiva : kCinza);
    f.add_text(rotulo, "c", x, y, w, h);
    f.add_click(fmt::format("tab{}", i), x, y, w, h);
}

void aba_o_jogo(const ScreenContext& ctx, UiFrame& f) {
    f.add_text("Bem-vindo ao Tarvix!", "y", 448, 115, 500, 22);
    for (std::size_t i = 0; i < kLinhas.size(); ++i)
        f.add_text(kLinhas[i], "", 448, 145 + 22 * static_cast<float>(i), 540, 20);
    // The banner needs an object: a null or missing event draws nothing. An event whose name is
    // absent or not text still gets the banner, with a generic title.
    if (const lib::Json* evento = lib::member(ctx.status, "event"); evento && evento->is_object()) {
        const lib::Json* nome = lib::member(*evento, "name");
        const std::string n = nome && nome->is_string() ? nome->get<std::string>() : std::string("Evento ativo");
        f.add_text(fmt::format("\u2605 EVENTO ATIVO \u2014 {} \u2605", n), "y", 448, 245, 540, 20);
    }
    home::add_button(f, "jogar", "JOGAR", 619, 445, 200, 42, kAzul);
}

void aba_ranking(const ScreenContext& ctx, UiFrame& f) {
    f.add_text("#", "y", 448, 115, 30, 18);
    f.add_text("Nick", "y", 508, 115, 200, 18);
    f.add_text("EXP", "y", 748, 115, 80, 18);
    f.add_text("Kills", "y", 848, 115, 60, 18);
    const lib::Json* top = lib::member(ctx.status, "top");
    // Missing, wrongly typed and empty rankings share one message, and the return keeps the row
    // code from indexing a null or non-array value.
    if (!top || !top->is_array() || top->empty()) {
        f.add_text("Ninguém pontuou ainda. Seja o primeiro!", "c", 432, 195, 574, 20);
        return;
    }
    // With twelve rows the last starts at 137 + 26 * 11 = 423 and ends at 447, inside the panel
    // that ends at 515.
    const std::size_t n = std::min<std::size_t>(top->size(), 12);
    for (std::size_t j = 0; j < n; ++j) {
        const lib::Json& e = (*top)[j];
        const float y = 137 + 26 * static_cast<float>(j);
        // The first three places take the same "y" style as the column headings.
        f.add_text(std::to_string(j + 1), j < 3 ? "y" : "", 448, y, 40, 24);
        f.add_text(lib::json_str(e, "nick"), "", 508, y, 220, 24);
        // Writes the member as JSON text whatever its type, so no type check is needed; an absent
        // one reads "null".
        const auto compacto = [&](std::string_view chave) {
            const lib::Json* v = lib::member(e, chave);
            return v ? lib::json_dump(*v) : std::string("null");
        };
        f.add_text(compacto("exp"), "", 748, y, 90, 24);
        f.add_text(compacto("kills"), "", 848, y, 70, 24);
    }
}

void aba_modos(UiFrame& f) {
    for (std::size_t j = 0; j < kModos.size(); ++j) {
        // Even indexes go left and odd ones right. The row comes from an integer division made
        // before the cast: j = 3 gives x 718 and y 115 + 100 * 1 = 215.
        const float x = j % 2 == 0 ? 448 : 718, y = 115 + 100 * static_cast<float>(j / 2);
        f.add_fill(x, y, 262, 92, kCartao);
        f.add_text(kModos[j].titulo, "y", x + 6, y + 2, 250, 20);
        f.add_text(kModos[j].descricao, "wrap l", x + 4, y + 24, 254, 66);
    }
}

}  // namespace

namespace home {

// The first fill is one unit larger on each side and the body is laid over it, which leaves a thin
// border. The title bar takes the top 24 units, so content should start below y + 24.
void add_panel(UiFrame& f, float x, float y, float w, float h, std::string_view title, std::string_view subtitle) {
    f.add_fill(x - 1, y - 1, w + 2, h + 2, {0.03f, 0.03f, 0.035f, 1});
    f.add_fill(x, y, w, h, {0.113f, 0.129f, 0.161f, 0.95f});
    f.add_fill(x, y, w, 24, {0.16f, 0.2f, 0.28f, 1});
    f.add_text(title, "", x + 10, y, w, 24);
    // The title's width is estimated at 9 units per byte: "TARVIX" at x 432 puts the subtitle at
    // 432 + 20 + 54 = 506.
    if (!subtitle.empty()) f.add_text(subtitle, "sm", x + 20 + 9 * static_cast<float>(title.size()), y, w, 24);
}

// The label and the click region use the full rectangle, border included, while the coloured fill
// is inset by one unit.
void add_button(UiFrame& f, std::string_view action, std::string_view label, float x, float y, float w, float h,
                const Cor& fill) {
    f.add_fill(x, y, w, h, {0.04f, 0.045f, 0.05f, 1});
    f.add_fill(x + 1, y + 1, w - 2, h - 2, fill);
    f.add_text(label, "c", x, y, w, h);
    f.add_click(action, x, y, w, h);
}

std::uint64_t tab_number(std::string_view rest) { return lib::parse_u64(rest).value_or(0); }

}  // namespace home

// Leaves requests in ctx or changes the tab. A "tab" name with an unreadable number selects tab 0.
void HomeScreen::on_action(ScreenContext& ctx, std::string_view id) {
    if (id == "jogar")
        ctx.navigation.push_back(kServersScreen);
    else if (id == "eventos")
        ctx.navigation.push_back(kHubScreen);
    else if (id == "sair")
        ctx.outbox.push_back(Outbox::Menu);
    else if (id.starts_with("tab"))
        tab = home::tab_number(id.substr(3));
}

void HomeScreen::draw(ScreenContext& ctx, UiFrame& f) {
    f.layouts = {"ready_root"};
    f.menu_bar_mode = 2;
    home::add_panel(f, 432, 53, 574, 462, "TARVIX", "o KV clássico, direto no navegador");
    float x = 440;
    static constexpr std::array<std::string_view, 3> kAbas{"O jogo", "Ranking", "Modos e mapas"};
    for (std::uint64_t i = 0; i < kAbas.size(); ++i) {
        // Width follows the label length: "O jogo" has 6 bytes, so 7 * 6 + 28 = 70, and the next
        // tab starts at 440 + 70 + 2 = 512.
        const float w = 7 * static_cast<float>(kAbas[i].size()) + 28;
        aba(f, x, 83, w, 22, kAbas[i], i == tab, i);
        x += w + 2;
    }
    f.add_fill(432, 105, 574, 1, kSeparador);
    // A tab number above 2 draws the modes page as well, but no tab is lit because `i == tab`
    // fails for the three indexes.
    if (tab == 0)
        aba_o_jogo(ctx, f);
    else if (tab == 1)
        aba_ranking(ctx, f);
    else
        aba_modos(f);

    home::add_panel(f, 182, 453, 236, 251, "Servidor", "");
    for (std::size_t j = 0; j < kStatus.size(); ++j) {
        // The sixth row starts at 637 and its separator lies at 666, inside the panel that ends at
        // 704.
        const float y = 487 + 30 * static_cast<float>(j);
        f.add_text(kStatus[j].rotulo, "", 192, y, 150, 28);
        if (j == 0)
            f.add_text("Online", "ra g", 282, y, 122, 28);
        else
            f.add_text(valor_de_status(ctx.status, kStatus[j].chave), "ra ", 282, y, 122, 28);
        f.add_fill(192, y + 29, 216, 1, {0.16f, 0.18f, 0.22f, 1});
    }

    f.add_fill(0, 718, 1024, 50, {0.08f, 0.09f, 0.11f, 0.95f});
    const lib::Json* nome = lib::member(ctx.account, "name");
    // The account's name wins when it is text; otherwise the nickname held by the context is
    // shown.
    f.add_text("Logado como " + (nome && nome->is_string() ? nome->get<std::string>() : ctx.nickname), "", 20, 718,
               400, 50);
    home::add_button(f, "eventos", "EVENTOS", 640, 728, 110, 30, kCinza);
    home::add_button(f, "sair", "SAIR", 770, 728, 110, 30, kCinza);
}

// The number after "abrir" is not read: the cards of both tabs give the same toast.
void HubScreen::on_action(ScreenContext& ctx, std::string_view id) {
    if (id == "fechar")
        ctx.back = true;
    else if (id.starts_with("tab"))
        tab = home::tab_number(id.substr(3));
    else if (id.starts_with("abrir"))
        ctx.show_toast("Em breve no Tarvix nativo");
}

void HubScreen::draw(ScreenContext&, UiFrame& f) {
    f.layouts = {"ready_root"};
    f.menu_bar_mode = 0;
    home::add_panel(f, 212, 120, 600, 440, "EVENTOS", "");
    // These fixed widths follow the home screen's formula: 7 * 9 + 28 = 91 for "Destaques", 7 * 4
    // + 28 = 56 for "Loja", with the same gap of 2 between them.
    aba(f, 220, 150, 91, 22, kHub[0].titulo, tab == 0, 0);
    aba(f, 313, 150, 56, 22, kHub[1].titulo, tab == 1, 1);
    f.add_fill(212, 172, 600, 1, kSeparador);
    // A tab number past the table (a preview's argument) shows the last record, no tab lit.
    const AbaDoHub& registro = kHub[std::min<std::uint64_t>(tab, kHub.size() - 1)];
    for (std::size_t c = 0; c < registro.cartoes.size(); ++c) {
        const Cartao& k = registro.cartoes[c];
        // Skipping does not shift later cards, since the position comes from `c` and not from a
        // count of drawn cards.
        if (k.titulo.empty()) continue;
        const float x = c % 2 == 0 ? 226 : 516, y = 186 + 160 * static_cast<float>(c / 2);
        f.add_fill(x, y, 280, 150, kCartao);
        f.add_text(k.titulo, "y", x + 8, y + 8, 264, 22);
        f.add_text(k.descricao, "wrap l", x + 6, y + 36, 268, 60);
        // Tens hold the tab and units the card, so the third card of the second tab is "abrir12".
        // The clamp keeps the number in step with the record shown for a tab past the table.
        home::add_button(f, fmt::format("abrir{}", 10 * std::min<std::uint64_t>(tab, 1) + c), "ABRIR", x + 90, y + 108,
                         100, 28, kAzul);
    }
    home::add_button(f, "fechar", "Fechar", 692, 520, 100, 28, kCinza);
}

}  // namespace telas
