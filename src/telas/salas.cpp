// The room list screen: its rows, the waiting players, the selected room's window, joining,
// quick start and the scrolling of both lists.
#include "telas/salas.hpp"
#include "telas/telas_interno.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace telas {

namespace {

// Keeps the last room and player lists received, turns clicks into join, create, refresh or scroll
// actions, and draws both lists with the selected room's details. Rooms are filtered by region
// both when a click is handled and when a frame is drawn, and the selection is an index into that
// filtered list. Server messages replace the stored lists; draw then pulls the selection and both
// scroll positions back into range. Requests are queued on the context rather than sent from here.
constexpr std::size_t kLinhasDeSala = 10;
// Number of player rows in the layout, whose widgets are numbered from 1. It also sets the scroll
// limit, so it has to match the widgets that exist.
constexpr std::size_t kLinhasDeJogador = 8;

using telas::interno::somar_sem_negativo;

// The filtered index of row n (1-based) at `scroll`; none for row 0 or past any index.
std::optional<std::uint64_t> indice_da_linha(std::uint64_t scroll, std::uint64_t n) {
    // Row 0 is ruled out first, since n - 1 would wrap. Comparing with the maximum minus n - 1
    // finds an overflow without causing one. Scroll 3 and row 2 give index 4.
    if (n == 0 || scroll > std::numeric_limits<std::uint64_t>::max() - (n - 1)) return std::nullopt;
    return scroll + n - 1;
}

// Queues a join for the room. The id is copied as the server gave it, so a number stays a number
// and a string a string; a room without one sends null.
void entrar(ScreenContext& ctx, const lib::Json& sala) {
    const lib::Json* id = lib::member(sala, "id");
    lib::Json m = lib::Json::object();
    m["t"] = "join";
    m["id"] = id ? *id : lib::Json();
    ctx.outgoing.push_back(std::move(m));
}

// The answer comes back as a "rooms" message, which on_server_message stores.
void pedir_salas(ScreenContext& ctx) { ctx.outgoing.push_back(lib::Json{{"t", "rooms"}}); }

// Text for display from a value of whatever JSON type; a missing key gives an empty string.
std::string texto_de(const lib::Json& sala, std::string_view chave) {
    const lib::Json* v = lib::member(sala, chave);
    return v ? json_cell_text(*v) : std::string();
}

// For codes that are compared or looked up: only a JSON string counts, and a missing or other
// value gives padrao. A room whose "mode" is a number is thus treated as the fallback mode.
std::string codigo_de(const lib::Json& sala, std::string_view chave, std::string_view padrao) {
    const lib::Json* v = lib::member(sala, chave);
    return v && v->is_string() ? v->get<std::string>() : std::string(padrao);
}

// Exact match on the raw state text; a room without a string state matches nothing.
bool estado_e(const lib::Json& sala, std::string_view estado) {
    const lib::Json* v = lib::member(sala, "state");
    return v && v->is_string() && v->get_ref<const std::string&>() == estado;
}

// One widget with its constant text and style, written in each frame by draw.
struct Fixo {
    std::string_view widget, texto, estilo;
};
// The size has to follow the entries: more than 29 do not compile, and fewer leave blank ones that
// draw would still write. In the chat tab ids the escape \x01 ends because "l" is not a hex digit;
// a suffix starting with a to f would be read as part of it.
constexpr std::array<Fixo, 29> kFixos{{
    {"lbRoomWinCaption", "Nome da lista de sala", "c"},
    {"lbRoomServerInfo", "001 Open Server", ""},
    {"lbIdxCaption", "No.", "c"},
    {"lbModeCaption", "Modo", "c"},
    {"lbMapCaption", "Mapa", "c"},
    {"lbTitleCaption", "Nome da sala", "c"},
    {"lbStateCaption", "Status", "c"},
    {"lbPersonCaption", "Player", "c"},
    {"lbPingCaption", "Ping", "c"},
    {"lbServerCaption", "Servidores", "c sm"},
    {"lbEnterCaption", "Entrar", "c sm"},
    {"lbRefreshCaption", "Refresh", "c sm"},
    {"lbCreateCaption", "Criar sala", "c sm"},
    {"lbTeamCaption", "Início rápido", "c sm"},
    {"lbChatTab1\x01lbl", "Todos", "c lbl"},
    {"lbChatTab2\x01lbl", "Clã", "c lbl"},
    {"lbChatTab3\x01lbl", "Whisper", "c lbl"},
    {"lbInfoWinCaption", "Informações da Sala", ""},
    {"lbUserListWinCaption", "Lista de Espera", "c"},
    {"lbChatCombo", "Todos", "c"},
    {"lbMapKey", "Mapa", ""},
    {"lbModeKey", "Modo", ""},
    {"lbTypeKey", "Vitória", ""},
    {"lbHostKey", "Dono", ""},
    {"lbStateKey", "Estado", ""},
    {"lbJoinLimitKey", "Tempo", ""},
    {"lbWeaponLimitKey", "Armas", ""},
    {"lbObserverLimitKey", "Observador", ""},
    {"lbTeamBalanceKey", "Balanço", ""},
}};

}  // namespace

