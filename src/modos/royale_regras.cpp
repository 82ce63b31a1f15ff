// The battle royale's frame rules, the pick-up rule and the loot texts.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modos/royale.hpp"
#include "modos/royale_interno.hpp"

namespace royale {
namespace {

using online::LootEntry;
using online::PickupPrompt;
using online::PickupState;
using online::RoyalePhase;

// The reach is a cylinder round the player: 3 across the ground and 2.5 up or down, so loot on
// another floor stays out of range.
constexpr float kReach = 3.0f, kReachHeight = 2.5f;
constexpr float kZoneHitPeriod = 1.0f;
constexpr float kBlastRadius = 10.0f, kBlastDamage = 80.0f;

using royale::interno::handgun;

// Pairs a prompt with its ground distance, which is needed only to sort the prompts and is dropped
// afterwards.
struct Candidate {
    PickupPrompt prompt;
    float distance = 0;
};

}  // namespace

// The second value compares armour levels for the prompt: 1 better than what is worn, 0 equal, -1
// worse. Other kinds of loot return 0.
std::pair<PickupState, std::int32_t> pickup_state(const RoyaleState& st, const LootEntry& e,
                                                  const weapon::LoadoutSummary& l) {
    const std::int64_t n = parse_int(e.v);
    switch (e.k) {
    case 'a': {
        // Ammo is matched by class name, not by number. A class that none of the loadout's weapons
        // uses reads as Full.
        const bool used = std::find(l.ammo_classes.begin(), l.ammo_classes.end(), e.v) != l.ammo_classes.end();
        return {used ? PickupState::Take : PickupState::Full, 0};
    }
    case 'h':
    case 'v': {
        const std::int64_t worn = e.k == 'h' ? st.helmet : st.vest;
        // Level 0 means nothing is worn. With a level 1 vest, a level 3 one gives Swap and 1; with
        // no vest it gives Take and 1.
        if (worn < n) return {worn > 0 ? PickupState::Swap : PickupState::Take, 1};
        return {PickupState::Full, n < worn ? -1 : 0};
    }
    case 'm': return {l.hp < l.max_hp ? PickupState::Take : PickupState::Full, 0};
    case 'w':
        if (handgun(n))
            return {static_cast<std::uint64_t>(n) == l.handgun_item ? PickupState::Full : PickupState::Swap, 0};
        // With a melee weapon in the first place there is no primary to give up, so the weapon is
        // a Take and not a Swap.
        if (l.first_melee) return {PickupState::Take, 0};
        return {n >= 0 && static_cast<std::uint64_t>(n) == l.first_item ? PickupState::Full : PickupState::Swap, 0};
    default: {
        // The sign is tested before the cast, as a negative number would turn into a huge unsigned
        // item.
        const bool carried = n >= 0 && std::find(l.throwables.begin(), l.throwables.end(),
                                                 static_cast<std::uint64_t>(n)) != l.throwables.end();
        return {carried ? PickupState::Full : PickupState::Take, 0};
    }
    }
}

std::string loot_label(const RoyaleState& st, const LootEntry& e) {
    switch (e.k) {
    case 'a': {
        const std::string_view c = e.v == "smg" ? "SMG"
                                   : e.v == "ar" ? "Rifle"
                                   : e.v == "sr" ? "Sniper"
                                   : e.v == "sg" ? "Shotgun"
                                                 : "Pistola";
        return fmt::format("Munição {}", c);
    }
    case 'g': return "Granada";
    case 'h': return fmt::format("Capacete Militar Lv{}", e.v);
    case 's': return "Smoke";
    case 'v': return fmt::format("Colete Militar Lv{}", e.v);
    case 'w': {
        const auto it = st.models.item_names.find(parse_int(e.v));
        return it == st.models.item_names.end() ? "Arma" : it->second;
    }
    default: return "Kit Médico";
    }
}

std::string pickup_label(const RoyaleState& st, char kind, std::string_view value) {
    // Only the kind and the value are filled in, because loot_label reads nothing else of the
    // entry.
    LootEntry e;
    e.k = kind;
    e.v = std::string(value);
    return loot_label(st, e);
}

std::string pickup_detail(const RoyaleState& st, const LootEntry& e, PickupState pickup, std::int32_t cmp) {
    switch (e.k) {
    case 'a': return "+2 pentes";
    case 'h':
    case 'v': {
        const std::int64_t worn = e.k == 'h' ? st.helmet : st.vest;
        // The sign comes from the comparison made by pickup_state. A level 3 helmet over a worn
        // level 1 reads "Lv3 + (seu Lv1)", and just "Lv3 +" on a bare head.
        const std::string_view sign = cmp > 0 ? "+" : cmp == 0 ? "=" : "-";
        return fmt::format("Lv{} {}{}", e.v, sign, worn > 0 ? fmt::format(" (seu Lv{})", worn) : std::string());
    }
    case 'm': return "+40 HP";
    case 'w':
        if (handgun(parse_int(e.v))) return "Troca a sua pistola";
        return pickup == PickupState::Swap ? "Troca a sua primária" : "Arma primária";
    default: return "+1";
    }
}

void update(RoyaleState& st, float now, Vec3 pos, bool dead, bool ended, const weapon::LoadoutSummary& loadout,
            std::string_view held_weapon, bool use) {
    if (!st.active) return;
    // The weapon names and drop models delivered, and the models of loot coming near.
    receive(st.models, st.loot, pos);

    if (st.banner && now > st.banner_until) st.banner.reset();
    if (st.note && now > st.note_until) st.note.reset();

    // Pick-ups, zone hits and blast damage all depend on this; the timers and the explosion list
    // run on without it.
    const bool on_foot = !dead && !ended && st.phase == RoyalePhase::Fora;
    std::vector<std::string> automatic;
    std::vector<Candidate> candidates;
    if (on_foot) {
        for (const auto& [id, e] : st.loot) {
            const float dx = e.p[0] - pos[0], dz = e.p[2] - pos[2];
            const float d = std::sqrt(dx * dx + dz * dz);
            // The negated comparisons also drop entries whose distance is NaN, which would pass a
            // plain "greater than" test.
            if (!(d <= kReach) || !(std::fabs(e.p[1] - pos[1]) <= kReachHeight)) continue;
            const auto [state, cmp] = pickup_state(st, e, loadout);
            // Usable ammo, grenades and smokes are requested without a key press. Their ids are
            // collected first, so request_pickup never runs while st.loot is being iterated.
            if ((e.k == 'a' || e.k == 'g' || e.k == 's') && state == PickupState::Take) automatic.push_back(id);
            else candidates.push_back({{id, cmp, state}, d});
        }
        for (const std::string& id : automatic) st.request_pickup(id, now);
    }
    // Entries that can be taken come before Full ones, the nearest first in each group.
    // strong_order keeps the ordering total, and ties stay in the order of st.loot.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        const bool fa = a.prompt.state == PickupState::Full, fb = b.prompt.state == PickupState::Full;
        if (fa != fb) return fb;
        return std::strong_order(a.distance, b.distance) < 0;
    });
    st.prompts.clear();
    for (Candidate& c : candidates) st.prompts.push_back(std::move(c.prompt));
    st.focus.reset();
    // A Full entry at the front means that all of them are Full, so nothing gets the focus and the
    // use key does nothing.
    if (!st.prompts.empty() && st.prompts.front().state != PickupState::Full) st.focus = st.prompts.front().id;
    if (use && st.focus) st.request_pickup(*st.focus, now);

    if (std::isfinite(st.start)) {
        // Seconds on the zone's own clock. With start 100, a flight of 30 and a delay of 20, now =
        // 160 gives 10. zone_hit_at is kept on this clock too, not on that of now.
        const float zt = now - st.start - (st.plane ? st.plane->dur : 0.0f) - st.zone_delay;
        if (on_foot && zt >= 0 && zt - st.zone_hit_at >= kZoneHitPeriod)
            if (const auto z = st.zone_at(zt)) {
                const float dx = pos[0] - z->c[0], dz = pos[2] - z->c[1];
                if (std::sqrt(dx * dx + dz * dz) > z->r) {
                    // Marked only on a real hit, so time spent inside the circle counts towards
                    // the period.
                    st.zone_hit_at = zt;
                    st.outbox.push_back(hit_message(st.own_id, z->dmg, held_weapon));
                }
            }
    }

    if (st.explosions) {
        const std::vector<online::Explosion>& list = *st.explosions;
        std::vector<float> damages;
        std::size_t fired = 0;
        // next_explosion is a cursor that goes on from frame to frame. The list has to be in order
        // of time, since the first entry still to come stops the loop.
        while (st.next_explosion < list.size() && !(list[st.next_explosion].t > now)) {
            const online::Explosion& x = list[st.next_explosion++];
            ++fired;
            // The explosion is already counted, so its sound plays even for a player who cannot be
            // hurt.
            if (!on_foot) continue;
            const float dx = x.x - pos[0], dz = x.z - pos[2];
            const float d = std::sqrt(dx * dx + dz * dz);
            // The damage falls off in a straight line: at distance 2.5 it is (1 - 0.25) * 80 = 60,
            // and from 10 on there is none.
            if (d < kBlastRadius) damages.push_back(std::round((1 - d / kBlastRadius) * kBlastDamage));
        }
        if (st.next_explosion >= list.size()) {
            // This destroys what list refers to, so the sounds and messages below use only fired
            // and damages.
            st.explosions.reset();
            st.red_zone.shown = false;
        }
        for (std::size_t i = 0; i < fired; ++i) st.sounds.emplace_back(kExplosionSound);
        for (float d : damages) st.outbox.push_back(hit_message(st.own_id, d, held_weapon));
    }
}

}  // namespace royale
