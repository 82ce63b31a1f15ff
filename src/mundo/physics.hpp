// Static map geometry for queries, and the body of a walking character.
// `CollisionGrid` files triangles in square cells of the horizontal x/z plane (y is up) and
// answers the nearest ray hit; `Mover` walks, jumps, falls and slides a three-sphere body
// against one. A grid is used by one thread at a time: queries change its visit stamps.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace input {
struct InputSnapshot;
}

namespace physics {

// Jumps and falls of 2.73 m over 0.44 s instead of 1.05 m over 0.275 s; set at match start
// from the room's "fun" value.
extern std::atomic<bool> MOON_MODE;

struct RayHit {
    std::uint64_t triangle = 0;   // offset of the triangle's first float in `triangles` (multiple of 9)
    float distance = 0;           // ray parameter of the hit
    glm::vec3 point{0};           // origin + distance x direction
    glm::vec3 normal{0};          // normalize((b - a) x (c - a)); zero for a degenerate triangle
};

// Moller-Trumbore on the triangle (a, a + e1, a + e2) in two halves: what depends only on
// the direction is worked out once for rays that share it (the ground probes), then `hits`
// gives the ray parameter t of the hit when 0 <= t <= max_distance (both ends included);
// |det| < 1e-9 (parallel) misses. Inline: it is the inner loop of every query.
struct Crossing {
    glm::vec3 p;
    float inv;
    bool parallel;

    [[gnu::always_inline]] Crossing(glm::vec3 d, const glm::vec3& e1, const glm::vec3& e2)
        : p(glm::cross(d, e2)) {
        const float det = glm::dot(e1, p);
        parallel = std::fabs(det) < 1e-9f;
        inv = 1.0f / det;
    }
    [[gnu::always_inline]] bool hits(glm::vec3 o, glm::vec3 d, const glm::vec3& a, const glm::vec3& e1,
                                     const glm::vec3& e2, float max_distance, float& t) const {
        if (parallel) return false;
        const glm::vec3 tv = o - a;
        const float u = glm::dot(tv, p) * inv;
        if (u < 0 || u > 1) return false;
        const glm::vec3 q = glm::cross(tv, e1);
        const float v = glm::dot(d, q) * inv;
        if (v < 0 || u + v > 1) return false;
        t = glm::dot(e2, q) * inv;
        return t >= 0 && t <= max_distance;
    }
};

[[gnu::always_inline]] inline bool ray_hits(glm::vec3 o, glm::vec3 d, const glm::vec3& a, const glm::vec3& e1,
                                            const glm::vec3& e2, float max_distance, float& t) {
    return Crossing(d, e1, e2).hits(o, d, a, e1, e2, max_distance, t);
}

// normalize(e1 x e2), or zero for a degenerate triangle: the normal a hit reports.
glm::vec3 face_normal(glm::vec3 e1, glm::vec3 e2);

inline std::optional<float> ray_triangle(glm::vec3 o, glm::vec3 d, glm::vec3 a, glm::vec3 e1, glm::vec3 e2,
                                         float max_distance) {
    float t = 0;
    if (ray_hits(o, d, a, e1, e2, max_distance, t)) return t;
    return std::nullopt;
}

// A bounding-volume hierarchy over a run of a grid's triangles: binned surface-area build
// into a binary tree, collapsed into nodes of up to four children whose boxes a ray tests at
// once; leaves of at most eight triangles kept with their edges, also lane by lane so that a
// ray tests four in one step; traversal nearest child first. Its boxes are those of the triangles when built; `refresh` rereads corners
// rewritten in place.
struct Bvh {
    struct alignas(64) Node {        // two cache lines
        float lo[3][4], hi[3][4];    // per axis, the low and high ends of each child's box
        std::uint32_t child[4];      // kLeaf set: a leaf (first triangle, count - 1 in bits 28-30)
        std::uint32_t count;         // children in use, 2 to 4
        std::uint8_t order[8];       // per sign octant of a ray's direction: children nearest first, 2 bits each
        std::uint32_t pad;
    };
    struct Tri {                     // one triangle as the ray test reads it
        glm::vec3 a, e1, e2;         // corner a, b - a, c - a
        std::uint32_t off;           // its offset in the grid's `triangles`
    };
    struct alignas(16) Pack {        // a leaf's triangles lane by lane, for four tests at once
        float a[3][4], e1[3][4], e2[3][4];   // per axis; unused lanes are degenerate (never hit)
        std::uint32_t off[4];
    };
    static constexpr std::uint32_t kLeaf = 0x80000000u;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;   // `root` of an empty hierarchy
    std::vector<Node> nodes;         // nodes[0] is the root unless the root is a leaf
    std::uint32_t root = kNone;      // the root as a child reference
    std::vector<Tri> tris;           // in leaf order, each leaf from a multiple of four
    std::vector<Pack> packs;         // tris[4k .. 4k + 3] lane by lane
    std::vector<glm::vec3> normals;  // face_normal of each of `tris`, for the hit's record
    std::vector<std::uint32_t> loose;   // offsets of triangles with a non-finite corner
    std::uint64_t begin = 0, end = 0;   // float range of `triangles` it was built over

