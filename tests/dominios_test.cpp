/*
 * Tests how the client finds a working site domain: a signed list is verified, stored on disk, and
 * probed to choose the active domain that links and the update address are built on. The module
 * under test keeps its state per process, so each case writes lista.json into its own folder and
 * calls load before it looks at anything. The refresh cases then put rules on a local HTTPS
 * service, run refresh under a scaled clock, and compare the returned domain, the state in memory
 * and ativo.txt. The last case runs that service as a separate program and talks to it as a client
 * would.
 */
#include "rede/dominios.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include "nucleo/lib.hpp"
#include "rede/web.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"

// posix_spawn takes the child's environment explicitly, and POSIX leaves it to the program to
// declare this variable.
extern char** environ;
namespace fs = std::filesystem;
using dominios::DomainConfig;

namespace {

const std::string KV1 = "kv1.tarvix.test", KV2 = "kv2.tarvix.test", KV3 = "kv3.tarvix.test";
const std::string LISTA = "/static/dominios.json";

// Gives each test an empty data folder and the public key matching the service's signatures. The
// service belongs to the suite, so rules set on it are a matter for the test that sets them, while
// files never pass from one test to the next.
class Dominios : public teste::ServicoDaSuite {
protected:
    static void TearDownTestSuite() {
        // Probes still running after a refresh end within their own limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        ServicoDaSuite::TearDownTestSuite();
    }
    void SetUp() override {
        ServicoDaSuite::SetUp();
        static int n = 0;
        // The process id keeps apart test processes running at the same time, and the counter
        // keeps apart the tests of one process. Removing the folder first clears what an earlier
        // process with the same id may have left.
        dir_ = fs::temp_directory_path() / fmt::format("tarvix_dominios_{}_{}", ::getpid(), n++);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        chave_ = *dominios::parse_public_key(srv_->chave_publica_hex());
    }
    void TearDown() override {
        // Undoes the scaled clock that Refresh::SetUp installs. Refresh has no TearDown of its
        // own, so this is the one place where it is taken away.
        lib::set_relogio(nullptr);
        fs::remove_all(dir_);
    }
    // Wraps the list text as the string "data" beside its signature "sig". With ruim the signature
    // does not match, which lets a test refuse a document whose content is otherwise good.
    std::string doc(const std::string& dados, bool ruim = false) { return srv_->assinar_lista(dados, ruim); }

