// The minimap pictures and their manifest "static/game/hud/minimap/minfo.json", drawn from
// above out of the pack's own stage documents: the world model's surfaces coloured by
// height (floor with a 5 m grid, steps and ramps lighter as they rise, walls near white,
// anything overhead hatched), the props (crates brown, glass pale blue) and the spawn
// points (team 0 red, team 1 blue), with a dark line wherever the height changes; a bomb
// map's sites (the "stagecfg" document's) painted over it as discs in road paint.
// Placement: a world point (x, z) lies at picture pixel (cx - r x, cy - r z), with
// r = baked / scale pixels per metre (the manifest's numbers; 6, or fewer for a map wider
// than `MINIMAPA_LADO_MAX` pixels would show at 6); the picture is the
// world model's extent plus a margin, nothing beyond it drawn.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

inline constexpr float MINIMAPA_PX_POR_METRO = 6;
inline constexpr float MINIMAPA_LADO_MAX = 760;   // pixels across a map's extent: a larger one is drawn coarser
inline constexpr int MINIMAPA_MARGEM = 8;  // pixels around the world model's extent
// A bomb map's sites: each plant zone painted as a disc of this radius (metres; at least
// `MINIMAPA_RAIO_SITIO_MIN` pixels) in this colour.
inline constexpr float MINIMAPA_RAIO_SITIO = 2.0f;
inline constexpr float MINIMAPA_RAIO_SITIO_MIN = 9.0f;
inline constexpr std::array<int, 3> MINIMAPA_RGB_SITIO{228, 172, 52};

// One picture per distinct stage document with a world (codes sharing a document share
// it), named after the first code; runs after the stage writer.
std::expected<void, std::string> gerar_minimapas(const std::filesystem::path& dir);

}  // namespace pacote
