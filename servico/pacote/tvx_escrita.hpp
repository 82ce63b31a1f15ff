// Writer of model containers ("TVX1") for the content pack and for tests: parts with
// plain or 16-bit quantised streams and 16- or 32-bit indices, bones and attachment
// points in the header. Deterministic: the same input gives the same bytes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/lib.hpp"
#include <nlohmann/json.hpp>

namespace pacote {

struct ParteTvx {                                      // one part to write
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint32_t> indices;
    std::optional<std::vector<std::array<float, 3>>> normals;
    std::optional<std::vector<std::array<float, 2>>> uv, uv2;
    std::optional<std::vector<std::array<std::uint16_t, 4>>> skin_indices;
    std::optional<std::vector<std::array<float, 4>>> skin_weights;
    bool quantizar_pos = false;                        // positions as i16 with "pq"
    bool quantizar_uv = false;                         // "uv" and "uv2" as i16 with "uq"/"u2q"
    bool i16 = false;                                  // 16-bit indices (every index must fit)
    lib::Json extra = lib::Json::object();             // further part keys: "tex", "collision", "cd", ...
};

// An axis-aligned box centred on `c` with half sizes `h`, one outward quad per face (normals,
// uv 0..1 per face, 16-bit indices); `extra` becomes the part's further keys.
ParteTvx caixa(const std::string& nome, std::array<float, 3> c, std::array<float, 3> h,
               lib::Json extra = lib::Json::object());

// A square field of `lado` x `lado` cells spanning -meio..meio on x and z, one shared corner
// per grid point at the height `altura` gives (normals from its slope, `uv_por_celula` of
// texture per cell), upward faces, quantised, 16-bit indices, textured with `textura`.
ParteTvx grade_de_terreno(float meio, int lado, float uv_por_celula, const std::function<float(float, float)>& altura,
                          const std::string& textura);

// A floor's rectangle on the ground, x0..x1 by z0..z1.
struct Piso {
    float x0, z0, x1, z1;
};

// Whether the grid point (x, z) of a field laid out by grade_de_terreno(meio, lado, ...) has
// to sink under one of `pisos`: every point under a floor does, and where a floor's corner
// falls in a cell whose diagonal has neither end under it, that end nearer the corner too
// (else a triangle with all its corners outside reaches under the floor flush with it).
bool sob_piso(float x, float z, float meio, int lado, const std::vector<Piso>& pisos);

// The part keys of a textured solid: its texture, back faces culled.
lib::Json solido(const std::string& textura);
// A bone's bind matrix (column-major) that only moves it by `t`.
lib::Json translacao(std::array<float, 3> t);

// The container bytes. `cabecalho` gives further header keys ("skeleton", "boneRefs", ...);
// "parts" is written from `partes`.
std::string escrever_tvx(const std::vector<ParteTvx>& partes, const lib::Json& cabecalho = lib::Json::object());

}  // namespace pacote
