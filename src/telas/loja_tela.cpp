// The shop screen: its actions, the purchase flow and its replies, and the frame it draws on
// the layout "ready_stepshop".
#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sessao/partida.hpp"
#include "telas/inventario.hpp"
#include "telas/loja.hpp"
#include "telas/telas_interno.hpp"

namespace telas {

namespace {

using shop_catalog::PriceRow;

// Turns widget ids into shop state and requests, and that state into a frame. Clicks change the
// tab, filters, scroll and selection, and draw rebuilds the same goods list from those fields, so
// a clicked cell maps back to the entry shown in it. A purchase starts by storing a candidate,
// goes out once its popup is confirmed, and is then kept as purchased while pending_request waits
// for the matching account reply. That reply decides the next popup: an error, stored days to
// activate, or a question about equipping. The order in these tables matters, because an id's
// position becomes the stored tab or filter number.
constexpr std::array<std::string_view, 5> kBotoesDeAba{"shopWeaponTab", "shopCharaTab", "shopItemTab", "shopSetTab",
                                                       "shopAccTab"};
constexpr std::array<std::string_view, 6> kFiltrosDeArma{"shopAllWeapon",      "shopPrimaryWeapon",
                                                         "shopSecondaryWeapon", "shopMeleeWeapon",
                                                         "shopThrowingWeapon", "shopItemWeapon"};
constexpr std::array<std::string_view, 3> kFiltrosDePersonagem{"shopAllCharacter", "shopTypeCharacter",
                                                               "shopHairCharacter"};
constexpr std::array<std::string_view, 3> kGrupos{"shopItemAllGroup", "shopItemExpendableGroup",
                                                  "shopItemMaintenanceGroup"};

// Linear search that gives the zero-based position of id, or nothing when it is absent. on_action
// stores the result directly as a tab or filter number: "shopItemTab" is third in kBotoesDeAba, so
// it gives tab 2. Reordering a table therefore changes what the comparisons with s.tab mean.
template <std::size_t N>
std::optional<std::size_t> posicao(std::string_view id, const std::array<std::string_view, N>& lista) {
    for (std::size_t i = 0; i < N; ++i)
        if (lista[i] == id) return i;
    return std::nullopt;
}

using telas::interno::marcar_um;

using telas::interno::rotulo;

// Decimal digits with an optional leading "+": a grid cell or option number.
std::optional<std::uint64_t> numero_de_celula(std::string_view s) { return lib::parse_u64(s); }

// A signed decimal, 0 for anything else (a lone sign, an overflow, another character).
std::int64_t passos(std::string_view s) { return lib::parse_i64(s).value_or(0); }

using telas::interno::somar_sem_negativo;

// Division rounded up: 7 entries in 2 columns give 3 + 1 = 4 rows. Testing the remainder avoids
// the overflow that adding colunas - 1 first could cause. colunas must not be 0.
std::uint64_t total_de_linhas(std::uint64_t n, std::uint64_t colunas) { return n / colunas + (n % colunas ? 1 : 0); }

// Position of the scroll bar from 0 to 1, where 1 is the last page. With 10 rows, 4 of them
// visible, a scroll of 3 gives 3 / 6 = 0.5.
float fracao_de_rolagem(std::uint64_t scroll, std::uint64_t n, std::uint64_t tab) {
    const std::uint64_t total = total_de_linhas(n, loja::columns(tab));
    const std::uint64_t visiveis = loja::visible_rows(tab);
    // A list that fits has nothing to scroll. Returning here also keeps the unsigned subtraction
    // below from wrapping and the divisor from being 0.
    if (total <= visiveis) return 0;
    return static_cast<float>(static_cast<double>(scroll) / static_cast<double>(total - visiveis));
}

// The chosen price option, held to the last row, since row_choice can outlive the item it was
// picked for: choice 3 on an item with two rows gives row 1. The entry must have at least one row;
// with none, size() - 1 wraps and the index runs off the end, so callers test for empty rows
// first.
const PriceRow& linha_escolhida(const ShopEntry& e, std::uint64_t escolha) {
    return e.rows[std::min<std::uint64_t>(escolha, e.rows.size() - 1)];
}

// Gold takes precedence: a row with a positive gold price is priced in gold, and its cash price
// counts only otherwise.
std::int64_t preco_de(const PriceRow& r) { return r.gold > 0 ? r.gold : r.cash; }

// The grid cells of the current panel, with the page's entries.
void celulas(ShopScreen& s, ScreenContext& ctx, UiFrame& f, std::span<const ShopEntry* const> pagina,
             const std::string& selecao) {
    // Runs over the whole grid, not just the page, so cells past the last entry have their texts
    // blanked and their marks switched off.
    for (std::size_t c = 0; c < loja::kCelulas; ++c) {
        const ShopEntry* e = c < pagina.size() ? pagina[c] : nullptr;
        // Widget names count from 1 while the page counts from 0: the first entry goes to
        // "shopWeaponSlot1". on_action takes that 1 off again.
        const std::size_t i = c + 1;
        const auto nome = [&](std::string_view base) { return fmt::format("{}{}", base, i); };
        // A set shows the word "Pacote" in place of a remaining time, which is looked up by item
        // id for the other kinds.
        const std::string termo =
            e ? (e->kind == 's' ? std::string("Pacote")
                                              : shop_catalog::remaining_label(ctx.account, e->item_id, true, ctx.now))
              : std::string();
        const std::string_view estilo_termo = e && !e->owned ? "g" : "";
        // An empty cell gets no click target. The highlight compares entry keys rather than
        // positions, so it stays with the entry while the list scrolls.
        const auto clicavel = [&](std::string_view base) {
            if (!e) return;
            const std::string w = nome(base);
            f.overrides.clickable.insert(w);
            if (loja::entry_key(*e) == selecao) f.overrides.highlighted.insert(w);
        };
        // Three families of cell widgets serve five tabs: weapons on tab 0, characters on 1 and 4,
        // items on 2 and 3. The flags draw sets for the three panels follow the same split, so a
        // change to one has to be made in the other.
        if (s.tab == 0) {
            f.set_text_owned(nome("shopWeaponSlotValue"), e ? e->name : std::string(), "");
            f.set_text_owned(nome("shopWeaponSlotKey"), e ? e->category : std::string(), "wrap");
            f.set_text_owned(nome("shopWeaponSlotTerm"), termo, e ? estilo_termo : "");
            f.set_text(nome("shopWeaponSlotPurchase"), "", "");
            loja::show_item_image(f, ctx, nome("shopWeaponSlotDummy"), e);
            for (std::string_view w : {"Used", "Filter", "Extension", "DurabilityBar", "DurabilityGauge"})
                f.set_flag(fmt::format("shopWeaponSlot{}{}", w, i), 0);
            if (e)
                loja::sale_badge(f, nome("shopWeaponSlotSaleMark"), e);
            else
                f.set_flag(nome("shopWeaponSlotSaleMark"), 0);
            // One option with a gold price is enough for the gold label, so an item sold for both
            // currencies reads "Point item".
            const bool ouro = e && std::any_of(e->rows.begin(), e->rows.end(), [](const PriceRow& r) { return r.gold > 0; });
            f.set_text(nome("shopWeaponFirstSaleText"), !e ? "" : ouro ? "Point item" : "Cash item", "ra");
            f.set_flag(nome("shopWeaponSecondSaleText"), 0);
            clicavel("shopWeaponSlot");
        } else if (s.tab == 1 || s.tab == 4) {
            f.set_text_owned(nome("shopCharacterValue"), e ? e->name : std::string(), "c");
            f.set_text_owned(nome("shopCharacterTerm"), termo, e ? estilo_termo : "");
            loja::show_item_image(f, ctx, nome("shopCharacterDummy"), e);
            f.set_flag(nome("shopCharacterUsed"), 0);
            f.set_flag(nome("shopCharacterFilter"), 0);
            if (e)
                loja::sale_badge(f, nome("shopCharacterSaleMark"), e);
            else
                f.set_flag(nome("shopCharacterSaleMark"), 0);
            f.set_flag(nome("shopCharaFirstSaleText"), 0);
            f.set_flag(nome("shopCharaSecondSaleText"), 0);
            clicavel("shopCharacterSlot");
        } else {
            f.set_text_owned(nome("shopItemValue"), e ? e->name : std::string(), "c");
            f.set_text_owned(nome("shopItemTerm"), termo, e ? estilo_termo : "");
            loja::show_item_image(f, ctx, nome("shopItemDummy"), e);
            f.set_flag(nome("shopItemFirstSaleText"), 0);
            f.set_flag(nome("shopItemSecondSaleText"), 0);
            // Tab 3 shares these cells, and entries of kind 's' get their sale mark switched off
            // instead of a badge.
            if (e && e->kind != 's')
                loja::sale_badge(f, nome("shopItemSaleMark"), e);
            else
                f.set_flag(nome("shopItemSaleMark"), 0);
            clicavel("shopItemSlot");
        }
    }
}

// Makes a scroll bar usable: its position, its three clickable parts and the region that takes
// scrolling. The part numbers have to agree with the '#' branch of on_action, which turns 1, 3 and
// 4 into row steps.
void barra_de_rolagem(UiFrame& f, std::string_view lista, std::string_view regiao, float fracao) {
    f.overrides.scroll_fractions.insert_or_assign(std::string(lista), fracao);
    for (std::string_view parte : {"#1", "#3", "#4"}) f.overrides.clickable.insert(fmt::format("{}{}", lista, parte));
    f.overrides.scroll_regions.insert(std::string(regiao));
}

// The filter marks are set even when nothing is selected; the details, price options and buttons
// need an entry, so the function stops there without one.
void painel_de_armas(ShopScreen& s, ScreenContext& ctx, UiFrame& f, const ShopEntry* sel) {
    marcar_um(f, kFiltrosDeArma, s.weapon_filter);
    if (!sel) return;
    f.set_text_owned("shopWeaponValue", sel->name, "");
    f.set_text_owned("shopWeaponKey", sel->category, "sm");
    f.set_text_owned("shopWeaponInfoTerm", shop_catalog::remaining_label(ctx.account, sel->item_id, true, ctx.now),
                     sel->owned ? "" : "g");
    const bool ouro = std::any_of(sel->rows.begin(), sel->rows.end(), [](const PriceRow& r) { return r.gold > 0; });
    f.set_text("shopWeaponInfoPurchase", ouro ? "Point item" : "Cash item", "");
    loja::show_item_image(f, ctx, "shopWeaponDummy", sel);
    f.set_flag("shopWeaponInfoExtension", 0);
    // The bars need a catalogue item that carries stats; an id the catalogue does not know, or an
    // item without stats, leaves them unset.
    if (const auto* g = ctx.catalogue.get(sel->item_id); g && g->stats)
        inventario::stat_bars(f, "shop", sel->item_id, *g->stats);
    loja::price_rows(s.row_choice, ctx, f, "shopWeapon", "shopWeapon", true, sel->rows);
    for (std::string_view b : {"shopWeaponGoodsBuy", "shopWeaponGoodsGift", "shopWeaponInfoDetail", "shopWeaponInfoPreview"})
        f.overrides.clickable.insert(std::string(b));
}

// Serves tabs 1 and 4. The filter marks and the side selector are set for both, and draw switches
// those widgets off on tab 4.
void painel_de_personagens(ShopScreen& s, ScreenContext& ctx, UiFrame& f, const ShopEntry* sel) {
    marcar_um(f, kFiltrosDePersonagem, s.character_filter);
    const std::string_view lado = s.team_filter == 1   ? partida::NOMES_DOS_LADOS[1]
                                  : s.team_filter == 0 ? partida::NOMES_DOS_LADOS[0]
                                                       : "Todos";
    f.set_text("shopCharacterTypeCombo", lado, "c");
    f.overrides.clickable.insert("shopCharacterTypeButton");
    if (!sel) return;
    f.set_text_owned("shopCharacterInfoValue", sel->name, "c");
    f.set_text("shopCharacterTermKey", "Validade :", "");
    f.set_text_owned("shopCharacterTermValue", shop_catalog::remaining_label(ctx.account, sel->item_id, true, ctx.now),
                     sel->owned ? "" : "g");
    loja::show_item_image(f, ctx, "shopCharacterInfoDummy", sel);
    // The label follows the chosen price option, while the weapon panel looks at the whole list of
    // options. The test for empty rows has to come first, because linha_escolhida needs at least
    // one row.
    const bool cash = !sel->rows.empty() && linha_escolhida(*sel, s.row_choice).gold == 0;
    f.set_text("shopCharacterPointInfoStatic", cash ? "Item CASH" : "Item GOLD", "");
    f.set_flag("shopCharacterBullet1", 1);
    loja::price_rows(s.row_choice, ctx, f, "shopCharacter", "shopChara", false, sel->rows);
    f.set_text_owned("shopCharacterDescription", sel->category, "wrap l");
    f.overrides.line_heights.insert_or_assign("shopCharacterDescription", 14.0f);
    f.overrides.clickable.insert("shopCharacterGoodsBuy");
    f.overrides.clickable.insert("shopCharacterGoodsGift");
}

// Labels and group marks are set before the check for a selection, so the group buttons have their
// texts with an empty list too.
void painel_de_itens(ShopScreen& s, ScreenContext& ctx, UiFrame& f, const ShopEntry* sel) {
    rotulo(f, "shopItemAllGroup", "Ver todos");
    rotulo(f, "shopItemExpendableGroup", "Item");
    rotulo(f, "shopItemMaintenanceGroup", "Namecard");
    // The item panel is shared by tabs 2 and 3, but the group buttons belong to tab 2 alone.
    for (std::string_view g : kGrupos) f.set_flag(g, s.tab == 2 ? 1 : 0);
    marcar_um(f, kGrupos, s.item_group);
    if (!sel) return;
    f.set_text_owned("shopItemInfoValue", sel->name, "c");
    // The category stands in when the entry has no description.
    f.set_text_owned("shopItemDescription", sel->description.empty() ? sel->category : sel->description, "wrap l");
    loja::show_item_image(f, ctx, "shopItemInfoDummy", sel);
    loja::price_rows(s.row_choice, ctx, f, "shopItem", "shopItem", false, sel->rows);
    // The panel has four fixed option lines, suffixed 01 to 04. A line without a row gets an empty
    // text and no cash symbol; a row of 30 days shows "30", and one with days 0 shows "Perm".
    for (std::size_t i = 0; i < 4; ++i) {
        const PriceRow* r = i < sel->rows.size() ? &sel->rows[i] : nullptr;
        const std::string_view suf = std::array<std::string_view, 4>{"01", "02", "03", "04"}[i];
        f.set_text_owned(fmt::format("shopItemGoodsDayValue{}", suf),
                         !r ? std::string() : r->days > 0 ? fmt::format("{}", r->days) : std::string("Perm"), "ra");
        f.set_text(fmt::format("shopItemGoodsDayStatic{}", suf), "", "");
        f.set_flag(fmt::format("shopItemGoodsCashSymbol{}", suf), r && r->gold == 0 ? 1 : 0);
    }
    f.overrides.clickable.insert("shopItemGoodsBuy");
    f.overrides.clickable.insert("shopItemGoodsGift");
}

}  // namespace

// ---- Actions --------------------------------------------------------------------------------

void ShopScreen::on_action(ScreenContext& ctx, std::string_view id) {
    // Rebuilt from the current filters on each action, so the cell arithmetic below works on the
    // order draw uses. Entry pointers taken from it are valid only until this call returns, which
    // is why the purchase state holds copies.
    const std::vector<ShopEntry> lista = loja::goods_list(*this, ctx);
    // Used by the tab and filter changes: a scroll position or key from the old list says nothing
    // about the new one. row_choice is left alone, and linha_escolhida clamps it when it is read.
    const auto limpar = [&] {
        selected_key.clear();
        scroll = 0;
    };
    if (id == "shopLeave") {
        ctx.back = true;
    } else if (auto t = posicao(id, kBotoesDeAba)) {
        // These branches match whole ids; the prefix tests for cells and options come last, after
        // the named buttons.
        tab = *t;
        limpar();
    } else if (auto w = posicao(id, kFiltrosDeArma)) {
        weapon_filter = *w;
        limpar();
    } else if (auto c = posicao(id, kFiltrosDePersonagem)) {
        character_filter = *c;
        limpar();
    } else if (auto g = posicao(id, kGrupos)) {
        item_group = *g;
        limpar();
    } else if (id == "shopCharacterTypeButton") {
        // Cycles -1, 0, 1 and back to -1: no side, first side, second side.
        team_filter = team_filter <= 0 ? team_filter + 1 : -1;
        limpar();
    } else if (id == "shopWeaponGoodsBuy" || id == "shopCharacterGoodsBuy" || id == "shopItemGoodsBuy") {
        // The same function gives draw the entry for the details panel, so the button acts on the
        // item shown there.
        const ShopEntry* e = loja::effective_selection(*this, lista);
        if (!e || e->rows.empty()) return;
        const PriceRow& r = linha_escolhida(*e, row_choice);
        // A null account means nobody is logged in, so the purchase stops before a candidate is
        // stored.
        if (ctx.account.is_null()) {
            ctx.open_popup("Entre com uma conta para comprar.", "Aviso", false, "");
            return;
        }
        // Copies the entry and its price row, since the confirmation arrives in a later call, when
        // lista is gone. The confirmed purchase uses this copy even if the selection or option has
        // changed by then.
        candidate = ShopChoice{*e, r};
        // The last argument names the popup and comes back inside the action id: "buyset" is
        // answered by "popup:buyset:ok" below. Other kinds go through the purchase dialog instead.
        if (e->kind == 's') {
            ctx.open_popup(fmt::format("Comprar {} por {} {}?", e->name, preco_de(r), r.gold == 0 ? "CASH" : "GOLD"),
                           "Aviso", true, "buyset");
        } else {
            loja::open_purchase_dialog(ctx, *e, r);
        }
    } else if (id == "shopWeaponGoodsGift" || id == "shopCharacterGoodsGift" || id == "shopItemGoodsGift") {
        ctx.open_popup("Opção desabilitada.", "Aviso", false, "");
    } else if (id == "shopWeaponInfoDetail") {
        const ShopEntry* e = loja::effective_selection(*this, lista);
        const shop_catalog::GoodsItem* g = e ? ctx.catalogue.get(e->item_id) : nullptr;
        if (!g) return;
        // A slot of exactly one digit opens the weapon details; other items get a plain popup with
        // their name.
        if (g->slot.size() == 1 && g->slot[0] >= '0' && g->slot[0] <= '9')
            inventario::open_weapon_details(ctx, *g);
        else
            ctx.open_popup(g->name, "Informações", false, "");
    } else if (id == "shopWeaponInfoPreview") {
        ctx.show_toast("Visualizar: em breve no Tarvix nativo");
    } else if (id == "popup:buy:ok") {
        // A confirmation without a stored candidate does nothing.
        if (!candidate) return;
        const PriceRow& r = candidate->row;
        // Picks the balance in the currency of the row: a row of 500 gold is held against the gold
        // balance, and one with gold 0 against the cash balance. Falling short ends the purchase
        // before a request is sent.
        const std::int64_t saldo = r.gold != 0 ? ctx.gold_balance() : ctx.cash_balance();
        if (saldo < preco_de(r)) {
            ctx.open_popup("Gold ou Cash insuficiente.", "Falha na compra", false, "");
            return;
        }
        // An owned item is sold again only as more time over a time: never a permanent option,
        // nor anything over an item owned for good.
        if (const ShopEntry& e = candidate->entry; e.owned) {
            const std::optional<std::int64_t> expiry = shop_catalog::owned_expiry(ctx.account, e.item_id);
            // Zero stands for permanent in both values: days 0 is the permanent option and expiry
            // 0 an item owned for good. A timed option passes when the expiry is another value or
            // is not known.
            if (r.days == 0 || (expiry && *expiry == 0)) {
                ctx.open_popup("Falha na compra do item devido a problemas de rede.", "Falha na compra", false, "");
                return;
            }
        }
        // The request carries the goods id and the currency, not the price. Its number is kept so
        // that on_server_message can tell this reply from other account messages.
        pending_request = ctx.send_request(
            lib::Json{{"t", "buy"}, {"goods", r.goods_id}, {"cash", r.gold == 0}});
        // Remembers what was bought for the popups after the reply, since a new candidate may
        // replace the old one meanwhile.
        purchased = *candidate;
    } else if (id == "popup:buyset:ok") {
        if (!candidate) return;
        // A set is named by its set key, where a single item uses the goods id of its row.
        pending_request = ctx.send_request(
            lib::Json{{"t", "buyset"}, {"set", candidate->entry.set_key}, {"cash", candidate->row.gold == 0}});
        purchased = *candidate;
    } else if (id == "popup:stash:ok") {
        if (!purchased) return;
        // Recording this request sends its reply through on_server_message as well. When no stored
        // days remain by then, the flow moves on to the question about equipping.
        pending_request =
            ctx.send_request(lib::Json{{"t", "activate"}, {"item", fmt::format("{}", purchased->entry.item_id)}});
    } else if (id == "popup:eq:ok") {
        if (!purchased) return;
        // The request number is not stored here, so the reply to equipping does not open another
        // purchase popup.
        ctx.send_request(lib::Json{{"t", "equip"}, {"item", fmt::format("{}", purchased->entry.item_id)}});
    } else if (id == "popup:eq:no") {
        // Declining still ends with a message; a primary weapon gets its own text pointing to the
        // inventory.
        if (purchased && loja::is_primary_weapon(ctx, *purchased))
            ctx.open_popup("Confira os itens adquiridos no inventário \nNão é possível substituir a arma\n"
                           "pois ainda não foi equipada.",
                           "Confirmar", false, "");
        else
            ctx.open_popup("O item foi comprado com sucesso.", "Confirmar", false, "");
    } else if (const auto cerquilha = id.find('#'); cerquilha != std::string_view::npos) {
        // Scroll bar parts arrive as the list name, '#' and one digit. Part 1 moves two rows
        // forward, 3 one row back and 4 one row forward; other digits move nothing. The upper
        // limit is applied in draw, not here.
        const std::string_view depois = id.substr(cerquilha + 1);
        if (depois.size() != 1) return;
        const std::int64_t delta = depois == "1" ? 2 : depois == "3" ? -1 : depois == "4" ? 1 : 0;
        scroll = somar_sem_negativo(scroll, delta);
    } else if (id.starts_with("scroll:")) {
        // Takes the signed step after the last colon. The region name before it is not looked at,
        // because a single goods list is on screen at a time.
        scroll = somar_sem_negativo(scroll, passos(id.substr(id.rfind(':') + 1)));
    } else {
        struct Grade {
            std::string_view prefixo;
            std::uint64_t colunas;
        };
        // The column counts have to match what loja::columns gives for the tab, because draw
        // starts the page at scroll times that number. A mismatch would select another entry than
        // the one clicked.
        for (const Grade g : {Grade{"shopWeaponSlot", 2}, Grade{"shopCharacterSlot", 3}, Grade{"shopItemSlot", 3}}) {
            if (!id.starts_with(g.prefixo)) continue;
            const auto n = numero_de_celula(id.substr(g.prefixo.size()));
            // Only the grid's own cells: a cell 0 would reach back into the page before.
            if (!n || *n < 1 || *n > loja::kCelulas) return;
            // scroll counts rows and cells count from 1: scroll 2 with 3 columns and cell 4 gives
            // 2 * 3 + 4 - 1 = 9, the tenth entry.
            const std::uint64_t indice = scroll * g.colunas + *n - 1;
            // A cell past the end of the list leaves the selection as it is. Picking an entry goes
            // back to its first price option.
            if (indice < lista.size()) {
                selected_key = loja::entry_key(lista[indice]);
                row_choice = 0;
            }
            return;
        }
        for (std::string_view prefixo : {"shopWeaponGoodsRadio", "shopCharacterGoodsRadio", "shopItemGoodsRadio"}) {
            if (!id.starts_with(prefixo)) continue;
            // Option widgets count from 1 and rows from 0, so "shopItemGoodsRadio2" stores 1. The
            // number is not checked against the item here; linha_escolhida holds it to the last
            // row.
            if (const auto n = numero_de_celula(id.substr(prefixo.size()))) row_choice = *n - 1;
            return;
        }
    }
}

// Last step of a successful purchase, chosen by the kind of the entry. Both questions use the name
// "eq", so one pair of branches in on_action takes the answers. Other kinds just get the success
// message.
void ShopScreen::ask_after_purchase(ScreenContext& ctx) {
    if (!purchased) return;
    switch (purchased->entry.kind) {
        case 'c':
            ctx.open_popup("Deseja trocar agora?", "Aviso", true, "eq");
            break;
        case 'p':
        case 'n':
        case 'w':
            ctx.open_popup("Deseja equipar agora?", "Aviso", true, "eq");
            break;
        default:
            ctx.open_popup("O item foi comprado com sucesso.", "Confirmar", false, "");
            break;
    }
}

void ShopScreen::on_server_message(ScreenContext& ctx, const lib::Json& message) {
    // 0 in pending_request means that nothing is awaited, so account updates outside a purchase
    // pass without a popup.
    if (!message.is_object() || lib::json_str(message, "t") != "acct" || pending_request == 0) return;
    const lib::Json* req = lib::member(message, "req");
    if (!req || !req->is_number_integer()) return;
    // Negative numbers are turned away before the unsigned read below, where -1 would turn into a
    // huge request number.
    if (!req->is_number_unsigned() && req->get<std::int64_t>() < 0) return;
    if (req->get<std::uint64_t>() != pending_request) return;
    // Cleared before the outcome is looked at, so a repeated reply is ignored and a failure does
    // not leave the screen waiting.
    pending_request = 0;
    // Failure is a non-empty string in "err"; a missing, empty or non-string value counts as
    // success.
    if (const lib::Json* err = lib::member(message, "err"); err && err->is_string() && !err->get_ref<const std::string&>().empty()) {
        ctx.open_popup(err->get<std::string>(), "Falha na compra", false, "");
        return;
    }
    if (!purchased) return;
    const ShopEntry& e = purchased->entry;
    const PriceRow& r = purchased->row;
    // A set ends here, without the questions about stored days or equipping, which concern a
    // single item id.
    if (e.kind == 's') {
        ctx.open_popup("Compra concluída.", "Aviso", false, "");
        return;
    }
    const std::int64_t guardados = shop_catalog::pending_days(ctx.account, e.item_id);
    // A timed option whose item has days stored in the account leads to the offer to activate
    // them. A permanent option, or no stored days, goes straight to the question about equipping.
    if (r.days > 0 && guardados > 0) {
        ctx.open_popup(fmt::format("Comprado! {} ({}) foi GUARDADO no inventário.\nVocê tem {} dia(s) guardados.\n\n"
                                   "Ativar agora?",
                                   e.name, shop_catalog::days_label(r.days), guardados),
                       "Aviso", true, "stash");
        return;
    }
    ask_after_purchase(ctx);
}

// Starts the screen afresh. Clearing pending_request means a reply to a purchase from an earlier
// visit opens no popup, and -1 shows the goods of both sides.
void ShopScreen::on_enter(ScreenContext&) {
    selected_key.clear();
    candidate.reset();
    purchased.reset();
    tab = weapon_filter = scroll = character_filter = row_choice = item_group = pending_request = 0;
    team_filter = -1;
}

// ---- Drawing --------------------------------------------------------------------------------

void ShopScreen::draw(ScreenContext& ctx, UiFrame& f) {
    f.layouts = {"ready_root", "ready_stepshop"};
    f.menu_bar_mode = 0;
    if (team_filter == 0 && selected_key.empty() && tab == 0 && character_filter == 0 && scroll == 0) team_filter = -1;

    const std::vector<ShopEntry> lista = loja::goods_list(*this, ctx);
    // Points into lista or is null, so the list has to stay alive and unchanged until the panels
    // are drawn.
    const ShopEntry* sel = loja::effective_selection(*this, lista);

    f.set_text("shopWinCaption", "Loja", "c");
    rotulo(f, "shopAllWeapon", "Ver todos");
    rotulo(f, "shopPrimaryWeapon", "Arma primária");
    rotulo(f, "shopSecondaryWeapon", "Arma \nSecundária");
    rotulo(f, "shopMeleeWeapon", "Arma branca");
    rotulo(f, "shopThrowingWeapon", "Granada");
    rotulo(f, "shopItemWeapon", "Arma especial");
    rotulo(f, "shopAllCharacter", "Ver todos");
    rotulo(f, "shopTypeCharacter", "Personagem");
    rotulo(f, "shopHairCharacter", "Cabeça");
    rotulo(f, "shopWeaponInfoDetail", "Detalhes");
    rotulo(f, "shopWeaponInfoPreview", "Visualizar");
    for (std::string_view b : {"shopWeaponGoodsBuy", "shopCharacterGoodsBuy", "shopItemGoodsBuy"}) rotulo(f, b, "Comprar");
    for (std::string_view b : {"shopWeaponGoodsGift", "shopCharacterGoodsGift", "shopItemGoodsGift"})
        rotulo(f, b, "Presente");

    f.set_flag("shopWeaponRepairFrame", 0);
    f.set_flag("shopCashCharge", 0);
    for (std::string_view p : {"shopWeaponRepair", "shopWeaponGoodsCombo", "shopWeaponDoRepair", "shopWeaponPriceType"})
        f.overrides.hidden_prefixes.emplace_back(p);

    marcar_um(f, kBotoesDeAba, tab);
    f.overrides.clickable.insert("shopLeave");

    // The five tabs share three panels: tab 4 uses the character panel and tab 3 the item panel,
    // while the layout's own set panel stays off.
    f.set_flag("shopWeapon", tab == 0 ? 1 : 0);
    f.set_flag("shopCharacter", tab == 1 || tab == 4 ? 1 : 0);
    f.set_flag("shopItem", tab == 2 || tab == 3 ? 1 : 0);
    f.set_flag("shopSet", 0);
    // Accessories borrow the character panel but not its filters, so those widgets are switched
    // off on tab 4.
    for (std::string_view w : {"shopAllCharacter", "shopTypeCharacter", "shopHairCharacter", "shopCharacterTypeCombo",
                               "shopCharacterTypeButton"})
        f.set_flag(w, tab == 4 ? 0 : 1);

    const bool acessorios = tab == 4;
    // The accessories tab is drawn by hand as picture, text and click area. The three share one
    // rectangle and must move together. The picture holds both states, one half for the active tab
    // and the other for the inactive one.
    f.items.emplace_back(ItemImage{"skin/shop_tab_blank",
                                   acessorios ? std::array<float, 4>{0, 0.5f, 1, 1} : std::array<float, 4>{0, 0, 1, 0.5f},
                                   884, 76, 99, 28});
    f.add_text("Acessórios", acessorios ? "c w" : "c dim", 884, 76, 99, 28);
    // The click carries the fifth id of kBotoesDeAba, so on_action handles it like the other tabs
    // and sets tab 4.
    f.items.emplace_back(ItemClick{"shopAccTab", 884, 76, 99, 28});

    // Paging: the stored scroll is held to the last page.
    const std::uint64_t colunas = loja::columns(tab);
    const std::uint64_t total = total_de_linhas(lista.size(), colunas);
    // 25 entries in 3 columns make 9 rows; with 4 visible, the last start row is 5. The comparison
    // guards the unsigned subtraction when the list is shorter than the view.
    const std::uint64_t ultima = total > loja::visible_rows(tab) ? total - loja::visible_rows(tab) : 0;
    // Written back to the field, so the next click computes its index from the scroll actually
    // drawn.
    scroll = std::min(scroll, ultima);
    std::vector<const ShopEntry*> pagina;
    // Fills the page from the first visible row and stops at the end of the list or when the grid
    // is full, so a last page may be shorter.
    for (std::uint64_t i = scroll * colunas; i < lista.size() && pagina.size() < loja::kCelulas; ++i) {
        pagina.push_back(&lista[i]);
        // Pictures are requested just for the entries on the page. Kind 'n' has its own folder,
        // named by item id.
        ctx.image_requests.push_back(lista[i].kind == 'n' ? fmt::format("/rml/namecards/{}.png", lista[i].item_id)
                                                          : item_image_path(lista[i].item_id));
    }
    const std::string selecao = sel ? loja::entry_key(*sel) : std::string();
    celulas(*this, ctx, f, pagina, selecao);
    const float fracao = fracao_de_rolagem(scroll, lista.size(), tab);
    if (tab == 0) {
        painel_de_armas(*this, ctx, f, sel);
        barra_de_rolagem(f, "shopWeaponScrollList", "shopWeaponFrame", fracao);
    } else if (tab == 1 || tab == 4) {
        painel_de_personagens(*this, ctx, f, sel);
        barra_de_rolagem(f, "shopCharacterScrollList", "shopCharacterFrame1", fracao);
    } else {
        painel_de_itens(*this, ctx, f, sel);
        barra_de_rolagem(f, "shopItemScrollList", "shopItemFrame1", fracao);
    }
}

}  // namespace telas
