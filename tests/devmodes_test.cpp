// The photo run's staged scene: the pose list, bot staging around the first bot, the poses
// at counter 150, the weapon slot, the shots, and the photo's command-line run.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "inicio/devmodes.hpp"
#include "inicio/laco.hpp"
#include "inicio/main.hpp"
#include "mundo_teste.hpp"
#include "pasta_teste.hpp"
#include "telas/telas.hpp"
#include "treino_teste.hpp"

namespace {

using devmodes::PoseEntry;

using teste::Ambiente;

// The staging's own lines: the App's worker threads (fonts, audio) log to the same stream
// at their own pace, so their lines are left out.
std::vector<std::string> lines_of(const std::string& text) {
    // Lines come back in the order written and without their newline, so tests can compare a whole
    // line and use the index as the bot number.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with("pose ")) out.push_back(l);
    return out;
}

// Commas split the entries and empty pieces vanish, so "rifle:fire,,knife:stab" gives two. The
// first colon splits class from animation and later ones stay in the animation. No colon means
// "idle", but a colon with nothing after it gives an empty animation. A class the table lacks is
// kept as the item id.
TEST(PoseList, PiecesClassesAndAnimations) {
    struct Case {
        std::string text;
        std::vector<PoseEntry> want;
    };
    for (const auto& c : std::vector<Case>{
             {"", {}},
             {",,", {}},
             {"rifle", {{"103004", "idle"}}},
             {"rifle:fire,,knife:stab", {{"103004", "fire"}, {"301001", "stab"}}},
             {"dualknife:run_front:x", {{"315001", "run_front:x"}}},
             {"123456:death", {{"123456", "death"}}},
             {"Rifle: walk", {{"Rifle", " walk"}}},   // no folding, no trimming
             {" rifle", {{" rifle", "idle"}}},
             {":fire", {{"", "fire"}}},
             {"c4:", {{"5009001", ""}}},
         }) {
        EXPECT_EQ(devmodes::pose_list_from(c.text), c.want) << c.text;
    }
    // Walks the class table itself, so a class added there is checked without a new row above.
    for (const auto& [name, item] : devmodes::kPoseClasses)
        EXPECT_EQ(devmodes::pose_list_from(name), (std::vector<PoseEntry>{{std::string(item), "idle"}})) << name;

    Ambiente env;
    // nullopt unsets the variable, which is not the same as setting it to an empty text.
    env.set("KV_POSE", std::nullopt);
    EXPECT_TRUE(devmodes::parse_pose_list().empty());
    env.set("KV_POSE", "mg:walk,sniper");
    EXPECT_EQ(devmodes::parse_pose_list(), (std::vector<PoseEntry>{{"110001", "walk"}, {"105003", "idle"}}));
}

// An App in a training scene with `bots` bots standing at `b0` facing `heading`.
struct CenaDosModos : ::testing::Test {
    teste::Pasta pasta{"devmodes"};
    Ambiente env;
    // Sounds and models the scene asks for go to a closed port here, never to a name lookup;
    // the App's loaders read it when they are made.
    bool destino_local = [this] {
        // Members are initialised in declaration order: env exists by now, and the App declared
        // below is created after the variable is set. This member has to stay between the two.
        env.set("KV_DESTINO", "127.0.0.1:1");
        return true;
    }();
    app::App a = app::App::create(pasta.p, 512, 0, "arena");
    static inline const glm::vec3 kB0{10, 2, -5};
    // In radians. The staged camera goes to (sin h, 0, cos h) from the first bot and takes h as
    // its yaw, because a player looks along (-sin yaw, 0, -cos yaw) and so looks back at the bot.
    static constexpr float kHeading = 0.5f;

