// The effects system: catalogue intake, spawning, the per-frame update with its batches,
// and the weapon effects (impacts, smoke lines, casings, trails).
#include "hud/fx.hpp"
#include "hud/fx_interno.hpp"
#include "nucleo/trabalhadores.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

namespace fx {
namespace {

constexpr float kImpactSeconds = 3, kHoleSeconds = 12, kHoleLift = 0.005f;
constexpr float kShortestSmoke = 0.5f;
constexpr float kCasingLife = 0.6f, kCasingFall = 6, kCasingHalf = 0.006f;
constexpr float kTrailStep = 0.025f;
constexpr std::size_t kPreparedImpacts = 14;
using interno::kPi;

using interno::normalised;

// The basis that turns local +Y onto `d` along the shortest arc.
std::array<glm::vec3, 3> basis_towards(glm::vec3 d) {
    // The comparisons below read n.y as the cosine of the angle to +Y, which holds only for a unit
    // vector.
    const glm::vec3 n = normalised(d);
    glm::quat q(1, 0, 0, 0);
    if (n.y > 0.99999976f) q = glm::quat(1, 0, 0, 0);
    else if (n.y < -0.99999976f) q = glm::quat(0, 0, 0, -1);
    else {
        // (1 + cosine, cross product) normalised is the rotation by the angle between the two
        // vectors. For +X the cross product is (0, 0, -1), a quarter turn about -Z that carries +Y
        // to +X. Straight down the cross product vanishes and names no axis, hence the fixed half
        // turn about Z above.
        const glm::vec3 c = glm::cross(glm::vec3(0, 1, 0), n);
        q = glm::normalize(glm::quat(1 + n.y, c.x, c.y, c.z));
    }
    return {q * glm::vec3(1, 0, 0), q * glm::vec3(0, 1, 0), q * glm::vec3(0, 0, 1)};
}

// A number of the tracer object as 32-bit float, or the default when missing or no number.
float tracer_number(const lib::Json& tracer, std::string_view key, float def) {
    const lib::Json* v = lib::member(tracer, key);
    return v && v->is_number() ? v->get<float>() : def;
}

// A hexadecimal pair of the colour text at byte `at`: none when the text does not hold it
// whole or it is no number.
std::optional<std::uint8_t> colour_pair(std::string_view text, std::size_t at) {
    // A pair past the end reads as 255, so a six-digit colour gets full alpha from byte 6.
    if (text.size() < at + 2) return 0xFF;
    std::string_view p = text.substr(at, 2);
    // A pair cut through a multi-byte character is not on character boundaries.
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    if (continuation(p[0]) || (at + 2 < text.size() && continuation(text[at + 2]))) return 0xFF;
    // from_chars takes no leading plus, so it is removed here: "+7" reads as 7.
    if (p.front() == '+') p.remove_prefix(1);
    if (p.empty()) return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v, 16);
    // The whole pair must be used up; "1G" stops after the 1 and gives none.
    if (ec != std::errc{} || end != p.data() + p.size() || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

// ---- Built-in textures and batches --------------------------------------------------------

imagem::RgbaImage builtin_texture(std::size_t index) {
    imagem::RgbaImage img;
    if (index == 0) {
        img = {std::vector<std::uint8_t>(64 * 16 * 4, 255), 64, 16};
        for (std::uint32_t j = 0; j < 16; ++j)
            for (std::uint32_t i = 0; i < 64; ++i) {
                // One full turn over the 64 columns. The sines below use whole multiples of x, so
                // the pattern joins up where the texture repeats.
                const float x = (static_cast<float>(i) / 64) * 2 * kPi;
                // The first factor is a ridge across the 16 rows, 0.0625 at row 0 and 0.9375 at
                // rows 7 and 8. The second varies along the length and can't exceed 0.35 + 0.65 =
                // 1; negative products are clamped away.
                const float a = (1 - std::abs(2 * (static_cast<float>(j) + 0.5f) / 16 - 1)) *
                                (0.35f * std::sin(5 * x) * std::sin(3 * x + 1.3f) + 0.65f);
                img.pixels[(j * 64 + i) * 4 + 3] = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255);
            }
    } else if (index == 1) {
        img = {std::vector<std::uint8_t>(4 * 32 * 4, 255), 4, 32};
        for (std::uint32_t i = 0; i < 32; ++i) {
            // The same ridge over 32 rows and constant along the length: alpha 7 at row 0, 247 at
            // rows 15 and 16.
            const float a = (1 - std::abs(2 * (static_cast<float>(i) + 0.5f) / 32 - 1)) * 255;
            for (std::uint32_t c = 0; c < 4; ++c)
                img.pixels[(i * 4 + c) * 4 + 3] = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
        }
    } else {
        // One opaque white pixel, so a quad drawn with it shows its vertex colour unchanged.
        img = {std::vector<std::uint8_t>(4, 255), 1, 1};
    }
    return img;
}

std::vector<gfx::ParticleBatch> build_batches(std::span<const ParticleQuad> quads,
                                              std::span<const std::optional<imagem::RgbaImage>> textures) {
    std::vector<gfx::ParticleBatch> out;
    for (const ParticleQuad& q : quads) {
        // A texture that has no pixels yet leaves its quads out of this frame; they appear once
        // the image is in its slot.
        if (q.texture >= textures.size() || !textures[q.texture]) continue;
        gfx::ParticleBatch* b = nullptr;
        for (gfx::ParticleBatch& x : out)
            if (x.texture == q.texture && x.additive == q.additive) {
                b = &x;
                break;
            }
        if (!b) {
            // The pointer serves this quad only: a later emplace_back may move the batches, so
            // each quad searches again.
            b = &out.emplace_back();
            b->texture = static_cast<std::uint32_t>(q.texture);
            b->additive = q.additive;
        }
        const std::array<std::array<float, 2>, 4> uv{{{q.u0, q.v0}, {q.u1, q.v0}, {q.u1, q.v1}, {q.u0, q.v1}}};
        // Two triangles, 0-1-2 and 0-2-3, share the diagonal. Each vertex is nine floats
        // (position, texture coordinates, colour), so a quad adds 54.
        for (const std::size_t i : {0, 1, 2, 0, 2, 3}) {
            const glm::vec3& p = q.c[i];
            b->vertices.insert(b->vertices.end(), {p.x, p.y, p.z, uv[i][0], uv[i][1], q.r, q.g, q.b, q.a});
        }
    }
    // Additive batches go last, to add their light over the blended ones. The stable sort keeps
    // the order of first use inside both halves.
    if (out.size() > 1)
        std::stable_sort(out.begin(), out.end(), [](const gfx::ParticleBatch& a, const gfx::ParticleBatch& b) {
            return !a.additive && b.additive;
        });
    return out;
}

// Groups weapon classes into columns 0 to 5 of the impact tables. An unlisted class gives none and
// leaves the choice to spawn_impact's fallback.
std::optional<std::size_t> impact_column(std::int64_t class_id) {
    switch (class_id) {
        case 1: case 15: case 23: return 0;
        case 2: case 13: case 14: return 1;
        case 3: case 29: case 37: case 39: return 2;
        case 4: case 18: case 32: case 36: return 3;
        case 5: case 31: return 4;
        case 6: case 30: case 35: return 5;
        default: return std::nullopt;
    }
}

// ---- Creation and loading -----------------------------------------------------------------

Effects::Effects() {
    for (std::size_t i = 0; i < BUILTIN_TEXTURES; ++i) tex_pixels.emplace_back(builtin_texture(i));
    // Marked as requested from the start, so request_texture does not ask the loader for images
    // that are built here.
    tex_requested.assign(BUILTIN_TEXTURES, true);
}

Effects Effects::create(std::filesystem::path cache_dir) {
    Effects e;
    e.cache_dir = std::move(cache_dir);
    return e;
}

void Effects::start_loader() {
    // Does nothing while a loader channel exists or once definitions are installed, so one object
    // does not start two loaders.
    if (defs_rx || loaded) return;
    lib::Canal<DefsResult> defs;
    lib::Canal<FxTextureRequest> requests;
    lib::Canal<FxTexturePixels> texs;
    // The sender has to be taken before the channel itself is moved into the worker below.
    tex_request_tx = requests.sender();
    try {
        // The worker receives the sending ends for results and the receiving side for requests.
        // The lambda is mutable because it moves its captures on to loader_thread.
        trabalhadores::iniciar([d = defs.sender(), r = std::move(requests), t = texs.sender(), dir = cache_dir]() mutable {
            loader_thread(std::move(d), std::move(r), std::move(t), dir);
        });
    } catch (const std::system_error& e) {
        lib::fatal(std::string("fx: nao foi possivel criar a thread da carga: ") + e.what());
    }
    defs_rx.emplace(std::move(defs));
    tex_rx.emplace(std::move(texs));
}

void Effects::install(LoadedEffects l) {
    // resize keeps the slots already filled and adds empty, unrequested ones, so texture indexes
    // count over the built-in images and the catalogue's together.
    tex_pixels.resize(l.textures.size());
    tex_requested.resize(l.textures.size(), false);
    loaded = std::move(l);
}

void Effects::install_texture(std::size_t index, imagem::RgbaImage pixels) {
    if (index >= tex_pixels.size()) return;
    tex_pixels[index] = std::move(pixels);
    // Also marks it as requested, so a later request does not send the loader after an image that
    // was supplied directly.
    tex_requested[index] = true;
}

// Moves finished loader results into this object. Definitions are taken first because install
// creates the slots that the texture indexes are checked against below. On an error `loaded` stays
// empty, and spawning does nothing.
void Effects::poll_loader() {
    if (!loaded && defs_rx)
        if (auto r = defs_rx->try_recv()) {
            if (*r) install(std::move(**r));
            else load_error = r->error();   // already logged by the loader
        }
    if (!tex_rx) return;
    while (auto t = tex_rx->try_recv()) {
        if (t->index >= tex_pixels.size()) continue;
        // Accepts only a buffer of exactly four bytes per pixel: 64 by 16 needs 4096. The
        // std::size_t factor comes first so the product is not worked out in a narrower type.
        const bool whole = !t->pixels.empty() && t->pixels.size() == std::size_t{t->width} * t->height * 4;
        if (whole) tex_pixels[t->index] = imagem::RgbaImage{std::move(t->pixels), t->width, t->height};
        else tex_pixels[t->index].reset();
    }
}

std::size_t Effects::textures_pending() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < tex_requested.size() && i < tex_pixels.size(); ++i)
        if (tex_requested[i] && !tex_pixels[i]) ++n;
    return n;
}

