// The match world against the local service and the full generated pack: a training load
// on the arena (members and log lines), the torso packs fetched six at a time (read from the
// request log), a load with every catalogue document missing, the two failures that end a
// load, room rules over the own and the others' weapons, the swap-weapon loader, and the
// lookups in a World and the hit-part multipliers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "armas.hpp"
#include "mundo/world.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const Strings kTraining = {"103004", "104006", "103003", "105003", "106001", "104008", "103015", "110001"};
const Strings kDocuments = {"/static/game/weapons.json", "/static/game/weapon_anims.json",
                            "/static/game/recoil_extra.json", "/static/game/tagrules.json"};
constexpr std::uint32_t kTexture = 512;

lib::Json json(std::string_view text) {
    auto j = lib::parse_json(text);
    EXPECT_TRUE(j) << j.error();
    return j ? *j : lib::Json();
}

template <class Map>
Strings keys(const Map& m) {
    Strings out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

Strings clip_names(const std::vector<anim::SharedClip>& clips) {
    Strings out;
    for (const auto& c : clips) out.push_back(c->name);
    return out;
}

bool all_contain(const Strings& names, std::string_view part) {
    return !names.empty() && std::all_of(names.begin(), names.end(), [&](const auto& n) { return n.find(part) != n.npos; });
}

bool any_contains(const Strings& names, std::string_view part) {
    return std::any_of(names.begin(), names.end(), [&](const auto& n) { return n.find(part) != n.npos; });
}

// The service and the pack for every test, with a fresh content cache and a log file of
// its own per test.
class Mundo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { local = new teste::ServicoTeste("matchworld"); }
    static void TearDownTestSuite() {
        delete local;
        local = nullptr;
    }
    void SetUp() override {
        static int n = 0;
        local->servico->apontar_cliente();
        local->servico->limpar_regras();
        local->servico->limpar_pedidos();
        sub_ = "t" + std::to_string(n++);
        fs::create_directories(local->cache / sub_);
        log_ = local->cache / sub_ / "jogo.log";
        lib::open_log_file(log_);
    }
    void TearDown() override { lib::open_log_file(local->cache / "fim.log"); }

    content::ContentClient client() const { return local->cliente(sub_ + "/cache"); }

    Strings log_lines() const {
        Strings out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Position of the first log line starting with `prefix`; fails the test when none does.
    std::size_t line_at(const Strings& lines, std::string_view prefix) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].starts_with(prefix)) return i;
        ADD_FAILURE() << "sem linha " << prefix;
        return lines.size();
    }

    // (file, match) of every "anims" request, in the order the service received them.
    static std::vector<std::pair<std::string, std::string>> anims_requests() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : local->servico->pedidos()) {
            if (!p.alvo.starts_with("/a/anims/")) continue;
            std::string file, match;
            std::string_view q = std::string_view(p.alvo).substr(p.alvo.find('?') + 1);
            while (!q.empty()) {
                const auto amp = q.find('&');
                const std::string_view pair = q.substr(0, amp);
                const auto eq = pair.find('=');
                const std::string value = servico::decodifica_pct(pair.substr(eq + 1));
                if (pair.substr(0, eq) == "file") file = value;
                if (pair.substr(0, eq) == "match") match = value;
                q = amp == q.npos ? std::string_view() : q.substr(amp + 1);
            }
            out.emplace_back(file, match);
        }
        return out;
    }
    // The torso requests of the other participants' weapons: their match texts list whole
    // third-person clip paths ("chara/<body>/3pv/..."), where the bodies' own packs ask by
    // "3pv/" prefixes and the first-person sets by "1pv" paths.
    static std::vector<std::pair<std::string, std::string>> torso_requests() {
        auto all = anims_requests();
        std::erase_if(all, [](const auto& r) { return !r.second.starts_with("chara/") || r.second.find("/3pv/") == r.second.npos; });
        return all;
    }

    static void refuse_documents() {
        for (const auto& d : kDocuments) local->servico->regra({.caminho = d, .status = 404});
    }

    static inline teste::ServicoTeste* local = nullptr;
    std::string sub_;
    fs::path log_;
};

const world::CharacterChoice kOwnAlfa{"601001", 0, lib::Json()};

