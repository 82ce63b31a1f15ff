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

ScreenId screen_id_by_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, ScreenId>, 9> kNomes{{{"home", 0},
                                                                                  {"hub", 1},
                                                                                  {"servidores", 2},
                                                                                  {"canais", 3},
                                                                                  {"salas", 4},
                                                                                  {"inventario", 5},
                                                                                  {"inv", 5},
                                                                                  {"loja", 6},
                                                                                  {"shop", 6}}};
    for (const auto& [n, id] : kNomes)
        if (n == name) return id;
    return kNoScreen;
}

// STUB: the manager's logic, the resources and the drawing are being built.
ScreenManager ScreenManager::create(std::filesystem::path cache_dir) { return create(content_fetcher(std::move(cache_dir))); }
ScreenManager ScreenManager::create(Fetcher fetch) {
    ScreenManager m(std::move(fetch));
    return m;
}
void ScreenManager::reset() {
    current = kRoomsScreen;
    history = {kRoomsScreen};
    context.popup.reset();
    just_reset = true;
}
void ScreenManager::on_action(std::string_view) {}
void ScreenManager::on_server_message(const lib::Json&) {}
void ScreenManager::scroll_at(float, float, int) {}
void ScreenManager::on_touch_drag(std::uint64_t, float, float) {}
std::optional<WidgetRect> ScreenManager::widget_rect(std::string_view, std::string_view) const { return std::nullopt; }
bool ScreenManager::has_layout(std::string_view) { return false; }
bool ScreenManager::ensure_texture(std::string_view, bool) { return false; }
void ScreenManager::ensure_image(std::string_view) {}
void ScreenManager::request_layout(std::string_view) {}
void ScreenManager::pump_resources(gfx::Renderer&) {}
void ScreenManager::switch_to(ScreenId) {}
void ScreenManager::apply_navigation() {}
void ScreenManager::forward_popup_control(std::string_view) {}

Fetcher content_fetcher(std::filesystem::path) { return {}; }
struct ResourceQueue::Estado {};
ResourceQueue::ResourceQueue(Fetcher) : e_(std::make_unique<Estado>()) {}
ResourceQueue::~ResourceQueue() = default;
ResourceQueue::ResourceQueue(ResourceQueue&&) noexcept = default;
ResourceQueue& ResourceQueue::operator=(ResourceQueue&&) noexcept = default;
void ResourceQueue::push_unique(std::string_view) {}
void ResourceQueue::push_text(std::string_view) {}
std::vector<LoaderResult> ResourceQueue::pump() { return {}; }
bool ResourceQueue::queued(std::string_view) const { return false; }
std::size_t ResourceQueue::in_flight() const { return 0; }
std::size_t ResourceQueue::waiting() const { return 0; }

}  // namespace telas
