/*
 * Drives the content client against a local service and checks what it fetches, caches and
 * reports. Plain files are asked for by path; assets by an address whose hash covers their
 * canonical query. The fixture gives each test its own directory and a fixed domain, and a test
 * bends the service's answers with `regra`. The outcome is then judged from the returned bytes or
 * error text, the requests the service counted, the files left on disk and the global
 * `content::fetch_count`, which is compared as a difference because earlier tests also move it.
 */
#include "rede/content.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <thread>

#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "rede/dominios.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"
#include "support/net_apoio.hpp"

namespace fs = std::filesystem;
using content::Bytes;
using content::ContentClient;
using content::Pairs;

namespace {

std::string texto(const Bytes& b) { return {b.begin(), b.end()}; }

// Fixture for the tests that need the service, the disk or both. `dir_` is cleared but not created
// here, so a test that needs it before a client exists has to make it.
class Content : public teste::ServicoDaSuite {
protected:
    void SetUp() override {
        ServicoDaSuite::SetUp();
        // The domain is fixed because the body limit test compares a whole log line that contains
        // `kv1.tarvix.test`.
        dominios::set_active("kv1.tarvix.test");
        // The manifest test sets this variable and leaves it set. Without the reset, later tests
        // in the same process would run with a manifest path inside a directory already removed.
        lib::env::unset("KV_MANIFEST");
        static int n = 0;
        // The process id keeps parallel test processes apart and the static counter keeps the
        // tests of one process apart.
        dir_ = fs::temp_directory_path() / fmt::format("tarvix_content_{}_{}", ::getpid(), n++);
        // A process id can be reused, so files left by an earlier interrupted run are dropped
        // first; otherwise they would pass for cache hits.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

const std::string ARMAS = "/static/game/weapons.json";

TEST_F(Content, GetCachesForADay) {
    auto c = ContentClient::new_client(dir_ / "cache");
    auto a = c.get(ARMAS);
    ASSERT_TRUE(a) << a.error();
    auto b = c.get(ARMAS);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(srv_->contar(ARMAS), 1u);
    // The cache name is `st_` followed by the path with its slashes turned into underscores, so
    // the leading slash produces the double underscore.
    auto arq = dir_ / "cache" / "st__static_game_weapons.json";
    EXPECT_EQ(lib::read_file(arq), texto(*a));

    // A last-write time in the future is stale: fetched again.
    fs::last_write_time(arq, fs::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_TRUE(c.get(ARMAS));
    EXPECT_EQ(srv_->contar(ARMAS), 2u);
    // So is one older than 24 hours.
    fs::last_write_time(arq, fs::file_time_type::clock::now() - std::chrono::hours(25));
    ASSERT_TRUE(c.get(ARMAS));
    EXPECT_EQ(srv_->contar(ARMAS), 3u);
}

// Each case has its own cache directory, so the first get meets no file and must fail; an old file
// is then planted and the same get must succeed with it.
TEST_F(Content, StaleCacheWhenServiceFails) {
    struct Caso {
        servico::Regra regra;
        const char* nome;
    };
    for (const auto& caso : std::vector<Caso>{{{.caminho = ARMAS, .recusar = true}, "recusa"},
                                              {{.caminho = ARMAS, .status = 404}, "404"},
                                              {{.caminho = ARMAS, .status = 500}, "500"}}) {
        SCOPED_TRACE(caso.nome);
        srv_->limpar_regras();
        srv_->regra(caso.regra);
        auto c = ContentClient::new_client(dir_ / caso.nome);
        // No cache file: the path and the client's text.
        auto e = c.get(ARMAS);
        ASSERT_FALSE(e);
        EXPECT_TRUE(e.error().starts_with(ARMAS + ": ")) << e.error();
        // A three-day-old cache file is preferred to nothing.
        auto arq = c.cache_file(ARMAS);
        ASSERT_TRUE(lib::write_file_atomic(arq, "velho"));
        // At 72 hours the file is past the 24-hour limit, so the client has to try the service
        // first. A recent time would return "velho" without testing the fallback at all.
        fs::last_write_time(arq, fs::file_time_type::clock::now() - std::chrono::hours(72));
        auto v = c.get(ARMAS);
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ(texto(*v), "velho");
    }
    // The service down (nothing listens at the destination): the same fallback.
    srv_->limpar_regras();
    auto c = ContentClient::new_client(dir_ / "fora");
    ASSERT_TRUE(c.get(ARMAS));
    lib::env::set("KV_DESTINO", "127.0.0.1:1");
    auto arq = c.cache_file(ARMAS);
    fs::last_write_time(arq, fs::file_time_type::clock::now() - std::chrono::hours(72));
    auto v = c.get(ARMAS);
    // The client is pointed back at the service before the assertion, since a failing ASSERT
    // leaves the test at once and would keep the dead destination set.
    srv_->apontar_cliente();
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(texto(*v), lib::read_file(arq));
    lib::env::set("KV_DESTINO", "127.0.0.1:1");
    auto e = c.get("/static/outro.json");
    srv_->apontar_cliente();
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().starts_with("/static/outro.json: ")) << e.error();
}

// A fresh cache file is passed by `get_fresh`: the answer replaces it and plain gets read
// the new one; with the service failing, the cache file is still better than nothing.
TEST_F(Content, GetFreshFetchesPastAFreshCacheFile) {
    auto c = ContentClient::new_client(dir_);
    ASSERT_TRUE(lib::write_file_atomic(c.cache_file(ARMAS), "cortado"));
    ASSERT_EQ(texto(c.get(ARMAS).value()), "cortado");
    // Zero requests show that the planted text came from the disk, so the later change in content
    // can only come from `get_fresh`.
    EXPECT_EQ(srv_->contar(ARMAS), 0u);
    auto f = c.get_fresh(ARMAS);
    ASSERT_TRUE(f) << f.error();
    EXPECT_NE(texto(*f), "cortado");
    EXPECT_EQ(srv_->contar(ARMAS), 1u);
    // A plain get returns the new bytes while the count stays at 1, which shows that `get_fresh`
    // also rewrote the cache file.
    EXPECT_EQ(c.get(ARMAS).value(), *f);
    EXPECT_EQ(srv_->contar(ARMAS), 1u);
    srv_->regra({.caminho = ARMAS, .status = 500});
    EXPECT_EQ(c.get_fresh(ARMAS).value(), *f);
}

// Checks both directions: the planted file is neither returned nor overwritten, and a path with no
// cache file does not gain one.
TEST_F(Content, GetTextNeverTouchesCache) {
    auto c = ContentClient::new_client(dir_);
    ASSERT_TRUE(lib::write_file_atomic(c.cache_file(ARMAS), "cache"));
    auto a = c.get_text(ARMAS);
    ASSERT_TRUE(a) << a.error();
    EXPECT_NE(texto(*a), "cache");
    EXPECT_EQ(lib::read_file(c.cache_file(ARMAS)), "cache");
    auto outro = "/static/dominios_dados.json";
    ASSERT_TRUE(c.get_text(outro));
    EXPECT_FALSE(fs::exists(c.cache_file(outro)));
    srv_->regra({.caminho = outro, .status = 404});
    auto e = c.get_text(outro);
    ASSERT_FALSE(e);
    // Unlike `get`, `get_text` does not put the path in front of its error.
    EXPECT_FALSE(e.error().starts_with(outro)) << e.error();
}

TEST_F(Content, StubAnswersFromMapAndClipQueries) {
    auto antes = content::fetch_count.load();
    auto c = ContentClient::new_stub({{"/a.json", Bytes{'x'}}});
    EXPECT_EQ(texto(*c.get("/a.json")), "x");
    EXPECT_EQ(c.get("/b.json").error(), "/b.json (stub)");
    EXPECT_EQ(c.get_asset("tex", {{"path", "p"}}).error(), "tex (stub)");
    // The stub builds an answer for `anims` from the first `match` alone: "idle,,run" is split at
    // the commas, the empty piece is dropped, and the second `match`, "outro", is ignored.
    auto a = c.get_asset("anims", {{"match", "idle,,run"}, {"file", "chars/x"}, {"match", "outro"}});
    ASSERT_TRUE(a);
    EXPECT_EQ(texto(*a), R"([{"name":"idle","tracks":[]},{"name":"run","tracks":[]}])");
    EXPECT_EQ(texto(*c.get_asset("anims", {})), "[]");
    // Entries have the form file|match whatever the order of the pairs, with absent values left
    // empty. The failed `tex` request is not logged.
    EXPECT_EQ(c.request_log(), (std::vector<std::string>{"chars/x|idle,,run", "|"}));
    EXPECT_EQ(content::fetch_count.load(), antes);
    EXPECT_TRUE(srv_->pedidos().empty());
}

TEST(ContentAddress, FormEncoding) {
    EXPECT_EQ(content::form_encode("aZ09*-._"), "aZ09*-._");
    // A space becomes a plus, and other characters outside the plain set are escaped byte by byte
    // in upper-case hex, so the two UTF-8 bytes of "é" give %C3%A9. The tilde is escaped too.
    EXPECT_EQ(content::form_encode("a b~/\xc3\xa9"), "a+b%7E%2F%C3%A9");
    EXPECT_EQ(content::form_encode("=&+%"), "%3D%26%2B%25");
}

// Pairs are sorted by key and then by value, so k=b, k=a, k=ab becomes k=a&k=ab&k=b. `v=1` is
// added even beside a caller's own `v`, and `cv` and `mv` are added for certain endpoints, paths
// and stage names. A change in any of these rules changes the hash, and with it the address and
// the cache name.
TEST(ContentAddress, CanonicalQueryTable) {
    struct Caso {
        std::string endpoint;
        Pairs pares;
        std::string consulta;
    };
    for (const auto& c : std::vector<Caso>{
             {"stagecfg", {}, "v=1"},
             {"mesh", {{"path", "b"}, {"cv", "3"}}, "cv=3&path=b&v=1"},
             {"mesh", {{"cv", "3"}, {"path", "b"}}, "cv=3&path=b&v=1"},
             {"anims", {{"k", "b"}, {"k", "a"}, {"k", "ab"}}, "k=a&k=ab&k=b&v=1"},
             {"stage", {{"v", "2"}}, "v=1&v=2"},
             {"stage", {{"name", "Big ShowRoom"}}, "mv=sr10&name=Big+ShowRoom&v=1"},
             {"stage", {{"name", "library"}, {"x", "DUZOD"}}, "mv=wyn1&name=library&v=1&x=DUZOD"},
             {"stage", {{"name", "old library"}}, "mv=nk5&name=old+library&v=1"},
             {"tex", {{"path", "textures/maps/duzod/floor.png"}}, "cv=2&mv=wyn1&path=textures%2Fmaps%2Fduzod%2Ffloor.png&v=1"},
             {"tex", {{"path", "textures/skins/ouro/ak47.png"}, {"s", "512"}}, "cv=2&path=textures%2Fskins%2Fouro%2Fak47.png&s=512&v=1"},
             {"mesh", {{"path", "textures/skins/ouro/ak47.png"}}, "path=textures%2Fskins%2Fouro%2Fak47.png&v=1"},
             {"tex", {{"s", "1"}, {"path", "x/y z.png"}}, "path=x%2Fy+z.png&s=1&v=1"},
         }) {
        EXPECT_EQ(content::asset_query(c.endpoint, c.pares), c.consulta) << c.endpoint;
        // The hash is the service's own recomputation over the same text.
        auto url = content::asset_url(c.endpoint, c.pares);
        // The trailing `&f=2` is part of the address but not of the hashed text, which ends with
        // the canonical query.
        EXPECT_EQ(url, fmt::format("https://{}/a/{}/{}?{}&f=2", dominios::active_domain(), c.endpoint,
                                   servico::hash_asset(c.endpoint + "?" + c.consulta), c.consulta));
    }
}

TEST(ContentAddress, HashOverUtf16Units) {
    // FNV-1a 32 over "stagecfg?v=1" from the standard basis, by hand.
    std::uint32_t h = 0x811C9DC5u;
    // The unsigned 32-bit product wraps around, as FNV-1a requires. For ASCII text one byte equals
    // one UTF-16 unit, so a loop over the bytes is enough here.
    for (char ch : std::string("stagecfg?v=1")) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    EXPECT_EQ(content::asset_hash("stagecfg?v=1").substr(0, 8), fmt::format("{:08x}", h));
    // A character outside the basic plane gives two units; "é" one unit of 0xE9, not two bytes.
    std::uint32_t e = 0x811C9DC5u;
    // Three units are folded in: the surrogate pair D83D DE00 and then E9. Hashing the UTF-8 text
    // would fold in six bytes and give another value.
    for (std::uint32_t u : {0xD83Du, 0xDE00u, 0xE9u}) e = (e ^ u) * 16777619u;
    EXPECT_EQ(content::asset_hash("\xf0\x9f\x98\x80\xc3\xa9").substr(0, 8), fmt::format("{:08x}", e));
    // The hash has two halves of eight hex digits; the second must not simply repeat the first.
    EXPECT_NE(content::asset_hash("a").substr(0, 8), content::asset_hash("a").substr(8));
}

TEST_F(Content, AssetDownloadCacheAndManifest) {
    auto manifesto = dir_ / "manifest.tsv";
    fs::create_directories(dir_);
    lib::env::set("KV_MANIFEST", manifesto.string());
    auto c = ContentClient::new_client(dir_ / "cache");
    auto antes = content::fetch_count.load();
    auto a = c.get_asset("skinned", pacote::MODELO_SOLDADO);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(texto(*a), lib::read_file(fs::path(TARVIX_PACOTE_DIR) / pacote::caminho_asset("skinned", pacote::MODELO_SOLDADO)));
    // Reversed pairs sort to the same query, hence the same hash and cache file, so the second
    // call needs no request.
    Pairs ao_contrario(pacote::MODELO_SOLDADO.rbegin(), pacote::MODELO_SOLDADO.rend());
    auto b = c.get_asset("skinned", ao_contrario);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(srv_->contar("/a/skinned/"), 1u);
    // The counter follows `get_asset` calls and not requests: it rises by 2 here although the
    // service was asked once.
    EXPECT_EQ(content::fetch_count.load() - antes, 2u);
    auto url = content::asset_url("skinned", pacote::MODELO_SOLDADO);
    // The hash is the 16 digits after the last slash. The search from the end works because
    // slashes inside the query are escaped as %2F.
    auto hash = url.substr(url.rfind('/') + 1, 16);
    EXPECT_TRUE(fs::exists(dir_ / "cache" / ("skinned_" + hash)));
    auto linha = fmt::format("skinned\t{}\t{}\n", hash, a->size());
    // The manifest gains one line per call, the one answered from the cache included, hence the
    // same line twice.
    EXPECT_EQ(lib::read_file(manifesto), linha + linha);

    // A cached model container found cut short is dropped and fetched again.
    ASSERT_TRUE(lib::write_file_atomic(dir_ / "cache" / ("skinned_" + hash), texto(*a).substr(0, 30)));
    ASSERT_TRUE(c.get_asset("skinned", pacote::MODELO_SOLDADO));
    EXPECT_EQ(srv_->contar("/a/skinned/"), 2u);
    EXPECT_EQ(lib::read_file(dir_ / "cache" / ("skinned_" + hash)), texto(*a));

    // Pack files named by the hash when the query is too long for a file name.
    auto longa = c.get_asset("tex", pacote::TEXTURA_LONGA);
    ASSERT_TRUE(longa) << longa.error();
    EXPECT_EQ(texto(*longa), "textura longa");
    auto cfg = c.get_asset("stagecfg", {});
    ASSERT_TRUE(cfg) << cfg.error();

    // A non-ASCII endpoint: the service accepts the hash (404: no such asset, not 400).
    auto e = c.get_asset("\xc3\xa9\xf0\x9f\x98\x80", {{"path", "x"}});
    ASSERT_FALSE(e);
    ASSERT_FALSE(srv_->pedidos().empty());
    EXPECT_EQ(srv_->pedidos().back().status, 404);
}

// A 404 leaves a marker file named after the endpoint and hash. The second call is answered from
// it, with "(cache)" added to the error and no new request.
TEST_F(Content, NotFoundMarkerIsPermanent) {
    auto c = ContentClient::new_client(dir_);
    // The quotes inside the value check that the error text prints the pairs with escapes.
    Pairs p{{"path", "nada.png"}, {"s", "\"q\""}};
    auto antes = content::fetch_count.load();
    auto e = c.get_asset("tex", p);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), R"(tex [("path", "nada.png"), ("s", "\"q\"")]: 404)");
    auto url = content::asset_url("tex", p);
    EXPECT_TRUE(fs::exists(dir_ / ("tex_" + url.substr(url.rfind('/') + 1, 16) + ".404")));
    auto again = c.get_asset("tex", p);
    EXPECT_EQ(again.error(), R"(tex [("path", "nada.png"), ("s", "\"q\"")]: 404 (cache))");
    EXPECT_EQ(srv_->contar("/a/tex/"), 1u);
    EXPECT_EQ(content::fetch_count.load() - antes, 2u);
}