// ---- Training load ------------------------------------------------------------------------------

TEST_F(Mundo, TrainingLoadOnTheArena) {
    auto c = client();
    const std::vector<world::CharacterChoice> cast = {
        {"swat_charlie", 0, lib::Json()},   // the female, by the table's code
        {"601001", 0, lib::Json()},         // the RED default again: no second model
        {"602002", 0, lib::Json()},         // the BLUE default on the other team: a model of its own
        {"999", 1, lib::Json()},            // not in the catalogue
        {"nada", 0, lib::Json()},           // no id
    };
    auto loaded = world::load_match_world(c, "arena", kTexture, std::nullopt, cast, {}, kTraining, kOwnAlfa, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error();
    const world::World& w = *loaded;

    EXPECT_FALSE(w.scene.meshes.empty());
    EXPECT_EQ(w.scene.spawns.size(), 16u);
    EXPECT_TRUE(w.character_catalogue.contains("charas"));

    // Characters: the two defaults first, then the cast in order, each with its flags.
    ASSERT_EQ(w.character_models.size(), 4u);
    EXPECT_EQ(w.character_index, (std::map<world::CharacterKey, std::size_t>{
                                     {{601001, 0, ""}, 0}, {{602002, 1, ""}, 1}, {{601005, 0, ""}, 2}, {{602002, 0, ""}, 3}}));
    EXPECT_EQ(w.female_flags, (std::vector<bool>{false, false, true, false}));
    const world::HitMultipliers pack_rates{4.0f, 1.0f, 0.85f, 0.6f, 0.85f, 0.6f};
    EXPECT_EQ(w.hit_multipliers, std::vector<world::HitMultipliers>(4, pack_rates));
    EXPECT_EQ(w.red_multipliers, pack_rates);
    EXPECT_EQ(w.blue_multipliers, pack_rates);
    for (const auto& m : w.character_models) EXPECT_TRUE(m.attach_points.contains("WeaponPointDummyRight"));

    // Third person: legs and deaths of the common pack, torsos of every class plus the
    // weapon folders only the other weapons' packs bring (the AWP's), no name twice.
    EXPECT_TRUE(all_contain(clip_names(w.male_anims.lower), "SWAT_Male/3pv/common/Low_"));
    EXPECT_TRUE(all_contain(clip_names(w.male_anims.death), "SWAT_Male/3pv/common/death/Stand_"));
    const Strings upper = clip_names(w.male_anims.upper);
    EXPECT_TRUE(all_contain(upper, "Chara/SWAT_Male/3pv/"));
    for (const char* part : {"assultrifle/Common/Up_AttackIdle", "assultrifle3/", "handgun/K5/", "knife/Common/",
                             "throw/Common/", "c4/Common/Up_Install", "assultrifle/AWP/Up_Reload", "assultrifle/M870/Up_Reload"})
        EXPECT_TRUE(any_contains(upper, part)) << part;
    EXPECT_EQ(std::set<std::string>(upper.begin(), upper.end()).size(), upper.size());
    ASSERT_TRUE(w.female_anims);
    EXPECT_TRUE(all_contain(clip_names(w.female_anims->upper), "Chara/SWAT_Female/3pv/"));
    EXPECT_TRUE(any_contains(clip_names(w.female_anims->upper), "assultrifle/AWP/Up_Reload"));
    EXPECT_FALSE(w.female_anims->death.empty());

    // Weapon classes of the others that have a set (and the names they go by).
    EXPECT_EQ(keys(w.weapon_classes),
              (Strings{"103004", "103015", "105003", "106001", "awp", "k-2", "k2", "m4a1_m203", "m870"}));
    EXPECT_EQ(w.weapon_classes.at("awp").anim_folder, "AWP");
    EXPECT_EQ(w.weapon_classes.at("awp").class_folder, "assultrifle");

    // Own loadout: the built-in rifle, the default equipment, the arms and their clips.
    EXPECT_EQ(w.primary.code, "m4a1");
    EXPECT_TRUE(w.primary_model);
    Strings kit;
    for (const auto& e : w.kit) {
        kit.push_back(fmt::format("{} {}", e.def.name, e.def.kind));
        EXPECT_TRUE(e.model) << e.def.name;
    }
    EXPECT_EQ(kit, (Strings{"K-5 2", "M-7 3", "K-400 4", "Fumaça 5"}));
    ASSERT_TRUE(w.arms_model);
    EXPECT_TRUE(w.arms_model->attach_points.contains("WeaponPointDummyRight"));
    EXPECT_EQ(w.arms_folder, "SWAT_Male");
    EXPECT_TRUE(all_contain(clip_names(w.arms_clips), "Chara/SWAT_Male/1pv/"));
    EXPECT_TRUE(any_contains(clip_names(w.arms_clips), "c4/Common/Install"));
    EXPECT_EQ(w.camera_offset, (std::array<float, 3>{0.006f, 0.139f, -0.029f}));

    // The others: one model each, their fire sounds under code and item.
    Strings others;
    for (const auto& e : w.others) {
        others.push_back(e.def.code);
        EXPECT_TRUE(e.model.has_value());
    }
    EXPECT_EQ(others, kTraining);
    EXPECT_TRUE(w.other_aliases.empty());
    EXPECT_TRUE(w.replacements.empty());
    EXPECT_EQ(keys(w.fire_sounds), (Strings{"103003", "103004", "104006", "105003", "106001"}));
    EXPECT_EQ(w.fire_sounds.at("103004"), "sound/weapon/assaultrifle/k2/wm_k2_fire.wav");

    // First-person sets of every weapon; the K-2's from the catalogue, the C4's from its pack.
    EXPECT_EQ(keys(w.anim_sets), (Strings{"103003", "103004", "103015", "104006", "104008", "105003", "106001", "110001",
                                          "508001", "c4", "k400", "k5", "m4a1", "m7"}));
    EXPECT_TRUE(w.anim_sets.at("103004")->in_catalogue);
    EXPECT_TRUE(w.anim_sets.at("103004")->weapon_clips.contains("reload"));
    EXPECT_FALSE(w.anim_sets.at("m4a1")->in_catalogue);
    EXPECT_TRUE(w.anim_sets.at("m4a1")->skeleton);
    const auto& c4 = *w.anim_sets.at("c4");
    EXPECT_EQ(keys(c4.arm_clips), (Strings{"change", "fire", "idle", "jump", "move"}));
    EXPECT_TRUE(c4.skeleton);
    EXPECT_TRUE(c4.weapon_clips.contains("idle"));
    EXPECT_TRUE(w.duals.empty());
    EXPECT_TRUE(w.left_models.empty());
    ASSERT_TRUE(w.weapons_catalogue);
    EXPECT_TRUE(w.weapons_catalogue->contains("weapons"));
    EXPECT_TRUE(w.dino_models.empty());

    // The log, in step order.
    const Strings lines = log_lines();
    const std::vector<std::string> expected_in_order = {
        fmt::format("personagem 601001 (RED) pecas null: {} ossos, {} pedacos", w.character_models[0].skeleton.bone_count(),
                    w.character_models[0].sub_meshes.size()),
        fmt::format("personagem 602002 (BLUE) pecas null: {} ossos, {} pedacos", w.character_models[1].skeleton.bone_count(),
                    w.character_models[1].sub_meshes.size()),
        fmt::format("personagem 601005 (RED) pecas null: {} ossos, {} pedacos", w.character_models[2].skeleton.bone_count(),
                    w.character_models[2].sub_meshes.size()),
        "personagem 602002 (RED) pecas null: ",
        "tronco 3pv: 9 armas, 8 pedidos",
        fmt::format("animacoes: {} de pernas, {} de tronco", w.male_anims.lower.size(), w.male_anims.upper.size()),
        "arma: M4A1 (item 103060, dano 26, 0.072 s, pente 30)",
        "bracos: personagem 601001 time 0 SWAT_Male pecas null",
        "kit: K-5 (slot 2, tiro)",
        "kit: M-7 (slot 3, faca)",
        "kit: K-400 (slot 4, tiro)",
        "kit: Fumaça (slot 5, tiro)",
        "armas dos outros: 8",
        "1pv M4A1: bracos [",
        "1pv K-5: bracos [",
        "1pv Fumaça: bracos [",
        R"(1pv C4: bracos ["change", "fire", "idle", "jump", "move"])",
    };
    std::size_t last = 0;
    for (const auto& want : expected_in_order) {
        const std::size_t at = line_at(lines, want);
        EXPECT_GE(at, last) << want;
        last = at;
    }
    EXPECT_EQ(lines[line_at(lines, "1pv M-7:")],
              R"(1pv M-7: bracos ["change", "fire", "fireB", "idle", "jump", "move", "stab"], arma ["fire", "idle", "secondary"])");
    // The map's progress lines come first; the arms were built at the first attempt.
    EXPECT_LT(line_at(lines, "mapa arena: "), line_at(lines, "pronto: "));
    EXPECT_LT(line_at(lines, "pronto: "), line_at(lines, "personagem 601001"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("bracos: "); }), 1);
}

