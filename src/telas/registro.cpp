// The built screens put in their places.
#include "telas/registro.hpp"

#include <memory>

#include "telas/home.hpp"
#include "telas/inventario.hpp"
#include "telas/loja.hpp"
#include "telas/salas.hpp"
#include "telas/servidores.hpp"
#include "telas/telas.hpp"

namespace telas::registro {

void register_screens(ScreenManager& manager) {
    manager.screens[kHomeScreen] = std::make_unique<HomeScreen>();
    manager.screens[kHubScreen] = std::make_unique<HubScreen>();
    manager.screens[kServersScreen] = std::make_unique<ServerListScreen>();
    manager.screens[kChannelsScreen] = std::make_unique<ChannelListScreen>();
    manager.screens[kRoomsScreen] = std::make_unique<RoomListScreen>();
    manager.screens[kInventoryScreen] = std::make_unique<InventoryScreen>();
    manager.screens[kShopScreen] = std::make_unique<ShopScreen>();
    // With its room list the GUI takes the whole online lobby.
    manager.drawable = true;
}

}  // namespace telas::registro