namespace salas {

// The victory condition in words. "dom" with 100 gives "100 Pontos" and "bomb" with 7 gives "7
// Round"; "gungame", "cross" and "escape" ignore the number. An unknown mode falls through to
// kills, where exactly 60 is written "60kills" and 40 gives "40 Kills".
std::string victory_text(std::string_view mode, std::int64_t kills) {
    if (mode == "dom") return fmt::format("{} Pontos", kills);
    if (mode == "kconf") return fmt::format("{} Confirmadas", kills);
    static constexpr std::array<std::string_view, 7> kRounds{"bomb", "elim", "royale", "extort",
                                                              "zombie", "destroy", "defense"};
    if (std::find(kRounds.begin(), kRounds.end(), mode) != kRounds.end()) return fmt::format("{} Round", kills);
    if (mode == "gungame") return "Faca no nível 16";
    if (mode == "cross" || mode == "escape") return "Troca de Posição";
    return kills == 60 ? std::string("60kills") : fmt::format("{} Kills", kills);
}

}  // namespace salas

// Drops the selection and asks for fresh rooms. The old list stays on screen until the answer
// arrives.
void RoomListScreen::on_enter(ScreenContext& ctx) {
    selected = -1;
    room_scroll = 0;
    pedir_salas(ctx);
}

void RoomListScreen::on_server_message(ScreenContext&, const lib::Json& message) {
    if (lib::json_str(message, "t") != "rooms") return;
    const lib::Json* lista = lib::member(message, "list");
    // The rooms are replaced by each "rooms" message, and a missing or malformed list empties
    // them. The players below change only when the message brings an array, so a reply without one
    // keeps the earlier names.
    room_list = lista && lista->is_array() ? lista->get<std::vector<lib::Json>>() : std::vector<lib::Json>{};
    if (const lib::Json* online = lib::member(message, "online"); online && online->is_array())
        player_list = online->get<std::vector<lib::Json>>();
}

