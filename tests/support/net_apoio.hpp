// Helpers shared by the network tests: a per-test log file, event waits on a Connection,
// and state-message records built by hand.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nucleo/lib.hpp"
#include "rede/net.hpp"

namespace apoio {

using namespace std::chrono_literals;

// A log file in a folder unique to this test process and test; the folder goes with it.
struct LogTemp {
    std::filesystem::path pasta;
    std::filesystem::path arquivo;
    LogTemp() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        pasta = std::filesystem::temp_directory_path() /
                ("tarvix_net_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(pasta);
        std::filesystem::create_directories(pasta);
        arquivo = pasta / "log.txt";
        lib::open_log_file(arquivo);
    }
    ~LogTemp() {
        // Later lines of this process must not land in the next test's file.
        lib::open_log_file("/dev/null");
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    LogTemp(const LogTemp&) = delete;
    LogTemp& operator=(const LogTemp&) = delete;
    std::vector<std::string> linhas(std::string_view prefixo = {}) const {
        std::vector<std::string> out;
        std::ifstream f(arquivo);
        for (std::string l; std::getline(f, l);)
            if (l.starts_with(prefixo)) out.push_back(l);
        return out;
    }
    // Waits (real time) until `n` lines with the prefix are there.
    bool esperar(std::string_view prefixo, std::size_t n, std::chrono::milliseconds d = 5s) const {
        auto fim = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < fim) {
            if (linhas(prefixo).size() >= n) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
};

// The reason of the `Closed` event, skipping other events; nothing when none came.
inline std::optional<std::string> motivo_fechou(net::Connection& c, std::chrono::milliseconds d = 10s) {
    auto fim = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < fim) {
        auto e = c.recv_for(20ms);
        if (!e) continue;
        if (auto* f = std::get_if<net::NetEvent::Closed>(&e->v)) return f->reason;
    }
    return std::nullopt;
}

inline std::optional<lib::Json> mensagem(net::Connection& c, std::chrono::milliseconds d = 5s) {
    auto e = c.recv_for(d);
    if (!e) return std::nullopt;
    if (auto* m = std::get_if<net::NetEvent::Message>(&e->v)) return m->value;
    return std::nullopt;
}

inline std::string bytes_texto(const net::Bytes& b) { return std::string(b.begin(), b.end()); }

// Little-endian record writer for server messages built by hand.
struct Escritor {
    net::Bytes b;
    Escritor& u8(std::uint8_t v) { b.push_back(v); return *this; }
    Escritor& u16(std::uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
    Escritor& u32(std::uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Escritor& f32(float v) { std::uint32_t u; std::memcpy(&u, &v, 4); return u32(u); }
    Escritor& f64(double v) { std::uint64_t u; std::memcpy(&u, &v, 8); return u32(u & 0xffffffffu).u32(u >> 32); }
    Escritor& texto(std::string_view s) {
        u8(static_cast<std::uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Escritor& bytes(const net::Bytes& o) { b.insert(b.end(), o.begin(), o.end()); return *this; }
    // One entry up to and including its selector byte.
    Escritor& entrada(std::string_view id, float x, std::uint8_t flags, std::int8_t a, std::int8_t b_, std::uint8_t sel) {
        texto(id).f32(x).f32(2).f32(3).f32(0.5f).f32(-0.25f).u8(flags);
        return u8(static_cast<std::uint8_t>(a)).u8(static_cast<std::uint8_t>(b_)).u8(sel);
    }
};

// A kind-1 server message with one entry carrying `texto`.
inline net::Bytes frame_simples(std::string_view sender, double time, std::string_view id, std::string_view texto) {
    Escritor w;
    w.u8(1).texto(sender).f64(time).u8(1).entrada(id, 1, 0b101, 50, -7, 0).texto(texto);
    return w.b;
}

// Lets the link and relay threads of the last test end before the process does, so that
// none of them meets the program's statics being destroyed.
struct EsperaThreads : ::testing::Environment {
    void TearDown() override {
        auto fim = std::chrono::steady_clock::now() + 10s;
        while (net::live_threads() > 0 && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(net::live_threads(), 0);
    }
};
inline ::testing::Environment* const espera_threads = ::testing::AddGlobalTestEnvironment(new EsperaThreads);

}  // namespace apoio
