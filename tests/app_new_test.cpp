// Building the App: its files (account, options, touch layout), the environment values it
// reads, the dictionary thread, the values its members start from, and the owned items.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "grafico/i18n.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"
#include "telas/telas.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Fixes the label passed to the shared test folder, so a test or a table row only has to declare
// `Pasta d;` before it writes files or builds an App there.
struct Pasta : teste::Pasta {
    Pasta() : teste::Pasta("app_new") {}
};

using teste::Ambiente;

}  // namespace

TEST(AppNew, MembersStartFromTheirDefaults) {
    Pasta d;
    app::App a = app::App::create(d.p, 256, 7, "porto");
    EXPECT_EQ(a.cache_dir, d.p);
    EXPECT_EQ(a.map_name, "porto");
    EXPECT_EQ(a.max_texture, 256u);
    EXPECT_EQ(a.bot_count, 7u);
    EXPECT_EQ(a.mode, app::AppMode::Menu);
    EXPECT_FALSE(a.session || a.match || a.launch);
    // What a match starts from.
    const app::Match m;
    EXPECT_FALSE(m.world || m.player || m.world_loader);
    EXPECT_EQ(m.previous_weapon, UINT32_MAX);
    EXPECT_EQ(m.was_grounded, 2);
    EXPECT_EQ(m.health, 100.0f);
    EXPECT_EQ(m.strike_t, -1.0f);
    EXPECT_EQ(m.throw_t, -1.0f);
    EXPECT_EQ(m.throw_cooldown, -1.0f);
    EXPECT_EQ(m.recoil.rng, 0x9E3779B9u);
    EXPECT_EQ(m.recoil.fov_current, 70.0f);
    EXPECT_FALSE(a.loading.active);
    EXPECT_EQ(a.loading.path, d.p / "carga_n.txt");
    EXPECT_TRUE(a.fonts.has_value());
    // Compared through JSON, so this sees only the fields that to_json writes.
    EXPECT_EQ(a.settings.to_json(), app::Settings{}.to_json());
    EXPECT_FLOAT_EQ(a.input.layout.alpha, 0.55f);
}

TEST(AppNew, AccountFileIsCreatedWithADeviceIdAndKept) {
    Pasta d;
    const fs::path novo = d.p / "novo";   // the cache folder is made when missing
    app::App a = app::App::create(novo, 512, 0, "arena");
    EXPECT_EQ(a.account.nick, "");
    EXPECT_EQ(a.account.tok, "");
    EXPECT_TRUE(a.account.dev.starts_with("nat-")) << a.account.dev;
    // Loading again from disk must give the same id: create wrote it and did not only keep it in
    // memory.
    EXPECT_EQ(online::Account::load(novo).dev, a.account.dev);
    // Masking with perms::all leaves the nine rwx bits, and equality means that group and others
    // have none of them.
    EXPECT_EQ(fs::status(novo / "conta.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AppNew, AccountFileReadsOnlyTexts) {
    struct Case {
        std::string file;
        std::string nick, tok, dev;
        bool rewritten;
    };
    // The file is replaced only when "dev" is missing or empty. In the first row the number in tok
    // reads as "", yet the file stays as it was because dev is there. The second is valid JSON but
    // an array, so no field is taken and a whole new object is written.
    for (const auto& c : std::vector<Case>{
             {R"({"nick":"Ana","tok":5,"dev":"x"})", "Ana", "", "x", false},
             {R"(["nick","Ana"])", "", "", "", true},
             {R"({"nick":"Bia","tok":"t","dev":""})", "Bia", "t", "", true},
         }) {
        Pasta d;
        d.write("conta.json", c.file);
        const online::Account acc = online::Account::load(d.p);
        EXPECT_EQ(acc.nick, c.nick) << c.file;
        EXPECT_EQ(acc.tok, c.tok) << c.file;
        const std::string now = *lib::read_file(d.p / "conta.json");
        if (c.rewritten) {
            EXPECT_TRUE(acc.dev.starts_with("nat-")) << c.file;
            EXPECT_EQ(now, lib::json_dump(lib::Json{{"nick", c.nick}, {"tok", c.tok}, {"dev", acc.dev}}));
        } else {
            EXPECT_EQ(acc.dev, c.dev);
            EXPECT_EQ(now, c.file);
        }
    }
}

TEST(AppNew, DeviceIdIsNanosecondsAndProcessInHex) {
    // The id and the expected text must come from the same instant, which a running clock would
    // not give.
    auto clock = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(clock);
    const auto since = clock->parede().time_since_epoch();
    // Ticks of 100 ns, cut towards zero and multiplied by 100 below: 1,234,567,891 ns becomes
    // 12,345,678 ticks and then 1,234,567,800.
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since);
    const std::string id = online::new_device_id();
    lib::set_relogio(nullptr);
    char want[64];
    std::snprintf(want, sizeof want, "nat-%llx-%x", static_cast<unsigned long long>(ticks.count()) * 100,
                  static_cast<unsigned>(::getpid()));
    EXPECT_EQ(id, want);
}

TEST(AppNew, EnvironmentValues) {
    struct Case {
        // nullopt stands for an unset variable, a different case from an empty text.
        std::optional<std::string> chara, parts;
        std::string want_chara;
        lib::Json want_parts;
    };
    // KV_CHARA is kept as text even when it looks like a number. KV_PARTS is parsed: an array is
    // accepted as well as an object, and text that is not JSON gives null, like an unset variable.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, "", nullptr},
             {"12", R"({"head":3})", "12", lib::Json{{"head", 3}}},
             {"ninja", "nao e json", "ninja", nullptr},
             {"", "[1,2]", "", lib::Json::array({1, 2})},
         }) {
        Ambiente env;
        env.set("KV_CHARA", c.chara);
        env.set("KV_PARTS", c.parts);
        Pasta d;
        app::App a = app::App::create(d.p, 512, 0, "arena");
        EXPECT_EQ(a.chara_env, c.want_chara);
        EXPECT_EQ(a.parts_env, c.want_parts) << c.parts.value_or("<unset>");
    }
}

