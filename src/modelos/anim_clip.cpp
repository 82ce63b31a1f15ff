// Clips: reading clip lists, binding to a skeleton and sampling one track.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "modelos/anim.hpp"
#include "rede/content.hpp"

namespace anim {
namespace {

// Double to float without the undefined behaviour of an out-of-range conversion.
float narrow(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// The numbers of an array member, in order; other elements are skipped.
std::vector<float> numbers(const lib::Json& object, std::string_view key) {
    std::vector<float> out;
    const lib::Json* a = lib::member(object, key);
    if (!a || !a->is_array()) return out;
    out.reserve(a->size());
    for (const auto& v : *a)
        if (v.is_number()) out.push_back(narrow(v.get<double>()));
    return out;
}

std::vector<glm::vec3> triples(const std::vector<float>& flat) {
    std::vector<glm::vec3> out;
    out.reserve(flat.size() / 3);
    for (std::size_t i = 0; i + 3 <= flat.size(); i += 3) out.emplace_back(flat[i], flat[i + 1], flat[i + 2]);
    return out;
}

std::vector<glm::quat> rotations(const std::vector<float>& flat) {
    std::vector<glm::quat> out;
    out.reserve(flat.size() / 4);
    for (std::size_t i = 0; i + 4 <= flat.size(); i += 4) {
        const glm::vec4 v(flat[i], flat[i + 1], flat[i + 2], flat[i + 3]);
        const float len = glm::length(v);
        // A zero or non-finite key has no orientation: the identity keeps poses free of NaN.
        if (!(len > 0) || !std::isfinite(len)) {
            out.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        const glm::vec4 n = v / len;
        out.emplace_back(n.w, n.x, n.y, n.z);   // glm takes w first
    }
    return out;
}

ClipTrack parse_track(const lib::Json& t) {
    ClipTrack track;
    if (!t.is_object()) return track;
    track.bone = lib::json_str(t, "bone");
    track.times = numbers(t, "times");
    track.translations = triples(numbers(t, "t"));
    track.rotations = rotations(numbers(t, "r"));
    track.scales = triples(numbers(t, "s"));
    return track;
}

// The key pair around t among the first n keys and the factor between them; a single key
// (i0 == i1) when t lies outside the keys.
struct Span {
    std::size_t i0 = 0, i1 = 0;
    float f = 0;
};

Span locate(const std::vector<float>& times, std::size_t keys, float t) {
    const std::size_t n = std::min(keys, times.size());
    // Written as "not greater" so that a NaN time takes the first key.
    if (keys == 1 || n == 0 || !(t > times[0])) return {};
    if (t >= times[n - 1]) return {n - 1, n - 1, 0};
    // First key time greater than t; the keys before it and the last one bound it.
    const auto it = std::upper_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n), t);
    const std::size_t i1 = std::clamp<std::size_t>(static_cast<std::size_t>(it - times.begin()), 1, n - 1);
    const std::size_t i0 = i1 - 1;
    const float d = times[i1] - times[i0];
    float f = d > 0.000001f ? (t - times[i0]) / d : 0.0f;
    // Unsorted times must not extrapolate past the keys.
    f = f > 0 ? std::min(f, 1.0f) : 0.0f;
    return {i0, i1, f};
}

template <class V>
V lerp_keys(const std::vector<V>& keys, const Span& s) {
    return keys[s.i0] + (keys[s.i1] - keys[s.i0]) * s.f;
}

bool is_ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Whether the lower-cased `name` ends with `want` (already lower-cased). Lower-casing maps
// code points one by one, so an ASCII tail of the name can be compared in place; a
// non-ASCII one (a sign that lowers to a letter, a letter that grows) takes the full path.
bool ends_with_lower(std::string_view name, std::string_view want, bool want_ascii) {
    if (want_ascii && name.size() >= want.size()) {
        const std::string_view tail = name.substr(name.size() - want.size());
        if (is_ascii(tail)) return ascii_iequal(tail, want);
    } else if (want_ascii && is_ascii(name)) {
        return false;
    }
    return lib::to_lower(name).ends_with(want);
}

}  // namespace

const ClipTrack* BoundClip::track(std::size_t bone) const {
    if (!clip || bone >= track_of_bone.size() || !track_of_bone[bone]) return nullptr;
    const std::uint32_t t = *track_of_bone[bone];
    return t < clip->tracks.size() ? &clip->tracks[t] : nullptr;
}

std::vector<Clip> parse_clips(const lib::Json& document) {
    std::vector<Clip> clips;
    if (!document.is_array()) return clips;
    clips.reserve(document.size());
    for (const auto& c : document) {
        Clip clip;
        if (c.is_object()) {
            clip.name = lib::json_str(c, "name");
            if (const lib::Json* tracks = lib::member(c, "tracks"); tracks && tracks->is_array()) {
                clip.tracks.reserve(tracks->size());
                for (const auto& t : *tracks) clip.tracks.push_back(parse_track(t));
            }
        }
        for (const ClipTrack& t : clip.tracks)
            if (!t.times.empty() && t.times.back() > clip.duration) clip.duration = t.times.back();
        clips.push_back(std::move(clip));
    }
    return clips;
}

std::vector<SharedClip> fetch_clips(content::ContentClient& client, const std::string& file, const std::string& match) {
    std::vector<SharedClip> out;
    auto bytes = client.get_asset("anims", {{"file", file}, {"match", match}});
    if (!bytes) return out;
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc) return out;
    for (Clip& c : parse_clips(*doc)) out.push_back(std::make_shared<const Clip>(std::move(c)));
    return out;
}

SharedClip find_clip_by_suffix(std::span<const SharedClip> clips, std::string_view suffix) {
    const std::string want = lib::to_lower(suffix);
    const bool ascii = is_ascii(want);
    for (const SharedClip& c : clips)
        if (c && ends_with_lower(c->name, want, ascii)) return c;
    return nullptr;
}

BoundClip bind_clip(SharedClip clip, const Skeleton& skeleton) {
    BoundClip b;
    b.track_of_bone.assign(skeleton.bone_count(), std::nullopt);
    if (clip) {
        for (std::size_t i = 0; i < clip->tracks.size(); ++i)
            if (auto bone = skeleton.find(clip->tracks[i].bone); bone && *bone < b.track_of_bone.size())
                b.track_of_bone[*bone] = static_cast<std::uint32_t>(i);
        b.duration = clip->duration;
    }
    b.clip = std::move(clip);
    return b;
}

glm::quat slerp_shortest(const glm::quat& a, const glm::quat& b, float f) {
    glm::quat q1 = b;
    float d = glm::dot(a, b);
    if (d < 0) {
        q1 = -q1;
        d = -d;
    }
    if (d > 0.9995f) return glm::normalize(a + (q1 - a) * f);
    const float theta = std::acos(std::min(d, 1.0f));
    const float s = std::sin(theta);
    return a * (std::sin((1 - f) * theta) / s) + q1 * (std::sin(f * theta) / s);
}

TrackSample sample_track(const ClipTrack& track, float time) {
    TrackSample s;
    if (!track.translations.empty())
        s.translation = lerp_keys(track.translations, locate(track.times, track.translations.size(), time));
    if (!track.scales.empty()) s.scale = lerp_keys(track.scales, locate(track.times, track.scales.size(), time));
    if (!track.rotations.empty()) {
        const Span k = locate(track.times, track.rotations.size(), time);
        s.rotation = k.i0 == k.i1 ? track.rotations[k.i0]
                                  : slerp_shortest(track.rotations[k.i0], track.rotations[k.i1], k.f);
    }
    return s;
}

}  // namespace anim
