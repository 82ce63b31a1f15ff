// The in-match HUD's pictures, drawn here (shapes and DejaVu Sans Bold digits, nothing
// copied), where the HUD fetches them:
// - "static/game/hud/oficial/": the status icons (T_HP, Ico_Bullet, infinite, headgear),
//   the digit fonts Num_W36, Num_G18 (with ss__ "/"), Num_W24 (with ss_etc ":"), Num_R36
//   and the round characters Ingame10_num02 (ss_000..ss_009 digits, ss_010 "R"), the
//   minimap pieces (mm_bg, mm_me, mm_ally, mm_dead, plus, minus), the bomb panels
//   (c4_installed, c4_available), the ESC menu pictures (esc_options, esc_report, esc_exit,
//   esc_cancel), fx/blood (512 x 1024, content in 511 x 767) and fx/score (the 776 x 576
//   board, and ping bars at 783..800 x 155..169);
// - "static/game/hud/km/": kill-feed pieces (feed_bg, feed_hs), the banner sheets
//   loc_kill_message_01..03 (1024 x 1024, 2 x 10 cells of 512 x 102), the badge sheet marks
//   (416 x 168, 8 x 3 cells of 52 x 56), count_110 (330 x 110: 1, 2, 3) and mark_bg;
// - "static/game/hud/<scope>.png" for the catalogue's scopes (left half of the picture in
//   512 x 768, reticle sprite at (0, 768, 32, 32));
// - "static/v37/atlas/hud.png" (512 x 512: marker disc (0, 0, 64, 64), marker arrow
//   (0, 64, 32, 32), damage sprite (1, 203, 160, 202), hit marker (286, 122, 33, 32)) and
//   "static/v37/atlas/level_icon.png" (240 x 240: 100 ranks, 22 x 22 on a 24 px grid);
// - "rml/gen/gen_assets/": the nine-slice panels Frame_33 and Frame_34 (ss_0..8), the
//   progress fill 4T_Progress01/ss_1 and the divider Line_01/ss_0;
// - "rml/items/<item>.png": a 200 x 72 side view of every weapon of the catalogue (the kill
//   feed draws it at 100 x 36), muzzle to the right;
// - "static/game/nickpalette.json": 32 "#RRGGBB" name colours.
// The minimap pictures are the minimap writer's.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "desenho.hpp"
#include "nucleo/lib.hpp"

namespace pacote {

// Writes every HUD picture and the nick palette.
std::expected<void, std::string> gerar_hud(const std::filesystem::path& dir);

// Parts of the HUD writer, one file each (hud_marcas.cpp: kill feed, banners, badges,
// countdown, the two atlases and the board; hud_mira.cpp: scopes; hud_itens.cpp: item
// icons). The last two read the weapon catalogue, so they run after the weapon writer.
std::expected<void, std::string> gerar_hud_marcas(const std::filesystem::path& dir, const desenho::Fonte& fonte);
std::expected<void, std::string> gerar_hud_miras(const std::filesystem::path& dir);
std::expected<void, std::string> gerar_icones_de_itens(const std::filesystem::path& dir);
// The side view of a weapon by its catalogue entry (class, kind, name): the item icon.
desenho::Tela icone_de_arma(const lib::Json& w);

// Encodes a picture and writes it at `caminho` under `dir`, creating its folders.
std::expected<void, std::string> escrever_png(const std::filesystem::path& dir, const std::string& caminho,
                                              const desenho::Tela& t);

// Pictograms shared by several pictures, drawn centred on (cx, cy) at `e` times their
// 32-pixel design size.
void pintar_caveira(desenho::Tela& t, float cx, float cy, float e);
void pintar_faca(desenho::Tela& t, float cx, float cy, float e);
void pintar_granada(desenho::Tela& t, float cx, float cy, float e);
void pintar_balas(desenho::Tela& t, float cx, float cy, float e);
void pintar_mira(desenho::Tela& t, float cx, float cy, float e, desenho::Cor cor);
void pintar_estrela(desenho::Tela& t, float cx, float cy, float e, desenho::Cor cor);
void pintar_c4(desenho::Tela& t, float cx, float cy, float e);

}  // namespace pacote
