// Match start and world loading: what the loader needs, the loader thread, the spawn point
// choice, the arrival of a loaded world and the GPU uploads of everything the App draws.
#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "modos/dino.hpp"
#include "modos/modes.hpp"
#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace app {
namespace {

// The side slots' codes when the page does not name them: secondary, knife, throwable, special.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSideSlots{
    {{"w2", "k5"}, {"w3", "m7"}, {"w4", "k400"}, {"w5", "508001"}}};

// Played once the world is in, after the weapons' own sounds.
constexpr std::array<std::string_view, 11> kMatchSounds{
    "sound/weapon/common/hit/wm_hit_human_1.wav",
    "sound/weapon/common/hit/wm_hit_human_2.wav",
    "sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav",
    "sound/character/action/ch_head_hit_1.wav",
    "sound/voice/man/death/mv_hit_death.wav",
    "sound/voice/woman/death/wv_hit_death.wav",
    "sound/character/footstep/move/ch_concrete_right_1.wav",
    "sound/character/footstep/move/ch_concrete_right_2.wav",
    "sound/character/footstep/move/ch_concrete_left_1.wav",
    "sound/character/footstep/move/ch_concrete_left_2.wav",
    "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav",
};

constexpr float kSpawnRaise = 0.3f;
constexpr auto kRestartGap = std::chrono::milliseconds(250);
constexpr auto kLoadFailExit = std::chrono::seconds(4);

const std::string* page_value(const tagrules::PageParams& params, std::string_view key) {
    for (const auto& [k, v] : params)
        if (k == key) return &v;
    return nullptr;
}

std::vector<std::string> split_commas(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const auto comma = text.find(',');
        out.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

std::string bracketed(const tagrules::Codes& codes) { return fmt::format("[{}]", fmt::join(codes, ", ")); }

double seconds_between(lib::Instante a, lib::Instante b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

// ---- Page parameters and the pose list ----------------------------------------------------

std::vector<std::string> page_side_slots(const tagrules::PageParams& params) {
    std::vector<std::string> out;
    for (const auto& [key, def] : kSideSlots) {
        const std::string* v = page_value(params, key);
        out.emplace_back(v ? *v : std::string(def));
    }
    return out;
}

tagrules::Regras page_rules(const tagrules::PageParams& params) {
    tagrules::Regras r;
    if (const std::string* lock = page_value(params, "lock"))
        for (const std::string& piece : split_commas(*lock))
            if (piece == "p" || piece == "s" || piece == "k" || piece == "t") r.lock.push_back(piece[0]);
    if (const std::string* obs = page_value(params, "obs")) {
        bool* flags[] = {&r.obs.tp, &r.obs.fc, &r.obs.en, &r.obs.hp};
        for (std::size_t i = 0; i < 4 && i < obs->size(); ++i) *flags[i] = (*obs)[i] == '1';
    }
    if (const std::string* sp = page_value(params, "sp")) r.sp = *sp;
    r.ban = tagrules::list_property(params, "ban");
    if (const std::string* tag = page_value(params, "tag")) r.tag = *tag;
    if (const std::string* mode = page_value(params, "mode")) r.mode = *mode;
    if (const std::string* fun = page_value(params, "fun")) r.fun = *fun;
    return r;
}

tagrules::Codes page_items(const tagrules::PageParams& params) {
    const std::string* items = page_value(params, "items");
    if (!items) return {};
    // Rebuilt rather than replaced in place: g++ 12 warns falsely on string::replace here.
    std::string text;
    std::string_view rest = *items;
    for (std::size_t at; (at = rest.find("%2C")) != std::string_view::npos; rest.remove_prefix(at + 3))
        text.append(rest.substr(0, at)).push_back(',');
    text.append(rest);
    return tagrules::parse_item_list(text);
}

std::vector<std::string> pose_weapon_codes() {
    std::vector<std::string> out;
    for (bots::PoseEntry& e : bots::parse_pose_list()) out.push_back(std::move(e.weapon_id));
    return out;
}

std::vector<std::string> training_weapon_codes() {
    std::vector<std::string> out(kTrainingCodes.begin(), kTrainingCodes.end());
    for (std::string& code : pose_weapon_codes()) out.push_back(std::move(code));
    return out;
}

// ---- The loader thread --------------------------------------------------------------------

void load_match(MatchLoadRequest req) {
    auto client = content::ContentClient::new_client(req.cache_dir);
    const lib::Instante start = lib::relogio()->agora();

    std::optional<lib::Json> rule;
    if (!req.rules.tag.empty())
        if (auto body = client.get("/static/game/tagrules.json"))
            if (auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(body->data()), body->size())))
                rule = tagrules::resolve_rule(*doc, req.rules.tag);

    const tagrules::Codes effective = tagrules::remove_items_off(req.items, rule ? &*rule : nullptr);
    if (!req.items.empty())
        lib::log(fmt::format("itens: {} pedidos, valem (items_off da sala descontado) {}", bracketed(req.items),
                             bracketed(effective)));
    tagrules::set_items(effective);

    // Every participant's character, besides the two team defaults and the own one.
    const world::CharacterChoice own{req.character, req.team, req.parts};
    auto w = world::load_match_world(client, req.map_name, req.texture_limit, req.weapon_override, req.participants,
                                     req.side_slots, req.weapon_codes, own, req.rules);
    // An escape match draws its dinosaurs with the four kinds' models.
    if (w && req.escape) dino::load_dinosaur_models(*w, client, req.texture_limit);
    lib::log(fmt::format("carga de {}: {:.1f} s", req.map_name, seconds_between(start, lib::relogio()->agora())));
    req.tx.send(std::move(w));
}

