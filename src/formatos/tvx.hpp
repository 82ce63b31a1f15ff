// The model container "TVX1": magic, header length, JSON header, stream area.
// Every 3D model arrives in one; the reader turns it into a `Model` of parts, bones and
// attachment points. Pure functions, safe on any thread; nothing here logs.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tvx {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Mat4 = std::array<float, 16>;  // column-major, translation in elements 12..14

struct ModelPart {                                  // one mesh part, streams decoded
    std::optional<std::uint64_t> bone;              // bone a rigid part follows
    std::string name;
    std::vector<Vec3> positions;                    // nv
    std::vector<std::uint32_t> indices;             // ni, 16-bit ones widened
    std::optional<std::vector<Vec3>> normals;       // each stream absent exactly when its key is
    std::optional<std::vector<Vec2>> uv;
    std::optional<std::vector<Vec2>> uv2;
    std::optional<std::vector<std::array<std::uint16_t, 4>>> skin_indices;
    std::optional<std::vector<std::array<float, 4>>> skin_weights;
    std::optional<std::string> tex, lux, rmask;     // texture, lightmap and reflection-mask names
    std::int64_t cull = 1;                          // 2 back faces, 3 front faces, else none
    Vec3 color{1, 1, 1};
    float cd = 0;                                   // draw distance; 0 or less: unlimited
    bool alpha = false;                             // alpha-tested
    bool blend = true;                              // with `alpha`: drawn blended
    bool collision = false;                         // collision geometry, never drawn
};

struct ModelBone {
    std::string name;
    std::int32_t parent = -1;                       // -1: a root
    Mat4 local{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // bind pose relative to the parent
    std::optional<Mat4> inv;                        // inverse bind matrix
};

struct BoneRef {                                    // a named attachment point
    std::string name;
    std::optional<std::uint64_t> bone;
    std::optional<std::string> bone_name;
    std::optional<Mat4> offset;                     // relative to the bone
};

struct Model {
    std::vector<ModelPart> parts;                   // header order; skipped parts leave no gap
    std::vector<ModelBone> bones;                   // index order
    std::vector<BoneRef> bone_refs;
    nlohmann::ordered_json header;                  // the whole header (callers read their own keys)
};

// False only for bytes that start with "TVX1" and whose header or some stream lies past
// the end, or whose header is not valid JSON; true for anything else (other formats too).
bool is_complete(std::span<const std::uint8_t> bytes);
// The container's model, or "nao e' TVX1", "TVX cortado" or "parte sem indice". Every
// stream read is checked against the end of the bytes, whatever the header claims; parts
// whose decoded streams together would pass max(64 MiB, 16 x the bytes) fail with
// "TVX grande demais" (shared streams could otherwise multiply a small container).
std::expected<Model, std::string> parse_model(std::span<const std::uint8_t> bytes);
// The numbers of the array under `key` (non-numbers passed over); none when `value` is no
// object, lacks the key or the key holds no array.
std::optional<std::vector<double>> read_number_array(const nlohmann::ordered_json& value, std::string_view key);
// count x components signed 16-bit values at byte `offset`, decoded as (v + 32768) x step +
// minimum (`q` = the minimums, then the steps; missing entries count as 0). Fails with
// "TVX cortado" when the values reach past the end of the bytes.
std::expected<std::vector<float>, std::string> dequantize(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                          std::uint64_t count, std::uint32_t components,
                                                          std::span<const double> q);

}  // namespace tvx
