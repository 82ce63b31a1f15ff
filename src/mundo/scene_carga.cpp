// Stage loading: the stage document, the model and texture pools, props with their
// collision and breakable set-up, sky, spawn points and progress lines.
#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

#include "mundo/scene.hpp"
#include "nucleo/config.hpp"
#include "rede/content.hpp"
#include "sessao/online.hpp"
#include "mundo/scene_interno.hpp"

namespace scene {
namespace {

// Turns a map code into a filled Scene by fetching the stage document, the world mesh, the
// collision models, the prop models, the sky and the textures. load_stage drives the work in a
// fixed order: the world decides the render cell size and is filed first, props then go into the
// same ChunkBuilder and StageGrids, and the results are moved into the Scene at the end. Prop
// models and textures come from worker threads that share a Pool, while the building stays on the
// calling thread. A stage document or world mesh that cannot be read ends the load; other failed
// fetches only leave their piece out.
constexpr std::size_t kWorkers = 6;

using Bytes = std::vector<std::uint8_t>;

// The view owns nothing, so the bytes must outlive every use of the text.
std::string_view text_of(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// A fetch error passes through unchanged, so callers handle a failed download and an unreadable
// model in one place.
std::expected<tvx::Model, std::string> parse(const std::expected<Bytes, std::string>& bytes) {
    if (!bytes) return std::unexpected(bytes.error());
    return tvx::parse_model(*bytes);
}

// A null parent, a missing key and a value of another type all give nullopt, so callers can pass
// an optional object such as "cols" without checking it first.
std::optional<std::string> string_member(const lib::Json* j, std::string_view key) {
    auto m = j ? lib::member(*j, key) : nullptr;
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

// Only a JSON true counts; the number 1 or the string "true" gives false.
bool is_true(const lib::Json* v) { return v && v->is_boolean() && v->get<bool>(); }

// The first three elements of an array when all three are numbers.
std::optional<glm::vec3> vec3_of(const lib::Json* v) {
    if (!v || !v->is_array() || v->size() < 3) return std::nullopt;
    glm::vec3 out;
    for (std::size_t k = 0; k < 3; ++k) {
        // One bad element rejects the whole vector, so a caller's default replaces all three
        // numbers instead of mixing with them.
        if (!(*v)[k].is_number()) return std::nullopt;
        out[static_cast<glm::length_t>(k)] = (*v)[k].get<float>();
    }
    return out;
}

// x, y, z, w of a "quat" array of at least four elements; a shorter one counts as absent.
std::optional<glm::vec4> quat_of(const lib::Json* v) {
    if (!v || !v->is_array() || v->size() < 4) return std::nullopt;
    glm::vec4 q;
    // Unlike vec3_of, a non-number is replaced in its own slot by the identity's value: ["a", 0,
    // 0, "b"] reads as 0, 0, 0, 1.
    for (std::size_t k = 0; k < 4; ++k)
        q[static_cast<glm::length_t>(k)] = (*v)[k].is_number() ? (*v)[k].get<float>() : (k == 3 ? 1.f : 0.f);
    return q;
}

// Column-major: column c, row r goes to 4 * c + r, so the translation lands in 12, 13 and 14,
// where make_breakable reads it.
tvx::Mat4 to_mat4(const glm::mat4& m) {
    tvx::Mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[static_cast<std::size_t>(4 * c + r)] = m[c][r];
    return out;
}

// The unit-quaternion rotation matrix, without normalising.
glm::mat4 rotation(glm::vec4 q) {
    // A half turn about y, (0, 1, 0, 0), gives the columns (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
    // Four zeros give the identity, and other lengths than 1 distort the shape.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    glm::mat4 m(1);
    m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0};
    m[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0};
    m[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
    return m;
}

std::int64_t team_of(const lib::Json& e) {
    auto t = lib::member(e, "team");
    if (!t) return 0;
    // nlohmann's is_number_integer is also true for unsigned values, which its parser uses for
    // non-negative integers; so -1 is read here and 2 in the branch below.
    if (t->is_number_integer() && !t->is_number_unsigned()) return t->get<std::int64_t>();
    if (t->is_number_unsigned()) {
        // A value beyond the signed range becomes team 0, the same as a missing or fractional one.
        auto u = t->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u)
                                                                                         : 0;
    }
    return 0;
}

// A breakable catalogue entry, when the prop's class names a usable one.
const lib::Json* catalogue_entry(const std::optional<lib::Json>& catalogue, const std::optional<std::string>& obj) {
    if (!catalogue || !catalogue->is_object() || !obj || obj->empty()) return nullptr;
    // Only the class name is lower-cased, so a key matches only if it is lower case itself. The
    // pointer refers into the catalogue, which must outlive it.
    return lib::member(*catalogue, lib::to_lower(*obj));
}

// make_breakable dereferences "st" and "hp" without checking, so it may only be given an entry
// that passed here. An "hp" that is 0, missing or text leaves the prop an ordinary one.
bool is_breakable_entry(const lib::Json* entry) {
    if (!entry) return false;
    auto st = lib::member(*entry, "st");
    auto hp = lib::member(*entry, "hp");
    return st && st->is_array() && hp && hp->is_number() && hp->get<double>() > 0;
}

// Paths of a catalogue entry's later stages that have a model to show.
std::vector<std::string> stage_models(const lib::Json* entry) {
    std::vector<std::string> out;
    if (!entry) return out;
    auto st = lib::member(*entry, "st");
    if (!st || !st->is_array() || st->size() < 2) return out;
    // Starts at 1 because stage 0 is the prop's own model, which load_stage lists through its
    // "res". Hidden stages are never drawn, so their models are not fetched.
    for (std::size_t k = 1; k < st->size(); ++k)
        if (auto res = string_member(&(*st)[k], "res"); res && !is_true(lib::member((*st)[k], "hide")))
            out.push_back(*res);
    return out;
}

glm::vec3 box_centre(const std::vector<Triangle>& tris) {
    // The bounds start inside out so that the first corner sets both. An empty list would give the
    // origin, which is why make_breakable tests for it first.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const auto& t : tris)
        for (const auto& p : {t.a, t.b, t.c}) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    return (lo + hi) * 0.5f;
}

void append(std::vector<Triangle>& to, const std::vector<Triangle>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// A stage's triangles from its model: shot-eligible drawn parts for shots, collision parts
// for the hit grid, and (for maps without hero model) every drawn part for walking.
void stage_triangles(const tvx::Model& model, const tvx::Mat4& transform, const std::string& path, bool cv3,
                     BreakStage& s) {
    // A collision part feeds only the collision list, while a drawn part can enter both the shot
    // and the walking list.
    for (const auto& p : model.parts) {
        auto tris = part_triangles(p, transform);
        if (p.collision) {
            append(s.collision_triangles, tris);
            continue;
        }
        if (is_shot_eligible(p, path, cv3)) append(s.solid_triangles, tris);
        append(s.walk_triangles, tris);
    }
}

// The breakable of a prop whose class names a usable catalogue entry: its stages with their
// render meshes (visibility 256 x b + k + 1) and triangles, and where stage 0 lies now.
Breakable make_breakable(const PropEntity& prop, const lib::Json& entry, const tvx::Model& model,
                         const std::map<std::string, tvx::Model>& models, const PropRanges& ranges, std::size_t b,
                         float cell, const StageGrids& grids, ChunkBuilder& builder) {
    const bool cv3 = grids.cv3_map;
    Breakable br;
    br.id = prop.id;
    br.health = static_cast<float>(lib::member(entry, "hp")->get<double>());
    // prop.obj is set here, because an entry can only be found through a class name.
    br.glass = lib::to_lower(*prop.obj).find("glass") != std::string::npos;
    const auto& st = *lib::member(entry, "st");
    for (std::size_t k = 0; k < st.size(); ++k) {
        const lib::Json& sj = st[k];
        // A stage that is hidden or whose model did not load is still pushed, with no triangles,
        // so that index k keeps matching the catalogue and the visibility number.
        BreakStage s;
        if (k == 0) {
            // Stage 0 is already in the builder under 256 * b + 1, put there by load_stage, so
            // only its triangles are gathered.
            stage_triangles(model, prop.transform, prop.res, cv3, s);
        } else if (auto res = string_member(&sj, "res"); res && !is_true(lib::member(sj, "hide"))) {
            // Stage 1 of breakable 2 is drawn under 256 * 2 + 1 + 1 = 514. Number 0 stays free for
            // meshes that belong to no breakable.
            if (auto m = models.find(*res); m != models.end()) {
                for (const auto& p : m->second.parts)
                    if (!p.collision)
                        builder.add_part(p, prop.transform, cell, static_cast<std::uint32_t>(256 * b + k + 1));
                stage_triangles(m->second, prop.transform, *res, cv3, s);
            }
        }
        // The walking grid is built from collision parts with a hero model and from
        // every drawn part without one; a stage walks the same way.
        if (grids.has_hero) s.walk_triangles = s.collision_triangles;
        s.r = static_cast<float>(lib::json_f64(sj, "r", 0));
        if (auto fx = string_member(&sj, "fx")) s.fx = *fx;
        // Absent or null keeps the field's default. A boolean is taken as it is, and any other
        // value, even the number 0, sets it to true.
        if (auto exp = lib::member(sj, "exp"); exp && !exp->is_null()) s.exp = !exp->is_boolean() || exp->get<bool>();
        br.stages.push_back(std::move(s));
    }
    const auto& shot = ranges.shot_triangles;
    // Stage 0 may have no shot triangles, for example when all its parts are collision parts; the
    // prop's own position then serves as the centre.
    br.centre = shot.empty() ? glm::vec3(prop.transform[12], prop.transform[13], prop.transform[14]) : box_centre(shot);
    br.shot_range = ranges.shot;
    // Without a hero model the drawn triangles went into the walking grid; knowing where
    // lets a broken prop stop blocking the way.
    if (!grids.has_hero) br.walk_range = ranges.walk;
    // One slot for each stage, so this has to follow the loop that fills the stages.
    br.placed.resize(br.stages.size());
    return br;
}

// The sky's drawn parts centred on the origin; its bounds count every part, drawn or not.
void add_sky(const tvx::Model& sky, ChunkBuilder& builder) {
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const auto& p : sky.parts)
        for (const auto& v : p.positions) {
            lo = glm::min(lo, glm::vec3(v[0], v[1], v[2]));
            hi = glm::max(hi, glm::vec3(v[0], v[1], v[2]));
        }
    tvx::Mat4 centre = interno::kIdentidade;
    // With no vertices the bounds stay inside out and the transform remains the identity.
    // Otherwise x from -100 to 300 gives a shift of -100, and the sky spans -200 to 200.
    if (lo.x <= hi.x) {
        const glm::vec3 c = -(lo + hi) * 0.5f;
        centre[12] = c.x;
        centre[13] = c.y;
        centre[14] = c.z;
    }
    // One huge cell: the sky is cut only along the axes through the origin.
    for (const auto& p : sky.parts)
        if (!p.collision) builder.add_part(p, centre, 1e9f, 0);
}

// Each thread runs its own copy of body until the pool's counter passes the end of the work list.
// The bodies capture the pool and the list by reference, which holds because every thread is
// joined before this returns.
template <class R, class Body>
std::vector<std::pair<std::size_t, R>> run_pool(Pool<R>& pool, Body body) {
    std::vector<std::thread> threads;
    try {
        for (std::size_t i = 0; i < kWorkers; ++i) threads.emplace_back(body);
    } catch (const std::system_error&) {
        lib::fatal("nao foi possivel criar uma thread de carga do mapa");
    }
    for (auto& t : threads) t.join();
    // No worker is left to touch the results, so they are moved without the lock. Sorting by work
    // index removes the effect of which download finished first.
    auto out = std::move(pool.results);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace

// ---- Stage document ------------------------------------------------------------------------

float spawn_yaw(const lib::Json* quat) {
    auto q = quat_of(quat);
    // An absent quaternion gives 0, not the half turn that an identity quaternion gives below.
    if (!q) return 0;
    const glm::vec3 v(0, 0, 1), u(q->x, q->y, q->z);
    const float w = q->w;
    // Rotates +z by the quaternion. The identity leaves (0, 0, 1), whose yaw is half a turn, and a
    // half turn about y gives (0, 0, -1), whose yaw is 0. Normalising is not needed: a non-zero
    // length scales x and z alike and leaves the angle as it was.
    const glm::vec3 r = v * (w * w - glm::dot(u, u)) + 2.f * glm::dot(u, v) * u + 2.f * w * glm::cross(u, v);
    return std::atan2(-r.x, -r.z);
}

// Does not report errors: a "stage" that is no object or "entities" that is no array just leaves
// that part at its default, and load_stage then stops on the missing world. Entities keep their
// order, which decides the numbering of breakables and the default spawn.
StageDoc parse_stage_doc(const lib::Json& root) {
    StageDoc doc;
    if (auto st = lib::member(root, "stage"); st && st->is_object()) doc.stage = *st;
    auto ents = lib::member(root, "entities");
    if (!ents || !ents->is_array()) return doc;
    for (const auto& e : *ents) {
        const std::string kind = lib::json_str(e, "kind");
        if (kind == "prop") {
            auto res = lib::member(e, "res");
            // A prop without a model path is dropped, while its other fields fall back to neutral
            // values: the origin, scale 1 and no rotation.
            if (!res || !res->is_string()) continue;
            PropEntity p;
            p.res = res->get<std::string>();
            p.pos = vec3_of(lib::member(e, "pos")).value_or(glm::vec3(0));
            const glm::vec3 scale = vec3_of(lib::member(e, "scale")).value_or(glm::vec3(1));
            const glm::vec4 q = quat_of(lib::member(e, "quat")).value_or(glm::vec4(0, 0, 0, 1));
            glm::mat4 t(1);
            t[3] = glm::vec4(p.pos, 1);
            glm::mat4 s(1);
            s[0][0] = scale.x;
            s[1][1] = scale.y;
            s[2][2] = scale.z;
            // Applied from right to left: scale, rotate, move. With scale 2, no rotation and x
            // position 10, a point at x = 1 ends at 12; moving before scaling would give 22.
            p.transform = to_mat4(t * rotation(q) * s);
            if (auto obj = lib::member(e, "obj"); obj && obj->is_string()) p.obj = obj->get<std::string>();
            auto id = lib::member(e, "id");
            // A missing id is passed on as JSON null, so the conversion to text happens in one
            // place for every case.
            p.id = online::value_text(id ? *id : lib::Json());
            doc.props.push_back(std::move(p));
        } else if (kind == "respawn") {
            const glm::vec3 pos = vec3_of(lib::member(e, "pos")).value_or(glm::vec3(0));
            doc.spawns.push_back({pos.x, pos.y, pos.z, spawn_yaw(lib::member(e, "quat")), team_of(e)});
        }
    }
    return doc;
}

bool is_cv3_map(std::string_view map_code) {
    const std::string m = lib::to_lower(map_code);
    std::string_view list = config::mapas_cv3;
    while (!list.empty()) {
        auto comma = list.find(',');
        // Whole entries are compared, without trimming, so a code that is only part of an entry
        // does not match. When no comma is left, substr takes the rest of the list.
        if (list.substr(0, comma) == m) return true;
        // npos + 1 wraps to 0, so without this exit the last entry would never be removed and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::vector<TextureRequest> texture_requests(std::span<const malha::MeshMaterial> world, std::span<const malha::MeshMaterial> sky) {
    std::vector<TextureRequest> reqs;
    for (auto list : {world, sky})
        for (const auto& m : list) {
            if (m.tex) reqs.push_back({*m.tex, false});
            if (m.lux) reqs.push_back({*m.lux, true});
        }
    // For one name the colour request sorts before the lightmap request, and unique keeps the
    // first. A texture used both ways is therefore fetched once, without the lightmap size cap,
    // which suits a Scene that stores textures by name alone.
    std::sort(reqs.begin(), reqs.end(),
              [](const auto& a, const auto& b) { return std::tie(a.name, a.lightmap) < std::tie(b.name, b.lightmap); });
    reqs.erase(std::unique(reqs.begin(), reqs.end(), [](const auto& a, const auto& b) { return a.name == b.name; }),
               reqs.end());
    return reqs;
}

// ---- Fetches and workers -------------------------------------------------------------------

std::expected<tvx::Model, std::string> fetch_mesh(content::ContentClient& client, const std::string& path,
                                                  const QueryPairs& extra) {
    // Queries go from the most specific to the bare path. With cv=2 they are path, rs and cv, then
    // path and cv, then path; without extra pairs the middle one drops out. Only the first extra
    // pair is kept for the second query.
    std::vector<QueryPairs> attempts;
    QueryPairs first{{"path", path}, {"rs", "1"}};
    first.insert(first.end(), extra.begin(), extra.end());
    attempts.push_back(std::move(first));
    if (!extra.empty()) attempts.push_back({{"path", path}, extra.front()});
    attempts.push_back({{"path", path}});
    std::string last;
    for (const auto& pairs : attempts) {
        auto model = parse(client.get_asset("mesh", pairs));
        // A reply that does not parse counts as a failure too and leads to the next query. The
        // caller sees only the last error.
        if (model) return model;
        last = model.error();
    }
    return std::unexpected(last);
}

void mesh_worker(content::ContentClient& client, std::span<const std::string> paths, Pool<MeshResult>& pool) {
    // fetch_add hands each index to exactly one worker, and a worker stops when it draws one past
    // the end. The counter is not reset, so a pool serves one list.
    for (std::size_t i = pool.next.fetch_add(1); i < paths.size(); i = pool.next.fetch_add(1)) {
        // Fetched outside the lock, which would otherwise make the downloads wait for one another.
        // The workers use the one client concurrently.
        auto r = fetch_mesh(client, paths[i], {{"cv", "2"}});
        std::lock_guard g(pool.m);
        pool.results.emplace_back(i, std::move(r));
    }
}

void texture_worker(content::ContentClient& client, std::span<const TextureRequest> requests, std::uint32_t max_texture,
                    Pool<TextureResult>& pool) {
    for (std::size_t i = pool.next.fetch_add(1); i < requests.size(); i = pool.next.fetch_add(1)) {
        const auto& req = requests[i];
        // Lightmaps are capped at 512: a limit of 2048 asks for 512 here, and a limit of 256 stays
        // 256.
        const std::uint32_t size = req.lightmap ? std::min<std::uint32_t>(max_texture, 512) : max_texture;
        TextureResult r = malha::fetch_texture(client, req.name, size);
        std::lock_guard g(pool.m);
        // Results arrive in finishing order, and the index ties each one to its request.
        pool.results.emplace_back(i, std::move(r));
    }
}

// ---- The load ------------------------------------------------------------------------------

std::expected<Scene, std::string> load_stage(content::ContentClient& client, std::string_view map_code,
                                             std::uint32_t max_texture, const Status& status) {
    const std::string map(map_code);
    auto doc_bytes = client.get_asset("stage", {{"name", map}});
    if (!doc_bytes) return std::unexpected(doc_bytes.error());
    auto root = lib::parse_json(text_of(*doc_bytes));
    if (!root) return std::unexpected(root.error());
    StageDoc doc = parse_stage_doc(*root);

    Scene scene;
    scene.cv3_map = is_cv3_map(map);
    const bool cv3 = scene.cv3_map;
    auto world_path = lib::member(doc.stage, "world");
    if (!world_path || !world_path->is_string()) return std::unexpected(std::string("mapa sem world"));
    const std::string world_res = world_path->get<std::string>();
    status(fmt::format("mapa {}: cenario {}", map, world_res));

    auto world = fetch_mesh(client, world_res, cv3 ? QueryPairs{{"cv", "3"}} : QueryPairs{});
    if (!world) return std::unexpected(world.error());
    // Measured on the world and reused for the props, so that equal cell numbers mean the same
    // square and both can share meshes.
    const float cell = render_cell_size(*world);

    ChunkBuilder builder;
    for (const auto& p : world->parts)
        if (!p.collision) builder.add_part(p, interno::kIdentidade, cell, 0);

    const lib::Json* cols = lib::member(doc.stage, "cols");
    std::optional<tvx::Model> hero;
    if (auto path = string_member(cols, "hero")) {
        auto bytes = client.get_asset("mesh", {{"path", *path}, {"cv", cv3 ? "3" : "2"}});
        // If the plain query fails as well, hero stays empty and walking falls back to the drawn
        // parts, so the map still loads.
        if (!bytes) bytes = client.get_asset("mesh", {{"path", *path}});
        auto model = parse(bytes);
        if (model)
            hero = std::move(*model);
        else
            status(fmt::format("Col_Hero: {}", model.error()));
    }
    StageGrids grids(cv3);
    // Must come before add_prop, which reads has_hero to decide whether a prop's drawn parts block
    // walking.
    grids.add_world(*world, world_res, hero ? &*hero : nullptr);

    // Without a catalogue no entry is found and every prop is an ordinary, unbreakable one.
    std::optional<lib::Json> catalogue;
    if (auto bytes = client.get("/static/game/break_objs.json"))
        if (auto j = lib::parse_json(text_of(*bytes))) catalogue = std::move(*j);

    std::vector<std::string> mesh_list;
    for (const auto& prop : doc.props) {
        mesh_list.push_back(prop.res);
        for (auto& r : stage_models(catalogue_entry(catalogue, prop.obj))) mesh_list.push_back(std::move(r));
    }
    // Three props with the same model cost one fetch. The list must not change after this, because
    // workers and results refer to it by position.
    std::sort(mesh_list.begin(), mesh_list.end());
    mesh_list.erase(std::unique(mesh_list.begin(), mesh_list.end()), mesh_list.end());
    status(fmt::format("{} objetos ({} modelos)", doc.props.size(), mesh_list.size()));

    std::map<std::string, tvx::Model> models;
    {
        // A model that failed is not stored; the props that use it are skipped below, and a later
        // stage that uses it stays empty.
        Pool<MeshResult> pool;
        for (auto& [i, r] : run_pool(pool, [&] { mesh_worker(client, mesh_list, pool); }))
            if (r) models.emplace(mesh_list[i], std::move(*r));
    }

    // Props in entity order; a breakable's triangles of every stage are kept aside.
    for (const auto& prop : doc.props) {
        auto found = models.find(prop.res);
        if (found == models.end()) continue;
        const lib::Json* entry = catalogue_entry(catalogue, prop.obj);
        const bool breakable = is_breakable_entry(entry);
        // The number this prop gets from the push_back below, if breakable. The visibility and the
        // grid instances use it before the entry exists, so nothing else may be added to the list
        // in between.
        const std::size_t b = scene.breakables.size();
        const auto vis = breakable ? static_cast<std::uint32_t>(256 * b + 1) : 0u;
        for (const auto& p : found->second.parts)
            if (!p.collision) builder.add_part(p, prop.transform, cell, vis);
        const PropRanges ranges =
            grids.add_prop(found->second, prop.transform, prop.res, breakable ? std::optional(b) : std::nullopt);
        if (!breakable) continue;

        // Comes after add_prop, whose ranges tell where stage 0 lies in the grids.
        scene.breakables.push_back(
            make_breakable(prop, *entry, found->second, models, ranges, b, cell, grids, builder));
    }

    // Collision models; each breakable's instances lie in one block in each grid.
    auto instance_ranges = [&](const std::vector<GridRange>& per_instance,
                               std::optional<GridRange> Breakable::*member) {
        for (std::size_t i = 0; i < grids.instances.size() && i < per_instance.size(); ++i) {
            const auto owner = grids.instances[i].breakable;
            if (!owner) continue;
            // Ranges 100 to 112 and 112 to 120 of one breakable join into 100 to 120. This relies
            // on add_prop appending a prop's instances together and on the grids filing them in
            // that order.
            auto& range = scene.breakables[*owner].*member;
            if (!range)
                range = per_instance[i];
            else
                range->end = per_instance[i].end;
        }
    };
    {
        // Runs after the last add_prop, when the list of instances is complete.
        auto walk = grids.add_collision();
        // Without a hero model the returned ranges are unfilled, and walk_range already holds the
        // block of drawn triangles, whose end they would overwrite.
        if (grids.has_hero) instance_ranges(walk, &Breakable::walk_range);
    }
    std::optional<tvx::Model> hit;
    if (auto path = string_member(cols, "hit")) {
        auto bytes =
            client.get_asset("mesh", cv3 ? QueryPairs{{"path", *path}, {"cv", "3"}} : QueryPairs{{"path", *path}});
        // Only cv3 maps have a simpler query to fall back on; elsewhere the first one was already
        // the bare path.
        if (cv3 && !bytes) bytes = client.get_asset("mesh", {{"path", *path}});
        auto model = parse(bytes);
        if (model)
            hit = std::move(*model);
        else
            status(fmt::format("Col_Hit: {}", model.error()));
    }
    {
        auto in_hit = grids.add_hit_model(hit ? &*hit : nullptr);
        // Without a hit model the returned ranges are unfilled and must not reach the breakables.
        if (grids.hit_grid) instance_ranges(in_hit, &Breakable::hit_range);
    }
    // Called once every triangle is in, because it builds the hierarchies from them.
    grids.finish();
    status(fmt::format("colisao: {} triangulos; tiro: {}; {} materiais de terreno; {} quebraveis",
                       grids.walk_grid.triangle_count(), grids.shot_grid.triangle_count(), grids.terrain_grids.size(),
                       scene.breakables.size()));

    // A builder of its own keeps sky triangles out of the world's meshes. Its material numbers
    // start at 0 again and are shifted below.
    ChunkBuilder sky_builder;
    if (auto path = string_member(&doc.stage, "sky"))
        if (auto sky = fetch_mesh(client, *path, {})) add_sky(*sky, sky_builder);

    scene.spawns = std::move(doc.spawns);
    // The first respawn entity becomes the default; with none, the Scene keeps its initial value.
    if (!scene.spawns.empty()) {
        const auto& s = scene.spawns.front();
        scene.default_spawn = {s.x, s.y, s.z, s.yaw};
    }

    // Needs both builders complete, and must come before the world's materials are moved out.
    const auto requests = texture_requests(builder.materials, sky_builder.materials);
    status(fmt::format("{} texturas", requests.size()));
    {
        Pool<TextureResult> pool;
        for (auto& [i, r] : run_pool(pool, [&] { texture_worker(client, requests, max_texture, pool); })) {
            // A texture that fails is reported and left out, and the load goes on.
            if (r)
                scene.textures.insert_or_assign(requests[i].name, std::move(*r));
            else
                status(fmt::format("textura {}: {}", requests[i].name, r.error()));
        }
    }
    status(fmt::format("pronto: {} materiais, {} blocos de desenho", builder.materials.size(), builder.meshes.size()));

    // Read before the move, after which the list no longer gives the count.
    const auto world_materials = static_cast<std::uint32_t>(builder.materials.size());
    scene.materials = std::move(builder.materials);
    scene.materials.insert(scene.materials.end(), sky_builder.materials.begin(), sky_builder.materials.end());
    scene.meshes = std::move(builder.meshes);
    scene.sky_meshes = std::move(sky_builder.meshes);
    // Sky materials follow the world's in the joined list: with 40 world materials, sky material 2
    // becomes 42.
    for (auto& m : scene.sky_meshes) m.material += world_materials;
    scene.walk_grid = std::move(grids.walk_grid);
    scene.shot_grid = std::move(grids.shot_grid);
    scene.hit_grid = std::move(grids.hit_grid);
    scene.terrain_grids = std::move(grids.terrain_grids);
    return scene;
}

}  // namespace scene
