/*
 * Exercises the core library through its public calls: log, channel, worker pool, environment,
 * clocks, JSON, text, numbers and files, plus the address parser in the tls namespace. The open
 * log file, the environment overrides and the installed clock belong to the whole process, so a
 * test that changes one of them sets it up itself and must not count on what an earlier test left.
 * File tests each work in a folder of their own and read results back from disk. Death tests run
 * their block in a child process and judge it by its standard error and by the files it leaves.
 * Pool tests steer the workers with a gate and bounded polling, so their order does not rest on
 * fixed sleeps.
 */
#include "nucleo/lib.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "espera_teste.hpp"
#include "pasta_teste.hpp"

namespace fs = std::filesystem;

namespace {

// A file that cannot be read yields a marker text instead of throwing, so a comparison with ""
// also proves that the file exists.
std::string slurp(const fs::path& p) { return lib::read_file(p).value_or("<sem ficheiro>"); }

}  // namespace

// ---- log ----

TEST(Log, SecondFileTakesOverAndIsEmptiedFirst) {
    const teste::Pasta pasta("lib");
    const fs::path& dir = pasta.p;
    // Old content is planted first, so the later open has something to empty; value() throws and
    // fails the test if the write did not work.
    lib::write_file_atomic(dir / "b.log", "velho\n").value();
    lib::open_log_file(dir / "a.log");
    lib::log("um");
    lib::open_log_file(dir / "b.log");
    lib::log("dois");
    lib::log("tres\n");
    lib::log("");
    EXPECT_EQ(slurp(dir / "a.log"), "um\n");
    EXPECT_EQ(slurp(dir / "b.log"), "dois\ntres\\u{a}\n\n");

    // An unwritable path leaves the current file in use.
    lib::open_log_file(dir / "nao_existe" / "c.log");
    lib::log("quatro");
    EXPECT_EQ(slurp(dir / "b.log"), "dois\ntres\\u{a}\n\nquatro\n");
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    const teste::Pasta pasta("lib");
    const fs::path& dir = pasta.p;
    // Opening a fresh file here also moves the log away from whatever file an earlier test left in
    // use.
    lib::open_log_file(dir / "t.log");
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([t] {
            // Each line is 100 copies of the thread's own letter plus the newline, a fixed record
            // of 101 bytes. Two lines mixed together would show as a foreign letter or a misplaced
            // newline.
            for (int i = 0; i < 200; ++i) lib::log(std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& t : ts) t.join();
    std::string all = slurp(dir / "t.log");
    std::size_t lines = 0;
    // Steps from record to record: bytes 0 to 99 must equal the first one and byte 100 must be the
    // newline. Eight threads of 200 lines give the 1600 expected below.
    for (std::size_t p = 0; p < all.size(); p += 101, ++lines) {
        ASSERT_EQ(all[p + 100], '\n');
        ASSERT_EQ(all.substr(p, 100), std::string(100, all[p]));
    }
    EXPECT_EQ(lines, 1600u);
}

TEST(LogDeathTest, PanicLineReachesTheFileOnceAfterTwoOpens) {
    const teste::Pasta pasta("lib");
    const fs::path& dir = pasta.p;
    // The folder is created outside the block, so the files the child writes before dying can
    // still be read here.
    EXPECT_DEATH(
        {
            lib::open_log_file(dir / "a.log");
            lib::open_log_file(dir / "b.log");
            lib::fatal("sem contexto GL");
        },
        "PANIC sem contexto GL");
    std::string b = slurp(dir / "b.log");
    EXPECT_NE(b.find("PANIC sem contexto GL"), std::string::npos) << b;
    // Installed once: a second hook would log the line twice.
    EXPECT_EQ(b.find("PANIC", b.find("PANIC") + 1), std::string::npos) << b;
    // The panic goes only to the file opened last. The first one must exist and be empty, since a
    // missing file would read as the marker text.
    EXPECT_EQ(slurp(dir / "a.log"), "");
}

TEST(LogDeathTest, UncaughtExceptionAndCrashAreReported) {
    const teste::Pasta pasta("lib");
    const fs::path& dir = pasta.p;
    // An exception that leaves a thread's function ends in std::terminate, so join never returns
    // and the report has to come from the terminate path, with the exception's text.
    EXPECT_DEATH(
        {
            lib::open_log_file(dir / "x.log");
            std::thread([] { throw std::runtime_error("quebrou"); }).join();
        },
        "PANIC excecao nao tratada: quebrou");
    // SIGSEGV is signal 11 on Linux. The check after this one reads the file as well, because the
    // line must reach both standard error and the log from within a crash.
    EXPECT_DEATH(
        {
            lib::open_log_file(dir / "y.log");
            std::raise(SIGSEGV);
        },
        "PANIC sinal 11");
    EXPECT_NE(slurp(dir / "y.log").find("PANIC sinal 11"), std::string::npos);
}

// GoogleTest runs suites whose name ends in DeathTest before the others, so no log file has been
// opened in this process yet. Renaming the suite could let an earlier test's open file change the
// output.
TEST(LogDeathTest, WithoutLogFileOnlyTheStandardReport) {
    EXPECT_DEATH(lib::fatal("falhou"), "^fatal: falhou");
}

// ---- channel ----

TEST(Canal, ClosesWhenTheLastSenderGoes) {
    // The channel counts as closed when no sender is left and the queue is empty; both halves are
    // checked below.
    lib::Canal<int> c;
    EXPECT_TRUE(c.fechado());  // nobody can send yet
    {
        auto a = c.sender();
        // A copy is a sender in its own right. Overwriting b with an empty Sender gives up only
        // its share, and a still keeps the channel open.
        auto b = a;
        EXPECT_TRUE(a.send(1));
        b = lib::Canal<int>::Sender{};
        EXPECT_FALSE(c.fechado());
    }
    EXPECT_FALSE(c.fechado());  // a value is still queued
    // Values sent before the last sender went away are still delivered; only after this one does
    // the channel report itself closed.
    EXPECT_EQ(c.recv(), 1);
    EXPECT_TRUE(c.fechado());
    EXPECT_EQ(c.recv(), std::nullopt);  // does not block once closed
}

TEST(Canal, ManyProducersDeliverEverythingThenClose) {
    lib::Canal<int> c;
    std::vector<std::thread> ts;
    for (int t = 0; t < 6; ++t)
        ts.emplace_back([tx = c.sender(), t] {
            for (int i = 0; i < 1000; ++i) tx.send(t * 1000 + i);
        });
    long long sum = 0;
    int n = 0;
    // Ends on the empty result, which recv gives once all six closures are destroyed and the queue
    // is drained.
    while (auto v = c.recv()) {
        sum += *v;
        ++n;
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(n, 6000);
    // The values t * 1000 + i cover 0 to 5999 once each, so count and sum together expose a lost
    // or repeated value: 6000 * 5999 / 2 = 17997000.
    EXPECT_EQ(sum, 6000LL * 5999 / 2);
}

TEST(Canal, SendAfterReceiverIsGoneFailsQuietly) {
    // Declared outside the block so that it outlives the channel; a sender must stay usable, and
    // merely report failure, after its receiver is destroyed.
    std::optional<lib::Canal<std::string>::Sender> tx;
    {
        lib::Canal<std::string> c;
        tx = c.sender();
        EXPECT_TRUE(tx->aberto());
    }
    EXPECT_FALSE(tx->aberto());
    EXPECT_FALSE(tx->send("perdido"));
}

TEST(Canal, TimedReceiveWaitsThenGivesTheValue) {
    lib::Canal<int> c;
    auto tx = c.sender();
    // An empty result from a timed receive can mean either a timeout or a closed channel;
    // fechado() tells them apart, here with tx still alive.
    EXPECT_EQ(c.recv_for(std::chrono::milliseconds(5)), std::nullopt);
    EXPECT_FALSE(c.fechado());
    std::thread t([tx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tx.send(7);
    });
    // The value is due after about 20 ms; the five seconds are only slack for a slow machine.
    EXPECT_EQ(c.recv_for(std::chrono::seconds(5)), 7);
    t.join();
    EXPECT_EQ(c.try_recv(), std::nullopt);
}

TEST(Canal, AReplacedReceiverClosesLikeADroppedOne) {
    lib::Canal<std::string> c;
    auto tx = c.sender();
    tx.send("velho");
    // The old sender stays tied to the replaced queue, so it sees a closed receiver, and the
    // queued "velho" does not carry over into the new channel.
    c = lib::Canal<std::string>{};
    EXPECT_FALSE(tx.aberto());
    EXPECT_FALSE(tx.send("perdido"));
    EXPECT_EQ(c.try_recv(), std::nullopt);
}

// ---- worker pool ----

TEST(Oficina, ManyJobsRunOnceEachOnNoMoreThreadsThanTheBound) {
    constexpr int kJobs = 300;
    // Three threads and room for all 300 jobs to wait, so no submission is refused however slowly
    // the workers start.
    lib::Oficina pool(3, kJobs);
    lib::Canal<int> feitos;
    std::atomic<int> rodando{0}, pico{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    for (int i = 0; i < kJobs; ++i)
        ASSERT_TRUE(pool.enviar([&, i, tx = feitos.sender()] {
            const int agora = ++rodando;
            // Raises the recorded peak without a lock. A failed exchange reloads p with the
            // current peak, and the loop stops once that is at least agora: with agora 2 and a
            // peak already raised to 3, nothing is written.
            for (int p = pico.load(); agora > p && !pico.compare_exchange_weak(p, agora);) {
            }
            {
                std::lock_guard g(m);
                threads.insert(std::this_thread::get_id());
            }
            // Gives other workers a chance to run while this job is still counted, so that overlap
            // shows up in the peak.
            std::this_thread::yield();
            --rodando;
            tx.send(i);
        }));
    std::vector<int> vezes(kJobs, 0);
    for (int n = 0; n < kJobs; ++n) {
        // The time limit turns a lost job into a failed test instead of a hang.
        auto i = feitos.recv_for(std::chrono::seconds(30));
        ASSERT_TRUE(i);
        ++vezes[*i];
    }
    // Receiving 300 results is not enough, since one job run twice could hide one never run; each
    // index must have been seen exactly once.
    EXPECT_EQ(std::count(vezes.begin(), vezes.end(), 1), kJobs);
    EXPECT_LE(pico.load(), 3);
    std::lock_guard g(m);
    EXPECT_LE(threads.size(), 3u);
}

TEST(Oficina, AFullQueueRefusesAndTakesJobsAgainOnceItDrains) {
    // One thread and room for two waiting jobs. A running job does not count as waiting, so three
    // jobs can be held in all.
    lib::Oficina pool(1, 2);
    teste::Portao portao;
    std::atomic<int> rodou{0};
    // Blocks the only worker at the gate, so the jobs submitted next have to stay in the queue.
    ASSERT_TRUE(pool.enviar([&] { portao.esperar(); }));
    ASSERT_TRUE(teste::esperar_ate([&] { return pool.em_espera() == 0; }));   // the worker holds it
    EXPECT_TRUE(pool.enviar([&] { ++rodou; }));
    EXPECT_TRUE(pool.enviar([&] { ++rodou; }));
    // If the refused job ran after all, its 100 would push the counter past the exact values
    // awaited below.
    EXPECT_FALSE(pool.enviar([&] { rodou += 100; }));
    EXPECT_EQ(pool.em_espera(), 2u);
    portao.abrir();
    ASSERT_TRUE(teste::esperar_ate([&] { return rodou == 2; }));
    EXPECT_TRUE(pool.enviar([&] { ++rodou; }));
    EXPECT_TRUE(teste::esperar_ate([&] { return rodou == 3; }));
}

TEST(Oficina, DroppingThePoolDropsWaitingJobsAndEndsItsThreads) {
    // The pools of the tests before end their threads on their own, shortly.
    ASSERT_TRUE(teste::esperar_ate([] { return lib::oficina_threads_vivas() == 0; }));
    const std::size_t antes = 0;
    teste::Portao portao;
    std::atomic<int> rodou{0};
    lib::Canal<int> canal;
    {
        lib::Oficina pool(2, 10);
        EXPECT_EQ(lib::oficina_threads_vivas(), antes + 2);
        // Two blocked jobs occupy both threads; once the queue reads empty, whatever is submitted
        // next can only wait.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.enviar([&] { portao.esperar(); }));
        ASSERT_TRUE(teste::esperar_ate([&] { return pool.em_espera() == 0; }));
        // Each waiting job owns a sender, which makes the channel a witness: it closes only when
        // the jobs themselves have been destroyed.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.enviar([&, tx = canal.sender()] { ++rodou; }));
        EXPECT_FALSE(canal.fechado());
    }
    EXPECT_TRUE(canal.fechado());   // the waiting jobs, and the senders they held, are gone
    // The gate opens only after the pool is gone. The destructor therefore must not wait for
    // running jobs, or this test would deadlock.
    portao.abrir();
    EXPECT_TRUE(teste::esperar_ate([&] { return lib::oficina_threads_vivas() == antes; }));
    // The five waiting jobs were discarded, not run on the way out.
    EXPECT_EQ(rodou, 0);
}

// ---- environment ----

TEST(Env, OverridesWinOverTheProcessAndReachSnapshots) {
    ::setenv("KV_TESTE_ENV", "processo", 1);
    EXPECT_EQ(lib::env::get("KV_TESTE_ENV"), "processo");
    lib::env::set("KV_TESTE_ENV", "dentro");
    EXPECT_EQ(lib::env::get("KV_TESTE_ENV"), "dentro");
    // Unsetting hides the variable rather than dropping the override: the process still holds
    // "processo", yet the read gives nothing.
    lib::env::unset("KV_TESTE_ENV");
    EXPECT_EQ(lib::env::get("KV_TESTE_ENV"), std::nullopt);
    EXPECT_FALSE(lib::env::is_set("KV_TESTE_ENV"));
    // The value itself contains '=', so a reader of a snapshot entry has to split it at the first
    // one.
    lib::env::set("KV_OUTRA", "x=y");
    auto snap = lib::env::snapshot();
    EXPECT_EQ(std::count(snap.begin(), snap.end(), "KV_OUTRA=x=y"), 1);
    EXPECT_EQ(std::count_if(snap.begin(), snap.end(), [](auto& e) { return e.starts_with("KV_TESTE_ENV="); }), 0);
}

TEST(Env, InvalidUtf8ReadsAsUnsetButIsSet) {
    ::setenv("KV_TESTE_BYTES", "a\xff", 1);
    // An empty result from get does not prove the variable absent: bytes that are not UTF-8 read
    // as nothing, while is_set still sees them. The same holds for a value set through the
    // override.
    EXPECT_EQ(lib::env::get("KV_TESTE_BYTES"), std::nullopt);
    EXPECT_TRUE(lib::env::is_set("KV_TESTE_BYTES"));
    lib::env::set("KV_TESTE_BYTES", "b\xfe");
    EXPECT_EQ(lib::env::get("KV_TESTE_BYTES"), std::nullopt);
    EXPECT_TRUE(lib::env::is_set("KV_TESTE_BYTES"));
}

// ---- clocks ----

TEST(Relogio, FakeClockMovesOnlyWhenTold) {
    auto f = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(f);
    auto t0 = lib::relogio()->agora();
    auto w0 = lib::relogio()->parede();
    // Sleeping on the fake clock does not wait; it moves the steady and the wall time forward
    // together by the requested span.
    lib::relogio()->dormir(std::chrono::seconds(30));
    EXPECT_EQ(lib::relogio()->agora() - t0, std::chrono::seconds(30));
    EXPECT_EQ(lib::relogio()->parede() - w0, std::chrono::seconds(30));
    // A null clock puts the real one back. The clock is shared by the process, so leaving the fake
    // installed would freeze time for the tests that follow.
    lib::set_relogio(nullptr);
    EXPECT_EQ(lib::relogio(), lib::relogio_real());
}

TEST(Relogio, ScaledClockRunsFaster) {
    lib::RelogioEscalado r(100);
    auto t0 = r.agora();
    r.dormir(std::chrono::seconds(1));  // 10 ms of real time
    // A lower bound only, because a real sleep may overrun, and each extra real millisecond counts
    // as 100 here.
    EXPECT_GE(r.agora() - t0, std::chrono::seconds(1));
    EXPECT_EQ(r.real(std::chrono::seconds(1)), std::chrono::milliseconds(10));
}

// ---- JSON ----

TEST(Json, MissingOrMistypedMembersGiveTheDefault) {
    // The value of "big" is 2^64 - 1: it fits an unsigned 64-bit integer but no signed one, so the
    // signed readers must refuse it rather than wrap.
    auto j = lib::parse_json(R"({"s":"x","n":2.5,"i":-3,"u":7,"b":true,"big":18446744073709551615})").value();
    EXPECT_EQ(lib::json_str(j, "s"), "x");
    EXPECT_EQ(lib::json_str(j, "n", "d"), "d");
    EXPECT_EQ(lib::json_f64(j, "i"), -3);
    EXPECT_EQ(lib::json_f32(j, "s", 1.5f), 1.5f);
    EXPECT_EQ(lib::json_i64(j, "n", 9), 9);  // not integral
    EXPECT_EQ(lib::json_i64(j, "i"), -3);
    EXPECT_EQ(lib::json_i64(j, "big", 4), 4);  // out of range
    EXPECT_EQ(lib::json_int(j["big"]), std::nullopt);
    // Stored as unsigned but within the signed range, so it is accepted; the value decides, not
    // the stored type.
    EXPECT_EQ(lib::json_int(lib::Json(9223372036854775807ull)), INT64_MAX);
    EXPECT_EQ(lib::json_int(j["i"]), -3);
    EXPECT_EQ(lib::json_int(j["n"]), std::nullopt);
    EXPECT_EQ(lib::json_int(j["s"]), std::nullopt);
    // A negative number gives the default instead of wrapping to a huge unsigned value.
    EXPECT_EQ(lib::json_u64(j, "i", 5), 5u);
    EXPECT_EQ(lib::json_u64(j, "big"), UINT64_MAX);
    EXPECT_TRUE(lib::json_bool(j, "b"));
    EXPECT_FALSE(lib::json_bool(j, "u"));
    // A document that is not an object gives the default too, so callers need not check its type
    // first.
    EXPECT_EQ(lib::json_str(lib::Json::array({1}), "s", "d"), "d");
    EXPECT_FALSE(lib::parse_json("{\"a\":").has_value());
}

// Nesting deeper than the limit is refused before any document is built; brackets inside
// strings (escaped quotes included) do not count, and siblings do not add up.
// Objects keep their keys in the order received, a repeated key keeps its first place and
// takes its last value, in small objects and in large ones alike; an object of 200,000 keys
// parses (in time linear in its size: the benchmark measures it).
TEST(Json, ObjectsKeepOrderAndTheLastValueOfARepeatedKey) {
    for (int n : {3, 40, 200000}) {
        std::string t = "{";
        // Keys count down from kn to k1. For n = 3 the text holds k3, k2, k1 and then k1 and k2
        // again, which must give three members in the order k3, k2, k1 with the later values.
        for (int i = 0; i < n; ++i) t += fmt::format("\"k{}\":{},", n - i, i);
        t += "\"k1\":\"ultimo\",\"k2\":[{\"a\":1,\"a\":2}]}";
        auto j = lib::parse_json(t);
        ASSERT_TRUE(j) << n;
        ASSERT_EQ(j->size(), static_cast<std::size_t>(n)) << n;
        EXPECT_EQ(j->begin().key(), fmt::format("k{}", n));
        // Looks at the underlying storage to prove that the repeated k1 kept its place at the end
        // and that k2 was not moved behind it.
        EXPECT_EQ(j->get_ref<const lib::Json::object_t&>().back().first, "k1");
        EXPECT_EQ((*j)["k1"], "ultimo");
        EXPECT_EQ(lib::json_dump((*j)["k2"]), R"([{"a":2}])");
    }
    EXPECT_EQ(lib::json_dump(lib::parse_json(R"({"b":1,"a":{"y":[1,2.5,"x",null,true],"x":{}},"b":3})").value()),
              R"({"b":3,"a":{"y":[1,2.5,"x",null,true],"x":{}}})");
    // Trailing comma, missing colon, unclosed list, text after the document, a number too large
    // for a double, and empty input.
    for (const char* ruim : {"{\"a\":1,}", "{\"a\" 1}", "[1,2", "{\"a\":1}x", "1e999", ""})
        EXPECT_FALSE(lib::parse_json(ruim)) << ruim;
}

TEST(Json, NestingBeyondTheLimitIsRefused) {
    const std::size_t max = lib::JSON_PROFUNDIDADE_MAX;
    const auto listas = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    const auto objetos = [](std::size_t n) {
        std::string s;
        // Each level adds the five characters {"a": so the brace that opens level max + 1 sits at
        // offset 5 * max.
        for (std::size_t i = 0; i < n; ++i) s += "{\"a\":";
        return s + "1" + std::string(n, '}');
    };
    std::string irmaos = "[";
    // Every sibling reaches exactly the limit, the outer list being one level and the inner ones
    // max - 1. A counter that failed to go down on closing would refuse this text.
    for (int i = 0; i < 1000; ++i) irmaos += listas(max - 1) + ",";
    irmaos += "0]";
    // The reported position is the zero-based offset of the first bracket past the limit; for
    // plain lists that is max.
    const auto recusa = [&](std::size_t pos) {
        return fmt::format("JSON aninhado demais: mais de {} niveis na posicao {}", max, pos);
    };
    struct Caso {
        const char* nome;
        std::string texto;
        std::optional<std::string> erro;
    };
    // In the last case the string is one escaped backslash, so its closing quote is real and the
    // brackets after it count. The prefix takes six characters and its list is level one, so level
    // max + 1 opens at offset 6 + max - 1 = max + 5.
    for (const auto& c : std::vector<Caso>{
             {"listas no limite", listas(max), std::nullopt},
             {"listas alem", listas(max + 1), recusa(max)},
             {"objetos no limite", objetos(max), std::nullopt},
             {"objetos alem", objetos(max + 1), recusa(5 * max)},
             {"cem mil niveis", listas(100000), recusa(max)},
             {"irmaos nao somam", irmaos, std::nullopt},
             {"colchetes em texto", "[\"" + std::string(200, '[') + "\"]", std::nullopt},
             {"aspas escapadas no texto", "[\"\\\"" + std::string(200, '{') + "\"]", std::nullopt},
             {"barra escapada fecha o texto", "[\"\\\\\"," + listas(max) + "]", recusa(max + 5)},
         }) {
        SCOPED_TRACE(c.nome);
        auto j = lib::parse_json(c.texto);
        // The error text is read only when parsing failed; asking a successful result for its
        // error would be undefined.
        ASSERT_EQ(j.has_value(), !c.erro) << (j ? "" : j.error());
        if (c.erro) {
            EXPECT_EQ(j.error(), *c.erro);
        }
    }
}

// The refusal itself recurses nowhere: a million levels are refused on a 64 KiB stack.
TEST(Json, DeepTextIsRefusedOnASmallStack) {
    struct Ensaio {
        // Only opening brackets, so a parser that recursed once per level would run out of the
        // small stack long before the end.
        std::string texto = std::string(1000000, '[');
        bool recusado = false;
    } ensaio;
    // std::thread offers no way to choose the stack size, hence the direct use of pthreads.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, &attr,
                  [](void* p) -> void* {
                      auto* e = static_cast<Ensaio*>(p);
                      e->recusado = !lib::parse_json(e->texto).has_value();
                      return nullptr;
                  },
                  &ensaio),
              0);
    // The join must come before reading recusado: it waits for the thread and makes its write
    // visible here.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(ensaio.recusado);
}

// A line of the log stays one line whatever text it carries: control characters, DEL and
// the C1 controls (which a terminal may obey) are escaped, invalid UTF-8 made valid, and
// everything else kept byte for byte.
TEST(Log, ControlCharactersAreEscapedIntoOneLine) {
    // U+009B and U+0085 are C1 controls and are escaped, while U+00A0, just past that range, is
    // kept. A backslash already in the text is not doubled. The NUL case passes its length because
    // a plain C string would end at the zero byte.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"net: ola", "net: ola"},
             {"a\nPANIC x", "a\\u{a}PANIC x"},
             {"\r\t\x1b[2J\x7f", "\\u{d}\\u{9}\\u{1b}[2J\\u{7f}"},
             {"c1 \xc2\x9b\xc2\x85 fim", "c1 \\u{9b}\\u{85} fim"},
             {"a\xc2\xa0" "b \xc3\xa9 \\n", "a\xc2\xa0" "b \xc3\xa9 \\n"},
             {"ruim \xff\x9b", "ruim \xef\xbf\xbd\xef\xbf\xbd"},
             {std::string("nul\0x", 5), "nul\\u{0}x"},
         })
        EXPECT_EQ(lib::log_line(in), out) << lib::debug_str(in);
}

