/*
 * Edits one chat line from physical keys or on-screen key ids; both routes end in the same
 * helpers, so Enter and "cht:ok" give the same Outcome. Input is ignored unless a draft is
 * present, so open() must come first. keyboard_keys lays out the panel from the same state, and
 * its ids are the strings handle_action parses. The radio tables turn a numeric code into a phrase
 * and a voice path, while the log timing works from arrival times alone.
 */
#include "hud/chat.hpp"

#include <algorithm>
#include <chrono>
#include <cctype>

namespace chat {

namespace {

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A start later than the end counts as zero seconds, so ages are never negative.
double seconds(lib::Instante from, lib::Instante to) {
    return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

// Enter and "cht:ok": the trimmed text closes the line and is sent unless blank.
Outcome finish(ChatState& c) {
    // The text is copied out first, because the reset below destroys the draft.
    std::string line(lib::trim(*c.draft));
    c.draft.reset();
    c.cursor = 0;
    // The line is closed by now, so Enter on a blank line still closes it.
    if (line.empty()) return std::nullopt;
    return std::pair{std::move(line), c.team_only};
}

void close(ChatState& c) {
    c.draft.reset();
    c.cursor = 0;
}

}  // namespace

void append_text(std::string& line, std::string_view input) {
    // The limit counts decoded characters, so accented letters of two bytes count once. A line of
    // 79 characters takes the "a" of "ab" and stops.
    std::size_t count = lib::utf8_to_u32(line).size();
    for (char32_t c : lib::utf8_to_u32(input)) {
        if (control(c)) continue;
        if (count >= kMaxChars) break;
        lib::append_utf8(line, c);
        ++count;
    }
}

// Pops continuation bytes (10xxxxxx) first, then the byte that leads them: for "é", C3 A9, the
// loop takes A9 and the last step takes C3. An empty line stays empty.
void drop_last_char(std::string& line) {
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
    if (!line.empty()) line.pop_back();
}

void ChatState::open() {
    // A second call must not wipe what the player has already typed.
    if (draft) return;
    draft = std::string();
    cursor = 0;
    radio_group.reset();
    team_only = shift = symbols = false;
}

// The flags are tried in the order escape, tab, backspace, enter, and the text is used only when
// none of them is set.
Outcome ChatState::handle_key(bool enter, bool escape, bool tab, bool backspace, std::string_view text) {
    if (!draft) return std::nullopt;
    if (escape) {
        close(*this);
        return std::nullopt;
    }
    if (tab) team_only = !team_only;
    else if (backspace) drop_last_char(*draft);
    else if (enter) return finish(*this);
    else append_text(*draft, text);
    // The paths that close the line return earlier, so the draft exists here.
    cursor = draft->size();
    return std::nullopt;
}

Outcome ChatState::handle_action(std::string_view id) {
    if (!draft) return std::nullopt;
    if (id == "cht:x") close(*this);
    else if (id == "cht:ok") return finish(*this);
    else if (id == "cht:bs") drop_last_char(*draft);
    else if (id == "cht:sp") append_text(*draft, " ");
    else if (id == "cht:sym") symbols = !symbols;
    else if (id == "cht:team") team_only = !team_only;
    else if (id == "cht:shift") shift = !shift;
    else if (id.starts_with("cht:k")) {
        // What follows the five bytes "cht:k" is appended as it stands, so "cht:kA" adds "A".
        // Shift then drops, which makes it last for one character.
        append_text(*draft, id.substr(5));
        shift = false;
    }
    // "cht:x" has dropped the draft by now, so it is tested again before use.
    if (draft) cursor = draft->size();
    return std::nullopt;
}

void ChatState::show_toast(std::string text) { toast = std::pair{std::move(text), lib::relogio()->agora()}; }

std::optional<float> ChatState::toast_alpha(lib::Instante now) const {
    if (!toast) return std::nullopt;
    const double e = seconds(toast->second, now);
    if (e > 0.8) return std::nullopt;
    // Full for 0.5 s, then a straight fade to zero at 0.8 s: at 0.65 s it is 1 - 0.15 / 0.3 = 0.5.
    return static_cast<float>(std::clamp(1.0 - (e - 0.5) / 0.3, 0.0, 1.0));
}

// ---- On-screen keyboard ------------------------------------------------------------------

std::vector<OnScreenKey> keyboard_keys(const ChatState& c) {
    static constexpr std::array<std::string_view, 4> kLetters{"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::array<std::string_view, 4> kSymbols{"1234567890", "@#$%&-+()/", "*\"':;!?,._",
                                                              "=<>[]{}~^|"};
    const auto& page = c.symbols ? kSymbols : kLetters;
    std::vector<OnScreenKey> keys;
    auto character = [&](char ch, float col, int row) {
        // The capital goes into the id as well as the label, so handle_action needs no case logic
        // of its own.
        if (c.shift && !c.symbols && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        const std::string label(1, ch);
        keys.push_back({"cht:k" + label, label, col, 1, row, false});
    };
    for (int row = 0; row < 3; ++row) {
        const auto& r = page[static_cast<std::size_t>(row)];
        // Centres the row in a panel ten keys wide: the nine keys of "asdfghjkl" start at 0.5.
        const float start = (10.0f - static_cast<float>(r.size())) / 2;
        for (std::size_t i = 0; i < r.size(); ++i) character(r[i], start + static_cast<float>(i), row);
    }
    // Row 3: shift, the keys, backspace. The symbol page's ten keys would push backspace past
    // the panel, so there the keys shrink to share the space between shift and backspace.
    const auto& r3 = page[3];
    // Seven widths lie between shift and backspace. Seven letters keep width 1; ten symbols get
    // 0.7 each, so backspace starts at 8.5 and ends at 10 on both pages.
    const float step = std::min(1.0f, 7.0f / static_cast<float>(r3.size()));
    keys.push_back({"cht:shift", c.symbols ? "" : "Aa", 0, 1.5f, 3, c.shift});
    for (std::size_t i = 0; i < r3.size(); ++i) {
        character(r3[i], 1.5f + step * static_cast<float>(i), 3);
        keys.back().width = step;
    }
    keys.push_back({"cht:bs", "<-", 1.5f + step * static_cast<float>(r3.size()), 1.5f, 3, false});
    keys.push_back({"cht:sym", c.symbols ? "ABC" : "?123", 0, 1.5f, 4, c.symbols});
    keys.push_back({"cht:team", c.team_only ? "Time" : "Todos", 1.5f, 1.5f, 4, c.team_only});
    keys.push_back({"cht:sp", "ESPACO", 3, 4, 4, false});
    keys.push_back({"cht:ok", "ENVIAR", 7, 2, 4, true});
    keys.push_back({"cht:x", "X", 9, 1, 4, false});
    return keys;
}

// ---- Radio ---------------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 8> kTeam{"Belo tiro!",      "Isso aí!",       "Me dê cobertura",
                                                "Se posicione",    "Mantenha essa posição", "Reagrupar time",
                                                "Me siga",         "Me atingiram. Preciso de ajuda"};
// Runs parallel to the phrases above. The numbering has a gap, so the third phrase plays file 4
// and the file can't be worked out from the position.
constexpr std::array<int, 8> kTeamFiles{1, 2, 4, 5, 6, 7, 8, 9};
constexpr std::array<std::string_view, 8> kOrder{"Ponto A",       "Ponto B",             "Vai vai vai",
                                                 "Recuar time",   "Fiquem juntos",       "Fiquem posicionados",
                                                 "Ataque a frente", "Estou aqui time"};
constexpr std::array<int, 8> kOrderFiles{1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<std::string_view, 9> kAnswer{"Afirmativo",       "Inimigo avistado", "Preciso de reforço",
                                                  "Setor limpo",      "Estou em posição", "Estou aqui",
                                                  "Saia daí, vai explodir!", "Negativo", "Inimigo abatido"};
constexpr std::array<int, 9> kAnswerFiles{1, 3, 4, 5, 6, 7, 8, 9, 10};

// A group's position here is the tens part of its radio codes, so reordering the groups changes
// what existing codes mean.
const std::array<RadioGroup, 3> kGroups{{
    {"Z", "Mensagem de time", "radio_e", kTeam, kTeamFiles},
    {"X", "Pedido", "radio_group_e", kOrder, kOrderFiles},
    {"C", "Resposta", "radio_answer_e", kAnswer, kAnswerFiles},
}};

std::string_view voice(bool female) { return female ? "women/wv_" : "man/mv_"; }

}  // namespace

std::span<const RadioGroup> radio_groups() { return kGroups; }

std::optional<std::string_view> radio_phrase(std::int64_t code) {
    // Code 23 gives group 2, phrase 3: "Preciso de reforço". Phrases count from 1, so 10 and 20
    // have none, and 9 is past the eight phrases of group 0.
    if (code < 0 || code / 10 >= static_cast<std::int64_t>(kGroups.size())) return std::nullopt;
    const RadioGroup& g = kGroups[static_cast<std::size_t>(code / 10)];
    const std::int64_t n = code % 10;
    if (n < 1 || n > static_cast<std::int64_t>(g.phrases.size())) return std::nullopt;
    return g.phrases[static_cast<std::size_t>(n - 1)];
}

std::optional<std::string> radio_voice(std::int64_t code, bool female) {
    const std::string base = "sound/voice/radio/" + std::string(voice(female));
    // Must come before the table check: 31 / 10 is group 3, which the table lacks, so radio_phrase
    // would refuse it.
    if (code == kAutoRadio) return base + "auto_e1.wav";
    if (!radio_phrase(code)) return std::nullopt;
    const RadioGroup& g = kGroups[static_cast<std::size_t>(code / 10)];
    // The check above has proved both indexes valid, as long as each file list is as long as its
    // phrase list. Code 3 with the male voice gives "sound/voice/radio/man/mv_radio_e4.wav".
    return base + std::string(g.series) + std::to_string(g.files[static_cast<std::size_t>(code % 10 - 1)]) + ".wav";
}

// ---- Chat log timing -------------------------------------------------------------------------

std::vector<LogRow> visible_log(std::span<const lib::Instante> arrivals, lib::Instante now) {
    std::vector<LogRow> rows;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const double age = seconds(arrivals[i], now);
        if (age >= kLogLife) continue;
        // Opaque until 8.0 s, then fading to zero at 8.6 s: at 8.3 s it is 0.3 / -0.6 + 1 = 0.5.
        const double alpha = std::clamp((age - (kLogLife - kLogFade)) / -kLogFade + 1.0, 0.0, 1.0);
        rows.push_back({i, 0, static_cast<float>(alpha)});
    }
    // Arrivals come oldest first, so cutting from the front keeps the newest lines.
    if (rows.size() > kLogShown) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(kLogShown));
    // Numbered after the cut, so the last row gets 1; three rows get 3, 2, 1.
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].from_newest = rows.size() - k;
    return rows;
}

}  // namespace chat
