// The in-match chat: opening and sending the chat line, the radio menu's choices with their
// voice lines and chat-log entries, and the drawing of the chat log, the chat line with its
// on-screen keyboard, the radio menu and the toast.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "hud/hud.hpp"

namespace app {

namespace {

constexpr auto kRadioPause = std::chrono::seconds(2);   // between two radio choices

const pintor::Rgba kMenuGreen{80 / 255.0f, 1, 60 / 255.0f, 1};

// An outlined text at `px` pixels (the painter's own takes UI units).
void outlined(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const pintor::Rgba& colour) {
    // Only the size is converted; x and y pass through unchanged. At a scale of 2, a 24 pixel text
    // is handed on as 12 units.
    p.text_outlined(t, x, y, px / p.scale, colour);
}

}  // namespace

// Clears the held keys and the held fire, so that nothing pressed before the line opened still
// counts as held while the player types.
void App::open_chat_line() {
    chat.open();
    input.held_keys.clear();
    input.fire_held = false;
}

// Receives what chat.handle_action returns for a "cht:" id. An empty outcome means there is
// nothing to send, and without a session the text is dropped.
void App::send_chat(chat::Outcome result) {
    if (!result || !session) return;
    lib::Json m;
    m["t"] = "chat";
    m["text"] = std::move(result->first);
    m["team"] = result->second;
    session->conn.send_json(std::move(m));
}

// `group` counts from zero. Asking for the group already open closes it; asking for another
// switches to it. A dead player, a missing session or a group past the table changes nothing.
void App::open_radio_menu(std::uint8_t group) {
    if (!session || session->dead || group >= chat::radio_groups().size()) return;
    // Until the pause since the last choice is over, the group stays as it is; with no choice made
    // yet there is nothing to wait for.
    const bool may_change = !chat.last_radio || lib::relogio()->agora() - *chat.last_radio >= kRadioPause;
    if (may_change) {
        if (chat.radio_group == group) {
            chat.radio_group.reset();
            return;
        }
        chat.radio_group = group;
    }
    if (!chat.radio_group || !mixer.has_output()) return;
    // A phrase's code is ten times its group plus its number from 1, so phrase 3 of group 1 is 13.
    // select_radio_message builds the same code. The voices loaded ahead are the ones it plays for
    // the player himself, with `female` false.
    const std::int64_t base = std::int64_t{*chat.radio_group} * 10;
    const std::size_t count = chat::radio_groups()[*chat.radio_group].phrases.size();
    for (std::size_t n = 1; n <= count; ++n)
        if (auto v = chat::radio_voice(base + static_cast<std::int64_t>(n), false)) mixer.preload(*v);
}

// `item` is the number shown in the menu: 0 cancels, and phrases count from 1.
void App::select_radio_message(std::uint64_t item) {
    if (!chat.radio_group) return;
    const std::uint8_t group = *chat.radio_group;
    // Cancelling leaves last_radio alone, so it starts no pause.
    if (item == 0) {
        chat.radio_group.reset();
        return;
    }
    // A number beyond the group's phrases is ignored and the menu stays open. The check also keeps
    // `item` small enough for the signed cast below.
    if (item > chat::radio_groups()[group].phrases.size()) return;
    chat.radio_group.reset();
    chat.last_radio = lib::relogio()->agora();
    if (!session) return;
    const std::int64_t code = static_cast<std::int64_t>(item) + 10 * std::int64_t{group};
    lib::Json m;
    m["t"] = "fx";
    m["k"] = "radio";
    m["id"] = session->my_id;
    m["r"] = code;
    session->conn.send_json(std::move(m));
    // The player's own call is played and logged here at once, without waiting for the server.
    play_radio_message(session->account.nick, session->team, false, code);
}

void App::play_radio_message(std::string_view name, std::int32_t team, bool female, std::int64_t code) {
    // Voice and log entry are independent: a code without a voice, or a missing audio output,
    // still gets its line in the log.
    if (const auto voice = chat::radio_voice(code, female); voice && mixer.has_output())
        mixer.play(*voice, audio::SoundPos::flat(), 1.0f);
    const auto phrase = chat::radio_phrase(code);
    if (!phrase || !session) return;
    auto& log = session->chat_lines;
    log.push_back(online::ChatLine{std::string(name), "[Rádio] " + std::string(*phrase), lib::relogio()->agora(), team,
                                   false});
    while (log.size() > online::kChatLines) log.pop_front();
}

void App::take_radio_calls() {
    if (!session) return;
    // The queue is emptied before the loop, so each call is handled once; calls from unknown
    // players or the other team are dropped, not kept for later.
    const std::deque<online::RadioCall> calls = std::exchange(session->radio, {});
    for (const online::RadioCall& c : calls) {
        const auto it = session->players.find(c.from);
        if (it == session->players.end() || it->second.team != session->team) continue;
        // A teammate speaks in his character's voice.
        const std::size_t model = it->second.model_index;
        // Without a loaded world, or with a model index past the flags, the male voice is used.
        const bool female = match && match->world && model < match->world->female_flags.size() &&
                            match->world->female_flags[model];
        play_radio_message(it->second.name, it->second.team, female, c.call);
    }
}

// ---- Drawing ---------------------------------------------------------------------------

void draw_chat_log(pintor::UiPainter& p, const std::deque<online::ChatLine>& lines) {
    const float u = hud::hud_scale(p.height);
    const float size = 12 * u, pitch = 16.4f * u;
    // visible_log sees only the arrival times, in the order of `lines`, so that row.index leads
    // back to the right line.
    std::vector<lib::Instante> arrivals;
    arrivals.reserve(lines.size());
    for (const online::ChatLine& l : lines) arrivals.push_back(l.arrived);
    for (const chat::LogRow& row : chat::visible_log(arrivals, lib::relogio()->agora())) {
        const online::ChatLine& l = lines[row.index];
        // The newest line is lowest and each older one goes a pitch higher: with u at 1 and a
        // height of 720, they start at 601 and 584.6.
        const float y = p.height - 120 * u - static_cast<float>(row.from_newest) * pitch + u;
        float x = 12 * u;
        // Draws one coloured piece and moves x past it, so the calls must follow reading order.
        auto piece = [&](std::string_view t, float r, float g, float b) {
            outlined(p, t, x, y, size, {r, g, b, row.alpha});
            x += p.measure(t, size);
        };
        if (l.team) piece("[Time] ", 1.0f, 0.82f, 0.48f);
        if (!l.nick.empty()) {
            if (l.tm == 1) piece(l.nick, 0.5f, 0.69f, 1.0f);
            else piece(l.nick, 1.0f, 0.48f, 0.42f);
            piece(": ", 0.9f, 0.93f, 0.97f);
        }
        piece(l.text, 0.9f, 0.93f, 0.97f);
    }
}

namespace {

// A text with a black shadow one pixel right and down, as the chat line draws it.
void shadowed(pintor::UiPainter& p, std::string_view t, float x, float y, float size, const pintor::Rgba& shadow,
              const pintor::Rgba& colour) {
    p.text(t, x + 1, y + 1, size, shadow);
    p.text(t, x, y, size, colour);
}

void keyboard(const chat::ChatState& c, pintor::UiPainter& p, float s) {
    const float W = p.width, H = p.height;
    // Five rows end 8 units of s above the bottom edge. A key unit is 0.09 of the width, so ten
    // units fill the 0.9 between the margins.
    const float kw = 0.09f * W, rh = 0.095f * H, D = 0.05f * W, T = H - 5 * rh - 8 * s;
    p.rect(D - 4 * s, T - 2 * s, 0.9f * W + 8 * s, 5 * rh + 6 * s, {0.03f, 0.04f, 0.07f, 0.88f});
    for (const chat::OnScreenKey& k : chat::keyboard_keys(c))
        p.button(k.label, k.id, D + k.col * kw, T + static_cast<float>(k.row) * rh, k.width * kw - 3, rh - 3,
                 k.highlight);
}

}  // namespace

void draw_chat_box(const chat::ChatState& c, pintor::UiPainter& p, bool touch) {
    if (!c.draft) return;
    const float W = p.width, H = p.height, s = hud::hud_scale(H);
    const float x = touch ? 0.05f * W : 12 * s;
    const float w = touch ? 0.9f * W : std::min(460 * s, 0.6f * W);
    // On touch the box must clear the keyboard, whose five rows take 0.475 of the height. With H
    // at 720 and s at 1, the box spans 340 to 364 and the keyboard's panel starts at 368.
    const float y = touch ? H - 0.475f * H - 38 * s : H - 116 * s;
    p.rect(x, y, w, 24 * s, {0, 0, 0, 0.62f});
    const pintor::Rgba border{1, 1, 1, 0.33f};
    p.rect(x, y, w, s, border);
    p.rect(x, y + 23 * s, w, s, border);
    p.rect(x, y, s, 24 * s, border);
    p.rect(x + w - s, y, s, 24 * s, border);
    const pintor::Rgba shadow{0, 0, 0, 0.8f};
    const std::string_view prefix = c.team_only ? "[Time]" : "[Todos]";
    shadowed(p, prefix, x + 6 * s, y + 4 * s, 13 * s, shadow, {1.0f, 0.82f, 0.48f, 1.0f});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lib::relogio()->parede().time_since_epoch());
    // The cursor shows for half a second and hides for the next: 1250 ms gives 2, even, so it
    // shows. A clock before the epoch keeps it on.
    const bool cursor = ms.count() < 0 || (ms.count() / 500) % 2 == 0;
    const std::string line = *c.draft + (cursor ? "_" : "");
    shadowed(p, line, x + 12 * s + p.measure(prefix, 13 * s), y + 4 * s, 13 * s, shadow, {1, 1, 1, 1});
    if (touch) return keyboard(c, p, s);
    constexpr std::string_view kHint = "Enter envia  Tab Todos/Time  Esc cancela";
    shadowed(p, kHint, x + w - p.measure(kHint, 10 * s) - 6 * s, y + 6 * s, 10 * s, {0, 0, 0, 0.64f},
             {0.7f, 0.7f, 0.7f, 0.8f});
}

