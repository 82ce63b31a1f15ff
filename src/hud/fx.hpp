// The particle-effects system: the effect catalogue ("/static/game/fx/effects.json" and the
// effect keys of "/static/game/weapons.json"), its loader thread, live effects (emitters
// with their layers of pooled particles), line particles and shell casings, and the
// per-frame update that hands the renderer's particle pass its batches.
//
// The loader thread fetches the catalogue once and then effect textures one at a time, only
// those asked for; the `Effects` record (main thread only) polls its channels and never
// waits. Every index into the catalogue's data is checked: a short list reads its default.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "audio/audio.hpp"
#include "formatos/imagem.hpp"
#include "grafico/gfx.hpp"
#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}

namespace fx {

inline constexpr std::string_view EFFECTS_PATH = "/static/game/fx/effects.json";
inline constexpr std::string_view WEAPONS_PATH = "/static/game/weapons.json";
inline constexpr std::string_view TEXTURE_FOLDER = "/static/game/fx/tex/";
inline constexpr std::string_view LASER_EFFECT = "Env_TargetLaser_01";
inline constexpr std::size_t BUILTIN_TEXTURES = 3;      // "_tracer", "_band", "_dot"
inline constexpr std::size_t MAX_SLOTS = 64;            // particles of one layer
inline constexpr std::size_t MAX_EMITTERS = 40, MAX_PRIORITY_EMITTERS = 96;
inline constexpr std::uint32_t MAX_TEXTURE_SIDE = 512;
// The catalogue's lists are bounded before they allocate: a document past these is cut.
inline constexpr std::size_t MAX_CATALOGUE_ENTRIES = 4096;

// ---- Catalogue records --------------------------------------------------------------------

struct EffectTexture {
    std::string name, file;          // built-ins have no file
    std::uint32_t w = 0, h = 0;      // declared size; sizes the sprite cells
};

struct CurveTable {                  // values over a particle's life, times as fractions 0..1
    std::vector<float> v;
    std::optional<std::vector<float>> t;
};

struct SpriteSequence {
    std::uint64_t count = 1, start = 0;
    std::uint32_t style = 0;         // 1 loop, 4 random frame, 8 random frame kept
    float w = 0, h = 0, interval = 0;
};

// The emitter parameters of one layer ("info"); names as the document's keys.
struct LayerInfo {
    std::int32_t type = 0;           // low byte: quad kind; negative: rotating
    float life = 0, objLife = 0, massMin = 0, massMax = 0;
    std::int64_t initCount = 0, maxCount = 0, emitCount = 0;
    bool is_volatile = false;        // "volatile"
    std::int32_t emitType = 0;
    glm::vec3 ep{0}, ed{0}, u{0}, pr{0};   // "epx".., "edx".., "ux".., "prx"..
    float emitAngle = 0, emitInterval = 0, posRndInterval = 0;
    std::int32_t posStyle = 0, pf0 = 0, pf1 = 0;
    float pi0 = 0, pi1 = 0, pk0 = 0, pk1 = 0, posMin = 0, posMax = 0;
    std::optional<CurveTable> pt0, pt1;
    std::int32_t scaleStyle = 0, sf0 = 0, sf1 = 0;
    float si0 = 0, si1 = 0, sk0 = 0, sk1 = 0, scaleMin = 0, scaleMax = 0;
    std::optional<CurveTable> st0, st1;
    std::int32_t rotFunc = 0;
    float rotInit = 0, rotFactor = 0;
    std::optional<CurveTable> rotTable;
    std::int32_t colorStyle = 0, rgbFunc = 0, rgbInit = 0, alphaFunc = 0;
    float alphaInit = 0;
    std::optional<CurveTable> rT, gT, bT, aT;
    float smx = 0, smy = 0, rotRnd = 0, posInitRnd = 0, scaleInitRnd = 0, billboard = 0;
};

struct EffectLayer {
    std::size_t tex_index = 0;
    bool additive = false;
    std::optional<SpriteSequence> seq;
    std::uint64_t seq_columns = 1;
    std::array<float, 2> seq_cell{1, 1};
    float start = 0, dur = 0;
    LayerInfo info;
};

struct EffectSound {
    std::string wav;
    float start = 0;
};

struct EffectDef {
    std::vector<EffectLayer> layers;
    std::vector<EffectSound> sounds;
};
using SharedEffect = std::shared_ptr<const EffectDef>;

struct WeaponFx {
    std::string fireEffect;
    std::shared_ptr<const lib::Json> tracer;   // kept whole; its "BulletSmoke*" keys draw the smoke
    std::int64_t classId = -1;
    bool manual_cycle = false;         // cycled by hand: the shell leaves with the cycle
};

struct LoadedEffects {
    std::vector<std::vector<std::string>> hit, hole;   // [terrain][weapon column]
    std::vector<EffectTexture> textures;
    std::unordered_map<std::string, SharedEffect> effects;
    std::unordered_map<std::int64_t, WeaponFx> weapons_by_item;
    std::unordered_map<std::string, WeaponFx> weapons_by_name;
};

// ---- Reading the catalogue (any thread) ---------------------------------------------------

// The rows of a top-level array of arrays of names; a non-string cell reads "" and a
// non-array row reads empty, so that places are kept.
std::vector<std::vector<std::string>> read_name_table(const lib::Json& root, std::string_view key);
std::optional<CurveTable> read_curve_table(const lib::Json& value);
// None for an element without a string "wav" and for every sound of a "Fir_" effect.
std::optional<EffectSound> read_effect_sound(std::string_view effect_name, const lib::Json& value);
// The catalogue from the two documents' bytes; only the effects document can fail (its
// JSON error text); weapons bytes that are absent or broken give empty weapon tables.
std::expected<LoadedEffects, std::string> parse_effects(std::string_view effects_json,
                                                        std::optional<std::string_view> weapons_json);
// Fetches both documents and parses them.
std::expected<LoadedEffects, std::string> load_effects(content::ContentClient& client);

// ---- Loader thread ------------------------------------------------------------------------

struct FxTextureRequest {
    std::size_t index = 0;
    std::string file;
};
struct FxTexturePixels {
    std::size_t index = 0;
    std::vector<std::uint8_t> pixels;   // RGBA8, width x height x 4; empty when the fetch or decoding failed
    std::uint32_t width = 0, height = 0;
};
using DefsResult = std::expected<LoadedEffects, std::string>;

// The size an image is shrunk to so that it fits 512 x 512, proportions kept.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h);
// Loads the catalogue ("fx: " + error in the log on failure), sends it, then serves
// texture requests in order until the request channel closes.
void loader_thread(lib::Canal<DefsResult>::Sender defs_tx, lib::Canal<FxTextureRequest> requests,
                   lib::Canal<FxTexturePixels>::Sender tex_tx, std::filesystem::path cache_dir);

// ---- Live records -------------------------------------------------------------------------

struct ParticleSlot {
    bool alive = false, used = false, colour_pending = true, frame_chosen = false;
    std::uint64_t frame = 0;
    std::array<float, 2> pos_value{0, 0}, scale_value{0, 0};
    float age = 0, mass = 0;
    glm::vec3 fall{0}, dir{0, 1, 0}, pos{0}, birth{0}, prev{0};
    float speed_factor = 1, size_factor = 1, spin = 0, angle = 0, random_key = 0;
    glm::vec3 colour{255, 255, 255};
    float jitter_timer = 0;
};

struct Transform {                   // an effect's frame: point p lies at position + basis * (p * scale)
    glm::vec3 position{0};
    std::array<glm::vec3, 3> basis{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
    float scale = 1;
};

struct ParticleQuad {
    std::size_t texture = 0;
    std::array<glm::vec3, 4> c{};    // c0 (u0, v0), c1 (u1, v0), c2 (u1, v1), c3 (u0, v1)
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    float r = 1, g = 1, b = 1, a = 1;
    bool additive = false;
};

struct LayerState {
    std::vector<ParticleSlot> slots;
    std::size_t index = 0;
    float age = 0, timer = 0;
    glm::vec3 emit_dir{0, 1, 0}, tangent1{1, 0, 0}, tangent2{0, 0, 1}, spread_axis{0, 1, 0};
    bool started = false, stopped = false;