// Eight distinct torso requests (four weapons with a set, both bodies) go out as a batch of
// six and one of two: every request of the first batch reaches the service before any of
// the second, whichever worker is fastest.
TEST_F(Mundo, TorsoPacksInBatchesOfSix) {
    auto c = client();
    const std::vector<world::CharacterChoice> cast = {{"601005", 1, lib::Json()}};
    Strings weapons = {"103004", "105003", "106001", "103004", "m4a1", "103015"};
    weapons.resize(48, "m4a1");
    weapons.push_back("104006");   // the 49th code: a fire sound, but no model
    auto w = world::load_match_world(c, "arena", kTexture, std::nullopt, cast, {}, weapons, kOwnAlfa, std::nullopt);
    ASSERT_TRUE(w) << w.error();

    const auto torso = torso_requests();
    ASSERT_EQ(torso.size(), 8u);
    auto folder_of = [](const std::pair<std::string, std::string>& r) {
        for (const char* f : {"/k2/", "/awp/", "/m870/", "/m4a1/"})
            if (r.second.find(f) != std::string::npos) return std::string(f);
        return std::string("?");
    };
    std::multiset<std::string> first, second;
    for (std::size_t i = 0; i < torso.size(); ++i) (i < 6 ? first : second).insert(folder_of(torso[i]));
    EXPECT_EQ(first, (std::multiset<std::string>{"/awp/", "/awp/", "/k2/", "/k2/", "/m870/", "/m870/"}));
    EXPECT_EQ(second, (std::multiset<std::string>{"/m4a1/", "/m4a1/"}));
    std::set<std::pair<std::string, std::string>> distinct(torso.begin(), torso.end());
    EXPECT_EQ(distinct.size(), 8u);
    for (const auto& [file, match] : torso) {
        const bool female = file.starts_with("SWAT_Female/");
        EXPECT_TRUE(female || file.starts_with("SWAT_Male/")) << file;
        EXPECT_TRUE(match.starts_with(female ? "chara/swat_female/3pv/" : "chara/swat_male/3pv/")) << match;
    }
    // The built-in rifle without a set still has its class.
    EXPECT_EQ(w->weapon_classes.at("m4a1").anim_folder, "M4A1");
    EXPECT_EQ(w->weapon_classes.at("m4a1").anim_class, "assultrifle");
    // The same code again: one model and an alias to it.
    Strings others;
    for (const auto& e : w->others) others.push_back(e.def.code);
    EXPECT_EQ(others, (Strings{"103004", "105003", "106001", "m4a1", "103015"}));
    ASSERT_EQ(w->other_aliases.size(), 43u);
    EXPECT_EQ(w->other_aliases[0].code, "103004");
    EXPECT_EQ(w->other_aliases[0].item, "103004");
    EXPECT_EQ(w->other_aliases[0].index, 0u);
    EXPECT_EQ(w->other_aliases[1].code, "m4a1");
    EXPECT_EQ(w->other_aliases[1].item, "103060");
    EXPECT_EQ(w->other_aliases[1].index, 3u);
    EXPECT_TRUE(w->fire_sounds.contains("104006"));
    EXPECT_FALSE(w->anim_sets.contains("104006"));
}

