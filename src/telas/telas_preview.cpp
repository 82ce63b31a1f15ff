// The screen preview: one screen opened at start-up without a server, filled with a demo
// account, status document and room list, with a list of actions replayed on it.
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "telas/telas.hpp"

namespace telas {

namespace {

// The preview's demo content: the two team characters the demo account wears, the maps of
// its rooms, the rooms' host and the players waiting beside them.
constexpr std::string_view kPersonagemRed = "601001", kPersonagemBlue = "602002";
// Eight entries, as in the titles and modes below: salas_demo reduces its index modulo 8, so a
// table of another size needs that number changed too.
constexpr std::array<std::string_view, 8> kMapasDemo{"arena",   "Downtown",  "Library", "Harbor_01",
                                                     "Refinery", "Lighthouse", "Subway_B", "Canal_City"};
constexpr std::string_view kDonoDemo = "Marimbas";
// Exactly one for each of the users 1 to 8 in salas_demo, which reads them at i - 1.
constexpr std::array<std::string_view, 8> kNicksDemo{"Kaiju_77", "LoboGuara", "xX_Tiro_Xx", "Paçoca",
                                                     "Zeca.exe", "NinaSniper", "Capivara", "Bala_Doce"};
constexpr std::array<std::string_view, 8> kTitulosDemo{"Entra aqui Noob!",     "Pipoco em Dó Maior",
                                                       "S.T.A.R.S KASIH KERAS!!!", "Lista de frag inside",
                                                       "Land of Dead!!",       "KERAS KAN",
                                                       "só entra quem joga bem", "MTKSXPNBRT"};
constexpr std::array<std::string_view, 8> kModosDemo{"dm", "bomb", "bomb", "kconf", "dm", "gungame", "dom", "zombie"};
// Seconds since 1970, fixed so that what a screen works out from the time during a replayed action
// does not change from run to run.
constexpr std::int64_t kAgoraDemo = 1'790'000'000;

// Builds the account document in the shape the menu bar reads: name, gold, cash and stats at the
// top level.
lib::Json conta_demo() {
    lib::Json owned = lib::Json::object();
    for (std::string_view k : {"m4a1", "k2", "ak47", "k5", "m7", "k400", "103342"}) owned[std::string(k)] = 0;
    // The one owned entry with a number other than 0; it lies 103,000,000 seconds after
    // kAgoraDemo.
    owned["103064"] = 1'893'000'000;
    owned[std::string(kPersonagemRed)] = 0;
    owned[std::string(kPersonagemBlue)] = 0;
    for (std::string_view k : {"700030", "202004", "301003"}) owned[std::string(k)] = 0;
    lib::Json a = lib::Json::object();
    a["name"] = "RO_Zodiv";
    a["gold"] = 123456;
    a["cash"] = 5400;
    // These numbers give 27% on the menu bar's gauge: 2430 of the 9000 between base and next.
    a["stats"] = lib::Json{{"exp", 23430}, {"rank", 5}, {"base", 21000}, {"next", 30000}};
    a["owned"] = std::move(owned);
    a["pending"] = lib::Json{{"103409", 3}};
    // Each item worn here is also in owned above; keep the two in step when changing one.
    a["equip"] = lib::Json{{"1", "ak47"}, {"2", "k5"},     {"3", "m7"},
                           {"4", "k400"}, {"red", kPersonagemRed}, {"blue", kPersonagemBlue}};
    a["clan"] = nullptr;
    a["staff"] = nullptr;
    return a;
}

// Builds a room list message that open_preview passes to on_server_message, so the preview fills
// the screen by the same entry point as a message.
lib::Json salas_demo() {
    lib::Json rooms = lib::Json::array();
    for (std::int64_t k = 0; k < 16; ++k) {
        lib::Json r = lib::Json::object();
        // Skips a number after every third room, giving 1, 2, 3, 5, 6, 7, 9 and so on: the ids
        // rise without repeats but are not the row numbers.
        r["id"] = k + 1 + k / 3;
        r["title"] = kTitulosDemo[static_cast<std::size_t>(k % 8)];
        // Steps of 3 through 8 maps reach each of them before repeating (0, 3, 6, 1, 4, 7, 2, 5),
        // so the maps do not run in step with the titles.
        r["map"] = kMapasDemo[static_cast<std::size_t>(3 * k % 8)];
        r["mode"] = kModosDemo[static_cast<std::size_t>(k % 8)];
        // Reads as 6 + ((5 × k) % 11), so between 6 and 16: the first rooms get 6, 11, 16 and 10.
        r["players"] = 6 + 5 * k % 11;
        // Rooms 0, 3, 6, 9, 12 and 15 are waiting, the other ten are playing.
        r["state"] = k % 3 == 0 ? "Esperando" : "Jogando";
        r["kills"] = 100;
        r["time"] = 10;
        r["hostNick"] = kDonoDemo;
        r["reg"] = "am";
        rooms.push_back(std::move(r));
    }
    lib::Json users = lib::Json::array();
    // User 0 carries the demo account's name and the rest come from kNicksDemo; the ranks go from
    // 0 to 24 in steps of 3.
    for (std::int64_t i = 0; i < 9; ++i)
        users.push_back(lib::Json{{"nick", i == 0 ? std::string_view("RO_Zodiv") : kNicksDemo[static_cast<std::size_t>(i - 1)]},
                                  {"rank", 3 * i}});
    return lib::Json{{"t", "rooms"}, {"list", std::move(rooms)}, {"online", std::move(users)}};
}

}  // namespace

// Takes "name" or "name:action,action". The context is filled before switch_to, so the screen
// opens with the demo data in place, and the actions are replayed last.
bool ScreenManager::open_preview(std::string_view command) {
    const auto dois_pontos = command.find(':');
    const std::string_view nome = command.substr(0, dois_pontos);
    const ScreenId id = screen_id_by_name(nome);
    // An unknown name is refused before anything is changed.
    if (id >= kScreens) return false;
    context.nickname = "RO_Zodiv";
    context.account = conta_demo();
    context.status = lib::Json{{"online", 142}, {"asia", 31}, {"pc", 60},   {"mobile", 82},
                               {"rooms", 14},   {"playing", 9}, {"cf", 3}};
    context.now = kAgoraDemo;
    // The rooms screen is set as the starting point and the requested one is entered from it, as
    // in ordinary navigation.
    history = {kRoomsScreen};
    current = kRoomsScreen;
    switch_to(id);
    forced_visible = true;
    // Sent after the switch, and only when the rooms screen is the one asked for.
    if (id == kRoomsScreen) on_server_message(salas_demo());
    std::vector<std::string> pedacos;
    std::string_view args = dois_pontos == std::string_view::npos ? std::string_view{} : command.substr(dois_pontos + 1);
    while (!args.empty()) {
        const auto virgula = args.find(',');
        const std::string_view arg = args.substr(0, virgula);
        args = virgula == std::string_view::npos ? std::string_view{} : args.substr(virgula + 1);
        // Empty pieces are dropped, so "a,,b" gives a and b. The rest are copied into strings
        // because they may have to wait longer than the command's text lives.
        if (!arg.empty()) pedacos.emplace_back(arg);
    }
    // Drops actions left waiting by an earlier preview, which belonged to another screen or
    // another command.
    preview_waiting.clear();
    run_preview_args(std::move(pedacos));
    return true;
}

// Replays the actions in order. The two starting with "@" are handled here and do not need the
// catalogue, but once an earlier action has to wait, they wait behind it so that the order holds.
void ScreenManager::run_preview_args(std::vector<std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "@aviso") {
            context.open_popup("Falha na compra do item devido a problemas de rede.", "Aviso", false, "");
        } else if (arg == "@gaveta") {
            drawer_open = true;
        } else if (!catalogue_arrived && (current == kInventoryScreen || current == kShopScreen)) {
            // The shop's and the inventory's actions pick, buy and show catalogue entries:
            // before the catalogue they would do nothing. They wait for it, with those after.
            preview_waiting.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return;
        } else {
            // The demo's time, not the first frame's wall clock, for the actions themselves.
            const std::int64_t agora = std::exchange(context.now, kAgoraDemo);
            // The current screen is looked up anew for each action, because the one before may
            // have changed it.
            if (current < kScreens && screens[current]) screens[current]->on_action(context, arg);
            // Puts the real time back so that the demo's time does not leak into what follows.
            context.now = agora;
            // Done after each action and not once at the end, so that the next action goes to the
            // screen this one opened.
            apply_navigation();
        }
    }
}

}  // namespace telas
