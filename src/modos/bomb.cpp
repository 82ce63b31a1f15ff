// The bomb mode's messages, the own player's holds, the beeps and the loaders.
#include "modos/bomb.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "mundo/weapon.hpp"
#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"
#include "sessao/online.hpp"
#include "sessao/partida.hpp"
#include "modos/bomb_interno.hpp"

namespace bomb {
namespace {

constexpr float kButtonVolume = 0.8f, kBeepVolume = 0.9f, kTakeVolume = 0.9f;
constexpr float kTakeEvery = 1.45f;
constexpr float kDefuseReach = 2.0f;
using bomb::interno::kSiteReach;
constexpr float kTextSeconds = 3, kResultSeconds = 5, kWarnSeconds = 2;
constexpr const char* kC4Model = "Weapon/C4/C4.q8s";
constexpr std::uint32_t kC4Texture = 256;
// A fuse the server states is read within this (longer than any round): the explosion time
// and the HUD's countdown stay numbers a clock can show.
constexpr float kMaxFuse = 600;

const lib::Json& at(const lib::Json& m, std::string_view key) {
    static const lib::Json nulo;
    const lib::Json* v = lib::member(m, key);
    return v ? *v : nulo;
}

// A finite number through the session's one reader, beyond a float's range saturated.
float number(const lib::Json& v, float def = 0) {
    const auto d = online::real_in(v, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
    if (!d) return def;
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(*d, -kMax, kMax));
}

// A whole number within 64 signed bits; a fraction, a larger number or a non-number is none.
std::optional<std::int64_t> integer_of(const lib::Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

bool flag(const lib::Json& v) { return v.is_boolean() && v.get<bool>(); }

void set_text(online::BombState& s, std::string text, float until) {
    s.round_text = std::move(text);
    s.round_text_until = until;
}

void queue(online::BombState& s, std::string path, std::optional<Vec3> pos, float volume) {
    s.sounds.push_back({std::move(path), pos, volume});
    online::keep_newest(s.sounds, online::kMaxModeSounds);
}

float fuse_of(const lib::Json& v, float def) { return std::clamp(number(v, def), 0.0f, kMaxFuse); }

// What every round boundary clears of the bomb and the own action.
void clear_bomb(online::BombState& s) {
    s.planted.reset();
    s.next_beep = 0;
    s.defusing.clear();
    s.action = online::BombAction::None;
}

using bomb::interno::distance;

void rend(online::BombState& s, const lib::Json& m, float now, std::int32_t own_team) {
    const std::string type = online::value_text(at(m, "type"));
    const std::optional<Vec3> bomb = s.planted;
    if (type == "bombfire") {
        std::optional<Vec3> above;
        if (bomb) above = Vec3{(*bomb)[0], (*bomb)[1] + 0.5f, (*bomb)[2]};
        queue(s, c4_sound("explosion"), above, 1);
        queue(s, announcer_sound("bomb_exploded"), std::nullopt, 1);
    } else if (type == "uninstall") {
        queue(s, c4_sound("disarmed"), bomb, 1);
        queue(s, announcer_sound("bomb_removed"), std::nullopt, 1);
        show_defused_banner(s, now);
    }
    clear_bomb(s);
    s.progress = 0;
    s.over = true;
    const std::int64_t win = integer_of(at(m, "win")).value_or(-1);
    if (type == "timeout") set_text(s, "O objetivo foi protegido", now + kResultSeconds);
    else if (type == "bombfire") set_text(s, "O objetivo foi destruído", now + kResultSeconds);
    else if (type == "alldeath" && win == 0) set_text(s, "Time azul foi totalmente derrotado", now + kResultSeconds);
    else if (type == "alldeath" && win == 1) set_text(s, "Time vermelho foi totalmente derrotado", now + kResultSeconds);
    s.result_until = now + kResultSeconds;
    s.result_won = false;
    if (win < 0) {
        s.result = "EMPATE";
        return;
    }
    s.result_won = win == own_team;
    s.result = s.result_won ? "VITÓRIA" : "DERROTA";
    s.result_sound_at = now + kResultSeconds;
    s.result_sound = s.result_won ? online::ResultSound::Won : online::ResultSound::Lost;
}

lib::Json action_message(online::BombAction kind, const std::string& own_id, bool on) {
    lib::Json m = lib::Json::object();
    m["t"] = kind == online::BombAction::Arm ? "arm" : "disarm";
    m["id"] = own_id;
    m["on"] = on;
    return m;
}

// Step 7: the hold of `kind` goes on (the message again at each whole second held) or starts.
void act(online::BombState& s, online::BombAction kind, float now, float dt, const std::string& own_id,
         std::vector<lib::Json>& out) {
    if (s.action == kind) {
        if (hold_repeat_due(s.progress, s.action_since, now)) out.push_back(action_message(kind, own_id, true));
        return;
    }
    stop_action(own_id, s, out);
    s.action = kind;
    s.action_since = now - dt;
    s.progress = dt;
    out.push_back(action_message(kind, own_id, true));
    if (kind == online::BombAction::Arm) {
        queue(s, c4_sound("button"), std::nullopt, kButtonVolume);
    } else {
        set_text(s, "A bomba está sendo desarmada", now + kWarnSeconds);
        s.next_take_sound = 0;
    }
}

}  // namespace

std::string c4_sound(std::string_view name) { return fmt::format("sound/weapon/c4/wm_c4_{}.wav", name); }
std::string announcer_sound(std::string_view name) { return fmt::format("/static/game/snd/mv_ann_{}.wav", name); }

void show_defused_banner(online::BombState& s, float now) { set_text(s, "A bomba foi desarmada", now + kTextSeconds); }

void handle_message(online::BombState& s, const lib::Json& m, float now, std::int32_t own_team,
                    const std::string& own_id) {
    const lib::Json& t = at(m, "t");
    if (!t.is_string()) return;
    const std::string type = t.get<std::string>();
    if (type == "arm" || type == "disarm") {
        const std::string id = online::value_text(at(m, "id"));
        if (id == own_id) return;   // the own hold is followed by the own frame
        const bool on = flag(at(m, "on"));
        if (type == "arm") {
            if (on) queue(s, c4_sound("button"), std::nullopt, kButtonVolume);
        } else if (on) {
            // The room's players at most, each named by a short id.
            if (id.size() <= online::kMaxIdBytes && s.defusing.size() < online::kMaxRoster) s.defusing.insert(id);
        } else {
            s.defusing.erase(id);
        }
    } else if (type == "end") {
        clear_bomb(s);
        s.result.reset();
        s.result_sound = online::ResultSound::None;
    } else if (type == "game") {
        const lib::Json& r = at(at(m, "game"), "rnd");
        clear_bomb(s);
        s.progress = 0;
        s.result.reset();
        s.result_sound = online::ResultSound::None;
        s.sounds.clear();
        s.over = flag(at(r, "over"));
        s.round_start = now - number(at(r, "el"));
        const lib::Json& b = at(r, "bomb");
        const std::optional<Vec3> pos = online::vec3_from_json(at(b, "pos"));
        if (pos && at(b, "left").is_number()) {
            s.planted = pos;
            s.explode_at = now + fuse_of(at(b, "left"), kFuse);
        }
    } else if (type == "round") {
        clear_bomb(s);
        s.progress = 0;
        s.over = false;
        s.interrupted = false;
        s.result.reset();
        s.result_sound = online::ResultSound::None;
        s.round_start = now - number(at(m, "el"));
        const float start = std::isfinite(s.round_start) ? s.round_start : now;
        set_text(s, own_team == 1 ? "Missão : Domine áreas-alvo" : "Missão : Destrua áreas-alvo",
                 std::max(now, start) + kTextSeconds);
        const double ms = static_cast<double>(now) * 1000.0;
        const auto n = ms > 0 ? static_cast<std::uint32_t>(std::fmod(ms, 4294967296.0)) : 0u;
        queue(s, announcer_sound(fmt::format("start_mission_{}", n % 3 + 1)), std::nullopt, 1);
    } else if (type == "planted") {
        const std::optional<Vec3> pos = online::vec3_from_json(at(m, "pos"));
        if (!pos) return;
        const float left = fuse_of(at(m, "left"), kFuse);
        clear_bomb(s);
        s.planted = pos;
        s.explode_at = now + left;
        s.progress = 0;
        set_text(s, "A bomba foi ativada", now + kTextSeconds);
        queue(s, c4_sound("installed"), pos, 1);
        queue(s, announcer_sound("bomb_plated"), std::nullopt, 1);
    } else if (type == "rend") {
        rend(s, m, now, own_team);
    }
}

bool hold_repeat_due(float& held, float since, float now) {
    const float before = held;
    held = now - since;
    return held >= 1.0f && std::floor(held) > std::floor(before);
}

const std::array<float, kBeeps>& beep_schedule() {
    static const std::array<float, kBeeps> times{
        0,     2.0f,  3.9f,  5.7f,  7.4f,  9.0f,  10.5f, 11.9f, 13.2f, 14.4f, 15.56f, 16.68f, 17.76f,
        18.8f, 19.8f, 20.76f, 21.68f, 22.56f, 23.4f, 24.2f, 24.98f, 25.74f, 26.48f, 27.2f, 27.9f, 28.58f,
        29.24f, 29.88f, 30.5f, 31.1f, 31.68f, 32.24f, 32.78f, 33.3f, 33.8f, 34.28f, 34.74f, 35.18f, 35.6f,
        36.0f, 36.38f, 36.74f, 37.08f, 37.4f, 37.7f, 37.98f, 38.24f, 38.48f, 38.7f};
    return times;
}

std::optional<std::size_t> plant_site(const std::vector<Vec3>& sites, Vec3 p) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const Vec3& c = sites[i];
        const float dy = std::abs(p[1] - c[1]);
        const float flat = std::hypot(p[0] - c[0], p[2] - c[2]);
        if (dy < 1.0f && flat < 2.0f && distance(p, c) < 3.0f) return i;
    }
    return std::nullopt;
}

