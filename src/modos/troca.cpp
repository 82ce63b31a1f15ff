/*
 * Lets the player pick a weapon for each category, announces the changes and loads the new
 * weapons' models. Opening starts a job that runs load_catalogue, and take_catalogue collects its
 * lists from a channel and sets the first picks. handle_command then moves the picks and the
 * scroll positions, until pending_loadout turns them into equip messages and the pending loadout.
 * apply_loadout has to come after that, because load_jobs reads pending; its models arrive through
 * poll_weapons. The jobs work on their own captured values and answer only through their channels,
 * so they never touch the WeaponSwap.
 */
#include "modos/troca.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "mundo/weapon.hpp"
#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace troca {

namespace {

using lib::Json;

// Unsigned decimal with an optional '+'; anything else, an overflow included, reads as 0.
std::uint32_t number_or_zero(std::string_view s) {
    // from_chars does not accept a plus sign itself. Only one is removed, so "+12" gives 12 and
    // "++12" gives 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses trailing characters: "12x" gives 0, not 12.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return 0;
    return v;
}

// Keeps the result a valid array index: too large a number becomes the last category, and
// unreadable text the first.
std::size_t category_of(std::string_view s) { return std::min<std::size_t>(number_or_zero(s), kCategories - 1); }

std::string text_of(const Json& o, std::string_view key, std::string fallback) {
    const Json* v = lib::member(o, key);
    return v && v->is_string() ? v->get<std::string>() : std::move(fallback);
}

// The first "weapons" element whose "id", else whose "key", is exactly the code.
const Json* find_weapon(const Json* weapons, std::string_view code) {
    const Json* list = weapons ? lib::member(*weapons, "weapons") : nullptr;
    if (!list || !list->is_array()) return nullptr;
    for (const Json& e : *list) {
        if (!e.is_object()) continue;
        // Both names are tried on one element before the next, so an earlier match by "key" wins
        // over a later one by "id". Case matters here, unlike in same_code.
        for (std::string_view k : {"id", "key"}) {
            const Json* v = lib::member(e, k);
            if (v && v->is_string() && v->get_ref<const std::string&>() == code) return &e;
        }
    }
    return nullptr;
}

// An entry with the index of the list it belongs to.
struct Candidate {
    SwapEntry entry;
    std::size_t category = 0;
};

// The built-in tables come before the "weapons" document, whose element is used only when neither
// table knows the code.
std::optional<Candidate> entry_for(const Json* weapons, std::string_view code) {
    const Json* element = find_weapon(weapons, code);
    auto builtin = weapon::builtin_rifle(code);
    if (!builtin) builtin = weapon::builtin_equipment(code);
    if (builtin) {
        if (builtin->class_name == "c4") return std::nullopt;
        // Kinds 1 to 5 become categories 0 to 4. The clamp makes kind 0 count as 1, as slot_label
        // does, so label and category agree.
        const std::uint8_t slot = std::clamp<std::uint8_t>(builtin->kind, 1, 5);
        return Candidate{{builtin->code, builtin->name, slot_label(builtin->kind), static_cast<std::int64_t>(builtin->item)},
                         static_cast<std::size_t>(slot - 1)};
    }
    if (!element) return std::nullopt;
    std::int64_t t = 1;
    if (const Json* v = lib::member(*element, "type"); v && v->is_number_integer()) {
        // An unsigned value beyond the signed range would turn negative when read as int64_t. It
        // is held at the maximum and so still lands with the high types.
        const bool big = v->is_number_unsigned() && v->get<std::uint64_t>() > 0x7fffffffffffffffULL;
        const std::int64_t n = big ? std::numeric_limits<std::int64_t>::max() : v->get<std::int64_t>();
        // Types below 2, negative ones included, stay at 1.
        if (n >= 2) t = n;
    }
    const std::string class_name = text_of(*element, "className", "");
    const std::string words = fmt::format("{} {}", text_of(*element, "meta", ""), text_of(*element, "name", ""));
    // Throwing weapons with "Smoke" or "Flash" in either text, in exactly this case, go to
    // category 4 whatever their type. The others follow the type: 2 goes to category 1, and 4 or
    // more to category 3.
    const bool special = class_name == "Throwing" && (words.find("Smoke") != std::string::npos ||
                                                      words.find("Flash") != std::string::npos);
    Candidate c;
    c.category = special ? 4 : static_cast<std::size_t>(std::min<std::int64_t>(t, 4) - 1);
    c.entry.id = text_of(*element, "id", std::string(code));
    c.entry.name = text_of(*element, "name", std::string(code));
    c.entry.label = class_label(class_name, t);
    if (const Json* v = lib::member(*element, "item"))
        if (const auto item = lib::json_int(*v)) c.entry.item = *item;
    return c;
}

// Identity for removing duplicates: two codes with the same positive item number count as one
// weapon.
std::string entry_key(const SwapEntry& e) { return e.item >= 1 ? std::to_string(e.item) : e.id; }

}  // namespace

