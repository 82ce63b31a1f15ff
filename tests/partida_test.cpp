// The match hand-off as the game reads it: the game-server address rule, percent-decoding
// and page parameters, the server choice (battle ticket, direct regional server, lobby),
// the modes played natively, the notice for pages that are not, and the view and aiming
// options carried by the hand-off; the score rows and the result of a finished match.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ambiente_teste.hpp"
#include "rede/net.hpp"
#include "sessao/partida.hpp"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// The parse result is dereferenced without a check, so the text given here must be valid JSON.
// Inputs that are meant to fail go straight to LaunchParams::parse instead.
lib::Json json(std::string_view text) { return *lib::parse_json(text); }

// A hand-off whose page address has this query.
partida::LaunchParams with_query(const std::string& query) {
    // The address goes through json_dump and back through parse, so quotes or backslashes in the
    // query are escaped correctly and the result carries the same params a real hand-off would.
    auto p = partida::LaunchParams::parse(lib::json_dump(lib::Json{{"url", "https://kv1.tarvix.test/jogo" + query}}));
    EXPECT_TRUE(p) << query;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refused hand-off is
    // recorded as a failure above and an empty LaunchParams is returned rather than dereferencing
    // nothing.
    return p.value_or(partida::LaunchParams{});
}

}  // namespace

// ---- Server address rule ----

TEST(ServerAddress, RuleTable) {
    // One address judged under one setting. The battle flag picks which path is allowed: false
    // wants exactly "/ws", true wants "/b" followed by at most one digit, so "/b7" passes and
    // "/b12" does not.
    struct Case {
        std::string url;
        bool battle;
        std::optional<std::string> teste_ws;   // KV_TESTE_WS
        bool ok;
    };
    // An empty optional means the variable is not set at all, which is different from being set to
    // an empty string.
    const std::optional<std::string> off;
    for (const auto& c : std::vector<Case>{
             {"wss://a.b_c-1/ws", false, off, false},          // not a host of the service
             {"wss://kv1.tarvix.test/ws", false, off, true},
             {"wss://kv1.tarvix.test/ws", true, off, false},
             {"wss://kv1.tarvix.test/b", false, off, false},
             {"wss://kv1.tarvix.test/wss", false, off, false},
             {"wss://kv1.tarvix.test/ws/", false, off, false},
             {"wss://kv1.tarvix.test/ws?x=1", false, off, false},
             {"wss://kv1.tarvix.test/ws#x", false, off, false},
             {"wss://kv1.tarvix.test//ws", false, off, false},
             {"wss://kv1.tarvix.test/b", true, off, true},
             {"wss://kv1.tarvix.test/b0", true, off, true},
             {"wss://kv1.tarvix.test/b7", true, off, true},
             {"wss://kv1.tarvix.test/b9", true, off, true},
             {"wss://kv1.tarvix.test/b12", true, off, false},
             {"wss://kv1.tarvix.test/b7?x=1", true, off, false},
             {"wss://kv1.tarvix.test/ba", true, off, false},
             {"wss://kv1.tarvix.test/B1", true, off, false},
             {"wss://kv1.tarvix.test/b1/", true, off, false},
             {"wss://kv1.tarvix.test/", true, off, false},
             {"wss://kv1.tarvix.test", false, off, false},                 // no "/" after the host
             {"wss:///ws", false, off, false},                 // empty host
             {"wss://", false, off, false},
             {"", false, off, false},
             {"WSS://kv1.tarvix.test/ws", false, off, false},
             {"https://kv1.tarvix.test/ws", false, off, false},
             {" wss://kv1.tarvix.test/ws", false, off, false},
             {"wss://sr v/ws", false, off, false},
             {"wss://user@kv1.tarvix.test/ws", false, off, false},
             {"wss://s\xC3\xA9rv.kv1.tarvix.test/ws", false, off, false},      // only ASCII host names
             {"wss://kv1.tarvix.test:443/ws", false, off, false},
             {"wss://kv1.tarvix.test:443/ws", false, "1", true},
             {"ws://kv1.tarvix.test:9000/ws", false, off, false},
             {"ws://kv1.tarvix.test:9000/ws", false, "1", false},   // plain ws: loopback only
             {"ws://127.0.0.1:9000/b3", true, "1", true},
             {"ws://kv1.tarvix.test/ws", false, "true", false},            // only exactly "1" opens it
             {"ws://kv1.tarvix.test/ws", false, " 1", false},
             {"ws://kv1.tarvix.test/ws", false, "11", false},
             {"wss://[::1]:9/ws", false, "1", false},
             {"ws://kv1.tarvix.test:9000/b10", true, "1", false},
             // Only where the service lives: its domains and the hosts under them (the
             // regional servers), under test also 127.0.0.1; nothing a server names besides.
             {"wss://kv4.tarvix.test/b1", true, off, true},
             {"wss://br.kv2.tarvix.test/b1", true, off, true},
             {"wss://jogo.kv2.tarvix.test/b", true, off, true},
             {"wss://KV1.TARVIX.TEST/ws", false, off, true},
             {"wss://evil.example/b1", true, off, false},
             {"wss://kv1.tarvix.test.evil.example/b1", true, off, false},
             {"wss://evilkv1.tarvix.test/b1", true, off, false},
             {"wss://tarvix.test/b1", true, off, false},
             {"wss://127.0.0.1/b1", true, off, false},
             {"wss://127.0.0.1:9/b1", true, "1", true},
             {"ws://127.0.0.1/b1", true, "1", true},
             {"ws://evil.example:80/b1", true, "1", false},
             {"ws://127.0.0.2/b1", true, "1", false},
             {"ws://2130706434/b1", true, "1", false},
             {"ws://10.1.2.3/b1", true, "1", false},
             {"ws://localhost:9/b1", true, "1", false},
             {"ws://127.0.0.1:9/ws", false, "1", true},
         }) {
        teste::Ambiente env;
        // check_server_url takes only the address and the battle flag, so the test setting can
        // reach it only through the environment and must be in place before the call.
        env.set("KV_TESTE_WS", c.teste_ws);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the message
        // names the address, the kind of server and the setting, since the line number is the same
        // for every row.
        EXPECT_EQ(partida::check_server_url(c.url, c.battle), c.ok)
            << c.url << (c.battle ? " (battle)" : " (lobby)") << " KV_TESTE_WS=" << c.teste_ws.value_or("-");
    }
}