// ---- Match start --------------------------------------------------------------------------

void App::start_match(std::string map, std::optional<std::string> weapon_override,
                      std::vector<std::string> player_ids) {
    const bool training = mode == AppMode::Treino;
    const bool online_match = session && !training;

    // Online the session's word (its "game") wins over the page: side slots, weapons, room
    // rules, items, tuning, character and team.
    std::vector<std::string> side_slots;
    if (session && !session->side_slots.empty())
        side_slots.assign(session->side_slots.begin(), session->side_slots.end());
    else if (launch)
        side_slots = page_side_slots(launch->params.params);

    std::vector<std::string> weapon_codes;
    if (training) weapon_codes = training_weapon_codes();
    else if (session) weapon_codes = session->preload;

    // Nothing of the match before this one reaches the new one.
    drop_match();
    Match& m = match.emplace();
    if (launch) m.rules = page_rules(launch->params.params);
    else if (session && session->room) m.rules = tagrules::parse_room_rules(*session->room);
    else m.rules = tagrules::Regras{};
    if (online_match) m.rules.mode = session->mode;

    online::BIGHEAD_MODE = m.rules.fun == "bighead";
    physics::MOON_MODE = m.rules.fun == "moon";
    m.spectate.enemies_allowed = m.rules.obs.en;

    tagrules::Codes items;
    if (online_match) {
        items = session->items;
        tagrules::set_tuning(session->tuning);
    } else {
        if (launch) items = page_items(launch->params.params);
        tagrules::set_tuning({});
    }

    MatchLoadRequest req;
    req.cache_dir = cache_dir;
    req.rules = m.rules;
    req.items = std::move(items);
    req.map_name = map;
    req.player_ids = std::move(player_ids);
    if (online_match)
        for (online::Participant& p : session->remote_player_ids())
            req.participants.push_back({std::move(p.chara), p.team, std::move(p.parts)});
    req.side_slots = std::move(side_slots);
    req.weapon_codes = std::move(weapon_codes);
    req.character = online_match ? session->chara : chara_env;
    req.parts = online_match ? session->parts.value_or(lib::Json()) : parts_env;
    req.weapon_override = std::move(weapon_override);
    req.texture_limit = settings.leve ? 256 : max_texture;
    req.team = online_match ? session->team : 0;
    req.escape = online_match && session->mode == "escape";

    status_text = fmt::format("Carregando {}...", map);

    const lib::Instante now = lib::relogio()->agora();
    if (!loading.active || (loading.finished && now - *loading.finished >= kRestartGap)) loading.start();
    m.match_started = now;

    lib::Canal<WorldLoad> canal;
    req.tx = canal.sender();
    try {
        trabalhadores::iniciar([req = std::move(req)]() mutable { load_match(std::move(req)); });
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("nao foi possivel criar a thread da carga: {}", e.what()));
    }
    m.world_loader = std::move(canal);
    // The effect catalogue loads beside the first match's world.
    effects.start_loader();
}

// ---- Spawn point --------------------------------------------------------------------------

