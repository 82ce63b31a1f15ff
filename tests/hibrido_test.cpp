// The launcher's rules (navigation, external links, query parameters, geometry, language
// table, page messages, hand-off file, child watch) and, under Xvfb against the local
// service, the launcher program itself: a whole match cycle with the stand-in child, matches
// in a row whose battle links the test plays with the hand-off file as the game would, and
// the forced update.
#include "lancador/hibrido.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cliente_teste.hpp"
#include "inicio/laco.hpp"
#include "janela_x.hpp"
#include "lancador_teste.hpp"
#include "net_apoio.hpp"
#include "nucleo/lib.hpp"
#include "rede/dominios.hpp"
#include "servico.hpp"
#include "sessao/online.hpp"
#include "sessao/partida.hpp"

namespace fs = std::filesystem;
using hibrido::LauncherEvent;
using namespace std::chrono_literals;

namespace {

// A folder of this test process and test, removed at the end.
struct Pasta {
    // The name joins the process id, the suite and the test, so two test processes or two tests at
    // once never share a folder.
    fs::path p;
    // Needs a running test: current_test_info() gives null outside one. Use it as a fixture member
    // or inside a test body, not as a global.
    Pasta() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        p = fs::temp_directory_path() /
            fmt::format("tarvix_hibrido_{}_{}_{}", ::getpid(), info->test_suite_name(), info->name());
        // A folder left by an earlier process that had the same id would carry old files into this
        // test, so it goes before the new one is made.
        fs::remove_all(p);
        fs::create_directories(p);
    }
    ~Pasta() {
        // The error_code form keeps a failed removal from throwing out of a destructor, which
        // would end the whole test program.
        std::error_code ec;
        fs::remove_all(p, ec);
    }
};

// Every event a handler posted, in order.
struct Postados {
    // Held by shared_ptr because post() hands out a callback with a copy of the pointer. Whoever
    // keeps that callback writes into the same vector the test reads, even if this object has been
    // copied or has gone.
    std::shared_ptr<std::vector<std::pair<LauncherEvent, std::string>>> v =
        std::make_shared<std::vector<std::pair<LauncherEvent, std::string>>>();
    hibrido::Post post() const {
        // The event's text is moved in and the answer is true on each call, so the code under test
        // sees every post accepted.
        return [v = v](LauncherEvent e, std::string t) {
            v->emplace_back(e, std::move(t));
            return true;
        };
    }
};

// The domain state with the built-in list (kv1..kv4.tarvix.test, kv1 active).
struct DominiosPadrao {
    Pasta pasta;
    DominiosPadrao() { dominios::load(pasta.p); }
};

// ---- Navigation -----------------------------------------------------------------------

struct Navegacao : ::testing::Test {
    DominiosPadrao dom;
    apoio::LogTemp log;
    Postados postados;
    std::vector<std::string> abertos;
    // Builds a navigator whose two outlets record instead of act: posts go to `postados`, opened
    // links to `abertos`. The open callback holds `this`, so the navigator must not outlive the
    // fixture. Each call makes a new match_pending flag, so a match started in one table row does
    // not hold back the next.
    hibrido::Navigator nav(bool dev_home, std::string home = "https://kv1.tarvix.test/") {
        hibrido::Navigator n;
        n.post = postados.post();
        n.open = [this](const std::string& u) { abertos.push_back(u); };
        n.home_url = std::move(home);
        n.match_pending = std::make_shared<std::atomic<bool>>(false);
        n.dev_home = dev_home;
        return n;
    }
    // The environment belongs to the whole process. Removing the variable here, not at the end of
    // the test that sets it, also covers a test that stops early.
    void TearDown() override { lib::env::unset("KV_HIB_LOG"); }
};

// Each row gives an address, the mode and the one outcome allowed. The rows fix these rules: the
// host ignores case but the path does not, so /Jogo and /jogo/ just load; a match page needs no
// mode, but a mode it names must be a supported one, in lower case; a watch parameter, even
// without a value, makes it an ordinary page; and http in place of https on a site domain is not a
// match page.
TEST_F(Navegacao, DecisionTable) {
    // Carrega means the web view loads the address. The other three cancel the navigation: Abre
    // also opens it outside, Partida also posts a MatchPage event, and Cancela does nothing more.
    enum Fim { Carrega, Abre, Partida, Cancela };
    struct Caso {
        std::string url;
        bool dev;
        Fim fim;
    };
    const std::string L = "http://127.0.0.1:8765";
    for (const auto& c : std::vector<Caso>{
             {"https://kv1.tarvix.test/jogo?mode=dm", false, Partida},
             {"https://kv2.tarvix.test/jogo?mode=dm", false, Partida},
             {"https://KV1.tarvix.test/jogo", false, Partida},
             {"https://kv1.tarvix.test/jogo", false, Partida},
             {"https://kv1.tarvix.test/jogo?mode=zombie&back=%2Fsala#x", false, Partida},
             {"https://kv1.tarvix.test/jogo?mode=dm&watch=1", false, Carrega},
             {"https://kv1.tarvix.test/jogo?watch&mode=dm", false, Carrega},
             {"https://kv1.tarvix.test/jogo?mode=ctf", false, Carrega},
             {"https://kv1.tarvix.test/jogo?mode=DM", false, Carrega},
             {"https://kv1.tarvix.test/jogo/?mode=dm", false, Carrega},
             {"https://kv1.tarvix.test/Jogo?mode=dm", false, Carrega},
             {"https://kv1.tarvix.test/jogo#?mode=xyz", false, Partida},
             {"https://kv1.tarvix.test/sala", false, Carrega},
             {"https://kv1.tarvix.test", false, Carrega},
             {"https://outro.test/jogo?mode=dm", false, Carrega},
             {"http://kv1.tarvix.test/jogo?mode=dm", false, Carrega},
             {"https://www.youtube.com/watch?v=1", false, Abre},
             {"https://YouTube.com/x", false, Abre},
             {"https://youtube.com.evil.test/x", false, Carrega},
             {"HTTPS://youtube.com/x", false, Abre},
             {"mailto:a@b.test", false, Abre},
             {"steam://run/1", false, Abre},
             {"about:blank", false, Carrega},
             {"javascript:alert(1)", false, Carrega},
             {"JavaScript:alert(1)", false, Carrega},
             {"data:text/html,x", false, Carrega},
             {"FILE:///etc/passwd", false, Carrega},
             {"file:///etc/passwd", false, Carrega},
             // A listed site's player page too: nothing of those sites loads in the launcher.
             {"https://www.youtube.com/embed/1", false, Abre},
             // Local-home mode: the home is the site, nothing leaves.
             {L + "/jogo?mode=dm&back=%2F", true, Partida},
             {L + "/jogo", true, Partida},
             {L + "/lobby", true, Carrega},
             {"https://kv1.tarvix.test/jogo?mode=dm", true, Partida},
             {"https://www.youtube.com/watch?v=1", true, Cancela},
             {"https://www.youtube.com/embed/1", true, Cancela},
             {"mailto:a@b.test", true, Cancela},
         }) {
        // Both records are shared by all rows, and the size checks below expect 0 or 1, so they
        // start empty for each row.
        postados.v->clear();
        abertos.clear();
        // The local home is given with two slashes at its end while the match links have one after
        // the port. The rows marked Partida therefore also prove that slashes at the end of the
        // home do not count when addresses are compared.
        auto n = nav(c.dev, c.dev ? L + "//" : "https://kv1.tarvix.test/");
        const bool carrega = hibrido::on_navigation(n, c.url);
        EXPECT_EQ(carrega, c.fim == Carrega) << c.url;
        EXPECT_EQ(abertos.size(), c.fim == Abre ? 1u : 0u) << c.url;
        EXPECT_EQ(postados.v->size(), c.fim == Partida ? 1u : 0u) << c.url;
        // EXPECT does not stop the test, so a missing event would still reach front() on an empty
        // vector. The second condition prevents that.
        if (c.fim == Partida && !postados.v->empty()) {
            EXPECT_EQ(postados.v->front().first, LauncherEvent::MatchPage);
            EXPECT_EQ(postados.v->front().second, c.url);
            // on_navigation raises the flag itself when it posts the match. The next test shows
            // what the flag holds back.
            EXPECT_TRUE(n.match_pending->load());
        }
    }
}

TEST_F(Navegacao, OneMatchAtATimeAndItsLogLines) {
    auto n = nav(false);
    // The log and the decision read the address differently. The '?' here stands after '#', so the
    // query is empty and no mode is named, which makes it a match page. The log line takes the
    // text after the first '?' regardless and shows mode=xyz.
    EXPECT_FALSE(hibrido::on_navigation(n, "https://kv1.tarvix.test/jogo#?mode=xyz"));
    // The logged text ends at a second '?': "mode=dm&x?y" is logged as "mode=dm&x".
    EXPECT_FALSE(hibrido::on_navigation(n, "https://kv1.tarvix.test/jogo?mode=dm&x?y"));
    EXPECT_FALSE(hibrido::on_navigation(n, "https://kv1.tarvix.test/jogo"));
    // All three navigations were cancelled and logged, but the first raised match_pending, so the
    // other two posted nothing. One event for three links is what keeps a double click from
    // starting two matches.
    ASSERT_EQ(postados.v->size(), 1u);
    EXPECT_EQ(log.linhas("partida: "),
              (std::vector<std::string>{"partida: mode=xyz", "partida: mode=dm&x", "partida: "}));
    // Lowering the flag is what lets the next match link post again. The count goes from 1 to 2.
    n.match_pending->store(false);
    EXPECT_FALSE(hibrido::on_navigation(n, "https://kv1.tarvix.test/jogo"));
    EXPECT_EQ(postados.v->size(), 2u);

    // With a local home a listed site is neither loaded nor opened: it leaves a log line and
    // nothing else. Nothing here connects to the address, so no service needs to listen on it.
    auto dev = nav(true, "http://127.0.0.1:9/");
    EXPECT_FALSE(hibrido::on_navigation(dev, "https://youtube.com/x"));
    EXPECT_EQ(log.linhas("link externo ignorado: "),
              (std::vector<std::string>{"link externo ignorado: https://youtube.com/x"}));
    // Ordinary navigations leave no "nav" line until KV_HIB_LOG is set. It is set next, after the
    // navigator was built, so the variable is read at the time of the navigation.
    EXPECT_TRUE(log.linhas("nav ").empty());
    lib::env::set("KV_HIB_LOG", "");
    EXPECT_TRUE(hibrido::on_navigation(dev, "https://outro.test/"));
    EXPECT_EQ(log.linhas("nav "), (std::vector<std::string>{"nav https://outro.test/"}));
}

