// The shop's goods list, grid cells, badges, purchase options and purchase dialog.
#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "telas/inventario.hpp"
#include "telas/loja.hpp"

namespace telas::loja {

namespace {

using shop_catalog::GoodsItem;
using shop_catalog::PriceRow;

// Indexed by ShopScreen::tab, so the order here must follow the tab numbers; goods_list then
// branches on the string itself.
constexpr std::array<std::string_view, 5> kAbas{"weapon", "chara", "item", "set", "acc"};
constexpr std::array<std::string_view, 6> kPecasDePersonagem{"Head", "Belt", "Skin", "Beret", "Holster", "Facegear"};
constexpr std::array<std::string_view, 3> kAcessorios{"AccF", "AccS", "AccT"};
// One suffix for each option row of a detail panel. price_rows builds widget names from them, and
// goods_list cuts merged rows to the same count of four.
constexpr std::array<std::string_view, 4> kSufixos{"01", "02", "03", "04"};

// The size test comes first, so s[0] is not read from an empty slot.
bool digito_unico(std::string_view s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

template <std::size_t N>
bool um_de(std::string_view s, const std::array<std::string_view, N>& lista) {
    return std::find(lista.begin(), lista.end(), s) != lista.end();
}

// A null entry or one without rows counts as 0, which sale_badge and the ordering in goods_list
// both treat as unmarked.
std::int64_t marca_maior(const ShopEntry* e) {
    if (!e || e->rows.empty()) return 0;
    std::int64_t m = e->rows.front().mark;
    for (const PriceRow& r : e->rows) m = std::max(m, r.mark);
    return m;
}

// Permanent options last.
void ordenar_por_dias(std::vector<PriceRow>& rows) {
    // Zero days means permanent, so it gets a key far above ordinary day counts: rows of 0, 30 and
    // 7 days come out as 7, 30, 0. The sort is stable, so rows with equal days keep the order they
    // arrived in.
    const auto chave = [](const PriceRow& r) { return r.days == 0 ? std::int64_t{1'000'000'000} : r.days; };
    std::stable_sort(rows.begin(), rows.end(), [&](const PriceRow& a, const PriceRow& b) { return chave(a) < chave(b); });
}

// A set named by digits followed by " Set" takes its first item's name.
std::string nome_do_conjunto(const ScreenContext& ctx, const shop_catalog::GoodsSet& s) {
    // "12 Set" becomes the first item's display name plus " Set", while "Alpha Set" is kept as it
    // is. The digit branch reads items.front(), so the set must hold at least one item.
    constexpr std::string_view kSet = " Set";
    const std::string_view n = s.name;
    if (n.ends_with(kSet)) {
        const std::string_view antes = n.substr(0, n.size() - kSet.size());
        if (std::all_of(antes.begin(), antes.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return ctx.catalogue.display_name(s.items.front().first) + std::string(kSet);
    }
    return s.name;
}

// Needs a set with at least one item, which goods_list checks before calling. The entry gets
// exactly one purchase row, and its owned flag stays false.
ShopEntry entrada_de_conjunto(const ScreenContext& ctx, const shop_catalog::GoodsSet& s) {
    ShopEntry e;
    e.set_key = s.key;
    e.name = nome_do_conjunto(ctx, s);
    e.category = "Set";
    // A key that doesn't parse as a number gives 0 here; the original text of the key stays in
    // set_key.
    e.rows.push_back(PriceRow{lib::parse_i64(s.key).value_or(0), 0, s.gold, s.cash, s.mark});
    for (const auto& [id, dias] : s.items) {
        // The line break goes before each item except the first, so the description has no
        // trailing empty line.
        if (!e.description.empty()) e.description += '\n';
        e.description += fmt::format("• {} ({})", ctx.catalogue.display_name(id), shop_catalog::days_label(dias));
    }
    // Lends the set a picture too: caminho_da_imagem builds the path from item_id for kind 's' as
    // for ordinary items.
    e.item_id = s.items.front().first;
    e.kind = 's';
    return e;
}

// balance − price in decimal; values from outside that overflow it are written as the
// nearest float.
std::string diferenca(std::int64_t saldo, std::int64_t preco) {
    std::int64_t d = 0;
    // A negative result is ordinary output: a balance of 500 against a price of 800 gives "-300",
    // which the callers then style with the extra "r" class.
    if (!__builtin_sub_overflow(saldo, preco, &d)) return fmt::format("{}", d);
    return fmt::format("{:.0f}", static_cast<long double>(saldo) - static_cast<long double>(preco));
}

std::string caminho_da_imagem(const ShopEntry& e) {
    return e.kind == 'n' ? fmt::format("/rml/namecards/{}.png", e.item_id) : item_image_path(e.item_id);
}

}  // namespace

// Change this together with visible_rows: their product has to stay at kCelulas, 2 × 3 on the
// weapons tab and 3 × 2 elsewhere.
std::uint64_t columns(std::uint64_t tab) { return tab == 0 ? 2 : 3; }
std::uint64_t visible_rows(std::uint64_t tab) { return tab == 0 ? 3 : 2; }

// The leading kind keeps goods of different kinds apart when they share a name, as in "i|Falcon"
// and "n|Falcon". The item id is not part of the key, so two ids with the same kind and name count
// as one entry.
std::string entry_key(const ShopEntry& e) {
    std::string k;
    k.reserve(e.name.size() + 2);
    k.push_back(e.kind);
    k.push_back('|');
    k.append(e.name);
    return k;
}

// The caller picks the kind, and the kind alone decides how the category label is made; it isn't
// checked against the item's slot. The set fields, set_key and description, stay empty.
ShopEntry entry_from_item(const ScreenContext& ctx, const GoodsItem& item, char kind) {
    ShopEntry e;
    e.name = item.name;
    switch (kind) {
        case 'c':
            e.category = item.team != 0 ? "Personagem (BLUE)" : "Personagem (RED)";
            break;
        case 'i':
            e.category = "Item";
            break;
        case 'p':
            e.category = std::string(inventario::part_category_name(item.slot));
            break;
        case 'w':
            e.category = inventario::weapon_kind_text(item);
            break;
        case 's':
            e.category = "Set";
            break;
        default:
            e.category = "Namecard";
            break;
    }
    e.rows = item.rows;
    e.item_id = item.id;
    e.kind = kind;
    e.owned = shop_catalog::owned_expiry(ctx.account, item.id).has_value();
    return e;
}

// Works in three passes: collect candidates for the tab, filter and merge them by key, then sort
// by mark. The sort has to come last, because merging finds earlier entries by their position in
// the list and can also change an entry's highest mark.
std::vector<ShopEntry> goods_list(const ShopScreen& shop, const ScreenContext& ctx) {
    const shop_catalog::GoodsCatalogue& cat = ctx.catalogue;
    std::vector<ShopEntry> colhidos;
    // A tab number past the table gives an empty name, which matches no branch below, so the
    // result is an empty list.
    const std::string_view aba = shop.tab < kAbas.size() ? kAbas[shop.tab] : std::string_view{};
    // Visits goods in catalogue order and skips ids the catalogue can't resolve and items without
    // purchase rows, so every entry built from an item starts with at least one option.
    const auto cada = [&](auto&& f) {
        for (const std::int64_t id : cat.order)
            if (const GoodsItem* g = cat.get(id); g && !g->rows.empty()) f(*g);
    };
    if (aba == "weapon") {
        // Slots are text, so the filter number is turned into text once for the comparison: filter
        // 3 matches slot "3".
        const std::string filtro = fmt::format("{}", shop.weapon_filter);
        cada([&](const GoodsItem& g) {
            if (digito_unico(g.slot) && g.ok && (shop.weapon_filter == 0 || g.slot == filtro))
                colhidos.push_back(entry_from_item(ctx, g, 'w'));
        });
    } else if (aba == "chara") {
        // Filter 0 passes both this test and the next one, which lists the team characters first
        // and the parts after them.
        if (shop.character_filter != 2)
            cada([&](const GoodsItem& g) {
                if ((g.slot == "blue" || g.slot == "red") && (shop.team_filter < 0 || g.team == shop.team_filter))
                    colhidos.push_back(entry_from_item(ctx, g, 'c'));
            });
        if (shop.character_filter != 1)
            cada([&](const GoodsItem& g) {
                if (um_de(g.slot, kPecasDePersonagem)) colhidos.push_back(entry_from_item(ctx, g, 'p'));
            });
    } else if (aba == "item") {
        cada([&](const GoodsItem& g) {
            if (g.slot == "item" && (shop.item_group == 0 || shop.item_group == 1))
                colhidos.push_back(entry_from_item(ctx, g, 'i'));
            else if (g.slot == "namecard" && (shop.item_group == 0 || shop.item_group == 2))
                colhidos.push_back(entry_from_item(ctx, g, 'n'));
        });
    } else if (aba == "acc") {
        // Accessories take kind 'p' like outfit parts, so the check for unnamed parts further down
        // applies to them as well.
        cada([&](const GoodsItem& g) {
            if (um_de(g.slot, kAcessorios)) colhidos.push_back(entry_from_item(ctx, g, 'p'));
        });
    } else if (aba == "set") {
        // Empty sets are skipped here because entrada_de_conjunto reads the first item without
        // checking.
        for (const shop_catalog::GoodsSet& s : cat.sets)
            if (!s.items.empty()) colhidos.push_back(entrada_de_conjunto(ctx, s));
    }

    std::vector<ShopEntry> lista;
    // Holds positions rather than pointers, since lista may reallocate as it grows.
    std::unordered_map<std::string, std::size_t> por_chave;
    for (ShopEntry& e : colhidos) {
        if (e.kind == 'i') {
            // Tests the last three digits of the id: 5012 leaves 12 and is dropped, 5013 leaves 13
            // and stays. Only kind 'i' is tested.
            const std::int64_t resto = e.item_id % 1000;
            if (resto == 11 || resto == 12 || resto == 34) continue;
        }
        // Drops parts with no real name, either empty or just the id written as text, such as
        // "7001" for item 7001.
        if (e.kind == 'p' && (e.name.empty() || e.name == fmt::format("{}", e.item_id))) continue;
        ordenar_por_dias(e.rows);
        std::string chave = entry_key(e);
        if (auto it = por_chave.find(chave); it != por_chave.end()) {
            ShopEntry& antes = lista[it->second];
            antes.rows.insert(antes.rows.end(), e.rows.begin(), e.rows.end());
            // Sorting before the cut decides which options survive: 1, 7 and 30 days merged with 3
            // days and permanent become 1, 3, 7 and 30, so the permanent one is the first to go.
            ordenar_por_dias(antes.rows);
            if (antes.rows.size() > 4) antes.rows.resize(4);
            // The merged entry moves to the id the player owns. Once one owned id is found, later
            // duplicates no longer replace it.
            if (e.owned && !antes.owned) {
                antes.item_id = e.item_id;
                antes.owned = true;
            }
            continue;
        }
        // The size is read before push_back, so it is the index the new entry is about to take.
        por_chave.emplace(std::move(chave), lista.size());
        lista.push_back(std::move(e));
    }
    // Ranks a highest mark of 1 first, 2 second and everything else last, including 0 and marks
    // above 2. The stable sort keeps the collected order inside each rank.
    const auto ordem = [](const ShopEntry& e) {
        const std::int64_t m = marca_maior(&e);
        return m == 1 ? 0 : m == 2 ? 1 : 2;
    };
    std::stable_sort(lista.begin(), lista.end(), [&](const ShopEntry& a, const ShopEntry& b) { return ordem(a) < ordem(b); });
    return lista;
}

// The pointer refers into the given list, so it holds only while that list lives and is not
// changed. A key that is no longer present, for example after a filter change, falls back to the
// first entry.
const ShopEntry* effective_selection(const ShopScreen& shop, const std::vector<ShopEntry>& list) {
    if (list.empty()) return nullptr;
    if (!shop.selected_key.empty())
        for (const ShopEntry& e : list)
            if (entry_key(e) == shop.selected_key) return &e;
    return &list.front();
}

void show_item_image(UiFrame& frame, ScreenContext& ctx, std::string_view widget, const ShopEntry* entry) {
    if (!entry) return;
    std::string caminho = caminho_da_imagem(*entry);
    frame.set_image(widget, caminho);
    // The path is moved away only here, after set_image has read it.
    ctx.image_requests.push_back(std::move(caminho));
}

void sale_badge(UiFrame& frame, std::string_view widget, const ShopEntry* entry) {
    // A null entry gives 0, so the badge of an empty cell is hidden without a separate check. A
    // mark of 3 shows "NEW" with the class "c mark3".
    const std::int64_t m = marca_maior(entry);
    frame.set_flag(widget, m > 0 ? 1 : 0);
    if (m > 0) frame.set_text_owned(widget, m == 2 ? "HOT" : "NEW", fmt::format("c mark{}", m));
}

void price_rows(std::uint64_t choice, const ScreenContext& ctx, UiFrame& frame, std::string_view prefix,
                std::string_view symbol_prefix, bool sale_text, const std::vector<PriceRow>& rows) {
    const std::uint64_t n = rows.size();
    // Clamps the choice to the last option: choice 5 with three rows becomes 2. The test for zero
    // is needed because n - 1 on an unsigned 0 would wrap to a huge number.
    const std::uint64_t c = n == 0 ? 0 : std::min(choice, n - 1);
    // Runs over all four rows even when fewer options exist, so that the unused ones are switched
    // off and their texts blanked.
    for (std::uint64_t i = 0; i < 4; ++i) {
        const std::string_view suf = kSufixos[i];
        const bool existe = i < n;
        const PriceRow* r = existe ? &rows[i] : nullptr;
        const std::string radio = fmt::format("{}GoodsRadio{}", prefix, suf);
        frame.set_flag(radio, existe ? 1 : 0);
        frame.set_text(fmt::format("{}GoodsDayValue{}", prefix, suf), "", "");
        frame.set_text_owned(fmt::format("{}GoodsDayStatic{}", prefix, suf),
                             r && !sale_text ? shop_catalog::days_label(r->days) : std::string(), "");
        frame.set_text_owned(fmt::format("{}GoodsPointValue{}", prefix, suf),
                             r ? fmt::format("{}", r->gold > 0 ? r->gold : r->cash) : std::string(), "ra");
        frame.set_text(fmt::format("{}GoodsPointStatic{}", prefix, suf), !r ? "" : r->gold > 0 ? "GOLD" : "CASH", "");
        if (sale_text)
            frame.set_text_owned(fmt::format("{}GoodsSaleText{}", prefix, suf),
                                 r ? shop_catalog::days_label(r->days) : std::string(), "");
        frame.set_flag(fmt::format("{}GoodsCashSymbol{}", symbol_prefix, suf), 0);
        // Keeps a single radio of the group checked: the chosen one is inserted and any check left
        // on the others is removed.
        if (i == c)
            frame.overrides.checked.insert(radio);
        else if (auto it = frame.overrides.checked.find(radio); it != frame.overrides.checked.end())
            frame.overrides.checked.erase(it);
        if (existe) frame.overrides.clickable.insert(radio);
    }
    // With no rows this falls to gold and a price of 0, so the remaining amount equals the gold
    // balance.
    const bool em_cash = c < n && rows[c].gold == 0;
    const std::int64_t saldo = em_cash ? ctx.cash_balance() : ctx.gold_balance();
    const std::int64_t preco = c < n ? (rows[c].gold > 0 ? rows[c].gold : rows[c].cash) : 0;
    frame.set_text(fmt::format("{}GoodsHavePointStatic", prefix), em_cash ? "CASH:" : "GOLD:", "ra");
    frame.set_text_owned(fmt::format("{}GoodsHavePointValue", prefix), fmt::format("{}", saldo), "ra");
    frame.set_text(fmt::format("{}GoodsRemainPointStatic", prefix), "Restante:", "ra");
    frame.set_text_owned(fmt::format("{}GoodsRemainPointValue", prefix), diferenca(saldo, preco),
                         saldo < preco ? "ra r" : "ra");
    frame.set_flag(fmt::format("{}GoodsHaveCashSymbol", symbol_prefix), 0);
    frame.set_flag(fmt::format("{}GoodsRemainCashSymbol", symbol_prefix), 0);
}

// Fills a local frame and hands only its overrides to the popup. Nothing is sent or charged here;
// the context changes through the popup and one image request.
void open_purchase_dialog(ScreenContext& ctx, const ShopEntry& e, const PriceRow& r) {
    UiFrame f;
    const bool ouro = r.gold != 0;
    const std::string_view moeda = ouro ? "GOLD" : "CASH";
    const std::int64_t saldo = ouro ? ctx.gold_balance() : ctx.cash_balance();
    const std::int64_t preco = r.gold > 0 ? r.gold : r.cash;
    f.set_text("shopBuyCaption", "Confirmar", "c");
    // Only weapons use the weapon panel; characters, parts, items, namecards and sets all share
    // the character one.
    f.set_flag("shopBuyWeaponInfo", e.kind == 'w' ? 1 : 0);
    f.set_flag("shopBuyCharacterInfo", e.kind == 'w' ? 0 : 1);
    f.set_flag("shopBuyItemInfo", 0);
    const std::string caminho = caminho_da_imagem(e);
    ctx.image_requests.push_back(caminho);
    if (e.kind == 'w') {
        f.set_text_owned("shopBuyWeaponValue", e.name, "");
        f.set_text_owned("shopBuyWeaponKey", e.category, "sm");
        f.set_image("shopBuyWeaponDummy", caminho);
        for (std::string_view w : {"shopBuyWeaponExtension", "shopBuyWeaponUsed", "shopBuyWeaponFilter"}) f.set_flag(w, 0);
    } else {
        f.set_text_owned("shopBuyCharacterValue", e.name, "c");
        f.set_image("shopBuyCharacterDummy", caminho);
        f.set_flag("shopBuyCharacterUsed", 0);
    }
    f.set_text("shopBuyUseSaleText", "Dia :", "");
    f.set_text_owned("shopBuyPointValue", fmt::format("{}   {} {}", shop_catalog::days_label(r.days), preco, moeda), "ra");
    f.set_text("shopBuyPointStatic1", "", "");
    f.set_text_owned("shopBuyHavePointStatic", fmt::format("{} atual :", ouro ? "Gold" : "Cash"), "");
    f.set_text_owned("shopBuyHavePointValue", fmt::format("{}", saldo), "ra");
    f.set_text_owned("shopBuyPointStatic2", fmt::format(" {}", moeda), "");
    f.set_text("shopBuyRemainPointStatic", "Restante :", "");
    f.set_text_owned("shopBuyRemainPointValue", diferenca(saldo, preco), saldo < preco ? "ra r" : "ra");
    f.set_text_owned("shopBuyPointStatic3", fmt::format(" {}", moeda), "");
    for (std::string_view w : {"shopBuyCashSymbol", "shopBuyHaveCashSymbol", "shopBuyRemainCashSymbol", "shopBuyCashOk",
                               "shopBuyCashCancel", "shopBuyCashCharge", "shopBuyCashChargeMark",
                               "shopBuyCashChargeStatic"})
        f.set_flag(w, 0);
    // The caption belongs to the button's label key, while the click below is registered on the
    // button's own id.
    f.set_text(gui::label_key("shopBuyOk"), "Confirmar", "c lbl");
    f.set_text(gui::label_key("shopBuyCancel"), "Cancelar", "c lbl");
    f.overrides.clickable.insert("shopBuyOk");
    f.overrides.clickable.insert("shopBuyCancel");
    // Must stay last, as it moves the overrides out of the frame that the lines above fill.
    ctx.popup = Popup{"shopBuyPopup", std::move(f.overrides), "buy", "shopBuyOk", "shopBuyCancel"};
}

bool is_primary_weapon(const ScreenContext& ctx, const ShopChoice& p) {
    if (p.entry.kind != 'w') return false;
    // The entry doesn't carry its slot, so the item is looked up again; an id missing from the
    // catalogue counts as not primary.
    const GoodsItem* g = ctx.catalogue.get(p.entry.item_id);
    return g && g->slot == "1";
}

}  // namespace telas::loja
