// Top-level windows of the X display under test, found by title (no window manager runs
// under Xvfb, so the program's windows are children of the root window).
#pragma once
#include <string>

namespace teste {

// True when a mapped top-level window has this title (_NET_WM_NAME).
bool janela_visivel(const std::string& titulo);
// Asks the window with this title to close, as a window manager's close button does
// (WM_DELETE_WINDOW); false when there is no such window.
bool pedir_fechar(const std::string& titulo);

}  // namespace teste
