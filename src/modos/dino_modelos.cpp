// The escape mode's dinosaur models, loaded in parallel into the match's world, and the own
// dinosaur's first-person pose.
#include <future>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "modos/dino.hpp"

namespace dino {
namespace {

// Folds a clip's name for the sorting of third-person clips.
bool contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

}  // namespace

glm::mat4 root_transform() {
    return glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 0, 1));
}

std::expected<LoadedDino, std::string> load_dinosaur(content::ContentClient& client, const DinoKind& kind,
                                                     std::uint32_t texture_limit) {
    auto model = chara::load_skinned_model(client, std::string(kind.model), std::min<std::uint32_t>(texture_limit, 512));
    if (!model) {
        lib::log(fmt::format("dino {}: {}", kind.name, model.error()));
        return std::unexpected(model.error());
    }
    LoadedDino out{std::move(*model), {}, {}};
    out.third = anim::fetch_clips(client, std::string(kind.clip_pack), "3pv/");
    out.first = anim::fetch_clips(client, std::string(kind.clip_pack), "1pv/");
    return out;
}

void load_dinosaur_models(world::World& world, content::ContentClient& client, std::uint32_t texture_limit) {
    std::vector<std::future<std::expected<LoadedDino, std::string>>> loads;
    try {
        for (const DinoKind& kind : KINDS)
            loads.push_back(std::async(std::launch::async, [&client, &kind, texture_limit] {
                return load_dinosaur(client, kind, texture_limit);
            }));
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("nao foi possivel criar a thread da carga: {}", e.what()));
    }
    std::vector<std::expected<LoadedDino, std::string>> results;
    for (auto& f : loads) {
        try {
            results.push_back(f.get());
        } catch (const std::exception& e) {
            results.push_back(std::unexpected(std::string(e.what())));
        }
    }
    world.dino_models.clear();
    for (const auto& r : results)
        if (!r) return;   // all four or none
    for (std::size_t k = 0; k < results.size(); ++k) {
        LoadedDino& d = *results[k];
        const DinoKind& kind = KINDS[k];
        // Every bone follows the one clip of a pose.
        d.model.skeleton.lower_body.assign(d.model.skeleton.bone_count(), true);
        world::DinoModel rec;
        for (const anim::SharedClip& c : d.third) {
            if (!c) continue;
            const std::string name = lib::to_lower(c->name);
            const bool low = contains(name, "/low_"), death = contains(name, "death");
            if (low) rec.low_clips.push_back(c);
            if (death) rec.death_clips.push_back(c);
            if (!low && !death) rec.body_clips.push_back(c);
        }
        rec.fp_clips = std::move(d.first);
        rec.eye = kind.eye;
        if (const auto pivot = d.model.skeleton.find("Pivot_Camera");
            pivot && d.model.skeleton.names[*pivot] == "Pivot_Camera") {
            std::vector<glm::mat4> bind;
            anim::pose_clip(d.model.skeleton, root_transform(), nullptr, 0, nullptr, 0, {}, bind);
            if (*pivot < bind.size()) rec.eye = bind[*pivot][3].y;
        }
        lib::log(fmt::format("dino {}: {} ossos, {} pedacos, anims 3pv {}/{}/{} 1pv {}, olho {:.2f}", kind.name,
                             d.model.skeleton.bone_count(), d.model.sub_meshes.size(), rec.low_clips.size(),
                             rec.body_clips.size(), rec.death_clips.size(), rec.fp_clips.size(), rec.eye));
        world.female_flags.push_back(false);
        world.hit_multipliers.push_back(online::kDefaultHitParts);
        world.character_models.push_back(std::move(d.model));
        rec.model_index = world.character_models.size() - 1;
        world.dino_models.push_back(std::move(rec));
    }
}

void pose_dinosaur(DinoViewPose& pose, const DinoKind& kind, const world::DinoModel& model,
                   const chara::SkinnedModel& skinned, bool moving, bool swinging, std::uint8_t which, float dt) {
    const anim::Skeleton& sk = skinned.skeleton;
    const std::string name = swinging ? std::string(kind.attacks[which ? 1 : 0].view_clip)
                             : moving ? std::string("Move_AttackIdle")
                                      : std::string("AttackIdle");
    const std::string file = "/" + name + ".q8a";
    if (pose.current != file) {
        anim::SharedClip clip = anim::find_clip_by_suffix(model.fp_clips, file);
        if (!clip) clip = anim::find_clip_by_suffix(model.fp_clips, "/AttackIdle.q8a");
        if (clip) {
            pose.bound = anim::bind_clip(clip, sk);
            pose.current = file;
            pose.time = 0;
        }
    }
    pose.time += dt;
    const float at = pose.bound && pose.bound->duration > 0 ? std::fmod(pose.time, pose.bound->duration) : 0.0f;
    anim::pose_clip(sk, root_transform(), pose.bound ? &*pose.bound : nullptr, at, nullptr, 0, {}, pose.posed);
    glm::vec3 pivot(0, model.eye, 0);
    if (const auto b = sk.find("Pivot_Camera"); b && *b < pose.posed.size() && sk.names[*b] == "Pivot_Camera")
        pivot = glm::vec3(pose.posed[*b][3]);
    const glm::vec3 o = pivot + glm::vec3(kind.view_offset[0], kind.view_offset[1], kind.view_offset[2]);
    const glm::mat4 shift = glm::translate(glm::mat4(1), -o);
    pose.palette.resize(pose.posed.size());
    for (std::size_t i = 0; i < pose.posed.size(); ++i)
        pose.palette[i] = shift * pose.posed[i] * (i < sk.inverse_bind.size() ? sk.inverse_bind[i] : glm::mat4(1));
}

}  // namespace dino