    void SetUp() override {
        // Clears the staging variables so that values from the shell running the tests cannot
        // change a case.
        for (const char* k : {"KV_POSE", "KV_DIST", "KV_COSTAS", "KV_FX"}) env.set(k, std::nullopt);
        // bots() writes through a.match, so the training scene has to be set up first.
        teste::treino_vazio(a);
        bots(5);
    }
    void bots(std::size_t n) {
        // Replaces the bots with new ones, which drops the poses, marks and positions left by an
        // earlier staging. They stand 3 m apart along x, so bot 2 is at (16, 2, -5). Only the
        // first has kHeading, so a heading taken from another bot would show.
        a.match->bots.assign(n, bots::Bot());
        for (std::size_t i = 0; i < n; ++i) {
            a.match->bots[i].mover.pos = kB0 + glm::vec3(static_cast<float>(i) * 3, 0, 0);
            a.match->bots[i].heading = i == 0 ? kHeading : 2.0f;
        }
    }
    std::vector<std::string> stage() {
        ::testing::internal::CaptureStderr();
        // Runs between the capture calls, so the returned lines belong to this staging alone.
        devmodes::stage_photo_bots(a);
        return lines_of(::testing::internal::GetCapturedStderr());
    }
    // Checks a camera d metres from the first bot's original place, at the bot's own height. With
    // d = 4 and heading 0.5 that is about (11.92, 2, -1.49). The ASSERT leaves only this helper,
    // and the calling test goes on.
    void expect_camera(float d) {
        ASSERT_TRUE(a.match->player);
        const glm::vec3 want = kB0 + glm::vec3(d * std::sin(kHeading), 0, d * std::cos(kHeading));
        EXPECT_NEAR(glm::distance(a.match->player->mover.pos, want), 0, 1e-4) << d;
        EXPECT_NEAR(a.match->player->yaw, kHeading, 1e-5);   // facing the first bot
        EXPECT_FLOAT_EQ(a.match->player->pitch, -0.08f);
    }
};

TEST_F(CenaDosModos, CameraDistanceFromEntriesOrKvDist) {
    struct Case {
        std::optional<std::string> pose, dist;
        float d;
    };
    // Up to one entry gives 4 m, and more give 2.5 + 0.6 per entry: 3.7 for two, 4.3 for three. A
    // KV_DIST that is a number replaces this. "perto" and "2m" do not parse as a whole, so the
    // distance from the entries stands.
    for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, 4.0f},
                                           {"rifle", std::nullopt, 4.0f},
                                           {"rifle,ak", std::nullopt, 3.7f},
                                           {"rifle,ak,mg", std::nullopt, 4.3f},
                                           {"rifle,ak,mg", "7.5", 7.5f},
                                           {"rifle", "perto", 4.0f},
                                           {"rifle", "2m", 4.0f}}) {
        // Staging moves the bots, and expect_camera measures from kB0, so each case needs them
        // back in place.
        bots(5);
        env.set("KV_POSE", c.pose);
        env.set("KV_DIST", c.dist);
        stage();
        expect_camera(c.d);
        EXPECT_TRUE(a.match->bots[0].holding);
    }
}

