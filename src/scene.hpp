// A loaded map's geometry as the game queries and draws it: the four kinds of collision
// grid a stage keeps (walking, shooting, hit, one per terrain number) with the rules that
// route each model part into them, and the `ChunkBuilder` that cuts drawable parts into
// render meshes by material, cell, draw distance and visibility.
// Everything here runs on the stage-loading thread; the results are handed over whole.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>

#include "physics.hpp"
#include "tvx.hpp"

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
    // Sorts the terrain grids by terrain number.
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

struct MeshMaterial {                      // one drawing state; the whole record is the key
    std::optional<std::string> tex;
    std::optional<std::string> lux;        // only with a second texture-coordinate stream
    std::int64_t cull = 1;                 // 2 back faces, 3 front faces, else none
    std::array<std::uint16_t, 3> color{1000, 1000, 1000};  // thousandths, 0..4000
    bool alpha = false;
    bool blend = false;                    // alpha and blend both set
    auto operator<=>(const MeshMaterial&) const = default;
};

struct RenderMesh {                        // one drawable piece
    std::vector<float> vertices;           // 10 floats a vertex: position, normal, uv, uv2
    std::vector<std::uint16_t> indices;
    std::uint32_t material = 0;
    std::array<float, 3> box_min, box_max; // bounds of the vertices written
    float draw_distance = 0;               // 0 or less: unlimited
    std::uint32_t visibility = 0;          // 0 always; 256 x breakable + stage + 1 otherwise
};

struct ChunkBuilder {
    // (material, cell x, cell z, draw-distance class, visibility)
    using MeshKey = std::tuple<std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;

    std::vector<MeshMaterial> materials;   // order of first use
    std::vector<RenderMesh> meshes;        // order of creation
    std::map<MeshMaterial, std::uint32_t> material_index;
    std::map<MeshKey, std::size_t> mesh_index;  // mesh now receiving each key's triangles

    // Registers the part's material, then cuts its triangles by the cell of their centroid;
    // a mesh never passes 65,535 vertices (a new mesh of the same key is started instead).
    void add_part(const tvx::ModelPart& part, const tvx::Mat4& transform, float cell_size, std::uint32_t visibility);
};

// Render cell size of a world: `KV_CELL` when it is a decimal number, else an eighth of the
// larger horizontal extent of the solid parts, at least 64.
float render_cell_size(const tvx::Model& world);

}  // namespace scene