    static LayerState make(const EffectLayer& layer, std::size_t index);
    // Starts, emits and animates; appends one quad per living particle. Whether the layer
    // is still alive (emitting, or drew something this update).
    bool update(const EffectLayer& L, float dt, float emitter_age, const Transform& tr, glm::vec3 camera,
                std::uint32_t& rng, std::vector<ParticleQuad>& quads);
    void spawn_particle(const EffectLayer& L, ParticleSlot& p, std::uint32_t& rng) const;
};

struct Emitter {
    std::string name;
    std::vector<LayerState> layers;
    std::vector<EffectSound> sounds;   // removed from the front as they are played
    SharedEffect def;
    Transform tr;
    float base_scale = 1, age = 0, duration = 0;
    bool view_space = false, attached = false;
};

struct Streak {                      // a camera-facing line: bullet smoke, trails
    std::size_t texture = 0;
    glm::vec3 origin{0}, dir{0, 0, 1};
    float length = 0, tail_speed = 0, head_speed = 0, width = 0, growth = 0;
    float age = 0, remaining = 0, total = 0;
    float alpha = 1, r = 1, g = 1, b = 1, repeat = 1;
};

struct BallisticParticle {           // a shell casing, first-person view space
    glm::vec3 pos{0}, vel{0};
    float remaining = 0;
};

struct MuzzleFrame {                 // the first-person weapon's effect frame (axes may be scaled)
    std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
    glm::vec3 origin{0};
};

struct TrailState {                  // kept by the caller for each object that leaves a trail
    float elapsed = 0;
    glm::vec3 last{std::numeric_limits<float>::quiet_NaN()};
};

struct FxSoundRequest {
    std::string wav;
    std::optional<glm::vec3> at;     // none: played without position
};

struct CameraShake {
    bool active = false;
    float amplitude = 0, frequency = 0, phase = 0, duration = 0, elapsed = 0;
};

struct ParticleDrawLists {
    std::vector<gfx::ParticleBatch> world, view;
};

// ---- Pure helpers -------------------------------------------------------------------------

// One step of the shared xorshift; a draw in [0, 1) and a signed one in [-1, 1).
float draw(std::uint32_t& rng);
float signed_draw(std::uint32_t& rng);
// A table's value at life fraction x; a time list shorter than the values is ignored.
float sample_curve(const std::optional<CurveTable>& table, float x, bool interpolate);
std::array<glm::vec3, 4> quad_to_world(const std::array<glm::vec3, 4>& c, const Transform& tr);
// One batch per (texture, additive) pair in first-use order, non-additive ones first;
// quads whose texture has no pixels are left out.
std::vector<gfx::ParticleBatch> build_batches(std::span<const ParticleQuad> quads,
                                              std::span<const std::optional<imagem::RgbaImage>> textures);
// The "hit"/"hole" column of a weapon class id, none for an unlisted one.
std::optional<std::size_t> impact_column(std::int64_t class_id);
// The three built-in textures, by index.
imagem::RgbaImage builtin_texture(std::size_t index);

// ---- The system ---------------------------------------------------------------------------

class Effects {
public:
    // Keeps the cache folder; the loader starts with `start_loader`.
    static Effects create(std::filesystem::path cache_dir);
    // Starts the loader thread once (the first match does): a run that never plays asks
    // the content service for nothing.
    void start_loader();
    // Installs a catalogue without a loader (tests, benchmarks); textures with pixels given.
    void install(LoadedEffects loaded);
    void install_texture(std::size_t index, imagem::RgbaImage pixels);

