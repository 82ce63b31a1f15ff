// The battle royale's setup: numbers read from the server, loot entries and the zone's seven
// circles.
#include "modos/royale.hpp"
#include "modos/royale_interno.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace royale {
namespace {

using online::LootEntry;
using online::RoyalePhase;
using online::ZonePhase;

// A zone table: diameters, waits and damages of the seven circles and the shrink speed.
struct ZoneTable {
    // Index k describes the circle of phase k. Entry 0 is the opening circle, so its wait is 0.
    // Diameters are halved into radii by build_phases.
    std::array<float, 7> diameter, wait, damage;
    // World units per second at which a circle's radius closes in.
    float speed;
};

constexpr ZoneTable kTableA{{1100, 650, 350, 190, 90, 30, 0}, {0, 180, 90, 70, 50, 35, 15}, {1, 3, 5, 7, 10, 13, 15},
                            12.6f};
constexpr ZoneTable kTableB{{340, 250, 170, 100, 55, 20, 0}, {0, 150, 60, 44, 40, 40, 30}, {1, 3, 5, 7, 10, 14, 18},
                            8.0f};

// The table of a map without one of its own, scaled to the setup's circle.
ZoneTable derived_table(float zone_radius) {
    const float s = 2.3f * zone_radius;
    // The floor of 30 keeps the circles from collapsing when the setup sends a tiny or negative
    // radius. A radius of 100 gives 230, so circle 1 has the diameter 230 * 250 / 340, about 169.
    const float d = std::max(s, 30.0f);
    constexpr std::array<float, 7> factor{1, 250.0f / 340, 170.0f / 340, 100.0f / 340, 55.0f / 340, 20.0f / 340, 0};
    // The speed comes from the unfloored size and is at least 4, which keeps the later division by
    // it away from zero. A radius of 100 gives 2 * 230 / 80 = 5.75.
    ZoneTable t{{}, {0, 75, 30, 22, 20, 20, 15}, {1, 3, 5, 7, 10, 14, 18}, 2 * std::max(s / 80, 2.0f)};
    for (std::size_t i = 0; i < 7; ++i) t.diameter[i] = d * factor[i];
    return t;
}

using royale::interno::number_or;

using royale::interno::integer_or_zero;

// A non-negative JSON integer's low 32 bits; `def` otherwise.
std::uint32_t seed_or(const lib::Json* v, std::uint32_t def) {
    if (!v || !v->is_number_integer()) return def;
    // The library counts unsigned values as integers too, so they are read first and unsigned: one
    // above the signed 64-bit range would not fit the read below. 4294967301 becomes 5.
    if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
    const std::int64_t n = v->get<std::int64_t>();
    return n < 0 ? def : static_cast<std::uint32_t>(n);
}

// Reads `zone_circle` and `zone_seed`, so both must be set before the call. Each phase takes its
// start and centre from the one before it.
void build_phases(RoyaleState& st, std::string_view map) {
    const ZoneTable t = map == kMapTableA   ? kTableA
                        : map == kMapTableB ? kTableB
                                            : derived_table(st.zone_circle[2]);
    st.phases.clear();
    ZonePhase first;
    first.x = st.zone_circle[0];
    first.z = st.zone_circle[1];
    // The opening circle reaches at least 25 beyond the setup's circle. With table A it is 550
    // until the setup's radius passes 525.
    first.radius = std::max(st.zone_circle[2] + 25, t.diameter[0] / 2);
    first.damage = t.damage[0];
    st.phases.push_back(first);
    Mulberry32 rng{st.zone_seed};
    for (std::size_t k = 1; k < 7; ++k) {
        const ZonePhase prev = st.phases.back();
        ZonePhase ph;
        // The last diameter is 0, so this floor leaves a final circle of radius 0.5.
        ph.radius = std::max(t.diameter[k] / 2, 0.5f);
        // Exactly two draws per phase, angle first. Adding, dropping or swapping a draw would move
        // this circle and the later ones away from what other clients compute.
        const float u1 = rng.draw(), u2 = rng.draw();
        const float angle = u1 * 6.2831855f;
        const float d = std::max(prev.radius - ph.radius, 0.0f);
        // The offset never exceeds the difference of the radii, so the new circle stays inside the
        // previous one. The square root spreads centres evenly over the area instead of crowding
        // them in the middle: u2 = 0.25 gives half of `d`.
        const float offset = d * std::sqrt(u2);
        ph.x = prev.x + offset * std::cos(angle);
        ph.z = prev.z + offset * std::sin(angle);
        ph.move_start = prev.move_end + t.wait[k];
        // With table A the first shrink goes from 550 to 325, so it lasts 225 / 12.6, about 17.9
        // seconds.
        ph.move_end = ph.move_start + d / t.speed;
        ph.damage = t.damage[k];
        st.phases.push_back(ph);
    }
}

}  // namespace

