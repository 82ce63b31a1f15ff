#include "telas/telas.hpp"

#include <nlohmann/json.hpp>

namespace telas {

std::string_view outbox_command(Outbox code) {
    switch (code) {
    case Outbox::Opcoes: return "opcoes";
    case Outbox::Menu: return "menu";
    case Outbox::Treino: return "treino";
    case Outbox::Criar: return "criar";
    }
    return {};
}

ScreenManager ScreenManager::create(std::filesystem::path cache_dir) {
    ScreenManager m;
    m.cache_dir = std::move(cache_dir);
    m.account = lib::Json::object();
    return m;
}

void ScreenManager::reset() {
    current = kHomeScreen;
    history = {kHomeScreen};
    popup.reset();
    reset_flag = true;
}

// The template screens arrive with the GUI toolkit; until then ids and messages are kept
// out of the way.
void ScreenManager::on_action(std::string_view /*id*/) {}

void ScreenManager::on_server_message(const lib::Json& /*message*/) {}

void ScreenManager::scroll_at(float /*x*/, float /*y*/, int /*steps*/) {}

void ScreenManager::on_touch_drag(std::uint64_t id, float /*x*/, float y) { drags[id] = y; }

// No layout is loaded before the template loader exists.
std::optional<WidgetRect> ScreenManager::widget_rect(std::string_view /*layout*/, std::string_view /*widget*/) const {
    return std::nullopt;
}

}  // namespace telas
