// Layout templates ("/static/v37/screens/<layout>.js", an array of widget entries assigned
// to a variable): parsed, then every link, the drawing order and the name index walked.
#include <cstdlib>
#include <vector>

#include "apoio.hpp"
#include "telas/gui.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    auto t = telas::gui::GuiTemplate::parse(std::string_view(reinterpret_cast<const char*>(d), n));
    if (!t) return 0;
    const std::size_t total = t->widgets.size();
    if (total > telas::gui::kWidgetsMax || t->order.size() != total) std::abort();
    std::vector<bool> visto(total, false);
    for (std::size_t i : t->order) {
        if (i >= total || visto[i]) std::abort();
        visto[i] = true;
        const auto& w = t->widgets[i];
        if (w.parent && (*w.parent >= i || !visto[*w.parent])) std::abort();
        for (std::size_t f : w.children)
            if (f >= total || t->widgets[f].parent != i) std::abort();
    }
    for (const auto& [nome, i] : t->index)
        if (i >= total || t->widgets[i].name != nome || !t->widget_rect(nome)) std::abort();
    return 0;
}
