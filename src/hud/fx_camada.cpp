// Emitter layers: when a layer starts and emits, how each pooled particle is born and
// animated over its life, and the quad it becomes.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "hud/fx.hpp"
#include "hud/fx_interno.hpp"

namespace fx {
namespace {

using interno::kPi;
constexpr float kDeg = kPi / 180;
// Compared with squared lengths, so it treats vectors shorter than 1e-4 as having no direction.
constexpr float kTiny = 1e-8f;

using interno::normalised;

// Turns v about a unit axis by `rad` (Rodrigues).
glm::vec3 turned(glm::vec3 v, glm::vec3 axis, float rad) {
    // The axis must have unit length, or the last term scales the result; callers pass tangents or
    // normalise the axis first.
    const float c = std::cos(rad), s = std::sin(rad);
    return v * c + glm::cross(axis, v) * s + axis * glm::dot(axis, v) * (1 - c);
}

glm::vec3 rotate_q(const glm::quat& q, glm::vec3 v) { return q * v; }

// F(selector, constant, amplitude, table, t).
float curve_value(std::int32_t selector, float constant, float amplitude, const std::optional<CurveTable>& table,
                  float t, bool interpolate, std::uint32_t& rng) {
    // Selectors 2 and 3 sweep a quarter wave over the life: sine rises from 0 to the amplitude,
    // cosine falls from it to 0. Selector 4 ignores constant and amplitude and advances the shared
    // generator. An unlisted selector gives 0.
    switch (selector) {
        case 1: return constant;
        case 2: return std::sin(t * kPi / 2) * amplitude;
        case 3: return std::cos(t * kPi / 2) * amplitude;
        case 4: return signed_draw(rng);
        case 5: return sample_curve(table, t, interpolate);
        default: return 0;
    }
}

// Counts compared as unsigned: a negative one acts as unlimited.
std::uint64_t as_unsigned(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace

// The state must not be zero: xorshift maps zero to itself, and each draw would then be 0.
float draw(std::uint32_t& rng) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216 and 1.0 is
    // not reached.
    return static_cast<float>(rng >> 8) * (1.0f / 16777216.0f);
}

float signed_draw(std::uint32_t& rng) { return 2 * draw(rng) - 1; }

float sample_curve(const std::optional<CurveTable>& table, float x, bool interpolate) {
    if (!table || table->v.empty()) return 0;
    const std::vector<float>& v = table->v;
    const std::size_t n = v.size();
    // NaN would pass through the clamp and later be cast to an index, which is undefined, so it is
    // read as the start of life.
    const float c = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    std::size_t k = 0;
    float f = 0;
    // A time list shorter than the values cannot place them all: the values are then
    // spread evenly, as without times, and nothing past the list is read.
    if (!table->t || table->t->size() < n) {
        // Even spacing: with 5 values and c = 0.6, p is 2.4, so k = 2 and f = 0.4, a blend of 60%
        // of v[2] and 40% of v[3].
        const float p = c * static_cast<float>(n - 1);
        k = std::min(static_cast<std::size_t>(std::max(0.0f, std::floor(p))), n - 1);
        f = p - static_cast<float>(k);
    } else {
        const std::vector<float>& times = *table->t;
        const auto time = [&](std::size_t i) { return times[i]; };
        bool found = false;
        // Finds the first segment whose end lies strictly after c. With times 0, 0.5, 0.5, 1 and c
        // = 0.5 it stops at k = 2, so the later of two equal times wins.
        for (; k + 1 < n; ++k)
            if (time(k + 1) > c) {
                found = true;
                break;
            }
        // At or past the last time the last value holds; a table of one value also ends here.
        if (!found) return v[n - 1];
        f = (c - time(k)) / std::max(time(k + 1) - time(k), 1e-6f);
    }
    if (interpolate && k + 1 < n) return v[k] + f * (v[k + 1] - v[k]);
    return v[k];
}

std::array<glm::vec3, 4> quad_to_world(const std::array<glm::vec3, 4>& c, const Transform& tr) {
    // Scales, rotates, then translates. LayerState::update applies the opposite steps to the
    // camera, so corners can be built entirely in the effect's own coordinates.
    std::array<glm::vec3, 4> out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = tr.position + tr.basis[0] * (c[i].x * tr.scale) + tr.basis[1] * (c[i].y * tr.scale) +
                 tr.basis[2] * (c[i].z * tr.scale);
    return out;
}

// Prepares only the directions; the slots stay empty until update starts the layer and sizes the
// pool.
LayerState LayerState::make(const EffectLayer& layer, std::size_t index) {
    LayerState s;
    s.index = index;
    const glm::vec3 ed = layer.info.ed;
    s.emit_dir = glm::dot(ed, ed) < kTiny ? glm::vec3(0, 1, 0) : normalised(ed);
    // The helper axis must not be nearly parallel to the emission direction, or the cross product
    // vanishes. For emit_dir (0,1,0) it is X, giving tangent1 (0,0,1) and tangent2 (1,0,0).
    const glm::vec3 h = std::abs(s.emit_dir.x) <= 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1);
    s.tangent1 = normalised(glm::cross(h, s.emit_dir));
    s.tangent2 = normalised(glm::cross(s.emit_dir, s.tangent1));
    const glm::vec3 u = layer.info.u;
    // Kept at its given length here; spawn_particle normalises it before turning about it.
    s.spread_axis = glm::dot(u, u) >= kTiny ? u : s.emit_dir;
    return s;
}

// Resets a slot for a new life, whether fresh or reused. The order of the draws is part of the
// behaviour: the generator is shared, so adding or moving one changes the later random values. The
// chosen sprite frame and the jitter timer carry over from the previous life.
void LayerState::spawn_particle(const EffectLayer& L, ParticleSlot& p, std::uint32_t& rng) const {
    const LayerInfo& I = L.info;
    p.alive = true;
    p.age = 0;
    p.fall = glm::vec3(0);
    p.mass = I.massMin + (I.massMax - I.massMin) * draw(rng);
    p.dir = emit_dir;
    p.pos = I.ep;
    const float A = I.emitAngle;
    // Types 0 to 2 vary the direction and types 3 and 4 the birth position; other values emit from
    // ep straight along emit_dir. emitAngle is in degrees for types 0 and 2 but a length for 3 and
    // 4.
    switch (I.emitType) {
        case 0: {
            const float a1 = signed_draw(rng) * A * kDeg;
            p.dir = turned(p.dir, tangent1, a1);
            const float a2 = signed_draw(rng) * A * kDeg;
            p.dir = turned(p.dir, tangent2, a2);
            break;
        }
        case 1: {
            const float x = signed_draw(rng), y = signed_draw(rng), z = signed_draw(rng);
            p.dir = normalised({x, y, z});
            break;
        }
        case 2: {
            // Tilts away from the emission direction first, then swings the result a random amount
            // around the spread axis, which fills a cone when that axis is the emission direction.
            const float a1 = signed_draw(rng) * A * kDeg;
            p.dir = turned(p.dir, tangent1, a1);
            const float a2 = draw(rng) * 360 * kDeg;
            p.dir = turned(p.dir, normalised(spread_axis), a2);
            break;
        }
        case 3: {
            // A is the full side of a square centred on ep: A = 2 gives offsets from -1 to 1 along
            // each tangent.
            const float a = signed_draw(rng) * A / 2;
            const float b = signed_draw(rng) * A / 2;
            p.pos += tangent1 * a + tangent2 * b;
            break;
        }
        case 4: {
            // A is the largest distance from ep. The distance is drawn evenly, not by area, so
            // births are denser towards the centre.
            const glm::vec3 r = tangent1 * (draw(rng) * A);
            const float a = draw(rng) * 360 * kDeg;
            p.pos += turned(r, normalised(spread_axis), a);
            break;
        }
        default: break;
    }
    p.birth = p.prev = p.pos;
    p.pos_value = {I.pi0, I.pi1};
    p.scale_value = {I.si0, I.si1};
    // The random share is halved: posInitRnd = 0.4 gives factors from 0.8 to 1.2.
    p.speed_factor = 1 + I.posInitRnd * signed_draw(rng) * 0.5f;
    p.size_factor = 1 + I.scaleInitRnd * signed_draw(rng) * 0.5f;
    // Signed, so particles of one layer turn in both directions when animate multiplies the
    // rotation step by it.
    p.spin = signed_draw(rng);
    p.angle = I.rotInit + I.rotRnd * signed_draw(rng);
    p.random_key = draw(rng);
    // Lets a layer that picks its colour once per life pick again for this one.
    p.colour_pending = true;
}

namespace {

// The quad of a particle in the effect's own coordinates.
std::array<glm::vec3, 4> corners(const LayerInfo& I, const ParticleSlot& P, const LayerState& S, glm::vec3 Lc,
                                 float w, float h) {
    // The sign only marks rotation; the low byte still holds the kind. For example, -254 is
    // 0xFFFFFF02, a rotating type of kind 2.
    const std::uint8_t kind = static_cast<std::uint8_t>(static_cast<std::uint32_t>(I.type) & 0xFF);
    const float hh = h != 0 ? h : w;
    if (kind == 5) {
        // Kind 5 does not face the camera: it is a flat quad whose normal is turned from +Z to the
        // emission direction.
        const glm::vec3 e = S.emit_dir;
        glm::quat q(1, 0, 0, 0);
        if (e.z > 0.99999976f) q = glm::quat(1, 0, 0, 0);
        else if (e.z < -0.99999976f) q = glm::quat(0, 0, 1, 0);
        else {
            const glm::vec3 c = glm::cross(glm::vec3(0, 0, 1), e);
            q = glm::normalize(glm::quat(1 + e.z, c.x, c.y, c.z));
        }
        const glm::vec3 X = rotate_q(q, {1, 0, 0}) * (w / 2), Y = rotate_q(q, {0, 1, 0}) * (hh / 2);
        return {P.pos - X + Y, P.pos + X + Y, P.pos + X - Y, P.pos - X - Y};
    }
    if (kind == 2 || kind == 4) {
        // Stretched quads: kind 2 runs from the previous position and kind 4 from the birth point.
        // Kind 2 lengthens by billboard, so a move of 3 with billboard 1 draws a length of 6.
        const glm::vec3 anchor = kind == 2 ? P.prev : P.birth;
        glm::vec3 d = P.pos - anchor;
        float l = glm::length(d);
        float L = kind == 2 ? l * (I.billboard + 1) : l;
        if (L < 1e-5f) {
            // A particle that has not moved gives no axis, so its flight direction and the sprite
            // height stand in.
            d = P.dir;
            L = std::max(h, 0.001f);
            l = glm::length(P.dir);
        }
        glm::vec3 axis = d / l;
        // Dividing by a zero length gives non-finite components, which must not reach the
        // vertices.
        if (!std::isfinite(axis.x) || !std::isfinite(axis.y) || !std::isfinite(axis.z)) axis = glm::vec3(0);
        const glm::vec3 n = normalised(Lc - P.pos);
        const glm::vec3 side = normalised(glm::cross(axis, n)) * ((w != 0 ? w : h) / 2);
        const glm::vec3 end = anchor + axis * L;
        return {end - side, end + side, anchor + side, anchor - side};
    }
    const glm::vec3 n = normalised(Lc - P.pos);
    // Looking almost straight up or down, Y is nearly parallel to the view direction and the cross
    // product would collapse, so X takes over.
    const glm::vec3 up = std::abs(n.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    glm::vec3 right = normalised(glm::cross(up, n));
    glm::vec3 up2 = glm::cross(n, right);
    if (I.type < 0 && P.angle != 0) {
        right = turned(right, n, P.angle);
        up2 = turned(up2, n, P.angle);
    }
    const glm::vec3 R = right * (w / 2), U = up2 * (hh / 2);
    return {P.pos - R + U, P.pos + R + U, P.pos + R - U, P.pos - R - U};
}

// The two functions of the position or the scale: curve 0 the value, curve 1 its rate.
struct CurvePair {
    std::int32_t f0, f1;
    float i0, i1, k0, k1;
    // Pointers into the layer's LayerInfo avoid copying the tables; the pair is used only within
    // the call that builds it.
    const std::optional<CurveTable>*t0, *t1;
    std::int32_t style;   // 2: tables interpolated, 4: value clamped to min..max(min, max)
    float min, max;
};

// Only the rate's function is evaluated when it has one; the value then grows by it.
void step_curve(const CurvePair& c, float t, float dt, float factor, std::uint32_t& rng, std::array<float, 2>& values) {
    // values[0] starts at i0 from spawn_particle and accumulates when there is a rate: a constant
    // rate of 10 with factor 1 and dt 0.1 adds 1 each update. Without a rate it is overwritten.
    const bool rate = c.f1 != 0;
    const float v = (rate ? curve_value(c.f1, c.i1, c.k1, *c.t1, t, c.style & 2, rng)
                          : curve_value(c.f0, c.i0, c.k0, *c.t0, t, c.style & 2, rng)) *
                    factor;
    values[rate ? 1 : 0] = v;
    if (rate) values[0] += v * dt;
    // std::clamp is undefined when the lower bound exceeds the upper, hence the raised maximum.
    if (c.style & 4) values[0] = std::clamp(values[0], c.min, std::max(c.min, c.max));
}

// Advances one living particle by dt and appends its quad. Movement and size come first because
// the corners are built from the finished position, angle and scale.
void animate(const EffectLayer& L, const LayerState& S, ParticleSlot& P, float t, float dt, const Transform& tr,
             glm::vec3 Lc, std::uint32_t& rng, std::vector<ParticleQuad>& quads) {
    const LayerInfo& I = L.info;
    // Speed.
    if (I.pf0 == 0 && I.pf1 == 0) {
        P.pos_value[0] = 0;
        P.prev = P.pos;
    } else {
        step_curve({I.pf0, I.pf1, I.pi0, I.pi1, I.pk0, I.pk1, &I.pt0, &I.pt1, I.posStyle, I.posMin, I.posMax}, t, dt,
                   P.speed_factor, rng, P.pos_value);
        // Must be stored before the move: kind 2 quads stretch from prev to pos.
        P.prev = P.pos;
        if (P.pos_value[0] != 0) P.pos += P.dir * P.pos_value[0] * dt;
    }
    if (I.posStyle & 16) {
        // fall is a displacement per update, not a velocity, hence dt squared. With mass 1 and dt
        // 0.1 it is -0.98 after one update and -1.96 after two; mass acts as the strength of
        // gravity.
        P.fall.y += P.mass * -98.0f * dt * dt;
        P.pos += P.fall;
    }
    if ((I.posStyle & 1) && I.posRndInterval > 0) {
        P.jitter_timer -= dt;
        if (P.jitter_timer <= 0) {
            P.jitter_timer = I.posRndInterval;
            // Named draws fix the evaluation order, which C++ leaves open among constructor
            // arguments.
            const float x = signed_draw(rng) * I.pr.x, y = signed_draw(rng) * I.pr.y, z = signed_draw(rng) * I.pr.z;
            P.pos += glm::vec3(x, y, z);
        }
    }
    // Size.
    if (I.sf0 != 0 || I.sf1 != 0)
        step_curve({I.sf0, I.sf1, I.si0, I.si1, I.sk0, I.sk1, &I.st0, &I.st1, I.scaleStyle, I.scaleMin, I.scaleMax}, t,
                   dt, P.size_factor, rng, P.scale_value);
    // Without a scale function this is still si0 from the spawn, with size_factor not applied.
    const float s = P.scale_value[0];
    // Rotation.
    if (I.type < 0 && I.rotFunc != 0) {
        float r = 0;
        switch (I.rotFunc) {
            case 1: r = I.rotInit * dt; break;
            case 2: r = std::sin(t * kPi / 2) * I.rotFactor; break;
            case 3: r = std::cos(t * kPi / 2) * I.rotFactor; break;
            case 4: r = signed_draw(rng); break;
            case 5: r = sample_curve(I.rotTable, t, true); break;
            default: break;
        }
        P.angle += r * P.spin;
    }
    // Colour and alpha.
    const bool interp = I.colorStyle & 2;
    // Style bit 1 freezes the colour after the first update of a life; alpha below is still
    // computed each time.
    if (!((I.colorStyle & 1) && !P.colour_pending)) {
        if (I.rgbFunc == 1) {
            // Red is the lowest byte: 0x0080FF reads as red 255, green 128, blue 0.
            const auto c = static_cast<std::uint32_t>(I.rgbInit);
            P.colour = {static_cast<float>(c & 0xFF), static_cast<float>((c >> 8) & 0xFF), static_cast<float>((c >> 16) & 0xFF)};
        } else if (I.rgbFunc == 5) {
            // A frozen colour is taken from a random point of the tables, a changing one from the
            // life fraction.
            const float key = (I.colorStyle & 1) ? P.random_key : t;
            P.colour = {sample_curve(I.rT, key, interp), sample_curve(I.gT, key, interp), sample_curve(I.bT, key, interp)};
        } else {
            P.colour = {255, 255, 255};
        }
    }
    float a = 255;
    switch (I.alphaFunc) {
        case 1: a = I.alphaInit; break;
        case 2: a = std::sin(t * kPi / 2) * 255; break;
        case 3: a = std::cos(t * kPi / 2) * 255; break;
        case 5: a = sample_curve(I.aT, t, interp); break;
        default: break;
    }
    P.colour_pending = false;
    // Sprite cell.
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (L.seq) {
        const SpriteSequence& q = *L.seq;
        const std::uint64_t count = std::max<std::uint64_t>(q.count, 1);
        std::uint64_t frame = 0;
        if (!(q.style & 4)) {
            float age = P.age;
            // With 4 frames of 0.1 and age 0.55, looping wraps the age to 0.15 and shows frame 1;
            // without looping the sequence holds on frame 3.
            if (q.style & 1) age = std::fmod(age, std::max(q.interval * static_cast<float>(count), 0.0001f));
            const float f = std::floor(age / std::max(q.interval, 0.0001f));
            // Converting a negative, NaN or too large float to an integer is undefined, so these
            // are sorted out before the cast.
            frame = f > 0 ? (f < 1.8e19f ? static_cast<std::uint64_t>(f) : count - 1) : 0;
            frame = std::min(frame, count - 1);
        } else if ((q.style & 8) && P.frame_chosen) {
            frame = P.frame;
        } else {
            const float f = std::floor(draw(rng) * static_cast<float>(count));
            frame = (f > 0 ? static_cast<std::uint64_t>(f) : 0) % count;
            P.frame = frame;
            P.frame_chosen = true;
        }
        const std::uint64_t cell = frame + q.start;
        const std::uint64_t cols = std::max<std::uint64_t>(L.seq_columns, 1);
        // Cells run row by row: cell 6 in 4 columns is column 2, row 1, so cells of 0.25 start at
        // u 0.5, v 0.25.
        u0 = static_cast<float>(cell % cols) * L.seq_cell[0];
        v0 = static_cast<float>(cell / cols) * L.seq_cell[1];
        u1 = u0 + L.seq_cell[0];
        v1 = v0 + L.seq_cell[1];
    }
    const float w = I.smx * s, h = I.smy * s;
    // The reference holds only until quads grows again, so nothing may append to it before the
    // last field is written.
    ParticleQuad& out = quads.emplace_back();
    out.texture = L.tex_index;
    out.c = quad_to_world(corners(I, P, S, Lc, w, h), tr);
    out.u0 = u0;
    out.v0 = v0;
    out.u1 = u1;
    out.v1 = v1;
    out.r = P.colour.x / 255;
    out.g = P.colour.y / 255;
    out.b = P.colour.z / 255;
    out.a = std::clamp(a / 255, 0.0f, 1.0f);
    out.additive = L.additive;
}

}  // namespace

bool LayerState::update(const EffectLayer& L, float dt, float emitter_age, const Transform& tr, glm::vec3 camera,
                        std::uint32_t& rng, std::vector<ParticleQuad>& quads) {
    const LayerInfo& I = L.info;
    if (!started) {
        // A layer still waiting for its start reports itself alive, though it has drawn nothing.
        if (L.start > emitter_age) return true;
        started = true;
        timer = I.emitInterval;
        // The pool takes maxCount, or the larger of the initial and per-emission counts when that
        // is 0: 5 and 8 give 8 slots. A negative count becomes huge as unsigned and is cut to
        // MAX_SLOTS.
        std::uint64_t m = as_unsigned(I.maxCount);
        if (m == 0) m = std::max(as_unsigned(I.initCount), as_unsigned(I.emitCount));
        const std::size_t n = m == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(m, MAX_SLOTS));
        slots.assign(n, ParticleSlot{});
        const std::uint64_t born = std::min<std::uint64_t>(as_unsigned(I.initCount), n);
        for (std::size_t i = 0; i < born; ++i) {
            spawn_particle(L, slots[i], rng);
            slots[i].used = true;
        }
    }
    age += dt;
    // Stopping ends emission only; living particles play out their remaining life.
    if (I.life > 0 && age > I.life) stopped = true;
    bool emission = false;
    if (L.dur > 0 && age > L.dur) {
        stopped = true;
        timer -= dt;
    } else {
        timer -= dt;
        if (timer <= 0 && !stopped) {
            // Restarted from the full interval, with no carry-over: a long dt yields one emission,
            // not several.
            timer = I.emitInterval;
            emission = true;
        }
    }
    const float s = std::max(tr.scale, 1e-6f);
    const glm::vec3 rel = camera - tr.position;
    // Dot products with the axes undo the rotation only while the basis is orthonormal. The floor
    // on the scale prevents a division by zero.
    const glm::vec3 Lc = glm::vec3(glm::dot(tr.basis[0], rel), glm::dot(tr.basis[1], rel), glm::dot(tr.basis[2], rel)) / s;
    const std::uint64_t emit_count = as_unsigned(I.emitCount);
    const float obj_life = std::max(I.objLife, 0.0001f);
    std::uint64_t e = 0;
    bool drew = false;
    for (ParticleSlot& P : slots) {
        if (!P.alive) {
            // An emission fills at most emit_count dead slots. In a volatile layer a slot that has
            // lived once is not filled again.
            if (!(emission && e < emit_count && (!I.is_volatile || !P.used))) continue;
            ++e;
            spawn_particle(L, P, rng);
            P.used = true;
        }
        P.age += dt;
        float t = P.age / obj_life;
        // Written as a negation so that a NaN fraction also counts as expired.
        if (!(t < 1)) {
            // An expiring slot can be reborn within the same emission, sharing its quota, and is
            // drawn at once at the start of its new life.
            if (emission && e < emit_count && !I.is_volatile) {
                ++e;
                spawn_particle(L, P, rng);
                t = 0;
            } else {
                P.alive = false;
                continue;
            }
        }
        animate(L, *this, P, t, dt, tr, Lc, rng, quads);
        drew = true;
    }
    // A stopped layer lives on until an update in which no particle was drawn.
    return !stopped || drew;
}

}  // namespace fx
