// The particle-effects system as the application holds it: the switches the frame copies
// from the options, the sound queue the frame drains, and the per-frame update that hands
// back the particle lists of the 3D pass. Main thread only.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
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
    float last_own_health = 100;
    std::filesystem::path cache_dir;

private:
    Effects() = default;
};

}  // namespace fx
