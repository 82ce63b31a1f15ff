// The end-of-match results screen: a header with the team emblems, scores, title and map,
// three tabs (scores, own details, rewards), the winner's banner and the "Sair" button with
// its countdown. Immediate mode, laid out on a 1280 x 720 reference scaled uniformly and
// centred; everything is rebuilt every frame from the `MatchResult`, whose `tab` is the only
// thing that changes while it is up. Canvas quads for panels and pictures, the painter's
// glyphs for texts (drawn above every quad), four click regions. Main thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "sessao/partida.hpp"

namespace results {

using partida::MatchResult;
using partida::ScoreRow;

// The reference transform of a window: scale, offsets, outline thickness in pixels.
struct Transform {
    float s = 1, ox = 0, oy = 0, t = 1;
    float x(float rx) const { return ox + s * rx; }
    float y(float ry) const { return oy + s * ry; }
};
Transform transform_for(float width, float height);

enum class Outcome : std::uint8_t { Win, Loss, Draw };

// What more than one part of the screen derives from the record.
struct Derived {
    const ScoreRow* own = nullptr;              // first row marked as the player's
    Outcome outcome = Outcome::Draw;            // of the own row's team
    std::int64_t exp = 0, points = 0;           // the server's, else estimated by mode
    std::string duration;                       // "m:ss"
    std::int64_t countdown = 36;                // seconds left before the automatic leave
    std::string title;                          // mode name or the ranked label
};
// `now` and `duration` (whole seconds) as the overlay gives them.
Derived derive(const MatchResult& r, std::uint64_t duration, lib::Instante now);
// "m:ss" of whole seconds.
std::string duration_text(std::uint64_t seconds);
// The title of the mode or of a ranked match.
std::string title_text(const MatchResult& r);

// The two tables' rows (red left, blue right); in "royale" the first 16 ranked, the own row
// kept in the last place when it falls below them, split 8 and 8.
struct Tables {
    std::vector<const ScoreRow*> left, right;
};
Tables table_lists(const MatchResult& r);
// The MVP of a list: the greatest 2 kills + assists + damage / 100, the later on a tie.
const ScoreRow* mvp(const std::vector<const ScoreRow*>& list);
// A name card id of a row's "card" text (3,5xx,xxx mapped into 3,4xx,xxx); none when it is
// no decimal integer.
std::optional<std::int64_t> row_card(std::string_view card);
// The icon id shown for a reward item's "item".
std::int64_t reward_display_id(const lib::Json& item);
// The reward items of the ranked result, then of the event result.
std::vector<const lib::Json*> reward_items(const std::optional<lib::Json>& ranked,
                                           const std::optional<lib::Json>& event);

// One frame of the screen; `duration` is the match's length in whole seconds.
void draw_results_screen(pintor::UiPainter& painter, hud::Canvas& canvas, const MatchResult& result, float width,
                         float height, std::uint64_t duration);

// ---- Pieces shared by the tab bodies (results_abas.cpp) ---------------------------------

enum class Align : std::uint8_t { Left, Centre, Right };
// A text item at reference (x, y) of reference `size`; with a shadow `d` > 0 a black copy at
// alpha 0.5 comes first, d units lower.
void text_item(pintor::UiPainter& p, const Transform& tr, std::string_view text, float x, float y, float size,
               const hud::Rgba& colour, Align align, float d = 0);
// A flat quad of a generated image over a reference rectangle.
void flat(hud::Canvas& c, const Transform& tr, std::string_view image, float x, float y, float w, float h,
          const hud::Rgba& colour);
hud::Rgba rgb(int r, int g, int b, float a = 1);

void draw_panel(hud::Canvas& c, const Transform& tr);
void draw_stat_card(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, float x, float y, float w,
                    std::string_view value, const hud::Rgba& value_colour, std::string_view caption);
void draw_scores_tab(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult& r,
                     const Derived& d, const Tables& t);
void draw_details_tab(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult& r,
                      const Derived& d, const Tables& t);
void draw_rewards_tab(pintor::UiPainter& p, hud::Canvas& c, const Transform& tr, const MatchResult& r,
                      const Derived& d);

}  // namespace results
