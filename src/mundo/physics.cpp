/*
 * Stores map triangles in a grid of x/z cells, finds the nearest triangle along a ray, and moves a
 * character's body against that geometry. Rays normally go to the two hierarchies; the cell walk
 * serves those it must answer itself. Queries share the per-triangle stamps, which let a triangle
 * filed in several cells be handled once per query. `Mover::step` works in a fixed order:
 * horizontal speed, substeps with push-out, vertical target, ground probe, then landing.
 * Horizontal movement is tested at the old feet height, because `pos.y` is written only at the
 * end.
 */
#include "mundo/physics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>

namespace physics {

std::atomic<bool> MOON_MODE{false};

namespace {

// Packs both cell numbers into one key, x in the high half. Narrowing z to 32 bits first drops its
// sign extension, which would otherwise overwrite the x half: (1, -1) gives 0x00000001FFFFFFFF.
std::uint64_t cell_key(std::int64_t cx, std::int64_t cz) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cz);
}

// min/max that ignore a NaN operand in favour of the other one.
float fmin3(float a, float b, float c) { return std::fmin(std::fmin(a, b), c); }
float fmax3(float a, float b, float c) { return std::fmax(std::fmax(a, b), c); }

// `off` counts floats, not triangles: corner 2 of the triangle at offset 18 is read from floats 24
// to 26.
glm::vec3 tri_vertex(const std::vector<float>& t, std::uint64_t off, int k) {
    const float* p = t.data() + off + 3 * k;
    return {p[0], p[1], p[2]};
}

// Closest point of the solid triangle abc to p (by vertex, edge and face regions).
glm::vec3 closest_on_triangle(glm::vec3 p, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // d1 to d6 project p, seen from each corner in turn, onto the two edges that leave a. The
    // tests depend on their order: each return rules out a region, and the last line is right only
    // once no corner or edge is closest.
    const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // vc, and below it vb and va, are the unscaled barycentric weights of c, b and a. A weight at
    // or below zero puts p on the outer side of the opposite edge. With d1 = 1 and d3 = -3 the
    // closest point lies 1 / (1 + 3) = a quarter of the way from a to b.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

constexpr float kTick = 1.0f / 60.0f;
constexpr float kRadius = 0.475f;
// The lowest sphere ends 0.875 - 0.475 = 0.4 m above the feet, the same height the ground probe
// can step up, so low obstacles are climbed rather than pushed against. The highest ends at 1.04 +
// 0.475 = 1.515 m, where the body's vertical test rays start.
constexpr float kSpheres[3] = {0.875f, 0.9575f, 1.04f};
// Beyond any real frame; keeps an absurd dt or speed from looping for ever.
constexpr float kMaxSubsteps = 4096;

}  // namespace

// ---- CollisionGrid -------------------------------------------------------------------

glm::vec3 face_normal(glm::vec3 e1, glm::vec3 e2) {
    const glm::vec3 n = glm::cross(e1, e2);
    const float len = glm::length(n);
    // An overflowed length is infinite and would pass the first test, so finiteness is checked
    // too; a NaN length already fails `len > 0`.
    return len > 0 && std::isfinite(len) ? n / len : glm::vec3(0);
}

RayHit CollisionGrid::hit_at(const std::vector<float>& t, std::uint64_t off, glm::vec3 o, glm::vec3 d, float dist) {
    const glm::vec3 a = tri_vertex(t, off, 0), b = tri_vertex(t, off, 1), c = tri_vertex(t, off, 2);
    return RayHit{off, dist, o + dist * d, face_normal(b - a, c - a)};
}

CollisionGrid::CollisionGrid(float cell_size_, std::int32_t max_cells_) : cell_size(cell_size_), max_cells(max_cells_) {}

