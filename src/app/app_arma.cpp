// The weapon in hand: which definition it is, switching slots with per-slot ammunition, the
// dual-weapon toggle, the per-round rebuild, the weapon-swap window's two actions, the slots
// the room locks, fire sounds, the muzzle point and the world ray cast.
#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.hpp"

namespace app {
namespace {

// An index that no slot has. Written to weapon_index before switch_weapon, it stops the switch
// from saving the old view's counts over a slot that was just filled, and from changing
// previous_weapon.
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr float kChangeVolume = 0.7f;
constexpr glm::vec3 kDefaultMuzzle{0, 0, 0.6f};

// Built once and kept for the rest of the program, so current_weapon_def can hand out its address.
// The built-in table has to contain "m4a1", because the result is dereferenced directly.
const weapon::WeaponDef& builtin_m4a1() {
    static const weapon::WeaponDef w = *weapon::builtin_rifle("m4a1");
    return w;
}

std::string_view change_class(std::string_view class_name) {
    if (class_name == "handgun") return "handgun";
    if (class_name == "knife") return "melee";
    if (class_name == "throw") return "throw";
    return "assault";
}

// Magazine of a fresh slot: at least one round, thrown weapons with the item bonus.
std::uint32_t fresh_magazine(const weapon::WeaponDef& w) {
    const std::uint32_t bonus = w.explosion_kind ? tagrules::item_effects().extra_ammo : 0;
    // The floor of one applies before the bonus: a thrown weapon with mag 0 and a bonus of 1
    // starts with 2.
    return std::max<std::uint32_t>(w.mag, 1) + bonus;
}

}  // namespace

// ---- Free helpers -------------------------------------------------------------------------

ExplosionParams grenade_defaults() {
    ExplosionParams p;
    const auto k400 = weapon::builtin_equipment("k400");
    if (!k400) return p;
    p.kind = k400->explosion_kind.value_or("");
    p.fire_effect = k400->fire_effect;
    p.damage = k400->explosion_damage;
    p.range = k400->explosion_range;
    p.slope = k400->explosion_slope;
    p.time = k400->explosion_time;
    p.throw_speed = k400->throw_speed;
    p.effective_time = k400->effective_time;
    p.indicator_distance = k400->indicator_distance;
    return p;
}

std::optional<glm::mat4> find_fx_dummy(const chara::SkinnedModel& model) {
    return weapon::attachment_matrix(model, "FXDummy");
}

// The name must arrive in lower case, since just the definition's side is lowered here. The item
// number in decimal text matches as well.
bool weapon_name_matches(std::string_view name, const weapon::WeaponDef& def) {
    return name == lib::to_lower(def.name) || name == std::to_string(def.item);
}

// ---- The weapon in hand -------------------------------------------------------------------

const weapon::WeaponDef* App::current_weapon_def() const {
    // Never returns null: the slot in hand comes first, then the world's primary when the index is
    // out of range, then the built-in rifle. The pointer may lead into the loadout, so it must not
    // be kept across a change to that list.
    if (!match) return &builtin_m4a1();
    if (match->weapon_index < match->loadout.size()) return &match->loadout[match->weapon_index];
    if (match->world) return &match->world->primary;
    return &builtin_m4a1();
}

// Saves the outgoing counts, undoes a dual toggle left on another slot, and only then moves the
// index and builds a new view. The first two steps rely on weapon_index still naming the outgoing
// slot.
void App::switch_weapon(std::uint32_t index) {
    if (!match) return;
    Match& m = *match;
    // While a weapon is in hand its live counts are in the view; loadout_ammo catches up here, at
    // the moment of leaving the slot.
    if (m.fp_view && m.weapon_index < m.loadout_ammo.size())
        m.loadout_ammo[m.weapon_index] = {m.fp_view->mag_count, m.fp_view->reserve_count};
    // Leaving a slot that shows the second weapon of a dual puts the original back, and its stored
    // ammunition replaces the counts saved just above.
    if (m.pending_weapon && m.pending_weapon->index != index) apply_pending_weapon();
    if (index != m.weapon_index && m.weapon_index < m.loadout.size()) m.previous_weapon = m.weapon_index;
    m.weapon_index = index;

    // A copy, so that the view and the sound name below don't depend on a reference into the
    // loadout.
    const weapon::WeaponDef def = *current_weapon_def();
    fp::FirstPersonView view = fp::FirstPersonView::create(def);
    if (m.world) view.set_anim_set(m.world->weapon_assets(def));
    // A slot without an ammunition entry keeps the counts that the view was created with.
    if (index < m.loadout_ammo.size()) std::tie(view.mag_count, view.reserve_count) = m.loadout_ammo[index];
    m.fp_view = std::move(view);

    m.recoil.switch_weapon();
    m.strike_t = -1;
    if (session) session->weapon = def.name;   // the state report carries it
    if (mixer.has_output())
        mixer.play(fmt::format("sound/weapon/common/change/wm_change_{}.wav", change_class(def.class_name)),
                   audio::SoundPos::flat(), kChangeVolume);
}

void App::reequip() {
    if (!match) return;
    // Starting from 1 makes the move to slot 0 count as a real change, so previous_weapon becomes
    // 1 if the loadout has a second slot.
    match->weapon_index = 1;
    switch_weapon(0);
}

// Puts the original weapon, model and ammunition back in the slot the dual toggle borrowed. The
// view is not rebuilt here, so a caller that stays on this slot has to switch to it again.
void App::apply_pending_weapon() {
    if (!match || !match->pending_weapon) return;
    Match& m = *match;
    PendingWeapon p = std::move(*m.pending_weapon);
    m.pending_weapon.reset();
    // The view's counts belong to the second weapon, yet they are filed under the original's name,
    // because update_dual_weapon looks them up by the weapon in hand when toggling again.
    if (p.index == m.weapon_index && m.fp_view)
        m.ammo_by_name[lib::to_lower(p.def.name)] = {static_cast<std::int32_t>(m.fp_view->mag_count),
                                                     static_cast<std::int32_t>(m.fp_view->reserve_count)};
    // The loadout may have become shorter since the toggle; the stored weapon then has no slot to
    // return to and is dropped.
    if (p.index >= m.loadout.size()) return;
    m.loadout[p.index] = std::move(p.def);
    if (p.index < m.loadout_models.size()) m.loadout_models[p.index] = p.model;
    if (p.index < m.loadout_ammo.size()) m.loadout_ammo[p.index] = p.ammo;
}

// A toggle: if an original is waiting in pending_weapon it is restored; otherwise the weapon in
// hand is stored there and its dual partner takes the same slot.
void App::update_dual_weapon() {
    if (!match) return;
    Match& m = *match;
    if (m.pending_weapon) {
        const auto slot = static_cast<std::uint32_t>(m.pending_weapon->index);
        apply_pending_weapon();
        // Without this, the switch would write the second weapon's counts over the ammunition just
        // restored.
        m.weapon_index = kNone;
        switch_weapon(slot);
        return;
    }
    if (!m.world || !in_match_state()) return;
    const weapon::WeaponDef& hand = *current_weapon_def();
    const std::string name = lib::to_lower(hand.name);
    // The weapon's code is tried first, then its name, both in lower case.
    auto dual = m.world->duals.find(lib::to_lower(hand.code));
    if (dual == m.world->duals.end()) dual = m.world->duals.find(name);
    if (dual == m.world->duals.end()) return;
    if (!m.fp_view || m.weapon_index >= m.loadout.size()) return;

    const weapon::WeaponDef& d = dual->second.def;
    // Fresh counts serve for the first toggle; later ones in the same round continue from what
    // apply_pending_weapon recorded, until reset_round_state clears it.
    std::int64_t mag = fresh_magazine(d), reserve = d.reserve;
    if (auto it = m.ammo_by_name.find(name); it != m.ammo_by_name.end()) std::tie(mag, reserve) = it->second;
    mag = std::max<std::int64_t>(mag, 0);
    reserve = std::max<std::int64_t>(reserve, 0);
    // An empty magazine is refilled from the reserve before the weapon comes up: 0 and 45 with a
    // 30-round magazine become 30 and 15. With both at zero the toggle is refused and nothing has
    // changed.
    if (mag == 0 && reserve != 0) {
        mag = std::min<std::int64_t>(reserve, std::max<std::uint32_t>(d.mag, 1));
        reserve -= mag;
    }
    if (mag == 0) {
        chat.show_toast("Sem munição para a dupla.");
        return;
    }

    const std::uint32_t slot = m.weapon_index;
    // Both lists may be shorter than the loadout; they grow first so that the slot can be indexed
    // below.
    if (m.loadout_models.size() < m.loadout.size()) m.loadout_models.resize(m.loadout.size());
    if (m.loadout_ammo.size() < m.loadout.size()) m.loadout_ammo.resize(m.loadout.size());
    // The original's ammunition is taken from the view, as loadout_ammo is stale while the weapon
    // is in hand.
    m.pending_weapon =
        PendingWeapon{m.loadout[slot], slot, m.loadout_models[slot], {m.fp_view->mag_count, m.fp_view->reserve_count}};
    m.loadout[slot] = d;
    const auto model = m.second_hand_models.find(lib::to_lower(d.name));
    m.loadout_models[slot] = model != m.second_hand_models.end() ? std::optional(model->second) : std::nullopt;
    m.loadout_ammo[slot] = {static_cast<std::uint32_t>(std::min<std::int64_t>(mag, UINT32_MAX)),
                            static_cast<std::uint32_t>(std::min<std::int64_t>(reserve, UINT32_MAX))};
    m.weapon_index = kNone;
    switch_weapon(slot);
}

void App::reset_round_state() {
    if (!match) return;
    Match& m = *match;
    // Goes first for two reasons: the refill below must see the original weapon in its slot, and
    // this call may add to ammo_by_name, which is cleared next.
    apply_pending_weapon();
    m.ammo_by_name.clear();
    m.loadout_ammo.clear();
    for (const auto& w : m.loadout) m.loadout_ammo.emplace_back(fresh_magazine(w), w.reserve);
    // With no view left, the next switch_weapon has no old counts to save over the refilled slots.
    m.fp_view.reset();
}

void App::open_weapon_swap() {
    if (!match || match->weapon_swap.is_open()) return;
    troca::WeaponSwap& swap = match->weapon_swap;
    if (session && mode != AppMode::Treino && session->mode == "gungame") {
        chat.show_toast("Gun Game: a arma é a do seu nível");
        return;
    }
    if (!match->world) return;
    const world::World& w = *match->world;
    troca::CurrentCodes codes;
    codes[0] = w.primary.code;
    // Codes are indexed by kind minus one, with the primary at 0. The c4 is left out, and if two
    // kit entries share a kind the later one wins.
    for (const auto& e : w.kit)
        if (e.def.kind >= weapon::kSecondary && e.def.kind <= weapon::kThrowable && e.def.class_name != "c4")
            codes[e.def.kind - 1] = e.def.code;
    std::vector<std::string> owned = owned_items();
    // Counted here because the list is moved into the window below.
    swap.owned_count = owned.size();
    // The server answers with the account's items; their arrival reopens the window.
    if (session) send_json(*session, lib::Json{{"t", "acct"}});
    swap.open(cache_dir, std::move(codes), std::move(owned), match->rules);
    // Input held at the moment of opening is forgotten, so a movement key or the trigger doesn't
    // stay down behind the window.
    input.held_keys.clear();
    input.fire_held = false;
    input.forget_touch_and_fire();
}

void App::confirm_weapon_swap() {
    if (!match) return;
    troca::WeaponSwap& swap = match->weapon_swap;
    auto [messages, changed] = swap.pending_loadout();
    if (session)
        for (auto& m : messages) send_json(*session, std::move(m));
    if (changed) chat.show_toast("A arma será trocada no próximo respawn");
    if (match->world)
        swap.apply_loadout(cache_dir, settings.leve ? 256u : max_texture, *match->world, match->rules.sp == "knuckle");
    // In Treino the change is flagged for installation at once; in other modes this method leaves
    // the flag alone, in line with the respawn message.
    if (mode == AppMode::Treino && changed) swap.apply_now = true;
}

void App::install_swap_weapons(gfx::Renderer* gpu) {
    if (!match) return;
    Match& m = *match;
    troca::WeaponSwap& swap = m.weapon_swap;
    // While weapons_rx is still set the flag stays up, so a later call does the installation.
    if (!swap.apply_now || swap.weapons_rx) return;
    swap.apply_now = false;
    swap.pending.reset();
    // Taken out of the window even if a check below returns early, so one delivery is never
    // installed twice.
    std::optional<std::vector<troca::SwapLoadedWeapon>> delivered = std::exchange(swap.delivered, std::nullopt);
    if (!delivered || !m.world) return;
    // Modes that hand out their own weapons keep them; and while the human loadout is set
    // aside for another form (the infection's claw, a dinosaur) it comes back as it was.
    const bool own_weapons = session && mode != AppMode::Treino &&
                             (session->mode == "royale" || session->mode == "escape" || session->mode == "gungame");
    if (own_weapons || m.human_loadout) return;
    world::World& w = *m.world;

    // Every model by the weapon code it was uploaded for, in lower case: the world's as they
    // are, then each arrival's. A slot takes the last one of its code.
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> known;
    // Makes kit_models as long as the kit, since the loop below reads both by the same index.
    m.kit_models.resize(w.kit.size());
    known.emplace_back(lib::to_lower(w.primary.code), m.default_weapon_model);
    for (std::size_t i = 0; i < w.kit.size(); ++i) known.emplace_back(lib::to_lower(w.kit[i].def.code), m.kit_models[i]);
    for (troca::SwapLoadedWeapon& a : *delivered) {
        // Window slots count from 0 and weapon kinds from 1, so slot 0 is the primary.
        const auto kind = static_cast<std::uint8_t>(a.slot + 1);
        if (kind == weapon::kThrowable && a.weapon.def.class_name != "throw") continue;
        std::string code = lib::to_lower(a.weapon.def.code);
        if (a.weapon.set) w.anim_sets[code] = a.weapon.set;
        std::optional<std::uint32_t> handle;
        if (gpu && a.weapon.model) handle = gpu->upload_skinned_model(*a.weapon.model);
        known.emplace_back(std::move(code), handle);
        if (kind == weapon::kPrimary) {
            w.primary = std::move(a.weapon.def);
            w.primary_model = std::move(a.weapon.model);
            continue;
        }
        world::WeaponEntry entry{std::move(a.weapon.def), std::move(a.weapon.model)};
        const auto it = std::ranges::find_if(w.kit, [&](const world::WeaponEntry& e) { return e.def.kind == kind; });
        if (it != w.kit.end()) {
            *it = std::move(entry);
        } else {
            w.kit.push_back(std::move(entry));
            // An appended weapon takes its place by slot kind; equal kinds keep their order.
            std::ranges::stable_sort(w.kit, {}, [](const world::WeaponEntry& e) { return e.def.kind; });
        }
    }
    const auto model_of = [&](const weapon::WeaponDef& d) -> std::optional<std::uint32_t> {
        const std::string code = lib::to_lower(d.code);
        for (auto it = known.rbegin(); it != known.rend(); ++it)
            if (it->first == code) return it->second;
        return std::nullopt;
    };
    // Slot 0 is the primary and the kit follows in order, so kit entry i sits in slot i + 1;
    // kit_models is cut from loadout_models on that basis.
    m.loadout.assign(1, w.primary);
    for (const world::WeaponEntry& e : w.kit) m.loadout.push_back(e.def);
    m.loadout_models.clear();
    for (const weapon::WeaponDef& d : m.loadout) m.loadout_models.push_back(model_of(d));
    m.default_weapon_model = m.loadout_models.front();
    m.kit_models.assign(m.loadout_models.begin() + 1, m.loadout_models.end());
    // The uploads that no slot shows any more (a replaced weapon's, the earlier of two codes
    // that differ in case) are freed: swap after swap the renderer holds no more models.
    if (gpu) {
        // The same handle can appear more than once in known; the freed set makes sure it is
        // released a single time.
        std::set<std::uint32_t> kept, freed;
        for (const auto& h : m.loadout_models)
            if (h) kept.insert(*h);
        for (const auto& [code, h] : known)
            if (h && !kept.contains(*h) && freed.insert(*h).second) gpu->release_skinned_model(*h);
    }
    // Must precede reset_round_state, which would otherwise restore the stored original over a
    // newly installed weapon.
    m.pending_weapon.reset();
    reset_round_state();
    filter_loadout();
    if (mixer.has_output())
        for (const auto& d : m.loadout)
            for (const std::string* name : {&d.fire_sound, &d.reload_sound})
                if (!name->empty()) mixer.preload(*name);
    // Forces a clean equip of slot 0: the old index refers to the previous loadout and must not
    // end up in previous_weapon.
    m.weapon_index = kNone;
    switch_weapon(0);
    lib::log(fmt::format("troca: na mao {}", current_weapon_def()->name));
}

void App::filter_loadout() {
    if (!match) return;
    Match& m = *match;
    const bool keep_all = m.rules.mode == "gungame";
    std::vector<bool> keep(m.loadout.size(), true);
    if (!keep_all)
        for (std::size_t i = 0; i < m.loadout.size(); ++i) keep[i] = !tagrules::slot_locked(m.rules, m.loadout[i].kind);
    // With nothing locked, the weapon in hand and its view are left untouched.
    if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) return;