TEST(AppNew, OptionAndLayoutFiles) {
    {
        Pasta d;
        // Valid JSON of the wrong type here and broken JSON in the next file: both must fall back
        // to the defaults.
        d.write("opcoes.json", "[1,2]");
        d.write("toque_lay.json", "{alpha");
        app::App a = app::App::create(d.p, 512, 0, "arena");
        EXPECT_EQ(a.settings.to_json(), app::Settings{}.to_json());
        EXPECT_FLOAT_EQ(a.input.layout.alpha, 0.55f);
        EXPECT_TRUE(a.input.layout.source.is_null());
    }
    {
        Pasta d;
        d.write("opcoes.json", R"({"sens":2,"mapa":5,"web":{"sfx":10}})");
        d.write("toque_lay.json", R"({"alpha":0.8,"walkZone":0.4,"hide":{"jump":true}})");
        app::App a = app::App::create(d.p, 512, 0, "arena");
        EXPECT_FLOAT_EQ(a.settings.sens, 2.0f);
        EXPECT_EQ(a.settings.mapa, 5u);
        EXPECT_EQ(a.settings.web, (lib::Json{{"sfx", 10}}));
        EXPECT_FLOAT_EQ(a.input.layout.alpha, 0.8f);
        EXPECT_FLOAT_EQ(a.input.layout.walkZone, 0.4f);
        EXPECT_EQ(a.input.layout.hide, std::set<std::string>{"jump"});
    }
}

TEST(AppNew, OwnedItemsFromTheAccountThenTheHandOff) {
    Pasta d;
    app::App a = app::App::create(d.p, 512, 0, "arena");
    EXPECT_TRUE(a.owned_items().empty());
    a.screens->context.account = lib::Json{{"owned", lib::Json{{"103004", 1}, {"104006", 2}}}};
    d.write("partida.json", R"({"url":"https://x.test/jogar?own=104006,,105003&nick=Ana"})");
    a.apply_launch_params(d.p / "partida.json");
    // Account keys come first, then the hand-off's items that are not there yet: 104006 is in both
    // and appears once, the empty item between the two commas is dropped, and the amounts 1 and 2
    // do not repeat an item.
    EXPECT_EQ(a.owned_items(), (std::vector<std::string>{"103004", "104006", "105003"}));
    // An array is not the expected shape, so the account adds nothing and the hand-off's own order
    // is left.
    a.screens->context.account = lib::Json{{"owned", lib::Json::array({"1"})}};
    EXPECT_EQ(a.owned_items(), (std::vector<std::string>{"104006", "105003"}));
}

TEST(AppNew, InvalidHandOffChangesNothing) {
    Pasta d;
    app::App a = app::App::create(d.p, 512, 0, "arena");
    // A readable JSON without "url" first, then a file that does not exist: neither may set
    // launch.
    d.write("partida.json", R"({"nourl":1})");
    a.apply_launch_params(d.p / "partida.json");
    a.apply_launch_params(d.p / "ausente.json");
    EXPECT_FALSE(a.launch.has_value());
}

// Only a language other than Portuguese fetches a dictionary, once, on its own thread.
TEST(AppNew, DictionaryThreadOnlyForAnotherLanguage) {
    teste::ServicoTeste servico("app_new_lang");
    Ambiente env;
    // Unset, empty and "pt" must not fetch; a request from one of them would show in the counts at
    // the end.
    for (std::optional<std::string> lang : {std::optional<std::string>{}, std::optional<std::string>{""},
                                           std::optional<std::string>{"pt"}}) {
        env.set("KV_LANG", lang);
        app::App a = app::App::create(servico.cache / "sem", 512, 0, "arena");
    }
    env.set("KV_LANG", "en");
    {
        app::App a = app::App::create(servico.cache / "en", 512, 0, "arena");
        // The wait uses the real clock and ends at the first request or after 20 s; running out of
        // time only fails at the count below.
        const auto fim = std::chrono::steady_clock::now() + 20s;
        while (servico.servico->contar("/static/i18n/en.json") == 0 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(servico.servico->contar("/static/i18n/en.json"), 1u);
    EXPECT_EQ(servico.servico->contar("/static/i18n/"), 1u);
    // The installed translator outlives the App, so a default one replaces it before other tests
    // run.
    i18n::Translator::install(i18n::Translator{});
}