TEST_F(CenaDosModos, ThreeEntriesStandInARowFacingTheCamera) {
    env.set("KV_POSE", "rifle,ak,mg");
    const auto lines = stage();
    EXPECT_EQ(lines.size(), 3u);
    const float h = kHeading;
    for (int i = 0; i < 3; ++i) {
        // Offsets of -1, 0 and 1 centre the row on the first bot's place, 1.1 m between
        // neighbours, along the direction at right angles to the camera's view. The first entry
        // lands at about (9.03, 2, -4.47) and the middle one on kB0.
        const float o = static_cast<float>(i - 1);
        const glm::vec3 want = kB0 + glm::vec3(o * 1.1f * std::cos(h), 0, -o * 1.1f * std::sin(h));
        const bots::Bot& b = a.match->bots[static_cast<std::size_t>(i)];
        EXPECT_NEAR(glm::distance(b.mover.pos, want), 0, 1e-4) << i;
        // Half a turn from the original heading, which points the bots at the camera.
        EXPECT_NEAR(b.heading, h + std::numbers::pi_v<float>, 1e-5) << i;
        EXPECT_TRUE(b.holding && b.staged_pose) << i;
        EXPECT_EQ(b.health, 100.0f);
        EXPECT_GT(b.action_countdown, 1e8f);   // never fires
    }
    // Entries go to bots by index: the second one, "ak", stands for item 103015.
    EXPECT_EQ(a.match->bots[1].weapon_name, "103015");
    // The others leave the picture, 500 m down, held there by a pose of their own (a bot
    // that steps would be put back above its place).
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_FLOAT_EQ(a.match->bots[i].mover.pos.y, kB0.y - 500) << i;
        EXPECT_TRUE(a.match->bots[i].holding);
        EXPECT_TRUE(a.match->bots[i].staged_pose);
        EXPECT_FALSE(a.match->bots[i].staged_pose->torso_clip);
    }

    // Starts again from unstaged bots, since the staging above has already changed the first one's
    // heading and place.
    bots(5);
    env.set("KV_COSTAS", "1");
    stage();
    // With KV_COSTAS set the half turn is left out, so the row shows its back to the camera.
    EXPECT_NEAR(a.match->bots[2].heading, h, 1e-5);
}

TEST_F(CenaDosModos, WithoutPoseListOnlyTheCameraMovesAndTheOthersLeave) {
    stage();
    expect_camera(4.0f);
    EXPECT_EQ(a.match->bots[0].mover.pos, kB0);
    // No entry means no staged pose for the first bot, which is still held in place. The other
    // bots are sent down as they are when a list leaves them over.
    EXPECT_FALSE(a.match->bots[0].staged_pose);
    EXPECT_FLOAT_EQ(a.match->bots[1].mover.pos.y, kB0.y - 500);
}

TEST_F(CenaDosModos, MoreEntriesThanBotsStageOnlyTheBots) {
    bots(2);
    env.set("KV_POSE", "rifle,ak,mg,knife");
    // One line is written per bot staged, not per entry.
    EXPECT_EQ(stage().size(), 2u);
    // The camera still counts every entry.
    expect_camera(2.5f + 0.6f * 4);
}

TEST_F(CenaDosModos, NoBotsOrNoPlayerOrNoWorld) {
    env.set("KV_POSE", "rifle");
    a.match->bots.clear();
    const glm::vec3 before = a.match->player->mover.pos;
    // With nobody to stage, the camera is left alone too, so the player must not have moved.
    EXPECT_TRUE(stage().empty());
    EXPECT_EQ(a.match->player->mover.pos, before);

    bots(2);
    a.match->player.reset();
    EXPECT_EQ(stage().size(), 1u);   // staging needs no player
    // A single entry is the centre of its own row, so the bot keeps its place.
    EXPECT_EQ(a.match->bots[0].mover.pos, kB0);
    EXPECT_TRUE(a.match->bots[0].staged_pose);

    bots(2);
    // Staging needs the world, and without it no bot is touched even though the list has an entry.
    a.match->world.reset();
    EXPECT_TRUE(stage().empty());
    EXPECT_FALSE(a.match->bots[0].staged_pose);
}