// ---- Missing documents and failures -------------------------------------------------------------

TEST_F(Mundo, EveryCatalogueDocumentMissingStillLoads) {
    refuse_documents();
    auto c = client();
    tagrules::Regras rules;
    rules.tag = "so_pistola";
    const Strings weapons = {"103004", "m4a1", "ak47"};
    auto loaded = world::load_match_world(c, "arena", kTexture, std::string("k5"), {}, {}, weapons, kOwnAlfa, rules);
    ASSERT_TRUE(loaded) << loaded.error();
    const world::World& w = *loaded;

    EXPECT_EQ(w.character_models.size(), 2u);
    EXPECT_FALSE(w.female_anims);
    EXPECT_FALSE(w.male_anims.upper.empty());
    // "k5" is equipment: the primary falls back to the built-in rifle.
    EXPECT_EQ(w.primary.code, "m4a1");
    Strings kit;
    for (const auto& e : w.kit) kit.push_back(e.def.code);
    EXPECT_EQ(kit, (Strings{"k5", "m7", "k400"}));
    EXPECT_TRUE(w.weapon_classes.empty());
    EXPECT_TRUE(torso_requests().empty());
    for (const auto& [file, match] : anims_requests()) EXPECT_FALSE(file.starts_with("SWAT_Female/")) << file;
    Strings others;
    for (const auto& e : w.others) others.push_back(e.def.code);
    EXPECT_EQ(others, (Strings{"m4a1", "ak47"}));
    EXPECT_EQ(keys(w.fire_sounds), (Strings{"103060", "103119", "ak47", "m4a1"}));
    EXPECT_FALSE(w.weapons_catalogue);
    EXPECT_FALSE(w.anim_sets.at("m4a1")->in_catalogue);
    EXPECT_EQ(keys(w.anim_sets), (Strings{"ak47", "c4", "k400", "k5", "m4a1", "m7"}));
    EXPECT_TRUE(w.duals.empty());

    const Strings lines = log_lines();
    line_at(lines, "tronco 3pv: 0 armas, 0 pedidos");
    line_at(lines, "armas dos outros: 2");
    for (const auto& d : kDocuments) EXPECT_GE(local->servico->contar(d), 1u) << d;
}

