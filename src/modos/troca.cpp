#include "modos/troca.hpp"

namespace troca {

void WeaponSwap::close() {
    open = false;
    waiting_for_items = false;
    loader.reset();
    drag_active = false;
}

std::optional<std::size_t> WeaponSwap::column_at(float /*x*/, float /*y*/) const { return std::nullopt; }

}  // namespace troca