void Effects::request_texture(std::size_t index) {
    if (index >= tex_requested.size() || tex_requested[index]) return;
    // Set before sending, so a texture shared by several layers or effects goes to the loader
    // once.
    tex_requested[index] = true;
    if (!loaded || index >= loaded->textures.size()) return;
    if (tex_request_tx) tex_request_tx->send({index, loaded->textures[index].file});
}

// Requests an effect's textures ahead of use without creating an emitter. Before the definitions
// arrive, or for an unknown name, it does nothing, so an early call has to be repeated later.
void Effects::prepare(std::string_view name) {
    poll_loader();
    if (!loaded) return;
    const auto it = loaded->effects.find(std::string(name));
    if (it == loaded->effects.end()) return;
    for (const EffectLayer& l : it->second->layers) request_texture(l.tex_index);
}

// ---- Spawning and the update --------------------------------------------------------------

std::optional<Emitter> Effects::make_emitter(const SharedEffect& def, glm::vec3 pos, std::optional<glm::vec3> dir,
                                             float scale, float duration, bool view_space, bool attached) {
    Emitter e;
    e.def = def;
    // Each state carries its layer's index, which the update uses to find the matching definition
    // again.
    for (std::size_t i = 0; i < def->layers.size(); ++i) e.layers.push_back(LayerState::make(def->layers[i], i));
    e.tr.position = pos;
    if (dir) e.tr.basis = basis_towards(*dir);
    // The base scale is kept apart because an attached emitter recomputes tr.scale from the muzzle
    // each frame; multiplying the current scale instead would compound it.
    e.tr.scale = e.base_scale = scale;
    e.duration = duration;
    e.view_space = view_space;
    e.attached = attached;
    return e;
}

