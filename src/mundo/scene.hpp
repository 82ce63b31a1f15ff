// A loaded map's geometry as the game queries and draws it: the four kinds of collision
// grid a stage keeps (walking, shooting, hit, one per terrain number) with the rules that
// route each model part into them, and the `ChunkBuilder` that cuts drawable parts into
// render meshes by material, cell, draw distance and visibility.
// Everything here runs on the stage-loading thread; the results are handed over whole.
// `scene::load_stage` puts it all together into a `Scene` (with breakable props, spawn
// points and decoded textures); after loading only the breakable operations change it, on
// the main thread.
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
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "formatos/imagem.hpp"
#include "formatos/tvx.hpp"
#include "modelos/malha.hpp"
#include "mundo/physics.hpp"
#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}

namespace scene {

// ---- Collision grids of a stage ---------------------------------------------------------

struct Triangle {           // corners in world coordinates
    glm::vec3 a, b, c;
};

struct TerrainGrid {        // triangles of one surface kind, used to tell what a shot hit
    std::int32_t terrain = 0;
    physics::CollisionGrid grid{4.0f, 1000000000};
};

struct GridRange {          // float positions [start, end) of a block of triangles in a grid
    std::size_t start = 0, end = 0;
};

struct CollisionInstance {  // a prop's collision part, placed
    std::vector<Triangle> triangles;
    std::optional<std::size_t> breakable;   // index of the prop's breakable
};

struct PropRanges {         // where one prop's triangles landed
    GridRange shot;         // its shot-eligible triangles (one block, added last)
    GridRange walk;         // its solid triangles in the walking grid (without hero model)
    std::vector<std::size_t> instances;     // its collision instances, by index
    // For a breakable only: copies of the shot-eligible and the collision triangles, in
    // order (its undamaged stage).
    std::vector<Triangle> shot_triangles, collision_triangles;
};

// The grids of one stage, filled in load order: `add_world` (world and optional hero model),
// `add_prop` for each prop in entity order, `add_collision`, `add_hit_model`, `finish`.
// The order of additions is the order of triangles in each grid.
struct StageGrids {
    explicit StageGrids(bool cv3_map);

    physics::CollisionGrid walk_grid{4.0f, 400};
    physics::CollisionGrid shot_grid{4.0f, 400};
    std::optional<physics::CollisionGrid> hit_grid;
    std::vector<TerrainGrid> terrain_grids;          // ascending terrain number after `finish`
    std::vector<CollisionInstance> instances;        // in prop order
    std::vector<Triangle> hero_triangles;            // the hero model's kept collision triangles
    bool cv3_map = false;
    bool has_hero = false;

    // Shot grid from the world's shot-eligible parts; a walking grid without cell limit when
    // `hero` is given (its collision parts are added by `add_collision`), else one of every
    // solid world part with the 400-cell limit.
    void add_world(const tvx::Model& world, std::string_view world_path, const tvx::Model* hero);
    // One prop with its transform and "res" path: shot triangles, walking triangles without
    // hero model, and its collision parts as instances.
    PropRanges add_prop(const tvx::Model& prop, const tvx::Mat4& transform, std::string_view res_path,
                        std::optional<std::size_t> breakable);
    // With a hero model: its collision parts (not "__DEATHOBJECT"), then every instance, into
    // the walking grid; the ranges of the instances there (all empty without hero model).
    std::vector<GridRange> add_collision();
    // The hit model's collision parts into the hit grid, the terrain grids and (cv3 maps with
    // a hero model) the walking grid, then every instance into the hit grid; the instances'
    // ranges in the hit grid. Without a model there is no hit grid and no terrain grid.
    std::vector<GridRange> add_hit_model(const tvx::Model* hit);
    // Sorts the terrain grids by terrain number and builds every grid's ray hierarchy.
    void finish();
};

// The part's index triples (incomplete tail and out-of-range indices skipped), transformed.
std::vector<Triangle> part_triangles(const tvx::ModelPart& part, const tvx::Mat4& transform);
// "volumelight" or "lightcone" in the lower-cased part name + " " + model path without "_".
bool is_light_volume(const tvx::ModelPart& part, std::string_view model_path);
// The digits right after the first "terrain:" in the name, as a signed 32-bit number.
std::optional<std::int32_t> terrain_id(std::string_view name);
// A solid part that is no light volume and, on a cv3 map, has no "cd" of exactly 90.
bool is_shot_eligible(const tvx::ModelPart& part, std::string_view model_path, bool cv3_map);

// ---- Render meshes ------------------------------------------------------------------------

struct ChunkBuilder {
    // (material, cell x, cell z, draw-distance class, visibility)
    using MeshKey = std::tuple<std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;

