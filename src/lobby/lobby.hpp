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
#include <string_view>
#include <variant>
#include <vector>

#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"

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

// ---- Native pages (lobby_paginas.cpp) -------------------------------------------------

// The pages the overlay builds every frame from the App's state; texts are borrowed for the
// call. The room pages (room list, create-room form, ready room) join these.
struct QuickOptions {
    std::string_view map;      // training map code
    float sens = 1;
    bool leve = false, fps30 = false;
};
struct TitleMenu {
    std::string_view nick;
};
struct LinkCode {
    std::string_view code;     // typed so far, at most 8 bytes
};
using LobbyPage = std::variant<QuickOptions, TitleMenu, LinkCode>;

// The background, then the page; the title menu and the link-code page show `status` (the
// last load error) at the bottom.
void draw_native_lobby(SkinQuads& quads, pintor::UiPainter& painter, float width, float height, const LobbyPage& page,
                       std::string_view status);

}  // namespace lobby
