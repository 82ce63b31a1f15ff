// The battle royale's weapons: one table that the catalogue (`armas.cpp`: names, classes,
// ammunition and the first-person models) and the drop models on the ground
// (`royale_modelos.cpp`) both read, so that an item id names the same gun everywhere.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace pacote {

enum class ClasseRoyale : char { fuzil = 'r', submetralhadora = 's', precisao = 'n', escopeta = 'e', pistola = 'p' };

// Shape details of a gun (bit flags).
enum FormaArma : unsigned {
    kLuneta = 1,       // a scope on top
    kLancador = 2,     // a grenade launcher under the barrel
    kBullpup = 4,      // the magazine behind the grip, no stock beyond it
    kMadeira = 8,      // wooden stock and handguard
    kTambor = 16,      // a drum or helical magazine
    kSemCoronha = 32,  // no stock (machine pistols)
    kCurvo = 64,       // a curved magazine
    kFerrolho = 128,   // a bolt action
    kOuro = 256,       // a gold finish
};

struct ArmaRoyale {
    std::int64_t item;
    const char* pasta;      // the drop model's folder name
    const char* nome;       // the name the loot texts show
    ClasseRoyale classe;
    float comprimento;      // metres, muzzle to butt
    std::array<int, 3> cor; // the body's colour, 0..255
    unsigned forma;
    bool minusculo;         // the drop model's extension in lower case
};

inline constexpr std::array<ArmaRoyale, 29> ARMAS_ROYALE{{
    {103015, "M4A1_M203", "M4A1 M203", ClasseRoyale::fuzil, 0.84f, {48, 50, 48}, kLancador | kCurvo, false},
    {103036, "SCAR_L", "SCAR-L", ClasseRoyale::fuzil, 0.89f, {176, 150, 108}, 0, false},
    {103037, "AUG_A3_Gold", "AUG A3 Ouro", ClasseRoyale::fuzil, 0.73f, {212, 170, 64}, kBullpup | kOuro, false},
    {103059, "AK47", "AK-47", ClasseRoyale::fuzil, 0.88f, {52, 50, 48}, kMadeira | kCurvo, false},
    {103060, "M4A1", "M4A1", ClasseRoyale::fuzil, 0.84f, {42, 44, 44}, kCurvo, false},
    {103094, "FAMAS", "FAMAS", ClasseRoyale::fuzil, 0.76f, {60, 66, 58}, kBullpup, false},
    {103236, "G36K", "G36K", ClasseRoyale::fuzil, 0.86f, {40, 42, 40}, kLuneta, false},
    {103249, "QBZ95", "QBZ-95", ClasseRoyale::fuzil, 0.75f, {70, 78, 62}, kBullpup, false},
    {104004, "UMP45", "UMP45", ClasseRoyale::submetralhadora, 0.69f, {36, 36, 38}, 0, false},
    {104010, "Vector", "Vector", ClasseRoyale::submetralhadora, 0.62f, {30, 30, 32}, 0, false},
    {104011, "MP7", "MP7", ClasseRoyale::submetralhadora, 0.59f, {44, 46, 44}, 0, false},
    {104043, "Thompson", "Thompson", ClasseRoyale::submetralhadora, 0.85f, {46, 44, 42}, kMadeira | kTambor, false},
    {104075, "Uzi", "Uzi", ClasseRoyale::submetralhadora, 0.47f, {40, 40, 40}, kSemCoronha, false},
    {104134, "PP19", "PP-19", ClasseRoyale::submetralhadora, 0.66f, {38, 38, 36}, 0, false},
    {104136, "MP5K", "MP5K", ClasseRoyale::submetralhadora, 0.33f, {34, 34, 36}, kSemCoronha | kCurvo, false},
    {104792, "Kriss_Gold", "Kriss Ouro", ClasseRoyale::submetralhadora, 0.62f, {212, 170, 64}, kOuro, false},
    {104794, "P90_Gold", "P90 Ouro", ClasseRoyale::submetralhadora, 0.5f, {212, 170, 64}, kBullpup | kOuro, false},
    {105002, "M24", "M24", ClasseRoyale::precisao, 1.09f, {74, 84, 56}, kLuneta | kFerrolho, false},
    {105030, "Dragunov", "Dragunov", ClasseRoyale::precisao, 1.22f, {40, 40, 40}, kLuneta | kMadeira | kCurvo, false},
    {105068, "Kar98k", "Kar98k", ClasseRoyale::precisao, 1.11f, {46, 46, 46}, kLuneta | kMadeira | kFerrolho, false},
    {105072, "AWM", "AWM", ClasseRoyale::precisao, 1.2f, {96, 104, 62}, kLuneta | kFerrolho, false},
    {105132, "Barrett", "Barrett M82", ClasseRoyale::precisao, 1.45f, {50, 52, 50}, kLuneta, false},
    {106003, "SPAS12", "SPAS-12", ClasseRoyale::escopeta, 1.04f, {36, 36, 36}, 0, false},
    {106005, "AA12", "AA-12", ClasseRoyale::escopeta, 0.97f, {56, 60, 54}, kTambor, false},
    {202002, "Desert_Eagle", "Desert Eagle", ClasseRoyale::pistola, 0.27f, {168, 168, 172}, 0, false},
    {202011, "Beretta", "Beretta", ClasseRoyale::pistola, 0.22f, {34, 34, 36}, 0, false},
    {104026, "Bizon", "PP-Bizon", ClasseRoyale::submetralhadora, 0.66f, {40, 40, 40}, kTambor, true},
    {105144, "VSK94", "VSK-94", ClasseRoyale::precisao, 0.93f, {52, 56, 48}, kLuneta, true},
    {202007, "Glock18", "Glock 18", ClasseRoyale::pistola, 0.2f, {36, 36, 36}, 0, true},
}};

inline constexpr const char* PREFIXO_ROYALE = "Object/cgame/BattleRoyal/";
inline constexpr const char* AVIAO_ROYALE = "Accessory/Top/Acc_T_D520/Acc_T_D520.q8s";

// The drop model's path of a royale weapon.
std::string caminho_queda(const ArmaRoyale& a);

// Items the catalogue already holds (or the built-in M4A1): the royale table only names them,
// and the catalogue's own entry, model and animation set stand for them.
inline bool ja_no_catalogo(std::int64_t item) { return item == 103015 || item == 103037 || item == 202011 || item == 103060; }
// The royale weapons with an entry of their own: their first-person model
// "Weapon/<folder>/<folder>.q8s", and their arm set and state table named by the folder
// ("anims", "chr").
std::string modelo_royale(const ArmaRoyale& a);
inline bool tem_ferrolho(const ArmaRoyale& a) { return (a.forma & kFerrolho) != 0; }
// Seconds a royale weapon's magazine reload takes, by its class.
inline float tempo_de_recarga(const ArmaRoyale& a) {
    switch (a.classe) {
        case ClasseRoyale::fuzil: return 2.5f;
        case ClasseRoyale::submetralhadora: return 2.1f;
        case ClasseRoyale::precisao: return 3.0f;
        case ClasseRoyale::escopeta: return (a.forma & kTambor) != 0 ? 3.0f : 2.6f;
        case ClasseRoyale::pistola: return 1.8f;
    }
    return 2.5f;
}
// How long working a bolt takes (the state, the arms' clip and the model's own), seconds.
inline constexpr float TEMPO_FERROLHO = 1.1f;

}  // namespace pacote
