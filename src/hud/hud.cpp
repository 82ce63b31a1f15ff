// The canvas: image store, draw primitives, flush, attackers.
#include "hud/hud.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "entrada/toque.hpp"
#include "rede/content.hpp"

namespace hud {
namespace {

// Collects textured quads during a frame and draws them in one pass, while pool jobs deliver the
// images by name. A request function hands a job to the pool and records the name; the job sends
// its image over a channel; flush uploads what came and then draws the quads in push order. The
// draw functions only append to the list, and most of them need the image loaded already, since
// they read its size or skip a missing name. The texture handles belong to one renderer,
// identified by its serial, and keep_images carries them to the canvas of the next match.
constexpr std::uint32_t kRingSide = 128;

// Two absent clips are equal; an absent and a present one are not.
bool same_clip(const std::optional<gfx::ClipRect>& a, const std::optional<gfx::ClipRect>& b) {
    if (!a || !b) return !a && !b;
    return a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h;
}

// The corners run clockwise from the top left. Callers with other shapes pass a zero rectangle and
// overwrite the corners, using this only for the name, texture rectangle and colour.
CanvasQuad axis_quad(std::string_view name, float x, float y, float w, float h, float u0, float v0, float u1,
                     float v1, const Rgba& c) {
    CanvasQuad q;
    q.name = name;
    q.quad.corners = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    q.quad.u_min = u0;
    q.quad.v_min = v0;
    q.quad.u_max = u1;
    q.quad.v_max = v1;
    q.quad.r = c[0];
    q.quad.g = c[1];
    q.quad.b = c[2];
    q.quad.a = c[3];
    return q;
}

// round(clamp(t, 0.005, 0.5) x 200) as an unsigned count; NaN gives 0.
std::uint32_t ring_steps(float t) {
    // A thickness of 0.1 gives 20, 0.001 is raised to 0.005 and gives 1, and 0.9 is lowered to 0.5
    // and gives 100. NaN passes through the clamp and fails the test below.
    const float n = std::round(std::clamp(t, 0.005f, 0.5f) * 200.0f);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

}  // namespace

std::shared_ptr<lib::Oficina> image_pool() {
    // Never destroyed: at exit its idle workers stay parked instead of racing the static
    // destructors of the libraries a running fetch uses.
    static auto* const pool = new std::shared_ptr<lib::Oficina>(
        std::make_shared<lib::Oficina>(IMAGE_THREADS, IMAGE_QUEUE));
    return *pool;
}

// ---- Creation -----------------------------------------------------------------------------

Canvas Canvas::create(std::filesystem::path cache_dir, std::shared_ptr<lib::Oficina> pool) {
    Canvas c;
    c.image_tx = c.image_rx.sender();
    c.minimap_tx = c.minimap_rx.sender();
    // The client has to be made before the next statement moves cache_dir away.
    c.client_ = std::make_shared<content::ContentClient>(content::ContentClient::new_client(cache_dir));
    c.cache_dir = std::move(cache_dir);
    c.pool_ = std::move(pool);
    c.created = c.last_frame = lib::relogio()->agora();
    return c;
}

// False when there is no pool or the pool refuses the job. Callers record a request only on true,
// which is what lets a refused one be tried again.
bool Canvas::submit(lib::Oficina::Tarefa job) { return pool_ && pool_->enviar(std::move(job)); }

void Canvas::offer_asset_loader() {
    if (assets_offered_) return;
    // The job captures copies of the sender and the shared client, not the canvas, which may be
    // moved or destroyed while the job runs.
    assets_offered_ = submit([tx = image_tx, client = client_] { load_hud_assets(tx, *client); });
}

// ---- Image store ----------------------------------------------------------------------------

void Canvas::request_image(std::string_view name, std::string path) {
    if (requested.contains(name)) return;
    // The name is copied into the job because the caller's view may be gone by the time a worker
    // runs it.
    if (!submit([tx = image_tx, client = client_, path = std::move(path), n = std::string(name)]() mutable {
            fetch_requested_image(tx, *client, path, std::move(n));
        }))
        return;
    // Recorded only after the pool accepted the job; recording first would block the retry of a
    // refused fetch for good.
    requested.emplace(name);
}

void Canvas::request_hud_image(std::string_view name) {
    // Shares the set with request_image, so a name asked for through either function is fetched
    // once.
    if (requested.contains(name)) return;
    if (!submit([tx = image_tx, client = client_, n = std::string(name)]() mutable {
            fetch_hud_image(tx, *client, std::move(n));
        }))
        return;
    requested.emplace(name);
}

void Canvas::request_minimap(std::string_view map) {
    std::string key = fmt::format("mm:{}", map);
    if (requested.contains(key)) return;
    if (!submit([mtx = minimap_tx, tx = image_tx, client = client_, m = std::string(map)] {
            load_minimap(mtx, tx, *client, m);
        }))
        return;
    requested.insert(std::move(key));
}

std::optional<std::pair<float, float>> Canvas::image_size(std::string_view name) {
    if (auto it = images.find(name); it != images.end())
        return std::pair{static_cast<float>(it->second.width), static_cast<float>(it->second.height)};
    // The name doubles as the fetch path, so this suits names that are content paths. The size is
    // available once a flush or take_arrived has uploaded the image.
    request_image(name, std::string(name));
    return std::nullopt;
}

std::string Canvas::ensure_ring(float thickness) {
    const std::uint32_t n = ring_steps(thickness);
    // The name comes from the rounded step, so nearby thicknesses share one image: 0.1 and 0.101
    // both give "gen:ring20".
    std::string name = fmt::format("gen:ring{}", n);
    // The insertion succeeds only the first time, so the ring is made once. It travels through the
    // image channel like a fetched picture and is uploaded with them.
    if (requested.insert(name).second)
        image_tx.send({name, kRingSide, kRingSide, toque::ring_image(kRingSide, static_cast<float>(n) / 200.0f)});
    return name;
}

// ---- Draw primitives -----------------------------------------------------------------------

void Canvas::push_image(std::string_view name, float x, float y, float w, float h, const Rgba& colour) {
    if (!images.contains(name)) return;
    quads.push_back(axis_quad(name, x, y, w, h, 0, 0, 1, 1, colour));
}

void Canvas::draw_image(std::string_view name, const std::optional<Rect>& source, float x, float y, float w,
                        float h, const Rgba& colour) {
    if (!images.contains(name)) {
        request_image(name, std::string(name));
        return;
    }
    if (source) draw_image_part(name, *source, x, y, w, h, colour);
    else push_image(name, x, y, w, h, colour);
}

void Canvas::draw_image_part(std::string_view name, const Rect& source, float x, float y, float w, float h,
                             const Rgba& colour) {
    auto it = images.find(name);
    if (it == images.end()) return;
    // Pixel coordinates become fractions of the uploaded size: x 64 and width 32 in an image 256
    // wide span 0.25 to 0.375. The source is not clamped to the image.
    const float iw = static_cast<float>(it->second.width), ih = static_cast<float>(it->second.height);
    quads.push_back(axis_quad(name, x, y, w, h, source.x / iw, source.y / ih, (source.x + source.w) / iw,
                              (source.y + source.h) / ih, colour));
}

void Canvas::draw_image_scaled(std::string_view name, float x0, float s, float x, float y, float w, float h,
                               const Rgba& colour) {
    if (!images.contains(name)) return;
    quads.push_back(axis_quad(name, x0 + x * s, y * s, w * s, h * s, 0, 0, 1, 1, colour));
}

void Canvas::draw_digit_images(std::string_view font, float x0, float s, std::span<const float> xs, float y, float w,
                               float h, std::int64_t value, const Rgba& colour) {
    // A negative value is shown as 0, so no minus sign reaches the image names.
    const std::string digits = std::to_string(std::max<std::int64_t>(value, 0));
    const std::size_t n = xs.size();
    // With three positions, 1234 shows "234" and 7 takes only the last position, without leading
    // zeros. With no positions nothing is drawn.
    const std::size_t k = std::min(digits.size(), n);
    const std::string_view shown = std::string_view(digits).substr(digits.size() - k);
    for (std::size_t j = 0; j < k; ++j)
        draw_image_scaled(fmt::format("oficial/{}/ss_{}.png", font, shown[j]), x0, s, xs[n - k + j], y, w, h,
                          colour);
}

void Canvas::draw_atlas_rotated(const Rect& source, float cx, float cy, float w, float h, float angle,
                                const Rgba& colour) {
    auto it = images.find(HUD_ATLAS);
    if (it == images.end()) return;
    const float iw = static_cast<float>(it->second.width), ih = static_cast<float>(it->second.height);
    // The corners are placeholders until the loop below sets them; only the texture rectangle and
    // the colour matter here.
    CanvasQuad q = axis_quad(HUD_ATLAS, 0, 0, 0, 0, source.x / iw, source.y / ih, (source.x + source.w) / iw,
                             (source.y + source.h) / ih, colour);
    const float c = std::cos(angle), sn = std::sin(angle);
    // Corners relative to the centre, in the order axis_quad uses, so each keeps its texture
    // corner through the turn.
    const std::array<std::array<float, 2>, 4> local{{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}};
    for (std::size_t i = 0; i < 4; ++i)
        q.quad.corners[i] = {cx + local[i][0] * c - local[i][1] * sn, cy + local[i][0] * sn + local[i][1] * c};
    quads.push_back(std::move(q));
}

void Canvas::fill_triangle_scaled(float x0, float s, std::array<float, 2> p1, std::array<float, 2> p2,
                                  std::array<float, 2> p3, const Rgba& colour) {
    CanvasQuad q = axis_quad(GEN_WHITE, 0, 0, 0, 0, 0, 0, 1, 1, colour);
    // The offset x0 applies to x only, as in draw_image_scaled.
    const auto map = [&](std::array<float, 2> p) { return std::array<float, 2>{x0 + p[0] * s, p[1] * s}; };
    // The renderer takes four corners, so repeating the third collapses one half of the quad to
    // nothing.
    q.quad.corners = {map(p1), map(p2), map(p3), map(p3)};
    quads.push_back(std::move(q));
}

void Canvas::fill_gradient(float x, float y, float w, float h, const Rgba& from, const Rgba& to, bool horizontal) {
    for (int i = 0; i < 8; ++i) {
        // Each band takes the colour at its middle: 1/16 for the first and 15/16 for the last, so
        // neither end colour appears unmixed.
        const float u = (static_cast<float>(i) + 0.5f) / 8;
        Rgba c;
        for (std::size_t k = 0; k < 4; ++k) c[k] = from[k] + (to[k] - from[k]) * u;
        const float fi = static_cast<float>(i);
        // The extra half pixel covers the seams that fractional band edges would leave.
        if (horizontal) quads.push_back(axis_quad(GEN_WHITE, x + fi * w / 8, y, w / 8 + 0.5f, h, 0, 0, 1, 1, c));
        else quads.push_back(axis_quad(GEN_WHITE, x, y + fi * h / 8, w, h / 8 + 0.5f, 0, 0, 1, 1, c));
    }
}

void Canvas::stroke_rect(float x, float y, float w, float h, float t, const Rgba& colour) {
    quads.push_back(axis_quad(GEN_WHITE, x, y, w, t, 0, 0, 1, 1, colour));
    quads.push_back(axis_quad(GEN_WHITE, x, y + h - t, w, t, 0, 0, 1, 1, colour));
    // The left and right sides start below the top one and stop above the bottom one, so no corner
    // is painted twice, which would show with a translucent colour. For h 100 and t 2 they are 96
    // high.
    quads.push_back(axis_quad(GEN_WHITE, x, y + t, t, h - 2 * t, 0, 0, 1, 1, colour));
    quads.push_back(axis_quad(GEN_WHITE, x + w - t, y + t, t, h - 2 * t, 0, 0, 1, 1, colour));
}

// ---- Frame ----------------------------------------------------------------------------------

void Canvas::install(gfx::Renderer& r, CanvasImage img) {
    // One serial stands for the whole map, so images of another renderer must be dropped with
    // release_textures before anything is installed in a new one.
    renderer_serial_ = r.serial;
    const LoadedImage novo{r.register_ui_texture(img.width, img.height, img.pixels), img.width, img.height};
    auto [it, inserted] = images.try_emplace(std::move(img.name), novo);
    if (!inserted) {
        // A repeated name replaces the texture; without this release the old one would stay in the
        // renderer with no handle left to free it.
        r.release_ui_texture(it->second.handle);
        it->second = novo;
    }
}

void Canvas::take_arrived(gfx::Renderer& r, std::string_view name) {
    while (auto img = image_rx.try_recv()) arrived_.push_back(std::move(*img));
    // In arrival order: a name delivered again ends on its latest image, as in the flush.
    const auto taken = std::stable_partition(arrived_.begin(), arrived_.end(),
                                             [&](const CanvasImage& img) { return img.name != name; });
    // The partition moved the matching images to the end. The others stay in arrived_ for the
    // flush, which must not find these again, hence the erase.
    for (auto it = taken; it != arrived_.end(); ++it) install(r, std::move(*it));
    arrived_.erase(taken, arrived_.end());
}

void Canvas::flush(gfx::Renderer& r, std::uint32_t width, std::uint32_t height) {
    offer_asset_loader();
    // The flat shapes (the loading screen's backdrop and bar among them) cannot wait for the
    // loader's turn in the pool: the first frame draws them. The loader's copy replaces it.
    if (!images.contains(GEN_WHITE)) install(r, {std::string(GEN_WHITE), 1, 1, {255, 255, 255, 255}});
    // Everything that came goes up now, however much: what arrives is drawn from this frame on.
    while (auto img = image_rx.try_recv()) arrived_.push_back(std::move(*img));
    // Images set aside by take_arrived stand before those just received, so the newest delivery of
    // a name is installed last and wins.
    for (CanvasImage& img : arrived_) install(r, std::move(img));
    arrived_.clear();
    while (auto m = minimap_rx.try_recv()) minimap_info.insert_or_assign(std::move(m->map), m->record);

    drawing_.clear();
    // Swapping leaves quads empty for the next frame while both vectors keep their capacity.
    std::swap(drawing_, quads);
    for (std::size_t i = 0; i < drawing_.size();) {
        const CanvasQuad& first = drawing_[i];
        // A run starts with its first quad already counted, so the loop advances even when a clip
        // does not equal itself. Quads named A, A, B, A make three runs: only neighbours merge,
        // because reordering would change what covers what.
        std::size_t end = i + 1;
        while (end < drawing_.size() && drawing_[end].name == first.name && same_clip(drawing_[end].clip, first.clip))
            ++end;
        // A missing image skips the whole run; its quads are not kept for a later frame.
        if (auto it = images.find(first.name); it != images.end()) {
            run_.clear();
            for (std::size_t k = i; k < end; ++k) run_.push_back(drawing_[k].quad);
            r.draw_image_quads(width, height, it->second.handle, run_, first.clip);
        }
        i = end;
    }
}

void Canvas::release_textures(gfx::Renderer& r) {
    // Handles of another renderer are not released here, since the same numbers may name different
    // textures in r.
    if (r.serial == renderer_serial_)
        for (const auto& [name, img] : images) r.release_ui_texture(img.handle);
    // requested keeps its names, so the request functions of this canvas do not fetch them again.
    images.clear();
}

// An empty map has no handles that could belong elsewhere, so it fits any renderer.
bool Canvas::drawn_with(const gfx::Renderer& r) const { return images.empty() || r.serial == renderer_serial_; }

Canvas Canvas::keep_images() {
    // Gives fresh timers, marks and draw list; the channels and client made here are replaced
    // below.
    Canvas c = create(cache_dir, pool_);
    // Both channel ends move together, so jobs already running, which hold clones of the old
    // sender, still deliver to the new canvas.
    c.image_rx = std::move(image_rx);
    c.image_tx = std::move(image_tx);
    c.minimap_rx = std::move(minimap_rx);
    c.minimap_tx = std::move(minimap_tx);
    // Goes along with the images and the channels: without it, loaded or pending names would be
    // fetched a second time.
    c.requested = std::move(requested);
    c.images = std::move(images);
    c.minimap_info = std::move(minimap_info);
    // Images already taken from the channel but not yet uploaded exist only here.
    c.arrived_ = std::move(arrived_);
    c.client_ = std::move(client_);
    c.assets_offered_ = assets_offered_;
    c.renderer_serial_ = renderer_serial_;
    return c;
}

// ---- Attackers ------------------------------------------------------------------------------

void Canvas::mark_attacker(std::string_view id) {
    // Removing the old entry first keeps one entry per id and restarts its fade.
    std::erase_if(attackers, [&](const Attacker& a) { return a.id == id; });
    attackers.push_back({std::string(id), 255});
}

void Canvas::fade_attackers(bool clear, float dt) {
    if (clear) {
        attackers.clear();
        return;
    }
    // With dt in seconds a fresh mark of 255 lasts 2.55 seconds.
    for (Attacker& a : attackers) a.alpha -= 100 * dt;
    // The negated test also removes an entry whose alpha became NaN, which would otherwise stay
    // for good.
    std::erase_if(attackers, [](const Attacker& a) { return !(a.alpha > 0); });
}

}  // namespace hud
