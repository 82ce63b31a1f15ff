// The item panels' shared pieces, used by the inventory and the shop: the account's equipped
// items, the weapon statistic rows, the weapon and part category texts, the item image path
// and the weapon details popup. Main thread only; no state of their own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "telas/shop_catalog.hpp"
#include "telas/telas.hpp"

namespace telas {

// "/rml/items/<image id>.png": the image id is the item id but for a few items that share
// another one's picture.
std::string item_image_path(std::int64_t id);

namespace inventario {

// The item the account's "equip" names under `slot` (a code or a decimal text, or a whole
// number); 0 for none or anything unreadable.
std::int64_t equipped_item(const lib::Json& account, std::string_view slot);
// Whether the account's "equip" names this item in its slot.
bool is_equipped(const ScreenContext& ctx, const shop_catalog::GoodsItem& item);
// Eight statistic rows (damage, fire rate, precision, ammunition, recoils, weight, range):
// texts prefix + key + "Key"/"Value", gauges prefix + key + "Gage".
void stat_bars(UiFrame& frame, std::string_view prefix, std::int64_t item_id, const shop_catalog::WeaponStats& stats);
// "Primária (Assault Rifle)", "Arma branca", ...
std::string weapon_kind_text(const shop_catalog::GoodsItem& item);
// "Cabeça", "Boina", ... for a part category; empty for any other text.
std::string_view part_category_name(std::string_view slot);
// The "weExtensionWin" popup with the weapon's name, kind, image and statistics; replaces any
// open popup without answering it.
void open_weapon_details(ScreenContext& ctx, const shop_catalog::GoodsItem& item);

}  // namespace inventario
}  // namespace telas
