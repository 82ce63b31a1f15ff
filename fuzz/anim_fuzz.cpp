// Clip lists (the "anims" asset: a JSON array of {"name", "tracks"}) as players use them:
// parsed, bound to a skeleton named after their own tracks, played with a cross-fade and
// posed, so that key times and values from the document reach the sampling.
#include "apoio.hpp"
#include "modelos/anim.hpp"

namespace {

constexpr tvx::Mat4 kIdentidade{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view texto = fuzz::texto(d, n);
    auto doc = lib::parse_json(texto);
    if (!doc) return 0;
    std::vector<anim::SharedClip> clips;
    for (auto& c : anim::parse_clips(*doc)) clips.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    if (clips.empty()) return 0;
    (void)anim::find_clip_by_suffix(clips, "idle.q8a");

    anim::Skeleton skeleton;
    std::int32_t parent = -1;
    for (const auto& t : clips.front()->tracks) {
        if (skeleton.bone_count() >= 24) break;
        parent = anim::decompose_matrix(skeleton, t.bone, parent, kIdentidade, kIdentidade);
    }
    (void)anim::decompose_matrix(skeleton, "Pelvis", 0, kIdentidade, kIdentidade);

    anim::ClipPlayer player;
    std::vector<glm::mat4> pose;
    for (std::size_t i = 0; i < clips.size() && i < 4; ++i) {
        player.play(clips[i]->name, anim::bind_clip(clips[i], skeleton), i % 2 == 1, 0.2f, 1.0f);
        for (float dt : {0.0f, 0.05f, 0.5f, 10.0f}) {
            player.advance(dt);
            const auto layers = player.layers();
            anim::pose_layers(skeleton, glm::mat4(1), layers, pose);
            anim::pose_upper_lower(skeleton, glm::mat4(1), layers, layers, {}, pose);
        }
        for (const auto& t : clips[i]->tracks)
            for (float at : {-1.0f, 0.0f, clips[i]->duration / 2, clips[i]->duration, 1e9f}) (void)anim::sample_track(t, at);
    }
    return 0;
}