    fs::path dir_;
    dominios::PublicKey chave_{};
};

// Builds the unsigned text of a list. It still has to go through doc, or through a rule's
// lista_dados, before a client can verify it.
std::string dados(std::uint64_t v, std::vector<std::string> d, std::vector<std::string> m = {}) {
    lib::Json j = lib::Json::object();
    j["d"] = d;
    j["v"] = v;
    j["m"] = m;
    return lib::json_dump(j);
}

std::string troca(std::string s, std::size_t pos, char c) {
    s[pos] = c;
    return s;
}

// ---- Verification --------------------------------------------------------------------

TEST_F(Dominios, VerifyTable) {
    // The two names sit on either side of the length limit: 96 letters and ".com" make 100
    // characters, which pass, and 97 make 101, which do not.
    const std::string h100 = std::string(96, 'a') + ".com", h101 = std::string(97, 'a') + ".com";
    struct Caso {
        std::string dados;
        bool aceita;
    };
    // A number inside "d" is skipped, so [5,"a.test"] passes and [5] fails for having no name
    // left. Each malformed name stands alone in its list, so those rows do not tell whether a good
    // name beside it would save the list. A malformed address in "m" refuses the whole list even
    // though its "d" is good. The version must be written as a positive integer: 3.0 is refused
    // like 0 and -1.
    for (const auto& c : std::vector<Caso>{
             {R"({"d":["a.test"],"v":1})", true},
             {R"({"d":["a.test"],"v":0})", false},
             {R"({"d":["a.test"],"v":3.0})", false},
             {R"({"d":["a.test"],"v":-1})", false},
             {R"({"d":["a.test"]})", false},
             {R"({"d":[5,"a.test"],"v":1})", true},
             {R"({"d":[5],"v":1})", false},
             {R"({"d":[],"v":1})", false},
             {R"({"d":"a.test","v":1})", false},
             {R"(["a.test"])", false},
             {R"({"d":[")" + h100 + R"("],"v":1})", true},
             {R"({"d":[")" + h101 + R"("],"v":1})", false},
             {R"({"d":["A.test"],"v":1})", false},
             {R"({"d":["-a.test"],"v":1})", false},
             {R"({"d":["a-.test"],"v":1})", false},
             {R"({"d":["a.test."],"v":1})", false},
             {R"({"d":[".a.test"],"v":1})", false},
             {R"({"d":["a..test"],"v":1})", false},
             {R"({"d":["a_b.test"],"v":1})", false},
             {R"({"d":["localhost"],"v":1})", false},
             {R"({"d":["a.test"],"v":1,"m":["https://x.test/l.json"]})", true},
             {R"({"d":["a.test"],"v":1,"m":["HTTPS://x.test/l.json"]})", false},
             {R"({"d":["a.test"],"v":1,"m":["http://x.test/l.json"]})", false},
         }) {
        // Every row is signed correctly, so a refusal here can come only from the content of the
        // list.
        EXPECT_EQ(dominios::verify_list(chave_, doc(c.dados)).has_value(), c.aceita) << c.dados;
    }
}

TEST_F(Dominios, FieldsRead) {
    // Optional fields of the wrong type do not refuse the list: the text "3" leaves min at 0, the
    // number 5 leaves apk at its default path, and the 1 in "m" is dropped while the address after
    // it stays.
    auto l = dominios::verify_list(chave_, doc(R"({"d":["a.test","b.test"],"v":7,"min":"3","apk":5,"m":[1,"https://m.test/x"]})"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->d, (std::vector<std::string>{"a.test", "b.test"}));
    EXPECT_EQ(l->v, 7u);
    EXPECT_EQ(l->min, 0u);
    EXPECT_EQ(l->apk, "/baixar/Tarvix.apk");
    EXPECT_EQ(l->m, (std::vector<std::string>{"https://m.test/x"}));
    // An apk that is present but empty is kept as empty; the default path stands in only for a
    // value that is not text. A fractional min counts as 0 and is not rounded.
    l = dominios::verify_list(chave_, doc(R"({"d":["a.test"],"v":1,"min":2.5,"apk":""})"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->min, 0u);
    EXPECT_EQ(l->apk, "");
    l = dominios::verify_list(chave_, doc(R"({"d":["a.test"],"v":1,"min":20261048})"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->min, 20261048u);
}

TEST_F(Dominios, DocumentAndSignatureTable) {
    const std::string d = R"({"d":["a.test"],"v":1})";
    const std::string bom = doc(d);
    auto j = *lib::parse_json(bom);
    const std::string sig = j["sig"].get<std::string>();
    // 88 characters ending in "==" are 22 groups of 4, so 66 bytes less 2 of padding: a signature
    // of 64 bytes. The positions cut and changed below depend on this size.
    ASSERT_EQ(sig.size(), 88u);
    ASSERT_TRUE(sig.ends_with("=="));
    auto com_sig = [&](const std::string& s) {
        lib::Json k = j;
        k["sig"] = s;
        return lib::json_dump(k);
    };
    const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The last data symbol with a spare bit set: same bytes to a lenient decoder.
    char ultimo = sig[85];
    // The 64th byte is spread over two symbols, so the one at index 85 carries 2 data bits and 4
    // spare bits that are zero. Flipping the lowest bit of its index touches only a spare one: "Q"
    // (16) becomes "R" (17).
    char sujo = alfabeto[alfabeto.find(ultimo) ^ 1];
    // The signature covers the exact text in "data", not its meaning. The same list indented
    // differently passes when signed anew and fails with the signature of the compact text.
    lib::Json reind = *lib::parse_json(d);
    struct Caso {
        std::string documento;
        bool aceita;
        const char* nome;
    };
    // The row cut to 84 characters is still well-formed Base64, of 63 bytes, so it checks the
    // signature's length and not the decoder. Blanks after the document are allowed, as JSON
    // permits them, but any other trailing text is not.
    for (const auto& c : std::vector<Caso>{
             {bom, true, "bom"},
             {bom + "  \n", true, "espaco no fim"},
             {bom + "x", false, "lixo no fim"},
             {com_sig(sig.substr(0, 86)), false, "sem ="},
             {com_sig(sig.substr(0, 40) + "\n" + sig.substr(40)), false, "quebra de linha"},
             {com_sig(troca(sig, 85, sujo)), false, "bits de sobra"},
             {com_sig(sig.substr(0, 84)), false, "assinatura curta"},
             {doc(d, true), false, "assinatura errada"},
             {doc(reind.dump(2)) , true, "reindentado assinado"},
             {lib::json_dump(lib::Json{{"data", reind.dump(2)}, {"sig", sig}}), false, "reindentado com a assinatura velha"},
             {lib::json_dump(lib::Json{{"data", *lib::parse_json(d)}, {"sig", sig}}), false, "data objeto"},
             {"[" + bom + "]", false, "array"},
             {lib::json_dump(lib::Json{{"data", d}}), false, "sem sig"},
         }) {
        EXPECT_EQ(dominios::verify_list(chave_, c.documento).has_value(), c.aceita) << c.nome;
    }
    // "data" holding the Base64 of the list: signed, but not a list.
    auto b64 = doc("eyJkIjpbImEudGVzdCJdLCJ2IjoxfQ==");
    EXPECT_FALSE(dominios::verify_list(chave_, b64));
    // Another key rejects it.
    auto outra = *dominios::parse_public_key(std::string(64, '1'));
    EXPECT_FALSE(dominios::verify_list(outra, bom));
}

TEST(DominiosBase64, StrictTable) {
    struct Caso {
        std::string b64;
        std::optional<std::string> bytes;
    };
    // Spare bits must be zero: in "QQ==" the second symbol is 16, binary 010000, whose low four
    // bits are clear, while "R" is 17 and leaves one set. "QUI=" and "QUJ=" differ in the same
    // way, with two spare bits. Padding is required, may stand only at the end, and the URL
    // alphabet's "-" is not accepted.
    for (const auto& c : std::vector<Caso>{
             {"", std::string()},
             {"QQ==", std::string("A")},
             {"QUI=", std::string("AB")},
             {"QUJD", std::string("ABC")},
             {"QR==", std::nullopt},
             {"QUJ=", std::nullopt},
             {"QQ", std::nullopt},
             {"QQ=", std::nullopt},
             {"Q===", std::nullopt},
             {"QQ==QQ==", std::nullopt},
             {"Q Q==", std::nullopt},
             {"QU-D", std::nullopt},
         }) {
        auto r = dominios::base64_strict(c.b64);
        ASSERT_EQ(r.has_value(), c.bytes.has_value()) << c.b64;
        if (r) {
            EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes) << c.b64;
        }
    }
}

TEST(DominiosChave, PublicKeyHexAndSetting) {
    // 4 + 56 + 4 digits make the 64 of a 32-byte key, with both letter cases mixed in. Of the two
    // refused below, the first is one digit short and the second has the right length but a
    // character that is not hexadecimal.
    auto k = dominios::parse_public_key("00ff" + std::string(56, 'A') + "0aF1");
    ASSERT_TRUE(k);
    EXPECT_EQ((*k)[0], 0x00);
    EXPECT_EQ((*k)[1], 0xff);
    EXPECT_EQ((*k)[31], 0xf1);
    EXPECT_FALSE(dominios::parse_public_key(std::string(63, '0')));
    EXPECT_FALSE(dominios::parse_public_key(std::string(63, '0') + "g"));
    // The setting takes precedence over the built-in key and is looked up on each call: once it is
    // unset, the next call gives the built-in key again. A cached key would fail the last check.
    lib::env::set("KV_CHAVE_LISTA", std::string(64, '2'));
    EXPECT_EQ(dominios::decode_public_key()[5], 0x22);
    lib::env::unset("KV_CHAVE_LISTA");
    EXPECT_EQ(dominios::decode_public_key(), dominios::parse_public_key(config::chave_lista));
}

// ---- State and files -----------------------------------------------------------------

TEST(DominiosEstado, BuiltInBeforeLoad) {
    // Each test runs in its own process under ctest: nothing was loaded yet.
    auto c = dominios::default_config();
    ASSERT_EQ(c.d.size(), 4u);
    EXPECT_EQ(c.v, 0u);
    EXPECT_EQ(c.apk, "/baixar/Tarvix.apk");
    // The checks above concern a constant configuration and hold at any time. Those below need a
    // process in which load has not run, which is not so when the whole program runs in one go.
    if (dominios::data_dir()) GTEST_SKIP() << "estado ja carregado neste processo";
    EXPECT_EQ(dominios::active_domain(), c.d[0]);
    EXPECT_EQ(dominios::site_url(), "https://" + c.d[0]);
    EXPECT_EQ(dominios::config(), c);
}

TEST_F(Dominios, LoadChoosesActiveDomain) {
    ASSERT_TRUE(lib::write_file_atomic(dir_ / "lista.json", dominios::serialize_config({.d = {KV1, KV2, "Kv3.Tarvix.test"}, .v = 7})));
    struct Caso {
        std::optional<std::string> ativo;
        std::string esperado;
    };
    // The stored choice is trimmed of blanks and line ends and then compared with the list letter
    // by letter, so the upper-case KV2 is not found although host names ignore case. Whatever is
    // not found, including bytes that are not UTF-8, gives the first domain of the list.
    for (const auto& c : std::vector<Caso>{{std::nullopt, KV1},
                                           {" \t" + KV2 + "\r\n", KV2},
                                           {"KV2.TARVIX.TEST", KV1},
                                           {"Kv3.Tarvix.test", "Kv3.Tarvix.test"},
                                           {"outro.test", KV1},
                                           {std::string("\xff\xfe"), KV1}}) {
        fs::remove(dir_ / "ativo.txt");
        if (c.ativo) {
            ASSERT_TRUE(lib::write_file_atomic(dir_ / "ativo.txt", *c.ativo));
        }
        dominios::load(dir_);
        EXPECT_EQ(dominios::active_domain(), c.esperado);
        EXPECT_EQ(dominios::config().v, 7u);
        EXPECT_EQ(dominios::config().d[2], "Kv3.Tarvix.test");   // stored lists are not validated again
    }
    // set_active does not check the name against the list. An unlisted one stays in use until a
    // refresh replaces it.
    dominios::set_active("nao.listado");
    EXPECT_EQ(dominios::active_domain(), "nao.listado");
    EXPECT_EQ(dominios::site_url(), "https://nao.listado");
}

TEST_F(Dominios, AcceptListStoresOnlyNewer) {
    ASSERT_TRUE(lib::write_file_atomic(dir_ / "lista.json", dominios::serialize_config({.d = {KV1}, .v = 7})));
    dominios::load(dir_);
    auto antes = lib::read_file(dir_ / "lista.json");
    // Version 7 is already stored, and an equal version does not count as newer. The refused list
    // must leave the file byte for byte as it was.
    EXPECT_FALSE(dominios::accept_list(chave_, dir_, doc(dados(7, {KV2}))));
    EXPECT_EQ(lib::read_file(dir_ / "lista.json"), antes);
    EXPECT_FALSE(dominios::accept_list(chave_, dir_, doc(dados(9, {KV2}), true)));
    EXPECT_TRUE(dominios::accept_list(chave_, dir_, doc(dados(8, {KV2}, {"https://espelho.tarvix.test/l"}))));
    // The whole text is compared, so the order of the keys and the defaults written for absent
    // fields are part of the stored format.
    EXPECT_EQ(lib::read_file(dir_ / "lista.json"),
              R"({"v":8,"min":0,"apk":"/baixar/Tarvix.apk","d":["kv2.tarvix.test"],"m":["https://espelho.tarvix.test/l"]})");
    EXPECT_EQ(dominios::config().d, std::vector<std::string>{KV2});
    EXPECT_EQ(dominios::active_domain(), KV1);  // the refresh deals with that

    // Another folder: written there, the state's list untouched.
    auto outra = dir_ / "outra";
    fs::create_directories(outra);
    // Version 3 is lower than the 8 held in memory and is still accepted, so the comparison is not
    // made with the state's list when another folder is given.
    EXPECT_TRUE(dominios::accept_list(chave_, outra, doc(dados(3, {KV3}))));
    EXPECT_EQ(dominios::read_cached_list(outra)->d, std::vector<std::string>{KV3});
    EXPECT_EQ(dominios::config().v, 8u);

    // A damaged stored list: load falls back to the built-in one, any version is newer.
    ASSERT_TRUE(lib::write_file_atomic(dir_ / "lista.json", "{nao json"));
    dominios::load(dir_);
    EXPECT_EQ(dominios::config(), dominios::default_config());
    EXPECT_TRUE(dominios::accept_list(chave_, dir_, doc(dados(1, {KV3}))));
    EXPECT_EQ(dominios::config().v, 1u);
    // A folder that cannot be written: false, state unchanged.
    EXPECT_FALSE(dominios::accept_list(chave_, dir_ / "nao" / "existe", doc(dados(5, {KV2}))));
    EXPECT_EQ(dominios::config().v, 1u);
}

// ---- Refresh -------------------------------------------------------------------------

class Refresh : public Dominios {
protected:
    // Time runs 1.5 times faster: the 3.5 s deadline is 2.3 s of real time, which leaves
    // room for TLS set-up on a busy machine. Sanitizer builds set up TLS many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr double FATOR = 0.5;
#else
    static constexpr double FATOR = 1.5;
#endif
    void SetUp() override {
        Dominios::SetUp();
        lib::set_relogio(std::make_shared<lib::RelogioEscalado>(FATOR));
    }
    // Puts a list in the test's folder and makes it the current state. An ativo.txt already there
    // is read by load too, so a test that loads repeatedly has to remove it first.
    void carregar(std::vector<std::string> d, std::vector<std::string> m = {}, std::uint64_t v = 1) {
        ASSERT_TRUE(lib::write_file_atomic(dir_ / "lista.json", dominios::serialize_config({.d = d, .v = v, .m = m})));
        dominios::load(dir_);
    }
    // Runs a refresh; gives the domain and the clock time it took, in seconds.
    std::pair<std::string, double> medir() {
        // Time is taken from the scaled clock, so the limits in the tests are in the same seconds
        // as the refresh's own deadlines, whatever FATOR is.
        auto rel = lib::relogio();
        auto t0 = rel->agora();
        auto r = dominios::refresh();
        return {r, std::chrono::duration<double>(rel->agora() - t0).count()};
    }
    std::optional<std::string> ativo_txt() { return lib::read_file(dir_ / "ativo.txt"); }
    // The service waits in real time, so a delay in clock seconds is converted: 1.2 s at a factor
    // of 1.5 is 800 ms, and at 0.5 it is 2400 ms.
    int real_ms(double s) { return static_cast<int>(s * 1000 / FATOR); }
};

TEST_F(Refresh, ActiveDomainWaitedForBeforeFasterSecond) {
    carregar({KV1, KV2});
    srv_->regra({.host = KV1, .caminho = LISTA, .atraso_ms = real_ms(1.2)});
    srv_->regra({.host = KV2, .caminho = LISTA, .atraso_ms = real_ms(0.1)});
    auto [d, t] = medir();
    EXPECT_EQ(d, KV1);
    // KV2's good answer is there after 0.1 s; taking at least 1.1 s shows that the refresh held it
    // back until the active domain had its say.
    EXPECT_GE(t, 1.1);
    EXPECT_EQ(ativo_txt(), KV1);
    EXPECT_EQ(dominios::active_domain(), KV1);
}

TEST_F(Refresh, RefusedOr404OrBadActiveGivesSecond) {
    struct Caso {
        servico::Regra regra;
        const char* nome;
    };
    for (const auto& c : std::vector<Caso>{
             {{.host = KV1, .caminho = LISTA, .atraso_ms = real_ms(0.1), .recusar = true}, "recusa"},
             {{.host = KV1, .caminho = LISTA, .status = 404}, "404"},
             {{.host = KV1, .caminho = LISTA, .assinatura_ruim = true}, "assinatura"},
             {{.host = KV1, .caminho = LISTA, .excesso = 20000}, "corpo grande"},
             {{.host = KV1, .caminho = LISTA, .versao_lista = 0}, "versao 0"},
         }) {
        SCOPED_TRACE(c.nome);
        srv_->limpar_regras();
        // The previous row ended with KV2 stored as the choice. Left in place, it would make KV2
        // the active domain from the start, and the failure of KV1 would no longer be what is
        // tested.
        fs::remove(dir_ / "ativo.txt");
        carregar({KV1, KV2});
        srv_->regra(c.regra);
        srv_->regra({.host = KV2, .caminho = LISTA, .atraso_ms = real_ms(0.5)});
        auto [d, t] = medir();
        EXPECT_EQ(d, KV2);
        EXPECT_LT(t, 3.0);   // a failed answer is not waited for until the deadline
        EXPECT_EQ(ativo_txt(), KV2);
        EXPECT_EQ(dominios::active_domain(), KV2);
    }
}

TEST_F(Refresh, SilentActiveFailsAtItsLimit) {
    carregar({KV1, KV2});
    srv_->regra({.host = KV1, .caminho = LISTA, .atraso_ms = real_ms(10)});
    srv_->regra({.host = KV2, .caminho = LISTA, .atraso_ms = real_ms(1)});
    auto [d, t] = medir();
    EXPECT_EQ(d, KV2);
    // KV2 answers after 1 s but is used only when KV1 runs out of time. The two bounds leave a
    // second on either side of the 3.5 s deadline.
    EXPECT_GE(t, 2.5);
    EXPECT_LT(t, 4.5);
}

TEST_F(Refresh, NothingVerifiedKeepsActive) {
    carregar({KV1, KV2});
    dominios::set_active(KV2);
    // A rule without a host applies to every domain, so here no answer verifies.
    srv_->regra({.caminho = LISTA, .assinatura_ruim = true});
    auto [d, t] = medir();
    EXPECT_EQ(d, KV2);
    // set_active changes memory only, and a refresh writes the file only for a domain that
    // verified, so after this failed one there is still no file.
    EXPECT_FALSE(ativo_txt());
    // An active domain that is no longer listed falls back to the first.
    dominios::set_active("fora.test");
    EXPECT_EQ(dominios::refresh(), KV1);
    EXPECT_EQ(dominios::active_domain(), KV1);
    EXPECT_FALSE(ativo_txt());
}

TEST_F(Refresh, ExtraAddressBringsNewerListAndSecondPass) {
    const std::string espelho = "https://espelho.tarvix.test" + LISTA;
    carregar({KV1, KV2}, {espelho}, 2);
    const std::string nova = dados(5, {KV3});
    srv_->regra({.host = KV1, .caminho = LISTA, .assinatura_ruim = true});
    srv_->regra({.host = KV2, .caminho = LISTA, .status = 500});
    srv_->regra({.host = "espelho.tarvix.test", .caminho = LISTA, .lista_dados = nova});
    srv_->regra({.host = KV3, .caminho = LISTA, .lista_dados = nova});
    auto [d, t] = medir();
    EXPECT_EQ(d, KV3);
    EXPECT_EQ(dominios::config().v, 5u);
    EXPECT_EQ(dominios::read_cached_list(dir_)->d, std::vector<std::string>{KV3});
    EXPECT_EQ(ativo_txt(), KV3);
    // The first pass asks KV1, KV2 and the extra address. The list of version 5 names only KV3 and
    // has no extra addresses, so the second pass adds a single request.
    EXPECT_EQ(srv_->contar(LISTA), 4u);
}

TEST_F(Refresh, ChosenDomainDroppedByItsOwnList) {
    carregar({KV1, KV2});
    const std::string nova = dados(9, {KV2});
    // Both domains serve the same list. KV1 answers correctly and would be chosen, but version 9,
    // which it brings, no longer names it, so the choice has to move to KV2.
    srv_->regra({.caminho = LISTA, .lista_dados = nova});
    auto [d, t] = medir();
    EXPECT_EQ(d, KV2);
    EXPECT_EQ(dominios::config().v, 9u);
    EXPECT_EQ(ativo_txt(), KV2);
}

TEST_F(Refresh, LateAnswerStoredWithoutChoice) {
    // No domain verifies; an extra address answers during the second wait: its newer list is
    // stored, and a second pass probes that list before falling back.
    const std::string espelho = "https://espelho.tarvix.test" + LISTA;
    carregar({KV1}, {espelho}, 1);
    srv_->regra({.host = KV1, .caminho = LISTA, .status = 404});
    srv_->regra({.host = "espelho.tarvix.test", .caminho = LISTA, .atraso_ms = real_ms(1.0),
                 .lista_dados = dados(6, {KV1})});
    auto [d, t] = medir();
    EXPECT_EQ(d, KV1);
    EXPECT_GE(t, 0.9);
    EXPECT_EQ(dominios::config().v, 6u);
    EXPECT_EQ(dominios::read_cached_list(dir_)->v, 6u);
    EXPECT_EQ(srv_->contar(LISTA), 3u);   // kv1 twice, the extra address once
    EXPECT_FALSE(ativo_txt());
}

// ---- Links, hosts and update gate ----------------------------------------------------

TEST(DominiosLinks, UrlHostTable) {
    struct Caso {
        std::string url;
        std::optional<std::string> host;
    };
    // The host comes back as written, with its case kept and its port removed. A backslash is
    // refused because browsers read it as a slash in such an address: they would open evil.test,
    // while a comparison of endings would see kv1.tarvix.test. User names, blanks, control
    // characters and bytes outside ASCII are refused as well.
    for (const auto& c : std::vector<Caso>{
             {"https://KV1.Tarvix.TEST:8443/x?y", "KV1.Tarvix.TEST"},
             {"https://kv1.tarvix.test", "kv1.tarvix.test"},
             {"https://kv1.tarvix.test#a", "kv1.tarvix.test"},
             {"https://kv1.tarvix.test?a=b:c", "kv1.tarvix.test"},
             {"HTTPS://kv1.tarvix.test/", std::nullopt},
             {"http://kv1.tarvix.test/", std::nullopt},
             {"https://u:p@kv1.tarvix.test/", std::nullopt},
             {"https://:443/", std::nullopt},
             {"https:///x", std::nullopt},
             {"https://evil.test\\.kv1.tarvix.test/", std::nullopt},
             {"https://evil.test .kv1.tarvix.test/", std::nullopt},
             {"https://evil.test\t.kv1.tarvix.test/", std::nullopt},
             {"https://evil.test\x7f.kv1.tarvix.test/", std::nullopt},
             {"https://evil.test\xc2\xa0.kv1.tarvix.test/", std::nullopt},
         }) {
        EXPECT_EQ(dominios::url_host(c.url), c.host) << c.url;
    }
}

TEST(DominiosLinks, FindHostTable) {
    const std::vector<std::string> d = {"kv1.tarvix.test", "tarvix.test"};
    // The result is the entry of the list, not the host asked about. A subdomain matches only
    // where the ending begins at a dot, so "b.tarvix.test" belongs to "tarvix.test" and
    // "xtarvix.test" does not.
    EXPECT_EQ(dominios::find_host("KV1.TARVIX.TEST", d), "kv1.tarvix.test");
    EXPECT_EQ(dominios::find_host("a.kv1.tarvix.test", d), "kv1.tarvix.test");
    EXPECT_EQ(dominios::find_host("b.tarvix.test", d), "tarvix.test");
    EXPECT_EQ(dominios::find_host("xtarvix.test", d), std::nullopt);
    EXPECT_EQ(dominios::find_host("tarvix.test.evil", d), std::nullopt);
    EXPECT_EQ(dominios::find_host("", d), std::nullopt);
}

TEST_F(Dominios, ResolveAdoptAndUpdateGate) {
    ASSERT_TRUE(lib::write_file_atomic(dir_ / "lista.json",
                                       dominios::serialize_config({.d = {KV1, KV2}, .v = 3, .min = 20261047})));
    dominios::load(dir_);
    EXPECT_TRUE(dominios::is_known_host("KV2.tarvix.test"));
    EXPECT_FALSE(dominios::is_known_host("xkv2.tarvix.test"));
    struct Caso {
        std::string link;
        std::string url;
    };
    // A full address on a listed host is returned untouched, port and case included. A path is put
    // on the active domain, with a slash added when it lacks one. Everything else, including an
    // address starting with two slashes, leads to the home page.
    for (const auto& c : std::vector<Caso>{
             {"https://kv2.tarvix.test/loja", "https://kv2.tarvix.test/loja"},
             {"https://a.KV2.tarvix.test:9/x", "https://a.KV2.tarvix.test:9/x"},
             {"/sala?id=3", "https://kv1.tarvix.test/sala?id=3"},
             {"/", "https://kv1.tarvix.test/"},
             {"perfil", "https://kv1.tarvix.test/perfil"},
             {"//evil.test/x", "https://kv1.tarvix.test/"},
             {"", "https://kv1.tarvix.test/"},
             {"https://u@kv2.tarvix.test/", "https://kv1.tarvix.test/"},
             {"https://evil.test/", "https://kv1.tarvix.test/"},
             {"https://evil.test\\.kv2.tarvix.test/", "https://kv1.tarvix.test/"},
             {"javascript:alert(1)", "https://kv1.tarvix.test/"},
         }) {
        EXPECT_EQ(dominios::resolve_link(c.link), c.url) << c.link;
    }
    // The minimum of 20261047 asks for no update and the 20261048 used below does, so the pair
    // sits around the client's own version and has to move with it.
    EXPECT_FALSE(dominios::update_url());
    EXPECT_FALSE(dominios::adopt_url_host("https://kv2.tarvix.testx/"));
    EXPECT_FALSE(dominios::adopt_url_host("https://u@kv2.tarvix.test/"));
    // What is adopted is the listed domain KV2, not the "lobby" subdomain of the address, and only
    // in memory: no ativo.txt is written.
    EXPECT_TRUE(dominios::adopt_url_host("https://lobby.KV2.tarvix.test/sala"));
    EXPECT_EQ(dominios::active_domain(), KV2);
    EXPECT_FALSE(fs::exists(dir_ / "ativo.txt"));

    struct Gate {
        std::string apk;
        std::string url;
    };
    // An apk that starts with a slash is appended to the active domain as it is, so even
    // "//evil.test/t.apk" remains a path on KV2. A full address is kept only when its host is
    // listed; the remaining forms give the home page.
    for (const auto& g : std::vector<Gate>{{"/baixar/Tarvix.apk", "https://kv2.tarvix.test/baixar/Tarvix.apk"},
                                           {"https://evil.test/t.apk", "https://kv2.tarvix.test/"},
                                           {"https://kv1.tarvix.test/t.apk", "https://kv1.tarvix.test/t.apk"},
                                           {"//evil.test/t.apk", "https://kv2.tarvix.test//evil.test/t.apk"},
                                           {"t.apk", "https://kv2.tarvix.test/"}}) {
        ASSERT_TRUE(lib::write_file_atomic(
            dir_ / "lista.json", dominios::serialize_config({.d = {KV1, KV2}, .v = 3, .min = 20261048, .apk = g.apk})));
        dominios::load(dir_);
        // This must follow load, which goes back to the first domain because the folder has no
        // ativo.txt.
        dominios::set_active(KV2);
        EXPECT_EQ(dominios::update_url(), g.url) << g.apk;
    }
}

}  // namespace

namespace {

// The service as its own program: a client given its three settings fetches the signed
// list from it and verifies it.
TEST(ServicoLocal, ProgramServesSignedList) {
    const std::string exe = std::string(TARVIX_BUILD_DIR) + "/servico_local";
    ASSERT_TRUE(fs::exists(exe));
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // The child's standard output becomes the pipe's write end, and the child drops the read end,
    // which only this process uses.
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    posix_spawn_file_actions_addclose(&acoes, tubo[0]);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &acoes, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(tubo[1]);
    // With this process's copy of the write end closed, a child that dies early ends the reading
    // below; otherwise fgets would wait forever.
    FILE* saida = ::fdopen(tubo[0], "r");
    char linha[512];
    for (int i = 0; i < 3 && std::fgets(linha, sizeof linha, saida); ++i) {
        std::string l(linha);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // Each line is NAME=value, split at the first "=" so that a value may contain others. The
        // settings go into this process's environment before the client is created.
        auto igual = l.find('=');
        if (igual != std::string::npos) lib::env::set(l.substr(0, igual), l.substr(igual + 1));
    }
    EXPECT_TRUE(lib::env::is_set("KV_CHAVE_LISTA"));
    web::Agente a;
    auto r = a.get("https://kv3.tarvix.test/static/dominios.json");
    EXPECT_TRUE(r.ok) << r.erro;
    auto l = dominios::verify_list(dominios::decode_public_key(), r.corpo);
    EXPECT_TRUE(l);
    if (l) {
        EXPECT_EQ(l->d, dominios::default_config().d);
    }
    // Without the extra root the same request fails the certificate check.
    lib::env::unset("KV_CA");
    web::Agente b;
    EXPECT_FALSE(b.get("https://kv3.tarvix.test/static/dominios.json").ok);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Closed only after the child has ended, so anything it prints while stopping does not hit a
    // closed pipe and kill it with SIGPIPE.
    std::fclose(saida);
    // SIGTERM left to its default action would count as death by signal, so an exit with 0 shows
    // that the program handles it and stops in order.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
