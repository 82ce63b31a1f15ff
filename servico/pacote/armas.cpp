/*
 * Produces the weapon side of the content pack: the catalogue and its companion JSON documents,
 * the model files and the painted textures. Entries are assembled by `entrada` from common fields
 * plus a bag of extra keys, either by hand in `catalogo` or from the `ARMAS_ROYALE` table through
 * `entrada_royale`; finishes are then copied from entries already in the list, and effect keys are
 * added last. `gerar_armas` writes it all and stops at the first failed write. Item ids and
 * texture paths are repeated as plain text between entries, tables and colour lists, so a change
 * to one must be carried to the others.
 */
#include "armas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "armas_animacoes.hpp"
#include "armas_modelos.hpp"
#include "armas_royale.hpp"
#include "formatos/imagem.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "pintura.hpp"

namespace pacote {
namespace {

using lib::Json;

// ---- Catalogue ----------------------------------------------------------------------------

Json entrada(const std::string& id, const std::string& nome, int tipo, const std::string& classe,
             const std::string& modelo, Json extra) {
    // The id is kept as text and also as a number, which is what the finishes are matched by. It
    // must begin with digits: `std::stoll` throws on text that holds no number.
    Json e = {{"id", id},      {"name", nome},          {"item", std::stoll(id)}, {"type", tipo},
              {"className", classe}, {"model", modelo}};
    // The extra keys go in last, so one that repeats a common field such as "type" would replace
    // it.
    for (const auto& [k, v] : extra.items()) e[k] = v;
    return e;
}

// Only four of the values differ between guns; the rest are the same for every gun that uses this
// helper. The float arguments are stored as doubles, so 0.6f is written out as 0.6000000238418579,
// while the literals here keep their short form. Sniper rifles don't use it, as they need
// "Size_NoZoom" and quite different sizes.
Json mira(float min, float max, float parado, float andando) {
    return {{"Min", min},         {"Max", max},          {"Size_Stand", parado}, {"Size_Move", andando},
            {"Size_MoveSit", 0.8}, {"Size_Jump", 7.0},   {"Size_Damage", 1.5},   {"SpeedFactor", 1.2},
            {"ContractTime", 0.4}, {"Expand", 6.0},      {"Size_Zoom", -1.2}};
}

// Packs the recoil numbers under their short keys, in the order deviation, vertical step and
// limit, horizontal step and limit, and count.
Json coice(float dev, float va, float vmax, float ha, float hmax, int hcount) {
    return {{"dev", dev}, {"vA", va}, {"vMax", vmax}, {"hA", ha}, {"hMax", hmax}, {"hCount", hcount}};
}

// The effect keys of a gun by its class: the muzzle flash, the impact column (class id) and
// the smoke line behind its bullets. Throwables keep the fire effect they were given.
void com_efeitos(Json& e) {
    // One row per gun class. Both kinds of pistol share id 3, and the SMG and MG use the rifle's
    // flash.
    struct Classe {
        const char* nome;
        int id;
        const char* fogo;
    };
    static constexpr Classe kClasses[] = {{"AssaultRifle", 1, "Fir_Rifle"}, {"SMG", 2, "Fir_Rifle"},
                                          {"HandGun", 3, "Fir_Pistol"},    {"DualHandGun", 3, "Fir_Pistol"},
                                          {"SniperRifle", 4, "Fir_Sniper"}, {"ShotGun", 5, "Fir_Shotgun"},
                                          {"MG", 6, "Fir_Rifle"}};
    // An entry without a class reads as an empty string, matches no row and is left as it was.
    const std::string classe = e.value("className", "");
    for (const Classe& c : kClasses) {
        // Classes outside the table, such as "Knife" or "Throwing", fall through every row, so a
        // "fireEffect" set by hand in their entry survives. For a gun in the table these
        // assignments overwrite whatever was there.
        if (classe != c.nome) continue;
        e["classId"] = c.id;
        e["fireEffect"] = c.fogo;
        e["tracer"] = {{"BulletSmokeColor", "ece6d2b0"}, {"BulletSmokeEndSpeed", 260}, {"BulletSmokeStartSpeed", 90},
                       {"BulletSmokeLifeTime", 0.6}, {"BulletSmokeThickness", 0.06}, {"BulletSmokeGrowThickness", 0.25},
                       {"BulletSmokeRepeatTexSize", 2}};
    }
}

// The folder name serves twice, as folder and as file: a folder "X" gives "Weapon/X/X.q8i".
// `modelo_royale` builds the model's path in the same way.
std::string textura_royale(const ArmaRoyale& a) { return fmt::format("Weapon/{0}/{0}.q8i", a.pasta); }

// A royale weapon's entry: its class's handling, a few guns set apart.
Json entrada_royale(const ArmaRoyale& a) {
    const std::string id = std::to_string(a.item), modelo = modelo_royale(a);
    // `forma` is a set of bits; this one decides whether a rifle gets the sight below or the plain
    // zoom.
    const bool luneta = (a.forma & kLuneta) != 0;
    // The outer braces make an array with one object in it: "ext" is a list, as a weapon may have
    // several extensions.
    const Json zoom = {{{"Type", "Zoom"}, {"FovOnZoom", 45}}};
    const Json mira_luneta = {{{"Type", "Scope"}, {"FovOnScope", 30}, {"ScopeType", "Dotsight_SG550.Q8I"}}};
    switch (a.classe) {
        // One rifle, item 103059, hits harder and fires slower (33 every 0.095 s against 28 every
        // 0.08 s); the others differ only in reload time and sight.
        case ClasseRoyale::fuzil:
            return entrada(id, a.nome, 1, "AssaultRifle", modelo,
                           {{"damage", a.item == 103059 ? 33 : 28}, {"delay", a.item == 103059 ? 0.095 : 0.08},
                            {"range", 130}, {"dpd", 0.25}, {"mag", 30}, {"max", 150}, {"reloadTime", tempo_de_recarga(a)},
                            {"ch", mira(0.6f, 22, 0.9f, 3.0f)}, {"rec", coice(1.2f, 1.9f, 9, 1.6f, 3.8f, 2)},
                            {"mv", {80, 33, 78, 85}}, {"ext", luneta ? mira_luneta : zoom}});
        case ClasseRoyale::submetralhadora: {
            // The reserve is five magazines, so 53 rounds give 265, 50 give 250 and the usual 30
            // give 150.
            const int pente = a.item == 104026 ? 53 : a.item == 104794 ? 50 : a.item == 104043 ? 50 : 30;
            return entrada(id, a.nome, 1, "SMG", modelo,
                           {{"damage", a.item == 104004 || a.item == 104043 ? 25 : 21}, {"delay", a.item == 104010 ? 0.055 : 0.068},
                            {"range", 60}, {"dpd", 0.4}, {"mag", pente}, {"max", pente * 5}, {"reloadTime", tempo_de_recarga(a)},
                            {"ch", mira(0.6f, 16, 0.8f, 2.0f)}, {"rec", coice(1.0f, 1.4f, 6, 1.2f, 3.0f, 3)},
                            {"mv", {90, 35, 88, 90}}});
        }
        case ClasseRoyale::precisao: {
            // This one flag picks the damage, delay, magazine and reserve below, and whether the
            // bolt keys are added at all.
            const bool ferrolho = tem_ferrolho(a);
            // Item 105132 is tested first, so it gets 150 whether or not it has a bolt. Of the
            // rest, a bolt action gets 100, or 120 for item 105072, and a rifle without a bolt
            // gets 62.
            const int dano = a.item == 105132 ? 150 : ferrolho ? (a.item == 105072 ? 120 : 100) : 62;
            Json e = entrada(id, a.nome, 1, "SniperRifle", modelo,
                             {{"damage", dano}, {"delay", ferrolho ? 1.3 : 0.32}, {"auto", 1}, {"range", 300}, {"dpd", 0.1},
                              {"mag", ferrolho ? 5 : 10}, {"max", ferrolho ? 25 : 40}, {"reloadTime", tempo_de_recarga(a)},
                              {"ch", {{"Min", 0.2}, {"Max", 30}, {"Size_Stand", 8}, {"Size_Move", 20}, {"Size_Jump", 40},
                                      {"Size_Zoom", -8}, {"Size_NoZoom", 10}, {"Contracttime", 0.9}}},
                              {"rec", coice(5, 3.5f, 8, 0.5f, 1, 0)}, {"mv", {75, 30, 70, 50}},
                              {"ext", {{{"Type", "Scope"}, {"FovOnScope", 20}, {"FovOnScope2", 8}, {"MaxScopeLevel", 2},
                                        {"ScopeType", "Scope_Sniper01.q8i"}, {"SubScopeType", 1}}}}});
            // A bolt action works its bolt after every shot, with the left hand, as the AWP does.
            if (ferrolho) {
                // The same three keys as in the AWP-S entry of `catalogo`, but with the shared
                // `TEMPO_FERROLHO` in place of that entry's own 1.1.
                e["bolt"] = true;
                e["loadBulletTime"] = TEMPO_FERROLHO;
                e["bulletLeft"] = 1;
            }
            return e;
        }
        case ClasseRoyale::escopeta: {
            // A drum changes the gun's whole handling: 0.22 s between shots with 20 rounds and
            // "auto" 0, against 0.8 s with 8 rounds and "auto" 1.
            const bool auto_ = (a.forma & kTambor) != 0;
            return entrada(id, a.nome, 1, "ShotGun", modelo,
                           {{"damage", auto_ ? 14 : 17}, {"pellets", 8}, {"delay", auto_ ? 0.22 : 0.8}, {"auto", auto_ ? 0 : 1},
                            {"range", 30}, {"dpd", 0.8}, {"mag", auto_ ? 20 : 8}, {"max", auto_ ? 60 : 40},
                            {"reloadTime", tempo_de_recarga(a)}, {"ch", mira(3.0f, 12, 0.5f, 1.0f)},
                            {"rec", coice(2, 3, 9, 1, 2, 0)}, {"mv", {85, 33, 80, 90}}});
        }
        // Pistols leave the switch and use the return at the end of the function. A class added to
        // the enum without a case of its own would come out as a pistol too.
        case ClasseRoyale::pistola:
            break;
    }
    // Two pistols stand apart: item 202002 with 42 damage and 7 rounds, and item 202007 with 19
    // rounds, 0.06 s between shots and "auto" 0. Others get 17 damage, 15 rounds and 0.2 s.
    const bool aguia = a.item == 202002, rajada = a.item == 202007;
    return entrada(id, a.nome, 2, "HandGun", modelo,
                   {{"damage", aguia ? 42 : 17}, {"delay", aguia ? 0.32 : rajada ? 0.06 : 0.2}, {"auto", rajada ? 0 : 1},
                    {"range", 45}, {"dpd", 0.75}, {"mag", aguia ? 7 : rajada ? 19 : 15}, {"max", aguia ? 35 : 75},
                    {"reloadTime", tempo_de_recarga(a)}, {"ch", mira(0.3f, 12, 0.3f, 0.5f)},
                    {"rec", coice(aguia ? 3.5f : 1.9f, 2.2f, 8.5f, 2.2f, 4.4f, 0)}, {"mv", {91, 35, 89, 84}}, {"ext", zoom}});
}

// A finish: another texture of a catalogue weapon, sold as an item of its own.
struct Acabamento {
    // `de` is the item whose entry is copied and `item` the new one's own id. `de` has to be in
    // the catalogue by the time the finishes are made, or the row adds no entry.
    long long de, item;
    const char* nome;
    // It becomes the key of "texSwap", with `nova` as its value.
    const char* textura;   // the weapon's texture, as its model names it
    const char* nova;
    std::array<int, 3> cor;
};
// A weapon may appear more than once, as the K-2 does; each row gives one more entry and one more
// painted texture.
constexpr Acabamento ACABAMENTOS[] = {
    {103003, 103342, "M16A2 Deserto", "Weapon/M16A2/M16A2.q8i", "Weapon/M16A2/M16A2_Deserto.q8i", {200, 170, 110}},
    {103004, 103064, "K-2 Selva", "Weapon/K-2/K-2.q8i", "Weapon/K-2/K-2_Selva.q8i", {30, 170, 40}},
    {103004, 103409, "K-2 Ártico", "Weapon/K-2/K-2.q8i", "Weapon/K-2/K-2_Artico.q8i", {215, 220, 225}},
    {202003, 202004, "K-5 Cobalto", "Weapon/K5/K5.q8i", "Weapon/K5/K5_Cobalto.q8i", {40, 80, 200}},
    {301001, 301003, "M-7 Tática", "Weapon/M-7Knife/M-7.q8i", "Weapon/M-7Knife/M-7_Tatica.q8i", {205, 135, 50}},
};

// The order of the steps matters: the entries written by hand, the royale guns, the finishes
// copied from both, and then the effect keys for the whole list.
Json catalogo() {
    Json armas = Json::array();
    // The training weapons, in the order a training match asks for them.
    armas.push_back(entrada("103004", "K-2", 1, "AssaultRifle", "Weapon/K-2/K-2.q8s",
                            {{"key", "K2"}, {"res", "K-2"}, {"FireSound", "Sound/Weapon/AssaultRifle/K2/wm_k2_fire.wav"},
                             {"anims", "K2"}, {"chr", "K2"}, {"damage", 27}, {"delay", 0.075}, {"range", 140},
                             {"dpd", 0.25}, {"mag", 30}, {"max", 120}, {"reloadTime", 2.4}, {"magLeft", 1},
                             {"ch", mira(0.7f, 25, 1.0f, 3.5f)}, {"rec", coice(1.2f, 1.95f, 11, 1.95f, 4.2f, 2)},
                             {"camSync", 0.85}, {"mv", {80, 33, 78, 100}},
                             {"ext", {{{"Type", "Zoom"}, {"FovOnZoom", 45}}}}}));
    armas.push_back(entrada("104006", "MP5", 1, "SMG", "Weapon/MP5/MP5.q8s",
                            {{"key", "mp5"}, {"FireSound", "Sound/Weapon/SMG/MP5/wm_mp5_fire.wav"}, {"anims", "MP5"},
                             {"damage", 22}, {"delay", 0.07}, {"range", 60}, {"dpd", 0.4}, {"mag", 30}, {"max", 150},
                             {"reloadTime", 2.0}, {"ch", mira(0.6f, 16, 0.8f, 2.0f)},
                             {"rec", coice(1.0f, 1.4f, 6, 1.2f, 3.0f, 3)}, {"mv", {90, 35, 88, 90}}}));
    // The one entry with "auto" 3, and so the one that needs "autoDelay" beside "delay": 0.06
    // against 0.3.
    armas.push_back(entrada("103003", "M16A2", 1, "AssaultRifle", "Weapon/M16A2/M16A2.q8s",
                            {{"key", "m16a2"}, {"FireSound", "Sound/Weapon/AssaultRifle/M16A2/wm_m16a2_fire.wav"},
                             {"anims", "M16A2"}, {"damage", 30}, {"delay", 0.3}, {"auto", 3}, {"autoDelay", 0.06},
                             {"range", 150}, {"dpd", 0.25}, {"mag", 30}, {"max", 120}, {"reloadTime", 2.6},
                             {"ch", mira(0.5f, 20, 0.8f, 3.0f)}, {"rec", coice(1.1f, 2.0f, 9, 1.5f, 3.5f, 1)},
                             {"mv", {82, 34, 80, 90}}}));
    // The crosshair is written out instead of using `mira`, because a scoped rifle has other keys.
    // Its "loadBulletTime" of 1.1 fits inside the 1.4 between shots.
    armas.push_back(entrada(
        "105003", "AWP-S", 1, "SniperRifle", "Weapon/AWP/AWP.q8s",
        {{"key", "awp"}, {"FireSound", "Sound/Weapon/SniperRifle/AWP/wm_awp_fire.wav"}, {"anims", "AWP"}, {"chr", "AWP"},
         {"damage", 110}, {"delay", 1.4}, {"auto", 1}, {"range", 300}, {"dpd", 0.1}, {"mag", 5}, {"max", 25},
         {"reloadTime", 3.2}, {"loadBulletTime", 1.1}, {"bolt", true}, {"bulletLeft", 1},
         {"ch", {{"Min", 0.2}, {"Max", 30}, {"Size_Stand", 8}, {"Size_Move", 20}, {"Size_Jump", 40},
                 {"Size_Zoom", -8}, {"Size_NoZoom", 10}, {"Contracttime", 0.9}}},
         {"rec", coice(6, 4, 8, 0.5f, 1, 0)}, {"camSync", 0.6}, {"mv", {75, 30, 70, 50}},
         {"ext", {{{"Type", "Scope"}, {"FovOnScope", 20}, {"FovOnScope2", 8}, {"MaxScopeLevel", 2},
                   {"ScopeType", "Scope_Sniper01.q8i"}, {"SubScopeType", 1}}}}}));
    // Unlike the guns fed by a magazine, it has "reloadCount" 1 with a short "reloadTime" of 0.5,
    // and "pump" and "magReady" of its own.
    armas.push_back(entrada("106001", "M870", 1, "ShotGun", "Weapon/M870/M870.q8s",
                            {{"key", "m870"}, {"FireSound", "Sound/Weapon/ShotGun/M870/wm_m870_fire.wav"},
                             {"anims", "M870"}, {"chr", "M870"}, {"damage", 18}, {"pellets", 8}, {"delay", 0.9}, {"auto", 1},
                             {"range", 30}, {"dpd", 0.8}, {"mag", 7}, {"max", 35}, {"reloadCount", 1},
                             {"reloadTime", 0.5}, {"loadBulletTime", 0.6}, {"pump", 1}, {"magReady", true},
                             {"ch", mira(3.0f, 12, 0.5f, 1.0f)}, {"rec", coice(2, 3, 9, 1, 2, 0)},
                             {"mv", {85, 33, 80, 90}}}));
    armas.push_back(entrada("104008", "P90", 1, "SMG", "Weapon/P90/P90.q8s",
                            {{"key", "p90"}, {"meta", "WeaponP90Ext"}, {"anims", "P90"}, {"damage", 21},
                             {"delay", 0.065}, {"range", 55}, {"mag", 50}, {"max", 200}, {"reloadTime", 2.8},
                             {"ch", mira(0.6f, 15, 0.7f, 1.8f)}, {"rec", coice(0.9f, 1.2f, 6, 1.1f, 2.8f, 4)},
                             {"mv", {92, 35, 90, 92}}}));
    // "ITEMID" 409001 is the M203 grenade entered further down; the two numbers must stay equal.
    armas.push_back(entrada(
        "103015", "M4A1 M203", 1, "AssaultRifle", ARMA_M203,
        {{"key", "m4a1_m203"}, {"anims", "M4A1"}, {"chr", "M4A1_M203"}, {"FireSoundExt", "Sound/Weapon/Throw/M203/wm_m203_fire.wav"},
         {"damage", 26}, {"delay", 0.08}, {"range", 110}, {"mag", 30}, {"max", 120}, {"reloadTime", 2.5},
         {"ch", mira(0.6f, 20, 0.8f, 2.5f)}, {"rec", coice(1.3f, 1.9f, 8, 1.6f, 3.6f, 2)}, {"mv", {78, 32, 76, 80}},
         {"ext", {{{"Type", "GrenadeLauncher"}, {"ITEMID", 409001}}, {{"Type", "Zoom"}, {"FovOnZoom", 45}}}}}));
    armas.push_back(entrada("110001", "M249", 1, "MG", "Weapon/M249/M249.q8s",
                            {{"key", "m249"}, {"anims", "M249"}, {"damage", 29}, {"delay", 0.085}, {"range", 120},
                             {"mag", 100}, {"max", 300}, {"reloadTime", 5.0}, {"ch", mira(1.0f, 30, 1.5f, 5.0f)},
                             {"rec", coice(1.0f, 1.2f, 8, 1.4f, 4.5f, 5)}, {"mv", {68, 28, 60, 60}}}));
    // Side slots and the room replacements.
    armas.push_back(entrada("202003", "K-5", 2, "HandGun", "Weapon/K5/K5.q8s",
                            {{"anims", "K5"}, {"damage", 17}, {"delay", 0.22}, {"auto", 1}, {"range", 45},
                             {"dpd", 0.75}, {"mag", 15}, {"max", 60}, {"reloadTime", 1.8},
                             {"ch", mira(0.3f, 12, 0.3f, 0.5f)}, {"rec", coice(1.9f, 2.2f, 8.5f, 2.2f, 4.4f, 0)},
                             {"mv", {91, 35, 89, 84}},
                             {"ext", {{{"Type", "Zoom"}, {"FovOnZoom", 50}}, {{"Type", "Dual"}, {"ITEMID", 202010}}}}}));
    // Middle link of a chain of ids: the K-5's "Dual" extension names 202010, and this entry's
    // "Dual_Left" names 202011. Its 30 and 90 rounds are twice the left pistol's 15 and 45.
    armas.push_back(entrada("202010", "Dual Beretta", 2, "DualHandGun", ARMA_BERETTA_R,
                            {{"key", "dual_beretta"}, {"anims", "DualBeretta"}, {"chr", "BerettaRight"},
                             {"texSwap", {{"Weapon/Beretta/Beretta.q8i", "Weapon/Beretta/Beretta_Prata.q8i"}}},
                             {"damage", 19}, {"delay", 0.12}, {"auto", 1}, {"range", 40}, {"mag", 30}, {"max", 90},
                             {"reloadTime", 2.6}, {"ext", {{{"Type", "Dual_Left"}, {"ITEMID", 202011}}}}}));
    // Reached through the pair's "Dual_Left" id, so it carries little more than its model, damage
    // and rounds.
    armas.push_back(entrada("202011", "Beretta (esquerda)", 2, "HandGun", ARMA_BERETTA_L,
                            {{"chr", "BerettaLeft"}, {"damage", 19}, {"mag", 15}, {"max", 45}}));
    // "delay" and "delay2" repeat the times of strikes A1 and B1 (0.4 and 1.0); change them
    // together.
    armas.push_back(entrada("301001", "M-7", 3, "Knife", ARMA_FACA,
                            {{"anims", "M7"}, {"delay", 0.4}, {"delay2", 1.0}, {"range", 1.5},
                             {"attack", {{"AttackDamageA1", 60}, {"AttackTimeA1", 0.4}, {"AttackDamageB1", 95},
                                         {"AttackTimeB1", 1.0}}}}));
    // Also the target of the K-2 Baioneta's "Bayonet" extension, which refers to it by item
    // 301005.
    armas.push_back(entrada("301005", "Baioneta", 3, "Knife", "Weapon/Bayonet/Bayonet.q8s",
                            {{"damage", 55}, {"range", 2.0}, {"attack", {{"AttackDamageA1", 70}, {"AttackTimeA1", 0.6}}}}));
    armas.push_back(entrada("323001", "Soco-inglês", 3, "Knuckle", "Weapon/Knuckle/Knuckle.q8s",
                            {{"key", "knuckle"}, {"damage", 40}, {"delay", 0.35}, {"range", 1.2}}));
    // The infected's claw (the infection mode puts it in their hands; never for sale): a
    // melee weapon with the knife's arms, one strike of 40 every half second.
    armas.push_back(entrada("323010", "Garra", 3, "Claw", ARMA_GARRA,
                            {{"key", "garra"}, {"ok", false}, {"damage", 40}, {"delay", 0.5}, {"delay2", 0.5},
                             {"range", 1.6},
                             {"attack", {{"AttackDamageA1", 40}, {"AttackTimeA1", 0.5}, {"AttackDamageB1", 40},
                                         {"AttackTimeB1", 0.5}}}}));
    // Damage, delay, range, magazine, crosshair and recoil are the K-2's numbers written again,
    // and "linked" holds that entry's "key". A change to the K-2's handling has to be repeated
    // here.
    armas.push_back(entrada(
        "103020", "K-2 Baioneta", 1, "AssaultRifle", ARMA_K2_BAIONETA,
        {{"key", "k2_baioneta"}, {"anims", "K2"}, {"chr", "K2_Baioneta"}, {"linked", "K2"}, {"damage", 27}, {"delay", 0.075}, {"range", 140}, {"mag", 30},
         {"max", 120}, {"reloadTime", 2.4}, {"ch", mira(0.7f, 25, 1.0f, 3.5f)}, {"rec", coice(1.2f, 1.95f, 11, 1.95f, 4.2f, 2)},
         {"ext", {{{"Type", "Bayonet"}, {"ITEMID", 301005}}}}}));
    // Its class is not in the table of `com_efeitos`, so the explosion effect named here stays.
    armas.push_back(entrada("407001", "K-400", 4, "Throwing", "Weapon/K-400/K-400.q8s",
                            {{"meta", "WeaponGrenade"}, {"damage", 90}, {"mag", 1}, {"max", 1},
                             {"FireSound", "Sound/Weapon/Throw/K-400/wm_k400_explosion.wav"},
                             {"fireEffect", "Explosion_Grenade"},
                             {"explosion", {{"Explosion_Range", 7}, {"Explosion_EffectiveSlope", 0.9},
                                            {"Explosion_Time", 2.5}, {"Throw_Speed", 18.5},
                                            {"IndicatorType", "DefaultGrenade"}, {"IndicatorDistance", 9}}}}));
    // The ammunition of the rifle with the launcher, found by its item id. It has a "throwSpeed"
    // of its own and no "Throw_Speed" in the explosion block.
    armas.push_back(entrada("409001", "Granada M203", 4, "Throwing", "Weapon/M203/M203_Grenade.q8s",
                            {{"meta", "WeaponGrenade"}, {"damage", 85}, {"mag", 1}, {"max", 4}, {"throwSpeed", 35},
                             {"explosion", {{"Explosion_Range", 5.5}, {"Explosion_EffectiveSlope", 0.8}}}}));
    armas.push_back(entrada("508001", "Fumaça", 5, "Throwing", "Weapon/Smoke/Smoke.q8s",
                            {{"key", "fumaca"}, {"meta", "WeaponSmoke"}, {"mag", 1}, {"max", 1},
                             {"fireEffect", "Smoke_Grenade"},
                             {"explosion", {{"Explosion_Time", 1.5}, {"EffectiveTime", 15}}}}));
    armas.push_back(entrada("508002", "Flash", 5, "Throwing", "Weapon/Flash/Flash.q8s",
                            {{"key", "flash"}, {"meta", "WeaponFlash"}, {"mag", 1}, {"max", 1},
                             {"explosion", {{"Explosion_Range", 12}, {"Explosion_Time", 1.8}, {"EffectiveTime", 4}}}}));
    armas.push_back(entrada("508003", "Kit médico", 5, "Throwing", "Weapon/MedKit/MedKit.q8s",
                            {{"key", "kit"}, {"meta", "WeaponMedicalKit"}, {"mag", 1}, {"max", 2},
                             {"explosion", {{"Explosion_Range", 3}, {"Explosion_Time", 0.5}}}}));
    // A skin variant whose model is only served with "cv" 2.
    armas.push_back(entrada("103037", "AUG A3 Ouro", 1, "AssaultRifle", ARMA_AUG_OURO,
                            {{"key", "aug_ouro"}, {"anims", "AUG-A3"}, {"damage", 28}, {"delay", 0.07}, {"mag", 30},
                             {"max", 150}, {"meta", "WeaponDotLaser"},
                             {"ext", {{{"Type", "Scope"}, {"FovOnScope", 30}, {"ScopeType", "Dotsight_SG550.Q8I"}}}}}));
    // The battle royale's loot and its starting knife.
    for (const ArmaRoyale& a : ARMAS_ROYALE)
        if (!ja_no_catalogo(a.item)) {
            // Guns already entered by hand above are skipped, so no item gets a second entry from
            // this table.
            Json e = entrada_royale(a);
            e["anims"] = a.pasta;   // its own arm set, not its class's, and its own states
            e["chr"] = a.pasta;
            armas.push_back(std::move(e));
        }
    // The M-7's timing and reach with 5 less damage on each strike: 55 and 90 against 60 and 95.
    // It is written out because it is not in `ARMAS_ROYALE`.
    armas.push_back(entrada("301080", "Faca de combate", 3, "Knife", ARMA_FACA_ROYALE,
                            {{"anims", "M7"}, {"delay", 0.4}, {"delay2", 1.0}, {"range", 1.5},
                             {"attack", {{"AttackDamageA1", 55}, {"AttackTimeA1", 0.4}, {"AttackDamageB1", 90},
                                         {"AttackTimeB1", 1.0}}}}));
    // Other finishes of catalogue weapons, in the shop and in the screen preview's account:
    // the same gun in a texture of its own, under an item id and a name of their own (no code
    // of the other's).
    for (const Acabamento& a : ACABAMENTOS)
        for (const Json& e : armas)
            if (e["item"] == a.de) {
                // A full copy, so damage, handling, animations and model stay the original's; only
                // what is set or erased below differs.
                Json v = e;
                // Both forms of the id must change together, since `entrada` no longer runs to
                // derive one from the other.
                v["id"] = std::to_string(a.item);
                v["item"] = a.item;
                v["name"] = a.nome;
                // One pair makes an object with a single key: the old texture path leads to the
                // new one.
                v["texSwap"] = {{a.textura, a.nova}};
                // Erasing a key that is absent does nothing, so this also works for the M-7, which
                // has neither of the two.
                v.erase("key");
                v.erase("res");
                armas.push_back(std::move(v));
                // The loop must end here: `push_back` may move the array's storage, which would
                // leave `e` and the loop's iterators dangling.
                break;
            }
    // Runs after the finishes are added, so they and their originals both get effect keys.
    for (Json& e : armas) com_efeitos(e);
    // The built-in M4A1 (item 103060) is no weapon of this catalogue; only its effect keys are,
    // with no code, class or model that a weapon lookup could take for it, and the name the
    // royale's loot texts show.
    Json m4 = {{"item", 103060}, {"className", "AssaultRifle"}};
    // The class is there only for this lookup, which gives id 1, the rifle flash and the tracer;
    // it is taken out again right after.
    com_efeitos(m4);
    m4.erase("className");
    m4["name"] = "M4A1";
    armas.push_back(m4);
    return {{"weapons", armas}, {"gungame", ARMAS_GUN_GAME}};
}

// Recoil additions keyed by item id as text. "ext" is here an object of factors, unlike the
// catalogue's "ext", which is a list of extensions. Item 103060 is the built-in M4A1 that
// `catalogo` adds with effect keys only.
Json extras_de_coice() {
    return {{"103004", {{"ext", {{"vF", 0.8}, {"hF", 0.7}}}, {"vRt", 1.2}}},
            {"105003", {{"ext", {{"vF", 0.5}, {"hF", 0.4}, {"devF", 0.3}, {"hCount", 2}}}, {"oneH", 1}, {"vRt", 2}, {"hRt", 1.5}}},
            {"103060", {{"ext", {{"vF", 0.9}}}, {"vRt", 0}}},
            {"110001", {{"hRt", 0.5}}}};
}

// Room rules, each with its own "id". Two of them name another rule in "base", and both times the
// rule named comes earlier in the list.
Json regras_de_sala() {
    Json regras = Json::array();
    regras.push_back({{"id", "base_pistolas"}, {"allow_slots", {2, 3}}, {"items_off", {7}}, {"nota", "so pistolas e faca"}});
    // Names "base_pistolas" as its base, yet lists that rule's item 7 again beside its own 77.
    regras.push_back({{"id", "so_pistola"}, {"base", "base_pistolas"}, {"deny_name", {"^dual"}}, {"items_off", {7, 77}}});
    regras.push_back({{"id", "faca"}, {"allow_slots", {3}}, {"items_off", {26, 27}}});
    regras.push_back({{"id", "sem_lancador"}, {"deny_ext", {"GrenadeLauncher", "Bayonet"}}, {"items_off", {35}}});
    // "allow" is a list of alternatives, each an object: assault rifles whose name fits the
    // pattern, with "max" 30, or any SMG. The pattern takes "k2" and "k-2" as whole words, so
    // "k-200" doesn't fit.
    regras.push_back({{"id", "rifles_leves"},
                      {"allow", {{{"cls", {"AssaultRifle"}}, {"re", "\\bk-?2\\b"}, {"max", 30}}, {{"cls", {"SMG"}}}}}});
    regras.push_back({{"id", "sem_awp"}, {"base", "rifles_leves"}, {"deny_name", {"awp"}}});
    return {{"rules", regras}};
}

// ---- Textures -----------------------------------------------------------------------------

std::expected<void, std::string> textura(const std::filesystem::path& dir, const std::string& nome, std::array<int, 3> cor) {
    // Other players' weapons ask for 256 pixels.
    for (auto [pares, lado] : {std::pair{content::Pairs{{"path", nome}, {"s", "512"}}, 64u},
                               std::pair{content::Pairs{{"path", nome}, {"s", "256"}}, 32u},
                               std::pair{content::Pairs{{"path", nome}}, 128u}}) {
        // Each texture is painted and stored three times, once per query. The side is far smaller
        // than the size asked for: 64 for "s" 512, 32 for "s" 256, and 128 for a query without
        // "s".
        auto png = imagem::encode_png(pintar_arma(nome, lado, cor));
        if (!png) return std::unexpected(png.error());
        // The query pairs are part of what the asset is stored under, so the three sizes of one
        // path are kept as separate entries.
        if (auto ok = escrever_asset(dir, "tex", pares, *png); !ok) return ok;
    }
    return {};
}

}  // namespace

// Outside the unnamed namespace, as other sources may need the path too; `entrada_royale` above
// already relies on its declaration.
std::string modelo_royale(const ArmaRoyale& a) { return fmt::format("Weapon/{0}/{0}.q8s", a.pasta); }

// Pairs each model's path with its bones for callers that don't need the model bytes.
std::vector<std::pair<std::string, std::vector<OssoArma>>> ossos_das_armas() {
    std::vector<std::pair<std::string, std::vector<OssoArma>>> out;
    // Path and bones are moved out, not copied, so `modelos_das_armas` has to hand back a new list
    // on each call: `gerar_armas` reads the same fields.
    for (ModeloDeArma& m : modelos_das_armas()) out.emplace_back(std::move(m.caminho), std::move(m.ossos));
    return out;
}

// The JSON documents come first, then the models, then the textures. On failure the error goes
// back to the caller and what was written before it stays on disk.
std::expected<void, std::string> gerar_armas(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir / "static" / "game", ec);
    // All four documents are built before the first is written. `dump(1)` puts each value on its
    // own line, indented by one space per level.
    for (const auto& [nome, doc] : {std::pair{"weapons.json", catalogo()}, std::pair{"recoil_extra.json", extras_de_coice()},
                                    std::pair{"tagrules.json", regras_de_sala()},
                                    std::pair{"weapon_anims.json", animacoes_das_armas()}})
        if (auto ok = lib::write_file_atomic(dir / "static" / "game" / nome, doc.dump(1)); !ok) return ok;

