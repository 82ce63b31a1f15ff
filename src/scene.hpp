// A loaded map (`Scene`): render meshes, sky, collision grids, breakable props, spawn
// points and decoded textures, built by `scene::load_stage` from the content service.
// The load runs on the match-loading thread with two scoped pools of six workers; the
// finished `Scene` is a plain owned value. After loading only the breakable operations
// change it, on the main thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imagem.hpp"
#include "lib.hpp"
#include "scene_base.hpp"

namespace content {
class ContentClient;
}

namespace scene {

using Status = std::function<void(std::string)>;   // one progress line per call
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// ---- Stage document -------------------------------------------------------------------

struct SpawnPoint {
    float x = 0, y = 0, z = 0;
    float yaw = 0;                 // radians; the spawn faces where its rotation turns +z
    std::int64_t team = 0;
};

// A "prop" entity as read from the stage document.
struct PropEntity {
    std::string res;                         // model path
    Mat4 transform{};                        // translation x rotation x scale
    Vec3 pos{0, 0, 0};
    std::optional<std::string> obj;          // object class (breakable catalogue key, lower-cased)
    std::string id;                          // breakable identifier as text
};

struct StageDoc {
    lib::Json stage = lib::Json::object();  // the "stage" object (empty when absent)
    std::vector<PropEntity> props;           // "prop" entities with a string "res", in order
    std::vector<SpawnPoint> spawns;          // "respawn" entities, in order
};

struct TextureRequest {
    std::string name;
    bool lightmap = false;
};

// ---- Breakables -----------------------------------------------------------------------

struct BreakStage {
    std::vector<float> solid_triangles;      // 9 floats each: shot grid while current
    std::vector<float> collision_triangles;  // hit grid (and walking grid with a hero model)
    std::vector<float> walk_triangles;       // walking grid while current
    std::optional<std::string> fx;           // effect shown on entering
    float r = 0;                             // health ratio at or below which it is entered
    bool exp = false;                        // explodes on entering
};

// Where a breakable's triangles lie in one grid: float positions, start inclusive.
using GridRange = std::pair<std::uint64_t, std::uint64_t>;

// One stage's triangles as placed in one grid, with their values kept so that the stage
// can come back by rewriting them in place instead of appending a new copy.
struct Placed {
    GridRange range{0, 0};
    std::vector<float> triangles;            // grid floats of the range
    std::vector<float> boxes;                // their boxes, 6 floats each
};

struct Breakable {
    std::optional<GridRange> shot_range, walk_range, hit_range;  // current triangles
    std::string id;
    std::vector<BreakStage> stages;
    std::uint32_t stage = 0;
    float health = 0;
    Vec3 centre{0, 0, 0};
    float damage = 0;                        // never above `health`
    bool glass = false;
    // Per stage, per grid (shot, walk, hit): where that stage was placed once.
    std::vector<std::array<std::optional<Placed>, 3>> placed;
};

struct PassHit {
    std::uint64_t triangle = 0;
    float distance = 0;
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 0, 0};
};

struct SceneRayHit {
    std::optional<RayHit> hit;               // the blocking hit, distance from the origin
    std::vector<PassHit> passed;             // glass and pass-through surfaces, at most 3
};

// ---- Scene ----------------------------------------------------------------------------

struct Scene {
    std::vector<MeshMaterial> materials;     // world builder's, then the sky's
    std::vector<RenderMesh> meshes;
    std::vector<RenderMesh> sky_meshes;      // material indices already into `materials`
    CollisionGrid walk_grid;
    std::vector<SpawnPoint> spawns;
    CollisionGrid shot_grid;
    std::vector<TerrainGrid> terrain_grids;  // by terrain number, ascending
    std::vector<Breakable> breakables;
    std::optional<CollisionGrid> hit_grid;
    std::map<std::string, imagem::RgbaImage> textures;  // only those that loaded
    std::array<float, 4> default_spawn{0, 2, 0, 0};      // x, y, z, yaw
    bool cv3_map = false;

    // Sets the total damage of breakable `i` (capped at its health) and moves it forward
    // through every stage reached; returns the stages entered, ascending.
    std::vector<std::uint32_t> damage_breakable(std::size_t i, float total);
    // Shows stage `n` of breakable `i`: its old triangles collapse in place, the new
    // stage's triangles take their place in the grids.
    void set_breakable_stage(std::size_t i, std::uint32_t n);
    // Every breakable back to stage 0 with no damage; no stage counts as entered.
    void reset_breakables();
    // The shot ray (200 m): passes glass and pass-through surfaces (up to 3 recorded).
    SceneRayHit raycast(Vec3 origin, Vec3 dir);
};

// ---- Operations -----------------------------------------------------------------------

// Reads the stage document: "stage", props and spawn points.
StageDoc parse_stage_doc(const lib::Json& root);
// Yaw of a spawn with this "quat" value (0 without a four-element array).
float spawn_yaw(const lib::Json* quat);
// True when the lower-cased map code is on the built-in cv3 list.
bool is_cv3_map(std::string_view map_code);
// Render cell size: KV_CELL when it is a number, else an eighth of the world's larger
// horizontal extent over its solid parts, at least 64.
float cell_size(const Model& world);
// The sorted, de-duplicated texture requests of the two builders' materials.
std::vector<TextureRequest> texture_requests(std::span<const MeshMaterial> world,
                                             std::span<const MeshMaterial> sky);

// The map `map_code` as a `Scene`, or the failure text. `status` gets the progress lines
// and is called on this thread only. Blocks; starts and joins twelve worker threads.
std::expected<Scene, std::string> load_stage(const content::ContentClient& client, std::string_view map_code,
                                             std::uint32_t max_texture, const Status& status);
// A model from the "mesh" endpoint, with up to three attempts of fewer query pairs.
std::expected<Model, std::string> fetch_mesh(const content::ContentClient& client, const std::string& path,
                                             const QueryPairs& extra);

// Shared state of one worker pool: the next position and the results by position.
template <class R>
struct Pool {
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::vector<std::pair<std::size_t, R>> results;
};
using MeshResult = std::expected<Model, std::string>;
using TextureResult = std::expected<imagem::RgbaImage, std::string>;
// Worker bodies: take positions until the list is done, append (position, result).
void mesh_worker(const content::ContentClient& client, std::span<const std::string> paths, Pool<MeshResult>& pool);
void texture_worker(const content::ContentClient& client, std::span<const TextureRequest> requests,
                    std::uint32_t max_texture, Pool<TextureResult>& pool);

}  // namespace scene