    // O(n log n) time, memory bounded by the triangle count. The boxes are `filed` (six
    // floats per triangle, by offset / 9): the triangles' boxes when they were added.
    void build(const std::vector<float>& triangles, const std::vector<float>& filed, std::uint64_t begin,
               std::uint64_t end);
    // Lowers `best` to a nearer hit (ties: the higher offset) and records its offset, and its
    // normal from `normals` (null for a loose triangle); marks each triangle tested with
    // `stamp` in `stamps` (indexed by offset / 9).
    void nearest(const std::vector<float>& triangles, glm::vec3 o, glm::vec3 d, float& best,
                 std::optional<std::uint64_t>& found, const glm::vec3*& normal, std::uint32_t* stamps,
                 std::uint32_t stamp) const;
    // Some triangle at 0 <= t <= max_distance; stops at the first found.
    bool any(const std::vector<float>& triangles, glm::vec3 o, glm::vec3 d, float max_distance) const;
    // Either of two rays of one direction and length, in one walk: any(a) || any(b).
    bool any(const std::vector<float>& triangles, glm::vec3 a, glm::vec3 b, glm::vec3 d, float max_distance) const;
    // For each of the n (at most 8) origins `o`, the nearest hit straight down within
    // best[i], as `nearest` gives it (without the stamps): lowers best[i] and records
    // found[i] and normal[i]. `lo` and `hi` bound the origins.
    void down(const std::vector<float>& triangles, const glm::vec3* o, std::size_t n, glm::vec3 lo, glm::vec3 hi,
              float* best, std::optional<std::uint64_t>* found, const glm::vec3** normal) const;
    // Appends every triangle whose box (as built) overlaps lo..hi; loose ones always.
    void overlapping(glm::vec3 lo, glm::vec3 hi, std::vector<std::uint64_t>& out) const;
    bool empty() const { return root == kNone && loose.empty(); }
    // Rereads the corners of the triangles in floats [from, to) after they were rewritten.
    void refresh(const std::vector<float>& triangles, std::uint64_t from, std::uint64_t to);
};

class CollisionGrid {
public:
    // No triangle is filed in more cells than this, whatever `max_cells` says: it bounds what
    // one triangle of outside content can make the grid allocate (about 4 km x 4 km at 4 m).
    static constexpr std::int64_t kCellHardLimit = std::int64_t{1} << 20;
    // Nor does the grid hold more cell entries than this in all: many such triangles would
    // otherwise take gigabytes. Twice one triangle's bound, far above any real map's grid.
    static constexpr std::uint64_t kEntryHardLimit = std::uint64_t{1} << 21;

    CollisionGrid(float cell_size, std::int32_t max_cells);

    // Files the triangle (a, b, c) in every cell its x/z box reaches, unless that is more than
    // `max_cells` cells or would pass the grid's entry bound: then nothing is stored and it
    // gives false. The float count grows by 9 or not at all.
    bool add_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c);
    // The nearest triangle hit within `max_distance` along a unit `direction` (ties: the one
    // added last; t = 0 counts), as a walk of at most 4096 cells finds it. Answered by the
    // hierarchies, built at the first query after triangles were added unless prepared.
    std::optional<RayHit> raycast(glm::vec3 origin, glm::vec3 direction, float max_distance) const;
    // The same answer from the cell walk alone; `raycast` keeps it for rays the walk would
    // cut short (over 4096 cells) and for non-finite input, where its answer is the rule.
    std::optional<RayHit> raycast_cells(glm::vec3 origin, glm::vec3 direction, float max_distance) const;
    // raycast(o, (0, -1, 0), max_distance) for o = (x, top, z) of each spot of `at`, into
    // `out` (as long as `at`): the body's ground probes, in one walk of the hierarchies
    // (`scratch` is no longer used).
    void raycast_down(std::span<const glm::vec2> at, float top, float max_distance,
                      std::span<std::optional<RayHit>> out, std::vector<std::uint64_t>& scratch) const;
    // True when some triangle lies within `max_distance` along the ray: the answer of
    // raycast(...).has_value(), stopping at the first triangle found.
    bool blocked(glm::vec3 origin, glm::vec3 direction, float max_distance) const;
    // blocked(a, ...) || blocked(b, ...) for two origins with one direction and length, the
    // hierarchies walked once for both (the body's knee and chest).
    bool blocked_either(glm::vec3 a, glm::vec3 b, glm::vec3 direction, float max_distance) const;
    // Appends to `out` every triangle filed in the cells from (x0, z0) to (x1, z1), each once.
    void gather(float x0, float z0, float x1, float z1, std::vector<std::uint64_t>& out) const;
    // The triangles whose box overlaps lo..hi, in the order gather() from the cells of
    // (from x, from z) onward meets them: by first cell met (x, then z), then as added.
    void overlapping(glm::vec3 lo, glm::vec3 hi, glm::vec2 from, std::vector<std::uint64_t>& out) const;
    // Builds the hierarchies now rather than at the first query (a loader thread calls it).
    void prepare() const;
    // The triangles in floats [from, to) were rewritten in place (a breakable collapsed or
    // came back): queries see the new corners at once, searched where the triangles were
    // added, as the cells do.
    void rewrote(std::uint64_t from, std::uint64_t to);
    // The cell of a coordinate: floor(v / cell size), saturated to i32, NaN -> 0.
    std::int32_t cell(float v) const;
    std::size_t triangle_count() const { return triangles.size() / 9; }

