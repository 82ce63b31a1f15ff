// The menu screens' layout templates under "static/v37/screens/<layout>.js": each a script
// assigning an array of widget entries to a variable, with the widget names the screens
// look up, a window root per layout and pieces cut from the synthetic atlas "gui_comum".
// Positions follow a plain grid in the 1024 x 768 reference space: readable, not designed.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pacote {

inline constexpr std::string_view TELAS_DIR = "static/v37/screens/";
inline constexpr std::string_view ATLAS_GUI = "gui_comum";

// The layout names the pack writes.
std::vector<std::string> nomes_dos_layouts();
// The script text of one layout; empty for an unknown name.
std::string layout_texto(std::string_view nome);
std::expected<void, std::string> gerar_telas(const std::filesystem::path& dir);

}  // namespace pacote