void Effects::spawn(std::string_view name, glm::vec3 pos, std::optional<glm::vec3> dir, float scale, float duration,
                    bool priority, bool view_space, bool attached) {
    poll_loader();
    if (!loaded || loaded->effects.empty()) return;
    const auto it = loaded->effects.find(std::string(name));
    if (it == loaded->effects.end()) return;
    // The limit depends on the priority flag. A spawn that reaches it is dropped silently, before
    // any texture is requested.
    if (emitters.size() >= (priority ? MAX_PRIORITY_EMITTERS : MAX_EMITTERS)) return;
    for (const EffectLayer& l : it->second->layers) request_texture(l.tex_index);
    auto e = make_emitter(it->second, pos, dir, scale, duration, view_space, attached);
    // The emitter needs its own list, since it erases sounds as they play while the definition is
    // shared with other emitters.
    e->sounds = it->second->sounds;
    e->name = it->first;
    emitters.push_back(std::move(*e));
}

bool Effects::update_emitter(Emitter& e, float dt, glm::vec3 camera, std::vector<ParticleQuad>& world,
                             std::vector<ParticleQuad>& view) {
    // Age moves first, so sounds and layers both see the time at the end of this step.
    e.age += dt;
    if (e.attached && muzzle) {
        e.tr.position = muzzle->origin;
        for (std::size_t i = 0; i < 3; ++i) {
            // The muzzle axes may carry a scale, so they are brought to unit length. A zero axis
            // makes the inverse infinite and becomes a zero vector instead of spreading NaN.
            const float inv = 1 / glm::length(muzzle->axes[i]);
            e.tr.basis[i] = std::isfinite(inv) && inv > 0 ? muzzle->axes[i] * inv : glm::vec3(0);
        }
        // The length of the second axis stands for the muzzle's scale: length 2 with a base scale
        // of 0.5 gives 1.
        e.tr.scale = glm::length(muzzle->axes[1]) * e.base_scale;
    }
    std::size_t played = 0;
    // Stops at the first sound not yet due, so the list must be sorted by start time. With starts
    // 0, 0.1 and 0.5 at age 0.2, two are queued and then erased, so they can't play again.
    // View-space sounds are queued without a position.
    while (played < e.sounds.size() && !(e.sounds[played].start > e.age)) {
        sound_requests.push_back({e.sounds[played].wav, e.view_space ? std::nullopt : std::optional(e.tr.position)});
        ++played;
    }
    if (played) e.sounds.erase(e.sounds.begin(), e.sounds.begin() + static_cast<std::ptrdiff_t>(played));

    // An emitter removed this frame takes its particles with it.
    const std::size_t world_before = world.size(), view_before = view.size();
    bool alive = false;
    const std::vector<EffectLayer>& layers = e.def->layers;
    for (LayerState& s : e.layers) {
        if (s.index >= layers.size()) continue;
        // In view space the eye sits at the origin, so the zero vector takes the camera's place
        // and the quads go to the view list.
        const bool a = e.view_space ? s.update(layers[s.index], dt, e.age, e.tr, glm::vec3(0), rng, view)
                                    : s.update(layers[s.index], dt, e.age, e.tr, camera, rng, world);
        // The update runs before the test. Placed to the right of ||, it would be skipped for the
        // remaining layers as soon as one was alive.
        alive = alive || a;
    }
    // Ends when the duration has passed or when no layer is alive, whichever comes first.
    if (e.age <= e.duration && alive) return true;
    world.resize(world_before);
    view.resize(view_before);
    return false;
}

