/*
 * Draws the textures of the particle effects from formulas and builds the JSON document that
 * describes the effects, then writes both to disk. Each picture is a function of the pixel
 * position that textura evaluates and stores as RGBA bytes. Each effect is a list of layers made
 * by camada, mostly through the helpers for dust, sparks and holes, and wrapped by efeito. Layers
 * name a texture by its key in the document's "tex" table, so the keys, file names and sizes there
 * must agree with the drawing functions and with the list in gerar_efeitos. The noise is a hash of
 * its arguments, so every run draws the same pictures.
 */
#include "efeitos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formatos/imagem.hpp"

namespace pacote {
namespace {

using lib::Json;
using Rgba = std::array<float, 4>;   // straight alpha, 0..1

constexpr float kPi = 3.14159265f;
// Has to stay a relative path: joined to `dir` with the path operator, an absolute one would
// replace `dir` altogether.
constexpr const char* kPasta = "static/game/fx/";

// A picture by its pixel function; (u, v) from -1 to 1 across the cell, centre at 0.
imagem::RgbaImage textura(int w, int h, const std::function<Rgba(float u, float v, int x, int y)>& f) {
    // The size is widened before it is multiplied, and the rows are packed without padding, four
    // bytes a pixel.
    imagem::RgbaImage img{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), static_cast<std::uint32_t>(w),
                          static_cast<std::uint32_t>(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The half puts the sample in the middle of the pixel, so the picture is symmetric:
            // with w = 64, x = 0 gives -0.984 and x = 63 gives 0.984.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) * 2 - 1;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) * 2 - 1;
            const Rgba c = f(u, v, x, y);
            // Formulas may overshoot, since each channel is clamped before it becomes a byte;
            // 0.85, for example, ends as 217.
            for (std::size_t k = 0; k < 4; ++k)
                img.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + k] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255));
        }
    return img;
}

