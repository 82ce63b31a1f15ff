// The program's window icon, decoded from the PNG image built into the program: the game
// window and the launcher's window both show it.
#pragma once
#include "plat/janela.hpp"

namespace icone {

// The embedded 256 x 256 icon as RGBA; a 1 x 1 transparent pixel when it cannot be decoded.
plat::Icone window_icon();

}  // namespace icone