void stop_action(const std::string& own_id, online::BombState& s, std::vector<lib::Json>& out) {
    if (s.action != online::BombAction::None) out.push_back(action_message(s.action, own_id, false));
    s.action = online::BombAction::None;
    s.progress = 0;
}

std::vector<lib::Json> update_player(online::BombState& s, float now, float dt, const std::string& own_id,
                                     std::int32_t own_team, bool dead, std::int64_t own_health, Vec3 own_pos,
                                     bool on_ground, bool holding) {
    std::vector<lib::Json> out;
    // 1. What the loaders delivered.
    if (s.sites_rx)
        if (auto sites = s.sites_rx->try_recv()) {
            s.sites = std::move(*sites);
            s.sites_rx.reset();
        }
    if (s.model_rx)
        if (auto model = s.model_rx->try_recv()) {
            s.c4_model = std::move(*model);
            s.model_rx.reset();
        }
    // 2. The round's result, said a while after its banner.
    if (s.result_sound != online::ResultSound::None && s.result_sound_at <= now) {
        queue(s, announcer_sound(s.result_sound == online::ResultSound::Won ? "mission_success" : "mission_fail"),
              std::nullopt, 1);
        s.result_sound = online::ResultSound::None;
    }
    // 3. The planted bomb's beeps, aligned to its explosion, and the defuse sound.
    if (s.planted) {
        const auto& times = beep_schedule();
        const float t = now - (s.explode_at - kFuse);
        if (s.next_beep == 0) {
            // A late joiner hears no burst of beeps that lie in the past.
            std::size_t i = 0;
            while (i < kBeeps && times[i] < t - 0.05f) ++i;
            s.next_beep = i + 1;
        }
        while (s.next_beep - 1 < kBeeps && t >= times[s.next_beep - 1]) {
            queue(s, c4_sound(s.next_beep == kBeeps ? "count_e" : "count_a"), s.planted, kBeepVolume);
            ++s.next_beep;
        }
        if ((s.action == online::BombAction::Disarm || !s.defusing.empty()) && s.next_take_sound <= now) {
            queue(s, c4_sound("take"), s.planted, kTakeVolume);
            s.next_take_sound = now + kTakeEvery;
        }
    }
    // 4. Nobody acts while dead, between rounds or in the freeze.
    if (dead || s.over || now < s.round_start) {
        stop_action(own_id, s, out);
        s.last_health = own_health;
        return out;
    }
    // 5. Damage breaks the hold until the button is let go.
    if (own_health < s.last_health && s.action != online::BombAction::None) {
        stop_action(own_id, s, out);
        s.interrupted = true;
    }
    s.last_health = own_health;
    // 6. The held button.
    if (!holding) {
        s.interrupted = false;
        s.site_warned = false;
        stop_action(own_id, s, out);
    } else if (!on_ground || s.interrupted) {
        stop_action(own_id, s, out);
    } else if (own_team == 1 && s.planted) {
        if (distance(own_pos, *s.planted) < kDefuseReach) act(s, online::BombAction::Disarm, now, dt, own_id, out);
        else stop_action(own_id, s, out);
    } else if (own_team == 0 && !s.planted) {
        if (plant_site(s.sites, own_pos)) {
            act(s, online::BombAction::Arm, now, dt, own_id, out);
        } else {
            if (!s.site_warned) {
                s.site_warned = true;
                set_text(s, "A bomba só pode ser instalada no local apropriado", now + kWarnSeconds);
            }
            stop_action(own_id, s, out);
        }
    } else {
        stop_action(own_id, s, out);
    }
    return out;
}

