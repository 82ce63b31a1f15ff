// The weapon models of the pack: every gun, pistol, blade and throwable drawn with boxes in a
// shape of its own, so that two weapons are told apart at a glance, in the hand or in
// another player's: a gun by its length, stock, magazine and what sits on and under its
// barrel; a pistol by its slide; a knife by its blade and guard; a throwable by its can.
//
// Held weapons are z-up like the characters that hold them: barrel (or blade) along +y, top
// along +z, right side along +x, grip at the origin (the frame of the hands' weapon points,
// see personagens.hpp); the "bodyMtx" of each model stands up what is built in handier axes.
// Bones "Body", "Mag", "LHandGunDummy" (the guns' root, at the left hand's place), "FXDummy"
// at the muzzle, and "Pump", "Bolt" or "Pin" where the weapon has one; magazines, pumps, bolts
// and pins hang on their bone, which the clip packs beside the models move.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "armas.hpp"

namespace pacote {

struct ModeloDeArma {
    std::string caminho;            // the path the "weapon" endpoint serves it under
    std::string bytes;              // the container
    std::vector<OssoArma> ossos;    // its bones in index order
};

// Every weapon model of the pack, the royale's included.
std::vector<ModeloDeArma> modelos_das_armas();
// The royale's ammunition box: a world model (y-up, no body matrix) for the plain-model loader.
std::string modelo_caixa_de_municao();
// Textures the models name beside each weapon's own paint, with their colours.
struct TexturaComum {
    const char* caminho;
    std::array<int, 3> cor;
};
inline constexpr const char* TEXTURA_METAL = "Weapon/Common/Metal.q8i";
inline constexpr const char* TEXTURA_MADEIRA = "Weapon/Common/Madeira.q8i";
inline constexpr TexturaComum TEXTURAS_COMUNS[] = {{TEXTURA_METAL, {70, 72, 76}}, {TEXTURA_MADEIRA, {122, 74, 38}}};

}  // namespace pacote