// Online, without bots of its own: a bot this client runs for the server comes 4 m ahead of
// the camera, facing it, held; else the camera goes onto the line towards the first remote
// player drawn. Players not drawn (no state yet, or not posed) are passed over.
TEST_F(CenaDosModos, OnlineTheCameraFindsARemotePlayer) {
    a.match->bots.clear();
    a.session.emplace();
    // Adds or updates the player under this id. A palette with one matrix counts as posed, an
    // empty one as not posed.
    const auto remote = [&](const std::string& id, glm::vec3 pos, bool visible, bool posed) {
        online::RemotePlayer& p = a.session->players[id];
        p.pos = {pos.x, pos.y, pos.z};
        p.visible = visible;
        p.palette.assign(posed ? 1 : 0, glm::mat4(1));
    };
    physics::LocalPlayer& me = *a.match->player;
    me.mover.pos = {0, 1, 0};
    me.yaw = 0.5f;
    // "a" is not visible and "b" has no palette, so both are passed over although they come before
    // "c" by id. Only "c" meets both conditions.
    remote("a", {9, 1, 9}, false, true);
    remote("b", {8, 1, 0}, true, false);
    remote("c", {0, 1, 10}, true, true);
    stage();
    EXPECT_NEAR(glm::distance(me.mover.pos, glm::vec3(0, 1, 6)), 0, 1e-4);   // 4 m from "c", towards the player
    // Compared through the cosine because a yaw of pi and one of -pi are the same direction.
    EXPECT_NEAR(std::cos(me.yaw), -1, 1e-5);                               // facing it: forward +z
    EXPECT_FLOAT_EQ(me.pitch, -0.08f);

    // A bot run here, drawn: it is the one brought before the camera, which stays.
    a.match->hosted_bots["z"] = bots::Bot();
    // The id is the same as the hosted bot's: that is how a bot run here is matched with the
    // player drawn for it.
    remote("z", {50, 1, 50}, true, true);
    stage();
    const bots::Bot& z = a.match->hosted_bots.at("z");
    // The camera stands at (0, 1, 6) looking along +z, so the bot is expected at (0, 1, 10), far
    // from the (50, 1, 50) of its drawn player.
    const glm::vec3 ahead = me.mover.pos + 4.0f * glm::vec3(-std::sin(me.yaw), 0, -std::cos(me.yaw));
    EXPECT_NEAR(glm::distance(z.mover.pos, ahead), 0, 1e-4);
    EXPECT_NEAR(z.heading, me.yaw + std::numbers::pi_v<float>, 1e-5);
    EXPECT_TRUE(z.holding);
    EXPECT_NEAR(glm::distance(me.mover.pos, glm::vec3(0, 1, 6)), 0, 1e-4);
}

TEST_F(CenaDosModos, AnimationNamesGiveTheirPoseOverrides) {
    struct Case {
        std::string entry;
        std::optional<std::string> torso;
        float strafe, forward;
        bool running, crouched, airborne;
    };
    // Underscores separate the words, so "walkfront" gives no direction. Front is forward -1 and
    // back 1, left is strafe -1 and right 1; when opposites are named, back and right win here. A
    // jump drops its direction. An unknown name such as "dance" leaves the plain standing pose.
    const std::vector<Case> cases{
        {"rifle:idle", std::nullopt, 0, 0, false, false, false},
        {"rifle:walk_front_left", std::nullopt, -1, -1, false, false, false},
        {"rifle:run_front_back_left_right", std::nullopt, 1, 1, true, false, false},
        {"rifle:crouch_back", std::nullopt, 0, 1, true, true, false},
        {"rifle:walkfront", std::nullopt, 0, 0, false, false, false},
        {"rifle:jump_front", std::nullopt, 0, 0, false, false, true},
        {"rifle:fire", "assultrifle/Common/Up_Attack.q8a", 0, 0, false, false, false},
        {"rifle:reload", "assultrifle/Common/Up_Reload.q8a", 0, 0, false, false, false},
        {"knife:stab", "knife/Common/Up_AttackStab.q8a", 0, 0, false, false, false},
        {"knife:slash", "knife/Common/Up_Attack.q8a", 0, 0, false, false, false},
        {"grenade:throw", "throw/Common/Up_AttackC.q8a", 0, 0, false, false, false},
        {"grenade:pin_left", "throw/Common/Up_AttackA.q8a", 0, 0, false, false, false},
        {"c4:plant", "c4/Common/Up_Install.q8a", 0, 0, false, false, false},
        {"rifle:dance", std::nullopt, 0, 0, false, false, false},
    };
    std::string pose;
    // Leaves a comma at the end, which is harmless because empty pieces are dropped.
    for (const auto& c : cases) pose += c.entry + ",";
    env.set("KV_POSE", pose);
    // One bot per case: with fewer, the last entries would go unstaged and the loop below would
    // read past the bots.
    bots(cases.size());
    const auto lines = stage();
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const bots::StagedPose& p = *a.match->bots[i].staged_pose;
        EXPECT_EQ(p.torso_clip, c.torso) << c.entry;
        EXPECT_EQ(p.strafe, c.strafe) << c.entry;
        EXPECT_EQ(p.forward, c.forward) << c.entry;
        EXPECT_EQ(p.running, c.running) << c.entry;
        EXPECT_EQ(p.crouched, c.crouched) << c.entry;
        EXPECT_EQ(p.airborne, c.airborne) << c.entry;
    }
    // The empty world knows no weapon class and no clip.
    EXPECT_EQ(lines[0], "pose 0 103004:idle ucls assultrifle uanim Common | idle FALTA move FALTA gesto None -");
    // A gesture is printed as its clip path followed by whether the clip was found. A pose without
    // one ends in "None -".
    EXPECT_EQ(lines[6], "pose 6 103004:fire ucls assultrifle uanim Common | idle FALTA move FALTA gesto "
                        "Some(\"assultrifle/Common/Up_Attack.q8a\") FALTA");
}