    std::vector<float> triangles;   // a.x a.y a.z b.x ... c.z per triangle
    std::vector<float> boxes;       // min x y z, max x y z per triangle (at offset / 9 * 6)
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;  // packed (cx, cz) -> offsets
    mutable std::vector<std::uint32_t> stamps;  // visit stamp per triangle, changed by queries
    mutable std::uint32_t stamp = 0;            // stamp of the current query
    std::uint64_t entries = 0;      // cell entries filed, never above kEntryHardLimit
    // Every query answered by the cell walk and the cell gathering alone, as before the
    // hierarchies: the yardstick that tests and benches compare them with.
    bool cells_only = false;
    float cell_size;
    std::int32_t max_cells;

private:
    // Every query starts here: new stamp, room for every triangle's.
    void begin_query() const {
        if (stamps.size() > triangle_count() && ++stamp != 0) return;
        renew_stamps();
    }
    void renew_stamps() const;   // the stamps grown, or cleared after the stamp wrapped
    static RayHit hit_at(const std::vector<float>& triangles, std::uint64_t off, glm::vec3 o, glm::vec3 d, float t);
    // Whether a ray goes to the hierarchies: the cell walk keeps rays it would cut short
    // (4096 cells) and rays with a non-finite origin, direction or length.
    bool walks_cells(glm::vec3 o, glm::vec3 d, float m) const {
        // A NaN or an infinity anywhere fails one of the comparisons below.
        if (!(cell_size > 0) || !(m >= 0) || !(std::fabs(o.y) + std::fabs(d.y) < kHuge)) return true;
        // The walk gives up after 4096 cells and saturates cell numbers far out.
        const float reach = m * (std::fabs(d.x) + std::fabs(d.z));
        const float far = std::max(std::fabs(o.x), std::fabs(o.z)) + reach;
        return !(reach < 4000 * cell_size) || !(far < 1e9f * cell_size);
    }
    static constexpr float kHuge = std::numeric_limits<float>::infinity();
    // Brings the hierarchies up to date with `triangles`; the check inline, as every query
    // makes it.
    void index() const {
        const std::uint64_t n = triangles.size() - triangles.size() % 9;
        if (main_.end <= n && tail_.begin == main_.end && tail_.end == n) return;
        reindex(n);
    }
    void reindex(std::uint64_t n) const;
    // Triangles appended after the main hierarchy was built go to a small tail hierarchy
    // until they are a quarter of it; then the main one is rebuilt over all of them.
    mutable Bvh main_, tail_;
    // Each triangle's box as added: the hierarchies are built on it, as the cells are filed
    // by it, so a triangle rewritten in place (a collapsed breakable) keeps its place.
    std::vector<float> filed_;
    // The first cell (x, z) of each triangle's box as added, for ordering candidates.
    std::vector<std::int32_t> first_cells_;
};

// A walking character's body: three spheres of radius 0.475 m at 0.875, 0.9575 and 1.04 m
// above the feet. The owner sets `crouching` and starts jumps; `step` does the rest.
struct Mover {
    explicit Mover(glm::vec3 feet = glm::vec3(0));