    for (const ModeloDeArma& m : modelos_das_armas()) {
        content::Pairs pares{{"path", m.caminho}};
        // This model is stored with the extra pair only; nothing is written for its bare path.
        if (m.caminho == ARMA_AUG_OURO) pares.emplace_back("cv", "2");
        if (auto ok = escrever_asset(dir, "weapon", pares, m.bytes); !ok) return ok;
    }
    // A loot box for the plain-model loader; the stage writer makes its texture.
    if (auto ok = escrever_asset(dir, "mesh", {{"path", LOOT_MUNICAO}, {"rs", "1"}}, modelo_caixa_de_municao()); !ok)
        return ok;

    // Textures shared between models come from a table of their own, with their colours beside the
    // paths.
    for (const TexturaComum& c : TEXTURAS_COMUNS)
        if (auto ok = textura(dir, c.caminho, c.cor); !ok) return ok;
    // Base colours of the textures that belong to single weapons. The gold AUG and the silver
    // Beretta are listed here and not among the finishes, because their catalogue entries are
    // written by hand. A new weapon entered by hand needs its texture here too, unless another
    // list already paints it.
    const std::pair<const char*, std::array<int, 3>> cores[] = {
        {"Weapon/M4A1_Non_Ex/M4.q8i", {40, 42, 40}},
        {"Weapon/K-2/K-2.q8i", {55, 65, 50}},
        {"Weapon/AK-47_Elite/AK-47_Elite.q8i", {120, 80, 45}},
        {"Weapon/AUG-A3/AUG-A3.q8i", {60, 70, 60}},
        {"Weapon/AUG-A3/AUG-A3_Ouro.q8i", {210, 170, 60}},
        {"Weapon/MP5/MP5.q8i", {35, 35, 38}},
        {"Weapon/M16A2/M16A2.q8i", {30, 30, 30}},
        {"Weapon/AWP/AWP.q8i", {80, 95, 60}},
        {"Weapon/M870/M870.q8i", {95, 60, 35}},
        {"Weapon/P90/P90.q8i", {50, 50, 45}},
        {"Weapon/M249/M249.q8i", {45, 50, 40}},
        {"Weapon/K5/K5.q8i", {25, 25, 28}},
        {"Weapon\\Beretta\\Beretta.q8i", {138, 116, 84}},
        {"Weapon/Beretta/Beretta_Prata.q8i", {190, 190, 195}},
        {"Weapon/M-7Knife/M-7.q8i", {150, 150, 155}},
        {"Weapon/Bayonet/Bayonet.q8i", {72, 80, 70}},
        {"Weapon/Knuckle/Knuckle.q8i", {170, 150, 90}},
        {"Weapon/K-400/K-400.q8i", {60, 80, 50}},
        {"Weapon/Smoke/Smoke.q8i", {150, 150, 150}},
        {"Weapon/Flash/Flash.q8i", {70, 92, 176}},
        {"Weapon/MedKit/MedKit.q8i", {200, 40, 40}},
        {"Weapon/C4/C4.q8i", {170, 150, 110}},
        {"Weapon/Zombie/Claw.q8i", {104, 128, 92}},
        {"Weapon/Zombie/Nail.q8i", {60, 40, 36}},
    };
    for (const auto& [nome, cor] : cores)
        if (auto ok = textura(dir, nome, cor); !ok) return ok;
    // The new textures only; the originals they replace are painted from the lists above.
    for (const Acabamento& a : ACABAMENTOS)
        if (auto ok = textura(dir, a.nova, a.cor); !ok) return ok;
    // The same test as in `catalogo`, so a royale gun gets its texture here exactly when it got
    // its entry there.
    for (const ArmaRoyale& a : ARMAS_ROYALE)
        if (!ja_no_catalogo(a.item))
            if (auto ok = textura(dir, textura_royale(a), a.cor); !ok) return ok;
    // The royale knife has its own line here for the same reason as in `catalogo`: the table holds
    // no row for it.
    if (auto ok = textura(dir, "Weapon/Faca_Combate/Faca_Combate.q8i", {44, 46, 44}); !ok) return ok;
    return {};
}

}  // namespace pacote