// ---- Percent-decoding and page parameters ----

TEST(PageAddress, PercentDecodeTable) {
    // The replacement applies to the decoded bytes, not to single escapes: "%C3%A9" gives two
    // bytes that together form one valid character, while "%C3" alone is incomplete. In "%C3%28"
    // only the stray lead byte is replaced and the "(" after it survives; "%C0%AF" gives two
    // replacements, one for each byte.
    const std::string bad = "\xEF\xBF\xBD";   // U+FFFD
    // A "%" without two hex digits after it is copied and reading goes on at the next character.
    // In "%4%41" the first "%" sees "4%", so "%4" stays and "%41" becomes "A", giving "%4A". That
    // output is not decoded again, or it would turn into "J".
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"plain", "plain"},
             {"%41%zz%4", "A%zz%4"},
             {"a%2Cb", "a,b"},
             {"a%2cb", "a,b"},
             {"a+b", "a b"},
             {"%2B", "+"},
             {"%4", "%4"},                            // truncated escapes stay as they are
             {"%", "%"},
             {"100%", "100%"},
             {"%%41", "%A"},
             {"%4%41", "%4A"},
             {"%g1", "%g1"},
             {"%C3%A9", "\xC3\xA9"},
             {"%e2%82%ac", "\xE2\x82\xAC"},
             {"\xC3\xA9", "\xC3\xA9"},                // raw UTF-8 passes through
             {"%ff", bad},                            // invalid UTF-8 becomes U+FFFD
             {"%C3", bad},
             {"%C3%28", bad + "("},
             {"%C0%AF", bad + bad},
         })
        EXPECT_EQ(partida::percent_decode(in), out) << in;
}