TEST_F(Mundo, OnlyTheMapAndTheCharacterCatalogueEndTheLoad) {
    auto reference = local->cliente(sub_ + "/referencia");
    const auto stage_error = scene::load_stage(reference, "nao_existe", kTexture, [](std::string) {});
    ASSERT_FALSE(stage_error);
    local->servico->limpar_pedidos();
    auto c = client();
    auto no_map = world::load_match_world(c, "nao_existe", kTexture, std::nullopt, {}, {}, {}, kOwnAlfa, std::nullopt);
    ASSERT_FALSE(no_map);
    EXPECT_EQ(no_map.error(), stage_error.error());
    EXPECT_EQ(local->servico->contar("/static/game/charas.json"), 0u);

    local->servico->regra({.caminho = "/static/game/charas.json", .status = 404});
    auto no_catalogue = world::load_match_world(c, "arena", kTexture, std::nullopt, {}, {}, {}, kOwnAlfa, std::nullopt);
    ASSERT_FALSE(no_catalogue);
    EXPECT_EQ(no_catalogue.error(), chara::fetch_catalogue(c).error());
    EXPECT_EQ(local->servico->contar("/static/game/weapons.json"), 0u);
    EXPECT_EQ(local->servico->contar("/a/anims/"), 0u);
}

// ---- Room rules, the arms' second attempt and a dual-wield variant ------------------------------

