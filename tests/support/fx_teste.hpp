// A small effect catalogue for tests that look at what the game spawns: one texture, the
// effects "fogo", "faisca", "vidro_quebra" and "Explosion_Grenade", impact tables whose
// cells name their own place ("hit<row>_<column>", "hole<row>_<column>") for terrains 0 to
// 20, and effect records for the weapons 103060 and 103004 with a smoke line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "hud/fx.hpp"

namespace teste {

inline fx::LoadedEffects catalogo_fx() {
    fx::LoadedEffects l;
    for (const char* n : {"_tracer", "_band", "_dot"}) l.textures.push_back({n, {}, 0, 0});
    l.textures.push_back({"t", "t.png", 16, 16});
    const auto effect = [&](const std::string& name) {
        fx::EffectLayer layer;
        layer.tex_index = 3;
        layer.info.initCount = 1;
        layer.info.objLife = 1;
        layer.info.smx = layer.info.smy = 1;
        layer.info.sf0 = 1;
        layer.info.si0 = 0.2f;
        l.effects.insert_or_assign(name, std::make_shared<fx::EffectDef>(fx::EffectDef{{layer}, {}}));
    };
    for (const char* n : {"fogo", "faisca", "vidro_quebra", "Explosion_Grenade"}) effect(n);
    for (int r = 0; r <= 20; ++r) {
        auto& hit = l.hit.emplace_back();
        auto& hole = l.hole.emplace_back();
        for (int c = 0; c < 6; ++c) {
            hit.push_back(fmt::format("hit{}_{}", r, c));
            hole.push_back(fmt::format("hole{}_{}", r, c));
            effect(hit.back());
            effect(hole.back());
        }
    }
    fx::WeaponFx w;
    w.fireEffect = "fogo";
    w.tracer = std::make_shared<const lib::Json>(lib::Json{{"BulletSmokeColor", "ffffffff"}});
    for (std::int64_t item : {103060, 103004}) l.weapons_by_item[item] = w;
    return l;
}

// The live emitters whose name begins with `prefix`, in spawn order.
inline std::vector<const fx::Emitter*> emissores(const fx::Effects& e, std::string_view prefix) {
    std::vector<const fx::Emitter*> out;
    for (const fx::Emitter& m : e.live_emitters())
        if (m.name.starts_with(prefix)) out.push_back(&m);
    return out;
}

// The end of a smoke line.
inline glm::vec3 fim(const fx::Streak& s) { return s.origin + s.dir * s.length; }

}  // namespace teste