void draw_radio_menu(const chat::ChatState& c, pintor::UiPainter& p, bool touch) {
    if (!c.radio_group) return;
    const auto groups = chat::radio_groups();
    // The index is not checked here, so whoever sets radio_group must keep it inside the table.
    const chat::RadioGroup& g = groups[*c.radio_group];
    const float s = hud::hud_scale(p.height), size = 13 * s, top = 0.3f * p.height;
    // Row 0 is the cancel entry; row n shows phrase n - 1. Both layouts below list 1 to count
    // first and put 0 last.
    auto line_text = [&](std::size_t n) {
        return std::to_string(n) + ". " + std::string(n == 0 ? "Cancelar" : g.phrases[n - 1]);
    };
    const std::size_t count = g.phrases.size();
    if (!touch) {
        outlined(p, "[" + std::string(g.key) + "] " + std::string(g.title), 20 * s, top, size, kMenuGreen);
        for (std::size_t i = 0; i <= count; ++i)
            outlined(p, line_text(i == count ? 0 : i + 1), 20 * s, top + 17 * s + static_cast<float>(i) * 16 * s,
                            size, kMenuGreen);
        return;
    }
    float tx = 20 * s;
    const pintor::Rgba border{80 / 255.0f, 1, 60 / 255.0f, 0.6f};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const float tw = p.measure(groups[i].title, size) + 18 * s, th = 24 * s;
        p.rect(tx, top, tw, th, i == *c.radio_group ? pintor::Rgba{80 / 255.0f, 1, 60 / 255.0f, 0.25f}
                                                      : pintor::Rgba{0, 0, 0, 0.45f});
        p.rect(tx, top, tw, s, border);
        p.rect(tx, top + th - s, tw, s, border);
        p.rect(tx, top, s, th, border);
        p.rect(tx + tw - s, top, s, th, border);
        outlined(p, groups[i].title, tx + 9 * s, top + 5 * s, size, kMenuGreen);
        // The hit box ids come back through dispatch_command: "rd:l" carries the group from zero,
        // "rd:n" the number that select_radio_message takes.
        p.hit_boxes.push_back({tx, top, tw, th, "rd:l" + std::to_string(i)});
        tx += tw + 6 * s;
    }
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t n = i == count ? 0 : i + 1;
        const std::string t = line_text(n);
        const float y = top + 30 * s + static_cast<float>(i) * 27 * s, w = p.measure(t, size) + 16 * s;
        p.rect(20 * s, y, w, 24 * s, {0, 0, 0, 0.45f});
        p.hit_boxes.push_back({20 * s, y, w, 24 * s, "rd:n" + std::to_string(n)});
        outlined(p, t, 28 * s, y + 5 * s, size, kMenuGreen);
    }
}

void draw_toast(const chat::ChatState& c, pintor::UiPainter& p) {
    const auto alpha = c.toast_alpha(lib::relogio()->agora());
    if (!alpha) return;
    const float s = hud::hud_scale(p.height), size = 16 * s;
    // Reading the toast relies on toast_alpha giving a value only while one is set.
    const std::string& t = c.toast->first;
    outlined(p, t, (p.width - p.measure(t, size)) / 2, 0.28f * p.height, size, {1, 1, 1, *alpha});
}

}  // namespace app
