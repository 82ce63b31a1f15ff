// The escape mode's dinosaur models, loaded in parallel into the match's world, and the own
// dinosaur's first-person pose.
#include <algorithm>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "modos/dino.hpp"

namespace dino {
namespace {

// Folds a clip's name for the sorting of third-person clips.
bool contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

// The highest point of the model's skinned vertices in the pose `world` (bone world
// matrices); none without vertices.
std::optional<float> top_of(const chara::SkinnedModel& m, const std::vector<glm::mat4>& world) {
    const anim::Skeleton& sk = m.skeleton;
    std::optional<float> top;
    for (const chara::SkinnedSubMesh& s : m.sub_meshes)
        for (std::size_t v = 0; v + chara::kSkinnedFloats <= s.vertices.size(); v += chara::kSkinnedFloats) {
            // In the float layout read here the position is at 0..2, the four bone slots at 8..11
            // and their weights at 12..15.
            const glm::vec4 p(s.vertices[v], s.vertices[v + 1], s.vertices[v + 2], 1);
            glm::vec4 at(0);
            for (std::size_t k = 0; k < 4; ++k) {
                const float w = s.vertices[v + 12 + k];
                const auto slot = static_cast<std::size_t>(s.vertices[v + 8 + k]);
                // Tested before the palette lookup, which a stray slot would overrun. A skipped
                // influence is left out of the sum, and the other weights are not scaled up for
                // it.
                if (w <= 0 || slot >= s.palette.size()) continue;
                // Two steps lead to the bone: the vertex names a slot of its sub-mesh's palette,
                // and the palette gives the bone's number in the skeleton.
                const std::size_t b = s.palette[slot];
                if (b >= world.size() || b >= sk.inverse_bind.size()) continue;
                // The inverse bind matrix takes the point into the bone's space, then the bone's
                // world matrix places it in the pose.
                at += w * (world[b] * sk.inverse_bind[b] * p);
            }
            // The first vertex sets the top whatever its height, so a model lying wholly below
            // zero is measured correctly too.
            if (!top || at.y > *top) top = at.y;
        }
    return top;
}

}  // namespace

glm::mat4 root_transform() {
    // glm takes columns: (x, y, z) becomes (x, z, -y), so (1, 2, 3) turns into (1, 3, -2).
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
    // One pack holds both sets, told apart by the folder. Only the model can fail the load; its
    // clip lists are not checked here.
    out.third = anim::fetch_clips(client, std::string(kind.clip_pack), "3pv/");
    out.first = anim::fetch_clips(client, std::string(kind.clip_pack), "1pv/");
    return out;
}

void load_dinosaur_models(world::World& world, content::ContentClient& client, std::uint32_t texture_limit) {
    std::vector<std::future<std::expected<LoadedDino, std::string>>> loads;
    try {
        for (const DinoKind& kind : KINDS)
            loads.push_back(std::async(std::launch::async, [&client, &kind, texture_limit] {
                // Both references outlive the task: `kind` is an element of the constant table,
                // and every future is waited for below before `client` can go. The loads share
                // that one client at the same time.
                return load_dinosaur(client, kind, texture_limit);
            }));
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("nao foi possivel criar a thread da carga: {}", e.what()));
    }
    std::vector<std::expected<LoadedDino, std::string>> results;
    for (auto& f : loads) {
        try {
            // get() rethrows what the thread threw. Turning it into an error keeps the loop going,
            // so `results` has one entry for each kind, in the order of KINDS and not of
            // finishing.
            results.push_back(f.get());
        } catch (const std::exception& e) {
            results.push_back(std::unexpected(std::string(e.what())));
        }
    }
    // Cleared before the check, so a failed load leaves no dinosaurs of an earlier match behind.
    world.dino_models.clear();
    for (const auto& r : results)
        if (!r) return;   // all four or none
    for (std::size_t k = 0; k < results.size(); ++k) {
        LoadedDino& d = *results[k];
        const DinoKind& kind = KINDS[k];
        // The skeleton keeps its own split: the legs follow the gait, the body above them the
        // idle and the attacks, so that others see a dinosaur bite while it runs. (With every
        // bone on the legs' clip the attacks, played on the body's, would never show.) A pose
        // with one clip, the first-person one or a death, still moves every bone.
        world::DinoModel rec;
        for (const anim::SharedClip& c : d.third) {
            if (!c) continue;
            const std::string name = lib::to_lower(c->name);
            // The lists can overlap: a clip whose path has both "/low_" and "death" goes to the
            // legs' and the death clips. The body gets what is neither.
            const bool low = contains(name, "/low_"), death = contains(name, "death");
            if (low) rec.low_clips.push_back(c);
            if (death) rec.death_clips.push_back(c);
            if (!low && !death) rec.body_clips.push_back(c);
        }
        rec.fp_clips = std::move(d.first);
        // The table's eye height is the fallback; a bone named exactly "Pivot_Camera" replaces it
        // below.
        rec.eye = kind.eye;
        std::vector<glm::mat4> bind;
        // Posed without a clip, to measure the model at rest; the root transform makes y the
        // height.
        anim::pose_clip(d.model.skeleton, root_transform(), nullptr, 0, nullptr, 0, {}, bind);
        if (const auto pivot = d.model.skeleton.find("Pivot_Camera");
            pivot && d.model.skeleton.names[*pivot] == "Pivot_Camera" && *pivot < bind.size())
            rec.eye = bind[*pivot][3].y;
        if (const auto head = d.model.skeleton.find("Head"); head && *head < bind.size()) {
            rec.head_bone = *head;
            // How far the model reaches above its head bone: a top at 1.9 over a head at 1.5 gives
            // 0.4. A model without vertices, or with its top below the bone, gives 0.
            rec.above_head = std::max(top_of(d.model, bind).value_or(0) - bind[*head][3].y, 0.0f);
        }
        // Logged before the model is moved away below, as its bone and sub-mesh counts are still
        // needed.
        lib::log(fmt::format("dino {}: {} ossos, {} pedacos, anims 3pv {}/{}/{} 1pv {}, olho {:.2f}", kind.name,
                             d.model.skeleton.bone_count(), d.model.sub_meshes.size(), rec.low_clips.size(),
                             rec.body_clips.size(), rec.death_clips.size(), rec.fp_clips.size(), rec.eye));
        // One entry is added to each of these lists for each model, so that they grow in step with
        // character_models.
        world.female_flags.push_back(false);
        world.hit_multipliers.push_back(online::kDefaultHitParts);
        world.character_models.push_back(std::move(d.model));
        // Read after the push: with five models in the list the new one has index 4.
        rec.model_index = world.character_models.size() - 1;
        world.dino_models.push_back(std::move(rec));
    }
}

