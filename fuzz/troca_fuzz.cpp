// The weapon-swap catalogue: a weapons catalogue, the tag rules and a room object (the
// input's three NUL-separated documents) turned into the five offered lists, with the codes
// in use and the owned items taken from the catalogue itself, as a swap window opens.
#include "apoio.hpp"
#include "modos/troca.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 3);
    const auto weapons = lib::parse_json(p[0]);
    const lib::Json document = lib::parse_json(p[1]).value_or(lib::Json());
    const tagrules::Regras rules = tagrules::parse_room_rules(lib::parse_json(p[2]).value_or(lib::Json()));
    const auto rule = tagrules::resolve_rule(document, rules.tag);

    const lib::Json* lista = weapons ? lib::member(*weapons, "weapons") : nullptr;
    std::vector<std::string> owned = fuzz::codigos(lista, "item", 16);
    for (auto& c : fuzz::codigos(lista, "key", 8)) owned.push_back(std::move(c));
    owned.push_back("c4");
    troca::CurrentCodes current{"m4a1", "k5", "m7", "k400", std::nullopt};
    const auto ids = fuzz::codigos(lista, "id", 4);
    for (std::size_t i = 0; i < ids.size(); ++i) current[i] = ids[i];

    (void)troca::build_catalogue(weapons ? &*weapons : nullptr, rule ? &*rule : nullptr, rules, current, owned);
    return 0;
}
