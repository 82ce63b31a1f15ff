// The loaders of the canvas's images: generated textures, the HUD image set, requested and
// HUD-folder images, the minimap; the nick palette and the minimap manifest readers.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "entrada/toque.hpp"
#include "formatos/imagem.hpp"
#include "hud/hud.hpp"
#include "rede/content.hpp"

namespace hud {
namespace {

// Side in pixels of the generated discs; the buffer size, the centre and the texel index in
// disc_texture all derive from it.
constexpr std::uint32_t kGenSide = 128;
constexpr std::uint32_t kIconSide = 96;
constexpr std::string_view kControls[] = {"fire", "aim",  "jump",  "crouch", "reload", "nade", "kit", "stk",
                                          "knife", "swap", "c4",   "ext",    "use",    "board", "menu",
                                          "run",  "chat", "radio", "hand",   "arms"};

// NaN gives 0.
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// A 128 x 128 white disc texture whose alpha is `alpha(d)` times the one-pixel rim, d the
// distance from the centre over the inscribed radius.
template <class F>
CanvasImage disc_texture(std::string name, F alpha) {
    // The buffer starts as opaque white, so the loop below has to write just the alpha byte of
    // each pixel.
    CanvasImage img{std::move(name), kGenSide, kGenSide, std::vector<std::uint8_t>(kGenSide * kGenSide * 4, 255)};
    const float h = kGenSide / 2.0f;
    for (std::uint32_t y = 0; y < kGenSide; ++y)
        for (std::uint32_t x = 0; x < kGenSide; ++x) {
            // Pixels are sampled at their centres: columns 0 and 127 give -63.5 and 63.5, which
            // keeps the disc symmetric.
            const float dx = static_cast<float>(x) + 0.5f - h, dy = static_cast<float>(y) + 0.5f - h;
            const float d = std::sqrt(dx * dx + dy * dy) / h;
            // (1 - d) * h is the distance in pixels to the circle's edge, so the rim is 1 from
            // half a pixel inside, 0.5 on the circle and 0 from half a pixel outside. The corners,
            // where d passes 1.4, end up transparent.
            const float edge = clamp01((1 - d) * h + 0.5f);
            // Clamped before the cast below, since converting an out-of-range float to a byte is
            // undefined.
            const float a = std::clamp(255.0f * alpha(d) * edge, 0.0f, 255.0f);
            img.pixels[(std::size_t{y} * kGenSide + x) * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    return img;
}

// The span borrows the buffer, so `b` must outlive whatever reads the result.
std::span<const std::uint8_t> as_bytes(const content::Bytes& b) { return {b.data(), b.size()}; }

// Fetches and decodes a content path; none on any failure or a path that is no content path
// (appended to the service address, anything else would name another host).
std::optional<imagem::RgbaImage> fetch_image(content::ContentClient& client, const std::string& path) {
    if (!path.starts_with('/')) return std::nullopt;
    auto bytes = client.get(path);
    if (!bytes) return std::nullopt;
    // The decoder's reason for refusing is dropped here; callers learn just that there is no image
    // and skip it.
    auto img = imagem::decode(as_bytes(*bytes));
    if (!img) return std::nullopt;
    return std::move(*img);
}

bool send_image(const ImageSender& tx, std::string name, imagem::RgbaImage img) {
    return tx.send({std::move(name), img.width, img.height, std::move(img.pixels)});
}

// "oficial/infinite.png" is tinted by the HUD: its colour goes, its shape stays.
void whiten(imagem::RgbaImage& img) {
    // The i + 3 bound ignores an incomplete last pixel, and the fourth byte, the alpha, is left
    // alone.
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) img.pixels[i] = img.pixels[i + 1] = img.pixels[i + 2] = 255;
}

// The enemy's minimap mark, made from the ally's: channels pulled towards red.
imagem::RgbaImage reddened(const imagem::RgbaImage& ally) {
    // Works on a copy because load_hud_assets still has to send the ally's mark unchanged.
    imagem::RgbaImage red = ally;
    // Added to 15% of the old channel: white (255, 255, 255) becomes (255, 72, 72) and black
    // becomes (216, 34, 34). Alpha is not touched, so the mark keeps its outline.
    constexpr float k[3] = {216.75f, 34.0f, 34.0f};
    for (std::size_t i = 0; i + 3 < red.pixels.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            red.pixels[i + c] =
                static_cast<std::uint8_t>(std::clamp(static_cast<float>(red.pixels[i + c]) * 0.15f + k[c], 0.0f, 255.0f));
    return red;
}

// Any failure leaves the palette unset; nick_palette() then gives null, and the nick drawing falls
// back to colours that need no palette.
void load_nick_palette(content::ContentClient& client) {
    auto bytes = client.get("/static/game/nickpalette.json");
    if (!bytes) return;
    // The result is ignored on purpose of the first-one-wins rule in set_nick_palette: a second
    // load changes nothing.
    if (auto p = parse_nick_palette(as_bytes(*bytes))) set_nick_palette(std::move(*p));
}

// A picture name that stays one file name inside the minimap folder.
bool plain_file_name(std::string_view s) {
    // Refusing \"..\" anywhere also refuses harmless names such as \"a..b\"; the length limit is
    // 128 characters.
    if (s.empty() || s.size() > 128 || s.find("..") != std::string_view::npos) return false;
    // An explicit ASCII list does not depend on the locale and leaves out '/', '%' and '?', which
    // would change the meaning of the path the name is put into.
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// Null until the first palette is set. After that the pointer is neither replaced nor freed, so a
// reader may keep it without a lock.
std::atomic<const std::vector<Rgba>*> g_palette{nullptr};

}  // namespace

// ---- Names and generated textures ---------------------------------------------------------

std::vector<std::string> hud_image_set() {
    // load_hud_assets downloads in the order of this list, and each entry is also the key the
    // drawing code looks the image up by, so a renamed entry must change in both places.
    std::vector<std::string> v = {"oficial/T_HP.png",     "oficial/Ico_Bullet.png", "oficial/infinite.png",
                                  "oficial/fx/blood.png", "km/feed_bg.png",         "km/feed_hs.png"};
    // Thirty names, ss_0 to ss_9 in three sizes. Num_W36/ss_0 matters most: the HUD tests that one
    // to choose between digit images and plain text.
    for (int d = 0; d <= 9; ++d)
        for (const char* f : {"Num_W36", "Num_G18", "Num_W24"}) v.push_back(fmt::format("oficial/{}/ss_{}.png", f, d));
    // ss__ is drawn between a current value and its maximum or reserve, ss_etc between the clock's
    // minutes and seconds.
    for (const char* n : {"oficial/Num_G18/ss__.png", "oficial/Num_W24/ss_etc.png", "km/loc_kill_message_01.png",
                          "km/loc_kill_message_02.png", "km/loc_kill_message_03.png", "km/marks.png"})
        v.emplace_back(n);
    // Three places, ss_000 to ss_010; the eleventh is the \"R\" that barra_estado puts before a
    // round number.
    for (int i = 0; i <= 10; ++i) v.push_back(fmt::format("oficial/Ingame10_num02/ss_{:03}.png", i));
    v.emplace_back(HUD_ATLAS);
    for (const char* n : {"mm_bg", "mm_me", "mm_ally", "mm_dead", "headgear", "plus", "minus", "c4_installed",
                          "c4_available", "esc_options", "esc_report", "esc_exit", "esc_cancel"})
        v.push_back(fmt::format("oficial/{}.png", n));
    for (const char* n : {"oficial/fx/score.png", "km/count_110.png", "km/mark_bg.png"}) v.emplace_back(n);
    for (int d = 0; d <= 9; ++d) v.push_back(fmt::format("oficial/Num_R36/ss_{}.png", d));
    v.emplace_back("/static/v37/atlas/level_icon.png");
    // These begin with '/', so hud_path leaves them as they are instead of adding the HUD folder.
    constexpr std::string_view base = "/rml/gen/gen_assets/";
    // Nine pieces per frame, numbered 0 to 8 row by row, as draw_respawn_screen lays out Frame_33.
    for (int i = 0; i <= 8; ++i) {
        v.push_back(fmt::format("{}Frame_33/ss_{}.png", base, i));
        v.push_back(fmt::format("{}Frame_34/ss_{}.png", base, i));
    }
    v.push_back(fmt::format("{}4T_Progress01/ss_1.png", base));
    v.push_back(fmt::format("{}Line_01/ss_0.png", base));
    return v;
}

std::vector<CanvasImage> generated_textures() {
    std::vector<CanvasImage> v;
    v.push_back({std::string(GEN_WHITE), 1, 1, {255, 255, 255, 255}});
    // Alpha falls in a straight line from 0.533 at the centre to 0.267 at d = 0.99, then stays
    // there up to the rim.
    v.push_back(disc_texture("gen:bg", [](float d) { return clamp01(std::min(d / 0.99f, 1.0f) * -0.266f + 0.533f); }));
    // Same shape as gen:bg but with a steeper fall, down to 0.2 at the edge.
    v.push_back(disc_texture("gen:glow", [](float d) { return clamp01(std::min(d / 0.99f, 1.0f) * -0.333f + 0.533f); }));
    v.push_back(disc_texture("gen:disc", [](float) { return 1.0f; }));
    // Fades to nothing at the edge: half way out the alpha is about 0.5.
    v.push_back(disc_texture("gen:soft", [](float d) { return clamp01(1 - d); }));
    return v;
}

// Maps an image's name to its content path: \"km/marks.png\" gets the HUD folder in front, while a
// name starting with '/' is already a full path.
std::string hud_path(std::string_view name) {
    return name.starts_with('/') ? std::string(name) : fmt::format("{}{}", HUD_FOLDER, name);
}

// ---- Loaders --------------------------------------------------------------------------------

void load_hud_assets(const ImageSender& tx, content::ContentClient& client) {
    // Built locally, so these go out before the first download. A refused send ends the whole
    // load.
    for (CanvasImage& g : generated_textures())
        if (!tx.send(std::move(g))) return;
    // Sent as \"ico:fire\", \"ico:aim\" and so on; a control with no outline is skipped.
    for (std::string_view control : kControls)
        if (auto icon = toque::button_outline(control, kIconSide))
            if (!tx.send({fmt::format("ico:{}", control), kIconSide, kIconSide, std::move(*icon)})) return;
    // The palette does not travel through `tx`: it lands in the process-wide pointer that
    // nick_palette() reads.
    load_nick_palette(client);
    for (const std::string& name : hud_image_set()) {
        if (!tx.aberto()) return;   // the canvas is gone: the rest would be thrown away
        // A failed image costs just itself; the loop goes on with the next name.
        auto img = fetch_image(client, hud_path(name));
        if (!img) continue;
        if (name == "oficial/infinite.png") whiten(*img);
        // The red mark must be made before the send below, which moves the pixels out of `img`. It
        // has no entry in hud_image_set because it is derived, not downloaded.
        if (name == "oficial/mm_ally.png") send_image(tx, "oficial/mm_red.png", reddened(*img));
        send_image(tx, name, std::move(*img));
    }
}

void fetch_requested_image(const ImageSender& tx, content::ContentClient& client, const std::string& path,
                           std::string name) {
    // Checked before the request so that a closed canvas costs no download. If the fetch fails
    // nothing is sent.
    if (!tx.aberto()) return;
    if (auto img = fetch_image(client, path)) send_image(tx, std::move(name), std::move(*img));
}

void fetch_hud_image(const ImageSender& tx, content::ContentClient& client, std::string name) {
    // Built before `name` is moved away in the next call. The image is sent under the bare name,
    // without the folder.
    const std::string path = fmt::format("{}{}", HUD_FOLDER, name);
    fetch_requested_image(tx, client, path, std::move(name));
}

void load_minimap(const MinimapSender& mtx, const ImageSender& tx, content::ContentClient& client,
                  const std::string& map) {
    // Manifest, entry and picture depend on each other in that order; a failure at any step
    // returns with nothing sent.
    if (!tx.aberto()) return;
    auto manifest = client.get(fmt::format("{}minimap/minfo.json", HUD_FOLDER));
    if (!manifest) return;
    auto entry = parse_minimap_entry(as_bytes(*manifest), map);
    if (!entry) return;
    // `picture` carries no extension, and parse_minimap_entry has already confined it to a plain
    // file name, so it can be placed in the path.
    auto img = fetch_image(client, fmt::format("{}minimap/{}.png", HUD_FOLDER, entry->picture));
    if (!img) return;
    // The record goes out just once the picture has decoded, and ahead of it, so a broken picture
    // does not leave a record on its own.
    mtx.send({map, entry->record});
    send_image(tx, fmt::format("mm:{}", map), std::move(*img));
}

// ---- Nick palette -------------------------------------------------------------------------

std::optional<Rgba> parse_palette_colour(std::string_view text) {
    while (text.starts_with('#')) text.remove_prefix(1);
    // One plus is accepted after the hashes: \"#+FF8000\" reads like \"FF8000\".
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t v = 0;
    // from_chars takes no sign here, so a "-" or a second "+" is "another character".
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // Text left over, as in \"FF80zz\", and values beyond 32 bits are both refused.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // Just the low 24 bits count and alpha is fixed at 1: \"80FF0000\" is plain red, and the short
    // \"F00\" is read as 000F00, a very dark green, not as red.
    return Rgba{static_cast<float>((v >> 16) & 255) / 255, static_cast<float>((v >> 8) & 255) / 255,
                static_cast<float>(v & 255) / 255, 1};
}

std::expected<std::vector<Rgba>, std::string> parse_nick_palette(std::span<const std::uint8_t> bytes) {
    // Checked before parsing, so an oversized file costs no parse.
    if (bytes.size() > PALETTE_MAX_BYTES) return std::unexpected("paleta: arquivo grande demais");
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!doc) return std::unexpected(fmt::format("paleta: {}", doc.error()));
    if (!doc->is_array()) return std::unexpected("paleta: nao e uma lista");
    std::vector<Rgba> out;
    // The walk goes on past PALETTE_MAX_COLOURS without storing, so a non-string item there still
    // rejects the list. An unreadable colour becomes white rather than being dropped, because
    // nicks refer to colours by position and the later ones would shift.
    for (const lib::Json& e : *doc) {
        if (!e.is_string()) return std::unexpected("paleta: item que nao e texto");
        if (out.size() < PALETTE_MAX_COLOURS)
            out.push_back(parse_palette_colour(e.get_ref<const std::string&>()).value_or(Rgba{1, 1, 1, 1}));
    }
    return out;
}

// The first caller wins and gets true; later palettes are discarded with false. Readers hold the
// raw pointer, so replacing it would need a way to know when they are done.
bool set_nick_palette(std::vector<Rgba> colours) {
    auto* novo = new std::vector<Rgba>(std::move(colours));
    const std::vector<Rgba>* vazio = nullptr;
    // Swaps just when the pointer is still null. The strong form cannot fail spuriously, which
    // would throw away a first palette.
    if (g_palette.compare_exchange_strong(vazio, novo)) return true;   // kept for the whole run
    delete novo;
    return false;
}

// Callers must handle null; once non-null, the pointer stays valid.
const std::vector<Rgba>* nick_palette() { return g_palette.load(); }

// ---- Minimap manifest -----------------------------------------------------------------------

std::expected<MinimapEntry, std::string> parse_minimap_entry(std::span<const std::uint8_t> bytes,
                                                             std::string_view map) {
    if (bytes.size() > MINFO_MAX_BYTES) return std::unexpected("minfo: arquivo grande demais");
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!doc) return std::unexpected(fmt::format("minfo: {}", doc.error()));
    // The manifest is an object keyed by map name.
    const lib::Json* e = lib::member(*doc, map);
    if (!e || !e->is_object()) return std::unexpected(fmt::format("minfo: sem o mapa {}", map));
    // Just the first picture of the list is used; it must exist and be a string.
    const lib::Json* imgs = lib::member(*e, "imgs");
    if (!imgs || !imgs->is_array() || imgs->empty() || !imgs->front().is_string())
        return std::unexpected(fmt::format("minfo: {} sem imagem", map));
    MinimapEntry out;
    out.picture = imgs->front().get<std::string>();
    if (!plain_file_name(out.picture)) return std::unexpected(fmt::format("minfo: {}: nome de imagem recusado", map));
    const float baked = lib::json_f32(*e, "baked", 0);
    // The floor of 0.001 keeps a zero or negative scale from dividing by zero or flipping the sign
    // below.
    const float scale = std::max(lib::json_f32(*e, "scale", 0.001f), 0.001f);
    // With baked 0.5 and scale 0.25 the record's first value is 2; a missing \"baked\" makes it 0.
    out.record = {baked / scale, lib::json_f32(*e, "cx", 0), lib::json_f32(*e, "cy", 0)};
    return out;
}

}  // namespace hud