void pose_dinosaur(DinoViewPose& pose, const DinoKind& kind, const world::DinoModel& model,
                   const chara::SkinnedModel& skinned, bool moving, bool swinging, std::uint8_t which, float dt) {
    const anim::Skeleton& sk = skinned.skeleton;
    // An attack takes precedence over moving, and any nonzero `which` means the second attack.
    const std::string name = swinging ? std::string(kind.attacks[which ? 1 : 0].view_clip)
                             : moving ? std::string("Move_AttackIdle")
                                      : std::string("AttackIdle");
    const std::string file = "/" + name + ".q8a";
    // The clip is bound again only when another one is asked for; otherwise its time runs on from
    // frame to frame.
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
    // Loops the clip: time 2.5 in a clip of length 1 plays at 0.5. The duration test avoids a
    // remainder by zero.
    const float at = pose.bound && pose.bound->duration > 0 ? std::fmod(pose.time, pose.bound->duration) : 0.0f;
    anim::pose_clip(sk, root_transform(), pose.bound ? &*pose.bound : nullptr, at, nullptr, 0, {}, pose.posed);
    // Used when the skeleton lacks the camera bone; otherwise the bone's position in this frame's
    // pose is taken, so the view follows the animation.
    glm::vec3 pivot(0, model.eye, 0);
    if (const auto b = sk.find("Pivot_Camera"); b && *b < pose.posed.size() && sk.names[*b] == "Pivot_Camera")
        pivot = glm::vec3(pose.posed[*b][3]);
    const glm::vec3 o = pivot + glm::vec3(kind.view_offset[0], kind.view_offset[1], kind.view_offset[2]);
    // Moves the whole model so that the camera point lands on the origin.
    const glm::mat4 shift = glm::translate(glm::mat4(1), -o);
    pose.palette.resize(pose.posed.size());
    // Applied from right to left: out of the bind pose, into the posed bone, then the shift to the
    // camera. A bone without an inverse bind matrix uses the identity.
    for (std::size_t i = 0; i < pose.posed.size(); ++i)
        pose.palette[i] = shift * pose.posed[i] * (i < sk.inverse_bind.size() ? sk.inverse_bind[i] : glm::mat4(1));
}

}  // namespace dino
