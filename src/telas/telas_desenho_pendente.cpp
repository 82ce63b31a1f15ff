// Placeholders for the GUI's per-frame drawing until it lands in its own file; this file
// goes away then.
#include "telas/telas.hpp"

namespace telas {

void ScreenManager::draw(pintor::UiPainter&, float, float) {}
void ScreenManager::draw_popup_layout(pintor::UiPainter&, float, float, std::string_view, UiFrame) {}

}  // namespace telas
