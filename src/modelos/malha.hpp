// What maps and models share on their way to the renderer: the drawing state of a piece of
// geometry (`MeshMaterial`), a drawable chunk of world geometry (`RenderMesh`), and the
// texture fetch both kinds of model use. Plain records and one blocking fetch; any thread.
#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "formatos/imagem.hpp"

namespace content {
class ContentClient;
}

namespace malha {

struct MeshMaterial {                      // one drawing state; the whole record is the key
    std::optional<std::string> tex;
    std::optional<std::string> lux;        // only with a second texture-coordinate stream
    std::int64_t cull = 1;                 // 2 back faces, 3 front faces, else none
    std::array<std::uint16_t, 3> color{1000, 1000, 1000};  // thousandths, 0..4000
    bool alpha = false;
    bool blend = false;                    // alpha and blend both set
    auto operator<=>(const MeshMaterial&) const = default;
};

struct RenderMesh {                        // one drawable chunk
    std::vector<float> vertices;           // 10 floats a vertex: position, normal, uv, uv2
    std::vector<std::uint16_t> indices;
    std::uint32_t material = 0;
    std::array<float, 3> box_min, box_max; // bounds of the vertices written
    float draw_distance = 0;               // 0 or less: unlimited
    std::uint32_t visibility = 0;          // 0 always; 256 x breakable + stage + 1 otherwise
};

// A texture from the "tex" endpoint asked at `size` pixels, else without the size, decoded.
// Blocks on the service.
std::expected<imagem::RgbaImage, std::string> fetch_texture(content::ContentClient& client, const std::string& name,
                                                           std::uint32_t size);

}  // namespace malha
