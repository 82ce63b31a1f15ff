// The chat line with its on-screen keyboard, the radio menu's open group, the radio table and
// the centred toast; plus the timing of the chat log's lines. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace chat {

inline constexpr std::size_t kMaxChars = 80;   // characters (not bytes) a chat line holds

// A finished line to send: the text and the team-only flag.
using Outcome = std::optional<std::pair<std::string, bool>>;

// Appends the input's characters, dropping control characters (below U+0020 and
// U+007F..U+009F), while the line holds fewer than `kMaxChars`. Invalid UTF-8 is decoded lossily.
void append_text(std::string& line, std::string_view input);
// Removes the line's last character (a whole UTF-8 sequence).
void drop_last_char(std::string& line);

struct ChatState {
    std::optional<std::string> draft;   // present exactly while the chat line is open
    std::size_t cursor = 0;             // the draft's end (the line is edited at its end)
    bool team_only = false;
    bool shift = false, symbols = false;
    std::optional<std::uint8_t> radio_group;   // 0..2
    std::optional<lib::Instante> last_radio;
    std::optional<std::pair<std::string, lib::Instante>> toast;

    // Opens the line empty (nothing when already open): closes the radio menu, clears the
    // team, shift and symbol flags.
    void open();
    // One key on the open chat line: Escape closes, Tab flips team/all, Backspace deletes the
    // last character, Enter closes and gives the trimmed text (nothing when blank), typed text
    // is appended.
    Outcome handle_key(bool enter, bool escape, bool tab, bool backspace, std::string_view text);
    // An on-screen keyboard id ("cht:..."); "cht:ok" behaves as Enter.
    Outcome handle_action(std::string_view id);
    // A centred notice, stamped now.
    void show_toast(std::string text);
    // The toast's opacity now; none when there is none or it has run out.
    std::optional<float> toast_alpha(lib::Instante now) const;
};

// ---- On-screen keyboard ------------------------------------------------------------------

// One key: its place in key widths from the panel's left and rows from its top.
struct OnScreenKey {
    std::string id, label;
    float col = 0, width = 1;
    int row = 0;
    bool highlight = false;
};
std::vector<OnScreenKey> keyboard_keys(const ChatState& c);

// ---- Radio ---------------------------------------------------------------------------------

struct RadioGroup {
    std::string_view key, title, series;
    std::span<const std::string_view> phrases;
    std::span<const int> files;   // the voice file number of each phrase
};
std::span<const RadioGroup> radio_groups();
inline constexpr std::int64_t kAutoRadio = 31;   // the automatic voice line, no phrase
// The phrase of a code (10 × group + phrase number); none outside the table.
std::optional<std::string_view> radio_phrase(std::int64_t code);
// The voice file of a code ("sound/voice/radio/..."); none for codes without one.
std::optional<std::string> radio_voice(std::int64_t code, bool female);

// ---- Chat log timing -------------------------------------------------------------------------

inline constexpr std::size_t kLogShown = 8;
inline constexpr double kLogLife = 8.6, kLogFade = 0.6;   // seconds
struct LogRow {
    std::size_t index;   // in the given list
    std::size_t from_newest;   // 1 for the newest shown line
    float alpha;
};
// The lines shown now, oldest first, from the arrival times (oldest first).
std::vector<LogRow> visible_log(std::span<const lib::Instante> arrivals, lib::Instante now);

}  // namespace chat