std::pair<glm::vec3, float> App::choose_spawn_point(std::int32_t team) const {
    // Escape: the dinosaurs start on team 0's points, the humans on team 1's.
    if (session && session->mode == "escape") team = team != session->dino.dino_team ? 1 : 0;
    const scene::Scene& s = match->world->scene;
    // Battle royale: a player riding the plane enters where the plane is, facing its way.
    if (session && session->mode == "royale" && session->royale.phase == online::RoyalePhase::Aviao)
        if (const auto at = session->royale.plane_pose(session->elapsed()))
            return {{at->pos[0], at->pos[1], at->pos[2]}, at->yaw};
    // Domination: near a zone of the team, when it holds one, facing it and away from enemies.
    if (session && !session->modos.zones.empty()) {
        std::vector<modes::Vec3> enemies;
        for (const auto& [id, p] : session->players)
            if (p.team != team && !p.dead && p.visible) enemies.push_back(p.pos);
        float height = std::numeric_limits<float>::quiet_NaN();
        for (const auto& p : s.spawns)
            if (p.team == team) {
                height = p.y;
                break;
            }
        const auto since = lib::relogio()->parede().time_since_epoch();
        const auto ticks = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
        modes::SpawnRandom random{static_cast<std::uint32_t>((ticks % 10'000'000) * 100 + 1) ^ frame_count};
        if (random.x == 0) random.x = 1;
        if (const auto at = modes::zone_spawn_point(session->modos, team, height, enemies, s.walk_grid, random))
            return {{(*at)[0], (*at)[1], (*at)[2]}, (*at)[3]};
    }
    std::vector<const scene::SpawnPoint*> points;
    for (const auto& p : s.spawns)
        if (p.team == team) points.push_back(&p);
    if (points.empty())
        for (const auto& p : s.spawns) points.push_back(&p);
    if (points.empty()) return {{s.default_spawn[0], s.default_spawn[1], s.default_spawn[2]}, s.default_spawn[3]};

    if (mode == AppMode::Treino && !session) return training_spawn_point(team);
    const scene::SpawnPoint& p = *points[spawn_draw() % points.size()];
    return {{p.x, p.y, p.z}, p.yaw};
}

// Jitter of two back-to-back clock readings spreads players over the points; a seeded
// match draws from its own stream instead, so that it can be played again.
std::uint64_t App::spawn_draw() const {
    if (match->seed) {
        std::uint32_t x = *match->seed ^ (++match->spawn_draws * 0x9E3779B9u);
        if (x == 0) x = 1;
        return bots::next_random(x);
    }
    const lib::Instante a = lib::relogio()->agora(), b = lib::relogio()->agora();
    const auto j = static_cast<std::uint64_t>(std::max<std::int64_t>(0, (b - a).count()));
    return j ^ (std::uint64_t{frame_count} * 7919);
}

// Training: nobody enters inside another body. The player enters at his side's point
// farthest from the bots; a bot at a point (else a spot around one) of its side, then of any
// side, that keeps its room and lies far from the player.
std::pair<glm::vec3, float> App::training_spawn_point(std::int32_t team) const {
    const Match& m = *match;
    const scene::Scene& s = m.world->scene;
    std::vector<glm::vec3> bots_in_play;
    for (const bots::Bot& b : m.bots)
        if (b.health > 0) bots_in_play.push_back(b.mover.pos);
    std::vector<scene::SpawnPoint> own, other;
    for (const scene::SpawnPoint& p : s.spawns) (p.team == team ? own : other).push_back(p);
    if (own.empty()) std::swap(own, other);
    const auto draw = static_cast<std::uint32_t>(spawn_draw());
    const auto result = [](const scene::SpawnPoint& p) { return std::pair{glm::vec3(p.x, p.y, p.z), p.yaw}; };
    if (team == 0) return result(bots::spot_for_player(own, bots_in_play, draw));

    // The spots around each point, worked out once per match: they depend on the map alone.
    if (m.spawn_rings.size() != s.spawns.size()) {
        m.spawn_rings.clear();
        for (const scene::SpawnPoint& p : s.spawns) m.spawn_rings.push_back(bots::ring_spots(p, s.walk_grid));
    }
    const auto rings_of = [&](std::int64_t side, bool own_side) {
        std::vector<scene::SpawnPoint> out;
        for (std::size_t i = 0; i < s.spawns.size(); ++i)
            if ((s.spawns[i].team == side) == own_side) out.insert(out.end(), m.spawn_rings[i].begin(), m.spawn_rings[i].end());
        return out;
    };
    std::vector<glm::vec3> bodies = bots_in_play;
    std::optional<glm::vec3> player;
    if (m.player) bodies.push_back(*(player = m.player->mover.pos));
    const bool has_own = std::ranges::any_of(s.spawns, [&](const scene::SpawnPoint& p) { return p.team == team; });
    const std::vector<scene::SpawnPoint> own_rings = rings_of(team, has_own), other_rings = rings_of(team, !has_own);
    using Lista = const std::vector<scene::SpawnPoint>*;
    for (Lista list : std::initializer_list<Lista>{&own, &own_rings, &other, &other_rings})
        if (auto at = bots::spot_away(*list, bodies, player, draw)) return result(*at);
    std::vector<scene::SpawnPoint> all = own;
    for (Lista list : std::initializer_list<Lista>{&own_rings, &other, &other_rings})
        all.insert(all.end(), list->begin(), list->end());
    return result(bots::spot_crowded(all, bodies, player));
}

