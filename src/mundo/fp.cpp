// First-person name tables: the class clip table, the gendered state table, the state-clip
// pick of model packs, the canonical event names and the derived pack aliases.
#include "mundo/fp.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

namespace fp {
namespace {

using lib::Json;

// `text` with "{}" replaced by `folder` (the folder may itself hold braces).
std::string with_folder(std::string_view text, std::string_view folder) {
    std::string out(text);
    // Only the first "{}" is replaced and the result is not scanned again, so braces inside the
    // folder survive as plain text. A text without "{}" comes back unchanged.
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, folder);
    return out;
}

// Works in three passes: "LoadMag1PVFemale" becomes "LoadMag1PV#", then "LoadMag1PVMale", while
// "LoadMag1PVMale" turns Female in the second pass. With two direct passes both would end up as
// the same gender.
std::string swap_gender(std::string_view name) {
    auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
        // The search resumes behind the inserted text, so a replacement is never matched again.
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
        return s;
    };
    // '#' stands in for "Female" while "Male" is rewritten: no name contains it.
    return replace_all(replace_all(replace_all(std::string(name), "Female", "#"), "Male", "Female"), "#", "Male");
}

// An empty text passes; digits, underscores, spaces and non-ASCII bytes do not.
bool ascii_letters(std::string_view s) {
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// The base name and tags of a tagged entry name, or nothing for a name without tags.
std::optional<std::pair<std::string, std::vector<std::string>>> split_tags(std::string_view k) {
    // The base ends at the first "(" and the closing ")" is dropped: in "LoadMag(1PV, Male)" the
    // bracket opens at 7 of 18 characters, so the 9 characters "1PV, Male" are left to split.
    if (k.ends_with(')') && k.find('(') != std::string_view::npos) {
        const std::size_t open = k.find('(');
        std::vector<std::string> tags;
        std::string_view inside = k.substr(open + 1, k.size() - open - 2);
        while (true) {
            const std::size_t comma = inside.find(',');
            // Without a further comma the substring runs to the end, so the last tag is stored
            // before the loop stops. Trimming removes the blank that follows a comma.
            tags.emplace_back(lib::trim(inside.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            inside.remove_prefix(comma + 1);
        }
        return std::pair{std::string(k.substr(0, open)), std::move(tags)};
    }
    // The suffix form carries exactly one tag: "Fire_1PV" loses its last four characters for the
    // base "Fire" and keeps the last three as the tag.
    if (k.ends_with("_1PV") || k.ends_with("_3PV"))
        return std::pair{std::string(k.substr(0, k.size() - 4)), std::vector<std::string>{std::string(k.substr(k.size() - 3))}};
    return std::nullopt;
}

}  // namespace

anim::ClipMap class_clip_table(const weapon::WeaponDef& weapon, std::span<const anim::SharedClip> clips) {
    const std::string& cls = weapon.class_name;
    const bool thrown = cls == "throw";
    std::vector<std::pair<const char*, std::vector<std::string_view>>> actions = {
        {"idle", {"Common/AttackIdle.q8a"}},
        {"move", {"Common/Move_AttackIdle.q8a"}},
        {"fire", weapon.melee ? std::vector<std::string_view>{"Common/Attack_A.q8a"}
                 : thrown     ? std::vector<std::string_view>{"Common/AttackC.q8a"}
                              : std::vector<std::string_view>{"{}/Attack_Semi.q8a", "{}/Attack.q8a", "Common/Attack.q8a"}},
        {"stab", {"Common/Attack_Stab.q8a"}},
        {"fireB", {"Common/Attack_B.q8a"}},
        {"reload", {"{}/Reload.q8a", "{}/Reload_A.q8a", "{}/Reload"}},
        {"change", {cls == "handgun" || cls == "assultrifle" ? "{}/Change.q8a" : "Common/Change.q8a"}},
        {"jump", {"Common/JumpStart_AttackIdle.q8a"}},
    };
    if (thrown) actions.push_back({"pin", {"Common/AttackA.q8a"}});

    // Null clips get an empty placeholder so that an index into this list is also the index into
    // the clip list.
    std::vector<std::string> lowered;
    lowered.reserve(clips.size());
    for (const auto& c : clips) lowered.push_back(c ? lib::to_lower(c->name) : std::string());

    anim::ClipMap out;
    for (const auto& [action, candidates] : actions) {
        // A candidate goes through both searches before the next one is tried, so an earlier
        // candidate found loosely beats a later one that matches an ending.
        for (std::string_view candidate : candidates) {
            // For class "handgun" and folder "Abc", "{}/Reload.q8a" becomes
            // "handgun/abc/reload.q8a"; both sides are lower-cased because the comparison itself
            // is case-sensitive.
            const std::string p = lib::to_lower(cls + "/" + with_folder(candidate, weapon.anim_set));
            std::optional<std::size_t> found;
            for (std::size_t i = 0; i < lowered.size() && !found; ++i)
                if (clips[i] && lowered[i].ends_with(p)) found = i;
            // The leading slash ties the looser search to the start of a folder name. It lets
            // "{}/Reload", which has no extension, match a longer file name such as
            // "Reload_B.q8a".
            const std::string inner = "/" + p;
            for (std::size_t i = 0; i < lowered.size() && !found; ++i)
                if (clips[i] && lowered[i].find(inner) != std::string::npos) found = i;
            // An action for which no candidate matches gets no entry at all, so a lookup must
            // expect it to be absent.
            if (found) {
                out.insert_or_assign(action, clips[*found]);
                break;
            }
        }
    }
    return out;
}

StateVariants gender_variants(bool female) {
    static const std::array<std::pair<const char*, std::vector<const char*>>, 13> kStates = {{
        {"idle", {"Idle1PV", "Idle", "Idle_Right", "Idle_Male_Right"}},
        {"fire", {"Fire1PV", "Fire1PVMale", "Fire", "AttackA_Right", "AttackA_Male_Right"}},
        {"secondary", {"SecondaryFire", "AttackB_Right", "AttackB_Male_Right"}},
        {"reload", {"LoadMag1PV", "LoadMag1PVMale", "LoadMag1PVFemale", "LoadMag", "LoadMagMale", "LoadMag_Male"}},
        {"change", {"Change1PV", "Change", "Change_Right", "Change_Male_Right"}},
        {"bolt", {"LoadBullet1PV", "LoadBullet1PVMale", "LoadBullet1PVFemale", "LoadBullet", "LoadBulletMale",
                  "LoadBullet_Male"}},
        {"fireBolt", {"FireBullet1PV", "FireBullet1PVMale", "FireBullet1PVFemale", "FireBullet", "FireBulletMale",
                      "FireBullet_Male"}},
        {"master", {"LoadMagMaster1PV", "LoadMagMaster1PVMale", "LoadMagMaster"}},
        {"ready", {"LoadMag_Ready_1PV", "LoadMagReady1PVMale", "LoadMagReady1PV", "LoadMag_Ready_Male", "LoadMagReadyMale",
                   "LoadMagReady"}},
        {"extOn", {"ExtensionActivate"}},
        {"extOff", {"ExtensionDeactivate"}},
        {"extFire", {"Fire_Ext", "Fire1PV_Ext"}},
        {"extReload", {"LoadMag1PV_Ext", "LoadMag_Ext"}},
    }};
    StateVariants out;
    out.reserve(kStates.size());
    for (const auto& [state, names] : kStates) {
        std::vector<std::string> candidates;
        candidates.reserve(names.size());
        // Swapping keeps the positions, so a female character tries "LoadMag1PVFemale" before
        // "LoadMag1PVMale", the reverse of the male order. Names without a gender stay as they
        // are.
        for (const char* n : names) candidates.push_back(female ? swap_gender(n) : std::string(n));
        out.emplace_back(state, std::move(candidates));
    }
    return out;
}

anim::ClipMap pick_state_clips(std::span<const anim::SharedClip> clips, bool female) {
    // Only the first reload candidate depends on the gender; the remaining names are fallbacks
    // shared by both.
    const std::array<std::pair<const char*, std::vector<const char*>>, 4> states = {{
        {"idle", {"idle.q8a", "idle_closed.q8a"}},
        {"fire", {"attack.q8a", "attack_closed.q8a"}},
        {"secondary", {"attack_chop.q8a"}},
        {"reload", {female ? "reload_closed_female_1pv.q8a" : "reload_closed_male_1pv.q8a", "reload.q8a",
                    "reload_master_1pv.q8a", "reload_1pv.q8a"}},
    }};
    std::vector<std::string> files;
    files.reserve(clips.size());
    for (const auto& c : clips) {
        if (!c) {
            files.emplace_back();
            continue;
        }
        // A name without a slash is taken whole as the file name.
        const std::size_t slash = c->name.rfind('/');
        files.push_back(lib::to_lower(slash == std::string::npos ? std::string_view(c->name)
                                                                 : std::string_view(c->name).substr(slash + 1)));
    }
    anim::ClipMap out;
    for (const auto& [state, candidates] : states) {
        for (const char* candidate : candidates) {
            // The whole file name must be equal, unlike the ending match of the class table. The
            // index reaches the list's size when nothing fits, and the next candidate is tried.
            std::size_t i = 0;
            while (i < files.size() && (!clips[i] || files[i] != candidate)) ++i;
            if (i < files.size()) {
                out.insert_or_assign(state, clips[i]);
                break;
            }
        }
    }
    return out;
}

std::string_view state_event_name(std::string_view state) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNames = {{
        {"bolt", "bolt"},
        {"fire", "fire"},
        {"stab", "secondary"},
        {"ready", "ready"},
        {"fireB", "fire"},
        {"extOn", "extOn"},
        {"change", "change"},
        {"master", "master"},
        {"extOff", "extOff"},
        {"reload", "reload"},
        {"fireBolt", "fireBolt"},
    }};
    // Names outside the table, such as "move", "jump" and "pin", fall through to "idle". The
    // returned view points at a literal, so it stays valid after the call.
    for (const auto& [from, to] : kNames)
        if (from == state) return to;
    return "idle";
}

bool usable_pack_entry(const lib::Json& entry) {
    if (!entry.is_object()) return false;
    const Json* anim = lib::member(entry, "anim");
    const Json* pack = lib::member(entry, "pack");
    // The order of the tests matters: both members must exist and be strings before their text is
    // read, since `get_ref` throws on another type.
    return anim && pack && anim->is_string() && pack->is_string() && !anim->get_ref<const std::string&>().empty() &&
           !pack->get_ref<const std::string&>().empty();
}

lib::Json convert_packs_to_1pv(const lib::Json& packs) {
    Json out = packs;
    if (!packs.is_object()) return out;
    // The loop walks the input while aliases go into the copy, so insertions cannot disturb the
    // iteration and a new alias is never expanded itself.
    for (const auto& [name, value] : packs.items()) {
        if (!usable_pack_entry(value)) continue;
        auto split = split_tags(name);
        if (!split) continue;
        const auto& [base, tags] = *split;
        if (!ascii_letters(base)) continue;
        auto has = [&](std::string_view t) { return std::find(tags.begin(), tags.end(), t) != tags.end(); };
        // Third-person entries yield no first-person aliases, even when they also carry other
        // tags.
        if (has("3PV")) continue;
        const std::string pv = has("1PV") ? "1PV" : "";
        std::string g;
        // The first gender tag in the entry's order decides.
        for (const auto& t : tags)
            if (t == "Female" || t == "Male") {
                g = t;
                break;
            }
        // "LoadMag(Male)" has no view tag and gives just "LoadMagMale", a name that "LoadMag(1PV,
        // Male)" also produces through the shorter alias added below.
        std::vector<std::string> aliases = {base + pv + g};
        if (g.empty()) aliases.push_back(base + pv);
        if (!pv.empty() && !g.empty()) aliases.push_back(base + g);
        for (const std::string& alias : aliases) {
            // The lookup is in the copy, which already holds earlier aliases: when two entries
            // derive the same name, the first one visited keeps it. An existing entry that cannot
            // be loaded is overwritten.
            const Json* existing = lib::member(out, alias);
            if (existing && usable_pack_entry(*existing)) continue;
            out[alias] = value;   // replaces in place, else appends
        }
    }
    return out;
}

}  // namespace fp