    // Takes what the loader delivered; never blocks.
    void poll_loader();
    void request_texture(std::size_t index);
    // Requests the textures of a named effect without spawning it.
    void prepare(std::string_view name);
    // Starts a named effect; nothing before the catalogue, for an unknown name or past the
    // emitter limit (40, or 96 with priority).
    void spawn(std::string_view name, glm::vec3 pos, std::optional<glm::vec3> dir, float scale, float duration,
               bool priority, bool view_space, bool attached);
    // Ages everything by dt and gives this frame's world and first-person batches.
    ParticleDrawLists update(float dt, glm::vec3 camera);

    // Weapon effects.
    std::optional<WeaponFx> weapon_effects(std::int64_t item, std::string_view class_name) const;
    // The hit effect and bullet hole of one impact by weapon kind and struck terrain.
    void spawn_impact(glm::vec3 point, glm::vec3 normal, std::int64_t class_id, bool fallback_first,
                      std::uint8_t fallback_kind, std::int32_t terrain);
    void spawn_bullet_smoke(const lib::Json& tracer, glm::vec3 from, glm::vec3 to);
    void spawn_ballistic_particle(glm::vec3 view_point);
    void add_trail_point(TrailState& trail, glm::vec3 p, float dt);
    void prepare_weapon_effects();

