// The battle royale offline: a whole match set up around the player with no server, for
// trying the mode's rules and screens in a training match.
#include <cmath>

#include <nlohmann/json.hpp>

#include "modos/royale.hpp"

namespace royale {
namespace {

// One piece of the offline loot: `k` is the kind letter and `v` the value as text, both going into
// the "k" and "v" members of the match setup.
struct LocalItem {
    char k;
    const char* v;
};
// Weapons, armour, ammunition, grenades and a medical kit, in rows of three ahead.
constexpr LocalItem kLocalLoot[14] = {{'w', "103059"}, {'w', "103094"}, {'w', "103036"}, {'w', "202007"},
                                      {'h', "2"},      {'v', "3"},      {'a', "ar"},     {'a', "smg"},
                                      {'g', "407001"}, {'s', "508001"}, {'m', "0"},      {'w', "104004"},
                                      {'h', "4"},      {'w', "105144"}};

// JSON has no NaN or infinity, so such a coordinate is written as an explicit null.
lib::Json coordinate(float v) { return std::isfinite(v) ? lib::Json(v) : lib::Json(nullptr); }

lib::Json point(float x, float y, float z) { return lib::Json::array({coordinate(x), coordinate(y), coordinate(z)}); }

}  // namespace

std::set<std::string> local_alive_set() { return {"a", "b", "c", "d"}; }

void run_local_scenario(RoyaleState& st, Vec3 pos, Vec3 view, float now) {
    const auto [px, py, pz] = pos;
    // Only the horizontal part of the view counts. Looking straight up or down gives length 0, and
    // then the loot all lands on the player and both ends of the plane's line coincide.
    float fx = view[0], fz = view[2];
    const float len = std::sqrt(fx * fx + fz * fz);
    if (len > 0 && std::isfinite(len)) {
        fx /= len;
        fz /= len;
    } else {
        fx = fz = 0;
    }
    lib::Json setup = lib::Json::object();
    lib::Json loot = lib::Json::array();
    for (int n = 1; n <= 14; ++n) {
        const int i = n - 1;
        // Rows lie 1.2, 1.9 and 2.6 ahead, while `s` slides each piece sideways from -1.95 to
        // 1.95. For n = 5, i is 4, so d = 1.9 and s = -0.75.
        const float d = static_cast<float>(i % 3) * 0.7f + 1.2f;
        const float s = (static_cast<float>(i) - 6.5f) * 0.3f;
        const LocalItem& item = kLocalLoot[i];
        lib::Json e = lib::Json::object();
        e["id"] = std::to_string(n);
        e["k"] = std::string(1, item.k);
        // Ammunition keeps its class name, such as "ar", because `loot_model_ref` compares it as
        // text; the other values become numbers.
        e["v"] = item.k == 'a' ? lib::Json(item.v) : lib::Json(parse_int(item.v));
        e["p"] = point(px + fx * d - fz * s, py, pz + fz * d + fx * s);
        loot.push_back(std::move(e));
    }
    setup["loot"] = std::move(loot);
    setup["arm"] = lib::Json::object();
    setup["drop"] = lib::Json::object();
    lib::Json plane = lib::Json::object();
    // Both ends are 90 ahead and 36 up, 90 to either side, so the line is 180 long and crosses the
    // view at 6 per second.
    plane["a"] = point(px + 90 * fx + 90 * fz, py + 36, pz + 90 * fz - 90 * fx);
    plane["b"] = point(px + 90 * fx - 90 * fz, py + 36, pz + 90 * fz + 90 * fx);
    plane["dur"] = 30;
    setup["plane"] = std::move(plane);
    setup["zs"] = 777;
    setup["zc"] = lib::Json::array({coordinate(px), coordinate(pz), 120});
    setup["zd"] = 5;

    setup_match(st, setup, kMapTableA, "a");
    // Written after `setup_match`, so these values stand whatever the setup stored.
    st.phase = online::RoyalePhase::Fora;
    st.helmet = 2;
    st.vest = 0;
    // Twenty seconds of the 30-second flight are already gone, which puts the plane two thirds
    // along its line.
    st.start = now - 20;
    st.alive = local_alive_set();
    st.entrants = 20;
    st.banner = "Pegou Capacete Militar Lv2";
    st.banner_until = now + 600;
    st.banner_red = false;
}

}  // namespace royale
