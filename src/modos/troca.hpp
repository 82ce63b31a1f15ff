// The weapon-swap window: the five loadout categories the player picks from during a match,
// the catalogue of offered weapons and the loader of the chosen ones. The choice is only
// installed at the next respawn (in training as soon as it is loaded). Main thread only,
// except the two loader bodies, which own copies of everything they read.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mundo/tagrules.hpp"
#include "mundo/world.hpp"
#include "nucleo/lib.hpp"

namespace pintor {
class UiPainter;
}
namespace hud {
class Canvas;
}

namespace troca {

inline constexpr std::size_t kCategories = 5;   // one per loadout slot, slot number - 1
inline constexpr std::array<std::string_view, kCategories> kCategoryTitles{"PRIMÁRIA", "SECUNDÁRIA", "ARMA BRANCA",
                                                                           "GRANADA", "ESPECIAL"};

struct SwapEntry {                 // one weapon offered by the window
    std::string id;                // the code loaded and compared with the codes in use
    std::string name;
    std::string label;             // class label shown on the card
    std::int64_t item = 0;         // 0 when the catalogue gives none

    bool operator==(const SwapEntry&) const = default;
};

using SwapLists = std::array<std::vector<SwapEntry>, kCategories>;
using CurrentCodes = std::array<std::optional<std::string>, kCategories>;
// The entry chosen in every category; none where the list was empty or the index outside it.
using PendingLoadout = std::array<std::optional<SwapEntry>, kCategories>;

struct SwapLoadJob {
    std::uint8_t slot = 0;         // 0..3
    std::string code;
};

struct SwapLoadedWeapon {
    world::SwapWeapon weapon;
    std::uint8_t slot = 0;         // 0..3
};

// What the weapon loader needs of the match world to bind a weapon's animation set.
struct WorldRefs {
    std::vector<anim::SharedClip> arms_clips;
    std::vector<anim::SharedClip> torso_clips;
    std::string arms_folder;
};
WorldRefs world_refs(const world::World& w);

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct WeaponSwap {
    // Touch drag over a row.
    bool dragging = false;
    std::uint64_t drag_finger = 0;
    std::uint8_t drag_row = 0;
    float drag_last_x = 0;
    float drag_rest = 0;           // distance not yet turned into whole cards
    std::optional<lib::Canal<SwapLists>> catalogue_rx;
    std::optional<lib::Canal<std::vector<SwapLoadedWeapon>>> weapons_rx;
    std::optional<SwapLists> categories;               // none until the catalogue arrived
    CurrentCodes current;                              // in use when the window opened
    std::optional<std::vector<SwapLoadedWeapon>> delivered;
    std::optional<PendingLoadout> pending;
    std::array<std::uint32_t, kCategories> chosen{};
    std::array<std::uint32_t, kCategories> first{};    // first visible card
    std::array<Rect, kCategories> strips{};            // written by the drawing
    std::array<std::int32_t, kCategories> largest{};   // largest first visible card, from the drawing
    std::size_t owned_count = 0;
    float card_step = 0;
    bool open_flag = false;
    bool apply_now = false;        // install the pending loadout once the loader is done

    bool is_open() const { return open_flag; }
    // Opens the window and starts the catalogue loader; nothing while already open.
    void open(const std::filesystem::path& content, CurrentCodes codes, std::vector<std::string> owned,
              const tagrules::Regras& rules);
    // Closes it: a catalogue still on its way is discarded, a drag ends. Choices stay.
    void close();
    // A lifted finger ends its own drag; another finger's goes on.
    void end_drag(std::uint64_t finger) {
        if (dragging && drag_finger == finger) dragging = false;
    }
    struct Confirmation {
        std::vector<lib::Json> messages;   // one "equip" per changed category
        bool changed = false;
    };
    // Builds the pending loadout from the chosen cards and closes the window.
    Confirmation pending_loadout();
    // Starts loading the pending weapons that differ from those in use (never the special
    // slot); a running load is orphaned and earlier deliveries dropped.
    void apply_loadout(const std::filesystem::path& content, std::uint32_t max_texture, const world::World& w,
                       bool knuckle);
    // Polls the weapon loader; true when its list arrived this call.
    bool poll_weapons();
    // Takes the catalogue when it arrived and re-marks the chosen cards (first step of drawing).
    void take_catalogue();
};

// The slots (0..3) of the pending loadout whose weapon differs from the one in use, with the
// code to load ("323001", the knuckles, for every slot in a knuckle room).
std::vector<SwapLoadJob> load_jobs(const WeaponSwap& swap, bool knuckle);
// Consumes every "sw:" id except "sw:ok" (which the dispatcher confirms); false otherwise.
bool handle_command(WeaponSwap& swap, std::string_view id);

// The class label of a catalogue "className" (else by its type value) and of a built-in slot.
std::string class_label(std::string_view class_name, std::int64_t type);
std::string slot_label(std::uint8_t slot);
// The five lists offered for the codes in use and the owned items, under the room's rules.
// `weapons` and `rule` may be null (no catalogue, no tag rule).
SwapLists build_catalogue(const lib::Json* weapons, const lib::Json* rule, const tagrules::Regras& rules,
                          const CurrentCodes& current, std::span<const std::string> owned);
// Thread bodies: each sends exactly one value on its channel.
void load_catalogue(lib::Canal<SwapLists>::Sender tx, std::filesystem::path content, tagrules::Regras rules,
                    std::vector<std::string> owned, CurrentCodes current);
void load_weapons(lib::Canal<std::vector<SwapLoadedWeapon>>::Sender tx, std::filesystem::path content,
                  std::vector<SwapLoadJob> jobs, WorldRefs refs, std::uint32_t max_texture);

// Equal with ASCII letters folded to lower case.
bool same_code(std::string_view a, std::string_view b);

// ---- The window ---------------------------------------------------------------------------

// One frame of the window over the painter's whole size (nothing until the catalogue arrived).
void draw_screen(WeaponSwap& swap, pintor::UiPainter& painter, hud::Canvas& canvas);
// The text cut with "…" to fit `max_width` units at `size` units, `v` pixels a unit (always
// at least one character).
std::string ellipsize(const pintor::UiPainter& painter, std::string_view text, float size, float max_width, float v);
// The row whose strip holds the point (pixels), if any.
std::optional<std::size_t> row_at(const WeaponSwap& swap, float x, float y);
// A finger moved over the open window: drags the row it started on by whole cards.
void drag_scroll(WeaponSwap& swap, std::uint64_t finger, float x, float y);
// The wheel over a row: one card forward for a negative delta, back otherwise.
void wheel_scroll(WeaponSwap& swap, float x, float y, float delta);

}  // namespace troca
