// Translation: the tables of a translator (exact entries, patterns in order, several "{}",
// per line, the byte limits, the cache), the process-wide install, and dictionaries loaded
// from the in-process local service.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "grafico/i18n.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "rede/content.hpp"
#include "servico.hpp"

namespace {

namespace fs = std::filesystem;
using i18n::Translator;
using Pares = std::vector<std::pair<std::string, std::string>>;

Translator dict(const Pares& pares) { return Translator::from_pairs("en", pares); }

// ---- Core lookup: exact entries and patterns -------------------------------------------------

TEST(Tabela, ExactEntriesThenPatternsWithTheirCaptures) {
    Translator t = dict({{"Jogar", "Play"},
                         {"Matou {}", "Killed {}"},
                         {"{} matou {}", "{} killed {}"},
                         {"{} matou {} com {}", "{} killed {} with {}"},
                         {"A{}B{}", "X{}Y{}"},
                         {"{} e {}", "{} and {}"},
                         {"Sala {}", "Room"},       // fewer placeholders than captures
                         {"Nivel {}", "{}-{}"},     // more placeholders than captures
                         {"Mapa {}", "Mapa {}"},    // same as the source: ignored
                         {"Vazio", ""}});           // empty: ignored
    struct Case {
        std::string_view text;
        std::optional<std::string> want;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"Jogar", "Play"},
             {"Matou Bia", "Killed Bia"},
             {"Ana matou Bia", "Ana killed Bia"},
             {"Ana matou Bia com AK-47", "Ana killed Bia with AK-47"},   // the longer pattern first
             {"Matou Ação", "Killed Ação"},
             {"AzzBqq", "XzzYqq"},
             {"AB", std::nullopt},            // empty captures are refused
             {"AzB", std::nullopt},
             {"Matou ", std::nullopt},
             {"a e b e c", "a and b e c"},    // all captures but the last are shortest
             {"Sala 7", "Room"},
             {"Nivel 3", "3-"},
             {"Mapa arena", std::nullopt},
             {"Vazio", std::nullopt},
             {"", std::nullopt},
             {"jogar", std::nullopt},
         })
        EXPECT_EQ(t.lookup_core(c.text), c.want) << c.text;
}

TEST(Tabela, PatternsAreTriedLongestLiteralFirstThenInBuildOrder) {
    // A{} (literal 1) and AB{} (literal 2): the second, in either dictionary order.
    for (const Pares& p : {Pares{{"A{}", "1{}"}, {"AB{}", "2{}"}}, Pares{{"AB{}", "2{}"}, {"A{}", "1{}"}}})
        EXPECT_EQ(dict(p).lookup_core("ABc"), "2c");
    // Equal literal lengths keep the order they were given in.
    EXPECT_EQ(dict({{"{}a", "1{}"}, {"a{}", "2{}"}}).lookup_core("aXa"), "1aX");
    EXPECT_EQ(dict({{"a{}", "2{}"}, {"{}a", "1{}"}}).lookup_core("aXa"), "2Xa");
}

TEST(Tabela, SegmentMatcher) {
    struct Case {
        std::vector<std::string> segments;
        std::string_view rest;
        std::optional<std::vector<std::string_view>> captures;
    };
    using V = std::vector<std::string_view>;
    for (const auto& c : std::vector<Case>{
             {{}, "", V{}},
             {{}, "x", std::nullopt},
             {{"B"}, "zzB", V{"zz"}},
             {{"B"}, "B", std::nullopt},
             {{""}, "qq", V{"qq"}},
             {{""}, "", std::nullopt},
             {{"B", ""}, "zzBqq", V{"zz", "qq"}},
             {{"B", ""}, "BzBq", V{"Bz", "q"}},            // an occurrence at the very start is passed over
             {{"aa", "b"}, "xaaab", V{"x", "a"}},
             {{"aa", "ab"}, "xaaab", std::nullopt},        // overlapping occurrences both tried
             {{"aa", "ab"}, "xaaaab", V{"x", "a"}},
             {{"", ""}, "é!", V{"é", "!"}},                // never inside a character
             {{" ", " ", "."}, "a b c d.", V{"a", "b", "c d"}},
         }) {
        std::vector<std::string_view> got{"antes"};
        const bool ok = Translator::match_segments(c.segments, c.rest, got);
        EXPECT_EQ(ok, c.captures.has_value()) << c.rest;
        V want{"antes"};
        if (c.captures) want.insert(want.end(), c.captures->begin(), c.captures->end());
        EXPECT_EQ(got, want) << c.rest;   // a failure leaves the captures as they were
    }
}

