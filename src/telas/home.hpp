// The home screen (the landing page: welcome texts, the running event, the ranking, the game
// modes and the live counts of the status document) and the hub (the events page of
// announcement cards), both drawn as the frame's own items over "ready_root", and the two
// drawing helpers they share. Main thread.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "telas/telas.hpp"

namespace telas {

class HomeScreen final : public Screen {
public:
    std::uint64_t tab = 0;   // 0 "O jogo", 1 "Ranking", anything else "Modos e mapas"

    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
};

class HubScreen final : public Screen {
public:
    std::uint64_t tab = 0;   // 0 "Destaques", 1 "Loja"

    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
};

namespace home {

using Cor = std::array<float, 4>;
// A framed panel with a title bar (and a subtitle after the title when not empty).
void add_panel(UiFrame& frame, float x, float y, float w, float h, std::string_view title, std::string_view subtitle);
// A flat button: border, fill, centred label, click region.
void add_button(UiFrame& frame, std::string_view action, std::string_view label, float x, float y, float w, float h,
                const Cor& fill);
// "tab" followed by an unsigned decimal (an optional "+"); anything else after it reads 0.
std::uint64_t tab_number(std::string_view rest);

}  // namespace home
}  // namespace telas
