// The particle-effects system as the application holds it: the switches the frame copies
// from the options, the sound queue the frame drains, and the per-frame update that hands
// back the particle lists of the 3D pass. Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "audio.hpp"

namespace fx {

struct ParticleVertex {
    glm::vec3 pos{0};
    float u = 0, v = 0;
    std::uint32_t rgba = 0;
};

// What one update hands to the 3D pass.
struct ParticleLists {
    std::vector<ParticleVertex> world, first_person;
};

// A weapon's effect set: its fire effect, then tracer, explosion, and the hit and hole
// effects by surface kind.
struct WeaponFx {
    std::string fire, tracer, explosion;
    std::map<std::uint32_t, std::string> hit, hole;
    bool bolt = false;
};

// What the shots hand to the effects, in the order they came; the effects' emitters turn
// them into particles and decals.
struct ImpactRequest {            // a hit effect and a hole on a surface
    glm::vec3 point{0}, normal{0};   // the normal faces the shooter
    std::optional<WeaponFx> set;
    bool melee = false;
    std::uint8_t slot_kind = 1;
    std::uint32_t surface = 1;
};
struct SmokeRequest {             // a bullet-smoke line
    WeaponFx set;
    glm::vec3 start{0}, end{0};
};
struct SpawnRequest {             // a named effect
    std::string name;
    glm::vec3 pos{0}, dir{0, 1, 0};
    float scale = 1, duration = 0;
    bool priority = false;
};

struct CameraShake {
    bool active = false;
    float amplitude = 0, frequency = 0, phase = 0, duration = 0, elapsed = 0;
};

class Effects {
public:
    // Keeps the cache folder for the effects catalogue (its loader arrives with the effects).
    static Effects create(std::filesystem::path cache_dir);

    // Ages what is alive; the world and first-person particle lists of this frame.
    ParticleLists update(float dt, glm::vec3 eye);
    // The effect set of a weapon by item id, else by code (lower case); none while the
    // weapon effect tables are not loaded.
    std::optional<WeaponFx> weapon_effects(std::uint64_t item, std::string_view code) const;
    // Queues a hit effect and hole; nothing while terrain effects are off.
    void spawn_impact(glm::vec3 point, glm::vec3 normal, const std::optional<WeaponFx>& set, bool melee,
                      std::uint8_t slot_kind, std::uint32_t surface);
    // Queues a bullet-smoke line; nothing while bullet effects are off or under 0.5 long.
    void spawn_bullet_smoke(const WeaponFx& set, glm::vec3 start, glm::vec3 end);
    // Queues a named effect.
    void spawn(std::string name, glm::vec3 pos, glm::vec3 dir, float scale, float duration, bool priority);
    // Makes sure an effect's textures are ready (they arrive with the effect definitions).
    void prepare(std::string_view name);

    // Drops what belongs to the match that ended (laser, muzzle, flash times, queued sounds,
    // shake, impact distance, last seen health); the option switches and the cache folder stay.
    void clear_match();

    bool bullet_effects_off = false;
    bool terrain_effects_off = false;
    bool laser_hit = false;
    glm::vec3 laser_point{0};
    std::optional<glm::mat4> muzzle;                  // own weapon's muzzle, view space
    std::map<std::string, float> flash_times;         // shooter key -> timer seen last frame
    std::vector<std::pair<std::string, audio::SoundPos>> sounds;   // drained by the frame
    CameraShake shake;
    std::optional<float> impact_distance;
    // Weapon effect tables by item id text and lower-case code; filled by their loader.
    std::map<std::string, WeaponFx, std::less<>> weapon_fx;
    // Requests of this frame, taken by `update`.
    std::vector<ImpactRequest> impacts;
    std::vector<SmokeRequest> smoke;
    std::vector<SpawnRequest> spawned;
    float last_own_health = 100;
    std::filesystem::path cache_dir;

private:
    Effects() = default;
};

}  // namespace fx
