/*
 * Looks up animation clips by the lower-cased ending of their names, scanning the list in order
 * and skipping empty entries.
 */
#include "bots.hpp"

#include "lib.hpp"

namespace bots {

anim::SharedClip find_clip_by_suffix(std::span<const anim::SharedClip> clips, std::string_view suffix) {
    const std::string want = lib::to_lower(suffix);
    for (const anim::SharedClip& c : clips)
        if (c && lib::to_lower(c->name).ends_with(want)) return c;
    return nullptr;
}

}  // namespace bots
