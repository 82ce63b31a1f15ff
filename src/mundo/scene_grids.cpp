// Routing of model parts into the collision grids of a stage.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "mundo/scene_interno.hpp"

namespace scene {
namespace {

// Sorts the triangles of model parts into separate grids for walking, shots, hits and numbered
// terrain, using each part's collision flag, name and draw distance. StageGrids is filled in a
// fixed order: add_world decides whether a hero model governs walking, add_prop runs for each
// prop, add_collision and add_hit_model file the collected instances, and finish prepares the
// grids. Since triangles are appended, the index ranges handed back let a caller find a prop's
// triangles again.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    // toupper is undefined for negative values, so bytes above 127 must pass through unsigned
    // char.
    for (auto& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool is_death_object(const tvx::ModelPart& part) {
    // Matches anywhere in the name and in either case, since the name is upper-cased first.
    return ascii_upper(part.name).find("__DEATHOBJECT") != std::string::npos;
}

// The number of the digit run right after `at` in `name`, when it fits a signed 32-bit value.
std::optional<std::int32_t> digits_at(std::string_view name, std::size_t at) {
    std::size_t end = at;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == at) return std::nullopt;
    // A sign is not a digit, so "-3" was already refused above. "011" reads as 11, and 99999999999
    // overflows and gives nullopt.
    std::int32_t v;
    auto r = std::from_chars(name.data() + at, name.data() + end, v);
    if (r.ec != std::errc() || r.ptr != name.data() + end) return std::nullopt;
    return v;
}

// Foliage of cv3 maps stays out of the walking grid: terrain 11 or a "LEAF_" segment of the name.
bool is_foliage(std::string_view name) {
    constexpr std::string_view key = "terrain:";
    // Looks at each "terrain:" in the name, whereas terrain_id reads only the first.
    for (auto at = name.find(key); at != std::string_view::npos; at = name.find(key, at + 1))
        if (digits_at(name, at + key.size()) == 11) return true;
    std::string_view rest = name;
    while (true) {
        auto comma = rest.find(',');
        auto segment = ascii_upper(rest.substr(0, comma));
        // The segment must begin with the word, in either case: "x,leaf_2" matches and "bigleaf_2"
        // does not.
        if (segment.size() >= 5 && segment.starts_with("LEAF_")) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

void add_all(physics::CollisionGrid& g, const std::vector<Triangle>& tris) {
    for (const auto& t : tris) g.add_triangle(t.a, t.b, t.c);
}

GridRange add_block(physics::CollisionGrid& g, const std::vector<Triangle>& tris) {
    // Half-open range, measured on the grid itself rather than on the list, so a triangle the grid
    // does not take is not counted. Starting at 500 with 12 taken gives 500 to 512.
    GridRange r{g.triangles.size(), 0};
    add_all(g, tris);
    r.end = g.triangles.size();
    return r;
}


// Column-major, as to_mat4 writes it. The point's w is taken as 1 and nothing is divided, so the
// matrix must be affine.
glm::vec3 transform_point(const tvx::Mat4& m, const tvx::Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

}  // namespace

std::vector<Triangle> part_triangles(const tvx::ModelPart& part, const tvx::Mat4& transform) {
    std::vector<Triangle> out;
    const auto& idx = part.indices;
    const std::size_t n = part.positions.size();
    out.reserve(idx.size() / 3);
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
        // A triangle that names a missing vertex is dropped, so the result can be shorter than the
        // index count suggests.
        if (idx[i] >= n || idx[i + 1] >= n || idx[i + 2] >= n) continue;
        out.push_back({transform_point(transform, part.positions[idx[i]]),
                       transform_point(transform, part.positions[idx[i + 1]]),
                       transform_point(transform, part.positions[idx[i + 2]])});
    }
    return out;
}

bool is_light_volume(const tvx::ModelPart& part, std::string_view model_path) {
    // The space keeps the end of the name and the start of the path from forming a match together.
    // With underscores removed, "Volume_Light" is found as "volumelight".
    std::string text = lib::to_lower(part.name + " " + std::string(model_path));
    std::erase(text, '_');
    return text.find("volumelight") != std::string::npos || text.find("lightcone") != std::string::npos;
}

std::optional<std::int32_t> terrain_id(std::string_view name) {
    constexpr std::string_view key = "terrain:";
    auto at = name.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // Only the first key counts: if no number follows it, the result is nullopt even when a later
    // one has a number.
    return digits_at(name, at + key.size());
}

bool is_shot_eligible(const tvx::ModelPart& part, std::string_view model_path, bool cv3_map) {
    // On cv3 maps, parts with a draw distance of exactly 90 let shots through; on other maps the
    // distance has no say.
    return !part.collision && !is_light_volume(part, model_path) && !(cv3_map && part.cd == 90.0f);
}

StageGrids::StageGrids(bool cv3) : cv3_map(cv3) {}

void StageGrids::add_world(const tvx::Model& world, std::string_view world_path, const tvx::Model* hero) {
    for (const auto& part : world.parts)
        if (is_shot_eligible(part, world_path, cv3_map)) add_all(shot_grid, part_triangles(part, interno::kIdentidade));
    has_hero = hero != nullptr;
    if (hero) {
        // Replaces the whole grid, so nothing may have been filed in it before this point.
        walk_grid = physics::CollisionGrid(4.0f, 1000000000);
        for (const auto& part : hero->parts) {
            if (!part.collision || is_death_object(part)) continue;
            // Held back until add_collision, so the walking grid stays empty while props are being
            // added.
            auto tris = part_triangles(part, interno::kIdentidade);
            hero_triangles.insert(hero_triangles.end(), tris.begin(), tris.end());
        }
        return;
    }
    // World collision parts take no part anywhere; light volumes and 90 m parts still block walking.
    for (const auto& part : world.parts)
        if (!part.collision) add_all(walk_grid, part_triangles(part, interno::kIdentidade));
}

PropRanges StageGrids::add_prop(const tvx::Model& prop, const tvx::Mat4& transform, std::string_view res_path,
                                std::optional<std::size_t> breakable) {
    PropRanges r;
    std::vector<Triangle> shot;
    // With a hero model nothing drawn is filed for walking, and this range stays empty.
    r.walk.start = r.walk.end = walk_grid.triangles.size();
    for (const auto& part : prop.parts) {
        if (part.collision) {
            r.instances.push_back(instances.size());
            // Only stored here; add_collision and add_hit_model file it later, since their grids
            // need the hero's or the hit model's triangles first.
            instances.push_back({part_triangles(part, transform), breakable});
            if (breakable)
                r.collision_triangles.insert(r.collision_triangles.end(), instances.back().triangles.begin(),
                                             instances.back().triangles.end());
            continue;
        }
        auto tris = part_triangles(part, transform);
        if (!has_hero) {
            add_all(walk_grid, tris);
            r.walk.end = walk_grid.triangles.size();
        }
        if (is_shot_eligible(part, res_path, cv3_map)) shot.insert(shot.end(), tris.begin(), tris.end());
    }
    // A prop's shot triangles form one block so a breakable can find them again.
    r.shot = add_block(shot_grid, shot);
    // Moved only after the block was filed, and kept just for breakables, which take their centre
    // from it.
    if (breakable) r.shot_triangles = std::move(shot);
    return r;
}

std::vector<GridRange> StageGrids::add_collision() {
    // ranges[i] belongs to instances[i]. Without a hero model prop collision parts never enter the
    // walking grid, and the ranges come back unfilled.
    std::vector<GridRange> ranges(instances.size());
    if (!has_hero) return ranges;
    add_all(walk_grid, hero_triangles);
    for (std::size_t i = 0; i < instances.size(); ++i) ranges[i] = add_block(walk_grid, instances[i].triangles);
    return ranges;
}

std::vector<GridRange> StageGrids::add_hit_model(const tvx::Model* hit) {
    std::vector<GridRange> ranges(instances.size());
    if (!hit) return ranges;
    hit_grid.emplace(4.0f, 1000000000);
    for (const auto& part : hit->parts) {
        if (!part.collision || is_death_object(part)) continue;
        auto tris = part_triangles(part, interno::kIdentidade);
        physics::CollisionGrid* terrain = nullptr;
        if (auto n = terrain_id(part.name)) {
            // Parts with the same terrain number share one grid.
            auto it = std::find_if(terrain_grids.begin(), terrain_grids.end(),
                                   [&](const TerrainGrid& t) { return t.terrain == *n; });
            if (it == terrain_grids.end()) it = terrain_grids.insert(terrain_grids.end(), TerrainGrid{*n, {4.0f, 1000000000}});
            // Used only for this part, because a later insert can move the grids and leave the
            // pointer dangling.
            terrain = &it->grid;
        }
        // A terrain grid files only what the hit grid took, so that the hit grid's entry bound
        // holds for all of them together, however many terrain numbers the parts name.
        for (const auto& t : tris)
            if (hit_grid->add_triangle(t.a, t.b, t.c) && terrain) terrain->add_triangle(t.a, t.b, t.c);
        // Filed after the blocks of add_collision, so the ranges it returned keep their positions.
        if (cv3_map && has_hero && !is_foliage(part.name)) add_all(walk_grid, tris);
    }
    // Instances go in after all the hit model's parts, so each one forms a single block.
    for (std::size_t i = 0; i < instances.size(); ++i) ranges[i] = add_block(*hit_grid, instances[i].triangles);
    return ranges;
}

void StageGrids::finish() {
    // Orders the grids by number instead of by where the hit model's parts happened to name them.
    std::stable_sort(terrain_grids.begin(), terrain_grids.end(),
                     [](const TerrainGrid& a, const TerrainGrid& b) { return a.terrain < b.terrain; });
    // The hierarchies are built here, on the loading thread, not at the first shot.
    walk_grid.prepare();
    shot_grid.prepare();
    if (hit_grid) hit_grid->prepare();
    for (const auto& t : terrain_grids) t.grid.prepare();
}

}  // namespace scene
