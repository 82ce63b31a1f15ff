// Offline bots and the third-person animation of every character seen from outside. For
// now: the lookup by which body, weapon and arm animations find a clip by the ending of its
// name. Pure; any thread.
#pragma once
#include <span>
#include <string_view>

#include "anim.hpp"

namespace bots {

// The first clip (list order) whose name ends with `suffix`, both lower-cased (full
// Unicode); empty when none does. Allocates while it compares: call it on state changes,
// not per bone.
anim::SharedClip find_clip_by_suffix(std::span<const anim::SharedClip> clips, std::string_view suffix);

}  // namespace bots
