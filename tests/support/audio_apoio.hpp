// Helpers shared by the audio tests: sounds and voices made by hand, a wait for the audio
// threads before the process ends, and a child process run with an environment of its own.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.hpp"
#include "espera_teste.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"

namespace apoio {

inline audio::SoundRef som_constante(float v, std::size_t n) {
    return std::make_shared<const audio::Sound>(audio::Sound{std::vector<float>(n, v)});
}

inline audio::Voice voz(audio::SoundRef s, float left = 1, float right = 1) {
    audio::Voice v;
    v.sound = std::move(s);
    v.left = left;
    v.right = right;
    v.start = lib::relogio()->agora();
    return v;
}

using teste::esperar_ate;

// A folder of this test process and test, removed at the end.
struct PastaTemp : teste::Pasta {
    PastaTemp() : Pasta("audio") {}
};

// Runs `argv` in `cwd` with the program's environment view plus `extra` ("NAME=value");
// gives its exit status (-1 when it did not end normally) and its standard output.
inline std::pair<int, std::string> executar(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = lib::env::snapshot();
    for (const auto& e : extra) {
        auto nome = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.starts_with(nome); });
        env.push_back(e);
    }
    std::vector<char*> a, en;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) en.push_back(const_cast<char*>(s.c_str()));
    en.push_back(nullptr);
    int tubo[2];
    if (::pipe(tubo) != 0) return {-1, {}};
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    posix_spawn_file_actions_addclose(&acoes, tubo[0]);
    posix_spawn_file_actions_addchdir_np(&acoes, cwd.c_str());
    pid_t pid = 0;
    const int r = ::posix_spawn(&pid, a[0], &acoes, nullptr, a.data(), en.data());
    posix_spawn_file_actions_destroy(&acoes);
    ::close(tubo[1]);
    std::string saida;
    char buf[4096];
    for (ssize_t n; r == 0 && (n = ::read(tubo[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        saida.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    if (r != 0) return {-1, {}};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, saida};
}

// Lets the audio threads of the last test end before the process does, so that none of
// them meets the program's statics being destroyed.
struct EsperaThreadsAudio : ::testing::Environment {
    void TearDown() override {
        EXPECT_TRUE(esperar_ate([] { return audio::live_threads() == 0; }));
        lib::set_relogio(nullptr);
    }
};
inline ::testing::Environment* const espera_threads_audio = ::testing::AddGlobalTestEnvironment(new EsperaThreadsAudio);

}  // namespace apoio