// Eight wildcards against 390 bytes that cannot match: plain backtracking would try some
// 10^15 splits; a frame must not hang on it.
TEST(Tabela, ManyWildcardsOverALongTextEndQuickly) {
    std::string fonte;
    for (int i = 0; i < 8; ++i) fonte += "{}a";
    fonte += "{}b";
    const Translator t = dict({{fonte, "x"}});
    EXPECT_EQ(t.lookup_core(std::string(390, 'a')), std::nullopt);
    EXPECT_EQ(t.lookup_core(std::string(390, 'a') + "cb"), "x");
}

// ---- Cached lookup ----------------------------------------------------------------------------

TEST(Cache, ByteLimitsWhiteSpaceAndLines) {
    const std::string longo(398, 'x');
    Translator t = dict({{"ok", "OK!"}, {"Jogar", "Play"}, {"Matou {}", "Killed {}"}, {"x", "y"},
                         {longo + "zz", "400"}, {longo + "zzz", "401"}});
    struct Case {
        std::string text;
        std::optional<std::string> want;
        std::size_t cached;   // cache entries after the lookup
    };
    for (const auto& c : std::vector<Case>{
             {"x", std::nullopt, 0},                          // one byte: never looked up
             {longo + "zzz", std::nullopt, 0},                // 401 bytes
             {longo + "zz", "400", 1},                         // 400 bytes
             {"ok", "OK!", 2},                                 // 2 bytes
             {"  Jogar \t", "  Play \t", 3},                   // outer white space kept
             {"\u3000Jogar\u00a0", "\u3000Play\u00a0", 4},     // Unicode white space too
             {"Placar\nMatou Bia", "Placar\nKilled Bia", 5},  // only the line with an entry
             {"Jogar\r\n Matou Bia\n\n", "Play\r\n Killed Bia\n\n", 6},
             {"Placar\nTempo", std::nullopt, 7},              // no line: unchanged, the miss cached
             {"Placar\nTempo", std::nullopt, 7},
         }) {
        EXPECT_EQ(t.lookup(c.text), c.want) << c.text;
        EXPECT_EQ(t.cache_size(), c.cached) << c.text;
    }
}

TEST(Cache, AnswersAndMissesComeFromTheCache) {
    Translator t = dict({{"Jogar", "Play"}, {"Matou {}", "Killed {}"}});
    EXPECT_EQ(t.lookup("Matou Bia"), "Killed Bia");
    EXPECT_EQ(t.lookup("Sair"), std::nullopt);
    t.patterns.clear();
    t.exact.insert_or_assign("Sair", "Quit");
    EXPECT_EQ(t.lookup("Matou Bia"), "Killed Bia");   // hits, though the tables changed
    EXPECT_EQ(t.lookup("Sair"), std::nullopt);
    EXPECT_EQ(t.lookup_core("Sair"), "Quit");
}

TEST(Cache, AnEmptyTranslatorLooksNothingUp) {
    Translator t = dict({{"Mapa", "Mapa"}, {"Vazio", ""}});
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.lookup("Mapa"), std::nullopt);
    EXPECT_EQ(t.cache_size(), 0u);
    EXPECT_EQ(Translator{}.language, "pt");
}

TEST(Cache, EmptiedWholeWhenFullAtTheNextStore) {
    Translator t = dict({{"Jogar", "Play"}});
    for (std::size_t i = 0; i <= i18n::kMaxCache; ++i) t.lookup("texto " + std::to_string(i));
    EXPECT_EQ(t.cache_size(), i18n::kMaxCache + 1);
    EXPECT_EQ(t.lookup("texto 5"), std::nullopt);   // a hit stores nothing
    EXPECT_EQ(t.cache_size(), i18n::kMaxCache + 1);
    EXPECT_EQ(t.lookup("Jogar"), "Play");
    EXPECT_EQ(t.cache_size(), 1u);
}

