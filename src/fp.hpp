// The first-person view. For now: the fixed name tables that connect the view's state names
// ("idle", "fire", "reload" ...) to the file-like clip names of the content, which differ by
// weapon, weapon class, gender and view. Pure functions of their inputs; any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anim.hpp"
#include "lib.hpp"
#include "weapon.hpp"

namespace fp {

// A first-person state and its candidate clip names, in priority order.
using StateVariants = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The arm clips of a weapon without a first-person set of its own, by action ("idle",
// "move", "fire", "stab", "fireB", "reload", "change", "jump", and "pin" for class "throw"):
// each action's candidates are tried in order against the clip names' endings under the
// weapon's class folder, ignoring case, then anywhere after a "/". Reads the class name,
// the animation folder (`anim_set`) and the melee flag.
anim::ClipMap class_clip_table(const weapon::WeaponDef& weapon, std::span<const anim::SharedClip> clips);
// The 13 first-person states with their candidate clip names; for a female character
// "Male" and "Female" are swapped in every name.
StateVariants gender_variants(bool female);
// "idle", "fire", "secondary" and "reload" picked from a model's clip list by file name
// (the part after the last "/", lower-cased); states without a match are left out.
anim::ClipMap pick_state_clips(std::span<const anim::SharedClip> clips, bool female);
// The canonical name under which a state's weapon clips and sound cues are kept ("stab" is
// "secondary", "fireB" is "fire", anything unknown "idle").
std::string_view state_event_name(std::string_view state);
// Whether an animation-pack entry can be loaded: an object with non-empty "anim" and
// "pack" texts.
bool usable_pack_entry(const lib::Json& entry);
// A copy of an animation-pack object (entry name -> {"anim", "pack", ...}) with first-person
// alias entries derived from tagged names: "LoadMag(1PV, Male)" adds "LoadMag1PVMale" and
// "LoadMagMale", "Fire_1PV" adds "Fire1PV". Existing usable entries are never replaced.
lib::Json convert_packs_to_1pv(const lib::Json& packs);

// The first-person view of the weapon in hand, as the application holds it so far.
struct FirstPersonView {
    weapon::WeaponDef weapon;
    std::uint32_t magazine = 0, reserve = 0;
    float reload_time = 0;        // above 0 while reloading
};

}  // namespace fp