// Three ways to fail: a pack model that is itself cut short though served whole, a body broken off
// in transit, and an error status. In each the client gives up after three requests and reports
// the cause.
TEST_F(Content, ThreeAttemptsOnFaults) {
    struct Caso {
        Pairs pares;
        servico::Regra regra;
        std::string fim;
    };
    auto cortado = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / pacote::caminho_asset("skinned", pacote::MODELO_CORTADO));
    ASSERT_TRUE(cortado);
    for (const auto& caso : std::vector<Caso>{
             {pacote::MODELO_CORTADO, {}, fmt::format("cortado ({} bytes)", cortado->size())},
             {pacote::MODELO_SOLDADO, {.caminho = "/a/skinned/*", .cortar = true}, "leitura: "},
             {pacote::MODELO_SOLDADO, {.caminho = "/a/skinned/*", .status = 500}, "HTTP status 500"},
         }) {
        SCOPED_TRACE(caso.fim);
        srv_->limpar_regras();
        srv_->limpar_pedidos();
        srv_->regra(caso.regra);
        // The request list has just been cleared, so the name is the length of `fim` alone. It
        // differs between the cases (9 for "leitura: ", 15 for "HTTP status 500"), so none sees
        // another's directory.
        auto c = ContentClient::new_client(dir_ / std::to_string(srv_->pedidos().size() + caso.fim.size()));
        auto antes = content::fetch_count.load();
        auto e = c.get_asset("skinned", caso.pares);
        ASSERT_FALSE(e);
        EXPECT_NE(e.error().find(": " + caso.fim), std::string::npos) << e.error();
        EXPECT_EQ(srv_->contar("/a/skinned/"), 3u);
        // Three attempts still count as one fetch, since the retries happen inside a single call.
        EXPECT_EQ(content::fetch_count.load() - antes, 1u);
        // Nothing was cached.
        for (auto& f : fs::directory_iterator(c.cache_dir())) ADD_FAILURE() << f.path();
    }
}

