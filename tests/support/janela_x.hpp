// Top-level windows of the X display under test, found by title (no window manager runs
// under Xvfb, so the program's windows are children of the root window).
#pragma once
#include <string>

namespace teste {

// Tests run side by side on one display: a window is named by its title (_NET_WM_NAME) and
// the process that owns it (_NET_WM_PID).

// True when a mapped top-level window of this process has this title.
bool janela_visivel(const std::string& titulo, int pid);
// Asks that window to close, as a window manager's close button does (WM_DELETE_WINDOW);
// false when there is no such window.
bool pedir_fechar(const std::string& titulo, int pid);

}  // namespace teste