TEST_F(Mundo, RoomRulesArmsAndDualVariant) {
    auto c = client();
    tagrules::Regras rules;
    rules.tag = "rifles_leves";   // rifles named K-2 and SMGs only
    const world::CharacterChoice own{"swat_charlie", 1, json(R"({"Skin": 30001})")};
    const Strings equipment = {"202003", "m7", "k400", "c4"};
    const Strings weapons = {"103003", "104006", "105003"};
    auto loaded = world::load_match_world(c, "arena", kTexture, std::string("103003"), {}, equipment, weapons, own, rules);
    ASSERT_TRUE(loaded) << loaded.error();
    const world::World& w = *loaded;

    // The M16A2 is no K-2: the K-2 takes its place, as primary and among the others.
    EXPECT_EQ(w.primary.code, "103004");
    EXPECT_EQ(w.primary.kind, weapon::kPrimary);
    EXPECT_EQ(w.replacements, (std::map<std::string, std::string>{{"103003", "103004"}, {"105003", "103004"}}));
    Strings others;
    for (const auto& e : w.others) others.push_back(e.def.code);
    EXPECT_EQ(others, (Strings{"103003", "104006", "105003", "103004"}));
    EXPECT_EQ(w.fire_sounds.at("103004"), "sound/weapon/assaultrifle/k2/wm_k2_fire.wav");
    // The own K-2's set stays; the others' get theirs.
    EXPECT_TRUE(w.anim_sets.contains("105003"));

    // The C4 asked for in a side slot is dropped; the K-5 brings its dual variant.
    Strings kit;
    for (const auto& e : w.kit) kit.push_back(e.def.code);
    EXPECT_EQ(kit, (Strings{"202003", "m7", "k400"}));
    ASSERT_TRUE(w.duals.contains("202003"));
    const auto& dual = w.duals.at("202003");
    EXPECT_EQ(dual.def.name, "Dual Beretta");
    EXPECT_EQ(dual.def.kind, weapon::kSecondary);
    EXPECT_TRUE(dual.model);
    ASSERT_TRUE(w.anim_sets.contains("202010"));
    EXPECT_EQ(w.anim_sets.at("202010")->left_arm_clips.size(), 4u);
    EXPECT_TRUE(w.anim_sets.at("202010")->left_skeleton);
    EXPECT_EQ(keys(w.left_models), (Strings{"202010"}));

    // The ghillie skin has no hand point: the arms are built again without it.
    ASSERT_TRUE(w.arms_model);
    EXPECT_TRUE(w.arms_model->attach_points.contains("WeaponPointDummyRight"));
    EXPECT_EQ(w.arms_folder, "SWAT_Female");
    EXPECT_TRUE(all_contain(clip_names(w.arms_clips), "Chara/SWAT_Female/1pv/"));
    EXPECT_EQ(w.camera_offset, (std::array<float, 3>{0.006f, 0.088f, -0.029f}));
    EXPECT_TRUE(w.anim_sets.at("c4")->female);

    const Strings lines = log_lines();
    EXPECT_EQ(lines[line_at(lines, "regras da sala: ")],
              R"(regras da sala: primaria 103003 -> 103004, kit ["202003", "m7", "k400", "c4"] -> ["202003", "m7", "k400", "c4"])");
    line_at(lines, R"(bracos: personagem 601005 time 1 SWAT_Female pecas {"Skin":30001})");
    line_at(lines, "dupla de K-5: Dual Beretta (1pv [");
    line_at(lines, "armas dos outros: 4");
}

// A room of pistols and knives swaps the rifle for the knife the loadout carries: the
// primary is that knife, not the built-in rifle the room refused.
TEST_F(Mundo, RoomWithoutPrimariesTakesTheKnife) {
    auto c = client();
    tagrules::Regras rules;
    rules.tag = "base_pistolas";
    auto loaded = world::load_match_world(c, "arena", kTexture, std::nullopt, {}, {}, {}, kOwnAlfa, rules);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->primary.code, "m7");
    EXPECT_EQ(loaded->primary.kind, weapon::kPrimary);
    EXPECT_TRUE(loaded->primary.melee);
    EXPECT_TRUE(loaded->anim_sets.contains("m7"));
    const Strings lines = log_lines();
    line_at(lines, "regras da sala: primaria m4a1 -> m7, kit ");
    line_at(lines, "arma: M-7 (item 301001, dano 60, ");
}

