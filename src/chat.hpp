// The chat line, the radio menu's open group and the centred toast. Main thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace chat {

inline constexpr std::size_t kMaxChars = 100;   // characters a chat line holds

struct ChatState {
    std::optional<std::string> draft;   // present exactly while the chat line is open
    std::size_t cursor = 0;             // byte offset in the draft
    bool team_only = false;
    bool shift = false, symbols = false;
    std::optional<std::uint8_t> radio_group;   // 0..2
    std::optional<lib::Instante> last_radio;
    std::optional<std::pair<std::string, lib::Instante>> toast;

    // One key on the open chat line: Enter sends (the text and the team flag; nothing for
    // blank text) and closes, Escape closes, Tab flips team/all, Backspace deletes the
    // character before the cursor, typed text is inserted at the cursor.
    std::optional<std::pair<std::string, bool>> handle_key(bool enter, bool escape, bool tab, bool backspace,
                                                           std::string_view text);
    // A centred notice, stamped now.
    void show_toast(std::string text);
};

}  // namespace chat