// ---- Process-wide install ---------------------------------------------------------------------

TEST(Instalado, TranslateGoesThroughTheInstalledTranslator) {
    Translator::install(Translator{});
    auto a = i18n::translate("Jogar");
    EXPECT_FALSE(a.translated());
    EXPECT_EQ(a.view(), "Jogar");

    Translator::install(dict({{"Jogar", "Play"}, {"Matou {}", "Killed {}"}}));
    EXPECT_EQ(i18n::translate("Jogar").view(), "Play");
    EXPECT_EQ(i18n::translate("Matou Bia").view(), "Killed Bia");
    const std::string s = "Sair";
    auto b = i18n::translate(s);
    EXPECT_FALSE(b.translated());
    EXPECT_EQ(b.view().data(), s.data());   // the caller's own text, not a copy
    {
        auto l = i18n::lock_installed();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->cache_size(), 3u);
        EXPECT_EQ(l->lookup("Jogar"), "Play");
    }

    // A new install replaces the translator with its cache.
    Translator::install(dict({{"Jogar", "Jugar"}}));
    EXPECT_EQ(i18n::translate("Jogar").view(), "Jugar");
    EXPECT_EQ(i18n::lock_installed()->cache_size(), 1u);
    Translator::install(Translator{});
    EXPECT_EQ(i18n::translate("Jogar").view(), "Jogar");
}

// ---- Dictionaries from the local service -------------------------------------------------------

// Captures the log in a file of this test.
struct LogCapturado {
    fs::path arquivo;
    explicit LogCapturado(const fs::path& pasta) : arquivo(pasta / "log.txt") { lib::open_log_file(arquivo); }
    ~LogCapturado() { lib::open_log_file(arquivo.parent_path() / "fim.txt"); }
    std::vector<std::string> linhas(std::string_view prefixo) const {
        std::vector<std::string> out;
        std::ifstream f(arquivo);
        for (std::string l; std::getline(f, l);)
            if (l.starts_with(prefixo)) out.push_back(l);
        return out;
    }
};

class Dicionario : public ::testing::Test {
protected:
    void SetUp() override { log.emplace(pasta); }
    void TearDown() override {
        Translator::install(Translator{});
        log.reset();
        service.reset();
    }
    void start(servico::Opcoes op = {}) {
        auto s = servico::Servico::iniciar(op);
        ASSERT_TRUE(s) << s.error();
        service = std::move(*s);
        service->apontar_cliente();
    }
    content::ContentClient client() { return content::ContentClient::new_client(pasta / "cache"); }
    std::size_t fetched() const { return service->contar("/static/i18n/"); }

    const teste::Pasta tmp{"i18n"};   // removed after TearDown
    const fs::path& pasta = tmp.p;
    std::optional<LogCapturado> log;
    std::unique_ptr<servico::Servico> service;
};

TEST_F(Dicionario, CodesAreNormalisedAndOddOnesFetchNothing) {
    start();
    for (std::string_view code : {"en", " EN ", "En\t"}) {
        auto c = client();
        const Translator t = Translator::load(c, code);
        EXPECT_EQ(t.language, "en") << code;
        EXPECT_EQ(t.lookup_core("Jogar"), "Play") << code;
        EXPECT_EQ(t.lookup_core("Ana matou Bia com AK"), "Ana killed Bia with AK") << code;
    }
    EXPECT_EQ(service->contar("/static/i18n/en.json"), 1u);   // then from the client's file cache
    service->limpar_pedidos();
    for (std::string_view code : {"pt", "PT", " pt ", "", "pt-BR", "en_us", "../en", "e n", "es.json"}) {
        auto c = client();
        const Translator t = Translator::load(c, code);
        EXPECT_TRUE(t.empty()) << code;
        EXPECT_EQ(t.language, "pt") << code;
    }
    EXPECT_EQ(fetched(), 0u);
    EXPECT_TRUE(log->linhas("i18n: ").empty());
}

