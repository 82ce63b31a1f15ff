// The command dispatcher: every button, menu entry, screen code and the back key end here as
// an action id. Ids are compared byte for byte in a fixed order: the prefixes "cht:", "rd:"
// and "ed:", then the exact ids of the table below, then "dn" with one character, then the
// prefixes "cr_", "sw:", "rs_aba", "t:", "k", "sala" and "brpick:"; an exact id always wins
// over a prefix that also matches it ("kc_skip" is no link-code key). Anything else does
// nothing. Ids whose target is not built yet keep their place and do nothing until it is.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "nucleo/config.hpp"
#include "telas/telas.hpp"

namespace app {
namespace {

constexpr auto kExitDelay = std::chrono::milliseconds(300);
constexpr std::size_t kLinkCodeLength = 8;
constexpr float kSensStep = 0.1f, kSensMin = 0.2f, kSensMax = 4.0f;
constexpr std::uint32_t kMapMask = 15;   // 16 training maps
constexpr std::uint8_t kRadioGroups = 3;
constexpr std::uint32_t kFormDefaultTime = 2;
// Screens whose back step is not a step back in the history: home and the room list.
constexpr std::array<telas::ScreenId, 2> kRootScreens{telas::kHomeScreen, telas::kRoomsScreen};

void save(App& a) { App::save_options(a.settings, a.cache_dir); }

// A new lobby session for the account (the old one dropped), by token or by link code.
void go_online(App& a, std::optional<std::string> link_code = std::nullopt) {
    a.screens->reset();
    a.mode = AppMode::Online;
    a.session.reset();
    a.session = online::connect_account(a.cache_dir, a.account, std::move(link_code));
    modes::install_hooks(*a.session);
}

void send(App& a, lib::Json m) {
    if (a.session) a.session->conn.send_json(std::move(m));
}

lib::Json typed(std::string_view t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

// The room the form asks for: the session's room message with the form's choices.
void create_from_form(App& a, const lobby::CreateRoomForm& form) {
    online::OnlineSession& s = *a.session;
    lib::Json m = s.create_room(std::string(training_map(form.map_index)));
    lib::Json& room = m["room"];
    room["title"] = lobby::room_title(form, s.account.nick);
    room["mode"] = form.mode_code();
    room["kills"] = form.victory_value();
    room["time"] = form.time_value();
    s.conn.send_json(std::move(m));
}

// The radio ids "rd:l<n>" (open group n) and "rd:n<n>" (send phrase n).
void radio(App& a, std::string_view rest) {
    if (rest.empty()) return;
    const auto n = lib::parse_u64(rest.substr(1));
    if (!n) return;
    // A group beyond the three the menu has would be read past its table later.
    if (rest.front() == 'l' && *n < kRadioGroups) a.chat.radio_group = static_cast<std::uint8_t>(*n);
    if (rest.front() == 'n') a.select_radio_message(*n);
}

using Action = void (*)(App&);

// The exact ids. Rows that do nothing yet name what they wait for.
const std::unordered_map<std::string_view, Action>& exact_ids() {
    static const std::unordered_map<std::string_view, Action> table{
        {"leve",
         [](App& a) {
             a.settings.leve = !a.settings.leve;
             save(a);
         }},
        {"fps30",
         [](App& a) {
             a.settings.fps30 = !a.settings.fps30;
             save(a);
         }},
        {"sens-",
         [](App& a) {
             a.settings.sens = std::max(a.settings.sens - kSensStep, kSensMin);
             save(a);
         }},
        {"sens+",
         [](App& a) {
             a.settings.sens = std::min(a.settings.sens + kSensStep, kSensMax);
             save(a);
         }},
        {"mapa-",
         [](App& a) {
             a.settings.mapa = (a.settings.mapa - 1) & kMapMask;
             save(a);
         }},
        {"mapa+",
         [](App& a) {
             a.settings.mapa = (a.settings.mapa + 1) & kMapMask;
             save(a);
         }},
        {"treino",
         [](App& a) {
             a.mode = AppMode::Treino;
             std::string map = a.map_name == config::mapa_padrao ? std::string(training_map(a.settings.mapa)) : a.map_name;
             auto weapon = lib::env::get("KV_ARMA");
             if (weapon && weapon->empty()) weapon.reset();
             a.start_match(std::move(map), std::move(weapon), {});
         }},
        {"opcoes", [](App& a) { a.mode = AppMode::OpcoesRapidas; }},
        {"online", [](App& a) { go_online(a); }},
        {"entrar",
         [](App& a) {
             if (a.link_code.size() != kLinkCodeLength) return;
             go_online(a, a.link_code);
             a.link_code.clear();
         }},
        {"apagar", [](App& a) { chat::drop_last_char(a.link_code); }},
        {"placar", [](App& a) { a.input.scoreboard_toggle = !a.input.scoreboard_toggle; }},
        {"brfold",
         [](App& a) {
             if (a.session) a.session->royale.loot_folded = !a.session->royale.loot_folded;
         }},
        {"kc_skip",
         [](App& a) {
             if (a.match && a.match->spectator.stop_replay() && a.session && a.session->dead)
                 send_json(*a.session, lib::Json{{"t", "kcskip"}});
         }},
        {"esc_cancel",
         [](App& a) {
             if (a.match) a.match->esc_menu = false;
         }},
        {"esc_opcoes", [](App& a) { a.open_options(); }},
        {"menu",
         [](App& a) {
             if (a.launch) {
                 a.schedule_exit();
                 return;
             }
             a.screens->reset();
             if (a.session) a.session->close();
             a.session.reset();
             a.mode = AppMode::Menu;
             a.drop_match();
             a.account = online::Account::load(a.cache_dir);
         }},
        {"cr_x", [](App& a) { a.create_room.reset(); }},
        // Deathmatch, 60 kills and 10 minutes on the quick options' training map.
        {"criar",
         [](App& a) {
             a.create_room = lobby::CreateRoomForm{0, a.settings.mapa & kMapMask, 0, kFormDefaultTime, false};
         }},
        {"cr_ok",
         [](App& a) {
             const std::optional<lobby::CreateRoomForm> form = std::exchange(a.create_room, std::nullopt);
             if (a.session && form) create_from_form(a, *form);
         }},
        {"atualizar", [](App& a) { send(a, typed("rooms")); }},
        {"sair_conta",
         [](App& a) {
             a.account.tok.clear();
             a.account.save(a.cache_dir);
         }},
        {"sw:ok", [](App& a) { a.confirm_weapon_swap(); }},
        // The App keeps no result of a training match yet, so there is nothing to stay on.
        {"voltar_sala", [](App& a) {
             if (!a.preview_result) a.leave_match();
         }},
        {"sair_jogo",
         [](App& a) {
             if (a.match) a.match->esc_menu = false;
             if (a.mode == AppMode::Treino) {
                 a.dispatch_command("menu");
                 return;
             }
             send(a, typed("leavegame"));
             a.leave_match();
         }},
        {"sair_sala",
         [](App& a) {
             if (!a.session) return;
             online::OnlineSession& s = *a.session;
             s.conn.send_json(typed("leave"));
             s.room.reset();
             s.ready = false;
             s.state = online::ClientState::Lobby;
             s.conn.send_json(typed("rooms"));
         }},
        {"pronto",
         [](App& a) {
             if (!a.session) return;
             a.session->ready = !a.session->ready;
             lib::Json m = typed("set");
             m["ready"] = a.session->ready;
             a.session->conn.send_json(std::move(m));
         }},
        {"iniciar", [](App& a) { send(a, typed("start")); }},
    };
    return table;
}

}  // namespace

// ---- Free helpers ----------------------------------------------------------------------

lobby::ReadyRoom room_view(const online::OnlineSession& session, const lib::Json& room) {
    const lib::Json* host = lib::member(room, "host");
    const bool hosts = host && host->is_string() && host->get<std::string>() == session.account.nick;
    return {session.error, &room, hosts, session.ready};
}

// ---- Hand-off exit and leaving ---------------------------------------------------------

void App::schedule_exit() {
    if (!launch) return;
    const auto at = lib::relogio()->agora() + kExitDelay;
    if (!launch->exit_at || at < *launch->exit_at) launch->exit_at = at;
}

void App::leave_match() {
    // A hand-off's match ends the program shortly after; it keeps running until then.
    if (launch) {
        schedule_exit();
        return;
    }
    drop_match();
    if (!session) return;
    // Online, the same session goes back to the lobby server on a new link.
    session->back_to_lobby();
}

// ---- The dispatcher ----------------------------------------------------------------------

void App::dispatch_command(std::string_view id) {
    if (id.starts_with("cht:")) return send_chat(chat.handle_action(id));
    if (id.starts_with("rd:")) return radio(*this, id.substr(3));
    if (id.starts_with("ed:")) return hud_editor_command(id.substr(3));

    if (const auto it = exact_ids().find(id); it != exact_ids().end()) return it->second(*this);

    // "dn" and a digit: the dinosaur the player asks to be in the escape mode.
    if (id.size() == 3 && id.starts_with("dn")) {
        if (session && id[2] >= '0' && id[2] <= '9')
            session->dino.chosen = static_cast<std::uint8_t>(std::min(id[2] - '0', 2));
        return;
    }
    if (id.starts_with("cr_")) {
        if (create_room) create_room->apply_action(id, lobby::kTrainingMaps);
        return;
    }
    if (id.starts_with("sw:")) {
        if (match) troca::handle_command(match->weapon_swap, id);
        return;
    }
    if (id.starts_with("rs_aba")) {
        // An optional "+" and digits; anything else, or an overflow, selects the first tab.
        std::string_view rest = id.substr(6);
        if (rest.starts_with('+')) rest.remove_prefix(1);
        const bool digits = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
        const std::uint64_t tab = digits ? lib::parse_u64(rest).value_or(0) : 0;
        if (session && session->result) session->result->tab = tab;
        if (preview_result) preview_result->tab = tab;
        return;
    }
    if (id.starts_with("t:")) return screens->on_action(id.substr(2));
    if (id.starts_with("k")) {
        if (link_code.size() < kLinkCodeLength) link_code += id.substr(1);
        return;
    }
    // "sala" and the digits of a room id: joining asks the server.
    if (id.starts_with("sala")) {
        const std::string_view digits = id.substr(4);
        const bool number =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (auto room = number ? lib::parse_u64(digits) : std::nullopt; room && session) {
            lib::Json m = typed("join");
            m["id"] = *room;
            session->conn.send_json(std::move(m));
        }
        return;
    }
    // "brpick:" and a loot id: the battle royale's pick-up button.
    if (id.starts_with("brpick:") && session) {
        session->royale.request_pickup(std::string(id.substr(7)), session->elapsed());
        for (lib::Json& m : std::exchange(session->royale.outbox, {})) session->conn.send_json(std::move(m));
    }
}

// ---- Back ----------------------------------------------------------------------------------

bool App::on_back() {
    const bool world = match && match->world;
    const bool playing_online = session && session->state == online::ClientState::Playing && !session->result;
    if (launch) {
        if (world && (mode == AppMode::Treino || playing_online)) dispatch_command("sair_jogo");
        else schedule_exit();
        return false;
    }
    if (world && (mode == AppMode::Treino || playing_online)) {
        dispatch_command("sair_jogo");
        return false;
    }

    if (template_screens_up()) {
        if (screens->context.popup) {
            screens->context.popup.reset();
            return false;
        }
        if (screens->drawer_open) {
            screens->drawer_open = false;
            return false;
        }
        const bool root = std::find(kRootScreens.begin(), kRootScreens.end(), screens->current) != kRootScreens.end();
        if (!root && screens->history.size() >= 2) {
            screens->history.pop_back();
            screens->current = screens->history.back();
            screens->drawer_open = false;
            screens->context.popup.reset();
            return false;
        }
    }

    if (mode == AppMode::Menu) return true;
    dispatch_command("menu");
    return false;
}

}  // namespace app