void Effects::streak_quad(const Streak& s, glm::vec3 camera, std::vector<ParticleQuad>& out) const {
    const float a = s.age;
    // Tail and head run along the path at their own speeds and stop at its end. With length 10 and
    // speeds 45 and 100, the strip covers 2.25 to 5 at age 0.05 and 4.5 to 10 at age 0.1.
    float s0 = a * s.tail_speed, s1 = a * s.head_speed;
    // An infinite speed times a zero age is NaN; it counts as having reached the end.
    s0 = std::isnan(s0) ? s.length : std::min(s.length, s0);
    s1 = std::isnan(s1) ? s.length : std::min(s.length, s1);
    const glm::vec3 start = s.origin + s.dir * s0, end = s.origin + s.dir * s1;
    const float h = (s.growth * a + s.width) * 0.5f;
    // Perpendicular to both the streak and the line from its head to the camera, which turns the
    // flat strip towards the viewer.
    const glm::vec3 side = normalised(glm::cross(s.dir, camera - end)) * h;
    ParticleQuad& q = out.emplace_back();
    q.texture = s.texture;
    q.c = {start - side, end - side, end + side, start + side};
    q.u0 = 0;
    q.v0 = 0;
    // The texture repeats once per s.repeat of visible length, with a cap of 1000 repeats.
    q.u1 = std::min((s1 - s0) / s.repeat, 1000.0f);
    q.v1 = 1;
    q.r = s.r;
    q.g = s.g;
    q.b = s.b;
    // Fades in proportion to the life left, so halfway through it has half its alpha.
    q.a = s.alpha * std::max(s.remaining / s.total, 0.0f);
}

