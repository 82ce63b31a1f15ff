// The textured half of the 2D layer: the `Canvas`, its image store and per-frame draw list,
// and the HUD state that lives from frame to frame; and the loaders that deliver its images.
//
// Images are known by name: a content path ("/static/v37/atlas/hud.png"), a name under the
// HUD folder ("oficial/T_HP.png"), or a made one ("gen:white", "gen:ring{n}", "ico:{control}",
// "mm:{map}"). Loader jobs run on one small process-wide pool of worker threads, fetch,
// decode to RGBA8 and send a `CanvasImage` on the canvas's channel; `Canvas::flush` uploads
// what arrived and draws the quads in push order, one renderer call per run of quads that
// share image and clip. A quad whose image has not arrived is not drawn; nothing waits.
//
// The `Canvas` is touched on the main thread only (GL in `take_arrived`, `flush` and
// `release_textures`); loader jobs hold sender clones and a shared content client, never
// the canvas.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "grafico/gfx.hpp"
#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}
namespace pintor {
class UiPainter;
}

namespace hud {

using Rgba = std::array<float, 4>;   // 0..1, multiplied with the texel

inline constexpr std::string_view HUD_FOLDER = "/static/game/hud/";
inline constexpr std::string_view HUD_ATLAS = "/static/v37/atlas/hud.png";
inline constexpr std::string_view GEN_WHITE = "gen:white";

// ---- Records --------------------------------------------------------------------------

// One image on the canvas's channel: RGBA8, rows top to bottom, width x height x 4 bytes.
struct CanvasImage {
    std::string name;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Where a map's minimap picture lies: pixels per metre and the picture point of the origin.
struct MinimapRecord {
    float ratio = 0, cx = 0, cy = 0;
    bool operator==(const MinimapRecord&) const = default;
};
struct MinimapInfo {            // one message on the minimap channel
    std::string map;
    MinimapRecord record;
};

// One draw-list entry. `quad` holds the corners (window pixels, top-left, top-right,
// bottom-right, bottom-left), the texture rectangle and the tint, as the renderer takes them.
struct CanvasQuad {
    std::string name;
    gfx::ImageQuad quad;
    std::optional<gfx::ClipRect> clip;   // scissor in window pixels
};

struct Rect {                   // x, y, w, h: a source rectangle in image pixels, or a screen one
    float x = 0, y = 0, w = 0, h = 0;
};

struct LoadedImage {            // an uploaded image: its renderer handle and size
    std::uint32_t handle = 0, width = 0, height = 0;
};

// One kill mark of the mark queues (its values are chosen by the kill-mark logic).
struct KillMark {
    std::vector<std::int32_t> steps;   // score increments shown one after another; may be empty
    std::int32_t kind = -1;            // announcer and mark index, 34 or 36 special, -1 none
    std::int32_t icon = -1;            // kill icon of the icon row
    std::int32_t count = 0;            // own kills the mark stands for
};
struct KillIcon {               // one icon of the kill-icon row (all animation values 0 at insertion)
    std::int32_t icon = 0, count = 0;
    float w = 0, h = 0, alpha = 0, x = 0, y = 0;
    std::uint8_t state = 0;
};

struct Attacker {               // a player who recently hurt the local player
    std::string id;
    float alpha = 255;          // 0..255
};
struct DamageDir {              // a recent damage direction
    float angle = 0;            // radians, world frame
    float alpha = 255;          // 0..255
};

// Heterogeneous lookups by string_view, so that the per-quad checks copy no name.
struct HashTexto {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using MapaImagens = std::unordered_map<std::string, LoadedImage, HashTexto, std::equal_to<>>;
using ConjuntoNomes = std::unordered_set<std::string, HashTexto, std::equal_to<>>;

// ---- The image pool -----------------------------------------------------------------------

// Threads and queue length of the process-wide image pool: a burst of requests (a kill
// feed full of new item icons, a shop page) waits in the queue instead of opening a thread
// and a connection per image.
inline constexpr std::size_t IMAGE_THREADS = 4;
inline constexpr std::size_t IMAGE_QUEUE = 256;
// The pool every canvas uses unless given another; started on first use, never stopped.
std::shared_ptr<lib::Oficina> image_pool();

// ---- The canvas -------------------------------------------------------------------------

class Canvas {
public:
    // An empty canvas fetching through a content client on `cache_dir` and the given pool.
    // The HUD asset loader is handed to the pool by the first `flush` (a canvas that never
    // draws fetches nothing) and offered again by each later flush while the pool's queue
    // is full.
    static Canvas create(std::filesystem::path cache_dir, std::shared_ptr<lib::Oficina> pool = image_pool());