    std::vector<malha::MeshMaterial> materials;   // order of first use
    std::vector<malha::RenderMesh> meshes;        // order of creation
    std::map<malha::MeshMaterial, std::uint32_t> material_index;
    std::map<MeshKey, std::size_t> mesh_index;  // mesh now receiving each key's triangles

    // Registers the part's material, then cuts its triangles by the cell of their centroid;
    // a mesh never passes 65,535 vertices (a new mesh of the same key is started instead).
    void add_part(const tvx::ModelPart& part, const tvx::Mat4& transform, float cell_size, std::uint32_t visibility);
};

// Render cell size of a world: `KV_CELL` when it is a decimal number, else an eighth of the
// larger horizontal extent of the solid parts, at least 64.
float render_cell_size(const tvx::Model& world);

// ---- Stage document ------------------------------------------------------------------------

struct SpawnPoint {
    float x = 0, y = 0, z = 0;
    float yaw = 0;                           // radians; faces where the rotation turns +z
    std::int64_t team = 0;
};

struct PropEntity {                          // a "prop" entity with a string "res"
    std::string res;                         // model path
    tvx::Mat4 transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // translation x rotation x scale
    glm::vec3 pos{0};
    std::optional<std::string> obj;          // object class; lower-cased it keys the catalogue
    std::string id;                          // breakable identifier as text
};

struct StageDoc {
    lib::Json stage = lib::Json::object();  // the "stage" object; empty when absent
    std::vector<PropEntity> props;           // in entity order
    std::vector<SpawnPoint> spawns;          // "respawn" entities, in entity order
};

struct TextureRequest {
    std::string name;
    bool lightmap = false;
};

// ---- Breakables ----------------------------------------------------------------------------

struct BreakStage {
    std::vector<Triangle> solid_triangles;      // shot grid while current
    std::vector<Triangle> collision_triangles;  // hit grid while current
    std::vector<Triangle> walk_triangles;       // walking grid while current
    std::optional<std::string> fx;              // effect the caller shows on entering
    float r = 0;                                // entered at or below this health ratio
    bool exp = false;                           // explodes on entering
};

// One stage's triangles as placed once in one grid, with the values they held, so that
// showing the stage again rewrites them in place instead of appending another copy.
struct Placed {
    GridRange range;
    std::vector<float> triangles;            // the grid's floats of the range
    std::vector<float> boxes;                // their boxes, 6 floats each
};

struct Breakable {
    std::optional<GridRange> shot_range, walk_range, hit_range;  // current triangles
    std::string id;
    std::vector<BreakStage> stages;
    std::uint32_t stage = 0;
    float health = 0;
    glm::vec3 centre{0};
    float damage = 0;                        // never above `health`
    bool glass = false;
    std::vector<std::array<std::optional<Placed>, 3>> placed;  // per stage: shot, walk, hit
};

struct PassHit {
    std::uint64_t triangle = 0;
    float distance = 0;
    glm::vec3 point{0};
    glm::vec3 normal{0};
};

struct SceneRayHit {
    std::optional<physics::RayHit> hit;      // the blocking hit; distance from the origin
    std::vector<PassHit> passed;             // glass and pass-through surfaces, at most 3
};

// ---- Scene ---------------------------------------------------------------------------------

struct Scene {
    std::vector<malha::MeshMaterial> materials;     // the world builder's, then the sky's
    std::vector<malha::RenderMesh> meshes;
    std::vector<malha::RenderMesh> sky_meshes;      // material indices already into `materials`
    physics::CollisionGrid walk_grid{4.0f, 400};
    std::vector<SpawnPoint> spawns;
    physics::CollisionGrid shot_grid{4.0f, 400};
    std::vector<TerrainGrid> terrain_grids;  // ascending terrain number
    std::vector<Breakable> breakables;
    std::optional<physics::CollisionGrid> hit_grid;
    std::map<std::string, imagem::RgbaImage> textures;  // only those that loaded
    std::array<float, 4> default_spawn{0, 2, 0, 0};      // x, y, z, yaw
    bool cv3_map = false;