float Mulberry32::draw() {
    // The sums and products must wrap at 32 bits; a wider type would give another sequence for the
    // same seed.
    state += 0x6D2B79F5u;
    std::uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    // Dividing by 2^32 is done in double; the narrowing to float can still round the highest
    // values up to exactly 1.
    return static_cast<float>(static_cast<double>(t ^ (t >> 14)) / 4294967296.0);
}

Vec3 vec3_from_json(const lib::Json& value) {
    Vec3 out{};
    if (!value.is_array()) return out;
    for (std::size_t i = 0; i < 3 && i < value.size(); ++i) out[i] = number_or(&value[i], 0);
    return out;
}

std::int64_t parse_int(std::string_view text) {
    const std::size_t digits_from = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Covers both empty text and a lone sign, so text[0] exists further down.
    if (digits_from == text.size()) return 0;
    for (std::size_t i = digits_from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return 0;
    // std::from_chars accepts a minus sign but not a plus: "+12" would fail without this.
    if (text[0] == '+') text.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

void parse_loot(RoyaleState& st, const lib::Json& entry) {
    const lib::Json* idv = lib::member(entry, "id");
    std::string id = online::value_text(idv ? *idv : lib::Json());
    // The first entry with an id wins, and a full map turns newcomers away.
    if (id.size() > online::kMaxIdBytes || st.loot.contains(id) || st.loot.size() >= kMaxLoot) return;
    LootEntry e;
    const lib::Json* v = lib::member(entry, "v");
    e.v = online::value_text(v ? *v : lib::Json());
    if (e.v.size() > online::kMaxCodeBytes) return;
    e.id = id;
    const lib::Json* k = lib::member(entry, "k");
    // Only the first character of the string counts; a missing, empty or non-string kind becomes
    // 'w'.
    e.k = k && k->is_string() && !k->get_ref<const std::string&>().empty() ? k->get_ref<const std::string&>()[0] : 'w';
    const lib::Json* p = lib::member(entry, "p");
    e.p = vec3_from_json(p ? *p : lib::Json());
    const lib::Json* g = lib::member(entry, "g");
    // True for a non-zero integer only; booleans and fractional numbers give false.
    e.g = g && g->is_number_integer() && !(g->is_number_unsigned() ? g->get<std::uint64_t>() == 0 : g->get<std::int64_t>() == 0);
    st.loot.emplace(std::move(id), std::move(e));
}

// Clears what the last match left before reading the new setup, so a field absent from the message
// falls back to its default rather than an old value.
void setup_match(RoyaleState& st, const lib::Json& setup, std::string_view map, const std::string& own_id) {
    st.active = true;
    st.own_id = own_id;
    st.loot.clear();
    st.helmet = st.vest = 0;
    st.pickups.clear();
    st.focus.reset();
    st.explosions.reset();
    st.next_explosion = 0;
    st.red_zone.shown = false;
    st.ended = false;
    st.zone_hit_at = 0;

    if (const lib::Json* loot = lib::member(setup, "loot"); loot && loot->is_array())
        for (const lib::Json& e : *loot) parse_loot(st, e);

    if (const lib::Json* arm = lib::member(setup, "arm"); arm && arm->is_object())
        if (const lib::Json* mine = lib::member(*arm, own_id); mine && mine->is_array()) {
            // A short array leaves the missing piece at level 0.
            st.helmet = mine->size() > 0 ? integer_or_zero((*mine)[0]) : 0;
            st.vest = mine->size() > 1 ? integer_or_zero((*mine)[1]) : 0;
        }

    // Reset first, so a setup without a plane leaves none, and zone_chip then counts no flight
    // time.
    st.plane.reset();
    if (const lib::Json* plane = lib::member(setup, "plane"); plane && plane->is_object()) {
        online::Plane p;
        const lib::Json* a = lib::member(*plane, "a");
        const lib::Json* b = lib::member(*plane, "b");
        p.a = vec3_from_json(a ? *a : lib::Json());
        p.b = vec3_from_json(b ? *b : lib::Json());
        p.dur = number_or(lib::member(*plane, "dur"), 30);
        st.plane = p;
    }

    st.zone_circle = {0, 0, 100};
    if (const lib::Json* zc = lib::member(setup, "zc"); zc && zc->is_array())
        for (std::size_t i = 0; i < 3 && i < zc->size(); ++i) st.zone_circle[i] = number_or(&(*zc)[i], st.zone_circle[i]);
    st.zone_delay = number_or(lib::member(setup, "zd"), 0);
    st.zone_seed = seed_or(lib::member(setup, "zs"), 1);
    // Must follow the circle and the seed above, since the phases are computed from them.
    build_phases(st, map);

    // On foot unless the setup names a drop for the own id; an unknown word also ends here.
    st.phase = RoyalePhase::Fora;
    if (const lib::Json* drop = lib::member(setup, "drop"); drop && drop->is_object())
        if (const lib::Json* mine = lib::member(*drop, own_id); mine && mine->is_string()) {
            const std::string& how = mine->get_ref<const std::string&>();
            st.phase = how == "plane" ? RoyalePhase::Aviao : how == "air" ? RoyalePhase::Queda : RoyalePhase::Fora;
        }
}

}  // namespace royale