TEST(Json, DumpKeepsInsertionOrderCompactly) {
    lib::Json j;
    j["t"] = "hit";
    j["target"] = 3;
    j["dmg"] = 1.5;
    // Sorted keys would put dmg first; the output has to follow the order of assignment.
    EXPECT_EQ(lib::json_dump(j), R"({"t":"hit","target":3,"dmg":1.5})");
}

// ---- text ----

TEST(Texto, LossyDecodeReplacesEachMaximalBadPrefix) {
    struct Case { std::string in, out; };
    // U+FFFD, the replacement character, encoded in UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    // E2 82 is a correct start of a three-byte sequence, so it is replaced as one unit. ED cannot
    // be followed by A0, so ED fails alone and the two bytes after it are strays, giving three
    // replacements.
    for (const auto& c : std::vector<Case>{
             {"abc", "abc"},
             {"a\xff" "b", "a" + R + "b"},
             {"\xE2\x82", R},                // truncated 3-byte sequence: one replacement
             {"\xE2\x82" "A", R + "A"},
             {"\xED\xA0\x80", R + R + R},    // surrogate: each byte alone
             {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
             {"\xC0\xAF", R + R},            // overlong
         }) {
        EXPECT_EQ(lib::utf8_lossy(c.in), c.out) << c.in;
        // Text is valid exactly when the lossy decode leaves it unchanged.
        EXPECT_EQ(lib::is_utf8(c.in), c.in == c.out);
    }
}

TEST(Texto, TrimAndLowerFollowUnicode) {
    EXPECT_EQ(lib::trim("\u3000 \t x y\u00A0\n"), "x y");
    EXPECT_EQ(lib::trim("\u200Bx"), "\u200Bx");  // zero-width space is no White_Space
    EXPECT_EQ(lib::trim(" \n "), "");
    // Lowercasing can lengthen the text: İ becomes i plus a combining dot. A capital sigma at the
    // end of a word takes its final form.
    EXPECT_EQ(lib::to_lower("ÁGUA İ ΣΟΦΟΣ"), "água i̇ σοφος");
}

TEST(Texto, DebugForms) {
    EXPECT_EQ(lib::debug_opt(std::string("C:\\jogo\\x \"y\"")), R"(Some("C:\\jogo\\x \"y\""))");
    EXPECT_EQ(lib::debug_opt(std::nullopt), "None");
    EXPECT_EQ(lib::debug_str("a\nb\x01"), R"("a\nb\u{1}")");
    struct Case { float v; const char* text; const char* debug; };
    // Both forms use the shortest digits that read back as the same float. The text form never
    // uses an exponent, while the debug form does for very large and very small values and adds .0
    // to whole numbers.
    for (auto c : std::initializer_list<Case>{{1.0f, "1", "1.0"},
                                              {0.1f, "0.1", "0.1"},
                                              {-2.5f, "-2.5", "-2.5"},
                                              {1e20f, "100000000000000000000", "1e20"},
                                              {1.5e-7f, "0.00000015", "1.5e-7"},
                                              {0.0001f, "0.0001", "0.0001"},
                                              {123456.79f, "123456.79", "123456.79"},
                                              {-0.0f, "-0", "-0.0"}}) {
        EXPECT_EQ(lib::float_text(c.v), c.text);
        EXPECT_EQ(lib::float_debug(c.v), c.debug);
    }
    // A double keeps its own precision here; passing through float would lose the last digits.
    EXPECT_EQ(lib::float_text(0.30000000000000004), "0.30000000000000004");
}

