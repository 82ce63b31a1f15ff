// The menu screens' layout templates and pictures. Layouts under
// "static/v37/screens/<layout>.js": each a script assigning an array of widget entries to a variable, with the widget names the screens
// look up, a window root per layout and pieces cut from the synthetic atlas "gui_comum".
// Positions follow a plain grid in the 1024 x 768 reference space: readable, not designed.
// The shop's layout and the popup windows' (pacote_telas_loja.cpp), and the lobby's (room list,
// server and channel lists, inventory: pacote_telas_lobby.cpp) are placed widget by widget
// instead, on the shop's own atlas "loja" (tab captions, its buttons, scroll arrows, gauges).
// Pictures: the skins under "static/v37/skin/" (win 67 x 152 with a 32-row title band and a
// 50-row footer, frame 17 x 17, the buttons btn, btn_p 61 x 24 and wide_b 82 x 24 with
// 9 x 7 corners, shop_tab_blank 96 x 64: a plain tab over a chosen one), the atlases
// "gui_comum", "loja", "lobby", "menubar" and "menu_bg" under "static/v37/atlas/", and the rank badges
// "rml/patentes_nativas/<n>.png".
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/lib.hpp"

namespace pacote {

inline constexpr std::string_view TELAS_DIR = "static/v37/screens/";
inline constexpr std::string_view ATLAS_GUI = "gui_comum";
inline constexpr std::string_view ATLAS_LOJA = "loja";
inline constexpr std::string_view ATLAS_LOBBY = "lobby";   // the lobby's captioned buttons
// The menu bar's buttons with their icons and captions: row k (MENU_ALTURA rows high) holds
// button k of `botoes_do_menu()`, plain at x 0, pressed at x MENU_LARGURA, and its icon
// alone (MENU_ICONE x MENU_ICONE, on nothing) at x 2 * MENU_LARGURA. At (MENU_PLACA_X, 0) a
// light plate MENU_PLACA_L x MENU_PLACA_A under the bar's own texts, which are black.
inline constexpr std::string_view ATLAS_MENU = "menubar";
inline constexpr int MENU_LARGURA = 152, MENU_ALTURA = 72, MENU_ICONE = 48;
inline constexpr int MENU_PLACA_X = 2 * MENU_LARGURA + MENU_ICONE, MENU_PLACA_L = 64, MENU_PLACA_A = 24;
struct BotaoDoMenu {
    std::string_view widget, legenda;
};
// mbProfile, mbInventory, mbShop, mbCommunity, mbOption, mbClan, mbExit, in atlas order.
const std::vector<BotaoDoMenu>& botoes_do_menu();
inline constexpr int PATENTES = 25;   // badges 0..24

// The layout names the pack writes.
std::vector<std::string> nomes_dos_layouts();
// The script text of one layout; empty for an unknown name.
std::string layout_texto(std::string_view nome);
// A widget class letter (W Window, S Static, E EditBox, B Button, C CheckBox, R RadioButton,
// L List, P PopupList) as the layouts name it ("EditBox" for any other).
const char* nome_da_classe(char c);
// One piece of an atlas: source (u, v, w, h) drawn at (x, y) with size (dw, dh).
lib::Json peca_comum(float x, float y, float u, float v, float w, float h, float dw, float dh);
// The common atlas's pieces of a class, sized w x h (a "...Gage..." name: a gauge bar).
lib::Json pecas_da_classe(char c, std::string_view nome, float w, float h);

// The shop's layout "ready_stepshop" and the popup windows' "ready_popup", placed.
std::string layout_da_loja();
std::string layout_dos_popups();
// The lobby's: the room list, the server and channel lists, the inventory.
std::string layout_da_lista_de_salas();
std::string layout_da_lista_de_servidores();
std::string layout_da_lista_de_canais();
std::string layout_do_inventario();
// The root under every page: a frame-sized veil over the menu background.
std::string layout_da_raiz();
// The shop's atlas "loja" with its captions, the lobby's "lobby" and the menu bar's "menubar".
std::expected<void, std::string> gerar_atlas_da_loja(const std::filesystem::path& dir);

// The layouts, then the pictures.
std::expected<void, std::string> gerar_telas(const std::filesystem::path& dir);
std::expected<void, std::string> gerar_imagens_das_telas(const std::filesystem::path& dir);

}  // namespace pacote
