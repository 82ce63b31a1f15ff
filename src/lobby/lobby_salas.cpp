// The native room pages drawn on the skins: the room list, the create-room form and the
// ready room; the form's rules behind its ids, the training map list, and the demo rooms of
// the preview runs. Room objects come from the game server: every key is read forgivingly
// (a missing key is an empty cell, another type its JSON text).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lobby/lobby.hpp"
#include "nucleo/config.hpp"
#include "sessao/partida.hpp"
#include "lobby/lobby_interno.hpp"

namespace lobby {
namespace {

using Rgba = pintor::Rgba;

using lobby::interno::kRotulo;
using lobby::interno::kTexto;
using lobby::interno::kOuro;
using lobby::interno::kAviso;
// Green marks two things on these pages: the state "Esperando" in the room list and the PRONTO
// mark of a ready member.
constexpr Rgba kVerde{0.37f, 0.88f, 0.48f, 1};
constexpr Rgba kTimeRed{1.0f, 0.42f, 0.37f, 1};
constexpr Rgba kTimeBlue{0.56f, 0.82f, 1.0f, 1};
constexpr Rgba kFaixa{0.1f, 0.12f, 0.16f, 0.7f};
constexpr Rgba kLinha{0.23f, 0.26f, 0.32f, 1};

// The form's tables by mode: victory values (kills or rounds) and minutes, with the
// defaults a mode change takes.
constexpr std::array<std::uint32_t, 6> kVitoriasDm{60, 80, 100, 120, 140, 160};
constexpr std::array<std::uint32_t, 7> kTemposDm{3, 5, 10, 15, 20, 25, 30};
constexpr std::array<std::uint32_t, 4> kVitoriasElim{3, 5, 7, 9};
constexpr std::array<std::uint32_t, 3> kTemposElim{3, 5, 7};
// Each default must also stand in its table, because apply_action stores its position, not the
// value: 60 kills is index 0, 10 minutes index 2, 5 rounds index 1 and 3 minutes index 0.
constexpr std::uint32_t kVitoriaPadraoDm = 60, kTempoPadraoDm = 10, kVitoriaPadraoElim = 5, kTempoPadraoElim = 3;

// Entry i belongs to title_choice i + 1; choice 0 is kept for the title made from the nick.
constexpr std::array<std::string_view, 4> kTitulosProntos{"Lista de frag inside", "Pipoco em Dó Maior",
                                                          "Entra aqui Noob!", "Land of Dead!!"};

template <std::size_t N>
std::uint32_t valor(const std::array<std::uint32_t, N>& tabela, std::uint32_t i) {
    // An index past the end takes the last entry instead of reading outside the table: index 6 in
    // the six kill values gives 160.
    return tabela[std::min<std::size_t>(i, N - 1)];
}

template <std::size_t N>
std::uint32_t posicao(const std::array<std::uint32_t, N>& tabela, std::uint32_t v) {
    for (std::size_t i = 0; i < N; ++i)
        if (tabela[i] == v) return static_cast<std::uint32_t>(i);
    // A value that is not in the table falls back to the first entry, so the result is a valid
    // index either way.
    return 0;
}

// One step back or forward, cyclic over `n` choices (n > 0).
std::uint32_t ciclo(std::uint32_t v, std::uint32_t n, bool frente) {
    // Reducing v first brings a stale index back into range. Going back adds n - 1 instead of
    // subtracting 1, since an unsigned 0 would wrap: v = 0 with n = 5 gives 4.
    v %= n;
    return frente ? (v + 1) % n : (v + n - 1) % n;
}

using lobby::interno::sombra;
using lobby::interno::sombra_centrada;

std::string celula(const lib::Json& obj, std::string_view chave) {
    const lib::Json* v = lib::member(obj, chave);
    return v ? json_cell_text(*v) : std::string();
}

// A room's mode as the mode check takes it: a missing or non-text mode counts as played.
bool modo_aceito(const lib::Json& sala) {
    const lib::Json* m = lib::member(sala, "mode");
    if (!m || !m->is_string()) return true;
    return partida::is_supported_mode(m->get_ref<const std::string&>());
}

// A null counts as missing here, so the ready room leaves out the whole label and not just its
// value.
bool presente(const lib::Json& obj, std::string_view chave) {
    const lib::Json* v = lib::member(obj, chave);
    return v && !v->is_null();
}

// The team a member is listed under: its integer "team", else 0.
std::int64_t time_de(const lib::Json& membro) {
    const lib::Json* t = lib::member(membro, "team");
    // A float or text team also ends up as 0, so that member is still listed, in the first column.
    if (!t || !t->is_number_integer()) return 0;
    if (t->is_number_unsigned()) {
        const auto u = t->get<std::uint64_t>();
        // Large unsigned numbers are folded to 2 before the signed conversion could change them.
        // The ready room draws teams 0 and 1 only, so 2 matches neither column.
        return u > 1 ? 2 : static_cast<std::int64_t>(u);
    }
    return t->get<std::int64_t>();
}

// The nine-slice border is 5 units in the skin and 5 * s on screen, so the corners grow with the
// interface scale while the middle stretches to the given size.
void moldura(SkinQuads& q, float s, float x, float y, float w, float h) {
    push_nine_slice(q, kFrame, {5, 5, 5, 5}, x, y, w, h, {5 * s, 5 * s, 5 * s, 5 * s});
}

}  // namespace

// ---- The form ----------------------------------------------------------------------------

bool CreateRoomForm::apply_action(std::string_view id, std::uint32_t maps) {
    // A step id is exactly six characters: "cr_", a two-letter field and a sign, as in "cr_vi+".
    // The form's buttons "cr_ok" and "cr_x" are shorter, so they return false here and change
    // nothing.
    if (id.size() != 6 || !id.starts_with("cr_") || (id[5] != '+' && id[5] != '-')) return false;
    const std::string_view campo = id.substr(3, 2);
    const bool frente = id[5] == '+';
    // The table sizes follow the mode as it is before this action, because the victory and time
    // indexes still point into that mode's tables.
    const auto vitorias = static_cast<std::uint32_t>(mode ? kVitoriasElim.size() : kVitoriasDm.size());
    const auto tempos = static_cast<std::uint32_t>(mode ? kTemposElim.size() : kTemposDm.size());
    // There is one choice more than there are ready titles, for the nick title at 0. The map step
    // below raises a count of 0 to 1, since ciclo divides by its count.
    if (campo == "ti") title_choice = ciclo(title_choice, kTitulosProntos.size() + 1, frente);
    else if (campo == "ma") map_index = ciclo(map_index, std::max<std::uint32_t>(maps, 1), frente);
    else if (campo == "vi") victory_index = ciclo(victory_index, vitorias, frente);
    else if (campo == "te") time_index = ciclo(time_index, tempos, frente);
    else if (campo == "mo") {
        // With two modes, both signs do the same thing. The indexes must be reset along with the
        // mode because the tables differ in length and content: index 5 means 160 kills in one and
        // has no entry of its own among the four round values. Switching to elimination gives 5
        // rounds and 3 minutes, switching back gives 60 kills and 10 minutes.
        mode = !mode;
        victory_index = mode ? posicao(kVitoriasElim, kVitoriaPadraoElim) : posicao(kVitoriasDm, kVitoriaPadraoDm);
        time_index = mode ? posicao(kTemposElim, kTempoPadraoElim) : posicao(kTemposDm, kTempoPadraoDm);
    } else return false;
    // True means the id was a step of this form, even when the value stayed put, as with a single
    // map to choose from.
    return true;
}

std::uint32_t CreateRoomForm::victory_value() const {
    return mode ? valor(kVitoriasElim, victory_index) : valor(kVitoriasDm, victory_index);
}
std::uint32_t CreateRoomForm::time_value() const {
    return mode ? valor(kTemposElim, time_index) : valor(kTemposDm, time_index);
}

std::string room_title(const CreateRoomForm& form, std::string_view nick) {
    // Choice 0 and any choice past the table use the nick, so the subtraction below runs only for
    // 1 to 4 and stays inside the table.
    if (form.title_choice == 0 || form.title_choice > kTitulosProntos.size()) return fmt::format("Sala de {}", nick);
    return std::string(kTitulosProntos[form.title_choice - 1]);
}

std::string_view training_map(std::uint32_t index) {
    // Built once, on the first call, and kept until the program ends. The views handed out
    // therefore stay valid, and the configuration is not read again afterwards.
    static const std::array<std::string, kTrainingMaps> maps = [] {
        // The default map, then the configured ones (empty pieces skipped); a shorter list
        // repeats from its start, so that every step of the stepper shows the next map.
        std::vector<std::string> lista{config::mapa_padrao};
        std::string_view rest = config::mapas_treino;
        // The default already fills one place, so at most kTrainingMaps - 1 configured codes are
        // taken and the rest are ignored.
        while (!rest.empty() && lista.size() < kTrainingMaps) {
            const auto comma = rest.find(',');
            if (const auto code = lib::trim(rest.substr(0, comma)); !code.empty()) lista.emplace_back(code);
            // Without another comma the rest becomes empty, which ends the loop after the last
            // piece. For "a, ,b" the trimmed middle piece is empty and the list grows by a and b.
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        std::array<std::string, kTrainingMaps> m;
        // The list holds at least the default, so the modulo never divides by zero. With the three
        // codes d, a, b, position 3 is d again and position 4 is a.
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = lista[i % lista.size()];
        return m;
    }();
    return maps[index % kTrainingMaps];
}

// ---- Preview data --------------------------------------------------------------------------

PreviewLobby preview_state() {
    struct Sala {
        std::int64_t id;
        std::string_view titulo, modo, jogadores, estado;
    };
    static constexpr std::array<Sala, 4> kSalas{{{12, "Treino de mira", "dm", "3/16", "Esperando"},
                                                 {13, "Só headshot", "dm", "9/16", "Jogando"},
                                                 {14, "Rodada rápida", "elim", "6/10", "Jogando"},
                                                 {15, "Chega mais", "dm", "1/16", "Esperando"}}};
    PreviewLobby out;
    for (std::size_t i = 0; i < kSalas.size(); ++i) {
        lib::Json r = lib::Json::object();
        r["id"] = kSalas[i].id;
        r["title"] = kSalas[i].titulo;
        // Each demo room takes the next training map, so room 12 gets map 0, the same one the demo
        // ready room below shows.
        r["map"] = training_map(static_cast<std::uint32_t>(i));
        r["mode"] = kSalas[i].modo;
        r["players"] = kSalas[i].jogadores;
        r["state"] = kSalas[i].estado;
        out.rooms.push_back(std::move(r));
    }
    struct Membro {
        std::string_view nick;
        int time;
        bool pronto;
    };
    static constexpr std::array<Membro, 5> kMembros{{{"Capivara", 0, true},
                                                     {"LoboGuara", 1, true},
                                                     {"Paçoca", 0, false},
                                                     {"NinaSniper", 1, true},
                                                     {"Zeca.exe", 0, false}}};
    lib::Json membros = lib::Json::array();
    // A braced list of pairs that start with a text becomes a JSON object, so each member has the
    // keys nick, team and ready that draw_ready_room looks up.
    for (const Membro& m : kMembros) membros.push_back(lib::Json{{"nick", m.nick}, {"team", m.time}, {"ready", m.pronto}});
    lib::Json sala = lib::Json::object();
    sala["id"] = 12;
    sala["title"] = "Treino de mira";
    sala["map"] = training_map(0);
    sala["mode"] = "dm";
    sala["kills"] = 60;
    sala["time"] = 10;
    sala["host"] = "~";   // nobody's nick: the preview is never the host
    sala["members"] = std::move(membros);
    out.room = std::move(sala);
    return out;
}

// ---- Pages ---------------------------------------------------------------------------------

void draw_room_list(SkinQuads& q, pintor::UiPainter& p, float W, float H, const RoomList& page) {
    const float s = p.scale;
    // The window is at most 780 units wide and otherwise leaves 8 units free on each side; px
    // centres it.
    const float pw = std::min(780 * s, W - 16 * s), px = (W - pw) / 2;
    skin_window(q, p, px, 8 * s, pw, H - 16 * s, "SALAS");
    moldura(q, s, px + 12 * s, 48 * s, pw - 24 * s, H - 108 * s);

    const float tx = px + 20 * s, R = pw - 40 * s;
    // Column starts are fractions of the table width R, so headers and cells move together when
    // the window narrows. The first five match kChaves in order; the sixth is the state, drawn
    // apart for its own colour.
    static constexpr std::array<float, 6> kColunas{0, 0.08f, 0.46f, 0.66f, 0.8f, 0.9f};
    static constexpr std::array<std::string_view, 6> kCabecalhos{"N°", "Nome", "Mapa", "Modo", "Jogadores", "Estado"};
    for (std::size_t c = 0; c < kColunas.size(); ++c) sombra(p, kCabecalhos[c], tx + kColunas[c] * R, 55 * s, 10 * s, kOuro);
    p.rect(tx, 70 * s, R, 1, kLinha);

    // Rooms are filtered before any row is placed, so a hidden one leaves no gap and does not
    // upset the stripes. Null entries and rooms whose "pw" is the boolean true are dropped. The
    // pointers refer to the caller's objects and are used only during this call.
    std::vector<const lib::Json*> visiveis;
    for (const lib::Json* r : page.rooms) {
        if (!r) continue;
        const lib::Json* pw_ = lib::member(*r, "pw");
        if (pw_ && pw_->is_boolean() && pw_->get<bool>()) continue;
        visiveis.push_back(r);
    }
    // Rows that fit between the header and the footer: with s = 1 and H = 480, 342 / 20 gives 17.
    // The minimum of 1 is applied before the cast, so a very low window never converts a negative
    // float to an unsigned count. Rooms beyond it are not drawn.
    const auto linhas = static_cast<std::size_t>(std::max(1.0f, std::floor((H - 138 * s) / (20 * s))));
    static constexpr std::array<std::string_view, 5> kChaves{"id", "title", "map", "mode", "players"};
    for (std::size_t r = 0; r < visiveis.size() && r < linhas; ++r) {
        const lib::Json& sala = *visiveis[r];
        const float y = 74 * s + 20 * s * static_cast<float>(r);
        if (r % 2 == 0) p.rect(tx, y, R, 20 * s, kFaixa);
        const bool aceito = modo_aceito(sala);
        const Rgba cor = aceito ? kTexto : kRotulo;
        for (std::size_t c = 0; c < kChaves.size(); ++c)
            sombra(p, celula(sala, kChaves[c]), tx + kColunas[c] * R, y + 4 * s, 11 * s, cor);
        const std::string estado = celula(sala, "state");
        sombra(p, estado, tx + kColunas[5] * R, y + 4 * s, 11 * s, estado == "Esperando" ? kVerde : kRotulo);
        // The whole row is the touch area. Its id joins a prefix and the room id, so room 12 gives
        // "sala12" when its mode is accepted and "x12" when it is not, which lets the handler tell
        // the two apart.
        p.hit_boxes.push_back(pintor::HitBox{tx, y, R, 20 * s, (aceito ? "sala" : "x") + celula(sala, "id")});
    }
    if (visiveis.empty())
        sombra_centrada(p, "Nenhuma sala aberta agora. Toque em ATUALIZAR.", W / 2, 48 * s + (H - 108 * s) / 2, 12 * s,
                        kRotulo);

    sombra(p, fmt::format("Olá, {}", page.nick), px + 16 * s, H - 40 * s, 12 * s, kOuro);
    // The notice and the hint about grey rooms share the same height above the footer, so the
    // notice takes precedence and only one of them is drawn.
    if (!page.notice.empty())
        sombra_centrada(p, page.notice, W / 2, H - 62 * s, 11 * s, kAviso);
    else if (std::any_of(visiveis.begin(), visiveis.end(), [](const lib::Json* r) { return !modo_aceito(*r); }))
        sombra(p, "Em cinza: modo que ainda só roda no site.", px + 16 * s, H - 62 * s, 10 * s, kRotulo);

    const float by = H - 48 * s;
    // The three buttons are placed from the right edge, 100 units wide with gaps of 4, and the
    // last ends 12 units from the window's border.
    skin_button(q, p, "criar", "CRIAR SALA", px + pw - 320 * s, by, 100 * s, 28 * s, 1);
    skin_button(q, p, "atualizar", "ATUALIZAR", px + pw - 216 * s, by, 100 * s, 28 * s, 0);
    skin_button(q, p, "menu", "SAIR", px + pw - 112 * s, by, 100 * s, 28 * s, 0);
}

void draw_create_room(SkinQuads& q, pintor::UiPainter& p, float W, float H, const CreateRoom& page) {
    const float s = p.scale;
    const float pw = std::min(440 * s, W - 20 * s);
    // The form has a fixed height of 292 units and is centred, but never starts less than 4 units
    // from the top: H = 480 at s = 1 gives 94.
    const float x0 = (W - pw) / 2, y0 = std::max(4 * s, (H - 292 * s) / 2);
    const CreateRoomForm& f = page.form;
    skin_window(q, p, x0, y0, pw, 292 * s, "CRIAR SALA");
    // The stepper ids are the ones apply_action splits into field and sign; a change to either
    // side must be made in both. Values are read through the form's own methods, so the page shows
    // what the indexes resolve to.
    stepper_row(q, p, "cr_ti-", "cr_ti+", "Nome da sala", room_title(f, page.nick), x0, pw, y0 + 44 * s);
    stepper_row(q, p, "cr_ma-", "cr_ma+", "Mapa", page.map, x0, pw, y0 + 78 * s);
    stepper_row(q, p, "cr_mo-", "cr_mo+", "Modo", f.mode ? "Eliminar" : "Deathmatch", x0, pw, y0 + 112 * s);
    stepper_row(q, p, "cr_vi-", "cr_vi+", "Condição de vitória",
                fmt::format("{} {}", f.victory_value(), f.mode ? "Round" : "Kills"), x0, pw, y0 + 146 * s);
    stepper_row(q, p, "cr_te-", "cr_te+", "Limite de tempo", fmt::format("{} min", f.time_value()), x0, pw,
                y0 + 180 * s);
    // Two equal buttons share the width after margins of 16 and a gap of 12, 44 in all. For pw =
    // 440 each is 198 wide, and the second runs from 226 to 424.
    const float w = (pw - 44 * s) / 2;
    skin_button(q, p, "cr_ok", "CONFIRMAR", x0 + 16 * s, y0 + 230 * s, w, 30 * s, 1);
    skin_button(q, p, "cr_x", "CANCELAR", x0 + 28 * s + w, y0 + 230 * s, w, 30 * s, 0);
}

void draw_ready_room(SkinQuads& q, pintor::UiPainter& p, float W, float H, const ReadyRoom& page) {
    const float s = p.scale;
    const float pw = std::min(780 * s, W - 16 * s), px = (W - pw) / 2;
    // Without a room the page draws from an empty object: the cells are blank, both teams count 0
    // and the buttons still work the same way.
    static const lib::Json kVazia = lib::Json::object();
    const lib::Json& sala = page.room ? *page.room : kVazia;
    skin_window(q, p, px, 8 * s, pw, H - 16 * s, fmt::format("SALA #{}  {}", celula(sala, "id"), celula(sala, "title")));

    std::string info = fmt::format("Mapa: {}    Modo: {}", celula(sala, "map"), celula(sala, "mode"));
    if (presente(sala, "kills")) info += fmt::format("    Abates: {}", celula(sala, "kills"));
    if (presente(sala, "time")) info += fmt::format("    Tempo: {} min", celula(sala, "time"));
    sombra(p, info, px + 16 * s, 48 * s, 11 * s, kOuro);

    const lib::Json* membros = lib::member(sala, "members");
    // A missing or non-array "members" leaves both columns empty but still framed and titled.
    const bool lista = membros && membros->is_array();
    const float tw = (pw - 36 * s) / 2;
    // Rows that fit in a team's frame, at least one: H = 480 at s = 1 gives 320 / 20 = 16.
    const auto cabem = static_cast<std::size_t>(std::max(1.0f, std::floor((H - 160 * s) / (20 * s))));
    for (std::int64_t t = 0; t < 2; ++t) {
        const float xt = px + 12 * s + static_cast<float>(t) * (tw + 12 * s);
        const Rgba cor = t == 0 ? kTimeRed : kTimeBlue;
        moldura(q, s, xt, 66 * s, tw, H - 126 * s);
        // Members keep the order of the room's list. The number in the title counts the whole
        // team, including those for whom no row is left.
        std::vector<const lib::Json*> do_time;
        if (lista)
            for (const lib::Json& m : *membros)
                if (time_de(m) == t) do_time.push_back(&m);
        sombra(p, fmt::format("{}  ({})", partida::NOMES_DOS_LADOS[static_cast<std::size_t>(t)], do_time.size()),
               xt + 10 * s, 74 * s, 12 * s, cor);
        p.rect(xt + 8 * s, 92 * s, tw - 16 * s, 1, kLinha);
        for (std::size_t r = 0; r < do_time.size() && r < cabem; ++r) {
            const lib::Json& m = *do_time[r];
            const float y = 96 * s + 20 * s * static_cast<float>(r);
            if (r % 2 == 0) p.rect(xt + 6 * s, y, tw - 12 * s, 20 * s, kFaixa);
            sombra(p, celula(m, "nick"), xt + 12 * s, y + 4 * s, 11 * s, kTexto);
            const lib::Json* pronto = lib::member(m, "ready");
            // Only a boolean true shows the mark; a text or a number under "ready" does not.
            if (pronto && pronto->is_boolean() && pronto->get<bool>())
                sombra(p, "PRONTO", xt + tw - 70 * s, y + 4 * s, 11 * s, kVerde);
        }
    }
    if (!page.notice.empty()) sombra_centrada(p, page.notice, W / 2, H - 62 * s, 11 * s, kAviso);

    const float by = H - 48 * s;
    // The host gets the start button whatever the ready flag says. For the others both versions
    // send the same id "pronto", and only the label and style follow the current state.
    if (page.host) skin_button(q, p, "iniciar", "INICIAR", px + 14 * s, by, 150 * s, 30 * s, 1);
    else if (page.ready) skin_button(q, p, "pronto", "CANCELAR", px + 14 * s, by, 150 * s, 30 * s, 2);
    else skin_button(q, p, "pronto", "PRONTO", px + 14 * s, by, 150 * s, 30 * s, 1);
    skin_button(q, p, "sair_sala", "SAIR DA SALA", px + pw - 164 * s, by, 150 * s, 30 * s, 0);
}

}  // namespace lobby