TEST_F(Content, AgentBoundsTheBody) {
    // The rule pushes the body past 5000 bytes, which is over the first agent's 4096 and well
    // under the second's 1 MiB.
    srv_->regra({.caminho = ARMAS, .excesso = 5000});
    web::Agente curto(web::Opcoes{.limite_corpo = 4096});
    auto r = curto.get("https://kv2.tarvix.test" + ARMAS);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.excedeu);
    web::Agente largo(web::Opcoes{.limite_corpo = 1 << 20});
    auto ok = largo.get("https://kv2.tarvix.test" + ARMAS);
    ASSERT_TRUE(ok.ok) << ok.erro;
    EXPECT_GT(ok.corpo.size(), 5000u);
    // The same agent reuses its connection.
    ASSERT_TRUE(largo.get("https://kv2.tarvix.test" + ARMAS).ok);
}

// An answer over the body limit is dropped with a line naming it: the catalogue loaders
// that get the failure fall back to their defaults without a word of their own.
TEST_F(Content, AnswerOverTheBodyLimitIsLogged) {
    const apoio::LogTemp log;
    srv_->regra({.caminho = ARMAS, .excesso = 5000});
    auto c = ContentClient::new_client(dir_, 4096);
    EXPECT_FALSE(weapon::fetch_catalog(c));
    EXPECT_FALSE(c.get_text(ARMAS));
    const std::string linha = "conteudo: https://kv1.tarvix.test" + ARMAS + ": corpo maior que 4096 bytes; resposta descartada";
    // One line for the catalogue loader and one for `get_text`: both go through the same client
    // and ask for the same path.
    EXPECT_EQ(log.linhas("conteudo: "), (std::vector<std::string>{linha, linha}));
    EXPECT_FALSE(fs::exists(c.cache_file(ARMAS)));
    // Within the limit nothing is said.
    auto largo = ContentClient::new_client(dir_, 1 << 20);
    ASSERT_TRUE(largo.get(ARMAS));
    // The rule is still in force, so the same large body is now accepted and the count stays at
    // the two earlier lines.
    EXPECT_EQ(log.linhas("conteudo: ").size(), 2u);
}

// Four clients share nothing but the directory, so their first asset calls may all miss and write
// the same cache file at the same time.
TEST_F(Content, ConcurrentWritersNeverTearTheCache) {
    std::vector<std::thread> fios;
    for (int i = 0; i < 4; ++i)
        fios.emplace_back([&] {
            auto c = ContentClient::new_client(dir_);
            // Results are discarded inside the threads; the check comes after the joins, when a
            // new client must get exactly the bytes of the pack file.
            for (int k = 0; k < 3; ++k) (void)c.get_text(ARMAS), (void)c.get_asset("skinned", pacote::MODELO_SOLDADO);
        });
    for (auto& f : fios) f.join();
    auto c = ContentClient::new_client(dir_);
    auto a = c.get_asset("skinned", pacote::MODELO_SOLDADO);
    ASSERT_TRUE(a);
    EXPECT_EQ(texto(*a), lib::read_file(fs::path(TARVIX_PACOTE_DIR) / pacote::caminho_asset("skinned", pacote::MODELO_SOLDADO)));
}

}  // namespace