// The order of the steps is what these rows fix. The query starts at the first "?" and later ones
// are plain text; it is split at "&", each piece at its first "=", and only then are names and
// values decoded. Decoding earlier would break "a%3Db=c%26d", which must give the name "a=b" and
// the value "c&d". Empty pieces vanish, but "=v" stays as a parameter with an empty name, and
// repeated names are all kept in order.
TEST(PageAddress, ParametersFromTheQuery) {
    struct Case {
        std::string url;
        Params params;
    };
    for (const auto& c : std::vector<Case>{
             {"https://x/jogo", {}},
             {"https://x/jogo?", {}},
             {"https://x/jogo?&&", {}},
             {"https://x/jogo#a?b=1", {}},                          // the fragment is cut first
             {"https://x/jogo?a=1#frag?b=2", {{"a", "1"}}},
             {"https://x/jogo?map=arena&mode=dm&back=%2F", {{"map", "arena"}, {"mode", "dm"}, {"back", "/"}}},
             {"https://x/jogo?a=1=2&b", {{"a", "1=2"}, {"b", ""}}},
             {"https://x/jogo?=v&a%3Db=c%26d", {{"", "v"}, {"a=b", "c&d"}}},
             {"https://x/jogo?x=1?y=2", {{"x", "1?y=2"}}},
             {"https://x/jogo?nick=Jo%C3%A3o+Z&nick=2", {{"nick", "Jo\xC3\xA3o Z"}, {"nick", "2"}}},
         }) {
        auto p = partida::LaunchParams::parse(lib::json_dump(lib::Json{{"url", c.url}}));
        // Fatal on purpose: the next line dereferences p.
        ASSERT_TRUE(p) << c.url;
        EXPECT_EQ(p->params, c.params) << c.url;
    }
    const auto p = with_query("?a=1&a=2&b=");
    EXPECT_EQ(p.page_param("a"), "1");   // the first one wins
    // A parameter that is present without a value gives an empty string, while a missing one gives
    // nullopt. Callers can therefore test for mere presence. Names are compared with case, so "A"
    // does not find "a".
    EXPECT_EQ(p.page_param("b"), "");
    EXPECT_EQ(p.page_param("A"), std::nullopt);
    EXPECT_EQ(p.page_param("c"), std::nullopt);
}

// ---- Reading the hand-off ----

TEST(HandOff, RejectedWholeWithoutATextUrl) {
    // The url key must match exactly and hold a string; null, an array or another spelling of the
    // key refuses the hand-off, as does text that is not a complete JSON object. The last entry
    // lacks its closing brace.
    for (const std::string t : {"", "nao json", "[]", "\"url\"", "{}", R"({"url":null})", R"({"url":["a"]})",
                                R"({"URL":"a"})", R"({"url":"a")"})
        EXPECT_FALSE(partida::LaunchParams::parse(t)) << t;
    // Only the type of the url is checked, not its content, so an empty string is accepted.
    EXPECT_TRUE(partida::LaunchParams::parse(R"({"url":""})"));
}

// A hand-off nested to the JSON depth limit is read; one level more is refused whole, as
// is the hundred-thousand-level file that once overflowed the stack while being copied.
TEST(HandOff, NestingPastTheDepthLimitIsRefusedWhole) {
    // Builds a hand-off exactly niveis objects deep. The outer object is the first level, which is
    // why the loop starts at 1 and opens one fewer, while the closing run has all niveis braces.
    // For 3 the text is {"url":"u","touch":{"a":{"a":1}}}.
    const auto com_toque = [](std::size_t niveis) {
        std::string toque;
        for (std::size_t i = 1; i < niveis; ++i) toque += R"({"a":)";
        return R"({"url":"u","touch":)" + toque + "1" + std::string(niveis, '}');
    };
    const std::size_t max = lib::JSON_PROFUNDIDADE_MAX;
    // Using the library's own constant keeps the test on the boundary if the limit changes: max
    // must pass and max + 1 must fail.
    auto no_limite = partida::LaunchParams::parse(com_toque(max));
    ASSERT_TRUE(no_limite);
    EXPECT_TRUE(no_limite->touch.is_object());
    EXPECT_FALSE(partida::LaunchParams::parse(com_toque(max + 1)));
    EXPECT_FALSE(partida::LaunchParams::parse(com_toque(100000)));
}