// Handles rows first, then scroll bar parts, wheel steps and finally the named buttons. The region
// filter is the one draw uses, so that row numbers and the selection refer to the same rooms.
void RoomListScreen::on_action(ScreenContext& ctx, std::string_view id) {
    const std::vector<lib::Json> salas = filter_rooms_by_region(room_list, ctx.region);
    // 1. A row: a second click on the selected one joins it.
    if (id.starts_with("lbSlot")) {
        // The number follows the six letters of "lbSlot": with room_scroll 5, "lbSlot3" is index
        // 7. An id whose rest is not a number goes on to the later tests.
        if (const auto n = lib::parse_u64(id.substr(6))) {
            const auto i = indice_da_linha(room_scroll, *n);
            if (!i || *i >= salas.size()) return;
            if (static_cast<std::int64_t>(*i) == selected)
                entrar(ctx, salas[*i]);
            else
                selected = static_cast<std::int64_t>(*i);
            return;
        }
    }
    // 2. The scroll bars' arrows and track.
    if (const auto cerca = id.find('#'); cerca != std::string_view::npos) {
        // Part 1 moves four rows forward, 3 one back and 4 one forward; another part moves
        // nothing. The name before '#' picks the list, with the rooms as the default.
        const std::string_view parte = id.substr(cerca + 1);
        std::int64_t passo = 0;
        if (parte == "1") passo = 4;
        else if (parte == "3") passo = -1;
        else if (parte == "4") passo = 1;
        std::uint64_t& alvo = id.substr(0, cerca) == "lbUserListScroll" ? user_scroll : room_scroll;
        alvo = somar_sem_negativo(alvo, passo);
        return;
    }
    // 3. Wheel and drag over either list.
    if (id.starts_with("scroll:")) {
        // The rest has the form region, colon, steps: "scroll:lbUserListFrame:-2" moves the
        // players two rows back. Without a second colon the whole rest is the region and the step
        // is 0.
        const std::string_view resto = id.substr(7);
        const auto dois_pontos = resto.rfind(':');
        const std::string_view regiao = dois_pontos == std::string_view::npos ? resto : resto.substr(0, dois_pontos);
        const std::int64_t passos =
            dois_pontos == std::string_view::npos ? 0 : lib::parse_i64(resto.substr(dois_pontos + 1)).value_or(0);
        std::uint64_t& alvo = regiao == "lbUserListFrame" ? user_scroll : room_scroll;
        alvo = somar_sem_negativo(alvo, passos);
        return;
    }
    if (id == "montar") {
        ctx.navigation.push_back(kInventoryScreen);
    } else if (id == "lbEnter") {
        // Without a selection the button only shows a hint. An index past the filtered list sends
        // nothing, which can happen when the list has shrunk since the last frame.
        if (selected < 0) {
            ctx.show_toast("Escolha uma sala");
        } else if (static_cast<std::uint64_t>(selected) < salas.size()) {
            entrar(ctx, salas[static_cast<std::size_t>(selected)]);
        }
    } else if (id == "lbServer") {
        ctx.back = true;
    } else if (id == "lbCreate") {
        ctx.outbox.push_back(Outbox::Criar);
    } else if (id == "lbRefresh") {
        pedir_salas(ctx);
        ctx.show_toast("Lista atualizada");
    } else if (id == "lbQuickStart") {
        // With no room in the region, quick start asks to create one instead.
        if (salas.empty()) {
            ctx.outbox.push_back(Outbox::Criar);
            return;
        }
        // Joins the first room whose state is "Esperando". When none is waiting, it takes the
        // first room of the list, which is known not to be empty here.
        const auto esperando =
            std::find_if(salas.begin(), salas.end(), [](const lib::Json& s) { return estado_e(s, "Esperando"); });
        entrar(ctx, esperando != salas.end() ? *esperando : salas.front());
    }
}

