// Clip requests and pack loading: every animation user of the world loads its clips here.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "mundo/world.hpp"
#include "mundo/world_interno.hpp"
#include "rede/content.hpp"

namespace world {
namespace {

// A missing or non-string element reads as empty text, so a short or malformed row still becomes a
// request instead of throwing.
std::string text_at(const lib::Json& array, std::size_t i) {
    return i < array.size() && array[i].is_string() ? array[i].get<std::string>() : std::string();
}

}  // namespace

namespace interno {

// Clip names from a pack may use either slash and any case. Wanted animations are only
// lower-cased, so a request has to spell its path with forward slashes to match.
std::string clip_key(std::string_view name) {
    std::string out = lib::to_lower(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace interno

// {"idle": ["P", "A"]} gives one request {idle, P, A}. A value that is not an array keeps its name
// with an empty pack, which load_named_clips passes over.
std::vector<ClipRequest> clip_table_requests(const lib::Json& table) {
    std::vector<ClipRequest> out;
    if (!table.is_object()) return out;
    out.reserve(table.size());
    for (const auto& [key, value] : table.items()) {
        ClipRequest r{key, {}, {}};
        if (value.is_array()) {
            r.pack = text_at(value, 0);
            r.anim = text_at(value, 1);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<anim::SharedClip> load_clip_pack(content::ContentClient& client, const std::string& pack,
                                             const std::string& match) {
    return anim::fetch_clips(client, pack, match);
}

// Requests are grouped so that each pack is loaded once, however many names want it. The request
// index travels with every wanted animation to bring its clip back to the right name.
anim::ClipMap load_named_clips(content::ContentClient& client, std::span<const ClipRequest> requests) {
    struct Group {
        std::string pack;
        std::vector<std::pair<std::size_t, std::string>> wanted;   // (request index, lower-case anim)
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const ClipRequest& r = requests[i];
        if (r.pack.empty()) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.pack == r.pack; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{r.pack, {}});
        g->wanted.emplace_back(i, lib::to_lower(r.anim));
    }

    std::vector<anim::SharedClip> found(requests.size());
    for (const Group& g : groups) {
        std::vector<std::string_view> distinct;
        std::string match;
        for (const auto& [index, anim] : g.wanted) {
            // Wanted "a", "b", "a" asks for "a,b". The views point into g.wanted, which does not
            // change meanwhile.
            if (std::find(distinct.begin(), distinct.end(), anim) != distinct.end()) continue;
            if (!distinct.empty()) match += ',';
            match += anim;
            distinct.push_back(anim);
        }
        const auto clips = load_clip_pack(client, g.pack, match);
        std::vector<std::string> keys;
        keys.reserve(clips.size());
        // A null clip gets an empty key to keep both lists aligned; the match below tests the clip
        // itself first.
        for (const auto& c : clips) keys.push_back(c ? interno::clip_key(c->name) : std::string());
        for (const auto& [index, anim] : g.wanted)
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (clips[i] && keys[i] == anim) {
                    found[index] = clips[i];
                    break;
                }
    }
    // In request order, so that a later request of a name wins whatever its pack.
    anim::ClipMap out;
    // A request without a clip is skipped, so it cannot erase an earlier one of the same name.
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (found[i]) out.insert_or_assign(requests[i].name, found[i]);
    return out;
}

}  // namespace world
