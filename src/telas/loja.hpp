// The shop screen: five tabs of goods from the goods catalogue (weapons, characters, items,
// sets, accessories) with their filters, a grid of six cells with paging, the selected goods'
// detail panel with up to four purchase options and the player's balance, and the purchase
// flow: a confirmation dialog, a "buy" or "buyset" request stamped with "req", the matching
// "acct" reply, then the offer to activate stored days or to equip the new item. Everything
// shown is rebuilt from the catalogue and the account on each draw and action. Main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telas/shop_catalog.hpp"
#include "telas/telas.hpp"

namespace telas {

// One goods entry of the grid.
struct ShopEntry {
    std::string set_key;                       // sets only
    std::string name;
    std::string category;                      // the label under the name
    std::vector<shop_catalog::PriceRow> rows;  // purchase options
    std::string description;                   // a set's contents, one line per item
    std::int64_t item_id = 0;                  // a set's first item
    char kind = 'w';                           // 'w' weapon, 'c' character, 'p' part, 'i' item, 'n' namecard, 's' set
    bool owned = false;                        // never for sets
};

// An entry with the purchase option chosen for it.
struct ShopChoice {
    ShopEntry entry;
    shop_catalog::PriceRow row;
};

class ShopScreen final : public Screen {
public:
    std::string selected_key;                  // entry key of the selected entry; empty: none
    std::optional<ShopChoice> candidate;       // waiting in a confirmation
    std::optional<ShopChoice> purchased;       // the last purchase sent
    std::uint64_t tab = 0;                     // 0 weapons, 1 characters, 2 items, 3 sets, 4 accessories
    std::uint64_t weapon_filter = 0;           // 0 all, 1..5 the weapon slot
    std::uint64_t scroll = 0;                  // first visible grid row
    std::uint64_t character_filter = 0;        // 0 all, 1 team characters, 2 head and outfit parts
    std::uint64_t row_choice = 0;              // chosen purchase option
    std::uint64_t item_group = 0;              // 0 all, 1 items, 2 namecards
    std::uint64_t pending_request = 0;         // the purchase or activation awaiting its reply
    std::int32_t team_filter = 0;              // -1 all, 0 red, 1 blue

    void draw(ScreenContext& ctx, UiFrame& frame) override;
    void on_action(ScreenContext& ctx, std::string_view id) override;
    void on_server_message(ScreenContext& ctx, const lib::Json& message) override;
    void on_enter(ScreenContext& ctx) override;
    // After a completed purchase: "change now?" for a character, "equip now?" for what can be
    // equipped, a plain confirmation otherwise.
    void ask_after_purchase(ScreenContext& ctx);
};

namespace loja {

// Six cells per page: 2 columns by 3 rows on the weapons tab, 3 by 2 on the others.
inline constexpr std::uint64_t kCelulas = 6;
std::uint64_t columns(std::uint64_t tab);
std::uint64_t visible_rows(std::uint64_t tab);

// The kind character, "|" and the name: what identifies an entry for selection and merging.
std::string entry_key(const ShopEntry& e);
// The entries of the shop's tab and filters: collected from the catalogue, rare items left
// out, rows ordered by days (permanent last), entries of one key merged, marked ones first.
std::vector<ShopEntry> goods_list(const ShopScreen& shop, const ScreenContext& ctx);
ShopEntry entry_from_item(const ScreenContext& ctx, const shop_catalog::GoodsItem& item, char kind);
// The entry whose key is the shop's selection, else the first; none for an empty list.
const ShopEntry* effective_selection(const ShopScreen& shop, const std::vector<ShopEntry>& list);
// The entry's picture on the widget (namecards have theirs), also asked of the loader.
void show_item_image(UiFrame& frame, ScreenContext& ctx, std::string_view widget, const ShopEntry* entry);
// "HOT" for a highest mark of 2, "NEW" for another positive one; hidden otherwise.
void sale_badge(UiFrame& frame, std::string_view widget, const ShopEntry* entry);
// The four purchase-option rows of a detail panel and the balance rows under them.
void price_rows(std::uint64_t choice, const ScreenContext& ctx, UiFrame& frame, std::string_view prefix,
                std::string_view symbol_prefix, bool sale_text, const std::vector<shop_catalog::PriceRow>& rows);
// The "shopBuyPopup" confirmation of a purchase of `entry` with `row`; replaces any popup.
void open_purchase_dialog(ScreenContext& ctx, const ShopEntry& entry, const shop_catalog::PriceRow& row);
// A purchase of a primary weapon (kind 'w', catalogue slot "1").
bool is_primary_weapon(const ScreenContext& ctx, const ShopChoice& purchase);

}  // namespace loja
}  // namespace telas