// A primary is held with its own model (the MP5 with the MP5's); only when that model cannot
// be had does the M4A1's stand in, and the load says so once.
TEST_F(Mundo, ThePrimarysOwnModelElseTheRifleSaidOnce) {
    struct Caso {
        bool falta;
        const char* modelo;   // of the model held
    };
    for (const Caso& caso : {Caso{false, "Weapon/MP5/MP5.q8s"}, Caso{true, "Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S"}}) {
        SCOPED_TRACE(caso.falta);
        SetUp();
        if (caso.falta) {
            const std::string url = content::asset_url("weapon", {{"path", "Weapon/MP5/MP5.q8s"}});
            local->servico->regra({.caminho = url.substr(url.find("/a/"), url.find('?') - url.find("/a/")), .status = 404});
        }
        auto c = client();
        auto loaded = world::load_match_world(c, "arena", kTexture, std::string("104006"), {}, {}, {}, kOwnAlfa, std::nullopt);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->primary.name, "MP5");
        ASSERT_TRUE(loaded->primary_model);
        // The model held is the one the service served for that path: a request answered 200.
        bool servido = false;
        for (const auto& p : local->servico->pedidos())
            servido |= p.alvo.starts_with("/a/weapon/") && p.status == 200 &&
                       servico::decodifica_pct(p.alvo).find(caso.modelo) != std::string::npos;
        EXPECT_TRUE(servido) << caso.modelo;
        const Strings lines = log_lines();
        const auto ditas = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("arma: modelo Weapon/MP5/MP5.q8s ausente");
        });
        EXPECT_EQ(ditas, caso.falta ? 1 : 0);
    }
}

// ---- Swap-weapon loading ------------------------------------------------------------------------

TEST_F(Mundo, SwapWeaponLoads) {
    auto c = client();
    const auto awp = world::load_swap_weapon(c, "105003", kTexture, {}, {}, "SWAT_Male");
    ASSERT_TRUE(awp);
    EXPECT_EQ(awp->def.name, "AWP-S");
    EXPECT_FLOAT_EQ(awp->def.v_f, 0.5f);   // its recoil extras
    EXPECT_TRUE(awp->model);
    ASSERT_TRUE(awp->set);
    EXPECT_TRUE(awp->set->in_catalogue);
    EXPECT_TRUE(awp->set->weapon_clips.contains("bolt"));

    // Any built-in equipment code is taken as it is; an unknown code gives nothing.
    const auto grenade = world::load_swap_weapon(c, "k400", kTexture, {}, {}, "SWAT_Female");
    ASSERT_TRUE(grenade);
    EXPECT_EQ(grenade->def.code, "k400");
    EXPECT_TRUE(grenade->set->female);
    EXPECT_FALSE(world::load_swap_weapon(c, "nada", kTexture, {}, {}, "SWAT_Male"));
}

TEST_F(Mundo, SwapWeaponWithoutDocumentsOrModel) {
    refuse_documents();
    local->servico->regra({.caminho = "/a/weapon/*", .status = 404});
    auto c = client();
    EXPECT_FALSE(world::load_swap_weapon(c, "105003", kTexture, {}, {}, "SWAT_Male"));
    const auto rifle = world::load_swap_weapon(c, "m4a1", kTexture, {}, {}, "SWAT_Male");
    ASSERT_TRUE(rifle);
    EXPECT_EQ(rifle->def.code, "m4a1");
    EXPECT_FALSE(rifle->model);
    ASSERT_TRUE(rifle->set);
    EXPECT_FALSE(rifle->set->skeleton);
    const Strings lines = log_lines();
    EXPECT_TRUE(lines[line_at(lines, "troca M4A1: ")].size() > std::string("troca M4A1: ").size());
}

// ---- Lookups and multipliers --------------------------------------------------------------------

TEST(Busca, CharacterIds) {
    struct Case {
        std::string code;
        std::optional<std::int64_t> id;
    };
    for (const auto& k : std::vector<Case>{{"swat_alfa", 601001},
                                           {"swat_charlie", 601005},
                                           {"SWAT_ALFA", std::nullopt},
                                           {"601001", 601001},
                                           {"+601001", 601001},
                                           {"-7", -7},
                                           {"601001 ", std::nullopt},
                                           {"", std::nullopt},
                                           {"-", std::nullopt},
                                           {"+", std::nullopt},
                                           {"9223372036854775807", INT64_MAX},
                                           {"9223372036854775808", std::nullopt},
                                           {"0x10", std::nullopt}})
        EXPECT_EQ(world::character_id(k.code), k.id) << k.code;
}

