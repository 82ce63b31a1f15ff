// The overlay's combat pieces of a match: the recent kill-feed rows and the kill marks with
// their announcer, the minimap points, the session's damage events (directions, hit sounds,
// the heartbeat, attackers), the attacker markers, the name tags with their sight rule, and
// the respawn screen or round countdown. The training fight feeds the same pieces from its
// own ring and its bots.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_teste.hpp"
#include "hud/hud.hpp"
#include "lobby/opcoes.hpp"
#include "modos/royale.hpp"

namespace app {
namespace {

using Segundos = std::chrono::duration<float>;

// Turns what the session or the training match has recorded into the marks, tags, sounds and
// screens shown over the fight. Functions serving both check for a session first and fall back on
// the match. Feed lines pass through kill_feed_ring into one shape, whichever source they came
// from. take_damage_events empties the session's queues and marks attackers on the canvas, where
// draw_attacker_markers later finds them; both need a session. Name tags are first collected as
// candidates, then filtered by sight and projected to the screen.
constexpr float kFeedSeconds = 5;
constexpr std::string_view kVoce = "Você";
constexpr std::string_view kHitSounds[2] = {"sound/weapon/common/hit/wm_hit_human_1.wav",
                                            "sound/weapon/common/hit/wm_hit_human_2.wav"};
// The respawn screen names the key that opens the weapon swap: what is chosen while waiting
// is held from the coming spawn.
constexpr std::string_view kSwapKey = "T";
constexpr std::string_view kHeartbeat = "sound/voice/man/death/mv_heart_beat.wav";

// The nickname may be empty, so callers must rule that out before comparing, or an empty name
// would count as the own player.
const std::string& own_nick(const App& a) { return a.session ? a.session->account.nick : a.account.nick; }

// "Bot {n}" of the training fight: the bot's index.
std::optional<std::size_t> bot_index(std::string_view name, std::size_t bots) {
    // The trailing space is part of the test, so the plain name "Bot" is refused here and left to
    // the caller's fallback.
    if (!name.starts_with("Bot ")) return std::nullopt;
    name.remove_prefix(4);
    std::size_t n = 0;
    // At most six digits are accepted, which keeps the sum below from overflowing.
    if (name.empty() || name.size() > 6) return std::nullopt;
    for (const char ch : name) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(ch - '0');
    }
    // Numbers shown start at 1 and indexes at 0: "Bot 3" gives 2, while "Bot 0" or a number past
    // the bot count gives nothing.
    if (n == 0 || n > bots) return std::nullopt;
    return n - 1;
}

std::int32_t own_team(const App& a) { return a.session ? a.session->team : 0; }

}  // namespace

// The own names are tested first, so they win over another player with the same name. Names are
// all a feed line carries, hence the search by text.
std::int32_t team_of_player(const App& a, std::string_view name) {
    if (name == kVoce || (!own_nick(a).empty() && name == own_nick(a))) return own_team(a);
    if (a.session) {
        for (const auto& [id, p] : a.session->players)
            if (p.name == name) return p.team;
        // A name not among the session's players, such as one who has left, is put on the other
        // side: 1 for team 0 and 0 for team 1.
        return 1 - own_team(a);
    }
    // Training: the bots by their number; "Bot", who kills the player, is of the bots' side.
    if (a.match)
        if (auto i = bot_index(name, a.match->bots.size())) return a.match->bots[*i].team;
    return 1;
}

std::vector<hud::FeedEntry> kill_feed_ring(const App& a) {
    std::vector<hud::FeedEntry> out;
    if (a.session) {
        for (const auto& [text, when] : a.session->messages) out.push_back({text, when});
    } else if (a.match) {
        for (const FeedLine& l : a.match->kill_feed) out.push_back({l.text, l.when});
    }
    return out;
}

