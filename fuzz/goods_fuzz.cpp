// The shop's goods catalogue from "/goods.json", "/static/game/weapons.json" and
// "/static/game/charas.json" (the input's three NUL-separated documents) through the loader's
// own builder on a content client in memory; then its invariants, and the lookups and labels
// over the goods document read as an account object.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "apoio.hpp"
#include "telas/shop_catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    namespace sc = telas::shop_catalog;
    const auto p = fuzz::partes(d, n, 3);
    auto client = fuzz::cliente({{"/goods.json", p[0]}, {"/static/game/weapons.json", p[1]},
                                 {"/static/game/charas.json", p[2]}});
    const sc::GoodsCatalogue c = sc::build_catalogue(client);
    if (!std::is_sorted(c.order.begin(), c.order.end())) std::abort();
    if (c.order.size() > sc::kItensMax || c.sets.size() > sc::kConjuntosMax) std::abort();
    for (std::int64_t id : c.order) {
        const sc::GoodsItem* g = c.get(id);
        if (!g || g->id != id || g->rows.size() > sc::kLinhasPorItemMax) std::abort();
        if (g->name.size() > sc::kTextoMax || g->slot.size() > sc::kTextoMax) std::abort();
    }
    for (const sc::GoodsSet& s : c.sets)
        if (s.items.size() > sc::kItensPorConjuntoMax) std::abort();
    // Goods that do not read give the empty catalogue.
    if (!lib::parse_json(p[0]) && (!c.items.empty() || !c.sets.empty())) std::abort();

    const lib::Json conta = lib::parse_json(p[0]).value_or(lib::Json());
    std::vector<std::int64_t> ids(c.order.begin(), c.order.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(c.order.size(), 16)));
    for (std::int64_t extremo : {std::numeric_limits<std::int64_t>::min(), std::int64_t{0}, std::int64_t{103060},
                                 std::numeric_limits<std::int64_t>::max()})
        ids.push_back(extremo);
    for (std::int64_t id : ids) {
        (void)c.display_name(id);
        (void)sc::pending_days(conta, id);
        (void)sc::owned_expiry(conta, id);
        (void)sc::days_label(id);
        for (std::int64_t agora : {std::numeric_limits<std::int64_t>::min(), std::int64_t{1'800'000'000},
                                   std::numeric_limits<std::int64_t>::max()})
            for (bool curto : {false, true}) (void)sc::remaining_label(conta, id, curto, agora);
    }
    return 0;
}
