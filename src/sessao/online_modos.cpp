// The domination / kill-confirmed / gun-game record kept up to date from the server's
// messages, whatever the session's mode; the modes' bounded sound queues.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "sessao/online.hpp"
#include "sessao/online_interno.hpp"

namespace online {

namespace {

// Seconds a `status_text` stays up, used for zone captures and for dog tags the own player takes.
constexpr float kCaptureShown = 1.5f;

using leitura::at;

std::string text_of(const lib::Json& j, std::string_view key) { return value_text(at(j, key)); }

// An integer member: whole numbers only; a float or one beyond 64 signed bits counts as missing.
std::int64_t integer_of(const lib::Json& v, std::int64_t def) { return lib::json_int(v).value_or(def); }

float number_of(const lib::Json& v, float def = 0) { return float_in(v).value_or(def); }

// Clamps instead of casting alone, so an oversized value can't wrap into a real team: 4294967297
// cut to 32 bits would read as team 1, but here it becomes the 32-bit maximum. A missing team
// reads as 0, which is RED.
std::int32_t team_of(const lib::Json& v) {
    const std::int64_t t = integer_of(v, 0);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(t, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// [x, y, z] with missing or mistyped elements 0.
std::array<float, 3> position_of(const lib::Json& v) {
    std::array<float, 3> p{};
    if (!v.is_array()) return p;
    for (std::size_t i = 0; i < 3 && i < v.size(); ++i) p[i] = number_of(v[i]);
    return p;
}

// Takes either a whole "ktag" message or one entry of a "game" message's tag list, as both carry
// `id`, `p` and `team` at their top level. An id already held is still updated when the record is
// full.
void place_tag(ModesState& s, const lib::Json& t) {
    std::string id = text_of(t, "id");
    // No tag of ours has a longer id; a full record takes no new tag (the server removes
    // its own before it has this many).
    if (id.size() > kMaxIdBytes || (!s.tags.contains(id) && s.tags.size() >= kMaxTags)) return;
    const auto p = position_of(at(t, "p"));
    // Overwriting an entry also resets `retry_at` and `grounded`, so a tag sent again is set on
    // the floor anew and can be reported at once.
    s.tags[std::move(id)] = DogTag{p[0], p[1], p[2], team_of(at(t, "team")), 0, false};
}

// Anything but 1 is named RED, including a team that was missing and read as 0.
std::string side_name(std::int64_t team) { return team == 1 ? "BLUE" : "RED"; }

}  // namespace

void ModesState::zones_from_json(const lib::Json& array) {
    zones.clear();
    if (!array.is_array()) return;
    // A malformed entry still yields a zone, named "?" and with default values, rather than being
    // skipped. "dom" messages address zones by position, so skipping one would shift all those
    // after it.
    for (const lib::Json& e : array) {
        if (zones.size() >= kMaxZones) break;
        DomZone z;
        const lib::Json& n = at(e, "n");
        // A zone's name is a label in a small box: a name's length at most.
        z.name = n.is_string() ? leitura::cut_chars(n.get<std::string>(), leitura::kNameChars) : "?";
        const auto p = position_of(at(e, "p"));
        z.x = p[0], z.y = p[1], z.z = p[2];
        z.r = number_of(at(e, "r"), 4.0f);
        z.h = number_of(at(e, "h"), 1.8f);
        z.owner = integer_of(at(e, "o"), -1);
        z.progress = number_of(at(e, "pr"), 0);
        zones.push_back(std::move(z));
    }
}

std::vector<std::string> ModesState::handle_message(const lib::Json& m, float now, const std::string& own_id,
                                                    std::int32_t own_team,
                                                    const std::function<std::string(const std::string&)>& name_of) {
    std::vector<std::string> lines;
    const lib::Json& t = at(m, "t");
    if (!t.is_string()) return lines;
    const std::string& type = t.get_ref<const std::string&>();

    if (type == "dom") {
        if (const lib::Json& z = at(m, "z"); z.is_array()) {
            // Pairs entries with zones by position. Entries beyond the known zones are ignored,
            // and zones beyond a short list keep their last state.
            for (std::size_t i = 0; i < z.size() && i < zones.size(); ++i) {
                const lib::Json& e = z[i];
                if (!e.is_array()) continue;
                const lib::Json none;
                // Returns a reference, so `none` has to live outside the lambda. A short entry
                // such as [1] gives owner 1, progress 0 and not contested.
                const auto el = [&](std::size_t k) -> const lib::Json& { return k < e.size() ? e[k] : none; };
                zones[i].owner = integer_of(el(0), -1);
                zones[i].progress = number_of(el(1));
                zones[i].contested = integer_of(el(2), 0) != 0;
            }
        }
        if (const lib::Json& caps = at(m, "cap"); caps.is_array()) {
            // A message captures each zone once at most: its first captures are read, and the
            // feed gains a few lines of them, not one per entry.
            for (std::size_t k = 0; k < caps.size() && k < kMaxCaptures; ++k) {
                const lib::Json& c = caps[k];
                if (!c.is_array()) continue;
                // Out of range on purpose, since at most 16 zones exist: a missing, negative or
                // fractional index keeps 99 and is dropped by the bounds check below.
                std::uint64_t index = 99;
                if (!c.empty() && c[0].is_number_unsigned()) index = c[0].get<std::uint64_t>();
                else if (!c.empty() && c[0].is_number_integer() && c[0].get<std::int64_t>() >= 0)
                    index = static_cast<std::uint64_t>(c[0].get<std::int64_t>());
                const std::int64_t team = c.size() > 1 ? integer_of(c[1], 0) : 0;
                if (index >= zones.size()) continue;
                const std::string& name = zones[index].name;
                // The cap limits the feed only. With 8 valid captures, 6 give lines, while the
                // status text is rewritten each time and ends up showing the eighth.
                if (lines.size() < kMaxFeedLines) lines.push_back(fmt::format("{} capturou {}", side_name(team), name));
                status_text =
                    team == own_team ? fmt::format("ZONA {} CAPTURADA", name) : fmt::format("PERDEMOS A ZONA {}", name);
                status_until = now + kCaptureShown;
            }
        }
    } else if (type == "ktag") {
        place_tag(*this, m);
    } else if (type == "domz") {
        zones_from_json(at(m, "dom"));
        lines.emplace_back("Zonas da Dominação atualizadas pelo GM");
    } else if (type == "kgone") {
        tags.erase(text_of(m, "id"));
    } else if (type == "ktake") {
        tags.erase(text_of(m, "id"));
        const std::string by = text_of(m, "by");
        const bool conf = lib::json_bool(m, "conf");
        // The status text is for the taker alone; the feed line below is added whoever took the
        // tag.
        if (by == own_id) {
            status_text = conf ? "+1 KILL CONFIRMADA" : "KILL NEGADA";
            status_until = now + kCaptureShown;
        }
        lines.push_back(fmt::format("{} {} uma kill", name_of(by), conf ? "confirmou" : "negou"));
    } else if (type == "gg") {
        const std::string id = text_of(m, "id");
        const std::uint64_t level = lib::json_u64(m, "lvl", 0);
        if (id == own_id) {
            own_level = level;
            level_weapon = text_of(m, "w");
            // Marks a level change during play, unlike the weapon set by a "game" message.
            from_game = false;
            down = lib::json_bool(m, "down");
        } else if (!gg.empty() && level >= gg.size() - 1) {
            lines.push_back(fmt::format("! {} está na faca!", name_of(id)));
        }
    } else if (type == "game") {
        const lib::Json& g = at(m, "game");
        // A "game" message starts the record over before reading any section, so nothing from the
        // previous game survives when a section is absent.
        gg.clear();
        zones.clear();
        tags.clear();
        ground_at.clear();
        level_weapon.reset();
        status_text.reset();
        zone_status.reset();
        weapon_names.clear();
        own_level = 0;
        rules_banner.reset();
        const lib::Json& levels = at(g, "gg");
        const lib::Json& dropped = at(g, "tags");
        const lib::Json& dom = at(g, "dom");
        // An empty array still counts as present, so a mode is active even before it has any tags
        // or zones.
        active = levels.is_array() || dropped.is_array() || dom.is_array();
        if (levels.is_array()) {
            for (const lib::Json& w : levels) {
                if (gg.size() >= kMaxLevels) break;
                gg.push_back(value_text(w));
            }
            if (const lib::Json& ents = at(g, "ents"); ents.is_array())
                for (const lib::Json& e : ents)
                    if (text_of(e, "id") == own_id) {
                        own_level = lib::json_u64(e, "gg", 0);
                        break;
                    }
            if (!gg.empty()) {
                // Limits the index, not `own_level`: level 20 with 16 weapons picks index 15. The
                // minimum is taken in 64 bits, before the cast could narrow the value.
                const std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(own_level, gg.size() - 1));
                level_weapon = gg[i];
                from_game = true;
                down = false;
            }
            rules_banner = "GUN GAME: cada abate troca sua arma. Abate de FACA no nível 16 vence!";
        }
        if (dropped.is_array()) {
            for (const lib::Json& e : dropped) place_tag(*this, e);
            rules_banner = "KILL CONFIRMED: pegue as plaquetas dos inimigos para pontuar;\n"
                           "as do seu time negam o ponto deles";
        }
        // Read last, so if a message carries several sections, the domination banner replaces the
        // earlier ones.
        if (dom.is_array()) {
            zones_from_json(dom);
            rules_banner = "DOMINAÇÃO: capture e segure as zonas A, B e C. Pontos vêm das zonas, não dos abates";
        }
    }
    return lines;
}

void queue_sound(std::vector<QueuedSound>& queue, QueuedSound sound, float now) {
    // Written as a negated `<=` because every comparison with NaN is false, so NaN is dropped too.
    // At now = 100, a sound due at 130 is kept and one at 131 is not. A time already past is
    // accepted.
    if (!(sound.at <= now + kMaxSoundAhead)) return;
    queue.push_back(std::move(sound));
    // Trims by order of arrival, not by due time: a 17th sound pushes out the first one queued,
    // even if that was still waiting.
    keep_newest(queue, kMaxModeSounds);
}

std::vector<QueuedSound> take_due_sounds(std::vector<QueuedSound>& queue, float now) {
    std::vector<QueuedSound> due, later;
    // A sound due exactly at `now` counts as due. At now = 5, sounds at 7, 5 and 3 give 5 then 3,
    // in queue order rather than by time, and 7 stays.
    for (QueuedSound& q : queue) (q.at > now ? later : due).push_back(std::move(q));
    queue = std::move(later);
    return due;
}

}  // namespace online
