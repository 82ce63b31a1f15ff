// Skinned models and characters. A model container becomes a `SkinnedModel`: a skeleton,
// sub-meshes of at most 32 palette bones and 65,535 vertices, shared materials, decoded
// textures and named attachment points, ready for `gfx::Renderer::upload_skinned_model`.
// Characters are assembled from the parts the catalogue "/static/game/charas.json" lists
// (skin or body pieces, head, gear rigidly on its attach bone, team-coloured textures), and
// the same catalogue gives a character's armour values.
// Everything here runs on loader threads, several at once (the content client is shared);
// results are handed to the main thread whole and never changed afterwards.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "formatos/imagem.hpp"
#include "formatos/tvx.hpp"
#include "modelos/anim.hpp"
#include "modelos/malha.hpp"
#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}

namespace chara {

// The skinned vertex program holds 32 bone matrices; indices are 16-bit.
inline constexpr std::size_t kMaxPalette = 32;
inline constexpr std::size_t kMaxSubMeshVertices = 65535;
inline constexpr std::size_t kSkinnedFloats = 16;   // floats of one skinned vertex

// ---- Records ------------------------------------------------------------------------------

struct SkinnedSubMesh {
    // Per vertex: position, normal, u, v, four palette slots (as floats), four weights.
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;   // triangles
    std::vector<std::uint16_t> palette;   // skeleton bone of each slot, at most kMaxPalette
    std::uint32_t material = 0;           // into the model's materials
};

struct AttachPoint {                      // where a weapon or prop hangs
    std::uint32_t bone = 0;               // always a bone of the skeleton
    glm::mat4 offset{1};                  // relative to the bone
};

struct SkinnedModel {
    anim::Skeleton skeleton;
    std::vector<malha::MeshMaterial> materials;          // no two equal when added; never a second texture
    std::vector<SkinnedSubMesh> sub_meshes;              // build order; never mixing two parts
    std::map<std::string, imagem::RgbaImage> textures;   // by the (possibly rewritten) texture name
    std::map<std::string, AttachPoint, std::less<>> attach_points;   // "WeaponPointDummyRight", ...; found by view
};
// A character assembled from catalogue parts: the same record.
using CharacterModel = SkinnedModel;

// How a part's skin bone indices become skeleton bones.
struct Remap {
    const std::vector<std::uint16_t>* table = nullptr;   // nullptr: identity; else the entry, 0 beyond the table
    std::uint16_t operator()(std::uint16_t bone) const;
};

// A part that follows one bone rigidly (gear on its attach bone).
struct RigidAttach {
    std::uint16_t bone = 0;
    glm::mat4 transform{1};               // applied to positions and normals first
};

// ---- Skinned models -----------------------------------------------------------------------

// The model at `path` ("skinned" endpoint, "lod" 1): skeleton, every drawn part, the
// attachment points and the textures (at most `max_texture` pixels asked for). A fetch or
// parse failure is the error; missing textures are left to draw white.
std::expected<SkinnedModel, std::string> load_skinned_model(content::ContentClient& client, const std::string& path,
                                                            std::uint32_t max_texture = 512);
// Appends the part's material (unless an equal one exists) and its triangles as new
// sub-meshes, cut at kMaxPalette palette bones and kMaxSubMeshVertices vertices. Triangles
// naming a vertex beyond the positions are dropped; shared vertices are emitted once per
// sub-mesh. Without "si"/"sw" (and without `rigid`) every vertex follows bone 0.
void build_skinned_mesh(SkinnedModel& model, const tvx::ModelPart& part, const Remap& remap,
                        const std::optional<RigidAttach>& rigid);
// The model's bone references as attachment points: the bone named by the reference (by
// sanitised name), else its index through `remap`; references without a usable bone are
// skipped, and a later one of the same name replaces an earlier one.
void add_attach_points(SkinnedModel& model, const tvx::Model& source, const Remap& remap);
// The names a team texture is tried under: with a suffix, "dir/name_x.q8i" (the ending in
// any case) first becomes "dir/name_<suffix>.q8i", then the name itself follows.
std::vector<std::string> texture_candidates(std::string_view name, std::string_view suffix);
// Fetches every material's texture (sized, then plain), under the first candidate that
// decodes, which becomes the material's texture name. Each name is fetched once per call.
void fetch_textures(std::map<std::string, imagem::RgbaImage>& textures, content::ContentClient& client,
                    std::vector<malha::MeshMaterial>& materials, std::string_view suffix, std::uint32_t max_texture);

// ---- Character catalogue and assembly -----------------------------------------------------

// "/static/game/charas.json" parsed; the fetch's error or the parser's (line and column).
std::expected<lib::Json, std::string> fetch_catalogue(content::ContentClient& client);
// The part entry of an id (a string as it is, an integer in decimal) in catalogue "parts";
// nullptr for no such part, a null entry or an id of another kind.
const lib::Json* part_entry(const lib::Json& catalogue, const lib::Json& id);
// A part's model file for a view ("1" third person, "0" first person): in "files", the
// first object among variant + "F" (female only), variant, "blue", "red"; in it the first
// string among view, "1", "0". Nothing for a null entry.
std::optional<std::string> part_file(const lib::Json* entry, std::string_view view, std::string_view variant,
                                     bool female);
// One part model ("skinned" endpoint, empty "lod"), parsed.
std::expected<tvx::Model, std::string> fetch_part_model(content::ContentClient& client, const std::string& path);

struct GearChoice {                       // a gear piece to hang on its attach bone
    std::string slot;                     // "Head", "Beret" or "Facegear"
    std::string bone;                     // "Bone_HeadGearAttach" or "Bone_FaceGearAttach"
    std::string file;                     // "mesh" endpoint model
    glm::mat4 placement{1};               // translation x uniform scale on the bone
};

struct CharacterPlan {                    // what a character is built from
    std::vector<std::string> files;       // skin or body pieces, then the head: fetched in order
    std::vector<GearChoice> gear;         // third person only
    std::uint64_t head_type = 0;
    std::string team;                     // "red" or "blue": the texture suffix
};

// The files, head and gear of a character for a team and view, with the override object
// (slot -> part id, "id:red"/"id:blue" forcing that part's team variant) applied. Fails
// with "personagem {} nao existe" or "personagem sem pecas". Pure.
std::expected<CharacterPlan, std::string> plan_character(const lib::Json& catalogue, std::uint64_t id, bool blue,
                                                         std::string_view view, const lib::Json& overrides);
// The character assembled: part models merged onto one skeleton (bones matched by
// sanitised name, new ones appended), team-band parts left out, attachment points of the
// first model, gear on its bone, textures in the team's colour. The first failure to fetch
// or parse a body, skin or head model is the error; gear that cannot be had is left off.
std::expected<CharacterModel, std::string> build_character(content::ContentClient& client, const lib::Json& catalogue,
                                                           std::uint64_t id, bool blue, std::uint32_t max_texture,
                                                           std::string_view view, const lib::Json& overrides);

// ---- Armour values ------------------------------------------------------------------------

struct ArmourStats {
    float protect = 0;      // over the head pieces ("Head", "Facegear", "Beret")
    float prot_time = 0;    // seconds, over the same pieces
    float pen = 0;          // over every slot of the outfit
    bool helmet = false;    // "Beret" or "Head" names a part
};

// The armour of a character with its overrides (a forced team plays no part). Never fails:
// an unknown character counts only the overrides' pieces.
ArmourStats spawn_stats(const lib::Json& catalogue, std::uint64_t id, const lib::Json& overrides);

}  // namespace chara