ParticleDrawLists Effects::update(float dt, glm::vec3 camera) {
    poll_loader();
    // The quad lists are members, cleared and refilled each frame, so their storage is reused.
    // They are complete only when the batches are built at the end.
    world_quads.clear();
    view_quads.clear();
    std::erase_if(emitters, [&](Emitter& e) { return !update_emitter(e, dt, camera, world_quads, view_quads); });

    if (!laser && loaded) {
        if (auto it = loaded->effects.find(std::string(LASER_EFFECT)); it != loaded->effects.end()) {
            for (const EffectLayer& l : it->second->layers) request_texture(l.tex_index);
            // Created once, on the first update after loading. It lives outside `emitters`, so the
            // emitter limit and clear_match leave it alone, and the huge duration stands for no
            // end.
            laser = make_emitter(it->second, glm::vec3(0), std::nullopt, 1, 1e9f, false, false);
        }
    }
    if (laser) {
        laser->age += dt;
        if (laser_target) laser->tr.position = *laser_target;
        scratch_quads.clear();
        const std::vector<EffectLayer>& layers = laser->def->layers;
        // Without a target the layers still advance, but into a scratch list that is not drawn, so
        // the effect is already running when a target appears.
        for (LayerState& s : laser->layers)
            if (s.index < layers.size())
                s.update(layers[s.index], dt, laser->age, laser->tr, camera, rng, laser_target ? world_quads : scratch_quads);
    }

    for (Streak& s : streaks) {
        s.age += dt;
        s.remaining -= dt;
    }
    // Written as a negation so that a NaN life is removed too; `remaining <= 0` would keep it for
    // good.
    std::erase_if(streaks, [](const Streak& s) { return !(s.remaining > 0); });
    for (const Streak& s : streaks) streak_quad(s, camera, world_quads);

    for (BallisticParticle& b : ballistic) {
        b.remaining -= dt;
        // Velocity changes before position. From 1.0 upwards, a step of 0.1 s leaves 0.4 and moves
        // the casing up by 0.04.
        b.vel.y -= kCasingFall * dt;
        b.pos += b.vel * dt;
    }
    std::erase_if(ballistic, [](const BallisticParticle& b) { return !(b.remaining > 0); });
    for (const BallisticParticle& b : ballistic) {
        ParticleQuad& q = view_quads.emplace_back();
        q.texture = 2;
        const glm::vec3 p = b.pos;
        // A square 0.012 wide in the view's own x and y, so it faces the camera without any
        // billboard maths.
        q.c = {glm::vec3(p.x - kCasingHalf, p.y + kCasingHalf, p.z), glm::vec3(p.x + kCasingHalf, p.y + kCasingHalf, p.z),
               glm::vec3(p.x + kCasingHalf, p.y - kCasingHalf, p.z), glm::vec3(p.x - kCasingHalf, p.y - kCasingHalf, p.z)};
        q.r = 0.78f;
        q.g = 0.63f;
        q.b = 0.31f;
        q.a = 1;
    }
    return {build_batches(world_quads, tex_pixels), build_batches(view_quads, tex_pixels)};
}

