// The inventory screen: what the player owns or has stored (weapons, team characters with
// their parts, consumable items and name cards), each in a grid with a detail panel, beside
// what is equipped now; equip, remove and activate requests stamped with "req", the server's
// refusals shown. And the item panels' shared pieces, used by the inventory and the shop: the
// owned-item lists, the account's equipped items, the equip request, the weapon statistic rows,
// the weapon and part category texts, the item image path and the weapon details popup. Main
// thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "telas/shop_catalog.hpp"
#include "telas/telas.hpp"

namespace telas {

// "/rml/items/<image id>.png": the image id is the item id but for a few items that share
// another one's picture.
std::string item_image_path(std::int64_t id);

class InventoryScreen final : public Screen {
public:
    std::uint64_t tab = 0;               // 0 weapons, 1 characters, 2 items
    std::uint64_t weapon_filter = 0;     // 0 all, 1..5 one weapon slot
    std::uint64_t selected_weapon = 0;   // item ids; 0 none
    std::uint64_t selected_character = 0;
    std::uint64_t scroll = 0;            // first visible grid row, shared by the three grids
    std::uint64_t character_filter = 0;  // 0 all, 1 characters and suits, 2 other parts, 3 berets
    std::uint64_t item_group = 0;        // 0 all, 1 items, 2 name cards
    std::uint64_t selected_item = 0;
    std::uint64_t last_item = 0;         // named by the last activate or equip request

    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
    void on_server_message(ScreenContext& ctx, const lib::Json& message) override;
    void on_enter(ScreenContext& ctx) override;
};

namespace inventario {

using ItemRefs = std::vector<std::reference_wrapper<const shop_catalog::GoodsItem>>;

// Whether the account owns the item (even expired) or has days of it stored.
bool owned_or_stored(const lib::Json& account, std::int64_t id);
// The owned or stored weapons of the filter, by slot text then id.
ItemRefs weapon_list(const InventoryScreen& state, const ScreenContext& ctx);
// Team characters (filters 0, 1) by id, then the parts of the filter by slot text then id.
ItemRefs character_list(const InventoryScreen& state, const ScreenContext& ctx);
// Items and name cards of the group, by id.
ItemRefs item_list(const InventoryScreen& state, const ScreenContext& ctx);
// An item stored and not owned asks first ("act_eq"); an equipped part other than a suit is
// removed ("unequip"); anything else is equipped. Stamped with "req".
void request_equip(ScreenContext& ctx, const shop_catalog::GoodsItem& item);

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