TEST_F(Dicionario, TheTwoPackLanguages) {
    start();
    auto c = client();
    const Translator es = Translator::load(c, "es");
    EXPECT_EQ(es.lookup_core("Treino"), "Entrenamiento");
    EXPECT_EQ(es.lookup_core("Rodada 2 de 5"), "Ronda 2 de 5");
    EXPECT_EQ(es.lookup_core("Salas"), std::nullopt);   // the same word: skipped
    // The loading tips whole (not only their "Dica: "), and the room pages' lines, the
    // longest pattern winning over the shorter one that also matches.
    const Translator en = Translator::load(c, "en");
    EXPECT_EQ(en.lookup_core("Dica: Tab mostra o placar."), "Tip: Tab shows the scoreboard.");
    EXPECT_EQ(es.lookup_core("Dica: F vira de costas na hora."), "Consejo: F te da la vuelta al instante.");
    EXPECT_EQ(en.lookup_core("Mapa: arena    Modo: dm    Abates: 60    Tempo: 10 min"),
              "Map: arena    Mode: dm    Kills: 60    Time: 10 min");
    EXPECT_EQ(en.lookup_core("Sala de ana"), "ana's room");
    EXPECT_EQ(en.lookup_core("Nenhuma sala aberta agora. Toque em ATUALIZAR."), "No open rooms right now. Tap REFRESH.");
    EXPECT_EQ(es.lookup_core("PONTUAÇÃO"), "PUNTUACIÓN");
}

TEST_F(Dicionario, AMissingDictionaryIsLoggedAndLeavesTextsAlone) {
    start();
    auto c = client();
    const Translator t = Translator::load(c, "fr");
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.language, "pt");
    EXPECT_EQ(fetched(), 1u);
    EXPECT_EQ(log->linhas("i18n: "), std::vector<std::string>{"i18n: sem dicionario fr"});
}

// Documents that are not one object of strings are unusable as a whole.
TEST_F(Dicionario, OnlyAnObjectOfStringsIsUsable) {
    const fs::path pack = pasta / "pacote";
    fs::create_directories(pack / "static" / "i18n");
    struct Case {
        std::string code, body;
        std::optional<std::string> jogar;
    };
    const std::vector<Case> cases{
        {"lista", R"(["Jogar","Play"])", std::nullopt},
        {"numero", R"({"Jogar":"Play","Sair":1})", std::nullopt},
        {"quebrado", R"({"Jogar":"Play")", std::nullopt},
        {"sobra", R"({"Jogar":"Play"} x)", std::nullopt},
        {"grande", R"({"Jogar":"Play","x":")" + std::string(i18n::kMaxDicionario, 'x') + "\"}", std::nullopt},
        {"repetido", R"({"Jogar":"A","Sair":"Quit","Jogar":"Play"})", "Play"},   // the last value wins
        {"espacos", " \n{\"Jogar\" : \"Play\"}\n ", "Play"},
    };
    for (const auto& c : cases) ASSERT_TRUE(lib::write_file_atomic(pack / "static" / "i18n" / (c.code + ".json"), c.body));
    servico::Opcoes op;
    op.pacote = pack;
    start(op);
    std::vector<std::string> esperadas;
    for (const auto& c : cases) {
        auto cl = client();
        const Translator t = Translator::load(cl, c.code);
        EXPECT_EQ(t.lookup_core("Jogar"), c.jogar) << c.code;
        EXPECT_EQ(t.empty(), !c.jogar) << c.code;
        if (!c.jogar) esperadas.push_back("i18n: sem dicionario " + c.code);
    }
    EXPECT_EQ(log->linhas("i18n: "), esperadas);
}

TEST_F(Dicionario, TheLoaderThreadInstallsTheDictionary) {
    start();
    Translator::install(Translator{});
    ASSERT_TRUE(i18n::start_dictionary_loader(pasta / "cache", "en"));
    // A real wait: the thread fetches over TLS.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!i18n::translate("Jogar").translated() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(i18n::translate("Jogar").view(), "Play");
    EXPECT_EQ(i18n::translate("Renascendo em 3 s").view(), "Respawning in 3 s");

    // A language without a dictionary installs the empty translator: texts go back to Portuguese.
    i18n::load_dictionary(pasta / "cache", "fr");
    EXPECT_EQ(i18n::translate("Jogar").view(), "Jogar");
}

}  // namespace
