/*
 * Builds the weapon animation data as one JSON value: "chr" maps weapon models to named states
 * with clip, length and sound cues, and "charaAnims" maps weapon sets to the clips the two bodies
 * play in first and third person. Fixed tables come first in both halves. Then the same walk over
 * ARMAS_ROYALE adds the weapons that ja_no_catalogo rejects, under their folder name, so a weapon
 * gets its model states and its arm clips together. Nothing is kept between calls; the result
 * depends on constants and on the path and timing helpers alone.
 */
#include "armas_animacoes.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "animacoes.hpp"
#include "armas.hpp"
#include "armas_royale.hpp"

namespace pacote {
namespace {

using lib::Json;

// These names are tied to SONS_CUES by position, so reordering that table changes which sound
// every state plays without any compile error.
constexpr const char* kMagOut = SONS_CUES[0];
constexpr const char* kMagIn = SONS_CUES[1];
constexpr const char* kDraw = SONS_CUES[2];
constexpr const char* kBolt = SONS_CUES[3];
constexpr const char* kPump = SONS_CUES[4];
constexpr const char* kInsert = SONS_CUES[5];

// ---- State tables -------------------------------------------------------------------------

struct Cue {
    // Counted from the start of the state, on the same scale as its "len"; the hand-written cues
    // all fall before that length.
    double t;
    const char* som;
};

// A state of the model's clip pack: its clip, length and cues.
Json estado(std::string_view modelo, std::string_view arquivo, double len, std::initializer_list<Cue> cues = {}) {
    // Clip and pack both come from the same model path, so a state cannot pair one model's clip
    // with another's pack.
    Json e = {{"anim", clipe_arma(modelo, arquivo)}, {"pack", pacote_arma(modelo)}, {"len", len}};
    // A state without cues has no "snd" key at all, not an empty array. With cues, each becomes a
    // two-element array such as [0.35, sound].
    if (cues.size()) {
        Json snd = Json::array();
        for (const Cue& c : cues) snd.push_back({c.t, c.som});
        e["snd"] = std::move(snd);
    }
    return e;
}

Json tabelas_de_estado() {
    const char* k2 = ARMA_K2;
    // First- and third-person fire share Attack.q8a but last 0.075 and 0.1. The reload is split by
    // body, and its cues move with the length: 0.35 and 1.55 of 2.4 for the male, 0.4 and 1.65 of
    // 2.5 for the female.
    const Json k2_estados = {
        {"Idle1PV", estado(k2, "Idle.q8a", 2.0)},
        {"Fire_1PV", estado(k2, "Attack.q8a", 0.075)},
        {"Fire_3PV", estado(k2, "Attack.q8a", 0.1)},
        {"LoadMag(1PV, Male)", estado(k2, "Reload_Closed_Male_1PV.q8a", 2.4, {{0.35, kMagOut}, {1.55, kMagIn}})},
        {"LoadMag(1PV, Female)", estado(k2, "Reload_Closed_Female_1PV.q8a", 2.5, {{0.4, kMagOut}, {1.65, kMagIn}})},
        {"Change1PV", estado(k2, "Change.q8a", 0.6, {{0.05, kDraw}})},
    };
    const char* baioneta = ARMA_K2_BAIONETA;
    const Json baioneta_estados = {
        {"Idle1PV", estado(baioneta, "Idle.q8a", 2.0)},
        {"LoadMag1PV", estado(baioneta, "Reload.q8a", 2.4, {{0.35, kMagOut}, {1.55, kMagIn}})},
        {"Change1PV", estado(baioneta, "Change.q8a", 0.6, {{0.05, kDraw}})},
    };
    const char* awp = ARMA_AWP;
    const Json awp_estados = {
        {"Idle1PV", estado(awp, "Idle.q8a", 2.0)},
        {"Fire1PV", estado(awp, "Attack.q8a", 0.2)},
        {"LoadMag1PV", estado(awp, "Reload.q8a", 3.2, {{0.5, kMagOut}, {2.2, kMagIn}})},
        {"LoadBullet1PV", estado(awp, "LoadBullet.q8a", 1.1, {{0.2, kBolt}})},
        {"Change1PV", estado(awp, "Change.q8a", 0.6, {{0.05, kDraw}})},
    };
    const char* m870 = ARMA_M870;
    // There is no magazine reload here: LoadMag_Ready_1PV raises the gun and LoadBullet1PV carries
    // one insert cue per shell, while the pump after a shot is the separate state FireBullet1PV.
    const Json m870_estados = {
        {"Idle1PV", estado(m870, "Idle.q8a", 2.0)},
        {"Fire1PV", estado(m870, "Attack.q8a", 0.15)},
        {"FireBullet1PV", estado(m870, "Pump.q8a", 0.6, {{0.1, kPump}})},
        {"LoadBullet1PV", estado(m870, "LoadBullet.q8a", 0.5, {{0.25, kInsert}})},
        {"LoadMag_Ready_1PV", estado(m870, "Ready.q8a", 0.5)},
        {"Change1PV", estado(m870, "Change.q8a", 0.6, {{0.05, kDraw}})},
    };
    const char* m203 = ARMA_M203;
    // Switching the launcher on or off plays the model's Idle clip for 0.4, as the gun itself does
    // not change; the arms' own movement is in the M4A1 set of conjuntos.
    const Json m203_estados = {
        {"Idle1PV", estado(m203, "Idle.q8a", 2.0)},
        {"Fire1PV", estado(m203, "Attack.q8a", 0.08)},
        {"LoadMag1PV", estado(m203, "Reload.q8a", 2.5, {{0.4, kMagOut}, {1.7, kMagIn}})},
        {"Fire_Ext", estado(m203, "Attack_Ext.q8a", 0.3)},
        {"LoadMag_Ext", estado(m203, "Reload_Ext.q8a", 2.2, {{0.6, kInsert}})},
        {"ExtensionActivate", estado(m203, "Idle.q8a", 0.4)},
        {"ExtensionDeactivate", estado(m203, "Idle.q8a", 0.4)},
        {"Change1PV", estado(m203, "Change.q8a", 0.6, {{0.05, kDraw}})},
    };
    // The hand becomes part of the state name: "Right" gives "LoadMag1PV_DualGun_Right". Both
    // reloads use the same Reload.q8a, but the dual one runs 2.6 instead of 1.8 and its
    // magazine-in cue moves from 1.2 to 1.9.
    auto beretta = [](const char* modelo, const std::string& mao, bool sozinha) {
        Json e = {{"Idle1PV", estado(modelo, "Idle.q8a", 2.0)}, {"Fire1PV", estado(modelo, "Attack.q8a", 0.12)}};
        // Only the right-hand model is also used alone, so the left one gets no single-gun reload.
        if (sozinha) e["LoadMag1PV"] = estado(modelo, "Reload.q8a", 1.8, {{0.3, kMagOut}, {1.2, kMagIn}});
        e["LoadMag1PV_DualGun_" + mao] = estado(modelo, "Reload.q8a", 2.6, {{0.3, kMagOut}, {1.9, kMagIn}});
        e["Change1PV_DualGun_" + mao] = estado(modelo, "Change.q8a", 0.6, {{0.05, kDraw}});
        return e;
    };
    Json chr = Json::object();
    // The list's element type is deduced from the first entry alone, since the other braces have
    // no type of their own. An entry placed in front must spell out std::pair too.
    for (auto& [nome, estados] : {std::pair{"K2", k2_estados}, {"K2_Baioneta", baioneta_estados}, {"AWP", awp_estados},
                                  {"M870", m870_estados}, {"M4A1_M203", m203_estados},
                                  {"BerettaRight", beretta(ARMA_BERETTA_R, "Right", true)},
                                  {"BerettaLeft", beretta(ARMA_BERETTA_L, "Left", false)}})
        chr[nome] = {{"states", estados}};
    // The royale's weapons of their own: their own model's clips, the magazine over the
    // reload's length, and a bolt action's bolt.
    for (const ArmaRoyale& a : ARMAS_ROYALE) {
        // conjuntos skips by the same test; the two must stay alike, or a weapon would have model
        // states without arm clips or the reverse.
        if (ja_no_catalogo(a.item)) continue;
        const std::string m = modelo_royale(a);
        const double recarga = tempo_de_recarga(a);
        // Cues are fractions of the reload, so they follow any length: 2.4 gives 0.36 and 1.56,
        // close to the K-2's hand-set times. Both bodies share the one length here.
        const std::initializer_list<Cue> pente = {{0.15 * recarga, kMagOut}, {0.65 * recarga, kMagIn}};
        Json estados = {{"Idle1PV", estado(m, "Idle.q8a", 2.0)},
                        {"Fire1PV", estado(m, "Attack.q8a", 0.15)},
                        {"LoadMag(1PV, Male)", estado(m, "Reload_Closed_Male_1PV.q8a", recarga, pente)},
                        {"LoadMag(1PV, Female)", estado(m, "Reload_Closed_Female_1PV.q8a", recarga, pente)},
                        {"Change1PV", estado(m, "Change.q8a", 0.6, {{0.05, kDraw}})}};
        // The bolt cue stays at 0.2 whatever TEMPO_FERROLHO is; it does not scale like the
        // magazine cues.
        if (tem_ferrolho(a)) estados["LoadBullet1PV"] = estado(m, "LoadBullet.q8a", TEMPO_FERROLHO, {{0.2, kBolt}});
        chr[a.pasta] = {{"states", std::move(estados)}};
    }
    return chr;
}

// ---- Arm sets -----------------------------------------------------------------------------

struct Chave {
    std::string chave;      // the clip key of the table
    std::string caminho;    // the clip path after "Chara/<body>/<view>/"
};

// A clip table of one body: [pack, "Chara/<body>/<view>/<path>"] under each key.
Json tabela(std::string_view corpo, std::string_view tipo, std::string_view vista, const std::vector<Chave>& chaves) {
    // The pack depends on body and kind but not on view, so both views load from one pack. A
    // repeated key keeps its last entry. For "SWAT_Male", "1pv" and a rifle, "Idle" points to
    // "Chara/SWAT_Male/1pv/assultrifle/Common/AttackIdle.q8a".
    Json t = Json::object();
    for (const Chave& c : chaves)
        t[c.chave] = Json::array({pacote_animacoes(corpo, tipo), fmt::format("Chara/{}/{}/{}", corpo, vista, c.caminho)});
    return t;
}

// The first-person keys every rifle set has, with its weapon folder's reload and draw.
std::vector<Chave> fuzil_1pv(const std::string& pasta, std::vector<Chave> extra = {}) {
    std::vector<Chave> c = {{"Idle", "assultrifle/Common/AttackIdle.q8a"},
                            {"Move", "assultrifle/Common/Move_AttackIdle.q8a"},
                            {"Attack", "assultrifle/Common/Attack.q8a"},
                            {"LoadMagazine", "assultrifle/" + pasta + "/Reload.q8a"},
                            {"Change", "assultrifle/" + pasta + "/Change.q8a"},
                            {"JumpStart", "assultrifle/Common/JumpStart_AttackIdle.q8a"}};
    // Extras go last, so one that reuses a common key replaces it once tabela builds the object.
    c.insert(c.end(), extra.begin(), extra.end());
    return c;
}

// Third person has four keys, without Change or JumpStart, and only the reload comes from the
// weapon's folder.
std::vector<Chave> fuzil_3pv(const std::string& pasta) {
    return {{"Idle", "assultrifle/Common/Up_AttackIdle.q8a"},
            {"Move", "assultrifle/Common/Up_Move_AttackIdle.q8a"},
            {"Attack", "assultrifle/Common/Up_Attack.q8a"},
            {"LoadMagazine", "assultrifle/" + pasta + "/Up_Reload.q8a"}};
}

// The same for a handgun of its own folder.
std::vector<Chave> pistola_1pv(const std::string& pasta) {
    return {{"Idle", "handgun/Common/AttackIdle.q8a"},
            {"Move", "handgun/Common/Move_AttackIdle.q8a"},
            {"Attack", "handgun/Common/Attack.q8a"},
            {"LoadMagazine", "handgun/" + pasta + "/Reload.q8a"},
            {"Change", "handgun/" + pasta + "/Change.q8a"},
            {"JumpStart", "handgun/Common/JumpStart_AttackIdle.q8a"}};
}

std::vector<Chave> pistola_3pv(const std::string& pasta) {
    return {{"Idle", "handgun/Common/Up_AttackIdle.q8a"},
            {"Move", "handgun/Common/Up_Move_AttackIdle.q8a"},
            {"Attack", "handgun/Common/Up_Attack.q8a"},
            {"LoadMagazine", "handgun/" + pasta + "/Up_Reload.q8a"}};
}

// One row of "charaAnims". The name is a bare pointer and is not copied until the JSON is built,
// so its text must outlive the list.
struct Conjunto {
    const char* nome;
    const char* tipo;                                           // pack kind
    std::vector<Chave> primeira, terceira;
    std::vector<std::pair<const char*, std::vector<Chave>>> extensoes;   // extension tables by animation name
};

Json conjuntos() {
    // Extension tables stand whole: nothing merges them with the base table, so the common hold is
    // repeated and only the launcher's attack and reload differ.
    const std::vector<Chave> lancador = {{"Idle", "assultrifle/Common/AttackIdle.q8a"},
                                         {"Move", "assultrifle/Common/Move_AttackIdle.q8a"},
                                         {"Attack", "assultrifle/M203/Attack.q8a"},
                                         {"LoadMagazine", "assultrifle/M203/Reload.q8a"},
                                         {"JumpStart", "assultrifle/Common/JumpStart_AttackIdle.q8a"}};
    const std::vector<Chave> lamina = {{"Idle", "assultrifle/Common/AttackIdle.q8a"},
                                       {"Move", "assultrifle/Common/Move_AttackIdle.q8a"},
                                       {"Attack", "assultrifle/K2/Attack_Bayonet.q8a"},
                                       {"JumpStart", "assultrifle/Common/JumpStart_AttackIdle.q8a"}};
    // The dual pistols' keys name the hand first: "RightIdle", "LeftAttack".
    std::vector<Chave> duas;
    // Eight keys from two hands and four actions. The key puts the hand first and the file puts it
    // last: "RightIdle" plays "Idle_Right.q8a". Reload and change below are single clips for both
    // arms.
    for (const char* lado : {"Right", "Left"})
        for (const char* acao : {"Idle", "Move", "Attack", "JumpStart"})
            duas.push_back({std::string(lado) + acao, fmt::format("handgun/DualBeretta/{}_{}.q8a", acao, lado)});
    duas.push_back({"LoadMagazine", "handgun/DualBeretta/Reload.q8a"});
    duas.push_back({"Change", "handgun/DualBeretta/Change.q8a"});

    // Sets follow what the arms do, not the models: the two Beretta models of "chr" share the one
    // set "DualBeretta", whose third person borrows the K5 handgun's clips.
    std::vector<Conjunto> lista = {
        {"K2", "Assault", fuzil_1pv("K2"), fuzil_3pv("K2"), {{"Knife", lamina}}},
        {"AWP", "Assault", fuzil_1pv("AWP", {{"LoadBullet", "assultrifle/AWP/LoadBullet.q8a"}}), fuzil_3pv("AWP"), {}},
        {"M870", "Assault",
         fuzil_1pv("M870", {{"LoadBullet", "assultrifle/M870/LoadBullet.q8a"},
                            {"LoadMagazineReady", "assultrifle/M870/Reload_Ready.q8a"},
                            {"FireBullet", "assultrifle/M870/Pump.q8a"}}),
         fuzil_3pv("M870"), {}},
        {"M4A1", "Assault",
         fuzil_1pv("M4A1", {{"ExtensionActivate", "assultrifle/M203/Activate.q8a"},
                            {"ExtensionDeactivate", "assultrifle/M203/Deactivate.q8a"}}),
         fuzil_3pv("M4A1"), {{"Grenade", lancador}}},
        {"DualBeretta", "HandGun", duas, pistola_3pv("K5"), {}},
    };
    // Every royale weapon of its own: its class's hold, its folder's reload and draw, and a
    // bolt action's bolt.
    for (const ArmaRoyale& a : ARMAS_ROYALE) {
        if (ja_no_catalogo(a.item)) continue;
        const std::string pasta = a.pasta;
        // Handguns leave the loop here, before the bolt test; every other class takes the rifle
        // hold.
        if (a.classe == ClasseRoyale::pistola) {
            lista.push_back({a.pasta, "HandGun", pistola_1pv(pasta), pistola_3pv(pasta), {}});
            continue;
        }
        std::vector<Chave> extra;
        // The same test adds LoadBullet1PV to the model's states, so hands and bolt move together.
        if (tem_ferrolho(a)) extra.push_back({"LoadBullet", "assultrifle/" + pasta + "/LoadBullet.q8a"});
        lista.push_back({a.pasta, "Assault", fuzil_1pv(pasta, std::move(extra)), fuzil_3pv(pasta), {}});
    }
    Json out = Json::object();
    for (const Conjunto& c : lista) {
        Json por_corpo = Json::object();
        for (const char* corpo : {"SWAT_Male", "SWAT_Female"}) {
            Json primeira = {{"AttackIdle", tabela(corpo, c.tipo, "1pv", c.primeira)}};
            // Extensions sit beside "AttackIdle" in first person only, as in K2, SWAT_Male, 1pv,
            // Knife, Attack. Third person keeps the base table whatever extension is active.
            for (const auto& [nome, chaves] : c.extensoes) primeira[nome] = tabela(corpo, c.tipo, "1pv", chaves);
            // The doubled braces around "AttackIdle" matter: with a single pair the JSON library
            // would build a two-element array instead of an object.
            por_corpo[corpo] = {{"1pv", std::move(primeira)}, {"3pv", {{"AttackIdle", tabela(corpo, c.tipo, "3pv", c.terceira)}}}};
        }
        out[c.nome] = std::move(por_corpo);
    }
    return out;
}

}  // namespace

lib::Json animacoes_das_armas() { return {{"chr", tabelas_de_estado()}, {"charaAnims", conjuntos()}}; }

}  // namespace pacote