    // ---- Image store ----
    // Starts a fetch of `path` (a content path) delivered under `name`, once per name for
    // the life of the canvas, failed or not. A fetch the full pool refuses is not recorded,
    // so the next call (the widget's next frame) asks again.
    void request_image(std::string_view name, std::string path);
    // The same for a name under the HUD folder, delivered under the name itself.
    void request_hud_image(std::string_view name);
    // Starts the minimap loader of a map once (its key in `requested` is "mm:{map}").
    void request_minimap(std::string_view map);
    // The stored size; otherwise requests the name as its own path and gives none.
    std::optional<std::pair<float, float>> image_size(std::string_view name);
    bool loaded(std::string_view name) const { return images.contains(name); }
    // "gen:ring{n}" for a ring `thickness` of its radius wide, n = round(clamp(t, 0.005,
    // 0.5) x 200) (NaN gives 0); makes the 128 x 128 image the first time (main thread, no
    // fetch) and sends it for the next flush.
    std::string ensure_ring(float thickness);

    // ---- Draw primitives: quads appended to the draw list, no clip ----
    // The whole image into (x, y, w, h); nothing while it is missing (no request).
    void push_image(std::string_view name, float x, float y, float w, float h, const Rgba& colour);
    // Loaded: a pixel sub-rectangle (`draw_image_part`) or the whole image. Missing:
    // requested with the name as its path, nothing drawn this frame.
    void draw_image(std::string_view name, const std::optional<Rect>& source, float x, float y, float w, float h,
                    const Rgba& colour);
    // A pixel sub-rectangle of a loaded image into (x, y, w, h); nothing while missing.
    void draw_image_part(std::string_view name, const Rect& source, float x, float y, float w, float h,
                         const Rgba& colour);
    // The whole image at the 1024 x 768 reference rectangle (x, y, w, h), mapped by
    // (x0 + x s, y s); nothing while missing (no request).
    void draw_image_scaled(std::string_view name, float x0, float s, float x, float y, float w, float h,
                           const Rgba& colour);
    // max(value, 0) in decimal with the digit images "oficial/{font}/ss_{d}.png", its last
    // xs.size() digits right-aligned on the reference x positions `xs`.
    void draw_digit_images(std::string_view font, float x0, float s, std::span<const float> xs, float y, float w,
                           float h, std::int64_t value, const Rgba& colour);
    // A pixel rectangle of the HUD atlas as a w x h quad centred at (cx, cy), turned by
    // `angle` radians (clockwise on screen); nothing while the atlas is missing.
    void draw_atlas_rotated(const Rect& source, float cx, float cy, float w, float h, float angle,
                            const Rgba& colour);
    // A "gen:white" triangle through three reference points (the third repeated as the
    // fourth corner); appended even before "gen:white" arrives (the flush skips it).
    void fill_triangle_scaled(float x0, float s, std::array<float, 2> p1, std::array<float, 2> p2,
                              std::array<float, 2> p3, const Rgba& colour);
    // Eight "gen:white" bands from `from` to `to`, left to right or top to bottom; each
    // band reaches half a pixel into the next.
    void fill_gradient(float x, float y, float w, float h, const Rgba& from, const Rgba& to, bool horizontal);
    // Four "gen:white" sides inside (x, y, w, h): top, bottom, left, right.
    void stroke_rect(float x, float y, float w, float h, float thickness, const Rgba& colour);

