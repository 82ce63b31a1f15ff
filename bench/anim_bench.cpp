// Pose cost: a 60-bone skeleton blended from two clips (every bone keyed, 31 keys a
// channel), as a cross-fading player hands them over. Reports poses per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelos/anim.hpp"

namespace {

constexpr int kBones = 60;
constexpr int kKeys = 31;

// Five chains of twelve bones hanging from the first; the first ten carry the lower-body
// names, so the legs-and-torso pose splits the bones as a character's would.
const anim::Skeleton& skeleton() {
    static const anim::Skeleton s = [] {
        const char* lower[] = {"Root", "Pelvis", "L Thigh", "R Thigh", "L Calf", "R Calf", "L Foot", "R Foot", "L Toe", "R Toe"};
        anim::Skeleton k;
        for (int i = 0; i < kBones; ++i) {
            const int parent = i == 0 ? -1 : (i % 12 == 1 ? 0 : i - 1);
            const std::string name = i < 10 ? lower[i] : "Osso" + std::to_string(i);
            const tvx::Mat4 local{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.1f, 0, 1};
            anim::decompose_matrix(k, name, parent, local, local);
        }
        return k;
    }();
    return s;
}

anim::SharedClip make_clip(float phase) {
    lib::Json tracks = lib::Json::array();
    for (int b = 0; b < kBones; ++b) {
        lib::Json times = lib::Json::array(), r = lib::Json::array(), t = lib::Json::array();
        for (int k = 0; k < kKeys; ++k) {
            const float a = 0.4f * std::sin(phase + static_cast<float>(k + b) * 0.3f);
            times.push_back(static_cast<double>(k) / 30);
            for (float v : {std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2)}) r.push_back(v);
            for (float v : {0.0f, 0.1f + 0.01f * std::cos(a), 0.0f}) t.push_back(v);
        }
        tracks.push_back({{"bone", skeleton().names[static_cast<std::size_t>(b)]}, {"times", times}, {"r", r}, {"t", t}});
    }
    auto clips = anim::parse_clips(lib::Json::array({{{"name", "c"}, {"tracks", tracks}}}));
    return std::make_shared<const anim::Clip>(std::move(clips[0]));
}

// A player in the middle of a cross-fade from one clip to the other.
anim::ClipPlayer fading_player() {
    anim::ClipPlayer p;
    p.play("a", anim::bind_clip(make_clip(0), skeleton()), false, 0, 1);
    p.advance(0.37f);
    p.play("b", anim::bind_clip(make_clip(1.3f), skeleton()), false, 1e9f, 1);
    return p;
}

void report(benchmark::State& st) {
    st.SetItemsProcessed(st.iterations());
    st.counters["poses_por_segundo"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["ossos"] = kBones;
}

// One layer set for every bone (first-person arms, dual weapons).
void BM_Pose60OssosDoisClipes(benchmark::State& st) {
    anim::ClipPlayer p = fading_player();
    std::vector<glm::mat4> pose;
    for (auto _ : st) {
        p.advance(0.0007f);
        const anim::LayerList layers = p.layers();
        anim::pose_layers(skeleton(), glm::mat4(1), layers, pose);
        benchmark::DoNotOptimize(pose.data());
    }
    if (p.layers().count != 2) st.SkipWithError("o fade terminou");
    report(st);
}
BENCHMARK(BM_Pose60OssosDoisClipes);

// Legs and torso from two players, each cross-fading (bots and remote players), plus the
// skinning matrices the renderer takes.
void BM_Pose60OssosPernasETronco(benchmark::State& st) {
    anim::ClipPlayer legs = fading_player(), torso = fading_player();
    std::vector<glm::mat4> pose, skin;
    for (auto _ : st) {
        legs.advance(0.0007f);
        torso.advance(0.0007f);
        anim::pose_upper_lower(skeleton(), glm::mat4(1), legs.layers(), torso.layers(), {}, pose);
        anim::skinning_matrices(skeleton(), pose, skin);
        benchmark::DoNotOptimize(skin.data());
    }
    report(st);
}
BENCHMARK(BM_Pose60OssosPernasETronco);

}  // namespace