    // Sets breakable i's total damage (capped at its health) and moves it forward through
    // every stage reached; the stages entered, ascending.
    std::vector<std::uint32_t> damage_breakable(std::size_t i, float total);
    // Shows stage n of breakable i: the shown triangles collapse in place and the stage's
    // own take their place; each stage occupies grid space once, however often it is shown.
    void set_breakable_stage(std::size_t i, std::uint32_t n);
    // Every breakable back at stage 0 with no damage; no stage counts as entered.
    void reset_breakables();
    // The first breakable whose current shot triangles hold the shot grid's triangle.
    std::optional<std::size_t> breakable_at(std::uint64_t triangle) const;
    // The shot ray over 200 m: glass and pass-through surfaces are recorded (at most 3) and
    // passed; the first other surface blocks. At most 7 casts of the shot grid. One thread
    // at a time: the grids keep per-cast scratch.
    SceneRayHit raycast(glm::vec3 origin, glm::vec3 direction) const;
};

// ---- Loading -------------------------------------------------------------------------------

using Status = std::function<void(std::string)>;  // one progress line per call
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The props and spawn points of a stage document (lenient: bad fields take defaults).
StageDoc parse_stage_doc(const lib::Json& root);
// Yaw of a spawn with this "quat" (0 without an array of at least four elements).
float spawn_yaw(const lib::Json* quat);
// True when the lower-cased map code is on the built-in cv3 list.
bool is_cv3_map(std::string_view map_code);
// The texture requests of the two builders' materials, sorted by name, one per name (a
// name used as texture and lightmap is asked for as a texture).
std::vector<TextureRequest> texture_requests(std::span<const malha::MeshMaterial> world, std::span<const malha::MeshMaterial> sky);

// The map as a `Scene`, or why not. `status` gets the progress lines, on this thread only.
// Blocks; runs two pools of six worker threads and joins them.
std::expected<Scene, std::string> load_stage(content::ContentClient& client, std::string_view map_code,
                                             std::uint32_t max_texture, const Status& status);
// A model from the "mesh" endpoint: with ("rs", "1") and `extra`, then `extra`'s first pair,
// then the path alone; the failure of the last attempt.
std::expected<tvx::Model, std::string> fetch_mesh(content::ContentClient& client, const std::string& path,
                                                  const QueryPairs& extra);

// One worker pool's shared state: the next list position and the results by position.
template <class R>
struct Pool {
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::vector<std::pair<std::size_t, R>> results;
};
using MeshResult = std::expected<tvx::Model, std::string>;
using TextureResult = std::expected<imagem::RgbaImage, std::string>;
// Worker bodies: take positions until the list is done and append (position, result).
void mesh_worker(content::ContentClient& client, std::span<const std::string> paths, Pool<MeshResult>& pool);
void texture_worker(content::ContentClient& client, std::span<const TextureRequest> requests,
                    std::uint32_t max_texture, Pool<TextureResult>& pool);

}  // namespace scene
