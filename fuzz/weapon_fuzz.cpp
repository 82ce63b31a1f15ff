// The weapons catalogue "/static/game/weapons.json" and the recoil extras
// "/static/game/recoil_extra.json" (the input's two NUL-separated documents), fetched
// through a client in memory: every weapon the catalogue names, by each of its codes, read
// into a definition with its extras, summed up as a loadout, and seen by the room rules.
#include "apoio.hpp"
#include "mundo/tagrules.hpp"
#include "mundo/weapon.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 2);
    auto client = fuzz::cliente({{"/static/game/weapons.json", p[0]}, {"/static/game/recoil_extra.json", p[1]}});
    const auto catalogue = weapon::fetch_catalog(client);
    const lib::Json extras = weapon::fetch_recoil_extra(client);
    if (!catalogue) return 0;

    const lib::Json* lista = lib::member(*catalogue, "weapons");
    std::vector<std::string> codes;
    for (const char* chave : {"id", "key", "res", "item"})
        for (auto& c : fuzz::codigos(lista, chave, 16)) codes.push_back(std::move(c));
    codes.push_back("m4a1");
    std::vector<weapon::WeaponDef> loadout;
    for (const auto& code : codes) {
        (void)weapon::find_entry(*catalogue, code);
        if (auto w = weapon::parse_weapon_def(*catalogue, code)) {
            weapon::apply_recoil_extra(*w, extras);
            (void)weapon::ammo_class(w->item);
            loadout.push_back(std::move(*w));
        }
        (void)tagrules::resolve_weapon_def(&*catalogue, code);
    }
    (void)weapon::loadout_classes(loadout, 100);
    return 0;
}