    // ---- Frame ----
    // Uploads the image `name` now when it has arrived (every other one waits for the flush),
    // so that what this frame lays out after the call finds it: an image laid out before its
    // upload would show from the next frame only.
    void take_arrived(gfx::Renderer& r, std::string_view name);
    // Uploads every image that arrived, however many (linear, clamped; a name delivered
    // again replaces its texture, and the old one is deleted); stores the minimap records
    // that arrived, then draws and empties the draw list: one
    // `Renderer::draw_image_quads` per run of neighbouring quads with byte-equal names and
    // equal clips (a NaN clip never equals); runs of missing images vanish. Never waits.
    void flush(gfx::Renderer& r, std::uint32_t width, std::uint32_t height);
    // Deletes this canvas's textures when `r` is the renderer they were made in (a new
    // context took them with the old one otherwise); the image map is emptied either way.
    void release_textures(gfx::Renderer& r);
    // Whether this canvas's textures live in `r` (or it holds none yet).
    bool drawn_with(const gfx::Renderer& r) const;
    // A canvas with the HUD state of a new match that keeps this one's images: their
    // textures, requests, loaders and minimap records (a match world arrived on the same
    // renderer, and the loading picture must not blink off). This one is left empty.
    Canvas keep_images();

    // ---- Damage directions ----
    // Cleared: empties the list. Otherwise fades every entry by 100 dt, drops the spent ones
    // and draws the rest as atlas arrows around the centre, turned towards their source
    // relative to the view `yaw`.
    void draw_damage_indicators(float width, float height, float yaw, bool cleared, float dt);

    // ---- Attackers ----
    // Moves `id` to the end of `attackers` at alpha 255.
    void mark_attacker(std::string_view id);
    // With `clear` empties the list; otherwise alpha -= 100 dt, and entries no longer above
    // 0 are removed in order.
    void fade_attackers(bool clear, float dt);

    // ---- Image delivery ----
    lib::Canal<CanvasImage> image_rx;
    lib::Canal<CanvasImage>::Sender image_tx;
    lib::Canal<MinimapInfo> minimap_rx;
    lib::Canal<MinimapInfo>::Sender minimap_tx;
    std::filesystem::path cache_dir;               // the content settings of the loaders
    ConjuntoNomes requested;                       // names fetched or made; never shrinks
    MapaImagens images;                            // filled by `flush` only
    std::map<std::string, MinimapRecord, std::less<>> minimap_info;   // by map code

    // ---- Draw list (one frame) ----
    std::vector<CanvasQuad> quads;

    // ---- Kill marks (queued by the kill-mark logic, animated by the HUD) ----
    std::deque<KillMark> pending_marks;
    std::deque<KillMark> shown_marks;
    std::vector<KillIcon> kill_icons;              // at most 9, newest last
    std::optional<KillMark> current_mark;
    std::uint64_t steps_shown = 0, settled_count = 0;
    float mark_alpha = 0, mark_scale = 0, mark_timer = 0;
    float glow_alpha = 0, glow_w = 0, glow_h = 0, glow_x = 0, glow_y = 0;
    float step_timer = 0;
    bool mark_slot_free = true, icon_slot_free = true;

    // ---- Damage and attackers ----
    std::vector<DamageDir> damage_dirs;            // the newest 4, appended by the overlay
    std::vector<Attacker> attackers;

    // ---- HUD timers and option copies (written by the frame and the HUD) ----
    lib::Instante last_frame;                      // previous HUD frame; creation at first
    std::optional<lib::Instante> hud_start;        // first HUD frame of the match
    lib::Instante created;
    std::uint32_t countdown_shown = 0;
    Rect minimap_rect;
    std::map<std::string, float, std::less<>> minimap_reveals;   // player -> seconds left
    std::int64_t crosshair = 0;                    // the "crosshair" option
    float hit_marker = 0;                          // 26 on a landed hit, lowered by the HUD
    float last_health = 100, damage_flash = 0, since_damage = 9;
    bool hit_effect = false;                       // the "hitEffect" option
    bool minimap = false;                          // the fixed-minimap option

private:
    Canvas() = default;
    void install(gfx::Renderer& r, CanvasImage img);
    void offer_asset_loader();
    bool submit(lib::Oficina::Tarefa job);