// The answer is false in all rows: a new window is never made in the launcher, and the one
// question is whether the address goes to the system instead. Any https address does, http does
// just for a listed host (youtu.be but not qualquer.test), mailto does, and a local home lets
// nothing out.
TEST_F(Navegacao, NewWindowsNeverOpenHere) {
    struct Caso {
        std::string url;
        bool dev;
        bool abre;
    };
    for (const auto& c : std::vector<Caso>{{"https://qualquer.test/x", false, true},
                                           {"https://qualquer.test/x", true, false},
                                           {"http://youtu.be/x", false, true},
                                           {"http://qualquer.test/x", false, false},
                                           {"mailto:a@b.test", false, true},
                                           {"mailto:a@b.test", true, false},
                                           {"javascript:x", false, false},
                                           {"about:blank", false, false}}) {
        // Hides the fixture's member of the same name, so each row starts with an empty list and
        // no clear is needed.
        std::vector<std::string> abertos;
        EXPECT_FALSE(hibrido::on_new_window(
            c.dev, [&](const std::string& u) { abertos.push_back(u); }, c.url));
        EXPECT_EQ(abertos.size(), c.abre ? 1u : 0u) << c.url << " " << c.dev;
    }
    // One line for each row that opened nothing: five of the eight rows have abre false.
    EXPECT_EQ(log.linhas("janela nova ignorada: ").size(), 5u);
}

TEST(LinksExternos, AllowedTable) {
    // The size is fixed here, so adding or removing a listed host means changing this number as
    // well.
    EXPECT_EQ(hibrido::external_link_hosts().size(), 14u);
    for (const auto& [url, sim] : std::vector<std::pair<std::string, bool>>{
             {"https://wa.me/5511", true},
             {"https://api.whatsapp.com/send", true},
             {"http://discord.gg/abc", true},
             {"https://m.Facebook.com:443/x", true},
             {"https://facebook.com.evil.test/", false},
             {"https://notyoutube.com/", false},
             {"https://youtube.com@evil.test/", false},
             {"https://kv1.tarvix.test/", false},
             {"HTTP://t.me/x", true},
             {"tg://resolve?domain=x", true},
             {"mailto:a@b.test", true},
             {"about:blank", false},
             {"blob:https://kv1.tarvix.test/1", false},
             {"DATA:text/plain,x", false},
             {"jAvAsCrIpT:x", false},
             {"File:///etc/passwd", false},
             {"/etc/passwd", false},
             {"", false},
             {"1x:y", false},
         })
        EXPECT_EQ(hibrido::is_allowed_external_link(url), sim) << url;
}

// The first of two equal names wins, names keep their case, and just the first '=' splits, so
// a=1=2 gives "1=2". A name without '=' counts as present, which differs from nullopt for an
// absent one. '+' becomes a space, a broken escape such as %zz or a cut %4 stays as written, and a
// byte that is not UTF-8, like %ff, becomes U+FFFD, the three bytes expected here.
TEST(QueryParam, Table) {
    struct Caso {
        std::string q, nome;
        std::optional<std::string> v;
    };
    for (const auto& c : std::vector<Caso>{{"mode=dm&back=%2Fsala", "back", "/sala"},
                                           {"back=%2Fa&back=%2Fb", "back", "/a"},
                                           {"watch", "watch", ""},
                                           {"watch=", "watch", ""},
                                           {"x=1&&watch", "watch", ""},
                                           {"Mode=dm", "mode", std::nullopt},
                                           {"nick=Ana+Lu%21", "nick", "Ana Lu!"},
                                           {"v=%zz%4", "v", "%zz%4"},
                                           {"v=%ff", "v", "\xEF\xBF\xBD"},
                                           {"a=1=2", "a", "1=2"},
                                           {"", "a", std::nullopt},
                                           {"", "", ""}})
        EXPECT_EQ(hibrido::query_param(c.q, c.nome), c.v) << c.q << " " << c.nome;
}

// ---- Window geometry ------------------------------------------------------------------

TEST(Geometria, WindowFileIntegers) {
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(hibrido::parse_window_file("12, 34 ,1280,720,0"), (V{12, 34, 1280, 720, 0}));
    EXPECT_EQ(hibrido::parse_window_file("1,2,800,600,0,"), (V{1, 2, 800, 600, 0}));
    // A piece that is no integer is dropped and reading goes on, so the numbers after it move up
    // one place. Here six pieces still give the five numbers of a valid placement.
    EXPECT_EQ(hibrido::parse_window_file("1,2,x,800,600,0"), (V{1, 2, 800, 600, 0}));
    EXPECT_EQ(hibrido::parse_window_file("+10,-20,800,600,1"), (V{10, -20, 800, 600, 1}));
    // This number is above the largest 64-bit signed value, about 9.22e18, so it is dropped like a
    // word; it is neither wrapped nor cut to the limit.
    EXPECT_EQ(hibrido::parse_window_file("1,12345678901234567890,3"), (V{1, 3}));
    // A sign with no digits is not a number.
    EXPECT_EQ(hibrido::parse_window_file("-,+,1"), (V{1}));
    // The order is x, y, width, height, state, the same order the acceptance test below reads
    // back.
    EXPECT_EQ(hibrido::format_window_geometry({-5, 7, 1280, 720, 2}), "-5,7,1280,720,2");
}

// Five numbers exactly, a size of at least 320 by 240, and a position some current monitor shows.
// The state is brought into 0..2 (9 becomes 2, -3 becomes 0) and does not reject the placement.
// With no monitors, nothing is accepted.
TEST(Geometria, SavedPlacementAcceptance) {
    using R = plat::lancador::Retangulo;
    const std::vector<R> um{{0, 0, 1920, 1080}};
    // The second monitor lies far to the left. The placement at x = -5000 is refused with the
    // first list and accepted with this one, so a window saved on a monitor since unplugged does
    // not open out of sight.
    const std::vector<R> dois{{0, 0, 1920, 1080}, {-5000, 0, 1920, 1080}};
    struct Caso {
        std::vector<std::int64_t> n;
        std::vector<R> monitores;
        std::optional<lib::WindowGeometry> g;
    };
    for (const auto& c : std::vector<Caso>{
             {{100, 50, 1280, 720, 1}, um, lib::WindowGeometry{100, 50, 1280, 720, 1}},
             {{100, 50, 319, 720, 0}, um, std::nullopt},
             {{100, 50, 320, 239, 0}, um, std::nullopt},
             {{100, 50, 320, 240, 0}, um, lib::WindowGeometry{100, 50, 320, 240, 0}},
             {{100, 50, 1280, 720}, um, std::nullopt},
             {{100, 50, 1280, 720, 0, 0}, um, std::nullopt},
             {{-5000, 0, 800, 600, 0}, um, std::nullopt},
             {{-5000, 0, 800, 600, 0}, dois, lib::WindowGeometry{-5000, 0, 800, 600, 0}},
             {{100, 50, 1280, 720, 9}, um, lib::WindowGeometry{100, 50, 1280, 720, 2}},
             {{100, 50, 1280, 720, -3}, um, lib::WindowGeometry{100, 50, 1280, 720, 0}},
             {{1880, 0, 800, 600, 0}, um, std::nullopt},  // x + 40 is the right edge
             {{1879, 1069, 800, 600, 0}, um, lib::WindowGeometry{1879, 1069, 800, 600, 0}},
             {{0x100000064, 50, 800, 600, 0}, um, lib::WindowGeometry{100, 50, 800, 600, 0}},
             {{100, 50, 800, 600, 0}, {}, std::nullopt},
         })
        EXPECT_EQ(hibrido::accept_saved_geometry(c.n, c.monitores), c.g) << ::testing::PrintToString(c.n);
}

