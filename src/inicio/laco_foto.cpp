// The photo run's timeline: a frame counter that stages the scene, then reads the drawn
// frame back, writes it as an image file and ends the run.
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "inicio/devmodes.hpp"
#include "inicio/laco.hpp"
#include "telas/telas.hpp"

namespace laco {
namespace {

// Counted frames of the timeline. The first four let the match settle.
constexpr std::uint32_t kStageFrame = 5;
constexpr std::uint32_t kGlassPlaceFrame = 6, kGlassShootFrame = 120;
constexpr std::uint32_t kDefaultSlotFrame = 5;
constexpr std::uint32_t kPosesFrame = 150;
constexpr std::uint32_t kImpactsFrame = 238;
constexpr std::uint32_t kFlashFrame = 239;
constexpr std::uint32_t kCaptureFrame = 240;
constexpr std::uint32_t kTimedAfter = 4;
// Most frames the timeline holds for the effects catalogue (about 10 s at 60 a second), and
// for the impacts' textures (the scene stands still meanwhile: only a texture that never
// comes meets this bound).
constexpr std::uint32_t kCatalogueHoldFrames = 600, kTextureHoldFrames = 600;
constexpr float kMuzzleFlash = 0.06f;
constexpr int kJpegQuality = 92;
constexpr int kNoPhotoStatus = 1;

bool is_jpeg_name(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpg" || ext == ".jpeg";
}

// FNV-1a, 64 bits: a short stand-in for a row of pixels in a log line.
std::uint64_t digest(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// KV_FOTO_TESTE: what a test needs to judge the photo without the window: the window's top
// row read on its own (not through the photo's row flip), and what the 3D pass had to draw.
void log_for_tests(LoopState& s, gfx::Renderer& r, std::uint32_t w, std::uint32_t h) {
    if (!lib::env::is_set("KV_FOTO_TESTE") || w == 0 || h == 0) return;
    std::vector<std::uint8_t> row(std::size_t{w} * 4);
    r.gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    r.gl.ReadPixels(0, static_cast<std::int32_t>(h - 1), static_cast<std::int32_t>(w), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    row.data());
    lib::log(fmt::format("foto topo: {:016x}", digest(row)));
    const auto first_person = s.app.first_person_layer(w, h);
    lib::log(fmt::format("foto cena: {} instancias, {} na primeira pessoa", s.app.instance_list().size(),
                    first_person ? first_person->instances.size() : 0));
    const fx::Effects& e = s.app.effects;
    lib::log(fmt::format("foto efeitos: {} emissores, {} riscos, catalogo {}, {} texturas a caminho", e.emitter_count(),
                         e.streak_count(), e.catalogue_loaded() ? "sim" : "nao", e.textures_pending()));
    // A template screen still waiting for what it draws shows only "Carregando...".
    if (s.app.template_screens_up())
        lib::log(fmt::format("foto gui: {}", s.app.screens->waiting ? "esperando" : "pronta"));
}

void capture(LoopState& s, gfx::Renderer& r, std::uint32_t w, std::uint32_t h, plat::Controle& c) {
    log_for_tests(s, r, w, h);
    const imagem::RgbaImage image = r.read_pixels(w, h);
    if (auto written = write_photo(*s.photo, image); written) {
        lib::log(fmt::format("foto salva: {} ({}x{}, {} desenhos)", *s.photo, w, h, r.draw_calls));
    } else {
        lib::log(fmt::format("foto NAO salva: {}: {}", *s.photo, written.error()));
    }
    if (s.auto_play) {
        const std::size_t hosted = s.app.match ? s.app.match->hosted_bots.size() : 0;
        lib::log(fmt::format("online: {} jogadores/bots na tela, {} bots simulados aqui",
                             s.app.count_flagged_remote_players(), hosted));
    }
    lib::log(cpu_line(s.cpu_ms, s.timed_frames));
    c.sair = true;
}

}  // namespace

std::optional<std::uint32_t> click_frame() {
    auto text = lib::env::get("KV_CLIQUE");
    return text ? lib::parse_u32(*text) : std::nullopt;
}

std::expected<void, std::string> write_photo(const std::filesystem::path& path, const imagem::RgbaImage& image) {
    auto bytes = is_jpeg_name(path) ? imagem::encode_jpeg(image, kJpegQuality) : imagem::encode_png(image);
    if (!bytes) return std::unexpected(bytes.error());
    return lib::write_file_atomic(path, *bytes);
}

std::string cpu_line(float cpu_ms, std::uint32_t frames) {
    return fmt::format("CPU por quadro (logica + bots + envio do desenho): {:.2f} ms em media ({} quadros)",
                       cpu_ms / static_cast<float>(std::max<std::uint32_t>(frames, 1)), frames);
}

void photo_step(LoopState& s, gfx::Renderer& r, std::uint32_t w, std::uint32_t h, std::chrono::nanoseconds tick,
                plat::Controle& c) {
    app::App& a = s.app;
    s.scene_held = false;
    const bool has_world = a.match && a.match->world;
    if (has_world && s.photo && s.photo_frames > kTimedAfter) {
        s.cpu_ms += std::chrono::duration<float, std::milli>(tick).count();
        ++s.timed_frames;
    }
    // A match that cannot load never opens the gate: the run would wait for ever. It ends
    // now, saying why, with a status a batch run can see.
    if (s.photo && !s.start_screen && !a.load_error.empty()) {
        lib::log(fmt::format("foto NAO tirada: {}: {}", *s.photo, a.load_error));
        s.exit_status = kNoPhotoStatus;
        c.sair = true;
        return;
    }
    if (s.auto_play) devmodes::auto_play_step(a);
    // An online photo waits for somebody else to be in the match, past the spawn protection
    // whose blink would leave him out of the picture every other eighth of a second.
    const auto blinking = [&a] {
        if (!a.session) return false;
        const float now = a.session->elapsed();
        return std::ranges::any_of(a.session->players, [now](const auto& e) { return now < e.second.protected_until; });
    };
    const bool open = s.photo && (s.start_screen || (has_world && (!s.auto_play ||
                                                                   (a.count_flagged_remote_players() > 0 && !blinking()))));
    if (!open) return;
    // The effects load on their own thread: with KV_FX the timeline holds before the impacts
    // until the catalogue is there, and before the capture until the textures the impacts
    // asked for are; a loaded machine would otherwise photograph them missing. The latter
    // wait holds the scene too: the impacts and the flash would otherwise age out of the
    // picture while a slow loader fetches their textures.
    if (lib::env::get("KV_FX")) {
        const fx::Effects& e = a.effects;
        const bool catalogue_due = s.photo_frames + 1 == kImpactsFrame && !e.catalogue_loaded() &&
                                   !e.catalogue_error() && s.fx_hold_frames < kCatalogueHoldFrames;
        const bool textures_due = s.photo_frames + 1 == kCaptureFrame && e.textures_pending() > 0 &&
                                  s.fx_texture_hold < kTextureHoldFrames;
        if (catalogue_due || textures_due) {
            ++(catalogue_due ? s.fx_hold_frames : s.fx_texture_hold);
            s.scene_held = textures_due;
            return;
        }
        // The lone flash lives a few hundredths of a second: gone by the wait's end (it aged a
        // frame before the scene stood still), it goes off again, one frame before the capture.
        if (s.photo_frames + 1 == kCaptureFrame && s.fx_texture_hold > 0 && !s.fx_flash_again &&
            lib::env::get("KV_FX") == "2" && e.emitter_count() == 0 && a.match) {
            s.fx_flash_again = true;
            a.match->muzzle_flash_t = kMuzzleFlash;
            return;
        }
    }
    const std::uint32_t n = ++s.photo_frames;

    if (n == kStageFrame) devmodes::stage_photo_bots(a);
    if (auto click = click_frame()) {
        // As a real right click with the cursor captured.
        if (n == *click) a.on_right_button(true, true, s.right_held, s.last_right_press);
        if (n == *click + 1) a.on_right_button(false, true, s.right_held, s.last_right_press);
    }
    if (const auto vidro = lib::env::get("KV_VIDRO")) {
        if (n == kGlassPlaceFrame) a.glass_diagnostic(false);
        if (n == kGlassShootFrame && *vidro != "1") a.glass_diagnostic(true);
    }
    const std::uint32_t slot_frame = [] {
        auto q = lib::env::get("KV_SLOT_Q");
        return q ? lib::parse_u32(*q).value_or(kDefaultSlotFrame) : kDefaultSlotFrame;
    }();
    if (n == slot_frame)
        if (auto slot = lib::env::get("KV_SLOT"); slot)
            if (auto v = lib::parse_u64(*slot)) devmodes::select_photo_slot(a, *v);
    const bool dist_set = lib::env::get("KV_DIST").has_value();
    if (n == kPosesFrame && !dist_set) devmodes::apply_photo_poses(a);
    if (n == kFlashFrame && !dist_set && a.match) a.match->muzzle_flash_t = kMuzzleFlash;
    if (n == kImpactsFrame && lib::env::get("KV_FX")) devmodes::fire_photo_impacts(a);
    if (n == kCaptureFrame) capture(s, r, w, h, c);
}

}  // namespace laco