// ---- numbers ----

TEST(Numeros, StrictDecimalReaders) {
    struct Case { const char* s; std::optional<std::uint32_t> u32; std::optional<std::int64_t> i64; };
    // One optional sign and then digits only, with no blanks or trailing text. The limits are
    // exact: 4294967296 is one too many for 32 bits, and INT64_MIN is accepted although its
    // magnitude does not fit a positive 64-bit integer.
    for (auto c : std::initializer_list<Case>{{"7", 7, 7},
                                              {"+7", 7, 7},
                                              {"-7", std::nullopt, -7},
                                              {"+", std::nullopt, std::nullopt},
                                              {"", std::nullopt, std::nullopt},
                                              {" 7", std::nullopt, std::nullopt},
                                              {"7x", std::nullopt, std::nullopt},
                                              {"4294967295", 4294967295u, 4294967295LL},
                                              {"4294967296", std::nullopt, 4294967296LL},
                                              {"-9223372036854775808", std::nullopt, INT64_MIN},
                                              {"9223372036854775808", std::nullopt, std::nullopt},
                                              {"+-1", std::nullopt, std::nullopt}}) {
        EXPECT_EQ(lib::parse_u32(c.s), c.u32) << c.s;
        EXPECT_EQ(lib::parse_i64(c.s), c.i64) << c.s;
    }
    EXPECT_EQ(lib::parse_u64("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(lib::parse_u64("18446744073709551616"), std::nullopt);
}

TEST(Numeros, ListIntegersSkipBlanksAndJunk) {
    // Each call removes what it has read from the front of s. Empty items, x and the number too
    // large for 64 bits are skipped without ending the list, and Unicode blanks such as U+3000 are
    // trimmed around an item.
    std::string_view s = " 10 ,20,, x ,\u3000800\t, +600,-2,99999999999999999999";
    std::vector<std::int64_t> got;
    while (auto v = lib::next_list_integer(s)) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<std::int64_t>{10, 20, 800, 600, -2}));
}