// A small deterministic noise in 0..1 of a lattice point.
float ruido(int x, int y, int s) {
    // The arithmetic is unsigned on purpose: it wraps around without undefined behaviour, and
    // negative coordinates convert to large values that hash like the others.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(s) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps 16 bits and divides by the largest value they can hold, so both 0 and 1 can come out.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth value noise over a grid of `passo` pixels.
float ruido_suave(float x, float y, float passo, int s) {
    const float gx = x / passo, gy = y / passo;
    // Rounds down rather than towards zero, so that the fractions below stay from 0 to 1 for
    // negative coordinates too: -0.5 lies in cell -1 with fraction 0.5. `passo` must not be 0.
    const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
    const float fx = gx - static_cast<float>(ix), fy = gy - static_cast<float>(iy);
    // The smoothstep curve is flat at both ends, so the slope does not jump from one cell to the
    // next; a fraction of 0.25 becomes 0.156.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = ruido(ix, iy, s), b = ruido(ix + 1, iy, s), c = ruido(ix, iy + 1, s), d = ruido(ix + 1, iy + 1, s);
    // Blends the two upper corners along x, then the two lower ones, and finally both results
    // along y.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Linear falloff: 1 at distance 0 and below, 0 from distance 1 on. As the result is never
// negative, callers can raise it to a fractional power without getting NaN.
float suave(float d) { return std::clamp(1 - d, 0.0f, 1.0f); }

// ---- Textures ----------------------------------------------------------------------------

imagem::RgbaImage fumaca() {
    return textura(64, 64, [](float u, float v, int x, int y) -> Rgba {
        // Noise takes pixel coordinates, not u and v, so its grid sizes of 9 and 4 are in pixels.
        // The weights add up to 1, which keeps n from 0 to 1.
        const float n = ruido_suave(static_cast<float>(x), static_cast<float>(y), 9, 1) * 0.6f +
                        ruido_suave(static_cast<float>(x), static_cast<float>(y), 4, 2) * 0.4f;
        // Shifts the radius by up to 0.175 either way, which frays the round outline; near the
        // centre r can fall below 0, which suave turns into full strength.
        const float r = std::hypot(u, v) + (n - 0.5f) * 0.35f;
        const float a = std::pow(suave(r), 1.6f) * 0.85f;
        return {0.92f, 0.92f, 0.92f, a};
    });
}

imagem::RgbaImage faisca() {
    return textura(32, 32, [](float u, float v, int, int) -> Rgba {
        const float r = std::hypot(u, v);
        const float nucleo = std::pow(suave(r), 3.0f);
        // White in the core and yellow towards the rim. The factor 1.2 keeps the alpha full up to
        // a radius of about 0.17 before it falls.
        return {1, 0.85f + 0.15f * nucleo, 0.45f + 0.55f * nucleo, std::clamp(suave(r) * 1.2f, 0.0f, 1.0f)};
    });
}

// Two 64 x 64 frames side by side: a six- and a five-pointed star of fire.
imagem::RgbaImage clarao() {
    // The u that textura passes runs across both frames, so it is ignored and worked out again
    // inside each one; v can be used as it is because the sheet is one frame high.
    return textura(128, 64, [](float, float v, int x, int) -> Rgba {
        const int quadro = x / 64;
        const float u = (static_cast<float>(x % 64) + 0.5f) / 32 - 1;
        const float r = std::hypot(u, v), ang = std::atan2(v, u);
        const float pontas = quadro == 0 ? 6.0f : 5.0f;
        // The absolute cosine of half the multiplied angle peaks `pontas` times in a full turn,
        // for an odd count as well, with no seam where atan2 jumps. The radius runs from 0.45
        // between the points to 0.95 at a tip, so tips stay inside the frame and the division
        // below has no zero. Adding `quadro` turns the second star by 0.4 radians.
        const float raio = 0.45f + 0.5f * std::pow(std::abs(std::cos(ang * pontas / 2 + static_cast<float>(quadro))), 6.0f);
        const float a = std::clamp((raio - r) / raio * 1.8f, 0.0f, 1.0f);
        const float calor = std::clamp(1 - r * 1.4f, 0.0f, 1.0f);
        return {1, 0.55f + 0.45f * calor, 0.15f + 0.8f * calor * calor, a};
    });
}

imagem::RgbaImage sangue() {
    return textura(64, 64, [](float u, float v, int x, int y) -> Rgba {
        const float n = ruido_suave(static_cast<float>(x), static_cast<float>(y), 6, 3);
        const float r = std::hypot(u, v) + (n - 0.5f) * 0.6f;
        // The steep factor gives a splash with a firm edge: full up to r = 0.5 and gone at 0.75,
        // where the noise has already moved r by up to 0.3.
        return {0.55f, 0.03f, 0.03f, std::clamp((0.75f - r) * 4, 0.0f, 1.0f) * 0.9f};
    });
}

// A dark hole with a cracked, lighter rim.
imagem::RgbaImage furo() {
    return textura(32, 32, [](float u, float v, int x, int y) -> Rgba {
        const float r = std::hypot(u, v);
        // Raw noise for each pixel, not the smooth kind, gives the rim its grain; below it can
        // take away up to half of the rim's alpha.
        const float n = ruido(x, y, 4);
        if (r < 0.32f) return {0.04f, 0.04f, 0.04f, 1};
        const float borda = std::clamp((0.95f - r) * 3, 0.0f, 1.0f) * (0.5f + 0.5f * n);
        return {0.22f, 0.21f, 0.2f, borda * 0.85f};
    });
}

// Sixteen 64 x 64 frames, 4 x 4: a fireball that swells, then thins into smoke.
imagem::RgbaImage explosao() {
    // As in the muzzle flash, u and v span the whole sheet and are replaced by coordinates within
    // the frame. Frames count along the rows: pixel (130, 70) is in row 1, column 2, so in frame
    // 6.
    return textura(256, 256, [](float, float, int x, int y) -> Rgba {
        const int quadro = (y / 64) * 4 + x / 64;
        const float t = static_cast<float>(quadro) / 15;
        const float u = (static_cast<float>(x % 64) + 0.5f) / 32 - 1, v = (static_cast<float>(y % 64) + 0.5f) / 32 - 1;
        // A seed for each frame, 5 to 20, changes the outline from frame to frame and stays clear
        // of seeds 1 to 4 used by the other textures.
        const float n = ruido_suave(static_cast<float>(x % 64), static_cast<float>(y % 64), 7, 5 + quadro);
        // Dividing by a growing size swells the ball from 0.45 to 0.95 of the half frame. The
        // square root makes it grow fast at first: frame 4 is already half way.
        const float r = std::hypot(u, v) / (0.45f + 0.5f * std::sqrt(t)) + (n - 0.5f) * 0.4f;
        const float a = std::clamp((1 - r) * 4, 0.0f, 1.0f) * (1 - t * 0.5f);
        // Heat falls with age and with distance from the centre. The colour uses it to the powers
        // 1, 2 and 3 for red, green and blue, so blue fades first and red last, down to a dull
        // brown-grey.
        const float fogo = std::clamp(1.2f - t * 1.2f - r * 0.4f, 0.0f, 1.0f);
        return {0.35f + 0.65f * fogo, 0.3f + 0.55f * fogo * fogo, 0.25f + 0.3f * fogo * fogo * fogo, a};
    });
}

imagem::RgbaImage ponto_laser() {
    return textura(16, 16, [](float u, float v, int, int) -> Rgba {
        const float r = std::hypot(u, v);
        // The white core ends at radius 0.625, while the red glow around it reaches the edge of
        // the picture.
        const float nucleo = std::pow(suave(r * 1.6f), 2.0f);
        return {1, 0.15f + 0.85f * nucleo, 0.1f + 0.8f * nucleo, std::pow(suave(r), 1.5f)};
    });
}

// ---- Effects -----------------------------------------------------------------------------

Json curva(std::vector<float> v, std::vector<float> t = {}) {
    // `v` holds the values and `t` their places, one for each value; the lengths are not compared
    // here. Without `t` the key is left out.
    Json c = {{"v", v}};
    if (!t.empty()) c["t"] = t;
    return c;
}

// Common shape of every layer. `tex` must be a key of the document's texture table. The last
// number of "blend" selects additive mixing (2) or the ordinary one (1), and a zero `dur` or
// `inicio` is left out of the document.
Json camada(const char* tex, Json info, bool aditiva, float dur = 0, float inicio = 0) {
    Json l = {{"tex", tex}, {"info", std::move(info)}};
    l["blend"] = {1, 0, aditiva ? 2 : 1};
    if (dur > 0) l["dur"] = dur;
    if (inicio > 0) l["start"] = inicio;
    return l;
}

// A puff of dust or smoke that swells and fades.
Json poeira(int cor, int quantos, float vida, float tamanho, float cresce, float velocidade, float abertura = 50) {
    // Count at the start and maximum are equal, so the whole puff comes at once. The LL suffix
    // matters because 2147483648 does not fit an int.
    return camada("fumaca",
                  {{"initCount", quantos}, {"maxCount", quantos}, {"objLife", vida}, {"emitAngle", abertura},
                   {"pf0", 3}, {"pk0", velocidade}, {"posInitRnd", 0.6}, {"sf1", 1}, {"si0", tamanho}, {"si1", cresce},
                   {"scaleInitRnd", 0.5}, {"smx", 1}, {"smy", 1}, {"type", -2147483648LL}, {"rotFunc", 1},
                   {"rotInit", 0.6}, {"rotRnd", 3.1}, {"rgbFunc", 1}, {"rgbInit", cor}, {"alphaFunc", 3}},
                  false);
}

// Sparks flying out along their motion and falling.
Json faiscas(int quantos, float velocidade, float vida, float largura) {
    // Takes no colour, since the tint comes from the texture itself, and is additive so that
    // overlapping sparks brighten.
    return camada("faisca",
                  {{"type", 2}, {"billboard", 2}, {"initCount", quantos}, {"maxCount", quantos}, {"objLife", vida},
                   {"emitAngle", 70}, {"pf0", 1}, {"pi0", velocidade}, {"posInitRnd", 0.8}, {"posStyle", 16},
                   {"massMin", 0.02}, {"massMax", 0.05}, {"sf0", 1}, {"si0", 1}, {"smx", largura}, {"smy", largura},
                   {"alphaFunc", 3}},
                  true);
}

// A bullet hole lying on the surface; it fades during its last second.
Json buraco(float tamanho) {
    // The alpha curve holds 255 until 0.92 of the life, which is 11.04 of the 12, and then drops
    // to 0.
    return camada("furo",
                  {{"type", 5}, {"initCount", 1}, {"maxCount", 1}, {"objLife", 12}, {"sf0", 1}, {"si0", tamanho},
                   {"smx", 1}, {"smy", 1}, {"colorStyle", 2}, {"alphaFunc", 5}, {"aT", curva({255, 255, 0}, {0, 0.92f, 1})}},
                  false);
}

Json efeito(std::vector<Json> camadas, std::vector<Json> sons = {}) {
    Json e = {{"layers", camadas}};
    if (!sons.empty()) e["sounds"] = sons;
    return e;
}

// A muzzle flash: the star (re-emitted while it lasts, so a long frame still shows it) and
// a few sparks.
Json clarao_de_tiro(float tamanho, int faiscas_n) {
    // A life of 0.16 against a layer duration of 0.08, with at most one star alive at a time.
    Json estrela = camada("clarao",
                          {{"initCount", 1}, {"maxCount", 1}, {"emitCount", 1}, {"objLife", 0.16}, {"sf0", 1},
                           {"si0", tamanho}, {"scaleInitRnd", 0.3}, {"smx", 1}, {"smy", 1}, {"type", -2147483648LL},
                           {"rotRnd", 3.1}, {"alphaFunc", 3}},
                          true, 0.08f);
    // Frame size and count describe the sheet that clarao draws, 128 x 64 with two frames; change
    // both together.
    estrela["seq"] = {{"w", 64}, {"h", 64}, {"count", 2}, {"style", 12}, {"interval", 0.05}};
    return efeito({estrela, faiscas(faiscas_n, 3, 0.12f, 0.05f)});
}

}  // namespace

Json documento_de_efeitos() {
    // Width and height repeat the sizes passed to textura, and the files are those gerar_efeitos
    // writes. A new texture needs an entry here, a drawing function and a line in that list.
    Json tex = {{"fumaca", {{"file", "fumaca.png"}, {"w", 64}, {"h", 64}}},
                {"faisca", {{"file", "faisca.png"}, {"w", 32}, {"h", 32}}},
                {"clarao", {{"file", "clarao.png"}, {"w", 128}, {"h", 64}}},
                {"sangue", {{"file", "sangue.png"}, {"w", 64}, {"h", 64}}},
                {"furo", {{"file", "furo.png"}, {"w", 32}, {"h", 32}}},
                {"explosao", {{"file", "explosao.png"}, {"w", 256}, {"h", 256}}},
                {"laser", {{"file", "laser.png"}, {"w", 16}, {"h", 16}, {"noAlpha", true}}}};

    Json fx = Json::object();
    fx["Fir_Rifle"] = clarao_de_tiro(0.3f, 3);
    fx["Fir_Pistol"] = clarao_de_tiro(0.22f, 2);
    fx["Fir_Sniper"] = clarao_de_tiro(0.42f, 5);
    fx["Fir_Shotgun"] = clarao_de_tiro(0.4f, 6);
    // Impacts by surface: concrete grey dust with sparks, earth brown, leaves green, glass.
    fx["Hit_Concreto"] = efeito({poeira(0xA8ABAE, 3, 0.9f, 0.18f, 0.5f, 1.4f), faiscas(7, 4, 0.22f, 0.03f)});
    // Colours are written with red in the lowest byte: this brown is red 7A, green 5C and blue 3F.
    fx["Hit_Terra"] = efeito({poeira(0x3F5C7A, 4, 1.1f, 0.14f, 0.6f, 1.6f)});
    fx["Hit_Folhas"] = efeito({poeira(0x2E8A3C, 4, 0.8f, 0.08f, 0.3f, 1.2f, 70)});
    fx["Hit_Vidro"] = efeito({faiscas(6, 3, 0.3f, 0.03f), poeira(0xF0E8DC, 2, 0.5f, 0.08f, 0.3f, 0.8f)});
    fx["Hit_Sangue"] = efeito({camada("sangue",
                                      {{"initCount", 4}, {"maxCount", 4}, {"objLife", 0.5}, {"emitAngle", 40}, {"pf0", 3},
                                       {"pk0", 1.2}, {"sf1", 1}, {"si0", 0.1}, {"si1", 0.4}, {"smx", 1}, {"smy", 1},
                                       {"alphaFunc", 3}},
                                      false)});
    fx["Hole_Concreto"] = efeito({buraco(0.07f)});
    fx["Hole_Terra"] = efeito({buraco(0.09f)});
    fx["Hole_Vidro"] = efeito({buraco(0.05f)});
    // The grenade: a fireball sheet, sparks, then smoke that lingers; its blast is heard.
    Json bola = camada("explosao",
                       {{"initCount", 1}, {"maxCount", 1}, {"objLife", 0.8}, {"sf0", 1}, {"si0", 3.2}, {"smx", 1},
                        {"smy", 1}},
                       true);
    // Sixteen frames of 0.05 last 0.8, exactly the life of the particle, so the sheet plays
    // through once.
    bola["seq"] = {{"w", 64}, {"h", 64}, {"count", 16}, {"interval", 0.05}};
    fx["Explosion_Grenade"] =
        efeito({bola, faiscas(16, 7, 0.6f, 0.06f), poeira(0x3A3A3A, 8, 3.0f, 0.8f, 1.2f, 2.5f, 80)},
               {{{"start", 0}, {"wav", "sound/weapon/throw/k-400/wm_k400_explosion.wav"}}});
    // A copy under the name used by breakables, so it has to come after the original is complete.
    fx["explosao"] = fx["Explosion_Grenade"];
    // The numbers fit together: two puffs every 0.35 with a life of 7 make 7 / 0.35 x 2 = 40
    // alive, which is the maximum count.
    fx["Smoke_Grenade"] = efeito(
        {camada("fumaca",
                {{"maxCount", 40}, {"emitCount", 2}, {"emitInterval", 0.35}, {"objLife", 7}, {"emitType", 1}, {"pf0", 3},
                 {"pk0", 1.2}, {"sf1", 1}, {"si0", 1}, {"si1", 0.5}, {"smx", 1}, {"smy", 1}, {"rgbFunc", 1},
                 {"rgbInit", 0xC8C8C8}, {"alphaFunc", 3}},
                false, 15)},
        {{{"start", 0}, {"wav", "sound/weapon/throw/smoke/wm_smoke_explosion.wav"}}});
    fx["Exp_Flash_01"] = efeito({camada("faisca",
                                        {{"initCount", 1}, {"maxCount", 1}, {"objLife", 0.3}, {"sf0", 1}, {"si0", 4},
                                         {"smx", 1}, {"smy", 1}, {"alphaFunc", 3}},
                                        true)});
    fx["faisca"] = efeito({faiscas(12, 5, 0.4f, 0.05f)});
    fx["vidro_quebra"] = efeito({faiscas(14, 2.5f, 0.5f, 0.04f), poeira(0xF0E8DC, 3, 0.6f, 0.2f, 0.4f, 1)});
    fx["Env_TargetLaser_01"] = efeito({camada("laser",
                                              {{"initCount", 1}, {"maxCount", 1}, {"emitCount", 1}, {"objLife", 0.2},
                                               {"sf0", 1}, {"si0", 0.02}, {"smx", 1}, {"smy", 1}},
                                              true)});

    // Rows by terrain number, the same name in each weapon column: 11 is foliage, 1 and
    // 3 earth, 6 glass, everything else concrete.
    Json hit = Json::array(), hole = Json::array();
    // The position in the array is the terrain number, so a row must be pushed for every number,
    // in order, even where it repeats the default. Number 3 gives Hit_Terra and Hole_Terra six
    // times, number 5 the concrete pair.
    for (int t = 0; t < TERRENOS_DE_IMPACTO; ++t) {
        const bool terra = t == 1 || t == 3, folhas = t == 11, vidro = t == 6;
        const char* h = folhas ? "Hit_Folhas" : terra ? "Hit_Terra" : vidro ? "Hit_Vidro" : "Hit_Concreto";
        const char* o = folhas ? "" : terra ? "Hole_Terra" : vidro ? "Hole_Vidro" : "Hole_Concreto";
        hit.push_back(Json::array({h, h, h, h, h, h}));
        hole.push_back(Json::array({o, o, o, o, o, o}));
    }
    return {{"tex", tex}, {"effects", fx}, {"hit", hit}, {"hole", hole}};
}

// Stops at the first failure and leaves the files already written. The document goes last, so it
// is written only after all the textures it names.
std::expected<void, std::string> gerar_efeitos(const std::filesystem::path& dir) {
    const std::filesystem::path pasta = dir / kPasta;
    std::error_code ec;
    // Makes the parent folder as well, which the document needs; folders that already exist are no
    // error.
    std::filesystem::create_directories(pasta / "tex", ec);
    if (ec) return std::unexpected("nao foi possivel criar " + (pasta / "tex").string());
    const std::pair<const char*, imagem::RgbaImage> imagens[] = {
        {"fumaca.png", fumaca()}, {"faisca.png", faisca()},     {"clarao.png", clarao()},        {"sangue.png", sangue()},
        {"furo.png", furo()},     {"explosao.png", explosao()}, {"laser.png", ponto_laser()}};
    for (const auto& [nome, img] : imagens) {
        auto png = imagem::encode_png(img);
        if (!png) return std::unexpected(fmt::format("{}: {}", nome, png.error()));
        if (auto r = lib::write_file_atomic(pasta / "tex" / nome, *png); !r) return r;
    }
    return lib::write_file_atomic(pasta / "effects.json", documento_de_efeitos().dump(1));
}

}  // namespace pacote