TEST(Busca, CharacterModelIndexFallsBackWithinTheList) {
    world::World w;
    EXPECT_EQ(w.character_model_index("601001", 0, lib::Json()), std::nullopt);   // nothing to index

    w.character_models.resize(3);
    w.character_index[{601001, 0, ""}] = 0;
    w.character_index[{601005, 1, R"({"Head":1})"}] = 2;
    w.character_index[{601005, 5, ""}] = 1;
    struct Case {
        std::string code;
        std::int32_t team;
        std::string parts;
        std::size_t want;
    };
    for (const auto& k : std::vector<Case>{{"nada", 5, "null", 2},
                                           {"nada", -1, "null", 0},
                                           {"601001", 0, "null", 0},
                                           {"601001", 1, "null", 1},
                                           {"601005", 1, R"({"Head":1})", 2},
                                           {"601005", 1, "null", 1},          // other parts: another key
                                           {"601005", 1, "[1]", 1},           // not an object: no parts
                                           {"601005", 5, "7", 1},             // the key keeps the unclamped team
                                           {"swat_charlie", 1, R"({"Head": 1})", 2}})
        EXPECT_EQ(w.character_model_index(k.code, k.team, json(k.parts)), k.want) << k.code << " " << k.team << " " << k.parts;
    EXPECT_EQ(world::parts_text(json(R"({"Head": 1})")), R"({"Head":1})");
    EXPECT_EQ(world::parts_text(lib::Json()), "");
}

TEST(Busca, WeaponAssetsByLowerCaseCode) {
    world::World w = world::default_weapon();
    EXPECT_EQ(w.primary.code, "m4a1");
    EXPECT_EQ(w.arms_folder, "SWAT_Male");
    EXPECT_EQ(w.red_multipliers, online::kDefaultHitParts);
    EXPECT_EQ(w.blue_multipliers, online::kDefaultHitParts);
    EXPECT_EQ(w.camera_offset, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(w.character_models.empty() && w.anim_sets.empty() && !w.weapons_catalogue && !w.arms_model);

    auto set = std::make_shared<fp::WeaponAnimSet>();
    w.anim_sets["ÁK-47x"] = nullptr;
    w.anim_sets["ák-47x"] = set;
    weapon::WeaponDef d;
    d.code = "ÁK-47X";
    EXPECT_EQ(w.weapon_assets(d), set);
    d.code = "ak-47";
    EXPECT_EQ(w.weapon_assets(d), nullptr);
}

TEST(Busca, CameraOffsetFromFpsCam) {
    struct Case {
        std::string entry;
        std::array<float, 3> want;
    };
    for (const auto& k : std::vector<Case>{{R"({"fpsCam": [0.1, 0.2, 0.3]})", {0.1f, 0.2f, 0.3f}},
                                           {R"({"fpsCam": [0.1, 0.2]})", {0.006f, 0.088f, -0.029f}},
                                           {R"({"fpsCam": [0.1, "y", 0.3]})", {0.1f, 0.088f, 0.3f}},
                                           {R"({"fpsCam": [0.1, 0.2, 0.3, 0.4]})", {0.006f, 0.088f, -0.029f}},
                                           {R"({"fpsCam": {"x": 1}})", {0.006f, 0.088f, -0.029f}},
                                           {R"({})", {0.006f, 0.088f, -0.029f}}}) {
        const lib::Json e = json(k.entry);
        EXPECT_EQ(world::camera_offset(&e, 0.088f), k.want) << k.entry;
    }
    EXPECT_EQ(world::camera_offset(nullptr, 0.139f), (std::array<float, 3>{0.006f, 0.139f, -0.029f}));
}

TEST(Online, HitPartMultipliers) {
    struct Case {
        std::string rates;
        online::HitParts want;
    };
    for (const auto& k : std::vector<Case>{
             {"null", {6.0f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f}},
             {"[4, 1]", {6.0f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f}},
             {"2", {6.0f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f}},
             {"{}", {1, 1, 1, 1, 1, 1}},
             {R"({"head": 4, "body": 0, "arm": "2", "hand": -0.5, "leg": true, "foot": 2.5})", {4, 1, 1, -0.5f, 1, 2.5f}},
         })
        EXPECT_EQ(online::hit_part_multiplier(json(k.rates)), k.want) << k.rates;
    const auto big = online::hit_part_multiplier(json(R"({"head": 1e300})"));
    EXPECT_TRUE(std::isinf(big[0]));
}

}  // namespace