// ---- Weapon effects -----------------------------------------------------------------------

std::optional<WeaponFx> Effects::weapon_effects(std::int64_t item, std::string_view class_name) const {
    if (!loaded) return std::nullopt;
    // The item id takes precedence over the class name. The name is lowered before the lookup, so
    // the keys of that table must be lower case.
    if (auto it = loaded->weapons_by_item.find(item); it != loaded->weapons_by_item.end()) return it->second;
    if (auto it = loaded->weapons_by_name.find(lib::to_lower(class_name)); it != loaded->weapons_by_name.end())
        return it->second;
    return std::nullopt;
}

void Effects::spawn_impact(glm::vec3 point, glm::vec3 normal, std::int64_t class_id, bool fallback_first,
                           std::uint8_t fallback_kind, std::int32_t terrain) {
    if (terrain_fx_off) return;
    // A class without a column uses 0 when fallback_first is set, otherwise 1 for fallback kind 2
    // and 2 for any other kind.
    const std::size_t column = impact_column(class_id).value_or(fallback_first ? 0 : fallback_kind == 2 ? 1 : 2);
    if (!loaded) return;
    // A negative terrain means row 0. A row or column outside the table gives an empty name below,
    // and that effect is skipped.
    const std::size_t row = terrain < 0 ? 0 : static_cast<std::size_t>(terrain);
    const auto name_at = [&](const std::vector<std::vector<std::string>>& t) -> std::string {
        if (row >= t.size() || column >= t[row].size()) return {};
        return t[row][column];
    };
    const std::string hit = name_at(loaded->hit), hole = name_at(loaded->hole);
    if (!hit.empty()) spawn(hit, point, normal, 1, kImpactSeconds, false, false, false);
    // Lifted slightly along the normal so the mark does not lie in the same plane as the surface
    // and flicker against it.
    if (!hole.empty()) spawn(hole, point + normal * kHoleLift, normal, 1, kHoleSeconds, false, false, false);
}

void Effects::spawn_bullet_smoke(const lib::Json& tracer, glm::vec3 from, glm::vec3 to) {
    const lib::Json* colour = lib::member(tracer, "BulletSmokeColor");
    if (smoke_off || !colour || !colour->is_string()) return;
    const glm::vec3 d = to - from;
    const float L = glm::length(d);
    // Shots shorter than 0.5 leave no smoke. The negated test also turns away a NaN length, and it
    // protects the division by L below.
    if (!(L >= kShortestSmoke)) return;
    const float end = tracer_number(tracer, "BulletSmokeEndSpeed", 100);
    const float start = tracer_number(tracer, "BulletSmokeStartSpeed", 0.2f);
    const float life = tracer_number(tracer, "BulletSmokeLifeTime", 0.2f) * 0.6f;
    // The cap applies before the factor: the default 0.05 becomes 0.03, and the widest strip
    // starts at 0.25 * 0.6 = 0.15.
    const float width = std::min(tracer_number(tracer, "BulletSmokeThickness", 0.05f), 0.25f) * 0.6f;
    const float growth = tracer_number(tracer, "BulletSmokeGrowThickness", 0.2f) * 0.6f;
    // The lower bound keeps streak_quad from dividing by zero or by a negative size.
    const float repeat = std::max(tracer_number(tracer, "BulletSmokeRepeatTexSize", 1), 0.1f);
    const std::string& text = colour->get_ref<const std::string&>();
    // Pairs sit at bytes 0, 2, 4 and 6. "FF8000" gives 1, 0.502 and 0; its missing alpha pair
    // counts as 1 and ends as 0.75. An unreadable pair also counts as 1.
    const auto channel = [&](std::size_t at) {
        const auto v = colour_pair(text, at);
        return v ? static_cast<float>(*v) / 255 : 1.0f;
    };
    Streak s;
    s.texture = 0;
    s.origin = from;
    s.dir = d / L;
    s.length = L;
    // The tail moves at 45% of the head's speed or faster: the defaults 100 and 0.2 give 45. A NaN
    // start speed falls back to that share.
    s.tail_speed = std::isnan(start) ? end * 0.45f : std::max(end * 0.45f, start);
    s.head_speed = end;
    s.width = width;
    s.growth = growth;
    s.remaining = s.total = life;
    s.r = channel(0);
    s.g = channel(2);
    s.b = channel(4);
    s.alpha = channel(6) * 0.75f;
    s.repeat = repeat;
    streaks.push_back(s);
}

