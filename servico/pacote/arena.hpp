// The arena: a small map of the content pack, written as model containers under
// "arena/" in the pack folder. Lengths in metres, y up; the playing floor is the square
// x, z in -20..20 at y = 0, closed by 4 m walls. Nothing here is copied from anywhere.
//
// Files (every part has positions and indices; drawn parts also normals and "uv"):
// - arena/mundo.tvx, the world model:
//     "chao" floor (quantised positions and uv, a "uv2" lightmap stream with "lux"
//       "arena/chao_lm.png", 16-bit indices, tex "arena/chao.png");
//     "paredes" four walls 4 m high, 0.5 m thick, inner faces at +-19.5 (32-bit indices);
//     "degrau_30" step x 4..8, z -12..-8, top 0.3; "degrau_50" step x 4..8, z -6..-2, top 0.5;
//     "rampa" 60-degree ramp (normal y 0.5) rising along +x from x -12 to -10 (3.46 m high),
//       z -12..-8; "teto" ceiling slab x -6..-2, z 8..12, from y 2.2 to 2.4;
//     "VolumeLight_01" light volume box x 0..1, z 14..15, y 0..3 (alpha, blend);
//     "lampada" box x 10..10.5, z 10..10.5, y 2..2.5 with "cd" 90.0;
//     "horizonte" one oversized triangle at y -20 (about 300 m x 400 m);
//     "colisao_mundo" a collision box x 15..16, z 15..16, y 0..2 (used nowhere).
// - arena/heroi.tvx, the walking ("cols"."hero") model, all collision parts: "heroi_chao",
//     "heroi_paredes", "heroi_degraus", "heroi_rampa", "heroi_teto", "heroi_horizonte" (the
//     oversized triangle), "queda__DeathObject" (box x -2..2, z -2..2, y 0..0.1; never added);
//     plus one solid part "heroi_visual" (ignored by the grids).
// - arena/acerto.tvx, the hit ("cols"."hit") model, collision parts: "chao terrain:1",
//     "paredes terrain:2", "arbusto terrain:11" (x 12..14, z -14..-12, y 0..1.5),
//     "pedra terrain:17" (x -14..-12, z 12..14, y 0..1), "galhos,leaf_a" (x 12..14, z 12..14,
//     y 2..3), "x__deathobject terrain:5" (never added), the steps, ramp and ceiling again
//     ("degraus_acerto", "rampa_acerto", "teto_acerto": thrown things fly on this model);
//     plus one solid part "acerto_visual".
// - arena/vidro.tvx, glass pane prop: "vidro" (2 m wide along x, 2 m high, 0.05 thick,
//     alpha + blend, tex "arena/vidro.png") and its collision part "vidro_col".
// - arena/caixa.tvx, breakable crate prop: "caixa" 1 m cube on y 0..1 (tex "arena/caixa.png")
//     and "caixa_col"; arena/caixa_quebrada.tvx, its broken stage: "caixa_quebrada" (y 0..0.3).
// - arena/ceu.tvx, the sky: "ceu" a 400 m box around (0, 50, 0) seen from inside, tex
//     "arena/ceu.png", cull 0.
// Props and spawns are given below so a stage document can place them.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace pacote {

struct PropArena {          // one placed prop
    std::string res;        // model path inside the pack, without ".tvx" ("arena/vidro")
    float x, y, z, yaw;     // position of the model origin and turn about y (radians)
    bool breakable;
};

struct SpawnArena {
    float x, y, z, yaw;     // yaw 0 faces -z
    int team;               // 0 or 1
};

// The glass pane at (0, 0, -15) and two crates.
const std::vector<PropArena>& props_arena();
// 16 spawns: team 0 along z = 17 facing -z, team 1 along z = -18 facing +z.
const std::vector<SpawnArena>& spawns_arena();
// Writes the arena's model containers into `dir`/arena.
std::expected<void, std::string> gerar_arena(const std::filesystem::path& dir);

}  // namespace pacote
