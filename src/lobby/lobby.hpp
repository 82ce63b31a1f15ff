// The native lobby pages' skinned widgets: four small skin images (a window with a title
// band, a plain frame, a button, a wide button) stretched over rectangles as nine-slice
// panels. Immediate mode like the rest of the overlay: each call appends quads to the
// frame's per-skin lists and texts and click regions to the painter; nothing survives the
// frame. The skin textures themselves are fetched by the template GUI's resource layer.
// Main thread only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>

#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "nucleo/lib.hpp"

namespace lobby {

// One skin: its name under "/static/v37/skin/" and the size its UVs are computed from,
// whatever the size of the image that was served.
struct LobbySkin {
    std::string_view name;
    float width = 0, height = 0;
};
inline constexpr std::array<LobbySkin, 4> kLobbySkins{{{"win", 67, 152}, {"frame", 17, 17}, {"btn", 61, 24},
                                                       {"wide_b", 82, 24}}};
inline constexpr std::size_t kWin = 0, kFrame = 1, kBtn = 2, kWideB = 3;

// One quad list per skin, in table order, drawn in that order (windows under frames under
// buttons).
using SkinQuads = std::array<std::vector<gfx::GlyphQuad>, kLobbySkins.size()>;

// Up to nine white quads of the skin over (x, y, w, h): texture insets in the skin's pixels,
// screen insets in window pixels (left, top, right, bottom). Corners keep their full
// screen insets (in a rectangle smaller than both insets they overlap); pieces of no width
// or height are left out. An empty rectangle or an unknown skin index appends nothing.
void push_nine_slice(SkinQuads& quads, std::size_t skin, const std::array<float, 4>& tex_insets, float x, float y,
                     float w, float h, const std::array<float, 4>& screen_insets);
// A window panel with its title centred in the 32·s title band.
void skin_window(SkinQuads& quads, pintor::UiPainter& painter, float x, float y, float w, float h,
                 std::string_view title);
// A button (style 1 wide, 2 the red label of a cancel, else plain) with its centred label,
// and its click region.
void skin_button(SkinQuads& quads, pintor::UiPainter& painter, std::string_view action, std::string_view label,
                 float x, float y, float w, float h, std::uint8_t style);
// One option row 24·s high: label, "<" button, value box with the value, ">" button, the
// controls right-aligned in the row of width `w`.
void stepper_row(SkinQuads& quads, pintor::UiPainter& painter, std::string_view decrement, std::string_view increment,
                 std::string_view label, std::string_view value, float x, float w, float y);

// ---- The create-room form and the room pages' data (lobby_salas.cpp) -------------------

// The open create-room form (the App holds it as an optional value: closed when absent).
struct CreateRoomForm {
    std::uint32_t title_choice = 0;   // 0 "Sala de " and the nick, 1..4 the preset titles
    std::uint32_t map_index = 0;      // into the App's 16 training maps
    std::uint32_t victory_index = 0;  // into the mode's victory table
    std::uint32_t time_index = 2;     // into the mode's time table
    bool mode = false;                // false Deathmatch ("dm"), true Eliminar ("elim")

    // One step of the form: "cr_ti", "cr_ma", "cr_mo", "cr_vi" or "cr_te" with "-" or "+",
    // each cyclic over its choices (`maps` maps; 0 counts as 1); either mode step switches
    // the mode and takes the new mode's default victory and time. Whether the id was one of
    // these ten (any other id changes nothing).
    bool apply_action(std::string_view id, std::uint32_t maps);
    // The chosen victory count ("kills" of the create message) and minutes ("time").
    std::uint32_t victory_value() const;
    std::uint32_t time_value() const;
    // "dm" or "elim".
    std::string_view mode_code() const { return mode ? "elim" : "dm"; }
};

// The title of a new room: "Sala de " and the nick for choice 0 (and any choice past the
// presets), else the preset title.
std::string room_title(const CreateRoomForm& form, std::string_view nick);

// The 16 training maps: entry 0 the built-in default map, then the configured list; an entry
// the configuration leaves out is the default map. `index` is taken modulo 16.
inline constexpr std::uint32_t kTrainingMaps = 16;
std::string_view training_map(std::uint32_t index);

// The demo rooms of the preview runs: four rooms of a list, and one room with members that
// the demo player does not host; the list is shown to `kPreviewNick`.
struct PreviewLobby {
    std::vector<lib::Json> rooms;
    lib::Json room;
};
PreviewLobby preview_state();
inline constexpr std::string_view kPreviewNick = "RO_Zodiv";

// The room list's cell text reader is the template GUI's.
using lib::json_cell_text;

// ---- Native pages (lobby_paginas.cpp, lobby_salas.cpp) ------------------------------------

// The pages the overlay builds every frame from the App's state; texts and JSON values are
// borrowed for the call (the room list owns its list of references).
struct QuickOptions {
    std::string_view map;      // training map code
    float sens = 1;
    bool leve = false, fps30 = false;
};
struct CreateRoom {
    CreateRoomForm form;
    std::string_view nick;     // the account's nickname
    std::string_view map;      // the code of the form's map
};
struct TitleMenu {
    std::string_view nick;
};
struct LinkCode {
    std::string_view code;     // typed so far, at most 8 bytes
};
struct RoomList {
    std::vector<const lib::Json*> rooms;   // room objects in server order
    std::string_view nick;
    std::string_view notice;
};
struct ReadyRoom {
    std::string_view notice;
    const lib::Json* room = nullptr;   // null draws an empty room
    bool host = false, ready = false;
};
using LobbyPage = std::variant<QuickOptions, CreateRoom, TitleMenu, LinkCode, RoomList, ReadyRoom>;

// The background, then the page; the title menu and the link-code page show `status` (the
// last load error) at the bottom.
void draw_native_lobby(SkinQuads& quads, pintor::UiPainter& painter, float width, float height, const LobbyPage& page,
                       std::string_view status);

// The three room pages, drawn by `draw_native_lobby` (lobby_salas.cpp).
void draw_room_list(SkinQuads& quads, pintor::UiPainter& painter, float width, float height, const RoomList& page);
void draw_create_room(SkinQuads& quads, pintor::UiPainter& painter, float width, float height, const CreateRoom& page);
void draw_ready_room(SkinQuads& quads, pintor::UiPainter& painter, float width, float height, const ReadyRoom& page);

}  // namespace lobby
