// The tag rules "/static/game/tagrules.json", a room object and a weapons catalogue (the
// input's three NUL-separated documents): every rule resolved with its base, tested against
// the built-in weapons and the catalogue's, with its item filter, and the room's rules laid
// over a loadout as a match start does.
#include "apoio.hpp"
#include "mundo/tagrules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 3);
    const lib::Json document = lib::parse_json(p[0]).value_or(lib::Json());
    const lib::Json room = lib::parse_json(p[1]).value_or(lib::Json());
    const auto catalogue = lib::parse_json(p[2]);
    const weapon::WeaponCatalog* cat = catalogue ? &*catalogue : nullptr;

    const tagrules::Regras regras = tagrules::parse_room_rules(room);
    const tagrules::Codes codes = tagrules::parse_code_list(lib::member(room, "items") ? *lib::member(room, "items") : room);
    (void)tagrules::parse_item_list(p[1]);
    (void)tagrules::tuning_from_json(room);

    std::vector<std::string> ids = fuzz::codigos(lib::member(document, "rules"), "id", 8);
    ids.push_back(regras.tag);
    std::vector<std::string> armas = {"m4a1", "k5", "m7", "k400"};
    if (cat)
        for (auto& c : fuzz::codigos(lib::member(*cat, "weapons"), "id", 8)) armas.push_back(std::move(c));
    std::vector<tagrules::RuleWeapon> defs;
    for (const auto& a : armas)
        if (auto w = tagrules::resolve_weapon_def(cat, a)) defs.push_back(std::move(*w));

    for (const auto& id : ids) {
        const auto rule = tagrules::resolve_rule(document, id);
        const lib::Json* r = rule ? &*rule : nullptr;
        (void)tagrules::remove_items_off(codes, r);
        for (const auto& w : defs) {
            (void)tagrules::weapon_allowed(r, w);
            (void)tagrules::class_allowed(regras, r, w, true);
        }
        const std::vector<std::string> outras(armas.begin() + 1, armas.end());
        (void)tagrules::apply_room_loadout(regras, r, cat, armas.front(), outras);
    }
    return 0;
}