// Brings the state into range first, then writes the players, the rooms and the details window.
// The later index arithmetic relies on that order.
void RoomListScreen::draw(ScreenContext& ctx, UiFrame& f) {
    f.layouts = {"ready_root", "ready_phaselobby"};
    f.menu_bar_mode = 0;
    const std::vector<lib::Json> salas = filter_rooms_by_region(room_list, ctx.region);
    const std::uint64_t n = salas.size(), u = player_list.size();
    // A shorter list or another region can leave the selection past the end; it is dropped before
    // the window flag and the details read it.
    if (selected >= 0 && static_cast<std::uint64_t>(selected) >= n) selected = -1;
    // The last start row: 25 rooms with 10 rows give 15. A list that fits gives 0, which also
    // avoids a wrapped subtraction. The result is stored, so the next click counts from the rows
    // shown.
    room_scroll = std::min<std::uint64_t>(room_scroll, n > kLinhasDeSala ? n - kLinhasDeSala : 0);
    user_scroll = std::min<std::uint64_t>(user_scroll, u > kLinhasDeJogador ? u - kLinhasDeJogador : 0);

    for (std::string_view w : {"lbNicknameWin", "lbCreateWin", "lbPcCafeWin", "lbSpecialWarWin", "lbDinoWin",
                               "lbAbuseWindow", "lbItemWin", "lbEventWin"})
        f.set_flag(w, 0);
    for (const Fixo& t : kFixos) f.set_text(t.widget, t.texto, t.estilo);
    f.set_flag("lbChatTab4", 0);
    for (std::string_view w : {"Challenge", "Shotgun", "Sniper", "HeadHunter", "Knuckle", "Tutorial"})
        f.set_flag(fmt::format("SpecialWar{}", w), 0);

    // The waiting players.
    for (std::size_t r = 1; r <= kLinhasDeJogador; ++r) {
        const std::uint64_t i = user_scroll + r - 1;
        const lib::Json* e = i < u ? &player_list[i] : nullptr;
        std::string nick;
        std::int64_t rank = 0;
        // A player may be an object with "nick" and "rank" or a bare value, which is taken as the
        // nick with rank 0.
        if (e && e->is_object()) {
            nick = texto_de(*e, "nick");
            rank = json_integer(lib::member(*e, "rank")).value_or(0);
        } else if (e) {
            nick = json_cell_text(*e);
        }
        // Compared before nick is moved into the frame on the next line; after that its content
        // can no longer be relied on.
        const bool proprio = e && nick == ctx.nickname;
        f.set_text_owned(fmt::format("lbUserListSlotNick{}", r), std::move(nick), proprio ? "y" : "");
        const std::string marca = fmt::format("lbUserListSlotRank{}", r);
        f.set_flag(marca, e ? 1 : 0);
        // A negative rank gets no picture. A missing one counts as 0 and loads the picture of that
        // number.
        if (e && rank >= 0) {
            const std::string caminho = fmt::format("/rml/patentes_nativas/{}.png", rank);
            f.set_image(marca, caminho);
            ctx.image_requests.push_back(caminho);
        }
        f.set_flag(fmt::format("lbUserListClanMark{}", r), 0);
        f.set_flag(fmt::format("lbUserListSlotESport{}", r), 0);
    }

    f.set_flag("lbInfoWin", selected >= 0 ? 1 : 0);

    // The rooms.
    for (std::size_t r = 1; r <= kLinhasDeSala; ++r) {
        const std::uint64_t i = room_scroll + r - 1;
        const lib::Json* s = i < n ? &salas[i] : nullptr;
        const auto w = [r](std::string_view base) { return fmt::format("{}{}", base, r); };
        // Rows past the end are written as empty texts and get no click target.
        if (!s) {
            f.set_text(w("lbSlotIdx"), "", "c");
            f.set_text(w("lbSlotMode"), "", "c sm");
            f.set_text(w("lbSlotMap"), "", "c");
            f.set_text(w("lbSlotTitle"), "", "");
            f.set_text(w("lbSlotState"), "", "c sm g");
            f.set_text(w("lbSlotPerson"), "", "c");
            f.set_flag(w("lbPing"), 0);
        } else {
            std::string numero = texto_de(*s, "id");
            // Pads to three digits: "7" becomes "007", while "1234" stays as it is.
            if (numero.size() < 3) numero.insert(0, 3 - numero.size(), '0');
            const std::string mapa = codigo_de(*s, "map", "");
            // A state other than "Jogando", or none, is shown as "Espera".
            const bool jogando = estado_e(*s, "Jogando");
            std::string jogadores = texto_de(*s, "players");
            // A bare count gets the total added: "5" becomes "5/16". A text that already has a
            // slash is left alone.
            if (jogadores.find('/') == std::string::npos) jogadores += "/16";
            f.set_text_owned(w("lbSlotIdx"), std::move(numero), "c");
            f.set_text_owned(w("lbSlotMode"), mode_display_name(codigo_de(*s, "mode", "dm")), "c sm");
            f.set_text_owned(w("lbSlotMap"), map_display_name(mapa), is_event_map(mapa) ? "c y" : "c");
            f.set_text_owned(w("lbSlotTitle"), texto_de(*s, "title"), "");
            f.set_text(w("lbSlotState"), jogando ? "Jogando" : "Espera", jogando ? "c sm r" : "c sm g");
            f.set_text_owned(w("lbSlotPerson"), std::move(jogadores), "c");
            f.set_flag(w("lbPing"), 1);
            f.set_value(w("lbPing"), 4);
            // The name is the one on_action parses, so a click on row r leads back to this room.
            f.overrides.clickable.insert(w("lbSlot"));
            if (static_cast<std::int64_t>(i) == selected) f.overrides.highlighted.insert(w("lbSlot"));
        }
        f.set_flag(w("lbKey"), 0);
        f.set_flag(w("lbBattleMarkRear"), 0);
        f.set_flag(w("lbBattleMarkFront"), 0);
    }

    // The selected room's window.
    if (selected >= 0 && static_cast<std::uint64_t>(selected) < n) {
        const lib::Json& s = salas[static_cast<std::size_t>(selected)];
        const std::string modo = codigo_de(s, "mode", "dm");
        // A room without a usable kill count is shown with 100, and one without a mode as "dm".
        const std::int64_t kills = json_integer(lib::member(s, "kills")).value_or(100);
        f.set_text_owned("lbMapValue", map_display_name(codigo_de(s, "map", "")), "");
        f.set_text_owned("lbModeValue", mode_display_name(modo), "");
        f.set_text_owned("lbTypeValue", salas::victory_text(modo, kills), "");
        f.set_text_owned("lbHostValue", texto_de(s, "hostNick"), "");
        f.set_text_owned("lbStateValue", texto_de(s, "state"), "");
        f.set_text_owned("lbJoinLimitValue", texto_de(s, "time") + " min", "");
        f.set_text("lbWeaponLimitValue", "Todas", "");
        f.set_text("lbObserverLimitValue", "Não", "");
        f.set_text("lbTeamBalanceValue", "Membro", "");
        f.set_flag("lbImageDummy", 0);
    }

    for (std::string_view w : {"lbEnter", "lbRefresh", "lbQuickStart", "lbServer", "lbCreate", "lbList#1",
                               "lbUserListScroll#1", "lbList#3", "lbUserListScroll#3", "lbList#4",
                               "lbUserListScroll#4"})
        f.overrides.clickable.emplace(w);
    // The share of the scroll range used: 25 rooms at scroll 5 give 5 / 15, about 0.33. Requiring
    // one room more than the rows keeps the divisor at 1 or above.
    f.overrides.scroll_fractions["lbList"] =
        n >= kLinhasDeSala + 1 ? static_cast<float>(room_scroll) / static_cast<float>(n - kLinhasDeSala) : 0.0f;
    f.overrides.scroll_fractions["lbUserListScroll"] =
        u >= kLinhasDeJogador + 1 ? static_cast<float>(user_scroll) / static_cast<float>(u - kLinhasDeJogador) : 0.0f;
    f.overrides.scroll_regions.emplace("lbListFrame");
    f.overrides.scroll_regions.emplace("lbUserListFrame");

    // Background, text and click area share one rectangle and have to move together. The id
    // "montar" opens the inventory through on_action.
    f.add_fill(8, 48, 124, 15, {0.10f, 0.08f, 0.03f, 0.85f});
    f.add_text("MONTAR PERSONAGEM", "xs y", 8, 48, 124, 15);
    f.add_click("montar", 8, 48, 124, 15);
}

}  // namespace telas
