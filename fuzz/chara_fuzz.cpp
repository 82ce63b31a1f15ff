// The character catalogue "/static/game/charas.json" and a character's part overrides (the
// team-room or KV_PARTS object), the input's two NUL-separated documents: every listed
// character planned for both teams and both views, with its armour, hit multipliers and first-person camera.
#include "apoio.hpp"
#include "modelos/chara.hpp"
#include "mundo/world.hpp"
#include "sessao/online.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 2);
    auto client = fuzz::cliente({{"/static/game/charas.json", p[0]}});
    const auto catalogue = chara::fetch_catalogue(client);
    if (!catalogue) return 0;
    const lib::Json overrides = lib::parse_json(p[1]).value_or(lib::Json());

    const lib::Json* charas = lib::member(*catalogue, "charas");
    std::vector<std::uint64_t> ids = {601001};
    for (const auto& c : fuzz::codigos(charas, "id", 8))
        if (auto id = lib::parse_u64(c)) ids.push_back(*id);
    for (std::uint64_t id : ids) {
        for (bool blue : {false, true})
            for (const char* view : {"0", "1"}) (void)chara::plan_character(*catalogue, id, blue, view, overrides);
        (void)chara::spawn_stats(*catalogue, id, overrides);
    }
    if (charas && charas->is_array())
        for (const auto& c : *charas) {
            const lib::Json* rates = lib::member(c, "dmgRate");
            (void)online::hit_part_multiplier(rates ? *rates : lib::Json());
            (void)world::camera_offset(&c, 1.6f);
        }
    if (overrides.is_object())
        for (const auto& [slot, id] : overrides.items())
            for (bool female : {false, true}) (void)chara::part_file(chara::part_entry(*catalogue, id), "1", "blue", female);
    return 0;
}
