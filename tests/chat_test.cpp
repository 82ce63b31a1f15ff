// The chat line's editing from keys and on-screen keys, the on-screen keyboard's layout, the
// radio table and choices, the toast and the chat log's timing on a fake clock, and a chat
// line sent by the App reaching the other members of a room on the local game server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "grafico/gfx.hpp"
#include "hud/chat.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"
#include "sons.hpp"

namespace {

using namespace std::chrono_literals;
using chat::ChatState;

// One step on the chat line: a key (enter, escape, tab, backspace, text) or an on-screen id.
struct Passo {
    // Selects the single input a step delivers. Only Texto and Acao read `v`; the other kinds
    // ignore it, which is why their steps in the tables carry an empty string.
    enum Tipo { Texto, Enter, Esc, Tab, Apaga, Acao } tipo;
    std::string v;
};
// The four flags of `handle_key` are, in order, enter, escape, tab and backspace. Exactly one
// input is passed per call, so a result can be traced to one key.
chat::Outcome aplicar(ChatState& c, const Passo& p) {
    switch (p.tipo) {
    case Passo::Texto: return c.handle_key(false, false, false, false, p.v);
    case Passo::Enter: return c.handle_key(true, false, false, false, "");
    case Passo::Esc: return c.handle_key(false, true, false, false, "");
    case Passo::Tab: return c.handle_key(false, false, true, false, "");
    case Passo::Apaga: return c.handle_key(false, false, false, true, "");
    case Passo::Acao: return c.handle_action(p.v);
    }
    // Reached only if `tipo` holds something other than its enumerators. Every listed kind returns
    // from the switch.
    return std::nullopt;
}

// Exactly as long as the line may get, so one more character from any source must be refused.
const std::string k80(80, 'a');
// Repeats the whole string, not a byte, so multi-byte characters stay intact: "é" a hundred times
// is 100 characters but 200 bytes in UTF-8. The character-limit cases depend on that difference.
std::string repetido(std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST(Linha, EditingFromKeysAndOnScreenKeys) {
    struct Caso {
        const char* nome;
        bool aberta;
        std::vector<Passo> passos;
        std::optional<std::string> linha;   // the line after the steps (none = closed)
        chat::Outcome envio;                // what the last step gave
        bool shift = false;
    };
    using enum Passo::Tipo;
    // An outcome pairs the text sent with a flag that is true for the team. An empty `linha` means
    // the line ended closed, while "" means it is open with nothing in it; the two must not be
    // confused. For example, "  olá" then " mundo " then Enter sends "olá mundo": the outer spaces
    // go and the inner one stays.
    const std::vector<Caso> casos{
        {"texto e Enter com espaços aparados", true, {{Texto, "  olá"}, {Texto, " mundo "}, {Enter, ""}}, {},
         std::pair{std::string("olá mundo"), false}},
        {"Tab manda ao time", true, {{Tab, ""}, {Texto, "a"}, {Enter, ""}}, {}, std::pair{std::string("a"), true}},
        {"Tab duas vezes volta a todos", true, {{Tab, ""}, {Tab, ""}, {Texto, "a"}, {Acao, "cht:ok"}}, {},
         std::pair{std::string("a"), false}},
        {"só espaços fecha sem enviar", true, {{Texto, "   "}, {Enter, ""}}, {}, {}},
        {"Esc descarta", true, {{Texto, "abc"}, {Esc, ""}}, {}, {}},
        {"cht:x descarta", true, {{Texto, "abc"}, {Acao, "cht:x"}}, {}, {}},
        {"apagar tira um caractere inteiro", true, {{Texto, "ação"}, {Apaga, ""}, {Apaga, ""}}, "aç", {}},
        {"apagar na linha vazia a deixa aberta", true, {{Apaga, ""}, {Acao, "cht:bs"}}, "", {}},
        {"controles caem, U+00A0 fica", true, {{Texto, "a\tb\nc\u0085d\u00A0e\x7F"}}, "abcd\u00A0e", {}},
        {"80 caracteres: mais nada entra", true, {{Texto, k80}, {Texto, "b"}, {Acao, "cht:sp"}}, k80, {}},
        {"colar 100 guarda os 80 primeiros", true, {{Texto, repetido("é", 100)}}, repetido("é", 80), {}},
        {"os 80 contam caracteres, não bytes", true, {{Texto, repetido("ã", 79)}, {Texto, "xy"}},
         repetido("ã", 79) + "x", {}},
        {"linha fechada ignora teclas e ids", false, {{Texto, "a"}, {Acao, "cht:ka"}, {Enter, ""}}, {}, {}},
        {"shift maiúscula uma letra", true, {{Acao, "cht:shift"}, {Acao, "cht:kA"}, {Acao, "cht:kb"}}, "Ab", {}},
        {"shift na página de símbolos ainda se desliga", true,
         {{Acao, "cht:sym"}, {Acao, "cht:shift"}, {Acao, "cht:k@"}}, "@", {}},
        {"espaço e ids desconhecidos", true, {{Texto, "a"}, {Acao, "cht:sp"}, {Acao, "cht:zzz"}, {Acao, "rd:n1"}},
         "a ", {}},
        {"cht:team e cht:ok", true, {{Acao, "cht:team"}, {Acao, "cht:kx"}, {Acao, "cht:ok"}}, {},
         std::pair{std::string("x"), true}},
    };
    // Each case gets a new state, so no draft or flag leaks into the next. `ultimo` is overwritten
    // at every step, so only the outcome of the last step is checked; an outcome from an earlier
    // step would go unnoticed.
    for (const Caso& c : casos) {
        ChatState s;
        if (c.aberta) s.open();
        chat::Outcome ultimo;
        for (const Passo& p : c.passos) ultimo = aplicar(s, p);
        EXPECT_EQ(s.draft, c.linha) << c.nome;
        EXPECT_EQ(ultimo, c.envio) << c.nome;
        // Holds for every case, including those that press shift: the letter or symbol that
        // follows must use it up, so it never stays on for a second one.
        EXPECT_FALSE(s.shift) << c.nome;
    }
}

TEST(Linha, OpeningResetsTheFlagsButNotAnOpenLine) {
    ChatState s;
    // A radio menu is left open on purpose, to show that opening the chat line closes it.
    s.radio_group = 1;
    s.open();
    EXPECT_FALSE(s.radio_group);
    (void)s.handle_action("cht:team");
    (void)s.handle_action("cht:sym");
    (void)s.handle_key(false, false, false, false, "oi");
    s.open();   // already open: nothing changes
    EXPECT_EQ(s.draft, "oi");
    EXPECT_TRUE(s.team_only);
    (void)s.handle_action("cht:x");
    EXPECT_TRUE(s.team_only);   // the flags survive a close
    s.open();
    // The earlier steps left `team_only` and `symbols` on, so this shows that a new opening clears
    // them. The reset belongs to opening, not to closing, so code reading the flags after a close
    // still sees the old values.
    EXPECT_FALSE(s.team_only || s.symbols || s.shift);
}

TEST(Teclado, KeysCarryTheirIdsLabelsAndPlaces) {
    // Returns a pointer into the vector it is given, or null when no key has that id. The result
    // is valid only while that vector lives, which is why each layout is kept in a named variable.
    auto achar = [](const std::vector<chat::OnScreenKey>& ks, std::string_view id) -> const chat::OnScreenKey* {
        for (const auto& k : ks)
            if (k.id == id) return &k;
        return nullptr;
    };
    ChatState s;
    auto letras = chat::keyboard_keys(s);
    // The sum follows the layout: ten digits, letter rows of ten, nine and seven, two more keys
    // for shift and backspace, and five in the bottom row, 43 in all.
    EXPECT_EQ(letras.size(), 10u + 10 + 9 + 7 + 2 + 5);
    // Stops the test here if the key is missing, since the next lines dereference the pointer.
    ASSERT_TRUE(achar(letras, "cht:ka"));
    EXPECT_EQ(achar(letras, "cht:ka")->row, 2);
    // Columns count in key widths on a row ten wide, so nine keys leave (10 - 9) / 2 = 0.5 on the
    // left.
    EXPECT_FLOAT_EQ(achar(letras, "cht:ka")->col, 0.5f);   // nine keys, centred
    EXPECT_EQ(achar(letras, "cht:shift")->label, "Aa");
    EXPECT_FLOAT_EQ(achar(letras, "cht:bs")->col, 8.5f);
    EXPECT_EQ(achar(letras, "cht:sym")->label, "?123");
    EXPECT_EQ(achar(letras, "cht:team")->label, "Todos");
    EXPECT_TRUE(achar(letras, "cht:ok")->highlight);

    // With shift on, the letter ids themselves change from `cht:kq` to `cht:kQ`. The id therefore
    // carries the character as drawn, and a caller must fetch the keys again after shift changes.
    s.shift = true;
    s.team_only = true;
    auto maiusculas = chat::keyboard_keys(s);
    EXPECT_TRUE(achar(maiusculas, "cht:kQ"));
    EXPECT_TRUE(achar(maiusculas, "cht:k1"));   // digits stay
    EXPECT_FALSE(achar(maiusculas, "cht:kq"));
    EXPECT_TRUE(achar(maiusculas, "cht:shift")->highlight);
    EXPECT_EQ(achar(maiusculas, "cht:team")->label, "Time");

    // Shift is still on from the step above. The symbol page keeps a key with the shift id but
    // gives it an empty label, so looking it up must still succeed.
    s.symbols = true;
    auto simbolos = chat::keyboard_keys(s);
    for (std::string_view k : {"*", "\"", "'", ":", ";", "!", "?", ",", ".", "_", "@", "=", "|"})
        EXPECT_TRUE(achar(simbolos, "cht:k" + std::string(k))) << k;
    EXPECT_EQ(achar(simbolos, "cht:shift")->label, "");
    EXPECT_EQ(achar(simbolos, "cht:sym")->label, "ABC");
    // The ten-key fourth row still ends inside the ten key widths.
    const auto* bs = achar(simbolos, "cht:bs");
    // The small tolerance absorbs float rounding when fractional columns and widths are added up.
    EXPECT_LE(bs->col + bs->width, 10.0f + 1e-4f);
    for (const auto& k : simbolos) EXPECT_LE(k.col + k.width, 10.0f + 1e-4f) << k.id;
}

// A code is the group times ten plus the item, so 13 is group 1, item 3, and 29 is group 2, item
// 9. Item 0 and items past the end of a group have neither phrase nor voice.
TEST(Radio, CodesGiveTheirPhrasesAndVoiceFiles) {
    struct Caso {
        std::int64_t codigo;
        bool mulher;
        std::optional<std::string_view> frase;
        std::optional<std::string> som;
    };
    // The number in a file name does not follow from the code: 1 gives e1, but 3 gives e4 and 8
    // gives e9. Code 31 has a voice and no phrase, so callers must not assume that one implies the
    // other. The negative and very large codes must give nothing rather than index outside a
    // table.
    const std::vector<Caso> casos{
        {1, false, "Belo tiro!", "sound/voice/radio/man/mv_radio_e1.wav"},
        {3, true, "Me dê cobertura", "sound/voice/radio/women/wv_radio_e4.wav"},
        {8, false, "Me atingiram. Preciso de ajuda", "sound/voice/radio/man/mv_radio_e9.wav"},
        {9, false, {}, {}},
        {13, false, "Vai vai vai", "sound/voice/radio/man/mv_radio_group_e3.wav"},
        {23, false, "Preciso de reforço", "sound/voice/radio/man/mv_radio_answer_e4.wav"},
        {29, true, "Inimigo abatido", "sound/voice/radio/women/wv_radio_answer_e10.wav"},
        {31, false, {}, "sound/voice/radio/man/mv_auto_e1.wav"},
        {31, true, {}, "sound/voice/radio/women/wv_auto_e1.wav"},
        {0, false, {}, {}},
        {10, false, {}, {}},
        {19, false, {}, {}},
        {30, false, {}, {}},
        {39, false, {}, {}},
        {-1, false, {}, {}},
        {1000000000000, false, {}, {}},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(chat::radio_phrase(c.codigo), c.frase) << c.codigo;
        EXPECT_EQ(chat::radio_voice(c.codigo, c.mulher), c.som) << c.codigo;
    }
    // The pack holds every voice line the menus can play, in both voices.
    std::set<std::string> pacote;
    for (const auto& s : pacote::sons_pacote()) pacote.insert(s.nome);
    // Codes 0 to 39 span the three groups and the voice-only code 31. Codes without a voice are
    // skipped, so the check runs one way: each playable file must be in the pack, while the pack
    // may hold more.
    for (bool mulher : {false, true})
        for (std::int64_t codigo = 0; codigo < 40; ++codigo)
            if (auto som = chat::radio_voice(codigo, mulher)) {
                EXPECT_TRUE(pacote.contains(*som)) << *som;
            }
    ASSERT_EQ(chat::radio_groups().size(), 3u);
    // Phrases and files are parallel lists, so a phrase added without its file would shift or lose
    // a voice.
    EXPECT_EQ(chat::radio_groups()[2].phrases.size(), chat::radio_groups()[2].files.size());
}

// The App's radio menu and choices, and the teammates' calls, on a fake clock.
class RadioApp : public ::testing::Test {
protected:
    // The fake clock goes in before the App is created, so that any time the App takes while
    // starting already comes from it.
    void SetUp() override {
        lib::set_relogio(relogio);
        a.emplace(app::App::create(pasta.p, 512, 0, "arena"));
    }
    // The App is destroyed first, while the fake clock is still installed, so its teardown cannot
    // mix two clocks.
    void TearDown() override {
        a.reset();
        lib::set_relogio(nullptr);
    }
    // Builds a playing session by hand, with no connection. The nick "eu" is what the log shows
    // for the player's own phrases, and team 1 is what the teammates' calls are compared with.
    void online() {
        a->mode = app::AppMode::Online;
        a->session.emplace();
        a->session->state = online::ClientState::Playing;
        a->session->account.nick = "eu";
        a->session->team = 1;
    }
    // Flattens the log to "nick: text" so whole lines can be compared. It dereferences the
    // session, so it may be called only after `online()`.
    std::vector<std::string> registro() const {
        std::vector<std::string> r;
        for (const auto& l : a->session->chat_lines) r.push_back(l.nick + ": " + l.text);
        return r;
    }

    teste::Pasta pasta{"chat"};
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    std::optional<app::App> a;
};

// Plays one choice per case and checks three results together: the menu, the log and the time of
// the last choice.
TEST_F(RadioApp, ChoosingAPhrase) {
    struct Caso {
        std::uint8_t grupo;
        std::uint64_t item;
        std::optional<std::uint8_t> aberto;   // the menu after the choice
        std::optional<std::string> linha;     // the chat log's new line
    };
    // Item 0 closes the menu without saying anything. Item 9 depends on the group: in group 2 it
    // is code 29 and logs "Inimigo abatido", while in the others it is past the end.
    const std::vector<Caso> casos{
        {0, 0, {}, {}},
        {0, 9, 0, {}},   // groups 0 and 1 have eight phrases: 9 is ignored, the menu stays
        {1, 9, 1, {}},
        {2, 9, {}, "eu: [Rádio] Inimigo abatido"},
        {1, 3, {}, "eu: [Rádio] Vai vai vai"},
        {0, 1, {}, "eu: [Rádio] Belo tiro!"},
    };
    online();
    for (const Caso& c : casos) {
        a->session->chat_lines.clear();
        a->chat.radio_group = c.grupo;
        // Cleared before each choice, so that the last check of the loop shows whether this case
        // set it and not an earlier one.
        a->chat.last_radio.reset();
        a->select_radio_message(c.item);
        EXPECT_EQ(a->chat.radio_group, c.aberto) << int{c.grupo} << " " << c.item;
        const auto r = registro();
        EXPECT_EQ(r.empty() ? std::nullopt : std::optional(r.back()), c.linha) << int{c.grupo} << " " << c.item;
        // A choice is recorded exactly when a line is logged. Closing with 0 or pressing an
        // ignored 9 therefore starts no waiting time.
        EXPECT_EQ(a->chat.last_radio.has_value(), c.linha.has_value());
    }
}

// `online()` is not called here, so there is no session. Item 3 of group 1 is a valid phrase
// online, yet here it must close the menu without touching the missing session.
TEST_F(RadioApp, InTrainingAChoiceOnlyClosesTheMenu) {
    a->chat.radio_group = 1;
    a->select_radio_message(3);
    EXPECT_FALSE(a->chat.radio_group);
    a->open_radio_menu(0);   // no session: no menu
    EXPECT_FALSE(a->chat.radio_group);
}

// Opening the group already shown closes it, and opening another one switches to it directly. The
// waiting time counts from a choice, not from closing: the menu closed by toggling can be opened
// again at once.
TEST_F(RadioApp, MenusToggleSwitchAndWaitTwoSecondsAfterAChoice) {
    online();
    a->open_radio_menu(0);
    EXPECT_EQ(a->chat.radio_group, 0);
    a->open_radio_menu(1);
    EXPECT_EQ(a->chat.radio_group, 1);
    a->open_radio_menu(1);
    EXPECT_FALSE(a->chat.radio_group);
    a->open_radio_menu(2);
    a->select_radio_message(4);
    relogio->avancar(1900ms);
    a->open_radio_menu(0);
    EXPECT_FALSE(a->chat.radio_group);   // within 2 s of the choice
    // Brings the total to 1900 + 100 = 2000 ms. The menu opens at exactly two seconds, so the wait
    // excludes its end point.
    relogio->avancar(100ms);
    a->open_radio_menu(0);
    EXPECT_EQ(a->chat.radio_group, 0);
    a->session->dead = true;
    // Group 0 is still open from the step above, and asking for it again would merely toggle it
    // off. Closing it first makes the refusal below come from the dead session alone.
    a->chat.radio_group.reset();
    a->open_radio_menu(0);
    EXPECT_FALSE(a->chat.radio_group);
}

TEST_F(RadioApp, TeammatesCallsAreLoggedAndTheLogKeepsEight) {
    online();
    a->session->players["p2"].name = "ana";
    a->session->players["p2"].team = 1;
    a->session->players["p3"].name = "rui";
    a->session->players["p3"].team = 0;
    // Fills the log to its limit, so the one call accepted below must push out "x: 0".
    for (int i = 0; i < 8; ++i) a->session->chat_lines.push_back({"x", std::to_string(i), relogio->agora(), 0, false});
    // Only the first call qualifies. p3 is on the other team, p9 is not among the players, and
    // codes 31 and 10 have no phrase to log.
    a->session->radio = {{"p2", 13}, {"p3", 1}, {"p9", 2}, {"p2", 31}, {"p2", 10}};
    a->take_radio_calls();
    // The queue is emptied whatever became of each call; a rejected one left behind would be
    // looked at again next time.
    EXPECT_TRUE(a->session->radio.empty());
    const auto r = registro();
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r.front(), "x: 1");   // the oldest gone
    EXPECT_EQ(r.back(), "ana: [Rádio] Vai vai vai");
}

// The toast stays opaque for 500 ms and then fades over 300 ms. At 650 ms it has (800 - 650) / 300
// = 0.5 left. At exactly 800 ms it still exists with alpha 0, and one millisecond later there is
// no value at all.
TEST_F(RadioApp, ToastFadesOnTheClock) {
    chat::ChatState& c = a->chat;
    EXPECT_FALSE(c.toast_alpha(relogio->agora()));
    c.show_toast("um");
    struct Caso { std::chrono::milliseconds depois; std::optional<float> alfa; };
    const lib::Instante t0 = relogio->agora();
    for (const Caso& k : std::initializer_list<Caso>{{0ms, 1.0f}, {500ms, 1.0f}, {650ms, 0.5f}, {800ms, 0.0f},
                                                    {801ms, {}}, {5s, {}}}) {
        const auto al = c.toast_alpha(t0 + k.depois);
        // An assertion rather than an expectation, because the lines below dereference both
        // optionals.
        ASSERT_EQ(al.has_value(), k.alfa.has_value()) << k.depois.count();
        if (al) {
            EXPECT_NEAR(*al, *k.alfa, 1e-4) << k.depois.count();
        }
    }
    // Moves into the first toast's fade, so full opacity afterwards proves that the second toast
    // restarts the timing as well as replacing the text.
    relogio->avancar(600ms);
    c.show_toast("dois");
    EXPECT_EQ(c.toast->first, "dois");
    EXPECT_FLOAT_EQ(*c.toast_alpha(relogio->agora()), 1.0f);
}

// A line fades during its last 0.6 s: at 8.3 s old its alpha is (8.6 - 8.3) / 0.6 = 0.5. At 8.6 s
// it is gone.
TEST(Registro, LinesShowEightPointSixSecondsAndTheNewestEight) {
    const lib::Instante agora = lib::Instante{} + 100s;
    // Turns an age in seconds into an arrival time. The cast is required because a duration in
    // floating-point seconds does not convert implicitly to the clock's own duration.
    auto idade = [&](double s) { return agora - std::chrono::duration_cast<lib::Instante::duration>(
                                                     std::chrono::duration<double>(s)); };
    // Nine young lines, one aged 8.3 s, one gone, one from the future (age 0).
    std::vector<lib::Instante> chegadas{idade(8.6), idade(8.3)};
    for (int i = 0; i < 8; ++i) chegadas.push_back(idade(7 - i * 0.5));
    chegadas.push_back(agora + 1s);
    // Eleven arrivals go in. Index 0 has expired, which leaves ten, and the newest eight of those
    // are indices 3 to 10.
    const auto linhas = chat::visible_log(chegadas, agora);
    ASSERT_EQ(linhas.size(), 8u);
    EXPECT_EQ(linhas.front().index, 3u);   // the 8.3 s line and the oldest young one dropped
    EXPECT_EQ(linhas.back().index, chegadas.size() - 1);
    // Counted from 1 at the newest line, so the position depends on the lines shown and not on the
    // size of the log.
    EXPECT_EQ(linhas.back().from_newest, 1u);
    EXPECT_EQ(linhas.front().from_newest, 8u);
    for (const auto& l : linhas) EXPECT_FLOAT_EQ(l.alpha, 1.0f);
    // The expired line sits between two visible ones, to show that it is skipped without ending
    // the search, and that `index` still refers to the input list.
    const auto duas = chat::visible_log(std::vector{idade(8.3), idade(8.6), idade(1)}, agora);
    ASSERT_EQ(duas.size(), 2u);
    EXPECT_NEAR(duas[0].alpha, 0.5f, 1e-4);
    EXPECT_EQ(duas[1].index, 2u);
}

// The drawings on a 1280 x 720 window at scale 1, no touch unless asked.
class Desenho : public ::testing::Test {
protected:
    // Clearing KV_TOQUE keeps the machine's own setting from turning touch mode on, and scale 1
    // lets the tests state positions directly in window pixels.
    void SetUp() override {
        lib::set_relogio(relogio);
        amb.set("KV_TOQUE", std::nullopt);
        gfx::set_display_scale(1);
    }
    void TearDown() override { lib::set_relogio(nullptr); }
    // Keeps the order in which the boxes were recorded, which the radio menu test compares
    // exactly.
    static std::vector<std::string> ids(const pintor::UiPainter& p) {
        std::vector<std::string> r;
        for (const auto& b : p.hit_boxes) r.push_back(b.action);
        return r;
    }
    pintor::UiPainter p{teste::fonte(), 1280, 720};
    teste::Ambiente amb;
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
};

TEST_F(Desenho, ChatLogLinesSitAboveEachOtherAndFade) {
    const lib::Instante agora = relogio->agora();
    std::deque<online::ChatLine> linhas{{"", "l", agora - 8300ms, 0, false}, {"", "l", agora, 0, false}};
    app::draw_chat_log(p, linhas);
    // Two lines of six quads: 0 to 5 for the older and 6 to 11 for the newer. The indices below
    // depend on this count and on the older line being drawn first.
    ASSERT_EQ(p.glyphs.size(), 12u);   // one character each, five outline copies and the text
    // The text is the last quad of each line: the older one 16.4 px above, at half opacity.
    const gfx::GlyphQuad& velha = p.glyphs[5];
    const gfx::GlyphQuad& nova = p.glyphs[11];
    EXPECT_NEAR(nova.y - velha.y, 16.4f, 1e-3);
    EXPECT_NEAR(velha.a, 0.5f, 1e-4);
    EXPECT_NEAR(nova.a, 1.0f, 1e-4);
    EXPECT_NEAR(nova.x, velha.x, 1e-4);
}

TEST_F(Desenho, RadioMenuTabsAndRowsRecordTheirIdsInTouchMode) {
    chat::ChatState c;
    app::draw_radio_menu(c, p, true);
    EXPECT_TRUE(p.glyphs.empty());
    c.radio_group = 2;
    app::draw_radio_menu(c, p, false);
    EXPECT_TRUE(p.hit_boxes.empty());
    EXPECT_FALSE(p.glyphs.empty());
    // The painter accumulates across calls. The ids below belong to this drawing alone only
    // because the two earlier ones recorded no boxes.
    app::draw_radio_menu(c, p, true);
    EXPECT_EQ(ids(p), (std::vector<std::string>{"rd:l0", "rd:l1", "rd:l2", "rd:n1", "rd:n2", "rd:n3", "rd:n4", "rd:n5",
                                                "rd:n6", "rd:n7", "rd:n8", "rd:n9", "rd:n0"}));
    // Boxes 0 to 2 are the tabs, so 3 and 4 are the first two rows.
    EXPECT_NEAR(p.hit_boxes[4].y - p.hit_boxes[3].y, 27, 1e-3);
    EXPECT_NEAR(p.hit_boxes[3].y, 0.3f * 720 + 30, 1e-3);
    EXPECT_NEAR(p.hit_boxes[1].x, p.hit_boxes[0].x + p.hit_boxes[0].w + 6, 1e-3);
}

TEST_F(Desenho, ChatBoxShowsTheKeyboardOnlyInTouchMode) {
    chat::ChatState c;
    app::draw_chat_box(c, p, true);
    EXPECT_TRUE(p.rects.empty());   // the line is closed
    c.open();
    app::draw_chat_box(c, p, false);
    EXPECT_TRUE(p.hit_boxes.empty());
    EXPECT_FALSE(p.glyphs.empty());
    app::draw_chat_box(c, p, true);
    // The boxes must match the layout function's keys in number, so a key that is laid out but
    // cannot be touched fails here.
    EXPECT_EQ(p.hit_boxes.size(), chat::keyboard_keys(c).size());
    const auto todos = ids(p);
    EXPECT_NE(std::find(todos.begin(), todos.end(), "cht:ok"), todos.end());
    // Every key lies inside the window.
    for (const auto& b : p.hit_boxes) {
        EXPECT_GE(b.x, 0) << b.action;
        EXPECT_LE(b.x + b.w, 1280) << b.action;
        EXPECT_LE(b.y + b.h, 720) << b.action;
    }
}

TEST_F(Desenho, ToastDrawsOnlyWhileItLasts) {
    chat::ChatState c;
    c.show_toast("aviso");
    app::draw_toast(c, p);
    ASSERT_FALSE(p.glyphs.empty());
    // Passes the toast's 800 ms life. Since the painter keeps the quads of the first drawing, an
    // unchanged count shows that the second added nothing.
    relogio->avancar(900ms);
    const std::size_t antes = p.glyphs.size();
    app::draw_toast(c, p);
    EXPECT_EQ(p.glyphs.size(), antes);
}

// A chat line sent by the App on a room's lobby link: every member receives a line to all; a
// line to the team reaches the sender's team only.
class ChatNaSala : public teste::ServicoDaSuite {
protected:
    void SetUp() override {
        ServicoDaSuite::SetUp();
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS"})
            amb.set(k, std::nullopt);
    }
    // Gives each guest a folder and a "dev-" string of its own, so that the three clients living
    // in this one process do not share saved data or identity.
    online::OnlineSession convidado(const std::string& nick) {
        std::filesystem::create_directories(pasta.p / nick);
        return online::connect_account(pasta.p / nick, online::Account{nick, "", "dev-" + nick}, std::nullopt);
    }
    // Pumps the session before each test of the condition, for up to 20 seconds. Only `s` is
    // pumped: what reaches the other sessions is not processed until they are waited on in turn.
    static bool ate(online::OnlineSession& s, const std::function<bool()>& pronto) {
        return teste::esperar_ate(
            [&] {
                (void)s.pump();
                return pronto();
            },
            std::chrono::seconds(20));
    }
    // Gives 0 before a room is known or when its members are not an array, so it can be polled
    // while the room data is still arriving.
    static std::size_t membros(const online::OnlineSession& s) {
        return s.room && (*s.room)["members"].is_array() ? (*s.room)["members"].size() : 0;
    }