// ---- files ----

TEST(Ficheiros, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    const teste::Pasta pasta("lib");
    const fs::path& dir = pasta.p;
    auto p = dir / "estado.json";
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            // Four writers replace the same path over and over, each with a single letter, so a
            // mixed or partial file would be visible in the content.
            for (int i = 0; i < 50; ++i)
                ASSERT_TRUE(lib::write_file_atomic(p, std::string(4096, static_cast<char>('a' + t))).has_value());
        });
    for (auto& t : ts) t.join();
    auto s = slurp(p);
    // Must stop the test on failure, since s[0] below needs a non-empty text.
    ASSERT_EQ(s.size(), 4096u);
    EXPECT_EQ(s, std::string(4096, s[0]));
    // Exactly one entry in the folder: after 200 writes no temporary file remains beside the
    // target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    EXPECT_FALSE(lib::write_file_atomic(dir / "nao" / "x", "y").has_value());
    // A file over the limit is refused as a whole, not cut to the first 100 bytes.
    EXPECT_EQ(lib::read_file(p, 100), std::nullopt);  // over the limit
}

TEST(Ficheiros, OpenFileWritesAtOffsetsAndCountsWhatReachedTheDisk) {
    const teste::Pasta pasta("lib");
    const auto p = pasta.p / "x.bin";
    ASSERT_TRUE(lib::write_file_atomic(p, "velho e comprido"));
    {
        auto a = lib::Arquivo::criar(p);   // emptied
        ASSERT_TRUE(a) << a.error();
        const std::uint8_t dados[] = {'d', 'a', 'd', 'o', 's'}, cabecalho[] = {'C', 'A', 'B', '!'};
        // Writing at offset 4 leaves a gap of four bytes, which the header then fills.
        EXPECT_EQ(a->escrever_em(dados, 4), 5u);
        EXPECT_EQ(a->escrever_em(cabecalho, 0), 4u);   // a header rewritten in front
        // Writes at an offset do not move the position, so this plain write lands on byte 0 and
        // replaces the C, giving "+AB!dados".
        EXPECT_EQ(a->escrever("+"), 1u);                // the position is still the start
    }
    EXPECT_EQ(slurp(p), "+AB!dados");
    {
        // With the second argument true the old content is emptied as well, and successive plain
        // writes follow one another.
        auto a = lib::Arquivo::criar(p, true);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->escrever("um "), 3u);
        EXPECT_EQ(a->escrever("dois"), 4u);
    }
    EXPECT_EQ(slurp(p), "um dois");

    // A full disk takes nothing; a missing folder names the file.
    auto cheio = lib::Arquivo::criar("/dev/full");
    // On Linux /dev/full opens normally and fails each write for lack of space, so the failure
    // must show in the returned count, not in the open.
    ASSERT_TRUE(cheio) << cheio.error();
    const std::uint8_t um[] = {1};
    EXPECT_EQ(cheio->escrever("abc"), 0u);
    EXPECT_EQ(cheio->escrever_em(um, 10), 0u);
    auto falta = lib::Arquivo::criar(pasta.p / "nao" / "x");
    ASSERT_FALSE(falta);
    EXPECT_NE(falta.error().find((pasta.p / "nao" / "x").string()), std::string::npos) << falta.error();
    // Standard error is the process's, not the object's: it outlives every copy.
    { auto e = lib::Arquivo::erro_padrao(); }
    EXPECT_EQ(lib::Arquivo::erro_padrao().escrever(""), 0u);
    // F_GETFD fails on a closed descriptor, so this proves that destroying the objects above left
    // descriptor 2 open.
    EXPECT_NE(::fcntl(2, F_GETFD), -1);
}