    // Drops what belongs to the match that ended; the catalogue, textures, option switches
    // and the cache folder stay.
    void clear_match();

    // The effects' textures by index, for the renderer (absent: not arrived).
    std::span<const std::optional<imagem::RgbaImage>> textures() const { return tex_pixels; }
    bool catalogue_loaded() const { return loaded.has_value(); }
    // Textures asked of the loader whose pixels have not arrived (a failed one stays here).
    std::size_t textures_pending() const;
    // The load's error text once the definitions arrived without a catalogue.
    const std::optional<std::string>& catalogue_error() const { return load_error; }
    const std::optional<LoadedEffects>& catalogue() const { return loaded; }
    std::size_t emitter_count() const { return emitters.size(); }
    std::size_t streak_count() const { return streaks.size(); }
    std::size_t casing_count() const { return ballistic.size(); }
    const std::vector<Emitter>& live_emitters() const { return emitters; }
    const std::vector<Streak>& live_streaks() const { return streaks; }
    const std::vector<BallisticParticle>& live_casings() const { return ballistic; }

    // Written by the frame tick.
    std::optional<MuzzleFrame> muzzle;
    std::optional<glm::vec3> laser_target;
    std::map<std::string, float, std::less<>> flash_times;   // shooter key -> timer seen last
    std::vector<FxSoundRequest> sound_requests;              // taken by the frame
    CameraShake shake;
    float last_own_health = 100;
    bool smoke_off = false, terrain_fx_off = false;
    std::optional<float> impact_distance;                    // the own shot's target distance
    std::uint32_t rng = 0x9e3779b9u;
    std::filesystem::path cache_dir;

private:
    Effects();
    bool update_emitter(Emitter& e, float dt, glm::vec3 camera, std::vector<ParticleQuad>& world,
                        std::vector<ParticleQuad>& view);
    void streak_quad(const Streak& s, glm::vec3 camera, std::vector<ParticleQuad>& out) const;
    std::optional<Emitter> make_emitter(const SharedEffect& def, glm::vec3 pos, std::optional<glm::vec3> dir,
                                        float scale, float duration, bool view_space, bool attached);

    std::optional<lib::Canal<DefsResult>> defs_rx;
    std::optional<lib::Canal<FxTextureRequest>::Sender> tex_request_tx;
    std::optional<lib::Canal<FxTexturePixels>> tex_rx;
    std::optional<LoadedEffects> loaded;
    std::optional<std::string> load_error;
    std::vector<std::optional<imagem::RgbaImage>> tex_pixels;
    std::vector<bool> tex_requested;
    std::optional<Emitter> laser;
    std::vector<Emitter> emitters;
    std::vector<Streak> streaks;
    std::vector<BallisticParticle> ballistic;
    std::vector<ParticleQuad> world_quads, view_quads, scratch_quads;   // reused every frame
};

}  // namespace fx
