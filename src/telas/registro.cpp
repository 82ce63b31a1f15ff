// The built screens put in their places.
#include "telas/registro.hpp"

#include <memory>

#include "telas/loja.hpp"
#include "telas/telas.hpp"

namespace telas::registro {

void register_screens(ScreenManager& manager) { manager.screens[6] = std::make_unique<ShopScreen>(); }

}  // namespace telas::registro