// ---- service destination ----

#include "rede/tls.hpp"

TEST(Destino, AddressAndPort) {
    struct Case { const char* text; const char* host; int port; };
    // A null host marks text that must be refused. Only literal addresses pass, never names; IPv6
    // needs brackets, because in ::1:443 the port could be part of the address, and IPv4 must not
    // have them. Ports run from 1 to 65535: 080 is read as decimal 80, but the six digits of
    // 000443 are refused although their value would fit.
    for (auto c : std::initializer_list<Case>{{"127.0.0.1:8443", "127.0.0.1", 8443},
                                              {"[::1]:443", "::1", 443},
                                              {"::1:443", nullptr, 0},
                                              {"127.0.0.1", nullptr, 0},
                                              {"127.0.0.1:0", nullptr, 0},
                                              {"127.0.0.1:65536", nullptr, 0},
                                              {":80", nullptr, 0},
                                              {"", nullptr, 0},
                                              {"localhost:80", nullptr, 0},
                                              {"kv1.tarvix.test:443", nullptr, 0},
                                              {"127.0.0.1:+80", nullptr, 0},
                                              {"127.0.0.1: 80", nullptr, 0},
                                              {"127.0.0.1:8o", nullptr, 0},
                                              {"127.0.0.1:000443", nullptr, 0},
                                              {"127.1:80", nullptr, 0},
                                              {"[::1]", nullptr, 0},
                                              {"[127.0.0.1]:80", nullptr, 0},
                                              {"[fe80::1%eth0]:80", nullptr, 0},
                                              {"127.0.0.1:080", "127.0.0.1", 80},
                                              {"[::ffff:127.0.0.1]:65535", "::ffff:127.0.0.1", 65535}}) {
        auto d = tls::parse_destino(c.text);
        ASSERT_EQ(d.has_value(), c.host != nullptr) << c.text;
        if (d) {
            // The host comes back without its brackets.
            EXPECT_EQ(d->host, c.host);
            EXPECT_EQ(d->port, c.port);
        }
    }
}
