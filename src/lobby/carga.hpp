// The loading screen: its progress estimate, the screen drawn over the lobby or the match
// while a match loads, and the background loader of the map's loading picture.
//
// The estimate compares the process-wide count of finished asset fetches with the count the
// last completed load needed ("carga_n.txt" in the cache folder); the bar creeps up to 97%
// and jumps to 100% at the finish, then the screen fades out. Main thread only, but for the
// picture loader, which talks to the screen through the canvas's image channel alone.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "nucleo/lib.hpp"

namespace carga {

// ---- Progress estimate (carga.cpp) ----------------------------------------------------

inline constexpr std::uint32_t kTips = 9;

struct LoadingProgress {
    std::filesystem::path path;                 // "carga_n.txt"
    lib::Instante started{};                    // the tips rotate from here
    std::optional<lib::Instante> finished;      // none while loading
    std::uint32_t tip = 0;                      // first tip of this load, 0..8
    float shown = 0;                            // highest percentage shown in this load
    float expected = 1;                         // fetches the load is expected to need
    bool active = false;                        // the screen is up
    bool preview = false;                       // built-in demo data (photo runs); never cleared

    static LoadingProgress create(const std::filesystem::path& cache_dir);
    // Zeroes the fetch counter, reads the expected count (300 without a usable file, at
    // least 20 otherwise), picks the first tip from the wall clock, shows the screen.
    void start();
    // Once per load, while active: the finish moment, and past 19 fetches the count for
    // next time (through a temporary file; a failed write is ignored).
    void finish();
    // This frame's percentage: 100 once finished, 63 in preview, else the fetch estimate,
    // capped at 97 and never below what was shown before (updates `shown`).
    float percentage();
};

// The expected fetch count from the text of "carga_n.txt" (none: 300).
float expected_from_text(const std::optional<std::string>& text);

// ---- Loading screen (carga_tela.cpp) ----------------------------------------------------

// What the overlay hands the screen each frame.
struct LoadingInfo {
    std::string map, mode, caption;
    std::vector<lib::Json> players;             // the match state's "ents"
    std::string own_id;
    std::int32_t own_team = 0;
};

extern const std::array<std::string_view, kTips> kTipTexts;

// The mode's name on the loading screen; empty for a mode that shows none.
std::string_view loading_mode_name(std::string_view mode);
// The 12-entry demo roster of preview runs.
std::vector<lib::Json> demo_roster();
// A card's name-card number, mapped into the served range; none below 1.
std::optional<std::int64_t> name_card_number(const lib::Json& card);
// The players that get a card, in card order: objects of team 0 or 1, team 0 first, humans
// before bots (stable), at most 16.
std::vector<const lib::Json*> card_players(const std::vector<lib::Json>& players);
// The fade alpha `seconds` after the finish (1 while loading).
float fade_alpha(std::optional<float> seconds_since_finish);
// The picture's canvas name: "carga:{map}:{team}".
std::string picture_name(std::string_view map, std::int32_t own_team);

// One frame of the loading screen into the canvas's quads and the painter's glyphs; nothing
// while `p.active` is false. Starts the map picture's loader once per picture name, and
// clears `active` at the end of the fade.
void draw_loading_screen(LoadingProgress& p, pintor::UiPainter& painter, hud::Canvas& canvas, float width,
                         float height, const LoadingInfo& info);

// ---- Map picture loader (carga_imagem.cpp) ----------------------------------------------

// What a map falls back to when its team-tinted picture is missing.
struct PictureFallback {
    enum class Kind : std::uint8_t { MapNumber, Untinted, Thumbnail } kind;
    std::string_view map;
    std::uint32_t number = 0;                   // the "mapimg" uid of a MapNumber entry
};
std::optional<PictureFallback> picture_fallback(std::string_view map);
// The converted-asset path of the tinted picture ("Blue" for team 1, else "Red").
std::string tinted_picture_path(std::string_view map, std::int32_t own_team);

// The loader thread's body: the tinted picture, else the map's fallback (one more fetch at
// most), decoded and sent once under `name`. Every failure ends it quietly.
void load_map_image(hud::ImageSender tx, std::filesystem::path cache_dir, std::string map, std::int32_t own_team,
                    std::string name);

}  // namespace carga
