// The template menu screens' manager as the application reaches it: its traffic with the
// lobby (an outgoing message queue and an outbox of command codes, both drained by the
// App every frame), the account document, the popup, the history the back action walks,
// and list scrolling. The screens themselves are drawn by the overlay. Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace telas {

// Command codes of the outbox.
enum class Outbox : std::uint8_t { Opcoes = 0, Menu = 1, Treino = 2, Criar = 3 };
// The command id of an outbox code: "opcoes", "menu", "treino", "criar".
std::string_view outbox_command(Outbox code);

inline constexpr std::uint32_t kHomeScreen = 4;

// A widget's rectangle in the 1024 x 768 reference space of the layouts.
struct WidgetRect {
    float x = 0, y = 0, w = 0, h = 0;
};

class ScreenManager {
public:
    static ScreenManager create(std::filesystem::path cache_dir);

    // Root screen 4, history [4], popup closed, reset flag set.
    void reset();
    // One GUI id without its "t:" prefix.
    void on_action(std::string_view id);
    // One lobby message for the screens.
    void on_server_message(const lib::Json& message);
    // Scrolls the list under (x, y) by `steps` (-1 up, +1 down).
    void scroll_at(float x, float y, int steps);
    // Per-finger vertical drag scrolling.
    void on_touch_drag(std::uint64_t id, float x, float y);
    // The rectangle of a widget of a loaded layout; none when the layout is not loaded or has
    // no such widget.
    std::optional<WidgetRect> widget_rect(std::string_view layout, std::string_view widget) const;

    std::vector<lib::Json> outgoing;                   // messages for the server, in order
    std::vector<Outbox> outbox;                        // commands for the App, in order
    std::optional<std::pair<std::string, lib::Instante>> toast;
    std::optional<lib::Json> popup;
    bool drawer_open = false;
    bool preview = false;                              // a developer preview opened a screen
    bool reset_flag = false;
    std::uint32_t current = kHomeScreen;
    std::vector<std::uint32_t> history{kHomeScreen};
    std::map<std::uint64_t, float> drags;              // finger id -> last y
    lib::Json account;                                 // the account document ("staff", "owned")
    std::filesystem::path cache_dir;

private:
    ScreenManager() = default;
};

}  // namespace telas
