// The account file "conta.json" in a real temporary folder: exact writes with owner-only
// permissions, the device id made once and kept, and damaged or unreadable files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pasta_teste.hpp"
#include "sessao/online.hpp"

namespace fs = std::filesystem;

namespace {

constexpr auto kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(AccountFile, RoundTripIsExactAndOwnerOnly) {
    teste::Pasta d("conta");
    d.write("conta.json", "{}");
    fs::permissions(d.p / "conta.json", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const online::Account a{"Ana \"Lu\" \xC3\xA9", "tok/+=\\", "dev-1"};
    a.save(d.p);
    EXPECT_EQ(d.read("conta.json"), R"({"nick":"Ana \"Lu\" é","tok":"tok/+=\\","dev":"dev-1"})");
    EXPECT_EQ(mode_of(d.p / "conta.json"), kOwnerOnly);   // the replaced file was readable by all
    EXPECT_EQ(names_in(d.p), std::vector<std::string>{"conta.json"});   // no temporary left

    const online::Account b = online::Account::load(d.p);
    EXPECT_EQ(b.nick, a.nick);
    EXPECT_EQ(b.tok, a.tok);
    EXPECT_EQ(b.dev, a.dev);
}

TEST(AccountFile, DeviceIdIsMadeOnceAndKept) {
    teste::Pasta d("conta");
    const online::Account first = online::Account::load(d.p);
    EXPECT_EQ(first.nick, "");
    EXPECT_EQ(first.tok, "");
    ASSERT_TRUE(first.dev.starts_with("nat-")) << first.dev;
    EXPECT_EQ(d.read("conta.json"), R"({"nick":"","tok":"","dev":")" + first.dev + R"("})");
    EXPECT_EQ(mode_of(d.p / "conta.json"), kOwnerOnly);

    // Later loads read it back and leave the file as it is.
    const auto written = fs::last_write_time(d.p / "conta.json");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(online::Account::load(d.p).dev, first.dev);
    EXPECT_EQ(fs::last_write_time(d.p / "conta.json"), written);

    // Saving a new token keeps the device.
    online::Account logged = first;
    logged.nick = "Bia";
    logged.tok = "segredo";
    logged.save(d.p);
    const online::Account again = online::Account::load(d.p);
    EXPECT_EQ(again.tok, "segredo");
    EXPECT_EQ(again.dev, first.dev);
}

// Whatever is wrong with the file, the account is empty with a new device id, written back
// over the damaged file.
TEST(AccountFile, DamagedFilesGiveAnEmptyAccount) {
    for (const std::string& file : std::vector<std::string>{"", "nao json", "[\"nick\",\"Ana\"]", "null", "\"Ana\"", R"({"nick":1,"tok":null})",
                                   R"({"nick":"Ana","tok":"t"} lixo)", R"({"dev":7})",
                                   R"({"nick":"x","dev":")" + std::string(70000, 'a') + R"("})"}) {
        teste::Pasta d("conta");
        d.write("conta.json", file);
        const online::Account a = online::Account::load(d.p);
        const std::string what = file.substr(0, 40);
        EXPECT_EQ(a.nick, "") << what;
        EXPECT_EQ(a.tok, "") << what;
        EXPECT_TRUE(a.dev.starts_with("nat-")) << what;
        EXPECT_EQ(online::Account::load(d.p).dev, a.dev) << what;
        EXPECT_EQ(mode_of(d.p / "conta.json"), kOwnerOnly) << what;
    }
}

// A file that cannot be read or replaced: the account in memory is still valid, nothing
// is reported, and the blocking entry is left alone.
TEST(AccountFile, UnwritablePlacesAreSilent) {
    teste::Pasta d("conta");
    fs::create_directory(d.p / "conta.json");
    const online::Account a = online::Account::load(d.p);
    EXPECT_EQ(a.nick, "");
    EXPECT_TRUE(a.dev.starts_with("nat-"));
    EXPECT_TRUE(fs::is_directory(d.p / "conta.json"));
    EXPECT_EQ(names_in(d.p), std::vector<std::string>{"conta.json"});   // no temporary left behind

    const fs::path missing = d.p / "nao" / "existe";
    const online::Account b = online::Account::load(missing);
    EXPECT_TRUE(b.dev.starts_with("nat-"));
    online::Account{"n", "t", "d"}.save(missing);
    EXPECT_FALSE(fs::exists(d.p / "nao"));
}
