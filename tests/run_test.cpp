// The script through which `./run <arguments>` (and the demo) start the local service:
// scripts/servico run as ./run runs it, with the real service and the real game. The game
// then reaches the service's game server on loopback as "JOGAR ONLINE" does; the service
// ends with the command, whose status the script returns; a destination already set runs
// the command alone; a lobby port in use is said so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"

namespace {

struct Saida {
    int status = -1;
    std::string texto;   // standard output and error together
};

// scripts/servico <build> <port> <command...> in `cwd`, with this process's environment
// but for its KV_ values, plus `extra`.
Saida rodar(const std::filesystem::path& cwd, const std::string& porta, std::vector<std::string> comando,
            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (const std::string& kv : lib::env::snapshot())
        if (!kv.starts_with("KV_")) env.push_back(kv);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> args{"bash", std::string(TARVIX_FONTE_DIR) + "/scripts/servico", TARVIX_BUILD_DIR, porta};
    args.insert(args.end(), comando.begin(), comando.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int tubo[2];
    if (::pipe(tubo) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(tubo[1], 1);
        ::dup2(tubo[1], 2);
        ::close(tubo[0]);
        ::close(tubo[1]);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve("/bin/bash", argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(tubo[1]);
    Saida s;
    char buf[4096];
    for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) s.texto.append(buf, static_cast<std::size_t>(n));
    ::close(tubo[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return s;
}

// The value after "<name>=" on a line of its own.
std::string valor(const std::string& texto, std::string_view nome) {
    const std::string chave = std::string(nome) + "=";
    for (std::size_t at = 0; at < texto.size();) {
        const std::size_t fim = std::min(texto.find('\n', at), texto.size());
        const std::string_view l = std::string_view(texto).substr(at, fim - at);
        if (l.starts_with(chave)) return std::string(l.substr(chave.size()));
        at = fim + 1;
    }
    return {};
}

bool aceita(std::uint16_t porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TEST(RunServico, TheGameReachesTheLocalGameServerAndTheServiceEndsWithIt) {
    teste::Pasta pasta("run_servico");
    const Saida s = rodar(pasta.p, "0",
                          {"sh", "-c",
                           "echo KV_DESTINO=$KV_DESTINO; echo KV_HOME=$KV_HOME; test -f \"$KV_CA\" && echo CA=sim; "
                           "echo CHAVE=${#KV_CHAVE_LISTA}; exec \"$0\" --rede",
                           TARVIX_EXE});
    ASSERT_EQ(s.status, 0) << s.texto;
    const std::string destino = valor(s.texto, "KV_DESTINO");
    ASSERT_TRUE(destino.starts_with("127.0.0.1:")) << s.texto;
    EXPECT_TRUE(valor(s.texto, "KV_HOME").starts_with("http://127.0.0.1:")) << s.texto;
    EXPECT_EQ(valor(s.texto, "CA"), "sim") << s.texto;
    EXPECT_EQ(valor(s.texto, "CHAVE"), "64") << s.texto;
    // The guest's welcome and the room list of the service's game server.
    EXPECT_NE(s.texto.find("welcome: sid "), std::string::npos) << s.texto;
    EXPECT_NE(s.texto.find("salas: "), std::string::npos) << s.texto;
    const auto porta = lib::parse_u32(destino.substr(10));
    ASSERT_TRUE(porta) << destino;
    EXPECT_FALSE(aceita(static_cast<std::uint16_t>(*porta)));   // stopped with the command
}

TEST(RunServico, TheCommandsStatusAndADestinationAlreadySet) {
    teste::Pasta pasta("run_servico");
    EXPECT_EQ(rodar(pasta.p, "0", {"sh", "-c", "exit 7"}).status, 7);
    // With KV_DESTINO set no service starts: the command sees that destination alone.
    const Saida s = rodar(pasta.p, "0", {"sh", "-c", "echo \"$KV_DESTINO|${KV_CA:-nenhum}|${KV_HOME:-nenhum}\""},
                          {"KV_DESTINO=127.0.0.1:9"});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.texto, "127.0.0.1:9|nenhum|nenhum\n");
}

TEST(RunServico, ALobbyPortInUseIsSaid) {
    teste::Pasta pasta("run_servico");
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string porta = std::to_string(ntohs(a.sin_port));
    const Saida r = rodar(pasta.p, porta, {"sh", "-c", "echo nao devia rodar"});
    ::close(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.texto.find("servico: o servico local nao iniciou (porta " + porta + " ocupada?)"), std::string::npos)
        << r.texto;
    EXPECT_EQ(r.texto.find("nao devia rodar"), std::string::npos);
}

}  // namespace