// Only the letters A to Z are folded, independent of the locale. The sizes are compared first
// because std::equal is given no end for the second text.
bool same_code(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

WorldRefs world_refs(const world::World& w) {
    WorldRefs r;
    r.arms_clips = w.arms_clips;
    // The female torso clips need both the matching arms folder and loaded animations; otherwise
    // the male ones are used.
    const bool female = w.arms_folder == "SWAT_Female" && w.female_anims;
    r.torso_clips = female ? w.female_anims->upper : w.male_anims.upper;
    r.arms_folder = w.arms_folder;
    return r;
}

// ---- State and commands -------------------------------------------------------------------

void WeaponSwap::open(const std::filesystem::path& content, CurrentCodes codes, std::vector<std::string> owned,
                      const tagrules::Regras& rules) {
    // Opening again while open changes nothing, so the running load and the picks survive.
    if (open_flag) return;
    open_flag = true;
    // Empty categories mean that the lists have not arrived; pending_loadout relies on this.
    categories.reset();
    current = codes;
    lib::Canal<SwapLists> canal;
    // The sender has to be taken before the channel is moved into catalogue_rx.
    auto tx = canal.sender();
    catalogue_rx = std::move(canal);
    trabalhadores::iniciar([tx = std::move(tx), content, rules, owned = std::move(owned), codes]() mutable {
        load_catalogue(std::move(tx), content, rules, std::move(owned), codes);
    });
}

// Dropping the receiver discards a catalogue still on its way. The pending loadout and weapons_rx
// are left alone, since apply_loadout works after the closing.
void WeaponSwap::close() {
    open_flag = false;
    catalogue_rx.reset();
    dragging = false;
}

WeaponSwap::Confirmation WeaponSwap::pending_loadout() {
    Confirmation out;
    // Confirmed before the lists arrived: it counts as no change, and an earlier pending loadout
    // is kept.
    if (!categories) {
        close();
        return out;
    }
    PendingLoadout chosen_entries;
    for (std::size_t i = 0; i < kCategories; ++i) {
        const auto& list = (*categories)[i];
        // handle_command does not check picks against the list, so an index past the end, or an
        // empty list, simply gives no entry.
        if (chosen[i] < list.size()) chosen_entries[i] = list[chosen[i]];
        const auto& e = chosen_entries[i];
        // Unchanged entries send no message but stay in chosen_entries, so pending describes the
        // whole loadout and not just the differences.
        if (!e || (current[i] && same_code(*current[i], e->id))) continue;
        out.changed = true;
        out.messages.push_back(Json{{"t", "equip"}, {"item", e->item > 0 ? std::to_string(e->item) : e->id}});
    }
    if (out.changed) pending = std::move(chosen_entries);
    else pending.reset();
    close();
    return out;
}

void WeaponSwap::apply_loadout(const std::filesystem::path& content, std::uint32_t max_texture, const world::World& w,
                               bool knuckle) {
    // Letting go of the old receiver keeps the result of an earlier load from being taken for this
    // one.
    weapons_rx.reset();
    delivered.reset();
    std::vector<SwapLoadJob> jobs = load_jobs(*this, knuckle);
    if (jobs.empty()) return;
    lib::Canal<std::vector<SwapLoadedWeapon>> canal;
    auto tx = canal.sender();
    weapons_rx = std::move(canal);
    trabalhadores::iniciar([tx = std::move(tx), content, jobs = std::move(jobs), refs = world_refs(w), max_texture]() mutable {
        load_weapons(std::move(tx), content, std::move(jobs), std::move(refs), max_texture);
    });
}

// Makes one job for each pending entry that differs from the current code, by the same test as
// pending_loadout.
std::vector<SwapLoadJob> load_jobs(const WeaponSwap& swap, bool knuckle) {
    std::vector<SwapLoadJob> jobs;
    if (!swap.pending) return jobs;
    // Only the first four categories load a model; a change in the fifth is announced by its
    // message alone.
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        const auto& e = (*swap.pending)[slot];
        if (!e || (swap.current[slot] && same_code(*swap.current[slot], e->id))) continue;
        // With knuckle set, every job loads this one code, while the choice of slots still follows
        // the picked ids.
        jobs.push_back({slot, knuckle ? std::string("323001") : e->id});
    }
    return jobs;
}

