// Kill-feed lines read back into killer, victim and tag, and the kill marks the local
// player's kills earn: streaks per name, head-shot and knife chains, and the announcer call.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "hud/hud.hpp"

namespace hud {
namespace {

// Turns feed text into kill marks and sound paths in one pass. update_kill_marks takes the entries
// newer than its last scan, parses each one, and updates the per-name streaks and chains held in
// the tracker for every parsed line, whoever made the kill. The local player's kills of enemies
// are folded into one batch, which push_kill_mark turns into queued marks on the canvas and at
// most one sound. The tracker must survive between calls, since each streak is built on the state
// the earlier scans left.
constexpr std::string_view kSeta = "  >  ", kEtiqueta = "  (", kArroba = "  @";

// A signed decimal with an optional "+": anything else (a lone sign, an overflow) is 0.
std::int64_t numero(std::string_view t) {
    // from_chars accepts a minus but not a plus, so the plus is dropped by hand: "+12" gives 12,
    // while "12x" gives 0 because parsing stops before the end.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return 0;
    std::int64_t v = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (erro != std::errc{} || fim != t.data() + t.size()) return 0;
    return v;
}

std::string minusculas(std::string_view t) {
    std::string s(t);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which non-ASCII bytes could yield where char is signed.
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool um_dos(std::span<const std::string> nomes, std::string_view n) { return std::ranges::find(nomes, n) != nomes.end(); }

// The mark display as a fresh canvas has it: the local player died, his marks are void.
void zerar_marcas(Canvas& c) {
    c.pending_marks.clear();
    c.shown_marks.clear();
    c.kill_icons.clear();
    c.current_mark.reset();
    c.steps_shown = c.settled_count = 0;
    c.mark_alpha = c.mark_scale = c.mark_timer = 0;
    c.glow_alpha = c.glow_w = c.glow_h = c.glow_x = c.glow_y = 0;
    c.step_timer = 0;
    c.mark_slot_free = c.icon_slot_free = true;
}

}  // namespace

std::string announcer_sound(std::int32_t kind) {
    // The order is a contract with push_kill_mark, whose kind numbers index this table; moving an
    // entry changes which sound a mark plays.
    static constexpr std::array<std::string_view, 9> nomes{
        "mv_ann_chain_killer", "mv_ann_masskill", "mv_ann_double_kill",  "mv_ann_chain_stopper", "mv_ann_triple_kill",
        "mv_ann_headshot",     "mv_ann_chain_slugger", "mv_ann_piercing", "mv_ann_chain_headshot"};
    if (kind < 0 || kind >= static_cast<std::int32_t>(nomes.size())) return {};
    return fmt::format("{}snd/{}.wav", HUD_FOLDER, nomes[static_cast<std::size_t>(kind)]);
}

std::optional<KillLine> parse_kill_line(std::string_view text) {
    KillLine l;
    // The number is cut off first so it can't end up in the tag or victim. "Ana  >  Bia  (HS)
    // @+12" gives number 12, killer "Ana", victim "Bia", tag "HS" and head_shot true.
    if (const auto a = text.find(kArroba); a != std::string_view::npos) {
        l.number = numero(text.substr(a + kArroba.size()));
        text = text.substr(0, a);
    }
    const auto s = text.find(kSeta);
    if (s == std::string_view::npos) return std::nullopt;
    l.killer = text.substr(0, s);
    const std::string_view resto = text.substr(s + kSeta.size());
    if (const auto e = resto.find(kEtiqueta); e != std::string_view::npos) {
        l.victim = resto.substr(0, e);
        std::string_view tag = resto.substr(e + kEtiqueta.size());
        while (!tag.empty() && tag.back() == ')') tag.remove_suffix(1);
        l.tag = tag;
    } else {
        l.victim = resto;
    }
    l.head_shot = l.tag == "HS";
    return l;
}

std::vector<std::string> update_kill_marks(KillTracker& t, Canvas& c, std::span<const FeedEntry> feed,
                                           std::span<const std::string> own_names, std::uint8_t slot, bool melee,
                                           bool dead, const std::function<bool(std::string_view)>& is_enemy) {
    if (!t.last_scan) t.last_scan = lib::relogio()->agora();
    // Held fixed for the whole loop, so several new entries sharing one time all pass while
    // last_scan moves on.
    const lib::Instante desde = *t.last_scan;
    KillBatch b;
    for (const FeedEntry& e : feed) {
        if (!(e.when > desde)) continue;
        t.last_scan = std::max(*t.last_scan, e.when);
        const auto linha = parse_kill_line(e.text);
        if (!linha) continue;
        const std::string& K = linha->killer;
        const std::string& V = linha->victim;
        const std::string tag = minusculas(linha->tag);
        const bool faca = tag.find("faca") != std::string::npos || (melee && um_dos(own_names, K));
        const bool granada = tag.find("granada") != std::string::npos;
        // Streaks and chains are read before this line changes them: seq counts the kills before
        // this one, and a chain needs an earlier kill of the same sort.
        const auto sk = t.kill_streaks.find(K);
        const std::uint32_t seq = sk == t.kill_streaks.end() ? 0 : sk->second;
        const auto sv = t.kill_streaks.find(V);
        const bool parador = sv != t.kill_streaks.end() && sv->second >= 4;
        const bool hs_cadeia = linha->head_shot && t.headshot_chain.contains(K);
        const bool faca_cadeia = faca && t.knife_chain.contains(K);
        // Capped at 4, the value that also makes this name's death count as a stopped streak.
        t.kill_streaks[K] = std::min(seq + 1, 4u);
        if (linha->head_shot) t.headshot_chain.insert(K);
        else if (auto it = t.headshot_chain.find(K); it != t.headshot_chain.end()) t.headshot_chain.erase(it);
        if (faca) t.knife_chain.insert(K);
        else if (auto it = t.knife_chain.find(K); it != t.knife_chain.end()) t.knife_chain.erase(it);
        // The victim is cleared after the killer is credited, so a line naming one player as both
        // ends with streak 0 and no chains.
        t.kill_streaks[V] = 0;
        if (auto it = t.headshot_chain.find(V); it != t.headshot_chain.end()) t.headshot_chain.erase(it);
        if (auto it = t.knife_chain.find(V); it != t.knife_chain.end()) t.knife_chain.erase(it);

        // An own death also drops the kills batched so far in this scan; later lines start a new
        // batch.
        if (um_dos(own_names, V)) {
            zerar_marcas(c);
            b = KillBatch{};
            continue;
        }
        // With an empty is_enemy no kill earns a mark, though the streaks above are still updated.
        if (!um_dos(own_names, K) || !(is_enemy && is_enemy(V))) continue;
        // The first kill fixes the batch's streak, weapon and special; later ones only raise the
        // count and add flags.
        if (b.count == 0) {
            b.streak = seq;
            b.grenade = granada;
            b.weapon_kind = faca ? std::uint8_t{3} : slot;
            if (faca) b.special = granada ? std::optional<std::string>("BOMB_SHOT") : std::nullopt;
            else if (slot == 2) b.special = "GUNNER";
            else if (granada) b.special = "BOMB_SHOT";
            b.revenge = granada && dead;
            b.count = 1;
            b.head_shot = linha->head_shot, b.headshot_chain = hs_cadeia, b.knife_chain = faca_cadeia;
            b.stopper = parador;
        } else {
            ++b.count;
            b.head_shot |= linha->head_shot, b.headshot_chain |= hs_cadeia, b.knife_chain |= faca_cadeia;
            b.stopper |= parador;
        }
    }
    if (b.count == 0) return {};
    b.piercing = b.count > 1 && !b.grenade;
    b.mass_kill = b.count > 1 && b.grenade;
    if (auto som = push_kill_mark(c, b)) return {std::move(*som)};
    return {};
}

std::optional<std::string> push_kill_mark(Canvas& c, const KillBatch& b) {
    if (b.special == "GUNNER") c.pending_marks.push_back(KillMark{{}, 34, 9, 0});
    else if (b.special == "BOMB_SHOT")
        c.pending_marks.push_back(KillMark{{}, 36, 11, static_cast<std::int32_t>(b.count)});

    // The first match wins, so a multi-kill outranks a head shot, and that outranks the streak. A
    // plain first kill stays at -1: its mark is queued without steps or announcer sound.
    std::int32_t kind = -1;
    if (b.piercing) kind = 7;
    else if (b.mass_kill) kind = 1;
    else if (b.headshot_chain) kind = 8;
    else if (b.head_shot) kind = 5;
    else if (b.knife_chain) kind = 6;
    else if (b.stopper) kind = 3;
    else if (b.streak == 1) kind = 2;
    else if (b.streak == 2) kind = 4;
    else if (b.streak >= 3) kind = 0;

    const bool faca = b.knife_chain || b.weapon_kind == 3;
    std::int32_t icon = 0;
    if (b.head_shot || b.headshot_chain) icon = faca ? 2 : 1;
    else icon = faca ? 3 : 0;
    // Shifts icons 0 to 3 into 4 to 7, keeping the head-shot and knife distinction.
    if (b.stopper) icon += 4;

    std::vector<std::int32_t> steps;
    if (kind >= 0) {
        if (b.piercing || b.mass_kill) steps.push_back(20);
        if (b.headshot_chain) steps.push_back(20);
        if (b.knife_chain) steps.push_back(20);
        if (b.stopper) steps.push_back(40);
        // Streak before the batch plus its kills: a chained head shot after two kills has total 3
        // and steps 20, 40.
        const std::uint32_t total = b.streak + b.count;
        if (total == 2) steps.push_back(20);
        else if (total == 3) steps.push_back(40);
        else if (total >= 4) steps.push_back(60);
    }
    c.pending_marks.push_back(KillMark{std::move(steps), kind, icon, static_cast<std::int32_t>(b.count)});

    // Replaces the announcer call only; the marks are already queued.
    if (b.revenge) return fmt::format("{}snd/ui_hud_revenge_effect.wav", HUD_FOLDER);
    if (kind >= 0) return announcer_sound(kind);
    return std::nullopt;
}

}  // namespace hud
