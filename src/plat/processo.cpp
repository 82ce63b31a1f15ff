/*
 * Starts programs with posix_spawn and hands back a movable handle that owns the read end of the
 * child's output pipe and the right to reap it. A caller starts the child, reads until the byte
 * count is 0, then waits or polls for how it ended. In both handle classes here -1 means nothing
 * is held, which is what moves, destructors and repeated calls rely on. The rest opens an address
 * through the desktop's opener, finds the program's own path and holds a file lock for as long as
 * its descriptor stays open.
 */
#include "plat/processo.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "nucleo/lib.hpp"

namespace plat {
namespace {

std::string erro_sistema(int e) { return std::strerror(e); }

// argv/envp views over owned strings; valid while `textos` lives.
std::vector<char*> vetor(std::vector<std::string>& textos) {
    // The pointers lead into the strings themselves, so neither the vector nor its strings may
    // change until the spawn call has returned. The extra slot is for the null that ends argv and
    // envp.
    std::vector<char*> v;
    v.reserve(textos.size() + 1);
    for (auto& t : textos) v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

std::vector<std::string> ambiente_de(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env = lib::env::snapshot();
    for (const auto& [nome, valor] : extra) {
        // The "=" keeps the match to whole names: setting AB removes "AB=1" but leaves "ABC=1".
        // When a name comes twice in `extra`, the later value wins.
        const std::string prefixo = nome + "=";
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefixo); });
        env.push_back(prefixo + valor);
    }
    return env;
}

// Spawn attributes shared by every child: no signal blocked that the launcher blocks.
struct Atributos {
    posix_spawnattr_t a;
    Atributos() {
        posix_spawnattr_init(&a);
        sigset_t vazio;
        sigemptyset(&vazio);
        posix_spawnattr_setsigmask(&a, &vazio);
        // Without this flag the spawn ignores the mask set above and the child inherits the
        // calling thread's.
        posix_spawnattr_setflags(&a, POSIX_SPAWN_SETSIGMASK);
    }
    ~Atributos() { posix_spawnattr_destroy(&a); }
};

}  // namespace

Filho::Filho(Filho&& o) noexcept : pid_(std::exchange(o.pid_, -1)), saida_(std::exchange(o.saida_, -1)) {}

Filho& Filho::operator=(Filho&& o) noexcept {
    if (this != &o) {
        // The old pipe is closed, but the old child is not reaped here.
        fechar_saida();
        pid_ = std::exchange(o.pid_, -1);
        saida_ = std::exchange(o.saida_, -1);
    }
    return *this;
}

Filho::~Filho() { fechar_saida(); }

std::expected<std::size_t, std::string> Filho::ler(std::span<char> buf) {
    if (saida_ < 0) return 0;
    for (;;) {
        const ssize_t n = ::read(saida_, buf.data(), buf.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(erro_sistema(errno));
    }
}

void Filho::fechar_saida() {
    if (saida_ >= 0) ::close(saida_);
    saida_ = -1;
}

std::expected<FimFilho, std::string> Filho::esperar() {
    if (pid_ <= 0) return std::unexpected("sem processo");
    int estado = 0;
    for (;;) {
        if (::waitpid(pid_, &estado, 0) >= 0) break;
        if (errno != EINTR) return std::unexpected(erro_sistema(errno));
    }
    // Once reaped, the id may be given to another process, so it is forgotten; a later wait gets
    // an error and a later poll gets none.
    pid_ = -1;
    // A child that calls exit(3) gives {false, 3}; one killed by SIGKILL gives {true, 9}.
    if (WIFSIGNALED(estado)) return FimFilho{true, WTERMSIG(estado)};
    return FimFilho{false, WEXITSTATUS(estado)};
}

std::optional<FimFilho> Filho::terminou() {
    if (pid_ <= 0) return std::nullopt;
    int estado = 0;
    // waitpid gives 0 while the child runs and -1 on an error; both come out as none.
    if (::waitpid(pid_, &estado, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    if (WIFSIGNALED(estado)) return FimFilho{true, WTERMSIG(estado)};
    return FimFilho{false, WEXITSTATUS(estado)};
}

std::expected<Filho, std::string> iniciar(const Comando& c) {
    // A match child whose launcher has gone must not die writing its marker line: an
    // ignored SIGPIPE stays ignored across exec.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args{c.programa};
    args.insert(args.end(), c.argumentos.begin(), c.argumentos.end());
    std::vector<std::string> env = ambiente_de(c.ambiente);
    auto argv = vetor(args);
    auto envp = vetor(env);

    int tubo[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of other children; the copy made on descriptor 1 does
    // not carry the flag.
    if (c.saida_em_tubo && ::pipe2(tubo, O_CLOEXEC) != 0) return std::unexpected(erro_sistema(errno));
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    if (c.saida_em_tubo) posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    Atributos at;
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, c.programa.c_str(), &acoes, &at.a, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    // The parent must drop its write end, or reading would never reach the end of the output.
    if (c.saida_em_tubo) ::close(tubo[1]);
    if (r != 0) {
        if (c.saida_em_tubo) ::close(tubo[0]);
        // posix_spawn returns its error number instead of setting errno.
        return std::unexpected(erro_sistema(r));
    }
    return Filho(pid, c.saida_em_tubo ? tubo[0] : -1);
}

void abrir_endereco(const std::string& endereco) {
    std::vector<std::string> args{"xdg-open", endereco};
    std::vector<std::string> env = lib::env::snapshot();
    auto argv = vetor(args);
    auto envp = vetor(env);
    Atributos at;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, &at.a, argv.data(), envp.data()) != 0) return;
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the opener stays a zombie until the launcher ends.
    }
}

std::optional<std::filesystem::path> executavel_proprio() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

int id_processo() { return static_cast<int>(::getpid()); }

Trava::Trava(Trava&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

Trava& Trava::operator=(Trava&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

Trava::~Trava() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<Trava> travar(const std::filesystem::path& arquivo) {
    // A flock belongs to the open file, which an inherited descriptor would share, so
    // close-on-exec stops a child from keeping the lock after this process ends.
    const int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Trava(fd);
}

}  // namespace plat