// Two captures share one saved geometry. capture_move follows the window while it runs,
// capture_close makes the last update. Both must keep the rectangle of the normal window, since a
// window restored from maximised needs a size to go back to.
TEST(Geometria, CaptureRemembersTheNormalPlacement) {
    using E = plat::lancador::Estado;
    const auto now = [](E e) { return hibrido::current_geometry(e); };
    EXPECT_EQ(now({10, 20, 800, 600, false, false, false}), (lib::WindowGeometry{10, 20, 800, 600, 0}));
    EXPECT_EQ(now({0, 0, 1920, 1080, false, true, false})->state, 1);
    // With the first two flags both set, the first decides: state 2, not 1.
    EXPECT_EQ(now({0, 0, 1920, 1080, true, true, false})->state, 2);
    // A minimised or zero-width window has no placement to save, so the answer is nullopt, which
    // the captures below take as "leave the saved value alone".
    EXPECT_EQ(now({10, 20, 800, 600, false, false, true}), std::nullopt);
    EXPECT_EQ(now({10, 20, 0, 600, false, false, false}), std::nullopt);

    // The steps below build on each other: g carries the result of one into the next, so their
    // order matters.
    lib::WindowGeometry g{0, 0, 0, 0, 0};
    hibrido::capture_move(g, now({10, 20, 800, 600, false, false, false}));
    hibrido::capture_move(g, now({0, 0, 1920, 1080, false, true, false}));  // maximised: kept
    hibrido::capture_move(g, std::nullopt);                                 // minimised: kept
    EXPECT_EQ(g, (lib::WindowGeometry{10, 20, 800, 600, 0}));
    // On closing, a maximised window changes the state alone: 10,20,800,600 stays and the state
    // goes from 0 to 1. Storing 0,0,1920,1080 here would lose the normal size.
    hibrido::capture_close(g, now({0, 0, 1920, 1080, false, true, false}));
    EXPECT_EQ(g, (lib::WindowGeometry{10, 20, 800, 600, 1}));
    hibrido::capture_close(g, now({0, 0, 1920, 1080, true, false, false}));
    EXPECT_EQ(g, (lib::WindowGeometry{10, 20, 800, 600, 2}));
    // Closing while minimised changes nothing, not even the state left by the step before.
    hibrido::capture_close(g, std::nullopt);
    EXPECT_EQ(g, (lib::WindowGeometry{10, 20, 800, 600, 2}));
    // A normal window replaces the rectangle and sets the state back to 0.
    hibrido::capture_close(g, now({30, 40, 900, 700, false, false, false}));
    EXPECT_EQ(g, (lib::WindowGeometry{30, 40, 900, 700, 0}));
}

// ---- Start-up rules, language table, page messages -------------------------------------

TEST(Inicio, LocalHomeOnlyOnLoopback) {
    // Typed as optional<string> so that the list below can hold an unset value beside its texts.
    const std::optional<std::string> nada;
    for (const auto& [v, sim] :
         std::vector<std::pair<std::optional<std::string>, bool>>{{"http://127.0.0.1:8765/lobby", true},
                                                                  {"http://127.0.0.1", true},
                                                                  {"http://127.0.0.1/", true},
                                                                  {"http://127.0.0.1?x", true},
                                                                  {"http://127.0.0.10:80/", false},
                                                                  {"http://127.0.0.1.evil.test/", false},
                                                                  {"http://127.0.0.1@evil.test/", false},
                                                                  {"https://127.0.0.1:8765/", false},
                                                                  {"http://localhost:8765/", false},
                                                                  {"HTTP://127.0.0.1/", false},
                                                                  {nada, false}})
        EXPECT_EQ(hibrido::dev_home_url(v).has_value(), sim) << v.value_or("(unset)");
    // The accepted value comes back unchanged, with its path and final slash. Code that joins a
    // path to it must deal with the slash itself.
    EXPECT_EQ(hibrido::dev_home_url("http://127.0.0.1:1/a/"), "http://127.0.0.1:1/a/");
}

