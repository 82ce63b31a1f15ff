// The inventory screen: tabs, filters, the three grids with their detail panels, the equipment
// panel, and the equip, remove and activate requests with their confirmations and refusals.
#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sessao/partida.hpp"
#include "telas/inventario.hpp"
#include "telas/telas_interno.hpp"

namespace telas {

namespace {

using shop_catalog::GoodsItem;
using inventario::ItemRefs;

// Runs the inventory: on_action changes a few numbers on the screen object or sends requests, and
// draw rebuilds the widgets from those numbers, the catalogue and the account. Equipped and stored
// state is not copied, so a changed account shows at the next draw. Clicks and drawing build their
// lists with the same functions and must use the same column count and row, or a slot would select
// another item than the one shown. The three grids share one scroll row, clamped while drawing.
// Requests that need consent pass through a popup, with last_item carrying the id from question to
// answer.
struct Botao {
    std::string_view id;
    // The screen field the button writes `valor` to; null marks the leave button, which has no
    // field to set.
    std::uint64_t InventoryScreen::*campo;
    std::uint64_t valor;
    bool limpa_personagem;
};

// The position in each of these four tables is the filter, group or tab value that draw hands to
// marcar_um, so the order must agree with the values in kBotoes.
constexpr std::array<std::string_view, 6> kInventarioFiltrosDeArma{"ivAllWeapon",      "ivPrimaryWeapon",  "ivSecondaryWeapon",
                                                         "ivMeleeWeapon",    "ivThrowingWeapon", "ivItemWeapon"};
constexpr std::array<std::string_view, 4> kInventarioFiltrosDePersonagem{"ivAllCharacter", "ivTypeCharacter", "ivHeadCharacter",
                                                               "ivBeretCharacter"};
constexpr std::array<std::string_view, 3> kInventarioGrupos{"ivItemGroupAll", "ivItemGroupExpendable", "ivItemGroupMaintenance"};
constexpr std::array<std::string_view, 3> kAbas{"ivInvenWeaponTab", "ivInvenCharaTab", "ivInvenItemTab"};

using telas::interno::somar_sem_negativo;

// The screen keeps item ids in unsigned words; an id is signed (a catalogue may list a
// negative one), so the word gives back the id it was made from.
std::int64_t como_id(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// The entry a slot click names: row `scroll` of `colunas` columns, slot n (1-based); none for
// slot 0 or an index past the list.
const GoodsItem* da_grade(const ItemRefs& l, std::uint64_t scroll, std::uint64_t colunas, std::uint64_t n) {
    // on_action sets no upper limit on the scroll row, so the product could wrap for a huge one;
    // this test rejects it first. It also keeps slot 0 from making `n - 1` wrap.
    if (n == 0 || scroll > (std::numeric_limits<std::uint64_t>::max() - n) / colunas) return nullptr;
    // Row 2 of a 3-column grid, slot 4: 2 * 3 + 4 - 1 = 9, the tenth entry.
    const std::uint64_t i = scroll * colunas + n - 1;
    return i < l.size() ? &l[i].get() : nullptr;
}

using telas::interno::rotulo;

using telas::interno::marcar_um;

// Pairs the widget's image with a request for the same path. The request comes last because it
// moves the string away.
void imagem(UiFrame& f, ScreenContext& ctx, std::string_view widget, std::int64_t id) {
    std::string caminho = item_image_path(id);
    f.set_image(widget, caminho);
    ctx.image_requests.push_back(std::move(caminho));
}

// Division rounded up: 10 entries in 3 columns take 4 rows.
std::uint64_t linhas(std::uint64_t n, std::uint64_t colunas) { return n / colunas + (n % colunas ? 1 : 0); }

// Position of the scroll bar from 0 to 1: row 2 of a highest row 5 gives 0.4. A grid that fits has
// highest row 0, and the test avoids dividing by it.
float fracao(std::uint64_t scroll, std::uint64_t alto) {
    return alto == 0 ? 0.0f : static_cast<float>(static_cast<double>(scroll) / static_cast<double>(alto));
}

// The weapon the weapon buttons act on: the selection, else the primary equipped.
std::int64_t arma_mostrada(const InventoryScreen& s, const ScreenContext& ctx) {
    // The result is 0 when nothing is selected and slot "1" is empty, so callers look it up in the
    // catalogue and check for null.
    return s.selected_weapon ? como_id(s.selected_weapon) : inventario::equipped_item(ctx.account, "1");
}

// The character and item panels show an entry before any slot is clicked: their buttons act
// on the entry shown.
std::int64_t personagem_mostrado(const InventoryScreen& s, const ScreenContext& ctx) {
    std::int64_t mostrado = como_id(s.selected_character);
    if (!mostrado) mostrado = inventario::equipped_item(ctx.account, "red");
    // The same default as the red character in painel_de_equipamento, so both panels name one
    // character when the account has none.
    if (!mostrado) mostrado = 601001;
    return mostrado;
}

// `lista`: the item list as the panel draws it.
std::int64_t item_mostrado(const InventoryScreen& s, const ItemRefs& lista) {
    std::int64_t mostrado = como_id(s.selected_item);
    // Without a selection the entry is the first visible one, so it changes as the grid scrolls.
    // An empty list gives 0.
    if (!mostrado)
        if (const GoodsItem* primeiro = da_grade(lista, s.scroll, 3, 1)) mostrado = primeiro->id;
    return mostrado;
}

// An id the catalogue does not know is dropped, and last_item keeps its earlier value.
void pedir_equipar(InventoryScreen& s, ScreenContext& ctx, std::int64_t id) {
    const GoodsItem* item = ctx.catalogue.get(id);
    if (!item) return;
    inventario::request_equip(ctx, *item);
    // request_equip may have opened the "act_eq" question instead of sending. Its answer names no
    // item, so the id is kept here for on_action to use.
    s.last_item = static_cast<std::uint64_t>(id);
}

// Sends nothing itself: the popup's "act" answer leads to ativar_ja with the id left in last_item.
// With no stored days there is nothing to activate and no popup opens.
void pedir_ativar(InventoryScreen& s, ScreenContext& ctx, std::int64_t id) {
    const GoodsItem* item = ctx.catalogue.get(id);
    if (!item) return;
    s.last_item = static_cast<std::uint64_t>(id);
    const std::int64_t d = shop_catalog::pending_days(ctx.account, id);
    if (d <= 0) return;
    // The sentence depends on whether the account has an expiry entry: with one, the stored days
    // are described as added to it; without one, as starting now.
    const std::string segunda = shop_catalog::owned_expiry(ctx.account, id)
                                    ? fmt::format("Os {} dias guardados somam no tempo que ainda falta.", d)
                                    : fmt::format("Os {} dias começam a contar agora.", d);
    ctx.open_popup(fmt::format("Ativar {}?\n{}", item->name, segunda), "Aviso", true, "act");
}

void ativar_ja(ScreenContext& ctx, std::uint64_t id) {
    ctx.send_request(lib::Json{{"t", "activate"}, {"item", fmt::format("{}", como_id(id))}});
}

void equipar_ja(ScreenContext& ctx, std::uint64_t id) {
    ctx.send_request(lib::Json{{"t", "equip"}, {"item", fmt::format("{}", como_id(id))}});
}

// A click on a slot with no entry leaves the current selection in place.
void selecionar(std::uint64_t& campo, const GoodsItem* e) {
    if (e) campo = static_cast<std::uint64_t>(e->id);
}

}  // namespace

// Entering starts from the defaults: first tab, no filters, no selections, top row. last_item is
// cleared too.
void InventoryScreen::on_enter(ScreenContext&) { *this = InventoryScreen{}; }

// Works in stages and returns at the first match: exact button names, scroll bar parts, wheel and
// drag, grid slots, then the remaining buttons and popup answers. A name that fits no stage
// changes nothing.
void InventoryScreen::on_action(ScreenContext& ctx, std::string_view id) {
    // 1. Tabs and filters.
    static constexpr std::array<Botao, 17> kBotoes{{
        {"ivInvenWeaponTab", &InventoryScreen::tab, 0, false},
        {"ivInvenCharaTab", &InventoryScreen::tab, 1, false},
        {"ivInvenItemTab", &InventoryScreen::tab, 2, false},
        {"ivInvenLeave", nullptr, 0, false},
        {"ivAllWeapon", &InventoryScreen::weapon_filter, 0, false},
        {"ivPrimaryWeapon", &InventoryScreen::weapon_filter, 1, false},
        {"ivSecondaryWeapon", &InventoryScreen::weapon_filter, 2, false},
        {"ivMeleeWeapon", &InventoryScreen::weapon_filter, 3, false},
        {"ivThrowingWeapon", &InventoryScreen::weapon_filter, 4, false},
        {"ivItemWeapon", &InventoryScreen::weapon_filter, 5, false},
        {"ivAllCharacter", &InventoryScreen::character_filter, 0, true},
        {"ivTypeCharacter", &InventoryScreen::character_filter, 1, true},
        {"ivHeadCharacter", &InventoryScreen::character_filter, 2, true},
        {"ivBeretCharacter", &InventoryScreen::character_filter, 3, true},
        {"ivItemGroupAll", &InventoryScreen::item_group, 0, false},
        {"ivItemGroupExpendable", &InventoryScreen::item_group, 1, false},
        {"ivItemGroupMaintenance", &InventoryScreen::item_group, 2, false},
    }};
    for (const Botao& b : kBotoes) {
        if (b.id != id) continue;
        if (!b.campo) {
            ctx.back = true;
            return;
        }
        this->*b.campo = b.valor;
        // The new tab or filter shows a different list, so the old row would point at unrelated
        // entries.
        scroll = 0;
        // With the selection dropped, the character panel falls back to the equipped one. Weapon
        // filters do not do this, so a chosen weapon stays shown even when the filter hides it.
        if (b.limpa_personagem) selected_character = 0;
        // Opening the item tab shows the first entry of its list again.
        if (id == "ivInvenItemTab") selected_item = 0;
        return;
    }
    // 2. The scroll bars' parts.
    if (const auto cerca = id.find('#'); cerca != std::string_view::npos) {
        const std::string_view parte = id.substr(cerca + 1);
        // Parts "4" and "3" move one row forward and back. Part "1" jumps forward by 2 rows for
        // weapons and 3 for the other grids. Other parts are swallowed. The lower grid limit is
        // left to ajustar at the next draw.
        if (parte == "1")
            scroll = somar_sem_negativo(scroll, id.substr(0, cerca) == "ivWeaponList" ? 2 : 3);
        else if (parte == "4")
            scroll = somar_sem_negativo(scroll, 1);
        else if (parte == "3")
            scroll = somar_sem_negativo(scroll, -1);
        return;
    }
    // 3. Wheel and drag, whatever the region.
    if (id.starts_with("scroll:")) {
        // Takes the number after the last colon, so "scroll:ivWeaponFrame:-2" moves by -2
        // whichever region it names. An unreadable number moves by 0.
        const std::string_view passos = id.substr(id.rfind(':') + 1);
        scroll = somar_sem_negativo(scroll, lib::parse_i64(passos).value_or(0));
        return;
    }
    // 4. Grid slots.
    const auto slot = [&](std::string_view prefixo) -> std::optional<std::uint64_t> {
        // Empty both when the prefix differs and when no number follows it, so the later stages
        // still see such a name.
        if (!id.starts_with(prefixo)) return std::nullopt;
        return lib::parse_u64(id.substr(prefixo.size()));
    };
    if (const auto n = slot("ivWeaponSlot")) {
        // The list is rebuilt with the current filter and the 2 columns aba_de_armas draws. The
        // other two grids use 3.
        selecionar(selected_weapon, da_grade(inventario::weapon_list(*this, ctx), scroll, 2, *n));
        return;
    }
    if (const auto n = slot("ivCharacterSlot")) {
        selecionar(selected_character, da_grade(inventario::character_list(*this, ctx), scroll, 3, *n));
        return;
    }
    if (const auto n = slot("ivItemSlot")) {
        selecionar(selected_item, da_grade(inventario::item_list(*this, ctx), scroll, 3, *n));
        return;
    }
    // 5. Buttons and popup answers.
    if (id == "ivInvenWeaponInfoUse") {
        // The buttons act on what the panel shows, which may be an equipped or default entry that
        // was never clicked.
        pedir_equipar(*this, ctx, arma_mostrada(*this, ctx));
    } else if (id == "ivCharacterEquip") {
        pedir_equipar(*this, ctx, personagem_mostrado(*this, ctx));
    } else if (id == "ivInvenWeaponInfoAuth") {
        pedir_ativar(*this, ctx, arma_mostrada(*this, ctx));
    } else if (id == "ivCharacterAuth") {
        pedir_ativar(*this, ctx, personagem_mostrado(*this, ctx));
    } else if (id == "ivItemDetailUse") {
        // item_mostrado needs the list because, with no selection, the entry shown is the first
        // one visible.
        pedir_ativar(*this, ctx, item_mostrado(*this, inventario::item_list(*this, ctx)));
    } else if (id == "ivInvenWeaponInfoDetail") {
        if (const GoodsItem* item = ctx.catalogue.get(arma_mostrada(*this, ctx)))
            inventario::open_weapon_details(ctx, *item);
    } else if (id == "ivCharacterDetail") {
        if (const GoodsItem* item = ctx.catalogue.get(personagem_mostrado(*this, ctx)))
            ctx.open_popup(item->name, "Informações", false, "");
    } else if (id == "popup:act:ok") {
        ativar_ja(ctx, last_item);
    } else if (id == "popup:act_eq:ok") {
        // Activation goes before the equip: the question was asked for an item that was stored but
        // not yet owned.
        ativar_ja(ctx, last_item);
        equipar_ja(ctx, last_item);
    } else if (id == "popup:ctl:weLeave") {
        ctx.popup.reset();
    }
}

void InventoryScreen::on_server_message(ScreenContext& ctx, const lib::Json& message) {
    // Account messages without "req" are not answers to a request from a panel, so an error in one
    // opens no popup here.
    if (lib::json_str(message, "t") != "acct" || !lib::member(message, "req")) return;
    const std::string erro = lib::json_str(message, "err");
    if (!erro.empty()) ctx.open_popup(erro, "Falha", false, "");
}

namespace {

// Fills the panel of what is in use from the account alone; selections and filters do not affect
// it. It runs before the tab's own content in draw.
void painel_de_equipamento(ScreenContext& ctx, UiFrame& f) {
    struct Vaga {
        std::string_view chave, prefixo, rotulo;
    };
    static constexpr std::array<Vaga, 5> kVagas{{{"1", "ivPrimary", "Arma primária"},
                                                 {"2", "ivSecondary", "Arma secundária"},
                                                 {"3", "ivMelee", "Arma branca"},
                                                 {"4", "ivThrowing", "Granada"},
                                                 {"5", "ivItem", "Arma especial"}}};
    for (const Vaga& v : kVagas) {
        const std::int64_t e = inventario::equipped_item(ctx.account, v.chave);
        f.set_text(fmt::format("{}Key", v.prefixo), v.rotulo, "");
        // An empty slot still gets its text written, as an empty one, but no picture is set or
        // requested.
        f.set_text_owned(fmt::format("{}Value", v.prefixo), e ? ctx.catalogue.display_name(e) : std::string(), "");
        if (e) imagem(f, ctx, fmt::format("{}Slot", v.prefixo), e);
    }
    std::int64_t r = inventario::equipped_item(ctx.account, "red"), b = inventario::equipped_item(ctx.account, "blue");
    // A side with no character in the account shows a default one, so both pictures below have an
    // id. Head and beret have no default and get a picture just when equipped.
    if (!r) r = 601001;
    if (!b) b = 602002;
    f.set_text_owned("ivRedTypeKey", fmt::format("{}: {}", partida::NOMES_DOS_LADOS[0], ctx.catalogue.display_name(r)), "");
    f.set_text_owned("ivBlueTypeKey", fmt::format("{}: {}", partida::NOMES_DOS_LADOS[1], ctx.catalogue.display_name(b)), "");
    f.set_text("ivHeadKey", "Cabeça", "");
    f.set_text("ivBeretKey", "Boina", "");
    imagem(f, ctx, "ivRedTypeDummy", r);
    imagem(f, ctx, "ivBlueTypeDummy", b);
    if (const std::int64_t h = inventario::equipped_item(ctx.account, "Head")) imagem(f, ctx, "ivHeadDummy", h);
    if (const std::int64_t br = inventario::equipped_item(ctx.account, "Beret")) imagem(f, ctx, "ivBeretDummy", br);
}

// Clamps the shared row against this grid; returns the highest row.
std::uint64_t ajustar(InventoryScreen& s, std::uint64_t n, std::uint64_t colunas, std::uint64_t visiveis) {
    // 20 weapons in 2 columns make 10 rows; with 4 visible the highest row is 6, so a scroll of 9
    // becomes 6. The comparison keeps the unsigned subtraction from wrapping when the grid fits.
    const std::uint64_t total = linhas(n, colunas), alto = total > visiveis ? total - visiveis : 0;
    s.scroll = std::min(s.scroll, alto);
    return alto;
}

// The weapon shown in the details comes from the selection or the account, not from the filtered
// list, so it can be absent from the grid beside it.
void aba_de_armas(InventoryScreen& s, ScreenContext& ctx, UiFrame& f) {
    const std::int64_t mostrada = arma_mostrada(s, ctx);
    marcar_um(f, kInventarioFiltrosDeArma, s.weapon_filter);
    const ItemRefs l = inventario::weapon_list(s, ctx);
    // Must come before the slots are read: a row left over from a longer list would show an empty
    // grid.
    const std::uint64_t alto = ajustar(s, l.size(), 2, 4);
    // Slots past the end of the list are written too, with empty texts and no click, so the loop
    // covers the whole grid whatever the list's length.
    for (std::uint64_t k = 1; k <= 8; ++k) {
        const GoodsItem* e = da_grade(l, s.scroll, 2, k);
        const auto w = [k](std::string_view base) { return fmt::format("{}{}", base, k); };
        f.set_text_owned(w("ivWeaponSlotValue"), e ? e->name : std::string(), "");
        f.set_text_owned(w("ivWeaponSlotKey"), e ? inventario::weapon_kind_text(*e) : std::string(), "wrap");
        f.set_text_owned(w("ivWeaponSlotTerm"), e ? shop_catalog::remaining_label(ctx.account, e->id, false, ctx.now)
                                                  : std::string(),
                         "");
        if (e) {
            imagem(f, ctx, w("ivWeaponSlotDummy"), e->id);
            f.overrides.clickable.insert(w("ivWeaponSlot"));
            if (e->id == mostrada) f.overrides.highlighted.insert(w("ivWeaponSlot"));
        }
        f.set_flag(w("ivWeaponSlotUsed"), e && inventario::is_equipped(ctx, *e) ? 1 : 0);
        // The slot number comes last in these names, after the part: "ivWeaponSlotFilter3".
        for (std::string_view p : {"Filter", "SaleMark", "Extension", "DurabilityBar", "DurabilityGauge"})
            f.set_flag(fmt::format("ivWeaponSlot{}{}", p, k), 0);
    }
    // The id is 0 when nothing is selected or equipped, and an id may be unknown to the catalogue.
    // In both cases the details are left unwritten and their buttons get no click.
    if (const GoodsItem* item = ctx.catalogue.get(mostrada)) {
        f.set_text_owned("ivWeaponValue", item->name, "");
        f.set_text_owned("ivWeaponKey", inventario::weapon_kind_text(*item), "sm");
        f.set_text_owned("ivTerm", shop_catalog::remaining_label(ctx.account, item->id, false, ctx.now), "");
        imagem(f, ctx, "ivWeaponDummy", item->id);
        f.set_flag("ivWeaponInfoExtension", 0);
        // The activate button is turned on while days are stored. pedir_ativar checks the days
        // again when it is clicked.
        f.set_flag("ivInvenWeaponInfoAuth", shop_catalog::pending_days(ctx.account, item->id) > 0 ? 1 : 0);
        if (item->stats) inventario::stat_bars(f, "iv", item->id, *item->stats);
        for (std::string_view b : {"ivInvenWeaponInfoUse", "ivInvenWeaponInfoDetail", "ivInvenWeaponInfoAuth"})
            f.overrides.clickable.emplace(b);
    }
    // Nine entries are the first count that exceeds the eight slots; below that the bar rests at
    // the top.
    f.overrides.scroll_fractions["ivWeaponList"] = l.size() >= 9 ? fracao(s.scroll, alto) : 0.0f;
    for (std::string_view b : {"ivWeaponList#1", "ivWeaponList#3", "ivWeaponList#4"}) f.overrides.clickable.emplace(b);
    f.overrides.scroll_regions.emplace("ivWeaponFrame");
}

bool e_parte(const GoodsItem& i) { return !inventario::part_category_name(i.slot).empty(); }

// Same scheme as the weapon tab with 3 columns and 3 visible rows. The character shown has a
// default id, so the details need no selection or equipped entry.
void aba_de_personagens(InventoryScreen& s, ScreenContext& ctx, UiFrame& f) {
    const std::int64_t mostrado = personagem_mostrado(s, ctx);
    marcar_um(f, kInventarioFiltrosDePersonagem, s.character_filter);
    const ItemRefs l = inventario::character_list(s, ctx);
    const std::uint64_t alto = ajustar(s, l.size(), 3, 3);
    for (std::uint64_t k = 1; k <= 9; ++k) {
        const GoodsItem* e = da_grade(l, s.scroll, 3, k);
        const auto w = [k](std::string_view base) { return fmt::format("{}{}", base, k); };
        std::string nome;
        // Parts carry their category in the name, while team characters carry their side: a
        // non-zero team is BLUE and zero is RED.
        if (e && e_parte(*e))
            nome = fmt::format("{} ({})", e->name, inventario::part_category_name(e->slot));
        else if (e)
            nome = e->name + (e->team != 0 ? " (BLUE)" : " (RED)");
        f.set_text_owned(w("ivCharacterValue"), std::move(nome), "c");
        f.set_text_owned(w("ivCharacterTerm"),
                         e ? shop_catalog::remaining_label(ctx.account, e->id, true, ctx.now) : std::string(), "");
        if (e) {
            imagem(f, ctx, w("ivCharacterDummy"), e->id);
            f.overrides.clickable.insert(w("ivCharacterSlot"));
            if (e->id == mostrado) f.overrides.highlighted.insert(w("ivCharacterSlot"));
        }
        f.set_flag(w("ivCharacterUsed"), e && inventario::is_equipped(ctx, *e) ? 1 : 0);
        f.set_flag(w("ivCharacterFilter"), 0);
        f.set_flag(w("ivCharacterSaleMark"), 0);
    }
    if (const GoodsItem* item = ctx.catalogue.get(mostrado)) {
        const bool parte = e_parte(*item);
        const std::string descricao = parte ? fmt::format("{}.", inventario::part_category_name(item->slot))
                                      : item->team != 0 ? std::string("Personagem BLUE (SWAT).")
                                                        : std::string("Personagem RED (Rebeldes).");
        f.set_text_owned("ivCharacterInfoValue", item->name, "c");
        f.set_text("ivCharacterTermKey", "Validade", "");
        f.set_text_owned("ivCharacterTermValue", shop_catalog::remaining_label(ctx.account, item->id, false, ctx.now),
                         "");
        f.set_text_owned("ivCharacterDescription", descricao, "wrap l");
        rotulo(f, "ivCharacterEquip", parte && inventario::is_equipped(ctx, *item) ? "Remover" : "Equipar");
        f.set_flag("ivCharacterAuth", shop_catalog::pending_days(ctx.account, item->id) > 0 ? 1 : 0);
        imagem(f, ctx, "ivCharacterInfoDummy", item->id);
        for (std::string_view b : {"ivCharacterEquip", "ivCharacterDetail", "ivCharacterAuth"})
            f.overrides.clickable.emplace(b);
    }
    // Ten entries are the first count that needs a second position, since nine fill the grid.
    f.overrides.scroll_fractions["ivCharacterList"] = l.size() >= 10 ? fracao(s.scroll, alto) : 0.0f;
    for (std::string_view b : {"ivCharacterList#1", "ivCharacterList#3", "ivCharacterList#4"})
        f.overrides.clickable.emplace(b);
    f.overrides.scroll_regions.emplace("ivCharacterFrame1");
}

void aba_de_itens(InventoryScreen& s, ScreenContext& ctx, UiFrame& f) {
    rotulo(f, "ivItemGroupAll", "Ver tudo");
    rotulo(f, "ivItemGroupExpendable", "Item");
    rotulo(f, "ivItemGroupMaintenance", "Namecard");
    marcar_um(f, kInventarioGrupos, s.item_group);
    const ItemRefs l = inventario::item_list(s, ctx);
    // The clamp must precede item_mostrado, which reads the scroll row to find the first visible
    // entry. With a stale row it could find none and leave the details empty.
    const std::uint64_t alto = ajustar(s, l.size(), 3, 3);
    const std::int64_t mostrado = item_mostrado(s, l);
    for (std::uint64_t k = 1; k <= 9; ++k) {
        const GoodsItem* e = da_grade(l, s.scroll, 3, k);
        const auto w = [k](std::string_view base) { return fmt::format("{}{}", base, k); };
        // Stored and owned are separate facts and can both hold, when more days wait behind a
        // running term.
        const bool guardado = e && shop_catalog::pending_days(ctx.account, e->id) > 0;
        const bool possui = e && shop_catalog::owned_expiry(ctx.account, e->id).has_value();
        f.set_text_owned(w("ivItemSlotValue"), e ? e->name : std::string(), "c");
        std::string termo;
        // An item stored but not owned has no running term, so a fixed text replaces the remaining
        // time. When both hold, the remaining time is shown, and the "g" style still marks the
        // stored days.
        if (guardado && !possui)
            termo = "Não usado";
        else if (e)
            termo = shop_catalog::remaining_label(ctx.account, e->id, true, ctx.now);
        f.set_text_owned(w("ivItemSlotTerm"), std::move(termo), guardado ? "g" : "");
        if (e) {
            imagem(f, ctx, w("ivItemSlotDummy"), e->id);
            f.overrides.clickable.insert(w("ivItemSlot"));
            if (e->id == mostrado) f.overrides.highlighted.insert(w("ivItemSlot"));
        }
        for (std::string_view p : {"Filter", "SaleMark", "Used"}) f.set_flag(fmt::format("ivItemSlot{}{}", p, k), 0);
    }
    // Id 0 means an empty list with no selection, and it skips the lookup.
    const GoodsItem* item = mostrado ? ctx.catalogue.get(mostrado) : nullptr;
    if (item) {
        const std::int64_t dias = shop_catalog::pending_days(ctx.account, item->id);
        f.set_text_owned("ivItemDetailInfoValue", item->name, "c");
        f.set_text("ivItemDetailTermKey", "Validade:", "");
        f.set_text_owned("ivItemDetailTermValue",
                         dias > 0 ? shop_catalog::days_label(dias)
                                  : shop_catalog::remaining_label(ctx.account, item->id, false, ctx.now),
                         "ra");
        imagem(f, ctx, "ivItemDetailInfoDummy", item->id);
        rotulo(f, "ivItemDetailUse", "Ativar");
        f.set_flag("ivItemDetailUse", dias > 0 ? 1 : 0);
        f.overrides.clickable.emplace("ivItemDetailUse");
        f.set_flag("ivItemDelete", 0);
    } else {
        // With no item to act on, the activate button is turned off; the texts and picture are not
        // written.
        f.set_flag("ivItemDetailUse", 0);
        f.set_flag("ivItemDelete", 0);
    }
    f.overrides.scroll_fractions["ivItemSlotList"] = l.size() >= 10 ? fracao(s.scroll, alto) : 0.0f;
    f.overrides.scroll_regions.emplace("ivItemSlotFrame");
}

}  // namespace

// Writes the captions and labels shared by the tabs, then the equipment panel, then the content of
// the current tab, which also clamps the scroll row. The section flags come last and depend on the
// tab alone.
void InventoryScreen::draw(ScreenContext& ctx, UiFrame& f) {
    f.layouts = {"ready_root", "ready_stepinventory"};
    f.menu_bar_mode = 0;
    f.set_text("ivInvenCaption", "Inventário", "c");
    f.set_text("ivEquipmentCaption", "Equipamento usado", "c");
    f.set_text("ivCharacterCaption", "Personagem", "c");
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kRotulos{{
        {"ivAllWeapon", "Ver tudo"},
        {"ivPrimaryWeapon", "Arma primária"},
        {"ivSecondaryWeapon", "Arma \nSecundária"},
        {"ivMeleeWeapon", "Arma branca"},
        {"ivThrowingWeapon", "Granada"},
        {"ivItemWeapon", "Arma especial"},
        {"ivAllCharacter", "Ver tudo"},
        {"ivTypeCharacter", "Personagem"},
        {"ivHeadCharacter", "Cabeça"},
        {"ivBeretCharacter", "Boina"},
        {"ivInvenWeaponInfoDetail", "Detalhes"},
        {"ivInvenWeaponInfoUse", "Equipar"},
        {"ivCharacterDetail", "Detalhes"},
        {"ivCharacterEquip", "Equipar"},
        {"ivInvenWeaponInfoAuth", "Ativar"},
        {"ivCharacterAuth", "Ativar"},
    }};
    // The labels go in before the tab's content, which writes the caption of "ivCharacterEquip"
    // again for the entry shown.
    for (const auto& [w, t] : kRotulos) rotulo(f, w, t);
    for (std::string_view w : {"ivInvenWeaponRepair", "ivCharacterRemove", "ivCharacterTypeCombo",
                               "ivCharacterTypeButton", "ivDinoTypeSlot", "ivDinoTypeDummy", "ivDinoTypeKey"})
        f.set_flag(w, 0);
    marcar_um(f, kAbas, tab);
    f.overrides.clickable.emplace("ivInvenLeave");
    painel_de_equipamento(ctx, f);
    if (tab == 0)
        aba_de_armas(*this, ctx, f);
    else if (tab == 1)
        aba_de_personagens(*this, ctx, f);
    else
        aba_de_itens(*this, ctx, f);
    // For tabs 0 to 2 one section flag is on. The equipment window accompanies weapons and items,
    // while characters have a window of their own.
    f.set_flag("ivWeapon", tab == 0 ? 1 : 0);
    f.set_flag("ivCharacter", tab == 1 ? 1 : 0);
    f.set_flag("ivItemSect", tab == 2 ? 1 : 0);
    f.set_flag("ivEquipmentWin", tab == 0 || tab == 2 ? 1 : 0);
    f.set_flag("ivCharacterWin", tab == 1 ? 1 : 0);
}

}  // namespace telas
