// The goods catalogue behind the shop and the inventory: what is on sale ("/goods.json":
// purchase options per item, the sets), and the name, category, statistics and team of every
// item id the weapons and character catalogues know, also those not on sale. Built once per
// program run on a loader thread of its own and handed to the main thread through a channel;
// read-only afterwards. Also the small lookups the screens share: item codes, owned and stored
// items from the account object, and the days and remaining-time labels.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}

namespace telas::shop_catalog {

// One purchase option, in the order a goods row lists it.
struct PriceRow {
    std::int64_t goods_id = 0;   // what a purchase request names
    std::int64_t days = 0;       // 0: permanent
    std::int64_t gold = 0;       // 0: not sold for gold
    std::int64_t cash = 0;
    std::int64_t mark = 0;       // 0 none, 2 "HOT", any other positive value "NEW"
    bool operator==(const PriceRow&) const = default;
};

// A weapon's raw figures, for the details windows.
struct WeaponStats {
    double damage = 0, delay = 0, mag = 0, max = 0;
    double v_max = 0, h_max = 0;   // recoil limits
    double mv = 0;                 // move-speed percentage
    bool melee = false, thrown = false;
};

struct GoodsItem {
    std::int64_t id = 0;
    std::string name;
    std::string slot;          // "1".."5" weapons, "red"/"blue" characters, a part category, ...
    std::string class_name;    // weapons only, lower case
    std::vector<PriceRow> rows;   // empty: not on sale
    std::optional<WeaponStats> stats;
    std::int32_t team = 0;     // characters only
    bool ok = true;
};

struct GoodsSet {
    std::string key;                                          // as written; read as the set's id
    std::string name;
    std::vector<std::pair<std::int64_t, std::int64_t>> items;  // (item id, days)
    std::int64_t gold = 0, cash = 0, mark = 0;
};

struct GoodsCatalogue {
    std::vector<std::int64_t> order;   // the goods ids, ascending
    std::vector<GoodsSet> sets;        // in document order
    std::unordered_map<std::int64_t, GoodsItem> items;

    // The entry under `id`, or null.
    const GoodsItem* get(std::int64_t id) const;
    // The entry's name (even empty), or the id in decimal when there is no entry.
    std::string display_name(std::int64_t id) const;
};

// ---- Building -----------------------------------------------------------------------------

// Bounds on what one catalogue may make the client hold: the service's documents list a few
// hundred goods and a few dozen sets.
inline constexpr std::size_t kItensMax = 65536;
inline constexpr std::size_t kLinhasPorItemMax = 64;
inline constexpr std::size_t kConjuntosMax = 4096;
inline constexpr std::size_t kItensPorConjuntoMax = 64;
inline constexpr std::size_t kTextoMax = 256;   // bytes of a name, slot or key kept

// One document by path; the catalogue only tells success from failure.
using Busca = std::function<std::expected<std::vector<std::uint8_t>, std::string>(const std::string& path)>;

// "/goods.json", then "/static/game/weapons.json" and "/static/game/charas.json". Never
// fails: a missing or broken goods document gives the empty catalogue, a missing weapons or
// character catalogue gives a smaller one; nothing is logged. A document that came but does
// not read is fetched once more with `refetch` when given (past the file cache, whose copy
// would otherwise answer for a day). Blocks.
GoodsCatalogue build_catalogue(const Busca& fetch, const Busca& refetch = {});
GoodsCatalogue build_catalogue(content::ContentClient& client);
// The same from the three documents' texts (none: absent).
GoodsCatalogue build_from_documents(std::optional<std::string_view> goods, std::optional<std::string_view> weapons,
                                    std::optional<std::string_view> charas);

// Starts the loader thread and returns the channel that will carry the one catalogue of the
// run (an empty one when the goods could not be read). The program ends when the thread
// cannot be started.
lib::Canal<GoodsCatalogue> spawn_loader(Busca fetch, Busca refetch = {});

// ---- Lookups and labels -------------------------------------------------------------------

// A whole number within 64 signed bits, also when written with a zero fraction (30.0).
std::optional<std::int64_t> numero_inteiro(const lib::Json& v);

// The id text of an item code of the built-in code table ("m4a1" -> "103060"); an empty text
// stays empty, any other text comes back unchanged.
std::string item_id_text(std::string_view code);
// The account's key for an item: its code when the table has one, else its decimal id.
std::string item_key_text(std::int64_t id);
// Days stored for the item in the account's "pending" (code key first, then decimal id).
std::int64_t pending_days(const lib::Json& account, std::int64_t id);
// The item's expiry in the account's "owned" (Unix seconds, 0 permanent; code key first, then
// decimal id); none when not owned. A value that is no whole number reads as `kExpirada`: an
// unreadable expiry is no proof of an item owned for good.
inline constexpr std::int64_t kExpirada = INT64_MIN;
std::optional<std::int64_t> owned_expiry(const lib::Json& account, std::int64_t id);
// "Perm.", "1 Dia", "<n> Dias".
std::string days_label(std::int64_t days);
// The remaining time of an item at `now`: long ("3 dia(s)", "Permanente", "Não possui", ...)
// or compact ("3d", "Perm.", ...).
std::string remaining_label(const lib::Json& account, std::int64_t id, bool compact, std::int64_t now);

}  // namespace telas::shop_catalog