// ---- Sites, C4 model, bomb maps ----

std::vector<SiteMarker> site_markers(const online::BombState& s) {
    std::optional<std::size_t> at_bomb;
    if (s.planted)
        for (std::size_t i = 0; i < s.sites.size() && !at_bomb; ++i)
            if (distance(s.sites[i], *s.planted) < kSiteReach) at_bomb = i;
    std::vector<SiteMarker> out;
    for (std::size_t i = 0; i < s.sites.size(); ++i)
        out.push_back({i == 0 ? "A" : "B", s.sites[i][0], s.sites[i][2], at_bomb == i});
    return out;
}

std::vector<Vec3> parse_bomb_sites(std::string_view bytes, std::string_view map) {
    std::vector<Vec3> out;
    const auto doc = lib::parse_json(bytes);
    if (!doc || !doc->is_object()) return out;
    const std::string wanted = lib::to_lower(map);
    for (const auto& [key, entry] : doc->items()) {
        if (key.size() != map.size() || lib::to_lower(key) != wanted) continue;
        for (const char* site : {"bombA", "bombB"})
            if (auto p = online::vec3_from_json(at(entry, site))) out.push_back(*p);
        break;
    }
    return out;
}

bool map_allows_bomb(std::string_view map) { return partida::bomb_map(map); }