    std::vector<std::uint64_t> candidates;   // scratch of push_out, kept for its storage
    bool on_slope = false;                   // the last ground probe met a steep surface
    float slope_y = 0;                       // height of the highest such surface
    glm::vec2 slope_dir{0};                  // its downhill direction (x, z)
    std::optional<glm::vec3> prev_pos;       // position after the previous step
    glm::vec3 pos{0};                        // feet
    float vy = 0;                            // vertical speed, m/s
    glm::vec3 vel{0};                        // horizontal velocity, m/s (y stays 0)
    float ramp = 0;                          // speed ramp time, 0 .. ramp time
    float speed_cap = 0;                     // cap of the last acceleration tick
    float jump_t = -1;                       // time into the current jump; -1: none
    float ground_time = 1;                   // time on the ground since landing
    float fall_t = 0;                        // time into the current fall
    float fall_y0 = 0;                       // height the fall began at
    float uncrouch_t = 1;                    // time since crouching was released
    float last_max_speed = 0;                // maximum speed of the last tick
    float prev_max_speed = 0;                // the maximum speed before that one changed
    float tick_acc = 0;                      // time not yet spent in 1/60 s ticks (<= 0.25)
    float jump_bonus = 0;                    // owner's extra jump height
    float jump_time_override = 0;            // owner's jump duration when > 0
    float jump_h = 0;                        // height of the current jump
    float jump_dur = 0;                      // rise time of the current jump
    float jump_y0 = 0;                       // height the jump began at
    bool grounded = false;
    bool crouching = false;                  // set by the owner before each step
    bool was_crouching = false;
    bool sliding = false;                    // sliding down a steep surface

    // Advances the body by dt: speed ramp in 1/60 s ticks, movement in substeps of at most
    // 0.15 m kept out of walls, slope slide, jump, fall and ground snap. `ramp_time` > 0.
    void step(const CollisionGrid& grid, glm::vec3 wish, float max_speed, float dt, float ramp_time);
    // Pushes the spheres horizontally out of nearby triangles (at most 0.475 m a call); true
    // when an upper sphere touched a surface from above.
    bool push_out(const CollisionGrid& grid);
    // Starts a jump when the body can (on the ground, no jump under way, 0.06 s since
    // landing): 1.05 m (2.73 m on the moon) + `extra_height` + `jump_bonus`, x 1.15 crouched
    // or within 0.5 s of standing up, height and rise time scaled by `jump_charge`. False
    // when it cannot jump now.
    bool start_jump(float extra_height);
};

// ---- Local player movement ----------------------------------------------------------------

// Direction classes of the speed table.
enum class DirClass : std::uint8_t { Forward = 0, Back = 1, Side = 2, Diagonal = 3 };
// Maximum speeds in m/s by class, running (walk input clear) and walking.
inline constexpr std::array<float, 4> kRunSpeed{6.695f, 6.0f, 6.0f, 6.0f};
inline constexpr std::array<float, 4> kWalkSpeed{4.2f, 4.0f, 4.0f, 4.0f};
inline constexpr float kEyeStand = 1.648f, kEyeCrouchMoving = 1.303f, kEyeCrouch = 1.101f;

// The room's tuning values and the item effect that the own body's movement reads. The
// caller takes them from the tag-rule store, which sits above this module.
struct MoveTuning {
    float move_speed = 0;          // "CharaMoveSpeed": m/s added to the speed table
    float jump = 0;                // "CharaJump": metres added to a jump
    float add_speed = 0;           // "CharaAddSpeed": seconds added to the 0.2 s speed ramp
    float move_speed_change = 0;   // item effect: the speed scales by 1 + it
};

// The own player's body and view while a match runs. The defaults are the match start's.
struct LocalPlayer {
    Mover mover;
    std::array<float, 4> move_pct{100, 35, 100, 100};   // normal, crouched, firing, zoomed (weapon "mv")
    float body_speed = 0;        // m/s of a special body
    float body_eye = 0;          // eye height of a special body
    std::uint8_t body_kind = 2;  // 2: the human body; a special body otherwise (0 never jumps)
    float yaw = 0;               // radians
    float pitch = 0;             // radians, -1.4 .. 1.4
    float eye_height = kEyeStand;
    float speed_factor = 1.0f;   // 1.15 while the infection mode's alpha
    bool scoped = false;         // the weapon's zoom is on
    bool firing = false;         // firing a weapon that is neither melee nor thrown
};

// The octant of an input direction (k = round(atan2(forward, strafe) / (pi/4)) & 7,
// counter-clockwise from pure right) as a class and its factor for special bodies.
std::pair<DirClass, float> direction_class(float strafe, float forward);
// Jump height factor by time on the ground: charged between 0.3 and 0.5 s after landing.
float jump_charge(float ground_time);
// One frame: view angles from the look deltas, speed from the class table, the weapon's
// percentages, the room's tuning and item effect, a jump start, one mover step on the
// walking grid, and the eased eye height.
void move_player(LocalPlayer& player, const input::InputSnapshot& in, const CollisionGrid& grid, float dt,
                 const MoveTuning& tuning);

}  // namespace physics