TEST_F(CenaDosModos, DeathEntriesDieAtTheirPoseFrame) {
    // An item the table lacks is kept as the weapon id; "deat" is too short to be a death.
    env.set("KV_POSE", "zzz:death,,rifle:deat,ak:deathFront");
    // The empty piece in the list takes no bot, so "rifle:deat" is bot 1 and "ak:deathFront" bot
    // 2. The fourth bot has no entry.
    bots(4);
    a.match->bots[0].hit_source = glm::vec3(1, 2, 3);
    stage();
    EXPECT_EQ(a.match->bots[0].weapon_name, "zzz");
    // Staging only marks a death with 'X'. The bot stays alive until apply_photo_poses turns the
    // mark into a death and the letter into 'A'.
    EXPECT_EQ(a.match->bots[0].death_letter, 'X');
    // The hit source set above is cleared, so the staged death does not depend on an earlier hit.
    EXPECT_FALSE(a.match->bots[0].hit_source);
    EXPECT_EQ(a.match->bots[1].death_letter, 'A');
    EXPECT_EQ(a.match->bots[2].death_letter, 'X');

    // apply_photo_poses goes by the mark and not by the list, so a marked bot dies even without an
    // entry.
    a.match->bots[3].death_letter = 'X';   // out of the picture, still marked
    devmodes::apply_photo_poses(a);
    for (std::size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(a.match->bots[i].health, 0.0f) << i;
        EXPECT_EQ(a.match->bots[i].time_dead, 0.0f) << i;
        EXPECT_EQ(a.match->bots[i].death_letter, 'A') << i;
    }
    EXPECT_EQ(a.match->bots[1].health, 100.0f);

    // Without a pose list the first bot dies.
    env.set("KV_POSE", std::nullopt);
    bots(2);
    // A time left from before, to show that the death starts again from zero.
    a.match->bots[0].time_dead = 3;
    devmodes::apply_photo_poses(a);
    EXPECT_EQ(a.match->bots[0].health, 0.0f);
    EXPECT_EQ(a.match->bots[0].time_dead, 0.0f);
    EXPECT_EQ(a.match->bots[1].health, 100.0f);
    a.match->bots.clear();
    devmodes::apply_photo_poses(a);   // nothing to kill
}

TEST_F(CenaDosModos, SlotInsideTheLoadoutOnly) {
    weapon::WeaponDef rifle, grenade;
    rifle.class_name = "assultrifle";
    grenade.class_name = "throw";
    a.match->loadout = {rifle, grenade};
    a.match->weapon_index = 0;
    // With two weapons, 2 is the first index outside the loadout and UINT64_MAX the largest
    // possible. Both are ignored, and neither the weapon nor the throw timer changes.
    devmodes::select_photo_slot(a, 2);
    devmodes::select_photo_slot(a, UINT64_MAX);
    EXPECT_EQ(a.match->weapon_index, 0u);
    EXPECT_EQ(a.match->throw_t, -1.0f);
    devmodes::select_photo_slot(a, 1);
    EXPECT_EQ(a.match->weapon_index, 1u);
    // Choosing a weapon of class "throw" also starts its throw timer, which was -1 while no throw
    // was under way.
    EXPECT_FLOAT_EQ(a.match->throw_t, 0.1f);
}