physics::LocalPlayer spawn_reset(glm::vec3 pos, float yaw) {
    physics::LocalPlayer p;
    p.mover = physics::Mover(pos + glm::vec3(0, kSpawnRaise, 0));
    p.yaw = yaw;
    p.pitch = 0;
    p.eye_height = physics::kEyeStand;
    return p;
}

std::optional<std::uint32_t> match_seed() {
    const auto text = lib::env::get("KV_SEMENTE");
    if (!text) return std::nullopt;
    const auto v = lib::parse_u64(*text);
    if (!v) return std::nullopt;
    const auto x = static_cast<std::uint32_t>(*v ^ (*v >> 32));
    return x == 0 ? 1u : x;
}

// ---- World arrival ------------------------------------------------------------------------

// 6. A world from the match loader becomes the match: loadout, view, sounds, player, bots.
void App::stage_world_arrival(gfx::Renderer& r) {
    trace(Stage::WorldArrival);
    Match& m = *match;
    if (m.load_frame == 0) return;
    // A loader that ended without a result leaves the receiver: the loading screen stays.
    auto got = m.world_loader->try_recv();
    if (!got) return;
    m.world_loader.reset();
    if (!*got) {
        load_error = fmt::format("Erro na carga: {}", got->error());
        lib::log(load_error);
        if (launch) {
            launch->notice = load_error;
            // The failure's own deadline, over an earlier one too: its notice must be seen.
            launch->exit_at = lib::relogio()->agora() + kLoadFailExit;
        }
        return;
    }

    m.world = std::move(**got);
    m.match_started = lib::relogio()->agora();
    m.weapon_swap = troca::WeaponSwap{};
    if (session) send_json(*session, lib::Json{{"t", "acct"}});
    loading.finish();
    recreate_gpu_resources(r);
    enter_world();
}

void App::enter_world() {
    Match& m = *match;
    const world::World& w = *m.world;
    m.loadout.clear();
    m.loadout.push_back(w.primary);
    for (const auto& e : w.kit) m.loadout.push_back(e.def);
    m.pending_weapon.reset();
    reset_round_state();
    m.weapon_index = 0;
    m.strike_t = -1;

    m.fp_view = fp::FirstPersonView::create(w.primary);
    m.fp_view->set_anim_set(w.weapon_assets(w.primary));
    if (session) session->weapon = w.primary.name;
    filter_loadout();

    if (mixer.has_output()) {
        const auto preload_sounds = [&](const weapon::WeaponDef& d) {
            if (!d.fire_sound.empty()) mixer.preload(d.fire_sound);
            if (!d.ext_fire_sound.empty()) mixer.preload(d.ext_fire_sound);
        };
        for (const auto& d : m.loadout) preload_sounds(d);
        preload_sounds(w.primary);
        for (std::string_view s : kMatchSounds) mixer.preload(s);
    }

    m.seed = match_seed();
    const auto [pos, yaw] = choose_spawn_point(session ? session->team : 0);
    m.player = spawn_reset(pos, yaw);
    m.health = 100;

    if (mode == AppMode::Treino) {
        m.protect_t = kTrainingProtection;
        // One bot for each spawn point beside the player's, each entering away from him and
        // from those already in.
        const std::size_t count = w.scene.spawns.empty() ? 0 : std::min<std::uint64_t>(bot_count, w.scene.spawns.size() - 1);
        for (std::size_t i = 0; i < count && !w.character_models.empty(); ++i) {
            const auto [at, yaw] = choose_spawn_point(1);
            m.bots.push_back(bots::new_bot(m.bots.size(), {at.x, at.y, at.z, yaw, 1}, w));
            // The spawn point's team picked the model; a training bot is the player's enemy
            // wherever it starts, and wears the other side's uniform.
            bots::Bot& bot = m.bots.back();
            bot.model_index = w.character_model_index("", bot.team, lib::Json()).value_or(0);
            // No protection at the start: everyone spawns at once, so there is no spawn to
            // camp, and a shot at a bot in the first seconds must count. Respawns get it.
            // A seed of its own gives another fight, the same seed the same one.
            if (m.seed) {
                std::uint32_t& x = m.bots.back().random_state;
                x ^= *m.seed;
                if (x == 0) x = 1;
            }
        }
    }

    if (session) {
        session->state = online::ClientState::Playing;
        send_json(*session, lib::Json{{"t", "loaded"}});
    }
    lib::log(fmt::format("partida no mundo: {} bots, na mao {}", m.bots.size(), current_weapon_def()->name));
}