TEST(Inicio, UserAgentAndBrowserArguments) {
    const std::string ua = hibrido::user_agent("131.0.2903.70");
    EXPECT_EQ(ua,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0 TarvixDesk/1.0 TarvixApp/20261047");
    // The fallback version must share the major number of the version above, since both have to
    // give the same text.
    EXPECT_EQ(hibrido::user_agent(hibrido::FALLBACK_RUNTIME_VERSION), ua);
    // A version without dots is taken whole as the major number.
    EXPECT_NE(hibrido::user_agent("140").find("Chrome/140.0.0.0"), std::string::npos);
    // Pins the length of the default arguments, so a change to them is noticed here and has to be
    // made on purpose.
    EXPECT_EQ(hibrido::browser_args(std::nullopt).size(), 108u);
    EXPECT_EQ(hibrido::browser_args(""), "");
    EXPECT_FALSE(hibrido::refuse_download("https://kv1.tarvix.test/x.zip", "/tmp/x.zip"));
}

// The variables are asked in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and the first two
// letters give the code: pt_BR.UTF-8 becomes pt. LANGUAGE may be a list, whose first entry counts
// (th:pt gives th). "C" or nothing set gives en. A language without a translation, like es or zh,
// keeps its code but gets the English text.
TEST(Atualizacao, LanguageTable) {
    struct Caso {
        std::optional<std::string> language, lc_all, lc_messages, lang;
        std::string codigo, titulo;
    };
    const std::optional<std::string> n;
    for (const auto& c : std::vector<Caso>{
             {n, n, n, "pt_BR.UTF-8", "pt", "Atualize o Tarvix"},
             {n, n, n, "pt_PT", "pt", "Atualize o Tarvix"},
             {n, n, n, "id_ID.UTF-8", "id", "Perbarui Tarvix"},
             {n, n, n, "th_TH", "th", "อัปเดต Tarvix"},
             {n, n, n, "vi_VN", "vi", "Cập nhật Tarvix"},
             {n, n, n, "es_ES.UTF-8", "es", "Update Tarvix"},
             {n, n, n, "zh_CN", "zh", "Update Tarvix"},
             {n, n, n, "C", "en", "Update Tarvix"},
             {n, n, n, n, "en", "Update Tarvix"},
             {n, "vi_VN", "pt_BR", "es", "vi", "Cập nhật Tarvix"},
             {n, "", "pt_BR", "es", "pt", "Atualize o Tarvix"},
             {"th:pt", "vi_VN", n, n, "th", "อัปเดต Tarvix"},
             {"", n, n, "pt_BR", "pt", "Atualize o Tarvix"},
         }) {
        // Sets or removes each of the four for each row. Leaving one alone would let a value of
        // the row before, or of the machine, decide the result.
        const auto pon = [](const char* nome, const std::optional<std::string>& v) {
            if (v)
                lib::env::set(nome, *v);
            else
                lib::env::unset(nome);
        };
        pon("LANGUAGE", c.language);
        pon("LC_ALL", c.lc_all);
        pon("LC_MESSAGES", c.lc_messages);
        pon("LANG", c.lang);
        EXPECT_EQ(hibrido::ui_language(), c.codigo) << c.lang.value_or("-");
        EXPECT_EQ(hibrido::update_texts(hibrido::ui_language()).caption, c.titulo);
    }
    EXPECT_EQ(hibrido::update_texts("pt").text,
              "Esta versão do Tarvix não é mais compatível. Clique em OK para baixar a versão nova.");
    EXPECT_EQ(hibrido::update_texts("en").text,
              "This version of Tarvix is no longer supported. Click OK to download the new version.");
    // Removed, not put back to what the process started with, so later tests in this process and
    // the programs they start inherit none of the four.
    for (const char* nome : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) lib::env::unset(nome);
}

TEST(MensagensPagina, LogLines) {
    using std::chrono::milliseconds;
    struct Caso {
        std::string msg;
        std::optional<std::string> linha;
    };
    // The letter and the space after it choose the line, so "t" alone and "T 1" give none. The
    // text is cleaned before it is logged: from "1\n2\x1b[31m\x7f" the newline, escape and delete
    // characters go and "12[31m" stays, which keeps a page from starting a line of its own in the
    // log. "tela " with a space is not the command either.
    for (const auto& c : std::vector<Caso>{
             {"t 812 1450 903 2210", "tempos pagina dcl/load/fcp/pronto ms: 812 1450 903 2210 (processo +3000 ms)"},
             {"f 59.8 3 51 120", "lobby fps/quadros>33ms/pior ms/js longo ms: 59.8 3 51 120"},
             {"f ", "lobby fps/quadros>33ms/pior ms/js longo ms: "},
             {"v 143", "lobby de volta sem recarregar: 143 ms"},
             {"v 1\n2\x1b[31m\x7f", "lobby de volta sem recarregar: 12[31m ms"},
             {"tela ", std::nullopt},
             {"t", std::nullopt},
             {"x 1", std::nullopt},
             {"T 1", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(hibrido::page_message_line(c.msg, milliseconds(3000)), c.linha) << c.msg;
    // 5000 characters come in and PAGE_TEXT_MAX go out, so a page cannot fill the log with one
    // message.
    const auto longa = hibrido::page_message_line("v " + std::string(5000, 'x'), milliseconds(0));
    ASSERT_TRUE(longa);
    EXPECT_EQ(*longa, fmt::format("lobby de volta sem recarregar: {} ms", std::string(hibrido::PAGE_TEXT_MAX, 'x')));
    // A cut never splits a character.
    EXPECT_TRUE(lib::is_utf8(hibrido::clean_page_text(std::string(199, 'x') + "é")));
    // The é takes two bytes, which makes 201 in all. The result stops at 199, before the
    // character, and does not keep its first byte alone.
    EXPECT_EQ(hibrido::clean_page_text(std::string(199, 'x') + "é").size(), 199u);
}

TEST(MensagensPagina, HandlerPostsFullscreenAndTimesFromTheStart) {
    apoio::LogTemp log;
    auto relogio = std::make_shared<lib::RelogioFalso>();
    // The false clock replaces the one of the whole process, so it must be taken out again before
    // the test ends. No ASSERT stands before that point, so it is reached.
    lib::set_relogio(relogio);
    const lib::Instante inicio = relogio->agora();
    // The 999 microseconds prove that the time is cut to whole milliseconds: the log says 3000,
    // not 3001.
    relogio->avancar(3000ms + 999us);
    Postados p;
    // Just the exact word posts the event. The next call, with one more character, posts and logs
    // nothing.
    hibrido::log_page_timings("tela", inicio, p.post());
    hibrido::log_page_timings("tela!", inicio, p.post());
    hibrido::log_page_timings("t 812 1450 903 2210", inicio, p.post());
    // A start later than now would give a negative time, about -7 s here. The line shows +0
    // instead.
    hibrido::log_page_timings("t 1 2 3 4", inicio + 10s, p.post());
    lib::set_relogio(nullptr);
    ASSERT_EQ(p.v->size(), 1u);
    EXPECT_EQ(p.v->front().first, LauncherEvent::ToggleFullscreen);
    EXPECT_EQ(log.linhas("tempos pagina"),
              (std::vector<std::string>{"tempos pagina dcl/load/fcp/pronto ms: 812 1450 903 2210 (processo +3000 ms)",
                                        "tempos pagina dcl/load/fcp/pronto ms: 1 2 3 4 (processo +0 ms)"}));
}

// ---- Hand-off -------------------------------------------------------------------------

TEST(PassagemHibrida, LobbyAddressFromBack) {
    DominiosPadrao dom;
    struct Caso {
        std::string match, home;
        bool dev;
        std::string lobby;
    };
    for (const auto& c : std::vector<Caso>{
             {"https://kv1.tarvix.test/jogo?mode=dm&back=%2Fsala#x", "", false, "https://kv1.tarvix.test/sala"},
             {"https://kv1.tarvix.test/jogo?mode=dm", "", false, "https://kv1.tarvix.test/"},
             {"https://kv1.tarvix.test/jogo#?back=%2Fsala", "", false, "https://kv1.tarvix.test/"},
             {"https://kv1.tarvix.test/jogo?back=%2Fa&back=%2Fb", "", false, "https://kv1.tarvix.test/a"},
             {"https://kv1.tarvix.test/jogo?back=https%3A%2F%2Fevil.test%2F", "", false, "https://kv1.tarvix.test/"},
             {"http://127.0.0.1:9/jogo?mode=dm&back=%2Fsala", "http://127.0.0.1:9///", true, "http://127.0.0.1:9/sala"},
             {"http://127.0.0.1:9/jogo?back=%2F%23room", "http://127.0.0.1:9/", true, "http://127.0.0.1:9/#room"},
             {"http://127.0.0.1:9/jogo", "http://127.0.0.1:9", true, "http://127.0.0.1:9/"},
         })
        EXPECT_EQ(hibrido::lobby_address(c.match, c.home, c.dev), c.lobby) << c.match;
}

TEST(PassagemHibrida, SessionScriptReadsOnlyLobbyPages) {
    DominiosPadrao dom;
    // The final slash does not matter, but the port must end where the home's does. 87650 begins
    // with 8765 and would pass a plain prefix test, and this row guards against it. Pages of the
    // site's domains are allowed beside the local home.
    const std::string casa = "http://127.0.0.1:8765/";
    for (const auto& [pagina, sim] : std::vector<std::pair<std::string, bool>>{{"http://127.0.0.1:8765/", true},
                                                                               {"http://127.0.0.1:8765", true},
                                                                               {"http://127.0.0.1:8765/#room", true},
                                                                               {"http://127.0.0.1:87650/", false},
                                                                               {"https://kv2.tarvix.test/sala", true},
                                                                               {"https://evil.test/", false},
                                                                               {"about:blank", false},
                                                                               {"", false}})
        EXPECT_EQ(hibrido::session_page_allowed(pagina, casa), sim) << pagina;
}

TEST(PassagemHibrida, SessionResultIsDecodedTwice) {
    // The script's result is a JSON string whose content is JSON again, so it takes two decodings.
    // The spaces around it are allowed by JSON.
    auto ok = hibrido::read_session(R"( "{\"sid\":\"s1\",\"dir\":\"1\"}" )");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(lib::json_str(*ok, "sid"), "s1");
    // A result that is JSON but no object is still accepted here. launch_params, tested below,
    // turns it into nulls.
    EXPECT_TRUE(hibrido::read_session(R"("[]")"));
    // Each fails at a different step: null and the bare object are no string at the first
    // decoding, the third and fourth from the end of the list show missing or undecoded text, and
    // the last is a proper string whose content is not JSON.
    for (const std::string ruim : {"null", "", "{\"sid\":\"s\"}", "\"{\\\"tok\\\":\\\"segredo", "\"segredo123\""}) {
        auto r = hibrido::read_session(ruim);
        ASSERT_FALSE(r) << ruim;
        // The page's text can hold the session's token, and error texts tend to be logged, so the
        // error must not quote its input.
        EXPECT_EQ(r.error().find("segredo"), std::string::npos) << r.error();
    }
}

TEST(PassagemHibrida, FileHasElevenKeysInOrderAndReadsBack) {
    Pasta pasta;
    const std::string url = "https://kv1.tarvix.test/jogo?map=arena&mode=dm&net=1&nick=Ana+Lu&back=%2Fsala";
    // The input differs from the file on purpose: lang comes before dir and there is an unknown
    // key, extra. The file must have its own fixed order and drop what it does not know.
    auto sessao = hibrido::read_session(
        R"("{\"sid\":\"s1\",\"tok\":\"t/é\",\"bat\":\"{\\\"u\\\":\\\"wss://jogo.kv2.tarvix.test/b1\\\",\\\"k\\\":\\\"kk\\\"}\",)"
        R"(\"dev\":null,\"edge\":\"\",\"cross\":\"1\",\"opts\":\"{\\\"fov\\\":75}\",\"touch\":null,)"
        R"(\"lang\":\"pt\",\"dir\":\"\",\"extra\":1}")");
    ASSERT_TRUE(sessao);
    const auto arquivo = pasta.p / "partida.json";
    ASSERT_TRUE(hibrido::write_launch_file(arquivo, hibrido::launch_params(url, *sessao)));
    const auto texto = lib::read_file(arquivo);
    ASSERT_TRUE(texto);
    // Compares the exact bytes: no spaces, é as plain UTF-8 and '/' without a backslash. bat and
    // opts stay strings that contain JSON and are not opened up into objects.
    EXPECT_EQ(*texto,
              R"({"url":")" + url +
                  R"(","sid":"s1","tok":"t/é","bat":"{\"u\":\"wss://jogo.kv2.tarvix.test/b1\",\"k\":\"kk\"}",)"
                  R"("dev":null,"edge":"","cross":"1","opts":"{\"fov\":75}","touch":null,"dir":"","lang":"pt"})");
    // The file carries the session's token, so no other user of the machine may read it: read and
    // write for the owner and no bit more.
    EXPECT_EQ(fs::status(arquivo).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The game's own reader takes the text just written, which ties both sides of the hand-off
    // together. A change of format on one side alone fails here.
    auto p = partida::LaunchParams::parse(*texto);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->url, url);
    EXPECT_EQ(p->page_param("nick"), "Ana Lu");
    EXPECT_EQ(p->page_param("back"), "/sala");
    EXPECT_EQ(p->tok, "t/é");
    // The file says null, and the reader turns that into an empty string, so users of the field
    // need no separate case for null.
    EXPECT_EQ(p->dev, "");
    EXPECT_TRUE(p->cross);
    EXPECT_FALSE(p->dir);
    EXPECT_EQ(p->lang, "pt");
    // Stops the test here when there is no battle target, since the next line reads through it.
    ASSERT_TRUE(p->battle_target());
    EXPECT_EQ(p->battle_target()->u, "wss://jogo.kv2.tarvix.test/b1");
    EXPECT_EQ(partida::json_object(p->opts).value("fov", 0), 75);

    // A page without storage: nulls, and a session that is no object gives nulls too.
    const auto vazio = hibrido::launch_params("", lib::Json::array());
    EXPECT_EQ(lib::json_dump(vazio), R"({"url":"","sid":null,"tok":null,"bat":null,"dev":null,"edge":null,)"
                                     R"("cross":null,"opts":null,"touch":null,"dir":null,"lang":null})");
    // The file of a page without a session is still a valid file. The match then simply has no
    // parameters and no battle target.
    auto q = partida::LaunchParams::parse(lib::json_dump(vazio));
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->params.empty());
    EXPECT_FALSE(q->battle_target());
    EXPECT_FALSE(q->cross);

    // An unwritable place reports the system's error.
    EXPECT_FALSE(hibrido::write_launch_file(pasta.p / "nao" / "existe" / "partida.json", vazio));
}

TEST(PassagemHibrida, ReaderValueRules) {
    struct Caso {
        std::string cross, dir, bat;
        bool c, d, b;
    };
    // cross is true for "1", true and the integer 1, but not for 1.0 or "true". dir is stricter
    // and takes the string "1" alone. bat may be an object or a string holding one, and its
    // address must have the right path: /b and /b7 give a target, /b12 and /ws do not.
    for (const auto& k : std::vector<Caso>{
             {R"("1")", R"("1")", R"("{\"u\":\"wss://s.kv1.tarvix.test/b\",\"k\":\"x\"}")", true, true, true},
             {"true", "true", R"({"u":"wss://s.kv1.tarvix.test/b7","k":"x"})", true, false, true},
             {"1", "1", R"("{")", true, false, false},
             {"1.0", R"("01")", R"({"u":"wss://s.kv1.tarvix.test/b12","k":"x"})", false, false, false},
             {R"("true")", R"(" 1")", R"({"u":"wss://s.kv1.tarvix.test/ws","k":"x"})", false, false, false},
             {"false", R"("")", R"({"u":"wss://s.kv1.tarvix.test/b","k":""})", false, false, false},
             {"null", "null", "null", false, false, false},
         }) {
        const std::string t = R"({"url":"u","cross":)" + k.cross + R"(,"dir":)" + k.dir + R"(,"bat":)" + k.bat + "}";
        auto p = partida::LaunchParams::parse(t);
        ASSERT_TRUE(p) << t;
        EXPECT_EQ(p->cross, k.c) << t;
        EXPECT_EQ(p->dir, k.d) << t;
        EXPECT_EQ(p->battle_target().has_value(), k.b) << t;
    }
    // Line breaks and spaces are fine, and a sid of the wrong type does not spoil the whole file.
    // The url is different: as the next line shows, the file is refused if it is not a string.
    EXPECT_TRUE(partida::LaunchParams::parse("{\n  \"url\": \"x?a=1\",\n  \"sid\": 5\n}"));
    EXPECT_FALSE(partida::LaunchParams::parse("{\"url\":5}"));
    EXPECT_FALSE(partida::LaunchParams::parse("[1]"));
    EXPECT_FALSE(partida::LaunchParams::parse("{"));
    // The parameters keep the order of the address. The fragment is cut off, the empty piece
    // between the two '&' is skipped, and x without '=' stays with an empty value.
    auto p = partida::LaunchParams::parse(R"({"url":"https://x/jogo?nick=Ana+Lu&mode=zombie&&x#frag"})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->params,
              (std::vector<std::pair<std::string, std::string>>{{"nick", "Ana Lu"}, {"mode", "zombie"}, {"x", ""}}));
    EXPECT_EQ(partida::percent_decode("%41%zz%4"), "A%zz%4");
    // No mode at all is a supported case, in line with the navigation rule that a match link may
    // leave it out.
    EXPECT_TRUE(partida::is_supported_mode(std::nullopt));
    EXPECT_TRUE(partida::is_supported_mode("gungame"));
    EXPECT_FALSE(partida::is_supported_mode("ctf"));
    EXPECT_FALSE(partida::is_supported_mode(""));
}

// ---- Child watch ------------------------------------------------------------------------

TEST(Filho, MarkerLinesAndExit) {
    apoio::LogTemp log;
    struct Caso {
        std::string script;
        std::size_t mostrados;
        std::string saida;
    };
    // A marker line is compared after trimming blanks and the carriage return, and its last line
    // needs no newline; another case or one more letter is no marker. After a line that is not
    // UTF-8, later markers are not reported, yet the exit still is. The line of 100000 letters is
    // more than a pipe commonly holds, so the output must be read to the end or the child would
    // hang while writing it.
    for (const auto& c : std::vector<Caso>{
             {R"(printf 'KV_VISIVEL\n'; exit 3)", 1, "3"},
             {R"(printf ' \tKV_VISIVEL \r\nKV_VISIVEL\n')", 2, "0"},
             {R"(printf 'KV_VISIVEL')", 1, "0"},
             {R"(printf 'kv_visivel\nKV_VISIVELx\nKV_VISIVEL.\n')", 0, "0"},
             {R"(printf '\377\nKV_VISIVEL\n')", 0, "0"},
             {R"(head -c 100000 /dev/zero | tr '\0' a; printf '\nKV_VISIVEL\n')", 1, "0"},
             {R"(kill -9 $$)", 0, "sinal 9"},
         }) {
        plat::Comando cmd = hibrido::child_command("/bin/sh");
        // Replaces the arguments child_command put in for a match, so that the shell runs this
        // row's script instead.
        cmd.argumentos = {"-c", c.script};
        // The marker arrives on the child's standard output, so watching needs that output in a
        // pipe.
        cmd.saida_em_tubo = true;
        auto filho = plat::iniciar(cmd);
        ASSERT_TRUE(filho) << filho.error();
        Postados p;
        // Takes over the child and returns after it has ended, which is why the events can be read
        // straight away on this thread. `filho` is moved from and must not be used again.
        hibrido::watch_child(std::move(*filho), p.post());
        ASSERT_FALSE(p.v->empty());
        // MatchEnded comes after any ChildShown, also when the child was killed or never showed a
        // window.
        EXPECT_EQ(p.v->back().first, LauncherEvent::MatchEnded) << c.script;
        EXPECT_EQ(std::count_if(p.v->begin(), p.v->end(), [](auto& e) { return e.first == LauncherEvent::ChildShown; }),
                  static_cast<std::ptrdiff_t>(c.mostrados))
            << c.script;
        // The log gathers the lines of all rows, so the last one belongs to this row.
        EXPECT_EQ(log.linhas("filho saiu: ").back(), "filho saiu: " + c.saida) << c.script;
    }
}

TEST(Filho, CommandCarriesTheWindowText) {
    plat::Comando cmd = hibrido::child_command("/bin/sh");
    // With -c and no further argument the shell's $0 is its own argv[0], so the output shows both
    // the window text and the program name the command passes.
    cmd.argumentos = {"-c", R"(printf '%s|%s' "$KV_JANELA" "$0")"};
    hibrido::set_child_window_env(cmd, "1,2,800,600,0");
    cmd.saida_em_tubo = true;
    auto filho = plat::iniciar(cmd);
    ASSERT_TRUE(filho);
    std::string saida;
    std::array<char, 256> buf;
    // Reads until end of file, which is 0 bytes, or until an error ends the loop. One read may
    // return just part of the text.
    while (auto n = filho->ler(buf)) {
        if (*n == 0) break;
        saida.append(buf.data(), *n);
    }
    EXPECT_EQ(saida, "1,2,800,600,0|/bin/sh");
    EXPECT_TRUE(filho->esperar());
    // A program that does not exist is reported by iniciar itself, so the caller never gets a
    // child that fails later.
    EXPECT_FALSE(plat::iniciar(hibrido::child_command("/nao/existe")));
}

// ---- The launcher program under Xvfb ------------------------------------------------------


using teste::filho_de;
using teste::linhas_de;

// The launcher as a program, started with no argument against the in-process local service.
class Lancador : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the folder is removed after the launcher's handle and
    // the service have gone.
    Pasta pasta;
    std::unique_ptr<servico::Servico> srv;
    std::optional<plat::Filho> proc;
    fs::path dados() const { return teste::dados_lancador(pasta.p); }
    fs::path log() const { return dados() / "hibrido.log"; }
    fs::path continua() const { return pasta.p / "continua"; }
    // Given as FILHO_MOSTRA, it holds back the child's window marker in the same way, for the test
    // that needs the lobby still visible.
    fs::path mostra() const { return pasta.p / "mostra"; }
    // What the child saw at its start: its arguments, the text of the hand-off file and its mode,
    // the window text. Its appearance is also the sign that a match has begun.
    fs::path registro() const { return pasta.p / "registro.json"; }

    void SetUp() override {
        auto s = servico::Servico::iniciar();
        ASSERT_TRUE(s) << s.error();
        srv = std::move(*s);
        // Settings of the shell that runs the tests would pass on to the launcher and change its
        // home, child or language. SetUp clears them, and a test then gives the ones it wants to
        // iniciar.
        for (const char* v :
             {"KV_HOME", "KV_FILHO", "KV_HIB_LOG", "KV_WV_ARGS", "KV_JANELA", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            lib::env::unset(v);
    }
    void TearDown() override {
        // A stand-in child still waiting ends now.
        std::ofstream(mostra()).put('\n');
        // The child is a process of its own and does not end when the launcher is killed. Both
        // files are written first so that it finds its way out by itself.
        std::ofstream(continua()).put('\n');
        // The pid must be positive: kill with 0 or a negative number would signal a whole process
        // group, this test program included.
        if (proc && proc->pid() > 0) {
            ::kill(proc->pid(), SIGKILL);
            (void)proc->esperar();
        }
    }
    void iniciar(std::vector<std::pair<std::string, std::string>> env) {
        auto p = teste::iniciar_lancador(pasta.p, std::move(env));
        ASSERT_TRUE(p) << p.error();
        // Replaces the handle of an earlier launcher, so a test that starts it twice waits for the
        // first to end before calling this again.
        proc.emplace(std::move(*p));
    }
    bool pediu(const std::string& alvo) const {
        auto v = srv->pedidos();
        // The target must match in full, query included, so v=hidden and v=visible are told apart.
        return std::any_of(v.begin(), v.end(), [&](const servico::Pedido& p) { return p.alvo == alvo; });
    }
    std::optional<lib::Json> ler_registro() const {
        auto t = lib::read_file(registro());
        // No file and a file that does not parse both give nullopt, so a wait that polls this
        // simply tries again while the child is still writing.
        if (!t) return std::nullopt;
        auto j = lib::parse_json(*t);
        return j ? std::optional<lib::Json>(*j) : std::nullopt;
    }
    // Waits until `pronto` holds, or until the launcher has ended (then `pronto` says).
    template <class F>
    bool esperar(F pronto) const {
        // Without a launcher there is nothing to wait for, and the condition is asked once.
        return proc ? teste::esperar_enquanto_vivo(proc->pid(), pronto) : pronto();
    }
    // A service of the test's own settings in place of the default one, this process's
    // clients pointed at it (the test plays the game's battle link itself).
    void servico_com(servico::Opcoes op) {
        // Call it before iniciar, because the launcher gets the address of whatever `srv` holds at
        // that time. The ASSERT inside leaves this helper alone, not the test, so callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        auto s = servico::Servico::iniciar(std::move(op));
        ASSERT_TRUE(s) << s.error();
        srv = std::move(*s);
        srv->apontar_cliente();
    }
    // The hand-off file the stand-in child was given, once it started.
    std::optional<partida::LaunchParams> entregue() {
        std::optional<partida::LaunchParams> p;
        esperar([&] {
            auto r = ler_registro();
            // The record can exist without a readable hand-off text in it; that counts as not
            // there yet. If the launcher ends or the wait runs out, the caller gets nullopt.
            if (!r || !(*r)["partida"].is_string()) return false;
            if (auto lp = partida::LaunchParams::parse((*r)["partida"].get<std::string>())) p = std::move(*lp);
            return p.has_value();
        });
        return p;
    }
    // Counts over the whole log, not since the last match, so a test compares it with the number
    // of matches so far.
    std::size_t voltas() const { return linhas_de(log(), "lobby de volta sem recarregar: ").size(); }
    // The launcher's exit status once it has ended.
    std::optional<plat::FimFilho> fim() {
        std::optional<plat::FimFilho> f;
        // terminou() asks without blocking, and the assignment inside the condition keeps the
        // status it found. If the wait gives up, f stays empty and the caller's ASSERT reports it.
        esperar([&] { return (f = proc->terminou()).has_value(); });
        return f;
    }
};

TEST_F(Lancador, MatchCycleWithTheStandInChild) {
    // Queued before the launcher starts, so that the page finds the action as soon as it asks for
    // one.
    srv->acao_lobby("treino");
    iniciar({{"KV_HOME", srv->endereco_lobby()},
             {"KV_FILHO", TARVIX_FILHO_FALSO},
             {"FILHO_REGISTRO", registro().string()},
             {"FILHO_ESPERA", continua().string()},
             {"FILHO_SAIDA", "3"}});
    ASSERT_TRUE(esperar([&] { return !linhas_de(log(), "tempos pagina dcl/load/fcp/pronto ms: ").empty(); }))
        << "sem a linha de tempos da pagina";
    // canonical() resolves links in the build path, because the log line shows the resolved path
    // of the running program.
    EXPECT_EQ(linhas_de(log(), "hibrido: ").front(),
              fmt::format("hibrido: {} (exe Some(\"{}\"))", srv->endereco_lobby(), fs::canonical(TARVIX_EXE).string()));

    // The training link: the hand-off file, the child's command line and window.
    ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << "o filho nao comecou";
    auto r = *ler_registro();
    const std::string arquivo = (dados() / "partida.json").string();
    // argv[2] is the path of the hand-off file. The session goes through that file and not through
    // the command line, which other processes can read.
    EXPECT_EQ(r["argv"], lib::Json::array({TARVIX_FILHO_FALSO, "--partida", arquivo}));
    EXPECT_TRUE(r["sigpipe_ignorado"].get<bool>());
    // Octal 0600, which the record holds as the number 384.
    EXPECT_EQ(r["modo"], 0600);
    ASSERT_TRUE(r["kv_janela"].is_string());
    // Read with the game's own parser, so the window text the launcher sends is proven to be one
    // the game accepts.
    EXPECT_TRUE(laco::parse_geometry(r["kv_janela"].get<std::string>())) << r["kv_janela"];
    ASSERT_TRUE(r["partida"].is_string());
    const std::string texto = r["partida"].get<std::string>();
    // The file is written without layout, and none of this match's values contains a blank, so a
    // single space or newline would mean the format has changed.
    EXPECT_EQ(texto.find_first_of(" \n"), std::string::npos) << texto;
    auto pj = lib::parse_json(texto);
    ASSERT_TRUE(pj);
    std::vector<std::string> chaves;
    // The order is checked as it stands in the file, which needs a JSON type that keeps insertion
    // order.
    for (auto& [k, v] : pj->items()) chaves.push_back(k);
    EXPECT_EQ(chaves, (std::vector<std::string>{"url", "sid", "tok", "bat", "dev", "edge", "cross", "opts", "touch",
                                                "dir", "lang"}));
    EXPECT_EQ((*pj)["url"], srv->endereco_lobby() + "jogo?map=arena&mode=dm&back=%2F");
    EXPECT_TRUE((*pj)["sid"].is_null());
    EXPECT_EQ((*pj)["dir"], "");
    EXPECT_EQ((*pj)["lang"], "pt");
    EXPECT_EQ(linhas_de(log(), "partida: "), (std::vector<std::string>{"partida: map=arena&mode=dm&back=%2F"}));

    // The marker hides the lobby; it comes back, without a reload, once the child has gone.
    ASSERT_TRUE(esperar([&] { return pediu("/lobby/visivel?v=hidden"); })) << "o lobby nao se escondeu";
    // The lobby hid while the child was still running: no exit line yet. So it was the marker that
    // hid it and not the end of the match.
    EXPECT_TRUE(linhas_de(log(), "filho saiu: ").empty());
    std::ofstream(continua()).put('\n');
    ASSERT_TRUE(esperar([&] { return !linhas_de(log(), "lobby de volta sem recarregar: ").empty(); }));
    EXPECT_EQ(linhas_de(log(), "filho saiu: "), (std::vector<std::string>{"filho saiu: 3"}));
    // The file with the session goes away with its match.
    EXPECT_FALSE(fs::exists(arquivo));
    EXPECT_TRUE(esperar([&] { return pediu("/lobby/visivel?v=visible"); }));

    // A second match, online, from the same page: the session storage reaches the file.
    fs::remove(continua());
    // Both leftovers of the first match must go before the next action. The old record would
    // satisfy the wait at once, and the old release file would end the new child as soon as it
    // started.
    fs::remove(registro());
    srv->acao_lobby("online");
    ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << "a segunda partida nao comecou";
    auto p2 = partida::LaunchParams::parse(ler_registro()->value("partida", ""));
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->page_param("net"), "1");
    EXPECT_EQ(p2->page_param("back"), "/#room");
    EXPECT_TRUE(p2->sid.starts_with("s-")) << p2->sid;
    EXPECT_FALSE(p2->tok.empty());
    EXPECT_TRUE(p2->dev.starts_with("d-")) << p2->dev;
    EXPECT_EQ(p2->edge, "wss://jogo.kv2.tarvix.test/ws");
    ASSERT_TRUE(p2->battle_target());
    EXPECT_EQ(p2->battle_target()->u, "wss://jogo.kv2.tarvix.test/b1");
    EXPECT_EQ(partida::json_object(p2->opts).value("fov", 0), 75);
    std::ofstream(continua()).put('\n');
    ASSERT_TRUE(esperar([&] { return linhas_de(log(), "lobby de volta sem recarregar: ").size() == 2; }));
    EXPECT_EQ(linhas_de(log(), "filho saiu: ").size(), 2u);
    auto v = srv->pedidos();
    // The root page was fetched once for two whole matches, which proves that each return showed
    // the same page and did not load it again.
    EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const servico::Pedido& p) { return p.alvo == "/"; }), 1);

    // Closing the window writes its placement and ends the launcher with 0.
    ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", proc->pid()); }));
    auto f = fim();
    ASSERT_TRUE(f);
    // Checked before the value, because for a child ended by a signal the number would not be an
    // exit status.
    EXPECT_FALSE(f->por_sinal);
    EXPECT_EQ(f->valor, 0);
    auto janela = lib::read_file(dados() / "janela.txt");
    ASSERT_TRUE(janela);
    // Five integers are what the next start needs before it accepts the saved placement.
    EXPECT_EQ(hibrido::parse_window_file(*janela).size(), 5u) << *janela;
}

// The program itself as the match child: its game window's marker hides the lobby, and
// closing that window brings the lobby back.
TEST_F(Lancador, TheGameItselfAsTheChild) {
    srv->acao_lobby("treino");
    iniciar({{"KV_HOME", srv->endereco_lobby()}, {"KV_FILHO", TARVIX_EXE}});
    ASSERT_TRUE(esperar([&] { return pediu("/lobby/visivel?v=hidden"); })) << "o lobby nao se escondeu";
    const auto jogo = filho_de(proc->pid());
    ASSERT_TRUE(jogo);
    // The lobby and the game both have windows titled "Tarvix", so the process id decides which
    // one is asked to close. Here it is the launcher's child.
    ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", *jogo); }));
    ASSERT_TRUE(esperar([&] { return !linhas_de(log(), "lobby de volta sem recarregar: ").empty(); }));
    EXPECT_EQ(linhas_de(log(), "filho saiu: "), (std::vector<std::string>{"filho saiu: 0"}));
    EXPECT_EQ(linhas_de(dados() / "jogo.log", "partida ").size(), 1u);
    ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", proc->pid()); }));
    auto f = fim();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->valor, 0);
}

// A listed site the page goes to by script, with no user gesture, never loads in the
// launcher: the navigation is cancelled (in local-home mode only logged), and the lobby
// stays, still taking its actions.
TEST_F(Lancador, ScriptNavigationToAnExternalLinkIsCancelled) {
    // Two actions are queued: the page first sends itself to this address, then starts a training
    // match. The child's record appears only if the page outlived the first, so waiting for it
    // proves both the cancel and the surviving lobby.
    const std::string externo = "https://www.youtube.com/watch?v=tarvix";
    srv->acao_lobby("ir:" + externo);
    srv->acao_lobby("treino");
    iniciar({{"KV_HOME", srv->endereco_lobby()}, {"KV_FILHO", TARVIX_FILHO_FALSO},
             {"FILHO_REGISTRO", registro().string()}, {"FILHO_SAIDA", "0"}});
    ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << "o lobby nao seguiu com a acao seguinte";
    EXPECT_EQ(linhas_de(log(), "link externo ignorado: "),
              (std::vector<std::string>{"link externo ignorado: " + externo}));
}

// The web view's profile lives in the data folder: the page's local storage outlives a
// restart of the launcher on the same lobby address.
TEST_F(Lancador, PageStorageSurvivesARestart) {
    const std::vector<std::pair<std::string, std::string>> env{
        {"KV_HOME", srv->endereco_lobby()}, {"KV_FILHO", TARVIX_FILHO_FALSO}, {"FILHO_REGISTRO", registro().string()}};
    std::ofstream(continua()).put('\n');
    std::string dev;
    // The first round creates the device id with an online match. The second, in a new launcher
    // process on the same folder, must hand over the same id.
    for (const char* acao : {"online", "treino"}) {
        // Without this the second round would read the record of the first and compare the id with
        // itself.
        fs::remove(registro());
        srv->acao_lobby(acao);
        iniciar(env);
        ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << acao;
        auto p = partida::LaunchParams::parse(ler_registro()->value("partida", ""));
        ASSERT_TRUE(p);
        if (dev.empty()) dev = p->dev;
        EXPECT_EQ(p->dev, dev) << acao;
        ASSERT_TRUE(esperar([&] { return !linhas_de(log(), "lobby de volta sem recarregar: ").empty(); }));
        ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", proc->pid()); }));
        // The first launcher must have ended before the loop starts another on the same profile
        // folder.
        auto f = fim();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->valor, 0);
    }
    EXPECT_TRUE(dev.starts_with("d-")) << dev;
}

// Entering the demo lobby with no nick: the warning the field shows is the page's own,
// in Portuguese, not the browser's in the system's language.
TEST_F(Lancador, AnEmptyNickIsWarnedInPortuguese) {
    srv->acao_lobby("entrar-vazio");
    iniciar({{"KV_HOME", srv->endereco_lobby()}, {"KV_FILHO", TARVIX_FILHO_FALSO}});
    // Waits for any warning and compares the wording after that, so a wrong text fails with a
    // clear count and not with a timeout.
    ASSERT_TRUE(esperar([&] { return srv->contar("/lobby/aviso") > 0; }));
    EXPECT_EQ(srv->contar("/lobby/aviso?m=Escreva%20um%20apelido%20para%20entrar."), 1u);
    ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", proc->pid()); }));
    ASSERT_TRUE(fim());
}

// Two launchers of one user on one data folder: the second hands its match over through a
// file of its own, so that neither child reads the other's session, and the end of one match
// takes away only its own file.
TEST_F(Lancador, TwoLaunchersOfOneUserHandOffThroughTheirOwnFiles) {
    const fs::path registro2 = pasta.p / "registro2.json", continua2 = pasta.p / "continua2";
    // The two environments differ just in the child's record and release files. Home, child and
    // folder are the same, which is the point of the test.
    const auto ambiente = [&](const fs::path& reg, const fs::path& cont) {
        return std::vector<std::pair<std::string, std::string>>{{"KV_HOME", srv->endereco_lobby()},
                                                                {"KV_FILHO", TARVIX_FILHO_FALSO},
                                                                {"FILHO_REGISTRO", reg.string()},
                                                                {"FILHO_ESPERA", cont.string()}};
    };
    const auto ler = [](const fs::path& f) -> std::optional<lib::Json> {
        auto t = lib::read_file(f);
        if (!t) return std::nullopt;
        auto j = lib::parse_json(*t);
        if (!j) return std::nullopt;
        return std::move(*j);
    };
    srv->acao_lobby("treino");
    iniciar(ambiente(registro(), continua()));
    ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << "o primeiro filho nao comecou";
    // The first page hides under its match and takes no more actions: the next is the second's.
    ASSERT_TRUE(esperar([&] { return pediu("/lobby/visivel?v=hidden"); }));
    auto p2 = teste::iniciar_lancador(pasta.p, ambiente(registro2, continua2));
    ASSERT_TRUE(p2) << p2.error();
    plat::Filho segundo = std::move(*p2);
    // TearDown knows the launcher in `proc` alone. This guard releases the second child, then
    // kills and reaps the second launcher on any way out of the test, a failed ASSERT included. It
    // holds a reference, so `segundo` has to be declared before it.
    struct Fim {
        plat::Filho& f;
        fs::path cont;
        ~Fim() {
            std::ofstream(cont).put('\n');
            ::kill(f.pid(), SIGKILL);
            (void)f.esperar();
        }
    } fim_do_segundo{segundo, continua2};
    srv->acao_lobby("treino");
    ASSERT_TRUE(esperar([&] { return ler(registro2).has_value(); })) << "o segundo filho nao comecou";

    const lib::Json a = *ler_registro(), b = *ler(registro2);
    const std::string arquivo_a = a["argv"][2], arquivo_b = b["argv"][2];
    EXPECT_EQ(arquivo_a, (dados() / "partida.json").string());
    EXPECT_NE(arquivo_a, arquivo_b);
    // The second file has another name but lies in the same data folder.
    EXPECT_EQ(fs::path(arquivo_b).parent_path(), dados());
    EXPECT_TRUE(a["args_ok"].get<bool>());
    EXPECT_TRUE(b["args_ok"].get<bool>());
    // The second's file is still on disk and holds exactly what its child read, so the first
    // launcher did not write over it.
    EXPECT_EQ(lib::read_file(arquivo_b).value_or(""), b["partida"].get<std::string>());
    // Both launchers log into the same file, and one line means that just one of them had to step
    // aside.
    EXPECT_EQ(linhas_de(log(), "hibrido: outro lancador usa esta pasta; a partida vai por ").size(), 1u);

    // The first match ends: its file goes, the second's stays for its child.
    std::ofstream(continua()).put('\n');
    // The log is shared, so the count tells the two returns apart: 1 after the first match, 2
    // after the second. Releasing both children together would make the checks on the files in
    // between meaningless.
    ASSERT_TRUE(esperar([&] { return linhas_de(log(), "lobby de volta sem recarregar: ").size() == 1; }));
    EXPECT_FALSE(fs::exists(arquivo_a));
    EXPECT_TRUE(fs::exists(arquivo_b));
    std::ofstream(continua2).put('\n');
    ASSERT_TRUE(esperar([&] { return linhas_de(log(), "lobby de volta sem recarregar: ").size() == 2; }));
    EXPECT_FALSE(fs::exists(arquivo_b));
}

// Every mode of the demo lobby's picker, on a map its list offers for it: the page creates
// the room, starts it and hands the child that mode and map with the battle's ticket, then
// comes back (to the room) for the next.
TEST_F(Lancador, EveryModeOfTheDemoLobbyCreatesAndStartsItsRoom) {
    // A missing file becomes an empty text, which does not parse, so the ASSERT below reports it.
    const auto modos = lib::parse_json(lib::read_file(fs::path(TARVIX_LOBBY_DIR) / "modos.json").value_or(""));
    ASSERT_TRUE(modos);
    fs::remove(continua());
    iniciar({{"KV_HOME", srv->endereco_lobby()},
             {"KV_FILHO", TARVIX_FILHO_FALSO},
             {"FILHO_REGISTRO", registro().string()},
             {"FILHO_ESPERA", continua().string()}});
    std::size_t n = 0;
    for (const lib::Json& m : (*modos)["modos"]) {
        // Takes the last map the list offers for the mode, and the action text carries both:
        // online:mode:map.
        const std::string modo = m["mode"], mapa = m["mapas"].back();
        SCOPED_TRACE(modo);
        // Cleared in each round before the action: a release file left from the round before would
        // end the new child at once, and an old record would be taken for the new match.
        fs::remove(continua());
        fs::remove(registro());
        srv->acao_lobby(fmt::format("online:{}:{}", modo, mapa));
        ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << "a partida nao comecou";
        auto p = partida::LaunchParams::parse(ler_registro()->value("partida", ""));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->page_param("mode"), modo);
        EXPECT_EQ(p->page_param("map"), mapa);
        EXPECT_EQ(p->page_param("back"), "/#room");
        EXPECT_TRUE(p->battle_target());
        std::ofstream(continua()).put('\n');
        ++n;
        // The log keeps growing, so the n-th match is over when there are n such lines. Waiting
        // here keeps the next action from reaching a page that is still hidden.
        ASSERT_TRUE(esperar([&] { return linhas_de(log(), "lobby de volta sem recarregar: ").size() == n; }));
    }
    // Fixes the number of modes, so that an empty or shortened list cannot pass with nothing
    // tested.
    EXPECT_EQ(n, 8u);
}

// The room's side button: a host who takes BLUE is BLUE in the match he starts, so that the
// scripted players are RED (in the bomb mode the ones who carry and plant it).
TEST_F(Lancador, TheRoomsSideButtonPutsTheHostOnBlue) {
    fs::remove(continua());
    iniciar({{"KV_HOME", srv->endereco_lobby()},
             {"KV_FILHO", TARVIX_FILHO_FALSO},
             {"FILHO_REGISTRO", registro().string()},
             {"FILHO_ESPERA", continua().string()}});
    // The fourth part of the action is the side, with 1 for BLUE, the same number the room reports
    // below.
    srv->acao_lobby("online:bomb:arena:1");
    ASSERT_TRUE(esperar([&] { return ler_registro().has_value(); })) << "a partida nao comecou";
    auto p = partida::LaunchParams::parse(ler_registro()->value("partida", ""));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->page_param("mode"), "bomb");
    // Asked while the child still waits for its release file, so the match it was started for is
    // not over yet.
    EXPECT_EQ(srv->jogo().time_na_sala(p->page_param("nick").value_or("")), 1);
    std::ofstream(continua()).put('\n');
    ASSERT_TRUE(esperar([&] { return linhas_de(log(), "lobby de volta sem recarregar: ").size() == 1; }));
}

// ---- Matches in a row: the test plays each battle link with the hand-off file -------------

// The game's link of a handed-over match, made from the hand-off file as the game makes it.
std::unique_ptr<teste::Cliente> jogo_de(const fs::path& pasta, const partida::LaunchParams& p) {
    // Both variables are removed so that neither can affect the link, which is to be made from the
    // hand-off file alone.
    lib::env::unset("KV_SERVER");
    lib::env::unset("KV_TESTE_WS");
    auto c = std::make_unique<teste::Cliente>();
    fs::create_directories(pasta);
    // Each game gets a folder of its own from the caller, and the nick comes from the match
    // address, with a default when the address has none.
    c->s = online::start_from_launch(pasta, p, p.page_param("nick").value_or("Jogador"));
    return c;
}

// The battle server gave the game its match ("game").
bool recebeu_a_partida(teste::Cliente& c) {
    // Waits until the session has delivered a Start action among those gathered so far. On a
    // timeout it gives false, and the caller prints the session's fail_text.
    return c.ate([&] {
        return std::any_of(c.acoes.begin(), c.acoes.end(), [](const online::SessionAction& a) {
            return std::holds_alternative<online::action::Start>(a);
        });
    });
}

// A newcomer's room: created, then three matches in a row started from it with its button.
// The game plays the first and the last to their end; in the second its battle link fails
// before the match world is in (a slow machine), so it falls back to the lobby with the
// page's session and gives up. Each time the game's last link is gone before the page comes
// back, and the page comes back slowly; every return finds the room with its host in it, and
// its button starts the next match.
TEST_F(Lancador, ARoomStaysItsHostsOverThreeMatchesWithASlowReturn) {
    servico::Opcoes op;
    // Rounds of one second without a freeze at the start let the test play a match to its end
    // quickly.
    op.jogo.rodada = 1s;
    op.jogo.congelamento = 0ms;
    ASSERT_NO_FATAL_FAILURE(servico_com(op));
    fs::remove(continua());
    iniciar({{"KV_HOME", srv->endereco_lobby()},
             {"KV_FILHO", TARVIX_FILHO_FALSO},
             {"FILHO_REGISTRO", registro().string()},
             {"FILHO_ESPERA", continua().string()}});
    std::string nick;
    for (std::size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Just the first round creates a room. The others press the start button, which works only
        // if the page still has its room after the return.
        srv->acao_lobby(n == 1 ? "online:dm:arena" : "comecar");
        const auto p = entregue();
        ASSERT_TRUE(p) << "a partida nao foi entregue";
        nick = p->page_param("nick").value_or("");
        const bool falha = n == 2;
        // The refusal has to be in place before jogo_de opens the link, otherwise the battle would
        // connect and the round would not fail.
        if (falha) srv->regra({.caminho = "/b1", .recusar = true});
        auto jogo = jogo_de(pasta.p / fmt::format("jogo{}", n), *p);
        if (falha) {
            // As the game's hand-off watchdog does when the battle fails before the world.
            ASSERT_TRUE(jogo->estado(online::ClientState::Fail));
            // Lifted before the game turns back to the lobby, so that the fallback link meets a
            // service without rules.
            srv->limpar_regras();
            jogo->s.switch_server(p->lobby_url(), std::nullopt);
            ASSERT_TRUE(jogo->estado(online::ClientState::Loading)) << jogo->s.fail_text;
        } else {
            ASSERT_TRUE(recebeu_a_partida(*jogo)) << jogo->s.fail_text;
            // There is no game world in this test, so it reports the world as loaded itself and
            // then waits for the match result.
            jogo->enviar({{"t", "loaded"}});
            ASSERT_TRUE(jogo->ate([&] { return jogo->s.result.has_value(); })) << "a partida nao acabou";
        }
        jogo->s.close();
        // No link of the player may be left when the page returns. This is the hard case for the
        // room, which has nobody connected for a while.
        ASSERT_TRUE(esperar([&] { return srv->jogo().contagens().online == 0; }));
        jogo.reset();

        // Removed before the child is released, so that entregue() in the next round waits for the
        // new child's record.
        fs::remove(registro());
        // Set before the release, so that the returning page's connection is the one held up for
        // 1.5 seconds.
        srv->regra({.caminho = "/ws", .atraso_ms = 1500});
        std::ofstream(continua()).put('\n');
        ASSERT_TRUE(esperar([&] { return voltas() == n; }));
        fs::remove(continua());
        srv->limpar_regras();
        // Zero links before the return and one now: the page itself is connected again. Asking for
        // the room earlier would test the gap and not the return.
        ASSERT_TRUE(esperar([&] { return srv->jogo().contagens().online == 1; }));
        EXPECT_TRUE(srv->jogo().time_na_sala(nick).has_value()) << "a volta perdeu a sala";
        // Still one room, so the return found the old one and did not open another beside it.
        EXPECT_EQ(srv->jogo().salas(), 1u);
    }
    // After the third return the button must work once more. The record was removed in the loop,
    // so what entregue() finds is a fourth match.
    srv->acao_lobby("comecar");
    EXPECT_TRUE(entregue()) << "a sala nao comecou a partida seguinte";
    EXPECT_TRUE(srv->jogo().time_na_sala(nick).has_value());
}

// The royale's queue: its match starts and is handed to the game, which is slow to show its
// window. The player presses the queue again meanwhile: the page says the match is on its way,
// and the match handed over stays the player's; the game's link then gets it.
TEST_F(Lancador, ASecondQueuePressWhileTheRoyaleIsHandedOverKeepsItsMatch) {
    servico::Opcoes op;
    // A small number of scripted players and a queue of one second make the royale start without
    // further people.
    op.jogo.roteirizados = 3;
    op.jogo.royale_espera = 1s;
    ASSERT_NO_FATAL_FAILURE(servico_com(op));
    fs::remove(continua());
    iniciar({{"KV_HOME", srv->endereco_lobby()},
             {"KV_FILHO", TARVIX_FILHO_FALSO},
             {"FILHO_REGISTRO", registro().string()},
             {"FILHO_MOSTRA", mostra().string()},
             {"FILHO_ESPERA", continua().string()}});
    srv->acao_lobby("royale");
    const auto p = entregue();
    ASSERT_TRUE(p) << "a partida nao foi entregue";
    EXPECT_EQ(p->page_param("mode"), "royale");
    ASSERT_TRUE(p->battle_target());

    // No game window yet: the page is still up, and takes the second press (then asks for the
    // next action once it is done with it).
    const std::size_t pedidos = srv->contar("/lobby/acao");
    srv->acao_lobby("royale");
    // One more request alone could be the one that fetched the press. The second shows that the
    // page has dealt with it and is asking again, so the game's link below is opened after the
    // press took effect.
    ASSERT_TRUE(esperar([&] { return srv->contar("/lobby/acao") >= pedidos + 2; }));

    auto jogo = jogo_de(pasta.p / "jogo", *p);
    // The hand-off file was made before the second press. Getting its match now proves that the
    // press neither replaced nor cancelled it.
    EXPECT_TRUE(recebeu_a_partida(*jogo)) << "a partida entregue se perdeu " << jogo->s.fail_text;
    jogo->s.close();
    jogo.reset();
    // The child waits for two files: first the one that lets it show its window, then the one that
    // lets it end.
    std::ofstream(mostra()).put('\n');
    std::ofstream(continua()).put('\n');
    ASSERT_TRUE(esperar([&] { return voltas() == 1; }));
}

TEST_F(Lancador, ForcedUpdateOpensTheDownloadAndExits0) {
    // The list asks for at least 20261048, one above the 20261047 this program states in its user
    // agent, so the update is forced by the smallest possible step.
    srv->regra({.caminho = "/static/dominios.json",
                .lista_dados = R"({"d":["kv1.tarvix.test","kv2.tarvix.test"],"v":5,"min":20261048})"});
    srv->apontar_cliente();
    const fs::path bin = pasta.p / "bin", aberto = pasta.p / "aberto.txt";
    fs::create_directories(bin);
    {
        std::ofstream f(bin / "xdg-open");
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ABERTO.tmp\" && mv \"$ABERTO.tmp\" \"$ABERTO\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    iniciar({{"PATH", bin.string() + ":" + lib::env::get("PATH").value_or("/usr/bin:/bin")},
             {"ABERTO", aberto.string()},
             {"LANGUAGE", "pt_BR"}});
    // Kept in a variable because the window checks need the number while the handle is later asked
    // for the exit.
    const int pid = proc->pid();
    ASSERT_TRUE(esperar([&] { return teste::janela_visivel("Atualize o Tarvix", pid); }))
        << "sem a caixa de atualizacao";
    // The version check comes before the launcher opens its log, and the same check at the end
    // shows that it never went further.
    EXPECT_FALSE(fs::exists(log()));
    // Closing the box without pressing its button also leads to the download.
    ASSERT_TRUE(teste::pedir_fechar("Atualize o Tarvix", pid));
    auto f = fim();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->por_sinal);
    EXPECT_EQ(f->valor, 0);
    // The launcher has ended by now and the fixture's own wait stops with it, so this uses the
    // free function with a limit. The opener runs on its own and may finish after the launcher.
    ASSERT_TRUE(teste::esperar([&] { return fs::exists(aberto); }, 30s));
    EXPECT_EQ(lib::read_file(aberto), "https://kv1.tarvix.test/baixar/Korvel-Setup.exe\n");
    EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