TEST_F(CenaDosModos, ShotsNeedThePlayerAndShowTheMuzzleFlash) {
    for (const char* fx : {"2", "1", ""}) {
        env.set("KV_FX", fx);
        // Put back to zero for each value, so a flash left by the previous pass cannot satisfy the
        // check.
        a.match->muzzle_flash_t = 0;
        devmodes::fire_photo_impacts(a);
        EXPECT_FLOAT_EQ(a.match->muzzle_flash_t, 0.06f) << fx;
    }
    a.match->player.reset();
    a.match->muzzle_flash_t = 0;
    devmodes::fire_photo_impacts(a);
    EXPECT_EQ(a.match->muzzle_flash_t, 0.0f);
}

// The native room start screens: the demo rooms under selector 1 or 2, the form as its id
// opens it; the template room list under its own name; an unknown name is only logged.
TEST_F(CenaDosModos, StartScreensOfTheNativeRoomsAndUnknownOnes) {
    a.settings.mapa = 3;
    // A page left open by an earlier screen; opening the form has to bring it back to 0.
    a.preview_page = 2;
    devmodes::open_start_screen(a, "criar");
    ASSERT_TRUE(a.create_room);
    EXPECT_EQ(a.create_room->map_index, 3u);
    EXPECT_EQ(std::tuple(a.create_room->title_choice, a.create_room->victory_index, a.create_room->time_index,
                         a.create_room->mode),
              std::tuple(0u, 0u, 2u, false));
    EXPECT_EQ(a.preview_page, 0u);
    // The loop below checks that the demo rooms do not open the form, so the one opened here has
    // to go first.
    a.create_room.reset();

    for (const auto& [nome, pagina] : std::vector<std::pair<std::string, std::uint8_t>>{{"salas", 1}, {"sala", 2}}) {
        a.preview_rooms.assign(9, lib::Json(1));   // replaced, not added to
        devmodes::open_start_screen(a, nome);
        EXPECT_EQ(a.preview_page, pagina) << nome;
        ASSERT_EQ(a.preview_rooms.size(), 4u);
        EXPECT_EQ(lib::json_i64(a.preview_rooms[0], "id"), 12);
        // The single room shown is the first of the list, hence the same id 12 in both.
        EXPECT_EQ(lib::json_i64(a.preview_room, "id"), 12);
        EXPECT_FALSE(a.screens->forced_visible);
        EXPECT_FALSE(a.create_room);
    }

    // Back to 0 after the loop left it at 2, so the check below shows that the template list does
    // not select a demo page.
    a.preview_page = 0;
    devmodes::open_start_screen(a, "lista_salas");
    EXPECT_TRUE(a.screens->forced_visible);
    EXPECT_EQ(a.screens->current, telas::kRoomsScreen);
    EXPECT_EQ(a.preview_page, 0u);

    ::testing::internal::CaptureStderr();
    devmodes::open_start_screen(a, "vitrine");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searches for the line instead of comparing the whole text, because the App's worker threads
    // may write to the same stream.
    EXPECT_NE(err.find("tela inicial \"vitrine\": ainda nao disponivel nesta versao\n"), std::string::npos) << err;
    EXPECT_EQ(a.mode, app::AppMode::Treino);
}

