// The weapon animation catalogue "/static/game/weapon_anims.json" with the weapons catalogue
// and the recoil extras (the input's three NUL-separated documents), through the loaders
// that read it: a swapped-in weapon's definition and first-person animation set (state
// tables, borrowed states, clip requests, sound cues), the state tables of more weapons,
// their third-person class and torso packs, and the weapon animation report of the tool
// modes. Clip lists come from the in-memory client; models are missing, as when they fail
// to load.
#include "apoio.hpp"
#include "mundo/world.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 3);
    auto client = fuzz::cliente({{"/static/game/weapon_anims.json", p[0]},
                                 {"/static/game/weapons.json", p[1]},
                                 {"/static/game/recoil_extra.json", p[2]}});
    const auto weapons = weapon::fetch_catalog(client);
    const auto anims = world::fetch_weapon_anims(client);

    std::vector<std::string> codes = {"m4a1"};
    const lib::Json* lista = weapons ? lib::member(*weapons, "weapons") : nullptr;
    for (auto& c : fuzz::codigos(lista, "id", 6)) codes.push_back(std::move(c));
    // The whole loaders fetch and parse the three documents again on each call: one code.
    (void)world::load_swap_weapon(client, codes.back(), 64, {}, {}, "SWAT_Male");
    (void)world::setup_character_weapon_anims(client, std::span(&codes.back(), 1));
    if (!weapons || !anims) return 0;

    for (const auto& code : codes) {
        (void)world::weapon_3pv_info(*weapons, *anims, code);
        const lib::Json* entry = weapon::find_entry(*weapons, code);
        if (!entry) continue;
        for (const lib::Json& table : {world::weapon_states(&*weapons, *anims, *entry),
                                       world::left_hand_states(&*weapons, *anims, *entry)})
            for (const char* hand : {"", "Right", "Left"})
                for (bool female : {false, true}) {
                    (void)world::select_state_entries(table, hand, female);
                    (void)world::state_sounds(table, hand, female);
                }
    }
    return 0;
}