// Returns true once per load. The receiver is then dropped, and the result waits in delivered.
bool WeaponSwap::poll_weapons() {
    if (!weapons_rx) return false;
    auto got = weapons_rx->try_recv();
    if (!got) return false;
    delivered = std::move(*got);
    weapons_rx.reset();
    return true;
}

void WeaponSwap::take_catalogue() {
    if (!catalogue_rx) return;
    auto got = catalogue_rx->try_recv();
    if (!got) return;
    catalogue_rx.reset();
    for (std::size_t i = 0; i < kCategories; ++i) {
        // A pending loadout takes precedence over the current codes as a whole: a category it
        // leaves empty starts at index 0 and does not fall back to current.
        std::optional<std::string> ref = pending ? ((*pending)[i] ? std::optional((*pending)[i]->id) : std::nullopt)
                                                 : current[i];
        chosen[i] = 0;
        first[i] = 0;
        if (!ref) continue;
        const auto& list = (*got)[i];
        for (std::size_t k = 0; k < list.size(); ++k)
            if (same_code(list[k].id, *ref)) {
                chosen[i] = static_cast<std::uint32_t>(k);
                break;
            }
    }
    // Moved last, because the loop above still reads the lists.
    categories = std::move(*got);
}

// Returns true for every id that starts with "sw:", even when nothing matches it, and false only
// for ids of other owners.
bool handle_command(WeaponSwap& swap, std::string_view id) {
    if (id.size() < 3 || !id.starts_with("sw:")) return false;
    std::vector<std::string_view> parts;
    // Splits at the colons: "sw:c:2:5" gives "c", "2" and "5". A bare "sw:" still gives one empty
    // part, so parts[0] always exists.
    for (std::string_view rest = id.substr(3);;) {
        const auto at = rest.find(':');
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    const auto arg = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view{}; };
    if (parts.size() == 1 && (parts[0] == "fora" || parts[0] == "no")) {
        swap.close();
    } else if (parts[0] == "l" && parts.size() == 2) {
        std::uint32_t& f = swap.first[category_of(arg(1))];
        // The test keeps the unsigned position from wrapping round below 0.
        if (f > 0) --f;
    } else if (parts[0] == "r" && parts.size() == 2) {
        std::uint32_t& f = swap.first[category_of(arg(1))];
        if (f < std::numeric_limits<std::uint32_t>::max()) ++f;
    } else if (parts[0] == "c" && parts.size() == 3) {
        swap.chosen[category_of(arg(1))] = number_or_zero(arg(2));
    }
    return true;
}

// ---- Catalogue and loaders ----------------------------------------------------------------