// "opcoes" opens the quick options; "codigo" shows the link-code page with a sample code:
// the account is logged out for the run only, its file keeps the token.
TEST(CenaMenus, QuickOptionsAndLinkCodeStartScreens) {
    teste::Pasta pasta{"devmodes_menus"};
    Ambiente env;
    env.set("KV_DESTINO", "127.0.0.1:1");
    // The account has to be on disk before the App is created, because that is when it is loaded;
    // the ASSERT below confirms it.
    online::Account{"ana", "tok-1", "d-1"}.save(pasta.p);
    app::App a = app::App::create(pasta.p, 256, 0, "arena");
    ASSERT_EQ(a.account.tok, "tok-1");

    devmodes::open_start_screen(a, "opcoes");
    EXPECT_EQ(a.mode, app::AppMode::OpcoesRapidas);
    EXPECT_EQ(a.account.tok, "tok-1");

    // The quick options changed the mode, so it is put back to show that the code page leaves it
    // at Menu.
    a.mode = app::AppMode::Menu;
    devmodes::open_start_screen(a, "codigo");
    EXPECT_EQ(a.mode, app::AppMode::Menu);
    EXPECT_TRUE(a.account.tok.empty());
    EXPECT_EQ(a.account.nick, "ana");
    EXPECT_EQ(a.link_code, "QW7N");
    // Reads the file again: the token was emptied in memory only, and saving the account at this
    // point would lose the login.
    EXPECT_EQ(online::Account::load(pasta.p).tok, "tok-1");
    EXPECT_FALSE(a.screens->forced_visible);
}

// The weapon classes of the loaded arena name the bot's class folder, and its clips are found.
TEST(CenaArena, StagedRifleFindsItsClips) {
    teste::ArenaTeste arena("devmodes_arena", 256);
    teste::Pasta pasta("devmodes_arena");
    app::App a = app::App::create(pasta.p, 256, 0, "arena");
    a.match.emplace();
    a.match->world = std::move(arena.world);
    a.match->bots.assign(1, bots::Bot());
    Ambiente env;
    env.set("KV_POSE", "rifle:fire");
    ::testing::internal::CaptureStderr();
    devmodes::stage_photo_bots(a);
    const auto lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u);
    // at() throws if the arena's table lacks the rifle, which fails the test here and not with a
    // confusing line comparison.
    const auto& cls = a.match->world->weapon_classes.at("103004");
    // The folders come from the loaded table, so the test follows the arena's data. What it fixes
    // is the "ok" after idle, move and gesture, where an empty world gives FALTA.
    EXPECT_EQ(lines[0], fmt::format("pose 0 103004:fire ucls {0} uanim {1} | idle ok move ok gesto "
                                    "Some(\"{0}/Common/Up_Attack.q8a\") ok",
                                    cls.class_folder, cls.anim_folder));
    EXPECT_EQ(a.match->bots[0].weapon_class, cls.class_folder);
}

TEST(FotoNumeros, ClickFrameAndCpuLine) {
    Ambiente env;
    struct Case {
        std::optional<std::string> text;
        std::optional<std::uint32_t> want;
    };
    // The whole text has to be a decimal number that fits 32 bits, with at most one plus sign in
    // front. 4294967295 is the last value accepted and 4294967296 the first refused. Spaces are
    // not trimmed.
    for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt},
                                           {"0", 0u},
                                           {"+7", 7u},
                                           {"4294967295", UINT32_MAX},
                                           {"4294967296", std::nullopt},
                                           {"-1", std::nullopt},
                                           {" 7", std::nullopt},
                                           {"7 ", std::nullopt},
                                           {"", std::nullopt},
                                           {"++7", std::nullopt},
                                           {"sete", std::nullopt}}) {
        env.set("KV_CLIQUE", c.text);
        EXPECT_EQ(laco::click_frame(), c.want) << c.text.value_or("<unset>");
    }
    // Zero frames gives an average of 0.00 and not a division by zero. Otherwise the first
    // argument is the total in milliseconds and the second the frames: 10 over 3 is 3.33.
    EXPECT_EQ(laco::cpu_line(0, 0), "CPU por quadro (logica + bots + envio do desenho): 0.00 ms em media (0 quadros)");
    EXPECT_EQ(laco::cpu_line(10, 3), "CPU por quadro (logica + bots + envio do desenho): 3.33 ms em media (3 quadros)");
}