// A wrongly typed side field does not refuse the hand-off: the number in sid and the null in dev
// both read as empty strings. The opts value is itself a string of JSON, so it is kept raw in opts
// and also decoded into options, where fov 200 is cut to 80. The touch object feeds two views: its
// sens goes to options.touch_sens, its alpha to the layout.
TEST(HandOff, FieldsAndTheViewsBuiltFromThem) {
    auto p = partida::LaunchParams::parse(
        R"({"url":"https://x/jogo","sid":5,"tok":"t","dev":null,"edge":"wss://e.test/ws","lang":"en",)"
        R"("opts":"{\"fov\":200,\"leftHand\":true}","touch":{"zz":1,"alpha":0.3,"sens":"2"}})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sid, "");
    EXPECT_EQ(p->tok, "t");
    EXPECT_EQ(p->dev, "");
    EXPECT_EQ(p->edge, "wss://e.test/ws");
    EXPECT_EQ(p->lang, "en");
    EXPECT_TRUE(p->opts.is_string());   // kept as given
    EXPECT_FLOAT_EQ(p->options.fov, 80);
    EXPECT_TRUE(p->options.leftHand);
    EXPECT_FLOAT_EQ(p->options.touch_sens, 2);
    EXPECT_FLOAT_EQ(p->layout.alpha, 0.3f);
    // The layout keeps the whole touch object as its source, including the key "zz" and the sens
    // value still as text.
    EXPECT_EQ(p->layout.source, json(R"({"zz":1,"alpha":0.3,"sens":"2"})"));

    // With nothing but a url, the raw fields stay null and the views fall back to their defaults.
    auto bare = partida::LaunchParams::parse(R"({"url":"u"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->opts.is_null());
    EXPECT_TRUE(bare->touch.is_null());
    EXPECT_FLOAT_EQ(bare->options.fov, 70);
    EXPECT_TRUE(bare->layout.source.is_null());
    EXPECT_FALSE(bare->bat);
}

// ---- Server choice ----

TEST(ServerChoice, LobbyAddress) {
    // One combination of the three inputs to the lobby choice. KV_SERVER is looked at first, then
    // the edge address if it passes the lobby rule, then the active domain's own lobby.
    struct Case {
        std::optional<std::string> server;   // KV_SERVER
        std::string edge;
        std::optional<std::string> teste_ws;
        std::string want;                     // "" for the active domain's lobby
    };
    const std::optional<std::string> unset;
    for (const auto& c : std::vector<Case>{
             {unset, "wss://edge.kv1.tarvix.test/ws", unset, "wss://edge.kv1.tarvix.test/ws"},
             {unset, "", unset, ""},
             {unset, "wss://edge.kv1.tarvix.test/b1", unset, ""},               // not a lobby path
             {unset, "ws://edge.kv1.tarvix.test:9/ws", unset, ""},
             {unset, "ws://edge.kv1.tarvix.test:9/ws", "1", ""},        // plain ws: loopback only
             {unset, "ws://127.0.0.1:9/ws", "1", "ws://127.0.0.1:9/ws"},
             {unset, "wss://edge.example/ws", unset, ""},             // not a host of the service
             {"ws://127.0.0.1:9/ws", "wss://edge.kv1.tarvix.test/ws", unset, "ws://127.0.0.1:9/ws"},
             {"", "wss://edge.kv1.tarvix.test/ws", unset, ""},                   // set, even empty, wins
             {"\xFF", "wss://edge.kv1.tarvix.test/ws", unset, "wss://edge.kv1.tarvix.test/ws"},   // not text: unset
         }) {
        teste::Ambiente env;
        env.set("KV_SERVER", c.server);
        env.set("KV_TESTE_WS", c.teste_ws);
        partida::LaunchParams p;
        p.edge = c.edge;
        // The fallback is asked from net::server_url() instead of being written out, so these rows
        // hold whichever domain is active.
        const std::string want = c.want.empty() ? net::server_url() : c.want;
        EXPECT_EQ(p.lobby_url(), want) << c.edge << " KV_SERVER=" << c.server.value_or("-");
        // Without a battle target the session goes to the lobby without a ticket.
        EXPECT_EQ(p.server_target(), (partida::ServerTarget{want, std::nullopt}));
    }
}

