// Static map geometry for queries, and the body of a walking character.
// `CollisionGrid` files triangles in square cells of the horizontal x/z plane (y is up) and
// answers the nearest ray hit; `Mover` walks, jumps, falls and slides a three-sphere body
// against one. A grid is used by one thread at a time: queries change its visit stamps.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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
    // The nearest triangle hit within `max_distance` along a unit `direction` (ties: the last
    // tested), walking at most 4096 cells. Allocates nothing once the stamps are sized.
    std::optional<RayHit> raycast(glm::vec3 origin, glm::vec3 direction, float max_distance) const;
    // Appends to `out` every triangle filed in the cells from (x0, z0) to (x1, z1), each once.
    void gather(float x0, float z0, float x1, float z1, std::vector<std::uint64_t>& out) const;
    // The cell of a coordinate: floor(v / cell size), saturated to i32, NaN -> 0.
    std::int32_t cell(float v) const;
    std::size_t triangle_count() const { return triangles.size() / 9; }

    std::vector<float> triangles;   // a.x a.y a.z b.x ... c.z per triangle
    std::vector<float> boxes;       // min x y z, max x y z per triangle (at offset / 9 * 6)
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;  // packed (cx, cz) -> offsets
    mutable std::vector<std::uint32_t> stamps;  // visit stamp per triangle, changed by queries
    mutable std::uint32_t stamp = 0;            // stamp of the current query
    std::uint64_t entries = 0;      // cell entries filed, never above kEntryHardLimit
    float cell_size;
    std::int32_t max_cells;

private:
    void begin_query() const;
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