    teste::Ambiente amb;
    teste::Pasta pasta{"chat_sala"};
};

TEST_F(ChatNaSala, TheOtherMembersReceiveTheLineAndTheTeamFlagLimitsIt) {
    // ana and bia land on one team, rui on the other.
    online::OnlineSession ana = convidado("ana"), rui = convidado("rui"), bia = convidado("bia");
    for (auto* s : {&ana, &rui, &bia}) ASSERT_TRUE(ate(*s, [&] { return s->state == online::ClientState::Lobby; }));
    ana.conn.send_json(ana.create_room("arena"));
    ASSERT_TRUE(ate(ana, [&] { return ana.state == online::ClientState::Room; }));
    // rui joins before bia. The test never sets a team, so the split described above comes from
    // the room itself, and changing who joins, or when, may change who receives the team line.
    for (auto* s : {&rui, &bia}) {
        s->conn.send_json(lib::Json{{"t", "join"}, {"id", (*ana.room)["id"]}});
        ASSERT_TRUE(ate(*s, [&] { return s->state == online::ClientState::Room; }));
    }
    // Each client must see all three members before a line is sent; otherwise a line could go out
    // before someone is in the room to get it.
    for (auto* s : {&ana, &rui, &bia}) ASSERT_TRUE(ate(*s, [&] { return membros(*s) == 3; })) << membros(*s);
    // The chat log keeps lines while playing: that state lets the test read every line.
    for (auto* s : {&rui, &bia}) s->state = online::ClientState::Playing;

    app::App a = app::App::create(pasta.p / "app", 512, 0, "arena");
    a.mode = app::AppMode::Online;
    // The App takes over ana's session, still in the Room state. From here on `ana` is moved from,
    // and only `a.session` may be used.
    a.session = std::move(ana);
    struct Caso {
        std::string texto;
        bool time;
    };
    for (const Caso& c : {Caso{"  para o time ", true}, Caso{"para todos", false}}) {
        // Opening also resets the team flag, so the second case goes to everyone although the
        // first one pressed Tab.
        a.open_chat_line();
        if (c.time) a.send_chat(a.chat.handle_key(false, false, true, false, ""));
        // Every key's outcome is handed to `send_chat`, as typing alone yields an empty one. The
        // line leaves with Enter, already trimmed.
        a.send_chat(a.chat.handle_key(false, false, false, false, c.texto));
        a.send_chat(a.chat.handle_key(true, false, false, false, ""));
        EXPECT_FALSE(a.chat.draft);
    }
    // bia sees both, in order, with the flags; rui only the line to everyone.
    ASSERT_TRUE(ate(bia, [&] { return bia.chat_lines.size() == 2; }));
    EXPECT_EQ(bia.chat_lines[0].nick, "ana");
    EXPECT_EQ(bia.chat_lines[0].text, "para o time");
    EXPECT_TRUE(bia.chat_lines[0].team);
    EXPECT_EQ(bia.chat_lines[1].text, "para todos");
    EXPECT_FALSE(bia.chat_lines[1].team);
    // The line to all was sent after the team line. Once it has arrived, a single entry in rui's
    // log shows that the team line was withheld and not merely late.
    ASSERT_TRUE(ate(rui, [&] { return !rui.chat_lines.empty(); }));
    ASSERT_EQ(rui.chat_lines.size(), 1u);
    EXPECT_EQ(rui.chat_lines[0].text, "para todos");
    a.session.reset();
}

}  // namespace
