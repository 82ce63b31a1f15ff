// The launcher with the web lobby, and the per-user data folder it shares with the game.
#pragma once
#include <filesystem>

namespace hibrido {

// The per-user data folder "Tarvix": under $LOCALAPPDATA when set, else $XDG_DATA_HOME,
// else ~/.local/share. Created with its parents (the folder itself 0700); errors ignored.
std::filesystem::path data_dir();

// The launcher. Never returns: it ends the process itself.
[[noreturn]] void run();

}  // namespace hibrido