std::vector<hud::KillFeedRow> recent_kill_lines(std::span<const hud::FeedEntry> kill_feed, std::string_view nick,
                                                lib::Instante now,
                                                const std::function<std::int32_t(std::string_view)>& team) {
    std::vector<hud::KillFeedRow> rows;
    for (const hud::FeedEntry& e : kill_feed) {
        // A line aged exactly five seconds is already dropped.
        if (!(Segundos(now - e.when).count() < kFeedSeconds)) continue;
        auto l = hud::parse_kill_line(e.text);
        if (!l) continue;
        const auto me = [&](const std::string& n) { return n == kVoce || (!nick.empty() && n == nick); };
        hud::KillFeedRow r;
        // The teams and the highlight must be read before the names are moved into the row below,
        // as the moves may leave them empty.
        r.killer_team = team(l->killer), r.victim_team = team(l->victim);
        r.highlight = me(l->killer) || me(l->victim);
        r.item = l->number, r.head_shot = l->head_shot;
        r.killer = std::move(l->killer), r.victim = std::move(l->victim), r.tag = std::move(l->tag);
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---- Kill marks --------------------------------------------------------------------------

void kill_marks_layer(App& a) {
    if (!a.match) return;
    const Match& m = *a.match;
    const std::vector<hud::FeedEntry> ring = kill_feed_ring(a);
    // The player can appear in the feed as "Você", under the session's nickname or under the
    // account's, so all three are passed.
    const std::vector<std::string> own{std::string(kVoce), own_nick(a),
                                       a.account.nick.empty() ? std::string(kVoce) : a.account.nick};
    // These defaults hold when the index lies past the loadout, as with the UINT32_MAX set just
    // before a weapon switch.
    std::uint8_t slot = 1;
    bool melee = false;
    if (m.weapon_index < m.loadout.size()) {
        slot = m.loadout[m.weapon_index].kind;
        melee = m.loadout[m.weapon_index].melee;
    }
    const bool dead = a.session && a.session->dead;
    const std::int32_t mine = own_team(a);
    const auto enemy = [&](std::string_view n) { return team_of_player(a, n) != mine; };
    // The update runs even without sound output, so the tracker and the marks still advance; just
    // the playing is skipped.
    for (const std::string& som : hud::update_kill_marks(a.kill_tracker, a.canvas, ring, own, slot, melee, dead, enemy))
        if (a.mixer.has_output()) a.mixer.play(som, audio::SoundPos::flat(), 0.9f);
}

// ---- Minimap ------------------------------------------------------------------------------

std::optional<hud::MinimapBlock> minimap_block(const App& a) {
    if (!a.match || !a.match->player) return std::nullopt;
    const Match& m = *a.match;
    const physics::LocalPlayer& p = *m.player;
    hud::MinimapBlock b;
    // The session's map name is preferred, with the locally held one used while the session has
    // none.
    b.map = a.session && !a.session->map.empty() ? a.session->map : a.map_name;
    b.x = p.mover.pos.x, b.z = p.mover.pos.z, b.yaw = p.yaw;
    b.dead = a.session ? a.session->dead : !a.own_alive();
    if (a.session) {
        // Remote players present on the map; an opponent gives himself away while he fires.
        const online::OnlineSession& s = *a.session;
        const bool royale = s.mode == "royale";
        for (const auto& [id, r] : s.players) {
            if (!r.visible) continue;
            // In the royale mode teammates also go to the opponents' list. Dead allies stay on the
            // map with their flag set, whereas dead opponents are left out.
            if (!royale && r.team == s.team) b.allies.push_back({r.pos[0], r.pos[2], r.yaw, r.dead});
            else if (!r.dead) b.enemies.push_back({id, r.pos[0], r.pos[2], r.yaw, r.shot_flash > 0});
        }
    } else {
        // Training: the living bots show on the radar, the player's side as allies.
        for (std::size_t i = 0; i < m.bots.size(); ++i) {
            const bots::Bot& bot = m.bots[i];
            const glm::vec3 q = bot.mover.pos;
            // The last value is the firing flag, which online follows the shot flash; living
            // opposing bots have it set at all times.
            if (bot.team == 0) b.allies.push_back({q.x, q.z, bot.heading, bot.health <= 0});
            else if (bot.health > 0) b.enemies.push_back({fmt::format("Bot {}", i + 1), q.x, q.z, bot.heading, true});
        }
    }
    return b;
}

// ---- Damage events, attackers ---------------------------------------------------------------

void take_damage_events(App& a) {
    // The caller must make sure that the session, the match and its player exist, as none is
    // checked here.
    online::OnlineSession& s = *a.session;
    const physics::LocalPlayer& p = *a.match->player;
    // Swapping each queue for an empty one handles an event once, and also drops it when there is
    // no sound output.
    auto hurt = std::exchange(s.hurt_from, {});
    auto blood = std::exchange(s.blood, {});
    auto taken = std::exchange(s.damage_taken, {});
    for (const auto& h : hurt) {
        // At most four directions are kept; the oldest makes room for the new one.
        if (a.canvas.damage_dirs.size() >= 4) a.canvas.damage_dirs.erase(a.canvas.damage_dirs.begin());
        // The angle is in world axes, 0 along +z and growing towards +x: a source 3 units away on
        // +x gives a quarter turn. The own yaw is not taken off here.
        a.canvas.damage_dirs.push_back({std::atan2(h[0] - p.mover.pos.x, h[2] - p.mover.pos.z), 255});
    }
    const bool audible = a.mixer.has_output();
    // One sound is chosen by the parity of the frame, so all hits of the same frame share it.
    const std::string_view hit = kHitSounds[a.frame_count % 2];
    for (const auto& b : blood)
        if (audible) a.mixer.play(hit, audio::SoundPos::at({b[0], b[1], b[2]}), 0.8f);
    for (const online::DamageTaken& d : taken) {
        a.match->damage_flash_t = 0.3f;
        // A killing blow still flashes the screen but plays neither the hit nor the heartbeat.
        if (d.new_hp > 0 && audible) {
            a.mixer.play(hit, audio::SoundPos::flat(), 0.9f);
            // The heartbeat plays on crossing below 20, not while staying there: 35 to 15 starts
            // it, 15 to 10 does not.
            if (d.old_hp >= 20 && d.new_hp < 20) a.mixer.play(kHeartbeat, audio::SoundPos::flat(), 1.0f);
        }
        // Damage done to oneself, or by somebody not in the player list, marks nobody.
        if (d.from != s.my_id && s.players.contains(d.from)) a.canvas.mark_attacker(d.from);
    }
}

std::optional<glm::vec2> screen_point(const glm::mat4& view_proj, glm::vec3 point, float width, float height) {
    const glm::vec4 c = view_proj * glm::vec4(point, 1);
    // A point behind the camera has w at or below zero, and dividing by it would mirror the point
    // onto the screen.
    if (!(c.w > 0)) return std::nullopt;
    const float x = c.x / c.w, y = c.y / c.w;
    // The tenth of margin keeps marks whose anchor is just outside the window. Written as
    // negations, the tests also refuse NaN.
    if (!(std::abs(x) <= 1.1f) || !(std::abs(y) <= 1.1f)) return std::nullopt;
    // Clip space has y upwards and the window downwards, hence 1 - y: x = 0, y = 0.5 in a 1000 x
    // 800 window gives (500, 200).
    return glm::vec2((x + 1) / 2 * width, (1 - y) / 2 * height);
}

// A downward triangle as rows one pixel high.
void triangle_rows(pintor::UiPainter& painter, float sx, float top, float bottom, float half, const hud::Rgba& c) {
    // Besides skipping empty shapes, this keeps the division by the height below from meeting
    // zero.
    if (!(bottom > top)) return;
    for (float y = top; y < bottom; y += 1) {
        // The half width shrinks evenly to the tip: from top 10 to bottom 20 with half 8, the row
        // at 10 has 8 and the row at 15 has 4.
        const float hw = (bottom - y) * half / (bottom - top);
        painter.rect(sx - hw, y, 2 * hw, 1, c);
    }
}

void draw_attacker_markers(App& a, pintor::UiPainter& painter) {
    const online::OnlineSession& s = *a.session;
    const float W = painter.width, H = painter.height;
    const float d = gfx::display_scale();
    const float sc = lib::env::get("KV_TOQUE") ? std::max(d, H / 411) : d;
    // The window's share of 768 is held between 0.7 and 1.2 before the display scale is put back:
    // a height of 1080 at scale 1 gives 1.41, cut to 1.2.
    const float u = std::clamp(H / sc / 768, 0.7f, 1.2f) * sc;
    for (const hud::Attacker& at : a.canvas.attackers) {
        const auto it = s.players.find(at.id);
        // Attackers who left, died or are not visible are skipped for this frame but stay in the
        // canvas's list.
        if (it == s.players.end() || it->second.dead || !it->second.visible) continue;
        const online::RemotePlayer& r = it->second;
        const glm::vec3 top = glm::vec3(r.pos[0], r.pos[1], r.pos[2]) + glm::vec3(0, r.crouched ? 1.55f : 2.05f, 0);
        const auto sp = screen_point(a.frame_state.view_proj, top, W, H);
        if (!sp) continue;
        const float al = at.alpha / 255;
        // The larger black triangle goes first, so that its rim remains as an outline around the
        // red one.
        triangle_rows(painter, sp->x, sp->y - 12 * u - 2, sp->y + 2 * u + 3.2f, 9 * u + 2, {0, 0, 0, al});
        triangle_rows(painter, sp->x, sp->y - 12 * u, sp->y + 2 * u, 9 * u, {1, 0.165f, 0.102f, al});
    }
}

// ---- Name tags ------------------------------------------------------------------------------

std::optional<float> tag_ray_distance(glm::vec3 eye, glm::vec3 dir, glm::vec3 feet, bool crouch) {
    // A standing body is a cylinder 0.38 in radius and 1.8 high, lowered to 1.25 when crouched.
    return tag_ray_distance(eye, dir, feet, 0.38f, crouch ? 1.25f : 1.8f);
}

// Crosses the ray with the side of an upright cylinder: a quadratic in x and z gives the
// crossings, and the height is checked afterwards. Looking along -z from height 1.5 at feet 10
// units ahead with radius 0.38, the roots are 9.62 and 10.38, so 9.62 is returned if top is at
// least 1.5.
std::optional<float> tag_ray_distance(glm::vec3 eye, glm::vec3 dir, glm::vec3 feet, float radius, float top) {
    constexpr float kFar = 200;
    const float a = dir.x * dir.x + dir.z * dir.z;
    // A nearly vertical ray has almost no horizontal part, and the roots below are divided by it.
    if (!(a >= 1e-9f)) return std::nullopt;
    const float ox = eye.x - feet.x, oz = eye.z - feet.z;
    const float b = 2 * (ox * dir.x + oz * dir.z), c = ox * ox + oz * oz - radius * radius;
    const float disc = b * b - 4 * a * c;
    if (!(disc >= 0)) return std::nullopt;
    const float r = std::sqrt(disc);
    // The nearer crossing is tried first. The farther one serves when the eye is inside the
    // cylinder or the ray comes in over the top and leaves through the side.
    for (const float t : {(-b - r) / (2 * a), (-b + r) / (2 * a)}) {
        const float h = eye.y + dir.y * t - feet.y;
        if (t >= 0 && t <= kFar && h >= 0 && h <= top) return t;
    }
    return std::nullopt;
}

bool enemy_tag_visible(const physics::CollisionGrid& grid, glm::vec3 eye, glm::vec3 dir, glm::vec3 feet,
                       bool crouch) {
    const auto t = tag_ray_distance(eye, dir, feet, crouch);
    if (!t) return false;
    // The ray stops at the body's distance, so a wall behind the player does not hide the tag.
    return !grid.raycast(eye, dir, *t).has_value();
}

bool enemy_tag_visible(const physics::CollisionGrid& grid, glm::vec3 eye, glm::vec3 dir, const NameTag& tag) {
    if (!tag.body) return enemy_tag_visible(grid, eye, dir, tag.feet, tag.crouch);
    const auto t = tag_ray_distance(eye, dir, tag.feet, tag.body->radius, tag.body->top);
    return t && !grid.raycast(eye, dir, *t).has_value();
}

namespace {

// A remote dinosaur's body for its tag: the kind's cylinder, and a point a little over the
// top of its model straight above its posed head.
std::optional<NameTag::Corpo> dinosaur_body(const App& a, const online::RemotePlayer& r) {
    if (!r.form || !a.match || !a.match->world) return std::nullopt;
    const world::World& w = *a.match->world;
    // The form indexes two separate tables, so it must fit both.
    if (*r.form >= w.dino_models.size() || *r.form >= online::kDinoKinds.size()) return std::nullopt;
    const world::DinoModel& d = w.dino_models[*r.form];
    const online::DinoKind& k = online::kDinoKinds[*r.form];
    NameTag::Corpo c{k.radius, k.height, glm::vec3(r.pos[0], r.pos[1] + k.height + 0.25f, r.pos[2])};
    // Column 3 of a bone's matrix is its position, so the tag follows the head as it moves;
    // without a posed head the point over the feet stays.
    if (d.head_bone && *d.head_bone < r.posed_bones.size())
        c.over = glm::vec3(r.posed_bones[*d.head_bone][3]) + glm::vec3(0, d.above_head + 0.25f, 0);
    return c;
}

}  // namespace

std::vector<NameTag> name_tag_candidates(const App& a) {
    std::vector<NameTag> out;
    if (a.session) {
        // Remote players seen and posed this match.
        const online::OnlineSession& s = *a.session;
        for (const auto& [id, r] : s.players) {
            if (!r.visible || r.dead || r.posed_bones.empty()) continue;
            // Those riding the royale's plane are inside it, their bodies not drawn.
            if (s.mode == "royale" && royale::riding_plane(s.royale, s.elapsed(), r.pos)) continue;
            NameTag t{r.name, glm::vec3(r.pos[0], r.pos[1], r.pos[2]), r.crouched, s.mode == "royale" || r.team != s.team,
                      std::pair<std::int64_t, std::uint64_t>{r.nc, static_cast<std::uint64_t>(r.fx)}, dinosaur_body(a, r)};
            // The index is the number of tags accepted so far, so players skipped above use up no
            // style.
            if (auto teste = self_test_nick_style(static_cast<std::uint32_t>(out.size())))
                t.style = std::pair<std::int64_t, std::uint64_t>{static_cast<std::int64_t>(teste->first), teste->second};
            out.push_back(std::move(t));
        }
    } else if (a.match) {
        for (std::size_t i = 0; i < a.match->bots.size(); ++i) {
            const bots::Bot& b = a.match->bots[i];
            if (!(b.health > 0) || b.skinning.empty()) continue;
            std::optional<std::pair<std::int64_t, std::uint64_t>> estilo;
            if (auto teste = self_test_nick_style(static_cast<std::uint32_t>(out.size())))
                estilo = std::pair<std::int64_t, std::uint64_t>{static_cast<std::int64_t>(teste->first), teste->second};
            // The number comes from the bot's place in the match, not in this list, so a bot keeps
            // its name when others die.
            out.push_back({fmt::format("Bot {}", i + 1), b.mover.pos, false, b.team == 1, estilo, std::nullopt});
        }
    }
    return out;
}

void draw_name_tags(App& a, pintor::UiPainter& painter) {
    const Match& m = *a.match;
    if (!m.world || !m.player) return;
    const physics::LocalPlayer& p = *m.player;
    const lib::Json& opts = a.frame_state.frame_opts;
    // Ally names show by default; an absent or non-boolean option counts as on, and just an
    // explicit false hides them.
    const bool ally_names = !(opts.is_object() && opts.contains("allyName") && opts["allyName"].is_boolean()) ||
                            opts["allyName"].get<bool>();
    const glm::vec3 eye = p.mover.pos + glm::vec3(0, p.eye_height, 0);
    // Yaw 0 and pitch 0 look along -z. The vector has unit length, so ray distances come out in
    // world units.
    const glm::vec3 dir(-std::sin(p.yaw) * std::cos(p.pitch), std::sin(p.pitch), -std::cos(p.yaw) * std::cos(p.pitch));
    const float W = painter.width, H = painter.height;
    for (const NameTag& t : name_tag_candidates(a)) {
        // An opponent's tag needs the centre of the view on his body with nothing in between; an
        // ally's depends on the option alone and shows through walls.
        if (t.enemy ? !enemy_tag_visible(m.world->scene.shot_grid, eye, dir, t) : !ally_names) continue;
        const glm::vec3 over = t.body ? t.body->over : t.feet + glm::vec3(0, t.crouch ? 1.45f : 1.95f, 0);
        const auto sp = screen_point(a.frame_state.view_proj, over, W, H);
        if (!sp) continue;
        // A height of 1080 gives 16.875, rounded to 17; whole sizes and positions keep the text on
        // the pixel grid.
        const float size = std::round(H * 12 / 768);
        const float x = std::round(sp->x - painter.measure(t.text, size) / 2);
        const float y = std::round(sp->y - 1.15f * size);
        hud::NickOutline outline{true, {0, 0, 0, 1}};
        if (t.enemy) hud::draw_nick(painter, t.text, x, y, size, 0, 0, 0, {1, 0, 0, 1}, outline);
        else if (t.style)
            hud::draw_nick(painter, t.text, x, y, size, t.style->first, t.style->second, 0, {1, 1, 1, 1}, outline);
        else hud::draw_nick(painter, t.text, x, y, size, 0, 0, 0, {1, 1, 1, 1}, outline);
    }
}

// ---- Respawn screen, countdown -------------------------------------------------------------

std::int32_t round_countdown(float round_start, float clock) {
    // Rounding up shows 3 with 2.1 seconds left and reaches 0 at the start itself. The work is
    // done in double because a float cannot hold the largest 32-bit integer exactly.
    const double v = std::ceil(static_cast<double>(round_start) - clock);
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(v, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

RespawnOrCountdown online_respawn_or_countdown(std::string_view mode, bool dead, bool killcam, bool result,
                                               float clock, float died_at, float round_start) {
    static constexpr std::string_view rounds[] = {"royale", "escape", "elim", "bomb", "zombie"};
    // These modes give a countdown even to a dead player, and no respawn progress.
    if (std::ranges::find(rounds, mode) != std::end(rounds)) return {std::nullopt, round_countdown(round_start, clock)};
    // The wait lasts three seconds: dying at 10 with the clock at 11.5 gives 0.5. A killcam or a
    // match result holds the screen back.
    if (dead && !killcam && !result) return {(clock - died_at) / 3, 0};
    return {};
}

void respawn_or_countdown(App& a, Quadro2d& q) {
    RespawnOrCountdown r;
    if (a.session) {
        const online::OnlineSession& s = *a.session;
        const bool killcam = s.killcam.has_value() || (a.match && (a.match->spectator.pending || a.match->spectator.replaying));
        r = online_respawn_or_countdown(s.mode, q.dead, killcam, s.result.has_value(), s.elapsed(),
                                        s.died_at, s.round_start);
    } else if (q.dead) {
        r.progress = respawn_progress(a.match->dead_time, tagrules::item_effects().respawn_cut);
    }
    if (r.progress)
        hud::draw_respawn_screen(a.canvas, q.painter, *r.progress, static_cast<std::uint32_t>(kTrainingProtection), kSwapKey);
    // Once the round has started the countdown is negative, and converting that to unsigned would
    // give a huge number.
    const auto shown = static_cast<std::uint32_t>(std::max(r.countdown, 0));
    if (auto som = hud::draw_mission_countdown(a.canvas, q.painter, shown); som && a.mixer.has_output())
        a.mixer.play(*som, audio::SoundPos::flat(), 0.9f);
}

}  // namespace app