// The battle target may come as an object or as a string holding one. It counts only if "u" passes
// the battle address rule and "k" is a non-empty string; otherwise the choice drops to the lobby,
// here the edge address, and carries no ticket.
TEST(ServerChoice, BattleTargetWinsOverTheLobby) {
    teste::Ambiente env;
    env.set("KV_SERVER", std::nullopt);
    env.set("KV_TESTE_WS", std::nullopt);
    // A nullopt target marks the rows where the battle data must be ignored.
    for (const auto& [bat, target] : std::vector<std::pair<std::string, std::optional<partida::ServerTarget>>>{
             {R"({"u":"wss://jogo.kv2.tarvix.test/b1","k":"kk"})", partida::ServerTarget{"wss://jogo.kv2.tarvix.test/b1", "kk"}},
             {R"("{\"u\":\"wss://jogo.kv2.tarvix.test/b\",\"k\":\"x\"}")", partida::ServerTarget{"wss://jogo.kv2.tarvix.test/b", "x"}},
             {R"({"u":"wss://jogo.kv2.tarvix.test/b1","k":""})", std::nullopt},
             {R"({"u":"wss://jogo.kv2.tarvix.test/b1","k":5})", std::nullopt},
             {R"({"u":"wss://jogo.kv2.tarvix.test/ws","k":"kk"})", std::nullopt},
             {R"({"u":"ws://jogo.kv2.tarvix.test:9/b1","k":"kk"})", std::nullopt},
             {R"({"u":"wss://jogo.example/b1","k":"kk"})", std::nullopt},
             {R"("[1]")", std::nullopt},
             {"7", std::nullopt},
         }) {
        // The row is pasted in as raw JSON, so a row that begins with a quote arrives as a string
        // and the others as an object or a number.
        auto p = partida::LaunchParams::parse(R"({"url":"u","edge":"wss://edge.kv1.tarvix.test/ws","bat":)" + bat + "}");
        ASSERT_TRUE(p) << bat;
        EXPECT_EQ(p->server_target(), target.value_or(partida::ServerTarget{"wss://edge.kv1.tarvix.test/ws", std::nullopt}))
            << bat;
    }
}

// A direct address is given only when "dir" is the string "1" (neither true nor the number 1),
// KV_SERVER is unset, and the battle target is valid and on a known regional host. Failing one of
// these gives nullopt. A KV_SERVER set to an empty string still counts as set.
TEST(ServerChoice, DirectRegionalBattleServer) {
    struct Case {
        std::string dir;    // JSON text of "dir"
        std::string u, k;   // battle target ("" u: none)
        std::optional<std::string> server;
        std::optional<std::string> want;
    };
    const std::optional<std::string> none;
    const std::string regional = "wss://br.kv2.tarvix.test/b3";
    // Worked from the regional address above: the label "br" becomes "bra", the domain becomes
    // kv1.tarvix.test, the path "/b3" is kept and "?cc=ID" is appended. In the same way "us"
    // becomes "usa".
    const std::string main_host = "wss://bra.kv1.tarvix.test/b3?cc=ID";
    for (const auto& c : std::vector<Case>{
             {R"("1")", regional, "kk", none, main_host},
             {R"("1")", "wss://us.kv1.tarvix.test/b", "kk", none, "wss://usa.kv1.tarvix.test/b?cc=ID"},
             {R"("1")", regional, "kk", "\xFF", main_host},               // KV_SERVER not text
             {R"("1")", regional, "kk", "ws://127.0.0.1:9/ws", none},
             {R"("1")", regional, "kk", "", none},
             {"true", regional, "kk", none, none},
             {"1", regional, "kk", none, none},
             {R"("1")", regional, "", none, none},                          // no ticket, no target
             {R"("1")", "wss://jogo.test/b1", "kk", none, none},            // not a regional host
             {R"("1")", "wss://xx.kv1.tarvix.test/b1", "kk", none, none},   // unknown region
             {R"("1")", "", "", none, none},
         }) {
        teste::Ambiente env;
        env.set("KV_SERVER", c.server);
        env.set("KV_TESTE_WS", std::nullopt);
        lib::Json h{{"url", "u"}, {"dir", json(c.dir)}};
        // An empty u leaves "bat" out altogether, while an empty k is still sent, so the row
        // without a ticket tests the refusal of the ticket and not a missing target.
        if (!c.u.empty()) h["bat"] = lib::Json{{"u", c.u}, {"k", c.k}};
        auto p = partida::LaunchParams::parse(lib::json_dump(h));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->direct_url(), c.want) << c.dir << " " << c.u << " KV_SERVER=" << c.server.value_or("-");
    }
}

// ---- Modes and the launch notice ----

TEST(LaunchNotice, SupportedModes) {
    for (const char* m : {"dm", "dom", "elim", "bomb", "kconf", "zombie", "royale", "escape", "gungame"})
        EXPECT_TRUE(partida::is_supported_mode(m)) << m;
    // No mode at all counts as supported, unlike an empty mode name, which is refused below. Names
    // must match exactly, with case and without spaces.
    EXPECT_TRUE(partida::is_supported_mode(std::nullopt));
    for (const char* m : {"", "ctf", "DM", "dm ", "zombies", "td"}) EXPECT_FALSE(partida::is_supported_mode(m)) << m;
}

// The watch check comes before the mode check, so a page with both gets the watch notice even if
// its mode is unsupported. Both "watch" and "net" work by presence: "?watch" and "?net" with no
// value are enough. Without "net" the mode is not examined.
TEST(LaunchNotice, PagesTheGameDoesNotPlay) {
    const std::string watch = "Assistir partida ainda não está no app nativo.";
    // The mode appears in the notice as decoded from the query, so "c%C3%A9u" shows as real UTF-8
    // text and an empty mode leaves two spaces in a row.
    const auto mode = [](std::string m) { return "O modo " + m + " ainda não está no app nativo."; };
    for (const auto& [query, notice] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"", std::nullopt},
             {"?watch=1", watch},
             {"?watch", watch},
             {"?net=1&watch=1&mode=ctf", watch},
             {"?net=1&mode=ctf", mode("ctf")},
             {"?net&mode=c%C3%A9u", mode("c\xC3\xA9u")},
             {"?net=1&mode=", mode("")},
             {"?net=1", std::nullopt},                 // no mode reads as "dm"
             {"?net=1&mode=zombie", std::nullopt},
             {"?mode=ctf", std::nullopt},              // training pages carry no notice
             {"?watc=1&nett=1&mode=ctf", std::nullopt},
         })
        EXPECT_EQ(partida::launch_notice(with_query(query)), notice) << query;
}

// ---- Options from the hand-off ----

TEST(LaunchOptions, DecimalReaderTakesOnlyFiniteDecimals) {
    // The whole text must be a number with at most one sign and at least one digit. "1e999" is
    // well formed but too large for a double, so it is refused rather than becoming infinite.
    // Spaces are refused here too, yet " 60 " works as an option below, so trimming happens before
    // this reader is called.
    for (const auto& [text, want] : std::initializer_list<std::pair<std::string_view, std::optional<double>>>{
             {"1.5", 1.5},     {"-2e3", -2000},  {"+0.25", 0.25},   {".5", 0.5},       {"7.", 7},
             {"inf", {}},      {"-inf", {}},     {"+inf", {}},      {"infinity", {}},  {"INFINITY", {}},
             {"nan", {}},      {"-nan", {}},     {"nan(1)", {}},    {"1e999", {}},     {"-1e999", {}},
             {"", {}},         {"-", {}},        {"+-1", {}},       {"- 1", {}},       {"1 ", {}},
             {"0x10", {}},     {"e5", {}},       {".", {}}})
        EXPECT_EQ(partida::parse_decimal(text), want) << text;
}

// A touch object made in the program (not read from text) can hold an infinite float.
TEST(LaunchOptions, InfiniteTouchNumberCountsAsAbsent) {
    // JSON text has no way to write an infinity or NaN, so this path can be reached only by
    // building the object directly. The finite scopeSens shows that one bad value does not discard
    // its neighbours.
    lib::Json touch = lib::Json::object();
    touch["sens"] = std::numeric_limits<double>::infinity();
    touch["adsSens"] = std::numeric_limits<double>::quiet_NaN();
    touch["scopeSens"] = 4.0;
    const auto lo = partida::options_from_launch(nullptr, touch);
    EXPECT_FLOAT_EQ(lo.touch_sens, 1);
    EXPECT_FLOAT_EQ(lo.touch_ads_sens, 1);
    EXPECT_FLOAT_EQ(lo.touch_scope_sens, 4);
}

// View values are clamped, fov to 35..80 and sens to 0.1..3: fov 200 gives 80 and 10 gives 35. A
// fov of "0" is treated as absent and gives the default 70, not the lower bound. Touch values have
// no such upper bound (100 stays 100), but zero and negative ones fall back to 1. The switches
// need a real true; 1 and "true" leave them off.
TEST(LaunchOptions, ViewAndTouchValues) {
    struct Case {
        std::string opts, touch;
        float fov, sens;
        bool invert, left;
        float touch_sens, ads, scope;
    };
    for (const auto& c : std::vector<Case>{
             {"null", "null", 70, 0.5f, false, false, 1, 1, 1},
             {R"({"fov":"0"})", "{}", 70, 0.5f, false, false, 1, 1, 1},
             {R"({"fov":200,"sens":0.05,"invert":true})", "{}", 80, 0.1f, true, false, 1, 1, 1},
             {R"({"fov":10,"sens":9})", "{}", 35, 3, false, false, 1, 1, 1},
             {R"({"fov":" 60 ","sens":"+2"})", R"({"sens":"0.7"})", 60, 2, false, false, 0.7f, 1, 1},
             {R"({"fov":"6e1","sens":"abc"})", "{}", 60, 0.5f, false, false, 1, 1, 1},
             {R"({"fov":"inf","sens":"nan"})", "{}", 70, 0.5f, false, false, 1, 1, 1},
             {R"({"fov":"0x40","sens":"+-1"})", "{}", 70, 0.5f, false, false, 1, 1, 1},
             {R"({"fov":55.5,"leftHand":true})", R"({"adsSens":0,"scopeSens":"2.5"})", 55.5f, 0.5f, false, true,
              1, 1, 2.5f},
             {R"({"invert":1,"leftHand":"true"})", R"({"sens":-2,"adsSens":100})", 70, 0.5f, false, false, 1, 100, 1},
             {R"("{\"fov\":40}")", R"("{\"sens\":3}")", 40, 0.5f, false, false, 3, 1, 1},
             {R"("[40]")", R"([3])", 70, 0.5f, false, false, 1, 1, 1},
             // Infinite or NaN touch values count as absent.
             {"{}", R"({"sens":"inf","adsSens":"infinity","scopeSens":"INF"})", 70, 0.5f, false, false, 1, 1, 1},
             {"{}", R"({"sens":" Infinity ","adsSens":"nan","scopeSens":"1e999"})", 70, 0.5f, false, false, 1, 1, 1},
             {"{}", R"({"sens":"+inf","adsSens":".5","scopeSens":"2."})", 70, 0.5f, false, false, 1, 0.5f, 2},
         }) {
        // The opts and touch columns are JSON text, so a column that is itself a quoted string
        // tests the case where the option object arrives encoded inside a string.
        const auto lo = partida::options_from_launch(json(c.opts), json(c.touch));
        const std::string what = c.opts + " " + c.touch;
        EXPECT_FLOAT_EQ(lo.fov, c.fov) << what;
        EXPECT_FLOAT_EQ(lo.sens, c.sens) << what;
        EXPECT_EQ(lo.invert, c.invert) << what;
        EXPECT_EQ(lo.leftHand, c.left) << what;
        EXPECT_FLOAT_EQ(lo.touch_sens, c.touch_sens) << what;
        EXPECT_FLOAT_EQ(lo.touch_ads_sens, c.ads) << what;
        EXPECT_FLOAT_EQ(lo.touch_scope_sens, c.scope) << what;
    }
}

// ---- Score rows and the match result ------------------------------------------------------

lib::Json doc(std::string_view texto) { return *lib::parse_json(texto); }

// The order expected is c (12 kills), then the three with 10 kills by rising deaths: b and d with
// 3, a with 5. Since b and d tie on both values, they are expected in the order they were given.
TEST(ResultadoDaPartida, RowsAreSortedByKillsThenFewestDeaths) {
    const auto r = partida::parse_score_rows(
        doc(R"({"ents":[{"id":"a","kills":10,"deaths":5},{"id":"b","kills":10,"deaths":3},{"id":"c","kills":12,"deaths":9},
                 {"id":"d","kills":10,"deaths":3}],"score":[3]})"),
        "b", 1);
    std::vector<std::string> ordem;
    for (const auto& l : r.rows) ordem.push_back(l.id);
    EXPECT_EQ(ordem, (std::vector<std::string>{"c", "b", "d", "a"}));
    // The second argument is the player's own id; b was second in the input and is second again
    // after sorting, and the mark must be on that row.
    EXPECT_TRUE(r.rows[1].is_me);
    // A score list with one entry fills the first side and leaves the other at 0.
    EXPECT_EQ(r.score, (std::array<std::int64_t, 2>{3, 0}));
    EXPECT_EQ(r.team, 1);
    EXPECT_TRUE(r.mode.empty());
}

// Each kind of value has its own reading. Kills round halves away from zero (7.5 to 8, -2.5 to
// -3), text counts as 0, and a value beyond the signed range stops at INT64_MAX. The exp field
// takes integers only, so 12.0 is absent. A textual name is preferred to nick, but a numeric one
// is skipped. An entry that is not an object still yields a row of defaults.
TEST(ResultadoDaPartida, ValuesOfARowAndTheScores) {
    struct Caso {
        const char* linha;
        std::int64_t kills;
        std::optional<std::int64_t> exp;
        const char* nome;
    };
    const Caso casos[] = {
        {R"({"kills":7.5,"exp":12,"nick":"Ana"})", 8, 12, "Ana"},
        {R"({"kills":-2.5,"exp":12.0,"name":"Bia","nick":"Ana"})", -3, std::nullopt, "Bia"},
        {R"({"kills":"7","name":5,"nick":"Ana"})", 0, std::nullopt, "Ana"},
        {R"({"kills":18446744073709551615})", INT64_MAX, std::nullopt, ""},
        {R"(3)", 0, std::nullopt, ""},
    };
    for (const auto& c : casos) {
        // Doubled braces are how fmt writes a literal brace; only the single pair inside the
        // brackets is replaced by the row.
        const auto r = partida::parse_score_rows(doc(fmt::format(R"({{"ents":[{}]}})", c.linha)), "x", 0);
        ASSERT_EQ(r.rows.size(), 1u) << c.linha;
        EXPECT_EQ(r.rows[0].kills, c.kills) << c.linha;
        EXPECT_EQ(r.rows[0].exp, c.exp) << c.linha;
        EXPECT_EQ(r.rows[0].name, c.nome) << c.linha;
    }
    // Scores do not round as kills do: 1.5 reads as 0, and the other side keeps its value.
    // Negative integers are kept, and anything that is not a list gives 0 to 0.
    const std::pair<const char*, std::array<std::int64_t, 2>> placares[] = {
        {R"([-1,2])", {-1, 2}}, {R"([1.5,2])", {0, 2}}, {R"([])", {0, 0}}, {R"("3")", {0, 0}}};
    for (const auto& [p, esperado] : placares)
        EXPECT_EQ(partida::parse_score_rows(doc(fmt::format(R"({{"score":{}}})", p)), "", 0).score, esperado) << p;
}

TEST(ResultadoDaPartida, RankUpAndTheCollectedResultMessages) {
    const auto r = partida::parse_score_rows(doc(R"({"ents":[{"id":"me","up":true,"rank":12}]})"), "me", 0);
    // The new rank is taken from the player's own row, and only when "up" is the boolean true; the
    // number 1 in the next check gives no rank-up.
    EXPECT_EQ(r.rank_up, 12);
    EXPECT_FALSE(partida::parse_score_rows(doc(R"({"ents":[{"id":"me","up":1,"rank":12}]})"), "me", 0).rank_up);

    // Messages are sorted by their "t" value. When one kind arrives twice the later message
    // replaces the earlier, so the rkres with n = 2 is the one expected.
    const auto f = partida::build_match_result(
        r, {doc(R"({"t":"rkres","n":1})"), doc(R"({"t":"evres"})"), doc(R"({"t":"rkres","n":2})")}, "dm", "arena");
    EXPECT_EQ(f.rank_result, doc(R"({"t":"rkres","n":2})"));
    EXPECT_EQ(f.event_result, doc(R"({"t":"evres"})"));
    EXPECT_EQ(f.map, "arena");

    const auto demo = partida::demo_end_message();
    // The demo message must look like a real finished match: a full table, a score and exactly one
    // row marked as the player's. The size check is fatal, while the two after it are independent.
    ASSERT_EQ(demo.rows.size(), 8u);
    EXPECT_EQ(demo.score, (std::array<std::int64_t, 2>{42, 60}));
    EXPECT_EQ(std::count_if(demo.rows.begin(), demo.rows.end(), [](const auto& l) { return l.is_me; }), 1);
}