    std::shared_ptr<lib::Oficina> pool_;
    std::shared_ptr<content::ContentClient> client_;   // shared by this canvas's jobs
    bool assets_offered_ = false;
    std::uint64_t renderer_serial_ = 0;            // of the renderer holding `images`
    std::deque<CanvasImage> arrived_;              // taken from the channel ahead of this frame's flush
    std::vector<CanvasQuad> drawing_;              // the list being drawn (capacity kept)
    std::vector<gfx::ImageQuad> run_;              // scratch of one run
};

// ---- Loaders (jobs of the image pool) -----------------------------------------------------
// Each owns its sender clones and names and shares the canvas's content client; a failed
// fetch or decode sends nothing and logs nothing, and a send after the canvas is gone is
// dropped. They stop early once their canvas is gone.

using ImageSender = lib::Canal<CanvasImage>::Sender;
using MinimapSender = lib::Canal<MinimapInfo>::Sender;

// The HUD image set, 101 names in the loader's order (a leading "/" marks a content path,
// any other name lies under the HUD folder).
std::vector<std::string> hud_image_set();
// "gen:white" (1 x 1), then the 128 x 128 "gen:bg", "gen:glow", "gen:disc", "gen:soft".
std::vector<CanvasImage> generated_textures();
// The fetch path of a HUD image-set name.
std::string hud_path(std::string_view name);

// The HUD asset loader: generated textures, control icons, the nick palette, then the HUD
// image set in order ("oficial/infinite.png" made white, "oficial/mm_red.png" derived from
// and sent before "oficial/mm_ally.png").
void load_hud_assets(const ImageSender& tx, content::ContentClient& client);
// One content path (it must begin with "/"), sent under `name`.
void fetch_requested_image(const ImageSender& tx, content::ContentClient& client, const std::string& path,
                           std::string name);
// One name under the HUD folder, sent under the name.
void fetch_hud_image(const ImageSender& tx, content::ContentClient& client, std::string name);
// "minimap/minfo.json" under the HUD folder, the map's picture, then its `MinimapInfo` and
// the picture as "mm:{map}"; nothing at all on any failure.
void load_minimap(const MinimapSender& mtx, const ImageSender& tx, content::ContentClient& client,
                  const std::string& map);

// ---- In-match widgets (hud_desenho.cpp) --------------------------------------------------

// One kill-feed row as the HUD draws it, oldest at the top.
struct KillFeedRow {
    std::string killer, victim, tag;
    std::int64_t item = 0;                   // weapon item id; 0 or less: a ">" in its place
    std::int32_t killer_team = 0, victim_team = 0;   // 0 red, otherwise blue
    bool head_shot = false;
    bool highlight = false;                  // the local player killed or died
};

// Minimap points, on the ground plane in world metres; headings in radians (0 faces -z).
struct MinimapAlly {
    float x = 0, z = 0, heading = 0;
    bool dead = false;
};
struct MinimapEnemy {
    std::string name;
    float x = 0, z = 0, heading = 0;
    bool revealed = false;                   // gave itself away this frame (a shot)
};
struct MinimapLabel {
    std::string text;
    float x = 0, z = 0;
    bool red = false;
};
struct MinimapBlock {
    std::vector<MinimapAlly> allies;
    std::vector<MinimapEnemy> enemies;
    std::vector<MinimapLabel> labels;
    std::string map;                         // key in the manifest; the picture is "mm:{map}"
    float x = 0, z = 0, yaw = 0;             // the local player
    bool dead = false;
};

// What the main HUD shows this frame, filled by the overlay just before `draw_hud`.
struct HudInfo {
    std::optional<MinimapBlock> minimap;     // none: no minimap at all
    std::vector<KillFeedRow> kill_feed;
    std::optional<std::int64_t> time_left;   // none: the clock counts up from the HUD start
    bool bomb_planted = false;
    float bomb_seconds = 0;
    std::string weapon_name;
    std::int64_t red_score = 0, blue_score = 0;
    std::int64_t round = 0;                  // 0 or less: the infinity sign
    bool show_ammo = false;
    std::uint32_t magazine = 0, reserve = 0;
    float health = 100, max_health = 100;
    std::uint32_t kills = 0, deaths = 0, assists = 0;
    std::int32_t own_team = 0;               // 1 blue, otherwise red
    bool plant_possible = false;
    bool round_prefix = false;
};

// The window point of a world point on the minimap whose picture record is `rec`: own
// position (px, pz), rotation `theta`, centre (cx, cy) and zoom `k` window pixels per picture pixel.
std::array<float, 2> minimap_point(const MinimapRecord& rec, float px, float pz, float theta, float k,
                                   std::array<float, 2> centre, float x, float z);

// A planted bomb's fuse as the status bar shows it: "ss:cc" (seconds and hundredths) below a
// minute, else "mm:ss:cc"; below 0, and NaN, read as 0.
std::string fuse_text(float seconds);
// The touch-aware HUD scale: the display scale, at least height / 411 when KV_TOQUE is set.
float hud_scale(float height);
// Blood flash, health panel and counters, the minimap, ammunition panel, weapon name and
// helmet, the match status bar, the kill feed, the hit marker, then the kill marks; on a
// 1024 x 768 layout scaled to the window (the kill feed hangs from the right edge).
void draw_hud(Canvas& canvas, pintor::UiPainter& painter, const HudInfo& info);
// A slanted score panel of gradient cells: red (stripe on its slanted right edge) or blue.
void draw_shaded_box(pintor::UiPainter& painter, float x, float y, float w, float h, bool red);
// The crosshair in the canvas's style, its arms opened by `spread` degrees; red over an enemy.
void draw_crosshair(const Canvas& canvas, pintor::UiPainter& painter, float spread, float length,
                    bool enemy_under_aim, bool throwing);
// The scope picture "{scope}.png" over the window (fetched once, mirrored into a 4:3 area,
// side bands stretched), plus the reticle of the scope kinds that have one.
void draw_scope_overlay(Canvas& canvas, float width, float height, std::string_view scope, std::int32_t kind);
// A disc, an arrow and the distance on a ring around the centre per (angle, metres); 16 at most.
void draw_grenade_markers(Canvas& canvas, pintor::UiPainter& painter,
                          std::span<const std::pair<float, float>> targets);
// The panel, the two lines, the title and the progress bar of the wait before a respawn.
void draw_respawn_screen(Canvas& canvas, pintor::UiPainter& painter, float progress, std::uint32_t seconds,
                         std::string_view key);
// The last three seconds before a mission: a zooming digit over a darkened screen. The sound
// to play when the number changes, and the announcer once when the countdown ends.
std::optional<std::string> draw_mission_countdown(Canvas& canvas, pintor::UiPainter& painter,
                                                  std::uint32_t seconds_left);

// ---- Kill-feed lines and kill marks (hud_abates.cpp) --------------------------------------

// A kill-feed line read back: killer "  >  " victim ["  (" tag ")"] ["  @" number].
struct KillLine {
    std::string killer, victim, tag;   // the tag without its trailing ")"
    bool head_shot = false;            // the tag is exactly "HS"
    std::int64_t number = 0;           // the weapon's item number; 0 when absent or invalid
};
// None when the text (cut before its "  @") has no "  >  ".
std::optional<KillLine> parse_kill_line(std::string_view text);

// One line of a kill feed, borrowed from the online or the offline ring.
struct FeedEntry {
    std::string_view text;
    lib::Instante when{};
};

// Kill streaks per name for the whole run; only the kill-mark logic touches it.
struct KillTracker {
    std::map<std::string, std::uint32_t, std::less<>> kill_streaks;   // capped at 4
    std::set<std::string, std::less<>> headshot_chain, knife_chain;   // last kill was one
    std::optional<lib::Instante> last_scan;                          // newest line handled
};

// The own kills of one call.
struct KillBatch {
    std::optional<std::string> special;    // "GUNNER" or "BOMB_SHOT"
    bool revenge = false;
    std::uint32_t streak = 0;              // the first kill's streak before it, 0..4
    std::uint32_t count = 0;
    std::uint8_t weapon_kind = 1;          // the slot category, 3 for a knife kill
    bool head_shot = false, headshot_chain = false, knife_chain = false, stopper = false;
    bool grenade = false;                  // of the first kill
    bool piercing = false, mass_kill = false;
};

// "/static/game/hud/snd/{name}.wav" of an announcer kind 0..8; empty for any other.
std::string announcer_sound(std::int32_t kind);
// Reads the lines newer than the last call (none on the first call: it only starts the
// scan), follows the streaks, and queues the marks of the own kills of enemies. Own names:
// "Você", the own nickname, the account's. The announcer sound, when one is due.
std::vector<std::string> update_kill_marks(KillTracker& tracker, Canvas& canvas, std::span<const FeedEntry> feed,
                                           std::span<const std::string> own_names, std::uint8_t slot, bool melee,
                                           bool dead, const std::function<bool(std::string_view)>& is_enemy);
// Queues the special mark (if any) and the main mark of a batch; the sound to play.
std::optional<std::string> push_kill_mark(Canvas& canvas, const KillBatch& batch);

// ---- Nick palette (process-wide) ------------------------------------------------------

// Largest palette file read and entries kept.
inline constexpr std::size_t PALETTE_MAX_BYTES = 64u << 10;
inline constexpr std::size_t PALETTE_MAX_COLOURS = 1024;
// "#RRGGBB" (any number of leading "#", an optional "+", at most 32 bits of hexadecimal)
// as opaque red, green, blue; none when invalid.
std::optional<Rgba> parse_palette_colour(std::string_view text);
// A palette file: a JSON array of strings, each a colour (an invalid one opaque white).
std::expected<std::vector<Rgba>, std::string> parse_nick_palette(std::span<const std::uint8_t> bytes);
// Stores the palette when none is stored yet; false (and nothing changed) otherwise.
bool set_nick_palette(std::vector<Rgba> colours);
// The stored palette, or nullptr before any.
const std::vector<Rgba>* nick_palette();

// The animated colour of a nickname effect at `t_ms` milliseconds: the code's low bytes are
// mode (1 static, 2 pulse, 3 blink, 4 ping-pong, 5 rainbow), two palette entries and a speed
// byte (eighths; 0 is 1.0). None for an unknown mode or a palette entry that is missing.
std::optional<Rgba> nick_color(std::uint64_t effect, double t_ms);

// A nickname's outline record: written back with the glow colour an effect or a gold star gives.
struct NickOutline {
    bool enabled = false;
    Rgba colour{0, 0, 0, 1};
};
// One nickname at (x, y), `size` pixels, into the painter's glyphs: an optional star (1
// light blue, 2 gold) one pixel-shadowed below, the palette colour of `palette` (1 or more)
// or `base`, then the effect's glow (four diagonal copies), a gold star's glow, or the
// enabled outline (eight copies) under the name. Returns (star + name width, name height).
std::pair<float, float> draw_nick(pintor::UiPainter& painter, std::string_view text, float x, float y, float size,
                                  std::int64_t palette, std::uint64_t effect, std::uint64_t star, const Rgba& base,
                                  NickOutline& outline);

// ---- Minimap manifest -----------------------------------------------------------------

inline constexpr std::size_t MINFO_MAX_BYTES = 1u << 20;
struct MinimapEntry {
    std::string picture;        // "/static/game/hud/minimap/{picture}.png"
    MinimapRecord record;       // ratio = baked / max(scale, 0.001)
};
// The entry of `map` in a minfo.json; an error when the file is no JSON object, the map is
// missing or no object, "imgs" is no non-empty array starting with a string, or that
// picture name is not a plain file name (letters, digits, "_", "-", "."; no "..").
std::expected<MinimapEntry, std::string> parse_minimap_entry(std::span<const std::uint8_t> bytes,
                                                             std::string_view map);

}  // namespace hud