void Effects::spawn_ballistic_particle(glm::vec3 view_point) {
    // Drawn in separate statements to fix their order; as arguments of one constructor call their
    // order would be unspecified.
    const float r1 = draw(rng), r2 = draw(rng);
    ballistic.push_back({view_point, glm::vec3(0.9f + 0.4f * r1, 0.8f + 0.4f * r2, 0.15f), kCasingLife});
}

void Effects::add_trail_point(TrailState& trail, glm::vec3 p, float dt) {
    // NaN marks a trail with no point yet. The first point becomes its own start, so this call has
    // zero length and adds no segment.
    if (std::isnan(trail.last.x) || std::isnan(trail.last.y) || std::isnan(trail.last.z)) trail.last = p;
    trail.elapsed += dt;
    // Limits segments to one per 0.025 s. With steps of 0.016 s the first call only adds up time
    // and the second, at 0.032, goes on.
    if (trail.elapsed < kTrailStep) return;
    trail.elapsed = 0;
    const glm::vec3 d = p - trail.last;
    const float L = glm::length(d);
    // `last` stays put when the move is too short, so slow movement adds up until it reaches
    // 0.001.
    if (!(L >= 0.001f)) return;
    Streak s;
    s.texture = 1;
    s.origin = trail.last;
    s.dir = d / L;
    s.length = L;
    s.tail_speed = 0;
    // With the age starting at 0.001 the head has already covered 1e6, so the segment shows at its
    // full length at once, while the zero tail speed holds its start in place.
    s.head_speed = 1e9f;
    s.width = 0.2f;
    s.age = 0.001f;
    s.remaining = s.total = 0.5f;
    s.alpha = 200.0f / 255;
    // Makes the texture coordinate along the segment almost zero, so the image does not repeat
    // along it.
    s.repeat = 1e9f;
    streaks.push_back(s);
    trail.last = p;
}

void Effects::prepare_weapon_effects() {
    poll_loader();
    if (!loaded) return;
    std::vector<std::string> names;
    // Takes row 1 of the hit table and then of the hole table, under one shared limit of 14: nine
    // hit names leave room for five holes. A table with fewer than two rows is passed over.
    for (const auto* table : {&loaded->hit, &loaded->hole})
        if (table->size() >= 2)
            for (const std::string& n : (*table)[1])
                if (names.size() < kPreparedImpacts) names.push_back(n);
    for (const std::string& n : names) prepare(n);
}

// Drops what belongs to one match: targets, queued sounds, live effects and the screen shake.
// Definitions, textures and the laser emitter stay, so the next match needs no reload.
void Effects::clear_match() {
    laser_target.reset();
    muzzle.reset();
    flash_times.clear();
    sound_requests.clear();
    shake = {};
    impact_distance.reset();
    emitters.clear();
    streaks.clear();
    ballistic.clear();
    last_own_health = 100;
}

}  // namespace fx