std::int32_t CollisionGrid::cell(float v) const {
    // Floor rather than truncation keeps the cells on both sides of zero apart: with 4 m cells,
    // -0.5 falls in cell -1. The range is checked before the cast because converting an
    // out-of-range double to an integer is undefined.
    const double c = std::floor(static_cast<double>(v) / cell_size);
    if (std::isnan(c)) return 0;
    if (c >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (c <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(c);
}

bool CollisionGrid::add_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // With 4 m cells, a triangle spanning x 3 to 5 and z 1 to 2 covers cells 0 to 1 by 0, so it
    // takes two entries.
    const std::int64_t x0 = cell(fmin3(a.x, b.x, c.x)), x1 = cell(fmax3(a.x, b.x, c.x));
    const std::int64_t z0 = cell(fmin3(a.z, b.z, c.z)), z1 = cell(fmax3(a.z, b.z, c.z));
    // Spans in 64 bits: a saturated range is 2^32 cells wide and would wrap an i32 product.
    const std::int64_t nx = x1 - x0 + 1, nz = z1 - z0 + 1;
    const std::int64_t limit = std::min<std::int64_t>(max_cells, kCellHardLimit);
    // Each span is tested before the product: two saturated spans would overflow even 64 bits,
    // while two that pass are at most 2^20 each.
    if (nx > limit || nz > limit || nx * nz > limit) return false;
    const auto n = static_cast<std::uint64_t>(nx * nz);
    // Written as a subtraction so that the sum cannot wrap; `entries` never exceeds the limit. All
    // the refusals come before the first write, so a refused triangle leaves the grid unchanged.
    if (n > kEntryHardLimit - entries) return false;
    const std::uint64_t off = triangles.size();
    if (off > std::numeric_limits<std::uint32_t>::max()) return false;  // offsets are filed as u32
    entries += n;
    triangles.insert(triangles.end(), {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    boxes.insert(boxes.end(), {fmin3(a.x, b.x, c.x), fmin3(a.y, b.y, c.y), fmin3(a.z, b.z, c.z),
                               fmax3(a.x, b.x, c.x), fmax3(a.y, b.y, c.y), fmax3(a.z, b.z, c.z)});
    filed_.insert(filed_.end(), boxes.end() - 6, boxes.end());
    first_cells_.insert(first_cells_.end(), {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(z0)});
    for (std::int64_t cx = x0; cx <= x1; ++cx)
        for (std::int64_t cz = z0; cz <= z1; ++cz) cells[cell_key(cx, cz)].push_back(static_cast<std::uint32_t>(off));
    return true;
}

// Reached either because the array is too short, with the stamp not yet advanced, or because
// advancing it wrapped to 0. New slots hold 0, so 0 must never serve as a live stamp: their
// triangles would look already visited.
void CollisionGrid::renew_stamps() const {
    const std::size_t n = triangle_count();
    if (stamps.size() <= n) {
        stamps.resize(n + 1, 0);
        if (++stamp != 0) return;
    }
    // After the wrap old stamps could equal the new one and hide triangles: start clean.
    std::fill(stamps.begin(), stamps.end(), 0);
    stamp = 1;
}

std::optional<RayHit> CollisionGrid::raycast(glm::vec3 o, glm::vec3 d, float m) const {
    if (cells_only || walks_cells(o, d, m)) return raycast_cells(o, d, m);
    begin_query();
    if (cells.empty()) return std::nullopt;
    index();
    float best = m;
    std::optional<std::uint64_t> found;
    const glm::vec3* normal = nullptr;
    main_.nearest(triangles, o, d, best, found, normal, stamps.data(), stamp);
    // `best` already holds the main hierarchy's distance, so the tail can win only with a nearer
    // or equal hit. Its triangles were added later, which keeps the rule that a tie goes to the
    // last one added.
    if (!tail_.empty()) tail_.nearest(triangles, o, d, best, found, normal, stamps.data(), stamp);
    if (!found) return std::nullopt;
    // A triangle kept as loose has no stored normal, so it is worked out from the corners here.
    if (!normal) return hit_at(triangles, *found, o, d, best);
    return RayHit{*found, best, o + best * d, *normal};
}

std::optional<RayHit> CollisionGrid::raycast_cells(glm::vec3 o, glm::vec3 d, float m) const {
    begin_query();
    if (cells.empty()) return std::nullopt;
    const float s = cell_size;
    std::int64_t cx = cell(o.x), cz = cell(o.z);
    struct Axis { std::int64_t step; float t_delta, t_max; };
    // `t_max` is the ray parameter at the next cell border on this axis, and `t_delta` the
    // parameter between borders. With 4 m cells, origin 1 and direction 0.5, the first border is
    // at (4 - 1) / 0.5 = 6 and the next ones follow every 8.
    auto axis = [&](float dc, float oc, std::int64_t c) -> Axis {
        if (std::fabs(dc) > 1e-9f) {
            const float ad = std::fabs(dc);
            if (dc > 0) return {1, s / ad, (static_cast<float>(c + 1) * s - oc) / ad};
            return {-1, s / ad, (oc - static_cast<float>(c) * s) / ad};
        }
        // An axis the ray does not move along never reaches a border, so the other axis is
        // stepped; if both are infinite, the walk ends at the range check for a finite `m`.
        const float inf = std::numeric_limits<float>::infinity();
        return {-1, inf, inf};
    };
    Axis ax = axis(d.x, o.x, cx), az = axis(d.z, o.z, cz);
    float best = m;
    std::optional<std::uint64_t> found;
    for (int walked = 0; walked < 4096; ++walked) {
        if (auto it = cells.find(cell_key(cx, cz)); it != cells.end()) {
            for (std::uint32_t off : it->second) {
                auto& st = stamps[off / 9];
                if (st == stamp) continue;
                st = stamp;
                const glm::vec3 a = tri_vertex(triangles, off, 0);
                // `best` is the inclusive range limit, so a later triangle in the list at the same
                // distance replaces the earlier one.
                if (auto t = ray_triangle(o, d, a, tri_vertex(triangles, off, 1) - a, tri_vertex(triangles, off, 2) - a,
                                          best)) {
                    best = *t;
                    found = off;
                }
            }
        }
        // A triangle is tested whole from whichever cell lists it, so its hit may lie several
        // cells ahead with something nearer in between. The walk may stop only when the hit is no
        // farther than the next border.
        if (found && std::min(ax.t_max, az.t_max) >= best) break;
        // Both references are picked by the same comparison, before `t_max` changes, so the cell
        // number and its border advance together.
        Axis& a = ax.t_max < az.t_max ? ax : az;
        std::int64_t& c = ax.t_max < az.t_max ? cx : cz;
        if (a.t_max > m) break;
        c += a.step;
        a.t_max += a.t_delta;
        // Past the saturated edge no cell holds anything.
        if (c > std::numeric_limits<std::int32_t>::max() || c < std::numeric_limits<std::int32_t>::min()) break;
    }
    if (!found) return std::nullopt;
    return hit_at(triangles, *found, o, d, best);
}

void CollisionGrid::gather(float x0, float z0, float x1, float z1, std::vector<std::uint64_t>& out) const {
    begin_query();
    if (cells.empty()) return;
    const std::int64_t cx0 = cell(x0), cx1 = cell(x1), cz0 = cell(z0), cz1 = cell(z1);
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
        for (std::int64_t cz = cz0; cz <= cz1; ++cz) {
            auto it = cells.find(cell_key(cx, cz));
            if (it == cells.end()) continue;
            for (std::uint32_t off : it->second) {
                auto& st = stamps[off / 9];
                if (st == stamp) continue;
                st = stamp;
                out.push_back(off);
            }
        }
}

// ---- Mover ---------------------------------------------------------------------------

Mover::Mover(glm::vec3 feet) : pos(feet), fall_y0(feet.y) {}

// Finds the deepest horizontal overlap of the three spheres, moves out of it and tests again,
// since leaving one wall can press the body into another. Floor and ceiling contacts never move
// it; `step` handles height.
bool Mover::push_out(const CollisionGrid& grid) {
    candidates.clear();
    // The box reaches 0.95 m to each side: one radius plus the 0.475 m the body may move in a
    // call. One list of candidates therefore serves all four passes.
    grid.overlapping({pos.x - 0.95f, pos.y + 0.4f, pos.z - 0.95f}, {pos.x + 0.95f, pos.y + 1.515f, pos.z + 0.95f},
                     {pos.x - 0.975f, pos.z - 0.975f}, candidates);
    if (candidates.empty()) return false;
    float total = 0;
    bool ceiling = false;
    for (int pass = 0; pass < 4; ++pass) {
        float best = 0;
        glm::vec2 dir{0};
        for (float s : kSpheres) {
            const glm::vec3 c(pos.x, pos.y + s, pos.z);
            // A triangle whose box lies beyond the radius (and a margin for rounding) cannot
            // touch the sphere.
            const float reach = kRadius + 0.01f + 1e-5f * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z));
            for (std::uint64_t off : candidates) {
                const float* b = grid.boxes.data() + off / 9 * 6;
                const float bx = std::max({b[0] - c.x, 0.0f, c.x - b[3]}), by = std::max({b[1] - c.y, 0.0f, c.y - b[4]}),
                            bz = std::max({b[2] - c.z, 0.0f, c.z - b[5]});
                if (bx * bx + by * by + bz * bz > reach * reach) continue;
                const glm::vec3 p = closest_on_triangle(c, tri_vertex(grid.triangles, off, 0),
                                                        tri_vertex(grid.triangles, off, 1),
                                                        tri_vertex(grid.triangles, off, 2));
                const glm::vec3 delta = c - p;
                const float d2 = glm::dot(delta, delta);
                // A centre lying on the surface gives no direction to push in. The negated form
                // also rejects a NaN distance.
                if (!(d2 >= 1e-12f && d2 < kRadius * kRadius)) continue;
                const float d = std::sqrt(d2);
                // `delta` points from the surface to the centre, so a negative y means the surface
                // is above. The lowest sphere is left out of the ceiling test.
                if (s > 0.875f && delta.y < -0.5f * d) {
                    ceiling = true;
                    continue;
                }
                if (delta.y > 0.7f * d) continue;  // floor contact
                const float h = std::hypot(delta.x, delta.z);
                if (h < 1e-6f) continue;
                // Only the horizontal share of the overlap is used: at distance 0.4 with h = 0.32,
                // the push is 0.075 * 0.8 = 0.06 m.
                const float push = (kRadius - d) * h / d;
                if (push > best) {
                    best = push;
                    dir = glm::vec2(delta.x, delta.z) / h;
                }
            }
        }
        if (best < 1e-4f) break;
        // The extra millimetre ends the contact instead of leaving the sphere just touching; the
        // cap keeps the whole call within one radius.
        const float move = std::min(best + 0.001f, kRadius - total);
        if (move <= 0) break;
        pos.x += dir.x * move;
        pos.z += dir.y * move;
        total += move;
    }
    return ceiling;
}

void Mover::step(const CollisionGrid& grid, glm::vec3 wish, float max_speed, float dt, float ramp_time) {
    constexpr float half_pi = std::numbers::pi_v<float> / 2;
    // 1. A move of more than 1 m from outside (respawn, teleport) cancels jump and fall.
    if (!prev_pos) prev_pos = pos;
    {
        const glm::vec3 moved = pos - *prev_pos;
        if (glm::dot(moved, moved) > 1.0f) {
            jump_t = -1;
            fall_t = 0;
            fall_y0 = pos.y;
        }
    }
    // 2. Horizontal speed in fixed ticks, on the ground only; momentum is kept in the air.
    if (grounded && jump_t < 0) {
        // The remainder carries over, so speed changes at the same rate at any frame rate: a dt of
        // 0.02 s runs one tick and keeps about 0.0033 s. The cap limits a long frame to about 15
        // ticks.
        tick_acc = std::min(tick_acc + dt, 0.25f);
        const bool input = wish.x * wish.x + wish.y * wish.y + wish.z * wish.z > 0;
        while (tick_acc >= kTick) {
            tick_acc -= kTick;
            const float speed = glm::length(vel);
            if (input) {
                glm::vec3 w(wish.x, 0, wish.z);
                const float wl = glm::length(w);
                w = wl > 0 && std::isfinite(wl) ? w / wl : glm::vec3(0);
                float along = 0;
                if (speed <= 1e-4f) {
                    ramp = std::clamp(ramp + kTick, 0.0f, ramp_time);
                } else {
                    along = glm::dot(w, vel) / speed;
                    // Heading straight on adds a full tick to the ramp, a right-angle turn adds
                    // nothing, and reversing takes away two ticks: 1/60 here and another on the
                    // next line.
                    float r = ramp + along / 60;
                    if (along < 0) r -= kTick;
                    ramp = std::clamp(r, 0.0f, ramp_time);
                }
                if (max_speed != last_max_speed) {
                    prev_max_speed = last_max_speed;
                    last_max_speed = max_speed;
                }
                float cap = max_speed;
                // While turning by a right angle or more, the lower of the old and new maximum
                // applies. A previous maximum of 0 means there was none yet.
                if (speed > 1e-4f && along <= 0 && prev_max_speed > 0) cap = std::min(prev_max_speed, max_speed);
                glm::vec3 dir = w;
                if (speed > 1e-4f) {
                    // Adding a unit vector to the velocity makes turning slower at speed: at 6
                    // m/s, a sideways wish turns the body by atan(1/6), about 9.5 degrees a tick.
                    const glm::vec3 sum = vel + w;
                    const float l = glm::length(sum);
                    dir = l > 0 && std::isfinite(l) ? sum / l : glm::vec3(0);
                }
                speed_cap = cap;
                // The sine rises fast and then levels off: half the ramp time already gives 71% of
                // the cap. The division is why `ramp_time` must be above zero.
                vel = dir * std::sin(ramp / ramp_time * half_pi) * cap;
            } else {
                ramp -= kTick;
                if (ramp <= 0) {
                    vel = glm::vec3(0);
                    ramp = 0;
                } else {
                    // The factor is applied to the already reduced velocity on each tick, so
                    // braking compounds and is quicker than the ramp up.
                    vel *= std::sin(ramp / ramp_time * half_pi);
                    const float l = glm::length(vel);
                    if (l > speed_cap) vel *= speed_cap / l;
                    if (glm::length(vel) / 60 < 0.001f) {
                        vel = glm::vec3(0);
                        ramp = 0;
                    }
                }
            }
        }
    } else {
        // Time in the air is discarded; otherwise it would be spent as extra speed ticks on
        // landing.
        tick_acc = 0;
    }
    // 3. Crouch timer.
    if (crouching || !was_crouching) uncrouch_t += dt;
    else uncrouch_t = 0;
    was_crouching = crouching;
    // 4. Nothing to stand on or bump into: the body stays where it is.
    if (grid.triangles.empty()) return;
    const float y = pos.y;
    const glm::vec3 down(0, -1, 0);
    // 5. Horizontal movement in substeps of at most 0.15 m.
    bool ceiling = false;
    {
        const float dist = std::hypot(vel.x, vel.z) * dt;
        const float steps = std::ceil(dist / 0.15f);
        // At 5 m/s and dt = 0.1 the move is 0.5 m, so 3.33 rounds up to 4 substeps of 0.125 m. A
        // body at rest still gets one, which pushes it out of walls.
        const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0f, kMaxSubsteps)) : 1;
        for (int i = 0; i < n; ++i) {
            const glm::vec2 old(pos.x, pos.z);
            // The ray runs down the body's axis from 1.515 to 0.42 m above the feet, just over
            // step height. If it was blocked before the move, the axis test is skipped, so a body
            // already inside geometry can still get out.
            const bool before = grid.blocked({pos.x, pos.y + 1.515f, pos.z}, down, 1.095f);
            pos.x += vel.x * dt / n;
            pos.z += vel.z * dt / n;
            ceiling |= push_out(grid);
            bool revert = false;
            if (!before && grid.blocked({pos.x, pos.y + 1.515f, pos.z}, down, 1.095f)) {
                revert = true;  // the move put the body's axis into geometry
            } else {
                // Measured after the push-out, so the rays follow the path really taken and catch
                // a thin wall that the body jumped across in one substep.
                const glm::vec2 dd = glm::vec2(pos.x, pos.z) - old;
                const float len = glm::length(dd);
                if (len >= 1e-4f) {
                    const glm::vec3 dir(dd.x / len, 0, dd.y / len);
                    revert = grid.blocked_either({old.x, pos.y + 0.45f, old.y}, {old.x, pos.y + 1.0f, old.y}, dir,
                                                 len);  // knee, chest
                }
            }
            if (revert) {
                pos.x = old.x;
                pos.z = old.y;
                push_out(grid);
            }
        }
    }
    // 6. Slope slide carried over from the previous step.
    if (sliding && on_slope) {
        // `slope_dir` is the horizontal part of a unit normal, not a unit vector, so steeper faces
        // slide faster: a normal with y = 0.6 has a horizontal part of 0.8 and gives 0.96 m/s.
        pos.x += slope_dir.x * 1.2f * dt;
        pos.z += slope_dir.y * 1.2f * dt;
        push_out(grid);
    }
    // 7. Vertical target.
    const float g = MOON_MODE.load(std::memory_order_relaxed) ? 2.73f / 0.1936f : 1.05f / 0.075625f;
    float ny;
    if (jump_t >= 0) {
        jump_t += dt;
        // Rises along a quarter sine, with 71% of the height reached at half time; the maximum
        // keeps a jump from lowering the feet.
        ny = std::max(std::sin(std::min(jump_t, jump_dur) / jump_dur * half_pi) * jump_h + jump_y0, y);
        if (jump_t >= jump_dur || ceiling) {
            // Hitting a ceiling ends the jump at the current height, and the fall starts from
            // there.
            if (ceiling) ny = y;
            jump_t = -1;
            vy = 0;
            fall_t = 0;
            fall_y0 = ny;
        }
    } else if (grounded) {
        ny = y;
        vy = 0;
    } else {
        fall_t += dt;
        ny = fall_y0 - g * fall_t * fall_t;
        vy = -2 * g * fall_t;
    }
    // 8. Ground probe: five rays from step-up height down to 3 m below the old feet.
    const float top = std::max(ny, y) + 0.4f;
    on_slope = false;
    std::optional<float> ground;
    const glm::vec2 spots[5] = {{pos.x, pos.z}, {pos.x + 0.285f, pos.z}, {pos.x - 0.285f, pos.z},
                                {pos.x, pos.z + 0.285f}, {pos.x, pos.z - 0.285f}};
    std::optional<RayHit> hits[5];
    grid.raycast_down(spots, top, (top - y) + 3.0f, hits, candidates);
    for (const auto& hit : hits) {
        if (!hit) continue;
        const float nyy = std::fabs(hit->normal.y), h = hit->point.y;
        // 0.7071 is the cosine of 45 degrees, so faces up to that slope are ground. Faces up to
        // about 53 degrees count only when no more than 0.02 m above the feet: they can be stood
        // on or descended, but not climbed. The absolute value makes the winding irrelevant.
        if (nyy >= 0.70710677f || (nyy >= 0.6f && h <= y + 0.02f)) {
            ground = ground ? std::max(*ground, h) : h;
        } else if (nyy > 0.05f && (!on_slope || h > slope_y)) {
            on_slope = true;
            slope_y = h;
            // A normal facing down has its horizontal part pointing uphill, so it is flipped.
            const float sgn = hit->normal.y < 0 ? -1.0f : 1.0f;
            slope_dir = glm::vec2(hit->normal.x, hit->normal.z) * sgn;
        }
    }
    // 9. Landing, sliding or leaving the ground.
    const bool was_grounded = grounded;
    const bool standing = jump_t < 0 && was_grounded;
    // A standing body snaps down up to 0.4 m, which keeps it grounded on stairs: from 2.0 m it
    // follows a floor at 1.7 m. A falling one lands only when its feet come within 0.02 m or pass
    // below.
    const float tol = standing ? 0.4f : 0.02f;
    sliding = false;
    bool landed = false;
    if (ground && jump_t < 0 && *ground >= ny - tol && *ground <= std::max(ny, y) + 0.4f && vy <= 0.5f) {
        ny = *ground;
        vy = 0;
        grounded = landed = true;
    } else if (jump_t < 0 && on_slope && ny <= slope_y + 0.02f && ny - std::max(tol, 0.15f) <= slope_y &&
               (!ground || *ground < slope_y)) {
        // The feet go slightly under the probed surface, 0.04 m at dt = 1/60, so the body sinks
        // along the slope as it slides.
        ny = slope_y - 2.4f * dt;
        vy = 0;
        grounded = landed = sliding = true;
    } else {
        grounded = false;
        if (standing) {  // walked off an edge
            fall_t = 0;
            fall_y0 = y;
        }
    }
    // Starts at 0 in the landing step and keeps its last value while in the air.
    if (landed) ground_time = was_grounded ? ground_time + dt : 0;
    // 10. Out of the world: back to height 5 above the same place.
    if (ny < -60) {
        // The fall state is reset with the height; otherwise the next step would compute the
        // height from the old fall again.
        ny = 5;
        vy = 0;
        jump_t = -1;
        fall_t = 0;
        fall_y0 = 5;
    }
    pos.y = ny;
    // Stored after every change, so the next step sees only moves made from outside, and the
    // return to height 5 does not count as a teleport.
    prev_pos = pos;
}

}  // namespace physics