std::string class_label(std::string_view class_name, std::int64_t type) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"MG", "Machine Gun"},      {"SMG", "SMG"},
        {"CIC", "Pistola"},         {"Knife", "Arma Branca"},
        {"ShotGun", "Shotgun"},     {"HandGun", "Pistola"},
        {"Throwing", "Granada"},    {"DualKnife", "Arma Branca Dupla"},
        {"SniperRifle", "Sniper Rifle"}, {"DualHandGun", "Pistola Dupla"},
        {"AssaultRifle", "Assault Rifle"}, {"RocketLauncher", "Lança Míssil"},
    };
    // A known class name decides the label; the type is used only for names outside the table, the
    // empty one included.
    for (const auto& [k, v] : kTable)
        if (k == class_name) return std::string(v);
    return type <= 1 ? "Assault Rifle" : type == 2 ? "Pistola" : type == 3 ? "Arma Branca" : "Granada";
}

std::string slot_label(std::uint8_t slot) {
    static constexpr std::array<std::string_view, 5> kNames{"Assault Rifle", "Pistola", "Arma Branca", "Granada",
                                                           "Arma Especial"};
    return std::string(kNames[std::clamp<std::uint8_t>(slot, 1, 5) - 1]);
}

SwapLists build_catalogue(const lib::Json* weapons, const lib::Json* rule, const tagrules::Regras& rules,
                          const CurrentCodes& current, std::span<const std::string> owned) {
    SwapLists lists;
    std::vector<std::string> candidates;
    // The current codes go in first, so they head their lists and win over owned duplicates.
    for (const auto& c : current)
        if (c) candidates.push_back(*c);
    candidates.insert(candidates.end(), owned.begin(), owned.end());
    for (const std::string& code : candidates) {
        if (code == "c4") continue;
        auto c = entry_for(weapons, code);
        if (!c) continue;
        // The rules are asked only about codes with a resolved definition; the last argument tells
        // class_allowed whether the entry is in the first category.
        if (auto def = tagrules::resolve_weapon_def(weapons, code);
            def && !tagrules::class_allowed(rules, rule, *def, c->category == 0))
            continue;
        auto& list = lists[c->category];
        const std::string key = entry_key(c->entry);
        // The first entry with a key stays and later ones are dropped, even if their codes are
        // spelled differently.
        if (std::ranges::any_of(list, [&](const SwapEntry& e) { return entry_key(e) == key; })) continue;
        list.push_back(std::move(c->entry));
    }
    return lists;
}

namespace {

// A failed download and unreadable JSON both give nullopt, so callers have one case to handle.
std::optional<Json> fetch_json(content::ContentClient& client, const std::string& path) {
    auto bytes = client.get(path);
    if (!bytes) return std::nullopt;
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

}  // namespace

void load_catalogue(lib::Canal<SwapLists>::Sender tx, std::filesystem::path content, tagrules::Regras rules,
                    std::vector<std::string> owned, CurrentCodes current) {
    auto client = content::ContentClient::new_client(content);
    const auto weapons = fetch_json(client, "/static/game/weapons.json");
    std::optional<Json> rule;
    // The rules document is fetched only when there is a tag to look up in it.
    if (!rules.tag.empty())
        if (auto doc = fetch_json(client, "/static/game/tagrules.json")) rule = tagrules::resolve_rule(*doc, rules.tag);
    // Sent even when the downloads failed. The documents are then null, and the lists hold what
    // the built-in tables know.
    tx.send(build_catalogue(weapons ? &*weapons : nullptr, rule ? &*rule : nullptr, rules, current, owned));
}

void load_weapons(lib::Canal<std::vector<SwapLoadedWeapon>>::Sender tx, std::filesystem::path content,
                  std::vector<SwapLoadJob> jobs, WorldRefs refs, std::uint32_t max_texture) {
    auto client = content::ContentClient::new_client(content);
    std::vector<SwapLoadedWeapon> out;
    // A weapon that fails to load is left out, so the result can be shorter than the jobs, or
    // empty. The slot travels with each weapon because its position no longer tells it.
    for (const auto& job : jobs)
        if (auto w = world::load_swap_weapon(client, job.code, max_texture, refs.arms_clips, refs.torso_clips,
                                             refs.arms_folder))
            out.push_back({std::move(*w), job.slot});
    tx.send(std::move(out));
}

}  // namespace troca