std::vector<std::string> sound_paths() {
    std::vector<std::string> out;
    for (std::string_view n : {"installed", "disarmed", "explosion", "button", "take", "count_a", "count_e"})
        out.push_back(c4_sound(n));
    for (std::string_view n : {"bomb_plated", "bomb_removed", "bomb_exploded", "mission_success", "mission_fail",
                               "start_mission_1", "start_mission_2", "start_mission_3"})
        out.push_back(announcer_sound(n));
    return out;
}

void spawn_loaders(online::BombState& s, const std::filesystem::path& cache_dir, std::string map) {
    lib::Canal<chara::SkinnedModel> models;
    lib::Canal<std::vector<Vec3>> sites;
    try {
        trabalhadores::iniciar([tx = models.sender(), cache_dir] {
            auto client = content::ContentClient::new_client(cache_dir);
            auto model = weapon::build_weapon_model(client, kC4Model, {}, kC4Texture);
            if (model) tx.send(std::move(*model));
            else lib::log(fmt::format("bomba: modelo da C4 falhou: {}", model.error()));
        });
        trabalhadores::iniciar([tx = sites.sender(), cache_dir, map = std::move(map)] {
            auto client = content::ContentClient::new_client(cache_dir);
            auto bytes = client.get_asset("stagecfg", {});
            if (!bytes) {
                lib::log(fmt::format("bomba: stagecfg falhou: {}", bytes.error()));
                tx.send({});
                return;
            }
            const std::string_view texto(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            tx.send(parse_bomb_sites(texto, map));
        });
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("bomba: nao foi possivel criar a thread da carga: {}", e.what()));
    }
    s.model_rx = std::move(models);
    s.sites_rx = std::move(sites);
}

}  // namespace bomb
