// The item panels' shared pieces: equipped items, statistic rows, category texts, the image
// path rule and the weapon details popup.
#include "telas/inventario.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace telas {

std::string item_image_path(std::int64_t id) {
    // An id outside the cases below keeps its own number. For a day pass, 1707301 is 1700000 +
    // 1000 * 7 + 301, so it takes picture 1707037.
    std::int64_t imagem = id;
    if (id == 1600201) imagem = 1600006;
    // The day-pass items of one length share one picture.
    for (const std::int64_t k : {1, 3, 7, 30})
        for (const std::int64_t r : {300, 301})
            if (id == 1700000 + 1000 * k + r) imagem = 1700000 + 1000 * k + 37;
    return fmt::format("/rml/items/{}.png", imagem);
}

namespace inventario {

namespace {

using shop_catalog::GoodsItem;
using shop_catalog::WeaponStats;

// The first text is the item's slot, matched exactly, case included. Presence here is also what
// e_parte tests, so a new row changes the character list and the removal rule as well as the names
// shown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kCategorias{{{"Head", "Cabeça"},
                                                                                     {"Belt", "Cinto"},
                                                                                     {"Skin", "Traje"},
                                                                                     {"AccF", "Acessório frontal"},
                                                                                     {"AccS", "Acessório lateral"},
                                                                                     {"AccT", "Acessório superior"},
                                                                                     {"Beret", "Boina"},
                                                                                     {"Holster", "Coldre"},
                                                                                     {"Facegear", "Rosto"}}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kClasses{
    {{"assultrifle", "Primária (Assault Rifle)"},
     {"handgun", "Secundária (Pistola)"},
     {"knife", "Arma branca"},
     {"throw", "Arremesso"}}};

std::optional<std::int64_t> inteiro(const lib::Json& v) { return lib::json_int(v); }

// One ASCII digit is the form of a weapon slot; "red", "Skin" and an empty slot fail.
bool digito_unico(std::string_view s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

// Whole numbers without a fraction, others in their shortest form; a value that is exactly a
// 32-bit float (as catalogues written from floats hold: 4.2 stored as 4.199999809...) in the
// float's shortest form.
std::string numero(double v) {
    const auto f = static_cast<float>(v);
    // A round trip through float that gives back the same value shows that the double holds no
    // extra digits. Infinity would pass that test too, so the finite check sends it to the double
    // form.
    if (std::isfinite(v) && static_cast<double>(f) == v) return lib::float_text(f);
    return lib::float_text(v);
}

double perto(double v) { return std::round(v); }

// Turns a 0 to 100 score into a 0 to 1 gauge; the clamp fills the gauge for larger scores and
// empties it for negative ones.
float barra(double v) { return static_cast<float>(std::clamp(v / 100.0, 0.0, 1.0)); }

}  // namespace

std::int64_t equipped_item(const lib::Json& account, std::string_view slot) {
    const lib::Json* equip = lib::member(account, "equip");
    if (!equip) return 0;
    const lib::Json* v = lib::member(*equip, slot);
    if (!v) return 0;
    // Text goes through item_id_text before parsing, so a stored code and a plain decimal take the
    // same path.
    if (v->is_string()) return lib::parse_i64(shop_catalog::item_id_text(v->get_ref<const std::string&>())).value_or(0);
    return inteiro(*v).value_or(0);
}

// Characters and single-digit slots compare ids as numbers. Other slots compare the text form of
// the id when the account stores text, and an absent entry answers false at once instead of being
// read as id 0.
bool is_equipped(const ScreenContext& ctx, const GoodsItem& item) {
    const std::string& s = item.slot;
    if (s == "red" || s == "blue" || digito_unico(s)) return equipped_item(ctx.account, s) == item.id;
    const lib::Json* equip = lib::member(ctx.account, "equip");
    const lib::Json* v = equip ? lib::member(*equip, s) : nullptr;
    if (!v) return false;
    if (v->is_string()) return shop_catalog::item_id_text(v->get_ref<const std::string&>()) == fmt::format("{}", item.id);
    const auto n = inteiro(*v);
    return n && *n == item.id;
}

void stat_bars(UiFrame& frame, std::string_view prefix, std::int64_t item_id, const WeaponStats& st) {
    struct Linha {
        std::string_view key, label;
        std::string value;
        double bar;
        std::string_view style;
    };
    // Also guards the divisions by `delay` below: a zero or negative delay shows a dash and an
    // empty gauge.
    const bool sem_ritmo = st.melee || st.thrown || st.delay <= 0;
    std::string alcance;
    if (st.melee) {
        alcance = "1.5 m";
    } else if (st.thrown) {
        alcance = "30 m";
    } else {
        // Four ranges are set by id; a gun not named here shows 100 m.
        const int r = item_id == 103004 ? 140 : item_id == 103119 ? 160 : item_id == 202003 ? 45 : 100;
        alcance = fmt::format("{} m", r);
    }
    // Bars are scores from 0 to 100 and "-" stands for a statistic without a value. Damage 40
    // gives round(2.2 * 40) = 88, a gauge of 0.88. A delay of 0.1 shows 600 with a bar of 70. A
    // magazine of 30 with a max of 120 reads "30/90", and the reserve stops at 0 when max is below
    // the magazine. A weapon without `mv` shows a dash with a full bar.
    const std::array<Linha, 8> linhas{{
        {"Damage", "Dano", st.damage > 0 ? numero(st.damage) : "-", std::min(perto(2.2 * st.damage), 100.0), ""},
        {"Rapid", "Disparo", sem_ritmo ? "-" : numero(perto(60 / st.delay)),
         sem_ritmo ? 0.0 : std::min(perto(7 / st.delay), 100.0), ""},
        {"HitRate", "Precisão", "-", 0, ""},
        {"Bullet", "Munição",
         st.mag > 0 ? fmt::format("{}/{}", numero(st.mag), numero(std::max(st.max - st.mag, 0.0))) : "-", 0, "c"},
        {"VertRecoil", "Recuo v.", st.v_max > 0 ? numero(st.v_max) : "-", std::min(perto(7 * st.v_max), 100.0), ""},
        {"HorzRecoil", "Recuo h.", st.h_max > 0 ? numero(st.h_max) : "-", std::min(perto(20 * st.h_max), 100.0), ""},
        {"Speed", "Peso", st.mv > 0 ? numero(st.mv) : "-", st.mv > 0 ? st.mv : 100.0, ""},
        {"Range", "Alcance", alcance, 0, "c"},
    }};
    for (const Linha& l : linhas) {
        frame.set_text(fmt::format("{}{}Key", prefix, l.key), l.label, "");
        frame.set_text_owned(fmt::format("{}{}Value", prefix, l.key), l.value, l.style);
        frame.overrides.fills.insert_or_assign(fmt::format("{}{}Gage", prefix, l.key), barra(l.bar));
    }
}

// The fixed ids win, then the class name, then a text made from the slot digit. Slot "2" with an
// unlisted class "x" reads "Secundária (x)"; a slot outside "1" to "5" leaves the word before the
// parentheses empty.
std::string weapon_kind_text(const GoodsItem& item) {
    switch (item.id) {
        case 103004:
        case 103060:
        case 103119:
            return "Primária (Assault Rifle)";
        case 202003:
            return "Secundária (Pistola)";
        case 301001:
            return "Arma branca";
        case 407001:
            return "Arremesso";
        default:
            break;
    }
    for (const auto& [classe, texto] : kClasses)
        if (item.class_name == classe) return std::string(texto);
    static constexpr std::array<std::string_view, 5> kPalavras{"Primária", "Secundária", "Arma branca", "Arremesso",
                                                               "Arremesso"};
    std::string_view palavra;
    if (item.slot.size() == 1 && item.slot[0] >= '1' && item.slot[0] <= '5')
        palavra = kPalavras[static_cast<std::size_t>(item.slot[0] - '1')];
    return fmt::format("{} ({})", palavra, item.class_name.empty() ? "-" : item.class_name);
}

std::string_view part_category_name(std::string_view slot) {
    for (const auto& [s, nome] : kCategorias)
        if (s == slot) return nome;
    return {};
}

// Uses a local frame just to collect widget overrides, which are moved into the popup at the end.
// The picture is requested through ctx because the local frame is never drawn.
void open_weapon_details(ScreenContext& ctx, const GoodsItem& item) {
    UiFrame f;
    f.set_text("weExtensionCaption", "Informações", "c");
    f.set_text_owned("weName", item.name, "");
    f.set_text_owned("weCategory", weapon_kind_text(item), "ra");
    const std::string caminho = item_image_path(item.id);
    f.set_image("weImageDummy", caminho);
    ctx.image_requests.push_back(caminho);
    for (std::string_view w : {"weExtension", "weExtensionKey", "weExtensionDescription", "weExtensionDummy",
                               "weControlKey", "weControlValue", "weExtensionValue", "weSeparate3"})
        f.set_flag(w, 0);
    // An item without statistics opens the popup with no statistic rows written.
    if (item.stats) stat_bars(f, "we", item.id, *item.stats);
    f.set_text(gui::label_key("weLeave"), "Sair", "c lbl");
    f.overrides.clickable.insert("weLeave");
    // The inventory screen answers "popup:ctl:weLeave" by closing the popup, so this widget name
    // and that action must stay in step.
    ctx.popup = Popup{"weExtensionWin", std::move(f.overrides), "", "weLeave", "weLeave"};
}

bool owned_or_stored(const lib::Json& account, std::int64_t id) {
    return shop_catalog::owned_expiry(account, id).has_value() || shop_catalog::pending_days(account, id) > 0;
}

namespace {

bool e_parte(std::string_view slot) { return !part_category_name(slot).empty(); }

// The slot filter runs before the ownership test, which spares the account lookups for rejected
// items. Results follow the catalogue's iteration order until a caller sorts them.
template <class Filtro>
ItemRefs coletar(const ScreenContext& ctx, Filtro&& filtro) {
    ItemRefs out;
    for (const auto& [id, item] : ctx.catalogue.items)
        if (filtro(item) && owned_or_stored(ctx.account, id)) out.emplace_back(item);
    return out;
}

void por_slot_e_id(ItemRefs& l) {
    // Slots compare as text, so "Beret" comes before "Head" and "1" before "2".
    std::stable_sort(l.begin(), l.end(), [](const GoodsItem& a, const GoodsItem& b) {
        return a.slot != b.slot ? a.slot < b.slot : a.id < b.id;
    });
}

void por_id(ItemRefs& l) {
    std::stable_sort(l.begin(), l.end(), [](const GoodsItem& a, const GoodsItem& b) { return a.id < b.id; });
}

}  // namespace

ItemRefs weapon_list(const InventoryScreen& st, const ScreenContext& ctx) {
    ItemRefs l = coletar(ctx, [&](const GoodsItem& i) {
        if (!digito_unico(i.slot)) return false;
        // Filter 2 accepts slot "2". The bound of 5 is tested before the digit is built, so a
        // larger filter gives an empty list.
        return st.weapon_filter == 0 || (st.weapon_filter <= 5 && i.slot[0] == static_cast<char>('0' + st.weapon_filter));
    });
    por_slot_e_id(l);
    return l;
}

ItemRefs character_list(const InventoryScreen& st, const ScreenContext& ctx) {
    ItemRefs l;
    // Characters and parts are collected and sorted apart, then joined, so characters come first
    // whatever their ids. Filter 1 adds suits to them, and a filter above 3 leaves the list empty.
    if (st.character_filter == 0 || st.character_filter == 1) {
        l = coletar(ctx, [](const GoodsItem& i) { return i.slot == "red" || i.slot == "blue"; });
        por_id(l);
    }
    ItemRefs partes = coletar(ctx, [&](const GoodsItem& i) {
        if (!e_parte(i.slot)) return false;
        switch (st.character_filter) {
            case 0:
                return true;
            case 1:
                return i.slot == "Skin";
            case 2:
                return i.slot != "Skin" && i.slot != "Beret";
            case 3:
                return i.slot == "Beret";
            default:
                return false;
        }
    });
    por_slot_e_id(partes);
    l.insert(l.end(), partes.begin(), partes.end());
    return l;
}

ItemRefs item_list(const InventoryScreen& st, const ScreenContext& ctx) {
    ItemRefs l = coletar(ctx, [&](const GoodsItem& i) {
        const bool item = i.slot == "item", cartao = i.slot == "namecard";
        // The conditional binds loosest, so group 0 takes both kinds, 1 items, 2 name cards, and a
        // larger group nothing.
        return st.item_group == 0 ? item || cartao : st.item_group == 1 ? item : st.item_group == 2 && cartao;
    });
    por_id(l);
    return l;
}

void request_equip(ScreenContext& ctx, const GoodsItem& item) {
    const std::int64_t dias = shop_catalog::pending_days(ctx.account, item.id);
    // Activating starts the stored days running, so the player is asked first and nothing is sent
    // yet. The inventory screen handles the "act_eq" answer by sending the activation and then the
    // equip. An item with an expiry entry skips the question.
    if (!shop_catalog::owned_expiry(ctx.account, item.id) && dias >= 1) {
        ctx.open_popup(fmt::format("{} ainda não foi usado.\nAo equipar, os {} dia(s) começam a contar agora. Equipar?",
                                   item.name, dias),
                       "Aviso", true, "act_eq");
        return;
    }
    // Weapons and team characters are not parts, so asking to equip one already in use sends
    // "equip" again.
    if (e_parte(item.slot) && item.slot != "Skin" && is_equipped(ctx, item)) {
        ctx.send_request(lib::Json{{"t", "unequip"}, {"slot", item.slot}});
        return;
    }
    ctx.send_request(lib::Json{{"t", "equip"}, {"item", fmt::format("{}", item.id)}});
}

}  // namespace inventario
}  // namespace telas
