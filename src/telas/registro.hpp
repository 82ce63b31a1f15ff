// The built screens of the template GUI, registered in a manager under their ids. Apart from
// the manager's own module, which every screen depends on: the manager registers stand-ins
// that draw nothing, and whoever builds the GUI (the App, tests) puts the screens in here.
#pragma once

namespace telas {
class ScreenManager;
}

namespace telas::registro {

// Every screen in its place; the GUI then takes the online lobby.
void register_screens(ScreenManager& manager);

}  // namespace telas::registro
