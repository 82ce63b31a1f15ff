/*
 * Edits the open chat line one key event at a time, hands finished text back to the caller, and
 * stamps toasts with the shared clock.
 */
#include "chat.hpp"

#include <algorithm>

namespace chat {

std::optional<std::pair<std::string, bool>> ChatState::handle_key(bool enter, bool escape, bool tab, bool backspace,
                                                                   std::string_view text) {
    if (!draft) return std::nullopt;
    std::string& d = *draft;
    if (enter) {
        std::string line = std::move(d);
        draft.reset();
        cursor = 0;
        if (lib::trim(line).empty()) return std::nullopt;
        return std::pair{std::move(line), team_only};
    }
    if (escape) {
        draft.reset();
        cursor = 0;
        return std::nullopt;
    }
    if (tab) team_only = !team_only;
    // The cursor is a public byte offset and may lie past the draft's end, where insert would
    // throw.
    cursor = std::min(cursor, d.size());
    if (backspace && cursor > 0) {
        std::size_t start = cursor - 1;
        while (start > 0 && (static_cast<unsigned char>(d[start]) & 0xC0) == 0x80) --start;   // whole UTF-8 character
        d.erase(start, cursor - start);
        cursor = start;
    }
    // Typed text goes in whole or not at all: 99 characters plus 2 typed exceeds 100, so neither
    // is inserted.
    if (!text.empty() && lib::is_utf8(text) && lib::utf8_to_u32(d).size() + lib::utf8_to_u32(text).size() <= kMaxChars) {
        d.insert(cursor, text);
        cursor += text.size();
    }
    return std::nullopt;
}

void ChatState::show_toast(std::string text) { toast = std::pair{std::move(text), lib::relogio()->agora()}; }

}  // namespace chat