// ---- GPU resources ------------------------------------------------------------------------

void App::recreate_gpu_resources(gfx::Renderer& r) {
    if (fonts) r.upload_font_atlas(fonts->atlas());
    lobby_skins = {};
    lobby_skins_requested = false;
    // A match world arrived on the same renderer: the canvas keeps its images (the loading
    // picture stays up, and the next load of this map shows it at once) and starts the
    // match's HUD state afresh. A new renderer takes a new canvas: the old textures went
    // with the old context.
    if (canvas.drawn_with(r)) {
        canvas = canvas.keep_images();
    } else {
        canvas.release_textures(r);
        canvas = hud::Canvas::create(cache_dir);
    }
    if (!match || !match->world) return;
    Match& m = *match;
    const world::World& w = *m.world;

    r.upload_world(w.scene);
    m.world_model_ids.clear();
    for (const auto& c : w.character_models) m.world_model_ids.push_back(r.upload_skinned_model(c));
    m.arms_model.reset();
    if (w.arms_model) m.arms_model = r.upload_skinned_model(*w.arms_model);
    m.default_weapon_model.reset();
    if (w.primary_model) m.default_weapon_model = r.upload_skinned_model(*w.primary_model);

    m.kit_models.clear();
    for (const auto& e : w.kit)
        m.kit_models.push_back(e.model ? std::optional(r.upload_skinned_model(*e.model)) : std::nullopt);
    m.loadout_models.assign(1, m.default_weapon_model);
    m.loadout_models.insert(m.loadout_models.end(), m.kit_models.begin(), m.kit_models.end());

    // No world document names extra models yet.
    m.named_models.clear();

    m.second_hand_models.clear();
    for (const auto& [code, dual] : w.duals) {
        if (!dual.model) continue;
        const std::uint32_t h = r.upload_skinned_model(*dual.model);
        m.second_hand_models[lib::to_lower(dual.def.name)] = h;
        m.second_hand_models[lib::to_lower(dual.def.code)] = h;
    }

    m.weapon_models.clear();
    for (const auto& e : w.others) {
        std::optional<std::uint32_t> h;
        if (e.model) h = r.upload_skinned_model(*e.model);
        m.weapon_models.emplace_back(e.def.name, std::to_string(e.def.item), h);
    }
    const std::size_t entries = m.weapon_models.size();
    for (const auto& a : w.other_aliases)
        if (a.index < entries) m.weapon_models.emplace_back(a.code, a.item, std::get<2>(m.weapon_models[a.index]));
    // A state may name one of them by its code ("k5" for the "K-5"): listed after them, so the
    // first entries stay one per other weapon, in order.
    for (std::size_t i = 0; i < entries; ++i) {
        const weapon::WeaponDef& d = w.others[i].def;
        const std::string code = lib::to_lower(d.code), item = std::to_string(d.item);
        if (!code.empty() && code != lib::to_lower(d.name) && code != item)
            m.weapon_models.emplace_back(code, item, std::get<2>(m.weapon_models[i]));
    }
}

}  // namespace app