    // Walks a list in step with the keep mask: a mask of yes, no, yes removes the second entry. A
    // list shorter than the mask is fine, and entries past its end stay.
    const auto drop = [&](auto& list) {
        std::size_t i = 0;
        std::erase_if(list, [&](const auto&) { return i < keep.size() && !keep[i++]; });
    };
    // The three lists are matched by index, so each goes through the same mask.
    drop(m.loadout_models);
    drop(m.loadout_ammo);
    drop(m.loadout);

    std::vector<std::string> locked;
    for (char c : m.rules.lock) locked.emplace_back(1, c);
    std::vector<unsigned> kinds;
    for (const auto& w : m.loadout) kinds.push_back(w.kind);
    lib::log(fmt::format("sala: slots travados [{}], ficam [{}]", fmt::join(locked, ", "), fmt::join(kinds, ", ")));
    // Slots have shifted, so the old index may now name a different weapon and must not receive
    // the outgoing counts.
    m.weapon_index = kNone;
    switch_weapon(0);
}

// Returns the weapon's fire sound and preloads it on first use. Later calls are answered from
// fire_sounds; the lookup order is built-in rifles, built-in equipment, then the world's
// catalogue.
std::string App::load_weapon_assets(std::string_view name) {
    if (!match || !match->world) return {};
    world::World& w = *match->world;
    const std::string key = lib::to_lower(name);
    if (auto it = w.fire_sounds.find(key); it != w.fire_sounds.end()) return it->second;
    std::optional<weapon::WeaponDef> def = weapon::builtin_rifle(key);
    if (!def) def = weapon::builtin_equipment(key);
    if (!def && w.weapons_catalogue) def = weapon::parse_weapon_def(*w.weapons_catalogue, key);
    if (def && !def->fire_sound.empty()) {
        w.fire_sounds[key] = def->fire_sound;
        mixer.preload(lib::to_lower(def->fire_sound));
        return def->fire_sound;
    }
    // The fallback is not stored in fire_sounds, so an unknown name is looked up again on the next
    // call.
    return builtin_m4a1().fire_sound;
}

glm::vec3 App::muzzle_attachment(std::string_view name) const {
    if (!match || !match->world) return kDefaultMuzzle;
    const world::World& w = *match->world;
    const std::string key = lib::to_lower(name);
    // A matching weapon without a model has no muzzle point; only no match at all falls
    // back to the primary's model.
    const std::optional<world::WeaponModel>* model = nullptr;
    // The primary is tested first, then the kit, then the others; the first match wins, as the
    // loops stop assigning once model is set.
    if (weapon_name_matches(key, w.primary)) model = &w.primary_model;
    for (const auto* list : {&w.kit, &w.others})
        for (const auto& e : *list)
            if (!model && weapon_name_matches(key, e.def)) model = &e.model;
    if (!model) model = &w.primary_model;
    if (!*model) return kDefaultMuzzle;
    const auto dummy = find_fx_dummy(**model);
    // The fourth column of the matrix holds the translation, which is the dummy's position in the
    // model.
    return dummy ? glm::vec3((*dummy)[3]) : kDefaultMuzzle;
}

}  // namespace app