TEST(FotoArquivo, FormatByExtensionAndFailures) {
    teste::Pasta pasta("devmodes_arquivo");
    imagem::RgbaImage img;
    img.width = 4;
    img.height = 2;
    // Four bytes per pixel: 4 x 2 pixels make 32 bytes, in agreement with the width and height.
    img.pixels.assign(4 * 2 * 4, 200);
    struct Case {
        std::string name;
        imagem::Formato formato;
    };
    // The last extension decides, in upper or lower case, and a name without one gives PNG.
    // "foto.jpg.png" is therefore a PNG.
    for (const auto& c : std::vector<Case>{{"foto.png", imagem::Formato::Png},
                                           {"foto.jpg", imagem::Formato::Jpeg},
                                           {"foto.JPEG", imagem::Formato::Jpeg},
                                           {"foto", imagem::Formato::Png},
                                           {"foto.jpg.png", imagem::Formato::Png}}) {
        ASSERT_TRUE(laco::write_photo(pasta.p / c.name, img)) << c.name;
        const auto bytes = lib::read_file(pasta.p / c.name).value_or("");
        const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        // The format is read from the bytes written, so a file with the right name and the wrong
        // encoding fails.
        EXPECT_EQ(imagem::formato(span), c.formato) << c.name;
    }
    // The folder "nao" does not exist and is not created for the photo, so the write reports
    // failure.
    EXPECT_FALSE(laco::write_photo(pasta.p / "nao" / "existe.png", img));
    // An image without pixels is refused as well.
    EXPECT_FALSE(laco::write_photo(pasta.p / "vazia.png", imagem::RgbaImage{}));
}

TEST(FotoLinha, PhotoRunConfig) {
    const auto choose = [](std::vector<std::string> args) { return main::choose(std::move(args), "arena"); };
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> bots;
        std::string map, file;
        std::uint64_t want_bots;
    };
    // After --foto come the map and the file, and further words are ignored. A missing map falls
    // back to the last argument, a missing file to "foto.png". A bot count that is negative,
    // empty, not a number or too large for 64 bits, as 2^64 is here, gives 8, while "0" is a valid
    // count.
    for (const auto& c : std::vector<Case>{
             {{"t", "--foto"}, std::nullopt, "padrao", "foto.png", 8},
             {{"t", "--foto", "porto"}, "+12", "porto", "foto.png", 12},
             {{"t", "--foto", "porto", "a.jpg"}, "-3", "porto", "a.jpg", 8},
             {{"t", "--foto", "porto", "a.jpg", "x"}, "oito", "porto", "a.jpg", 8},
             {{"t", "--foto"}, "", "padrao", "foto.png", 8},
             {{"t", "--foto"}, "18446744073709551616", "padrao", "foto.png", 8},
             {{"t", "--foto"}, "0", "padrao", "foto.png", 0},
         }) {
        const auto cfg = main::photo_config(choose(c.args), "cache_x", c.bots, "padrao");
        EXPECT_EQ(cfg.map_code, c.map);
        EXPECT_EQ(cfg.photo, c.file);
        EXPECT_EQ(cfg.bots, c.want_bots) << c.bots.value_or("<unset>");
        EXPECT_EQ(cfg.max_texture, 512u);
        EXPECT_EQ(cfg.cache_dir, "cache_x");
        EXPECT_FALSE(cfg.handoff);
    }
    // --partida takes the next word as the handoff path. Neither of them is read as the map, so
    // the map is still the fallback.
    const auto cfg = main::photo_config(choose({"t", "--foto", "--partida", "/p.json"}), "c", std::nullopt, "arena");
    EXPECT_EQ(cfg.handoff, std::filesystem::path("/p.json"));
    EXPECT_EQ(cfg.map_code, "arena");
}

}  // namespace
